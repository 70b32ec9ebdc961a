#include "sdk/gui/saved_state.h"

#include <QCoreApplication>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <limits>

namespace fzm::gui::saved_state {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("fzm::gui::saved_state", text);
}

QString damaged() {
    return tr("The saved layout is damaged.");
}

// The widgets write their state as a data stream of the first Qt 5 version: integers big-endian, a bool
// one byte, a list its 32-bit count and then its items, a string its length in bytes (all ones for a null
// string) and then its UTF-16 code units. Every read checks that the bytes are there.
class state_reader final {
public:
    explicit state_reader(const QByteArray& bytes) : bytes_(bytes) {}

    bool byte(quint8* value) {
        if (remaining() < 1) {
            return false;
        }
        *value = static_cast<quint8>(bytes_.at(pos_++));
        return true;
    }
    bool flag() {
        quint8 value = 0;
        return byte(&value) && value <= 1;
    }
    bool u32(quint32* value) {
        if (remaining() < 4) {
            return false;
        }
        *value = qFromBigEndian<quint32>(bytes_.constData() + pos_);
        pos_ += 4;
        return true;
    }
    bool i32(qint32* value) {
        quint32 raw = 0;
        if (!u32(&raw)) {
            return false;
        }
        *value = static_cast<qint32>(raw);
        return true;
    }
    // An integer within [low, high].
    bool i32_in(qint32 low, qint32 high, qint32* value = nullptr) {
        qint32 read = 0;
        if (!i32(&read) || read < low || read > high) {
            return false;
        }
        if (value) {
            *value = read;
        }
        return true;
    }
    // A count of items that each take at least item_bytes, no more than most.
    bool count(quint32 most, qsizetype item_bytes, quint32* value) {
        return u32(value) && *value <= most && qsizetype(*value) * item_bytes <= remaining();
    }
    // A string of at most that many code units, skipped.
    bool string(qsizetype most_units) {
        quint32 length = 0;
        if (!u32(&length)) {
            return false;
        }
        if (length == 0xFFFFFFFF) {
            return true;  // a null string
        }
        if (length % 2 != 0 || qsizetype(length) > 2 * most_units || qsizetype(length) > remaining()) {
            return false;
        }
        pos_ += length;
        return true;
    }
    bool skip(qsizetype bytes) {
        if (bytes < 0 || remaining() < bytes) {
            return false;
        }
        pos_ += bytes;
        return true;
    }
    // A bit array's bytes for that many bits, skipped; the bits that pad its last byte are clear.
    bool bits(quint32 count) {
        const qsizetype bytes = (qsizetype(count) + 7) / 8;
        if (!skip(bytes)) {
            return false;
        }
        const int used = int(count % 8);
        return used == 0 || (quint8(bytes_.at(pos_ - 1)) >> used) == 0;
    }
    qsizetype remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return remaining() == 0; }

private:
    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

// A list of visual or logical indices: empty, or a permutation of the sections.
bool index_list(state_reader& in, int sections) {
    quint32 n = 0;
    if (!in.count(quint32(sections), 4, &n)) {
        return false;
    }
    if (n != 0 && n != quint32(sections)) {
        return false;
    }
    QList<bool> seen(n, false);
    for (quint32 i = 0; i < n; ++i) {
        qint32 index = 0;
        if (!in.i32_in(0, sections - 1, &index) || seen.at(index)) {
            return false;
        }
        seen[index] = true;
    }
    return true;
}

constexpr qint32 header_marker = 0xff;
constexpr qint32 splitter_marker = 0xff;
constexpr qint32 window_marker = 0xff;
constexpr quint8 dock_areas_marker = 0xfd;
constexpr quint8 floating_tabs_marker = 0xf9;
constexpr quint8 tool_bars_marker = 0xfe;
constexpr quint8 tool_bars_marker_ex = 0xfc;
constexpr quint8 sequence_marker = 0xfc;
constexpr quint8 tab_marker = 0xfa;
constexpr quint8 widget_marker = 0xfb;
constexpr int dock_area_count = 4;
constexpr int last_resize_mode = 3;  // QHeaderView::ResizeToContents
// Far beyond the docks and tool bars of any window, nested far deeper than a layout nests them.
constexpr quint32 max_layout_items = 256;
constexpr int max_layout_nesting = 16;
constexpr qsizetype max_name_units = 1024;
constexpr qsizetype max_state_bytes = 1 << 20;

// A count of layout items (docks, tool bars, lines) that each take at least item_bytes; one past the
// bound marks *items past it, so the reason names the bound.
bool layout_count(state_reader& in, qsizetype item_bytes, quint32* n, quint32* items) {
    if (!in.u32(n)) {
        return false;
    }
    if (*n > max_layout_items) {
        *items = max_layout_items + 1;
        return false;
    }
    return qsizetype(*n) * item_bytes <= in.remaining();
}

