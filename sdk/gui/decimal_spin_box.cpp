/*
 * Rewrites a typed point or comma into the locale's decimal separator, then leaves the check to
 * the base spin box, so either mark is accepted.
 */
#include "sdk/gui/decimal_spin_box.h"

namespace fzm::gui {

QValidator::State decimal_spin_box::validate(QString& input, int& pos) const {
    const QString point = locale().decimalPoint();
    if (point == QLatin1String(".")) {
        input.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (point == QLatin1String(",")) {
        input.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return QDoubleSpinBox::validate(input, pos);
}

}  // namespace fzm::gui
