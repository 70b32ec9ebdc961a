#include "result/model.h"

#include "qxlsx/xlsxcell.h"
#include "qxlsx/xlsxcellrange.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxworksheet.h"
#include "result/read_table.h"
#include "result/workbook_cells.h"
#include "sdk/core/text_cut.h"
#include "sdk/core/xml_file.h"
#include "settings/units_record.h"

#include <QDate>
#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// The workbook form of a result table: the shown table on the data sheet and everything needed to
// rebuild the model on a hidden sheet.
namespace result {

namespace {

constexpr int impact_state_piece = 16000;
constexpr int max_row = 1048576;
constexpr int max_column = 16384;
// The longest text a spreadsheet cell holds.
constexpr qsizetype max_cell_text = 32767;
// Far beyond any real result table, small enough to read in a moment: a workbook's extent alone
// (one stray far cell) must not decide how much is built.
constexpr qint64 max_read_cells = 2000000;
// What one sheet of a workbook that opens as a result table holds at most: the values, their header row
// and, in an exported protocol, the template's own texts and formulas besides.
constexpr qint64 max_sheet_cells = max_read_cells + max_column + 100000;
// Integers beyond this lose digits as a number cell.
constexpr qint64 max_exact_integer = 9007199254740992LL;

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString text(const QVariant& v) {
    if (v.typeId() == QMetaType::Double) {
        return QString::number(v.toDouble(), 'g', 17);
    }
    return v.toString();
}

// The text of a cell as shown.
QString text(const workbook_cells::sheet& sheet, int row, int column) {
    const workbook_cells::cell* c = sheet.at(row, column);
    return c ? text(sheet.shown(*c)) : QString();
}

int integer(const workbook_cells::sheet& sheet, int row, int column) {
    const workbook_cells::cell* c = sheet.at(row, column);
    bool ok = false;
    const int value = c ? sheet.shown(*c).toInt(&ok) : 0;
    return ok ? value : -1;
}

// What a cell's value becomes in the table: the value its JSON form reads back as, a date as its ISO text.
// Texts are kept as they are, not copied through JSON: a table of texts would otherwise hold each twice.
QVariant table_value(const QVariant& v) {
    static const QVariant null = read_back(QJsonValue::Null);
    if (!v.isValid() || v.isNull()) {
        return null;
    }
    switch (v.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
            return v;
        case QMetaType::Double:
            return read_back(QJsonValue(v.toDouble()));
        case QMetaType::QDate:
            return v.toDate().toString(Qt::ISODate);
        case QMetaType::QDateTime:
            return v.toDateTime().toString(Qt::ISODateWithMs);
        case QMetaType::QTime:
            return v.toTime().toString(Qt::ISODateWithMs);
        default:
            return read_back(QJsonValue::fromVariant(v));
    }
}

// Why a text cannot go into a cell, or empty when it can.
QString text_problem(const QString& text) {
    if (text.size() > max_cell_text) {
        return QStringLiteral("текст длиннее 32 767 знаков (%1)").arg(text.size());
    }
    return QStringLiteral("текст содержит знаки, которые нельзя записать в ячейку");
}

// What a value becomes in a cell: nothing for null and for numbers a spreadsheet cannot hold (NaN,
// infinities), its compact JSON text for an array or object, digits for an integer that a number cell
// would round; anything else stays as it is.
QVariant cell_value(const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            return std::isfinite(v.toDouble()) ? v : QVariant();
        case QMetaType::QVariantList:
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash:
        case QMetaType::QJsonArray:
        case QMetaType::QJsonObject:
        case QMetaType::QJsonValue: {
            const QJsonValue json = QJsonValue::fromVariant(v);
            if (json.isArray()) {
                return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
            }
            if (json.isObject()) {
                return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
            }
            return cell_value(json.toVariant());
        }
        case QMetaType::LongLong:
        case QMetaType::Int:
            return std::llabs(v.toLongLong()) > max_exact_integer ? QVariant(v.toString()) : v;
        case QMetaType::ULongLong:
            return v.toULongLong() > quint64(max_exact_integer) ? QVariant(v.toString()) : v;
        default:
            return v;
    }
}

// True when a cell holds something: a value other than an empty text, or a formula.
bool holds_something(const workbook_cells::sheet& sheet, const workbook_cells::cell& c) {
    return c.formula || c.kind == workbook_cells::cell::number || c.kind == workbook_cells::cell::boolean ||
           (c.kind == workbook_cells::cell::text && !sheet.value(c).toString().isEmpty());
}

QString empty_sheet(const QString& sheet) {
    return QStringLiteral("Лист «%1» пуст: в нём нет ни одной ячейки со значением.").arg(sheet.left(80));
}

QString damaged(const QString& sheet, const QString& what) {
    return QStringLiteral("Скрытый лист «%1» повреждён: %2.").arg(sheet, what);
}

QString too_large(int rows) {
    return QStringLiteral(
               "Таблица результатов слишком велика (%1 строк): открываются таблицы не более чем из %2 "
               "значений.")
        .arg(rows)
        .arg(max_read_cells);
}

QXlsx::Worksheet* worksheet(const QXlsx::Document& document, const QString& name) {
    QXlsx::AbstractSheet* sheet = document.sheet(name);
    return sheet && sheet->sheetType() == QXlsx::AbstractSheet::ST_WorkSheet
               ? static_cast<QXlsx::Worksheet*>(sheet)
               : nullptr;
}

}  // namespace

