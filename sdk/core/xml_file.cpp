#include "sdk/core/xml_file.h"

#include "sdk/core/atomic_file.h"
#include "sdk/core/input_file.h"
#include "sdk/core/xml_tag_scan.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace fzm::xml_file {

namespace {

const QString deferred_target = QStringLiteral("fzm-deferred-part");

thread_local deferred_parts* innermost = nullptr;

// What a write on this thread has put out so far against the limits of read; null outside write.
struct write_count {
    limits limit;
    int depth = 0;
    qint64 elements = 0;
    qint64 tree = 0;  // what read would build of it, as tree_bytes estimates it
    // Which limit was crossed, if any.
    enum { none, depth_limit, element_limit, tree_limit, attribute_limit } crossed = none;
    int attributes = 0;  // those of the element that crossed attribute_limit
    // Text written straight to the device failed; the writer itself cannot know.
    bool device_failed = false;
};
thread_local write_count* counting = nullptr;

QString tr(const char* text) {
    return QCoreApplication::translate("fzm::xml_file", text);
}

void set(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

bool is_xml_char(char16_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
}

int hex_value(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// The code of an _xHHHH_ sequence starting at position i, or -1.
int escaped_code(QStringView text, qsizetype i) {
    if (i + 7 > text.size() || text.at(i) != u'_' || text.at(i + 1) != u'x' || text.at(i + 6) != u'_') {
        return -1;
    }
    int code = 0;
    for (qsizetype k = i + 2; k < i + 6; ++k) {
        const int digit = hex_value(text.at(k));
        if (digit < 0) {
            return -1;
        }
        code = code * 16 + digit;
    }
    return code;
}

void append_code(QString& out, char16_t code) {
    out += QLatin1String("_x") + QString::number(code, 16).rightJustified(4, u'0').toUpper() + u'_';
}

// The position of the first character from `from` on that escape changes; the text's size when none.
qsizetype next_to_escape(QStringView text, qsizetype from) {
    const qsizetype n = text.size();
    for (qsizetype i = from; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0xD800 && c != u'_') {
            continue;
        }
        if (c == u'_') {
            if (escaped_code(text, i) >= 0) {
                return i;
            }
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
        } else if (!is_xml_char(c)) {
            return i;
        }
    }
    return n;
}

// Text escaped already goes out; a carriage return is written as a character reference, since a raw one
// would come back as a line feed.
void write_escaped_text(QXmlStreamWriter& writer, const QString& escaped) {
    qsizetype start = 0;
    qsizetype i = escaped.indexOf(u'\r');
    if (i < 0) {
        writer.writeCharacters(escaped);
        return;
    }
    for (; i >= 0; i = escaped.indexOf(u'\r', start)) {
        if (i > start) {
            writer.writeCharacters(escaped.mid(start, i - start));
        }
        writer.writeEntityReference(QStringLiteral("#13"));
        start = i + 1;
    }
    if (start < escaped.size()) {
        writer.writeCharacters(escaped.mid(start));
    }
}

bool is_hex_byte(uchar c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether UTF-8 text can go out as it is but for the markup characters: well-formed, of characters XML
// holds, and without a sequence that a read would take for an escape.
bool plain_utf8(QByteArrayView utf8) {
    const auto* p = reinterpret_cast<const uchar*>(utf8.data());
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = p[i];
        if (c >= 0x20 && c < 0x80) {
            if (c == '_' && i + 7 <= n && p[i + 1] == 'x' && is_hex_byte(p[i + 2]) && is_hex_byte(p[i + 3]) &&
                is_hex_byte(p[i + 4]) && is_hex_byte(p[i + 5]) && p[i + 6] == '_') {
                return false;
            }
            ++i;
            continue;
        }
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r') {
                return false;
            }
            ++i;
            continue;
        }
        int length = 0;
        char32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

// Plain UTF-8 text to the device as the writer would put it: markup characters as entities, a carriage
// return as a character reference. The runs between them go to the device as they are, uncopied.
bool write_plain_utf8(QIODevice& device, QByteArrayView utf8) {
    const char* p = utf8.data();
    const qsizetype n = utf8.size();
    const auto put = [&device](const char* data, qsizetype size) {
        return size == 0 || device.write(data, size) == size;
    };
    qsizetype done = 0;
    for (qsizetype i = 0; i < n; ++i) {
        QByteArrayView entity;
        switch (p[i]) {
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '&':
                entity = "&amp;";
                break;
            case '"':
                entity = "&quot;";
                break;
            case '\r':
                entity = "&#13;";
                break;
            default:
                continue;
        }
        if (!put(p + done, i - done) || !put(entity.data(), entity.size())) {
            return false;
        }
        done = i + 1;
    }
    return put(p + done, n - done);
}

qint64 attribute_tree_bytes(qsizetype name, qsizetype value, bool first) {
    return tree_bytes::attribute + tree_bytes::per_character * (name + value) +
           (first ? tree_bytes::attribute_table : 0);
}

// Counts an element a write is about to put out (own: what the tree takes of it and its attributes), and
// enters it; false once a limit is crossed. Outside write nothing is counted.
bool count_element(qint64 own, int attributes = 0) {
    if (!counting) {
        return true;
    }
    if (counting->crossed != write_count::none) {
        return false;
    }
    counting->tree += own;
    if (attributes > counting->limit.max_attributes) {
        counting->crossed = write_count::attribute_limit;
        counting->attributes = attributes;
    } else if (counting->depth + 1 > counting->limit.max_depth) {
        counting->crossed = write_count::depth_limit;
    } else if (counting->elements + 1 > counting->limit.max_elements) {
        counting->crossed = write_count::element_limit;
    } else if (counting->limit.max_tree_bytes > 0 && counting->tree > counting->limit.max_tree_bytes) {
        counting->crossed = write_count::tree_limit;
    } else {
        ++counting->depth;
        ++counting->elements;
        return true;
    }
    return false;
}

// The same for a text or other node of that many characters.
bool count_node(qsizetype characters) {
    if (!counting) {
        return true;
    }
    if (counting->crossed != write_count::none) {
        return false;
    }
    counting->tree += tree_bytes::other_node + tree_bytes::per_character * characters;
    if (counting->limit.max_tree_bytes > 0 && counting->tree > counting->limit.max_tree_bytes) {
        counting->crossed = write_count::tree_limit;
        return false;
    }
    return true;
}

// format: turn the writer's line breaks on once the first element has started, since with them on from
// the start it opens the file with an empty line.
bool write_node(QXmlStreamWriter& writer, const QDomNode& node, bool format = false);

bool write_children(QXmlStreamWriter& writer, const QDomNode& node, bool format = false) {
    bool ok = true;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        ok = write_node(writer, child, format) && ok;
    }
    return ok;
}

bool write_node(QXmlStreamWriter& writer, const QDomNode& node, bool format) {
    if (counting && counting->crossed != write_count::none) {
        return false;  // the file is refused already: the rest is not worth writing
    }
    switch (node.nodeType()) {
        case QDomNode::ElementNode: {
            const QDomElement element = node.toElement();
            const QDomNamedNodeMap attributes = element.attributes();
            QStringList values;
            values.reserve(attributes.count());
            qint64 own = tree_bytes::element + tree_bytes::per_character * element.tagName().size();
            for (int i = 0; i < attributes.count(); ++i) {
                values.append(escape(attributes.item(i).nodeValue()));
                own +=
                    attribute_tree_bytes(attributes.item(i).nodeName().size(), values.last().size(), i == 0);
            }
            if (!count_element(own, attributes.count())) {
                return false;
            }
            writer.writeStartElement(element.tagName());
            if (format) {
                writer.setAutoFormatting(true);
            }
            for (int i = 0; i < attributes.count(); ++i) {
                writer.writeAttribute(attributes.item(i).nodeName(), values.at(i));
            }
            const bool ok = write_children(writer, node);
            writer.writeEndElement();
            if (counting) {
                --counting->depth;
            }
            return ok;
        }
        case QDomNode::TextNode:
        case QDomNode::CDATASectionNode: {
            const QString escaped = escape(node.toCharacterData().data());
            if (!count_node(escaped.size())) {
                return false;
            }
            write_escaped_text(writer, escaped);
            return true;
        }
        case QDomNode::ProcessingInstructionNode: {
            const QDomProcessingInstruction instruction = node.toProcessingInstruction();
            if (instruction.target() != deferred_target) {
                QString data = instruction.data();
                if (instruction.target() == QLatin1String("xml")) {
                    // A declaration read from a file in another encoding names that one; the text goes out
                    // in UTF-8.
                    static const QRegularExpression encoding(
                        QStringLiteral("encoding\\s*=\\s*('[^']*'|\"[^\"]*\")"));
                    data.replace(encoding, QStringLiteral("encoding='UTF-8'"));
                }
                if (!count_node(instruction.target().size() + data.size())) {
                    return false;
                }
                writer.writeProcessingInstruction(instruction.target(), data);
                return true;
            }
            const deferred_parts* scope = deferred_parts::current();
            const auto* produce = scope ? scope->part(instruction.data()) : nullptr;
            if (!produce) {
                return false;  // the part's data is gone: better no file than a file without it
            }
            (*produce)(writer);
            return true;
        }
        case QDomNode::DocumentNode:
        case QDomNode::DocumentFragmentNode:
            return write_children(writer, node, format);
        default:
            return true;  // comments, declarations and entity nodes carry nothing of the program
    }
}

QString position(qint64 line, qint64 column) {
    return tr("line %1, column %2").arg(line).arg(column);
}

// Whether text holds an _xHHHH_ sequence that unescape would turn into a character. Underscores are
// looked for one character at a time (a search the library does in wide steps), since a search for the
// pair is several times slower over the long texts this runs over.
bool holds_escape(QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = text.indexOf(u'_'); i >= 0 && i + 7 <= n; i = text.indexOf(u'_', i + 1)) {
        if (escaped_code(text, i) >= 0) {
            return true;
        }
    }
    return false;
}

