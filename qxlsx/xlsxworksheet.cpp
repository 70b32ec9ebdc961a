/*
 * Stores a sheet's cells in an ordered map keyed by row and column, and turns written values into
 * cells through the cell builder. Every write first checks the position against the sheet's
 * bounds, then converts the value (text, bool, number, date or time) or returns false without
 * touching the map. Each change to the map marks the cached dimension stale, and dimension()
 * rebuilds it on its next call; getFullCells() takes its maxima from there.
 */
#include "qxlsx/xlsxworksheet.h"

#include "qxlsx/cell_builder.h"
#include "qxlsx/cell_reference.h"
#include "qxlsx/date_serial.h"
#include "qxlsx/text_rules.h"
#include "qxlsx/xlsxworkbook.h"

#include <QJsonValue>
#include <cmath>

namespace QXlsx {

namespace {
// Integers beyond this lose digits in a double.
constexpr double max_exact_integer = 9007199254740992.0;
}  // namespace

Worksheet::Worksheet(const QString& name, Workbook* workbook) : AbstractSheet(name, ST_WorkSheet, workbook) {}

Worksheet::~Worksheet() = default;

// A position outside the sheet and an absent cell both give an invalid QVariant, because cellAt
// returns null for either.
QVariant Worksheet::read(int row, int column) const {
    const std::shared_ptr<Cell> cell = cellAt(row, column);
    return cell ? cell->readValue() : QVariant();
}

std::shared_ptr<Cell> Worksheet::cellAt(int row, int column) const {
    // Out-of-sheet positions return null before any key is formed, so key() never sees coordinates
    // the sheet cannot hold.
    if (!detail::cell_in_sheet(row, column)) {
        return {};
    }
    const auto it = cells_.find(key(row, column));
    return it == cells_.end() ? nullptr : it->second;
}

// Replaces any cell already at that key, since the map holds one cell per position. The dimension
// is only marked stale here and is recomputed lazily.
void Worksheet::put(std::shared_ptr<Cell> cell) {
    cells_[key(cell->row(), cell->column())] = std::move(cell);
    dimension_dirty_ = true;
}

bool Worksheet::write_text(int row, int column, const QString& value, Cell::CellType type) {
    // Characters XML cannot carry are written as escapes, so only the length limits a text.
    if (!detail::cell_in_sheet(row, column) || value.size() > detail::max_cell_text) {
        return false;
    }
    put(detail::cell_builder::make(row, column, type, value));
    return true;
}

bool Worksheet::writeString(int row, int column, const QString& value, const Format&) {
    return write_text(row, column, value, Cell::SharedStringType);
}

bool Worksheet::writeInlineString(int row, int column, const QString& value, const Format&) {
    return write_text(row, column, value, Cell::InlineStringType);
}

bool Worksheet::write(int row, int column, const QVariant& value, const Format& format) {
    if (!detail::cell_in_sheet(row, column)) {
        return false;
    }
    // A QJsonValue is unwrapped to its plain QVariant, so a JSON string, number or bool goes
    // through the same switch as a native one. Arrays and objects are refused.
    QVariant v = value;
    if (v.typeId() == QMetaType::QJsonValue) {
        const QJsonValue json = v.toJsonValue();
        if (json.isArray() || json.isObject()) {
            return false;
        }
        v = json.toVariant();
    }
    // Invalid and null values clear the position and report success even when no cell was there.
    // The one exception is a null QString, which is stored as an empty text cell.
    if (!v.isValid() || v.isNull()) {
        if (v.isValid() && v.typeId() == QMetaType::QString) {
            return write_text(row, column, QString(), Cell::SharedStringType);
        }
        cells_.erase(key(row, column));
        dimension_dirty_ = true;
        return true;
    }
    switch (v.typeId()) {
        case QMetaType::QString:
            return writeString(row, column, v.toString(), format);
        case QMetaType::QChar:
            return writeString(row, column, QString(v.toChar()), format);
        case QMetaType::Bool:
            put(detail::cell_builder::make(row, column, Cell::BooleanType, v.toBool()));
            return true;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            if (!std::isfinite(d)) {
                return false;
            }
            put(detail::cell_builder::make(row, column, Cell::NumberType, d));
            return true;
        }
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar: {
            // Only ULongLong and ULong are compared as unsigned, because every other integer type
            // here fits in a long long. Example: a ULongLong of 2^53 + 1 is refused, while 2^53
            // passes and becomes the double 9007199254740992.
            const bool is_unsigned = v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong;
            const double d = v.toDouble();
            if (is_unsigned ? v.toULongLong() > quint64(max_exact_integer)
                            : std::llabs(v.toLongLong()) > qint64(max_exact_integer)) {
                return false;
            }
            put(detail::cell_builder::make(row, column, Cell::NumberType, d));
            return true;
        }
        case QMetaType::QDate:
        case QMetaType::QDateTime:
        case QMetaType::QTime: {
            double serial = 0;
            detail::number_kind kind = detail::number_kind::plain;
            // A sheet with no workbook converts with date1904 false. The kind reported by the
            // conversion is attached to the cell together with the same flag.
            const bool date1904 = workbook_ && workbook_->isDate1904();
            if (!detail::serial_from_value(v, date1904, &serial, &kind)) {
                return false;
            }
            std::shared_ptr<Cell> cell = detail::cell_builder::make(row, column, Cell::NumberType, serial);
            detail::cell_builder::set_number_kind(*cell, kind, date1904);
            put(std::move(cell));
            return true;
        }
        default:
            // Lists, maps, byte arrays and other types have no single cell form.
            return false;
    }
}

CellRange Worksheet::dimension() const {
    // The cache is rebuilt only after a put or an erase. Rows come from the first and last map
    // entries, because the key holds the row above the column bits and the map is ordered by key.
    // Columns must be scanned over every cell. Example: cells at (2,5) and (7,3) give rows 2 to 7
    // and columns 3 to 5.
    if (dimension_dirty_) {
        dimension_dirty_ = false;
        dimension_ = CellRange();
        if (!cells_.empty()) {
            int first_column = detail::max_columns;
            int last_column = 1;
            for (const auto& [k, cell] : cells_) {
                first_column = std::min(first_column, cell->column());
                last_column = std::max(last_column, cell->column());
            }
            dimension_ = CellRange(cells_.begin()->second->row(), first_column,
                                   cells_.rbegin()->second->row(), last_column);
        }
    }
    return dimension_;
}

// Cells come out in map order, that is by row and then by column. maxRow and maxCol may be null; a
// null pointer is then left alone.
std::vector<CellLocation> Worksheet::getFullCells(int* maxRow, int* maxCol) const {
    std::vector<CellLocation> cells;
    cells.reserve(cells_.size());
    for (const auto& [k, cell] : cells_) {
        cells.push_back(CellLocation{cell->row(), cell->column(), cell});
    }
    const CellRange range = dimension();
    if (maxRow) {
        *maxRow = range.lastRow();
    }
    if (maxCol) {
        *maxCol = range.lastColumn();
    }
    return cells;
}

}  // namespace QXlsx