QString metadata_sheet_name() {
    return QStringLiteral("_fzm_xq_result");
}

QString result_format_id() {
    return QStringLiteral("fzm-xq-result/1");
}

QList<QVariantList> model::metadata_rows(const QString& data_sheet, int data_row, int data_column) const {
    QList<QVariantList> rows;
    rows.append({result_format_id()});
    rows.append({QStringLiteral("data_sheet"), data_sheet});
    rows.append({QStringLiteral("data_row"), data_row});
    rows.append({QStringLiteral("data_column"), data_column});
    rows.append(
        {QStringLiteral("k_output_unit"), units_.value(k_role_ + QStringLiteral("_output_unit")).toString()});
    rows.append(
        {QStringLiteral("k_input_unit"), units_.value(k_role_ + QStringLiteral("_input_unit")).toString()});
    rows.append({QStringLiteral("column_count"), static_cast<int>(columns_.size())});
    rows.append({QStringLiteral("record_count"), static_cast<int>(records_.size())});
    QDomDocument units_document;
    QDomElement units_element = units_document.createElement(QStringLiteral("units"));
    units_document.appendChild(units_element);
    if (units_source_) {
        units_source_->save(units_element);
    }
    rows.append({QStringLiteral("units_xml"),
                 QString::fromUtf8(fzm::xml_file::to_bytes(units_document, -1)).trimmed()});
    for (const QString& label : columns_) {
        rows.append({QStringLiteral("column"), label});
    }
    for (const record& r : records_) {
        rows.append(
            {QStringLiteral("record"), QString::number(r.id, 'g', 17), static_cast<int>(r.values.size())});
    }
    rows.append({QStringLiteral("k_role"), k_role_});
    rows.append({QStringLiteral("value_units"), compact(units_)});
    if (impact_mode_) {
        const QString state = compact(impact_state());
        for (qsizetype at = 0; at < state.size();) {
            qsizetype length = std::min<qsizetype>(impact_state_piece, state.size() - at);
            // Pieces end between whole characters: half a surrogate pair is no text a cell can hold.
            if (at + length < state.size() && state.at(at + length - 1).isHighSurrogate()) {
                --length;
            }
            rows.append({at == 0 ? QStringLiteral("impact_state") : QStringLiteral("impact_state_cont"),
                         state.mid(at, length)});
            at += length;
        }
    }
    return rows;
}

QString model::workbook_size_problem() const {
    // A workbook that its own reader refuses would be a save that cannot be opened again: such a table is
    // refused, counted as the reader counts it, while it is still whole in the program.
    qint64 values_count = 0;
    for (const record& r : records_) {
        values_count += std::max<qint64>(1, r.values.size());
    }
    if (values_count <= max_read_cells) {
        return {};
    }
    return QStringLiteral(
               "Таблица результатов слишком велика для файла Excel (%1 строк, %2 значений): "
               "открываются таблицы не более чем из %3 значений. Сохраните её в файл результатов "
               "(*.fzm-xq-result).")
        .arg(records_.size())
        .arg(values_count)
        .arg(max_read_cells);
}

