/*
 * Simulates a pneumatic pressure controller for an impact machine, driven only by the bench clock.
 * All state lives in machine; each entry point first calls advance, which integrates pressure in
 * steps of at most 5 ms and stops exactly at each scheduled event, so results depend on clock
 * times, not on how often callers poll. apply checks a write against the permissions in the
 * reported status, then send starts a command that is accepted after a delay and ends on a timer,
 * a machine condition, a give-up time or a newer command. Strikes of valve 1 place blows on the
 * linked unit's anvil.
 */
#include "sdk/core/sim_p307_controller.h"

#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>

namespace fzm::sim {

namespace {

constexpr qint64 ms_ns = 1000000;
constexpr double standard_g = 9.80665;
constexpr double supply_pressure = 6.5;  // atm, the most the supply line gives
constexpr double maximum_target = 6.0;
constexpr double fill_rate = 1.5;        // atm/s through the filling valve
constexpr double exhaust_rate = 2.5;     // atm/s through the exhaust valve
constexpr double regulator_tau = 0.25;   // s, time constant of the final approach
constexpr double leak_tau = 600.0;       // s, slow leak of a closed machine
constexpr double sensor_noise = 0.0004;  // atm RMS of a pressure reading
// Advance integrates in steps no longer than step_ns; a command is accepted ack_ns after sending,
// given up lost_ack_ns after sending when acknowledgements are lost, and given up give_up_ns after
// acceptance when it waits on the machine.
constexpr qint64 step_ns = 5 * ms_ns;
constexpr qint64 ack_ns = 40 * ms_ns;
// How long the reading must stay inside the band before it counts as stable.
constexpr qint64 settle_ns = 300 * ms_ns;
constexpr qint64 lost_ack_ns = 2000 * ms_ns;
constexpr qint64 give_up_ns = 60000 * ms_ns;
constexpr qint64 zero_measure_ns = 1000 * ms_ns;
constexpr qint64 flash_write_ns = 700 * ms_ns;
// A regulated target still unstable this long after it was set is reported as a fault in
// diagnostics.
constexpr qint64 unsettled_fault_ns = 10000 * ms_ns;
// Under the unsettled_pressure fault the regulator's goal swings by this amplitude at this
// frequency, so the reading keeps leaving the band.
constexpr double unsettled_swing = 0.05;  // atm
constexpr double unsettled_hz = 0.35;

// Used as block reason and result whenever the link is down.
const QString no_link = QStringLiteral("Нет связи с контроллером");

QString number_text(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// Only a real bool: unlike the acquisition unit's writes, 1 is refused here.
bool strict_bool(const QVariant& v, bool* out) {
    if (v.typeId() != QMetaType::Bool) {
        return false;
    }
    *out = v.toBool();
    return true;
}

// A whole number of a numeric type (not a bool, text or fraction).
bool whole_number(const QVariant& v, qint64* out) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            *out = v.toLongLong();
            return true;
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = v.toDouble();
            // Doubles must be integral and within 9e15, inside the range where doubles hold every
            // integer exactly: 3.0 gives 3, while 3.5 and 1e16 are refused.
            if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15) {
                return false;
            }
            *out = static_cast<qint64>(d);
            return true;
        }
        default:
            return false;
    }
}

// Any integer or floating type; bools and text are refused, and a non-finite double is refused
// though *out has already been written.
bool real_number(const QVariant& v, double* out) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            *out = v.toDouble();
            return std::isfinite(*out);
        default:
            return false;
    }
}

// One normal deviate for a (seed, slot) pair: the same slot always gives the same number.
double deviate(quint32 seed, quint64 slot) {
    // The slot is split into two 32-bit words so slots past 2^32 stay distinct; each call seeds
    // its own generator and draws once, so earlier draws never shift later values.
    std::seed_seq seq{seed, static_cast<quint32>(slot & 0xffffffff), static_cast<quint32>(slot >> 32), 7u};
    std::mt19937 gen(seq);
    std::normal_distribution<double> dist(0.0, 1.0);
    return dist(gen);
}

enum class kind {
    set_pressure,
    disable_regulation,
    drop_pressure,
    stop,
    zero_begin,
    zero_confirm,
    zero_cancel,
    zero_finish,
    valve,
    punch,
    save_settings,
    service_mode
};

// The commands that may replace one another while one is in progress, as apply's busy check and
// may_change_pressure allow.
bool pressure_family(kind k) {
    return k == kind::set_pressure || k == kind::disable_regulation || k == kind::drop_pressure;
}

}  // namespace

// Holds all simulated state; the controller reaches it through m_, which lets its const status
// methods advance it too.
struct p307_controller::machine {
    // A command from its sending to its end; only one is in progress at a time.
    struct command {
        kind what = kind::stop;
        qint64 id = 0;
        // word is the command text entered in the journal; action is what the status reports under
        // "action" while the command is active.
        QString word;
        QString action;
        int valve = 0;
        QString operation;
        // Target pressure for set_pressure; 1 or 0 for service_mode.
        double number = 0.0;
        qint64 duration_ms = 0;
        QJsonObject settings;
        qint64 accept_at = -1;  // when the controller confirms reception
        qint64 due = -1;        // timed completion
        qint64 give_up = -1;    // a completion that waits for a condition ends unconfirmed here
        bool accepted = false;
        bool active = false;
    };

    QString id;
    quint32 seed = 1;
    // Becomes null if the acquisition unit is deleted, and strike then places no blow.
    QPointer<acquisition_unit> anvil;
    // Active faults, keyed by the integer value of the fault enum.
    QSet<int> faults;
    std::optional<bool> can_stop_override;
    QJsonObject overrides;
    QJsonObject stale_snapshot;  // what a stale status keeps showing

    qint64 boot_ns = 0;
    // The time up to which the machine has been simulated; advance only moves it forward.
    qint64 last_ns = 0;
    // Journal times are this wall time plus the bench time since boot, to the millisecond.
    QDateTime wall_at_boot;

    // pressure and regulator
    double pressure = 0.0;  // true pressure, atm
    double target = 0.0;
    bool regulator_on = false;
    bool venting = false;  // exhausting to zero (drop or stop)
    bool filling = false;  // what the regulator did in the last step
    bool exhausting = false;
    // -1 while the reading is outside the band; otherwise the time it entered.
    qint64 stable_since = -1;
    bool stable = false;
    qint64 target_set_at = -1;
    double sensor_error = 0.004;  // uncorrected reading minus true pressure
    // Correction taken at sensor zero; the reading error is sensor_error minus this, so after a
    // zero only the small noise of the measurement remains.
    double zero_offset = 0.0;
    // Set when a zero measurement finishes and kept afterwards.
    bool reference_set = false;

