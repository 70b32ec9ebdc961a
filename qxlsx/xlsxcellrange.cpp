/*
 * Checks the bounds of a cell rectangle and renders it as an A1-style reference.
 */
#include "qxlsx/xlsxcellrange.h"

#include "qxlsx/cell_reference.h"

namespace QXlsx {

CellRange::CellRange(int firstRow, int firstColumn, int lastRow, int lastColumn)
    : first_row_(firstRow), first_column_(firstColumn), last_row_(lastRow), last_column_(lastColumn) {}

bool CellRange::isValid() const {
    // Edges count from 1 and must be in order, so the default edges of -1 fail.
    return first_row_ >= 1 && first_column_ >= 1 && last_row_ >= first_row_ && last_column_ >= first_column_;
}

QString CellRange::toString() const {
    if (!isValid()) {
        return {};
    }
    const QString first = detail::cell_name(first_row_, first_column_);
    // A one-cell range gives a single name rather than the same name twice around a colon.
    if (first_row_ == last_row_ && first_column_ == last_column_) {
        return first;
    }
    return first + u':' + detail::cell_name(last_row_, last_column_);
}

}  // namespace QXlsx