// A position or size of a window's layout: a dock's greatest size is the largest a widget may be, and a
// group of docks adds its tab bar and separators to it. Far beyond that, sums of them would overflow.
bool extent(state_reader& in) {
    return in.i32_in(-(1 << 30), 1 << 30);
}

// A dock area's layout, nested sequences and tab groups within it.
bool dock_area_info(state_reader& in, int depth, quint32* items) {
    quint8 marker = 0;
    if (depth > max_layout_nesting || !in.byte(&marker) ||
        (marker != sequence_marker && marker != tab_marker)) {
        return false;
    }
    if (marker == tab_marker && !in.i32_in(-1, qint32(max_layout_items))) {
        return false;
    }
    quint8 orientation = 0;
    quint32 n = 0;
    if (!in.byte(&orientation) || (orientation != Qt::Horizontal && orientation != Qt::Vertical) ||
        !layout_count(in, 17, &n, items)) {
        return false;
    }
    for (quint32 i = 0; i < n; ++i) {
        if (++*items > max_layout_items) {
            return false;
        }
        quint8 item = 0;
        if (!in.byte(&item)) {
            return false;
        }
        if (item == widget_marker) {
            quint8 flags = 0;
            if (!in.string(max_name_units) || !in.byte(&flags) || flags > 3) {
                return false;
            }
            for (int k = 0; k < 4; ++k) {
                if (!extent(in)) {
                    return false;
                }
            }
        } else if (item == sequence_marker) {
            for (int k = 0; k < 4; ++k) {
                if (!extent(in)) {
                    return false;
                }
            }
            if (!dock_area_info(in, depth + 1, items)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

bool dock_areas(state_reader& in, quint32* items) {
    quint32 n = 0;
    if (!in.count(dock_area_count, 9, &n)) {
        return false;
    }
    bool used[dock_area_count] = {};
    for (quint32 i = 0; i < n; ++i) {
        qint32 position = 0;
        if (!in.i32_in(0, dock_area_count - 1, &position) || used[position] || !extent(in) || !extent(in) ||
            !dock_area_info(in, 1, items)) {
            return false;
        }
        used[position] = true;
    }
    // The central widget's size, then the dock area owning each corner.
    if (!extent(in) || !extent(in)) {
        return false;
    }
    for (int corner = 0; corner < 4; ++corner) {
        qint32 area = 0;
        if (!in.i32(&area) || (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea &&
                               area != Qt::TopDockWidgetArea && area != Qt::BottomDockWidgetArea)) {
            return false;
        }
    }
    return true;
}

bool tool_bars(state_reader& in, bool extended, quint32* items) {
    quint32 lines = 0;
    if (!layout_count(in, 8, &lines, items)) {
        return false;
    }
    for (quint32 line = 0; line < lines; ++line) {
        quint32 n = 0;
        if (!in.i32_in(0, dock_area_count - 1) || !layout_count(in, extended ? 21 : 17, &n, items)) {
            return false;
        }
        for (quint32 i = 0; i < n; ++i) {
            quint8 shown = 0;
            qint32 ignored = 0;
            if (++*items > max_layout_items || !in.string(max_name_units) || !in.byte(&shown) ||
                !in.i32(&ignored) || !in.i32(&ignored) || !in.i32(&ignored) ||
                (extended && !in.i32(&ignored))) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

QString header_problem(const QByteArray& state, int sections) {
    if (state.size() > max_state_bytes || sections < 0) {
        return damaged();
    }
    // A state the widget refuses at its first read is not left at that: the widget reads the same bytes
    // again in its later stream layout, where a count may lie anywhere. So whatever that first read
    // refuses (bytes missing, a bit array's padding set, a negative length, an alignment or resize mode
    // it does not know, a length that is not the sum of the sizes) is refused here.
    state_reader in(state);
    if (!in.i32_in(header_marker, header_marker) || !in.i32_in(0, 0)) {
        return damaged();
    }
    // Orientation, sort order, sort section, sort indicator shown.
    if (!in.i32_in(Qt::Horizontal, Qt::Vertical) || !in.i32_in(0, 1) ||
        !in.i32_in(-1, std::max(sections - 1, 0)) || !in.flag()) {
        return damaged();
    }
    if (!index_list(in, sections) || !index_list(in, sections)) {
        return damaged();
    }
    // The hidden sections as bits, then the sizes they had. The widget refuses bits past the count.
    quint32 bits = 0;
    if (!in.u32(&bits) || bits > quint32(sections) || !in.bits(bits)) {
        return damaged();
    }
    quint32 hidden = 0;
    if (!in.count(quint32(sections), 8, &hidden)) {
        return damaged();
    }
    for (quint32 i = 0; i < hidden; ++i) {
        if (!in.i32_in(0, sections - 1) || !in.i32_in(0, max_extent)) {
            return damaged();
        }
    }
    qint32 length = 0;
    qint32 declared = 0;
    if (!in.i32_in(0, std::numeric_limits<qint32>::max(), &length) || !in.i32(&declared)) {
        return damaged();
    }
    if (declared != sections) {
        return tr("The saved layout has %1 columns, the table %2.").arg(declared).arg(sections);
    }
    // Movable, clickable, highlighted, last section stretched, cascading resize.
    for (int k = 0; k < 5; ++k) {
        if (!in.flag()) {
            return damaged();
        }
    }
    // Stretched and fitted section counts, default and minimum section size, alignment (the widget takes
    // none past its vertical mask), resize mode.
    if (!in.i32_in(0, sections) || !in.i32_in(0, sections) || !in.i32_in(0, max_extent) ||
        !in.i32_in(-1, max_extent) || !in.i32_in(0, Qt::AlignVertical_Mask) ||
        !in.i32_in(0, last_resize_mode)) {
        return damaged();
    }
    quint32 items = 0;
    if (!in.u32(&items)) {
        return damaged();
    }
    if (items != quint32(sections)) {
        return tr("The saved layout has %1 columns, the table %2.").arg(items).arg(sections);
    }
    if (qsizetype(items) * 12 > in.remaining()) {
        return damaged();
    }
    qint64 total = 0;
    for (quint32 i = 0; i < items; ++i) {
        qint32 size = 0;
        if (!in.i32(&size) || size < 0) {
            return damaged();
        }
        if (size > max_section_size) {
            return tr("The saved layout makes a column %1 pixels wide, more than %2.")
                .arg(size)
                .arg(max_section_size);
        }
        total += size;
        // Each item stands for one section, in one of the resize modes.
        if (!in.i32_in(1, 1) || !in.i32_in(0, last_resize_mode)) {
            return damaged();
        }
    }
    if (total != length) {
        return damaged();
    }
    // What later versions add (fitting precision, default size set, last section size, sort indicator
    // clearable) holds no count: a few integers at most.
    if (in.remaining() > 32) {
        return damaged();
    }
    return {};
}

QString splitter_problem(const QByteArray& state, int widgets) {
    if (state.size() > max_state_bytes || widgets < 0) {
        return damaged();
    }
    state_reader in(state);
    if (!in.i32_in(splitter_marker, splitter_marker) || !in.i32_in(0, 1)) {
        return damaged();
    }
    quint32 n = 0;
    if (!in.u32(&n)) {
        return damaged();
    }
    if (n != quint32(widgets)) {
        return tr("The saved layout has %1 panes, the dock %2.").arg(n).arg(widgets);
    }
    if (qsizetype(n) * 4 > in.remaining()) {
        return damaged();
    }
    for (quint32 i = 0; i < n; ++i) {
        // A splitter never laid out keeps -1 for each pane.
        qint32 size = 0;
        if (!in.i32(&size) || size < -1) {
            return damaged();
        }
        if (size > max_extent) {
            return tr("The saved layout makes a pane %1 pixels wide, more than %2.")
                .arg(size)
                .arg(max_extent);
        }
    }
    // Collapsible children, handle width, opaque resize, orientation, and whether opaque resize was set.
    if (!in.flag() || !in.i32_in(-1, 1000) || !in.flag() || !in.i32_in(Qt::Horizontal, Qt::Vertical)) {
        return damaged();
    }
    if (in.remaining() > 1 || (in.remaining() == 1 && !in.flag())) {
        return damaged();
    }
    return {};
}

QString window_problem(const QByteArray& state, int version) {
    if (state.size() > max_state_bytes) {
        return damaged();
    }
    state_reader in(state);
    if (!in.i32_in(window_marker, window_marker) || !in.i32_in(version, version)) {
        return damaged();
    }
    quint32 items = 0;
    while (!in.at_end()) {
        quint8 marker = 0;
        if (!in.byte(&marker)) {
            return damaged();
        }
        bool ok = false;
        switch (marker) {
            case dock_areas_marker:
                ok = dock_areas(in, &items);
                break;
            case floating_tabs_marker:
                ok = extent(in) && extent(in) && extent(in) && extent(in) && dock_area_info(in, 1, &items);
                break;
            case tool_bars_marker:
            case tool_bars_marker_ex:
                ok = tool_bars(in, marker == tool_bars_marker_ex, &items);
                break;
            default:
                break;
        }
        if (!ok) {
            return items > max_layout_items
                       ? tr("The saved layout holds more than %1 docks and tool bars.").arg(max_layout_items)
                       : damaged();
        }
    }
    return {};
}

}  // namespace fzm::gui::saved_state