    // valves, strikes
    bool valves[4] = {false, false, false, false};
    // valves[i] is valve i+1: index 0 strikes, 2 fills, 3 exhausts. A close time of -1 means none
    // is scheduled; events closes the valve when its time comes.
    qint64 valve_close_at[4] = {-1, -1, -1, -1};
    // Strikes made, counted even when no blow reaches the anvil.
    quint64 open_count = 0;
    quint32 punch_id = 0;
    // 1 sent, 2 valve open, 3 finished with the valve closed, 4 ended before it began.
    int punch_state = 0;
    int blows = 0;

    // modes
    bool armed = true;  // remote control allowed
    bool service_mode = false;
    // -1 no stop, 1 stop in progress, 2 stopped with the pressure out; reset by an accepted
    // set_pressure, zero finish or leaving service mode.
    int stop_state = -1;
    bool connected = true;
    // Incremented when the link comes back; part of the settings session, so a write begun on an
    // earlier link no longer matches.
    int link_epoch = 1;

    // sensor zero
    int zero_state = 0;
    // zero_state is 0 closed, 1 begun and awaiting confirmation, 2 measuring, 3 zero set, 5
    // refused with valves open, 6 refused with pressure present, 7 correction beyond 0.1 atm;
    // owned and remote are set by a remote begin and cleared by cancel or finish.
    bool zero_owned = false;
    bool zero_remote = false;
    quint32 zero_session = 0;
    // Session numbers count up from here; confirm, cancel and finish must quote the current one.
    quint32 next_zero_session = 4101;
    // When the one-second zero measurement ends; -1 when none runs.
    qint64 zero_done_at = -1;

    // controller settings
    QJsonObject settings_values{
        {"hysteresis", 0.002}, {"operation_ms", 12}, {"work_ms", 40}, {"protection_ms", 500}};
    // saving is true from the acceptance of a settings write until it ends; settings_result holds
    // its latest outcome text.
    bool saving = false;
    QString settings_result;

    // journal
    command current;
    // Journal ids count up from 1 across all commands.
    qint64 next_request = 1;
    // The newest command's journal entry and the one before it, reported as last_command and
    // previous_command.
    QJsonObject last_entry;
    QJsonObject previous_entry;
    // Text of the latest command result; an interrupting finish keeps the text already there.
    QString result;

    bool fault(p307_controller::fault f) const { return faults.contains(static_cast<int>(f)); }
    // Hysteresis floored at 0.001 atm: the default 0.002 is used as it is, a saved 0.0005 acts as
    // 0.001.
    double band() const { return std::max(settings_values.value("hysteresis").toDouble(0.002), 0.001); }
    double reading_error() const { return sensor_error - zero_offset; }
    double measured(qint64 t) const {
        // The noise slot changes every 20 ms, so readings within one 20 ms window agree; t of 45
        // ms uses slot 2.
        const quint64 slot = static_cast<quint64>(std::max<qint64>(t, 0) / (20 * ms_ns));
        return pressure + reading_error() + sensor_noise * deviate(seed, slot);
    }
    bool busy() const { return current.active; }
    bool zero_open() const { return zero_state != 0 || zero_owned; }
    bool fresh() const { return connected && !fault(p307_controller::fault::stale_status); }
    // Remote commands need fresh status, arming, no service mode and no open zero procedure;
    // stop_installation does not go through this check.
    bool control_allowed() const { return fresh() && armed && !service_mode && !zero_open(); }

    QString time_text(qint64 t) const {
        // Milliseconds are whole, truncated from nanoseconds.
        return wall_at_boot.addMSecs((t - boot_ns) / ms_ns).toString(Qt::ISODateWithMs);
    }

    // ---- time

    qint64 next_event_after(qint64 t) const {
        // Times of -1 never count, since every candidate must lie after t, a bench time of zero or
        // more; the maximum qint64 comes back when nothing is scheduled.
        qint64 next = std::numeric_limits<qint64>::max();
        const auto consider = [&](qint64 at) {
            if (at > t && at < next) {
                next = at;
            }
        };
        if (current.active) {
            if (!current.accepted) {
                // The acknowledgement time matters only until the command has been accepted.
                consider(current.accept_at);
            }
            consider(current.due);
            consider(current.give_up);
        }
        for (qint64 at : valve_close_at) {
            consider(at);
        }
        consider(zero_done_at);
        return next;
    }

    void advance(qint64 now) {
        // Each step ends at now, 5 ms on, or the next scheduled event, whichever comes first.
        // Example: from 0 to 12 ms with an acceptance due at 7 ms, steps end at 5, 7 and 12 ms.
        while (last_ns < now) {
            const qint64 t = std::min({now, last_ns + step_ns, next_event_after(last_ns)});
            integrate(last_ns, t);
            last_ns = t;
            // Events run after integrating up to t and before settle and conditions, so a command
            // accepted or a valve closed at t already shapes the checks made at t.
            events(t);
            settle(t);
            conditions(t);
        }
    }

    void integrate(qint64 t0, qint64 t1) {
        const double dt = static_cast<double>(t1 - t0) / 1e9;
        const double before = pressure;
        if (regulator_on) {
            // The regulator steers the reading, not the true pressure, to the target: with target
            // 3 and a reading error of 0.004 it aims the true pressure at 2.996.
            double goal = target - reading_error();
            if (fault(p307_controller::fault::unsettled_pressure)) {
                goal += unsettled_swing * std::sin(2.0 * std::numbers::pi * unsettled_hz * double(t1) / 1e9);
            }
            // Proportional approach with a 0.25 s time constant, limited to the fill and exhaust
            // rates: 1 atm below the goal fills at the full 1.5 atm/s, 0.1 atm below at 0.4 atm/s.
            const double rate = std::clamp((goal - pressure) / regulator_tau, -exhaust_rate, fill_rate);
            pressure += rate * dt;
        } else if (venting) {
            pressure -= exhaust_rate * dt;
        } else {
            if (valves[2]) {
                pressure += fill_rate * dt;
            }
            if (valves[3]) {
                pressure -= exhaust_rate * dt;
            }
            pressure *= std::exp(-dt / leak_tau);
        }
        // Pressure stays between zero and the supply line's 6.5 atm.
        pressure = std::clamp(pressure, 0.0, supply_pressure);
        const double speed = dt > 0.0 ? (pressure - before) / dt : 0.0;
        // These flags drive the displayed phase and valve lamps; a speed within 0.02 atm/s counts
        // as holding.
        filling = regulator_on && speed > 0.02;
        exhausting = (regulator_on && speed < -0.02) || (venting && pressure > 0.0);
    }