QString unescaped(QStringView text) {
    return holds_escape(text) ? unescape(text.toString()) : text.toString();
}

// An element with those attributes as the tree takes it; values as the file gives them (an escape is
// longer than what it stands for, so this is never less than what is built).
qint64 element_tree_bytes(qsizetype name, const QXmlStreamAttributes& attributes) {
    qint64 bytes = tree_bytes::element + tree_bytes::per_character * name;
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        bytes += attribute_tree_bytes(attributes.at(i).qualifiedName().size(),
                                      attributes.at(i).value().size(), i == 0);
    }
    return bytes;
}

// Checks the stream and builds the tree in one pass: every start tag is held to the limits and the element
// check before anything is built for it; content a check drops or takes aside is read on (held to the depth
// limit and well-formedness) but neither built nor counted. Texts chosen by take_text or of an element taken
// aside go to their buffers as UTF-8.
// The tree is the one QDomDocument::setContent builds without namespace processing: whitespace-only
// texts are left out, and attribute values and texts come unescaped.
// A scan given has passed the bytes the reader takes; where it refused them, the reader finds a premature
// end, and the scan's reason is given.
bool parse(QXmlStreamReader& reader, const limits& limit, QString* error, QDomDocument& out,
           const tag_scan* scan = nullptr) {
    reader.setNamespaceProcessing(false);  // prefixes are part of the names
    QDomDocument document;
    int depth = 0;
    int dropping = 0;  // the depth of the element whose content is being dropped, 0 when none
    int leaving = 0;   // the depth of the element left out of the tree, 0 when none
    int taking = 0;    // the depth of the element whose texts go to taken, 0 when none
    QByteArray* taken = nullptr;
    QByteArray* outer_taken = nullptr;  // what taken was before the element left out
    qint64 elements = 0;
    qint64 tree = 0;  // what the tree built so far takes, as tree_bytes estimates it
    // Per open element: the element, and the element count and tree size before it.
    struct open_element {
        QDomElement element;
        qint64 elements_before = 0;
        qint64 tree_before = 0;
    };
    QList<open_element> open;
    QDomText last_text;  // the text node of the token just before, which a following text extends
    // Where the next node goes. The document is asked anew each time: it exists only once it has made a node.
    const auto node = [&]() -> QDomNode { return open.isEmpty() ? QDomNode(document) : open.last().element; };
    const auto refuse = [&](const QString& reason) {
        set(error, reason);
        return false;
    };
    // Adds a node's share to the tree; false once the tree would cross its bound.
    const auto charge = [&](qint64 bytes) {
        tree += bytes;
        return limit.max_tree_bytes <= 0 || tree <= limit.max_tree_bytes;
    };
    const auto too_large = [&] {
        return refuse(tr("The document would take more than %1 bytes of memory as a tree (%2).")
                          .arg(limit.max_tree_bytes)
                          .arg(position(reader.lineNumber(), reader.columnNumber())));
    };
    // Drops the content of the element open at the verdict's depth: it keeps its attributes and loses what
    // it held. False once the tree would cross its bound.
    const auto drop = [&](const verdict& found) {
        const open_element kept = open.at(found.drop_depth - 1);
        QDomElement dropped = kept.element;
        while (!dropped.firstChild().isNull()) {
            dropped.removeChild(dropped.firstChild());
        }
        tree = kept.tree_before;
        const QDomNamedNodeMap attributes = dropped.attributes();
        qint64 own = tree_bytes::element + tree_bytes::per_character * dropped.tagName().size();
        for (int i = 0; i < attributes.count(); ++i) {
            own += attribute_tree_bytes(attributes.item(i).nodeName().size(),
                                        attributes.item(i).nodeValue().size(), i == 0);
        }
        own += attribute_tree_bytes(dropped_attribute.size(), found.reason.size(), attributes.isEmpty());
        if (!charge(own)) {
            return false;
        }
        dropped.setAttribute(dropped_attribute, found.reason);
        elements = kept.elements_before + 1;
        dropping = found.drop_depth;
        open.resize(dropping);
        if (leaving != 0) {
            leaving = 0;
            taken = outer_taken;
            outer_taken = nullptr;
        }
        if (taking >= dropping) {
            taking = 0;
            taken = nullptr;
        }
        return true;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token != QXmlStreamReader::Characters) {
            last_text = QDomText();
        }
        switch (token) {
            case QXmlStreamReader::StartDocument:
                // As the tree keeps it: the declaration as a processing instruction.
                if (!reader.documentVersion().isEmpty()) {
                    QString value = QStringLiteral("version='") + reader.documentVersion().toString() + u'\'';
                    if (!reader.documentEncoding().isEmpty()) {
                        value += QStringLiteral(" encoding='") + reader.documentEncoding().toString() + u'\'';
                    }
                    if (reader.isStandaloneDocument()) {
                        value += QStringLiteral(" standalone='yes'");
                    }
                    document.appendChild(document.createProcessingInstruction(QStringLiteral("xml"), value));
                }
                break;
            case QXmlStreamReader::StartElement: {
                if (++depth > limit.max_depth) {
                    return refuse(tr("Elements are nested deeper than %1 levels (%2).")
                                      .arg(limit.max_depth)
                                      .arg(position(reader.lineNumber(), reader.columnNumber())));
                }
                if (dropping != 0) {
                    break;
                }
                const verdict found = limit.check_element ? limit.check_element(reader, depth) : verdict();
                if (leaving != 0) {
                    // Within an element left out, a check may still refuse: the document, or the content of
                    // an element of the tree around it; there is nothing of its own to hold a reason.
                    if (found.reason.isEmpty()) {
                        break;
                    }
                    if (found.drop_depth < 1 || found.drop_depth >= leaving) {
                        return refuse(found.reason);
                    }
                    if (!drop(found)) {
                        return too_large();
                    }
                    break;
                }
                if (found.reason.isEmpty() && found.take) {
                    // Its texts go to its own buffer; an enclosing element's texts go on after it.
                    leaving = depth;
                    outer_taken = taken;
                    taken = found.take;
                    break;
                }
                if (++elements > limit.max_elements) {
                    return refuse(tr("The file holds more than %1 elements (%2).")
                                      .arg(limit.max_elements)
                                      .arg(position(reader.lineNumber(), reader.columnNumber())));
                }
                // Charged before anything is built: a start tag of a million attributes is refused unbuilt.
                const qint64 tree_before = tree;
                if (!charge(element_tree_bytes(reader.qualifiedName().size(), reader.attributes()))) {
                    return too_large();
                }
                QDomElement element = document.createElement(reader.qualifiedName().toString());
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    element.setAttribute(attribute.qualifiedName().toString(), unescaped(attribute.value()));
                }
                node().appendChild(element);
                open.append({element, elements - 1, tree_before});
                if (!found.reason.isEmpty()) {
                    if (found.drop_depth < 1 || found.drop_depth > depth) {
                        return refuse(found.reason);
                    }
                    if (!drop(found)) {
                        return too_large();
                    }
                    break;
                }
                if (taking == 0 && limit.take_text) {
                    if (QByteArray* buffer = limit.take_text(reader, depth)) {
                        taking = depth;
                        taken = buffer;
                    }
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                if (leaving != 0) {
                    if (depth == leaving) {
                        leaving = 0;
                        taken = outer_taken;
                        outer_taken = nullptr;
                    }
                } else if (dropping == 0 || depth == dropping) {
                    open.removeLast();
                }
                if (depth == dropping) {
                    dropping = 0;
                }
                if (depth == taking) {
                    taking = 0;
                    taken = nullptr;
                }
                --depth;
                break;
            case QXmlStreamReader::Characters: {
                if (dropping != 0 || reader.isWhitespace()) {
                    break;
                }
                const QStringView text = reader.text();
                if (text.trimmed().isEmpty()) {
                    break;  // as the tree leaves it out
                }
                // A text that extends the one before adds its characters only; a taken text is no node.
                const bool new_node = reader.isCDATA() || last_text.isNull();
                if (!taken && !charge(tree_bytes::per_character * text.size() +
                                      (new_node ? tree_bytes::other_node : 0))) {
                    return too_large();
                }
                if (taken) {
                    taken->append(holds_escape(text) ? unescape(text.toString()).toUtf8() : text.toUtf8());
                } else if (reader.isCDATA()) {
                    node().appendChild(document.createCDATASection(unescaped(text)));
                    last_text = QDomText();  // a text after the section is a node of its own
                } else if (!last_text.isNull()) {
                    last_text.appendData(unescaped(text));
                } else {
                    last_text = node().appendChild(document.createTextNode(unescaped(text))).toText();
                }
                break;
            }
            case QXmlStreamReader::Comment:
                if (dropping == 0 && leaving == 0) {
                    if (!charge(tree_bytes::other_node + tree_bytes::per_character * reader.text().size())) {
                        return too_large();
                    }
                    node().appendChild(document.createComment(reader.text().toString()));
                }
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (dropping == 0 && leaving == 0) {
                    if (!charge(tree_bytes::other_node +
                                tree_bytes::per_character * (reader.processingInstructionTarget().size() +
                                                             reader.processingInstructionData().size()))) {
                        return too_large();
                    }
                    node().appendChild(
                        document.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                             reader.processingInstructionData().toString()));
                }
                break;
            case QXmlStreamReader::EntityReference:
                if (dropping == 0 && leaving == 0) {
                    if (!charge(tree_bytes::other_node + tree_bytes::per_character * reader.name().size())) {
                        return too_large();
                    }
                    node().appendChild(document.createEntityReference(reader.name().toString()));
                }
                break;
            default:
                break;  // a document type never comes: the scan of the bytes refuses it
        }
    }
    if (scan && scan->refused()) {
        return refuse(scan->reason());
    }
    if (reader.hasError()) {
        return refuse(tr("XML error at %1: %2")
                          .arg(position(reader.lineNumber(), reader.columnNumber()), reader.errorString()));
    }
    out = document;
    return true;
}

