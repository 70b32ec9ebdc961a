/*
 * Tests the impact method script and the impact scenario script. initTestCase loads the method and
 * the JS capture builders into one shared QJSEngine, and the method tests build synthetic captures
 * there and compare the method's JSON result or its thrown message. The scenario tests run the
 * method and scenario texts on a bench_engine whose xq object gives the scenario the real dock and
 * options, fixed configuration records and a result table that files each row back into the engine
 * through keep(). run_series wires the engine's start, stop and error signals to the dock and
 * waits for the stop. The hardware test puts shot_measurement into the static measurement factory
 * and clears the factory afterwards.
 */
#include "impact/dock.h"
#include "resources/resources.h"
#include "sdk/core/data_model.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"
#include "settings/options_view.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <algorithm>
#include <cmath>

namespace {

// Reads a resource or file as UTF-8 text. An empty string means the path could not be opened, and
// initTestCase checks both scripts for this so that later tests never evaluate empty text.
QString resource_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Builders of captures for the method, evaluated beside it.
const char* const capture_builders = R"(
function pulse(count, onset, width, amplitude, base) {
    var y = [];
    for (var k = 0; k < count; ++k) {
        var t = k - onset;
        y.push(base + (t >= 0 && t <= width ? amplitude * Math.sin(Math.PI * t / width) : 0));
    }
    return y;
}
function capture(ref, dut, extra) {
    var c = { auto_capture: true, recording_complete: true, rate: 20000, request_sample: 10,
              ack_sample: 10, sample_count: ref.length,
              channels: [{ unit: "пКл", samples: ref }, { unit: "пКл", samples: dut }] };
    for (var key in extra) c[key] = extra[key];
    return c;
}
var record = { ref_conversion: "charge_pc", reference_pc_per_g: 10, ref_unit: "пКл", dut_unit: "пКл",
               search_start: -0.0005, search_end: 0.01 };
function rec(extra) {
    var r = JSON.parse(JSON.stringify(record));
    for (var key in extra) r[key] = extra[key];
    return r;
}
function run(text) {
    try { return JSON.stringify(eval(text)); } catch (e) { return "throw:" + e.message; }
}
)";

// A script engine whose `fzm.xq` is a small stand-in of the main window's object tree: the real panel
// and options, a configuration with fixed records and a result table that keeps its rows.
class bench_engine final : public fzm::scr::engine {
    Q_OBJECT
    Q_PROPERTY(QJSValue xq READ xq CONSTANT)
public:
    // Keeps the dock and options as raw pointers, so both must outlive the engine and any run on
    // it. records becomes the configuration's records array that the scenario reads.
    bench_engine(impact::dock* dock, settings::view::xq* options, QJsonArray records)
        : dock_(dock), options_(options), records_(std::move(records)) {}

    // The object a script sees as xq. It is an undefined value until init() builds it.
    QJSValue xq() const { return xq_; }
    // The rows and columns the run filed, kept as they were at its last row: the run's engine goes
    // when the run ends.
    QJsonArray rows() const { return rows_; }
    QJsonArray columns() const { return columns_; }
    // Called from the result table's set_values with the JS rows array and the columns. Converting
    // through QVariant takes a snapshot, so later pushes in JS do not reach rows_, and the copy
    // survives the run's engine.
    Q_INVOKABLE void keep(const QJSValue& rows, const QJSValue& columns) {
        rows_ = rows.toVariant().toJsonArray();
        columns_ = columns.toVariant().toJsonArray();
    }

protected:
    // Runs the base setup first, then makes xq in the engine that qml_engine() returns.
    void init() override {
        fzm::scr::engine::init();
        QJSEngine* js = qml_engine();
        // Objects passed to newQObject with no parent and no ownership set fall under JavaScript
        // ownership, and the garbage collector can delete them. The dock and options live on the
        // test's stack, so they are kept under C++ ownership.
        QJSEngine::setObjectOwnership(dock_, QJSEngine::CppOwnership);
        QJSEngine::setObjectOwnership(options_, QJSEngine::CppOwnership);
        // The factory closes over rows and owner. Each set_values call appends {id, values},
        // mirrors rows and the current columns into keep(), and adds the id to records so that the
        // next capture number counts past it. It then recomputes the summary from values[9] with
        // impact_statistics, which must already be defined in the run's engine; run_series ensures
        // this by loading method.js first. impact_series 3 is the series id the demonstration test
        // finds in the stored record.
        const QJSValue make = js->evaluate(R"((function (p307, options, records, owner) {
            var rows = [];
            var result = {
                impact_series: 3,
                impact_signature: { subject: { model: "A-1" } },
                records: [{ id: 1 }, { id: 2 }, { id: 5 }],
                columns: [],
                impact_summary: { error: "" },
                set_values: function (id, values) {
                    rows.push({ id: id, values: values });
                    owner.keep(rows, this.columns);
                    this.records.push({ id: id });
                    var s = impact_statistics(rows.map(function (r) { return r.values[9]; }));
                    this.impact_summary = { mean: s.mean, sd: s.sd, error: "" };
                }
            };
            return {
                options: options,
                mode: { impact: 3 },
                p307: p307,
                config: { records: records, validate_impact_record: function () { return []; } },
                result: result,
                analog_input: function () { return null; }
            };
        }))");
        // Arguments follow the factory's parameter order: the dock as p307, then the options, the
        // records converted to a JS array, and this engine as owner for keep().
        xq_ = make.call({js->newQObject(dock_), js->newQObject(options_), js->toScriptValue(records_),
                         js->newQObject(this)});
    }

private:
    impact::dock* dock_;
    settings::view::xq* options_;
    QJsonArray records_;
    QJSValue xq_;
    // Copies of the last rows and columns that keep() received. They stay empty when no row is
    // filed, as in the incomplete hardware shot test.
    QJsonArray rows_;
    QJsonArray columns_;
};

// A measurement object of the kind the SDK makes for one hardware shot; start() delivers a prepared
// capture from the event loop.
class shot_measurement final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int configuration_version READ configuration_version CONSTANT)
    Q_PROPERTY(QString state READ state NOTIFY state_changed)
    Q_PROPERTY(QString error READ error CONSTANT)
