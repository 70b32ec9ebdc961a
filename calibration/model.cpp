/*
 * Makes a reference model with the key cal and the units object.
 */
#include "calibration/model.h"

namespace calibration {

model::model(QObject* units, QObject* parent) : reference::model(units, QStringLiteral("cal"), parent) {}

model::~model() = default;

}  // namespace calibration
