#include "sdk/core/json_text.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QIODevice>

#include <charconv>
#include <cmath>

namespace fzm::json_text {

namespace {

// Text is handed to the device in pieces of about this size.
constexpr qsizetype flush_bytes = 1 << 20;

class writer final {
public:
    writer(QIODevice& device, bool indented) : device_(device), indented_(indented) {
        text_.reserve(flush_bytes + 4096);
    }

    bool object(const QCborMap& map, int level) {
        if (map.isEmpty()) {
            text_.append(indented_ ? "{\n" : "{");
            indent(level);
            text_.append('}');
            return spill();
        }
        text_.append(indented_ ? "{\n" : "{");
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first) {
                text_.append(indented_ ? ",\n" : ",");
            }
            first = false;
            indent(level + 1);
            string(it.key().toString());
            text_.append(indented_ ? ": " : ":");
            if (!value(it.value(), level + 1)) {
                return false;
            }
        }
        if (indented_) {
            text_.append('\n');
        }
        indent(level);
        text_.append('}');
        return spill();
    }

    bool array(const QCborArray& list, int level) {
        text_.append(indented_ ? "[\n" : "[");
        bool first = true;
        for (const QCborValue& item : list) {
            if (!first) {
                text_.append(indented_ ? ",\n" : ",");
            }
            first = false;
            indent(level + 1);
            if (!value(item, level + 1)) {
                return false;
            }
        }
        if (indented_ && !list.isEmpty()) {
            text_.append('\n');
        }
        indent(level);
        text_.append(']');
        return spill();
    }

    bool finish() {
        if (indented_) {
            text_.append('\n');
        }
        return flush();
    }

private:
    bool value(const QCborValue& v, int level) {
        switch (v.type()) {
            case QCborValue::Map:
                return object(v.toMap(), level);
            case QCborValue::Array:
                return array(v.toArray(), level);
            case QCborValue::Integer: {
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, v.toInteger()).ptr;
                text_.append(digits, end - digits);
                break;
            }
            case QCborValue::Double:
                number(v.toDouble());
                break;
            case QCborValue::String:
                string(v.toString());
                break;
            case QCborValue::True:
                text_.append("true");
                break;
            case QCborValue::False:
                text_.append("false");
                break;
            default:
                text_.append("null");
                break;
        }
        return spill();
    }

    void number(double d) {
        if (!std::isfinite(d)) {
            text_.append("null");  // as Qt writes what JSON cannot hold
            return;
        }
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, d).ptr;
        text_.append(digits, end - digits);
    }

    // Escaped as Qt escapes it: quote, backslash and the control characters, and a surrogate without
    // its pair, which UTF-8 cannot carry; everything else goes as UTF-8.
    void string(const QString& s) {
        static const char hex[] = "0123456789abcdef";
        text_.append('"');
        const QChar* chars = s.constData();
        const qsizetype n = s.size();
        qsizetype plain_from = 0;
        const auto flush_plain = [&](qsizetype to) {
            if (to > plain_from) {
                text_.append(QStringView(chars + plain_from, to - plain_from).toUtf8());
            }
        };
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = chars[i].unicode();
            const char* escape = nullptr;
            switch (c) {
                case u'"':
                    escape = "\\\"";
                    break;
                case u'\\':
                    escape = "\\\\";
                    break;
                case u'\b':
                    escape = "\\b";
                    break;
                case u'\f':
                    escape = "\\f";
                    break;
                case u'\n':
                    escape = "\\n";
                    break;
                case u'\r':
                    escape = "\\r";
                    break;
                case u'\t':
                    escape = "\\t";
                    break;
                default:
                    break;
            }
            bool lone = false;
            if (QChar::isHighSurrogate(c)) {
                if (i + 1 < n && QChar::isLowSurrogate(chars[i + 1].unicode())) {
                    ++i;  // a pair: plain text
                    continue;
                }
                lone = true;
            } else if (QChar::isLowSurrogate(c)) {
                lone = true;
            }
            if (!escape && c >= 0x20 && !lone) {
                continue;
            }
            flush_plain(i);
            plain_from = i + 1;
            if (escape) {
                text_.append(escape);
            } else {
                const char code[] = {
                    '\\', 'u', hex[(c >> 12) & 0xf], hex[(c >> 8) & 0xf], hex[(c >> 4) & 0xf], hex[c & 0xf]};
                text_.append(code, sizeof code);
            }
        }
        flush_plain(n);
        text_.append('"');
    }

    void indent(int level) {
        if (indented_) {
            text_.append(QByteArray(4 * level, ' '));
        }
    }

    bool spill() { return text_.size() < flush_bytes || flush(); }

    bool flush() {
        if (!text_.isEmpty() && device_.write(text_) != text_.size()) {
            return false;
        }
        text_.clear();
        return true;
    }

    QIODevice& device_;
    const bool indented_;
    QByteArray text_;
};

}  // namespace

bool write(QIODevice& device, const QJsonObject& object, QJsonDocument::JsonFormat format) {
    writer w(device, format == QJsonDocument::Indented);
    return w.object(QCborMap::fromJsonObject(object), 0) && w.finish();
}

QByteArray to_json(const QJsonObject& object, QJsonDocument::JsonFormat format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write(buffer, object, format);
    return bytes;
}

}  // namespace fzm::json_text
