/*
 * Collects worksheet cells into per-sheet arrays of fixed-size chunks, either by copying a
 * workbook already in memory or through a take_cell callback that receives each cell while the
 * loader reads it. add appends cells in arrival order and notes whether that order stayed
 * row-major. find runs finish before handing a sheet out, which sorts and merges duplicates only
 * when needed. Lookups then binary search by row and column, and date cells keep their shown value
 * in a side hash keyed by packed place.
 */
#include "result/workbook_cells.h"

#include "qxlsx/xlsxcell.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxworksheet.h"
#include "result/model.h"

#include <algorithm>

namespace result {

namespace {

// The hidden result sheet's leading columns; take_while_loading drops every cell of that sheet
// further right.
constexpr int metadata_columns = 3;

// Row in the high 32 bits, column in the low, so each place gets its own key; row 2, column 3
// gives 0x0000000200000003.
quint64 place(int row, int column) {
    return (quint64(quint32(row)) << 32) | quint32(column);
}

// Row-major order, the one finish sorts into and first_from searches.
bool before(const workbook_cells::cell& a, const workbook_cells::cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// The keys of the hidden sheet's rows, one text for all of its rows: a table of many records would
// otherwise keep one copy per row.
QString shared_key(const QString& text) {
    static const QString record = QStringLiteral("record");
    static const QString column = QStringLiteral("column");
    return text == record ? record : text == column ? column : text;
}

}  // namespace

workbook_cells::sheet::sheet() = default;
workbook_cells::sheet::~sheet() = default;
workbook_cells::sheet::sheet(sheet&&) noexcept = default;
workbook_cells::sheet& workbook_cells::sheet::operator=(sheet&&) noexcept = default;

// A new chunk is allocated each time size_ reaches a multiple of chunk_size, at 0, 65536, 131072
// and so on.
void workbook_cells::sheet::add(const QXlsx::Cell& source) {
    if (size_ == chunks_.size() * chunk_size) {
        // Left unset until written, so a chunk takes memory only as it fills.
        chunks_.push_back(std::make_unique_for_overwrite<cell[]>(chunk_size));
    }
    cell& c = slot(size_);
    c.row = source.row();
    c.column = quint16(source.column());
    c.formula = source.hasFormula();
    if (!shown_.isEmpty()) {
        // shown_ is keyed by place, so a later non-date cell at the same place must not keep
        // showing the earlier date.
        shown_.remove(place(c.row, c.column));  // a cell read again over a date cell
    }
    const QVariant value = source.value();
    switch (value.typeId()) {
        case QMetaType::Double:
            c.kind = cell::number;
            c.number_value = value.toDouble();
            // Only numeric cells can carry a date format; the shown value is stored by place.
            if (source.isDateTime()) {
                shown_.insert(place(c.row, c.column), source.readValue());
            }
            break;
        case QMetaType::Bool:
            c.kind = cell::boolean;
            c.boolean_value = value.toBool();
            break;
        default:
            if (!value.isValid()) {
                c.kind = cell::none;
                // Zeroing the union member leaves no undefined bytes in the slot.
                c.text_index = 0;
                break;
            }
            c.kind = cell::text;
            c.text_index = texts_.size();
            texts_.append(c.column == 1 ? shared_key(value.toString()) : value.toString());
    }
    // A place equal to or before the previous one clears in_order_, so a duplicate also sends the
    // sheet through finish's merge.
    if (size_ > 0 && !before((*this)[size_ - 1], c)) {
        in_order_ = false;
    }
    ++size_;
}

void workbook_cells::sheet::finish() {
    if (in_order_) {
        return;
    }
    in_order_ = true;
    std::vector<cell> all;
    all.reserve(size_);
    for (size_t i = 0; i < size_; ++i) {
        all.push_back((*this)[i]);
    }
    // Stable, so cells at one place stay in arrival order for the merge below.
    std::stable_sort(all.begin(), all.end(), before);
    // Of two cells at one place the later one counts, as when a sheet is filled.
    size_t kept = 0;
    for (const cell& c : all) {
        if (kept > 0 && (*this)[kept - 1].row == c.row && (*this)[kept - 1].column == c.column) {
            // Overwrites the earlier cell, so e.g. two writes to row 4, column 2 leave only the
            // second. Writing back into the same slots is sound because kept never passes the
            // number of cells read from all.
            slot(kept - 1) = c;
        } else {
            slot(kept++) = c;
        }
    }
    // Chunks stay allocated; only the count shrinks.
    size_ = kept;
}

// A lower-bound search, valid only after finish. Over places (1,1), (1,3), (2,1), asking for (1,2)
// gives 1.
size_t workbook_cells::sheet::first_from(int row, int column) const {
    size_t low = 0;
    size_t high = size_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const cell& c = (*this)[middle];
        if (c.row < row || (c.row == row && c.column < column)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

const workbook_cells::cell* workbook_cells::sheet::at(int row, int column) const {
    const size_t i = first_from(row, column);
    return i < size_ && (*this)[i].row == row && (*this)[i].column == column ? &(*this)[i] : nullptr;
}

QVariant workbook_cells::sheet::value(const cell& c) const {
    switch (c.kind) {
        case cell::number:
            return c.number_value;
        case cell::boolean:
            return c.boolean_value;
        case cell::text:
            return texts_.at(c.text_index);
        case cell::none:
            break;
    }
    return {};
}

QVariant workbook_cells::sheet::shown(const cell& c) const {
    // The empty check skips hashing for sheets without date cells.
    if (c.kind == cell::number && !shown_.isEmpty()) {
        const auto it = shown_.constFind(place(c.row, c.column));
        if (it != shown_.cend()) {
            return *it;
        }
    }
    return value(c);
}

// Shared so the callback set in take_while_loading keeps the map alive even when limits outlives
// this object.
workbook_cells::workbook_cells() : sheets_(std::make_shared<std::map<QString, sheet>>()) {}

workbook_cells::~workbook_cells() = default;

// Sheets that are not worksheets are skipped; every column is copied, the result sheet's included.
void workbook_cells::copy(const QXlsx::Document& document) {
    for (const QString& name : document.sheetNames()) {
        const QXlsx::AbstractSheet* source = document.sheet(name);
        if (!source || source->sheetType() != QXlsx::AbstractSheet::ST_WorkSheet) {
            continue;
        }
        sheet& target = (*sheets_)[name];
        for (const QXlsx::CellLocation& location :
             static_cast<const QXlsx::Worksheet*>(source)->getFullCells(nullptr, nullptr)) {
            if (location.cell) {
                target.add(*location.cell);
            }
        }
    }
}

void workbook_cells::take_while_loading(QXlsx::load_limits& limits) {
    // The callback remembers the last sheet and its name, so cells of one sheet in a row cost no
    // map lookup; the pointer stays valid because std::map nodes never move when other sheets are
    // added.
    limits.take_cell = [sheets = sheets_, last = static_cast<sheet*>(nullptr), last_name = QString(),
                        metadata = false](const QString& name, const QXlsx::Cell& c) mutable {
        if (!last || name != last_name) {
            last = &(*sheets)[name];
            last_name = name;
            metadata = name == metadata_sheet_name();
        }
        if (!metadata || c.column() <= metadata_columns) {
            last->add(c);
        }
        return true;
    };
}

const workbook_cells::sheet* workbook_cells::find(const QString& name) const {
    const auto it = sheets_->find(name);
    if (it == sheets_->end()) {
        return nullptr;
    }
    // sheets_ points to a non-const map, so this const lookup can still sort the sheet on first
    // request; later calls return at once since in_order_ is then set.
    it->second.finish();
    return &it->second;
}

}  // namespace result
