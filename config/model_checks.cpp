// Checks of impact records against the options and the hardware before anything reaches the machine.
#include "config/impact_checks.h"
#include "config/impact_parameters.h"
#include "config/model.h"
#include "impact/calibration_parameters.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/script/script_json.h"
#include "settings/dock.h"
#include "settings/options_view.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace config {

namespace {

// Samples the acquisition unit can hold for one capture.
constexpr double buffer_limit = 2000000.0;
constexpr double demo_rate = 20000.0;
constexpr double capture_length = 60.0;

QString text_of(const QJsonObject& values, const char* key) {
    const QJsonValue v = values.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The record keeps what it was prepared with; a string that was never stored reads as no match.
bool same_text(const QJsonObject& values, const char* key, const QString& expected) {
    const QJsonValue v = values.value(QLatin1String(key));
    return v.isString() && v.toString() == expected;
}

}  // namespace

// Script entry point: a value that does not convert to a JSON object yields an empty array, the
// same result as a record with no problems.
QJsonArray model::validate_impact_record(const QJSValue& values, bool require_running) const {
    const std::optional<QJsonObject> record = fzm::scr::script_json::object_argument(values);
    return record ? validate_impact_record(*record, require_running) : QJsonArray();
}

// Normalises the record, then runs the static range checks, the pressure limit from the options,
// calibration drift and the REF/DUT source checks, followed by either the demo branch or the
// hardware branch. Early returns make sure later checks only run when the ones they rely on
// passed. The buffer-size checks run only when static_clean is true, so their arithmetic never
// sees values that are out of range.
QJsonArray model::validate_impact_record(QJsonObject values, bool require_running) const {
    values = normalize_impact_record(values);
    const QJsonArray static_problems = check_impact_parameters(values);
    QJsonArray problems = static_problems;
    const bool static_clean = static_problems.isEmpty();
    const settings::view::xq* xq = options();

    const QJsonValue pressure = values.value(QStringLiteral("pressure"));
    // The fallback of 6.0 equals the maximum of the pressure row in the parameter table. A
    // pressure that is missing, not a number or not finite is left to the static checks.
    const double pressure_limit = xq ? xq->pressure_limit() : 6.0;
    if (pressure.isDouble() && std::isfinite(pressure.toDouble()) && pressure.toDouble() > pressure_limit) {
        add_problem(problems, QStringLiteral("pressure"),
                    QStringLiteral("превышен предел давления %1 атм из настроек")
                        .arg(QString::number(pressure_limit, 'f', 3)));
    }

    // Each calibration key must equal the current calibration value, compared as QJsonValue. A key
    // that is absent from both sides compares equal.
    const QJsonObject calibration = impact_calibration();
    for (const impact_parameter& p : impact::calibration_parameters()) {
        if (values.value(p.key) != calibration.value(p.key)) {
            add_problem(problems, p.key,
                        QStringLiteral("параметр изменился после подготовки опыта; запустите опыт заново"));
        }
    }

    const bool demo = demonstration();
    const QJsonValue emulation = values.value(QStringLiteral("is_emulation"));
    // A missing or non-bool is_emulation counts as false. On a mismatch the function returns at
    // once, because the channel checks below would test the wrong kind of source.
    if ((emulation.isBool() && emulation.toBool()) != demo) {
        add_problem(
            problems, QStringLiteral("ref"),
            QStringLiteral("источник REF/DUT изменился после подготовки опыта; запустите опыт заново"));
        return problems;
    }

    const QString charge = QStringLiteral("пКл");
    const double pre_record = values.value(QStringLiteral("pre_record")).toDouble();
    const double pulse_ms = values.value(QStringLiteral("pulse_ms")).toDouble();

    // The demo branch accepts only the fixed demo paths, pC units, the charge_pc conversion and a
    // demo_rate of exactly 20000. It never looks up hardware.
    if (demo) {
        if (!same_text(values, "ref", QStringLiteral("demo:REF")) ||
            !same_text(values, "dut", QStringLiteral("demo:DUT")) || !same_text(values, "ref_unit", charge) ||
            !same_text(values, "dut_unit", charge) || !same_text(values, "ref_conversion", "charge_pc") ||
            values.value(QStringLiteral("demo_rate")).toInteger() != 20000) {
            add_problem(problems, QStringLiteral("ref"),
                        QStringLiteral("некорректный демонстрационный источник REF/DUT"));
        }
        if (static_clean) {
            // The scenario synthesises the pre-record and the pulse with its decay at the demonstration rate.
            const double tail = std::max(pulse_ms / 1000.0 + 0.2, 0.35);
            if (tail > capture_length ||
                std::ceil(demo_rate * pre_record) + std::ceil(demo_rate * tail) > buffer_limit) {
                add_problem(problems, QStringLiteral("pre_record"),
                            QStringLiteral("демонстрационная запись превышает предел времени или объёма; "
                                           "уменьшите предзапись или импульс клапана"));
            }
        }
        return problems;
    }

    // Yields null when there is no data model or the node at that path is not an analog channel.
    const auto channel_at = [this](const QString& path) -> fzm::analog_data* {
        return data_model_ ? qobject_cast<fzm::analog_data*>(data_model_->node(path)) : nullptr;
    };
    fzm::analog_data* ref = channel_at(text_of(values, "ref"));
    fzm::analog_data* dut = channel_at(text_of(values, "dut"));
    const QString no_channel = QStringLiteral("не выбран существующий измерительный канал");
    if (!ref) {
        add_problem(problems, QStringLiteral("ref"), no_channel);
    }
    if (!dut) {
        add_problem(problems, QStringLiteral("dut"), no_channel);
    }
    // Stops here because every check below dereferences both channels.
    if (!ref || !dut) {
        return problems;
    }

    // Channels must already deliver charge; the record is not converted again.
    if (!is_charge_unit(normalize_charge_unit(ref->unit()))) {
        add_problem(problems, QStringLiteral("ref"),
                    QStringLiteral(
                        "канал REF должен выдавать заряд в пКл (pC); коэффициенты повторно не применяются"));
    }
    if (!is_charge_unit(normalize_charge_unit(dut->unit()))) {
        add_problem(problems, QStringLiteral("dut"),
                    QStringLiteral(
                        "канал DUT должен выдавать заряд в пКл (pC); коэффициенты повторно не применяются"));
    }

    // A missing or non-numeric scale reads 0, which differs from any nonzero channel scale.
    const auto scale_of = [&values](const char* key) {
        const QJsonValue v = values.value(QLatin1String(key));
        return v.isDouble() ? v.toDouble() : 0.0;
    };
    // Only REF also requires ref_conversion to be charge_pc; DUT is checked for its source unit,
    // its normalised unit and its scale.
    if (!same_text(values, "ref_conversion", QStringLiteral("charge_pc")) ||
        !same_text(values, "ref_source_unit", ref->unit()) ||
        !same_text(values, "ref_unit", normalize_charge_unit(ref->unit())) ||
        scale_of("ref_scale") != ref->scale()) {
        add_problem(problems, QStringLiteral("ref"),
                    QStringLiteral(
                        "единицы или масштаб REF изменились после подготовки опыта; запустите опыт заново"));
    }
    if (!same_text(values, "dut_source_unit", dut->unit()) ||
        !same_text(values, "dut_unit", normalize_charge_unit(dut->unit())) ||
        scale_of("dut_scale") != dut->scale()) {
        add_problem(problems, QStringLiteral("dut"),
                    QStringLiteral(
                        "единицы или масштаб DUT изменились после подготовки опыта; запустите опыт заново"));
    }

    // The same reason is put under both keys, so both the REF cell and the DUT cell show it.
    const auto both = [&problems](const QString& reason) {
        add_problem(problems, QStringLiteral("ref"), reason);
        add_problem(problems, QStringLiteral("dut"), reason);
    };
    if (ref == dut) {
        both(QStringLiteral("REF и DUT должны быть разными каналами"));
    }

    // Both channels must share one root device, and the model must still find that same device at
    // its own path. The function returns here because the rate check reads the channels of this
    // device.
    auto* unit = qobject_cast<fzm::device*>(ref->root());
    if (!unit || qobject_cast<fzm::device*>(dut->root()) != unit || !data_model_ ||
        data_model_->node(unit->path()) != unit) {
        both(QStringLiteral("REF и DUT должны принадлежать одному АЦП текущего проекта"));
        return problems;
    }

    const double rate = ref->get_rate();
    // The test !(rate > 0) also rejects NaN. The two rates must be exactly equal.
    if (!std::isfinite(rate) || !(rate > 0) || rate != dut->get_rate()) {
        both(QStringLiteral("нужна положительная одинаковая частота дискретизации REF и DUT"));
        return problems;
    }

    const QString bad_scale = QStringLiteral("некорректный масштаб измерительного канала");
    if (!std::isfinite(ref->scale()) || ref->scale() == 0) {
        add_problem(problems, QStringLiteral("ref"), bad_scale);
    }
    if (!std::isfinite(dut->scale()) || dut->scale() == 0) {
        add_problem(problems, QStringLiteral("dut"), bad_scale);
    }

    // Only a launch asks for a running ADC; cell highlighting passes false. The device must also
    // live on the model's thread.
    if (require_running && (unit->thread() != thread() || !unit->is_running())) {
        both(QStringLiteral("АЦП не запущен или недоступен из измерительного сценария"));
    }

    if (static_clean) {
        // Example: a rate of 10000 and pre_record 0.02 give pre = max(200, 32) = 200 and capacity
        // = min(2000000, 600000 + 200) = 600200. pulse_ms 10 gives need = 200 + ceil(10000 × 0.35)
        // = 3700, which fits. At 100000 Hz with pre_record 20, pre and capacity are both 2000000,
        // so need exceeds capacity.
        const double pre = std::max(std::ceil(rate * pre_record), 32.0);
        const double capacity = std::min(buffer_limit, std::round(capture_length * rate) + pre);
        const double need = pre + std::ceil(rate * (std::max(pulse_ms / 1000.0, 0.2) + 0.15));
        if (!std::isfinite(capacity) || need > capacity) {
            const QString reason = QStringLiteral(
                                       "буфер REF/DUT не вмещает предзапись, импульс клапана и затухание "
                                       "при %1 Гц; уменьшите предзапись, импульс клапана или частоту АЦП")
                                       .arg(QString::number(rate, 'g', 12));
            // Filed under both parameters, because reducing either one can make the record fit.
            add_problem(problems, QStringLiteral("pre_record"), reason);
            add_problem(problems, QStringLiteral("pulse_ms"), reason);
        }
    }
    return problems;
}

// Returns an empty string when the model is not in impact mode or every selected row passes.
// Otherwise it returns the first problem of the first failing row, with a 1-based row number. With
// no row flagged run, every enabled_meas row is selected; otherwise only the run rows are. If no
// row is selected, the "nothing to run" text comes back.
QString model::validate_impact_launch() const {
    if (!impact_mode()) {
        return {};
    }
    const QString nothing = QStringLiteral("В конфигурации нет строк для выполнения");
    if (records_.isEmpty()) {
        return nothing;
    }
    const bool all = run_all();
    bool any = false;
    for (int row = 0; row < records_.size(); ++row) {
        const config::record& r = records_.at(row);
        if (!(all ? r.enabled_meas : r.run)) {
            continue;
        }
        any = true;
        const QJsonArray problems = validate_impact_record(record_object(row), true);
        if (!problems.isEmpty()) {
            const QJsonObject first = problems.first().toObject();
            return QStringLiteral("Строка %1 — %2: %3")
                .arg(QString::number(row + 1), first.value("parameter").toString(),
                     first.value("reason").toString());
        }
    }
    return any ? QString() : nothing;
}

// Maps the column to its record key, with the ref and dut columns forced to their own keys. It
// reruns the full validation without requiring a running ADC and joins that key's reasons one per
// line; an unknown row or an unmapped column gives an empty string.
QString model::cell_problem(int row, column_kind kind) const {
    if (!record_at(row)) {
        return {};
    }
    QString key = impact_key(kind);
    if (kind == column_kind::ref) {
        key = QStringLiteral("ref");
    } else if (kind == column_kind::dut) {
        key = QStringLiteral("dut");
    }
    if (key.isEmpty()) {
        return {};
    }
    QStringList reasons;
    for (const QJsonValue& problem : validate_impact_record(record_object(row), false)) {
        const QJsonObject p = problem.toObject();
        if (p.value("key").toString() == key) {
            reasons << p.value("reason").toString();
        }
    }
    return reasons.join(QLatin1Char('\n'));
}

// Finds the row by address, so the argument must refer to an element of records_; a copy matches
// nothing and gives an empty string.
QString model::cell_problem(const config::record& row, column_kind kind) const {
    for (int i = 0; i < records_.size(); ++i) {
        if (&records_.at(i) == &row) {
            return cell_problem(i, kind);
        }
    }
    return {};
}

}  // namespace config
