#include "qxlsx/text_rules.h"

#include <charconv>

namespace QXlsx::detail {

namespace {

bool is_hex(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Whether an escape "_xHHHH_" starts at i; its code in *code.
bool escape_at(const QString& text, qsizetype i, char16_t* code) {
    if (i + 7 > text.size() || text[i] != u'_' || text[i + 1] != u'x' || text[i + 6] != u'_') {
        return false;
    }
    char16_t value = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const char16_t c = text[k].unicode();
        if (!is_hex(c)) {
            return false;
        }
        value = char16_t(value * 16 + (c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10));
    }
    *code = value;
    return true;
}

bool is_xml_char(const QString& text, qsizetype i) {
    const char16_t c = text[i].unicode();
    if (c < 0x20) {
        return c == 0x9 || c == 0xA || c == 0xD;
    }
    if (QChar::isHighSurrogate(c)) {
        return i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
    }
    if (QChar::isLowSurrogate(c)) {
        return i > 0 && QChar::isHighSurrogate(text[i - 1].unicode());
    }
    return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

bool is_xml_text(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!is_xml_char(text, i)) {
            return false;
        }
    }
    return true;
}

bool is_valid_sheet_name(const QString& name) {
    if (name.isEmpty() || name.size() > 31 || !is_xml_text(name) || name.startsWith(u'\'') ||
        name.endsWith(u'\'')) {
        return false;
    }
    for (const QChar c : name) {
        if (c == u':' || c == u'\\' || c == u'/' || c == u'?' || c == u'*' || c == u'[' || c == u']' ||
            c.unicode() < 0x20) {
            return false;
        }
    }
    return true;
}

QString decode_escapes(const QString& text) {
    qsizetype i = text.indexOf(QLatin1String("_x"));
    if (i < 0) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (; i >= 0; i = text.indexOf(QLatin1String("_x"), i)) {
        char16_t code = 0;
        if (!escape_at(text, i, &code)) {
            ++i;
            continue;
        }
        out.append(QStringView(text).mid(copied, i - copied));
        out.append(QChar(code));
        i += 7;
        copied = i;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

QString encode_escapes(const QString& text) {
    QString out;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t code = 0;
        const bool foreign = !is_xml_char(text, i);
        if (!foreign && !escape_at(text, i, &code)) {
            continue;
        }
        if (out.isEmpty()) {
            out.reserve(text.size() + 16);
        }
        out.append(QStringView(text).mid(copied, i - copied));
        // A literal escape keeps its text once its underscore is escaped itself.
        const char16_t escaped = foreign ? text[i].unicode() : u'_';
        out.append(QLatin1String("_x") + QString::number(escaped, 16).toUpper().rightJustified(4, u'0') +
                   QLatin1Char('_'));
        copied = i + 1;
    }
    if (copied == 0) {
        return text;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

bool read_number(std::string_view text, double* value) {
    // A plain decimal of at most 15 digits is an integer that a double holds exactly, scaled by a power of
    // ten that it holds exactly too; one division then rounds correctly, as the slow way does.
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p < end && *p == '-';
    p += negative ? 1 : 0;
    // Digits past the fifteenth are counted but no longer added up: the sum is then not used.
    constexpr size_t max_exact_digits = 15;
    quint64 mantissa = 0;
    size_t digits = 0;
    for (; p < end && unsigned(*p - '0') < 10; ++p) {
        if (++digits <= max_exact_digits) {
            mantissa = mantissa * 10 + unsigned(*p - '0');
        }
    }
    size_t fraction = 0;
    if (p < end && *p == '.') {
        const char* const point = ++p;
        for (; p < end && unsigned(*p - '0') < 10; ++p) {
            if (++digits <= max_exact_digits) {
                mantissa = mantissa * 10 + unsigned(*p - '0');
            }
        }
        fraction = size_t(p - point);
    }
    if (p == end && digits > 0 && digits <= max_exact_digits) {
        const double magnitude = fraction > 0 ? double(mantissa) / powers[fraction] : double(mantissa);
        *value = negative ? -magnitude : magnitude;
        return true;
    }
    if (p == end && digits > 0) {
        // A plain decimal with more digits: correctly rounded, as the slow way rounds it.
        const auto [stop, error] = std::from_chars(text.data(), end, *value);
        if (error == std::errc() && stop == end) {
            return true;
        }
    }
    // Other plain numbers (exponents, long digit runs) are read here; anything else (spaces, signs, "inf")
    // goes the slow way, so the result is always the one QString::toDouble gives.
    const bool plain = !text.empty() && (text.front() == '-' || text.front() == '.' ||
                                         (text.front() >= '0' && text.front() <= '9'));
    if (plain) {
        bool only_number_chars = true;
        for (const char c : text) {
            if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
                only_number_chars = false;
                break;
            }
        }
        if (only_number_chars) {
            const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
            if (error == std::errc() && stop == text.data() + text.size()) {
                return true;
            }
        }
    }
    bool ok = false;
    *value = QString::fromUtf8(text.data(), qsizetype(text.size())).toDouble(&ok);
    return ok;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace QXlsx::detail
