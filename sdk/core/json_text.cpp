#include "sdk/core/json_text.h"

#include <QBuffer>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QIODevice>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fzm::json_text {

namespace {

// Text is handed to the device in pieces of about this size.
constexpr std::size_t flush_bytes = 1 << 20;
// Arrays of at least this many entries are looked at for numbers to spell in parallel, this many at a time.
constexpr qsizetype parallel_from = 65536;
constexpr qsizetype piece_entries = 16384;

class writer final {
public:
    writer(QIODevice& device, bool indented)
        : device_(device), indented_(indented), text_(std::make_unique<char[]>(capacity)) {}

    bool object(const QCborMap& map, int level) {
        put(indented_ ? "{\n" : "{");
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first) {
                put(indented_ ? ",\n" : ",");
            }
            first = false;
            indent(level + 1);
            string(it.key().toString());
            put(indented_ ? ": " : ":");
            if (!value(it.value(), level + 1)) {
                return false;
            }
        }
        if (indented_ && !map.isEmpty()) {
            put('\n');
        }
        indent(level);
        put('}');
        return spill();
    }

    bool array(const QCborArray& list, int level) {
        put(indented_ ? "[\n" : "[");
        // A long array of numbers (a window's samples) is spelt some thousands of numbers at a time on the
        // pool's threads and written in order: spelling the numbers is most of a record's time. From an
        // entry that is no number on, the array is written as every other is.
        qsizetype from = 0;
        if (list.size() >= parallel_from && !numbers_in_parallel(list, level, from)) {
            return false;
        }
        for (qsizetype i = from; i < list.size(); ++i) {
            if (i > 0) {
                put(indented_ ? ",\n" : ",");
            }
            indent(level + 1);
            if (!value(list.at(i), level + 1)) {
                return false;
            }
        }
        if (indented_ && !list.isEmpty()) {
            put('\n');
        }
        indent(level);
        put(']');
        return spill();
    }

    bool finish() {
        if (indented_) {
            put('\n');
        }
        return flush();
    }

private:
    // Writes the entries of list from its start as long as they are numbers, in parallel; next is where
    // they end (the array's size when all are). False when a write failed.
    bool numbers_in_parallel(const QCborArray& list, int level, qsizetype& next) {
        struct piece {
            qsizetype first = 0;
            qsizetype end = 0;
            qsizetype numbers_end = 0;  // the first entry that is no number, or end
            std::string text;
        };
        const std::string separator =
            std::string(indented_ ? ",\n" : ",") + std::string(indented_ ? 4 * (level + 1) : 0, ' ');
        const std::string first_indent(indented_ ? 4 * (level + 1) : 0, ' ');
        const auto spell = [&list, &separator, &first_indent](piece& p) {
            p.text.reserve(static_cast<std::size_t>(p.end - p.first) * (24 + separator.size()));
            char digits[32];
            for (qsizetype i = p.first; i < p.end; ++i) {
                const QCborValue v = list.at(i);
                const char* end = nullptr;
                if (v.isInteger()) {
                    end = std::to_chars(digits, digits + sizeof digits, v.toInteger()).ptr;
                } else if (v.isDouble() && std::isfinite(v.toDouble())) {
                    end = std::to_chars(digits, digits + sizeof digits, v.toDouble()).ptr;
                } else if (v.isDouble()) {
                    end = std::copy_n("null", 4, digits);  // as Qt writes what JSON cannot hold
                } else {
                    p.numbers_end = i;
                    return;
                }
                p.text += i > 0 ? separator : first_indent;
                p.text.append(digits, static_cast<std::size_t>(end - digits));
            }
            p.numbers_end = p.end;
        };
        const qsizetype size = list.size();
        const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
        next = 0;
        while (next < size) {
            std::vector<piece> pieces;
            for (qsizetype at = next; pieces.size() < static_cast<std::size_t>(4 * threads) && at < size;) {
                const qsizetype end = std::min(size, at + piece_entries);
                pieces.push_back({at, end, end, {}});
                at = end;
            }
            QtConcurrent::blockingMap(pieces, spell);
            for (const piece& p : pieces) {
                put(p.text.data(), p.text.size());
                if (!spill()) {
                    return false;
                }
                next = p.numbers_end;
                if (p.numbers_end < p.end) {
                    return true;
                }
            }
        }
        return true;
    }

    // Text is handed to the device in pieces of about flush_bytes, with room past it for a number; longer
    // text goes straight through.
    static constexpr std::size_t room = 64;
    static constexpr std::size_t capacity = flush_bytes + room;

    bool value(const QCborValue& v, int level) {
        switch (v.type()) {
            case QCborValue::Map:
                return object(v.toMap(), level);
            case QCborValue::Array:
                return array(v.toArray(), level);
            case QCborValue::Integer:
                make_room();
                used_ = std::to_chars(text_.get() + used_, text_.get() + capacity, v.toInteger()).ptr -
                        text_.get();
                break;
            case QCborValue::Double: {
                const double d = v.toDouble();
                if (std::isfinite(d)) {
                    make_room();
                    used_ = std::to_chars(text_.get() + used_, text_.get() + capacity, d).ptr - text_.get();
                } else {
                    put("null");  // as Qt writes what JSON cannot hold
                }
                break;
            }
            case QCborValue::String:
                string(v.toString());
                break;
            case QCborValue::True:
                put("true");
                break;
            case QCborValue::False:
                put("false");
                break;
            default:
                put("null");
                break;
        }
        return spill();
    }

    // Escaped as Qt escapes it: quote, backslash and the control characters, and a surrogate without
    // its pair, which UTF-8 cannot carry; everything else goes as UTF-8.
    void string(const QString& s) {
        static const char hex[] = "0123456789abcdef";
        put('"');
        const QChar* chars = s.constData();
        const qsizetype n = s.size();
        qsizetype plain_from = 0;
        const auto flush_plain = [&](qsizetype to) {
            if (to > plain_from) {
                put(QStringView(chars + plain_from, to - plain_from).toUtf8());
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
                put(escape);
            } else {
                const char code[] = {
                    '\\', 'u', hex[(c >> 12) & 0xf], hex[(c >> 8) & 0xf], hex[(c >> 4) & 0xf], hex[c & 0xf]};
                put(code, sizeof code);
            }
            spill();
        }
        flush_plain(n);
        put('"');
    }

    void indent(int level) {
        if (indented_) {
            for (int i = 0; i < level; ++i) {
                put("    ");
            }
        }
    }

    void put(char c) {
        if (used_ == capacity) {
            flush();
        }
        text_[used_++] = c;
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void put(const QByteArray& text) { put(text.constData(), static_cast<std::size_t>(text.size())); }
    void put(const char* text, std::size_t size) {
        if (used_ + size > capacity) {
            flush();
            if (size > capacity) {
                ok_ = ok_ && device_.write(text, static_cast<qint64>(size)) == static_cast<qint64>(size);
                return;
            }
        }
        std::memcpy(text_.get() + used_, text, size);
        used_ += size;
    }

    // Hands the text on once a piece is full.
    bool spill() { return used_ < flush_bytes ? ok_ : flush(); }
    // Room for the longest number.
    void make_room() {
        if (capacity - used_ < room) {
            flush();
        }
    }

    bool flush() {
        if (used_ > 0 && ok_) {
            ok_ = device_.write(text_.get(), static_cast<qint64>(used_)) == static_cast<qint64>(used_);
        }
        used_ = 0;
        return ok_;
    }

    QIODevice& device_;
    const bool indented_;
    std::unique_ptr<char[]> text_;
    std::size_t used_ = 0;
    bool ok_ = true;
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
