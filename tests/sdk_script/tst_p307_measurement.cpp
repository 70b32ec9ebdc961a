/*
 * Runs simulated impact shots on a manual clock and checks what p307_measurement reports and what
 * it sends to the controller. A bench helper builds the default model, takes the acquisition unit
 * and the controller as devices 0 and 1, creates one measurement over two channels, and records
 * every state change, failure and capture it emits. Tests step simulated time in 10 ms ticks,
 * pumping the event loop between ticks. They inject controller or acquisition faults at chosen
 * states, then inspect the capture JSON and the controller's write log. An engine subclass exposes
 * the same channels to scripts, so tests can check how script-side creation, refusal and release
 * end a run.
 */
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"
#include "sdk/core/sim_p307_controller.h"
#include "sdk/script/engine.h"
#include "sdk/script/p307_measurement.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

#include "tests/support/test_main.h"

using fault = fzm::sim::p307_controller::fault;
using fzm::scr::p307_measurement;

namespace {

// The bench and the engine pass these as the first and second sources, and the capture lists its
// channels in that same order, so index 0 is REF and index 1 is DUT throughout.
const QString ref_path = QStringLiteral("Vornix_VX-1001/ai2");
const QString dut_path = QStringLiteral("Vornix_VX-1001/ai3");

// The baseline configuration that a_whole_shot completes; other tests copy it and change one key.
// Some expected messages follow from these values, such as the 2.000 target in the rejected-target
// texts and the 30 s in the unsettled-pressure text, which comes from pressure_timeout_ms.
QJsonObject shot_configuration() {
    return QJsonObject{{"device_id", "26001"},
                       {"pressure", 2.0},
                       {"pulse_ms", 10},
                       {"auto_capture", true},
                       {"pressure_tolerance", 0.015},
                       {"stabilization_ms", 100},
                       {"pressure_timeout_ms", 30000},
                       {"pre_record", 0.05},
                       {"hit_timeout_ms", 10000},
                       {"ack_timeout_ms", 10000}};
}

// The default bench on the manual clock, and one measurement over its anvil channels whose states
// and signals are recorded.
struct bench {
    // Declared before shot, so it is built first and destroyed after the measurement, which
    // therefore never outlives the model and channels it was given.
    fzm::data_model model;
    // Non-owning pointers into the model's device list; qobject_cast yields null if the default
    // bench puts another type at index 0 or 1.
    fzm::sim::acquisition_unit* unit = nullptr;
    fzm::sim::p307_controller* p307 = nullptr;
    std::unique_ptr<p307_measurement> shot;
    // Filled only by the signal connections below; each entry is shot->state() read when
    // state_changed arrives, not a value carried by the signal.
    QStringList states;
    QStringList failures;
    QList<QJsonObject> captures;

