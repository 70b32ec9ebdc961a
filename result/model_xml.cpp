/*
 * Writes a result table into an XML element and reads one back into the model. write_xml puts the
 * units, role and impact state in attributes, one "column" child per label and one "record" child
 * per row, each holding its id and its values as a compact JSON array. read_xml gathers these,
 * plus any records passed in as taken, into a read_table and hands it to adopt; read_xlsx builds
 * the same read_table from a workbook. adopt checks the whole table before it touches the model,
 * then replaces every member in one reset.
 */
#include "result/model.h"

#include "result/read_table.h"
#include "sdk/core/xml_file.h"
#include "settings/units_record.h"
#include "table/column_names.h"

#include <QDomElement>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

// The result element: the form shared by result files and the result sections of the workspace.
namespace result {

namespace {

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Parses text as a JSON document; false when it does not parse.
bool parse(const QString& text, QJsonDocument& document) {
    QJsonParseError error{};
    document = QJsonDocument::fromJson(text.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

// Splits at every comma, with no trimming: "a, b, c" gives "a", " b" and " c", and a label without
// a comma gives one section.
QStringList comma_sections(const QString& label) {
    return label.split(QLatin1Char(','));
}

}  // namespace

// The attributes go first and the children after, in the order adopt expects: labels in column
// order, then rows in the order records_ holds them.
void model::write_xml(QDomElement& element) const {
    if (impact_mode_) {
        element.setAttribute(QStringLiteral("impact_state"), compact(impact_state()));
    }
    // The two unit attributes repeat entries of value_units under the current role's keys (role
    // "ref" reads "ref_output_unit"), so adopt's fallback path still has them when value_units
    // does not parse.
    element.setAttribute(QStringLiteral("k_output_unit"),
                         units_.value(k_role_ + QStringLiteral("_output_unit")).toString());
    element.setAttribute(QStringLiteral("k_input_unit"),
                         units_.value(k_role_ + QStringLiteral("_input_unit")).toString());
    element.setAttribute(QStringLiteral("k_role"), k_role_);
    element.setAttribute(QStringLiteral("value_units"), compact(units_));
    QDomDocument document = element.ownerDocument();
    for (const QString& label : columns_) {
        QDomElement column = document.createElement(QStringLiteral("column"));
        column.setAttribute(QStringLiteral("text"), label);
        element.appendChild(column);
    }
    for (const record& r : records_) {
        QDomElement row = document.createElement(QStringLiteral("record"));
        // 17 significant digits bring every double back exactly.
        row.setAttribute(QStringLiteral("id"), QString::number(r.id, 'g', 17));
        // The text is the array read_record parses back; record_json decides how each value is
        // written.
        row.appendChild(
            document.createTextNode(compact(record_json(r).value(QStringLiteral("values")).toArray())));
        element.appendChild(row);
    }
}

// Leading and trailing spaces are ignored, so " 3 " reads as 3; a text that does not parse or
// gives a non-finite number is refused, and out is then left untouched. position only numbers the
// row in the message, counted from 1.
bool read_record_id(qsizetype position, const QString& id, double* out, QString* error) {
    bool ok = false;
    const double number = id.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        set_error(error, QStringLiteral("Строка %1 таблицы: идентификатор «%2» не является конечным числом.")
                             .arg(position)
                             .arg(id.left(80)));
        return false;
    }
    *out = number;
    return true;
}

// The id is checked before the values and row is filled only after both pass, so a refused record
// leaves row as it was.
bool read_record(qsizetype position, const QString& id, const QByteArray& values_json, record* row,
                 QString* error) {
    double number = 0;
    if (!read_record_id(position, id, &number, error)) {
        return false;
    }
    QJsonParseError parse_error{};
    const QJsonDocument values = QJsonDocument::fromJson(values_json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !values.isArray()) {
        set_error(error, QStringLiteral("Строка %1 таблицы (идентификатор %2): значения не являются массивом "
                                        "JSON.")
                             .arg(position)
                             .arg(id.trimmed().left(80)));
        return false;
    }
    row->id = number;
    row->values.clear();
    const QJsonArray array = values.array();
    row->values.reserve(array.size());
    // Numbers arrive here as doubles from toVariant; adopt keeps them so.
    for (const QJsonValue& v : array) {
        row->values.append(v.toVariant());
    }
    return true;
}

// 3.0 becomes the integer 3 and 2.5 stays a double. The bounds admit -2^63 but not 2^63, which no
// signed 64-bit integer holds; NaN fails the trunc test and infinities fail the bounds, so both
// stay doubles.
QVariant read_back(const QJsonValue& value) {
    // JSON text holds no kind of number: a whole number within 64 bits is read back as an integer.
    if (value.isDouble()) {
        const double x = value.toDouble();
        constexpr double two_to_63 = 9223372036854775808.0;
        if (std::trunc(x) == x && x >= -two_to_63 && x < two_to_63) {
            return QVariant(qlonglong(x));
        }
        return QVariant(x);
    }
    return value.toVariant();
}

bool model::read_xml(const QDomElement& element, QString* error) {
    return read_xml(element, {}, error);
}

bool model::read_xml(const QDomElement& element, const QList<taken_record>& taken, QString* error) {
    // A null element is refused without a reason.
    if (element.isNull()) {
        return false;
    }
    // A table the read dropped (too many rows, or not a result table's shape) is built empty: refused,
    // with the reason the read left on it.
    if (element.hasAttribute(fzm::xml_file::dropped_attribute)) {
        set_error(error, element.attribute(fzm::xml_file::dropped_attribute));
        return false;
    }
    read_table table;
    for (const QString& name :
         {QStringLiteral("k_units"), QStringLiteral("impact_state"), QStringLiteral("k_output_unit"),
          QStringLiteral("k_input_unit"), QStringLiteral("k_role"), QStringLiteral("value_units")}) {
        // Only present attributes are copied, so adopt can tell an absent attribute from an empty
        // one.
        if (element.hasAttribute(name)) {
            table.attributes.insert(name, element.attribute(name));
        }
    }
    for (QDomElement c = element.firstChildElement(QStringLiteral("column")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("column"))) {
        table.labels.append(c.attribute(QStringLiteral("text")));
    }

    // No more rows than set_values would make: a table past that could not go into a workspace that loads.
    qint64 count = taken.size();
    // The rows are counted before any is parsed, so an oversized table is refused without reading
    // its values.
    for (QDomElement r = element.firstChildElement(QStringLiteral("record")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("record"))) {
        ++count;
    }
    if (count > max_records) {
        set_error(error, too_many_rows_text());
        return false;
    }
    table.rows.reserve(count);
    for (QDomElement r = element.firstChildElement(QStringLiteral("record")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("record"))) {
        record row;
        if (!read_record(table.rows.size() + 1, r.attribute(QStringLiteral("id")), r.text().toUtf8(), &row,
                         error)) {
            return false;
        }
        table.rows.append(std::move(row));
    }
    // Taken records follow the element's own records, so their positions in messages continue that
    // count.
    for (const taken_record& r : taken) {
        record row;
        if (!read_record(table.rows.size() + 1, r.id, r.values, &row, error)) {
            return false;
        }
        table.rows.append(std::move(row));
    }
    return adopt(table, error);
}

bool model::adopt(read_table& table, QString* error) {
    const auto attribute = [&table](const QString& name, const QString& fallback = QString()) {
        return table.attributes.value(name, fallback);
    };
    // Without a k_units attribute, the unit comes from the first k column label holding a comma,
    // as the text after that comma: "K, mV/V" gives " mV/V", spaces kept. This is read from the
    // labels before they are normalized.
    QString legacy_k = attribute(QStringLiteral("k_units"));

    QStringList labels;
    labels.reserve(table.labels.size());
    for (const QString& label : std::as_const(table.labels)) {
        if (legacy_k.isEmpty() && is_k_column(label) && label.contains(QLatin1Char(','))) {
            legacy_k = label.mid(label.indexOf(QLatin1Char(',')) + 1);
        }
        labels.append(normalize_column_label(label));
    }

    // Checked again here because read_xlsx also reaches adopt.
    if (table.rows.size() > max_records) {
        set_error(error, too_many_rows_text());
        return false;
    }
    QList<record>& rows = table.rows;
    // The stable sort brings equal ids next to each other, so one pass finds them: ids 3, 1, 3
    // sort to 1, 3, 3 and the table is refused, naming 3.
    std::stable_sort(rows.begin(), rows.end(), [](const record& a, const record& b) { return a.id < b.id; });
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows.at(i - 1).id == rows.at(i).id) {
            set_error(error, QStringLiteral("Две строки таблицы с одним идентификатором %1.")
                                 .arg(QString::number(rows.at(i).id, 'g', 17)));
            return false;
        }
    }