    void settle(qint64 t) {
        // Stability is judged on the reading inside the hysteresis band and needs settle_ns
        // without a break; any exit restarts the wait.
        const bool within = regulator_on && std::fabs(pressure + reading_error() - target) <= band();
        if (!within) {
            stable_since = -1;
        } else if (stable_since < 0) {
            stable_since = t;
        }
        stable = within && t - stable_since >= settle_ns;
    }

    // Completions that wait for the machine rather than for a time.
    void conditions(qint64 t) {
        const double reading = pressure + reading_error();
        const bool venting_command = current.active && current.accepted &&
                                     (current.what == kind::drop_pressure || current.what == kind::stop);
        if (venting && !venting_command && reading <= (stop_state == 1 ? 0.02 : 0.01)) {
            // A drop or stop whose answer was lost with the link still ends on the machine once the
            // pressure is out; venting on would keep it from sensor zero and the service mode for good.
            venting = false;
            if (stop_state == 1) {
                stop_state = 2;
            }
        }
        if (!current.active || !current.accepted) {
            return;
        }
        switch (current.what) {
            case kind::set_pressure:
                // A set_pressure that never stabilises ends unconfirmed at its give-up time, 60 s
                // after acceptance.
                if (stable) {
                    finish(t, QStringLiteral("completed"),
                           QStringLiteral("Давление %1 атм установлено").arg(number_text(target, 3)));
                }
                break;
            case kind::drop_pressure:
                // A drop ends at a reading of 0.01 atm, a stop already at 0.02.
                if (reading <= 0.01) {
                    venting = false;
                    finish(t, QStringLiteral("completed"), QStringLiteral("Давление сброшено"));
                }
                break;
            case kind::stop:
                if (reading <= 0.02) {
                    venting = false;
                    // armed, cleared when the stop was accepted, stays false until a zero finish
                    // or leaving service mode.
                    stop_state = 2;
                    finish(t, QStringLiteral("completed"),
                           QStringLiteral("Установка остановлена, давление сброшено"));
                }
                break;
            default:
                break;
        }
    }

    void events(qint64 t) {
        for (int i = 0; i < 4; ++i) {
            // A pulse or punch closes its valve here; closing valve 1 while a punch is open marks
            // the punch finished.
            if (valve_close_at[i] >= 0 && valve_close_at[i] <= t) {
                valve_close_at[i] = -1;
                valves[i] = false;
                if (i == 0 && punch_state == 2) {
                    punch_state = 3;
                }
            }
        }
        if (zero_done_at >= 0 && zero_done_at <= t) {
            zero_done_at = -1;
            // The zero correction is the true sensor error measured with a little noise, its slot
            // being the completion time in ms.
            zero_offset = sensor_error + 0.0002 * deviate(seed ^ 0x5a5a, static_cast<quint64>(t / ms_ns));
            reference_set = true;
            // A correction larger than 0.1 atm gives state 7 instead of 3; the offset is stored in
            // both cases.
            zero_state = std::fabs(zero_offset) > 0.1 ? 7 : 3;
            // A confirm that started the measurement has no due time and ends here.
            if (current.active && current.what == kind::zero_confirm) {
                finish(t, QStringLiteral("completed"),
                       zero_state == 3 ? QStringLiteral("Ноль датчика установлен")
                                       : QStringLiteral("Поправка нуля вне допустимого диапазона"));
            }
        }
        if (!current.active) {
            return;
        }
        // Acceptance comes at accept_at unless the rejected_commands fault turns it into a
        // rejection; under no_acknowledgement accept_at is -1 and this branch never runs.
        if (!current.accepted && current.accept_at >= 0 && current.accept_at <= t) {
            if (fault(p307_controller::fault::rejected_commands)) {
                finish(t, QStringLiteral("rejected"), QStringLiteral("Команда отклонена контроллером"),
                       QStringLiteral("Контроллер отклонил команду"));
                return;
            }
            accept(t);
        }
        // Checked again because the acceptance or rejection above may already have ended the
        // command.
        if (current.active && current.due >= 0 && current.due <= t) {
            finish(t, QStringLiteral("completed"), complete());
        }
        // A command still waiting at its give-up time ends unconfirmed; the text tells whether it
        // had been accepted.
        if (current.active && current.give_up >= 0 && current.give_up <= t) {
            finish(t, QStringLiteral("unconfirmed"),
                   current.accepted ? QStringLiteral("Результат команды не подтверждён")
                                    : QStringLiteral("Команда не подтверждена контроллером"));
        }
    }

    // ---- commands

    void send(command c, qint64 t) {
        if (current.active) {
            // A newer command takes over: the one in progress ends here.
            finish(t, QStringLiteral("interrupted"), result, QStringLiteral("Прервана новой командой"));
        }
        // Ids are taken even by commands later rejected or interrupted.
        c.id = next_request++;
        c.active = true;
        c.accepted = false;
        // With acknowledgements lost the command is never accepted and ends unconfirmed 2 s after
        // sending.
        if (fault(p307_controller::fault::no_acknowledgement)) {
            c.accept_at = -1;
            c.give_up = t + lost_ack_ns;
        } else {
            c.accept_at = t + ack_ns;
        }
        current = c;
        // The first command leaves previous_entry empty; each later one moves the last entry back.
        if (!last_entry.isEmpty()) {
            previous_entry = last_entry;
        }
        last_entry = QJsonObject{
            {"id", c.id}, {"command", c.word}, {"phase", "sent"}, {"sent_at", time_text(t)}, {"detail", ""}};
        // A punch takes its number only when sent, and its journal word carries that number and
        // the pulse length, e.g. the third punch of 80 ms is entered as "PUNCH 3 80".
        if (c.what == kind::punch) {
            ++punch_id;
            punch_state = 1;
            current.word = QStringLiteral("PUNCH %1 %2").arg(punch_id).arg(c.duration_ms);
            last_entry["command"] = current.word;
        }
    }

