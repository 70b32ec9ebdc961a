/*
 * Pull parser for the XML parts: next() returns one token at a time from a buffer that fill()
 * refills from a byte_source. Names, values and text are views into that buffer or into small
 * stores, and they hold only until the reader moves on, because a refill moves the unread bytes.
 * The first call checks byte order and the declaration, and wraps UTF-16 input in a transcoder.
 * End tags pop their element lazily through flags, so the element's name and namespaces stay in
 * scope while its end token is current. The take_ methods are fast lanes that either consume a
 * whole construct or return false without consuming anything.
 */
#include "qxlsx/xml_reader.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace QXlsx::detail {

namespace {

// Bytes asked of the source at a time.
constexpr size_t chunk_size = 128 * 1024;
// Bytes after the data that are always allocated, so that a word read at any byte before the sentinel
// stays inside the buffer.
constexpr size_t buffer_slack = 16;
// Bytes kept ahead for reading a small element whole.
constexpr size_t flat_reserve = 4096;
// Longest character or entity reference accepted ("&#x0010FFFF;" with some leading zeros).
constexpr size_t max_reference = 40;

// These are the two namespaces fixed by the XML namespaces rules. bind() refuses to tie any prefix
// but xml to the first, or any prefix at all to the second. The xml prefix resolves to the first
// without any declaration.
constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view xmlns_namespace = "http://www.w3.org/2000/xmlns/";

// What a byte means inside character data.
enum text_class : unsigned char { t_plain, t_lt, t_amp, t_cr, t_bracket, t_bad, t_high };
// What a byte means inside an attribute value.
enum value_class : unsigned char { v_plain, v_bad, v_amp, v_space, v_high };

// Bytes 0x80 and up go to UTF-8 checking. Other control bytes are t_bad, including the zero
// sentinel, and that is what stops the plain-byte loops at the end of the data. Tab and LF pass as
// plain. CR is singled out for line-end normalization, and ']' for the ']]>' test.
constexpr std::array<unsigned char, 256> make_text_classes() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[size_t(c)] = c >= 0x80 ? t_high : c < 0x20 ? t_bad : t_plain;
    }
    table['\t'] = t_plain;
    table['\n'] = t_plain;
    table['\r'] = t_cr;
    table['<'] = t_lt;
    table['&'] = t_amp;
    table[']'] = t_bracket;
    return table;
}

// Unlike in text, all three whitespace controls are v_space here, because an attribute value turns
// each of them into a space. A '<' may not appear in a value at all.
constexpr std::array<unsigned char, 256> make_value_classes() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[size_t(c)] = c >= 0x80 ? v_high : c < 0x20 ? v_bad : v_plain;
    }
    table['\t'] = v_space;
    table['\n'] = v_space;
    table['\r'] = v_space;
    table['<'] = v_bad;
    table['&'] = v_amp;
    return table;
}

// Name bytes: 3 a letter or '_' (may start a name), 2 a digit, '-' or '.', 8 the colon, 4 a byte of a
// multi-byte character (checked apart), 0 no name byte.
constexpr std::array<unsigned char, 256> make_name_classes() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // The values are bit sets read by mask. The 1 bit (letters and '_' only) lets a byte start
        // a name in the fast lanes, and the 2 bit lets it continue one. Mask 5 in scan_name also
        // lets a multi-byte character start a name. Digits, '-' and '.' carry only the 2 bit, so
        // they never start a name.
        table[size_t(c)] = c >= 0x80 ? 4 : letter ? 3 : other ? 2 : c == ':' ? 8 : 0;
    }
    return table;
}

// Where a plain attribute value stops: its quote, or a byte that needs decoding or checking.
constexpr std::array<unsigned char, 256> make_value_stops(char quote) {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        // A byte stops the scan when it is anything but v_plain: whitespace controls, '&', '<',
        // the zero sentinel and non-ASCII bytes all stop it, and so does the chosen quote. The
        // other quote character is plain data here.
        table[size_t(c)] = make_value_classes()[size_t(c)] != v_plain || c == quote;
    }
    return table;
}

constexpr auto text_classes = make_text_classes();
constexpr auto double_quoted_stops = make_value_stops('"');
constexpr auto single_quoted_stops = make_value_stops('\'');
constexpr auto value_classes = make_value_classes();
constexpr auto name_classes = make_name_classes();

static_assert(std::endian::native == std::endian::little,
              "the word scan below reads bytes in little-endian order");

// The first byte from p on that is a control character, no ASCII, or one of the three given bytes (each
// repeated in every byte of its word). Eight bytes at a time: each test flags its first match exactly,
// and only bytes after it wrongly, so the lowest flag is the answer. Stops at the sentinel at the latest.
inline const unsigned char* find_stop(const unsigned char* p, quint64 a, quint64 b, quint64 c) {
    constexpr quint64 ones = 0x0101010101010101;
    constexpr quint64 highs = 0x8080808080808080;
    const auto zero_byte = [](quint64 v) { return (v - ones) & ~v & highs; };
    for (;;) {
        quint64 w;
        // A whole word may be read up to seven bytes past the sentinel, which stays inside the
        // slack. The sentinel is below 0x20 and is always flagged, so the loop cannot pass it.
        std::memcpy(&w, p, sizeof w);
        // The first term sets a byte's high bit when the byte is below 0x20 or at least 0x80. Each
        // zero_byte term sets it where the byte equals the given one. In little-endian order the
        // lowest set bit belongs to the earliest byte. Example: for "ab" followed by a quote, the
        // flag is bit 23, and 23 >> 3 gives p + 2.
        const quint64 flags =
            (((w - ones * 0x20) | w) & highs) | zero_byte(w ^ a) | zero_byte(w ^ b) | zero_byte(w ^ c);
        if (flags) {
            return p + (std::countr_zero(flags) >> 3);
        }
        p += sizeof w;
    }
}

// Repeats c in all eight bytes, the form find_stop compares against. Example: the double quote
// 0x22 becomes 0x2222222222222222.
constexpr quint64 every_byte(unsigned char c) {
    return 0x0101010101010101 * c;
}

// Accepts only the four XML whitespace bytes. The first test turns away every byte above the space
// at once.
inline bool is_space(unsigned char c) {
    return c <= ' ' && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// This is the Char production of XML 1.0. Surrogates, U+FFFE, U+FFFF and all controls except tab,
// LF and CR are excluded.
inline bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The UTF-8 sequence at p: its length, 0 when it is malformed or no XML character, -1 when the end cuts it.
int utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    int n = 0;
    char32_t c = 0;
    // Leads below 0xC2 are ASCII, continuation bytes or the two overlong two-byte leads. Leads
    // from 0xF5 up would start code points above U+10FFFF. Both cases give 0.
    if (lead < 0xC2) {
        return 0;
    } else if (lead < 0xE0) {
        n = 2;
        c = lead & 0x1F;
    } else if (lead < 0xF0) {
        n = 3;
        c = lead & 0x0F;
    } else if (lead < 0xF5) {
        n = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    for (int k = 1; k < n; ++k) {
        // The bound is tested before each continuation byte, so a sequence cut by the end gives -1
        // and the caller can ask for more data instead of failing.
        if (p + k >= end) {
            return -1;
        }
        if ((p[k] & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (p[k] & 0x3F);
    }
    // Overlong three- and four-byte forms are refused here, and surrogates and values above
    // U+10FFFF fail is_xml_char. Example: E2 82 AC gives c = 0x20AC and length 3, while E0 80 80
    // decodes to 0 and is refused.
    if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || !is_xml_char(c)) {
        return 0;
    }
    return n;
}

// Only code points that already passed is_xml_char arrive here, so no range test is needed.
// Example: 0xE9 becomes C3 A9.
void append_utf8(std::string* out, char32_t c) {
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// The reference at p ('&'): appends its character and gives its length; 0 when it is malformed or names
// an entity that no document without a type declaration has, -1 when the end cuts it.
int read_reference(const unsigned char* p, const unsigned char* end, std::string* out) {
    // The ';' is looked for within at most max_reference bytes. With fewer bytes than that left,
    // the reference may still be completed by more input (-1). A full window without ';' is too
    // long to be any accepted reference (0).
    const size_t available = size_t(end - p);
    const void* semicolon = std::memchr(p, ';', std::min(available, max_reference));
    if (!semicolon) {
        return available < max_reference ? -1 : 0;
    }
    // length counts from '&' through ';'. Example: "&amp;" gives length 5 and the name "amp".
    const int length = int(static_cast<const unsigned char*>(semicolon) - p) + 1;
    const std::string_view name(reinterpret_cast<const char*>(p) + 1, size_t(length - 2));
    if (name.size() > 1 && name[0] == '#') {
        char32_t c = 0;
        // Only a lowercase 'x' marks hex. "&#X41;" fails because 'X' is then read as a decimal
        // digit.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) {
            return 0;
        }
        for (const char d : digits) {
            int v = 0;
            if (d >= '0' && d <= '9') {
                v = d - '0';
            } else if (hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f') {
                v = (d | 0x20) - 'a' + 10;
            } else {
                return 0;
            }
            c = c * (hex ? 16 : 10) + char32_t(v);
            // Checked after every digit, so c never exceeds 0x10FFFF before the next multiply and
            // cannot wrap, whatever the number of digits.
            if (c > 0x10FFFF) {
                return 0;
            }
        }
        // Example: "&#65;" appends 'A' and returns 5. "&#0;" passes the digit loop but is no XML
        // character, so it gives 0.
        if (!is_xml_char(c)) {
            return 0;
        }
        append_utf8(out, c);
        return length;
    }
    char c = 0;
    if (name == "lt") {
        c = '<';
    } else if (name == "gt") {
        c = '>';
    } else if (name == "amp") {
        c = '&';
    } else if (name == "apos") {
        c = '\'';
    } else if (name == "quot") {
        c = '"';
    } else {
        return 0;
    }
    out->push_back(c);
    return length;
}

// UTF-16 input turned into UTF-8 for the parser.
class utf16_source final : public byte_source {
public:
    // head holds the bytes the reader had already buffered when it saw UTF-16. They are decoded
    // before anything more is read from inner.
    utf16_source(byte_source& inner, QByteArray head, QStringDecoder::Encoding encoding)
        : inner_(inner), head_(std::move(head)), decoder_(encoding) {}

    qint64 read(char* data, qint64 max) override {
        // Loops until converted bytes are waiting; a chunk that yields no text just leads to the
        // next one. The decoder keeps its state between calls, so a character split across two raw
        // chunks still decodes whole.
        while (out_pos_ >= out_.size()) {
            if (done_) {
                return 0;
            }
            QByteArray raw;
            if (!head_.isEmpty()) {
                raw.swap(head_);
            } else {
                raw.resize(64 * 1024);
                const qint64 n = inner_.read(raw.data(), raw.size());
                if (n < 0) {
                    error_ = inner_.error();
                    return -1;
                }
                raw.resize(n);
                done_ = n == 0;
            }
            const QString text = decoder_.decode(raw);
            // A decoding error fails the read with -1 and keeps the reason for error(). The
            // reader's fill() then reports it as a source failure.
            if (decoder_.hasError()) {
                error_ = QStringLiteral("malformed UTF-16");
                return -1;
            }
            out_ = text.toUtf8();
            out_pos_ = 0;
        }
        const qint64 n = std::min<qint64>(max, out_.size() - out_pos_);
        std::memcpy(data, out_.constData() + out_pos_, size_t(n));
        out_pos_ += n;
        return n;
    }
    QString error() const override { return error_; }

private:
    byte_source& inner_;
    QByteArray head_;
    QStringDecoder decoder_;
    QByteArray out_;
    qsizetype out_pos_ = 0;
    bool done_ = false;
    QString error_;
};

// The prefix and local part of a qualified name whose colon is known to stand at prefix_size.
inline void split_qname(std::string_view qname, size_t prefix_size, std::string_view* prefix,
                        std::string_view* local) {
    // A prefix size of 0 always means no prefix, because scan_name refuses a colon at the start of
    // a name.
    if (prefix_size == 0) {
        *prefix = std::string_view();
        *local = qname;
    } else {
        *prefix = std::string_view(qname.data(), prefix_size);
        *local = std::string_view(qname.data() + prefix_size + 1, qname.size() - prefix_size - 1);
    }
}

// Short names are compared in place; a library call costs more than the comparison.
inline bool same_bytes(const char* a, const char* b, size_t n) {
    if (n > 16) {
        return std::memcmp(a, b, n) == 0;
    }
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Folds ASCII letters only, which is enough for the encoding names and the reserved "xml" target
// it is used on.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
           });
}

}  // namespace

