#pragma once

#include "qxlsx/xlsxformat.h"
#include "qxlsx/xlsxglobal.h"

#include <QString>
#include <QVariant>

namespace QXlsx {

namespace detail {
struct cell_builder;
}

// One cell of a worksheet: its stored value, type, formula and whether its number format shows a date.
class QXLSX_EXPORT Cell final {
public:
    enum CellType {
        BooleanType,
        NumberType,
        ErrorType,  // a spreadsheet error value such as #DIV/0!
        SharedStringType,
        StringType,  // text result of a formula
        InlineStringType,
        CustomType
    };

    CellType cellType() const { return type_; }
    // The value as stored: a double, a bool or a text; invalid for a formula without a cached result.
    QVariant value() const { return value_; }
    // The value as shown: numbers under a date format come back as QDate, QDateTime or QTime.
    QVariant readValue() const;
    bool hasFormula() const { return has_formula_; }
    bool isDateTime() const;
    Format format() const { return {}; }
    int row() const { return row_; }
    int column() const { return column_; }

private:
    friend struct detail::cell_builder;
    Cell() = default;

    QVariant value_;
    QString formula_;
    CellType type_ = NumberType;
    int row_ = 0;
    int column_ = 0;
    quint8 number_kind_ = 0;  // detail::number_kind
    bool has_formula_ = false;
    bool date1904_ = false;
};

}  // namespace QXlsx