    void finish(qint64 t, const QString& phase, const QString& text, const QString& detail = QString()) {
        // The entry's phase becomes the outcome: completed, rejected, unconfirmed or interrupted.
        last_entry["phase"] = phase;
        last_entry["result_at"] = time_text(t);
        if (!detail.isEmpty()) {
            last_entry["detail"] = detail;
        }
        result = text;
        if (phase != QLatin1String("completed")) {
            // What never began stays undone.
            if (current.what == kind::punch && punch_state == 1) {
                punch_state = 4;
            }
            if (current.what == kind::save_settings) {
                saving = false;
                // An interrupted command keeps the general result of the one before it, which says
                // nothing of this write.
                settings_result = phase == QLatin1String("interrupted")
                                      ? QStringLiteral("Запись настроек прервана, настройки не изменены")
                                      : text;
            }
        }
        // Clearing active lets the next command start; the journal entry stays as last_entry.
        current.active = false;
    }

    void strike(qint64 t) {
        // The release takes 15% of the charge even when no blow follows.
        ++open_count;
        const double struck = pressure;
        pressure *= 0.85;  // the strike valve lets part of the charge go
        // No blow under the no_hit fault, below 0.05 atm, or without a linked anvil.
        if (fault(p307_controller::fault::no_hit) || struck < 0.05 || !anvil) {
            return;
        }
        acquisition_unit::shock s;
        // The blow lands after a flight time that shortens with pressure: at 4 atm 6 + 10/2 = 11
        // ms after opening, so its onset lies ahead of the samples taken now.
        s.onset_ns = t + static_cast<qint64>((0.006 + 0.010 / std::sqrt(struck)) * 1e9);
        // Peak from blow_peak with a 0.4% scatter seeded by the blow's number.
        s.peak = p307_controller::blow_peak(struck) * (1.0 + 0.004 * deviate(seed ^ 0xb10, quint64(blows)));
        // Width shrinks 0.1 ms per atm up to 6 atm: 1.7 ms at 4 atm.
        s.width_s = 0.0021 - 0.0001 * std::min(struck, 6.0);
        anvil->add_shock(s);
        ++blows;
    }

    void accept(qint64 t) {
        // Acceptance applies the command's effect on the machine and sets how it ends: a due time
        // for timed commands, a give-up time for those waiting on a condition.
        current.accepted = true;
        last_entry["phase"] = "accepted";
        last_entry["accepted_at"] = time_text(t);
        switch (current.what) {
            case kind::set_pressure:
                target = current.number;
                regulator_on = true;
                venting = false;
                stop_state = -1;
                target_set_at = t;
                stable_since = -1;
                stable = false;
                // Stabilisation gets 60 s; conditions ends the command sooner once stable.
                current.give_up = t + give_up_ns;
                result = QStringLiteral("Набор давления %1 атм").arg(number_text(target, 3));
                break;
            case kind::disable_regulation:
                regulator_on = false;
                stable = false;
                current.due = t + 60 * ms_ns;
                result = QStringLiteral("Отключение регулирования");
                break;
            case kind::drop_pressure:
                regulator_on = false;
                stable = false;
                target = 0.0;
                venting = true;
                current.give_up = t + give_up_ns;
                result = QStringLiteral("Сброс давления");
                break;
            case kind::stop:
                regulator_on = false;
                stable = false;
                target = 0.0;
                venting = true;
                // Stop also disarms remote control, closes every valve, cancels scheduled closes
                // and marks an open punch finished.
                armed = false;
                stop_state = 1;
                for (int i = 0; i < 4; ++i) {
                    valves[i] = false;
                    valve_close_at[i] = -1;
                }
                if (punch_state == 2) {
                    punch_state = 3;
                }
                current.give_up = t + give_up_ns;
                result = QStringLiteral("Остановка установки");
                break;
            case kind::zero_begin:
                zero_state = 1;
                zero_owned = true;
                zero_remote = true;
                // Each begin takes a new session number.
                zero_session = next_zero_session++;
                current.due = t + 60 * ms_ns;
                break;
            case kind::zero_confirm:
                // Zero needs valves 1 to 3 closed and no pressure; a refusal sets state 5 or 6 and
                // the command completes after 60 ms with the matching text from complete.
                if (valves[0] || valves[1] || valves[2]) {
                    zero_state = 5;
                } else if (regulator_on || venting || pressure > 0.05) {
                    zero_state = 6;
                } else {
                    zero_state = 2;
                    zero_done_at = t + zero_measure_ns;
                    result = QStringLiteral("Измерение нуля…");
                    // No due time: the command ends when events finishes the measurement one
                    // second later.
                    return;
                }
                current.due = t + 60 * ms_ns;
                break;
            case kind::zero_cancel:
                // Cancel from a refusal state (4 and up) returns to awaiting confirmation; from
                // any other state it closes the procedure.
                if (zero_state >= 4) {
                    zero_state = 1;
                } else {
                    zero_state = 0;
                    zero_owned = false;
                    zero_remote = false;
                }
                current.due = t + 60 * ms_ns;
                break;
            case kind::zero_finish:
                zero_state = 0;
                zero_owned = false;
                zero_remote = false;
                // Finishing zero re-arms remote control and clears a stop.
                armed = true;
                stop_state = -1;
                current.due = t + 60 * ms_ns;
                break;
            case kind::valve: {
                // Valve numbers are 1-based; apply keeps them in 1 to 4.
                const int i = current.valve - 1;
                const bool was_open = valves[i];
                if (current.operation == QLatin1String("close")) {
                    valves[i] = false;
                    valve_close_at[i] = -1;
                    current.due = t + 50 * ms_ns;
                } else {
                    valves[i] = true;
                    if (current.operation == QLatin1String("pulse")) {
                        // A pulse closes itself after duration_ms and the command ends 30 ms after
                        // the close; open and close end 50 ms after acceptance. Example: a 100 ms
                        // pulse accepted at t ends at t + 130 ms.
                        valve_close_at[i] = t + current.duration_ms * ms_ns;
                        current.due = valve_close_at[i] + 30 * ms_ns;
                    } else {
                        valve_close_at[i] = -1;
                        current.due = t + 50 * ms_ns;
                    }
                    // Among valve commands only opening valve 1 from closed strikes; reopening an
                    // open valve does not.
                    if (i == 0 && !was_open) {
                        strike(t);
                    }
                }
                break;
            }
            case kind::punch:
                // apply permits a punch only while valve 1 is closed; it opens the valve for
                // duration_ms and strikes.
                punch_state = 2;
                valves[0] = true;
                valve_close_at[0] = t + current.duration_ms * ms_ns;
                current.due = valve_close_at[0] + 30 * ms_ns;
                strike(t);
                break;
            case kind::save_settings:
                // The new values are stored only when the write completes, 700 ms later.
                saving = true;
                settings_result = QStringLiteral("Запись настроек в контроллер…");
                current.due = t + flash_write_ns;
                break;
            case kind::service_mode:
                // Entering service mode drops regulation; leaving re-arms remote control and
                // clears a stop.
                service_mode = current.number != 0.0;
                if (service_mode) {
                    regulator_on = false;
                    stable = false;
                } else {
                    armed = true;
                    stop_state = -1;
                }
                current.due = t + 150 * ms_ns;
                break;
        }
    }

