#include "result/model.h"
#include "result/protocol.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

// The protocol of the ordinary and comparison results in a macro-enabled template: the protocol
// information and the results at the configured cells, the comparison form sheet, and the hidden result
// metadata that lets the protocol be opened again as a result table.
namespace result::protocol {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("result::protocol", text);
}

const QString form_sheet_name = QStringLiteral("Протокол HKR");
const QString data_sheet_name = QStringLiteral("data");
const QString workbook_part = QStringLiteral("xl/workbook.xml");
const QString relationships_part = QStringLiteral("xl/_rels/workbook.xml.rels");
const QString content_types_part = QStringLiteral("[Content_Types].xml");
const QString macro_workbook_type = QStringLiteral("application/vnd.ms-excel.sheet.macroEnabled.main+xml");

constexpr int form_information_column = 4;  // D
constexpr int form_information_row = 8;
constexpr int form_table_row = 22;
// Protocol information entries in rows D8 to D16 of the form sheet; 7 to 10 are measured values.
constexpr int form_information[] = {2, 4, 0, 7, 8, 9, 10, 6, 5};
// Values of the comparison export row in columns A to J of the form sheet table.
constexpr int form_values[] = {0, 2, 3, 4, 5, 6, 7, 9, 15, 16};
constexpr int form_stamp_value = 9;
constexpr int common_date = 4;

// A rectangle of cells; no rows or no columns is an empty range.
struct cell_range {
    qint64 row = 0;
    qint64 column = 0;
    qint64 rows = 0;
    qint64 columns = 0;

    bool empty() const { return rows <= 0 || columns <= 0; }
    qint64 last_row() const { return row + rows - 1; }
    qint64 last_column() const { return column + columns - 1; }
    bool fits() const { return empty() || (last_row() <= max_row && last_column() <= max_column); }
    bool intersects(const cell_range& other) const {
        return !empty() && !other.empty() && row <= other.last_row() && other.row <= last_row() &&
               column <= other.last_column() && other.column <= last_column();
    }
};

struct workbook_sheet {
    QDomElement entry;
    QString path;
    bool found() const { return !entry.isNull(); }
};

QVariant form_information_value(const QStringList& information, int index) {
    const QString text = information.value(index);
    if (index >= 7) {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok && std::isfinite(number)) {
            return number;
        }
    }
    return text;
}

bool fill_form_sheet(sheet_writer& writer, const result::model& model, const QStringList& information,
                     QString& error) {
    for (int i = 0; i < static_cast<int>(std::size(form_information)); ++i) {
        if (!writer.write(form_information_row + i, form_information_column,
                          form_information_value(information, form_information[i]), error)) {
            return false;
        }
    }
    const QList<record>& records = model.record_list();
    if (records.size() + form_table_row - 1 > max_row) {
        error = QStringLiteral("Таблица превышает размер листа протокола HKR.");
        return false;
    }
    const bool shorten_stamp = !information.value(common_date).isEmpty();
    for (qsizetype j = 0; j < records.size(); ++j) {
        const QVariantList& values = records.at(j).values;
        for (int c = 0; c < static_cast<int>(std::size(form_values)); ++c) {
            const int position = form_values[c];
            QVariant value = values.value(position);
            // All series of one day: the table shows the time alone.
            if (position == form_stamp_value && shorten_stamp && value.typeId() == QMetaType::QString) {
                const QString text = value.toString();
                const qsizetype blank = text.indexOf(QLatin1Char(' '));
                if (blank >= 0) {
                    value = text.mid(blank + 1);
                }
            }
            if (!writer.write(form_table_row + static_cast<int>(j), c + 1, value, error)) {
                return false;
            }
        }
    }
    return true;
}

// Whether the part may hold a formula at all, so that sheets without one pass through unparsed.
bool may_hold_formula(const QByteArray& bytes) {
    return bytes.contains("<f>") || bytes.contains("<f ") || bytes.contains(":f>") || bytes.contains(":f ");
}

// The results that the template's formulas held when it was saved describe the empty template: a program
// that shows stored results instead of calculating on opening (LibreOffice does so by default) would show
// them in place of the exported values. Without a stored result every program calculates the formula.
// Results of links to other workbooks stay, as nothing can calculate them without those workbooks.
bool drop_formula_results(QDomDocument& sheet) {
    static const QRegularExpression external_link(QStringLiteral("\\[[0-9]+\\]"));
    bool changed = false;
    const QDomElement sheet_data = child_element(sheet.documentElement(), QStringLiteral("sheetData"));
    for (QDomElement row = sheet_data.firstChildElement(); !row.isNull(); row = row.nextSiblingElement()) {
        for (QDomElement cell = row.firstChildElement(); !cell.isNull(); cell = cell.nextSiblingElement()) {
            const QDomElement formula = child_element(cell, QStringLiteral("f"));
            if (local_name(cell.tagName()) != QLatin1String("c") || formula.isNull() ||
                external_link.match(formula.text()).hasMatch()) {
                continue;
            }
            const QDomElement result = child_element(cell, QStringLiteral("v"));
            if (!result.isNull()) {
                cell.removeChild(result);
                changed = true;
            }
            if (cell.hasAttribute(QStringLiteral("t"))) {
                cell.removeAttribute(QStringLiteral("t"));
                changed = true;
            }
        }
    }
    return changed;
}