    QJsonObject state;
    // An impact_state attribute that does not parse or has no "series" array refuses the table;
    // without the attribute, state stays empty, so series_ becomes an empty array and the active
    // series 0.
    if (table.attributes.contains(QStringLiteral("impact_state"))) {
        QJsonDocument document;
        if (parse(attribute(QStringLiteral("impact_state")), document) && document.isObject()) {
            state = document.object();
        }
        if (!state.value(QStringLiteral("series")).isArray()) {
            set_error(error, QStringLiteral("Состояние серий удара повреждено: в нём нет списка серий."));
            return false;
        }
    }

    // An unknown or missing role falls back to "dut".
    QString role = attribute(QStringLiteral("k_role"), QStringLiteral("dut"));
    if (role != QLatin1String("ref") && role != QLatin1String("cal") && role != QLatin1String("dut")) {
        role = QStringLiteral("dut");
    }

    QJsonObject new_units;
    QJsonDocument units_document;
    if (parse(attribute(QStringLiteral("value_units")), units_document) && units_document.isObject()) {
        new_units = units_document.object();
    } else {
        // Older files: the units source's units, adjusted from what the labels and attributes say.
        new_units = source_snapshot();
        const QString out_key = role + QStringLiteral("_output_unit");
        const QString in_key = role + QStringLiteral("_input_unit");
        new_units.insert(out_key, QString());
        new_units.insert(in_key, QString());
        // Each label with a units key first clears that key, then takes its second comma section,
        // trimmed, as the unit; a section that reads as a level type gives no unit. For "a, b, c"
        // the unit comes from "b" and the generator's level type from "c".
        for (const QString& label : labels) {
            const QString key = units_key(label);
            if (key.isEmpty()) {
                continue;
            }
            new_units.insert(key, QString());
            if (!label.contains(QLatin1Char(','))) {
                continue;
            }
            const QStringList sections = comma_sections(label);
            QString unit = sections.value(1).trimmed();
            if (config::level_type_from_text(unit) >= 0) {
                unit.clear();
            }
            new_units.insert(key, unit);
            if (key == QLatin1String("generator_unit")) {
                if (unit.isEmpty()) {
                    new_units.insert(key, QStringLiteral("mV"));
                }
                // A last section that is no level type gives a negative value, stored as 0.
                new_units.insert(QStringLiteral("generator_level_type"),
                                 std::max(0, config::level_type_from_text(sections.last())));
            }
        }
        QString out;
        QString in;
        // The split k label is applied first, so explicit k_output_unit and k_input_unit
        // attributes override it.
        if (settings::view::units::split_k_unit_label(legacy_k, out, in)) {
            new_units.insert(out_key, out);
            new_units.insert(in_key, in);
        }
        if (table.attributes.contains(QStringLiteral("k_output_unit"))) {
            new_units.insert(out_key, attribute(QStringLiteral("k_output_unit")));
        }
        if (table.attributes.contains(QStringLiteral("k_input_unit"))) {
            new_units.insert(in_key, attribute(QStringLiteral("k_input_unit")));
        }
    }

    // Every refusal comes before this point, so a refused table leaves the model as it was; from
    // here on all members are replaced together inside one reset.
    watch_.open();
    beginResetModel();
    columns_ = labels;
    records_ = std::move(rows);
    series_ = state.value(QStringLiteral("series")).toArray();
    impact_series_ = state.value(QStringLiteral("active")).toVariant().toInt();
    k_role_ = role;
    units_ = new_units;
    // The file's units describe its rows.
    moved_units_.clear();
    watch_.close();
    endResetModel();
    // Runs after the reset, once columns_, series_ and units_ hold the new table.
    announce_headers();
    update_impact_statistics();
    return true;
}

}  // namespace result