    // The sources default to both anvil channels; refusals passes one path, or the same path
    // twice, to test source checks. Each path goes through model.node() unchecked.
    explicit bench(const QJsonObject& configuration = shot_configuration(),
                   QList<QString> sources = {ref_path, dut_path}) {
        model.build_default_bench();
        unit = qobject_cast<fzm::sim::acquisition_unit*>(model.devices().at(0));
        p307 = qobject_cast<fzm::sim::p307_controller*>(model.devices().at(1));
        QList<QObject*> channels;
        for (const QString& path : sources) {
            channels.append(model.node(path));
        }
        shot = std::make_unique<p307_measurement>(&model, configuration, channels);
        // The measurement is the connection context, so the connections die with it; the bench
        // owns shot, so the captured this is alive whenever a lambda runs.
        QObject::connect(shot.get(), &p307_measurement::state_changed, shot.get(),
                         [this] { states << shot->state(); });
        QObject::connect(shot.get(), &p307_measurement::failed, shot.get(),
                         [this](const QString& error) { failures << error; });
        QObject::connect(shot.get(), &p307_measurement::finished, shot.get(),
                         [this](const QVariant& capture) { captures << capture.toJsonObject(); });
    }
    // Bench time in steps of 10 ms with the event loop between them; stops early when the condition holds.
    bool run(double seconds, const std::function<bool()>& until = {}) const {
        for (int i = 0; i < qRound(seconds * 100); ++i) {
            fzm::sim::clock::advance(0.01);
            QCoreApplication::processEvents();
            if (until && until()) {
                return true;
            }
        }
        return !until;
    }
    // Stops on the first tick after a capture or a failure has been recorded; it returns false if
    // neither came within the simulated span, which the tests verify.
    bool run_to_end(double seconds = 30.0) const {
        return run(seconds, [this] { return !captures.isEmpty() || !failures.isEmpty(); });
    }
    // Names of the controller's recorded writes in their recorded order; stop_and_abort clears the
    // log first so that only later writes count.
    QStringList commands() const {
        QStringList out;
        for (const auto& w : p307->writes()) {
            out << w.name;
        }
        return out;
    }
};

// Largest absolute distance of any sample from the baseline, starting at 0, so an empty or missing
// samples array gives 0. A non-numeric value reads as 0.0 and so counts as a distance of
// |baseline|.
double peak_deviation(const QJsonObject& channel, double baseline) {
    double peak = 0.0;
    for (const QJsonValue& v : channel.value("samples").toArray()) {
        peak = std::max(peak, std::fabs(v.toDouble() - baseline));
    }
    return peak;
}

// An engine that publishes the anvil channels to its scripts as `ref` and `dut`, and a probe that
// looks at the measurement the moment a script has freed it.
class channel_engine final : public fzm::scr::engine {
    Q_OBJECT
public:
    // The model is handed to the base engine and also kept, because init() looks up the channel
    // nodes in it.
    explicit channel_engine(fzm::data_model* model) : model_(model) { set_project_model(model); }
    // A QPointer, so it becomes null once the measurement is deleted; released_by_the_engine reads
    // it after fzm.free and after stop.
    QPointer<p307_measurement> made;
    bool aborted_when_freed = false;

public slots:
    // Called from the script through probe.freed() right after fzm.free(m). It stores true only if
    // the measurement still exists at that moment and is already aborted; if it was deleted
    // already, it stores false.
    void freed() { aborted_when_freed = made && made->aborted(); }

protected:
    // The base init runs first so that qml_engine() and the base globals exist, then ref, dut and
    // probe are added. CppOwnership keeps the JavaScript collector from deleting the model's
    // channel nodes or this engine when their wrappers are collected.
    void init() override {
        fzm::scr::engine::init();
        QJSEngine* js = qml_engine();
        for (const auto& [name, path] : {std::pair{"ref", ref_path}, std::pair{"dut", dut_path}}) {
            QObject* channel = model_->node(path);
            QJSEngine::setObjectOwnership(channel, QJSEngine::CppOwnership);
            js->globalObject().setProperty(QLatin1String(name), js->newQObject(channel));
        }
        QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
        js->globalObject().setProperty(QStringLiteral("probe"), js->newQObject(this));
    }

private:
    fzm::data_model* model_;
};

// The same settings as shot_configuration with the two published channels as sources;
// released_by_the_engine appends its own statements after m.start().
const char* const shot_script = R"(
var m = fzm.create_p307_measurement({device_id: "26001", pressure: 2, pulse_ms: 10, auto_capture: true,
    pressure_tolerance: 0.015, stabilization_ms: 100, pressure_timeout_ms: 30000, pre_record: 0.05,
    hit_timeout_ms: 10000, ack_timeout_ms: 10000, sources: [ref, dut]});
m.start();
)";

}  // namespace

// The measurement object of one impact shot on the simulated bench: its phases and capture, the no-hit
// case, failures, refusals, truncated and non-numeric recordings, and how a stop or a release ends it.
class tst_p307_measurement final : public QObject {
    Q_OBJECT

private slots:
    // Manual mode makes clock::advance the only thing that moves bench time, so every test's
    // timing depends on the ticks it runs and not on wall time.
    void initTestCase() { fzm::sim::clock::set_manual(true); }
    void cleanupTestCase() { fzm::sim::clock::set_manual(false); }

