/*
 * Runs one automatic impact shot on a P307 controller while recording a REF and a DUT channel of
 * one ADC, and turns the recording into one capture object. start() checks the configuration, the
 * channels and the controller's automation status, sends the target pressure and starts polling.
 * poll() runs from a 10 ms timer and from each advance of the simulation clock, and walks the
 * phases stabilizing, preparing, capturing, processing and done. The pre-record gives each
 * channel's baseline and noise; after the valve request, a threshold run on REF marks the blow,
 * which is then looked for on DUT. The shot ends in failed with a text or in finished with the
 * capture, and once halted_ is set no poll or command reaches the machine again.
 * make_p307_measurement has the shape of p307_measurement_factory and builds a measurement from a
 * script's configuration.
 */
#include "sdk/script/p307_measurement.h"

#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/core/sim_clock.h"
#include "sdk/script/engine.h"
#include "sdk/script/script_json.h"

#include <QJSEngine>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace fzm::scr {

namespace {

// Nanoseconds per millisecond; every limit in milliseconds from the configuration is turned into
// nanoseconds of the simulation clock with it.
constexpr qint64 ms_ns = 1000000;
// How long the controller may report no fresh status (1 s) before the link counts as lost.
constexpr qint64 stale_limit_ns = 1000 * ms_ns;
// Upper bound on the samples one recording keeps per channel, whatever the rate.
constexpr qint64 most_samples = 2000000;

// Every time in this file comes from the simulation clock, so stabilization, timeouts and the
// staleness limit follow simulated time.
qint64 bench_ns() {
    return fzm::sim::clock::now_ns();
}

// Accepts only a JSON number that is finite; a missing key, a string or a NaN leaves *out
// untouched and gives false.
bool finite_number(const QJsonObject& o, const char* key, double* out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        return false;
    }
    *out = v.toDouble();
    return true;
}

// Journal phases after which a command will never complete; "rejected" is tested separately by
// callers, so that it gets its own message.
bool terminal_failure(const QString& phase) {
    return phase == QLatin1String("rejected") || phase == QLatin1String("unconfirmed") ||
           phase == QLatin1String("interrupted");
}

// Mean and RMS deviation of the finite values.
void level_of(const QVector<double>& values, double* mean, double* rms) {
    // Welford's running mean: m is the mean so far and m2 the sum of squared deviations, so the
    // RMS is the population deviation sqrt(m2/n). For 1, 3 the mean is 2 and the RMS 1; no finite
    // value gives 0 and 0.
    double m = 0.0;
    double m2 = 0.0;
    qint64 n = 0;
    for (double v : values) {
        if (!std::isfinite(v)) {
            continue;
        }
        ++n;
        const double delta = v - m;
        m += delta / static_cast<double>(n);
        m2 += delta * (v - m);
    }
    *mean = m;
    *rms = n > 0 ? std::sqrt(m2 / static_cast<double>(n)) : 0.0;
}

double threshold_of(double noise) {
    return std::max(10.0 * noise, 1e-3);
}

QJsonArray json_samples(const QVector<double>& values) {
    QJsonArray out;
    for (double v : values) {
        out.append(v);
    }
    return out;
}

}  // namespace

// Sources that are not analog_data become null entries; start() refuses them, since it needs
// exactly two non-null ones.
p307_measurement::p307_measurement(fzm::data_model* model, const QJsonObject& configuration,
                                   const QList<QObject*>& sources, QObject* parent)
    : fzm::sealed_signals<QObject>(parent), model_(model), configuration_(configuration) {
    for (QObject* s : sources) {
        sources_.append(qobject_cast<fzm::analog_data*>(s));
    }
    // The timer only starts in start(); poll is also queued by clock advances and acquisition
    // breaks, and queue_poll coalesces those requests.
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &p307_measurement::poll);
}

p307_measurement::~p307_measurement() = default;

// Keeps the reason for the caller to read and returns false, so that each check in start() ends
// with one return.
bool p307_measurement::refuse(const QString& text) {
    error_ = text;
    return false;
}

