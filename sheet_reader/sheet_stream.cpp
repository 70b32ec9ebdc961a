#include "sheet_reader/sheet_stream.h"

#include "qxlsx/package_reader.h"
#include "qxlsx/zip_package.h"

#include <QXmlStreamReader>
#include <climits>

namespace QXlsx {

namespace {

// Appends the text of the current element and its descendants; leaves the reader on its end tag.
void append_element_text(QXmlStreamReader& xml, QString* out) {
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                out->append(xml.text());
                break;
            default:
                break;
        }
    }
}

// Column from the leading capital letters and row from the digits after them; false skips the cell.
bool split_reference(QStringView ref, int* row, int* column) {
    qint64 col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z'; ++i) {
        col = col * 26 + (ref[i].unicode() - 64);
        if (col > INT_MAX) {
            return false;
        }
    }
    if (col == 0) {
        return false;
    }
    bool ok = false;
    const int r = ref.mid(i).toInt(&ok, 10);
    if (!ok || r <= 0) {
        return false;
    }
    *row = r;
    *column = int(col);
    return true;
}

}  // namespace

QStringList read_shared_strings(const detail::zip_reader& package) {
    QStringList strings;
    const QByteArray part = package.entry(QStringLiteral("xl/sharedStrings.xml"));
    if (part.isEmpty()) {
        return strings;
    }
    QXmlStreamReader xml(part);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si") {
            const QString text = detail::string_item_text(xml);
            if (xml.hasError()) {
                break;  // an item cut short is left out
            }
            strings.append(text);
        }
    }
    return strings;
}

bool stream_sheet_cells(const QByteArray& part, const sax_options& options, const QStringList* shared_strings,
                        const std::function<bool(const sax_cell&)>& on_cell) {
    QXmlStreamReader xml(part);
    bool in_sheet_data = false;
    bool in_cell = false;
    // Reused across cells so their buffers keep their capacity.
    QString ref;
    QString type;
    QString value;
    QString formula;
    sax_cell cell;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == u"sheetData") {
                in_sheet_data = true;
            } else if (name == u"c" && in_sheet_data) {
                ref.resize(0);
                type.resize(0);
                value.resize(0);
                const QXmlStreamAttributes attributes = xml.attributes();
                for (const QXmlStreamAttribute& a : attributes) {
                    if (a.namespaceUri().isEmpty()) {
                        if (a.name() == u"r") {
                            ref.append(a.value());
                        } else if (a.name() == u"t") {
                            type.append(a.value());
                        }
                    }
                }
                in_cell = true;
            } else if (in_cell && name == u"v") {
                value.resize(0);
                append_element_text(xml, &value);
            } else if (in_cell && name == u"f") {
                formula.resize(0);
                append_element_text(xml, &formula);
                if (options.formula_as_value) {
                    type = QStringLiteral("str");
                    value = formula;
                }
            } else if (in_cell && name == u"is" && type == u"inlineStr") {
                value.append(detail::string_item_text(xml));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringView name = xml.name();
            if (name == u"sheetData") {
                if (options.stop_after_sheet_data) {
                    return !xml.hasError();
                }
                in_sheet_data = false;
            } else if (name == u"c" && in_cell) {
                in_cell = false;
                if (!split_reference(ref, &cell.row, &cell.column)) {
                    continue;
                }
                if (type == u"s") {
                    bool ok = false;
                    const int index = value.toInt(&ok);
                    if (ok && shared_strings && index >= 0 && index < shared_strings->size()) {
                        cell.value = shared_strings->at(index);
                    } else {
                        cell.value = value;
                    }
                } else if (type == u"b") {
                    cell.value = value == u"1";
                } else {
                    bool ok = false;
                    const double number = value.toDouble(&ok);
                    cell.value =
                        ok ? QVariant(number) : QVariant(value.isNull() ? QStringLiteral("") : value);
                }
                if (on_cell && !on_cell(cell)) {
                    return true;
                }
            }
        }
    }
    return !xml.hasError();
}

}  // namespace QXlsx
