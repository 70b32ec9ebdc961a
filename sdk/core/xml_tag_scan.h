#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace fzm::xml_file {

// Counts the attributes of every start tag in the bytes of an XML text as they stream in, so that a tag
// of too many is refused before a stream reader takes it: the library's reader checks the attributes of
// a tag for repeats pair by pair, in time quadratic in their count. Comments, CDATA sections, processing
// instructions and quoted values are passed over. The bytes are counted in the units the reader decodes
// them in (UTF-8, single-byte encodings that keep ASCII, UTF-16, UTF-32); a text declaring another
// encoding or one that contradicts how it is written is refused, as its tags could not be counted, and so
// is a document type, whose attribute defaults a reader adds to elements.
class tag_scan final {
public:
    explicit tag_scan(int max_attributes);

    // Scans the next bytes of the text; false once it is refused, and from then on.
    bool feed(QByteArrayView bytes);
    // Scans what feed held back at the end of the text; false when it is refused.
    bool finish();
    // Whether the start of the text is read far enough that the units of the rest are known: until then a
    // reader should be given none of it.
    bool settled() const { return settled_; }
    bool refused() const { return !reason_.isEmpty(); }
    // Why the text was refused, with the line; empty while it is not.
    const QString& reason() const { return reason_; }

private:
    enum class state : quint8 {
        text,
        markup,        // after '<'
        start_tag,     // within a start tag, outside its values
        value,         // within a quoted value of a start tag
        end_tag,       // within an end tag or markup the reader will refuse
        bang,          // after "<!"
        comment_open,  // after "<!-"
        cdata_open,    // within "<![CDATA["
        comment,
        cdata,
        instruction,
    };

    bool settle(bool at_end);
    bool scan(const uchar* data, qsizetype size);
    template <int unit_size, bool big_endian>
    bool scan_units(const uchar* data, qsizetype size);
    bool step(char32_t unit);
    bool refuse(const QString& reason);

    const int max_attributes_;
    QByteArray head_;     // the bytes held back until settled
    QByteArray partial_;  // the bytes of a unit split between two pieces
    int unit_size_ = 1;
    bool big_endian_ = false;
    bool settled_ = false;
    state state_ = state::text;
    char32_t quote_ = 0;
    int attributes_ = 0;
    int run_ = 0;  // the matched length of the terminator or keyword the state looks for
    qint64 line_ = 1;
    QString reason_;
};

}  // namespace fzm::xml_file
