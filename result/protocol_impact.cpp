/*
 * Turns a single-sheet .xlsx template into an impact protocol by editing its package parts in
 * memory. export_impact_protocol reads the package, clears every value of the template's sheet
 * while keeping cell styles, and writes the header, the series statistics and one row per impact
 * through one sheet_writer. It then hands the package to rewrite_impact_charts, which repoints the
 * first scatter series of each chart at that table and moves chart frames below it. It adds two
 * hidden sheets for the full result table and its metadata, and writes the package to the output.
 * The helpers in the anonymous namespace edit DOM trees in place and touch no other state.
 */
#include "result/model.h"
#include "result/protocol.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

// The individual impact protocol: a single-sheet template filled with the header, the series statistics
// and one row per impact, its chart pointed at that table, and the whole result table kept hidden.
namespace result::protocol {

namespace {

// Name of the hidden sheet holding the whole result table; a template sheet with this name,
// compared ignoring case, is refused as an earlier protocol.
const QString rows_sheet_name = QStringLiteral("Результаты FZM");
// Parts the two hidden sheets are written to; finding either in a template marks it as an earlier
// protocol.
const QString rows_part = QStringLiteral("xl/worksheets/fzm_impact_rows.xml");
const QString meta_part = QStringLiteral("xl/worksheets/fzm_impact_meta.xml");
const QString drawingml_namespace = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
// The plain-workbook content type; a workbook Override naming any other type is refused.
const QString workbook_type =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");

// Impacts may fill at most max_row minus these rows, so 1048526 impacts is the most accepted.
constexpr int header_rows = 50;  // the sheet's rows that the protocol keeps for its header and footer
// Row 9 holds the column titles and the impacts start at row 10, so impact n (from 0) lands on row
// 10 + n.
constexpr int title_row = 9;
constexpr int first_data_row = 10;
// The print area ends this many rows below the last impact: with three impacts, rows 10 to 12, it
// is A1:V36.
constexpr int print_rows_below = 24;

// One table column: its row-9 title and the index into an impact's "values" array that fills it.
struct protocol_column {
    // A null title takes s_title when value is impact_value::sensitivity and the header text of
    // model column 8 otherwise.
    const char* title;  // nullptr: the caller's title (S or the charge column)
    int value;
};

// Columns A to V of the impact table: the title of row 9 and the impact value written below it.
constexpr protocol_column impact_columns[] = {
    {"№", 0},
    {"DUT 10%, мс", 11},
    {nullptr, 8},
    {"A, g", 6},
    {"A, м/с²", 7},
    {nullptr, 9},
    {"δ", 12},
    {"REF 10%, мс", 10},
    {"Прокладка, мм", 4},
    {"Давление, атм", 3},
    {"Импульс клапана, мс", 5},
    {"Строка конфигурации", 1},
    {"Повтор", 2},
    {"Осциллограмма", 15},
    {"Материал прокладки", 16},
    {"Коэффициент REF, мВ/пКл", 17},
    {"Коэффициент DUT, мВ/пКл", 18},
    {"Чувствительность REF, пКл/g", 19},
    {"Запуск", 20},
    {"Серия", 21},
    {"Сохранено, UTC", 22},
    {"Эмуляция", 23},
};
// Column number (from 1) whose values go through deviation_value and take the G10 style.
constexpr int deviation_column = 7;  // G

// A position beyond the array gives an invalid QVariant, which write_cell turns into an empty
// cell.
QVariant json_variant(const QJsonArray& values, int position) {
    return position < values.size() ? values.at(position).toVariant() : QVariant();
}

// The deviation is stored in percent and shown as a fraction in a percent-formatted cell.
QVariant deviation_value(const QJsonValue& value) {
    // A number or a numeric string is divided by 100: 2.5 or "2.5" becomes 0.025, shown as 2.5%.
    // Anything else passes through unchanged.
    if (value.isDouble()) {
        return value.toDouble() / 100.0;
    }
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().toDouble(&ok);
        if (ok) {
            return number / 100.0;
        }
    }
    return value.toVariant();
}

// Takes the first child off until none is left, so text, elements and comments all go.
void remove_children(QDomNode node) {
    while (!node.firstChild().isNull()) {
        node.removeChild(node.firstChild());
    }
}

// A null element is skipped, so callers may pass the result of a failed child_element lookup.
void set_text(QDomElement element, const QString& text) {
    if (element.isNull()) {
        return;
    }
    remove_children(element);
    element.appendChild(element.ownerDocument().createTextNode(text));
}

// A null text adds no text node, giving an empty element; an empty but non-null text adds an empty
// text node.
QDomElement append_element(QDomElement parent, const QString& local, const QString& text = QString()) {
    QDomElement element = create_element(parent, local);
    if (!text.isNull()) {
        element.appendChild(parent.ownerDocument().createTextNode(text));
    }
    parent.appendChild(element);
    return element;
}

// Whether the prefix a: is bound on the element or above it.
bool drawingml_prefix_bound(QDomElement element) {
    for (; !element.isNull(); element = element.parentNode().toElement()) {
        if (element.hasAttribute(QStringLiteral("xmlns:a"))) {
            return true;
        }
    }
    return false;
}

// The series data of one axis: a reference to the table column and a cache of its values.
void point_series_at(QDomElement data, const QString& quoted_sheet_name, const QString& column,
                     int last_data_row, const QJsonArray& impact_rows, int position) {
    // A series without this axis' data is left untouched.
    if (data.isNull()) {
        return;
    }
    remove_children(data);
    QDomElement reference = append_element(data, QStringLiteral("numRef"));
    // The formula names one column from first_data_row to last_data_row, e.g. 'Sheet'!$E$10:$E$12
    // for three impacts.
    append_element(reference, QStringLiteral("f"),
                   quoted_sheet_name +
                       QStringLiteral("!$%1$%2:$%1$%3").arg(column).arg(first_data_row).arg(last_data_row));
    QDomElement cache = append_element(reference, QStringLiteral("numCache"));
    append_element(cache, QStringLiteral("formatCode"), QStringLiteral("General"));
    QDomElement count = append_element(cache, QStringLiteral("ptCount"));
    // The cache claims one point per impact, whatever the impact's value holds.
    count.setAttribute(QStringLiteral("val"), static_cast<int>(impact_rows.size()));
    for (qsizetype n = 0; n < impact_rows.size(); ++n) {
        const QJsonValue value =
            impact_rows.at(n).toObject().value(QStringLiteral("values")).toArray().at(position);
        // A missing, non-numeric or non-finite value is cached as 0, so every index from 0 to the
        // count has a point.
        double number = value.isDouble() ? value.toDouble() : 0.0;
        if (!std::isfinite(number)) {
            number = 0.0;
        }
        QDomElement point = append_element(cache, QStringLiteral("pt"));
        point.setAttribute(QStringLiteral("idx"), static_cast<int>(n));
        // 17 significant digits keep the double exact when read back.
        append_element(point, QStringLiteral("v"), QString::number(number, 'g', 17));
    }
}

// Titles a value axis with the acceleration when it is horizontal, else with S; frees its scale.
void title_axis(QDomElement axis, bool horizontal, const QString& s_title) {
    // The title text is only replaced where the axis already has a rich text title; an axis
    // without one gets no title.
    QDomElement rich =
        child_element(child_element(child_element(axis, QStringLiteral("title")), QStringLiteral("tx")),
                      QStringLiteral("rich"));
    if (!rich.isNull()) {
        remove_children(rich);
        // The a: elements below need the DrawingML prefix; it is bound on rich only if no ancestor
        // binds it already.
        if (!drawingml_prefix_bound(rich)) {
            rich.setAttribute(QStringLiteral("xmlns:a"), drawingml_namespace);
        }
        QDomDocument document = rich.ownerDocument();
        rich.appendChild(document.createElement(QStringLiteral("a:bodyPr")));
        rich.appendChild(document.createElement(QStringLiteral("a:lstStyle")));
        QDomElement paragraph = document.createElement(QStringLiteral("a:p"));
        QDomElement run = document.createElement(QStringLiteral("a:r"));
        QDomElement text = document.createElement(QStringLiteral("a:t"));
        text.appendChild(document.createTextNode(horizontal ? QStringLiteral("A, м/с²") : s_title));
        run.appendChild(text);
        paragraph.appendChild(run);
        rich.appendChild(paragraph);
    }
    // Dropping fixed min and max lets the chart scale the axis to the new data.
    QDomElement scaling = child_element(axis, QStringLiteral("scaling"));
    for (const QString& limit : {QStringLiteral("min"), QStringLiteral("max")}) {
        const QDomElement bound = child_element(scaling, limit);
        if (!bound.isNull()) {
            scaling.removeChild(bound);
        }
    }
}

// Rewrites the first scatter series of the chart and titles its value axes; false when the chart
// has no scatter series, and then it stays unchanged.
bool rewrite_chart(QDomDocument& chart, const QString& quoted_sheet_name, int last_data_row,
                   const QString& s_title, const QJsonArray& impact_rows) {
    QDomElement plot_area = child_element(child_element(chart.documentElement(), QStringLiteral("chart")),
                                          QStringLiteral("plotArea"));
    QDomElement scatter = child_element(plot_area, QStringLiteral("scatterChart"));
    QDomElement series = child_element(scatter, QStringLiteral("ser"));
    if (series.isNull()) {
        return false;
    }
    // The next sibling is taken before a removal so the walk continues past the removed series;
    // only the first series stays.
    for (QDomElement next = series.nextSiblingElement(); !next.isNull();) {
        const QDomElement following = next.nextSiblingElement();
        if (local_name(next.tagName()) == QLatin1String("ser")) {
            scatter.removeChild(next);
        }
        next = following;
    }
    // The series name becomes a literal value instead of a cell reference.
    QDomElement title = child_element(series, QStringLiteral("tx"));
    if (!title.isNull()) {
        remove_children(title);
        append_element(title, QStringLiteral("v"), s_title);
    }
    // X comes from column E, whose value index is 7, and Y from column F, index 9, matching
    // impact_columns, so formula and cache describe the same cells.
    point_series_at(child_element(series, QStringLiteral("xVal")), quoted_sheet_name, QStringLiteral("E"),
                    last_data_row, impact_rows, 7);
    point_series_at(child_element(series, QStringLiteral("yVal")), quoted_sheet_name, QStringLiteral("F"),
                    last_data_row, impact_rows, 9);
    // A scatter chart names its X axis first and its Y axis second; the axes' stated positions are no guide,
    // as some producers put both on the left.
    QStringList axis_ids;
    for (QDomElement id = scatter.firstChildElement(); !id.isNull(); id = id.nextSiblingElement()) {
        if (local_name(id.tagName()) == QLatin1String("axId")) {
            axis_ids.append(id.attribute(QStringLiteral("val")));
        }
    }
    for (QDomElement axis = plot_area.firstChildElement(); !axis.isNull(); axis = axis.nextSiblingElement()) {
        if (local_name(axis.tagName()) != QLatin1String("valAx")) {
            continue;
        }
        const QString id = child_element(axis, QStringLiteral("axId")).attribute(QStringLiteral("val"));
        // role 0 is the first axis id named by the scatter chart, i.e. its X axis.
        const qsizetype role = id.isEmpty() ? -1 : axis_ids.indexOf(id);
        // An axis the scatter chart does not name is told by its position alone.
        const bool horizontal =
            role >= 0 ? role == 0
                      : child_element(axis, QStringLiteral("axPos")).attribute(QStringLiteral("val")) ==
                            QLatin1String("b");
        title_axis(axis, horizontal, s_title);
    }
    return true;
}

// Chart frames start two rows below the table and span 20 rows; pictures and shapes stay where they are.
void move_frames(QDomDocument& drawing, int last_data_row) {
    const QDomElement root = drawing.documentElement();
    for (QDomElement anchor = root.firstChildElement(); !anchor.isNull();
         anchor = anchor.nextSiblingElement()) {
        if (child_element(anchor, QStringLiteral("graphicFrame")).isNull()) {
            continue;
        }
        const QDomElement from = child_element(anchor, QStringLiteral("from"));
        const QDomElement to = child_element(anchor, QStringLiteral("to"));
        if (from.isNull() || to.isNull()) {
            continue;
        }
        // With last data row 12, the frame's from row becomes 14 and its to row 34, a span of 20
        // rows.
        set_text(child_element(from, QStringLiteral("row")), QString::number(last_data_row + 2));
        set_text(child_element(to, QStringLiteral("row")), QString::number(last_data_row + 22));
    }
}

}  // namespace

