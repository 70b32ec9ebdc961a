#include "result/protocol.h"

#include "qxlsx/xlsxpackage.h"
#include "qxlsx/xml_reader.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/input_file.h"
#include "sdk/core/xml_file.h"
#include "sdk/core/xml_tag_scan.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

// The package layer of the protocol writers: the part map, XML parts as element trees, and cell writes.
namespace result::protocol {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("result::protocol", text);
}

constexpr int max_text_length = 32767;
// Spreadsheet parts nest a dozen levels deep; a template nested far deeper is refused rather than walked
// by the recursive tree code.
constexpr int max_depth = 256;

int integer_attribute(const QDomElement& element, const QString& name) {
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok);
    return ok ? value : 0;
}

// The part of a tag after its last ':', without copying it.
QStringView local_view(const QString& tag) {
    const qsizetype colon = tag.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView(tag) : QStringView(tag).mid(colon + 1);
}

bool has_local_name(const QDomElement& element, QStringView local) {
    return local_view(element.tagName()) == local;
}

// One to three letters and a row of up to seven digits without a leading zero, each optionally absolute
// ($B$7), blanks around allowed; read by hand, as an address is read for every cell a protocol writes.
cell_address parse_address(QStringView text) {
    text = text.trimmed();
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (i < n && text[i] == u'$') {
        ++i;
    }
    int column = 0;
    const qsizetype letters_start = i;
    for (; i < n && i - letters_start < 3; ++i) {
        const char16_t ch = text[i].unicode();
        if (ch >= u'a' && ch <= u'z') {
            column = column * 26 + (ch - u'a' + 1);
        } else if (ch >= u'A' && ch <= u'Z') {
            column = column * 26 + (ch - u'A' + 1);
        } else {
            break;
        }
    }
    if (i == letters_start) {
        return {};
    }
    if (i < n && text[i] == u'$') {
        ++i;
    }
    if (i >= n || text[i] < u'1' || text[i] > u'9') {
        return {};
    }
    int row = 0;
    const qsizetype digits_start = i;
    for (; i < n && i - digits_start < 7 && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        row = row * 10 + (text[i].unicode() - u'0');
    }
    if (i != n || column > max_column || row > max_row) {
        return {};
    }
    return {column, row};
}

int cell_column(const QDomElement& cell) {
    return parse_address(cell.attribute(QStringLiteral("r"))).column;
}

bool is_cell(const QDomElement& element) {
    return has_local_name(element, u"c");
}

// The declaration as the part wrote it, with the encoding named as the one the tree is written in.
QString declaration_data(const QByteArray& bytes, const QXmlStreamReader& reader) {
    QString data = QStringLiteral("version=\"%1\"").arg(reader.documentVersion().toString());
    if (!reader.documentEncoding().isEmpty()) {
        data += QStringLiteral(" encoding=\"UTF-8\"");
    }
    const qsizetype end = bytes.indexOf("?>");
    static const QRegularExpression standalone(QStringLiteral("standalone\\s*=\\s*[\"'](yes|no)[\"']"));
    const QRegularExpressionMatch match =
        standalone.match(QString::fromLatin1(bytes.left(end < 0 ? 0 : end)));
    if (match.hasMatch()) {
        data += QStringLiteral(" standalone=\"%1\"").arg(match.captured(1));
    }
    return data;
}

// Writes a tree as the stream writer writes it, character for character, without its cost per call: no
// whitespace is added anywhere (the DOM's own printer puts line breaks after comments and processing
// instructions), and namespace declarations come first, then the other attributes by name, so a part is
// written the same way every time. Characters XML cannot carry are left out; a tab, a line feed or a
// carriage return in an attribute and a carriage return in text go as character references, or reading
// would fold them away.
class xml_printer final {
public:
    // Rows kept outside the tree, printed in among the child elements of one element: before each child
    // element with the number in its `r`, and at the end with no number.
    using row_splice = std::function<void(xml_printer&, std::optional<int>)>;

    void splice_rows(const QDomNode& parent, row_splice splice) {
        splice_parent_ = parent;
        splice_ = std::move(splice);
    }