// The hidden sheet of the result metadata, under the first free part name and relationship id.
bool add_metadata_sheet(package_parts& parts, QDomDocument& workbook, QDomElement sheets,
                        QDomDocument& relationships, QDomDocument& content_types, int sheet_id,
                        const QList<QVariantList>& metadata, QString& error) {
    if (metadata.size() > max_row) {
        error = tr("Result metadata exceeds Excel worksheet limits");
        return false;
    }
    sheet_table table;
    for (const QVariantList& row : metadata) {
        QVariantList texts;
        for (const QVariant& value : row) {
            texts.append(value.toString());
        }
        table.append(texts);
    }
    int n = 1;
    while (parts.contains(QStringLiteral("xl/worksheets/fzm_result%1.xml").arg(n))) {
        ++n;
    }
    const QString part_path = QStringLiteral("xl/worksheets/fzm_result%1.xml").arg(n);
    QSet<QString> ids;
    const QDomElement rels_root = relationships.documentElement();
    for (QDomElement rel = rels_root.firstChildElement(); !rel.isNull(); rel = rel.nextSiblingElement()) {
        ids.insert(rel.attribute(QStringLiteral("Id")));
    }
    int r = 1;
    while (ids.contains(QStringLiteral("rId%1").arg(r))) {
        ++r;
    }
    if (!add_hidden_worksheet(parts, sheets, relationships, content_types, error, metadata_sheet_name(),
                              table, part_path, sheet_id, QStringLiteral("rId%1").arg(r))) {
        return false;
    }
    if (QDomElement type = workbook_type_override(content_types); !type.isNull()) {
        type.setAttribute(QStringLiteral("ContentType"), macro_workbook_type);
    }
    QDomElement calculation = child_element(workbook.documentElement(), QStringLiteral("calcPr"));
    if (!calculation.isNull()) {
        calculation.setAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
        calculation.setAttribute(QStringLiteral("forceFullCalc"), QStringLiteral("1"));
    }
    parts.insert(workbook_part, serialize(workbook));
    parts.insert(relationships_part, serialize(relationships));
    parts.insert(content_types_part, serialize(content_types));
    return true;
}

}  // namespace