// Parts are visited in the map's key order. A chart part that does not parse fails the whole
// export with an error; a drawing that does not parse is left as it was.
chart_rewrite rewrite_impact_charts(package_parts& parts, const QString& quoted_sheet_name, int last_data_row,
                                    const QString& s_title, const QJsonArray& impact_rows) {
    static const QRegularExpression chart_path(QStringLiteral("^xl/charts/chart[0-9]+\\.xml$"));
    static const QRegularExpression drawing_path(QStringLiteral("^xl/drawings/drawing[0-9]+\\.xml$"));
    chart_rewrite result;
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        // Only parts named like xl/charts/chartN.xml are tried.
        if (!chart_path.match(it.key()).hasMatch()) {
            continue;
        }
        QDomDocument chart;
        if (!parse_xml(it.value(), chart)) {
            result.error = QStringLiteral("Некорректный график образца");
            return result;
        }
        // A chart without a scatter series is not counted and keeps its bytes.
        if (rewrite_chart(chart, quoted_sheet_name, last_data_row, s_title, impact_rows)) {
            it.value() = serialize(chart);
            ++result.rewritten;
        }
    }
    // Frames are moved only when some chart now points at the table; otherwise every drawing keeps
    // its bytes.
    if (result.rewritten == 0) {
        return result;
    }
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        if (!drawing_path.match(it.key()).hasMatch()) {
            continue;
        }
        QDomDocument drawing;
        if (!parse_xml(it.value(), drawing)) {
            continue;
        }
        move_frames(drawing, last_data_row);
        it.value() = serialize(drawing);
    }
    return result;
}