// Checks run in order, and the first failing one gives the refusal text. Nothing is sent to the
// controller until the target pressure at the end, and only a refused pressure command sets
// halted_ and so bars a second start.
bool p307_measurement::start() {
    if (halted_ || phase_ != phase::idle) {
        return refuse(QStringLiteral("Измерение уже запущено или остановлено"));
    }
    const QJsonObject& c = configuration_;
    const QString id = c.value(QLatin1String("device_id")).toString();
    fzm::device* controller = nullptr;
    if (model_) {
        for (fzm::device* d : model_->devices()) {
            if (d && d->device_type() == QLatin1String("P307") && d->id() == id) {
                controller = d;
                break;
            }
        }
    }
    if (!controller) {
        return refuse(QStringLiteral("P307 %1 отсутствует в проекте").arg(id));
    }
    double pulse = 0.0;
    double stabilization = 0.0;
    double pressure_timeout = 0.0;
    double hit_timeout = 0.0;
    double ack_timeout = 0.0;
    // The target pressure must lie in 0..6.
    if (!finite_number(c, "pressure", &pressure_) || pressure_ < 0.0 || pressure_ > 6.0) {
        return refuse(QStringLiteral("Недопустимое давление удара"));
    }
    // The valve pulse must be a whole number of milliseconds from 1 to 60000.
    if (!finite_number(c, "pulse_ms", &pulse) || std::floor(pulse) != pulse || pulse < 1.0 ||
        pulse > 60000.0) {
        return refuse(QStringLiteral("Недопустимая длительность импульса клапана"));
    }
    pulse_ms_ = static_cast<int>(pulse);
    // Only the JSON value true passes; a missing key or a truthy non-boolean is refused.
    if (c.value(QLatin1String("auto_capture")) != QJsonValue(true)) {
        return refuse(QStringLiteral("Поддерживается только автоматическая запись удара"));
    }
    if (!finite_number(c, "pressure_tolerance", &tolerance_) || !(tolerance_ > 0.0) ||
        !finite_number(c, "stabilization_ms", &stabilization) || stabilization < 0.0 ||
        !finite_number(c, "pressure_timeout_ms", &pressure_timeout) || !(pressure_timeout > 0.0) ||
        !finite_number(c, "pre_record", &pre_record_) || pre_record_ < 0.0 || pre_record_ > 60.0 ||
        !finite_number(c, "hit_timeout_ms", &hit_timeout) || !(hit_timeout > 0.0) ||
        !finite_number(c, "ack_timeout_ms", &ack_timeout) || !(ack_timeout > 0.0)) {
        return refuse(QStringLiteral("Недопустимые параметры удара"));
    }
    // The cast truncates, so 2.9 ms counts as 2 ms.
    stabilization_ns_ = static_cast<qint64>(stabilization) * ms_ns;
    pressure_timeout_ns_ = static_cast<qint64>(pressure_timeout) * ms_ns;
    hit_timeout_ns_ = static_cast<qint64>(hit_timeout) * ms_ns;
    ack_timeout_ns_ = static_cast<qint64>(ack_timeout) * ms_ns;

    // Index 0 is REF and index 1 is DUT throughout: REF finds the blow and gives the sample
    // position, and DUT is only checked around the REF trigger.
    if (sources_.size() != 2 || !sources_[0] || !sources_[1]) {
        return refuse(QStringLiteral("Не выбраны каналы REF и DUT"));
    }
    fzm::device* unit = sources_[0]->device();
    // Both channels must come from the same ADC, so that one sample position addresses both
    // recordings.
    if (sources_[0] == sources_[1] || !unit || sources_[1]->device() != unit) {
        return refuse(QStringLiteral("REF и DUT должны быть разными каналами одного АЦП"));
    }
    rate_ = sources_[0]->get_rate();
    // The rate is checked here and again when stabilization ends, because the unit may change it
    // while the pressure settles.
    if (!(rate_ > 0.0) || !std::isfinite(rate_) || sources_[1]->get_rate() != rate_) {
        return refuse(QStringLiteral("Нужна положительная одинаковая частота дискретизации REF и DUT"));
    }
    if (!unit->is_running()) {
        return refuse(QStringLiteral("АЦП не запущен"));
    }

    // Set before the status checks, because automation() reads through controller_.
    controller_ = controller;
    unit_ = unit;
    const QJsonObject a = automation();
    if (!a.value(QLatin1String("connected")).toBool()) {
        return refuse(QStringLiteral("Нет связи с P307"));
    }
    if (!a.value(QLatin1String("fresh_status")).toBool()) {
        return refuse(QStringLiteral("Нет свежих данных от P307"));
    }
    if (!a.value(QLatin1String("control_allowed")).toBool() ||
        !a.value(QLatin1String("can_set_pressure")).toBool()) {
        const QString reason = a.value(QLatin1String("block_reason")).toString();
        return refuse(reason.isEmpty() ? QStringLiteral("P307 не разрешает дистанционное управление")
                                       : reason);
    }

    // A stop of the installation ends the shot before anything more is sent to the machine.
    connect(controller, &fzm::data_model_node::parameter_changed, this, [this](const QString& name) {
        if (name == QLatin1String("stop_installation")) {
            halt(QStringLiteral("Опыт прерван: установка остановлена"));
        }
    });
    connect(controller, &fzm::data_model_node::deleting, this,
            [this] { halt(QStringLiteral("P307 удалён из проекта")); });
    connect(unit, &fzm::device::lost_buffer, this,
            [this] { acquisition_break(QStringLiteral("потеря данных АЦП")); });
    connect(unit, &fzm::device::data_discontinuity, this,
            [this] { acquisition_break(QStringLiteral("разрыв потока данных АЦП")); });
    connect(unit, &fzm::device::stopped, this,
            [this] { acquisition_break(QStringLiteral("АЦП остановлен")); });
    for (const auto& s : sources_) {
        connect(s.data(), &fzm::data_model_node::deleting, this,
                [this] { acquisition_break(QStringLiteral("канал удалён из проекта")); });
    }

    // A false return sets halted_, so the measurement cannot be started again after the controller
    // refused the pressure.
    if (!controller->set(QStringLiteral("set_target_pressure"), pressure_)) {
        halted_ = true;
        return refuse(QStringLiteral("P307 не принял задание давления %1 атм").arg(pressure_, 0, 'f', 3));
    }
    // The journal id of the pressure command lets poll match the controller's answer to it.
    // Without it, pressure_request_ keeps its initial value, and journal_entry finds nothing, so
    // only the pressure reading decides.
    const QJsonObject sent = automation().value(QLatin1String("last_command")).toObject();
    if (sent.value(QLatin1String("command")).toString().startsWith(QLatin1String("SETPRESSURE1_"))) {
        pressure_request_ = sent.value(QLatin1String("id")).toInteger(-1);
    }
    // The pressure timeout is measured from here.
    started_ns_ = bench_ns();
    phase_ = phase::stabilizing;
    state_ = QStringLiteral("stabilizing");
    // Each advance of the simulation clock queues a poll, so the phases also progress when
    // simulated time runs faster than the 10 ms timer.
    connect(fzm::sim::clock::instance(), &fzm::sim::clock::advanced, this, &p307_measurement::queue_poll);
    timer_.start();
    // The first state_changed is queued so that start() returns true before any receiver sees the
    // new state, and it is dropped if abort() came in between.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!silenced_) {
                emit state_changed();
            }
        },
        Qt::QueuedConnection);
    return true;
}

