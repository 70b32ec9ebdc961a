#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;
class QXmlStreamReader;
class QXmlStreamWriter;

// The program's XML files as trees, written and read through one place: text that XML 1.0 cannot carry
// is escaped on the way out and restored on the way in, hostile nesting and size are refused before a
// tree is built, and large parts of a tree can be streamed instead of built.
namespace fzm::xml_file {

// Every character XML 1.0 cannot hold (controls other than tab, line feed and carriage return, U+FFFE,
// U+FFFF, surrogates without their pair) becomes _xHHHH_ with its UTF-16 code in hex; an underscore
// that would start such a sequence in the text itself becomes _x005F_, so the escape can be undone.
QString escape(const QString& text);
// Undoes escape: every _xHHHH_ (hex digits of either case) becomes the UTF-16 code it names.
QString unescape(const QString& text);

// What a check of one start tag makes of it, while the file is still a stream.
struct verdict {
    // Empty: the element is fine.
    QString reason;
    // With a reason: 0 refuses the whole document; a depth from 1 (the root) to the element's own drops
    // the content of the element open at that depth: it is built without children, with the reason in
    // its attribute dropped_attribute, and the rest of the file is read as usual. So the owner of a part
    // too large to keep refuses that part: what was built of it up to the check is let go at once, and
    // the rest of it is never built.
    int drop_depth = 0;
    // Without a reason: a buffer here leaves the element out of the tree. It is neither built nor counted;
    // what it holds is read on (held to the depth limit and well-formedness) but not built, and its texts
    // go to the buffer, unescaped, as UTF-8. So a caller keeps many small elements (the rows of a table)
    // in a form of its own, taking their attributes from the start tag the check is given. The start tags
    // within it are still checked: a reason there refuses the document, or drops the content of an element
    // of the tree around it (a depth above the element's own).
    QByteArray* take = nullptr;
};

// Holds the reason on an element whose content a check dropped.
inline constexpr QLatin1String dropped_attribute{"fzm-xml-dropped"};

// What a read accepts, each start tag held to it before anything of the element is built.
struct limits {
    // Files of the program nest about six levels (workspace, section, table, record, field); far deeper
    // nesting is hostile, and a tree of it takes time quadratic in the depth.
    int max_depth = 32;
    // Far beyond what the program writes: every table it keeps is capped well below this, and write
    // refuses a whole file that would still cross it. Dropped content does not count.
    qint64 max_elements = 1000000;
    // The most attributes of one element, counted in the bytes before the parser takes its tag: the
    // parser's check for repeated attributes takes time quadratic in their count. The program's widest
    // element, a record of an impact configuration, has eighteen.
    int max_attributes = 64;
    // The longest file a read takes, in bytes, refused before a byte of it is parsed; 0 for no bound.
    // write refuses to put out more.
    qint64 max_bytes = 0;
    // The most memory the built tree may take, in bytes as tree_bytes estimates it; 0 for no bound. A tree
    // keeps each element and attribute at hundreds of bytes, tens of times what it takes in the file, so
    // a file of many small ones would take gigabytes well within max_bytes and max_elements. Dropped
    // content does not count, nor do elements a check takes aside or texts taken by take_text: they are no
    // part of the tree, and max_bytes bounds them. write refuses a tree that read would refuse.
    qint64 max_tree_bytes = qint64(1) << 30;
    // Looks at every start tag (depth 1 is the root) as the file streams, before the element's content
    // is read; not called inside dropped content. A buffer it returns takes only the outermost element.
    std::function<verdict(const QXmlStreamReader& reader, int depth)> check_element;
    // Looks at every start tag that check_element passed; a buffer returned takes every text within that
    // element, in document order and unescaped, as UTF-8, in place of text nodes of the tree (the element
    // and any children are built). So a large text, such as a JSON list, never becomes a string of the tree.
    std::function<QByteArray*(const QXmlStreamReader& reader, int depth)> take_text;
};

// What the tree takes for a node, as measured with the library's tree (64-bit): an element, the attribute
// table an element makes for its first attribute, an attribute, and a text, comment or other node; each
// name, value or text takes two bytes a character besides.
namespace tree_bytes {
inline constexpr qint64 element = 320;
inline constexpr qint64 attribute_table = 1900;
inline constexpr qint64 attribute = 480;
inline constexpr qint64 other_node = 240;
inline constexpr qint64 per_character = 2;
}  // namespace tree_bytes

// Reads a document in one pass over the stream: every start tag is checked (its attributes counted in the
// bytes before the parser takes it, then depth, element count, tree size and the element check within the
// limits) before it is built, a device is streamed, not read whole, so a refusal costs only what comes
// before it, and every attribute value and text is unescaped. A document type declaration, or an encoding
// whose tags cannot be counted, is refused (see tag_scan). False with the reason (the XML error with its
// line and column, or the limit crossed) in *error; the document is then unchanged. The tree is the one
// QDomDocument::setContent builds without namespace processing.
bool read(const QByteArray& bytes, QDomDocument& document, QString* error = nullptr,
          const limits& limit = limits());
bool read(QIODevice& device, QDomDocument& document, QString* error = nullptr,
          const limits& limit = limits());
// The same for a file; a file that cannot be opened gives the file's own error.
bool read_file(const QString& path, QDomDocument& document, QString* error = nullptr,
               const limits& limit = limits());

// Writes a tree as UTF-8 without a declaration, each element on a line of its own indented by indent
// spaces per level (a negative indent writes no line breaks at all), with every attribute value and text
// escaped; placeholders of deferred_parts are replaced by what their writers produce. False with the device's
// error in *error when writing fails, and false with the limit named when the tree (deferred parts
// included) crosses limit: a file that read would refuse is never reported as written.
bool write(QIODevice& device, const QDomNode& node, int indent, QString* error = nullptr,
           const limits& limit = limits());
QByteArray to_bytes(const QDomNode& node, int indent);
// One element and its subtree, escaped, for the writers of deferred parts.
void write_element(QXmlStreamWriter& writer, const QDomElement& element);
// An element with no attributes whose content the function writes (write_text, write_element), held to
// the limits of write like the elements of the tree.
void write_element(QXmlStreamWriter& writer, const QString& name, const std::function<void()>& content);
// Text given as UTF-8, escaped, for the writers of deferred parts: inside write it goes to the device
// without becoming a string first, so a large text (a JSON list written piece by piece) costs one pass.
// It is the text of an element that a read takes aside (take_text), so it is not charged to the tree.
void write_text(QXmlStreamWriter& writer, QByteArrayView utf8);

// While one lives on a thread, a large part of a tree (the rows of a table) may be left as a
// placeholder and written straight to the output by write, so the tree never holds it all. The scope
// must outlive the write.
class deferred_parts final {
public:
    deferred_parts();
    ~deferred_parts();
    deferred_parts(const deferred_parts&) = delete;
    deferred_parts& operator=(const deferred_parts&) = delete;

    // The innermost scope of the calling thread, or null.
    static deferred_parts* current();

    // Appends a placeholder to parent that write replaces by what produce writes.
    void append(QDomElement& parent, std::function<void(QXmlStreamWriter& writer)> produce);

    // The writer of a placeholder's data; null when the data names no part of this scope.
    const std::function<void(QXmlStreamWriter&)>* part(const QString& data) const;

private:
    QList<std::function<void(QXmlStreamWriter&)>> parts_;
    deferred_parts* outer_ = nullptr;
};

}  // namespace fzm::xml_file
