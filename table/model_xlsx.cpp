#include "table/column_names.h"
#include "table/model.h"

#include "qxlsx/xlsxcell.h"
#include "qxlsx/xlsxcellrange.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxformat.h"
#include "qxlsx/xlsxworksheet.h"
#include "sdk/core/logger.h"

#include <QSet>

#include <algorithm>

// The spreadsheet body of a table: the current sheet, row 1 headers, data from row 2.
namespace table {

namespace {

// What a display value becomes in a workbook: numbers stay numbers, text that is a number turns into
// one, anything else keeps its own type.
QVariant cell_for_sheet(const QVariant& value) {
    if (value.metaType().id() == QMetaType::Bool) {
        return value.toBool() ? 1.0 : 0.0;
    }
    double number = 0;
    return model::read_number(value, &number) ? QVariant(number) : value;
}

// The header cell of a free column. A blank cell ends the header row when the workbook is read, so an
// untitled column (a table file may hold one) is written under the title a new column gets, and neither
// it nor the columns right of it are lost.
QVariant free_title_for_sheet(const QString& title) {
    return title.trimmed().isEmpty() ? model::tr("New column") : title;
}

// A formula saved without its result (a workbook written by a script, say) reads as a blank cell. A
// formula whose stored result is empty text is a blank the sheet itself shows.
bool formula_without_result(const QXlsx::Worksheet* sheet, int row, int column) {
    const std::shared_ptr<QXlsx::Cell> cell = sheet ? sheet->cellAt(row, column) : nullptr;
    return cell && cell->hasFormula() && !cell->readValue().isValid();
}

// An empty value leaves its cell blank.
bool is_empty_value(const QVariant& value) {
    return !value.isValid() || (value.metaType().id() == QMetaType::QString && value.toString().isEmpty());
}

}  // namespace

void model::write_cell(QXlsx::Document* doc, int row, int column, const QVariant& value, QString* refused,
                       bool inline_text) {
    QXlsx::Worksheet* sheet = doc->currentWorksheet();
    const bool written = inline_text && sheet ? sheet->writeInlineString(row, column, value.toString())
                                              : doc->write(row, column, value, QXlsx::Format());
    if (!written && refused && refused->isEmpty()) {
        *refused =
            tr("The cell in row %1, column %2 of the sheet would hold %3 characters, more than the "
               "32767 a spreadsheet cell can hold, so nothing was saved. The XML form keeps such a text.")
                .arg(row)
                .arg(column)
                .arg(value.toString().size());
    }
}

QString model::save_xlsx(QXlsx::Document* doc) {
    if (!doc) {
        return {};
    }
    QString refused;
    const int columns = columnCount();
    for (int c = 0; c < columns; ++c) {
        const QVariant header = headerData(c, Qt::Horizontal, Qt::DisplayRole);
        write_cell(doc, 1, c + 1, is_free_column(c) ? free_title_for_sheet(header.toString()) : header,
                   &refused);
        for (int r = 0; r < rows_.size(); ++r) {
            const QVariant value = cell_for_sheet(data(index(r, c), Qt::DisplayRole));
            if (!is_empty_value(value)) {
                write_cell(doc, r + 2, c + 1, value, &refused);
            }
        }
    }
    return refused;
}

QString model::save_xlsx_free_columns(int first_column, QXlsx::Document* doc) {
    if (!doc) {
        return {};
    }
    QString refused;
    for (int k = 0; k < titles_.size(); ++k) {
        write_cell(doc, 1, first_column + k, free_title_for_sheet(titles_.at(k)), &refused);
        for (int r = 0; r < rows_.size(); ++r) {
            const QVariantList& cells = rows_.at(r);
            const QVariant value = k < cells.size() ? cells.at(k) : QVariant();
            if (!is_empty_value(value)) {
                write_cell(doc, r + 2, first_column + k, value, &refused);
            }
        }
    }
    return refused;
}

QString model::sheet_fixed_name(const QString&) const {
    return {};
}

bool model::check_xlsx_size(QXlsx::Document* doc) {
    if (!doc) {
        return true;
    }
    // The header row ends at its first blank cell. A formula there without its result would end it
    // early: its column and those right of it would go unread, a K column among them loaded as no K.
    int header_end = 1;
    while (!is_blank(doc->read(1, header_end))) {
        ++header_end;
    }
    if (formula_without_result(doc->currentWorksheet(), 1, header_end)) {
        emit load_error(tr("Cell %1 of the header row holds a formula without its computed value: "
                           "recalculate the workbook in a spreadsheet program and save it again. Current "
                           "data has been preserved.")
                            .arg(QXlsx::CellRange(1, header_end, 1, header_end).toString()));
        return false;
    }
    // The columns as load_xlsx reads them: the first frequency column, the subclass's own columns (each
    // name once) and free columns.
    int frequency_column = 0;
    qint64 free_columns = 0;
    QSet<QString> fixed;
    for (int j = 1; !is_blank(doc->read(1, j)); ++j) {
        const QString header = doc->read(1, j).toString();
        if (frequency_column == 0 &&
            config::canonical_header(header).compare(QLatin1String("frequency"), Qt::CaseInsensitive) == 0) {
            frequency_column = j;
            continue;
        }
        const QString name = sheet_fixed_name(header);
        if (name.isEmpty() || fixed.contains(name)) {
            ++free_columns;
        } else {
            fixed.insert(name);
        }
    }
    if (frequency_column == 0) {
        // A sheet without a frequency column holds no table of this kind: the operator picked the wrong
        // workbook, which must not empty the table.
        fzm::logger::error(QStringLiteral("reading xlsx"), tr("frequency column not found"));
        emit load_error(tr("The sheet has no frequency column. Current data has been preserved."));
        return false;
    }
    // Rows are read down to the first frequency that is no number. When the first is none (a row of units
    // under the headers, say), reading would leave an empty table in place of the current one.
    if (const QVariant first = doc->read(2, frequency_column);
        !is_blank(first) && !read_number(first, nullptr)) {
        emit load_error(
            tr("Row 2 of the frequency column holds \"%1\", not a frequency: the rows of the sheet "
               "were not found. Current data has been preserved.")
                .arg(first.toString()));
        return false;
    }
    // Counted only as far as needed to know the sheet is too large.
    const qint64 width = counted_fixed_columns() + free_columns;
    qint64 rows = 0;
    for (int r = 2; rows <= max_cells / width && read_number(doc->read(r, frequency_column), nullptr); ++r) {
        ++rows;
    }
    if (rows > max_cells / width) {
        emit load_error(tr("The sheet has more than %1 rows and %2 columns, more than the %3 cells a table "
                           "can hold. Current data has been preserved.")
                            .arg(max_cells / width)
                            .arg(width)
                            .arg(max_cells));
        return false;
    }
    return check_formula_results(doc, frequency_column, rows);
}

bool model::check_formula_results(QXlsx::Document* doc, int frequency_column, qint64 rows) {
    // A formula without its result would end the rows at the frequency or repeat the value above in the
    // other columns: the table would show numbers the sheet does not hold. The cell that ends the
    // frequency column counts.
    const QXlsx::Worksheet* sheet = doc->currentWorksheet();
    if (!sheet) {
        return true;
    }
    for (int c = 1; !is_blank(doc->read(1, c)); ++c) {
        const qint64 last_row = rows + (c == frequency_column ? 2 : 1);
        for (qint64 r = 2; r <= last_row; ++r) {
            if (formula_without_result(sheet, int(r), c)) {
                emit load_error(tr("Row %1 of the column \"%2\" holds a formula without its computed value: "
                                   "recalculate the workbook in a spreadsheet program and save it again. "
                                   "Current data has been preserved.")
                                    .arg(r)
                                    .arg(doc->read(1, c).toString()));
                return false;
            }
        }
    }
    return true;
}

void model::load_xlsx(QXlsx::Document* doc) {
    if (!check_xlsx_size(doc)) {
        return;
    }
    beginResetModel();
    titles_.clear();
    clear_records();
    int frequency_column = 0;
    if (doc) {
        for (int j = 1; !is_blank(doc->read(1, j)); ++j) {
            const QString name = config::canonical_header(doc->read(1, j).toString());
            if (name.compare(QLatin1String("frequency"), Qt::CaseInsensitive) == 0) {
                frequency_column = j;
                break;
            }
        }
    }
    if (frequency_column == 0) {
        fzm::logger::error(QStringLiteral("reading xlsx"), tr("frequency column not found"));
        endResetModel();
        return;
    }
    const int count = std::max(0, load_xlsx_frequencies(frequency_column, doc));
    for (int r = 0; r < count; ++r) {
        rows_.append(QVariantList());
    }
    for (int j = 1; !is_blank(doc->read(1, j)); ++j) {
        if (j != frequency_column && !load_xlsx_column(j, doc)) {
            load_xlsx_free_column(j, doc);
        }
    }
    endResetModel();
}

void model::load_xlsx_free_column(int column, QXlsx::Document* doc) {
    if (!doc) {
        return;
    }
    titles_.append(doc->read(1, column).toString().toLower());
    QVariant above;
    for (int r = 0; r < rows_.size(); ++r) {
        QVariant value = doc->read(r + 2, column);
        if (is_blank(value)) {
            value = (r > 0 && fill_blanks_) ? above : QVariant();
        }
        rows_[r].append(value);
        above = value;
    }
}

}  // namespace table
