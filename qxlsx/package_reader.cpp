/*
 * Loads a workbook from a zip package into Workbook, Worksheet and Cell objects. load opens the
 * zip and runs package_reader. read_structure follows the package relationships to the workbook
 * part, collects the workbook's relationships by id and creates one sheet per sheet element. read
 * then loads the shared strings, the styles (one number kind per cell format) and each worksheet's
 * cells. The steps share the reader's error_, shared_strings_, style_kinds_ and package_cells_, so
 * shared strings and styles must be read before any worksheet. A failure stores a reason in error_
 * and stops the read, and load then returns null.
 */
#include "qxlsx/package_reader.h"

#include "qxlsx/cell_builder.h"
#include "qxlsx/cell_reference.h"
#include "qxlsx/date_serial.h"
#include "qxlsx/text_rules.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxworkbook.h"
#include "qxlsx/xlsxworksheet.h"
#include "qxlsx/xml_reader.h"
#include "qxlsx/zip_reader.h"

#include <QCoreApplication>
#include <QSet>
#include <QUrl>

#include <charconv>
#include <cmath>

namespace QXlsx::detail {

namespace {

using token = xml_reader::token_type;

// The spreadsheet namespaces of the transitional and the strict form.
constexpr std::string_view main_namespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view strict_namespace = "http://purl.oclc.org/ooxml/spreadsheetml/main";

// Relationship types are URIs, so only their ending is compared, ignoring case and whatever comes
// before it.
bool type_is(const QString& type, QStringView suffix) {
    return type.endsWith(suffix, Qt::CaseInsensitive);
}

// "xl/workbook.xml" gives "xl/"; a part at the package root gives an empty folder.
QString folder_of(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString to_qstring(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// An attribute in any non-empty namespace by its local name (the relationship id "r:id").
std::string_view namespaced_attribute(const xml_reader& xml, std::string_view local) {
    for (const xml_reader::attribute& a : xml.attributes()) {
        if (a.local == local && !a.namespace_uri.empty()) {
            return a.value;
        }
    }
    return {};
}

bool is_true(std::string_view text) {
    return text == "1" || text == "true";
}

// Reads an int as QString::toInt does.
bool read_int(std::string_view text, int* value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    if (error == std::errc() && end == text.data() + text.size()) {
        return true;
    }
    bool ok = false;
    *value = to_qstring(text).toInt(&ok);
    return ok;
}

QString tr(const char* text) {
    return QCoreApplication::translate("QXlsx::Document", text);
}

QString no_sheet() {
    return tr("The workbook holds no sheet.");
}

// A text of the package shown in a reason, cut to a length that fits a message.
QString shown(std::string_view text) {
    constexpr size_t longest = 40;
    return text.size() <= longest ? to_qstring(text) : to_qstring(text.substr(0, longest)) + QChar(0x2026);
}

}  // namespace

// A fault of the zip stream (damaged or short entry data) takes precedence over the XML error it
// caused. An XML error without a reason code is shown by its error string; one with a reason is
// translated and given with its byte offset.
QString xml_fault(const QString& path, const xml_reader& xml, const entry_stream* stream) {
    if (stream && !stream->fault().reason.isEmpty()) {
        return stream->fault().text();
    }
    if (!xml.error_reason()) {
        return zip_fault{path, tr("the XML cannot be read: %1").arg(xml.error_string())}.text();
    }
    return zip_fault{path, tr("the XML is damaged: %1 (byte %2)")
                               .arg(QCoreApplication::translate("QXlsx::xml", xml.error_reason()))
                               .arg(xml.error_offset())}
        .text();
}

namespace {

// Each Relationship element is appended to out in document order. Its target is percent-decoded,
// and internal targets are resolved against base_folder into package paths, while external targets
// are kept as written. A part that cannot be opened or parsed fills error and returns false,
// possibly after some relationships were appended.
bool parse_relationships(const zip_reader& zip, const QString& path, const QString& base_folder,
                         QVector<relationship>* out, QString* error) {
    zip_fault fault;
    const std::unique_ptr<entry_stream> stream = zip.open(path, &fault);
    if (!stream) {
        *error = fault.text();
        return false;
    }
    xml_reader xml(*stream);
    while (!xml.at_end()) {
        if (xml.next() == token::start_element && xml.local_name() == "Relationship") {
            relationship rel;
            rel.id = to_qstring(xml.attribute_value("Id"));
            rel.type = to_qstring(xml.attribute_value("Type"));
            rel.external = xml.attribute_value("TargetMode") == "External";
            const std::string_view raw = xml.attribute_value("Target");
            const QString target = QUrl::fromPercentEncoding(QByteArray(raw.data(), qsizetype(raw.size())));
            rel.target = rel.external ? target : resolve_part_path(base_folder, target);
            out->append(rel);
        }
    }
    if (xml.has_error()) {
        *error = xml_fault(path, xml, stream.get());
        return false;
    }
    return true;
}

}  // namespace

// Appends the text of the element just started, including the text of any nested elements, until
// that element's end tag. The size check comes before each append, so utf8 never grows past
// max_cell_text_bytes. The end of the document or an error inside the element gives broken.
text_read append_element_text(xml_reader& xml, std::string* utf8) {
    std::string_view simple;
    if (xml.take_simple_text(&simple)) {
        if (utf8->size() + simple.size() > max_cell_text_bytes) {
            return text_read::too_long;
        }
        utf8->append(simple);
        return text_read::complete;
    }
    const int depth = xml.depth();
    for (;;) {
        switch (xml.next()) {
            case token::characters:
                if (utf8->size() + xml.text().size() > max_cell_text_bytes) {
                    return text_read::too_long;
                }
                utf8->append(xml.text());
                break;
            case token::end_element:
                if (xml.depth() == depth) {
                    return text_read::complete;
                }
                break;
            case token::start_element:
                break;
            default:
                return text_read::broken;
        }
    }
}

// Collects the text of the t runs of a string item, directly or inside rich-text runs, and leaves
// out the phonetic runs under rPh. Example: <si><r><t>a</t></r><rPh><t>x</t></rPh></si> gives "a".
// Depths are tracked so that each nested element's end tag clears only its own marker.
text_read append_string_item(xml_reader& xml, std::string* utf8) {
    const int depth = xml.depth();
    const auto append = [utf8](std::string_view text) {
        if (utf8->size() + text.size() > max_cell_text_bytes) {
            return false;
        }
        utf8->append(text);
        return true;
    };
    // The usual item: plain runs of text, read at once.
    std::string_view simple;
    // Leading <t> children with plain text are taken without token-by-token reading; the loop
    // below handles whatever remains.
    while (xml.take_simple_child("t", &simple)) {
        if (!append(simple)) {
            return text_read::too_long;
        }
    }
    int phonetic_depth = 0;
    int text_depth = 0;
    for (;;) {
        switch (xml.next()) {
            case token::start_element:
                // The depth of rPh is kept until its end tag, and any t inside it is dropped.
                if (phonetic_depth == 0 && xml.local_name() == "rPh") {
                    phonetic_depth = xml.depth();
                } else if (text_depth == 0 && xml.local_name() == "t") {
                    // The usual run: plain text and its end tag, read at once.
                    std::string_view simple;
                    if (xml.take_simple_text(&simple)) {
                        if (phonetic_depth == 0 && !append(simple)) {
                            return text_read::too_long;
                        }
                        break;
                    }
                    // A t holding more than plain text is read by its characters until the end tag
                    // at this depth.
                    text_depth = xml.depth();
                }
                break;
            case token::characters:
                if (text_depth != 0 && phonetic_depth == 0 && !append(xml.text())) {
                    return text_read::too_long;
                }
                break;
            case token::end_element:
                if (xml.depth() == depth) {
                    return text_read::complete;
                }
                if (xml.depth() == phonetic_depth) {
                    phonetic_depth = 0;
                }
                if (xml.depth() == text_depth) {
                    text_depth = 0;
                }
                break;
            default:
                return text_read::broken;
        }
    }
}

// Two limits apply: the raw bytes before decoding, then the characters after decode_escapes.
text_read cell_text(std::string_view utf8, QString* out) {
    if (utf8.size() > max_cell_text_bytes) {
        return text_read::too_long;
    }
    QString text = decode_escapes(to_qstring(utf8));
    if (text.size() > max_cell_text) {
        return text_read::too_long;
    }
    *out = std::move(text);
    return text_read::complete;
}

// Items are appended in document order, so a cell's shared string index is its position in out.
// Returns too_many once the item count or the running character total passes its limit, and
// too_long for a single item over a cell's length; stopping before the append leaves out's size
// equal to the 0-based index of that item. An item cut short stops the loop, and the XML error
// then reports broken.
text_read read_shared_strings(const zip_reader& zip, const QString& path, QStringList* out, QString* error) {
    zip_fault fault;
    const std::unique_ptr<entry_stream> stream = zip.open(path, &fault);
    if (!stream) {
        if (error) {
            *error = fault.text();
        }
        return text_read::broken;
    }
    xml_reader xml(*stream);
    std::string item;
    QString text;
    qsizetype characters = 0;
    while (!xml.at_end()) {
        if (xml.next() == token::start_element && xml.local_name() == "si") {
            if (out->size() >= max_shared_strings) {
                return text_read::too_many;
            }
            item.clear();
            const text_read read = append_string_item(xml, &item);
            if (read == text_read::broken) {
                break;  // an item cut short is left out
            }
            if (read == text_read::too_long || cell_text(item, &text) == text_read::too_long) {
                return text_read::too_long;
            }
            characters += text.size();
            if (characters > max_shared_characters) {
                return text_read::too_many;
            }
            out->append(text);
        }
    }
    if (xml.has_error()) {
        if (error) {
            *error = xml_fault(path, xml, stream.get());
        }
        return text_read::broken;
    }
    return text_read::complete;
}

QString shared_strings_too_many() {
    return QCoreApplication::translate("QXlsx::Document",
                                       "The workbook holds more than %1 shared strings or more than %2 "
                                       "characters in them, more than a read takes.")
        .arg(max_shared_strings)
        .arg(max_shared_characters);
}

QString shared_string_too_long(qsizetype index) {
    return QCoreApplication::translate("QXlsx::Document",
                                       "Shared string %1 holds more than the %2 characters a cell can hold.")
        .arg(index)
        .arg(max_cell_text);
}

// Example: base "xl/" and target "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml";
// "/xl/styles.xml" gives "xl/styles.xml". A ".." above the root is dropped, so "../../a" from
// "xl/" gives "a". Empty and "." segments vanish.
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

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty part gives "_rels/.rels".
QString relationships_path(const QString& part) {
    const QString folder = folder_of(part);
    return folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
}

// Lets a caller record a reason and return false in one statement.
bool package_reader::fail(const QString& reason) {
    error_ = reason;
    return false;
}

// The first internal officeDocument relationship of the package names the workbook part, which
// must exist. The workbook's own relationships are optional, and the first sharedStrings and first
// styles relationship win. The workbook XML then sets date1904, the active tab and the sheets in
// document order. Every sheet needs an internal, existing part, a part of its own and a name
// unique ignoring case. An empty sheet list fails.
bool package_reader::read_structure() {
    QVector<relationship> package_rels;
    const QString package_rels_path = QStringLiteral("_rels/.rels");
    if (!parse_relationships(zip_, package_rels_path, QString(), &package_rels, &error_)) {
        return false;
    }
    QString workbook_path;
    for (const relationship& rel : package_rels) {
        if (!rel.external && type_is(rel.type, u"/officeDocument")) {
            workbook_path = rel.target;
            break;
        }
    }
    if (workbook_path.isEmpty()) {
        return fail(zip_fault{package_rels_path, tr("the package names no workbook")}.text());
    }
    if (!zip_.contains(workbook_path)) {
        return fail(zip_fault{workbook_path, zip_reason::missing()}.text());
    }
    workbook_->file_path_ = workbook_path;

    QVector<relationship> workbook_rels;
    const QString workbook_rels_path = relationships_path(workbook_path);
    if (zip_.contains(workbook_rels_path) &&
        !parse_relationships(zip_, workbook_rels_path, folder_of(workbook_path), &workbook_rels, &error_)) {
        return false;
    }
    QHash<QString, relationship> by_id;
    for (const relationship& rel : workbook_rels) {
        by_id.insert(rel.id, rel);
        if (rel.external) {
            continue;
        }
        if (type_is(rel.type, u"/sharedStrings") && shared_strings_path_.isEmpty()) {
            shared_strings_path_ = rel.target;
        } else if (type_is(rel.type, u"/styles") && styles_path_.isEmpty()) {
            styles_path_ = rel.target;
        }
    }

    zip_fault fault;
    const std::unique_ptr<entry_stream> stream = zip_.open(workbook_path, &fault);
    if (!stream) {
        return fail(fault.text());
    }
    xml_reader xml(*stream);
    int active = 0;
    QHash<QString, QString> sheet_parts;  // lower-case part path -> the sheet on it
    QHash<QString, QString> sheet_names;  // case-folded name -> the sheet of that name
    while (!xml.at_end()) {
        if (xml.next() != token::start_element) {
            continue;
        }
        const std::string_view name = xml.local_name();
        if (name == "workbookPr") {
            // Extensions carry elements of the same name in their own namespaces; only this one counts.
            const std::string_view ns = xml.namespace_uri();
            if (ns == main_namespace || ns == strict_namespace) {
                workbook_->date1904_ = is_true(xml.attribute_value("date1904"));
            }
        } else if (name == "workbookView") {
            bool found = false;
            const std::string_view tab = xml.attribute_value("activeTab", &found);
            // An unreadable activeTab falls back to the first sheet; each later workbookView
            // overrides an earlier one.
            if (found && !read_int(tab, &active)) {
                active = 0;
            }
        } else if (name == "sheet") {
            // A sheet without a known relationship id gets a default relationship with an empty
            // target and fails below.
            const relationship rel = by_id.value(to_qstring(namespaced_attribute(xml, "id")));
            const QString sheet_name = to_qstring(xml.attribute_value("name"));
            if (rel.target.isEmpty() || rel.external) {
                return fail(tr("Sheet \"%1\" has no part in the package.").arg(sheet_name));
            }
            if (!zip_.contains(rel.target)) {
                return fail(zip_fault{rel.target, zip_reason::missing()}.text());
            }
            // One part behind two sheets would be read once per sheet: a workbook never does that.
            const QString part_key = rel.target.toLower();
            if (const auto first = sheet_parts.constFind(part_key); first != sheet_parts.constEnd()) {
                return fail(
                    tr("Sheets \"%1\" and \"%2\" share one part, %3.").arg(*first, sheet_name, rel.target));
            }
            sheet_parts.insert(part_key, sheet_name);
            // Sheets are found by name, which spreadsheet programs compare ignoring case: two of one name
            // would be read as a mix of both.
            const QString name_key = sheet_name.toCaseFolded();
            if (const auto first = sheet_names.constFind(name_key); first != sheet_names.constEnd()) {
                return fail(tr("Sheets \"%1\" and \"%2\" have one name: a workbook names its sheets apart, "
                               "whatever the case.")
                                .arg(*first, sheet_name));
            }
            sheet_names.insert(name_key, sheet_name);
            AbstractSheet::SheetType type = AbstractSheet::ST_WorkSheet;
            if (type_is(rel.type, u"/chartsheet")) {
                type = AbstractSheet::ST_ChartSheet;
            } else if (type_is(rel.type, u"/dialogsheet")) {
                type = AbstractSheet::ST_DialogSheet;
            } else if (type_is(rel.type, u"macrosheet")) {
                type = AbstractSheet::ST_MacroSheet;
            } else if (!type_is(rel.type, u"/worksheet")) {
                return fail(tr("Sheet \"%1\" is of a kind that cannot be read.").arg(sheet_name));
            }
            std::unique_ptr<AbstractSheet> sheet;
            if (type == AbstractSheet::ST_WorkSheet) {
                sheet.reset(new Worksheet(sheet_name, workbook_));
            } else {
                sheet.reset(new AbstractSheet(sheet_name, type, workbook_));
            }
            sheet->file_path_ = rel.target;
            const std::string_view state = xml.attribute_value("state");
            sheet->state_ = state == "hidden"       ? AbstractSheet::SS_Hidden
                            : state == "veryHidden" ? AbstractSheet::SS_VeryHidden
                                                    : AbstractSheet::SS_Visible;
            workbook_->sheets_.push_back(std::move(sheet));
        }
    }
    if (xml.has_error()) {
        return fail(xml_fault(workbook_path, xml, stream.get()));
    }
    if (workbook_->sheets_.empty()) {
        return fail(no_sheet());
    }
    // A tab outside the sheet list, negative or too large, makes the first sheet active.
    workbook_->active_ = active >= 0 && active < workbook_->sheetCount() ? active : 0;
    return true;
}

// With structure_only only the sheet list is read and no cells. The zip reader lives on this stack
// frame while the reader uses it, and the workbook is freed on failure. error may be null; an
// empty reason is replaced by a general message.
std::unique_ptr<Workbook> package_reader::load(QIODevice* device, bool structure_only,
                                               const load_limits* limits, QString* error) {
    const auto failed = [error](const QString& reason) {
        if (error) {
            *error = reason.isEmpty() ? tr("The file is no workbook that can be read: a part of it is "
                                           "missing or damaged.")
                                      : reason;
        }
        return nullptr;
    };
    const zip_reader zip(device);
    if (!zip.is_valid()) {
        return failed(zip.error());
    }
    std::unique_ptr<Workbook> workbook(new Workbook);
    package_reader reader(zip, workbook.get());
    reader.limits_ = limits;
    if (!(structure_only ? reader.read_structure() : reader.read())) {
        return failed(reader.error_);
    }
    return workbook;
}

// read_structure must run first, since it finds the paths and sheets used below. Shared strings
// and styles come before the worksheets, whose cells index both.
bool package_reader::read() {
    if (!read_structure()) {
        return false;
    }
    // Optional parts that are named but missing leave their defaults: no strings, plain number formats.
    if (!shared_strings_path_.isEmpty() && zip_.contains(shared_strings_path_)) {
        const text_read strings = read_shared_strings(zip_, shared_strings_path_, &shared_strings_, &error_);
        if (strings == text_read::too_long) {
            // The failing item was never appended, so the list's size is its 0-based index.
            error_ = shared_string_too_long(shared_strings_.size());
        } else if (strings == text_read::too_many) {
            error_ = shared_strings_too_many();
        }
        if (strings != text_read::complete) {
            return false;
        }
    }
    if (!styles_path_.isEmpty() && zip_.contains(styles_path_) && !read_styles(styles_path_)) {
        return false;
    }
    for (const auto& sheet : workbook_->sheets_) {
        if (sheet->sheetType() == AbstractSheet::ST_WorkSheet &&
            !read_worksheet(sheet->filePath(), static_cast<Worksheet*>(sheet.get()))) {
            return false;
        }
    }
    return true;
}

// Each numFmt is classified by its format code under its id. Each xf inside cellXfs appends one
// kind, so a cell's s attribute indexes style_kinds_ directly. An xf takes a custom format seen
// before it and otherwise the built-in meaning of its id. An unreadable numFmtId counts as 0.
bool package_reader::read_styles(const QString& path) {
    zip_fault fault;
    const std::unique_ptr<entry_stream> stream = zip_.open(path, &fault);
    if (!stream) {
        return fail(fault.text());
    }
    xml_reader xml(*stream);
    QHash<int, number_kind> custom;
    bool in_cell_formats = false;
    while (!xml.at_end()) {
        const token t = xml.next();
        if (t == token::start_element) {
            const std::string_view name = xml.local_name();
            if (name == "numFmt") {
                int id = 0;
                read_int(xml.attribute_value("numFmtId"), &id);
                custom.insert(id, kind_of_format_code(to_qstring(xml.attribute_value("formatCode"))));
            } else if (name == "cellXfs") {
                in_cell_formats = true;
            } else if (name == "xf" && in_cell_formats) {
                int id = 0;
                read_int(xml.attribute_value("numFmtId"), &id);
                const number_kind kind = custom.contains(id) ? custom.value(id) : kind_of_builtin_format(id);
                style_kinds_.append(quint8(kind));
            }
        } else if (t == token::end_element && xml.local_name() == "cellXfs") {
            in_cell_formats = false;
        }
    }
    if (xml.has_error()) {
        return fail(xml_fault(path, xml, stream.get()));
    }
    return true;
}

// Reads the cells inside sheetData, one c element at a time. The row and column carry over between
// cells, so elements without references follow the previous cell. Each cell's children give its
// value text, formula and inline text, and its t attribute picks the cell type and how the value
// is checked. Cells without value and formula are dropped. The rest are counted against the
// limits, built by cell_builder, and either handed to take_cell or put into the sheet.
bool package_reader::read_worksheet(const QString& path, Worksheet* sheet) {
    zip_fault fault;
    const std::unique_ptr<entry_stream> stream = zip_.open(path, &fault);
    if (!stream) {
        return fail(fault.text());
    }
    xml_reader xml(*stream);
    const bool date1904 = workbook_->date1904_;
    bool in_data = false;
    int row = 0;
    int column = 0;
    std::string value_text;
    std::string inline_text;
    std::string formula;
    // Rows below the first holding a value, the largest column holding one and the cells holding one, for
    // the size limits.
    const auto* sheet_size = limits_ && limits_->sheet_size ? &limits_->sheet_size : nullptr;
    const auto* sheet_cells = limits_ && limits_->sheet_cells ? &limits_->sheet_cells : nullptr;
    qint64 rows_with_values = 0;
    qint64 cells_with_values = 0;
    int counted_row = 0;
    int widest = 0;
    // A value its cell type does not allow; an unknown type allows none.
    const auto bad_value = [&] {
        return fail(tr("Cell %1 of sheet \"%2\" holds a value its type does not allow: %3")
                        .arg(cell_name(row, column), sheet->sheetName(), shown(trimmed(value_text))));
    };
    const auto too_long = [&] {
        error_ = QCoreApplication::translate("QXlsx::Document",
                                             "Cell %1 of sheet \"%2\" holds more than the %3 characters a "
                                             "cell can hold.")
                     .arg(cell_name(row, column), sheet->sheetName())
                     .arg(max_cell_text);
        return false;
    };
    while (!xml.at_end()) {
        const token t = xml.next();
        if (t == token::end_element && xml.local_name() == "sheetData") {
            in_data = false;
            continue;
        }
        if (t != token::start_element) {
            continue;
        }
        const std::string_view name = xml.local_name();
        if (name == "sheetData") {
            in_data = true;
            continue;
        }
        if (!in_data) {
            continue;
        }
        if (name == "row") {
            bool has_r = false;
            const std::string_view r_text = xml.attribute_value("r", &has_r);
            if (has_r) {
                int r = 0;
                // Rows are numbered from 1 up to max_rows; a row without r follows the previous
                // one.
                if (!read_int(r_text, &r) || r < 1 || r > max_rows) {
                    return fail(tr("Sheet \"%1\" holds a row outside the sheet: %2")
                                    .arg(sheet->sheetName(), shown(r_text)));
                }
                row = r;
            } else {
                ++row;
            }
            // Reset to 0 so that a first cell without a reference lands in column 1.
            column = 0;
            continue;
        }
        if (name != "c") {
            continue;
        }
        // The reference is optional; a cell without one follows the previous cell of its row.
        bool has_r = false;
        const std::string_view reference = xml.attribute_value("r", &has_r);
        if (has_r) {
            if (!parse_cell_name(reference, &row, &column)) {
                return fail(tr("Sheet \"%1\" holds a cell outside the sheet: %2")
                                .arg(sheet->sheetName(), shown(reference)));
            }
        } else {
            ++column;
            // A row below 1 means a cell came before any row element.
            if (row < 1 || row > max_rows || column > max_columns) {
                return fail(tr("Sheet \"%1\" holds a cell outside the sheet: %2")
                                .arg(sheet->sheetName(), QStringLiteral("R%1C%2").arg(row).arg(column)));
            }
        }
        const std::string type(xml.attribute_value("t"));
        int style = 0;
        read_int(xml.attribute_value("s"), &style);
        value_text.clear();
        inline_text.clear();
        formula.clear();
        bool has_value = false;
        bool has_inline = false;
        bool has_formula = false;
        const int cell_depth = xml.depth();
        for (;;) {
            const token inner = xml.next();
            if (inner == token::end_element && xml.depth() == cell_depth) {
                break;
            }
            // The document ended or broke inside the cell.
            if (xml.at_end()) {
                return fail(xml_fault(path, xml, stream.get()));
            }
            if (inner != token::start_element) {
                continue;
            }
            const std::string_view inner_name = xml.local_name();
            text_read read = text_read::complete;
            if (inner_name == "v") {
                value_text.clear();
                read = append_element_text(xml, &value_text);
                has_value = true;
            } else if (inner_name == "f") {
                formula.clear();
                read = append_element_text(xml, &formula);
                has_formula = true;
            } else if (inner_name == "is") {
                inline_text.clear();
                read = append_string_item(xml, &inline_text);
                has_inline = true;
            }
            if (read == text_read::too_long) {
                return too_long();
            }
            if (read != text_read::complete) {
                return fail(xml_fault(path, xml, stream.get()));
            }
        }
        // An empty <v/> beside a formula means "no cached result" for every type but text.
        if (has_value && type != "str" && trimmed(value_text).empty()) {
            has_value = false;
        }
        Cell::CellType cell_type = Cell::NumberType;
        QVariant value;
        number_kind kind = number_kind::plain;
        QString text;
        if (type == "inlineStr") {
            cell_type = Cell::InlineStringType;
            // An inline string also accepts its text from a <v>, read as the same kind of cell
            // text.
            if (has_inline || has_value) {
                if (cell_text(has_inline ? inline_text : value_text, &text) != text_read::complete) {
                    return too_long();
                }
                value = text;
            }
        } else if (has_value) {
            if (type == "s") {
                int index = 0;
                // The index must name an item that read_shared_strings kept.
                if (!read_int(value_text, &index) || index < 0 || index >= shared_strings_.size()) {
                    return fail(
                        tr("Cell %1 of sheet \"%2\" refers to shared string %3, which the workbook "
                           "does not hold.")
                            .arg(cell_name(row, column), sheet->sheetName(), shown(trimmed(value_text))));
                }
                cell_type = Cell::SharedStringType;
                value = shared_strings_.at(index);
            } else if (type == "str") {
                cell_type = Cell::StringType;
                if (cell_text(value_text, &text) != text_read::complete) {
                    return too_long();
                }
                value = text;
            } else if (type == "e") {
                cell_type = Cell::ErrorType;
                value = to_qstring(value_text);
            } else if (type == "b") {
                cell_type = Cell::BooleanType;
                const std::string_view v = trimmed(value_text);
                if (!is_true(v) && v != "0" && v != "false") {
                    return bad_value();
                }
                value = is_true(v);
            } else if (type == "d") {
                // An ISO 8601 date kept as its serial under a date format.
                double serial = 0;
                if (!serial_from_iso(to_qstring(trimmed(value_text)), date1904, &serial, &kind)) {
                    return bad_value();
                }
                value = serial;
            } else if (type.empty() || type == "n") {
                double d = 0;
                if (!read_number(value_text, &d) || !std::isfinite(d)) {
                    return bad_value();
                }
                value = d;
                // A style index outside the cell formats leaves the number plain.
                if (style >= 0 && style < style_kinds_.size()) {
                    kind = number_kind(style_kinds_.at(style));
                }
            } else {
                return bad_value();
            }
        } else if (type == "str") {
            cell_type = Cell::StringType;
        } else if (type == "e") {
            cell_type = Cell::ErrorType;
        } else if (type == "b") {
            cell_type = Cell::BooleanType;
        } else if (type == "s") {
            cell_type = Cell::SharedStringType;
        }
        // A cell with a style only holds nothing worth keeping.
        if (!value.isValid() && !has_formula) {
            continue;
        }
        // package_cells_ is a member, so this counts across all sheets read by this reader.
        if (limits_ && limits_->package_cells > 0 && ++package_cells_ > limits_->package_cells) {
            error_ =
                QCoreApplication::translate("QXlsx::Document",
                                            "The workbook holds more than %1 cells with values in all its "
                                            "sheets together, more than a read takes.")
                    .arg(limits_->package_cells);
            return false;
        }
        if (sheet_size || sheet_cells) {
            widest = std::max(widest, column);
            ++cells_with_values;
            // The size callbacks run at the first cell with a value in each new row below the
            // first, with the counts so far: the rows counted, the widest column and all the
            // cells.
            if (row > 1 && row != counted_row) {
                counted_row = row;
                ++rows_with_values;
                QString reason =
                    sheet_size ? (*sheet_size)(sheet->sheetName(), rows_with_values, widest) : QString();
                if (reason.isEmpty() && sheet_cells) {
                    reason = (*sheet_cells)(sheet->sheetName(), cells_with_values);
                }
                if (!reason.isEmpty()) {
                    error_ = std::move(reason);
                    return false;
                }
            }
        }
        std::shared_ptr<Cell> cell = cell_builder::make(row, column, cell_type, value);
        if (has_formula) {
            // A formula keeps its text as written; it is held to a cell's length all the same.
            const QString formula_text = to_qstring(formula);
            if (formula_text.size() > max_cell_text) {
                return too_long();
            }
            cell_builder::set_formula(*cell, formula_text);
        }
        if (kind != number_kind::plain) {
            cell_builder::set_number_kind(*cell, kind, date1904);
        }
        // A caller that takes the cells as they are read keeps the ones it takes out of the sheet.
        if (limits_ && limits_->take_cell && limits_->take_cell(sheet->sheetName(), *cell)) {
            continue;
        }
        sheet->put(std::move(cell));
    }
    if (xml.has_error()) {
        return fail(xml_fault(path, xml, stream.get()));
    }
    return true;
}

}  // namespace QXlsx::detail