public:
    // The capture is handed out unchanged by finished, whatever configuration the factory
    // received.
    explicit shot_measurement(QJsonObject capture) : capture_(std::move(capture)) {}
    int configuration_version() const { return 4; }
    QString state() const { return state_; }
    // Always empty. Nothing in this class emits failed, so the measurement never reports a
    // failure.
    QString error() const { return {}; }

public slots:
    // Returns true at once and defers the work with a zero-delay single shot, so the caller sees
    // start() return before state_changed and finished arrive from the event loop. The state moves
    // from "stabilizing" to "capturing" right before the capture is delivered. The timer's context
    // is this, so a deleted measurement never fires.
    bool start() {
        QTimer::singleShot(0, this, [this] {
            state_ = QStringLiteral("capturing");
            emit state_changed();
            emit finished(capture_);
        });
        return true;
    }

signals:
    void state_changed();
    void failed(const QString& error);
    void finished(const QJsonObject& capture);

private:
    QJsonObject capture_;
    // The state reported until start's deferred lambda runs.
    QString state_ = QStringLiteral("stabilizing");
};

// A single configuration record with id 5 and row 1 that takes its repeats from the argument; the
// scenario tests adjust copies of it. nexus_ref 1.25, nexus_dut 0.8 and reference_pc_per_g 10
// reappear as row values 17, 18 and 19. pre_record 0.05 s at demo_rate 20000 gives the request
// sample 1000 that the demonstration test expects.
QJsonObject demo_record(int repeats) {
    return QJsonObject{{"id", 5},
                       {"row_number", 1},
                       {"repeats", repeats},
                       {"spacer_mm", 1.5},
                       {"pressure", 2.0},
                       {"pulse_ms", 10},
                       {"pause", 0},
                       {"pre_record", 0.05},
                       {"hit_timeout", 1},
                       {"ref", "demo:REF"},
                       {"dut", "demo:DUT"},
                       {"ref_source_unit", "пКл"},
                       {"dut_source_unit", "пКл"},
                       {"ref_unit", "пКл"},
                       {"dut_unit", "пКл"},
                       {"ref_conversion", "charge_pc"},
                       {"nexus_ref", 1.25},
                       {"nexus_dut", 0.8},
                       {"reference_pc_per_g", 10},
                       {"demo_rate", 20000}};
}

}  // namespace

// The embedded impact method and the demonstration path of the embedded scenario.
class tst_impact_scripts final : public QObject {
    Q_OBJECT

    QJSEngine js_;

    // Calls the JS run helper from capture_builders, which evals the expression and returns its
    // JSON text, or "throw:" followed by the error message.
    QString run(const QString& expression) {
        return js_.globalObject().property("run").call({QJSValue(expression)}).toString();
    }
    // A thrown message is not valid JSON, so this yields an empty object. The tests check isEmpty
    // and then print run()'s text to show the error.
    QJsonObject run_object(const QString& expression) {
        const QString text = run(expression);
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }

    // Runs the embedded method, then extra, then the scenario on engine to the run's end, the dock
    // following the run as the main window has it do; false when the run did not end in time. errors
    // gets the text of each error that the run reported.
    static bool run_series(bench_engine& engine, impact::dock& dock, QStringList& errors, int timeout_ms,
                           const QString& extra = QString()) {
        // Mirrors the engine's run state into the dock. a_stale_run_does_nothing shows that
        // clearing the dock's flag keeps a run from storing more, so this wiring must be in place
        // before evaluate.
        connect(&engine, &fzm::scr::engine::started, &dock, [&dock] { dock.set_running(true); });
        connect(&engine, &fzm::scr::engine::stoped, &dock, [&dock] { dock.set_running(false); });
        connect(&engine, &fzm::scr::engine::error_occured, &dock,
                [&errors](const QJSValue& error) { errors.append(error.toString()); });
        // The spy is made before evaluate so that a stop emitted during evaluate itself is
        // counted. wait() only returns on a later emission, which is why the count is checked
        // first.
        QSignalSpy stopped(&engine, &fzm::scr::engine::stoped);
        // The "\n;\n" between texts keeps a script that ends without a semicolon, or in a line
        // comment, from merging with the next script's first statement.
        QString text = resource_text(":/impact/method.js") + "\n;\n";
        if (!extra.isEmpty()) {
            text += extra + "\n;\n";
        }
        // The order matters. method.js first defines impact_method and impact_statistics, extra
        // can then wrap them, and the scenario runs last. The result is false on a failed evaluate
        // or a timeout.
        return engine.evaluate(text + resource_text(":/impact/scenario.js")) &&
               (stopped.count() > 0 || stopped.wait(timeout_ms));
    }

private slots:
    // Prepares the shared js_ engine for the method tests. The method is loaded once and the
    // capture builders after it, so every test row shares these globals.
    void initTestCase() {
        resources::init();
        const QString method = resource_text(":/impact/method.js");
        QVERIFY(!method.isEmpty());
        QVERIFY(!resource_text(":/impact/scenario.js").isEmpty());
        // The launch checks of the main window find both functions.
        QVERIFY(method.contains(QRegularExpression("\\bfunction\\s+impact_method\\s*\\(")));
        QVERIFY(method.contains(QRegularExpression("\\bfunction\\s+impact_statistics\\s*\\(")));
        // A syntax error makes evaluate return an error value instead of throwing, so it must be
        // checked here.
        const QJSValue loaded = js_.evaluate(method);
        QVERIFY2(!loaded.isError(), qPrintable(loaded.toString()));
        // Loaded after the method, so that run() can call impact_method and impact_statistics.
        QVERIFY(!js_.evaluate(QString::fromUtf8(capture_builders)).isError());
    }

    // Each test's documents folder, and so its capture folder, is its own: a capture number continues
    // past the files its folder already holds.
    void init() {
        // The scratch folder is named after the current test function, for example
        // scenario_runs_a_demonstration_series_home. The data rows of one test share it.
        qputenv("HOME", fzm::test::scratch_dir(QString::fromLatin1(QTest::currentTestFunction()) +
                                               QStringLiteral("_home"))
                            .toLocal8Bit());
    }