    // The effects of a command that ends on time; the result text.
    QString complete() {
        switch (current.what) {
            case kind::disable_regulation:
                return QStringLiteral("Регулирование отключено");
            case kind::zero_begin:
                return QStringLiteral("Установка нуля: подтвердите атмосферное давление");
            // Reached only for a refused confirm (state 5 or 6); a measured zero ends in events
            // instead.
            case kind::zero_confirm:
                return QStringLiteral("Установка нуля не выполнена: %1")
                    .arg(zero_state == 5 ? QStringLiteral("закройте клапаны 1–3")
                                         : QStringLiteral("давление нестабильно"));
            case kind::zero_cancel:
                return zero_state == 1 ? QStringLiteral("Установка нуля: повторите подтверждение")
                                       : QStringLiteral("Процедура нуля закрыта");
            case kind::zero_finish:
                return QStringLiteral("Дистанционное управление разрешено");
            case kind::valve:
                if (current.operation == QLatin1String("open")) {
                    return QStringLiteral("Клапан %1 открыт").arg(current.valve);
                }
                if (current.operation == QLatin1String("close")) {
                    return QStringLiteral("Клапан %1 закрыт").arg(current.valve);
                }
                return QStringLiteral("Импульс клапана %1 выполнен").arg(current.valve);
            case kind::punch:
                return QStringLiteral("Импульс удара №%1 выполнен").arg(punch_id);
            case kind::save_settings: {
                // Only a completed write replaces settings_values, which then sets band() and the
                // original that the next write must quote.
                settings_values = current.settings;
                saving = false;
                settings_result =
                    QStringLiteral(
                        "Записано: гистерезис %1 атм, срабатывание %2 мс, мин. время работы %3 мс, "
                        "защита %4 мс")
                        .arg(number_text(settings_values.value("hysteresis").toDouble(), 6))
                        .arg(settings_values.value("operation_ms").toInt())
                        .arg(settings_values.value("work_ms").toInt())
                        .arg(settings_values.value("protection_ms").toInt());
                return settings_result;
            }
            case kind::service_mode:
                return service_mode ? QStringLiteral("Сервисный режим включён")
                                    : QStringLiteral("Сервисный режим выключен");
            default:
                return result;
        }
    }

    // ---- status

    QJsonObject zero_block() const {
        // The first applicable reason blocks a new begin: stale data, service mode, a command in
        // progress, then an open procedure.
        const bool f = fresh();
        QString block;
        if (!f) {
            block = QStringLiteral("Нет свежих данных");
        } else if (service_mode) {
            block = QStringLiteral("Сервисный режим");
        } else if (busy()) {
            block = QStringLiteral("Выполняется команда");
        } else if (zero_open()) {
            block = QStringLiteral("Процедура уже открыта");
        }
        // Confirm needs state 1, cancel any state but measuring, finish state 3; all three need
        // fresh status, ownership and no command in progress. The session shows as 0 when not
        // owned.
        return QJsonObject{{"supported", true},
                           {"fresh", f},
                           {"owned", zero_owned},
                           {"remote_active", zero_remote},
                           {"pressure_valid", f},
                           {"reference_set", reference_set},
                           {"can_begin", block.isEmpty()},
                           {"can_confirm", f && zero_owned && zero_state == 1 && !busy()},
                           {"can_cancel", f && zero_owned && zero_state != 2 && !busy()},
                           {"can_finish", f && zero_owned && zero_state == 3 && !busy()},
                           {"state", zero_state},
                           {"session_id", static_cast<double>(zero_owned ? zero_session : 0)},
                           {"offset", zero_offset},
                           {"block_reason", block}};
    }

    QJsonObject diagnostics(qint64 t) const {
        // Venting outranks filling, which outranks stabilising; otherwise holding or idle.
        int phase = 0;
        QString phase_text = regulator_on ? QStringLiteral("Давление удерживается")
                                          : QStringLiteral("Регулятор ожидает команды");
        if (venting || exhausting) {
            phase = 2;
            phase_text = QStringLiteral("Сброс давления");
        } else if (filling) {
            phase = 1;
            phase_text = QStringLiteral("Набор давления");
        } else if (regulator_on && !stable) {
            phase = 3;
            phase_text = QStringLiteral("Стабилизация");
        }
        // Example: a target set at 0 s and still unstable at 10.005 s raises fault 2; becoming
        // stable or dropping regulation clears it.
        const bool unsettled =
            regulator_on && !stable && target_set_at >= 0 && t - target_set_at > unsettled_fault_ns;
        return QJsonObject{{"supported", true},
                           {"fresh", fresh()},
                           {"pressure_valid", fresh()},
                           {"fresh_pressure", fresh()},
                           {"display_pressure", std::round(measured(t) * 1000.0) / 1000.0},
                           {"phase", phase},
                           {"fault", unsettled ? 2 : 0},
                           {"phase_text", phase_text},
                           {"fault_text", unsettled ? QStringLiteral("Давление не стабилизируется")
                                                    : QStringLiteral("Нет ошибок")}};
    }

