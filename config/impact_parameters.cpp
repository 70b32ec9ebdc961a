/*
 * Builds and reshapes impact records, the JSON objects that scripts receive. Defaults come from
 * the shared parameter table. Normalisation forces automatic capture of a fixed length with a
 * minimum pre-record and derives the search window from that pre-record. Enrichment copies in the
 * calibration coefficients, channel units and scales, derives the reference conversion factors
 * from the reference sensitivity, and normalises last. The demo variant runs the same enrichment
 * with charge units at unit scale, then overrides the source markers. Labels are looked up in the
 * calibration table first and the parameter table second.
 */
#include "config/impact_parameters.h"

#include "impact/calibration_parameters.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace config {

namespace {

// One g in m/s² as the whole impact chain (and its method script) counts it.
constexpr double standard_g = 9.8;
// The minimum pre-record in seconds: any finite non-negative value below it is raised, so both 0
// and 0.01 become 0.05.
constexpr double minimum_pre_record = 0.05;
// The capture length in seconds, written into both time and search_end.
constexpr double capture_length = 60.0;
// Only demonstration records carry this rate; real records have it removed.
constexpr int demo_rate = 20000;

QString charge_unit() {
    return QStringLiteral("пКл");
}

}  // namespace

// A key present in both tables takes its calibration label, because that table is searched first.
QString impact_parameter_label(const QString& key) {
    for (const impact_parameter& row : impact::calibration_parameters()) {
        if (row.key == key) {
            return row.label;
        }
    }
    for (const impact_parameter& row : impact_parameters()) {
        if (row.key == key) {
            return row.label;
        }
    }
    if (key == QLatin1String("ref")) {
        return QStringLiteral("REF");
    }
    if (key == QLatin1String("dut")) {
        return QStringLiteral("DUT");
    }
    return key;
}

QJsonObject impact_record_defaults() {
    QJsonObject record;
    for (const impact_parameter& row : impact_parameters()) {
        // Every parameter starts at its table default; the entries below then override or add to
        // it.
        record.insert(row.key, row.default_value);
    }
    // A spacer must be given explicitly.
    record.insert(QStringLiteral("spacer_mm"), QJsonValue::Null);
    record.insert(QStringLiteral("enabled_meas"), true);
    // This 0 does not survive normalisation, which raises it to the 0.05 s minimum.
    record.insert(QStringLiteral("pre_record"), 0.0);
    record.insert(QStringLiteral("search_start"), 0.0);
    return record;
}

// Takes the record by value and returns the changed copy. pre_record is rewritten only when it is
// a finite non-negative number, while search_start is always set from pre; for a non-number pre
// stays 0, and for a negative or infinite number it keeps that value.
QJsonObject normalize_impact_record(QJsonObject values) {
    values.insert(QStringLiteral("auto_capture"), true);
    values.insert(QStringLiteral("time"), capture_length);
    const QJsonValue pre_record = values.value(QStringLiteral("pre_record"));
    double pre = 0.0;
    if (pre_record.isDouble()) {
        pre = pre_record.toDouble();
        if (std::isfinite(pre) && pre >= 0.0) {
            pre = std::max(pre, minimum_pre_record);
            values.insert(QStringLiteral("pre_record"), pre);
        }
    }
    // The window starts at the negated pre-record, so a pre-record of 0.2 gives -0.2 to 60.
    values.insert(QStringLiteral("search_start"), -pre);
    values.insert(QStringLiteral("search_end"), capture_length);
    return values;
}

// The parameter is taken by value, so trimming leaves the caller's text alone. "pC" must match
// exactly after trimming, while "пКл" matches in any case; " PC " is rejected.
bool is_charge_unit(QString unit) {
    unit = unit.trimmed();
    return unit == QLatin1String("pC") || unit.compare(charge_unit(), Qt::CaseInsensitive) == 0;
}

