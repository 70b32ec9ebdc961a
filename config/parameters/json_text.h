#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace config::parameters {

// JSON value of a typed or stored parameter text: null for nothing or blank, bool stays bool, a
// decimal number (comma or point) becomes a number, anything else the text.
QJsonValue json_from_text(const QVariant& value);

// True when trimmed text is written as a decimal number: sign, digits with a comma or point, exponent.
bool is_decimal_text(const QString& trimmed);

}  // namespace config::parameters