    void node(const QDomNode& node) {
        switch (node.nodeType()) {
            case QDomNode::ElementNode: {
                const QDomElement element = node.toElement();
                const QString tag = element.tagName();
                open(tag);
                attributes(element);
                const bool splice = splice_ && node == splice_parent_;
                for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
                    if (splice && child.isElement()) {
                        splice_(*this, integer_attribute(child.toElement(), QStringLiteral("r")));
                    }
                    this->node(child);
                }
                if (splice) {
                    splice_(*this, std::nullopt);
                }
                close(tag);
                break;
            }
            case QDomNode::TextNode:
                text(node.nodeValue());
                break;
            case QDomNode::CDATASectionNode: {
                close_start();
                QString text = node.nodeValue();
                text.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
                out_ += QLatin1String("<![CDATA[");
                out_ += text;
                out_ += QLatin1String("]]>");
                break;
            }
            case QDomNode::CommentNode:
                close_start();
                out_ += QLatin1String("<!--");
                out_ += node.nodeValue();
                out_ += QLatin1String("-->");
                break;
            case QDomNode::ProcessingInstructionNode: {
                const QDomProcessingInstruction instruction = node.toProcessingInstruction();
                close_start();
                out_ += QLatin1String("<?");
                out_ += instruction.target();
                out_ += u' ';
                out_ += instruction.data();
                out_ += QLatin1String("?>");
                break;
            }
            default:
                break;
        }
    }

    // An element's start tag; its attributes follow, in the order the tree's are printed in.
    void open(const QString& tag) {
        close_start();
        out_ += u'<';
        out_ += tag;
        start_open_ = true;
    }

    void attribute(const QString& name, const QString& value) {
        out_ += u' ';
        out_ += name;
        out_ += QLatin1String("=\"");
        escaped(value, true);
        out_ += u'"';
    }

    void text(const QString& text) {
        close_start();
        escaped(text, false);
    }

    // The end of the element opened last: "/>" when nothing was printed inside it.
    void close(const QString& tag) {
        if (start_open_) {
            out_ += QLatin1String("/>");
            start_open_ = false;
        } else {
            out_ += QLatin1String("</");
            out_ += tag;
            out_ += u'>';
        }
    }

    QByteArray bytes() const { return out_.toUtf8(); }

private:
    void close_start() {
        if (start_open_) {
            out_ += u'>';
            start_open_ = false;
        }
    }

    void attributes(const QDomElement& element) {
        const QDomNamedNodeMap map = element.attributes();
        const int count = map.count();
        if (count == 0) {
            return;
        }
        if (count == 1) {
            const QDomAttr only = map.item(0).toAttr();
            attribute(only.name(), only.value());
            return;
        }
        struct named {
            QString name;
            QString value;
            bool declaration;
        };
        std::vector<named> list;
        list.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const QDomAttr item = map.item(i).toAttr();
            QString name = item.name();
            const bool declaration =
                name == QLatin1String("xmlns") || name.startsWith(QLatin1String("xmlns:"));
            list.push_back({std::move(name), item.value(), declaration});
        }
        std::sort(list.begin(), list.end(), [](const named& a, const named& b) {
            return a.declaration != b.declaration ? a.declaration : a.name < b.name;
        });
        for (const named& item : list) {
            attribute(item.name, item.value);
        }
    }

    void escaped(const QString& text, bool in_attribute) {
        const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype n = text.size();
        qsizetype plain = 0;  // start of the characters not yet copied
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = data[i];
            QLatin1String reference;
            if (c >= 0x20 && c < 0xFFFE) {
                switch (c) {
                    case u'<':
                        reference = QLatin1String("&lt;");
                        break;
                    case u'>':
                        reference = QLatin1String("&gt;");
                        break;
                    case u'&':
                        reference = QLatin1String("&amp;");
                        break;
                    case u'"':
                        reference = QLatin1String("&quot;");
                        break;
                    default:
                        continue;
                }
            } else if (c == u'\t' || c == u'\n') {
                if (!in_attribute) {
                    continue;
                }
                reference = c == u'\t' ? QLatin1String("&#9;") : QLatin1String("&#10;");
            } else if (c == u'\r') {
                reference = QLatin1String("&#13;");
            }
            // Anything else is a character XML cannot carry, left out.
            out_.append(QStringView(data + plain, i - plain));
            out_ += reference;
            plain = i + 1;
        }
        out_.append(QStringView(data + plain, n - plain));
    }

    QString out_;
    bool start_open_ = false;  // a start tag still waits for its '>' or its "/>"
    QDomNode splice_parent_;
    row_splice splice_;
};

}  // namespace

QString spreadsheet_namespace() {
    return QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");
}

QString relationships_namespace() {
    return QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
}

QString worksheet_relationship_type() {
    return relationships_namespace() + QStringLiteral("/worksheet");
}

QString worksheet_content_type() {
    return QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
}