bool model::write_xlsx(QXlsx::Document& document, QString* error) const {
    QXlsx::Worksheet* data = document.currentWorksheet();
    if (!data || data->sheetName() == metadata_sheet_name()) {
        set_error(error, QStringLiteral("В книге нет листа для таблицы результатов."));
        return false;
    }
    if (const QString problem = workbook_size_problem(); !problem.isEmpty()) {
        set_error(error, problem);
        return false;
    }
    // A row wider than a sheet would otherwise be refused at its first cell past the edge, for a reason
    // that names the cell's value.
    qsizetype width = columns_.size();
    for (const record& r : records_) {
        width = std::max(width, r.values.size());
    }
    if (width > max_column) {
        set_error(error,
                  QStringLiteral("Таблица результатов слишком широка для файла Excel (%1 столбцов): лист "
                                 "вмещает не более %2 столбцов. Сохраните её в файл результатов "
                                 "(*.fzm-xq-result).")
                      .arg(width)
                      .arg(max_column));
        return false;
    }
    const QString data_name = data->sheetName();
    const auto column_name = [this](int column) {
        return column < columns_.size() ? QStringLiteral("«%1»").arg(header_text(column).left(80))
                                        : QString::number(column + 1);
    };
    for (int c = 0; c < columns_.size(); ++c) {
        // The label itself goes whole to the hidden sheet; its title, which may add a translation or
        // units to it, is only shown.
        const QString header = fzm::cut_text_within(header_text(c), max_cell_text,
                                                    tr(" … [text cut: %1 more characters left out]"));
        if (!data->writeInlineString(1, c + 1, header)) {
            set_error(error,
                      QStringLiteral("Заголовок, столбец %1: %2").arg(column_name(c), text_problem(header)));
            return false;
        }
    }
    // The workbook is still only in memory: a value no cell can hold refuses the whole save and names
    // its place, so the old file stays and nothing is silently dropped.
    for (int k = 0; k < records_.size(); ++k) {
        const QVariantList& values = records_.at(k).values;
        for (int j = 0; j < values.size(); ++j) {
            const QVariant v = cell_value(values.at(j));
            if (!v.isValid()) {
                continue;
            }
            const bool text = v.typeId() == QMetaType::QString;
            if (text ? data->writeInlineString(2 + k, j + 1, v.toString()) : data->write(2 + k, j + 1, v)) {
                continue;
            }
            set_error(error,
                      QStringLiteral("Строка %1, столбец %2: %3")
                          .arg(k + 1)
                          .arg(column_name(j), text ? text_problem(v.toString())
                                                    : QStringLiteral("значение нельзя записать в ячейку")));
            return false;
        }
    }
    for (const QString& name : document.sheetNames()) {
        if (name.compare(metadata_sheet_name(), Qt::CaseInsensitive) == 0) {
            set_error(error, QStringLiteral("В книге уже есть лист %1.").arg(metadata_sheet_name()));
            return false;
        }
    }
    if (!document.addSheet(metadata_sheet_name())) {
        set_error(error, QStringLiteral("Не удалось добавить лист %1.").arg(metadata_sheet_name()));
        return false;
    }
    QXlsx::Worksheet* meta = document.currentWorksheet();
    const QList<QVariantList> rows = metadata_rows(data_name, 2, 1);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QString text = rows.at(r).at(c).toString();
            if (!meta->writeInlineString(r + 1, c + 1, text)) {
                // The labels are the only free texts of the hidden sheet.
                const QString place =
                    rows.at(r).at(0).toString() == QLatin1String("column")
                        ? QStringLiteral("Подпись столбца %1").arg(r - 8)
                        : QStringLiteral("Лист %1, строка %2").arg(metadata_sheet_name()).arg(r + 1);
                set_error(error, place + QStringLiteral(": ") + text_problem(text));
                return false;
            }
        }
    }
    document.selectSheet(data_name);
    meta->setHidden(true);
    return true;
}

QString model::sheet_cells_problem(const QString& sheet, qint64 cells) {
    if (cells <= max_sheet_cells) {
        return {};
    }
    return QStringLiteral(
               "Лист «%1» содержит больше %2 ячеек со значениями: открываются таблицы результатов не "
               "более чем из %3 значений.")
        .arg(sheet)
        .arg(max_sheet_cells)
        .arg(max_read_cells);
}

qint64 model::max_workbook_cells() {
    return 2 * max_sheet_cells;
}

