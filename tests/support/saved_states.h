#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QList>

// Layout states written field by field as the widgets write them, so that tests can make a state the
// widget takes (and check that it does) and then one field of it hostile.
namespace fzm::test::states {

// A horizontal header's state.
struct header {
    QList<int> sizes{100, 100, 100};  // one section item each
    qint32 declared = -1;             // the section count written besides the items; -1: sizes.size()
    quint32 item_count = 0xFFFFFFFF;  // the count written before the items; all ones: sizes.size()
    qint32 sections_per_item = 1;     // what each item stands for
    quint32 visual_count = 0;         // visual and logical indices: none, or that many (0, 1, 2, ...)
    QList<qint32> visual_order;       // when given, the visual indices written, the logical ones in order
    quint32 hidden_bits = 0;          // the count of bits of hidden sections
    quint8 hidden_byte = 0;           // and their one byte, when there are any
    qint32 alignment = 0x84;          // of the titles
    qint32 length_offset = 0;         // added to the sum of the sizes written as the length
    int truncate = 0;                 // bytes cut off the end
};

inline QByteArray header_state(const header& h) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_0);
    const qint32 n = qint32(h.sizes.size());
    out << qint32(0xff) << qint32(0);                      // marker, version
    out << qint32(1) << qint32(0) << qint32(-1) << false;  // horizontal, ascending, no sort section, hidden
    for (int list = 0; list < 2; ++list) {                 // visual, then logical indices
        if (!h.visual_order.isEmpty()) {
            out << quint32(h.visual_order.size());
            for (qsizetype i = 0; i < h.visual_order.size(); ++i) {
                out << (list == 0 ? h.visual_order.at(i) : qint32(i));
            }
            continue;
        }
        out << h.visual_count;
        for (quint32 i = 0; i < h.visual_count && i < quint32(n); ++i) {
            out << qint32(i);
        }
    }
    out << h.hidden_bits;  // hidden sections as bits
    if (h.hidden_bits > 0) {
        out << h.hidden_byte;
    }
    out << quint32(0);  // and no sizes of hidden ones
    qint32 length = h.length_offset;
    for (int size : h.sizes) {
        length += size;
    }
    out << length << (h.declared < 0 ? n : h.declared);
    out << false << true << true << false << false;  // movable, clickable, highlighted, stretched, cascading
    out << qint32(0) << qint32(0) << qint32(100) << qint32(21);  // stretch, fit, default and least size
    out << h.alignment << qint32(0);                             // alignment, interactive
    out << (h.item_count == 0xFFFFFFFF ? quint32(n) : h.item_count);
    for (int size : h.sizes) {
        out << qint32(size) << h.sections_per_item << qint32(0);
    }
    out << qint32(1000) << false << qint32(0) << qint32(0);  // precision, default size set, last, clearable
    bytes.chop(h.truncate);
    return bytes;
}

// A main window's layout holding only a tool bar part of that many lines, each declaring items items
// (none of them written).
inline QByteArray window_state_with_tool_bars(quint32 lines, quint32 items) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_0);
    out << qint32(0xff) << qint32(0) << quint8(0xfc) << lines;
    if (lines > 0) {
        out << qint32(0) << items;
    }
    return bytes;
}

// A main window's layout of one dock area at that position holding a sequence nested depth deep.
inline QByteArray window_state_with_docks(qint32 position, int depth) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_0);
    out << qint32(0xff) << qint32(0) << quint8(0xfd) << qint32(1) << position << qint32(100) << qint32(100);
    for (int level = 0; level < depth; ++level) {
        out << quint8(0xfc) << quint8(1) << qint32(1) << quint8(0xfc) << qint32(0) << qint32(100) << qint32(0)
            << qint32(0);
    }
    out << quint8(0xfc) << quint8(1) << qint32(0);
    out << qint32(0) << qint32(0);
    for (int corner = 0; corner < 4; ++corner) {
        out << qint32(corner < 2 ? 4 : 8);
    }
    return bytes;
}

}  // namespace fzm::test::states