    // Checked in order and the first reason applies; an empty text means remote control is
    // possible.
    QString block_reason() const {
        if (!connected) {
            return no_link;
        }
        if (service_mode) {
            return QStringLiteral("Сервисный режим: управление с пульта прибора");
        }
        if (zero_open()) {
            return QStringLiteral("Выполняется установка нуля датчика");
        }
        if (!armed) {
            return QStringLiteral(
                "Дистанционное управление остановлено: завершите установку нуля кнопкой "
                "«Готово» или выйдите из сервисного режима");
        }
        return {};
    }

    QString service_block(qint64 t) const {
        if (!fresh()) {
            return QStringLiteral("Нет свежих данных");
        }
        if (busy()) {
            return QStringLiteral("Выполняется команда");
        }
        if (zero_open()) {
            return QStringLiteral("Выполняется установка нуля датчика");
        }
        // Entering service mode needs the pressure out (reading at most 0.05 atm, regulator off,
        // not venting); leaving it does not.
        if (!service_mode && (regulator_on || venting || measured(t) > 0.05)) {
            return QStringLiteral("Сбросьте давление перед входом в сервисный режим");
        }
        return {};
    }

    bool may_change_pressure() const {
        // While a pressure command runs, another pressure command may still be sent, and it
        // interrupts the first.
        return control_allowed() && (!busy() || pressure_family(current.what));
    }

    QJsonObject automation(qint64 t) const {
        // Without a link only connectivity flags, the link text, empty blocks and the journal
        // entries are reported; the permission keys are absent.
        if (!connected) {
            QJsonObject a{{"connected", false},
                          {"fresh_status", false},
                          {"fresh_pressure", false},
                          {"fresh_valves", false},
                          {"panel_control_version", 2},
                          {"block_reason", no_link},
                          {"result", no_link},
                          {"controller_settings", QJsonObject{{"session", ""},
                                                              {"values", QJsonObject()},
                                                              {"block_reason", no_link},
                                                              {"result", ""},
                                                              {"saving", false},
                                                              {"can_write", false}}},
                          {"sensor_zero", QJsonObject{{"supported", true}, {"fresh", false}}},
                          {"diagnostics", QJsonObject{{"supported", true}, {"fresh", false}}}};
            if (!last_entry.isEmpty()) {
                a["last_command"] = last_entry;
            }
            if (!previous_entry.isEmpty()) {
                a["previous_command"] = previous_entry;
            }
            return a;
        }
        const double reading = measured(t);
        const bool control = control_allowed();
        const bool valves_free = control && !busy();
        QJsonArray shown;
        for (int i = 0; i < 4; ++i) {
            // Valves 3 and 4 also show open while the regulator fills or exhausts, though their
            // own flags stay closed.
            shown.append(valves[i] || (i == 2 && filling) || (i == 3 && exhausting));
        }
        // Regulation counts as active only while still approaching; once stable it reads false
        // though the regulator keeps holding.
        const bool regulating = regulator_on && !stable;
        const QString service_reason = service_block(t);
        // can_punch also needs valve 1 closed; settings can be written when no write or command
        // runs and service mode is off. Uptime is cut to 32 bits of milliseconds and wraps after
        // about 49.7 days.
        QJsonObject a{
            {"connected", true},
            {"fresh_status", true},
            {"fresh_pressure", true},
            {"fresh_valves", true},
            {"panel_control_version", 2},
            {"control_allowed", control},
            {"can_set_pressure", may_change_pressure()},
            {"can_disable_regulation", may_change_pressure() && regulator_on},
            {"can_drop_pressure", may_change_pressure()},
            {"can_control_valves", valves_free},
            {"can_punch", valves_free && !valves[0]},
            {"can_set_service_mode", service_reason.isEmpty()},
            {"block_reason", block_reason()},
            {"service_mode_block_reason", service_reason},
            {"result", result},
            {"action", current.active ? current.action : QString()},
            {"action_pending", current.active},
            {"valve_index", current.active ? current.valve : 0},
            {"command_accepted", current.active && current.accepted},
            {"pressure", reading},
            {"target_pressure", target},
            {"regulation_active", regulating},
            {"pressure_stable", stable},
            {"display_status", QJsonObject{{"fresh", true},
                                           {"pressure_valid", true},
                                           {"pressure", std::round(reading * 1000.0) / 1000.0},
                                           {"regulation_active", regulating},
                                           {"pressure_stable", stable}}},
            {"device_menu", zero_open() ? 14 : 0},
            {"stop_state", stop_state},
            {"service_mode", service_mode},
            {"errors", 0},
            {"valves", shown},
            {"strike_event_counter_supported", true},
            {"strike_open_count", QString::number(open_count)},
            {"strike_counter_session", QStringLiteral("%1-%2").arg(id).arg(seed)},
            {"punch_id", static_cast<double>(punch_id)},
            {"punch_state", punch_state},
            {"status_uptime_ms", static_cast<double>(static_cast<quint32>((t - boot_ns) / ms_ns))},
            {"controller_settings", QJsonObject{{"session", QStringLiteral("%1/%2").arg(id).arg(link_epoch)},
                                                {"values", settings_values},
                                                {"block_reason", QString()},
                                                {"result", settings_result},
                                                {"saving", saving},
                                                {"can_write", !saving && !busy() && !service_mode}}},
            {"sensor_zero", zero_block()},
            {"diagnostics", diagnostics(t)},
        };
        if (!last_entry.isEmpty()) {
            a["last_command"] = last_entry;
        }
        if (!previous_entry.isEmpty()) {
            a["previous_command"] = previous_entry;
        }
        return a;
    }
};

p307_controller::p307_controller(const QString& id, const QString& name, const QJsonObject& description)
    : sim_device(QStringLiteral("P307"), id, name), m_(std::make_unique<machine>()) {
    // Simulation time starts at construction with zero pressure; seed 307 and sensor error 0.004
    // apply when the description lacks them.
    m_->id = id;
    m_->seed = static_cast<quint32>(description.value("seed").toDouble(307));
    m_->sensor_error = description.value("pressure_offset").toDouble(0.004);
    m_->boot_ns = clock::now_ns();
    m_->last_ns = m_->boot_ns;
    m_->wall_at_boot = QDateTime::currentDateTime();
}

p307_controller::~p307_controller() {
    announce_deleting();
}

void p307_controller::set_anvil(acquisition_unit* unit) {
    // Held through a QPointer; deleting the unit leaves strikes without blows.
    m_->anvil = unit;
}

acquisition_unit* p307_controller::anvil() const {
    return m_->anvil;
}

