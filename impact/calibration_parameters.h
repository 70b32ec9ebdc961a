#pragma once

#include "config/impact_parameter.h"

#include <QList>

namespace impact {

// The charge-amplifier calibration rows (nexus_ref, nexus_dut, reference_pc_per_g); built once, never
// changed.
const QList<config::impact_parameter>& calibration_parameters();

}  // namespace impact