// Returns 0 once every byte has been handed out, which fill() reads as the end of the data.
qint64 memory_source::read(char* data, qint64 max) {
    const qint64 n = std::min<qint64>(max, bytes_.size() - pos_);
    std::memcpy(data, bytes_.constData() + pos_, size_t(n));
    pos_ += n;
    return n;
}

xml_reader::xml_reader(byte_source& source) : source_(&source) {}

xml_reader::~xml_reader() = default;

// Only the first reason and offset are kept, so a failure that follows from an earlier one cannot
// hide it. The offset adds the bytes discarded by compaction, so it counts from the start of the
// parsed stream. Setting ended makes next() keep returning invalid.
xml_reader::token_type xml_reader::fail(const char* reason) {
    if (error_.isEmpty()) {
        error_reason_ = reason;
        error_offset_ = discarded_ + pos_;
        error_ = QStringLiteral("%1 at byte %2").arg(QLatin1String(reason)).arg(error_offset_);
    }
    token_ = invalid;
    flags_ |= ended;
    return invalid;
}

bool xml_reader::fill(size_t wanted) {
    // Compaction comes first: unread bytes move to the front, which moves whatever views point
    // into the buffer. discarded_ grows by the dropped count, so error offsets stay absolute.
    if (pos_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        discarded_ += pos_;
        pos_ = 0;
    }
    const size_t before = end_;
    while (end_ < wanted && !eof_) {
        // The buffer grows to a chunk beyond the data, or doubles when that is larger, so repeated
        // growth costs linear time overall.
        if (buffer_.size() < end_ + chunk_size) {
            buffer_.resize(std::max(end_ + chunk_size, buffer_.size() * 2));
        }
        // Some bytes stay free: one for the sentinel below, the rest for reading words across it.
        const qint64 n = source_->read(buffer_.data() + end_, qint64(buffer_.size() - end_ - buffer_slack));
        // A source error is final. It ends the reader like fail() but keeps the source's own
        // message, and source_failed_ tells callers not to add a reason of their own.
        if (n < 0) {
            source_failed_ = true;
            eof_ = true;
            error_ =
                source_->error().isEmpty() ? QStringLiteral("the part cannot be read") : source_->error();
            token_ = invalid;
            flags_ |= ended;
            return false;
        }
        eof_ = n == 0;
        end_ += size_t(n);
    }
    // A zero byte after the data stops every scanning loop (it is no name, value or text byte), so the
    // loops need no bounds test of their own; each tests the bound once where it stopped.
    if (buffer_.size() > end_) {
        buffer_[end_] = '\0';
    }
    // Returns false when nothing new arrived; callers that needed more read this as the end of the
    // data.
    return end_ > before;
}

// At least doubles what is available, so a token that is rescanned from its start costs linear time.
bool xml_reader::more() {
    // Example: with 10 bytes available it asks for 10 + 128 KiB; with 300 KiB available it asks
    // for 600 KiB.
    const size_t available = end_ - pos_;
    return fill(available + std::max(available, chunk_size));
}

bool xml_reader::start_document() {
    // The first chunk is inspected for a byte order mark or a UTF-16 "<?" before anything is
    // parsed.
    fill(chunk_size);
    if (source_failed_) {
        return false;
    }
    auto b = [this](size_t k) {
        // Positions past the data read as 0x100, which matches no byte, so a very short input
        // cannot match a signature by accident.
        return pos_ + k < end_ ? static_cast<unsigned char>(buffer_[pos_ + k]) : 0x100;
    };
    const bool bom_be = b(0) == 0xFE && b(1) == 0xFF;
    const bool bom_le = b(0) == 0xFF && b(1) == 0xFE;
    const bool bare_be = b(0) == 0 && b(1) == '<' && b(2) == 0 && b(3) == '?';
    const bool bare_le = b(0) == '<' && b(1) == 0 && b(2) == '?' && b(3) == 0;
    // FF FE followed by two zero bytes is refused rather than read as UTF-16 text that would begin
    // with a zero character.
    if (bom_le && b(2) == 0 && b(3) == 0) {
        fail("unsupported encoding");
        return false;
    }
    if (bom_be || bom_le || bare_be || bare_le) {
        const auto encoding = bom_be || bare_be ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE;
        // The bytes already buffered become the transcoder's first input, and the buffer starts
        // over empty. From here on the parser sees only UTF-8, and offsets count UTF-8 bytes.
        transcoder_ = std::make_unique<utf16_source>(
            *source_, QByteArray(buffer_.data() + pos_, qsizetype(end_ - pos_)), encoding);
        source_ = transcoder_.get();
        discarded_ = 0;
        pos_ = end_ = 0;
        eof_ = false;
        utf16_ = true;
        fill(chunk_size);
        if (source_failed_) {
            return false;
        }
    }
    // A leading UTF-8 byte order mark is skipped.
    if (b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
        pos_ += 3;
    }
    // Without "<?xml" and a whitespace byte there is no declaration, and parsing starts right
    // here. A "<?xml-stylesheet" instruction is therefore left to the processing-instruction path.
    if (end_ - pos_ < 6 || std::memcmp(buffer_.data() + pos_, "<?xml", 5) != 0 ||
        !is_space(static_cast<unsigned char>(buffer_[pos_ + 5]))) {
        return true;
    }
    // The declaration: version, then optionally encoding and standalone, in this order.
    size_t at = 0;
    if (!find_terminator("?>", pos_ + 5, &at)) {
        return false;
    }
    const std::string_view decl(buffer_.data() + pos_ + 5, at - pos_ - 5);
    size_t i = 0;
    // Matches whitespace, the given name, '=' and a quoted value at i, and moves i past them only
    // on success, so an absent optional pseudo-attribute leaves i for the next one. Example: in '
    // version="1.0" standalone="yes"', the encoding attempt meets "standalone", fails and leaves i
    // unchanged; the standalone attempt then matches.
    auto pseudo_attribute = [&](std::string_view name, std::string_view* value) {
        size_t k = i;
        if (k >= decl.size() || !is_space(static_cast<unsigned char>(decl[k]))) {
            return false;
        }
        while (k < decl.size() && is_space(static_cast<unsigned char>(decl[k]))) {
            ++k;
        }
        if (decl.substr(k, name.size()) != name) {
            return false;
        }
        k += name.size();
        while (k < decl.size() && is_space(static_cast<unsigned char>(decl[k]))) {
            ++k;
        }
        if (k >= decl.size() || decl[k] != '=') {
            return false;
        }
        ++k;
        while (k < decl.size() && is_space(static_cast<unsigned char>(decl[k]))) {
            ++k;
        }
        if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) {
            return false;
        }
        const size_t close = decl.find(decl[k], k + 1);
        if (close == std::string_view::npos) {
            return false;
        }
        *value = decl.substr(k + 1, close - k - 1);
        i = close + 1;
        return true;
    };
    std::string_view version;
    std::string_view encoding;
    std::string_view standalone;
    // version must read "1." and then at least one digit. "1.0" and "1.10" pass; "1" and "2.0"
    // fail.
    if (!pseudo_attribute("version", &version) || version.size() < 3 || version.substr(0, 2) != "1." ||
        !std::all_of(version.begin() + 2, version.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        fail("malformed XML declaration");
        return false;
    }
    pseudo_attribute("encoding", &encoding);
    pseudo_attribute("standalone", &standalone);
    while (i < decl.size() && is_space(static_cast<unsigned char>(decl[i]))) {
        ++i;
    }
    // Anything left over except whitespace fails, which also catches a pseudo-attribute that is
    // out of order or misspelt.
    if (i != decl.size() || (!standalone.empty() && standalone != "yes" && standalone != "no")) {
        fail("malformed XML declaration");
        return false;
    }
    if (!encoding.empty()) {
        // The declared encoding must agree with what the bytes showed, compared ignoring case. A
        // UTF-16 document may name only UTF-16 forms, and any other document only UTF-8.
        const bool known =
            utf16_ ? equals_ignoring_case(encoding, "UTF-16") || equals_ignoring_case(encoding, "UTF-16LE") ||
                         equals_ignoring_case(encoding, "UTF-16BE")
                   : equals_ignoring_case(encoding, "UTF-8") || equals_ignoring_case(encoding, "UTF8");
        if (!known) {
            fail("unsupported encoding");
            return false;
        }
    }
    // at is a position in the current buffer, measured by find_terminator after any refill, so it
    // stays consistent with pos_.
    pos_ = at + 2;
    return true;
}

