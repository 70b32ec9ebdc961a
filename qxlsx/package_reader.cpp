#include "qxlsx/package_reader.h"

#include "qxlsx/cell_builder.h"
#include "qxlsx/cell_reference.h"
#include "qxlsx/date_serial.h"
#include "qxlsx/xlsxworkbook.h"
#include "qxlsx/xlsxworksheet.h"
#include "qxlsx/zip_package.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <cmath>

namespace QXlsx::detail {

namespace {

bool type_is(const QString& type, QStringView suffix) {
    return type.endsWith(suffix, Qt::CaseInsensitive);
}

QString folder_of(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

// An attribute in any non-empty namespace by its local name (the relationship id "r:id").
QString namespaced_attribute(const QXmlStreamAttributes& attributes, QStringView local) {
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == local && !a.namespaceUri().isEmpty()) {
            return a.value().toString();
        }
    }
    return {};
}

// Text of the current element and its descendants; leaves the reader on its end tag.
QString element_text(QXmlStreamReader& xml) {
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

bool is_true(QStringView text) {
    return text == u"1" || text == u"true";
}

}  // namespace

QString string_item_text(QXmlStreamReader& xml) {
    QString text;
    int depth = 1;
    int phonetic_depth = 0;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.name() == u"rPh") {
                phonetic_depth = depth;
            } else if (xml.name() == u"t") {
                const QString run = element_text(xml);
                --depth;
                if (phonetic_depth == 0) {
                    text += run;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == phonetic_depth) {
                phonetic_depth = 0;
            }
            --depth;
        }
    }
    return text;
}

QString resolve_part_path(const QString& base_folder, const QString& target) {
    QString joined = target.startsWith(u'/') ? target.mid(1) : base_folder + target;
    QStringList parts;
    for (const QString& segment : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u".") {
            continue;
        }
        if (segment == u"..") {
            if (!parts.isEmpty()) {
                parts.removeLast();
            }
            continue;
        }
        parts.append(segment);
    }
    return parts.join(u'/');
}

QString relationships_path(const QString& part) {
    const QString folder = folder_of(part);
    return folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
}

bool parse_relationships(const QByteArray& bytes, const QString& base_folder, QVector<relationship>* out) {
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
            const QXmlStreamAttributes a = xml.attributes();
            relationship rel;
            rel.id = a.value(QLatin1String("Id")).toString();
            rel.type = a.value(QLatin1String("Type")).toString();
            rel.external = a.value(QLatin1String("TargetMode")) == u"External";
            const QString target = QUrl::fromPercentEncoding(a.value(QLatin1String("Target")).toUtf8());
            rel.target = rel.external ? target : resolve_part_path(base_folder, target);
            out->append(rel);
        }
    }
    return !xml.hasError();
}

