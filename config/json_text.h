#pragma once

#include <QJsonValue>
#include <QVariant>

namespace config {

// JSON value of a typed or stored parameter text: null for nothing or blank, bool stays bool, a
// decimal number (comma or point) becomes a number, anything else the text.
QJsonValue json_from_text(const QVariant& value);

}  // namespace config
