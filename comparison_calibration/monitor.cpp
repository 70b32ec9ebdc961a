// Synchronous REF/DUT windows of the comparison dock: the run's capture and the live monitor.
#include "comparison_calibration/dock.h"

#include "comparison_calibration/channel_selector.h"
#include "comparison_calibration/group.h"
#include "comparison_calibration/profile.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/script/engine.h"
#include "sdk/script/watchdog.h"

#include <QLabel>

#include <cmath>

namespace comparison_calibration {

namespace {

// A missing key, a string, null or a bool all become NaN, so the callers' isfinite checks reject
// them instead of reading them as 0.
double number_or_nan(const QJsonValue& v) {
    return v.isDouble() ? v.toDouble() : std::nan("");
}

// AC RMS of one side in mV or pC, NaN when it cannot be computed; writes the side's unit text.
double window_signal(const QString& side, const QJsonObject& profile, const QJsonObject& capture,
                     QJsonObject& values, QStringList& problems) {
    // The unit sets two things separately: w scales V and nC to mV and pC (×1000, or ×1 for mV and
    // pC), and unit_text is the display unit. An unknown unit leaves w as NaN and the text empty,
    // so c below is NaN and the side is reported as a unit problem.
    const QString unit = profile.value(side + QStringLiteral("_unit")).toString();
    double w = std::nan("");
    QString unit_text;
    if (unit == QLatin1String("V") || unit == QLatin1String("nC")) {
        w = 1000.0;
    } else if (unit == QLatin1String("mV") || unit == QLatin1String("pC")) {
        w = 1.0;
    }
    if (unit == QLatin1String("V") || unit == QLatin1String("mV")) {
        unit_text = QStringLiteral("мВ");
    } else if (unit == QLatin1String("nC") || unit == QLatin1String("pC")) {
        unit_text = QStringLiteral("пКл");
    }
    values[side + QStringLiteral("_unit")] = unit_text;
    const double factor = number_or_nan(profile.value(side + QStringLiteral("_factor")));
    const double rms = number_or_nan(capture.value(side + QStringLiteral("_rms")));
    const double mean = number_or_nan(capture.value(side + QStringLiteral("_mean")));
    // c is the full conversion from raw units to mV or pC. For example, unit "V" with factor 2
    // gives c = 2000. A zero, negative or missing factor is refused here, before any sample
    // statistics are read.
    const double c = factor * w;
    if (!std::isfinite(c) || c <= 0.0) {
        problems.append(side.toUpper() + QStringLiteral(": проверьте единицы и коэффициент пересчёта"));
        return std::nan("");
    }
    // q = rms² − mean² is the variance, the AC power. Rounding can leave it slightly negative for
    // a pure DC window, so values down to −1e-9·rms² are clamped to 0. Anything lower means the
    // mean exceeds the RMS and the window is refused. The 1e-30 floor keeps the threshold nonzero
    // when rms is 0.
    const double q = rms * rms - mean * mean;
    if (!std::isfinite(rms) || rms < 0.0 || !std::isfinite(mean) || !std::isfinite(q) ||
        q < -1e-9 * std::max(rms * rms, 1e-30)) {
        problems.append(side.toUpper() + QStringLiteral(": некорректные данные окна"));
        return std::nan("");
    }
    // For example, rms 0.5 and mean 0.3 in V with factor 1 give sqrt(0.25 − 0.09) = 0.4, which
    // becomes 400 mV.
    return std::sqrt(std::max(q, 0.0)) * c;
}

// NaN and the infinities cannot be stored as JSON numbers. Null is what value_text later shows as
// "—".
QJsonValue finite_or_null(double v) {
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

}  // namespace

// True only after begin_capture created a group and that group reports its window complete.
bool dock::capture_ready() const {
    return capture_group_ && capture_group_->complete();
}

QJsonObject dock::capture() const {
    return capture_ready() ? capture_group_->to_capture(true, false, false) : QJsonObject();
}

// With no script engine running, this returns an undefined value; with no finished window, an
// empty object. The conversion runs as program work, so converting a large window is not charged
// to the script's time limit.
QJSValue dock::take_capture() const {
    QJSEngine* js = fzm::scr::engine::running_js();
    if (!js) {
        return {};
    }
    if (!capture_ready()) {
        return js->newObject();
    }
    const fzm::scr::watchdog::program_work work(script_guard_);
    return capture_group_->to_script_capture(*js);
}

// The window is limited to 2,000,000 samples: at 25600 Hz, seconds may be at most 78.125. A
// profile without "rate" reads 0 here and passes the limit.
bool dock::begin_capture(double seconds) {
    if (!running_ || !error_.isEmpty() || !std::isfinite(seconds) || seconds <= 0.0 ||
        run_profile_.value("rate").toDouble(0.0) * seconds > 2000000.0) {
        return false;
    }
    // An unfinished window sets error_, so every later begin_capture and store_repeat of this run
    // fails at its first check.
    if (capture_group_ && !capture_group_->complete()) {
        error_ = QStringLiteral("Предыдущая запись ещё не завершена");
        return false;
    }
    // The old group is dropped before validation, so a refused profile leaves no earlier window
    // reported as ready.
    capture_group_.reset();
    const QString problem = validate_profile(run_profile_, false);
    if (!problem.isEmpty()) {
        error_ = problem;
        return false;
    }
    // qobject_cast gives null when the path names no analog channel. The group is still built, and
    // its started flag decides the outcome.
    auto* ref = qobject_cast<fzm::analog_data*>(data_model_->node(run_profile_.value("ref").toString()));
    auto* dut = qobject_cast<fzm::analog_data*>(data_model_->node(run_profile_.value("dut").toString()));
    capture_group_ = std::make_unique<group>(ref, dut, seconds);
    if (!capture_group_->started) {
        capture_group_.reset();
        error_ = QStringLiteral("SDK не смог синхронно запустить измерители REF/DUT");
        return false;
    }
    return true;
}

// Both sides are converted first, so their problems are listed REF before DUT. Worked example:
// ref_unit V with reference_sensitivity 0.01 gives d = 10 mV/(m/s²). REF 400 mV then gives 40
// m/s². DUT 200 mV gives S = 5 mV/(m/s²), and with g = 9.807 that is 49.035 per g.
dock::current_values_record dock::current_values(const QJsonObject& capture, const QJsonObject& profile) {
    current_values_record r;
    const double ref = window_signal(QStringLiteral("ref"), profile, capture, r.values, r.problems);
    const double dut = window_signal(QStringLiteral("dut"), profile, capture, r.values, r.problems);
    r.values["ref_rms"] = finite_or_null(ref);
    r.values["dut_rms"] = finite_or_null(dut);
    const bool measurement = profile.value("comparison_operation").toString() == QLatin1String("measurement");
    // A measurement run takes the frequency found on the DUT side; other runs take the capture's
    // common frequency.
    const double f = number_or_nan(capture.value(measurement ? "dut_frequency" : "frequency"));
    r.values["frequency"] = f > 0.0 ? QJsonValue(f) : QJsonValue(QJsonValue::Null);
    if (!std::isfinite(f) || f <= 0.0) {
        r.problems.append(QStringLiteral("Частота: период сигнала не определён"));
    }
    const QString ref_unit = profile.value("ref_unit").toString();
    const double k = (ref_unit == QLatin1String("V") || ref_unit == QLatin1String("nC")) ? 1000.0 : 1.0;
    const double d = k * number_or_nan(profile.value("reference_sensitivity"));
    const double acceleration = (std::isfinite(d) && d > 0.0) ? ref / d : std::nan("");
    r.values["acceleration"] = finite_or_null(acceleration);
    // The comparison is false for both NaN and zero, so no division by zero happens. A zero
    // acceleration with a valid d gets its own problem message below.
    const double sensitivity = acceleration > 0.0 ? dut / acceleration : std::nan("");
    r.values["sensitivity"] = finite_or_null(sensitivity);
    const double g = number_or_nan(profile.value("g_constant"));
    r.values["sensitivity_g"] = g > 0.0 ? finite_or_null(g * sensitivity) : QJsonValue(QJsonValue::Null);
    // The message for a missing reference sensitivity depends on the mode. In measurement mode, d
    // comes from the calibrated built-in sensor rather than an external reference.
    if (!std::isfinite(d) || d <= 0.0) {
        r.problems.append(
            measurement
                ? QStringLiteral("Для ускорения и чувствительности требуется калибровка встроенного датчика")
                : QStringLiteral("Задайте чувствительность внешнего эталона"));
    } else if (acceleration == 0.0) {
        r.problems.append(QStringLiteral("Нет переменного сигнала эталона для расчёта чувствительности"));
    }
    if (!std::isfinite(g) || g <= 0.0) {
        r.problems.append(QStringLiteral("Задайте положительный коэффициент g"));
    }
    // The bias voltage is never computed. clear_current_values and monitor_tick both treat its
    // label separately.
    r.values["bias_voltage"] = QJsonValue::Null;
    return r;
}

// Every label except the bias voltage gets "—" with the reason as its tooltip. The bias label
// always gets its fixed "unavailable" text and explanation.
void dock::clear_current_values(const QString& reason) {
    for (auto it = value_labels_.cbegin(); it != value_labels_.cend(); ++it) {
        if (it.key() == QLatin1String("bias_voltage")) {
            it.value()->setText(QStringLiteral("Недоступно"));
            it.value()->setToolTip(QStringLiteral(
                "Vornix не передаёт отдельное измерение напряжения смещения IEPE. Среднее сигнала не "
                "подтверждает это напряжение."));
        } else {
            it.value()->setText(QStringLiteral("—"));
            it.value()->setToolTip(reason);
        }
    }
}

void dock::monitor_tick() {
    // Forgetting the last look means the first tick after monitoring resumes adds nothing to the
    // wait, so the off period is never counted.
    if (!monitor_active_) {
        monitor_looked_ms_ = -1;
        return;
    }
    // The window's wait counts the time the program ran freely. A look long after the one before
    // follows a hold of the program itself, in which the samples that came could not be taken in: the
    // device is judged on the looks after it, not on the hold.
    const qint64 now = now_();
    if (monitor_looked_ms_ >= 0) {
        // A clock that went backwards counts as a zero gap.
        const qint64 gap = std::max<qint64>(0, now - monitor_looked_ms_);
        monitor_waited_ms_ += gap > monitor_hold_ms ? monitor_interval_ms : gap;
    }
    monitor_looked_ms_ = now;
    // A run keeps its frozen profile. When idle, the form is re-read on every tick, so edits take
    // effect on the next window.
    QJsonObject profile = run_profile_;
    if (!running_) {
        refresh_generator();
        profile = profile_from_form();
        show_stand_calibration(profile);
        profile = complete_profile(profile);
    }
    const QString problem = validate_profile(profile, false);
    // An invalid profile aborts a running series; when idle it only shows the problem.
    if (!problem.isEmpty()) {
        monitor_group_.reset();
        clear_current_values(problem);
        if (running_) {
            abort_run(problem);
        } else {
            show_status(problem);
        }
        return;
    }
    auto* ref = qobject_cast<fzm::analog_data*>(data_model_->node(profile.value("ref").toString()));
    auto* dut = qobject_cast<fzm::analog_data*>(data_model_->node(profile.value("dut").toString()));
    const double window = profile.value("monitor_time").toDouble();
    if (monitor_group_) {
        // The pointer checks come first, so ref->get_rate() is reached only with a non-null ref.
        // The rate and the window length are compared exactly, and any change discards the window
        // in progress.
        const bool same = monitor_group_->ref_channel && monitor_group_->ref_channel == ref &&
                          monitor_group_->dut_channel && monitor_group_->dut_channel == dut &&
                          monitor_group_->sample_rate == ref->get_rate() &&
                          monitor_group_->window_seconds == window;
        if (!same) {
            monitor_group_.reset();
            clear_current_values(QStringLiteral("Ожидание данных с обновлёнными настройками"));
        }
    }
    // Each finished window is shown once and then dropped, so the end of this tick starts a fresh
    // window.
    if (monitor_group_ && monitor_group_->complete()) {
        const bool measurement =
            profile.value("comparison_operation").toString() == QLatin1String("measurement");
        const QJsonObject capture = monitor_group_->to_capture(false, measurement, true);
        const current_values_record r = current_values(capture, profile);
        const QString joined = r.problems.join(QStringLiteral("; "));
        const QString ref_unit = r.values.value("ref_unit").toString();
        const QString dut_unit = r.values.value("dut_unit").toString();
        for (auto it = value_labels_.cbegin(); it != value_labels_.cend(); ++it) {
            const QString& key = it.key();
            if (key == QLatin1String("bias_voltage")) {
                continue;
            }
            // Keys with no value in the record show "—". Only shown numbers get a unit suffix, and
            // only blank labels carry the joined problems as their tooltip. Frequency and
            // acceleration get no suffix.
            QString text = value_text(r.values.value(key));
            const bool shown = text != QStringLiteral("—");
            if (shown) {
                if (key == QLatin1String("ref_rms")) {
                    text += QLatin1Char(' ') + ref_unit;
                } else if (key == QLatin1String("dut_rms")) {
                    text += QLatin1Char(' ') + dut_unit;
                } else if (key == QLatin1String("sensitivity")) {
                    text += QLatin1Char(' ') + dut_unit + QStringLiteral("/(м/с²)");
                } else if (key == QLatin1String("sensitivity_g")) {
                    text += QLatin1Char(' ') + dut_unit + QStringLiteral("/g");
                }
            }
            it.value()->setText(text);
            it.value()->setToolTip(shown ? QString() : joined);
        }
        if (!running_) {
            QString status;
            // When idle, the last run's final status stays above the live line.
            if (!final_status_.isEmpty()) {
                status = final_status_ + QLatin1Char('\n');
            }
            status += QStringLiteral("Непрерывный контроль · предварительные значения");
            if (!joined.isEmpty()) {
                status += QLatin1Char('\n') + joined;
            }
            show_status(status);
        }
        monitor_group_.reset();
    }
    // A window completed this tick was already reset above, so only a window still waiting is
    // judged stale. For example, a 0.2 s window goes stale after 5200 ms of counted wait.
    if (monitor_group_ && monitor_waited_ms_ > static_cast<qint64>((window + 5.0) * 1000.0)) {
        monitor_group_.reset();
        const QString stale = QStringLiteral("Нет новых данных Vornix");
        clear_current_values(stale);
        // During a run, stale data ends the series and no new window is started.
        if (running_) {
            abort_run(stale);
            return;
        }
        show_status(stale);
    }
    if (!monitor_group_) {
        // A window starts whenever none exists: on the first tick, after a completed, mismatched
        // or stale window. The wait is counted from this start.
        monitor_group_ = std::make_unique<group>(ref, dut, window);
        monitor_waited_ms_ = 0;
        if (!monitor_group_->started) {
            monitor_group_.reset();
            const QString refused =
                QStringLiteral("SDK не смог синхронно запустить текущие измерители REF/DUT");
            clear_current_values(refused);
            if (running_) {
                abort_run(refused);
            } else {
                show_status(refused);
            }
        }
    }
}

}  // namespace comparison_calibration