// Stops without any further signal: silenced_ makes every queued emission and deliver return
// early.
void p307_measurement::abort() {
    silenced_ = true;
    halted_ = true;
    timer_.stop();
}

// Only the first halt counts. halted_ stops polling at once, while the switch to failed and the
// signals are queued, so they are emitted outside the controller's or unit's signal that called
// halt.
void p307_measurement::halt(const QString& text) {
    if (halted_) {
        return;
    }
    halted_ = true;
    timer_.stop();
    // Skipped if the shot has already ended, so a halt cannot overwrite a completed or failed
    // result.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            if (silenced_ || phase_ == phase::done) {
                return;
            }
            phase_ = phase::done;
            state_ = QStringLiteral("failed");
            error_ = text;
            emit state_changed();
            if (!silenced_) {
                emit failed(text);
            }
        },
        Qt::QueuedConnection);
}

// Kept only while the REF/DUT recording matters (preparing or capturing), and only the first break
// is recorded. The next poll fails the shot before the valve pulse, or finishes the recording with
// the reason after it.
void p307_measurement::acquisition_break(const QString& reason) {
    if (halted_ || truncated_.size() > 0 || (phase_ != phase::preparing && phase_ != phase::capturing)) {
        return;
    }
    truncated_ = reason;
    // The recording ends at the samples already taken, since later ones may be missing or come
    // from a stopped stream.
    end_sample_ = std::max<qint64>(0, position() - first_);
    queue_poll();
}

// At most one queued poll at a time; poll clears the flag as its first step, so a request made
// during a poll queues the next one.
void p307_measurement::queue_poll() {
    if (poll_queued_ || halted_) {
        return;
    }
    poll_queued_ = true;
    QMetaObject::invokeMethod(this, &p307_measurement::poll, Qt::QueuedConnection);
}