read_result read_package(const QString& path, package_parts& parts) {
    parts.clear();
    // A pipe or a device named as a package is not opened: it would wait for a writer or never end.
    if (const QString refused = fzm::input_file::refusal(path); !refused.isEmpty()) {
        return read_result{read_status::unreadable, QString(), refused};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return read_result{read_status::unreadable, QString(), file.errorString()};
    }
    // The spreadsheet library's one package reader, with the limits of a template held whole in memory.
    QXlsx::package_limits limits;
    limits.max_part_bytes = max_part_bytes;
    limits.max_package_bytes = max_package_bytes;
    // The protocol adds its parts to the template's, and Open must take it again.
    static_assert(max_protocol_entries <= QXlsx::package_limits{}.max_entries);
    limits.max_entries = max_protocol_entries - max_added_parts;
    QXlsx::package_fault fault;
    const bool read = QXlsx::read_package_entries(
        &file, limits, [&parts](const QString& entry, const QByteArray& data) { parts.insert(entry, data); },
        &fault);
    if (!read) {
        parts.clear();
        return read_result{fault.entry.isEmpty() ? read_status::unreadable : read_status::bad_entry,
                           fault.entry, fault.reason};
    }
    return {};
}

write_result write_package(const package_parts& parts, const QString& output_path) {
    if (parts.size() > max_protocol_entries) {
        return {write_status::zip, tr("the package would hold %1 parts, more than the %2 a package read "
                                      "takes")
                                       .arg(parts.size())
                                       .arg(max_protocol_entries)};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return {write_status::buffer, {}};
    }
    if (!QXlsx::write_package_entries(&buffer, parts)) {
        return {write_status::zip, {}};
    }
    buffer.close();
    QString reason;
    if (!fzm::atomic_file::write(output_path, bytes, &reason)) {
        return {write_status::save, reason};
    }
    return {};
}

bool parse_xml(const QByteArray& bytes, QDomDocument& document, QString* error) {
    // Parts are bound by the spreadsheet library's own reader of them: their tags are counted before the
    // parser, whose check for repeated attributes is quadratic, takes them.
    fzm::xml_file::tag_scan scan(QXlsx::detail::xml_reader::max_attributes);
    if (!scan.feed(bytes) || !scan.finish()) {
        if (error) {
            *error = scan.reason();
        }
        return false;
    }
    QDomDocument parsed;
    QXmlStreamReader reader(bytes);
    reader.setNamespaceProcessing(false);
    QDomNode current;  // null: the document level
    int depth = 0;
    qint64 nodes = 0;
    const auto append = [&parsed, &current](const QDomNode& node) {
        return current.isNull() ? parsed.appendChild(node) : current.appendChild(node);
    };
    const auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const bool adds_nodes = token == QXmlStreamReader::StartElement ||
                                token == QXmlStreamReader::Characters || token == QXmlStreamReader::Comment ||
                                token == QXmlStreamReader::ProcessingInstruction;
        if (adds_nodes && (nodes += 1 + reader.attributes().size()) > max_part_nodes) {
            return fail(tr("more than %1 elements, attributes and texts").arg(max_part_nodes));
        }
        switch (token) {
            case QXmlStreamReader::StartDocument:
                if (!reader.documentVersion().isEmpty()) {
                    parsed.appendChild(parsed.createProcessingInstruction(QStringLiteral("xml"),
                                                                          declaration_data(bytes, reader)));
                }
                break;
            case QXmlStreamReader::DTD:
                return fail(tr("a document type declaration"));
            case QXmlStreamReader::StartElement: {
                if (++depth > max_depth) {
                    return fail(tr("elements nested too deeply"));
                }
                QDomElement element = parsed.createElement(reader.qualifiedName().toString());
                for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                    element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
                }
                append(element);
                current = element;
                break;
            }
            case QXmlStreamReader::EndElement:
                --depth;
                current = current.parentNode();
                if (current.isDocument()) {
                    current = QDomNode();
                }
                break;
            case QXmlStreamReader::Characters: {
                if (current.isNull()) {
                    break;  // layout around the root element
                }
                // Whitespace-only text is kept: a cell or a chart text may consist of blanks alone.
                const QString text = reader.text().toString();
                if (reader.isCDATA()) {
                    current.appendChild(parsed.createCDATASection(text));
                    break;
                }
                QDomNode last = current.lastChild();
                if (last.isText() && !last.isCDATASection()) {
                    last.toText().appendData(text);
                } else {
                    current.appendChild(parsed.createTextNode(text));
                }
                break;
            }
            case QXmlStreamReader::Comment:
                append(parsed.createComment(reader.text().toString()));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                append(parsed.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                          reader.processingInstructionData().toString()));
                break;
            case QXmlStreamReader::EntityReference:
                return fail(tr("undeclared entity ") + reader.name().toString());
            default:
                break;
        }
    }
    if (reader.hasError()) {
        return fail(reader.errorString());
    }
    if (parsed.documentElement().isNull()) {
        return fail(tr("no root element"));
    }
    document = parsed;
    return true;
}

QByteArray serialize(const QDomDocument& document) {
    xml_printer printer;
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        printer.node(node);
    }
    return printer.bytes();
}