    // One undisturbed shot, from start() through the capture, checking the phase order, the two
    // commands, the sample bookkeeping and the signal content.
    void a_whole_shot() {
        bench b;
        QCOMPARE(b.shot->configuration_version(), 4);
        QVERIFY(b.shot->start());
        // state() already reads stabilizing, yet "stabilizing" first shows up in states after the
        // event loop has run, so that state_changed arrives only after start() has returned.
        QCOMPARE(b.states, QStringList());  // nothing from inside start()
        QCOMPARE(b.shot->state(), QStringLiteral("stabilizing"));
        QVERIFY(b.run_to_end());
        QCOMPARE(b.failures, QStringList());
        QCOMPARE(b.states,
                 (QStringList{"stabilizing", "preparing_recording", "capturing", "processing", "completed"}));
        QCOMPARE(b.commands(), (QStringList{"set_target_pressure", "single_punch"}));

        const QJsonObject c = b.captures.first();
        for (const char* key : {"ok", "auto_capture", "recording_complete", "signal_hit_detected"}) {
            QVERIFY2(c.value(key) == QJsonValue(true), key);
        }
        QVERIFY(!c.contains("incomplete_reason"));
        QCOMPARE(c.value("signal_detected").toArray(), (QJsonArray{true, true}));
        QCOMPARE(c.value("rate").toDouble(), 25600.0);
        const int count = c.value("sample_count").toInt();
        const int request = c.value("request_sample").toInt();
        const int ack = c.value("ack_sample").toInt();
        const int trigger = c.value("signal_trigger_sample").toInt();
        // At the default rate, the pre_record of 0.05 s is 0.05 × 25600 = 1280 samples, so the
        // valve request comes no earlier than a full pre-record into the recording.
        QVERIFY(request >= 1280);
        QVERIFY(ack > request && trigger > ack && trigger < count);
        // 0.35 × 25600 = 8960, so the recording must run at least 0.35 s past the request sample.
        QVERIFY(count >= request + 0.35 * 25600);
        // run_to_end stops on the tick after the capture arrives, so the recorded finish time lies
        // within a few 10 ms ticks of the current simulated clock.
        QVERIFY(std::fabs(c.value("recording_finished_monotonic_ms").toDouble() -
                          fzm::sim::clock::now_ns() / 1e6) < 50.0);
        // The settled reading must lie within the configured tolerance of 0.015 around the 2.0
        // target.
        QVERIFY(std::fabs(c.value("pressure").toDouble() - 2.0) <= 0.015);
        QCOMPARE(c.value("target_pressure").toDouble(), 2.0);
        // Durations and the plotted span as the stored shot gives them to other programs.
        QCOMPARE(c.value("pre_record_duration").toDouble(), request / 25600.0);
        QCOMPARE(c.value("post_ack_duration").toDouble(), (count - ack) / 25600.0);
        QCOMPARE(c.value("duration").toDouble(), count / 25600.0);
        QCOMPARE(c.value("plot_first_sample").toInt(), 0);
        QCOMPARE(c.value("plot_last_sample").toInt(), count - 1);
        const QJsonArray channels = c.value("channels").toArray();
        QCOMPARE(channels.size(), 2);
        QCOMPARE(channels[0].toObject().value("path").toString(), ref_path);
        QCOMPARE(channels[1].toObject().value("path").toString(), dut_path);
        QCOMPARE(channels[0].toObject().value("unit").toString(), QStringLiteral("pC"));
        QCOMPARE(channels[0].toObject().value("samples").toArray().size(), count);
        QCOMPARE(channels[1].toObject().value("samples").toArray().size(), count);
        // REF and DUT took the same blow, each by its sensitivity, on top of its offset.
        const QJsonArray baseline = c.value("baseline").toArray();
        QVERIFY(std::fabs(baseline[0].toDouble() - 0.02) < 0.001);
        QVERIFY(std::fabs(baseline[1].toDouble() + 0.015) < 0.001);
        const double ref_peak = peak_deviation(channels[0].toObject(), baseline[0].toDouble());
        const double dut_peak = peak_deviation(channels[1].toObject(), baseline[1].toDouble());
        QVERIFY(ref_peak > 100.0);
        // The DUT peak must be 0.27 / 0.4 = 0.675 of the REF peak, to within 0.001.
        QVERIFY(std::fabs(dut_peak / ref_peak - 0.27 / 0.4) < 0.001);
        // The trigger is the first of the REF samples that left the noise for good, not a later one.
        const QJsonArray ref = channels[0].toObject().value("samples").toArray();
        // The threshold is ten times the REF noise RMS, but never below 1e-3; an RMS of 0.002
        // would give 0.02.
        const double threshold = std::max(10.0 * c.value("noise_rms").toArray()[0].toDouble(), 1e-3);
        const auto beyond = [&](int k) {
            return std::fabs(ref[k].toDouble() - baseline[0].toDouble()) > threshold;
        };
        // trigger - 1 is a valid index, because trigger > ack > request ≥ 1280 was checked above.
        QVERIFY(beyond(trigger) && beyond(trigger + 1) && beyond(trigger + 2));
        QVERIFY(!beyond(trigger - 1));
        QCOMPARE(b.shot->state(), QStringLiteral("completed"));

        // Done: however long the bench runs on, the machine gets nothing more.
        b.run(5.0);
        // The two commands are still set_target_pressure and single_punch.
        QCOMPARE(b.commands().size(), 2);
    }

