/*
 * Tells whether a stored number shows a date and, on read, turns it into a date or time value.
 */
#include "qxlsx/xlsxcell.h"

#include "qxlsx/date_serial.h"

namespace QXlsx {

bool Cell::isDateTime() const {
    // A formula without a cached result holds no double, so it is never a date.
    return type_ == NumberType && number_kind_ != quint8(detail::number_kind::plain) &&
           value_.typeId() == QMetaType::Double;
}

QVariant Cell::readValue() const {
    if (isDateTime()) {
        return detail::value_from_serial(value_.toDouble(), detail::number_kind(number_kind_), date1904_);
    }
    return value_;
}

}  // namespace QXlsx