bool read_part(const package_parts& parts, const QString& path, QDomDocument& document, QString& error) {
    const auto it = parts.constFind(path);
    QString reason;
    if (it == parts.cend() || !parse_xml(it.value(), document, &reason)) {
        error = tr("Invalid or missing XML part in template: ") + path +
                (reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
        return false;
    }
    return true;
}

cell_address parse_cell_address(const QString& text) {
    return parse_address(text);
}

QString cell_reference(int row, int column) {
    QString letters;
    while (column > 0) {
        letters.prepend(QChar(u'A' + (column - 1) % 26));
        column = (column - 1) / 26;
    }
    return letters + QString::number(row);
}

QString local_name(const QString& tag) {
    return local_view(tag).toString();
}

QDomElement workbook_type_override(const QDomDocument& content_types) {
    const QDomElement root = content_types.documentElement();
    for (QDomElement type = root.firstChildElement(); !type.isNull(); type = type.nextSiblingElement()) {
        if (local_name(type.tagName()) == QLatin1String("Override") &&
            type.attribute(QStringLiteral("PartName")) == QLatin1String("/xl/workbook.xml")) {
            return type;
        }
    }
    return {};
}

QDomElement child_element(const QDomElement& parent, const QString& local) {
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (has_local_name(child, local)) {
            return child;
        }
    }
    return {};
}

QDomElement create_element(const QDomElement& parent, const QString& local) {
    if (parent.isNull()) {
        return {};
    }
    const QString tag = parent.tagName();
    const qsizetype colon = tag.indexOf(QLatin1Char(':'));
    const QString prefix = colon < 0 ? QString() : tag.left(colon + 1);
    return parent.ownerDocument().createElement(prefix + local);
}

QString sheet_part_path(const QDomElement& sheet, const QDomElement& relationships) {
    QString id = sheet.attribute(QStringLiteral("r:id"));
    if (id.isEmpty()) {
        // Another prefix for the relationships namespace: the last attribute named like *:id.
        const QDomNamedNodeMap attributes = sheet.attributes();
        for (int i = 0; i < attributes.count(); ++i) {
            const QDomAttr attribute = attributes.item(i).toAttr();
            if (attribute.name().endsWith(QLatin1String(":id"))) {
                id = attribute.value();
            }
        }
    }
    for (QDomElement rel = relationships.firstChildElement(); !rel.isNull(); rel = rel.nextSiblingElement()) {
        if (rel.attribute(QStringLiteral("Id")) != id ||
            rel.attribute(QStringLiteral("Type")) != worksheet_relationship_type() ||
            rel.attribute(QStringLiteral("TargetMode")) == QLatin1String("External")) {
            continue;
        }
        const QString target = rel.attribute(QStringLiteral("Target"));
        const QString path = QDir::cleanPath(
            target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target);
        if (path.startsWith(QLatin1String("xl/")) && !path.contains(QLatin1Char('\\'))) {
            return path;
        }
    }
    return {};
}

namespace {

// The smallest and largest row and column of the valid cells seen, starting from the values that
// update_dimension starts from.
struct cell_bounds {
    int min_row = max_row;
    int min_column = max_column;
    int last_row = 1;
    int last_column = 1;

    void add(int row, int column) {
        min_row = std::min(min_row, row);
        min_column = std::min(min_column, column);
        last_row = std::max(last_row, row);
        last_column = std::max(last_column, column);
    }

    // The cells of the tree's rows, whatever the rows are named.
    void add_tree(const QDomElement& sheet_data) {
        for (QDomElement row = sheet_data.firstChildElement(); !row.isNull();
             row = row.nextSiblingElement()) {
            for (QDomElement cell = row.firstChildElement(); !cell.isNull();
                 cell = cell.nextSiblingElement()) {
                if (!is_cell(cell)) {
                    continue;
                }
                const cell_address address = parse_address(cell.attribute(QStringLiteral("r")));
                if (address.valid()) {
                    add(address.row, address.column);
                }
            }
        }
    }

    QString ref() const {
        return min_row > last_row ? QStringLiteral("A1")
                                  : cell_reference(min_row, min_column) + QLatin1Char(':') +
                                        cell_reference(last_row, last_column);
    }
};

// What a cell written with this value holds: its type (0 for none) and the text of its value, or false
// with the refusal.
bool cell_content(const QVariant& value, const QString& reference, char16_t& type, QString& text,
                  QString& error) {
    type = 0;
    text.clear();
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    if (value.typeId() == QMetaType::QString) {
        const QString raw = value.toString();
        if (raw.size() > max_text_length) {
            error = tr("Text exceeds the Excel cell limit: ") + reference;
            return false;
        }
        // Characters XML cannot carry go as the spreadsheet's _xHHHH_ codes and a literal code is coded
        // itself, so every text reads back as it was, as in the result files.
        type = u's';
        text = fzm::xml_file::escape(raw);
    } else if (value.typeId() == QMetaType::Bool) {
        type = u'b';
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    } else {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok || !std::isfinite(number)) {
            error = tr("Invalid number in cell ") + reference;
            return false;
        }
        type = u'n';
        text = QString::number(number, 'g', 17);
    }
    return true;
}

