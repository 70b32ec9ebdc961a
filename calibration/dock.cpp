/*
 * Builds the calibration dock as a reference dock titled Cal XQ over a new calibration model.
 */
#include "calibration/dock.h"

#include "calibration/model.h"

namespace calibration {

dock::dock(QObject* units, QWidget* parent)
    : reference::dock(tr("Cal XQ"), QStringLiteral("calibration"), new calibration::model(units, parent),
                      parent) {}

dock::~dock() = default;

}  // namespace calibration