bool package_reader::read() {
    bool found = false;
    QVector<relationship> package_rels;
    if (!parse_relationships(zip_.entry(QStringLiteral("_rels/.rels"), &found), QString(), &package_rels) ||
        !found) {
        return false;
    }
    QString workbook_path;
    for (const relationship& rel : package_rels) {
        if (!rel.external && type_is(rel.type, u"/officeDocument")) {
            workbook_path = rel.target;
            break;
        }
    }
    const QByteArray workbook_xml = zip_.entry(workbook_path, &found);
    if (workbook_path.isEmpty() || !found) {
        return false;
    }
    workbook_->file_path_ = workbook_path;

    QVector<relationship> workbook_rels;
    const QString workbook_rels_path = relationships_path(workbook_path);
    if (zip_.contains(workbook_rels_path) &&
        !parse_relationships(zip_.entry(workbook_rels_path), folder_of(workbook_path), &workbook_rels)) {
        return false;
    }
    QHash<QString, relationship> by_id;
    for (const relationship& rel : workbook_rels) {
        by_id.insert(rel.id, rel);
        if (rel.external) {
            continue;
        }
        if (type_is(rel.type, u"/sharedStrings") && !read_shared_strings(rel.target)) {
            return false;
        }
        if (type_is(rel.type, u"/styles") && !read_styles(rel.target)) {
            return false;
        }
    }

    int active = 0;
    QXmlStreamReader xml(workbook_xml);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"workbookPr") {
            workbook_->date1904_ = is_true(a.value(QLatin1String("date1904")));
        } else if (xml.name() == u"workbookView" && a.hasAttribute(QLatin1String("activeTab"))) {
            active = a.value(QLatin1String("activeTab")).toInt();
        } else if (xml.name() == u"sheet") {
            const relationship rel = by_id.value(namespaced_attribute(a, u"id"));
            if (rel.target.isEmpty() || rel.external || !zip_.contains(rel.target)) {
                return false;
            }
            AbstractSheet::SheetType type = AbstractSheet::ST_WorkSheet;
            if (type_is(rel.type, u"/chartsheet")) {
                type = AbstractSheet::ST_ChartSheet;
            } else if (type_is(rel.type, u"/dialogsheet")) {
                type = AbstractSheet::ST_DialogSheet;
            } else if (type_is(rel.type, u"macrosheet")) {
                type = AbstractSheet::ST_MacroSheet;
            } else if (!type_is(rel.type, u"/worksheet")) {
                return false;
            }
            std::unique_ptr<AbstractSheet> sheet;
            const QString name = a.value(QLatin1String("name")).toString();
            if (type == AbstractSheet::ST_WorkSheet) {
                sheet.reset(new Worksheet(name, workbook_));
            } else {
                sheet.reset(new AbstractSheet(name, type, workbook_));
            }
            sheet->file_path_ = rel.target;
            const QStringView state = a.value(QLatin1String("state"));
            sheet->state_ = state == u"hidden"       ? AbstractSheet::SS_Hidden
                            : state == u"veryHidden" ? AbstractSheet::SS_VeryHidden
                                                     : AbstractSheet::SS_Visible;
            workbook_->sheets_.push_back(std::move(sheet));
        }
    }
    if (xml.hasError() || workbook_->sheets_.empty()) {
        return false;
    }
    workbook_->active_ = active >= 0 && active < workbook_->sheetCount() ? active : 0;
    for (const auto& sheet : workbook_->sheets_) {
        if (sheet->sheetType() == AbstractSheet::ST_WorkSheet &&
            !read_worksheet(sheet->filePath(), static_cast<Worksheet*>(sheet.get()))) {
            return false;
        }
    }
    return true;
}

bool package_reader::read_shared_strings(const QString& path) {
    QXmlStreamReader xml(zip_.entry(path));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
            shared_strings_.append(string_item_text(xml));
        }
    }
    return !xml.hasError();
}

bool package_reader::read_styles(const QString& path) {
    QHash<int, number_kind> custom;
    QXmlStreamReader xml(zip_.entry(path));
    bool in_cell_formats = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == u"numFmt") {
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                              kind_of_format_code(a.value(QLatin1String("formatCode")).toString()));
            } else if (xml.name() == u"cellXfs") {
                in_cell_formats = true;
            } else if (xml.name() == u"xf" && in_cell_formats) {
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                const number_kind kind = custom.contains(id) ? custom.value(id) : kind_of_builtin_format(id);
                style_kinds_.append(quint8(kind));
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
            in_cell_formats = false;
        }
    }
    return !xml.hasError();
}