bool export_protocol(const QString& template_path, const QString& output_path, const result::model& model,
                     const QStringList& information, const QString& cell1, bool cell1_horizontal,
                     const QString& cell2, QString& error, bool comparison) {
    error.clear();
    const auto fail = [&error](const QString& text) {
        error = text;
        return false;
    };
    if (same_file(template_path, output_path)) {
        return fail(tr("The output file must differ from the template"));
    }
    const cell_address information_at = parse_cell_address(cell1);
    const cell_address results_at = parse_cell_address(cell2);
    const QList<record>& records = model.record_list();
    qint64 width = model.columnCount();
    for (const record& r : records) {
        width = std::max<qint64>(width, r.values.size());
    }
    const qint64 count = information.size();
    const cell_range information_range{information_at.row, information_at.column,
                                       cell1_horizontal ? 1 : count, cell1_horizontal ? count : 1};
    const cell_range results_range{results_at.row, results_at.column, records.size(), width};
    if (!information_at.valid() || !results_at.valid() || !information_range.fits() ||
        !results_range.fits()) {
        return fail(tr("Invalid export cell address or table exceeds Excel worksheet limits"));
    }
    if (information_range.intersects(results_range)) {
        return fail(tr("Protocol information and Result cell ranges overlap"));
    }
    // The protocol carries the result table to be opened again as one: a table Open would refuse is not
    // written at all.
    if (const QString problem = model.workbook_size_problem(); !problem.isEmpty()) {
        return fail(problem);
    }

    package_parts parts;
    const read_result read = read_package(template_path, parts);
    if (read.status == read_status::bad_entry) {
        return fail(tr("Invalid template ZIP entry: ") + read.entry + QStringLiteral(" (") + read.reason +
                    QLatin1Char(')'));
    }
    if (read.status == read_status::unreadable || parts.isEmpty()) {
        return fail(tr("Cannot read the template as an XLSM/OOXML ZIP file") +
                    (read.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(read.reason)));
    }
    QDomDocument workbook;
    QDomDocument relationships;
    QDomDocument content_types;
    if (!read_part(parts, workbook_part, workbook, error) ||
        !read_part(parts, relationships_part, relationships, error) ||
        !read_part(parts, content_types_part, content_types, error)) {
        return false;
    }
    const QDomElement workbook_root = workbook.documentElement();
    if (workbook_root.attribute(QStringLiteral("xmlns")) != spreadsheet_namespace()) {
        return fail(tr("Unsupported workbook XML namespace"));
    }

    QDomElement sheets = child_element(workbook_root, QStringLiteral("sheets"));
    const QDomElement rels_root = relationships.documentElement();
    int next_sheet_id = 1;
    bool has_metadata = false;
    workbook_sheet form;
    workbook_sheet named_data;
    workbook_sheet first_other;
    QSet<QString> names;
    for (QDomElement entry = sheets.firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        next_sheet_id = std::max(next_sheet_id, entry.attribute(QStringLiteral("sheetId")).toInt() + 1);
        const QString name = entry.attribute(QStringLiteral("name"));
        // Open refuses a workbook of two sheets of one name, whatever the case: so is its template.
        if (names.contains(name.toCaseFolded())) {
            return fail(tr("The template holds two sheets named \"%1\"").arg(name));
        }
        names.insert(name.toCaseFolded());
        // Sheet names are unique regardless of case and kind, so any sheet of this name is in the way.
        if (name.compare(metadata_sheet_name(), Qt::CaseInsensitive) == 0) {
            has_metadata = true;
            continue;
        }
        const QString path = sheet_part_path(entry, rels_root);
        if (path.isEmpty()) {
            continue;
        }
        if (name == form_sheet_name) {
            form = {entry, path};
        } else if (name == data_sheet_name) {
            named_data = {entry, path};
        } else if (!first_other.found()) {
            first_other = {entry, path};
        }
    }
    if (form.found() && !comparison) {
        return fail(QStringLiteral("Этот шаблон предназначен для режима «Калибровка методом сравнения»."));
    }
    const workbook_sheet data = named_data.found() ? named_data : first_other;
    if (!data.found()) {
        return fail(tr("Cannot find the protocol data worksheet"));
    }
    QDomDocument data_sheet;
    if (!read_part(parts, data.path, data_sheet, error)) {
        return false;
    }
    if (has_metadata) {
        return fail(
            tr("The template already contains Result metadata. Select the original protocol template."));
    }

    sheet_writer writer(data_sheet);
    for (qsizetype i = 0; i < count; ++i) {
        const int row = information_at.row + (cell1_horizontal ? 0 : static_cast<int>(i));
        const int column = information_at.column + (cell1_horizontal ? static_cast<int>(i) : 0);
        if (!writer.write(row, column, information.at(i), error)) {
            return false;
        }
    }
    for (qsizetype j = 0; j < records.size(); ++j) {
        const QVariantList& values = records.at(j).values;
        for (qsizetype k = 0; k < width; ++k) {
            if (!writer.write(results_at.row + static_cast<int>(j), results_at.column + static_cast<int>(k),
                              values.value(k), error)) {
                return false;
            }
        }
    }
    // The sheets written here lose their formulas' stored results in their trees: printed and read again
    // for that, a long table cost as much again.
    drop_formula_results(data_sheet);
    parts.insert(data.path, writer.finish());

    if (form.found()) {
        QDomDocument form_sheet;
        if (!read_part(parts, form.path, form_sheet, error)) {
            return false;
        }
        sheet_writer form_writer(form_sheet);
        if (!fill_form_sheet(form_writer, model, information, error)) {
            return false;
        }
        drop_formula_results(form_sheet);
        parts.insert(form.path, form_writer.finish());
    }

    for (QDomElement entry = sheets.firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement()) {
        const QString path = sheet_part_path(entry, rels_root);
        if (path == data.path || (form.found() && path == form.path)) {
            continue;
        }
        const auto part = parts.find(path);
        QDomDocument sheet;
        // A part that does not parse was never edited here and stays as the template has it.
        if (part != parts.end() && may_hold_formula(part.value()) && parse_xml(part.value(), sheet) &&
            drop_formula_results(sheet)) {
            part.value() = serialize(sheet);
        }
    }

    if (!add_metadata_sheet(parts, workbook, sheets, relationships, content_types, next_sheet_id,
                            model.metadata_rows(data.entry.attribute(QStringLiteral("name")), results_at.row,
                                                results_at.column),
                            error)) {
        return false;
    }

    const write_result written = write_package(parts, output_path);
    switch (written.status) {
        case write_status::ok:
            return true;
        case write_status::buffer:
            return fail(tr("Cannot prepare the protocol package"));
        case write_status::zip:
            return fail(tr("Cannot create the protocol ZIP package") +
                        (written.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(written.reason)));
        case write_status::save:
            return fail(tr("Cannot save protocol: ") + written.reason);
    }
    return false;
}

}  // namespace result::protocol