QString type_attribute(char16_t type) {
    switch (type) {
        case u's':
            return QStringLiteral("inlineStr");
        case u'b':
            return QStringLiteral("b");
        default:
            return QStringLiteral("n");
    }
}

// The value element (`is` with its `t`, or `v`) of a cell of that type, made under the cell.
QDomElement value_element(QDomDocument& document, const QDomElement& cell, char16_t type,
                          const QString& text) {
    if (type == u's') {
        QDomElement content = create_element(cell, QStringLiteral("is"));
        QDomElement t = create_element(content, QStringLiteral("t"));
        t.setAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        t.appendChild(document.createTextNode(text));
        content.appendChild(t);
        return content;
    }
    QDomElement content = create_element(cell, QStringLiteral("v"));
    content.appendChild(document.createTextNode(text));
    return content;
}

// Rows of a merged range are looked up by blocks of this many rows.
constexpr int merge_block_rows = 64;
// A range over more blocks than this is tried for every cell rather than filed under each of its blocks.
constexpr int merge_tall_blocks = 64;

}  // namespace

void update_dimension(QDomDocument& worksheet) {
    const QDomElement root = worksheet.documentElement();
    QDomElement dimension = child_element(root, QStringLiteral("dimension"));
    if (dimension.isNull()) {
        return;
    }
    cell_bounds bounds;
    bounds.add_tree(child_element(root, QStringLiteral("sheetData")));
    dimension.setAttribute(QStringLiteral("ref"), bounds.ref());
}

sheet_writer::sheet_writer(QDomDocument& worksheet) : worksheet_(worksheet) {
    const QDomElement root = worksheet_.documentElement();
    sheet_data_ = child_element(root, QStringLiteral("sheetData"));
    // Elements made under sheetData, and under those, carry its prefix.
    const QString tag = sheet_data_.tagName();
    const qsizetype colon = tag.indexOf(QLatin1Char(':'));
    prefix_ = colon < 0 ? QString() : tag.left(colon + 1);
    const QDomElement merges = child_element(root, QStringLiteral("mergeCells"));
    for (QDomElement merge = merges.firstChildElement(); !merge.isNull();
         merge = merge.nextSiblingElement()) {
        // The first and the last piece of the reference; one without ':' names a single cell.
        const QString ref = merge.attribute(QStringLiteral("ref"));
        const qsizetype first_colon = ref.indexOf(QLatin1Char(':'));
        const qsizetype last_colon = ref.lastIndexOf(QLatin1Char(':'));
        const merged_range range{
            parse_address(first_colon < 0 ? QStringView(ref) : QStringView(ref).left(first_colon)),
            parse_address(last_colon < 0 ? QStringView(ref) : QStringView(ref).mid(last_colon + 1))};
        if (range.first.row > range.last.row || range.first.column > range.last.column) {
            continue;  // covers no cell
        }
        const int index = static_cast<int>(merges_.size());
        merges_.push_back(range);
        const int first_block = range.first.row / merge_block_rows;
        const int last_block = range.last.row / merge_block_rows;
        if (last_block - first_block > merge_tall_blocks) {
            tall_merges_.push_back(index);
            continue;
        }
        for (int block = first_block; block <= last_block; ++block) {
            merge_blocks_[block].push_back(index);
        }
    }
}

// Inside a merged range and not its top-left cell.
bool sheet_writer::inside_merge(int row, int column) const {
    const auto covers = [this, row, column](int index) {
        const merged_range& m = merges_[static_cast<size_t>(index)];
        return row >= m.first.row && row <= m.last.row && column >= m.first.column &&
               column <= m.last.column && !(row == m.first.row && column == m.first.column);
    };
    if (std::any_of(tall_merges_.begin(), tall_merges_.end(), covers)) {
        return true;
    }
    const auto block = merge_blocks_.find(row / merge_block_rows);
    return block != merge_blocks_.end() && std::any_of(block->second.begin(), block->second.end(), covers);
}

