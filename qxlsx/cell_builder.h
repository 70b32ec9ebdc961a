#pragma once

#include "qxlsx/xlsxcell.h"

#include <memory>

namespace QXlsx::detail {

// What a cell's number format makes of its number.
enum class number_kind : quint8 { plain, date, date_time, time };

// Builds and inspects cells for the reader and writer of the library.
struct cell_builder {
    static std::shared_ptr<Cell> make(int row, int column, Cell::CellType type, const QVariant& value) {
        std::shared_ptr<Cell> cell(new Cell);
        cell->row_ = row;
        cell->column_ = column;
        cell->type_ = type;
        cell->value_ = value;
        return cell;
    }
    static void set_formula(Cell& cell, const QString& formula) {
        cell.formula_ = formula;
        cell.has_formula_ = true;
    }
    static void set_number_kind(Cell& cell, number_kind kind, bool date1904) {
        cell.number_kind_ = quint8(kind);
        cell.date1904_ = date1904;
    }
    static const QString& formula(const Cell& cell) { return cell.formula_; }
    static number_kind kind(const Cell& cell) { return number_kind(cell.number_kind_); }
};

}  // namespace QXlsx::detail