// The name stack is one byte array. Each depth records where its name starts and its prefix size,
// and the names sit end to end, so an end tag compares against a slice and popping only rewinds
// names_size_. The index arrays get max_depth + 2 slots once, and the depth checks before each
// push keep depth_ within them.
inline void xml_reader::push_element(std::string_view qname, size_t prefix_size) {
    if (Q_UNLIKELY(name_start_.empty() || names_.size() < names_size_ + qname.size())) {
        name_start_.resize(size_t(max_depth) + 2);
        name_prefix_.resize(size_t(max_depth) + 2);
        // names_ doubles, or grows to fit the new name plus 256 bytes, so the copying stays
        // amortized linear.
        names_.resize(std::max(names_.size() * 2, names_size_ + qname.size() + 256));
    }
    // Locals keep the stores below from forcing the members to be read again.
    const size_t depth = size_t(++depth_);
    const size_t at = names_size_;
    name_start_[depth] = quint32(at);
    name_prefix_[depth] = quint32(prefix_size);
    names_size_ = at + qname.size();
    char* out = names_.data() + at;
    for (const char c : qname) {
        *out++ = c;
    }
}

inline void xml_reader::pop_element() {
    // Bindings are kept in depth order, so the closing element's bindings are all at the back.
    // Popping stops at the first binding of an outer depth.
    if (Q_UNLIKELY(!bindings_.empty())) {
        while (!bindings_.empty() && bindings_.back().depth == depth_) {
            bindings_.pop_back();
        }
    }
    names_size_ = name_start_[size_t(depth_)];
    // Closing the root moves to the epilog. Only whitespace, comments and processing instructions
    // may follow, and a second start tag fails.
    if (--depth_ == 0) {
        where_ = where::epilog;
    }
}

xml_reader::token_type xml_reader::next() {
    // All unusual states share one test, so the common path pays only for checking that flags_ is
    // zero.
    if (Q_UNLIKELY(flags_ != 0)) {
        if (flags_ & ended) {
            return token_;
        }
        // not_started defers the byte-order and declaration checks to the first call.
        if (flags_ & not_started) {
            flags_ &= ~not_started;
            if (!start_document()) {
                return fail("unreadable document");
            }
        }
        if (flags_ & pending_end) {
            // The name views of the start token still stand on the unchanged buffer.
            flags_ = (flags_ & ~pending_end) | pop_pending;
            return token_ = end_element;
        }
        // The pop left by the previous end token happens now, before anything else is read.
        if (flags_ & pop_pending) {
            flags_ &= ~pop_pending;
            pop_element();
        }
    }
    for (;;) {
        // At the end of the data only the epilog may end the document. An empty input ends in the
        // prolog, which gives "no root element".
        if (pos_ >= end_) {
            if (!eof_) {
                fill(chunk_size);
                if (source_failed_) {
                    return invalid;
                }
                continue;
            }
            if (where_ != where::epilog) {
                return fail(where_ == where::prolog ? "no root element" : "unexpected end of the part");
            }
            flags_ |= ended;
            return token_ = end_document;
        }
        if (buffer_[pos_] != '<') {
            const token_type t = read_text();
            if (t != none) {
                return t;
            }
            continue;
        }
        // Nine bytes is the longest fixed opening looked at ("<![CDATA["), so a shorter remainder
        // is topped up first unless the data has ended.
        if (end_ - pos_ < 9 && !eof_) {
            more();
            if (source_failed_) {
                return invalid;
            }
            continue;
        }
        if (end_ - pos_ < 2) {
            return fail("unexpected end of the part");
        }
        const unsigned char second = static_cast<unsigned char>(buffer_[pos_ + 1]);
        bool again = false;
        token_type t = none;
        if (second == '/') {
            t = read_end_tag(&again);
        } else if (second == '!' || second == '?') {
            t = read_other_markup();
        } else {
            t = read_start_tag(&again);
        }
        // A token cut by the end of the buffer is rescanned from its '<' after more() has at least
        // doubled what is buffered. If nothing more came, the part ended inside markup.
        if (again) {
            if (!more()) {
                return source_failed_ ? invalid : fail("unexpected end of the part");
            }
            continue;
        }
        if (t != none) {
            return t;
        }
    }
}