// Fills output_path from the template; on false, error holds the reason, which may also come from
// read_part or add_hidden_sheet.
bool export_impact_protocol(const QString& template_path, const QString& output_path,
                            const result::model& model, const QStringList& information, QString& error) {
    error.clear();
    // Sets the message and returns false, so each check ends with one return.
    const auto fail = [&error](const QString& text) {
        error = text;
        return false;
    };
    const QJsonArray impacts = model.impact_records();
    // The model must hold impacts with at least impact_value::min_count columns, and its first
    // column label must match the impact table's, before any file is touched.
    if (impacts.isEmpty() || model.columnCount() < impact_value::min_count ||
        model.column_labels().value(0) != QStringLiteral("№ удара")) {
        return fail(QStringLiteral("Нет совместимых результатов ударов для протокола"));
    }
    if (impacts.size() > max_row - header_rows) {
        return fail(QStringLiteral("Слишком много ударов для Excel"));
    }
    // Template and output must differ before the template is read, since the output is committed
    // over whatever file it names.
    if (same_file(template_path, output_path)) {
        return fail(QStringLiteral("Протокол необходимо сохранить отдельно от образца"));
    }

    package_parts parts;
    const read_result read = read_package(template_path, parts);
    if (read.status == read_status::bad_entry) {
        return fail(
            QStringLiteral("Повреждён пакет образца протокола (%1: %2)").arg(read.entry, read.reason));
    }
    if (read.status == read_status::unreadable) {
        return fail(QStringLiteral("Не удалось прочитать образец") +
                    (read.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(read.reason)));
    }
    QDomDocument workbook;
    QDomDocument relationships;
    QDomDocument content_types;
    // read_part leaves its own message in error, so the failure returns without another.
    if (!read_part(parts, QStringLiteral("xl/workbook.xml"), workbook, error) ||
        !read_part(parts, QStringLiteral("xl/_rels/workbook.xml.rels"), relationships, error) ||
        !read_part(parts, QStringLiteral("[Content_Types].xml"), content_types, error)) {
        return false;
    }
    // The protocol is an .xlsx file: a macro-enabled workbook or a template renamed .xlsx would pass its
    // kind on to it, and Excel does not open a file whose kind and extension differ.
    if (const QDomElement declared = workbook_type_override(content_types);
        !declared.isNull() && declared.attribute(QStringLiteral("ContentType")) != workbook_type) {
        return fail(
            QStringLiteral("Образец сохранён не как книга Excel (.xlsx), а как книга с макросами "
                           "или шаблон. Сохраните образец в формате «Книга Excel (.xlsx)»."));
    }
    QDomElement workbook_root = workbook.documentElement();
    QDomElement sheets = child_element(workbook_root, QStringLiteral("sheets"));
    const QDomElement entry = sheets.firstChildElement();
    // The workbook must list exactly one sheet.
    if (entry.isNull() || !entry.nextSiblingElement().isNull()) {
        return fail(QStringLiteral("Выберите индивидуальный однолистовой образец протокола удара"));
    }
    const QString sheet_name = entry.attribute(QStringLiteral("name"));
    // The sheet's part is found through its relationship; an empty path means it leads to no part.
    const QString sheet_path = sheet_part_path(entry, relationships.documentElement());
    if (sheet_path.isEmpty()) {
        return fail(QStringLiteral("Не найден лист протокола"));
    }
    QDomDocument sheet;
    if (!read_part(parts, sheet_path, sheet, error)) {
        return false;
    }

    // Every value and formula of the template goes; its cells keep their styles.
    QString title_style;
    QString value_style;
    QString deviation_style;
    const QDomElement sheet_data = child_element(sheet.documentElement(), QStringLiteral("sheetData"));
    for (QDomElement row = sheet_data.firstChildElement(); !row.isNull(); row = row.nextSiblingElement()) {
        for (QDomElement cell = row.firstChildElement(); !cell.isNull(); cell = cell.nextSiblingElement()) {
            const QString reference = cell.attribute(QStringLiteral("r"));
            if (reference == QLatin1String("F9")) {
                title_style = cell.attribute(QStringLiteral("s"));
            } else if (reference == QLatin1String("E10")) {
                value_style = cell.attribute(QStringLiteral("s"));
            } else if (reference == QLatin1String("G10")) {
                deviation_style = cell.attribute(QStringLiteral("s"));
            }
            // Removing the children and the type clears value, formula and inline text while the s
            // attribute keeps the style.
            remove_children(cell);
            cell.removeAttribute(QStringLiteral("t"));
        }
    }

    // The first impact supplies the series mean and deviation shown in D6 and D7; both must be
    // present.
    const QJsonArray first = impacts.first().toObject().value(QStringLiteral("values")).toArray();
    if (first.size() < impact_value::min_count || first.at(impact_value::mean).isNull() ||
        first.at(impact_value::sd).isNull()) {
        return fail(QStringLiteral("Методика не рассчитала итоговые показатели"));
    }

    // The caller's information is cut or padded to seven entries so every index below is defined.
    QStringList info = information.mid(0, 7);
    while (info.size() < 7) {
        info.append(QString());
    }
    const QJsonObject signature = model.impact_signature();
    const QJsonObject subject = signature.value(QStringLiteral("subject")).toObject();
    const char* subject_keys[] = {"model",   "serial_number", "measurement_number", "axis", "date",
                                  "comment", "operator"};
    // A key present in the signature's subject replaces the caller's value at the same index, even
    // with an empty text.
    for (int i = 0; i < 7; ++i) {
        const QString key = QLatin1String(subject_keys[i]);
        if (subject.contains(key)) {
            info[i] = subject.value(key).toString();
        }
    }
    // An emulated series has a notice put before the comment, which ends up in A8.
    if (signature.value(QStringLiteral("is_emulation")).toBool()) {
        info[5] = QStringLiteral("ЭМУЛЯЦИЯ — демонстрационные данные. ") + info[5];
    }
    const QString s_title = model.header_text(impact_value::sensitivity);
    const QString charge_title = model.header_text(8);

    // A header cell: its reference, its value and a style, where an empty style keeps the template
    // cell's own.
    struct header_cell {
        const char* reference;
        QVariant value;
        QString style;
    };
    const header_cell header[] = {
        {"A1", info[0], {}},
        {"D1", info[2], {}},
        {"A2", QString(QStringLiteral("№") + info[1]), {}},
        {"A3", info[4], {}},
        {"A4", info[6], {}},
        {"A5", QString(QStringLiteral("Ось ") + info[3]), {}},
        {"A8", info[5], {}},
        {"A6", QString(QStringLiteral("Средняя ") + s_title), {}},
        {"D6", first.at(impact_value::mean).toVariant(), value_style},
        {"A7", QString(QStringLiteral("СКО ") + s_title), {}},
        {"D7", first.at(impact_value::sd).toVariant(), value_style},
    };
    // All writes go through one writer; its finish gives the sheet bytes with new rows in place.
    sheet_writer writer(sheet);
    for (const header_cell& cell : header) {
        const cell_address at = parse_cell_address(QLatin1String(cell.reference));
        if (!writer.set(at.row, at.column, cell.value, cell.style, error)) {
            return false;
        }
    }
    // Titles go into row 9, columns A to V, in impact_columns order.
    for (int c = 0; c < static_cast<int>(std::size(impact_columns)); ++c) {
        const protocol_column& column = impact_columns[c];
        const QString title = column.title                                ? QString::fromUtf8(column.title)
                              : column.value == impact_value::sensitivity ? s_title
                                                                          : charge_title;
        if (!writer.set(title_row, c + 1, title, title_style, error)) {
            return false;
        }
    }
    // Each impact fills one row; a row with fewer values than impact_value::min_count stops the
    // export.
    for (qsizetype n = 0; n < impacts.size(); ++n) {
        const QJsonArray values = impacts.at(n).toObject().value(QStringLiteral("values")).toArray();
        if (values.size() < impact_value::min_count) {
            return fail(QStringLiteral("Неполная строка результатов"));
        }
        const int row = first_data_row + static_cast<int>(n);
        for (int c = 0; c < static_cast<int>(std::size(impact_columns)); ++c) {
            const int position = impact_columns[c].value;
            // Only column G is treated as a deviation; its null or missing value stays as
            // json_variant gave it.
            const bool deviation = c + 1 == deviation_column;
            QVariant value = json_variant(values, position);
            if (deviation && position < values.size() && !values.at(position).isNull()) {
                value = deviation_value(values.at(position));
            }
            if (!writer.set(row, c + 1, value, deviation ? deviation_style : value_style, error)) {
                return false;
            }
        }
    }
    // The sheet's part is replaced now, as the chart rewrite only reads the other parts.
    parts.insert(sheet_path, writer.finish());

    const int last_data_row = first_data_row - 1 + static_cast<int>(impacts.size());
    // Quotes inside the sheet name are doubled and the whole is quoted: It's becomes 'It''s'.
    QString quoted = sheet_name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');
    const chart_rewrite charts = rewrite_impact_charts(parts, quoted, last_data_row, s_title, impacts);
    if (!charts.error.isEmpty()) {
        return fail(charts.error);
    }
    // A template whose charts have no scatter series cannot show the impact table, so it is
    // refused.
    if (charts.rewritten == 0) {
        return fail(QStringLiteral("В образце не найден график чувствительности от ускорения"));
    }

    // The cells changed, so a calculation chain no longer fits, and no cell refers to shared strings.
    parts.remove(QStringLiteral("xl/calcChain.xml"));
    // Cells written here hold inline text, so the shared strings part can go with its relationship
    // and content type.
    parts.remove(QStringLiteral("xl/sharedStrings.xml"));
    QDomElement rels_root = relationships.documentElement();
    // The next relationship is taken before a removal, so the walk goes on past removed entries.
    for (QDomElement rel = rels_root.firstChildElement(); !rel.isNull();) {
        const QDomElement next = rel.nextSiblingElement();
        const QString type = rel.attribute(QStringLiteral("Type"));
        if (type.endsWith(QLatin1String("/calcChain")) || type.endsWith(QLatin1String("/sharedStrings"))) {
            rels_root.removeChild(rel);
        }
        rel = next;
    }
    QDomElement types_root = content_types.documentElement();
    for (QDomElement type = types_root.firstChildElement(); !type.isNull();) {
        const QDomElement next = type.nextSiblingElement();
        const QString part = type.attribute(QStringLiteral("PartName"));
        if (part == QLatin1String("/xl/calcChain.xml") || part == QLatin1String("/xl/sharedStrings.xml")) {
            types_root.removeChild(type);
        }
        type = next;
    }

    // A protocol exported before carries the hidden sheets; a sheet already named like one of them would
    // give the workbook two sheets of one name.
    if (parts.contains(rows_part) || parts.contains(meta_part) ||
        sheet_name.compare(rows_sheet_name, Qt::CaseInsensitive) == 0 ||
        sheet_name.compare(metadata_sheet_name(), Qt::CaseInsensitive) == 0) {
        return fail(QStringLiteral("Выберите исходный образец, а не ранее экспортированный протокол"));
    }
    // The hidden sheets take the template sheet's id plus one and plus two; a workbook with one
    // sheet has no other ids in use.
    const int sheet_id = entry.attribute(QStringLiteral("sheetId")).toInt();
    sheet_table rows;
    QVariantList titles;
    for (int c = 0; c < model.columnCount(); ++c) {
        titles.append(model.header_text(c));
    }
    // The first row of the hidden table is the model's column titles, then one row per record.
    rows.append(titles);
    for (const record& r : model.record_list()) {
        rows.append(r.values);
    }
    if (!add_hidden_sheet(parts, workbook, sheets, relationships, content_types, error, rows_sheet_name, rows,
                          rows_part, sheet_id + 1)) {
        return false;
    }
    // The metadata sheet describes the rows sheet through the arguments 2 and 1 as
    // model.metadata_rows reads them.
    if (!add_hidden_sheet(parts, workbook, sheets, relationships, content_types, error, metadata_sheet_name(),
                          model.metadata_rows(rows_sheet_name, 2, 1), meta_part, sheet_id + 2)) {
        return false;
    }

    const QDomElement names = child_element(workbook_root, QStringLiteral("definedNames"));
    for (QDomElement name = names.firstChildElement(); !name.isNull(); name = name.nextSiblingElement()) {
        // An existing print area is stretched to column V and to 24 rows below the last impact; a
        // template without one gets none.
        if (name.attribute(QStringLiteral("name")) == QLatin1String("_xlnm.Print_Area")) {
            set_text(name, quoted + QStringLiteral("!$A$1:$V$") +
                               QString::number(last_data_row + print_rows_below));
        }
    }
    QDomElement calculation = child_element(workbook_root, QStringLiteral("calcPr"));
    if (!calculation.isNull()) {
        // Both flags make the spreadsheet recalculate every formula on open, since the calculation
        // chain was removed.
        calculation.setAttribute(QStringLiteral("fullCalcOnLoad"), QStringLiteral("1"));
        calculation.setAttribute(QStringLiteral("forceFullCalc"), QStringLiteral("1"));
    }
    // The three edited trees replace their parts; every other part keeps its template bytes.
    parts.insert(QStringLiteral("xl/workbook.xml"), serialize(workbook));
    parts.insert(QStringLiteral("xl/_rels/workbook.xml.rels"), serialize(relationships));
    parts.insert(QStringLiteral("[Content_Types].xml"), serialize(content_types));

    const write_result written = write_package(parts, output_path);
    // Buffer and zip failures share one message, with the reason added only when known.
    if (written.status == write_status::buffer || written.status == write_status::zip) {
        return fail(QStringLiteral("Ошибка формирования XLSX") +
                    (written.reason.isEmpty() ? QString() : QStringLiteral(": ") + written.reason));
    }
    if (written.status == write_status::save) {
        return fail(QStringLiteral("Не удалось сохранить протокол: ") + written.reason);
    }
    return true;
}

}  // namespace result::protocol
