/*
 * Converts between spreadsheet day serials and Qt date and time values, and classifies number
 * formats as date, time, date-time or plain. serial_from_value and serial_from_iso turn a QDate,
 * QDateTime or QTime, or ISO text parsed into one, into a serial and its number_kind.
 * value_from_serial turns a serial back into the value its kind asks for. Both directions use the
 * same epoch and the same one-day shift of the 1900 system before the first of March 1900, so a
 * value written and read back lands on the same day.
 */
#include "qxlsx/date_serial.h"

#include <cmath>

namespace QXlsx::detail {

namespace {

// The fraction of a serial is a share of this: 0.5 is 43200000 ms, noon.
constexpr qint64 ms_per_day = 86400000;

// The 1900 system counts from 30 December 1899 so that, after the shift in day_serial, the first
// day of 1900 gets serial 1.
QDate epoch(bool date1904) {
    return date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
}

// Whole days of a date; false before the first day the date system can show.
bool day_serial(const QDate& date, bool date1904, qint64* days) {
    // Example in the 1900 system: the first day of 1900 is 2 days after the epoch and becomes 1,
    // and the last day of February is 60 and becomes 59. The first of March is 61 and is kept,
    // which leaves serial 60 to the phantom 29 February. In the 1904 system the epoch itself is
    // serial 0 and nothing shifts.
    qint64 d = epoch(date1904).daysTo(date);
    if (date1904) {
        if (d < 0) {
            return false;
        }
    } else {
        if (d < 2) {  // before 1900-01-01
            return false;
        }
        if (d < 61) {  // before 1900-03-01 the 1900 system is one day behind
            --d;
        }
    }
    *days = d;
    return true;
}

}  // namespace

// Only QDate, QDateTime and QTime give a serial; any other type, an invalid value or a day before
// the system's first returns false without writing the outputs. A date-time adds its time of day
// as a fraction, so 18:00 on serial day 1 gives 1 + 64800000 / 86400000 = 1.75. A bare time has no
// day part and stays below 1.
bool serial_from_value(const QVariant& value, bool date1904, double* serial, number_kind* kind) {
    qint64 days = 0;
    switch (value.typeId()) {
        case QMetaType::QDate: {
            const QDate date = value.toDate();
            if (!date.isValid() || !day_serial(date, date1904, &days)) {
                return false;
            }
            *serial = double(days);
            *kind = number_kind::date;
            return true;
        }
        case QMetaType::QDateTime: {
            const QDateTime stamp = value.toDateTime();
            if (!stamp.isValid() || !day_serial(stamp.date(), date1904, &days)) {
                return false;
            }
            *serial = double(days) + double(stamp.time().msecsSinceStartOfDay()) / ms_per_day;
            *kind = number_kind::date_time;
            return true;
        }
        case QMetaType::QTime: {
            const QTime time = value.toTime();
            if (!time.isValid()) {
                return false;
            }
            *serial = double(time.msecsSinceStartOfDay()) / ms_per_day;
            *kind = number_kind::time;
            return true;
        }
        default:
            return false;
    }
}

// The text's shape picks the parser: a T means date-time, otherwise a hyphen means date, and
// anything else is read as a time. Text that fails to parse yields an invalid value, which
// serial_from_value rejects.
bool serial_from_iso(const QString& text, bool date1904, double* serial, number_kind* kind) {
    QVariant stamp;
    if (text.contains(u'T')) {
        // A final Z is cut off, so the stamp is read without any zone.
        stamp = QDateTime::fromString(text.endsWith(u'Z') ? text.chopped(1) : text, Qt::ISODateWithMs);
    } else if (text.contains(u'-')) {
        stamp = QDate::fromString(text, Qt::ISODate);
    } else {
        stamp = QTime::fromString(text, Qt::ISODateWithMs);
    }
    return serial_from_value(stamp, date1904, serial, kind);
}

// The serial is rounded to whole milliseconds before it is split, so a fraction a hair below 1
// becomes the next day at 00:00 instead of a time past the end of the day. Example, 1900 system,
// date_time kind, serial 1.5: total_ms is 129600000, which is 1 day and 43200000 ms (12:00). The
// day is shifted to 2, the epoch plus 2 days is the first day of 1900, and the result is a
// QDateTime at noon.
QVariant value_from_serial(double serial, number_kind kind, bool date1904) {
    // Dates far outside the calendar a workbook can show stay numbers.
    if (kind == number_kind::plain || !std::isfinite(serial) || serial < 0 || serial > 2958466.0) {
        return serial;
    }
    const qint64 total_ms = qint64(std::llround(serial * ms_per_day));
    qint64 days = total_ms / ms_per_day;
    const int ms = int(total_ms % ms_per_day);
    const QTime time = QTime::fromMSecsSinceStartOfDay(ms);
    // A time format only yields a bare QTime when the serial has no whole days; with days it falls
    // through to a date-time, so no part of the value is lost.
    if (kind == number_kind::time && days == 0) {
        return time;
    }
    if (!date1904) {
        if (days == 0) {
            return time;  // a time without a day under a date format
        }
        if (days < 61) {
            ++days;  // undo the phantom 29 February 1900 (60 lands on 1 March)
        }
    }
    const QDate date = epoch(date1904).addDays(days);
    // A date kind with a time part still gives a QDateTime, so the fraction survives.
    if (kind == number_kind::date && ms == 0) {
        return date;
    }
    return QDateTime(date, time);
}

// Built-in format ids with a fixed date or time meaning; every id not listed here is plain.
number_kind kind_of_builtin_format(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58)) {
        return number_kind::date;
    }
    if (id == 22) {
        return number_kind::date_time;
    }
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || (id >= 45 && id <= 47)) {
        return number_kind::time;
    }
    return number_kind::plain;
}

