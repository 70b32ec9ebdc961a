#pragma once

#include <QDoubleSpinBox>

namespace fzm::gui {

// A double spin box that takes a typed point or comma as its locale's decimal separator, so a mark of
// the other convention is not dropped as a keystroke and 0.5 never becomes 5. Shown without group
// separators, so neither mark can mean a group.
class decimal_spin_box final : public QDoubleSpinBox {
    Q_OBJECT

public:
    using QDoubleSpinBox::QDoubleSpinBox;

    QValidator::State validate(QString& input, int& pos) const override;
};

}  // namespace fzm::gui
