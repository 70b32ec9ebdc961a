#pragma once

#include "reference/model.h"

namespace calibration {

// The calibration transducer's frequency response; its K units are the units record's cal role.
class model : public reference::model {
    Q_OBJECT

public:
    explicit model(QObject* units, QObject* parent = nullptr);
    ~model() override;

    QString k_units_text() const override;
    void set_k_units(const QString& output, const QString& input) override;
    void set_k_units_label(const QString& label) override;
    QString k_output_unit() const override;
    QString k_input_unit() const override;
};

}  // namespace calibration
