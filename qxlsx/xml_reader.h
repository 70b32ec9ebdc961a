#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace QXlsx::detail {

// Supplies the bytes of one part in pieces, so that a large part is never held whole.
class byte_source {
public:
    virtual ~byte_source() = default;
    // Copies up to max bytes into data: the count, 0 at the end, -1 on a fault (error() says which).
    virtual qint64 read(char* data, qint64 max) = 0;
    virtual QString error() const { return {}; }
};

// A part already in memory.
class memory_source final : public byte_source {
public:
    explicit memory_source(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 read(char* data, qint64 max) override;

private:
    QByteArray bytes_;
    qsizetype pos_ = 0;
};

// A pull parser of XML 1.0 with namespaces over UTF-8 bytes that arrive in pieces. It checks
// well-formedness as it goes, hands out names, attribute values and text as UTF-8 views (valid until the
// next call of next()), and makes no QString of its own. Document type declarations are refused, so no
// entity is ever expanded; nesting beyond max_depth is refused instead of growing without bound. UTF-16
// input is transcoded; other encodings are refused.
class xml_reader final {
public:
    enum token_type { none, start_element, end_element, characters, end_document, invalid };

    struct attribute {
        std::string_view prefix;
        std::string_view local;
        std::string_view namespace_uri;
        std::string_view value;
    };

    static constexpr int max_depth = 1000;
    // The most attributes of one element, namespace declarations included. Spreadsheet programs write a
    // few dozen at most (a sheet view some twenty, a pivot table's definition some seventy); a tag of
    // many thousands is hostile and would cost every later step of a read.
    static constexpr int max_attributes = 256;
    // The most namespace declarations in scope at once: every prefixed name is looked up among them.
    // Spreadsheet programs declare a dozen or two on a part's root.
    static constexpr size_t max_namespaces = 64;

    explicit xml_reader(byte_source& source);
    ~xml_reader();
    xml_reader(const xml_reader&) = delete;
    xml_reader& operator=(const xml_reader&) = delete;

    // Reads the next token. Text between two tags may come as several characters tokens.
    token_type next();
    token_type token() const { return token_; }
    bool at_end() const { return token_ == end_document || token_ == invalid; }
    bool has_error() const { return token_ == invalid; }
    QString error_string() const { return error_; }
    // The fault in the XML itself (an untranslated source text) and the byte it was found at; null when
    // the reader stopped because its source failed (the source's error() says why) or did not stop.
    const char* error_reason() const { return error_reason_; }
    quint64 error_offset() const { return error_offset_; }

    // Names of the current start or end element.
    std::string_view local_name() const { return local_; }
    std::string_view prefix() const { return prefix_; }
    std::string_view namespace_uri() const;
    // Depth of the current element (1 for the root); for characters the depth of their parent.
    int depth() const { return depth_; }
    // Attributes of the current start element, namespace declarations left out.
    std::span<const attribute> attributes() const { return {attribute_store_.data(), attribute_count_}; }
    // The value of the attribute without a prefix of that local name; found false when absent.
    std::string_view attribute_value(std::string_view local, bool* found = nullptr) const;
    // The decoded text of the current characters token.
    std::string_view text() const { return text_; }

    // Fast lanes for the usual shape of spreadsheet cells. Each takes only what the general path would
    // read the same way (plain ASCII text, no reference, the end tag right after it) and otherwise does
    // nothing and returns false, leaving the general path to read it.
    //
    // On a start element: its text when it holds plain text only; the reader then stands on its end tag.
    bool take_simple_text(std::string_view* text);
    // After a start element, text or a child taken so: the child <name>plain text</name> that follows at
    // once, without attributes; the reader then stands after the child's end tag (call next() for what
    // follows, or take the next child).
    bool take_simple_child(std::string_view name, std::string_view* text);
    // The same for <outer><inner>plain text</inner></outer> (an inline string of one run).
    bool take_simple_child(std::string_view outer, std::string_view inner, std::string_view* text);