void sheet_writer::index_rows() {
    rows_indexed_ = true;
    for (QDomElement row = sheet_data_.firstChildElement(); !row.isNull(); row = row.nextSiblingElement()) {
        const int number = integer_attribute(row, QStringLiteral("r"));
        if (!rows_.empty() && number <= rows_.rbegin()->first) {
            rows_ascending_ = false;
            rows_.clear();
            return;
        }
        rows_.emplace_hint(rows_.end(), number, row);
    }
}

// The row element of that number in a tree whose rows are out of order, made where write_cell makes it
// when there is none: before the first row at or after this one in the trailing run of rows that are,
// sought from the end.
QDomElement sheet_writer::unordered_row(int row) {
    QDomElement reached = sheet_data_.lastChildElement();
    if (reached.isNull() || integer_attribute(reached, QStringLiteral("r")) < row) {
        reached = QDomElement();
    } else {
        for (QDomElement before = reached.previousSiblingElement();
             !before.isNull() && integer_attribute(before, QStringLiteral("r")) >= row;
             before = before.previousSiblingElement()) {
            reached = before;
        }
    }
    if (!reached.isNull() && integer_attribute(reached, QStringLiteral("r")) == row) {
        return reached;
    }
    QDomElement element = create_element(sheet_data_, QStringLiteral("row"));
    element.setAttribute(QStringLiteral("r"), row);
    if (reached.isNull()) {
        sheet_data_.appendChild(element);
    } else {
        sheet_data_.insertBefore(element, reached);
    }
    return element;
}

bool sheet_writer::write(int row, int column, const QVariant& value, QString& error) {
    return put(row, column, value, nullptr, error);
}

// The cell is styled where it was written: a second walk from the top per cell made a long table's export
// grow with the square of its rows.
bool sheet_writer::set(int row, int column, const QVariant& value, const QString& style, QString& error) {
    return put(row, column, value, style.isEmpty() ? nullptr : &style, error);
}

bool sheet_writer::put(int row, int column, const QVariant& value, const QString* style, QString& error) {
    if (sheet_data_.isNull()) {
        error = tr("The template worksheet has no sheetData");
        return false;
    }
    const QString reference = cell_reference(row, column);
    if (inside_merge(row, column)) {
        error = tr("Cannot write into a merged cell: ") + reference;
        return false;
    }

    if (!rows_indexed_) {
        index_rows();
    }
    QDomElement row_element;
    if (rows_ascending_) {
        const auto at = rows_.find(row);
        if (at == rows_.end()) {
            return put_new(new_rows_[row], column, reference, value, style, error);
        }
        row_element = at->second;
    } else {
        row_element = unordered_row(row);
    }
    // The template's span hint may no longer cover the row's cells.
    row_element.removeAttribute(QStringLiteral("spans"));

    // A row is mostly written from left to right: past its last cell, the cell is appended at once.
    QDomElement at = row_element.lastChildElement();
    if (!at.isNull() && is_cell(at) && cell_column(at) < column) {
        at = QDomElement();
    } else {
        at = row_element.firstChildElement();
        while (!at.isNull() && is_cell(at) && cell_column(at) < column) {
            at = at.nextSiblingElement();
        }
    }
    QDomElement cell;
    if (!at.isNull() && is_cell(at) && at.attribute(QStringLiteral("r")) == reference) {
        cell = at;
    } else {
        cell = create_element(row_element, QStringLiteral("c"));
        cell.setAttribute(QStringLiteral("r"), reference);
        if (at.isNull()) {
            row_element.appendChild(cell);
        } else {
            row_element.insertBefore(cell, at);
        }
    }
    if (!child_element(cell, QStringLiteral("f")).isNull()) {
        error = tr("Export cell contains a template formula: ") + reference;
        return false;
    }
    for (const QString& name : {QStringLiteral("v"), QStringLiteral("is")}) {
        const QDomElement old = child_element(cell, name);
        if (!old.isNull()) {
            cell.removeChild(old);
        }
    }
    cell.removeAttribute(QStringLiteral("t"));
    char16_t type = 0;
    QString text;
    if (!cell_content(value, reference, type, text, error)) {
        return false;
    }
    if (type != 0) {
        cell.setAttribute(QStringLiteral("t"), type_attribute(type));
        const QDomElement content = value_element(worksheet_, cell, type, text);
        if (cell.firstChild().isNull()) {
            cell.appendChild(content);
        } else {
            cell.insertBefore(content, cell.firstChild());
        }
    }
    if (style) {
        cell.setAttribute(QStringLiteral("s"), *style);
    }
    return true;
}