QString too_long(qint64 size, qint64 max_bytes) {
    return tr("The file holds %1 bytes, more than the %2 bytes a read takes.").arg(size).arg(max_bytes);
}

// Hands the reader the bytes of another device once a tag scan has passed them, and ends where the scan
// refuses them, so the reader never takes a tag of too many attributes.
class scanned_device final : public QIODevice {
public:
    scanned_device(QIODevice& source, tag_scan& scan) : source_(source), scan_(scan) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return ended_ && offset_ == ready_.size(); }
    qint64 bytesAvailable() const override { return ready_.size() - offset_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override {
        while (offset_ == ready_.size() && !ended_) {
            pull();
        }
        const qint64 count = std::min<qint64>(max, ready_.size() - offset_);
        std::memcpy(data, ready_.constData() + offset_, size_t(count));
        offset_ += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void pull() {
        static constexpr qint64 chunk_size = 64 * 1024;
        ready_.clear();
        offset_ = 0;
        QByteArray chunk = source_.read(chunk_size);
        if (chunk.isEmpty()) {
            // The end, or a fault that the reader then finds as a premature end.
            ended_ = true;
            if (scan_.finish()) {
                ready_ = std::exchange(held_, QByteArray());
            }
            return;
        }
        if (!scan_.feed(chunk)) {
            ended_ = true;
            held_.clear();
            return;
        }
        // The start of the text waits until the scan knows its encoding.
        held_ += chunk;
        if (scan_.settled()) {
            ready_ = std::exchange(held_, QByteArray());
        }
    }

    QIODevice& source_;
    tag_scan& scan_;
    QByteArray held_;
    QByteArray ready_;
    qsizetype offset_ = 0;
    bool ended_ = false;
};

}  // namespace

