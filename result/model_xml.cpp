#include "result/model.h"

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

QStringList comma_sections(const QString& label) {
    return label.split(QLatin1Char(','));
}

}  // namespace

void model::write_xml(QDomElement& element) const {
    if (impact_mode_) {
        element.setAttribute(QStringLiteral("impact_state"), compact(impact_state()));
    }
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
        row.appendChild(
            document.createTextNode(compact(record_json(r).value(QStringLiteral("values")).toArray())));
        element.appendChild(row);
    }
}

bool model::read_xml(const QDomElement& element) {
    // A table the read dropped (too many rows, or not a result table's shape) is built empty: refused.
    if (element.isNull() || element.hasAttribute(fzm::xml_file::dropped_attribute)) {
        return false;
    }
    QString legacy_k = element.attribute(QStringLiteral("k_units"));

    QStringList labels;
    for (QDomElement c = element.firstChildElement(QStringLiteral("column")); !c.isNull();
         c = c.nextSiblingElement(QStringLiteral("column"))) {
        const QString label = c.attribute(QStringLiteral("text"));
        if (legacy_k.isEmpty() && is_k_column(label) && label.contains(QLatin1Char(','))) {
            legacy_k = label.mid(label.indexOf(QLatin1Char(',')) + 1);
        }
        labels.append(normalize_column_label(label));
    }

    // No more rows than set_values would make: a table past that could not go into a workspace that loads.
    qint64 count = 0;
    for (QDomElement r = element.firstChildElement(QStringLiteral("record")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("record"))) {
        if (++count > max_records) {
            return false;
        }
    }
    QList<record> rows;
    for (QDomElement r = element.firstChildElement(QStringLiteral("record")); !r.isNull();
         r = r.nextSiblingElement(QStringLiteral("record"))) {
        bool ok = false;
        const double id = r.attribute(QStringLiteral("id")).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(id)) {
            return false;
        }
        QJsonDocument values;
        if (!parse(r.text(), values) || !values.isArray()) {
            return false;
        }
        record row{id, {}};
        for (const QJsonValue& v : values.array()) {
            row.values.append(v.toVariant());
        }
        rows.append(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const record& a, const record& b) { return a.id < b.id; });
    for (qsizetype i = 1; i < rows.size(); ++i) {
        if (rows.at(i - 1).id == rows.at(i).id) {
            return false;
        }
    }

    QJsonObject state;
    if (element.hasAttribute(QStringLiteral("impact_state"))) {
        QJsonDocument document;
        if (parse(element.attribute(QStringLiteral("impact_state")), document) && document.isObject()) {
            state = document.object();
        }
        if (!state.value(QStringLiteral("series")).isArray()) {
            return false;
        }
    }

    QString role = element.attribute(QStringLiteral("k_role"), QStringLiteral("dut"));
    if (role != QLatin1String("ref") && role != QLatin1String("cal") && role != QLatin1String("dut")) {
        role = QStringLiteral("dut");
    }

    QJsonObject new_units;
    QJsonDocument units_document;
    if (parse(element.attribute(QStringLiteral("value_units")), units_document) &&
        units_document.isObject()) {
        new_units = units_document.object();
    } else {
        // Older files: the units source's units, adjusted from what the labels and attributes say.
        new_units = source_snapshot();
        const QString out_key = role + QStringLiteral("_output_unit");
        const QString in_key = role + QStringLiteral("_input_unit");
        new_units.insert(out_key, QString());
        new_units.insert(in_key, QString());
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
                new_units.insert(QStringLiteral("generator_level_type"),
                                 std::max(0, config::level_type_from_text(sections.last())));
            }
        }
        QString out;
        QString in;
        if (settings::view::units::split_k_unit_label(legacy_k, out, in)) {
            new_units.insert(out_key, out);
            new_units.insert(in_key, in);
        }
        if (element.hasAttribute(QStringLiteral("k_output_unit"))) {
            new_units.insert(out_key, element.attribute(QStringLiteral("k_output_unit")));
        }
        if (element.hasAttribute(QStringLiteral("k_input_unit"))) {
            new_units.insert(in_key, element.attribute(QStringLiteral("k_input_unit")));
        }
    }

    beginResetModel();
    columns_ = labels;
    records_ = rows;
    series_ = state.value(QStringLiteral("series")).toArray();
    impact_series_ = state.value(QStringLiteral("active")).toVariant().toInt();
    k_role_ = role;
    units_ = new_units;
    // The file's units describe its rows.
    moved_units_.clear();
    endResetModel();
    announce_headers();
    update_impact_statistics();
    return true;
}

}  // namespace result
