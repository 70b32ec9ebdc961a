#pragma once

#include "qxlsx/cell_builder.h"

#include <QDateTime>
#include <QVariant>

namespace QXlsx::detail {

// Day serials as spreadsheets count them (1900 system with its phantom 29 February, or the 1904 system).
bool serial_from_value(const QVariant& value, bool date1904, double* serial, number_kind* kind);
// The serial of a cell's ISO 8601 value (type "d"): a date, a date-time (a final Z ignored) or a time;
// false when the text is none of them or lies before the date system's first day.
bool serial_from_iso(const QString& text, bool date1904, double* serial, number_kind* kind);
// The date, date-time or time a serial stands for; the number itself when it is no representable date.
QVariant value_from_serial(double serial, number_kind kind, bool date1904);
// Classifies a number format code by its date and time tokens.
number_kind kind_of_format_code(const QString& code);
number_kind kind_of_builtin_format(int id);

}  // namespace QXlsx::detail
