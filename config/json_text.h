#pragma once

#include "config/parameters/json_text.h"

namespace config {

// Typed parameter texts are read below the operating options, which share the rule.
using parameters::is_decimal_text;
using parameters::json_from_text;

}  // namespace config
