#pragma once

#include "config/parameters/impact_parameters.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The impact parameter table and the pure functions that turn a configuration row into the impact
// record scripts receive.
namespace config {

// The row type and the fourteen impact parameters in check order (built once, shared, never changed) live
// in a library below the operating options, which build their impact defaults from them.
using parameters::impact_parameter;
using parameters::impact_parameters;

// Label of a parameter or calibration key; "ref" and "dut" read "REF" and "DUT"; any other key is its own
// label.
QString impact_parameter_label(const QString& key);

// Start of an impact record read from a file: every default, no spacer, enabled, no pre-record.
QJsonObject impact_record_defaults();

// Forces automatic capture: 60 s record, pre-record of at least 0.05 s, search window from its start to 60 s.
QJsonObject normalize_impact_record(QJsonObject values);

// "pC" (exactly) or "пКл" (any case), surrounding blanks ignored.
bool is_charge_unit(QString unit);

// "пКл" for a blank text or a charge unit; any other text unchanged.
QString normalize_charge_unit(const QString& unit);

// The record of a real acquisition: calibration coefficients, channel units and scales as the
// channels report them (empty text and 0 without a channel), data source "adc"; normalised.
QJsonObject enrich_impact_record(QJsonObject values, const QString& ref_source_unit,
                                 const QString& dut_source_unit, double ref_scale, double dut_scale,
                                 const QJsonObject& calibration);

// The record of a demonstration run: synthesised channels in pC at unit scale.
QJsonObject enrich_demo_record(QJsonObject values, const QJsonObject& calibration);

}  // namespace config