    // Rate 0.0 means the unit keeps its default rate. The second row lengthens the hit timeout to
    // 300 s and slows the unit to 1000 Hz, so the 60 s buffer fills first.
    void no_hit_finishes_incomplete_data() {
        QTest::addColumn<int>("hit_timeout_ms");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("reason");
        QTest::newRow("hit timeout") << 500 << 0.0 << QStringLiteral("Тайм-аут ожидания удара 0.5 с истёк");
        // The buffer holds the pre-record and 60 s more; a slow unit keeps it small.
        QTest::newRow("buffer full before the hit timeout")
            << 300000 << 1000.0
            << QStringLiteral("Буфер записи REF/DUT на 60 с заполнен раньше тайм-аута ожидания удара");
    }

    // No blow within the time: the recording finishes, not complete, with the reason.
    void no_hit_finishes_incomplete() {
        QFETCH(int, hit_timeout_ms);
        QFETCH(double, rate);
        QFETCH(QString, reason);
        QJsonObject configuration = shot_configuration();
        configuration["hit_timeout_ms"] = hit_timeout_ms;
        bench b(configuration);
        if (rate > 0.0) {
            QVERIFY(b.unit->set_rate(rate));
        }
        // The fault is set before start(), so the shot settles and pulses but the simulated
        // machine never strikes.
        b.p307->set_fault(fault::no_hit);
        QVERIFY(b.shot->start());
        // 90 s covers the settling, the pre-record and the 60 s buffer of the second row, and
        // stays well under its 300 s hit timeout.
        QVERIFY(b.run_to_end(90.0));
        QCOMPARE(b.failures, QStringList());
        const QJsonObject c = b.captures.first();
        QCOMPARE(c.value("ok"), QJsonValue(false));
        QCOMPARE(c.value("recording_complete"), QJsonValue(false));
        QCOMPARE(c.value("signal_hit_detected"), QJsonValue(false));
        // The per-channel signal_detected array, [true, true] in a whole shot, is left out
        // entirely when no hit was seen.
        QVERIFY(!c.contains("signal_detected"));
        QCOMPARE(c.value("incomplete_reason").toString(), reason);
        // Even an incomplete capture keeps each channel's sample array the same length as
        // sample_count.
        QCOMPARE(c.value("channels").toArray()[0].toObject().value("samples").toArray().size(),
                 c.value("sample_count").toInt());
    }

