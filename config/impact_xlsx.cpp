/*
 * Moves the impact configuration between the model and a spreadsheet. The writer puts the fixed
 * headers in row 1, columns 1 to 17, and one record per row from row 2, and leaves the free
 * columns from column 18 to the model. The reader turns the sheet into an XML table element, with
 * column elements and record elements holding field children, and passes it to the model's load.
 * The sheet is first tested for the writer's exact layout, which decides how free-column titles
 * are judged. Every failure emits load_error and returns before load is called.
 */
#include "config/impact_xlsx.h"

#include "config/impact_parameters.h"
#include "config/model.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxformat.h"
#include "qxlsx/xlsxworksheet.h"
#include "sdk/core/analog_data.h"

#include <QDomDocument>
#include <QSet>

#include <set>

// The impact configuration as a spreadsheet whose headers are the record keys themselves.
namespace config {

namespace {

const QString enabled_key = QStringLiteral("enabled_meas");
const QString ref_key = QStringLiteral("ref_channel");
const QString dut_key = QStringLiteral("dut_channel");
// One past the seventeen fixed headers: enabled_meas, the parameter keys, ref_channel and
// dut_channel.
constexpr int first_free_column = 18;

QStringList parameter_keys() {
    QStringList keys;
    for (const impact_parameter& p : impact_parameters()) {
        keys.append(p.key);
    }
    return keys;
}

QString channel_path(const fzm::analog_data* channel) {
    // A record without a channel writes an empty path.
    return channel ? channel->path() : QString();
}

// The fixed headers as the writer puts them in columns 1 to 17.
QStringList fixed_headers() {
    return QStringList{enabled_key} + parameter_keys() + QStringList{ref_key, dut_key};
}

}  // namespace

// Returns an empty text when the model or the sheet is missing; otherwise it returns the first
// refusal text, and refusals from the fixed columns win over those from the free columns.
QString write_impact_xlsx(config::model* model, QXlsx::Document* doc) {
    QXlsx::Worksheet* sheet = doc ? doc->currentWorksheet() : nullptr;
    if (!model || !sheet) {
        return {};
    }
    QString refused;
    const QStringList headers = fixed_headers();
    for (int j = 0; j < headers.size(); ++j) {
        // The headers go in row 1, so they match what read_impact_xlsx compares against when it
        // tests for its own layout.
        table::model::write_cell(doc, 1, j + 1, headers.at(j), &refused);
    }
    const QList<config::record>& records = model->record_list();
    for (int k = 0; k < records.size(); ++k) {
        const config::record& rec = records.at(k);
        // Record k goes in row k + 2, so the first record lands in row 2 under the headers.
        const int r = k + 2;
        for (int j = 0; j < headers.size(); ++j) {
            const QString& key = headers.at(j);
            QVariant value;
            if (key == enabled_key) {
                value = rec.enabled_meas;
            } else if (key == ref_key) {
                value = channel_path(rec.ref);
            } else if (key == dut_key) {
                value = channel_path(rec.dut);
            } else {
                // Parameters come from the record's custom JSON; a missing key gives an invalid
                // variant and a JSON null gives a null one, and the checks below skip both,
                // leaving the cell empty.
                value = rec.custom.value(key).toVariant();
            }
            // String values are always written with the extra flag, even when empty; other values
            // are written only when they are valid and not null.
            if (value.metaType().id() == QMetaType::QString) {
                table::model::write_cell(doc, r, j + 1, value, &refused, true);
            } else if (value.isValid() && !value.isNull()) {
                table::model::write_cell(doc, r, j + 1, value, &refused);
            }
        }
    }
    const QString free_refused = model->save_xlsx_free_columns(first_free_column, doc);
    return refused.isEmpty() ? free_refused : refused;
}

void read_impact_xlsx(config::model* model, QXlsx::Document* doc) {
    if (!model) {
        return;
    }
    // A missing model returns silently, but a document without a current sheet is reported.
    QXlsx::Worksheet* sheet = doc ? doc->currentWorksheet() : nullptr;
    if (!sheet) {
        emit model->load_error(QStringLiteral("В файле нет листа конфигурации"));
        return;
    }
    QDomDocument xml;
    QDomElement table = xml.createElement(QStringLiteral("table"));
    xml.appendChild(table);
    table.setAttribute(QStringLiteral("kind"), QStringLiteral("impact"));

    const QXlsx::CellRange used = sheet->dimension();
    // An invalid dimension means no rows and no columns, so the required-column check below fails
    // with the first missing key.
    const int last_row = used.isValid() ? used.lastRow() : 0;
    const int last_column = used.isValid() ? used.lastColumn() : 0;

    const QStringList keys = parameter_keys();
    const QSet<QString> known =
        QSet<QString>(keys.begin(), keys.end()) + QSet<QString>{enabled_key, ref_key, dut_key};
    // A sheet laid out as the writer lays it out holds free columns only from column 18, and a free column
    // may bear any title there, a record key's or another free column's among them.
    const QStringList fixed = fixed_headers();
    // The writer's layout needs at least the seventeen columns, with every fixed header matching
    // exactly and in order after trimming.
    bool own_layout = last_column >= fixed.size();
    for (int c = 1; own_layout && c <= fixed.size(); ++c) {
        own_layout = sheet->read(1, c).toString().trimmed() == fixed.at(c - 1);
    }
    QStringList headers;
    QList<int> free_columns;
    for (int c = 1; c <= last_column; ++c) {
        const QString h = sheet->read(1, c).toString().trimmed();
        // In the writer's layout, every column from 18 on is free whatever its title, including an
        // empty or repeated one, and it skips the uniqueness test.
        if (own_layout && c >= first_free_column) {
            headers.append(h);
            free_columns.append(c);
            QDomElement column = xml.createElement(QStringLiteral("column"));
            column.setAttribute(QStringLiteral("text"), h);
            table.appendChild(column);
            continue;
        }
        // Outside the free area, an empty or repeated header aborts the read and names the column
        // number.
        if (h.isEmpty() || headers.contains(h)) {
            emit model->load_error(QStringLiteral("Отсутствует или повторяется заголовок столбца %1").arg(c));
            return;
        }
        headers.append(h);
        // Unknown titles become free columns, while known keys later become attributes of each
        // record.
        if (!known.contains(h)) {
            free_columns.append(c);
            QDomElement column = xml.createElement(QStringLiteral("column"));
            column.setAttribute(QStringLiteral("text"), h);
            table.appendChild(column);
        }
    }
    for (const QString& key :
         {QStringLiteral("pressure"), QStringLiteral("pulse_ms"), QStringLiteral("spacer_mm"),
          QStringLiteral("time"), QStringLiteral("repeats"), ref_key, dut_key}) {
        // A missing required column aborts the read before any row is looked at.
        if (!headers.contains(key)) {
            emit model->load_error(QStringLiteral("Отсутствует обязательный столбец «%1»").arg(key));
            return;
        }
    }

    // Only rows that hold something are visited, so a stray far cell costs one row, not the whole range.
    std::set<int> rows;
    for (const QXlsx::CellLocation& location : sheet->getFullCells(nullptr, nullptr)) {
        if (location.row >= 2 && location.row <= last_row && location.col <= last_column && location.cell &&
            !location.cell->readValue().isNull()) {
            // Only rows 2 to last_row with a non-null cell inside the used columns are collected,
            // and the set keeps them sorted and unique.
            rows.insert(location.row);
        }
    }
    // The model judges the row and free-column counts before any record element is built.
    if (const QString problem = model->size_problem(qint64(rows.size()), free_columns.size());
        !problem.isEmpty()) {
        emit model->load_error(problem);
        return;
    }
    for (const int r : rows) {
        QDomElement record = xml.createElement(QStringLiteral("record"));
        // The id is the row number minus 2, so gaps survive: rows 2 and 5 become ids 0 and 3.
        record.setAttribute(QStringLiteral("id"), r - 2);
        // Each record starts enabled, which holds when the sheet has no enabled_meas column; if
        // the column exists, an empty cell in it aborts the read.
        record.setAttribute(enabled_key, 1);
        for (int c = 1; c <= last_column; ++c) {
            if (free_columns.contains(c)) {
                continue;
            }
            // headers has one entry per column, because every column that did not abort the read
            // was appended, so index c - 1 lines up.
            const QString& h = headers.at(c - 1);
            const QString text = sheet->read(r, c).toString();
            if (h == enabled_key) {
                const QString s = text.trimmed().toLower();
                if (s == QLatin1String("true") || s == QLatin1String("1")) {
                    record.setAttribute(enabled_key, 1);
                } else if (s == QLatin1String("false") || s == QLatin1String("0")) {
                    record.setAttribute(enabled_key, 0);
                } else {
                    emit model->load_error(
                        QStringLiteral("Строка Excel %1 — Выполнять: ожидается True/False или 0/1").arg(r));
                    return;
                }
            } else if (known.contains(h)) {
                // Known keys keep the cell text untrimmed, and the model's XML load parses it.
                record.setAttribute(h, text);
            }
        }
        // Field children follow free_columns order, the same order as the column elements appended
        // above.
        for (const int c : free_columns) {
            QDomElement field = xml.createElement(QStringLiteral("field"));
            field.setAttribute(QStringLiteral("value"), sheet->read(r, c).toString());
            record.appendChild(field);
        }
        table.appendChild(record);
    }
    // The model loads only after the whole sheet has passed, so an earlier return leaves the table
    // as it was.
    model->load(table);
}

}  // namespace config