    // The expected values follow a population standard deviation and deviations in percent of the
    // mean. For [1, 2, 3] the mean is 2 and sd = sqrt((1 + 0 + 1) / 3) ≈ 0.8165, and 1 deviates by
    // (1 - 2) / 2 · 100 = -50 %. [-1, 1] gives sd 1 and a zero mean, so its percentages are null.
    void statistics_data() {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three") << "[1, 2, 3]"
                               << R"({"mean":2,"sd":0.816496580927726,"deviations":[-50,0,50]})";
        QTest::newRow("one") << "[1.25]"
                             << R"({"mean":1.25,"sd":0,"deviations":[0]})";
        QTest::newRow("empty") << "[]"
                               << R"({"mean":null,"sd":null,"deviations":[]})";
        QTest::newRow("zero mean") << "[-1, 1]"
                                   << R"({"mean":0,"sd":1,"deviations":[null,null]})";
        // Non-finite and non-number entries, a numeric string included, all refuse with the same
        // message.
        QTest::newRow("not finite") << "[1, NaN]"
                                    << "throw:Некорректная чувствительность в результатах";
        QTest::newRow("infinite") << "[Infinity]"
                                  << "throw:Некорректная чувствительность в результатах";
        QTest::newRow("text") << "[1, \"2\"]"
                              << "throw:Некорректная чувствительность в результатах";
    }

    void statistics() {
        QFETCH(QString, values);
        QFETCH(QString, expected);
        // values is inserted as raw JS source, so each row's text must be a valid array literal.
        const QString got = run("impact_statistics(" + values + ")");
        // Refusals are compared as whole strings, message included.
        if (expected.startsWith("throw:")) {
            QCOMPARE(got, expected);
            return;
        }
        const QJsonObject a = QJsonDocument::fromJson(got.toUtf8()).object();
        const QJsonObject b = QJsonDocument::fromJson(expected.toUtf8()).object();
        // The key sets must match exactly, so an extra field in the result fails the test.
        QCOMPARE(a.keys(), b.keys());
        for (const QString& key : {QStringLiteral("mean"), QStringLiteral("sd")}) {
            QCOMPARE(a.value(key).isNull(), b.value(key).isNull());
            QVERIFY2(std::abs(a.value(key).toDouble() - b.value(key).toDouble()) < 1e-12, qPrintable(key));
        }
        const QJsonArray da = a.value("deviations").toArray();
        const QJsonArray db = b.value("deviations").toArray();
        QCOMPARE(da.size(), db.size());
        for (qsizetype i = 0; i < da.size(); ++i) {
            // The per-entry null check matters for the zero-mean row, whose deviations are null
            // rather than 0.
            QCOMPARE(da[i].isNull(), db[i].isNull());
            QVERIFY(std::abs(da[i].toDouble() - db[i].toDouble()) < 1e-9);
        }
    }

    // With reference_pc_per_g 10 from rec(), the 2500 pC REF peak gives 250 g, and 250 · 9.8 =
    // 2450 in acceleration. The DUT magnitude 300 divided by that gives the sensitivity 300 /
    // 2450. Peak sample 25 is onset 15 plus half of width 20.
    void method_marks_a_half_sine() {
        // REF 2500 pC peak on a 0.02 baseline, DUT a negative pulse below a -0.015 baseline.
        const QJsonObject r = run_object(
            "impact_method(capture(pulse(60, 15, 20, 2500, 0.02), pulse(60, 15, 20, -300, -0.015), {}), "
            "rec({}))");
        // Repeats the same call through run() only to print the thrown text when the result is not
        // an object.
        QVERIFY2(!r.isEmpty(), qPrintable(run("impact_method(capture(pulse(60,15,20,2500,0.02),"
                                              "pulse(60,15,20,-300,-0.015),{}),rec({}))")));
        QCOMPARE(r.value("output_unit").toString(), QStringLiteral("пКл"));
        QVERIFY(std::abs(r.value("acceleration_g").toDouble() - 250.0) < 1e-9);
        QVERIFY(std::abs(r.value("acceleration").toDouble() - 2450.0) < 1e-9);
        QVERIFY(std::abs(r.value("amplitude").toDouble() - 300.0) < 1e-9);
        QVERIFY(std::abs(r.value("sensitivity").toDouble() - 300.0 / 2450.0) < 1e-12);
        const QJsonArray markers = r.value("pulse_markers").toArray();
        QCOMPARE(markers.size(), 2);
        const QJsonObject ref = markers[0].toObject();
        QCOMPARE(ref.value("peak_sample").toInt(), 25);
        QVERIFY(std::abs(ref.value("baseline").toDouble() - 0.02) < 1e-12);
        // The crossing level sits 10 % of the peak away from the baseline: 0.02 + 2500 · 0.1.
        QVERIFY(std::abs(ref.value("crossing_level").toDouble() - (0.02 + 250.0)) < 1e-9);
        // sin(pi t / 20) crosses 0.1 between t = 0 and 1 (rising) and t = 19 and 20 (falling).
        const double start = ref.value("start_sample").toDouble();
        const double end = ref.value("end_sample").toDouble();
        QVERIFY(start > 15 && start < 16);
        QVERIFY(end > 34 && end < 35);
        // duration is in milliseconds: the samples between the crossings, divided by rate 20000,
        // times 1000.
        QVERIFY(std::abs(ref.value("duration").toDouble() * 20000 / 1000 - (end - start)) < 1e-9);
        QVERIFY(std::abs(r.value("ref_duration_ms").toDouble() - ref.value("duration").toDouble()) < 1e-12);

        const QJsonObject dut = markers[1].toObject();
        QVERIFY(std::abs(dut.value("peak").toDouble() - 300.0) < 1e-9);
        // For the negative DUT pulse the level lies below the baseline, at -0.015 - 300 · 0.1.
        // peak holds the magnitude, while peak_value keeps the sign.
        QVERIFY(std::abs(dut.value("crossing_level").toDouble() - (-0.015 - 30.0)) < 1e-9);
        QVERIFY(dut.value("peak_value").toDouble() < 0);
    }