// The automation block of the controller's status; an empty object once the controller is gone,
// which then reads as not connected.
QJsonObject p307_measurement::automation() const {
    if (!controller_) {
        return {};
    }
    return controller_->status()
        .value(QLatin1String("13_control"))
        .toObject()
        .value(QLatin1String("automation_status"))
        .toObject();
}

// Looks for a command in the last two journal entries only. A negative id, or an id that has
// already moved out of both, gives an empty object, whose phase then reads as an empty string.
QJsonObject p307_measurement::journal_entry(const QJsonObject& automation, qint64 id) {
    if (id < 0) {
        return {};
    }
    for (const char* key : {"last_command", "previous_command"}) {
        const QJsonObject entry = automation.value(QLatin1String(key)).toObject();
        if (!entry.isEmpty() && entry.value(QLatin1String("id")).toInteger(-1) == id) {
            return entry;
        }
    }
    return {};
}

// The sample position of REF stands for both channels, since they share one ADC; recorded sample
// indices are relative to first_.
qint64 p307_measurement::position() const {
    return sources_.value(0) ? sources_[0]->sample_position() : 0;
}

// Emits synchronously, unlike the queued emissions of start() and halt().
void p307_measurement::enter(phase next, const QString& state) {
    phase_ = next;
    state_ = state;
    emit state_changed();
}

// Reports the failure at once. The guard on this object covers a state_changed receiver that
// deletes it, and failed is emitted only if the object still exists.
void p307_measurement::fail(const QString& text) {
    halted_ = true;
    timer_.stop();
    phase_ = phase::done;
    state_ = QStringLiteral("failed");
    error_ = text;
    QPointer<p307_measurement> self(this);
    emit state_changed();
    if (self && !silenced_) {
        emit failed(text);
    }
}