    // The fault is stored as int because it is a test column. A when of "start" means the fault is
    // set before start(); any other value is the state name at which it is injected.
    void failures_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("error");
        QTest::newRow("link lost") << int(fault::link_lost) << "stabilizing"
                                   << "Потеряна связь с P307";
        QTest::newRow("stale status") << int(fault::stale_status) << "stabilizing"
                                      << "Нет свежих данных от P307";
        QTest::newRow("rejected target") << int(fault::rejected_commands) << "start"
                                         << "P307 отклонил задание давления 2.000 атм";
        QTest::newRow("target never confirmed") << int(fault::no_acknowledgement) << "start"
                                                << "P307 не подтвердил задание давления 2.000 атм";
        QTest::newRow("pressure never settles") << int(fault::unsettled_pressure) << "start"
                                                << "Давление 2.000 атм не установилось за 30 с";
        // Set at preparing_recording, the same no_acknowledgement and rejected_commands faults
        // give the valve-pulse messages instead of the pressure-target ones.
        QTest::newRow("valve pulse never confirmed")
            << int(fault::no_acknowledgement) << "preparing_recording"
            << "P307 не подтвердил импульс клапана";
        QTest::newRow("valve pulse rejected") << int(fault::rejected_commands) << "preparing_recording"
                                              << "P307 отклонил импульс клапана";
        // Here the shot still fails rather than delivering an incomplete capture; in
        // controller_lost_after_the_blow the same fault comes only after blows() reaches 1.
        QTest::newRow("link lost before the valve pulse is taken") << int(fault::link_lost) << "capturing"
                                                                   << "Потеряна связь с P307";
    }
    // A fault of the machine ends the shot with failed(error) and nothing more is sent.
    void failures() {
        QFETCH(int, which);
        QFETCH(QString, when);
        QFETCH(QString, error);
        bench b;
        if (when == QLatin1String("start")) {
            b.p307->set_fault(static_cast<fault>(which));
        }
        QVERIFY(b.shot->start());
        if (when != QLatin1String("start")) {
            // Waits until the shot reaches the named state, and fails the test if that takes more
            // than 30 s.
            QVERIFY(b.run(30.0, [&b, &when] { return b.shot->state() == when; }));
            b.p307->set_fault(static_cast<fault>(which));
        }
        // 40 s leaves room for the 30 s pressure timeout of the unsettled-pressure row.
        QVERIFY(b.run_to_end(40.0));
        QCOMPARE(b.failures, QStringList{error});
        QCOMPARE(b.shot->error(), error);
        QCOMPARE(b.shot->state(), QStringLiteral("failed"));
        QVERIFY(b.captures.isEmpty());
        // The write count is snapshotted after the failure; 3 more seconds must add no write.
        const int sent = b.p307->writes().size();
        b.run(3.0);
        QCOMPARE(b.p307->writes().size(), sent);
    }

    // An empty key changes only the sources. "link" is no configuration key: it makes the test set
    // the link_lost fault instead.
    void refusals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("error");
        const QStringList both{ref_path, dut_path};
        QTest::newRow("unknown controller")
            << "device_id" << QJsonValue("99") << both << "P307 99 отсутствует в проекте";
        QTest::newRow("pressure above 6")
            << "pressure" << QJsonValue(7) << both << "Недопустимое давление удара";
        QTest::newRow("manual recording") << "auto_capture" << QJsonValue(false) << both
                                          << "Поддерживается только автоматическая запись удара";
        QTest::newRow("one channel") << "" << QJsonValue() << QStringList{ref_path}
                                     << "Не выбраны каналы REF и DUT";
        QTest::newRow("one channel twice") << "" << QJsonValue() << QStringList{ref_path, ref_path}
                                           << "REF и DUT должны быть разными каналами одного АЦП";
        QTest::newRow("no link") << "link" << QJsonValue() << both << "Нет связи с P307";
    }
    // A shot that cannot begin: start() is false with the reason, and the machine gets nothing.
    void refusals() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QStringList, sources);
        QFETCH(QString, error);
        QJsonObject configuration = shot_configuration();
        if (!key.isEmpty() && key != QLatin1String("link")) {
            configuration[key] = value;
        }
        bench b(configuration, sources);
        if (key == QLatin1String("link")) {
            b.p307->set_fault(fault::link_lost);
        }
        // The refusal is synchronous: start() returns false with error() set, and a further second
        // of bench time brings no write and no signal.
        QVERIFY(!b.shot->start());
        QCOMPARE(b.shot->error(), error);
        b.run(1.0);
        QVERIFY(b.p307->writes().isEmpty());
        QVERIFY(b.states.isEmpty() && b.failures.isEmpty() && b.captures.isEmpty());
    }

    // The rows place the accepted ranges: pressure 0 to 6 inclusive, a whole pulse of 1 to 60000
    // ms, and pre_record 0 to 60 s. Zero settling is accepted; zero tolerance is refused.
    void configuration_limits_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("error");  // empty: the shot starts
        const QString pressure = QStringLiteral("Недопустимое давление удара");
        const QString pulse = QStringLiteral("Недопустимая длительность импульса клапана");
        const QString shot = QStringLiteral("Недопустимые параметры удара");
        QTest::newRow("pressure 6") << "pressure" << 6.0 << "";
        QTest::newRow("pressure just above 6") << "pressure" << 6.001 << pressure;
        QTest::newRow("pressure 0") << "pressure" << 0.0 << "";
        QTest::newRow("pressure below 0") << "pressure" << -0.001 << pressure;
        QTest::newRow("pulse 1 ms") << "pulse_ms" << 1.0 << "";
        QTest::newRow("pulse 0 ms") << "pulse_ms" << 0.0 << pulse;
        QTest::newRow("pulse 60000 ms") << "pulse_ms" << 60000.0 << "";
        QTest::newRow("pulse 60001 ms") << "pulse_ms" << 60001.0 << pulse;
        QTest::newRow("pulse of a fraction") << "pulse_ms" << 10.5 << pulse;
        QTest::newRow("pre-record 60 s") << "pre_record" << 60.0 << "";
        QTest::newRow("pre-record past 60 s") << "pre_record" << 60.001 << shot;
        QTest::newRow("pre-record 0") << "pre_record" << 0.0 << "";
        QTest::newRow("settling 0") << "stabilization_ms" << 0.0 << "";
        QTest::newRow("no tolerance") << "pressure_tolerance" << 0.0 << shot;
    }
    // Values at the ends of their ranges start the shot; one step past is refused with the reason.
    void configuration_limits() {
        QFETCH(QString, key);
        QFETCH(double, value);
        QFETCH(QString, error);
        QJsonObject configuration = shot_configuration();
        // Every value goes in as a double, so a pulse of 1.0 must count as a whole number of ms,
        // while 10.5 is refused.
        configuration[key] = value;
        bench b(configuration);
        QCOMPARE(b.shot->start(), error.isEmpty());
        QCOMPARE(b.shot->error(), error);
        // An accepted shot has sent set_target_pressure by the time start() returns; a refused one
        // has sent nothing.
        QCOMPARE(b.commands(), error.isEmpty() ? QStringList{"set_target_pressure"} : QStringList());
        b.shot->abort();
    }

    // A reading as far from the target as the tolerance allows is settled, and the capture gives the
    // pressure the machine read at the valve pulse, which the result table shows, beside the target.
    void pressure_at_the_edge_of_the_tolerance() {
        QJsonObject configuration = shot_configuration();
        configuration["pressure_tolerance"] = 0.5;
        bench b(configuration);
        // The controller reads 2.5, exactly target plus tolerance (|2.5 − 2.0| = 0.5), so the
        // tolerance bound is inclusive.
        b.p307->set_automation("pressure", 2.5);
        QVERIFY(b.shot->start());
        QVERIFY(b.run_to_end());
        QCOMPARE(b.failures, QStringList());
        const QJsonObject c = b.captures.first();
        QCOMPARE(c.value("pressure").toDouble(), 2.5);
        QCOMPARE(c.value("target_pressure").toDouble(), 2.0);
        QCOMPARE(c.value("pressure_tolerance").toDouble(), 0.5);
    }

    // Status that goes stale for less than a second is waited out; the shot goes on as usual.
    void a_brief_stale_status_is_waited_out() {
        bench b;
        QVERIFY(b.shot->start());
        QVERIFY(b.run(0.2));
        // The fault begins 0.2 s in, while the shot is stabilizing. The failures test sets the
        // same fault at that state without clearing it, and the shot fails there.
        b.p307->set_fault(fault::stale_status);
        QVERIFY(b.run(0.9));
        b.p307->set_fault(fault::stale_status, false);
        QVERIFY(b.run_to_end());
        QCOMPARE(b.failures, QStringList());
        QCOMPARE(b.captures.first().value("recording_complete"), QJsonValue(true));
    }

    // The acquisition loses its buffer during the recording: the shot finishes incomplete with what it has.
    void truncated_recording() {
        bench b;
        QVERIFY(b.shot->start());
        // Waits for the blow, then 50 ms more, so the buffer is lost after the hit and before the
        // recording would have completed.
        QVERIFY(b.run(30.0, [&b] { return b.p307->blows() == 1; }));
        b.run(0.05);
        b.unit->lose_buffer();
        QVERIFY(b.run_to_end());
        const QJsonObject c = b.captures.first();
        QCOMPARE(c.value("recording_complete"), QJsonValue(false));
        QCOMPARE(c.value("ok"), QJsonValue(false));
        QCOMPARE(c.value("incomplete_reason").toString(),
                 QStringLiteral("Запись прервана: потеря данных АЦП"));
        const int count = c.value("sample_count").toInt();
        // The count lies past the request but short of the request + 8960 samples (0.35 s at 25600
        // Hz) that a complete recording reaches.
        QVERIFY(count > c.value("request_sample").toInt() &&
                count < c.value("request_sample").toInt() + 0.35 * 25600);
        QCOMPARE(c.value("channels").toArray()[1].toObject().value("samples").toArray().size(), count);
    }

    void acquisition_changed_while_the_pressure_settles_data() {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("unit stopped") << true;
        QTest::newRow("rate doubled") << false;
    }
    // The unit stops or takes another rate before the recording begins: a stopped unit ends the shot with
    // the reason instead of leaving it waiting for its pre-record, and a new rate is the rate recorded.
    void acquisition_changed_while_the_pressure_settles() {
        QFETCH(bool, stopped);
        bench b;
        QVERIFY(b.shot->start());
        // One second in, the pressure has not yet settled, so the change lands before the
        // recording begins.
        QVERIFY(b.run(1.0));
        QCOMPARE(b.shot->state(), QStringLiteral("stabilizing"));
        if (stopped) {
            b.unit->stop();
        } else {
            QVERIFY(b.unit->set_rate(51200.0));
        }
        QVERIFY(b.run_to_end());
        if (stopped) {
            QCOMPARE(
                b.failures,
                QStringList{QStringLiteral("Запись REF/DUT прервана до импульса клапана: АЦП остановлен")});
            // A stopped unit ends the shot before any valve command, so only the pressure target
            // was sent.
            QCOMPARE(b.commands(), QStringList{"set_target_pressure"});
            return;
        }
        QCOMPARE(b.failures, QStringList());
        const QJsonObject c = b.captures.first();
        QCOMPARE(c.value("recording_complete"), QJsonValue(true));
        QCOMPARE(c.value("rate").toDouble(), 51200.0);
        QVERIFY(c.value("request_sample").toInt() >= 2560);  // 0.05 s of pre-record at the new rate
    }

    void controller_lost_after_the_blow_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link lost") << int(fault::link_lost) << "Потеряна связь с P307";
        QTest::newRow("stale status") << int(fault::stale_status) << "Нет свежих данных от P307";
    }
    // The machine has struck when the controller drops out: the blow is in the acquisition, so the
    // recording runs on until it has died away and is delivered, not complete, with the reason.
    void controller_lost_after_the_blow() {
        QFETCH(int, which);
        QFETCH(QString, reason);
        bench b;
        QVERIFY(b.shot->start());
        // The fault comes just after the first blow is registered; the capture must still run at
        // least 0.1 × 25600 = 2560 samples past the trigger.
        QVERIFY(b.run(30.0, [&b] { return b.p307->blows() == 1; }));
        b.p307->set_fault(static_cast<fault>(which));
        QVERIFY(b.run_to_end());
        QCOMPARE(b.failures, QStringList());
        const QJsonObject c = b.captures.first();
        QCOMPARE(c.value("ok"), QJsonValue(false));
        QCOMPARE(c.value("recording_complete"), QJsonValue(false));
        QCOMPARE(c.value("incomplete_reason").toString(), reason);
        QCOMPARE(c.value("signal_hit_detected"), QJsonValue(true));
        const int count = c.value("sample_count").toInt();
        QVERIFY(count >= c.value("signal_trigger_sample").toInt() + 0.1 * 25600);
        const QJsonArray channels = c.value("channels").toArray();
        QCOMPARE(channels[1].toObject().value("samples").toArray().size(), count);
        const QJsonArray baseline = c.value("baseline").toArray();
        QVERIFY(peak_deviation(channels[0].toObject(), baseline[0].toDouble()) > 100.0);
        // After delivery no further write is sent, even over 3 more seconds.
        const int sent = b.p307->writes().size();
        b.run(3.0);
        QCOMPARE(b.p307->writes().size(), sent);
    }

    // A sample the acquisition could not take reaches the capture as no number; the recording stays whole.
    void a_nan_sample_is_delivered() {
        bench b;
        QVERIFY(b.shot->start());
        QVERIFY(b.run(30.0, [&b] { return b.shot->state() == QLatin1String("capturing"); }));
        // ai3 is the DUT channel, which is index 1 in the capture's channels.
        b.unit->sim_channel("ai3")->inject_nan_next(3);
        QVERIFY(b.run_to_end());
        const QJsonObject c = b.captures.first();
        QCOMPARE(c.value("recording_complete"), QJsonValue(true));
        int not_numbers = 0;
        // A sample counts if it is either a non-double JSON value or a NaN double, so the check
        // holds however NaN is carried in the JSON.
        for (const QJsonValue& v : c.value("channels").toArray()[1].toObject().value("samples").toArray()) {
            not_numbers += (!v.isDouble() || std::isnan(v.toDouble())) ? 1 : 0;
        }
        QCOMPARE(not_numbers, 3);
    }

    // Each row stops or aborts the shot at one of the two phases that come before the valve pulse.
    void stop_and_abort_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("when");
        QTest::newRow("stop of the installation while the pressure rises") << "stop"
                                                                           << "stabilizing";
        QTest::newRow("stop of the installation before the pulse") << "stop"
                                                                   << "preparing_recording";
        QTest::newRow("abort while the pressure rises") << "abort"
                                                        << "stabilizing";
        QTest::newRow("abort during the pre-record") << "abort"
                                                     << "preparing_recording";
    }
    // A stop of the installation or an abort ends a live shot before any further pressure or valve
    // command; a stop reports the failure later, an abort says nothing more.
    void stop_and_abort() {
        QFETCH(QString, how);
        QFETCH(QString, when);
        bench b;
        QVERIFY(b.shot->start());
        QVERIFY(b.run(30.0, [&b, &when] { return b.shot->state() == when; }));
        // The log is cleared so that only writes made after the stop or abort are compared.
        b.p307->clear_writes();
        if (how == QLatin1String("stop")) {
            // The stop goes through the controller's own set(), so it is itself recorded as the
            // write stop_installation.
            QVERIFY(b.p307->set("stop_installation", true));
        } else {
            b.shot->abort();
            QVERIFY(b.shot->aborted());
        }
        // Snapshot of the states so far; a stop may add only "failed" to it and an abort nothing.
        const QStringList states = b.states;
        b.run(20.0);
        QCOMPARE(b.commands(),
                 how == QLatin1String("stop") ? QStringList{"stop_installation"} : QStringList());
        QCOMPARE(b.p307->blows(), 0);
        QVERIFY(b.captures.isEmpty());
        if (how == QLatin1String("stop")) {
            QCOMPARE(b.failures, QStringList{"Опыт прерван: установка остановлена"});
            QCOMPARE(b.states, states + QStringList{"failed"});
        } else {
            QVERIFY(b.failures.isEmpty());
            QCOMPARE(b.states, states);
        }
    }

    // The first script refuses on the unknown device "99" and logs the error; the second creates a
    // measurement but never starts it.
    void a_shot_that_never_began_holds_no_run_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("start refused") << QStringLiteral(
            "var m = fzm.create_p307_measurement({device_id: '99', pressure: 2, auto_capture: true,"
            " sources: [ref, dut]});\n"
            "if (!m.start()) fzm.log.error('probe', m.error);");
        QTest::newRow("never started") << QStringLiteral(
            "var m = fzm.create_p307_measurement({device_id: '26001', pressure: 2, auto_capture: true,"
            " sources: [ref, dut]});");
    }
    // A script that handles a refused shot and returns ends its run: no signal of the shot will come.
    void a_shot_that_never_began_holds_no_run() {
        QFETCH(QString, script);
        fzm::data_model model;
        model.build_default_bench();
        channel_engine engine(&model);
        // Without this factory, fzm.create_p307_measurement in the script would have no way to
        // build a measurement.
        engine.set_own_p307_measurement_factory(&fzm::scr::make_p307_measurement);
        QSignalSpy stopped(&engine, &fzm::scr::engine::stoped);
        QSignalSpy errors(&engine, &fzm::scr::engine::error_occured);
        QVERIFY(engine.evaluate(script));
        // Waits up to 5000 ms of wall time; stopped must come without a further call, because a
        // shot that never began keeps the run from staying alive.
        QVERIFY(stopped.wait(5000));
        QCOMPARE(errors.count(), 0);
        QVERIFY(!engine.running());
    }

    void released_by_the_engine_data() {
        QTest::addColumn<bool>("by_free");
        QTest::newRow("fzm.free") << true;
        QTest::newRow("end of the run") << false;
    }
    // The engine tells a measurement it releases to stop at once, before its deferred deletion.
    void released_by_the_engine() {
        QFETCH(bool, by_free);
        fzm::data_model model;
        model.build_default_bench();
        auto* p307 = qobject_cast<fzm::sim::p307_controller*>(model.devices().at(1));
        channel_engine engine(&model);
        // Wraps the standard factory and keeps the result in the QPointer made; the static_cast
        // assumes the standard factory returns a p307_measurement.
        engine.set_own_p307_measurement_factory([&engine](const QJSValue& c, fzm::scr::engine& owner) {
            auto* made = static_cast<p307_measurement*>(fzm::scr::make_p307_measurement(c, owner));
            engine.made = made;
            return made;
        });
        QVERIFY(engine.evaluate(
            QString::fromLatin1(shot_script) +
            (by_free ? "fzm.free(m); probe.freed(); fzm.set_timeout(60000, function () {});" : "")));
        // After fzm.free, made may already be null, so only the end-of-run row requires it to
        // exist here.
        QVERIFY(engine.made || by_free);
        if (by_free) {
            QVERIFY(engine.aborted_when_freed);
        } else {
            QVERIFY(engine.made && !engine.made->aborted());
            // stop() releases the measurement: it is aborted at once, while its deletion is still
            // pending.
            engine.stop();
            QVERIFY(engine.made && engine.made->aborted());  // still there, already inert
        }
        // set_target_pressure was already sent by m.start(), so the log is cleared before checking
        // that nothing follows.
        p307->clear_writes();
        // 1500 ticks are 15 s of bench time, long enough for a live shot to have settled and
        // pulsed.
        for (int i = 0; i < 1500; ++i) {
            fzm::sim::clock::advance(0.01);
            QCoreApplication::processEvents();
        }
        QVERIFY(p307->writes().isEmpty());
        QCOMPARE(p307->blows(), 0);
        // Ends the run in the free case, where the 60 s timeout would otherwise still be pending.
        engine.stop();
    }
};

// The moc include is needed because both Q_OBJECT classes are defined in this .cpp file.
FZM_TEST_MAIN_CORE(tst_p307_measurement)
#include "tst_p307_measurement.moc"