double p307_controller::blow_peak(double pressure) {
    // Linear in pressure, in m/s^2: 4 atm gives (40 + 720) × 9.80665 ≈ 7453 m/s^2.
    return (40.0 + 180.0 * pressure) * standard_g;
}

int p307_controller::blows() const {
    return m_->blows;
}

double p307_controller::true_pressure() const {
    // Brings the simulation up to now first, so the value is current even if nothing else polled.
    m_->advance(clock::now_ns());
    return m_->pressure;
}

void p307_controller::set_fault(fault which, bool on) {
    const qint64 now = clock::now_ns();
    // The time before the change is simulated under the old faults.
    m_->advance(now);
    const int key = static_cast<int>(which);
    // Setting a fault already in that state does nothing: the stale snapshot is not retaken and
    // the link epoch not bumped.
    if (on == m_->faults.contains(key)) {
        return;
    }
    if (which == fault::stale_status && on) {
        // The status freezes where it stands; only the freshness flags admit it.
        QJsonObject frozen = m_->automation(now);
        for (const char* k : {"fresh_status", "fresh_pressure", "fresh_valves"}) {
            frozen[QLatin1String(k)] = false;
        }
        QJsonObject display = frozen.value("display_status").toObject();
        display["fresh"] = false;
        display["pressure_valid"] = false;
        frozen["display_status"] = display;
        for (const char* k : {"sensor_zero", "diagnostics"}) {
            QJsonObject block = frozen.value(QLatin1String(k)).toObject();
            block["fresh"] = false;
            frozen[QLatin1String(k)] = block;
        }
        // Test overrides are applied on top of this snapshot later, so they still change a stale
        // status.
        m_->stale_snapshot = frozen;
    }
    if (which == fault::link_lost) {
        m_->connected = !on;
        // Losing the link ends the command in progress unconfirmed; apply refuses every write
        // while the link is down, stop included.
        if (on && m_->current.active) {
            m_->finish(now, QStringLiteral("unconfirmed"),
                       QStringLiteral("Команда не подтверждена: нет связи"));
        }
        if (!on) {
            ++m_->link_epoch;  // a new link gives the settings a new identity
        }
    }
    if (on) {
        m_->faults.insert(key);
    } else {
        m_->faults.remove(key);
    }
}

bool p307_controller::has_fault(fault which) const {
    return m_->fault(which);
}

void p307_controller::set_can_stop_installation(bool can) {
    m_->can_stop_override = can;
}

void p307_controller::set_automation(const QString& key, const QJsonValue& value) {
    m_->overrides[key] = value;
}

void p307_controller::clear_automation(const QString& key) {
    m_->overrides.remove(key);
}

QJsonObject p307_controller::automation_status() const {
    const qint64 now = clock::now_ns();
    m_->advance(now);
    QJsonObject a =
        (m_->fault(fault::stale_status) && m_->connected) ? m_->stale_snapshot : m_->automation(now);
    // Test overrides replace whole top-level keys after everything else, and apply's permission
    // checks read them too.
    for (auto it = m_->overrides.constBegin(); it != m_->overrides.constEnd(); ++it) {
        a[it.key()] = it.value();
    }
    return a;
}

QJsonObject p307_controller::status() const {
    const QJsonObject automation = automation_status();
    // Without an override the stop permission follows the link.
    const bool can_stop = m_->can_stop_override.value_or(m_->connected);
    QJsonObject control{{"can_stop_installation", can_stop}, {"automation_status", automation}};
    return QJsonObject{{"13_control", control}};
}

QString p307_controller::description() const {
    return device_type() + QLatin1Char(' ') + id();
}