bool model::read_xlsx(QXlsx::Document& document, QString* error) {
    workbook_cells cells;
    cells.copy(document);
    return read_xlsx(document, cells, error);
}

bool model::read_xlsx(const QXlsx::Document& document, const workbook_cells& cells, QString* error) {
    const auto refuse = [error](const QString& reason) {
        set_error(error, reason);
        return false;
    };
    static const workbook_cells::sheet no_cells;
    const auto cells_of = [&cells](const QString& name) -> const workbook_cells::sheet& {
        const workbook_cells::sheet* found = cells.find(name);
        return found ? *found : no_cells;
    };
    const QString meta_name = metadata_sheet_name();
    const workbook_cells::sheet* meta = worksheet(document, meta_name) ? &cells_of(meta_name) : nullptr;
    const workbook_cells::sheet* data = nullptr;
    QString data_name;
    read_table table;
    int q = 2;
    int d = 1;
    int nc = 0;
    int nr = 0;
    int meta_last_row = 0;
    if (meta) {
        if (text(*meta, 1, 1) != result_format_id()) {
            return refuse(QStringLiteral("Скрытый лист «%1» не начинается с метки «%2».")
                              .arg(meta_name, result_format_id()));
        }
        data_name = text(*meta, 2, 2);
        if (worksheet(document, data_name)) {
            data = &cells_of(data_name);
        }
        q = integer(*meta, 3, 2);
        d = integer(*meta, 4, 2);
        nc = integer(*meta, 7, 2);
        nr = integer(*meta, 8, 2);
        table.attributes.insert(QStringLiteral("k_output_unit"), text(*meta, 5, 2));
        table.attributes.insert(QStringLiteral("k_input_unit"), text(*meta, 6, 2));
        meta_last_row = meta->last_row();
        if (nc >= 0 && nr >= 0) {
            // Only the cells present are visited: a stray far cell must not make a million empty reads.
            const qint64 first_tail_row = 10 + qint64(nc) + nr;
            for (size_t i = meta->first_from(int(std::min<qint64>(first_tail_row, max_row + 1)), 1);
                 i < meta->size(); ++i) {
                const workbook_cells::cell& c = (*meta)[i];
                if (c.column != 1) {
                    continue;
                }
                const QString key = text(meta->value(c));
                if (key == QLatin1String("k_role") || key == QLatin1String("value_units") ||
                    key == QLatin1String("impact_state")) {
                    table.attributes.insert(key, text(*meta, c.row, 2));
                } else if (key == QLatin1String("impact_state_cont")) {
                    table.attributes[QStringLiteral("impact_state")] += text(*meta, c.row, 2);
                }
            }
        }
        if (!table.attributes.contains(QStringLiteral("value_units"))) {
            // Workbooks of older versions keep the units record's own XML form.
            QDomDocument units_document;
            if (fzm::xml_file::read(text(*meta, 9, 2).toUtf8(), units_document)) {
                settings::view::units record;
                record.load(units_document.documentElement());
                QJsonObject snapshot = record.snapshot();
                snapshot.insert(QStringLiteral("dut_output_unit"),
                                table.attributes.value(QStringLiteral("k_output_unit")));
                snapshot.insert(QStringLiteral("dut_input_unit"),
                                table.attributes.value(QStringLiteral("k_input_unit")));
                table.attributes.insert(QStringLiteral("value_units"), compact(snapshot));
            }
        }
    } else {
        const QXlsx::Worksheet* current = document.currentWorksheet();
        if (!current) {
            return refuse(QStringLiteral("Текущий лист книги не является листом с ячейками."));
        }
        data_name = current->sheetName();
        data = &cells_of(data_name);
        // The extent of the cells that hold something; present but blank cells do not stretch it.
        int last_row = 0;
        int last_column = 0;
        for (size_t i = 0; i < data->size(); ++i) {
            const workbook_cells::cell& c = (*data)[i];
            if (holds_something(*data, c)) {
                last_row = std::max(last_row, c.row);
                last_column = std::max(last_column, int(c.column));
            }
        }
        if (last_column == 0) {
            return refuse(empty_sheet(data_name));
        }
        nc = last_column;
        nr = last_row < 2 ? 0 : last_row - 1;
        if (qint64(nr) * nc > max_read_cells) {
            return refuse(too_large(nr));
        }
    }
    if (!data) {
        return refuse(QStringLiteral("В книге нет листа «%1», на который указывает скрытый лист «%2».")
                          .arg(data_name.left(80), meta_name));
    }
    if (q < 1 || q > max_row || d < 1 || d > max_column || nc < 0 || nc > max_column + 1 - d || nr < 0 ||
        static_cast<qint64>(q) + nr > max_row + 1) {
        return refuse(damaged(meta_name, QStringLiteral("таблица с %1 столбцами и %2 строками от строки %3, "
                                                        "столбца %4 не помещается на лист")
                                             .arg(nc)
                                             .arg(nr)
                                             .arg(q)
                                             .arg(d)));
    }
    if (meta && meta_last_row < nc + nr + 9) {
        return refuse(damaged(meta_name, QStringLiteral("в нём меньше строк, чем столбцов и строк таблицы")));
    }
    if (nr > max_records) {
        return refuse(too_many_rows_text());
    }
    if (meta) {
        // The declared value counts decide the work; they are added up before any value is read.
        qint64 values = 0;
        for (int k = 0; k < nr; ++k) {
            values += std::max(1, integer(*meta, 10 + nc + k, 3));
            if (values > max_read_cells) {
                return refuse(too_large(nr));
            }
        }
    }
    // A formula saved without its result (a workbook written by a script, say) holds no value to show:
    // it is refused by its place rather than read as an empty cell.
    const auto without_value = [&](const workbook_cells::cell& c, const QString& column) {
        QString place = QStringLiteral("Ячейка %1 листа «%2»")
                            .arg(QXlsx::CellRange(c.row, c.column, c.row, c.column).toString(), data_name);
        if (!column.isEmpty()) {
            place += QStringLiteral(" (столбец «%1»)").arg(column.left(80));
        }
        return refuse(place +
                      QStringLiteral(" содержит формулу без вычисленного значения: пересчитайте книгу "
                                     "в программе электронных таблиц и сохраните её снова."));
    };
    table.labels.reserve(nc);
    for (int c = 0; c < nc; ++c) {
        if (meta) {
            if (text(*meta, 10 + c, 1) != QLatin1String("column")) {
                return refuse(
                    damaged(meta_name, QStringLiteral("в строке %1 нет подписи столбца").arg(10 + c)));
            }
            table.labels.append(text(*meta, 10 + c, 2));
        } else {
            const workbook_cells::cell* label = data->at(1, c + 1);
            if (label && label->kind == workbook_cells::cell::none) {
                return without_value(*label, {});
            }
            table.labels.append(label ? text(data->shown(*label)) : QString());
        }
    }
    table.rows.reserve(nr);
    for (int k = 0; k < nr; ++k) {
        record row;
        int n = nc;
        if (meta) {
            const int meta_row = 10 + nc + k;
            if (text(*meta, meta_row, 1) != QLatin1String("record")) {
                return refuse(
                    damaged(meta_name, QStringLiteral("в строке %1 нет записи таблицы").arg(meta_row)));
            }
            if (!read_record_id(k + 1, text(*meta, meta_row, 2), &row.id, error)) {
                return false;
            }
            n = integer(*meta, meta_row, 3);
            if (n < 0 || n > max_column + 1 - d) {
                return refuse(
                    damaged(meta_name,
                            QStringLiteral("в строке %1 число значений записи вне пределов").arg(meta_row)));
            }
        } else {
            row.id = k;
        }
        row.values.reserve(n);
        // The row's cells in column order, walked once.
        size_t at = data->first_from(q + k, d);
        for (int j = 0; j < n; ++j) {
            const workbook_cells::cell* c = nullptr;
            if (at < data->size() && (*data)[at].row == q + k && (*data)[at].column == d + j) {
                c = &(*data)[at++];
            }
            if (!c) {
                row.values.append(table_value({}));
                continue;
            }
            if (c->kind == workbook_cells::cell::none) {
                return without_value(*c, j < table.labels.size() ? table.labels.at(j) : QString());
            }
            // Values written with the metadata are read as written: a protocol's cells keep the template's
            // formats, and a date format there would turn a number of the table into a date.
            row.values.append(table_value(meta ? data->value(*c) : data->shown(*c)));
        }
        table.rows.append(std::move(row));
    }
    return adopt(table, error);
}

}  // namespace result
