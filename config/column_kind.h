#pragma once

#include <QString>

namespace config {

// Kinds of the fixed columns of the configuration table; the values are stored in column lists.
enum class column_kind : int {
    freq = 0,
    time = 1,
    generator_preset = 2,
    generator = 3,
    quantity = 4,
    enabled_meas = 5,
    enabled_clbr = 6,
    is_base = 7,
    ref = 8,
    cal = 9,
    dut = 10,
    run = 11,
    pause = 12,
    skip_start = 13,
    skip_end = 14,
    pressure = 15,
    pulse_ms = 16,
    spacer_mm = 17,
    repeats = 18,
    ref_sensitivity = 19,  // never a column, only a key
    row_number = 20,
    pressure_tolerance = 21,
    stabilization_time = 22,
    pressure_timeout = 23,
    pre_record = 24,
    hit_timeout = 25,
    search_start = 26,  // never a column, only a key
    search_end = 27,    // never a column, only a key
};

// Impact parameter key shown by a column kind; empty for kinds that show no parameter.
QString impact_key(column_kind kind);

}  // namespace config
