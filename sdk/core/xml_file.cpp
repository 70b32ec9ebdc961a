#include "sdk/core/xml_file.h"

#include "sdk/core/atomic_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cerrno>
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
    bool crossed = false;
    bool too_deep = false;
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
int escaped_code(const QString& text, qsizetype i) {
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

bool needs_escape(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'_' || !is_xml_char(c)) {
            return true;
        }
    }
    return false;
}

// Text goes out escaped; a carriage return is written as a character reference, since a raw one would
// come back as a line feed.
void write_text(QXmlStreamWriter& writer, const QString& text) {
    const QString escaped = escape(text);
    qsizetype start = 0;
    for (qsizetype i = escaped.indexOf(u'\r'); i >= 0; i = escaped.indexOf(u'\r', start)) {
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
    if (counting && counting->crossed) {
        return false;  // the file is refused already: the rest is not worth writing
    }
    switch (node.nodeType()) {
        case QDomNode::ElementNode: {
            if (counting && (counting->depth + 1 > counting->limit.max_depth ||
                             counting->elements + 1 > counting->limit.max_elements)) {
                counting->crossed = true;
                counting->too_deep = counting->depth + 1 > counting->limit.max_depth;
                return false;
            }
            if (counting) {
                ++counting->depth;
                ++counting->elements;
            }
            const QDomElement element = node.toElement();
            writer.writeStartElement(element.tagName());
            if (format) {
                writer.setAutoFormatting(true);
            }
            const QDomNamedNodeMap attributes = element.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr attribute = attributes.item(i).toAttr();
                writer.writeAttribute(attribute.name(), escape(attribute.value()));
            }
            const bool ok = write_children(writer, node);
            writer.writeEndElement();
            if (counting) {
                --counting->depth;
            }
            return ok;
        }
        case QDomNode::TextNode:
        case QDomNode::CDATASectionNode:
            write_text(writer, node.toCharacterData().data());
            return true;
        case QDomNode::ProcessingInstructionNode: {
            const QDomProcessingInstruction instruction = node.toProcessingInstruction();
            if (instruction.target() != deferred_target) {
                writer.writeProcessingInstruction(instruction.target(), instruction.data());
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

void unescape_tree(QDomNode root) {
    QList<QDomNode> pending{std::move(root)};
    while (!pending.isEmpty()) {
        QDomNode node = pending.takeLast();
        if (node.isElement()) {
            const QDomNamedNodeMap attributes = node.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                QDomAttr attribute = attributes.item(i).toAttr();
                const QString value = attribute.value();
                if (value.contains(QLatin1String("_x"))) {
                    attribute.setValue(unescape(value));
                }
            }
        } else if (node.isText() || node.isCDATASection()) {
            QDomCharacterData text = node.toCharacterData();
            const QString value = text.data();
            if (value.contains(QLatin1String("_x"))) {
                text.setData(unescape(value));
            }
        }
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
            pending.append(child);
        }
    }
}

QString position(qint64 line, qint64 column) {
    return tr("line %1, column %2").arg(line).arg(column);
}

// Content a check dropped: the start tag's ordinal in document order (from 0) and the reason.
struct dropped {
    qint64 ordinal = 0;
    QString reason;
};

// Well-formed, and within the limits: checked without building anything. Content that the element check
// drops is noted in *drops and not counted.
bool check_stream(QXmlStreamReader& reader, const limits& limit, QString* error, QList<dropped>* drops) {
    reader.setNamespaceProcessing(false);  // as the tree is built: prefixes are part of the names
    int depth = 0;
    int dropping = 0;  // the depth of the element whose content is being dropped, 0 when none
    qint64 elements = 0;
    qint64 ordinal = -1;
    // Per open element: its ordinal and the element count before it.
    QList<std::pair<qint64, qint64>> open;
    const auto refuse = [&](const QString& reason) {
        set(error, reason);
        return false;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > limit.max_depth) {
                return refuse(tr("Elements are nested deeper than %1 levels (%2).")
                                  .arg(limit.max_depth)
                                  .arg(position(reader.lineNumber(), reader.columnNumber())));
            }
            if (dropping != 0) {
                continue;
            }
            // Ordinals count the start tags that are built, as the copy without dropped content sees them.
            open.append({++ordinal, elements});
            if (++elements > limit.max_elements) {
                return refuse(tr("The file holds more than %1 elements (%2).")
                                  .arg(limit.max_elements)
                                  .arg(position(reader.lineNumber(), reader.columnNumber())));
            }
            if (!limit.check_element) {
                continue;
            }
            verdict found = limit.check_element(reader, depth);
            if (found.reason.isEmpty()) {
                continue;
            }
            if (found.drop_depth < 1 || found.drop_depth > depth) {
                return refuse(found.reason);
            }
            const auto [dropped_ordinal, before] = open.at(found.drop_depth - 1);
            drops->append({dropped_ordinal, found.reason});
            ordinal = dropped_ordinal;
            elements = before + 1;  // what it held so far is not built either
            dropping = found.drop_depth;
            open.resize(dropping);
        } else if (token == QXmlStreamReader::EndElement) {
            if (dropping == 0 || depth == dropping) {
                open.removeLast();
            }
            if (depth == dropping) {
                dropping = 0;
            }
            --depth;
        }
    }
    if (reader.hasError()) {
        return refuse(tr("XML error at %1: %2")
                          .arg(position(reader.lineNumber(), reader.columnNumber()), reader.errorString()));
    }
    return true;
}