QString escape(const QString& text) {
    qsizetype i = next_to_escape(text, 0);
    if (i == text.size()) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    qsizetype done = 0;
    while (i < text.size()) {
        out.append(QStringView(text).sliced(done, i - done));
        append_code(out, text.at(i).unicode());
        done = i + 1;
        i = next_to_escape(text, done);
    }
    out.append(QStringView(text).sliced(done));
    return out;
}

QString unescape(const QString& text) {
    if (!holds_escape(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    qsizetype done = 0;
    for (qsizetype i = text.indexOf(QLatin1String("_x")); i >= 0; i = text.indexOf(QLatin1String("_x"), i)) {
        const int code = escaped_code(text, i);
        if (code < 0) {
            ++i;
            continue;
        }
        out.append(QStringView(text).sliced(done, i - done));
        out.append(QChar(char16_t(code)));
        i += 7;
        done = i;
    }
    out.append(QStringView(text).sliced(done));
    return out;
}

bool read(const QByteArray& bytes, QDomDocument& document, QString* error, const limits& limit) {
    if (limit.max_bytes > 0 && bytes.size() > limit.max_bytes) {
        set(error, too_long(bytes.size(), limit.max_bytes));
        return false;
    }
    // The bytes are all here: scanned whole before the parser takes any.
    tag_scan scan(limit.max_attributes);
    if (!scan.feed(bytes) || !scan.finish()) {
        set(error, scan.reason());
        return false;
    }
    QXmlStreamReader reader(bytes);
    return parse(reader, limit, error, document);
}

bool read(QIODevice& device, QDomDocument& document, QString* error, const limits& limit) {
    if (device.isSequential()) {
        // One byte past the bound tells a stream too long without holding all of it.
        return read(limit.max_bytes > 0 ? device.read(limit.max_bytes + 1) : device.readAll(), document,
                    error, limit);
    }
    // Read straight from the device, so a file refused early is never held whole.
    if (limit.max_bytes > 0 && device.size() - device.pos() > limit.max_bytes) {
        set(error, too_long(device.size() - device.pos(), limit.max_bytes));
        return false;
    }
    tag_scan scan(limit.max_attributes);
    scanned_device scanned(device, scan);
    QXmlStreamReader reader(&scanned);
    return parse(reader, limit, error, document, &scan);
}

bool read_file(const QString& path, QDomDocument& document, QString* error, const limits& limit) {
    if (const QString refused = fzm::input_file::refusal(path); !refused.isEmpty()) {
        set(error, refused);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        set(error, file.errorString());
        return false;
    }
    return read(file, document, error, limit);
}

bool write(QIODevice& device, const QDomNode& node, int indent, QString* error, const limits& limit) {
    const qint64 start = device.isSequential() ? 0 : device.pos();
    QXmlStreamWriter writer(&device);
    writer.setAutoFormattingIndent(std::max(indent, 0));
    write_count count{limit};
    write_count* const outer = std::exchange(counting, &count);
    errno = 0;  // a failed write leaves its cause here
    const bool complete = write_node(writer, node, indent >= 0);
    counting = outer;
    writer.writeEndDocument();
    const int failed_errno = errno;
    switch (count.crossed) {
        case write_count::depth_limit:
            set(error, tr("The document would nest deeper than %1 levels, more than a read takes back.")
                           .arg(limit.max_depth));
            return false;
        case write_count::element_limit:
            set(error, tr("The document would hold more than %1 elements, more than a read takes back.")
                           .arg(limit.max_elements));
            return false;
        case write_count::attribute_limit:
            set(error, tr("An element would hold %1 attributes, more than the %2 a read takes back.")
                           .arg(count.attributes)
                           .arg(limit.max_attributes));
            return false;
        case write_count::tree_limit:
            set(error, tr("The document would take more than %1 bytes of memory as a tree, more than a read "
                          "takes back.")
                           .arg(limit.max_tree_bytes));
            return false;
        case write_count::none:
            break;
    }
    if (limit.max_bytes > 0 && !device.isSequential() && device.pos() - start > limit.max_bytes) {
        set(error, tr("The document would take more than %1 bytes, more than a read takes back.")
                       .arg(limit.max_bytes));
        return false;
    }
    if (writer.hasError() || count.device_failed) {
        set(error,
            fzm::atomic_file::failure_reason(device, failed_errno, tr("The XML text could not be written.")));
        return false;
    }
    if (!complete) {
        set(error, tr("A part of the document was no longer available to write."));
        return false;
    }
    return true;
}

QByteArray to_bytes(const QDomNode& node, int indent) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Bytes in memory are no file to read back: nothing is held to the read limits.
    limits unbounded;
    unbounded.max_depth = std::numeric_limits<int>::max();
    unbounded.max_attributes = std::numeric_limits<int>::max();
    unbounded.max_elements = std::numeric_limits<qint64>::max();
    unbounded.max_bytes = 0;
    unbounded.max_tree_bytes = 0;
    write(buffer, node, indent, nullptr, unbounded);
    return bytes;
}

void write_element(QXmlStreamWriter& writer, const QDomElement& element) {
    write_node(writer, element);
}

void write_element(QXmlStreamWriter& writer, const QString& name, const std::function<void()>& content) {
    if (!count_element(tree_bytes::element + tree_bytes::per_character * name.size())) {
        return;
    }
    writer.writeStartElement(name);
    content();
    writer.writeEndElement();
    if (counting) {
        --counting->depth;
    }
}

void write_text(QXmlStreamWriter& writer, QByteArrayView utf8) {
    QIODevice* device = writer.device();
    if (counting && counting->crossed != write_count::none) {
        return;
    }
    if (utf8.isEmpty() || !counting || !device || !plain_utf8(utf8)) {
        write_escaped_text(writer, escape(QString::fromUtf8(utf8)));
        return;
    }
    if (counting->device_failed) {
        return;
    }
    writer.writeCharacters(QString());  // closes the start tag before the device is written
    if (!write_plain_utf8(*device, utf8)) {
        counting->device_failed = true;
    }
}

deferred_parts::deferred_parts() : outer_(innermost) {
    innermost = this;
}

deferred_parts::~deferred_parts() {
    innermost = outer_;
}

deferred_parts* deferred_parts::current() {
    return innermost;
}

void deferred_parts::append(QDomElement& parent, std::function<void(QXmlStreamWriter&)> produce) {
    parts_.append(std::move(produce));
    parent.appendChild(parent.ownerDocument().createProcessingInstruction(
        deferred_target, QString::number(parts_.size() - 1)));
}

const std::function<void(QXmlStreamWriter&)>* deferred_parts::part(const QString& data) const {
    bool ok = false;
    const int index = data.toInt(&ok);
    return ok && index >= 0 && index < parts_.size() ? &parts_.at(index) : nullptr;
}

}  // namespace fzm::xml_file