    // A small element read whole: the element, its children and theirs, in document order.
    struct flat_node {
        std::string_view name;
        std::string_view text;  // the text of a node without children
        quint8 level = 0;       // 0 the element, 1 a child, 2 a grandchild
        quint8 first_attribute = 0;
        quint8 attribute_count = 0;
    };
    struct flat_element {
        static constexpr size_t max_nodes = 8;
        static constexpr size_t max_attributes = 16;
        std::array<flat_node, max_nodes> nodes;
        size_t node_count = 0;
        std::array<attribute, max_attributes> attributes;
        size_t attribute_count = 0;
        std::span<const attribute> attributes_of(const flat_node& node) const {
            return {attributes.data() + node.first_attribute, node.attribute_count};
        }
    };
    // Between two tokens inside an element: the element <name ...> that starts right here, read in one
    // pass when all of it is in the usual plain form: at most two levels below it, names without prefix,
    // no namespace declaration, attributes without prefix (but xml:) whose values need no decoding, text
    // only in nodes without children and without references, line ends or ']', the end tags written
    // exactly as their start tags, and nothing the general path would refuse. The reader then stands after
    // its end tag, as after next() had read every token of it. Otherwise nothing is read and the result is
    // false; the general path then reads the element, accepting or refusing it. Views of the current
    // token do not survive the call.
    bool take_flat_element(std::string_view name, flat_element* element);
    // Between two tokens inside an element: the cell <c ...> that starts right here, when it is in the
    // strictest form the usual writer gives it: attributes among r, s and t, each written ` x="value"`,
    // and empty, or holding only <v>text</v> or <is><t>text</t></is>, the text printable ASCII without
    // '&' or ']'. The reader then stands after its end tag. Anything else is left to take_flat_element
    // and the general path, which read this form the same way; views last until the reader moves on.
    struct plain_cell {
        enum class content : quint8 { none, value, inline_text };
        std::string_view r;
        std::string_view t;
        std::string_view text;
        bool has_r = false;
        bool has_t = false;
        content kind = content::none;
    };
    bool take_plain_cell(plain_cell* cell);
    // Between two tokens inside an element, the same for a start tag <name ...> in that plain form that is
    // not self-closing (read as next() would, *scratch used on the way), and for the end tag </name> of
    // the current element written exactly so.
    bool take_start_tag(std::string_view name, flat_element* scratch);
    bool take_end_tag(std::string_view name);

private:
    struct binding {
        std::string prefix;
        std::string uri;
        int depth;
    };
    enum class where { prolog, content, epilog };
    // Conditions off the common path, tested together at the start of next().
    enum flag : unsigned char { not_started = 1, ended = 2, pending_end = 4, pop_pending = 8 };

    token_type fail(const char* reason);
    bool ready_for_lane(size_t levels);
    bool prepare_lane(size_t levels);
    bool fill(size_t wanted);
    bool more();
    void push_element(std::string_view qname, size_t prefix_size);
    void pop_element();
    bool start_document();
    token_type read_other_markup();
    token_type read_text();
    // Tags are parsed in one pass over what the buffer holds; *again asks for more bytes and a new pass.
    token_type read_start_tag(bool* again);
    token_type read_end_tag(bool* again);
    token_type resolve_namespaces(std::string_view qname, size_t prefix_size);
    bool has_duplicates() const;
    token_type read_cdata();
    bool skip_comment();
    bool skip_processing_instruction();
    bool find_terminator(std::string_view terminator, size_t from, size_t* at);
    int scan_name(size_t* at, size_t* prefix_size) const;
    int scan_value(size_t* at, std::string_view* value);
    int decode_value(size_t start, size_t close, std::string_view* value);
    int bound(std::string_view prefix) const;
    bool bind(std::string_view prefix, std::string_view uri);

    byte_source* source_;
    std::unique_ptr<byte_source> transcoder_;
    std::string buffer_;
    size_t pos_ = 0;
    size_t end_ = 0;
    quint64 discarded_ = 0;
    bool eof_ = false;
    bool utf16_ = false;
    bool source_failed_ = false;

    token_type token_ = none;
    unsigned char flags_ = not_started;
    where where_ = where::prolog;
    int depth_ = 0;
    // The qualified names of the open elements, back to back; per depth where each starts and the length
    // of its prefix.
    std::vector<char> names_;
    size_t names_size_ = 0;
    std::vector<quint32> name_start_;
    std::vector<quint32> name_prefix_;
    std::vector<binding> bindings_;

    std::string_view local_;
    std::string_view prefix_;
    std::string_view text_;
    std::string text_store_;
    std::string value_store_;
    bool has_declarations_ = false;  // the current start tag declares namespaces
    bool has_prefixes_ = false;      // some attribute of it has a prefix other than "xml"
    // The attributes of the current tag are the first attribute_count_ records; the store only grows, so
    // a tag costs no allocation and no clearing.
    std::vector<attribute> attribute_store_;
    size_t attribute_count_ = 0;
    QString error_;
    const char* error_reason_ = nullptr;
    quint64 error_offset_ = 0;
};

}  // namespace QXlsx::detail
