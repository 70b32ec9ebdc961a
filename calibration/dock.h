#pragma once

#include "reference/dock.h"

namespace calibration {

// The calibration transducer's frequency-response table in its dock.
class dock : public reference::dock {
    Q_OBJECT

public:
    explicit dock(QObject* units, QWidget* parent = nullptr);
    ~dock() override;
};

}  // namespace calibration
