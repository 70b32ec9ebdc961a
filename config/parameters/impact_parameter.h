#pragma once

#include <QString>

#include <limits>

namespace config::parameters {

// One impact parameter: its record key, Russian label, default and inclusive bounds.
struct impact_parameter {
    QString key;
    QString label;
    double default_value = 0.0;
    double minimum = 0.0;
    // +inf when there is no upper bound.
    double maximum = std::numeric_limits<double>::infinity();
    bool integer = false;
};

}  // namespace config::parameters
