#include "calibration/model.h"

#include "settings/units_record.h"

namespace calibration {

model::model(QObject* units, QObject* parent) : reference::model(units, QStringLiteral("cal"), parent) {}

model::~model() = default;

QString model::k_units_text() const {
    auto* record = units_record();
    return record ? record->k_cal_unit() : QString();
}

void model::set_k_units(const QString& output, const QString& input) {
    if (auto* record = units_record()) {
        record->set_cal_units(output, input);
    }
}

void model::set_k_units_label(const QString& label) {
    if (auto* record = units_record()) {
        record->set_cal_units_label(label);
    }
}

QString model::k_output_unit() const {
    auto* record = units_record();
    return record ? record->cal_output_unit() : QString();
}

QString model::k_input_unit() const {
    auto* record = units_record();
    return record ? record->cal_input_unit() : QString();
}

}  // namespace calibration
