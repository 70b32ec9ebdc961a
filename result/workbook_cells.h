#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <vector>

namespace QXlsx {
class Cell;
class Document;
struct load_limits;
}  // namespace QXlsx

namespace result {

// The cells of a workbook's worksheets as the result reader walks them: taken from the package while it
// is read (the workbook never holds them) or copied from a workbook in memory, kept by sheet in row order,
// each in sixteen bytes beside its text.
class workbook_cells final {
public:
    // One cell: its place, its value as stored and what the reader needs to know beside it.
    struct cell {
        enum kind_t : quint8 { number, text, boolean, none };
        int row;
        quint16 column;  // a sheet is 16384 columns wide
        kind_t kind;     // none: a formula saved without its value
        bool formula;    // the cell holds a formula
        union {
            double number_value;
            qsizetype text_index;  // into the sheet's texts
            bool boolean_value;
        };
    };
    static_assert(sizeof(cell) == 16);

    // The cells of one worksheet, in row order, each place once.
    class sheet final {
    public:
        sheet();
        ~sheet();
        sheet(sheet&&) noexcept;
        sheet& operator=(sheet&&) noexcept;

        size_t size() const { return size_; }
        const cell& operator[](size_t i) const { return chunks_[i >> chunk_bits][i & chunk_mask]; }
        // The position of the first cell at that place or after it in row order; size() for none.
        size_t first_from(int row, int column) const;
        // The cell at a place, or null.
        const cell* at(int row, int column) const;
        // A cell's value as stored: a double, a bool or a text; invalid for a formula without one.
        QVariant value(const cell& c) const;
        // A cell's value as its number format shows it (a date for a number under a date format).
        QVariant shown(const cell& c) const;
        // The largest row holding a cell, 0 for none.
        int last_row() const { return size_ == 0 ? 0 : (*this)[size_ - 1].row; }

    private:
        friend class workbook_cells;
        static constexpr int chunk_bits = 16;
        static constexpr size_t chunk_size = size_t(1) << chunk_bits;
        static constexpr size_t chunk_mask = chunk_size - 1;

        void add(const QXlsx::Cell& source);
        // Puts the cells in row order, the last of two at one place kept, as a sheet keeps them.
        void finish();
        cell& slot(size_t i) { return chunks_[i >> chunk_bits][i & chunk_mask]; }

        // Filled piece by piece, so a large sheet is never moved as it grows.
        std::vector<std::unique_ptr<cell[]>> chunks_;
        size_t size_ = 0;
        QList<QString> texts_;
        QHash<quint64, QVariant> shown_;  // the shown value of every date cell
        bool in_order_ = true;
    };

    workbook_cells();
    ~workbook_cells();
    workbook_cells(const workbook_cells&) = delete;
    workbook_cells& operator=(const workbook_cells&) = delete;

    // Copies the cells of every worksheet of a workbook held in memory.
    void copy(const QXlsx::Document& document);
    // Makes limits take the cells of every worksheet into this while the document they are set on loads
    // (load_limits::take_cell); this must outlive the load. Of the hidden result sheet only the first
    // three columns are kept: the reader looks at no others.
    void take_while_loading(QXlsx::load_limits& limits);

    // The cells of the worksheet of that name (exact), or null when it held none.
    const sheet* find(const QString& name) const;

private:
    // Node-based, so the taker keeps its sheet across cells; shared with the taker that limits copy.
    std::shared_ptr<std::map<QString, sheet>> sheets_;
};

}  // namespace result
