#include "sheet_reader/sheet_stream.h"

#include "qxlsx/package_reader.h"
#include "qxlsx/text_rules.h"
#include "qxlsx/xml_reader.h"
#include "qxlsx/zip_reader.h"

#include <climits>
#include <string>

namespace QXlsx {

namespace {

using detail::xml_reader;

QString to_qstring(std::string_view utf8) {
    return utf8.empty() ? QStringLiteral("") : QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A text that may hold _xHHHH_ escapes; the search runs on the bytes, most texts have none.
QString to_text(std::string_view utf8) {
    const QString text = to_qstring(utf8);
    return utf8.find("_x") == std::string_view::npos ? text : detail::decode_escapes(text);
}

// A decimal int as QString::toInt reads it.
bool read_int(std::string_view text, int* value) {
    qint64 v = 0;
    bool plain = !text.empty() && text.size() <= 10;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            plain = false;
            break;
        }
        v = v * 10 + (c - '0');
    }
    if (plain && v <= INT_MAX) {
        *value = int(v);
        return true;
    }
    bool ok = false;
    *value = to_qstring(text).toInt(&ok, 10);
    return ok;
}

// Column from the leading capital letters and row from the digits after them; false skips the cell.
bool split_reference(std::string_view ref, int* row, int* column) {
    qint64 col = 0;
    size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        col = col * 26 + (ref[i] - 64);
        if (col > INT_MAX) {
            return false;
        }
    }
    if (col == 0) {
        return false;
    }
    // The usual row number is a few plain digits; anything else is read as QString::toInt reads it.
    qint64 r = 0;
    size_t k = i;
    for (; k < ref.size() && k - i < 10 && ref[k] >= '0' && ref[k] <= '9'; ++k) {
        r = r * 10 + (ref[k] - '0');
    }
    int number = 0;
    if (k == ref.size() && k > i && r <= INT_MAX) {
        number = int(r);
    } else if (!read_int(ref.substr(i), &number)) {
        return false;
    }
    if (number <= 0) {
        return false;
    }
    *row = number;
    *column = int(col);
    return true;
}

// The shared strings part named by the workbook's relationships; empty when there is none.
QString shared_strings_part(const detail::zip_reader& package) {
    auto target_of = [&](const QString& part, QStringView type) {
        const QString rels_path = detail::relationships_path(part);
        const std::unique_ptr<detail::entry_stream> stream = package.open(rels_path);
        if (!stream) {
            return QString();
        }
        const qsizetype slash = part.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : part.left(slash + 1);
        xml_reader xml(*stream);
        while (!xml.at_end()) {
            if (xml.next() == xml_reader::start_element && xml.local_name() == "Relationship" &&
                xml.attribute_value("TargetMode") != "External" &&
                to_qstring(xml.attribute_value("Type")).endsWith(type, Qt::CaseInsensitive)) {
                return detail::resolve_part_path(folder, to_qstring(xml.attribute_value("Target")));
            }
        }
        return QString();
    };
    // The package's own relationships hang off the root: "_rels/.rels".
    const QString workbook = target_of(QString(), u"/officeDocument");
    return workbook.isEmpty() ? QString() : target_of(workbook, u"/sharedStrings");
}

}  // namespace

QStringList read_shared_strings(const detail::zip_reader& package) {
    QStringList strings;
    const QString path = shared_strings_part(package);
    if (!path.isEmpty()) {
        detail::read_shared_strings(package, path, &strings);
    }
    return strings;
}