bool package_reader::read_worksheet(const QString& path, Worksheet* sheet) {
    bool found = false;
    QXmlStreamReader xml(zip_.entry(path, &found));
    if (!found) {
        return false;
    }
    const bool date1904 = workbook_->date1904_;
    bool in_data = false;
    int row = 0;
    int column = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"sheetData") {
            in_data = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"sheetData") {
            in_data = true;
            continue;
        }
        if (!in_data) {
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"row") {
            if (a.hasAttribute(QLatin1String("r"))) {
                bool ok = false;
                const int r = a.value(QLatin1String("r")).toInt(&ok);
                if (!ok || r < 1 || r > max_rows) {
                    return false;
                }
                row = r;
            } else {
                ++row;
            }
            column = 0;
            continue;
        }
        if (xml.name() != u"c") {
            continue;
        }
        // The reference is optional; a cell without one follows the previous cell of its row.
        if (a.hasAttribute(QLatin1String("r"))) {
            if (!parse_cell_name(a.value(QLatin1String("r")), &row, &column)) {
                return false;
            }
        } else {
            ++column;
            if (row < 1 || column > max_columns) {
                return false;
            }
        }
        const QString type = a.value(QLatin1String("t")).toString();
        const int style = a.value(QLatin1String("s")).toInt();
        QString value_text;
        QString inline_text;
        QString formula;
        bool has_value = false;
        bool has_inline = false;
        bool has_formula = false;
        while (!xml.atEnd()) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (t == QXmlStreamReader::EndElement && xml.name() == u"c") {
                break;
            }
            if (t != QXmlStreamReader::StartElement) {
                continue;
            }
            if (xml.name() == u"v") {
                value_text = element_text(xml);
                has_value = true;
            } else if (xml.name() == u"f") {
                formula = element_text(xml);
                has_formula = true;
            } else if (xml.name() == u"is") {
                inline_text = string_item_text(xml);
                has_inline = true;
            }
        }
        if (xml.hasError()) {
            return false;
        }
        // An empty <v/> beside a formula means "no cached result" for every type but text.
        if (has_value && type != u"str" && value_text.trimmed().isEmpty()) {
            has_value = false;
        }
        Cell::CellType cell_type = Cell::NumberType;
        QVariant value;
        number_kind kind = number_kind::plain;
        if (type == u"inlineStr") {
            cell_type = Cell::InlineStringType;
            if (has_inline || has_value) {
                value = has_inline ? inline_text : value_text;
            }
        } else if (has_value) {
            if (type == u"s") {
                bool ok = false;
                const int index = value_text.toInt(&ok);
                if (!ok || index < 0 || index >= shared_strings_.size()) {
                    return false;
                }
                cell_type = Cell::SharedStringType;
                value = shared_strings_.at(index);
            } else if (type == u"str") {
                cell_type = Cell::StringType;
                value = value_text;
            } else if (type == u"e") {
                cell_type = Cell::ErrorType;
                value = value_text;
            } else if (type == u"b") {
                cell_type = Cell::BooleanType;
                const QString v = value_text.trimmed();
                if (!is_true(v) && v != u"0" && v != u"false") {
                    return false;
                }
                value = is_true(v);
            } else if (type == u"d") {
                // An ISO 8601 date kept as its serial under a date format.
                const QString v = value_text.trimmed();
                QVariant stamp;
                if (v.contains(u'T')) {
                    stamp = QDateTime::fromString(v.endsWith(u'Z') ? v.chopped(1) : v, Qt::ISODateWithMs);
                } else if (v.contains(u'-')) {
                    stamp = QDate::fromString(v, Qt::ISODate);
                } else {
                    stamp = QTime::fromString(v, Qt::ISODateWithMs);
                }
                double serial = 0;
                if (!serial_from_value(stamp, date1904, &serial, &kind)) {
                    return false;
                }
                value = serial;
            } else if (type.isEmpty() || type == u"n") {
                bool ok = false;
                const double d = value_text.toDouble(&ok);
                if (!ok || !std::isfinite(d)) {
                    return false;
                }
                value = d;
                if (style >= 0 && style < style_kinds_.size()) {
                    kind = number_kind(style_kinds_.at(style));
                }
            } else {
                return false;
            }
        } else if (type == u"str") {
            cell_type = Cell::StringType;
        } else if (type == u"e") {
            cell_type = Cell::ErrorType;
        } else if (type == u"b") {
            cell_type = Cell::BooleanType;
        } else if (type == u"s") {
            cell_type = Cell::SharedStringType;
        }
        // A cell with a style only holds nothing worth keeping.
        if (!value.isValid() && !has_formula) {
            continue;
        }
        std::shared_ptr<Cell> cell = cell_builder::make(row, column, cell_type, value);
        if (has_formula) {
            cell_builder::set_formula(*cell, formula);
        }
        if (kind != number_kind::plain) {
            cell_builder::set_number_kind(*cell, kind, date1904);
        }
        sheet->put(std::move(cell));
    }
    return !xml.hasError();
}

}  // namespace QXlsx::detail