bool p307_controller::apply(const QString& name, const QVariant& value) {
    const qint64 now = clock::now_ns();
    m_->advance(now);
    machine& m = *m_;
    if (!m.connected) {
        return false;
    }
    // What the driver itself would refuse: a permission the controller withholds, set for a test.
    const QJsonObject reported = automation_status();
    const auto permitted = [&reported](const char* key) {
        return reported.value(QLatin1String(key)).toBool();
    };
    machine::command c;
    bool flag = false;
    if (name == QLatin1String("stop_installation")) {
        // Stop is checked before freshness and the busy test: it goes out with a stale status and
        // interrupts any command; only the override or a value other than true refuses it.
        if (!m.can_stop_override.value_or(true) || !strict_bool(value, &flag) || !flag) {
            return false;
        }
        c.what = kind::stop;
        c.word = QStringLiteral("STOP");
        c.action = QStringLiteral("stop");
        m.send(c, now);
        return true;
    }
    // Every other command needs fresh status.
    if (!m.fresh()) {
        return false;
    }
    if (name == QLatin1String("set_target_pressure")) {
        double p = 0.0;
        // Targets from 0 to 6 atm inclusive, of any numeric type, with the pressure permission.
        if (!real_number(value, &p) || p < 0.0 || p > maximum_target || !permitted("can_set_pressure")) {
            return false;
        }
        c.what = kind::set_pressure;
        c.number = p;
        c.word = QStringLiteral("SETPRESSURE1_%1").arg(number_text(p, 3));
        c.action = QStringLiteral("set_pressure");
    } else if (name == QLatin1String("disable_regulation") || name == QLatin1String("drop_pressure")) {
        const bool drop = name == QLatin1String("drop_pressure");
        if (!strict_bool(value, &flag) || !flag ||
            !permitted(drop ? "can_drop_pressure" : "can_disable_regulation")) {
            return false;
        }
        c.what = drop ? kind::drop_pressure : kind::disable_regulation;
        c.word = drop ? QStringLiteral("PRESSURE_DROP") : QStringLiteral("SETPRESSURE0_");
        c.action = drop ? QStringLiteral("drop_pressure") : QStringLiteral("set_pressure");
    } else if (name == QLatin1String("sensor_zero_begin")) {
        const QJsonObject zero = reported.value("sensor_zero").toObject();
        if (!strict_bool(value, &flag) || !flag || !zero.value("can_begin").toBool()) {
            return false;
        }
        c.what = kind::zero_begin;
        c.word = QStringLiteral("ZERO_BEGIN");
        c.action = QStringLiteral("sensor_zero");
    } else if (name == QLatin1String("sensor_zero_confirm") || name == QLatin1String("sensor_zero_cancel") ||
               name == QLatin1String("sensor_zero_finish")) {
        const QJsonObject zero = reported.value("sensor_zero").toObject();
        qint64 session = 0;
        // The quoted session must be positive and equal the current one; a number from an earlier
        // begin is refused.
        if (!whole_number(value, &session) || session <= 0 || session != qint64(m.zero_session)) {
            return false;
        }
        if (name == QLatin1String("sensor_zero_confirm")) {
            if (!zero.value("can_confirm").toBool()) {
                return false;
            }
            c.what = kind::zero_confirm;
            c.word = QStringLiteral("ZERO_CONFIRM %1").arg(session);
        } else if (name == QLatin1String("sensor_zero_cancel")) {
            if (!zero.value("can_cancel").toBool()) {
                return false;
            }
            c.what = kind::zero_cancel;
            c.word = QStringLiteral("ZERO_CANCEL %1").arg(session);
        } else {
            if (!zero.value("can_finish").toBool()) {
                return false;
            }
            c.what = kind::zero_finish;
            c.word = QStringLiteral("REMOTE_ARM");
        }
        c.action = QStringLiteral("sensor_zero");
    } else if (name == QLatin1String("valve_control")) {
        if (value.typeId() != QMetaType::QVariantMap || !permitted("can_control_valves")) {
            return false;
        }
        const QVariantMap map = value.toMap();
        qint64 index = 0;
        qint64 duration = 0;
        const QString operation = map.value(QStringLiteral("operation")).toString();
        const bool has_duration = map.contains(QStringLiteral("duration_ms"));
        // index 1 to 4; operation open, close or pulse; duration_ms optional for open and close,
        // required for pulse, and 1 to 60000 ms when present. Example: a pulse of valve 1 without
        // a duration is refused.
        if (!whole_number(map.value(QStringLiteral("index")), &index) || index < 1 || index > 4 ||
            map.value(QStringLiteral("operation")).typeId() != QMetaType::QString ||
            (operation != QLatin1String("open") && operation != QLatin1String("close") &&
             operation != QLatin1String("pulse")) ||
            (has_duration && (!whole_number(map.value(QStringLiteral("duration_ms")), &duration) ||
                              duration < 1 || duration > 60000)) ||
            (operation == QLatin1String("pulse") && !has_duration)) {
            return false;
        }
        // The regulator drives the filling and exhaust valves itself.
        if (index >= 3 && (m.regulator_on || m.venting)) {
            return false;
        }
        c.what = kind::valve;
        c.valve = static_cast<int>(index);
        c.operation = operation;
        c.duration_ms = duration;
        c.action = QStringLiteral("valve");
        c.word = operation == QLatin1String("open") ? QStringLiteral("RELAY_OPEN%1").arg(index)
                 : operation == QLatin1String("close")
                     ? QStringLiteral("RELAY_CLOSE%1").arg(index)
                     : QStringLiteral("RELAY%1_PULSE_%2").arg(index).arg(duration);
    } else if (name == QLatin1String("single_punch")) {
        qint64 duration = 0;
        // Punch length 1 to 60000 ms; can_punch needs valve 1 closed.
        if (!whole_number(value, &duration) || duration < 1 || duration > 60000 || !permitted("can_punch")) {
            return false;
        }
        c.what = kind::punch;
        c.valve = 1;
        c.duration_ms = duration;
        c.action = QStringLiteral("valve");
    } else if (name == QLatin1String("save_controller_settings")) {
        const QJsonObject settings = reported.value("controller_settings").toObject();
        if (value.typeId() != QMetaType::QVariantMap || !settings.value("can_write").toBool()) {
            return false;
        }
        // The write must quote the current session (id and link epoch) and, as original, values
        // exactly equal to the stored ones; a completed write or a reconnect in between refuses
        // it.
        const QVariantMap map = value.toMap();
        const QVariantMap original = map.value(QStringLiteral("original")).toMap();
        const QVariantMap values = map.value(QStringLiteral("values")).toMap();
        // Bound to the identity and the values the writer started from.
        if (map.value(QStringLiteral("session")).typeId() != QMetaType::QString ||
            map.value(QStringLiteral("session")).toString() != settings.value("session").toString() ||
            QJsonObject::fromVariantMap(original) != m.settings_values) {
            return false;
        }
        double hysteresis = 0.0;
        qint64 operation = 0;
        qint64 work = 0;
        qint64 protection = 0;
        // Ranges: hysteresis 0.000001 to 0.01 atm, operation and work 1 to 999 ms, protection 0 to
        // 9999 ms.
        if (!real_number(values.value(QStringLiteral("hysteresis")), &hysteresis) || hysteresis < 0.000001 ||
            hysteresis > 0.01 || !whole_number(values.value(QStringLiteral("operation_ms")), &operation) ||
            operation < 1 || operation > 999 ||
            !whole_number(values.value(QStringLiteral("work_ms")), &work) || work < 1 || work > 999 ||
            !whole_number(values.value(QStringLiteral("protection_ms")), &protection) || protection < 0 ||
            protection > 9999) {
            return false;
        }
        c.what = kind::save_settings;
        c.word = QStringLiteral("FLASH_WRITE");
        c.action = QStringLiteral("save_settings");
        // Whole-number fields are stored as int, the same types as the defaults.
        c.settings = QJsonObject{{"hysteresis", hysteresis},
                                 {"operation_ms", static_cast<int>(operation)},
                                 {"work_ms", static_cast<int>(work)},
                                 {"protection_ms", static_cast<int>(protection)}};
    } else if (name == QLatin1String("set_service_mode")) {
        // Both directions need can_set_service_mode, so leaving is refused while a command runs.
        if (!strict_bool(value, &flag) || !permitted("can_set_service_mode")) {
            return false;
        }
        c.what = kind::service_mode;
        c.number = flag ? 1.0 : 0.0;
        c.word = flag ? QStringLiteral("SERVICE_MODE") : QStringLiteral("NORMAL_MODE");
        c.action = QStringLiteral("service_mode");
    } else {
        // Anything else, "dac" included, is not a controller command.
        return false;
    }
    // Only a pressure command can replace a running pressure command; any other write while busy
    // is refused. Stop never gets here, having returned earlier.
    if (m.busy() && !(pressure_family(c.what) && pressure_family(m.current.what))) {
        return false;
    }
    m.send(c, now);
    return true;
}

}  // namespace fzm::sim