    // The 10% crossings lie on the straight line between the samples either side, worked out by hand; the
    // DUT pulse is always 0, 10, 10, 0 after the baseline: crossings at 3.1 and 5.9, 2.8 samples apart.
    void method_times_the_pulse_between_samples_data() {
        QTest::addColumn<QString>("ref");
        // rate is the sampling rate in Hz, so a duration in ms is samples · 1000 / rate. For
        // example, 5 + 11/21 samples at 20 kHz is (5 + 11/21) / 20 ms.
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("duration_ms");
        // Threshold 1: up from 0 to 3 crosses a third of the way, down from 4 to 0.5 six sevenths.
        QTest::newRow("uneven steps") << "[0, 0, 0, 0, 3, 6, 10, 8, 4, 0.5, 0, 0]" << 20000.0 << 3 + 1.0 / 3
                                      << 8 + 6.0 / 7 << (5 + 11.0 / 21) / 20;
        // Baseline 0.5 and a negative pulse of 20: threshold 2, reached exactly at sample 5.
        QTest::newRow("negative on a baseline")
            << "[0.5, 0.5, 0.5, 0.5, 0.5, -1.5, -7.5, -19.5, -11.5, -3.5, 0.5, 0.5, 0.5]" << 20000.0 << 5.0
            << 9.5 << 4.5 / 20;
        // Threshold 4: 1 to 5 crosses at three quarters, 10 to 2 at three quarters; five samples at 50 kHz.
        QTest::newRow("faster rate") << "[0, 0, 0, 0, 1, 5, 20, 40, 30, 10, 2, 0, 0]" << 50000.0 << 4.75
                                     << 9.75 << 0.1;
    }
    void method_times_the_pulse_between_samples() {
        QFETCH(QString, ref);
        QFETCH(double, rate);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, duration_ms);
        // request_sample 3 makes samples 0 to 2 the pre-record, and each REF row keeps those
        // samples flat at its baseline. The DUT channel is the same pulse in every row.
        const QString call = QStringLiteral(
                                 "impact_method(capture(%1, [0, 0, 0, 0, 10, 10, 0, 0], {request_sample: 3, "
                                 "rate: %2}), rec({}))")
                                 .arg(ref)
                                 .arg(rate);
        const QJsonObject r = run_object(call);
        QVERIFY2(!r.isEmpty(), qPrintable(run(call)));
        // Marker 0 is REF and marker 1 is DUT, as in method_marks_a_half_sine.
        const QJsonObject marks = r.value("pulse_markers").toArray()[0].toObject();
        // The message prints 17 significant digits to show how far an interpolated crossing is
        // off.
        QVERIFY2(std::abs(marks.value("start_sample").toDouble() - start) < 1e-9,
                 qPrintable(QString::number(marks.value("start_sample").toDouble(), 'g', 17)));
        QVERIFY2(std::abs(marks.value("end_sample").toDouble() - end) < 1e-9,
                 qPrintable(QString::number(marks.value("end_sample").toDouble(), 'g', 17)));
        QVERIFY(std::abs(marks.value("duration").toDouble() - duration_ms) < 1e-12);
        QVERIFY(std::abs(r.value("ref_duration_ms").toDouble() - duration_ms) < 1e-12);
        // The DUT crossings at 3.1 and 5.9 are 2.8 samples apart: 0.14 ms at 20 kHz and 0.056 ms
        // at 50 kHz.
        QVERIFY(std::abs(r.value("dut_duration_ms").toDouble() - 2.8 * 1000 / rate) < 1e-12);
    }

    // The first sample farthest from the baseline is the peak, wherever it lies: a search from the start
    // finds it, also in the pre-record, which is read once for the baseline and its extremes.
    void method_takes_the_first_of_equal_maxima_data() {
        QTest::addColumn<QString>("samples");
        QTest::addColumn<int>("request_sample");
        QTest::addColumn<int>("peak_sample");
        QTest::newRow("after the pre-record") << "[0,0,0,0,5,10,5,10,5,0,0]" << 3 << 5;
        // With request_sample 4, samples 1 and 4 are equally far from the baseline; 1 comes first
        // and lies inside the pre-record.
        QTest::newRow("in the pre-record, one as far after it") << "[0,9,0,0,9,0,0]" << 4 << 1;
        QTest::newRow("in the pre-record, below, then above") << "[0,-4,0,4,0,0,0]" << 4 << 1;
        QTest::newRow("in the pre-record, above, then below") << "[0,4,0,-4,0,0,0]" << 4 << 1;
        // The -4 at sample 3 is farther out than the 3 at sample 1, so size wins over order.
        QTest::newRow("the pre-record's second extreme") << "[0,3,0,-4,0,0,0]" << 4 << 3;
        // request_sample 7 equals the length, so every sample is pre-record. The 2 at sample 5
        // ties the -2 at sample 3, and the earlier one is taken.
        QTest::newRow("the whole recording a pre-record") << "[0,1,0,-2,0,2,0]" << 7 << 3;
        QTest::newRow("the pre-record's last sample, one as far after it") << "[0,0,0,9,0,9,0]" << 4 << 3;
    }
    void method_takes_the_first_of_equal_maxima() {
        QFETCH(QString, samples);
        QFETCH(int, request_sample);
        QFETCH(int, peak_sample);
        // The same samples go into both channels, so both markers must agree on the peak.
        const QString call = QStringLiteral("impact_method(capture(%1, %1, {request_sample: %2}), rec({}))")
                                 .arg(samples)
                                 .arg(request_sample);
        const QJsonObject r = run_object(call);
        QVERIFY2(!r.isEmpty(), qPrintable(run(call)));
        for (const QJsonValue& marker : r.value("pulse_markers").toArray()) {
            QCOMPARE(marker.toObject().value("peak_sample").toInt(), peak_sample);
        }
    }

    // With auto_capture false, ack_sample 10 and a search from 0 to 0.0005 s at 20 kHz, the window
    // covers samples 10 to 20. The 4 at sample 13 is found and the 9 at sample 29 is not.
    void method_uses_the_search_window_of_a_manual_capture() {
        // Outside the window a larger spike is ignored; the baseline of a manual capture is 0.
        const QJsonObject r = run_object(
            "impact_method(capture([0,0,0,0,0,0,0,0,0,0,0,0,2,4,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,9,0], "
            "[0,0,0,0,0,0,0,0,0,0,0,0,2,4,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0], "
            "{auto_capture: false, ack_sample: 10}), rec({search_start: 0, search_end: 0.0005}))");
        const QJsonObject ref = r.value("pulse_markers").toArray()[0].toObject();
        QCOMPARE(ref.value("peak_sample").toInt(), 13);
        QCOMPARE(ref.value("baseline").toDouble(), 0.0);
    }

    void method_search_window_keeps_its_boundary_samples_data() {
        QTest::addColumn<QString>("samples");
        QTest::addColumn<double>("search_start");
        QTest::addColumn<double>("search_end");
        QTest::addColumn<int>("peak_sample");
        // 10 + 0.00255 * 20000 is a hair above 61 and 10 + 0.0024 * 20000 a hair below 58 in doubles; the
        // larger spike just outside the window must not be taken.
        QTest::newRow("first sample") << "z(60).concat([9, 4, 2], z(20))" << 0.00255 << 0.00275 << 61;
        // The window runs from sample 10 + 0.002 · 20000 = 50 to a hair below 58. The 4 at sample
        // 58 must stay in it while the 9 at sample 59 stays out. In the first row the window runs
        // from a hair above 61 to 65.
        QTest::newRow("last sample") << "z(58).concat([4, 9], z(20))" << 0.002 << 0.0024 << 58;
    }
    void method_search_window_keeps_its_boundary_samples() {
        QFETCH(QString, samples);
        QFETCH(double, search_start);
        QFETCH(double, search_end);
        QFETCH(int, peak_sample);
        // z(n) gives n zeros. The helper is wrapped in a function so that each row's expression
        // builds its array without leaving z as a global.
        const QString y =
            "(function () { function z(n) { return new Array(n).fill(0); } return " + samples + "; })()";
        // Printing the bounds with 'g' and 17 digits round-trips each double exactly, so the JS
        // sees the same hair-off products.
        const QString call = QStringLiteral(
                                 "impact_method(capture(%1, %1, {auto_capture: false}), "
                                 "rec({search_start: %2, search_end: %3}))")
                                 .arg(y)
                                 .arg(search_start, 0, 'g', 17)
                                 .arg(search_end, 0, 'g', 17);
        const QJsonObject r = run_object(call);
        QVERIFY2(!r.isEmpty(), qPrintable(run(call)));
        const QJsonObject ref = r.value("pulse_markers").toArray()[0].toObject();
        QCOMPARE(ref.value("peak_sample").toInt(), peak_sample);
        // A peak of 4 in both rows shows that the larger 9 next to the window was left out.
        QCOMPARE(ref.value("peak").toDouble(), 4.0);
    }

    void method_refusals_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");
        // A full half-sine on a zero baseline. Each row changes one input away from it.
        const QString good = "pulse(60, 15, 20, 2500, 0)";
        QTest::newRow("incomplete") << "capture(" + good + ", " + good +
                                           ", {recording_complete: false}), rec({})"
                                    << "Импульс записан не полностью";
        QTest::newRow("conversion") << "capture(" + good + ", " + good +
                                           ", {}), rec({ref_conversion: 'volt'})"
                                    << "Не задана чувствительность опорного датчика в пКл/g";
        QTest::newRow("sensitivity") << "capture(" + good + ", " + good +
                                            ", {}), rec({reference_pc_per_g: 0})"
                                     << "Не задана чувствительность опорного датчика в пКл/g";
        // The record's dut_unit 'pC' differs from the unit string of the capture's channels.
        QTest::newRow("units") << "capture(" + good + ", " + good + ", {}), rec({dut_unit: 'pC'})"
                               << "Единицы REF/DUT в записи отличаются от параметров опыта";
        // The expected message is the length refusal, even though the default request_sample 10 is
        // also past the end of the two samples.
        QTest::newRow("short") << "capture([1, 2], [1, 2], {}), rec({})"
                               << "Слишком короткая осциллограмма";
        QTest::newRow("no ack") << "capture(" + good + ", " + good + ", {ack_sample: null}), rec({})"
                                << "В записи нет привязки события запуска";
        QTest::newRow("short pre-record")
            << "capture(" + good + ", " + good + ", {request_sample: 2}), rec({})"
            << "Недостаточная предзапись для определения фонового уровня";
        // The NaN is prepended only to REF, at its first pre-record sample.
        QTest::newRow("pre-record not finite")
            << "capture([NaN].concat(" + good + "), [0].concat(" + good + "), {}), rec({})"
            << "Нечисловой отсчёт в предзаписи";
        // Amplitude 0 on base 1 gives a constant 1, which has no deviation from its baseline.
        QTest::newRow("flat") << "capture(pulse(60, 15, 20, 0, 1), " + good + ", {}), rec({})"
                              << "В записи отсутствует ненулевой импульс";
        // pulse(30, 15, 20, ...) stops after sample 29 while the half-sine runs to sample 35, so
        // the falling 10 % crossing lies beyond the end.
        QTest::newRow("cut at the end") << "capture(pulse(30, 15, 20, 2500, 0), " + good + ", {}), rec({})"
                                        << "Импульс обрезан границей записи на уровне 10%";
        // The first of two equal largest deviations is the recording's first sample.
        QTest::newRow("cut at the start")
            << "capture([-6,0,0,-6,0,0,0,0], [-6,0,0,-6,0,0,0,0], {request_sample: 5}), rec({})"
            << "Импульс обрезан границей записи на уровне 10%";
        // A search from 0 to 0 on a manual capture shrinks the window to a single point at sample
        // 10.
        QTest::newRow("window too small")
            << "capture(" + good + ", " + good +
                   ", {auto_capture: false}), rec({search_start: 0, search_end: 0})"
            << "В окне поиска удара меньше трёх отсчётов";
    }

    void method_refusals() {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        // The expression holds both arguments of impact_method. A refusal must be thrown, not
        // returned.
        QCOMPARE(run("impact_method(" + expression + ")"), "throw:" + message);
    }

    // Runs the whole demonstration series with two repeats of demo_record through bench_engine,
    // then checks the stored captures, the filed rows and columns, and the charts.
    void scenario_runs_a_demonstration_series() {
        fzm::data_model model;
        settings::view::xq options(&model, nullptr);
        options.set_mode(settings::view::xq::impact);
        options.set_impact_demonstration(true);
        impact::dock dock(&model, &options, nullptr);
        dock.set_method_path(":/impact/method.js");
        dock.set_method_hash("abc");
        // The material typed into the dock reaches each record as spacer_material and becomes
        // value 16 of the row.
        dock.findChild<QLineEdit*>("material")->setText("сталь");

        bench_engine engine(&dock, &options, QJsonArray{demo_record(2)});
        QStringList errors;
        QVERIFY(run_series(engine, dock, errors, 30000));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(dock.status_text(), QStringLiteral("Эмуляция — Серия завершена"));
        QCOMPARE(engine.progress(), 1.0);

        // Two shots numbered after the highest result id, each stored and written as a row.
        const QJsonArray captures = dock.captures();
        // Numbers 6 and 7 follow the highest id 5 in the result table's records. set_values
        // appends each filed id, so the second shot continues past 6.
        QCOMPARE(captures.size(), 2);
        const QJsonObject first = captures[0].toObject();
        QCOMPARE(first.value("number").toInt(), 6);
        QCOMPARE(captures[1].toObject().value("number").toInt(), 7);
        // A demonstration file name carries DEMO; the hardware test's file name does not.
        QVERIFY(QFileInfo(first.value("file").toString()).fileName().startsWith("P307_DEMO_6_"));
        QVERIFY(QFile::exists(first.value("file").toString()));
        // 8000 samples at 20000 Hz make 0.4 s, and request_sample 1000 is pre_record 0.05 s ·
        // 20000.
        QCOMPARE(first.value("sample_count").toInt(), 8000);
        QCOMPARE(first.value("request_sample").toInt(), 1000);
        QCOMPARE(first.value("signal_trigger_sample").toInt(), 1600);
        QCOMPARE(first.value("method").toObject().value("sha256").toString(), QStringLiteral("abc"));
        QCOMPARE(first.value("record").toObject().value("spacer_material").toString(),
                 QStringLiteral("сталь"));
        QCOMPARE(first.value("record").toObject().value("series_id").toInt(), 3);
        QCOMPARE(first.value("channels").toArray()[0].toObject().value("source_unit").toString(),
                 QStringLiteral("пКл"));
        const QJsonObject analysis = first.value("analysis").toObject();
        // The expected acceleration works out to 250 g.
        QVERIFY(std::abs(analysis.value("acceleration_g").toDouble() - (50 + 100 * 2.0 + 0.5 * 0)) < 1e-6);
        const double nominal = 1.1 * (1 + 0.002 * std::sin(6.0));
        // The sensitivity must match the nominal value within 0.2 % relative.
        QVERIFY(std::abs(analysis.value("sensitivity").toDouble() / nominal - 1.0) < 2e-3);

        // rows() comes from keep(), so it holds what the last set_values call saw, here both
        // shots.
        const QJsonArray rows = engine.rows();
        QCOMPARE(rows.size(), 2);
        const QJsonObject row = rows[0].toObject();
        QCOMPARE(row.value("id").toInt(), 6);
        const QJsonArray values = row.value("values").toArray();
        // The row layout by index, as this test and the next one check: 0 is the capture number, 1
        // the record id, 2 the shot's index in the series, 3 pressure, 4 spacer, 9 sensitivity, 15
        // file, 17 nexus_ref, 20 the configuration label and 22 the timestamp.
        QCOMPARE(values.size(), 24);
        QCOMPARE(values[0].toInt(), 6);
        QCOMPARE(values[1].toInt(), 5);
        QCOMPARE(values[2].toInt(), 1);
        QCOMPARE(values[3].toDouble(), 2.0);
        QCOMPARE(values[4].toDouble(), 1.5);
        QCOMPARE(values[9].toDouble(), analysis.value("sensitivity").toDouble());
        QVERIFY(values[12].isNull() && values[13].isNull() && values[14].isNull());
        QCOMPARE(values[15].toString(), first.value("file").toString());
        QCOMPARE(values[17].toDouble(), 1.25);
        QCOMPARE(values[20].toString(), QStringLiteral("Эмуляция — Конфигурация"));
        QCOMPARE(values[22].toString(), first.value("timestamp").toString());
        QCOMPARE(values[23].toBool(), true);
        // The second row's shot index is 2.
        QCOMPARE(rows[1].toObject().value("values").toArray()[2].toInt(), 2);
        const QJsonArray columns = engine.columns();
        QCOMPARE(columns.size(), 24);
        QCOMPARE(columns[9].toString(), QStringLiteral("S, пКл/(м/с²)"));

        // At least two charts. The last one drawn belongs to the last shot, number 7.
        QVERIFY(engine.plots()->count() >= 2);
        QCOMPARE(engine.plots()->chart(engine.plots()->count() - 1)->name(),
                 QStringLiteral("Эмуляция — Удар №7 — осциллограммы"));
    }

    // Each figure of the method lands in its own column of the row; the DUT pulse is made longer than the
    // REF pulse so that the two durations cannot stand in for each other.
    void scenario_writes_each_figure_in_its_column() {
        fzm::data_model model;
        settings::view::xq options(&model, nullptr);
        options.set_mode(settings::view::xq::impact);
        options.set_impact_demonstration(true);
        impact::dock dock(&model, &options, nullptr);
        dock.set_method_path(":/impact/method.js");
        dock.set_method_hash("abc");
        bench_engine engine(&dock, &options, QJsonArray{demo_record(1)});
        // Wraps impact_method in the run's engine after method.js is loaded and before the
        // scenario runs, so the scenario sees a DUT duration 0.25 ms longer than the REF duration.
        const QString longer_dut = QStringLiteral(
            "var measured = impact_method; impact_method = function (c, r) { var a = measured(c, r); "
            "a.dut_duration_ms = a.ref_duration_ms + 0.25; return a; };");
        QStringList errors;
        QVERIFY(run_series(engine, dock, errors, 30000, longer_dut));
        QVERIFY(errors.isEmpty());
        const QJsonObject analysis = dock.captures()[0].toObject().value("analysis").toObject();
        const QJsonArray values = engine.rows()[0].toObject().value("values").toArray();
        QCOMPARE(values.size(), 24);
        QCOMPARE(values[4].toDouble(), 1.5);
        QCOMPARE(values[5].toDouble(), 10.0);
        QCOMPARE(values[6].toDouble(), analysis.value("acceleration_g").toDouble());
        QCOMPARE(values[7].toDouble(), analysis.value("acceleration").toDouble());
        QCOMPARE(values[8].toDouble(), analysis.value("amplitude").toDouble());
        QCOMPARE(values[9].toDouble(), analysis.value("sensitivity").toDouble());
        // Values 10 and 11 hold the REF and DUT durations, and the 0.25 ms offset tells them
        // apart.
        QCOMPARE(values[10].toDouble(), analysis.value("ref_duration_ms").toDouble());
        QCOMPARE(values[11].toDouble(), analysis.value("ref_duration_ms").toDouble() + 0.25);
        QCOMPARE(values[16].toString(), dock.findChild<QLineEdit*>("material")->text());
        QCOMPARE(values[17].toDouble(), 1.25);
        QCOMPARE(values[18].toDouble(), 0.8);
        QCOMPARE(values[19].toDouble(), 10.0);
    }

    // A record longer than a chart series keeps (twelve seconds of pre-record at 25.6 kHz) is drawn over
    // its whole span, the hit, each channel's peak and its lowest and highest samples included, in the
    // order of its samples; its capture file keeps every sample. The pre-record is dithered as a real
    // amplifier's noise is, so that every bucket of it draws two points.
    void scenario_draws_the_pulse_of_a_long_record() {
        fzm::data_model model;
        settings::view::xq options(&model, nullptr);
        options.set_mode(settings::view::xq::impact);
        options.set_impact_demonstration(true);
        impact::dock dock(&model, &options, nullptr);
        QJsonObject record = demo_record(1);
        // 12 s of pre-record at 25600 Hz is 307200 samples before the hit alone.
        record["pre_record"] = 12.0;
        record["demo_rate"] = 25600;
        bench_engine engine(&dock, &options, QJsonArray{record});
        // Adds an alternating ±0.001 to every sample before signal_trigger_sample in both
        // channels, then calls the real method.
        const QString dithered = QStringLiteral(
            "var measured = impact_method; impact_method = function (c, r) {"
            " c.channels.forEach(function (channel) {"
            "  for (var k = 0; k < c.signal_trigger_sample; ++k) channel.samples[k] += k % 2 ? 1e-3 : -1e-3;"
            " }); return measured(c, r); };");
        QStringList errors;
        // The timeout is 120 s because the record holds hundreds of thousands of samples.
        QVERIFY(run_series(engine, dock, errors, 120000, dithered));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(engine.rows().size(), 1);

        const QJsonObject capture = dock.captures().first().toObject();
        const qint64 count = capture.value("sample_count").toInteger();
        // The file must keep count samples per channel even though the chart keeps fewer points.
        QVERIFY(count > fzm::scr::plot::series::max_points);
        QFile file(capture.value("file").toString());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray channels =
            QJsonDocument::fromJson(file.readAll()).object().value("channels").toArray();
        QCOMPARE(channels.size(), 2);
        for (const QJsonValue& channel : channels) {
            QCOMPARE(channel.toObject().value("samples").toArray().size(), count);
        }

        const double rate = capture.value("rate").toDouble();
        const double origin = capture.value("signal_trigger_sample").toDouble();
        // Maps a sample index to seconds relative to signal_trigger_sample, which is the zero of
        // the chart's time axis.
        const auto time = [&](double k) { return (k - origin) / rate; };
        fzm::scr::plot::chart* chart = engine.plots()->chart(engine.plots()->count() - 1);
        const QString number = QString::number(capture.value("number").toInt());
        for (int channel = 0; channel < 2; ++channel) {
            const QString prefix = channel == 0 ? QStringLiteral("REF") : QStringLiteral("DUT");
            fzm::scr::plot::series* wave = nullptr;
            fzm::scr::plot::series* peak = nullptr;
            // The wave series is found by its tag, "impact-wave-" plus the capture number,
            // together with a name starting with REF or DUT. The peak marker is found by its exact
            // name.
            for (fzm::scr::plot::series* s : chart->all_series()) {
                if (s->tag() == "impact-wave-" + number && s->name().startsWith(prefix)) {
                    wave = s;
                } else if (s->name() == prefix + QStringLiteral(" — максимум")) {
                    peak = s;
                }
            }
            QVERIFY(wave && peak);
            QCOMPARE(wave->points_given(), 0);
            const QList<double> xs = wave->xs();
            const QList<double> ys = wave->ys();
            QCOMPARE(xs.size(), ys.size());
            QVERIFY(std::is_sorted(xs.cbegin(), xs.cend()));
            QCOMPARE(xs.first(), time(0));
            // The last drawn point must lie within 1 ms of the final sample, so the tail is not
            // cut off.
            QVERIFY2(xs.last() > time(count - 1) - 0.001, qPrintable(QString::number(xs.last())));
            const double peak_x = peak->xs().first();
            const double peak_y = peak->ys().first();
            bool drawn = false;
            // Exact equality: the peak point must appear among the series' points unchanged.
            for (qsizetype i = 0; i < xs.size() && !drawn; ++i) {
                drawn = xs[i] == peak_x && ys[i] == peak_y;
            }
            QVERIFY2(drawn, qPrintable(prefix));
            double low = 0.0;
            double high = 0.0;
            const QJsonArray samples = channels[channel].toObject().value("samples").toArray();
            // low and high start from the file's first sample, and the file's extremes must match
            // the drawn ones exactly.
            for (qsizetype i = 0; i < samples.size(); ++i) {
                const double y = samples[i].toDouble();
                low = i == 0 ? y : std::min(low, y);
                high = i == 0 ? y : std::max(high, y);
            }
            QCOMPARE(*std::min_element(ys.cbegin(), ys.cend()), low);
            QCOMPARE(*std::max_element(ys.cbegin(), ys.cend()), high);
        }
    }

    // The hardware path with demonstration off. shot_measurement is made in place of a device
    // measurement and delivers a flat, incomplete capture, so the method refuses. The test checks
    // that the raw shot is still stored and drawn while no row is filed.
    void scenario_stops_after_an_incomplete_hardware_shot() {
        fzm::data_model model;
        settings::view::xq options(&model, nullptr);
        options.set_mode(settings::view::xq::impact);
        impact::dock dock(&model, &options, nullptr);

        QJsonArray flat;
        for (int i = 0; i < 50; ++i) {
            flat.append(0.0);
        }
        // ok and recording_complete are false, with reason timeout, and each channel holds 50
        // zeros in pC.
        const QJsonObject capture{{"ok", false},
                                  {"auto_capture", true},
                                  {"recording_complete", false},
                                  {"incomplete_reason", "timeout"},
                                  {"signal_hit_detected", false},
                                  {"rate", 20000},
                                  {"sample_count", 50},
                                  {"request_sample", 10},
                                  {"ack_sample", 10},
                                  {"recording_finished_monotonic_ms", 1.0},
                                  {"pressure", 2.01},
                                  {"channels", QJsonArray{QJsonObject{{"unit", "pC"}, {"samples", flat}},
                                                          QJsonObject{{"unit", "pC"}, {"samples", flat}}}}};
        QJsonObject configuration;
        QPointer<shot_measurement> made;
        // The factory is static, so it applies to every engine. It keeps the configuration the
        // scenario passed and a QPointer to the measurement, which turns null if the measurement
        // is deleted.
        fzm::scr::engine::set_p307_measurement_factory([&](const QJSValue& c, fzm::scr::engine&) -> QObject* {
            configuration = c.toVariant().toJsonObject();
            made = new shot_measurement(capture);
            return made.data();
        });

        // The hardware timing fields are given in seconds, while the configuration checks below
        // expect milliseconds.
        QJsonObject record = demo_record(2);
        record["stabilization_time"] = 2.5;
        record["pressure_timeout"] = 30;
        record["hit_timeout"] = 1.0001;
        record["pressure_tolerance"] = 0.05;
        record["ref_source_unit"] = "pC";
        record["dut_source_unit"] = "pC";
        bench_engine engine(&dock, &options, QJsonArray{record});
        connect(&engine, &fzm::scr::engine::started, &dock, [&dock] { dock.set_running(true); });
        connect(&engine, &fzm::scr::engine::stoped, &dock, [&dock] { dock.set_running(false); });
        QSignalSpy stopped(&engine, &fzm::scr::engine::stoped);
        QVERIFY(engine.evaluate(resource_text(":/impact/method.js") + "\n;\n" +
                                resource_text(":/impact/scenario.js")));
        QVERIFY(stopped.wait(10000));
        // Cleared right after the run so that later tests do not get shot_measurement.
        fzm::scr::engine::set_p307_measurement_factory({});

        QCOMPARE(configuration.value("device_id").toString(), QStringLiteral("26001"));
        QCOMPARE(configuration.value("stabilization_ms").toInt(), 2500);
        QCOMPARE(configuration.value("pressure_timeout_ms").toInt(), 30000);
        // 1.0001 s is 1000.1 ms, which the configuration carries rounded up to 1001.
        // ack_timeout_ms takes the same value.
        QCOMPARE(configuration.value("hit_timeout_ms").toInt(), 1001);
        QCOMPARE(configuration.value("ack_timeout_ms").toInt(), 1001);
        QCOMPARE(configuration.value("auto_capture").toBool(), true);
        QCOMPARE(configuration.value("pulse_ms").toInt(), 10);

        // The reason joins the message with incomplete_reason "timeout".
        const QString reason = QStringLiteral("В записи не обнаружен ударный сигнал REF. timeout");
        QCOMPARE(dock.status_text(), QStringLiteral("Строка 1 — Результат не рассчитан: ") + reason);
        // The raw shot is on disk and on screen, but there is no result row.
        QCOMPARE(dock.captures().size(), 1);
        const QJsonObject stored = dock.captures().first().toObject();
        // The number is again 6, because HOME is per test and the records are the same, so the
        // numbering is the same.
        QVERIFY(QFileInfo(stored.value("file").toString()).fileName().startsWith("P307_6_"));
        QCOMPARE(stored.value("processing_error").toString(),
                 QStringLiteral("Error: Результат не рассчитан: ") + reason);
        QVERIFY(!stored.contains("analysis"));
        // The stored channel unit is the record's unit, and source_unit is the unit the capture
        // delivered.
        QCOMPARE(stored.value("channels").toArray()[0].toObject().value("unit").toString(),
                 QStringLiteral("пКл"));
        QCOMPARE(stored.value("channels").toArray()[0].toObject().value("source_unit").toString(),
                 QStringLiteral("pC"));
        QVERIFY(engine.rows().isEmpty());
        QCOMPARE(engine.plots()->chart(engine.plots()->count() - 1)->name(),
                 QStringLiteral("Удар №6 — осциллограммы — результат не рассчитан: ") + reason);
    }

    // Without set_mode(impact), the scenario must report exactly one error and stop without
    // storing a capture.
    void scenario_refuses_outside_impact_mode() {
        fzm::data_model model;
        settings::view::xq options(&model, nullptr);
        options.set_impact_demonstration(true);
        impact::dock dock(&model, &options, nullptr);
        bench_engine engine(&dock, &options, QJsonArray{demo_record(1)});
        // Uses spies instead of run_series so that the QJSValue argument of the first error
        // emission can be read.
        QSignalSpy errors(&engine, &fzm::scr::engine::error_occured);
        QSignalSpy stopped(&engine, &fzm::scr::engine::stoped);
        QVERIFY(engine.evaluate(resource_text(":/impact/method.js") + "\n;\n" +
                                resource_text(":/impact/scenario.js")));
        QVERIFY(stopped.count() > 0 || stopped.wait(5000));
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().first().value<QJSValue>().toString().contains(
            "Сценарий P307 требует режима «Удар»"));
        QVERIFY(dock.captures().isEmpty());
    }

    void a_stale_run_does_nothing() {
        // The token moves when the run ends, so a scenario whose run was stopped stores nothing more.
        fzm::data_model model;
        settings::view::xq options(&model, nullptr);
        options.set_mode(settings::view::xq::impact);
        options.set_impact_demonstration(true);
        impact::dock dock(&model, &options, nullptr);
        bench_engine engine(&dock, &options, QJsonArray{demo_record(3)});
        connect(&engine, &fzm::scr::engine::started, &dock, [&dock] { dock.set_running(true); });
        QSignalSpy stopped(&engine, &fzm::scr::engine::stoped);
        QVERIFY(engine.evaluate(resource_text(":/impact/method.js") + "\n;\n" +
                                resource_text(":/impact/scenario.js")));
        // Clears the dock's running flag by hand while the run's shots are still pending.
        dock.set_running(false);
        // Passes on a stop signal or on an engine that is no longer running. What the test checks
        // is the empty capture list that follows.
        QVERIFY(stopped.wait(10000) || stopped.count() > 0 || !engine.running());
        QVERIFY(dock.captures().isEmpty());
    }
};

// Expands to the test's main function. The moc include supplies the meta-objects of the Q_OBJECT
// classes declared in this .cpp.
FZM_TEST_MAIN(tst_impact_scripts)
#include "tst_impact_scripts.moc"
