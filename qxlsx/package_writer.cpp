/*
 * Turns a Workbook into the parts of a spreadsheet package and stores them in a zip on a device.
 * write gathers the worksheets, picks a visible active tab and gives each sheet a unique part
 * path, then renders every worksheet through worksheet_xml. While rendering, worksheet_xml fills
 * strings_, string_index_ and string_characters_ from shared-string cells, so all worksheets must
 * be rendered before the size check and before shared_strings_xml runs. The content types,
 * relationships and workbook parts are built afterwards from the same sheet list and paths, and
 * the zip entries are added last in a fixed order. Styles are a fixed part: four cell formats,
 * whose indexes style_of maps number kinds to.
 */
#include "qxlsx/package_writer.h"

#include "qxlsx/cell_builder.h"
#include "qxlsx/cell_reference.h"
#include "qxlsx/package_reader.h"
#include "qxlsx/text_rules.h"
#include "qxlsx/xlsxworkbook.h"
#include "qxlsx/xlsxworksheet.h"
#include "qxlsx/zip_package.h"

#include <QLocale>
#include <QSet>
#include <QXmlStreamWriter>

namespace QXlsx::detail {

namespace {

const QString main_ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
const QString rel_ns = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString package_rel_ns = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
// Ends in a slash: the relationships lambda in write appends a short type name such as "worksheet"
// or "styles" to it.
const QString doc_rel_type =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

// Cell format indexes of the styles part written below.
int style_of(number_kind kind) {
    switch (kind) {
        case number_kind::date:
            return 1;
        case number_kind::date_time:
            return 2;
        case number_kind::time:
            return 3;
        // Every other kind, plain numbers included, maps to format 0, which applies no number
        // format.
        default:
            return 0;
    }
}

// Builds the same fixed styles part on every call; nothing in it depends on the workbook.
QByteArray styles_xml() {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeDefaultNamespace(main_ns);
    xml.writeStartElement(main_ns, QStringLiteral("styleSheet"));
    xml.writeStartElement(QStringLiteral("numFmts"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("3"));
    // Ids from 164 up are the ones a package defines itself, so codes[i] gets id 164 + i: date
    // 164, date_time 165, time 166.
    const char* codes[] = {"yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss", "hh:mm:ss"};
    for (int i = 0; i < 3; ++i) {
        xml.writeEmptyElement(QStringLiteral("numFmt"));
        xml.writeAttribute(QStringLiteral("numFmtId"), QString::number(164 + i));
        xml.writeAttribute(QStringLiteral("formatCode"), QString::fromLatin1(codes[i]));
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("fonts"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("font"));
    xml.writeEmptyElement(QStringLiteral("sz"));
    xml.writeAttribute(QStringLiteral("val"), QStringLiteral("11"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("fills"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("2"));
    for (const char* pattern : {"none", "gray125"}) {
        xml.writeStartElement(QStringLiteral("fill"));
        xml.writeEmptyElement(QStringLiteral("patternFill"));
        xml.writeAttribute(QStringLiteral("patternType"), QString::fromLatin1(pattern));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("borders"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("border"));
    for (const char* side : {"left", "right", "top", "bottom", "diagonal"}) {
        xml.writeEmptyElement(QString::fromLatin1(side));
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("cellStyleXfs"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(QStringLiteral("xf"));
    for (const char* a : {"numFmtId", "fontId", "fillId", "borderId"}) {
        xml.writeAttribute(QString::fromLatin1(a), QStringLiteral("0"));
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("cellXfs"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("4"));
    for (int i = 0; i < 4; ++i) {
        xml.writeEmptyElement(QStringLiteral("xf"));
        // Format 0 uses the general id 0; formats 1 to 3 get 164 to 166, so format i shows codes[i
        // - 1]. Changing either list means changing style_of too.
        xml.writeAttribute(QStringLiteral("numFmtId"), QString::number(i == 0 ? 0 : 163 + i));
        for (const char* a : {"fontId", "fillId", "borderId", "xfId"}) {
            xml.writeAttribute(QString::fromLatin1(a), QStringLiteral("0"));
        }
        // Only the three date and time formats ask for their number format to be applied.
        if (i > 0) {
            xml.writeAttribute(QStringLiteral("applyNumberFormat"), QStringLiteral("1"));
        }
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("cellStyles"));
    xml.writeAttribute(QStringLiteral("count"), QStringLiteral("1"));
    xml.writeEmptyElement(QStringLiteral("cellStyle"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Normal"));
    xml.writeAttribute(QStringLiteral("xfId"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("builtinId"), QStringLiteral("0"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Carriage returns go out as references, else readers fold "\r\n" into "\n".
void write_characters(QXmlStreamWriter& xml, const QString& text) {
    qsizetype from = 0;
    // Every carriage return is replaced by a reference: for "a\r\nb" the loop writes "a", then
    // &#13;, sets from to 2, finds no further '\r', and the tail writes "\nb".
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', from)) {
        xml.writeCharacters(text.mid(from, cr - from));
        xml.writeEntityReference(QStringLiteral("#13"));
        from = cr + 1;
    }
    xml.writeCharacters(text.mid(from));
}

// Texts of cells go out with their escapes, so characters XML cannot carry still reach the file.
void write_text_element(QXmlStreamWriter& xml, const QString& text) {
    xml.writeStartElement(QStringLiteral("t"));
    // Preserves leading and trailing spaces, which a reader would otherwise be free to drop.
    xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    // encode_escapes runs before write_characters: characters XML cannot hold become _xHHHH_
    // escapes, and a literal escape in the text has its underscore escaped, so decoding on read
    // gives the exact text back.
    write_characters(xml, encode_escapes(text));
    xml.writeEndElement();
}

QString number_text(double d) {
    // Gives the shortest text that reads back to the same double, e.g. 0.1 is written as "0.1"
    // rather than a long rounded expansion.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// Not const: each shared-string cell it meets adds its text to the writer's string table, and the
// index it writes is only valid within that table.
QByteArray package_writer::worksheet_xml(const Worksheet& sheet, bool selected) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeDefaultNamespace(main_ns);
    xml.writeNamespace(rel_ns, QStringLiteral("r"));
    xml.writeStartElement(main_ns, QStringLiteral("worksheet"));
    const CellRange range = sheet.dimension();
    xml.writeEmptyElement(QStringLiteral("dimension"));
    // An empty sheet has an invalid dimension, so "A1" is written in its place.
    xml.writeAttribute(QStringLiteral("ref"), range.isValid() ? range.toString() : QStringLiteral("A1"));
    xml.writeStartElement(QStringLiteral("sheetViews"));
    xml.writeEmptyElement(QStringLiteral("sheetView"));
    if (selected) {
        xml.writeAttribute(QStringLiteral("tabSelected"), QStringLiteral("1"));
    }
    xml.writeAttribute(QStringLiteral("workbookViewId"), QStringLiteral("0"));
    xml.writeEndElement();
    xml.writeEmptyElement(QStringLiteral("sheetFormatPr"));
    xml.writeAttribute(QStringLiteral("defaultRowHeight"), QStringLiteral("15"));
    xml.writeStartElement(QStringLiteral("sheetData"));
    // 0 means no row element is open; rows count from 1, so 0 never matches a real row. A row
    // element is opened whenever the row changes, so each row's cells must come together in the
    // iteration order of cells_.
    int open_row = 0;
    for (const auto& [k, cell] : sheet.cells_) {
        if (cell->row() != open_row) {
            if (open_row != 0) {
                xml.writeEndElement();
            }
            open_row = cell->row();
            xml.writeStartElement(QStringLiteral("row"));
            xml.writeAttribute(QStringLiteral("r"), QString::number(open_row));
        }
        xml.writeStartElement(QStringLiteral("c"));
        xml.writeAttribute(QStringLiteral("r"), cell_name(cell->row(), cell->column()));
        const QVariant value = cell->value();
        const int style = style_of(cell_builder::kind(*cell));
        // Only number cells get a style; a date kind on a cell of another type is written without
        // one.
        if (style != 0 && cell->cellType() == Cell::NumberType) {
            xml.writeAttribute(QStringLiteral("s"), QString::number(style));
        }
        // A cell without a value is still written with its reference and type, except that a
        // shared-string cell then gets no t="s", since no index follows.
        const bool has_value = value.isValid();
        switch (cell->cellType()) {
            case Cell::BooleanType:
                xml.writeAttribute(QStringLiteral("t"), QStringLiteral("b"));
                break;
            case Cell::SharedStringType:
                if (has_value) {
                    xml.writeAttribute(QStringLiteral("t"), QStringLiteral("s"));
                }
                break;
            case Cell::InlineStringType:
                xml.writeAttribute(QStringLiteral("t"), QStringLiteral("inlineStr"));
                break;
            case Cell::StringType:
                xml.writeAttribute(QStringLiteral("t"), QStringLiteral("str"));
                break;
            case Cell::ErrorType:
                xml.writeAttribute(QStringLiteral("t"), QStringLiteral("e"));
                break;
            default:
                break;
        }
        const QString& formula = cell_builder::formula(*cell);
        // The formula goes before the value and is written only when the cell has one and its text
        // is not empty; only carriage returns are changed in it, no escapes are added.
        if (cell->hasFormula() && !formula.isEmpty()) {
            xml.writeStartElement(QStringLiteral("f"));
            write_characters(xml, formula);
            xml.writeEndElement();
        }
        if (has_value) {
            switch (cell->cellType()) {
                case Cell::BooleanType:
                    xml.writeTextElement(QStringLiteral("v"),
                                         value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
                    break;
                case Cell::SharedStringType: {
                    const QString text = value.toString();
                    // First sight of a text gives it the next index; texts "a", "b", "a" are
                    // written as 0, 1, 0. string_characters_ counts the UTF-16 units of distinct
                    // texts only.
                    auto it = string_index_.constFind(text);
                    if (it == string_index_.constEnd()) {
                        it = string_index_.insert(text, int(strings_.size()));
                        strings_.append(text);
                        string_characters_ += text.size();
                    }
                    xml.writeTextElement(QStringLiteral("v"), QString::number(*it));
                    break;
                }
                case Cell::InlineStringType:
                    xml.writeStartElement(QStringLiteral("is"));
                    write_text_element(xml, value.toString());
                    xml.writeEndElement();
                    break;
                case Cell::NumberType:
                    xml.writeTextElement(QStringLiteral("v"), number_text(value.toDouble()));
                    break;
                // Covers string and error cells and any other type holding a value: a string
                // cell's text gets escapes, an error cell's text goes out unchanged.
                default:
                    xml.writeStartElement(QStringLiteral("v"));
                    write_characters(xml, cell->cellType() == Cell::StringType
                                              ? encode_escapes(value.toString())
                                              : value.toString());
                    xml.writeEndElement();
                    break;
            }
        }
        xml.writeEndElement();
    }
    // Closes the last row, left open by the loop.
    if (open_row != 0) {
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

QByteArray package_writer::shared_strings_xml() const {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeDefaultNamespace(main_ns);
    xml.writeStartElement(main_ns, QStringLiteral("sst"));
    // Both counts equal the table size, because each entry is already distinct; entries go out in
    // the index order worksheet_xml gave them.
    xml.writeAttribute(QStringLiteral("count"), QString::number(strings_.size()));
    xml.writeAttribute(QStringLiteral("uniqueCount"), QString::number(strings_.size()));
    for (const QString& text : strings_) {
        xml.writeStartElement(QStringLiteral("si"));
        write_text_element(xml, text);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

bool package_writer::write(QIODevice* device) {
    // Only worksheets are written; the active tab and visibility follow them.
    QVector<const Worksheet*> sheets;
    // The active tab is a position among worksheets only: with a chart, then two worksheets, and
    // active index 2, active becomes 1.
    int active = -1;
    for (int i = 0; i < workbook_.sheetCount(); ++i) {
        const AbstractSheet* sheet = workbook_.sheet(i);
        if (sheet->sheetType() == AbstractSheet::ST_WorkSheet) {
            if (i == workbook_.activeSheetIndex()) {
                active = int(sheets.size());
            }
            sheets.append(static_cast<const Worksheet*>(sheet));
        }
    }
    // With no worksheet nothing is written to the device.
    if (sheets.isEmpty()) {
        return false;
    }
    // The active tab must be a visible sheet, and at least one sheet must stay visible.
    if (active < 0 || sheets[active]->isHidden()) {
        active = -1;
        for (int i = 0; i < sheets.size() && active < 0; ++i) {
            if (!sheets[i]->isHidden()) {
                active = i;
            }
        }
    }
    // Every sheet is hidden: the first worksheet becomes the active tab and is later written with
    // no hidden state, so one sheet stays visible.
    const bool force_visible = active < 0;
    if (force_visible) {
        active = 0;
    }

    // Parts under names that cannot clash: a worksheet keeps its own path unless another took it first.
    QStringList paths;
    // Holds lower-cased paths, so a sheet cannot take a fixed part's name in another case, e.g.
    // "xl/Styles.xml".
    QSet<QString> used{QStringLiteral("xl/workbook.xml"), QStringLiteral("xl/styles.xml"),
                       QStringLiteral("xl/sharedstrings.xml")};
    for (const Worksheet* sheet : sheets) {
        QString path = sheet->filePath();
        if (path.isEmpty() || used.contains(path.toLower()) || !path.endsWith(QStringLiteral(".xml"))) {
            // Tries sheet1.xml, sheet2.xml and so on until one is free; two sheets both named
            // sheet1.xml end up as sheet1.xml and sheet2.xml.
            for (int n = 1;; ++n) {
                path = QStringLiteral("xl/worksheets/sheet%1.xml").arg(n);
                if (!used.contains(path)) {
                    break;
                }
            }
        }
        used.insert(path.toLower());
        paths.append(path);
    }

    QList<QByteArray> sheet_parts;
    for (int i = 0; i < sheets.size(); ++i) {
        // Only the active sheet is marked as selected in its view.
        sheet_parts.append(worksheet_xml(*sheets[i], i == active));
    }
    // A package is never written with more shared text than a read takes back.
    if (strings_.size() > max_shared_strings || string_characters_ > max_shared_characters) {
        return false;
    }
    // With no shared strings, the part, its content type and its relationship are all left out.
    const bool has_strings = !strings_.isEmpty();

    QByteArray types;
    {
        QXmlStreamWriter xml(&types);
        const QString ns = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
        xml.writeStartDocument(QStringLiteral("1.0"), true);
        xml.writeDefaultNamespace(ns);
        xml.writeStartElement(ns, QStringLiteral("Types"));
        auto add_default = [&](const char* ext, const char* type) {
            xml.writeEmptyElement(QStringLiteral("Default"));
            xml.writeAttribute(QStringLiteral("Extension"), QString::fromLatin1(ext));
            xml.writeAttribute(QStringLiteral("ContentType"), QString::fromLatin1(type));
        };
        auto add_override = [&](const QString& part, const char* type) {
            xml.writeEmptyElement(QStringLiteral("Override"));
            // Part names are absolute, hence the leading slash before the package path.
            xml.writeAttribute(QStringLiteral("PartName"), u'/' + part);
            xml.writeAttribute(QStringLiteral("ContentType"), QString::fromLatin1(type));
        };
        add_default("rels", "application/vnd.openxmlformats-package.relationships+xml");
        add_default("xml", "application/xml");
        add_override(QStringLiteral("xl/workbook.xml"),
                     macro_enabled_
                         ? "application/vnd.ms-excel.sheet.macroEnabled.main+xml"
                         : "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
        for (const QString& path : paths) {
            add_override(path, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        }
        add_override(QStringLiteral("xl/styles.xml"),
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
        if (has_strings) {
            add_override(QStringLiteral("xl/sharedStrings.xml"),
                         "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");
        }
        xml.writeEndElement();
        xml.writeEndDocument();
    }

    // Ids are rId1, rId2, … in list order; a sheet entry in the workbook finds its part through
    // this id.
    auto relationships = [](const QList<std::pair<QString, QString>>& rels) {
        QByteArray out;
        QXmlStreamWriter xml(&out);
        xml.writeStartDocument(QStringLiteral("1.0"), true);
        xml.writeDefaultNamespace(package_rel_ns);
        xml.writeStartElement(package_rel_ns, QStringLiteral("Relationships"));
        for (qsizetype i = 0; i < rels.size(); ++i) {
            xml.writeEmptyElement(QStringLiteral("Relationship"));
            xml.writeAttribute(QStringLiteral("Id"), QStringLiteral("rId%1").arg(i + 1));
            xml.writeAttribute(QStringLiteral("Type"), doc_rel_type + rels[i].first);
            xml.writeAttribute(QStringLiteral("Target"), rels[i].second);
        }
        xml.writeEndElement();
        xml.writeEndDocument();
        return out;
    };

    QList<std::pair<QString, QString>> workbook_rels;
    for (const QString& path : paths) {
        // Targets are relative to the workbook's folder: "xl/worksheets/sheet1.xml" becomes
        // "worksheets/sheet1.xml", and a path outside "xl/" becomes absolute, e.g. "/other/x.xml".
        const QString target = path.startsWith(QStringLiteral("xl/")) ? path.mid(3) : u'/' + path;
        workbook_rels.append({QStringLiteral("worksheet"), target});
    }
    workbook_rels.append({QStringLiteral("styles"), QStringLiteral("styles.xml")});
    if (has_strings) {
        workbook_rels.append({QStringLiteral("sharedStrings"), QStringLiteral("sharedStrings.xml")});
    }

    QByteArray book;
    {
        QXmlStreamWriter xml(&book);
        xml.writeStartDocument(QStringLiteral("1.0"), true);
        xml.writeDefaultNamespace(main_ns);
        xml.writeNamespace(rel_ns, QStringLiteral("r"));
        xml.writeStartElement(main_ns, QStringLiteral("workbook"));
        // The date system is written only when it is 1904; leaving it out means the 1900 system.
        if (workbook_.isDate1904()) {
            xml.writeEmptyElement(QStringLiteral("workbookPr"));
            xml.writeAttribute(QStringLiteral("date1904"), QStringLiteral("1"));
        }
        xml.writeStartElement(QStringLiteral("bookViews"));
        xml.writeEmptyElement(QStringLiteral("workbookView"));
        // A position in the written sheet list, already made to point at a visible sheet.
        xml.writeAttribute(QStringLiteral("activeTab"), QString::number(active));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("sheets"));
        for (int i = 0; i < sheets.size(); ++i) {
            xml.writeEmptyElement(QStringLiteral("sheet"));
            xml.writeAttribute(QStringLiteral("name"), sheets[i]->sheetName());
            // Sheet ids are renumbered from 1 in written order, whatever ids the sheets had when
            // read.
            xml.writeAttribute(QStringLiteral("sheetId"), QString::number(i + 1));
            // True only for the sheet made visible because every sheet was hidden; its stored
            // state is then not written.
            const bool visible = force_visible && i == active;
            if (sheets[i]->sheetState() == AbstractSheet::SS_Hidden && !visible) {
                xml.writeAttribute(QStringLiteral("state"), QStringLiteral("hidden"));
            } else if (sheets[i]->sheetState() == AbstractSheet::SS_VeryHidden && !visible) {
                xml.writeAttribute(QStringLiteral("state"), QStringLiteral("veryHidden"));
            }
            xml.writeAttribute(rel_ns, QStringLiteral("id"), QStringLiteral("rId%1").arg(i + 1));
        }
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndDocument();
    }

    zip_writer zip(device);
    // The parts are only assembled at this point, after every check that can fail, so a refused
    // workbook leaves nothing half-written.
    zip.add(QStringLiteral("[Content_Types].xml"), types);
    zip.add(QStringLiteral("_rels/.rels"),
            relationships({{QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml")}}));
    zip.add(QStringLiteral("xl/workbook.xml"), book);
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"), relationships(workbook_rels));
    zip.add(QStringLiteral("xl/styles.xml"), styles_xml());
    if (has_strings) {
        zip.add(QStringLiteral("xl/sharedStrings.xml"), shared_strings_xml());
    }
    for (int i = 0; i < sheets.size(); ++i) {
        zip.add(paths[i], sheet_parts[i]);
    }
    // The result of write is whatever finishing the zip reports.
    return zip.finish();
}

}  // namespace QXlsx::detail
