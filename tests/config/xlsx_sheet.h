/*
 * Builds small one-sheet workbooks for tests. column_letters turns a 1-based column index into
 * letters, cell_xml renders one cell as sheet XML according to its value's type, and write_rows
 * joins rows of cells into sheet data for write_package with minimal_parts and sheet_xml. Rows are
 * numbered from 1 in list order. Extra cells are appended to the row they name, or get rows of
 * their own after the listed ones.
 */
#pragma once

#include "qxlsx/zip_package.h"
#include "tests/qxlsx/package_fixture.h"

#include <QList>
#include <QString>
#include <QVariant>

// Hand-made one-sheet workbooks for the configuration import tests: each row a list of cells.
// A text starting with "=" becomes a formula without a cached value, "#" an error value.
namespace fzm::test::xlsx {

// Letters in base 26 with no zero digit: for 28, (28-1)%26 = 1 gives 'B', then column becomes
// 27/26 = 1, which gives 'A', so "AB". Zero or a negative column gives an empty string.
inline QString column_letters(int column) {
    QString letters;
    for (; column > 0; column = (column - 1) / 26) {
        letters.prepend(QChar('A' + (column - 1) % 26));
    }
    return letters;
}

inline QByteArray cell_xml(int row, int column, const QVariant& value) {
    const QByteArray ref = (column_letters(column) + QString::number(row)).toLatin1();
    const auto escaped = [](const QString& text) { return text.toHtmlEscaped().toUtf8(); };
    // Any type not listed, an invalid QVariant included, yields an empty array, so write_rows
    // leaves that cell out.
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return "<c r=\"" + ref + "\" t=\"b\"><v>" + (value.toBool() ? "1" : "0") + "</v></c>";
        case QMetaType::Int:
        case QMetaType::Double:
            return "<c r=\"" + ref + "\"><v>" + QByteArray::number(value.toDouble(), 'g', 17) + "</v></c>";
        case QMetaType::QString: {
            const QString text = value.toString();
            // A lone "=" or "#" stays plain text. "=SUM(A1)" stores the formula "SUM(A1)" with no
            // <v>, so there is no cached value.
            if (text.startsWith('=') && text.size() > 1) {
                return "<c r=\"" + ref + "\"><f>" + escaped(text.mid(1)) + "</f></c>";
            }
            if (text.startsWith('#') && text.size() > 1) {
                // The error value keeps its leading '#', so "#N/A" is written as "#N/A".
                return "<c r=\"" + ref + "\" t=\"e\"><v>" + escaped(text) + "</v></c>";
            }
            // xml:space="preserve" keeps leading and trailing blanks of the text.
            return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + escaped(text) +
                   "</t></is></c>";
        }
        default:
            return {};
    }
}

// Rows from 1; an invalid QVariant leaves its cell out; extra cells are (row, column, value) triples.
inline bool write_rows(const QString& path, const QList<QVariantList>& rows,
                       const QList<QVariantList>& extra_cells = {}) {
    QByteArray data;
    for (int r = 0; r < rows.size(); ++r) {
        QByteArray cells;
        for (int c = 0; c < rows.at(r).size(); ++c) {
            cells += cell_xml(r + 1, c + 1, rows.at(r).at(c));
        }
        // Extra cells for a listed row come after that row's own cells, in the order of
        // extra_cells, not sorted by column.
        for (const QVariantList& extra : extra_cells) {
            if (extra.value(0).toInt() == r + 1) {
                cells += cell_xml(r + 1, extra.value(1).toInt(), extra.value(2));
            }
        }
        data += "<row r=\"" + QByteArray::number(r + 1) + "\">" + cells + "</row>";
    }
    // An extra cell with row 0 or below is dropped: it matches no r + 1 and is not above
    // rows.size().
    for (const QVariantList& extra : extra_cells) {
        const int row = extra.value(0).toInt();
        if (row > rows.size()) {
            data += "<row r=\"" + QByteArray::number(row) + "\">" +
                    cell_xml(row, extra.value(1).toInt(), extra.value(2)) + "</row>";
        }
    }
    // The result is write_package's, so a failed write returns false.
    return write_package(path, minimal_parts(sheet_xml(data)));
}

}  // namespace fzm::test::xlsx