// Examples: "h:mm" gives time; "mm/dd/yy" gives date, because its "mm" stands beside no time
// token; "[h]:mm" gives time through the bracket; "yyyy-mm-dd hh:mm" gives date_time;
// "0.00;[Red]0.00" gives plain.
number_kind kind_of_format_code(const QString& code) {
    // Only the first section decides; quoted text, escapes and bracketed colours or conditions are no tokens.
    // "m" and "mm" are minutes beside hours or seconds and months elsewhere; three or more are month names.
    bool has_date = false;
    bool has_time = false;
    bool has_short_m = false;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // Inside quotes each character is skipped until the closing quote ends the literal.
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // The character after an escape, a padding or a repeat mark is skipped: this step plus
            // the loop's own step passes over it.
            ++i;
        } else if (c == u';') {
            break;
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i);
            if (end < 0) {
                // An unclosed bracket ends the scan, keeping what was seen so far.
                break;
            }
            const QString inside = code.mid(i + 1, end - i - 1).toLower();
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" || inside == u"s" ||
                inside == u"ss") {
                has_time = true;
            }
            i = end;
        } else if (code.mid(i, 5).compare(u"AM/PM", Qt::CaseInsensitive) == 0) {
            has_time = true;
            // Together with the loop's step this passes all five characters.
            i += 4;
        } else if (code.mid(i, 3).compare(u"A/P", Qt::CaseInsensitive) == 0) {
            has_time = true;
            i += 2;
        } else {
            const QChar l = c.toLower();
            if (l == u'y' || l == u'd') {
                has_date = true;
            } else if (l == u'h' || l == u's') {
                has_time = true;
            } else if (l == u'm') {
                qsizetype run = 1;
                while (i + run < code.size() && code[i + run].toLower() == u'm') {
                    ++run;
                }
                if (run >= 3) {
                    has_date = true;
                } else {
                    has_short_m = true;
                }
                // The whole run of m is consumed, so "mmmm" counts once as a month name.
                i += run - 1;
            }
        }
    }
    // An "m" run counts as minutes only when an hour, second or AM/PM token appears somewhere in
    // the section; otherwise it is a month.
    if (has_short_m && !has_time) {
        has_date = true;
    }
    if (has_date && has_time) {
        return number_kind::date_time;
    }
    if (has_date) {
        return number_kind::date;
    }
    if (has_time) {
        return number_kind::time;
    }
    return number_kind::plain;
}

}  // namespace QXlsx::detail