// Text as it was read, for the same bytes again: a carriage return goes out as a character reference,
// since a raw one would come back as a line feed.
void copy_text(QXmlStreamWriter& writer, QStringView text) {
    qsizetype start = 0;
    for (qsizetype i = text.indexOf(u'\r'); i >= 0; i = text.indexOf(u'\r', start)) {
        writer.writeCharacters(text.mid(start, i - start).toString());
        writer.writeEntityReference(QStringLiteral("#13"));
        start = i + 1;
    }
    writer.writeCharacters(text.mid(start).toString());
}

// The same document without the dropped content: each dropped element keeps its attributes and gains
// the reason. Only called for a document that passed check_stream, whose start tags it counts the same.
QByteArray without_dropped(const QByteArray& bytes, const QList<dropped>& drops) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    QXmlStreamWriter writer(&buffer);
    qint64 ordinal = -1;
    qsizetype next = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement: {
                ++ordinal;
                writer.writeStartElement(reader.qualifiedName().toString());
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
                }
                if (next < drops.size() && drops.at(next).ordinal == ordinal) {
                    writer.writeAttribute(dropped_attribute, drops.at(next).reason);
                    ++next;
                    reader.skipCurrentElement();
                    writer.writeEndElement();
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                writer.writeEndElement();
                break;
            case QXmlStreamReader::Characters:
                if (reader.isCDATA()) {
                    writer.writeCDATA(reader.text().toString());
                } else {
                    copy_text(writer, reader.text());
                }
                break;
            case QXmlStreamReader::Comment:
                writer.writeComment(reader.text().toString());
                break;
            case QXmlStreamReader::ProcessingInstruction:
                writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                  reader.processingInstructionData().toString());
                break;
            case QXmlStreamReader::DTD:
                writer.writeDTD(reader.text().toString());
                break;
            case QXmlStreamReader::EntityReference:
                writer.writeEntityReference(reader.name().toString());
                break;
            default:
                break;
        }
    }
    writer.writeEndDocument();
    return out;
}

// Builds the checked bytes into the document.
bool build(QByteArray bytes, const QList<dropped>& drops, QDomDocument& document, QString* error) {
    if (!drops.isEmpty()) {
        bytes = without_dropped(bytes, drops);
    }
    QDomDocument parsed;
    QString message;
    int line = 0;
    int column = 0;
    if (!parsed.setContent(bytes, &message, &line, &column)) {
        set(error, tr("XML error at %1: %2").arg(position(line, column), message));
        return false;
    }
    unescape_tree(parsed);
    document = parsed;
    return true;
}

QString too_long(qint64 size, qint64 max_bytes) {
    return tr("The file holds %1 bytes, more than the %2 bytes a read takes.").arg(size).arg(max_bytes);
}

}  // namespace

QString escape(const QString& text) {
    if (!needs_escape(text)) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            out += text.at(i);
            out += text.at(++i);
        } else if (!is_xml_char(c)) {
            append_code(out, c);
        } else if (c == u'_' && escaped_code(text, i) >= 0) {
            append_code(out, c);
        } else {
            out += text.at(i);
        }
    }
    return out;
}

QString unescape(const QString& text) {
    if (!text.contains(QLatin1String("_x"))) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const int code = escaped_code(text, i);
        if (code >= 0) {
            out += QChar(char16_t(code));
            i += 7;
        } else {
            out += text.at(i++);
        }
    }
    return out;
}

bool read(const QByteArray& bytes, QDomDocument& document, QString* error, const limits& limit) {
    if (limit.max_bytes > 0 && bytes.size() > limit.max_bytes) {
        set(error, too_long(bytes.size(), limit.max_bytes));
        return false;
    }
    QXmlStreamReader reader(bytes);
    QList<dropped> drops;
    return check_stream(reader, limit, error, &drops) && build(bytes, drops, document, error);
}

bool read(QIODevice& device, QDomDocument& document, QString* error, const limits& limit) {
    if (device.isSequential()) {
        return read(device.readAll(), document, error, limit);
    }
    // Checked straight from the device, so a file refused early is never held whole.
    const qint64 start = device.pos();
    if (limit.max_bytes > 0 && device.size() - start > limit.max_bytes) {
        set(error, too_long(device.size() - start, limit.max_bytes));
        return false;
    }
    QList<dropped> drops;
    {
        QXmlStreamReader reader(&device);
        if (!check_stream(reader, limit, error, &drops)) {
            return false;
        }
    }
    if (!device.seek(start)) {
        set(error, device.errorString());
        return false;
    }
    return build(device.readAll(), drops, document, error);
}

bool read_file(const QString& path, QDomDocument& document, QString* error, const limits& limit) {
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
    if (count.crossed) {
        set(error, count.too_deep
                       ? tr("The document would nest deeper than %1 levels, more than a read takes back.")
                             .arg(limit.max_depth)
                       : tr("The document would hold more than %1 elements, more than a read takes back.")
                             .arg(limit.max_elements));
        return false;
    }
    if (limit.max_bytes > 0 && !device.isSequential() && device.pos() - start > limit.max_bytes) {
        set(error, tr("The document would take more than %1 bytes, more than a read takes back.")
                       .arg(limit.max_bytes));
        return false;
    }
    if (writer.hasError()) {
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
    write(buffer, node, indent, nullptr,
          limits{std::numeric_limits<int>::max(), std::numeric_limits<qint64>::max(), 0, {}});
    return bytes;
}

void write_element(QXmlStreamWriter& writer, const QDomElement& element) {
    write_node(writer, element);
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