// A write into a row the tree does not have. Its cells are placed as write_cell places cells in a row: after
// those whose column reads as less than this one, a reference past the sheet's last column reading as
// column 0.
bool sheet_writer::put_new(new_row& cells, int column, const QString& reference, const QVariant& value,
                           const QString* style, QString& error) {
    const auto read_column = [](const new_cell& cell) { return cell.column <= max_column ? cell.column : 0; };
    auto at = cells.end();
    if (!cells.empty() && read_column(cells.back()) >= column) {
        at = std::find_if(cells.begin(), cells.end(),
                          [&](const new_cell& cell) { return read_column(cell) >= column; });
    }
    if (at == cells.end() || at->column != column) {
        at = cells.insert(at, new_cell{column, {}, 0, {}});
    }
    if (!cell_content(value, reference, at->type, at->text, error)) {
        return false;
    }
    if (style) {
        at->style = *style;
    }
    return true;
}

// The row element write_cell would have made, with its cells.
QDomElement sheet_writer::make_row(int row, const new_row& cells) {
    QDomElement element = worksheet_.createElement(prefix_ + QStringLiteral("row"));
    element.setAttribute(QStringLiteral("r"), row);
    for (const new_cell& made : cells) {
        QDomElement cell = worksheet_.createElement(prefix_ + QStringLiteral("c"));
        cell.setAttribute(QStringLiteral("r"), cell_reference(row, made.column));
        if (!made.style.isNull()) {
            cell.setAttribute(QStringLiteral("s"), made.style);
        }
        if (made.type != 0) {
            cell.setAttribute(QStringLiteral("t"), type_attribute(made.type));
            cell.appendChild(value_element(worksheet_, cell, made.type, made.text));
        }
        element.appendChild(cell);
    }
    return element;
}

void sheet_writer::commit() {
    for (const auto& [number, cells] : new_rows_) {
        const QDomElement element = make_row(number, cells);
        const auto at = rows_.lower_bound(number);
        if (at == rows_.end()) {
            sheet_data_.appendChild(element);
        } else {
            sheet_data_.insertBefore(element, at->second);
        }
        rows_.emplace_hint(at, number, element);
    }
    new_rows_.clear();
}

QByteArray sheet_writer::finish() {
    const QDomElement root = worksheet_.documentElement();
    QDomElement dimension = child_element(root, QStringLiteral("dimension"));
    if (!dimension.isNull()) {
        cell_bounds bounds;
        bounds.add_tree(sheet_data_);
        for (const auto& [number, cells] : new_rows_) {
            for (const new_cell& cell : cells) {
                // A reference past the sheet's last row or column does not read back as an address.
                if (number <= max_row && cell.column <= max_column) {
                    bounds.add(number, cell.column);
                }
            }
        }
        dimension.setAttribute(QStringLiteral("ref"), bounds.ref());
    }
    // A row as the printer prints the element make_row makes: attributes by name (r, s, t), no value
    // element for a cell without a value.
    const QString r = QStringLiteral("r");
    const QString s = QStringLiteral("s");
    const QString t = QStringLiteral("t");
    const QString row_tag = prefix_ + QStringLiteral("row");
    const QString cell_tag = prefix_ + QStringLiteral("c");
    const QString is_tag = prefix_ + QStringLiteral("is");
    const QString t_tag = prefix_ + QStringLiteral("t");
    const QString v_tag = prefix_ + QStringLiteral("v");
    const auto print_row = [&](xml_printer& printer, int row, const new_row& cells) {
        printer.open(row_tag);
        printer.attribute(r, QString::number(row));
        for (const new_cell& cell : cells) {
            printer.open(cell_tag);
            printer.attribute(r, cell_reference(row, cell.column));
            if (!cell.style.isNull()) {
                printer.attribute(s, cell.style);
            }
            if (cell.type == u's') {
                printer.attribute(t, type_attribute(cell.type));
                printer.open(is_tag);
                printer.open(t_tag);
                printer.attribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
                printer.text(cell.text);
                printer.close(t_tag);
                printer.close(is_tag);
            } else if (cell.type != 0) {
                printer.attribute(t, type_attribute(cell.type));
                printer.open(v_tag);
                printer.text(cell.text);
                printer.close(v_tag);
            }
            printer.close(cell_tag);
        }
        printer.close(row_tag);
    };
    xml_printer printer;
    // The printer calls back while it prints the tree below, so the position lives as long as it does.
    auto next = new_rows_.cbegin();
    if (!new_rows_.empty()) {
        // Each row goes before the first row of the tree that comes after it, or at the end.
        printer.splice_rows(sheet_data_, [&](xml_printer& out, std::optional<int> before) {
            for (; next != new_rows_.cend() && (!before || next->first < *before); ++next) {
                print_row(out, next->first, next->second);
            }
        });
    }
    for (QDomNode node = worksheet_.firstChild(); !node.isNull(); node = node.nextSibling()) {
        printer.node(node);
    }
    return printer.bytes();
}

