#include "qxlsx/cell_reference.h"

namespace QXlsx::detail {

QString column_name(int column) {
    QString letters;
    while (column > 0) {
        const int rest = (column - 1) % 26;
        letters.prepend(QChar(u'A' + rest));
        column = (column - 1) / 26;
    }
    return letters;
}

QString cell_name(int row, int column) {
    return column_name(column) + QString::number(row);
}

bool parse_cell_name(QStringView text, int* row, int* column) {
    qsizetype i = 0;
    qint64 col = 0;
    // Limits are checked per digit so long texts can never overflow.
    while (i < text.size() && text[i] >= u'A' && text[i] <= u'Z') {
        col = col * 26 + (text[i].unicode() - u'A' + 1);
        if (col > max_columns) {
            return false;
        }
        ++i;
    }
    if (col == 0 || i == text.size()) {
        return false;
    }
    qint64 r = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return false;
        }
        r = r * 10 + (text[i].unicode() - u'0');
        if (r > max_rows) {
            return false;
        }
    }
    if (r < 1) {
        return false;
    }
    *row = int(r);
    *column = int(col);
    return true;
}

}  // namespace QXlsx::detail
