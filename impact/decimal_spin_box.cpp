#include "impact/decimal_spin_box.h"

namespace impact {

QValidator::State decimal_spin_box::validate(QString& input, int& pos) const {
    // The fields hold small numbers shown without group separators, so neither mark can mean a group.
    const QString point = locale().decimalPoint();
    if (point == QLatin1String(".")) {
        input.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (point == QLatin1String(",")) {
        input.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return QDoubleSpinBox::validate(input, pos);
}

}  // namespace impact