bool stream_sheet_cells(detail::byte_source& part, const sax_options& options,
                        const QStringList* shared_strings,
                        const std::function<bool(const sax_cell&)>& on_cell) {
    // The cell types that read apart from the rest.
    enum class cell_type { other, shared, boolean, formula_string, inline_string };
    const auto is = [](std::string_view name, char c) { return name.size() == 1 && name[0] == c; };

    xml_reader xml(part);
    bool in_sheet_data = false;
    bool in_cell = false;
    int cell_depth = 0;
    int row = 0;          // the current row: 0 before the first, -1 when unknown
    int last_column = 0;  // the previous cell's column in the row
    // Reused across cells so their buffers keep their capacity.
    std::string value;
    std::string inline_text;
    std::string formula;
    cell_type type = cell_type::other;
    bool is_inline_type = false;
    bool has_ref = false;
    bool ref_ok = false;
    bool has_inline = false;
    bool value_is_formula = false;
    sax_cell cell;

    for (;;) {
        switch (xml.next()) {
            case xml_reader::start_element: {
                const std::string_view name = xml.local_name();
                if (in_cell) {
                    bool ok = true;
                    if (is(name, 'v')) {
                        value.clear();
                        ok = detail::append_element_text(xml, &value);
                        value_is_formula = false;
                    } else if (is(name, 'f')) {
                        formula.clear();
                        ok = detail::append_element_text(xml, &formula);
                        if (options.formula_as_value) {
                            value = formula;
                            value_is_formula = true;
                        }
                    } else if (is_inline_type && name == "is") {
                        ok = detail::append_string_item(xml, &inline_text);
                        has_inline = true;
                    }
                    if (!ok) {
                        return false;
                    }
                } else if (is(name, 'c') && in_sheet_data) {
                    has_ref = false;
                    type = cell_type::other;
                    is_inline_type = false;
                    for (const xml_reader::attribute& a : xml.attributes()) {
                        if (!a.prefix.empty() || a.local.size() != 1) {
                            continue;
                        }
                        if (a.local[0] == 'r') {
                            has_ref = true;
                            ref_ok = split_reference(a.value, &cell.row, &cell.column);
                        } else if (a.local[0] == 't') {
                            const std::string_view t = a.value;
                            type = t == "s"           ? cell_type::shared
                                   : t == "b"         ? cell_type::boolean
                                   : t == "str"       ? cell_type::formula_string
                                   : t == "inlineStr" ? cell_type::inline_string
                                                      : cell_type::other;
                            is_inline_type = type == cell_type::inline_string;
                        }
                    }
                    value.clear();
                    inline_text.clear();
                    has_inline = false;
                    value_is_formula = false;
                    in_cell = true;
                    cell_depth = xml.depth();
                    // The usual cell holds one plain value or one plain run: read at once.
                    std::string_view simple;
                    if (is_inline_type) {
                        if (xml.take_simple_child("is", "t", &simple)) {
                            inline_text.assign(simple);
                            has_inline = true;
                        }
                    } else if (xml.take_simple_child("v", &simple)) {
                        value.assign(simple);
                    }
                } else if (name == "row" && in_sheet_data) {
                    bool found = false;
                    const std::string_view r = xml.attribute_value("r", &found);
                    int number = 0;
                    if (!found) {
                        // After the previous row, the first when none came before; unknown after one whose
                        // number is unreadable.
                        row = row >= 0 ? row + 1 : -1;
                    } else {
                        row = read_int(r, &number) && number > 0 ? number : -1;
                    }
                    last_column = 0;
                } else if (name == "sheetData") {
                    in_sheet_data = true;
                }
                break;
            }
            case xml_reader::end_element:
                if (in_cell) {
                    if (xml.depth() != cell_depth) {
                        break;
                    }
                    in_cell = false;
                    // A cell without a reference follows the previous cell of its row.
                    if (has_ref) {
                        if (!ref_ok) {
                            break;
                        }
                        row = cell.row;
                        last_column = cell.column;
                    } else {
                        if (row <= 0 || last_column == INT_MAX) {
                            break;
                        }
                        cell.row = row;
                        cell.column = ++last_column;
                    }
                    if (value_is_formula) {
                        cell.value = to_qstring(value);
                    } else {
                        switch (type) {
                            case cell_type::shared: {
                                int index = 0;
                                if (shared_strings && read_int(value, &index) && index >= 0 &&
                                    index < shared_strings->size()) {
                                    cell.value.setValue(shared_strings->at(index));
                                } else {
                                    cell.value = to_qstring(value);
                                }
                                break;
                            }
                            case cell_type::boolean:
                                cell.value.setValue(value == "1");
                                break;
                            case cell_type::inline_string:
                                // The inline string is the value, a stray <v> beside it none.
                                cell.value = to_text(has_inline ? inline_text : value);
                                break;
                            case cell_type::formula_string:
                                cell.value = to_text(value);
                                break;
                            default: {
                                double number = 0;
                                if (detail::read_number(value, &number)) {
                                    cell.value.setValue(number);
                                } else {
                                    cell.value = to_qstring(value);
                                }
                            }
                        }
                    }
                    if (on_cell && !on_cell(cell)) {
                        return true;
                    }
                } else if (xml.local_name() == "sheetData") {
                    if (options.stop_after_sheet_data) {
                        return true;
                    }
                    in_sheet_data = false;
                }
                break;
            case xml_reader::end_document:
                return true;
            case xml_reader::invalid:
                return false;
            default:
                break;
        }
    }
}

}  // namespace QXlsx