// Returns at once outside the three active phases. Processing is excluded because finish_recording
// has already taken the samples and deliver is queued.
void p307_measurement::poll() {
    poll_queued_ = false;
    if (halted_ || phase_ == phase::idle || phase_ == phase::done || phase_ == phase::processing) {
        return;
    }
    if (!controller_) {
        fail(QStringLiteral("P307 удалён из проекта"));
        return;
    }
    if (!sources_[0] || !sources_[1] || !unit_) {
        fail(QStringLiteral("Канал REF или DUT удалён из проекта"));
        return;
    }
    if (!truncated_.isEmpty()) {
        if (phase_ == phase::preparing) {
            fail(QStringLiteral("Запись REF/DUT прервана до импульса клапана: ") + truncated_);
        } else {
            finish_recording(QStringLiteral("Запись прервана: ") + truncated_);
        }
        return;
    }
    const qint64 now = bench_ns();
    const QJsonObject a = automation();
    // The link is judged only until it is first found lost; after that the capture runs on
    // acquisition alone.
    if (controller_lost_.isEmpty()) {
        QString lost;
        if (!a.value(QLatin1String("connected")).toBool()) {
            lost = QStringLiteral("Потеряна связь с P307");
        } else if (!a.value(QLatin1String("fresh_status")).toBool()) {
            // Stale status is tolerated for up to stale_limit_ns from its first stale poll. Until
            // then the poll returns without advancing any phase, and one fresh status resets the
            // count.
            if (stale_since_ns_ < 0) {
                stale_since_ns_ = now;
            }
            if (now - stale_since_ns_ <= stale_limit_ns) {
                return;
            }
            lost = QStringLiteral("Нет свежих данных от P307");
        } else {
            stale_since_ns_ = -1;
        }
        if (!lost.isEmpty()) {
            // Once the machine has taken the valve request or struck, the blow is in the acquisition
            // whatever the link does: the recording goes on and is kept, marked with the reason.
            if (phase_ == phase::capturing && trigger_sample_ < 0) {
                // One last scan, so that a blow already in the samples still counts before the
                // lost link is judged.
                detect_blow();
            }
            // The loss fails the shot unless the capture has already begun and the controller
            // acknowledged the pulse or REF has struck.
            if (phase_ != phase::capturing || (ack_sample_ < 0 && trigger_sample_ < 0)) {
                fail(lost);
                return;
            }
            controller_lost_ = lost;
        }
    }

    // Guards the steps below against a controller call or signal that deletes this object.
    QPointer<p307_measurement> self(this);
    if (phase_ == phase::stabilizing) {
        // With no matching journal entry the answer is empty and neither failure branch applies,
        // so only the pressure reading decides.
        const QString answer = journal_entry(a, pressure_request_).value(QLatin1String("phase")).toString();
        if (answer == QLatin1String("rejected")) {
            fail(QStringLiteral("P307 отклонил задание давления %1 атм").arg(pressure_, 0, 'f', 3));
            return;
        }
        if (terminal_failure(answer)) {
            fail(QStringLiteral("P307 не подтвердил задание давления %1 атм").arg(pressure_, 0, 'f', 3));
            return;
        }
        double reading = 0.0;
        // The reading must stay within tolerance and be flagged stable. Any poll that breaks
        // either condition restarts the stabilization count.
        const bool within = finite_number(a, "pressure", &reading) &&
                            std::fabs(reading - pressure_) <= tolerance_ &&
                            a.value(QLatin1String("pressure_stable")).toBool();
        if (!within) {
            stable_since_ns_ = -1;
        } else if (stable_since_ns_ < 0) {
            stable_since_ns_ = now;
        }
        if (within && now - stable_since_ns_ >= stabilization_ns_) {
            // The unit may have stopped or taken another rate while the pressure settled; a stopped unit
            // would keep the pre-record waiting for ever, and an old rate would stretch every time.
            if (!unit_->is_running()) {
                fail(QStringLiteral("Запись REF/DUT прервана до импульса клапана: АЦП остановлен"));
                return;
            }
            const double rate = sources_[0]->get_rate();
            if (!(rate > 0.0) || !std::isfinite(rate) || sources_[1]->get_rate() != rate) {
                fail(QStringLiteral("Нужна положительная одинаковая частота дискретизации REF и DUT"));
                return;
            }
            rate_ = rate;
            first_ = position();
            // The pre-record in samples, at least 32: rate 10000 Hz with pre_record 0.5 s gives
            // 5000.
            pre_samples_ = std::max<qint64>(static_cast<qint64>(std::ceil(rate_ * pre_record_)), 32);
            // Room for 60 s after the pre-record, capped at most_samples. At 10000 Hz that is
            // min(2000000, 600000 + 5000) = 605000; at 50000 Hz the cap applies.
            capacity_ = std::min<qint64>(most_samples, std::llround(60.0 * rate_) + pre_samples_);
            enter(phase::preparing, QStringLiteral("preparing_recording"));
            return;
        }
        // Counted from start(), not from the last time the pressure was within tolerance.
        if (now - started_ns_ >= pressure_timeout_ns_) {
            fail(QStringLiteral("Давление %1 атм не установилось за %2 с")
                     .arg(pressure_, 0, 'f', 3)
                     .arg(static_cast<double>(pressure_timeout_ns_) / 1e9, 0, 'g', 6));
        }
        return;
    }

    if (phase_ == phase::preparing) {
        // The recording starts at first_; the pulse waits until at least pre_samples_ samples
        // exist.
        const qint64 taken = position() - first_;
        if (taken < pre_samples_) {
            return;
        }
        // Baseline and noise come from every sample taken before the pulse, which may be more than
        // pre_samples_ if polls were late.
        for (int i = 0; i < 2; ++i) {
            QVector<double> pre;
            sources_[i]->read(first_, taken, &pre);
            level_of(pre, &baseline_[i], &noise_[i]);
        }
        if (!a.value(QLatin1String("can_punch")).toBool()) {
            const QString reason = a.value(QLatin1String("block_reason")).toString();
            fail(reason.isEmpty() ? QStringLiteral("P307 не разрешает импульс клапана") : reason);
            return;
        }
        // The pressure at the moment of the shot; a missing or non-finite reading leaves the
        // previous value.
        finite_number(a, "pressure", &shot_pressure_);
        // The first command that makes the machine act. After this, only an acknowledgement, a
        // timeout, a halt or the end of the recording follows.
        if (!controller_->set(QStringLiteral("single_punch"), pulse_ms_)) {
            fail(QStringLiteral("P307 не принял импульс клапана"));
            return;
        }
        // The set call may have deleted this object or halted it through the controller's signals;
        // then nothing more is recorded.
        if (!self || halted_) {
            return;
        }
        request_ns_ = bench_ns();
        // The valve request is the anchor of the recording: pre_record_duration and the blow
        // search both start from this sample.
        request_sample_ = position() - first_;
        const QJsonObject sent = automation().value(QLatin1String("last_command")).toObject();
        if (sent.value(QLatin1String("command")).toString().startsWith(QLatin1String("PUNCH "))) {
            punch_request_ = sent.value(QLatin1String("id")).toInteger(-1);
        }
        // Blow detection begins at the request, so noise in the pre-record can never trigger it.
        scanned_ = request_sample_;
        // The recording runs at least for the pulse, taken as at least 0.2 s, plus 0.15 s. For 100
        // ms at 10000 Hz that is request + ceil(10000 × 0.35) = request + 3500, capped at
        // capacity_.
        end_sample_ = std::min<qint64>(
            capacity_, request_sample_ + static_cast<qint64>(
                                             std::ceil(rate_ * (std::max(pulse_ms_ / 1000.0, 0.2) + 0.15))));
        enter(phase::capturing, QStringLiteral("capturing"));
        return;
    }

    // Capturing: the controller's acknowledgement, then the blow, then its dying away. Without the
    // controller only the acquisition is followed.
    const bool lost = !controller_lost_.isEmpty();
    if (!lost) {
        const QJsonObject entry = journal_entry(a, punch_request_);
        const QString answer = entry.value(QLatin1String("phase")).toString();
        if (answer == QLatin1String("rejected")) {
            fail(QStringLiteral("P307 отклонил импульс клапана"));
            return;
        }
        if (terminal_failure(answer)) {
            fail(QStringLiteral("P307 не подтвердил импульс клапана"));
            return;
        }
        if (ack_sample_ < 0) {
            // Accepted or completed in the journal acknowledge the pulse. When the pulse command's
            // id was never found, the status flags stand in: command_accepted, or no action
            // pending.
            const bool acknowledged =
                answer == QLatin1String("accepted") || answer == QLatin1String("completed") ||
                (punch_request_ < 0 && (a.value(QLatin1String("command_accepted")).toBool() ||
                                        !a.value(QLatin1String("action_pending")).toBool()));
            if (acknowledged) {
                ack_sample_ = position() - first_;
            } else if (now - request_ns_ > ack_timeout_ns_) {
                fail(QStringLiteral("P307 не подтвердил импульс клапана за %1 мс")
                         .arg(ack_timeout_ns_ / ms_ns));
                return;
            }
        }
    }
    const qint64 taken = position() - first_;
    if (trigger_sample_ < 0) {
        detect_blow();
    }
    // Before the acknowledgement the recording may end only if the link is lost, so a blow seen on
    // REF does not end the shot while the controller's answer is still open.
    const bool may_end = ack_sample_ >= 0 || lost;
    if (trigger_sample_ >= 0) {
        if (taken >= end_sample_ && may_end) {
            finish_recording(controller_lost_);
        }
        return;
    }
    const bool timed_out = now - request_ns_ >= hit_timeout_ns_;
    if (may_end && (timed_out || taken >= capacity_)) {
        // Ends at the samples taken, but never past the buffer.
        end_sample_ = std::min(taken, capacity_);
        // A hit timeout longer than the buffer ends the recording when the buffer is full, before it.
        const QString timeout =
            timed_out
                ? QStringLiteral("Тайм-аут ожидания удара %1 с истёк")
                      .arg(static_cast<double>(hit_timeout_ns_) / 1e9, 0, 'g', 6)
                : QStringLiteral("Буфер записи REF/DUT на %1 с заполнен раньше тайм-аута ожидания удара")
                      .arg(static_cast<double>(capacity_ - pre_samples_) / rate_, 0, 'g', 6);
        finish_recording(lost ? controller_lost_ + QStringLiteral(". ") + timeout : timeout);
    }
}