bool write_cell(QDomDocument& worksheet, int row, int column, const QVariant& value, QString& error) {
    sheet_writer writer(worksheet);
    const bool written = writer.write(row, column, value, error);
    writer.commit();
    return written;
}

bool set_cell(QDomDocument& worksheet, const QDomElement& sheet_data, QString& error, int row, int column,
              const QVariant& value, const QString& style) {
    Q_UNUSED(sheet_data);
    sheet_writer writer(worksheet);
    const bool written = writer.set(row, column, value, style, error);
    writer.commit();
    return written;
}

bool add_hidden_sheet(package_parts& parts, QDomDocument& workbook, QDomElement sheets,
                      QDomDocument& relationships, QDomDocument& content_types, QString& error,
                      const QString& name, const sheet_table& table, const QString& part_path, int number) {
    Q_UNUSED(workbook);
    return add_hidden_worksheet(parts, std::move(sheets), relationships, content_types, error, name, table,
                                part_path, number, QStringLiteral("fzmImpact%1").arg(number));
}

bool add_hidden_worksheet(package_parts& parts, QDomElement sheets, QDomDocument& relationships,
                          QDomDocument& content_types, QString& error, const QString& name,
                          const sheet_table& table, const QString& part_path, int sheet_id,
                          const QString& id) {
    QDomElement rels_root = relationships.documentElement();
    // A second relationship with this id would make the package one that spreadsheet programs repair.
    for (QDomElement rel = rels_root.firstChildElement(); !rel.isNull(); rel = rel.nextSiblingElement()) {
        if (rel.attribute(QStringLiteral("Id")) == id) {
            error = tr("The template already uses the relationship id ") + id;
            return false;
        }
    }

    QDomDocument sheet;
    QDomElement root = sheet.createElement(QStringLiteral("worksheet"));
    root.setAttribute(QStringLiteral("xmlns"), spreadsheet_namespace());
    sheet.appendChild(root);
    root.appendChild(sheet.createElement(QStringLiteral("dimension")));
    root.appendChild(sheet.createElement(QStringLiteral("sheetData")));
    sheet_writer writer(sheet);
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QVariantList& values = table.at(i);
        for (qsizetype j = 0; j < values.size(); ++j) {
            if (!writer.write(static_cast<int>(i + 1), static_cast<int>(j + 1), values.at(j), error)) {
                return false;
            }
        }
    }
    parts.insert(part_path, writer.finish());

    QDomElement rel = create_element(rels_root, QStringLiteral("Relationship"));
    rel.setAttribute(QStringLiteral("Id"), id);
    rel.setAttribute(QStringLiteral("Type"), worksheet_relationship_type());
    rel.setAttribute(QStringLiteral("Target"), part_path.mid(3));
    rels_root.appendChild(rel);

    QDomElement entry = create_element(sheets, QStringLiteral("sheet"));
    entry.setAttribute(QStringLiteral("name"), name);
    entry.setAttribute(QStringLiteral("sheetId"), sheet_id);
    entry.setAttribute(QStringLiteral("state"), QStringLiteral("hidden"));
    entry.setAttribute(QStringLiteral("xmlns:r"), relationships_namespace());
    entry.setAttribute(QStringLiteral("r:id"), id);
    sheets.appendChild(entry);

    QDomElement types_root = content_types.documentElement();
    // A stale override of this part name would leave two content types for one part.
    const QString part_name = QLatin1Char('/') + part_path;
    for (QDomElement old = types_root.firstChildElement(); !old.isNull();) {
        const QDomElement next = old.nextSiblingElement();
        if (local_name(old.tagName()) == QLatin1String("Override") &&
            old.attribute(QStringLiteral("PartName")) == part_name) {
            types_root.removeChild(old);
        }
        old = next;
    }
    QDomElement type = create_element(types_root, QStringLiteral("Override"));
    type.setAttribute(QStringLiteral("PartName"), part_name);
    type.setAttribute(QStringLiteral("ContentType"), worksheet_content_type());
    types_root.appendChild(type);
    return true;
}

bool same_file(const QString& template_path, const QString& output_path) {
    const QFileInfo source(template_path);
    const QFileInfo target(output_path);
    if (QDir::cleanPath(source.absoluteFilePath())
            .compare(QDir::cleanPath(target.absoluteFilePath()), Qt::CaseInsensitive) == 0) {
        return true;
    }
    if (!target.exists()) {
        return false;
    }
    const QString a = source.canonicalFilePath();
    const QString b = target.canonicalFilePath();
    return !a.isEmpty() && !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

QString clean_file_name(const QString& name) {
    QString out = name;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u < 0x20 || QStringView(u"<>:/\\|?*\"").contains(ch)) {
            ch = QLatin1Char('_');
        }
    }
    return out;
}

}  // namespace result::protocol
