#pragma once

#include "qxlsx/xlsxabstractsheet.h"
#include "qxlsx/xlsxcell.h"
#include "qxlsx/xlsxcelllocation.h"
#include "qxlsx/xlsxcellrange.h"
#include "qxlsx/xlsxformat.h"

#include <QVariant>
#include <map>
#include <memory>
#include <vector>

namespace QXlsx {

namespace detail {
class package_reader;
class package_writer;
}  // namespace detail

// A worksheet: a sparse table of cells, rows and columns counted from 1.
class QXLSX_EXPORT Worksheet final : public AbstractSheet {
public:
    ~Worksheet() override;

    // The cell's shown value (Cell::readValue); invalid for an empty cell.
    QVariant read(int row, int column) const;
    // Writes a number, bool, text (as a shared string, never a formula), date, date-time or time.
    // Refused (false, the sheet unchanged) outside the sheet, for non-finite numbers, integers a double
    // cannot hold exactly, lists, maps and texts longer than a cell holds. Characters XML cannot carry
    // (control characters, lone surrogates) are kept: they are saved as escapes and read back as they were.
    // An invalid value clears the cell.
    bool write(int row, int column, const QVariant& value, const Format& format = Format());
    bool writeString(int row, int column, const QString& value, const Format& format = Format());
    bool writeInlineString(int row, int column, const QString& value, const Format& format = Format());
    // The range spanned by the cells present; invalid (edges -1) for an empty sheet.
    CellRange dimension() const;
    std::shared_ptr<Cell> cellAt(int row, int column) const;
    // Every present cell in row order; *maxRow and *maxCol get the largest row and column (-1 when empty).
    std::vector<CellLocation> getFullCells(int* maxRow, int* maxCol) const;

private:
    friend class Workbook;
    friend class detail::package_reader;
    friend class detail::package_writer;
    Worksheet(const QString& name, Workbook* workbook);

    static quint64 key(int row, int column) { return (quint64(row) << 16) | quint64(column); }
    bool write_text(int row, int column, const QString& value, Cell::CellType type);
    void put(std::shared_ptr<Cell> cell);

    std::map<quint64, std::shared_ptr<Cell>> cells_;
    mutable CellRange dimension_;
    mutable bool dimension_dirty_ = false;
};

}  // namespace QXlsx
