#pragma once

#include "reference/model.h"

namespace calibration {

// The calibration transducer's frequency response; its K units are the units record's cal role.
class model : public reference::model {
    Q_OBJECT

public:
    explicit model(QObject* units, QObject* parent = nullptr);
    ~model() override;
};

}  // namespace calibration
