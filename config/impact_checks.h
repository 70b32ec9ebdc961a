#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Checks of an impact record that look at the record alone; a problem is {key, parameter, reason}.
namespace config {

// Appends one problem; the parameter is the key's label.
void add_problem(QJsonArray& problems, const QString& key, const QString& reason);

// Ranges, whole numbers, the pressure step, the amplifier coefficients and the timing pairs of a record,
// read after normalisation. An empty list means the record's own values may be fired.
QJsonArray check_impact_parameters(const QJsonObject& values);

}  // namespace config