// A found blow keeps the recording going at least 0.1 s past it: at 10000 Hz a trigger at sample
// 4000 pushes end_sample_ to at least 5000, capped at capacity_.
void p307_measurement::detect_blow() {
    if (scan_for_blow()) {
        end_sample_ = std::min<qint64>(
            capacity_, std::max<qint64>(end_sample_, trigger_sample_ + std::llround(0.1 * rate_)));
    }
}

bool p307_measurement::scan_for_blow() {
    // Scans only the samples added since the last scan, never beyond capacity_, and never again
    // once triggered, since callers skip it then.
    const qint64 taken = std::min(position() - first_, capacity_);
    if (taken <= scanned_) {
        return false;
    }
    QVector<double> ref;
    sources_[0]->read(first_ + scanned_, taken - scanned_, &ref);
    const double threshold = threshold_of(noise_[0]);
    int run = 0;
    // Three samples in a row beyond the threshold: a blow, not a spike. The run may have begun in
    // the samples of the last poll, so those are looked at again.
    const qint64 from = std::max<qint64>(request_sample_, scanned_ - 2);
    QVector<double> tail;
    if (from < scanned_) {
        sources_[0]->read(first_ + from, scanned_ - from, &tail);
    }
    const QVector<double> all = tail + ref;
    for (qint64 k = 0; k < all.size(); ++k) {
        const double v = all[k];
        if (std::isfinite(v) && std::fabs(v - baseline_[0]) > threshold) {
            if (++run == 3) {
                // The trigger is the first of the three samples. With scanned_ 100 and from 98, a
                // run at samples 99, 100, 101 ends at k = 3, giving 98 + 3 - 2 = 99.
                trigger_sample_ = from + k - 2;
                scanned_ = taken;
                return true;
            }
        } else {
            run = 0;
        }
    }
    scanned_ = taken;
    return false;
}

