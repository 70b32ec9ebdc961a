#pragma once

#include "config/parameters/impact_parameter.h"

#include <QList>

// The constant parameter tables; the configuration and the impact panel publish them under their own
// names.
namespace config::parameters {

// The fourteen impact parameters in check order; built once, shared, never changed.
const QList<impact_parameter>& impact_parameters();

// The charge-amplifier calibration rows (nexus_ref, nexus_dut, reference_pc_per_g); built once, never
// changed.
const QList<impact_parameter>& calibration_parameters();

}  // namespace config::parameters
