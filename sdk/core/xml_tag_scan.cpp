#include "sdk/core/xml_tag_scan.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>

namespace fzm::xml_file {

namespace {

// An XML declaration is a few dozen characters; the start of a text is held back no longer than this.
constexpr qsizetype longest_declaration = 1024;

QString tr(const char* text) {
    return QCoreApplication::translate("fzm::xml_file", text);
}

bool is_space(char32_t unit) {
    return unit == ' ' || unit == '\t' || unit == '\n' || unit == '\r';
}

// The units of the start of a text, as the reader will decode them.
struct head_units {
    const uchar* data = nullptr;
    qsizetype size = 0;  // in units
    int unit_size = 1;
    bool big_endian = false;

    char32_t at(qsizetype k) const {
        const uchar* p = data + k * unit_size;
        char32_t unit = 0;
        for (int b = 0; b < unit_size; ++b) {
            unit = (unit << 8) | p[big_endian ? b : unit_size - 1 - b];
        }
        return unit;
    }
};

// Whether the character is one the scan or the reader may take for markup or part of it: a printable
// ASCII character or a blank.
bool markup_character(char16_t c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
}

// Whether the reader decodes text declared in that encoding through the system's converters one byte a
// character, every printable ASCII byte and blank the character it is and no other byte one of them: the
// markup is then bytes of its own, as in UTF-8. The other control bytes may decode to other controls (code
// page 866 rotates 0x1A, 0x1C and 0x7F), which are no markup. Only encodings known to be so are taken, among
// them the Cyrillic ones editors save in, and their converter is checked as well; the check alone would pass
// a stateful one such as ISO-2022-JP, which turns runs of ASCII bytes into other characters.
bool ascii_single_byte(const QString& name) {
    static const QRegularExpression known(
        QStringLiteral("^(windows-125[0-8]|cp125[0-8]|iso[-_]?8859-([1-9]|1[0-6])|koi8-[ru]|(cp|ibm)866|"
                       "(us-)?ascii)$"),
        QRegularExpression::CaseInsensitiveOption);
    if (!known.match(name).hasMatch()) {
        return false;
    }
    QStringDecoder decoder(name.toLatin1().constData());
    if (!decoder.isValid()) {
        return false;
    }
    QByteArray every(256, '\0');
    for (int b = 0; b < 256; ++b) {
        every[b] = char(b);
    }
    const QString text = decoder.decode(every);
    if (text.size() != 256) {
        return false;
    }
    for (int b = 0; b < 256; ++b) {
        const char16_t c = text.at(b).unicode();
        if (markup_character(char16_t(b)) ? c != b : markup_character(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

tag_scan::tag_scan(int max_attributes) : max_attributes_(max_attributes) {}

bool tag_scan::refuse(const QString& reason) {
    reason_ = reason;
    head_.clear();
    return false;
}

bool tag_scan::feed(QByteArrayView bytes) {
    if (refused()) {
        return false;
    }
    if (settled_) {
        return scan(reinterpret_cast<const uchar*>(bytes.data()), bytes.size());
    }
    head_.append(bytes);
    if (!settle(false)) {
        return false;
    }
    if (!settled_) {
        return true;
    }
    const QByteArray head = std::exchange(head_, QByteArray());
    return scan(reinterpret_cast<const uchar*>(head.constData()), head.size());
}

bool tag_scan::finish() {
    if (refused()) {
        return false;
    }
    if (settled_) {
        return true;
    }
    if (!settle(true)) {
        return false;
    }
    const QByteArray head = std::exchange(head_, QByteArray());
    return scan(reinterpret_cast<const uchar*>(head.constData()), head.size());
}

// Finds the units the reader will decode the text in, as it does: from a byte order mark or the first
// character '<' in the first four bytes, else UTF-8; then from the declaration's encoding, which the
// reader takes over. An encoding whose markup characters are not single units of their own is refused.
bool tag_scan::settle(bool at_end) {
    if (head_.size() < 4 && !at_end) {
        return true;
    }
    const std::optional<QStringConverter::Encoding> detected =
        QStringConverter::encodingForData(head_, char16_t('<'));
    qsizetype mark = 0;  // the byte order mark's length
    const auto starts = [this](QByteArrayView bytes) { return head_.startsWith(bytes); };
    switch (detected.value_or(QStringConverter::Utf8)) {
        case QStringConverter::Utf16LE:
            unit_size_ = 2;
            mark = starts("\xFF\xFE") ? 2 : 0;
            break;
        case QStringConverter::Utf16BE:
            unit_size_ = 2;
            big_endian_ = true;
            mark = starts("\xFE\xFF") ? 2 : 0;
            break;
        case QStringConverter::Utf32LE:
            unit_size_ = 4;
            mark = starts(QByteArrayView("\xFF\xFE\0\0", 4)) ? 4 : 0;
            break;
        case QStringConverter::Utf32BE:
            unit_size_ = 4;
            big_endian_ = true;
            mark = starts(QByteArrayView("\0\0\xFE\xFF", 4)) ? 4 : 0;
            break;
        default:
            mark = starts("\xEF\xBB\xBF") ? 3 : 0;
            break;
    }
    const head_units units{reinterpret_cast<const uchar*>(head_.constData()) + mark,
                           (head_.size() - mark) / unit_size_, unit_size_, big_endian_};
    // The declaration: "<?xml" and a blank at the very start.
    static constexpr char opening[] = "<?xml";
    for (qsizetype k = 0; k < 6; ++k) {
        if (k == units.size) {
            if (at_end) {
                break;
            }
            return true;  // too little yet to tell
        }
        const char32_t unit = units.at(k);
        if (k < 5 ? unit != char32_t(opening[k]) : !is_space(unit)) {
            settled_ = true;  // no declaration: the units found stand
            return true;
        }
    }
    qsizetype close = -1;
    for (qsizetype k = 6; k + 1 < units.size && close < 0; ++k) {
        if (units.at(k) == '?' && units.at(k + 1) == '>') {
            close = k;
        }
    }
    if (close < 0) {
        if (units.size > longest_declaration) {
            return refuse(tr("The XML declaration is longer than %1 characters.").arg(longest_declaration));
        }
        if (!at_end) {
            return true;
        }
        settled_ = true;  // a declaration without its end: the reader refuses the text
        return true;
    }
    // Its pseudo-attributes, as the reader takes them: name = "value" or 'value'.
    QString encoding;
    bool named = false;
    for (qsizetype k = 5; k < close;) {
        while (k < close && is_space(units.at(k))) {
            ++k;
        }
        if (k == close) {
            break;
        }
        const qsizetype name_start = k;
        while (k < close && units.at(k) < 0x80 &&
               (QChar::isLetterOrNumber(units.at(k)) || units.at(k) == '-' || units.at(k) == '_' ||
                units.at(k) == '.' || units.at(k) == ':')) {
            ++k;
        }
        QString name;
        for (qsizetype n = name_start; n < k; ++n) {
            name += QChar(char16_t(units.at(n)));
        }
        while (k < close && is_space(units.at(k))) {
            ++k;
        }
        if (name.isEmpty() || k == close || units.at(k) != '=') {
            return refuse(tr("The XML declaration is malformed."));
        }
        ++k;
        while (k < close && is_space(units.at(k))) {
            ++k;
        }
        if (k == close || (units.at(k) != '"' && units.at(k) != '\'')) {
            return refuse(tr("The XML declaration is malformed."));
        }
        const char32_t quote = units.at(k++);
        QString value;
        while (k < close && units.at(k) != quote) {
            if (units.at(k) >= 0x80) {
                return refuse(tr("The XML declaration is malformed."));
            }
            value += QChar(char16_t(units.at(k++)));
        }
        if (k == close) {
            return refuse(tr("The XML declaration is malformed."));
        }
        ++k;
        if (name == QLatin1String("encoding")) {
            if (named) {
                return refuse(tr("The XML declaration is malformed."));
            }
            named = true;
            encoding = value;
        }
    }
    if (named) {
        const std::optional<QStringConverter::Encoding> declared =
            QStringConverter::encodingForName(encoding.toLatin1().constData());
        if (!declared && ascii_single_byte(encoding)) {
            if (unit_size_ != 1 || mark != 0) {
                return refuse(
                    tr("The text declares the encoding %1 but is not written in it.").arg(encoding));
            }
            settled_ = true;
            return true;
        }
        if (!declared || *declared == QStringConverter::System) {
            return refuse(tr("The text is in the encoding %1, which is not read.").arg(encoding));
        }
        bool fits = false;
        switch (*declared) {
            case QStringConverter::Utf8:
                fits = unit_size_ == 1 && (mark == 0 || mark == 3);
                break;
            case QStringConverter::Latin1:
                fits = unit_size_ == 1 && mark == 0;
                break;
            case QStringConverter::Utf16:
                fits = unit_size_ == 2 && mark != 0;  // without a mark the decoder would guess the order
                break;
            case QStringConverter::Utf16LE:
                fits = unit_size_ == 2 && !big_endian_;
                break;
            case QStringConverter::Utf16BE:
                fits = unit_size_ == 2 && big_endian_;
                break;
            case QStringConverter::Utf32:
                fits = unit_size_ == 4 && mark != 0;
                break;
            case QStringConverter::Utf32LE:
                fits = unit_size_ == 4 && !big_endian_;
                break;
            case QStringConverter::Utf32BE:
                fits = unit_size_ == 4 && big_endian_;
                break;
            default:
                break;
        }
        if (!fits) {
            return refuse(tr("The text declares the encoding %1 but is not written in it.").arg(encoding));
        }
    }
    settled_ = true;
    return true;
}

bool tag_scan::scan(const uchar* data, qsizetype size) {
    switch (unit_size_) {
        case 2:
            return big_endian_ ? scan_units<2, true>(data, size) : scan_units<2, false>(data, size);
        case 4:
            return big_endian_ ? scan_units<4, true>(data, size) : scan_units<4, false>(data, size);
        default:
            return scan_units<1, false>(data, size);
    }
}

template <int unit_size, bool big_endian>
bool tag_scan::scan_units(const uchar* data, qsizetype size) {
    if constexpr (unit_size == 1) {
        // Texts and values are passed over in wide steps: they make most of a file.
        const auto* p = data;
        const auto* end = data + size;
        while (p < end) {
            if (state_ == state::text || state_ == state::value) {
                const auto* stop = static_cast<const uchar*>(
                    std::memchr(p, state_ == state::text ? '<' : int(quote_), size_t(end - p)));
                const auto* until = stop ? stop : end;
                line_ += std::count(p, until, uchar('\n'));
                if (!stop) {
                    return true;
                }
                state_ = state_ == state::text ? state::markup : state::start_tag;
                p = stop + 1;
                continue;
            }
            if (!step(*p++)) {
                return false;
            }
        }
        return true;
    } else {
        const auto unit_of = [](const uchar* p) {
            char32_t unit = 0;
            for (int b = 0; b < unit_size; ++b) {
                unit = (unit << 8) | p[big_endian ? b : unit_size - 1 - b];
            }
            return unit;
        };
        qsizetype i = 0;
        if (!partial_.isEmpty()) {
            const qsizetype taken = std::min<qsizetype>(unit_size - partial_.size(), size);
            partial_.append(reinterpret_cast<const char*>(data), taken);
            i = taken;
            if (partial_.size() < unit_size) {
                return true;
            }
            const char32_t unit = unit_of(reinterpret_cast<const uchar*>(partial_.constData()));
            partial_.clear();
            if (!step(unit)) {
                return false;
            }
        }
        for (; i + unit_size <= size; i += unit_size) {
            if (!step(unit_of(data + i))) {
                return false;
            }
        }
        partial_.append(reinterpret_cast<const char*>(data + i), size - i);
        return true;
    }
}

bool tag_scan::step(char32_t unit) {
    if (unit == '\n') {
        ++line_;
    }
    switch (state_) {
        case state::text:
            if (unit == '<') {
                state_ = state::markup;
            }
            return true;
        case state::markup:
            if (unit == '/') {
                state_ = state::end_tag;
            } else if (unit == '!') {
                state_ = state::bang;
            } else if (unit == '?') {
                state_ = state::instruction;
                run_ = 0;
            } else {
                state_ = unit == '>' ? state::text : state::start_tag;
                attributes_ = 0;
            }
            return true;
        case state::start_tag:
            if (unit == '"' || unit == '\'') {
                quote_ = unit;
                state_ = state::value;
            } else if (unit == '=') {
                if (++attributes_ > max_attributes_) {
                    return refuse(tr("An element at line %1 holds more than %2 attributes.")
                                      .arg(line_)
                                      .arg(max_attributes_));
                }
            } else if (unit == '>') {
                state_ = state::text;
            } else if (unit == '<') {
                state_ = state::markup;  // the reader refuses the tag
            }
            return true;
        case state::value:
            if (unit == quote_) {
                state_ = state::start_tag;
            }
            return true;
        case state::end_tag:
            if (unit == '>') {
                state_ = state::text;
            }
            return true;
        case state::bang:
            if (unit == '-') {
                state_ = state::comment_open;
            } else if (unit == '[') {
                state_ = state::cdata_open;
                run_ = 0;
            } else if (unit == 'D') {
                return refuse(
                    tr("The text declares a document type (line %1), which is not read.").arg(line_));
            } else {
                state_ = state::end_tag;  // markup the reader refuses
            }
            return true;
        case state::comment_open:
            state_ = unit == '-' ? state::comment : state::end_tag;
            run_ = 0;
            return true;
        case state::cdata_open: {
            static constexpr char keyword[] = "CDATA[";
            if (unit != char32_t(keyword[run_])) {
                state_ = state::end_tag;
            } else if (++run_ == 6) {
                state_ = state::cdata;
                run_ = 0;
            }
            return true;
        }
        case state::comment:
        case state::cdata:
            // Ends at the first "-->" or "]]>".
            if (unit == (state_ == state::comment ? '-' : ']')) {
                ++run_;
            } else {
                if (unit == '>' && run_ >= 2) {
                    state_ = state::text;
                }
                run_ = 0;
            }
            return true;
        case state::instruction:
            if (unit == '>' && run_ != 0) {
                state_ = state::text;
            }
            run_ = unit == '?' ? 1 : 0;
            return true;
    }
    return true;
}

}  // namespace fzm::xml_file
