#pragma once

#include "qxlsx/xlsxglobal.h"

#include <QString>

namespace QXlsx {

// A rectangle of cells counted from 1; a default range is invalid and reports -1 for every edge.
class QXLSX_EXPORT CellRange final {
public:
    CellRange() = default;
    CellRange(int firstRow, int firstColumn, int lastRow, int lastColumn);

    bool isValid() const;
    int firstRow() const { return first_row_; }
    int firstColumn() const { return first_column_; }
    int lastRow() const { return last_row_; }
    int lastColumn() const { return last_column_; }
    int rowCount() const { return isValid() ? last_row_ - first_row_ + 1 : 0; }
    int columnCount() const { return isValid() ? last_column_ - first_column_ + 1 : 0; }
    // "A1:C7", or an empty text for an invalid range.
    QString toString() const;

    bool operator==(const CellRange& other) const = default;

private:
    int first_row_ = -1;
    int first_column_ = -1;
    int last_row_ = -1;
    int last_column_ = -1;
};

}  // namespace QXlsx
