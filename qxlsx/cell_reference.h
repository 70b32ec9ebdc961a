#pragma once

#include <QString>
#include <QStringView>

#include <string_view>

namespace QXlsx::detail {

// Sheet limits of the file format.
inline constexpr int max_rows = 1048576;
inline constexpr int max_columns = 16384;

inline bool cell_in_sheet(int row, int column) {
    return row >= 1 && row <= max_rows && column >= 1 && column <= max_columns;
}

// Column letters for a column from 1 (1 -> "A", 28 -> "AB").
QString column_name(int column);
// "AB12" for row 12, column 28.
QString cell_name(int row, int column);
// Reads "AB12"-style references strictly: capital letters then digits, both inside the sheet limits.
bool parse_cell_name(QStringView text, int* row, int* column);
bool parse_cell_name(std::string_view text, int* row, int* column);

}  // namespace QXlsx::detail
