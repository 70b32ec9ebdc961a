#include "sheet_reader/sheet_stream.h"

#include "qxlsx/date_serial.h"
#include "qxlsx/package_reader.h"
#include "qxlsx/text_rules.h"
#include "qxlsx/xml_reader.h"
#include "qxlsx/zip_reader.h"

#include <climits>
#include <cstring>
#include <span>
#include <string>

namespace QXlsx {

namespace {

using detail::xml_reader;

QString to_qstring(std::string_view utf8) {
    return utf8.empty() ? QStringLiteral("") : QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// A decimal int as QString::toInt reads it. Up to ten plain digits are added up here; any longer or other
// text goes to QString::toInt, so nothing is multiplied past what the sum can hold.
bool read_int(std::string_view text, int* value) {
    if (!text.empty() && text.size() <= 10) {
        qint64 v = 0;
        bool plain = true;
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
    }
    bool ok = false;
    *value = to_qstring(text).toInt(&ok, 10);
    return ok;
}

// Column from the leading capital letters and row from the digits after them; false skips the cell.
bool split_reference(std::string_view ref, int* row, int* column) {
    const char* p = ref.data();
    const char* const end = p + ref.size();
    // Eight letters make a column beyond the int range whatever they are.
    quint64 col = 0;
    for (; p < end && unsigned(*p - 'A') < 26; ++p) {
        if (p - ref.data() == 7) {
            return false;
        }
        col = col * 26 + unsigned(*p - 'A' + 1);
    }
    if (col == 0 || col > quint64(INT_MAX)) {
        return false;
    }
    // The usual row number is up to nine plain digits, which an int always holds; anything else is read
    // as QString::toInt reads it.
    const size_t digits = size_t(end - p);
    int number = 0;
    bool plain = digits > 0 && digits <= 9;
    if (plain) {
        quint32 r = 0;
        for (size_t i = 0; i < digits && plain; ++i) {
            const unsigned d = unsigned(p[i] - '0');
            plain = d < 10;
            r = r * 10 + d;
        }
        number = int(r);
    }
    if (!plain && !read_int(std::string_view(p, digits), &number)) {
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

bool read_shared_strings(const detail::zip_reader& package, QStringList* strings) {
    const QString path = shared_strings_part(package);
    if (path.isEmpty()) {
        return true;
    }
    const detail::text_read read = detail::read_shared_strings(package, path, strings);
    return read != detail::text_read::too_long && read != detail::text_read::too_many;
}

namespace {

// The cell types that read apart from the rest.
enum class cell_type { other, shared, boolean, error, date, formula_string, inline_string };

cell_type type_of(std::string_view t) {
    switch (t.size()) {
        case 1:
            switch (t[0]) {
                case 's':
                    return cell_type::shared;
                case 'b':
                    return cell_type::boolean;
                case 'e':
                    return cell_type::error;
                case 'd':
                    return cell_type::date;
                default:
                    return cell_type::other;
            }
        case 3:
            return std::memcmp(t.data(), "str", 3) == 0 ? cell_type::formula_string : cell_type::other;
        case 9:
            return std::memcmp(t.data(), "inlineStr", 9) == 0 ? cell_type::inline_string : cell_type::other;
        default:
            return cell_type::other;
    }
}

bool is_name(std::string_view name, char c) {
    return name.size() == 1 && name[0] == c;
}

// A typed value into the variant, in place when it holds one of that type already.
template <typename T>
void put_value(QVariant& variant, const T& value) {
    if (variant.typeId() == QMetaType::fromType<T>().id()) {
        variant.setValue(value);
    } else {
        variant = QVariant(value);
    }
}

// Whether a text is plain ASCII, and whether it holds an underscore (that may start an _xHHHH_ escape).
struct text_bytes {
    bool ascii = true;
    bool underscore = false;
};

text_bytes bytes_of(std::string_view utf8) {
    constexpr quint64 ones = 0x0101010101010101;
    constexpr quint64 highs = 0x8080808080808080;
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    quint64 high = 0;
    quint64 underscores = 0;
    for (; end - p >= 8; p += 8) {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        const quint64 x = w ^ (ones * '_');
        high |= w;
        underscores |= (x - ones) & ~x & highs;
    }
    for (; p < end; ++p) {
        high |= quint64(static_cast<unsigned char>(*p));
        underscores |= *p == '_' ? highs : 0;
    }
    return {(high & highs) == 0, underscores != 0};
}

// The text of a cell value as a QString in the variant. Plain ASCII reuses the string the previous cell
// left there when no one holds on to it.
void set_text(QVariant& value, std::string_view utf8, bool ascii) {
    if (utf8.empty()) {
        value = QStringLiteral("");
    } else if (!ascii) {
        value = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    } else {
        if (value.typeId() != QMetaType::QString) {
            value = QString();
        }
        *static_cast<QString*>(value.data()) = QLatin1StringView(utf8.data(), qsizetype(utf8.size()));
    }
}

void set_text(QVariant& value, std::string_view utf8) {
    set_text(value, utf8, bytes_of(utf8).ascii);
}

// A text that may hold _xHHHH_ escapes; ascii tells a text already known to be plain ASCII.
void set_escaped_text(QVariant& value, std::string_view utf8, bool ascii) {
    if (ascii) {
        if (!utf8.empty() && std::memchr(utf8.data(), '_', utf8.size())) {
            value = detail::decode_escapes(to_qstring(utf8));
        } else {
            set_text(value, utf8, true);
        }
        return;
    }
    const text_bytes bytes = bytes_of(utf8);
    if (bytes.underscore) {
        value = detail::decode_escapes(to_qstring(utf8));
    } else {
        set_text(value, utf8, bytes.ascii);
    }
}

// The cell being read, from its tokens or from the element read whole, and the position of the cells
// without a reference.
class cell_state final {
public:
    cell_state(const sax_options& options, const QStringList* shared_strings, bool date1904)
        : options_(options), shared_strings_(shared_strings), date1904_(date1904) {}

    sax_cell cell;

    void start_row(std::string_view r, bool found) {
        int number = 0;
        if (!found) {
            // After the previous row, the first when none came before; unknown after one whose number is
            // unreadable.
            row_ = row_ >= 0 ? row_ + 1 : -1;
        } else {
            row_ = read_int(r, &number) && number > 0 ? number : -1;
        }
        last_column_ = 0;
    }

    void start_cell(std::span<const detail::xml_reader::attribute> attributes) {
        has_ref_ = false;
        type_ = cell_type::other;
        for (const detail::xml_reader::attribute& a : attributes) {
            if (!a.prefix.empty() || a.local.size() != 1) {
                continue;
            }
            if (a.local[0] == 'r') {
                has_ref_ = true;
                ref_ok_ = split_reference(a.value, &cell.row, &cell.column);
            } else if (a.local[0] == 't') {
                type_ = type_of(a.value);
            }
        }
        value_ = {};
        inline_ = {};
        has_inline_ = false;
        value_is_formula_ = false;
        plain_ = false;
    }
    bool is_inline_type() const { return type_ == cell_type::inline_string; }

    // The text of a <v>, <f> or <is>; views must last until the cell is delivered or the next part of it
    // is read.
    void set_value(std::string_view text) {
        value_ = text;
        value_is_formula_ = false;
    }
    void set_formula(std::string_view text) {
        if (options_.formula_as_value) {
            value_ = text;
            value_is_formula_ = true;
        }
    }
    // Joins the runs of an inline string; a single run stays a view.
    void add_inline(std::string_view text) {
        has_inline_ = true;
        if (inline_.empty()) {
            inline_ = text;
            return;
        }
        if (text.empty()) {
            return;
        }
        if (inline_.data() != inline_text_.data()) {
            inline_text_.assign(inline_);
        }
        inline_text_.append(text);
        inline_ = inline_text_;
    }
    // Keeps the inline string when the parser moves on.
    void keep_inline() {
        if (inline_.data() != inline_text_.data()) {
            inline_text_.assign(inline_);
            inline_ = inline_text_;
        }
    }
    // Keeps the value when the parser moves on.
    void keep_value() {
        if (value_.data() != value_store_.data()) {
            value_store_.assign(value_);
            value_ = value_store_;
        }
    }

    // Reads a cell in the plain form, as the general path reads its tokens.
    void read_plain(const detail::xml_reader::plain_cell& plain) {
        has_ref_ = plain.has_r;
        if (has_ref_) {
            ref_ok_ = split_reference(plain.r, &cell.row, &cell.column);
        }
        type_ = plain.has_t ? type_of(plain.t) : cell_type::other;
        plain_ = true;
        value_ = {};
        inline_ = {};
        has_inline_ = false;
        value_is_formula_ = false;
        if (plain.kind == detail::xml_reader::plain_cell::content::value) {
            value_ = plain.text;
        } else if (plain.kind == detail::xml_reader::plain_cell::content::inline_text && is_inline_type()) {
            inline_ = plain.text;
            has_inline_ = true;
        }
    }

    // Reads the cell read whole, as the general path reads its tokens.
    void read_flat(const detail::xml_reader::flat_element& flat) {
        start_cell(flat.attributes_of(flat.nodes[0]));
        const size_t count = flat.node_count;
        for (size_t k = 1; k < count;) {
            const detail::xml_reader::flat_node& node = flat.nodes[k];
            size_t after = k + 1;
            while (after < count && flat.nodes[after].level > node.level) {
                ++after;
            }
            const std::string_view name = node.name;
            if (is_name(name, 'v') || is_name(name, 'f')) {
                std::string_view text = node.text;
                if (after > k + 1) {
                    // Text in the children of the value: joined.
                    std::string& store = is_name(name, 'v') ? value_store_ : formula_store_;
                    store.clear();
                    for (size_t c = k + 1; c < after; ++c) {
                        store.append(flat.nodes[c].text);
                    }
                    text = store;
                }
                if (is_name(name, 'v')) {
                    set_value(text);
                } else {
                    set_formula(text);
                }
                k = after;
            } else if (is_inline_type() && name == "is") {
                // The runs of the string, each a <t> below it.
                has_inline_ = true;
                for (size_t c = k + 1; c < after; ++c) {
                    if (is_name(flat.nodes[c].name, 't')) {
                        add_inline(flat.nodes[c].text);
                    }
                }
                k = after;
            } else {
                ++k;
            }
        }
    }

    // A cell whose text is longer than a cell holds, found by finish; it ends the read as a fault.
    bool too_long() const { return too_long_; }

    // Places the cell and gives it its value; false for a cell that is skipped or too long.
    bool finish() {
        if (!finish_value()) {
            return false;
        }
        // A text is measured before it is built where it could be longer than a cell holds at all, and
        // once built against the characters a cell holds.
        if (cell.value.typeId() == QMetaType::QString &&
            static_cast<const QString*>(cell.value.constData())->size() > detail::max_cell_text) {
            too_long_ = true;
            return false;
        }
        return true;
    }

private:
    bool finish_value() {
        // A cell without a reference follows the previous cell of its row.
        if (has_ref_) {
            if (!ref_ok_) {
                return false;
            }
            row_ = cell.row;
            last_column_ = cell.column;
        } else {
            if (row_ <= 0 || last_column_ == INT_MAX) {
                return false;
            }
            cell.row = row_;
            cell.column = ++last_column_;
        }
        if ((has_inline_ ? inline_ : value_).size() > detail::max_cell_text_bytes) {
            too_long_ = true;
            return false;
        }
        if (value_is_formula_) {
            cell.value = to_qstring(value_);
            return true;
        }
        // Values are read as the document reads them: a blank value is none but in a text, a boolean may
        // be spelled out, an error is its text.
        if (type_ != cell_type::formula_string && type_ != cell_type::inline_string &&
            detail::trimmed(value_).empty()) {
            set_text(cell.value, {});
            return true;
        }
        switch (type_) {
            case cell_type::shared: {
                int index = 0;
                if (shared_strings_ && read_int(value_, &index) && index >= 0 &&
                    index < shared_strings_->size()) {
                    put_value(cell.value, shared_strings_->at(index));
                } else {
                    set_text(cell.value, value_);
                }
                break;
            }
            case cell_type::boolean: {
                const std::string_view v = detail::trimmed(value_);
                put_value(cell.value, v == "1" || v == "true");
                break;
            }
            case cell_type::error:
                set_text(cell.value, value_);
                break;
            case cell_type::date: {
                double serial = 0;
                detail::number_kind kind = detail::number_kind::plain;
                if (detail::serial_from_iso(to_qstring(detail::trimmed(value_)), date1904_, &serial, &kind)) {
                    put_value(cell.value, serial);
                } else {
                    set_text(cell.value, value_);
                }
                break;
            }
            case cell_type::inline_string:
                // The inline string is the value, a stray <v> beside it none.
                set_escaped_text(cell.value, has_inline_ ? inline_ : value_, plain_);
                break;
            case cell_type::formula_string:
                set_escaped_text(cell.value, value_, plain_);
                break;
            default: {
                double number = 0;
                if (detail::read_number(value_, &number)) {
                    put_value(cell.value, number);
                } else {
                    set_text(cell.value, value_);
                }
            }
        }
        return true;
    }

    const sax_options& options_;
    const QStringList* shared_strings_;
    bool date1904_ = false;
    bool too_long_ = false;
    int row_ = 0;          // the current row: 0 before the first, -1 when unknown
    int last_column_ = 0;  // the previous cell's column in the row
    std::string_view value_;
    // Reused across cells so their buffers keep their capacity.
    std::string value_store_;
    std::string formula_store_;
    std::string_view inline_;
    std::string inline_text_;
    cell_type type_ = cell_type::other;
    bool has_ref_ = false;
    bool ref_ok_ = false;
    bool has_inline_ = false;
    bool value_is_formula_ = false;
    bool plain_ = false;  // the cell came through the plain lane: its text is printable ASCII
};

}  // namespace

bool stream_sheet_cells(detail::byte_source& part, const sax_options& options,
                        const QStringList* shared_strings, bool date1904,
                        const std::function<bool(const sax_cell&)>& on_cell) {
    xml_reader xml(part);
    xml_reader::flat_element flat;
    xml_reader::plain_cell plain;
    cell_state state(options, shared_strings, date1904);
    bool in_sheet_data = false;
    bool in_cell = false;
    int cell_depth = 0;
    std::string text;

    for (;;) {
        if (in_sheet_data && !in_cell) {
            // The usual cell is read whole in one pass, the usual row's tags at once.
            for (;;) {
                if (xml.take_plain_cell(&plain)) {
                    state.read_plain(plain);
                    if (state.finish() ? on_cell && !on_cell(state.cell) : state.too_long()) {
                        return !state.too_long();
                    }
                } else if (xml.take_flat_element("c", &flat)) {
                    state.read_flat(flat);
                    if (state.finish() ? on_cell && !on_cell(state.cell) : state.too_long()) {
                        return !state.too_long();
                    }
                } else if (xml.take_start_tag("row", &flat)) {
                    bool found = false;
                    const std::string_view r = xml.attribute_value("r", &found);
                    state.start_row(r, found);
                } else if (!xml.take_end_tag("row")) {
                    break;
                }
            }
        }
        switch (xml.next()) {
            case xml_reader::start_element: {
                const std::string_view name = xml.local_name();
                if (in_cell) {
                    // The name is a view into the parser's buffer, which reading the element's text may
                    // refill: what the element is is settled before.
                    const bool is_value = is_name(name, 'v');
                    detail::text_read read = detail::text_read::complete;
                    if (is_value || is_name(name, 'f')) {
                        text.clear();
                        read = detail::append_element_text(xml, &text);
                        if (is_value) {
                            state.set_value(text);
                        } else {
                            state.set_formula(text);
                        }
                        state.keep_value();
                    } else if (state.is_inline_type() && name == "is") {
                        text.clear();
                        read = detail::append_string_item(xml, &text);
                        state.add_inline(text);
                        state.keep_inline();
                    }
                    if (read != detail::text_read::complete) {
                        return false;
                    }
                } else if (is_name(name, 'c') && in_sheet_data) {
                    state.start_cell(xml.attributes());
                    in_cell = true;
                    cell_depth = xml.depth();
                } else if (name == "row" && in_sheet_data) {
                    bool found = false;
                    const std::string_view r = xml.attribute_value("r", &found);
                    state.start_row(r, found);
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
                    if (state.finish() ? on_cell && !on_cell(state.cell) : state.too_long()) {
                        return !state.too_long();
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
