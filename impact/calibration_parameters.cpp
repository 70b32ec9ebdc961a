/*
 * Builds the three charge-amplifier calibration rows once, as a function-local static set up on
 * the first call, and returns a reference that every caller shares; each row holds a key, a
 * Russian label, two zeros, an infinite value and false.
 */
#include "impact/calibration_parameters.h"

#include <limits>

namespace impact {

const QList<config::impact_parameter>& calibration_parameters() {
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    static const QList<config::impact_parameter> rows = {
        {QStringLiteral("nexus_ref"), QStringLiteral("Коэффициент REF, мВ/пКл"), 0.0, 0.0, unbounded, false},
        {QStringLiteral("nexus_dut"), QStringLiteral("Коэффициент DUT, мВ/пКл"), 0.0, 0.0, unbounded, false},
        {QStringLiteral("reference_pc_per_g"), QStringLiteral("Чувствительность опорного датчика, пКл/g"),
         0.0, 0.0, unbounded, false},
    };
    return rows;
}

}  // namespace impact
