#pragma once

#include "table/column_names.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <limits>

namespace QXlsx {
class Document;
}

namespace config {

// What one spreadsheet import of a frequency-kind configuration may accept.
struct xlsx_import_options {
    // Calibration table: a plain "Enabled" means Enabled clbr and the Cal channel column is required.
    bool calibration = false;
    // The Generator preset column is required instead of the Generator column.
    bool preset_required = false;
    // Generator level limit in the workbook's generator unit and level type; finite and above 0.
    double generator_limit = std::numeric_limits<double>::quiet_NaN();
    // True for the full name of an existing acquisition channel; empty refuses every channel.
    std::function<bool(const QString&)> channel_exists;
    // A workbook this program wrote: there a blank level, quantity, channel or free cell means "unset" or
    // "none" rather than the value above, a level of -1 (as older versions wrote unset levels) is unset, a
    // frequency, time, pause or skip is taken as the table held it (a frequency of 0 is a row not yet
    // filled in), and a column that repeats the name of a column to its left is a free column of that
    // title.
    bool own_workbook = false;
    // Why a table of that many rows and free columns could not be held; empty when it could. Asked once the
    // header row is read, before a cell is copied; when empty, no size is refused.
    std::function<QString(qint64 rows, qint64 free_columns)> size_problem;
};

// Checks the source's current sheet cell by cell and writes a clean copy into the target's current
// sheet: fixed headers by their lower-case names, numbers as doubles, flags as booleans, channels as
// trimmed names, blanks filled from above. False with one message in *error at the first problem.
bool normalize_xlsx(QXlsx::Document* source, QXlsx::Document* target, const xlsx_import_options& options,
                    QString* error);

// Sets *error to the message of one cell ("Строка Excel …") and returns false.
bool excel_cell_error(const QStringList& headers, QString* error, int row, int column, const QVariant& value,
                      const QString& reason);

// Nothing, null, or text that is blank; 0 and false are values.
bool is_empty_cell(const QVariant& value);
// A finite number: a numeric cell, or text that is wholly one number with a point or a comma.
bool parse_number_cell(const QVariant& value, double* out);
// A boolean: a boolean cell, "true"/"false"/"1"/"0" in any case, or the number 1 or 0.
bool parse_bool_cell(const QVariant& value, bool* out);

}  // namespace config