QString normalize_charge_unit(const QString& unit) {
    // An empty or blank unit is treated as charge, and a unit like "мВ" passes through unchanged.
    if (unit.trimmed().isEmpty() || is_charge_unit(unit)) {
        return charge_unit();
    }
    return unit;
}

QJsonObject enrich_impact_record(QJsonObject values, const QString& ref_source_unit,
                                 const QString& dut_source_unit, double ref_scale, double dut_scale,
                                 const QJsonObject& calibration) {
    // A coefficient missing from the calibration is removed from the record, so a value left in
    // the row cannot stand in for it and the check then reports it.
    for (const impact_parameter& row : impact::calibration_parameters()) {
        const auto found = calibration.constFind(row.key);
        if (found == calibration.constEnd()) {
            values.remove(row.key);
        } else {
            values.insert(row.key, found.value());
        }
    }
    values.insert(QStringLiteral("ref_conversion"), QStringLiteral("charge_pc"));
    values.insert(QStringLiteral("ref_source_unit"), ref_source_unit);
    values.insert(QStringLiteral("dut_source_unit"), dut_source_unit);
    values.insert(QStringLiteral("ref_unit"), normalize_charge_unit(ref_source_unit));
    values.insert(QStringLiteral("dut_unit"), normalize_charge_unit(dut_source_unit));
    // The scales are stored as given, including the 0 that is used when there is no channel.
    values.insert(QStringLiteral("ref_scale"), ref_scale);
    values.insert(QStringLiteral("dut_scale"), dut_scale);
    values.insert(QStringLiteral("nexus_ref_unit"), QStringLiteral("мВ/пКл"));
    values.insert(QStringLiteral("nexus_dut_unit"), QStringLiteral("мВ/пКл"));
    values.insert(QStringLiteral("reference_sensitivity_unit"), QStringLiteral("пКл/g"));
    // The samples already arrive in pC; the coefficients only travel with the record.
    values.insert(QStringLiteral("nexus_applied_to_samples"), false);
    values.insert(QStringLiteral("is_emulation"), false);
    values.insert(QStringLiteral("data_source"), QStringLiteral("adc"));
    // Real acquisitions never carry demo_rate; only the demo path adds it back.
    values.remove(QStringLiteral("demo_rate"));

    const QJsonValue sensitivity = calibration.value(QStringLiteral("reference_pc_per_g"));
    // A sensitivity that is missing or not a number counts as 0, which makes both derived factors
    // null.
    const double k = sensitivity.isDouble() ? sensitivity.toDouble() : 0.0;
    if (std::isfinite(k) && k > 0.0) {
        // With a sensitivity of 4 pC/g, ref_to_acceleration is 9.8/4 = 2.45 and ref_sensitivity is
        // 4/9.8 ≈ 0.408; the check skips ref_sensitivity because it is replaced here.
        values.insert(QStringLiteral("ref_to_acceleration"), standard_g / k);
        values.insert(QStringLiteral("ref_sensitivity"), k / standard_g);
    } else {
        values.insert(QStringLiteral("ref_to_acceleration"), QJsonValue::Null);
        values.insert(QStringLiteral("ref_sensitivity"), QJsonValue::Null);
    }
    // Normalising last keeps the forced capture values even if the row or the calibration held
    // other ones.
    return normalize_impact_record(std::move(values));
}

QJsonObject enrich_demo_record(QJsonObject values, const QJsonObject& calibration) {
    values.insert(QStringLiteral("ref"), QStringLiteral("demo:REF"));
    values.insert(QStringLiteral("dut"), QStringLiteral("demo:DUT"));
    // Enrichment resets is_emulation and data_source, so the demo markers have to be written after
    // it returns.
    values = enrich_impact_record(std::move(values), charge_unit(), charge_unit(), 1.0, 1.0, calibration);
    values.insert(QStringLiteral("is_emulation"), true);
    values.insert(QStringLiteral("data_source"), QStringLiteral("demonstration"));
    values.insert(QStringLiteral("demo_rate"), demo_rate);
    return values;
}

}  // namespace config
