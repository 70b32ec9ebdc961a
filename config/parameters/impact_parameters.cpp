/*
 * Defines the two fixed tables of parameter descriptions, each row giving a key, a label, a
 * default, inclusive bounds and whether the value must be an integer. Each table is a
 * function-local static, built on the first call with initialisation that C++ makes thread-safe,
 * and returned by reference so every caller shares that one list. The impact table lists
 * parameters in the order they are checked; the calibration table lists the keys that model checks
 * compare against the current calibration.
 */
#include "config/parameters/impact_parameters.h"

#include <limits>

namespace config::parameters {

const QList<impact_parameter>& impact_parameters() {
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    // Example: pulse_ms defaults to 10 and must be an integer from 1 to 60000. search_start and
    // search_end may be negative down to -60.
    static const QList<impact_parameter> rows = {
        {QStringLiteral("spacer_mm"), QStringLiteral("Толщина прокладки, мм"), 0.0, 0.0, unbounded, false},
        {QStringLiteral("pressure"), QStringLiteral("Давление, атм"), 0.1, 0.0, 6.0, false},
        {QStringLiteral("pulse_ms"), QStringLiteral("Импульс клапана, мс"), 10.0, 1.0, 60000.0, true},
        {QStringLiteral("time"), QStringLiteral("Запись, с"), 1.0, 0.0, 60.0, false},
        {QStringLiteral("repeats"), QStringLiteral("Повторы"), 1.0, 1.0, 2147483647.0, true},
        {QStringLiteral("pause"), QStringLiteral("Пауза, с"), 0.0, 0.0, 2147483.0, false},
        {QStringLiteral("pressure_tolerance"), QStringLiteral("Допуск давления, атм"), 0.015, 0.0, 1.0,
         false},
        {QStringLiteral("stabilization_time"), QStringLiteral("Время стабилизации, с"), 0.1, 0.0, 300.0,
         false},
        {QStringLiteral("pressure_timeout"), QStringLiteral("Тайм-аут давления, с"), 30.0, 0.1, 300.0, false},
        {QStringLiteral("pre_record"), QStringLiteral("Предзапись, с"), 0.02, 0.0, 60.0, false},
        {QStringLiteral("hit_timeout"), QStringLiteral("Тайм-аут удара, с"), 10.0, 0.1, 300.0, false},
        {QStringLiteral("search_start"), QStringLiteral("Окно поиска: начало, с"), -0.02, -60.0, 60.0, false},
        {QStringLiteral("search_end"), QStringLiteral("Окно поиска: конец, с"), 1.0, -60.0, 60.0, false},
        {QStringLiteral("ref_sensitivity"), QStringLiteral("K REF, ед. REF/(м/с²)"), 1.0, 0.0, unbounded,
         false},
    };
    return rows;
}

const QList<impact_parameter>& calibration_parameters() {
    constexpr double unbounded = std::numeric_limits<double>::infinity();
    // All three rows default to 0, with no upper bound.
    static const QList<impact_parameter> rows = {
        {QStringLiteral("nexus_ref"), QStringLiteral("Коэффициент REF, мВ/пКл"), 0.0, 0.0, unbounded, false},
        {QStringLiteral("nexus_dut"), QStringLiteral("Коэффициент DUT, мВ/пКл"), 0.0, 0.0, unbounded, false},
        {QStringLiteral("reference_pc_per_g"), QStringLiteral("Чувствительность опорного датчика, пКл/g"),
         0.0, 0.0, unbounded, false},
    };
    return rows;
}

}  // namespace config::parameters
