#pragma once

#include "sdk/core/analog_data.h"

#include <QJsonObject>
#include <QPointer>

#include <limits>

namespace config {

// One row of the run configuration: frequency point (ordinary modes) or impact series (impact mode).
struct record {
    // Position key shared with the result table; ascending from top to bottom, never renumbered.
    double id = 0.0;
    double freq = 0.0;
    // Generator levels in generator units; -1 means unset.
    double generator_preset = -1.0;
    double generator = -1.0;
    // Wanted physical quantity in the quantity unit; NaN when it cannot be derived.
    double quantity = 0.0;
    double time = 1.0;
    bool is_base = false;
    bool enabled_clbr = true;
    bool enabled_meas = true;
    bool run = false;
    // Channels of the SDK tree; not owned, guarded so a channel gone unannounced reads as none.
    QPointer<fzm::analog_data> ref;
    QPointer<fzm::analog_data> cal;
    QPointer<fzm::analog_data> dut;
    double pause = 0.0;
    double skip_start = 0.0;
    double skip_end = 0.0;
    // The row's impact parameters by key.
    QJsonObject custom;
};

}  // namespace config