void p307_measurement::finish_recording(const QString& incomplete_reason) {
    // Reads up to end_sample_, or fewer if the acquisition broke earlier; a position behind first_
    // gives 0 samples.
    const qint64 count = std::max<qint64>(0, std::min(end_sample_, position() - first_));
    QVector<double> samples[2];
    for (int i = 0; i < 2; ++i) {
        sources_[i]->read(first_, count, &samples[i]);
    }
    bool detected[2] = {trigger_sample_ >= 0, false};
    if (trigger_sample_ >= 0) {
        // The DUT takes the same blow: look for it around the REF trigger.
        const double threshold = threshold_of(noise_[1]);
        // The DUT window runs from 5 ms before to 20 ms after the REF trigger. At 10000 Hz that is
        // trigger - 50 up to trigger + 200, clipped to the samples read.
        const qint64 lo = std::max<qint64>(0, trigger_sample_ - std::llround(0.005 * rate_));
        const qint64 hi = std::min<qint64>(samples[1].size(), trigger_sample_ + std::llround(0.02 * rate_));
        int run = 0;
        for (qint64 k = lo; k < hi && !detected[1]; ++k) {
            const double v = samples[1][k];
            run = (std::isfinite(v) && std::fabs(v - baseline_[1]) > threshold) ? run + 1 : 0;
            detected[1] = run >= 3;
        }
    }
    QString reason = incomplete_reason;
    // Without a REF trigger, DUT is never detected either, so a recording with no blow is always
    // incomplete.
    if (reason.isEmpty() && !detected[1]) {
        reason = QStringLiteral("Импульс DUT не обнаружен");
    }
    const bool complete = reason.isEmpty();
    // A script's engine takes the capture as its own value, made here from the samples, in the turn of
    // the event loop before the one that delivers it: a recording of millions of samples is not
    // converted in the turn in which the scenario works on it.
    QJSEngine* const js = qjsEngine(this);
    // When the measurement belongs to a script engine, the samples are left out of the JSON and
    // added below as script number arrays.
    QJsonArray channels;
    for (int i = 0; i < 2; ++i) {
        channels.append(QJsonObject{{"name", sources_[i]->full_name()},
                                    {"path", sources_[i]->path()},
                                    {"unit", sources_[i]->unit()},
                                    {"samples", js ? QJsonArray() : json_samples(samples[i])}});
    }
    const qint64 finished_ns = bench_ns();
    // signal_hit_detected and physical_hit_confirmed both report only the REF trigger. ok and
    // recording_complete are the same flag, and plot_last_sample is -1 for an empty recording.
    capture_ = QJsonObject{
        {"ok", complete},
        {"auto_capture", true},
        {"recording_complete", complete},
        {"signal_hit_detected", detected[0]},
        {"physical_hit_confirmed", detected[0]},
        {"controller_acknowledged", ack_sample_ >= 0},
        {"is_emulation", false},
        {"data_source", "adc"},
        {"device_id",
         controller_ ? QJsonValue(controller_->id()) : configuration_.value(QLatin1String("device_id"))},
        {"pressure", shot_pressure_},
        {"target_pressure", pressure_},
        {"pressure_tolerance", tolerance_},
        {"pulse_ms", pulse_ms_},
        {"rate", rate_},
        {"sample_count", count},
        {"duration", static_cast<double>(count) / rate_},
        {"pre_record_duration", static_cast<double>(request_sample_) / rate_},
        {"request_sample", request_sample_},
        {"recording_anchor", "valve_request"},
        {"recording_finished_monotonic_ms", static_cast<double>(finished_ns) / 1e6},
        {"baseline", QJsonArray{baseline_[0], baseline_[1]}},
        {"noise_rms", QJsonArray{noise_[0], noise_[1]}},
        {"plot_first_sample", 0},
        {"plot_last_sample", count - 1},
        {"channels", channels},
    };
    // Only an acknowledged pulse gets ack_sample and the time recorded after it.
    if (ack_sample_ >= 0) {
        capture_.insert(QLatin1String("ack_sample"), ack_sample_);
        capture_.insert(QLatin1String("post_ack_duration"), static_cast<double>(count - ack_sample_) / rate_);
    }
    if (trigger_sample_ >= 0) {
        capture_.insert(QLatin1String("signal_trigger_sample"), trigger_sample_);
        capture_.insert(QLatin1String("signal_detected"), QJsonArray{detected[0], detected[1]});
        capture_.insert(QLatin1String("trigger_event"), QStringLiteral("ref_threshold"));
    }
    if (!complete) {
        capture_.insert(QLatin1String("incomplete_reason"), reason);
    }
    // The JSON capture is converted first and the channels' sample arrays are added afterwards, so
    // the samples are never turned into JSON on this path.
    if (js) {
        script_capture_ = js->toScriptValue(capture_);
        const QJSValue sides = script_capture_.property(QStringLiteral("channels"));
        for (quint32 i = 0; i < 2; ++i) {
            sides.property(i).setProperty(QStringLiteral("samples"), number_array(*js, samples[i]));
        }
    }
    timer_.stop();
    halted_ = true;  // the machine has done its part: nothing more is sent
    QPointer<p307_measurement> self(this);
    enter(phase::processing, QStringLiteral("processing"));
    // The capture is handed over in a later turn of the event loop, and not at all if a processing
    // receiver deleted or silenced the measurement.
    if (self && !silenced_) {
        QMetaObject::invokeMethod(this, &p307_measurement::deliver, Qt::QueuedConnection);
    }
}

