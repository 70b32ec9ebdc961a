#pragma once

#include "config/parameters/impact_parameters.h"

namespace impact {

// The charge-amplifier calibration rows (nexus_ref, nexus_dut, reference_pc_per_g); built once, never
// changed. The table lives below the operating options, which build their coefficient rows from it.
using config::parameters::calibration_parameters;

}  // namespace impact