// Right after a start tag, takes the whole content when it is plain text ending at an exact end
// tag. The reader is left at that end token, as two next() calls would leave it. Plain means ASCII
// without '&', '<', CR, ']' or controls other than tab and LF; anything else returns false with
// nothing consumed. Example: after <v>, "42</v>" gives "42".
bool xml_reader::take_simple_text(std::string_view* text) {
    if (token_ != start_element) {
        return false;
    }
    // A self-closed start tag has no content, so its pending end is taken here, with empty text.
    if (flags_ & pending_end) {
        *text = std::string_view();
        flags_ = (flags_ & ~pending_end) | pop_pending;
        token_ = end_element;
        return true;
    }
    if (flags_ != 0) {
        return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    size_t i = pos_;
    while (text_classes[b[i]] == t_plain) {
        ++i;
    }
    const size_t top = name_start_[size_t(depth_)];
    const size_t size = names_size_ - top;
    // The loop stopped at the first byte that is not plain, possibly the sentinel. The bound is
    // tested first, so the end-tag bytes are read only inside the data. The end tag must repeat
    // the open name with no space before '>'.
    if (i + 2 + size >= end_ || b[i] != '<' || b[i + 1] != '/' || b[i + 2 + size] != '>' ||
        !same_bytes(buffer_.data() + i + 2, names_.data() + top, size)) {
        return false;
    }
    *text = std::string_view(buffer_.data() + pos_, i - pos_);
    split_qname(std::string_view(buffer_.data() + i + 2, size), name_prefix_[size_t(depth_)], &prefix_,
                &local_);
    attribute_count_ = 0;
    pos_ = i + 3 + size;
    // Sets pop_pending, as read_end_tag does, so the element leaves the name stack on the next
    // call.
    flags_ |= pop_pending;
    token_ = end_element;
    return true;
}

bool xml_reader::take_simple_child(std::string_view name, std::string_view* text) {
    return take_simple_child({}, name, text);
}

bool xml_reader::take_simple_child(std::string_view outer, std::string_view inner, std::string_view* text) {
    // After a real end tag the element still waits to be popped (a flag is set); after a child taken
    // here there is nothing pending, so a sibling may follow the same way.
    const int levels = outer.empty() ? 1 : 2;
    // Names are matched without prefix or attributes. The depth test refuses what read_start_tag
    // would refuse as nested too deeply, and the token tests refuse the lane after the document
    // has ended or failed.
    if (flags_ != 0 || depth_ + levels > max_depth || token_ == none || token_ == end_document ||
        token_ == invalid) {
        return false;
    }
    const char* b = buffer_.data();
    // Matches "<name>" or "</name>" at i and moves past it.
    const auto tag = [&](size_t* i, std::string_view name, bool closing) {
        const size_t start = *i + (closing ? 2 : 1);
        const size_t close = start + name.size();
        if (close >= end_ || b[*i] != '<' || (closing && b[*i + 1] != '/') || b[close] != '>' ||
            !same_bytes(b + start, name.data(), name.size())) {
            return false;
        }
        *i = close + 1;
        return true;
    };
    size_t i = pos_;
    // Example: take_simple_child("is", "t", &s) on "<is><t>Hi</t></is>" gives "Hi" and leaves an
    // end token for "is". A space, an attribute or an entity anywhere returns false with nothing
    // consumed.
    if ((levels == 2 && !tag(&i, outer, false)) || !tag(&i, inner, false)) {
        return false;
    }
    const size_t start = i;
    const auto* u = reinterpret_cast<const unsigned char*>(b);
    while (text_classes[u[i]] == t_plain) {
        ++i;
    }
    const size_t stop = i;
    if (!tag(&i, inner, true) || (levels == 2 && !tag(&i, outer, true))) {
        return false;
    }
    *text = std::string_view(b + start, stop - start);
    prefix_ = std::string_view();
    local_ = levels == 2 ? std::string_view(b + i - outer.size() - 1, outer.size())
                         : std::string_view(b + i - inner.size() - 1, inner.size());
    attribute_count_ = 0;
    pos_ = i;
    token_ = end_element;
    return true;
}

namespace {

// The start tag whose name begins at p, in the plain form take_flat_element reads: a node of that level
// with its attributes. The byte after the tag, or null when the tag is not in that form; *empty tells a
// self-closing tag. The zero byte after the data stops every loop here.
[[gnu::always_inline]] inline const unsigned char* scan_plain_tag(const unsigned char* p,
                                                                  xml_reader::flat_element& element,
                                                                  size_t level, bool* empty) {
    using flat_element = xml_reader::flat_element;
    const unsigned char* const name = p;
    // Only ASCII letters or '_' may start the name, and only ASCII name bytes without a colon
    // continue it. Prefixed or non-ASCII names therefore fail at the checks that follow.
    if (!(name_classes[*p] & 1) || element.node_count == flat_element::max_nodes) {
        return nullptr;
    }
    do {
        ++p;
    } while (name_classes[*p] & 2);
    // The node is claimed before its tag is known to be plain. Any null result makes the caller
    // drop the whole element, so a half-filled node is never used.
    xml_reader::flat_node& node = element.nodes[element.node_count++];
    node.name = std::string_view(reinterpret_cast<const char*>(name), size_t(p - name));
    node.text = std::string_view();
    node.level = quint8(level);
    node.first_attribute = quint8(element.attribute_count);
    for (;;) {
        if (*p == '>') {
            *empty = false;
            ++p;
            break;
        }
        if (*p == '/') {
            if (p[1] != '>') {
                return nullptr;
            }
            *empty = true;
            p += 2;
            break;
        }
        // An attribute, after at least one space.
        if (!is_space(*p) || element.attribute_count == flat_element::max_attributes) {
            return nullptr;
        }
        xml_reader::attribute& a = element.attributes[element.attribute_count];
        if (p[0] == ' ' && (name_classes[p[1]] & 1) && p[2] == '=' && p[3] == '"') {
            // The usual attribute: one space, a name of one letter, ="value".
            const unsigned char* const value = p + 4;
            const unsigned char* const end =
                find_stop(value, every_byte('"'), every_byte('&'), every_byte('<'));
            if (*end != '"') {
                return nullptr;
            }
            // Duplicates are checked only among this node's own attributes, from its
            // first_attribute on; other nodes may use the same names.
            for (size_t other = node.first_attribute; other < element.attribute_count; ++other) {
                const xml_reader::attribute& o = element.attributes[other];
                if (o.local.size() == 1 && o.local[0] == char(p[1]) && o.prefix.empty()) {
                    return nullptr;
                }
            }
            a.prefix = std::string_view();
            a.local = std::string_view(reinterpret_cast<const char*>(p + 1), 1);
            a.namespace_uri = std::string_view();
            a.value = std::string_view(reinterpret_cast<const char*>(value), size_t(end - value));
            ++element.attribute_count;
            p = end + 1;
            continue;
        }
        // Names longer than one letter, other whitespace, spaces around '=' and single quotes take
        // this general form. Whitespace before '>' or "/>" is skipped and ends the loop on the
        // next pass.
        do {
            ++p;
        } while (is_space(*p));
        if (*p == '>' || *p == '/') {
            continue;
        }
        const unsigned char* const attribute_name = p;
        if (!(name_classes[*p] & 1)) {
            return nullptr;
        }
        do {
            ++p;
        } while (name_classes[*p] & 2);
        a.prefix = std::string_view();
        a.namespace_uri = std::string_view();
        // Only xml: is accepted, with a letter after the colon. Every other prefix, xmlns:
        // included, needs namespace bindings, so it returns null and leaves the tag to the general
        // path.
        if (*p == ':') {
            // Of the prefixes only xml: needs no declaration.
            if (p - attribute_name != 3 || std::memcmp(attribute_name, "xml", 3) != 0 ||
                !(name_classes[p[1]] & 1)) {
                return nullptr;
            }
            const unsigned char* const local = ++p;
            do {
                ++p;
            } while (name_classes[*p] & 2);
            a.prefix = std::string_view(reinterpret_cast<const char*>(attribute_name), 3);
            a.local = std::string_view(reinterpret_cast<const char*>(local), size_t(p - local));
            a.namespace_uri = xml_namespace;
        } else {
            a.local =
                std::string_view(reinterpret_cast<const char*>(attribute_name), size_t(p - attribute_name));
            // An unprefixed xmlns would declare a default namespace, which this lane does not
            // track.
            if (a.local.size() == 5 && std::memcmp(attribute_name, "xmlns", 5) == 0) {
                return nullptr;
            }
        }
        while (is_space(*p)) {
            ++p;
        }
        if (*p != '=') {
            return nullptr;
        }
        do {
            ++p;
        } while (is_space(*p));
        const unsigned char quote = *p;
        if (quote != '"' && quote != '\'') {
            return nullptr;
        }
        const unsigned char* const value = ++p;
        // The value must end at the quote. '&', '<', controls (tab and line ends included) and
        // non-ASCII bytes end the lane instead, since each needs decoding or checking.
        p = find_stop(value, every_byte(quote), every_byte('&'), every_byte('<'));
        if (*p != quote) {
            return nullptr;
        }
        a.value = std::string_view(reinterpret_cast<const char*>(value), size_t(p - value));
        ++p;
        for (size_t other = node.first_attribute; other < element.attribute_count; ++other) {
            const xml_reader::attribute& o = element.attributes[other];
            if (o.local.size() == a.local.size() && o.local[0] == a.local[0] && o.local == a.local &&
                o.prefix == a.prefix) {
                return nullptr;
            }
        }
        ++element.attribute_count;
    }
    // Counts this node's attributes; the element's running total already includes them.
    node.attribute_count = quint8(element.attribute_count - node.first_attribute);
    return p;
}

// The content of the element just opened, past its end tag, in the plain form: each node holds text only
// or child nodes only, two levels down at most; null when it is not in that form.
const unsigned char* scan_plain_content(const unsigned char* p, const unsigned char* end,
                                        xml_reader::flat_element& element) {
    // The open nodes, outermost first, and whether the innermost has shown a child yet.
    std::array<quint8, 3> open{};
    // depth counts the open nodes, the start node included. open[0] is node 0, which the caller
    // has already scanned.
    size_t depth = 1;
    bool after_child = false;
    for (;;) {
        if (*p == '<') {
            if (p[1] == '/') {
                // The end tag of the innermost node, written as its start tag's name.
                const std::string_view name = element.nodes[open[depth - 1]].name;
                // The bound test keeps the name bytes and the '>' inside the data. An end tag with
                // a space before '>' is refused.
                if (size_t(end - p) <= name.size() + 2 || p[name.size() + 2] != '>' ||
                    !same_bytes(reinterpret_cast<const char*>(p) + 2, name.data(), name.size())) {
                    return nullptr;
                }
                p += name.size() + 3;
                // Closing the start node ends the element and returns the byte after its end tag.
                if (--depth == 0) {
                    return p;
                }
                // after_child forbids text until this node closes. Whitespace between children, as
                // in indented XML, therefore sends the whole element to the general path.
                after_child = true;
                continue;
            }
            const size_t child = element.node_count;
            bool empty = false;
            // A fourth level is refused, since child nodes sit only at levels 1 and 2.
            if (depth == 3 || !(p = scan_plain_tag(p + 1, element, depth, &empty))) {
                return nullptr;
            }
            // An empty child counts as a child already seen. An open child becomes the innermost
            // node, whose text or children come next.
            after_child = empty;
            if (!empty) {
                open[depth++] = quint8(child);
            }
            continue;
        }
        // Text, never beside a child, and up to the node's end tag.
        if (after_child) {
            return nullptr;
        }
        const unsigned char* const text = p;
        // find_stop skips plain ASCII a word at a time. The byte loop then lets tab, LF and valid
        // UTF-8 through, and stops at '<', '&', CR, ']' or anything invalid, the sentinel
        // included.
        p = find_stop(p, every_byte('<'), every_byte('&'), every_byte(']'));
        for (;;) {
            const unsigned char kind = text_classes[*p];
            if (kind == t_plain) {
                ++p;
            } else if (kind == t_high) {
                const int n = utf8_sequence(p, end);
                if (n <= 0) {
                    return nullptr;
                }
                p += n;
            } else {
                break;
            }
        }
        // Text must run straight into an end tag. '&', CR and ']' are refused here rather than
        // decoded, and so is text followed by a child.
        if (*p != '<' || p[1] != '/') {
            return nullptr;
        }
        // The text goes to the innermost node. A second run for the same node cannot occur,
        // because this run must be followed by that node's end tag.
        element.nodes[open[depth - 1]].text =
            std::string_view(reinterpret_cast<const char*>(text), size_t(p - text));
    }
}

}  // namespace

// Whether a fast lane may read what follows, levels deep below the current element: the reader stands
// between two tokens inside an element, as after next() had closed an element that ended.
inline bool xml_reader::ready_for_lane(size_t levels) {
    // The common case is decided inline: nothing pending, inside the root, room for the lane's
    // deepest level, and at least flat_reserve bytes buffered unless the data has ended. Anything
    // else goes to prepare_lane.
    if (Q_LIKELY(flags_ == 0 && where_ == where::content && size_t(depth_) + levels <= size_t(max_depth) &&
                 (eof_ || end_ - pos_ >= flat_reserve) &&
                 (token_ == start_element || token_ == end_element || token_ == characters))) {
        return true;
    }
    return prepare_lane(levels);
}

bool xml_reader::prepare_lane(size_t levels) {
    if (flags_ != 0) {
        // After a real end tag its element is still to be closed, as next() would first.
        if (flags_ != pop_pending) {
            // pending_end (the unread end of a self-closing tag), ended and not_started cannot be
            // settled here, so the lane is refused and next() must run.
            return false;
        }
        flags_ = 0;
        pop_element();
    }
    if (where_ != where::content || size_t(depth_) + levels > size_t(max_depth) ||
        (token_ != start_element && token_ != end_element && token_ != characters)) {
        return false;
    }
    // Most tags are then read in the buffer at hand; what runs past its end is left to the general path,
    // so the buffer is topped up first when little is left.
    if (!eof_ && end_ - pos_ < flat_reserve) {
        fill(end_ - pos_ + chunk_size);
        if (source_failed_) {
            return false;
        }
    }
    return true;
}

// Takes one plain start tag with the given name and leaves its attributes current and the element
// on the name stack. A self-closing tag is refused, because it would need the pending end token
// this lane does not set. name must not be empty, since its first byte is tested before anything
// else.
bool xml_reader::take_start_tag(std::string_view name, flat_element* scratch) {
    if (!ready_for_lane(1)) {
        return false;
    }
    const auto* const begin = reinterpret_cast<const unsigned char*>(buffer_.data());
    const unsigned char* p = begin + pos_;
    // Comparing the first byte after '<' turns a tag with another name away before any scan. The
    // size test keeps that read inside the data.
    if (end_ - pos_ <= name.size() + 1 || p[0] != '<' || p[1] != static_cast<unsigned char>(name[0])) {
        return false;
    }
    scratch->node_count = 0;
    scratch->attribute_count = 0;
    bool empty = false;
    p = scan_plain_tag(p + 1, *scratch, 0, &empty);
    const std::string_view qname = scratch->nodes[0].name;
    if (!p || empty || qname.size() != name.size() || !same_bytes(qname.data(), name.data(), name.size())) {
        return false;
    }
    // attribute_store_ only grows; attribute_count_ says how many of its records belong to this
    // tag. The copied views point into the buffer.
    if (attribute_store_.size() < scratch->attribute_count) {
        attribute_store_.resize(scratch->attribute_count);
    }
    std::copy_n(scratch->attributes.begin(), scratch->attribute_count, attribute_store_.begin());
    attribute_count_ = scratch->attribute_count;
    // Plain names carry no prefix, hence a prefix size of 0.
    push_element(qname, 0);
    prefix_ = std::string_view();
    local_ = qname;
    pos_ = size_t(p - begin);
    token_ = start_element;
    return true;
}

// Takes "</name>" when it closes the open element and matches name, both byte for byte. Like
// read_end_tag, it defers the pop, so the element stays on the stack while this end token is
// current.
bool xml_reader::take_end_tag(std::string_view name) {
    if (!ready_for_lane(0) || depth_ == 0) {
        return false;
    }
    const size_t top = name_start_[size_t(depth_)];
    const size_t size = names_size_ - top;
    const char* const p = buffer_.data() + pos_;
    if (size != name.size() || end_ - pos_ <= size + 2 || p[0] != '<' || p[1] != '/' || p[size + 2] != '>' ||
        !same_bytes(names_.data() + top, name.data(), size) || !same_bytes(p + 2, name.data(), size)) {
        return false;
    }
    prefix_ = std::string_view();
    local_ = std::string_view(p + 2, size);
    attribute_count_ = 0;
    pos_ += size + 3;
    flags_ |= pop_pending;
    token_ = end_element;
    return true;
}

// Takes a whole element of at most three levels in one pass, with each node's attributes and text
// recorded in element. Nothing is pushed or popped, so the reader keeps its depth and holds an end
// token for the element. The views in element point into the buffer. On false the reader has not
// moved, though element may be partly written. The depth room of three means the general path
// would not have refused these levels.
bool xml_reader::take_flat_element(std::string_view name, flat_element* element) {
    if (!ready_for_lane(3)) {
        return false;
    }
    const auto* const begin = reinterpret_cast<const unsigned char*>(buffer_.data());
    const unsigned char* const end = begin + end_;
    const unsigned char* p = begin + pos_;
    if (size_t(end - p) <= name.size() + 1 || p[0] != '<' || p[1] != static_cast<unsigned char>(name[0])) {
        return false;
    }
    element->node_count = 0;
    element->attribute_count = 0;
    bool empty = false;
    p = scan_plain_tag(p + 1, *element, 0, &empty);
    if (!p || element->nodes[0].name.size() != name.size() ||
        !same_bytes(element->nodes[0].name.data(), name.data(), name.size())) {
        return false;
    }
    // A self-closing start node is already complete. Otherwise its content, up to the matching end
    // tag, must be plain too.
    if (!empty && !(p = scan_plain_content(p, end, *element))) {
        return false;
    }
    prefix_ = std::string_view();
    local_ = element->nodes[0].name;
    attribute_count_ = 0;
    pos_ = size_t(p - begin);
    token_ = end_element;
    return true;
}

// Takes a cell element in one fixed form: "<c", then r, s and t attributes, each after a single
// space, in double quotes, at most once each. The content must be nothing, "<v>text</v>" or
// "<is><t>text</t></is>". s is only checked for repeats. Any other spelling, such as a tab,
// another attribute or a <t> with attributes, returns false with nothing consumed.
bool xml_reader::take_plain_cell(plain_cell* cell) {
    if (!ready_for_lane(3)) {
        return false;
    }
    // Every test below fails on the zero byte after the data, and reads at most a few bytes past it,
    // inside the slack every fill leaves.
    const auto* const begin = reinterpret_cast<const unsigned char*>(buffer_.data());
    const unsigned char* p = begin + pos_;
    // "<c" also matches the start of a longer name such as "<col". The attribute loop refuses
    // that, because the next byte is then not ' ', '>' or '/'.
    if (p[0] != '<' || p[1] != 'c') {
        return false;
    }
    p += 2;
    const auto view = [](const unsigned char* from, const unsigned char* to) {
        return std::string_view(reinterpret_cast<const char*>(from), size_t(to - from));
    };
    cell->has_r = false;
    cell->has_t = false;
    bool has_s = false;
    bool closed = false;  // self-closing
    for (;;) {
        if (*p == '>') {
            ++p;
            break;
        }
        if (*p == '/') {
            if (p[1] != '>') {
                return false;
            }
            closed = true;
            p += 2;
            break;
        }
        if (p[0] != ' ') {
            return false;
        }
        const unsigned char name = p[1];
        if ((name != 'r' && name != 's' && name != 't') || p[2] != '=' || p[3] != '"') {
            return false;
        }
        const unsigned char* const value = p + 4;
        const unsigned char* const close =
            find_stop(value, every_byte('"'), every_byte('&'), every_byte('<'));
        if (*close != '"') {
            return false;
        }
        bool& seen = name == 'r' ? cell->has_r : name == 't' ? cell->has_t : has_s;
        if (seen) {
            return false;  // a repeated attribute, which the general path refuses
        }
        seen = true;
        if (name == 'r') {
            cell->r = view(value, close);
        } else if (name == 't') {
            cell->t = view(value, close);
        }
        p = close + 1;
    }
    const auto text_until = [&](const unsigned char* from, const char* closing, size_t closing_size) {
        // Text ends at the first '<', '&', ']', control or non-ASCII byte, and only a '<' starting
        // the exact closing tags is accepted. Escaped, multi-line or non-ASCII text therefore
        // falls back to the general path.
        const unsigned char* const stop = find_stop(from, every_byte('<'), every_byte('&'), every_byte(']'));
        if (*stop != '<' || std::memcmp(stop, closing, closing_size) != 0) {
            return static_cast<const unsigned char*>(nullptr);
        }
        cell->text = view(from, stop);
        return stop + closing_size;
    };
    // cell->text is set only for the value and inline-text kinds; for none it keeps what it held
    // before.
    if (closed) {
        cell->kind = plain_cell::content::none;
    } else if (p[0] == '<' && p[1] == 'v' && p[2] == '>') {
        p = text_until(p + 3, "</v></c>", 8);
        cell->kind = plain_cell::content::value;
    } else if (std::memcmp(p, "<is><t>", 7) == 0) {
        p = text_until(p + 7, "</t></is></c>", 13);
        cell->kind = plain_cell::content::inline_text;
    } else if (std::memcmp(p, "</c>", 4) == 0) {
        p += 4;
        cell->kind = plain_cell::content::none;
    } else {
        return false;
    }
    // text_until gives null when its closing tags did not follow, and the position is still
    // untouched then.
    if (!p) {
        return false;
    }
    pos_ = size_t(p - begin);
    prefix_ = std::string_view();
    // The token reads as the end of the cell, and depth_ is unchanged because nothing was pushed.
    local_ = "c";
    attribute_count_ = 0;
    token_ = end_element;
    return true;
}

// Comments, processing instructions, CDATA sections and what is refused: document type declarations.
xml_reader::token_type xml_reader::read_other_markup() {
    // p[1] is inside the data, because next() required two bytes. The longer openings test the
    // available count themselves.
    const char* p = buffer_.data() + pos_;
    const size_t available = end_ - pos_;
    if (p[1] == '?') {
        return skip_processing_instruction() ? none : invalid;
    }
    if (available >= 4 && std::memcmp(p, "<!--", 4) == 0) {
        return skip_comment() ? none : invalid;
    }
    if (available >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
        return read_cdata();
    }
    // A document type is refused outright, which is also why read_reference knows only the
    // predefined entities.
    if (available >= 9 && std::memcmp(p, "<!DOCTYPE", 9) == 0) {
        return fail("document type declarations are not accepted");
    }
    return fail("malformed markup");
}

// Searches for terminator from from onward, adding input as needed. Offsets are kept relative to
// pos_, because more() compacts the buffer. After a miss, the search resumes where a match could
// still begin: with 100 bytes and "?>", it resumes at 99, so a terminator split across the old end
// is still found.
bool xml_reader::find_terminator(std::string_view terminator, size_t from, size_t* at) {
    size_t resume = from - pos_;
    for (;;) {
        const std::string_view window(buffer_.data() + pos_, end_ - pos_);
        const size_t found = window.find(terminator, resume);
        if (found != std::string_view::npos) {
            *at = pos_ + found;
            return true;
        }
        const size_t checked = window.size() >= terminator.size() ? window.size() - terminator.size() + 1 : 0;
        resume = std::max(resume, checked);
        // At the end of the data the markup is unterminated, unless the source failed, whose
        // message is then kept.
        if (!more()) {
            if (!source_failed_) {
                fail("unterminated markup");
            }
            return false;
        }
    }
}

// The name at *at: 1 with *at past it, 0 when it is malformed, -1 when the buffer ends inside it.
inline int xml_reader::scan_name(size_t* at, size_t* prefix_size) const {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    const size_t start = *at;
    const size_t end = end_;
    size_t i = start;
    size_t colon = 0;
    if (i >= end) {
        return -1;
    }
    // A name may start with a letter, '_' or a multi-byte character, never with a digit, '-', '.'
    // or ':'.
    if ((name_classes[b[i]] & 5) == 0) {
        return 0;
    }
    for (;;) {
        // The sentinel is no name byte, so the loop stops at the end of the data. Reaching end_
        // then means the name may continue in input not yet read.
        while (name_classes[b[i]] & 2) {
            ++i;
        }
        if (i >= end) {
            return -1;
        }
        const unsigned char kind = name_classes[b[i]];
        if (kind == 8) {
            // One colon at most, between two parts that are names themselves.
            if (colon != 0 || i == start) {
                return 0;
            }
            if (i + 1 >= end) {
                return -1;
            }
            if ((name_classes[b[i + 1]] & 5) == 0) {
                return 0;
            }
            // colon keeps the colon's position, and the prefix size is its distance from the
            // start. Example: "x:row" gives 1.
            colon = i++;
        } else if (kind == 4) {
            // A multi-byte character is accepted when it is a well-formed XML character. A cut one
            // gives -1, just like a cut ASCII name.
            const int n = utf8_sequence(b + i, b + end);
            if (n <= 0) {
                return n;
            }
            i += size_t(n);
        } else {
            *prefix_size = colon ? colon - start : 0;
            *at = i;
            return 1;
        }
    }
}

// The quoted attribute value at *at, decoded: 1 with *at past it, 0 when malformed (reported), -1 when
// the buffer ends inside it. A value that needs no decoding stays a view of the buffer.
inline int xml_reader::scan_value(size_t* at, std::string_view* value) {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    const size_t i = *at;
    const unsigned char quote = b[i];
    if (quote != '"' && quote != '\'') {
        fail("attribute value without quotes");
        return 0;
    }
    // Most values are short and plain: one pass finds their end.
    const auto& stops = quote == '"' ? double_quoted_stops : single_quoted_stops;
    size_t j = i + 1;
    while (!stops[b[j]]) {
        ++j;
    }
    // Reaching end_ means the stop was the sentinel, so the closing quote has not been read yet.
    if (j >= end_) {
        return -1;
    }
    if (b[j] == quote) {
        *value = std::string_view(buffer_.data() + i + 1, j - i - 1);
        *at = j + 1;
        return 1;
    }
    // Something in the value needs decoding or checking. The closing quote is found first, so
    // decode_value works on a known range.
    const void* close = std::memchr(b + j, quote, end_ - j);
    if (!close) {
        return -1;
    }
    const size_t close_at = size_t(static_cast<const unsigned char*>(close) - b);
    const int r = decode_value(i + 1, close_at, value);
    if (r > 0) {
        *at = close_at + 1;
    }
    return r;
}

int xml_reader::decode_value(size_t start, size_t close, std::string_view* value) {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    if (value_store_.empty()) {
        // Decoded values are never longer than their text, so views into the store stay valid for the tag.
        value_store_.reserve(end_ - pos_);
    }
    // copied marks the first byte not yet appended to value_store_, so each plain run is copied in
    // one piece before a replacement.
    size_t copied = start;
    const size_t store_start = value_store_.size();
    bool decoded = false;
    size_t i = start;
    while (i < close) {
        const unsigned char kind = value_classes[b[i]];
        if (kind == v_plain) {
            ++i;
            continue;
        }
        if (kind == v_bad) {
            fail(b[i] == '<' ? "'<' in an attribute value" : "invalid character");
            return 0;
        }
        if (kind == v_high) {
            const int n = utf8_sequence(b + i, b + close);
            if (n <= 0) {
                fail("invalid character");
                return 0;
            }
            i += size_t(n);
            continue;
        }
        // Only whitespace and references change the value. A value with valid non-ASCII text but
        // nothing to replace stays a view of the buffer.
        decoded = true;
        value_store_.append(reinterpret_cast<const char*>(b + copied), i - copied);
        if (kind == v_space) {
            // Line ends and tabs read as spaces; a CR LF pair is one line end.
            value_store_.push_back(' ');
            // Example: "a\r\nb" becomes "a b", and "a\tb" also gives "a b".
            i += b[i] == '\r' && i + 1 < close && b[i + 1] == '\n' ? 2 : 1;
        } else {
            // The reference must end before the closing quote; a cut or unknown reference fails
            // the tag.
            const int n = read_reference(b + i, b + close, &value_store_);
            if (n <= 0) {
                fail("malformed reference");
                return 0;
            }
            i += size_t(n);
        }
        copied = i;
    }
    if (decoded) {
        value_store_.append(reinterpret_cast<const char*>(b + copied), close - copied);
        *value = std::string_view(value_store_.data() + store_start, value_store_.size() - store_start);
    } else {
        *value = std::string_view(buffer_.data() + start, close - start);
    }
    return 1;
}

// Searches from the newest binding back, so an inner declaration of a prefix hides an outer one.
// The empty prefix stands for the default namespace.
int xml_reader::bound(std::string_view prefix) const {
    for (size_t k = bindings_.size(); k-- > 0;) {
        if (bindings_[k].prefix == prefix) {
            return int(k);
        }
    }
    return -1;
}

// Refuses declaring the xmlns prefix, binding any prefix to the xmlns namespace, tying xml to
// another namespace or another prefix to the xml one, and an empty value for a prefix. Only the
// default namespace may be set to empty.
bool xml_reader::bind(std::string_view prefix, std::string_view uri) {
    if (prefix == "xmlns" || uri == xmlns_namespace || (prefix == "xml") != (uri == xml_namespace) ||
        (!prefix.empty() && uri.empty())) {
        fail("invalid namespace declaration");
        return false;
    }
    if (bindings_.size() == max_namespaces) {
        static_assert(max_namespaces == 64, "the reason names the bound");
        fail("more than 64 namespace declarations in scope");
        return false;
    }
    // The prefix and URI are copied, because the buffer they came from moves at the next refill
    // while the binding lives until its element closes. depth_ already counts the element, which
    // is pushed before namespaces are resolved, so pop_element drops the binding with it.
    bindings_.push_back(binding{std::string(prefix), std::string(uri), depth_});
    return true;
}

// Resolves the current element's prefix. xml needs no binding, an unprefixed name takes the
// innermost default declaration, and a name with no binding in scope gives an empty view. The
// deferred pop keeps an element's bindings in scope during its end token.
std::string_view xml_reader::namespace_uri() const {
    if (prefix_ == "xml") {
        return xml_namespace;
    }
    const int k = bound(prefix_);
    return k < 0 ? std::string_view() : std::string_view(bindings_[size_t(k)].uri);
}

// Only unprefixed attributes match, and the first match wins. *found, when given, tells a missing
// attribute from an empty value.
std::string_view xml_reader::attribute_value(std::string_view local, bool* found) const {
    for (const attribute& a : attributes()) {
        if (a.prefix.empty() && a.local == local) {
            if (found) {
                *found = true;
            }
            return a.value;
        }
    }
    if (found) {
        *found = false;
    }
    return {};
}

// Scans the name and each attribute. When the buffer ends inside the tag, it sets *again and
// returns none, so next() refills and starts the tag over. All per-tag state is reset at the top,
// which is what makes that restart clean.
xml_reader::token_type xml_reader::read_start_tag(bool* again) {
    if (where_ == where::epilog) {
        return fail("a second root element");
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    size_t i = pos_ + 1;
    size_t prefix_size = 0;
    int r = scan_name(&i, &prefix_size);
    if (r <= 0) {
        *again = r < 0;
        return r < 0 ? none : fail("malformed element name");
    }
    const std::string_view qname(buffer_.data() + pos_ + 1, i - pos_ - 1);
    attribute_count_ = 0;
    // value_store_ holds the decoded values of this tag only. Clearing it lets decode_value
    // reserve room for all of this tag's values again.
    value_store_.clear();
    has_declarations_ = false;
    has_prefixes_ = false;
    bool self_closing = false;
    for (;;) {
        const size_t space_start = i;
        while (is_space(b[i])) {
            ++i;
        }
        if (i >= end_) {
            *again = true;
            return none;
        }
        if (b[i] == '>') {
            break;
        }
        if (b[i] == '/') {
            if (i + 1 >= end_) {
                *again = true;
                return none;
            }
            if (b[i + 1] != '>') {
                return fail("malformed tag");
            }
            self_closing = true;
            ++i;
            break;
        }
        // An attribute needs whitespace before it. In <a x="1"y="2"> the second name follows the
        // quote directly and fails.
        if (i == space_start) {
            return fail("malformed tag");
        }
        const size_t name_start = i;
        size_t attribute_prefix = 0;
        r = scan_name(&i, &attribute_prefix);
        if (r <= 0) {
            *again = r < 0;
            return r < 0 ? none : fail("malformed attribute name");
        }
        const std::string_view name(buffer_.data() + name_start, i - name_start);
        while (is_space(b[i])) {
            ++i;
        }
        if (i >= end_) {
            *again = true;
            return none;
        }
        if (b[i] != '=') {
            return fail("attribute without a value");
        }
        ++i;
        while (is_space(b[i])) {
            ++i;
        }
        if (i >= end_) {
            *again = true;
            return none;
        }
        if (attribute_count_ == max_attributes) {
            static_assert(max_attributes == 256, "the reason names the bound");
            return fail("more than 256 attributes on one element");
        }
        // Filled in place: a record built aside and copied in stalls on its own stores.
        if (attribute_count_ == attribute_store_.size()) {
            attribute_store_.emplace_back();
        }
        // Records are reused from tag to tag, so only as many are ever made as the largest tag
        // needed.
        attribute& a = attribute_store_[attribute_count_++];
        a.namespace_uri = std::string_view();
        // a.value is either a view into the buffer or one into value_store_, depending on whether
        // anything had to be decoded.
        r = scan_value(&i, &a.value);
        if (r <= 0) {
            *again = r < 0;
            return r < 0 ? none : invalid;
        }
        split_qname(name, attribute_prefix, &a.prefix, &a.local);
        // xml: attributes get their namespace at once. Any other prefix, and any declaration,
        // sends the tag through resolve_namespaces.
        if (attribute_prefix) {
            if (a.prefix == "xml") {
                a.namespace_uri = xml_namespace;
            } else {
                has_declarations_ = has_declarations_ || a.prefix == "xmlns";
                has_prefixes_ = true;
            }
        } else {
            has_declarations_ = has_declarations_ || (name.size() == 5 && name == "xmlns");
        }
    }
    // Two attributes, the usual most, are compared in place.
    if (attribute_count_ == 2) {
        const attribute& x = attribute_store_[0];
        const attribute& y = attribute_store_[1];
        if (x.local.size() == y.local.size() && x.prefix.size() == y.prefix.size() && x.local == y.local &&
            x.prefix == y.prefix) {
            return fail("duplicate attribute");
        }
    } else if (attribute_count_ > 2 && has_duplicates()) {
        return fail("duplicate attribute");
    }
    // Nesting is limited to max_depth, which also bounds the name stack's index arrays.
    if (depth_ >= max_depth) {
        return fail("elements nested too deeply");
    }
    push_element(qname, prefix_size);
    where_ = where::content;
    split_qname(qname, prefix_size, &prefix_, &local_);
    // Tags without prefixes or declarations skip namespace work entirely. An unprefixed element is
    // resolved through bound() only when namespace_uri() is asked.
    if (has_declarations_ || has_prefixes_ || prefix_size) {
        if (resolve_namespaces(qname, prefix_size) == invalid) {
            return invalid;
        }
    }
    // A self-closing tag delivers its end token on the next call, through pending_end.
    if (self_closing) {
        flags_ |= pending_end;
    }
    pos_ = i + 1;
    return token_ = start_element;
}

bool xml_reader::has_duplicates() const {
    // Compares qualified names. Prefix and local part come from one name in the buffer, so prefix,
    // colon and local part form a single contiguous view, such as "x:v".
    const auto qualified = [](const attribute& a) {
        return a.prefix.empty() ? a.local
                                : std::string_view(a.prefix.data(), a.prefix.size() + 1 + a.local.size());
    };
    const std::span<const attribute> all = attributes();
    const size_t count = all.size();
    // Up to 16 attributes are compared pair by pair, at most 120 comparisons. Larger sets are
    // sorted and checked for equal neighbours.
    if (count <= 16) {
        for (size_t x = 0; x < count; ++x) {
            const std::string_view nx = qualified(all[x]);
            for (size_t y = x + 1; y < count; ++y) {
                const std::string_view ny = qualified(all[y]);
                if (nx.size() == ny.size() && nx[0] == ny[0] && nx == ny) {
                    return true;
                }
            }
        }
        return false;
    }
    std::vector<std::string_view> names;
    names.reserve(count);
    for (const attribute& a : all) {
        names.push_back(qualified(a));
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// Off the common path: binds the namespaces a tag declares (its declarations are no attributes of it),
// checks that every prefix is bound, and gives prefixed attributes their namespace.
xml_reader::token_type xml_reader::resolve_namespaces(std::string_view qname, size_t prefix_size) {
    if (has_declarations_) {
        // Declarations are bound in attribute order and removed from the list, with the kept
        // attributes moving down in place. Every binding exists before the element's own prefix is
        // checked, so <p:a xmlns:p="u"> is accepted.
        size_t kept = 0;
        for (size_t k = 0; k < attribute_count_; ++k) {
            const attribute a = attribute_store_[k];
            if (a.prefix.empty() && a.local == "xmlns") {
                if (!bind({}, a.value)) {
                    return invalid;
                }
            } else if (a.prefix == "xmlns") {
                if (!bind(a.local, a.value)) {
                    return invalid;
                }
            } else {
                attribute_store_[kept++] = a;
            }
        }
        attribute_count_ = kept;
    }
    const std::string_view prefix = qname.substr(0, prefix_size);
    if (prefix_size && prefix != "xml" && (prefix == "xmlns" || bound(prefix) < 0)) {
        return fail("undeclared namespace prefix");
    }
    for (size_t k = 0; k < attribute_count_; ++k) {
        attribute& a = attribute_store_[k];
        if (a.prefix.empty() || a.prefix == "xml") {
            continue;
        }
        const int bound_at = bound(a.prefix);
        if (bound_at < 0) {
            return fail("undeclared namespace prefix");
        }
        // The view points into the binding's string. All of this tag's bindings were made above,
        // so no later push_back in this tag can move it.
        a.namespace_uri = bindings_[size_t(bound_at)].uri;
        // Two prefixes for one namespace do not make two attributes.
        for (size_t other = 0; other < k; ++other) {
            const attribute& o = attribute_store_[other];
            // Only prefixed attributes are compared, since unprefixed ones have no namespace.
            // Example: with xmlns:a="u" and xmlns:b="u", a:x and b:x on one tag fail, while x and
            // a:x do not.
            if (!o.prefix.empty() && o.local == a.local && o.namespace_uri == a.namespace_uri) {
                return fail("duplicate attribute");
            }
        }
    }
    return start_element;
}

// Takes the end tag of the innermost open element. The name must repeat the start tag's qualified
// name, and only whitespace may stand before '>'.
xml_reader::token_type xml_reader::read_end_tag(bool* again) {
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    if (depth_ == 0) {
        return fail("end tag without a start tag");
    }
    const size_t top = name_start_[size_t(depth_)];
    const size_t size = names_size_ - top;
    const size_t prefix_size = name_prefix_[size_t(depth_)];
    size_t i = pos_ + 2;
    // The usual end tag repeats the open name and closes at once.
    if (i + size < end_ && b[i + size] == '>' && same_bytes(buffer_.data() + i, names_.data() + top, size)) {
        i += size;
    } else {
        size_t scanned_prefix = 0;
        const int r = scan_name(&i, &scanned_prefix);
        if (r <= 0) {
            *again = r < 0;
            return r < 0 ? none : fail("malformed end tag");
        }
        while (is_space(b[i])) {
            ++i;
        }
        if (i >= end_) {
            *again = true;
            return none;
        }
        if (b[i] != '>') {
            return fail("malformed end tag");
        }
        const std::string_view qname(buffer_.data() + pos_ + 2, i - pos_ - 2);
        // The whitespace skipped above is trimmed before comparing, so "</row >" matches an open
        // row.
        const size_t name_end = qname.find_last_not_of(" \t\r\n") + 1;
        if (name_end != size || !same_bytes(qname.data(), names_.data() + top, size)) {
            return fail("end tag does not match its start tag");
        }
    }
    // Prefix and local part are taken from the end tag itself, split at the colon position
    // recorded for the start tag.
    split_qname(std::string_view(buffer_.data() + pos_ + 2, size), prefix_size, &prefix_, &local_);
    attribute_count_ = 0;
    pos_ = i + 1;
    // The pop waits for the next call, so the depth, the name stack and the namespace bindings
    // still describe this element while its end token is current.
    flags_ |= pop_pending;
    return token_ = end_element;
}

// Returns one run of character data, ending at the next '<' or where the buffer ends inside a
// character, a reference, a CR or a ']]' test. A long text can therefore arrive as several
// characters tokens, which a caller wanting the whole text must join.
xml_reader::token_type xml_reader::read_text() {
    for (;;) {
        // At least max_reference bytes are kept ahead, so a reference is normally whole in the
        // buffer and need_more stays rare.
        if (!eof_ && end_ - pos_ < max_reference) {
            fill(end_ - pos_ + chunk_size);
            if (source_failed_) {
                return invalid;
            }
        }
        const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
        const size_t start = pos_;
        const size_t end = end_;
        // Before and after the root only whitespace may appear, and it is skipped without
        // producing a token.
        if (where_ != where::content) {
            size_t i = start;
            while (i < end && is_space(b[i])) {
                ++i;
            }
            if (i < end && b[i] != '<') {
                return fail("text outside the root element");
            }
            pos_ = i;
            return none;
        }
        size_t i = start;
        size_t copied = start;
        bool decoded = false;
        bool need_more = false;
        while (i < end) {
            const unsigned char kind = text_classes[b[i]];
            if (kind == t_plain) {
                ++i;
                continue;
            }
            if (kind == t_lt) {
                break;
            }
            if (kind == t_bad) {
                return fail("invalid character");
            }
            if (kind == t_high) {
                const int n = utf8_sequence(b + i, b + end);
                if (n == 0 || (n < 0 && eof_)) {
                    return fail("invalid character");
                }
                if (n < 0) {
                    need_more = true;
                    break;
                }
                i += size_t(n);
                continue;
            }
            // A ']' is an error only as the start of "]]>", so the two following bytes are made
            // available before deciding.
            if (kind == t_bracket) {
                if (i + 2 >= end && !eof_) {
                    need_more = true;
                    break;
                }
                if (i + 2 < end && b[i + 1] == ']' && b[i + 2] == '>') {
                    return fail("']]>' in text");
                }
                ++i;
                continue;
            }
            // Each CR becomes LF, and a CR LF pair becomes one LF, so "a\r\nb" reads as "a\nb". A
            // CR at the buffer end waits for the next byte, so that a split pair is not counted as
            // two line ends.
            if (kind == t_cr) {
                if (i + 1 >= end && !eof_) {
                    need_more = true;
                    break;
                }
                // text_store_ is cleared only when this run first needs a change, so a run that
                // needs no decoding leaves it untouched.
                if (!decoded) {
                    decoded = true;
                    text_store_.clear();
                }
                text_store_.append(reinterpret_cast<const char*>(b + copied), i - copied);
                text_store_.push_back('\n');
                i += i + 1 < end && b[i + 1] == '\n' ? 2 : 1;
                copied = i;
                continue;
            }
            // An entity or character reference.
            std::string decoded_char;
            // Example: "a&lt;b" yields "a<b". A reference cut by the buffer end waits for more
            // input unless the data has ended.
            const int n = read_reference(b + i, b + end, &decoded_char);
            if (n == 0 || (n < 0 && eof_)) {
                return fail("malformed reference");
            }
            if (n < 0) {
                need_more = true;
                break;
            }
            if (!decoded) {
                decoded = true;
                text_store_.clear();
            }
            text_store_.append(reinterpret_cast<const char*>(b + copied), i - copied);
            text_store_.append(decoded_char);
            i += size_t(n);
            copied = i;
        }
        // More input is fetched only when nothing at all could be read. Otherwise the part read so
        // far is returned, and the cut piece starts the next call.
        if (i == start && need_more) {
            if (!more()) {
                return source_failed_ ? invalid : fail("unexpected end of the part");
            }
            continue;
        }
        if (decoded) {
            text_store_.append(reinterpret_cast<const char*>(b + copied), i - copied);
            // The decoded text stays in text_store_ until the next text token that uses the store.
            text_ = text_store_;
        } else {
            text_ = std::string_view(buffer_.data() + start, i - start);
        }
        pos_ = i;
        if (text_.empty()) {
            return none;
        }
        return token_ = characters;
    }
}

// A CDATA section becomes ordinary characters. Its content is checked for valid characters and CR
// is normalized, but '<', '&' and ']' stay literal. The whole section must be in the buffer,
// refilling as needed, and an empty section yields no token.
xml_reader::token_type xml_reader::read_cdata() {
    if (where_ != where::content) {
        return fail("text outside the root element");
    }
    size_t at = 0;
    if (!find_terminator("]]>", pos_ + 9, &at)) {
        return invalid;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    const size_t start = pos_ + 9;
    text_store_.clear();
    size_t copied = start;
    bool decoded = false;
    for (size_t i = start; i < at;) {
        const unsigned char kind = text_classes[b[i]];
        if (kind == t_bad) {
            return fail("invalid character");
        }
        if (kind == t_high) {
            const int n = utf8_sequence(b + i, b + at);
            if (n <= 0) {
                return fail("invalid character");
            }
            i += size_t(n);
        } else if (kind == t_cr) {
            decoded = true;
            text_store_.append(reinterpret_cast<const char*>(b + copied), i - copied);
            text_store_.push_back('\n');
            i += i + 1 < at && b[i + 1] == '\n' ? 2 : 1;
            copied = i;
        } else {
            ++i;
        }
    }
    if (decoded) {
        text_store_.append(reinterpret_cast<const char*>(b + copied), at - copied);
        text_ = text_store_;
    } else {
        text_ = std::string_view(buffer_.data() + start, at - start);
    }
    pos_ = at + 3;
    if (text_.empty()) {
        return none;
    }
    return token_ = characters;
}

// XML forbids "--" inside a comment, so the first "--" after "<!--" must be followed by '>'.
// Example: "<!-- a -- b -->" fails at its first pair. No token is produced.
bool xml_reader::skip_comment() {
    size_t at = 0;
    if (!find_terminator("--", pos_ + 4, &at)) {
        return false;
    }
    // The byte after "--" may still be unread. The position is kept relative to pos_ across
    // refills, which compact the buffer.
    while (at + 2 >= end_ && !eof_) {
        const size_t relative = at - pos_;
        if (!more() && source_failed_) {
            return false;
        }
        at = pos_ + relative;
    }
    if (at + 2 >= end_ || buffer_[at + 2] != '>') {
        fail("'--' inside a comment");
        return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    // The comment's content is only validated, never returned.
    for (size_t i = pos_ + 4; i < at;) {
        if (b[i] >= 0x80) {
            const int n = utf8_sequence(b + i, b + at);
            if (n <= 0) {
                fail("invalid character");
                return false;
            }
            i += size_t(n);
        } else {
            if (text_classes[b[i]] == t_bad) {
                fail("invalid character");
                return false;
            }
            ++i;
        }
    }
    pos_ = at + 3;
    return true;
}

// Checks the target name and validates the content, then skips the instruction without producing a
// token. The target may not contain a colon or be "xml" in any case, which also refuses a
// declaration that is not at the start. After the target comes whitespace or the end of the
// instruction.
bool xml_reader::skip_processing_instruction() {
    size_t at = 0;
    if (!find_terminator("?>", pos_ + 2, &at)) {
        return false;
    }
    size_t i = pos_ + 2;
    size_t prefix_size = 0;
    if (scan_name(&i, &prefix_size) != 1 || i > at || prefix_size != 0 ||
        equals_ignoring_case(std::string_view(buffer_.data() + pos_ + 2, i - pos_ - 2), "xml") ||
        (i < at && !is_space(static_cast<unsigned char>(buffer_[i])))) {
        fail("malformed processing instruction");
        return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data());
    while (i < at) {
        if (b[i] >= 0x80) {
            const int n = utf8_sequence(b + i, b + at);
            if (n <= 0) {
                fail("invalid character");
                return false;
            }
            i += size_t(n);
        } else {
            if (text_classes[b[i]] == t_bad) {
                fail("invalid character");
                return false;
            }
            ++i;
        }
    }
    pos_ = at + 2;
    return true;
}

}  // namespace QXlsx::detail
