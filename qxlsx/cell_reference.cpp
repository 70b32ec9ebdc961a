/*
 * Converts between 1-based row and column numbers and "AB12"-style names. Columns are written in
 * base 26 with no zero digit. A single template parses both UTF-16 and byte text.
 */
#include "qxlsx/cell_reference.h"

namespace QXlsx::detail {

QString column_name(int column) {
    QString letters;
    while (column > 0) {
        // Subtracting 1 makes 26 give "Z" instead of a carry: for 28, rest is 1 ("B"), then column
        // becomes 1 ("A"), giving "AB". A column of 0 or less gives empty text.
        const int rest = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rest));
        column = (column - 1) / 26;
    }
    return letters;
}

QString cell_name(int row, int column) {
    return column_name(column) + QString::number(row);
}

namespace {

template <typename Text>
bool parse_name(const Text& text, int* row, int* column) {
    size_t i = 0;
    const size_t size = size_t(text.size());
    qint64 col = 0;
    // Limits are checked per digit so long texts can never overflow.
    while (i < size && text[i] >= 'A' && text[i] <= 'Z') {
        col = col * 26 + (qint64(text[i]) - 'A' + 1);
        if (col > max_columns) {
            return false;
        }
        ++i;
    }
    // Names with no letters or no digits, such as "12" or "AB", are refused.
    if (col == 0 || i == size) {
        return false;
    }
    qint64 r = 0;
    for (; i < size; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        r = r * 10 + (qint64(text[i]) - '0');
        if (r > max_rows) {
            return false;
        }
    }
    // Row 0, as in "A0", is refused.
    if (r < 1) {
        return false;
    }
    *row = int(r);
    *column = int(col);
    return true;
}

}  // namespace

bool parse_cell_name(QStringView text, int* row, int* column) {
    return parse_name(std::u16string_view(text.utf16(), size_t(text.size())), row, column);
}

bool parse_cell_name(std::string_view text, int* row, int* column) {
    return parse_name(text, row, column);
}

}  // namespace QXlsx::detail