// Runs only from the queued call of finish_recording, and at most once, since the phase leaves
// processing here.
void p307_measurement::deliver() {
    if (silenced_ || phase_ != phase::processing) {
        return;
    }
    phase_ = phase::done;
    state_ = QStringLiteral("completed");
    QPointer<p307_measurement> self(this);
    emit state_changed();
    if (self && !silenced_) {
        // A script value if finish_recording had an engine for it, otherwise the plain JSON
        // capture.
        const QVariant capture =
            script_capture_.isUndefined() ? QVariant(capture_) : QVariant::fromValue(script_capture_);
        script_capture_ = QJSValue();  // the receivers hold it now
        emit finished(capture);
    }
}

// Returns null when no project model is set or the configuration cannot be read. The measurement
// is made idle; start() does all further checks.
QObject* make_p307_measurement(const QJSValue& configuration, engine& owner) {
    fzm::data_model* model = owner.hw();
    if (!model) {
        return nullptr;
    }
    QList<QObject*> sources;
    const QJSValue list = configuration.property(QStringLiteral("sources"));
    // Anything that is not an array gives no sources, and entries that are not program objects
    // become null; start() refuses both.
    const int count = list.isArray() ? list.property(QStringLiteral("length")).toInt() : 0;
    for (int i = 0; i < count; ++i) {
        sources.append(list.property(static_cast<quint32>(i)).toQObject());
    }
    // Everything but the sources, read within the nesting the program keeps: a value nested too deep is
    // a script error and makes no measurement. The sources are program objects, left out unread.
    QJSValue rest = configuration;
    QJSEngine* js = engine::running_js();
    // Own keys other than sources are copied into a fresh object with the Object.keys captured
    // before the run's code ran, so a script that replaced Object.keys cannot change which keys
    // are read.
    if (js && configuration.isObject() && configuration.hasOwnProperty(QStringLiteral("sources"))) {
        rest = js->newObject();
        const QJSValue keys = engine::running_object_keys().call({configuration});
        const quint32 count = keys.isArray() ? keys.property(QStringLiteral("length")).toUInt() : 0;
        for (quint32 i = 0; i < count; ++i) {
            const QString key = keys.property(i).toString();
            if (key != QLatin1String("sources")) {
                rest.setProperty(key, configuration.property(key));
            }
        }
    }
    // A configuration that fails to convert gives no measurement.
    std::optional<QJsonObject> values = script_json::object_argument(rest);
    if (!values) {
        return nullptr;
    }
    // Removed again, since the copy above is skipped when no script code runs or sources is not an
    // own key.
    values->remove(QStringLiteral("sources"));
    return new p307_measurement(model, *values, sources);
}

}  // namespace fzm::scr
