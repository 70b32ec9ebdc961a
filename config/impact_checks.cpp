/*
 * Validates one impact record and returns its problems, each holding the key, the key's label and
 * a reason in Russian. The record is normalised first, and then the shared parameter table is
 * walked with presence, finiteness, range, whole-number and per-key checks. Next, every
 * calibration coefficient must be a finite positive number. Each key that fails is kept in a set,
 * so the checks between pairs of values run only when neither value already failed, and one bad
 * value gives one problem instead of a chain of them.
 */
#include "config/impact_checks.h"

#include "config/impact_parameters.h"
#include "impact/calibration_parameters.h"

#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace config {

namespace {

// Bounds as the operator reads them: six significant digits, no trailing zeros.
QString bound_text(double value) {
    // The 'g' format with six digits picks fixed or exponent form and drops trailing zeros, so 0.5
    // prints as "0.5" and 1e7 prints as "1e+07".
    return QString::number(value, 'g', 6);
}

// Strings, booleans and null fail here along with NaN and infinity, because isDouble is false for
// them.
bool finite_number(const QJsonValue& value) {
    return value.isDouble() && std::isfinite(value.toDouble());
}

}  // namespace

// Only appends the problem and does not mark the key as failed, so pair problems added directly
// never suppress later pair checks.
void add_problem(QJsonArray& problems, const QString& key, const QString& reason) {
    problems.append(
        QJsonObject{{"key", key}, {"parameter", impact_parameter_label(key)}, {"reason", reason}});
}

QJsonArray check_impact_parameters(const QJsonObject& record) {
    // Checks see the normalised values, so time, search_start and search_end are the forced ones;
    // for example a pre_record of -100 is left as it is but gives search_start 100, which the
    // window check below rejects against search_end 60.
    const QJsonObject values = normalize_impact_record(record);
    QJsonArray problems;
    QSet<QString> failed;
    // Records the problem and marks the key, and the pair checks at the end consult those marks.
    const auto fail = [&](const QString& key, const QString& reason) {
        add_problem(problems, key, reason);
        failed.insert(key);
    };

    // The table order sets the order of the problems the operator sees.
    for (const impact_parameter& p : impact_parameters()) {
        // The enrichment replaces the row's own reference sensitivity, so it is never examined.
        if (p.key == QLatin1String("ref_sensitivity")) {
            continue;
        }
        const QJsonValue v = values.value(p.key);
        // A missing key and an explicit null are treated alike, so the null spacer_mm from the
        // defaults is reported here until a value is given.
        if (v.isNull() || v.isUndefined()) {
            fail(p.key, QStringLiteral("значение должно быть задано явно"));
            continue;
        }
        if (!finite_number(v)) {
            fail(p.key, QStringLiteral("ожидается корректное конечное число"));
            continue;
        }
        const double x = v.toDouble();
        // Both bounds are inclusive and NaN has already been rejected; an infinite maximum is
        // shown as "no upper bound" instead of "inf".
        if (x < p.minimum || x > p.maximum) {
            const QString upper =
                std::isinf(p.maximum) ? QStringLiteral("без верхнего ограничения") : bound_text(p.maximum);
            fail(p.key, QStringLiteral("значение вне допустимого диапазона [%1; %2]")
                            .arg(bound_text(p.minimum), upper));
            continue;
        }
        // No continue follows, so a value that is not a whole number still goes through the
        // per-key checks below.
        if (p.integer && x != std::trunc(x)) {
            fail(p.key, QStringLiteral("ожидается положительное целое число"));
        }
        if (p.key == QLatin1String("pressure_tolerance")) {
            // The tolerance must lie strictly between 0 and 1: a value of 0 fails this test and
            // 1.0 fails the next one, and no value can fail both.
            if (x <= 0) {
                fail(p.key, QStringLiteral("значение должно быть положительным"));
            }
            if (x >= 1) {
                fail(p.key, QStringLiteral("допуск должен быть меньше 1 атм"));
            }
        }
        // The controller takes pressures in steps of 0.001 atm.
        if (p.key == QLatin1String("pressure") && std::abs(1000.0 * x - std::round(1000.0 * x)) > 1e-8) {
            // For example 1.2345 gives 1234.5, which is 0.5 away from a whole step and fails;
            // 1.234 passes because the 1e-8 margin absorbs floating-point error.
            fail(p.key, QStringLiteral("P307 задаёт давление с шагом 0.001 атм"));
        }
    }

    // These coefficients reach the record through enrichment; a missing one reads as undefined and
    // fails here, with a pointer to the settings.
    for (const impact_parameter& p : impact::calibration_parameters()) {
        const QJsonValue v = values.value(p.key);
        if (!finite_number(v) || !(v.toDouble() > 0)) {
            fail(p.key, QStringLiteral("задайте конечное положительное число в «Настройки → Параметры»"));
        }
    }

    // A missing key reads as 0, but the both_fine guard keeps failed keys out of these
    // comparisons.
    const auto number = [&](const char* key) { return values.value(QLatin1String(key)).toDouble(); };
    const auto both_fine = [&](const char* a, const char* b) {
        return !failed.contains(QLatin1String(a)) && !failed.contains(QLatin1String(b));
    };
    // Both timers tick in whole milliseconds.
    if (both_fine("stabilization_time", "pressure_timeout") &&
        std::ceil(1000.0 * number("stabilization_time")) >= std::ceil(1000.0 * number("pressure_timeout"))) {
        // Both values are rounded up to whole milliseconds first: 1.0004 s and 1.001 s both become
        // 1001 ms, so the record is rejected even though the stabilisation time is smaller.
        add_problem(problems, QStringLiteral("stabilization_time"),
                    QStringLiteral("выдержка должна быть меньше тайм-аута подготовки давления с учётом шага "
                                   "таймера 1 мс"));
    }
    // pulse_ms is in milliseconds and hit_timeout is in seconds, so a 50 ms pulse needs a
    // hit_timeout of at least 0.05.
    if (both_fine("hit_timeout", "pulse_ms") && number("hit_timeout") < number("pulse_ms") / 1000.0) {
        add_problem(problems, QStringLiteral("hit_timeout"),
                    QStringLiteral("тайм-аут должен быть не короче импульса клапана"));
    }
    if (both_fine("search_start", "search_end") && number("search_start") >= number("search_end")) {
        add_problem(problems, QStringLiteral("search_end"),
                    QStringLiteral("конец окна должен быть позже начала"));
    }
    // An empty array means every check passed.
    return problems;
}

}  // namespace config
