/*
 * Checks the comparison-calibration dock against a bench that supplies the dock, a simulated
 * acquisition unit, a project model, a result table and a plot set. Most tests call the dock
 * directly through prepare_run, finish_run, apply_profile, save and load, then check the run
 * token, the status text, the series record on disk and the result rows. Full series run through a
 * script engine that evaluates a method followed by the embedded scenario, while the manual
 * simulated clock is moved in 50 ms steps. init puts the clock in manual mode before each test,
 * and cleanup restores it and resets the meter faults, so no test inherits clock state from
 * another.
 */
#include "comparison_calibration/dock.h"
#include "comparison_calibration/profile.h"
#include "result/model.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/json_file.h"
#include "sdk/core/json_nesting.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"
#include "sdk/math/instant.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"
#include "sdk/script/script_json.h"
#include "settings/options_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "tests/comparison_calibration/comparison_bench.h"

using namespace comparison_test;

namespace {

// The script engine as the main window gives it to comparison scripts: `fzm.xq.comparison` is the dock.
class script_window final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* comparison READ comparison CONSTANT)

public:
    // Only stores the pointer and never deletes it, so the dock must outlive this window.
    explicit script_window(QObject* comparison) : comparison_(comparison) {}
    QObject* comparison() const { return comparison_; }

private:
    // Set once at construction and published as the CONSTANT comparison property, which is how a
    // script's xq.comparison resolves to the dock.
    QObject* comparison_;
};

// Publishes its own window member as the CONSTANT xq property, so a script reaches the dock
// through xq.comparison; the window lives exactly as long as the engine.
class script_engine final : public fzm::scr::engine {
    Q_OBJECT
    Q_PROPERTY(QObject* xq READ xq CONSTANT)

public:
    // The dock pointer is passed straight to the embedded window; the engine itself keeps no other
    // reference to it.
    explicit script_engine(QObject* comparison) : window_(comparison) {}
    // Returns the address of a member, so the object a script sees under xq is valid only while
    // this engine exists.
    QObject* xq() { return &window_; }

private:
    script_window window_;
};

// Evaluates a method followed by the embedded scenario, as the main window does, and lets the bench run
// until the engine stops or seconds of bench time have passed; the number of script errors reported. step
// runs before each 50 ms of bench time, which it may withhold by returning false.
int run_series(script_engine& engine, const QString& method, double seconds = 20.0,
               const std::function<bool()>& step = {}) {
    // Created before evaluation, so errors raised while the method and scenario are first
    // evaluated are counted as well as later ones.
    QSignalSpy errors(&engine, &fzm::scr::engine::error_occured);
    const QString scenario =
        read_text(QStringLiteral(":/comparison_calibration/comparison_calibration_scenario.js"));
    // The lone semicolon between the two texts ends any statement the method leaves open, so the
    // scenario's first line cannot merge with it. A missing resource or a failed evaluation
    // returns -1, the same value as a run that never stops.
    if (scenario.isEmpty() || !engine.evaluate(method + QStringLiteral("\n;\n") + scenario)) {
        return -1;
    }
    // The step budget is qRound(seconds / 0.05): the default 20 s gives 400 steps and 80 s gives
    // 1600. The loop leaves early as soon as the engine reports it has stopped.
    for (int i = 0; i < qRound(seconds / 0.05) && engine.running(); ++i) {
        // With no step function, or one that returns true, bench time moves on by 50 ms. When step
        // returns false the clock stays where it is, but the real-time wait below still happens so
        // queued events keep flowing.
        if (!step || step()) {
            fzm::sim::clock::advance(0.05);
        }
        // Runs the event loop for 5 ms of real time, which is where queued script callbacks, guard
        // actions and dock signals are actually delivered.
        QTest::qWait(5);
    }
    // A still-running engine yields -1, so a caller can tell a series that never ended apart from
    // one that ended with some number of script errors.
    return engine.running() ? -1 : static_cast<int>(errors.count());
}

// As the main window ends a comparison run on a script error.
void end_series_on_script_errors(script_engine& engine, comparison_calibration::dock& dock) {
    // The dock is the connection's context, so the connection goes away with the dock. The lambda
    // holds the engine by reference, so the engine must outlive the dock or be destroyed first
    // with it.
    QObject::connect(&engine, &fzm::scr::engine::error_occured, &dock,
                     [&engine, &dock](const QJSValue& error) {
                         // Acts only while a run is active, so an error reported after the run has
                         // ended does not replace the status again. The run is finished before the
                         // engine is stopped.
                         if (dock.running()) {
                             dock.finish_run(QStringLiteral("Ошибка скрипта: ") + error.toString());
                             engine.stop();
                         }
                     });
}

// The stand's method: the default arithmetic, and a summary that accepts its calibration record.
QString verifying_method(const QString& directory, const QString& extra = QString()) {
    // Renames the stand method's own statistics function to default_statistics and appends a new
    // comparison_calibration_statistics that calls it. The new function adds an accepted
    // verification, the frequency of the last measurement and the acceleration of the first. This
    // depends on the stand method containing exactly that function header; otherwise
    // default_statistics would not exist and the summary call would throw.
    QString method = stand_method(directory, extra);
    method.replace(QStringLiteral("function comparison_calibration_statistics("),
                   QStringLiteral("function default_statistics("));
    return method + QStringLiteral(
                        "function comparison_calibration_statistics(m, p) {"
                        " var s = default_statistics(m, p); s.verification = {accepted: true};"
                        " s.frequency = m[m.length - 1].frequency; s.mean_acceleration = m[0].acceleration;"
                        " return s; }\n");
}

}  // namespace

class tst_comparison_dock : public QObject {
    Q_OBJECT

private slots:
    // Each test moves the simulated clock by hand through fzm::sim::clock::advance, so nothing
    // advances unless a test asks for it.
    void init() { fzm::sim::clock::set_manual(true); }
    // Puts the clock back to automatic mode and clears meter faults, such as the stall set by
    // stall_new_meters, so they do not carry into the next test.
    void cleanup() {
        fzm::sim::clock::set_manual(false);
        fzm::math::instant::value::reset_faults();
    }

    // The object names and titles are what the dock and its config dock are found and shown by.
    // The stabilization field starts at 8, and the selector lists a placeholder followed by the
    // bench's channels.
    void construction_names_the_docks() {
        bench b;
        QCOMPARE(b.dock->objectName(), QStringLiteral("comparison_current"));
        QCOMPARE(b.dock->config_dock()->objectName(), QStringLiteral("comparison_config"));
        QCOMPARE(b.dock->windowTitle(), QStringLiteral("Текущие значения [Калибровка методом сравнения]"));
        QCOMPARE(b.dock->config_dock()->windowTitle(),
                 QStringLiteral("Config [Калибровка методом сравнения]"));
        QCOMPARE(b.edit("stabilization")->text(), QStringLiteral("8"));
        QCOMPARE(b.selector("ref")->itemText(0), QStringLiteral("Выберите канал"));
        // One placeholder item plus five channel entries.
        QCOMPARE(b.selector("ref")->count(), 1 + 5);
        QVERIFY(!b.dock->running());
        // The run token starts at zero and only moves when a run starts or ends, as the later
        // tests trace.
        QCOMPARE(b.dock->run_token(), 0ull);
        const QMetaObject* meta = b.dock->metaObject();
        // Scripts reach these members by name through the meta-object, so each must be registered
        // as a property, an invokable or a signal, not only exist in C++.
        for (const char* name : {"running", "run_token", "run_profile", "capture_ready", "capture_error"}) {
            QVERIFY2(meta->indexOfProperty(name) >= 0, name);
        }
        QVERIFY(meta->indexOfMethod("finish_run()") >= 0);
        QVERIFY(meta->indexOfMethod("finish_run(QString)") >= 0);
        QVERIFY(meta->indexOfSignal("stop_requested()") >= 0);
    }

    // Each row pairs a method text with the exact refusal prepare_run must return; several
    // different faults share the one message that asks for the two pure functions.
    void prepare_run_refusals_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("refusal");
        const QString method_only =
            QStringLiteral("function comparison_calibration_method(c, p) { return {}; }\n");
        const QString both =
            method_only +
            QStringLiteral("function comparison_calibration_statistics(m, p) { return {mean: 1}; }\n");
        const QString pure = QStringLiteral(
            "Методика должна содержать чистые функции comparison_calibration_method и "
            "comparison_calibration_statistics");
        // A syntax error appended after two valid functions still makes the whole text fail, so
        // the method is refused as a unit.
        QTest::newRow("syntax error") << both + QStringLiteral("function (") << pure;
        QTest::newRow("missing statistics") << method_only << pure;
        QTest::newRow("throws a plain value at the top level") << both + QStringLiteral("throw 5;") << pure;
        // Evaluation for the check happens without the program's fzm object, so a top-level
        // reference to it throws and the method counts as impure.
        QTest::newRow("touches fzm at the top level") << both + QStringLiteral("fzm.xq.mode;") << pure;
        // Its reaction would run after the checks, from the event loop, outside every guard.
        QTest::newRow("a promise at the top level")
            << both + QStringLiteral("Promise.resolve().then(function () {});") << pure;
        // The embedded default method parses and defines both functions, yet it is refused with a
        // message that asks for the stand's two-stage method instead.
        QTest::newRow("embedded default method")
            << read_text(QStringLiteral(":/comparison_calibration/comparison_calibration_method.js"))
            << QStringLiteral("Выберите скрипт fzm_xq_23_hkr.js с двухэтапной методикой стенда.");
        // A profile must come back as a plain object; an array and a number are both refused with
        // the same message.
        QTest::newRow("profile is an array")
            << both + QStringLiteral("function comparison_calibration_profile(p) { return [p]; }")
            << QStringLiteral("Методика вернула некорректный профиль");
        QTest::newRow("profile is a number")
            << both + QStringLiteral("function comparison_calibration_profile(p) { return 3; }")
            << QStringLiteral("Методика вернула некорректный профиль");
        // A thrown Error is reported as its name and message after the prefix, and a thrown string
        // as the string itself.
        QTest::newRow("profile throws")
            << both + QStringLiteral("function comparison_calibration_profile(p) { throw new Error('x'); }")
            << QStringLiteral("Профиль методики: Error: x");
        QTest::newRow("profile throws a text")
            << both + QStringLiteral("function comparison_calibration_profile(p) { throw 'нет данных'; }")
            << QStringLiteral("Профиль методики: нет данных");
        // Read within the nesting the program keeps, where Qt's conversion would exhaust the stack.
        QTest::newRow("profile nested too deep")
            << both + QStringLiteral(
                          "function comparison_calibration_profile(p) {"
                          " for (var i = 0; i < %1; ++i) p = { a: p }; return p; }")
                          .arg(fzm::json_nesting::max_depth)
            << QStringLiteral("Профиль методики: RangeError: ") +
                   fzm::scr::script_json::too_deep_text(fzm::json_nesting::max_depth);
        // stand_workflow must be the boolean true; the number 1 is refused with the same message
        // as the default method.
        QTest::newRow("stand workflow not true")
            << both + QStringLiteral(
                          "function comparison_calibration_profile(p) { p.stand_workflow = 1; return p; }")
            << QStringLiteral("Выберите скрипт fzm_xq_23_hkr.js с двухэтапной методикой стенда.");
        // This profile passes every script check, but the bench form was never filled, so no valid
        // pair of distinct REF and DUT channels exists.
        QTest::newRow("profile fails the run check")
            << both + QStringLiteral(
                          "function comparison_calibration_profile(p) { p.stand_workflow = true; return p; }")
            << QStringLiteral("Выберите разные существующие каналы REF и DUT");
    }

    // A refusal must leave the dock exactly as it found it: the earlier status stays, no token is
    // spent, no series or profile is created, and no run function is kept.
    void prepare_run_refusals() {
        QFETCH(QString, method);
        QFETCH(QString, refusal);
        bench b;
        b.dock->show_status(QStringLiteral("до запуска"));
        QCOMPARE(b.dock->prepare_run(method, QStringLiteral("/m.js")), refusal);
        QVERIFY(!b.dock->running());
        QCOMPARE(b.dock->run_token(), 0ull);
        QVERIFY(b.dock->series_id().isEmpty());
        QVERIFY(b.dock->run_profile().isEmpty());
        QCOMPARE(b.dock->status_text(), QStringLiteral("до запуска"));
        QVERIFY(!b.dock->has_run_function());
    }

    // fill_form selects two distinct channels, so the stand method is accepted and the first run
    // takes token 1.
    void prepare_run_accepts_and_refuses_a_second_run() {
        bench b;
        b.fill_form();
        const QString dir = fzm::test::scratch_dir(QStringLiteral("accept"));
        const QString method = stand_method(dir);
        QCOMPARE(b.dock->prepare_run(method, QStringLiteral("/stand.js")), QString());
        QVERIFY(b.dock->running());
        QCOMPARE(b.dock->run_token(), 1ull);
        QCOMPARE(b.dock->status_text(), QStringLiteral("Подготовка измерения"));
        // The selector's parent widget holds the form, and disabling it keeps the run's settings
        // from being edited mid-run.
        QVERIFY(!b.selector("ref")->parentWidget()->isEnabled());  // the form is locked during the run

        // Calibration swaps the sides: the external sensor is the reference of the built-in one.
        const QJsonObject p = b.dock->run_profile();
        QCOMPARE(p.value("ref").toString(), dut_path);
        QCOMPARE(p.value("dut").toString(), ref_path);
        QCOMPARE(p.value("ref_unit").toString(), QStringLiteral("pC"));
        QCOMPARE(p.value("comparison_operation").toString(), QStringLiteral("calibration"));
        QCOMPARE(p.value("minimum_repeats").toDouble(), 3.0);
        QCOMPARE(p.value("rate").toDouble(), 25600.0);
        QCOMPARE(p.value("dut_device_id").toString(), QStringLiteral("VX-1001"));
        QVERIFY(!p.contains("ref_device_id"));

        // The series record already exists at prepare time, in state running, keyed by the series
        // id and holding the method path and a 64-character hex SHA-256 of the method text.
        const QJsonObject record = read_json(b.dock->series_file());
        QCOMPARE(record.value("format").toString(), QStringLiteral("fzm-xq-comparison/1"));
        QCOMPARE(record.value("state").toString(), QStringLiteral("running"));
        QCOMPARE(record.value("series_id").toString(), b.dock->series_id());
        QCOMPARE(record.value("method_path").toString(), QStringLiteral("/stand.js"));
        QCOMPARE(record.value("method_sha256").toString().size(), 64);
        // The record is written as series_id plus .json in the directory the method names, so the
        // id must be usable in a file name; it contains no brace.
        QCOMPARE(b.dock->series_file(), dir + "/" + b.dock->series_id() + ".json");
        QVERIFY(!b.dock->series_id().contains('{'));

        // A second prepare while a run is active is refused, and the token stays at 1.
        QCOMPARE(b.dock->prepare_run(method, QStringLiteral("/stand.js")),
                 QStringLiteral("Измерение уже выполняется"));
        QCOMPARE(b.dock->run_token(), 1ull);
    }

    // has_run_function reflects only the method that was last accepted; a refused method leaves
    // the previous answer in place.
    void has_run_function_follows_the_accepted_method() {
        bench b;
        b.fill_form();
        const QString dir = fzm::test::scratch_dir(QStringLiteral("run_function"));
        QVERIFY(!b.dock->has_run_function());  // the embedded default method has none
        const QString with_run =
            stand_method(dir, QStringLiteral("function comparison_calibration_run(fzm) {}\n"));
        // A refused method leaves the kept one alone.
        QVERIFY(!b.dock->prepare_run(QStringLiteral("function comparison_calibration_run(f) {}"), QString())
                     .isEmpty());
        QVERIFY(!b.dock->has_run_function());
        QCOMPARE(b.dock->prepare_run(with_run, QString()), QString());
        QVERIFY(b.dock->has_run_function());
        // The run must be finished first; otherwise the next prepare would be refused as a run
        // already in progress.
        b.dock->finish_run();
        QCOMPARE(b.dock->prepare_run(stand_method(dir), QString()), QString());
        QVERIFY(!b.dock->has_run_function());
    }

    // The token moves once when a run starts and once when it ends: 0, 1 on prepare, 2 on finish,
    // 3 on the next prepare and 4 on its finish. An idle finish moves nothing.
    void finish_run_ends_a_run_once() {
        bench b;
        b.fill_form();
        const QString dir = fzm::test::scratch_dir(QStringLiteral("finish"));

        // Idle: nothing changes.
        b.dock->show_status(QStringLiteral("покой"));
        b.dock->finish_run(QStringLiteral("Прервано оператором"));
        QCOMPARE(b.dock->status_text(), QStringLiteral("покой"));
        QCOMPARE(b.dock->run_token(), 0ull);

        // A plain finish is recorded as an operator interruption: the status shows stopped,
        // capture_error holds the reason, the form is unlocked and the record turns to interrupted
        // with that error.
        QCOMPARE(b.dock->prepare_run(stand_method(dir), QString()), QString());
        const QString first_series = b.dock->series_id();
        b.dock->finish_run();
        QVERIFY(!b.dock->running());
        QCOMPARE(b.dock->run_token(), 2ull);
        QCOMPARE(b.dock->status_text(), QStringLiteral("Остановлено"));
        QCOMPARE(b.dock->capture_error(), QStringLiteral("Прервано оператором"));
        QVERIFY(b.selector("ref")->parentWidget()->isEnabled());
        QJsonObject record = read_json(b.dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("interrupted"));
        QCOMPARE(record.value("error").toString(), QStringLiteral("Прервано оператором"));

        // A second finish is only the generator part.
        b.dock->finish_run(QStringLiteral("Закрытие приложения"));
        QCOMPARE(b.dock->run_token(), 2ull);
        QCOMPARE(b.dock->status_text(), QStringLiteral("Остановлено"));

        // Each prepare creates a new series id and clears the previous capture error.
        QCOMPARE(b.dock->prepare_run(stand_method(dir), QString()), QString());
        QVERIFY(b.dock->series_id() != first_series);
        QCOMPARE(b.dock->run_token(), 3ull);
        QVERIFY(b.dock->capture_error().isEmpty());
        // A finish with a reason shows that reason as the status and writes it into the record's
        // error field.
        b.dock->finish_run(QStringLiteral("Ошибка скрипта: сбой"));
        QCOMPARE(b.dock->run_token(), 4ull);
        QCOMPARE(b.dock->status_text(), QStringLiteral("Ошибка скрипта: сбой"));
        record = read_json(b.dock->series_file());
        QCOMPARE(record.value("error").toString(), QStringLiteral("Ошибка скрипта: сбой"));
    }

    // Stopping the unit during a run trips a guard that ends the run. The action is queued, so the
    // dock is still running right after the stop and ends only on a later event-loop pass,
    // emitting stop_requested exactly once.
    void a_guard_aborts_the_run() {
        bench b;
        b.fill_form();
        QCOMPARE(
            b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("guard"))), QString()),
            QString());
        QSignalSpy stop(b.dock.get(), &comparison_calibration::dock::stop_requested);
        b.unit()->stop();
        QVERIFY(b.dock->running());  // queued: the guard acts on a later pass of the event loop
        QTRY_VERIFY(!b.dock->running());
        QCOMPARE(stop.count(), 1);
        QCOMPARE(b.dock->capture_error(), QStringLiteral("Vornix остановлен"));
        QCOMPARE(b.dock->status_text(), QStringLiteral("Ошибка: Vornix остановлен"));
        // Starts the unit again after the check.
        b.unit()->start();
    }

    // The guard action queued by the stop belongs to the first run, which is finished before the
    // event loop runs it. After the 50 ms wait the second run must still be active with no capture
    // error.
    void a_late_guard_leaves_the_next_run_alone() {
        bench b;
        b.fill_form();
        const QString dir = fzm::test::scratch_dir(QStringLiteral("late_guard"));
        QCOMPARE(b.dock->prepare_run(stand_method(dir), QString()), QString());
        b.unit()->stop();  // queued for this run
        b.dock->finish_run();
        b.unit()->start();
        QCOMPARE(b.dock->prepare_run(stand_method(dir), QString()), QString());
        QTest::qWait(50);
        QVERIFY(b.dock->running());
        QVERIFY(b.dock->capture_error().isEmpty());
    }

    // With the generator managed by the stored profile, start_generator switches the DAC on at
    // amplitude 100. The unit is then told to refuse DAC commands, so finishing the run cannot
    // switch it off.
    void a_dac_that_refuses_to_stop_is_reported() {
        bench b;
        b.fill_form();
        b.use_generator();
        b.edit("frequency")->setText(QStringLiteral("160"));
        QDomDocument doc;
        QJsonObject stored{{"manage_generator", true},
                           {"frequency", 160},
                           {"generator_amplitude", 100},
                           {"generator", "Vornix_VX-1001"},
                           {"generator_id", "VX-1001"},
                           {"ref", ref_path},
                           {"dut", dut_path},
                           {"ref_unit", "mV"},
                           {"dut_unit", "pC"},
                           {"reference_sensitivity", 2.5}};
        // section builds the dock's workspace element from a version and a profile text; here the
        // profile is the compact JSON of the object above.
        QVERIFY(b.dock->apply_profile(
            section(doc, "1", QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)))));
        QCOMPARE(b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("dac"))), QString()),
                 QString());
        QVERIFY(b.dock->start_generator());
        QVERIFY(b.unit()->dac_on());
        QCOMPARE(b.unit()->dac_ampl(), 100.0);
        QCOMPARE(b.dock->dac_amplitude(), 100);
        b.unit()->refuse(QStringLiteral("dac"));
        b.dock->finish_run();
        // When the DAC does not confirm the switch-off, the status holds only the separator and
        // that notice, in place of the usual stopped text.
        QCOMPARE(b.dock->status_text(), QStringLiteral(" · ЦАП не подтвердил команду отключения"));
        // Lifts the refusal so the unit accepts DAC commands again.
        b.unit()->refuse(QStringLiteral("dac"), false);
    }

    // Only version 1 with a profile child that parses to a JSON object passes; a wrong or missing
    // version, a missing child, an array or unparsable text fail.
    void workspace_check_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("passes");
        QTest::newRow("version 1 with an object") << "1"
                                                  << "{\"axis\":\"X\"}" << true;
        QTest::newRow("version 2") << "2"
                                   << "{}" << false;
        QTest::newRow("no version") << QString() << "{}" << false;
        QTest::newRow("no profile child") << "1" << QString() << false;
        QTest::newRow("profile is an array") << "1"
                                             << "[1,2]" << false;
        QTest::newRow("profile does not parse") << "1"
                                                << "{\"axis\":" << false;
    }

    // The static load check and apply_profile must agree on every row. A failed apply must leave
    // the filled form, including the typed temperature, exactly as it was.
    void workspace_check() {
        QFETCH(QString, version);
        QFETCH(QString, profile);
        QFETCH(bool, passes);
        QDomDocument doc;
        const QDomElement element = section(doc, version, profile);
        QCOMPARE(comparison_calibration::dock::load(element), passes);

        // A broken element changes nothing.
        bench b;
        b.fill_form();
        b.edit("temperature")->setText(QStringLiteral("21.5"));
        const QJsonObject before = b.dock->profile_from_form();
        QCOMPARE(b.dock->apply_profile(element), passes);
        if (!passes) {
            QCOMPARE(b.dock->profile_from_form(), before);
        }
    }

    // Saves a filled form and applies it to a fresh bench, which must show the same channels,
    // unit, axis and numbers. Axis index 2 is saved as Y, and a temperature typed with a comma,
    // 21,5, is saved as 21.5.
    void workspace_round_trip() {
        bench b;
        b.fill_form();
        b.combo("axis")->setCurrentIndex(2);
        b.edit("temperature")->setText(QStringLiteral("21,5"));
        b.edit("stabilization")->setText(QStringLiteral("0.2"));
        QDomDocument doc;
        QDomElement root = doc.createElement(QStringLiteral("fzm-krel"));
        doc.appendChild(root);
        QDomElement element = doc.createElement(QStringLiteral("comparison_calibration"));
        root.appendChild(element);
        b.dock->save(element);
        QCOMPARE(element.attribute(QStringLiteral("version")), QStringLiteral("1"));
        const QJsonObject saved =
            QJsonDocument::fromJson(element.firstChildElement(QStringLiteral("profile")).text().toUtf8())
                .object();
        // The saved directory is empty, while the applied profile's form reports a default
        // directory ending in FZM-XQ/comparison_calibration.
        QCOMPARE(saved.value("directory").toString(), QString());
        QCOMPARE(saved.value("temperature").toDouble(), 21.5);
        QCOMPARE(saved.value("axis").toString(), QStringLiteral("Y"));
        // The profile text is compact JSON with no newline.
        QVERIFY(!element.firstChildElement(QStringLiteral("profile")).text().contains('\n'));
        QVERIFY(comparison_calibration::dock::load(element));

        bench other;
        QVERIFY(other.dock->apply_profile(element));
        QCOMPARE(other.selector("ref")->current_channel(), other.model.node(ref_path));
        QCOMPARE(other.selector("dut")->current_channel(), other.model.node(dut_path));
        QCOMPARE(other.combo("dut_unit")->currentData().toString(), QStringLiteral("pC"));
        QCOMPARE(other.combo("axis")->currentText(), QStringLiteral("Y"));
        QCOMPARE(other.edit("temperature")->text(), QStringLiteral("21.5"));
        QCOMPARE(other.edit("stabilization")->text(), QStringLiteral("0.2"));
        QCOMPARE(other.edit("reference_sensitivity")->text(), QStringLiteral("2.5"));
        QVERIFY(other.dock->profile_from_form()
                    .value("directory")
                    .toString()
                    .endsWith(QStringLiteral("/FZM-XQ/comparison_calibration")));

        // A null element empties the stored profile and brings every field back to its default.
        QVERIFY(other.dock->apply_profile(QDomElement()));
        QCOMPARE(other.selector("ref")->currentIndex(), 0);
        QCOMPARE(other.edit("stabilization")->text(), QStringLiteral("8"));
        QCOMPARE(other.edit("temperature")->text(), QString());
        QVERIFY(other.dock->stored_profile().isEmpty());
    }

    // Numbers go into the section and come back into the form as plain decimals, never exponents.
    void workspace_numbers_are_plain_decimals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("large") << "pressure"
                               << "100000"
                               << "100000";
        QTest::newRow("small") << "humidity"
                               << "0.00001"
                               << "0.00001";
        QTest::newRow("typed with an exponent") << "temperature"
                                                << "-2.5e-7"
                                                << "-0.00000025";
        QTest::newRow("many digits") << "acceleration_target"
                                     << "1.000000001"
                                     << "1.000000001";
        QTest::newRow("beyond 2^53") << "reference_sensitivity"
                                     << "1e21"
                                     << "1000000000000000000000";
    }
    // The saved text must contain the key and value as written, with no exponent marker. After
    // applying it to a fresh bench, both form text and profile value must match the original
    // bench.
    void workspace_numbers_are_plain_decimals() {
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        bench b;
        b.edit(qPrintable(key))->setText(typed);
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("comparison_calibration"));
        doc.appendChild(element);
        b.dock->save(element);
        const QString text = element.firstChildElement(QStringLiteral("profile")).text();
        QVERIFY2(text.contains(QStringLiteral("\"%1\":%2").arg(key, shown)), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("e+")) && !text.contains(QStringLiteral("e-0")),
                 qPrintable(text));

        bench other;
        QVERIFY(other.dock->apply_profile(element));
        QCOMPARE(other.edit(qPrintable(key))->text(), shown);
        QCOMPARE(other.dock->profile_from_form().value(key), b.dock->profile_from_form().value(key));
    }

    // Applying a stored profile drops hkr_counter and stabilization from what is kept, so
    // stabilization stays at its default of 8. The lowercase axis x matches no entry and shows the
    // unset text, while duration and pause reach the form unchanged.
    void workspace_apply_details() {
        bench b;
        QDomDocument doc;
        const QJsonObject stored{{"sequence", "hkr-v7"}, {"hkr_counter", 3}, {"stabilization", 1},
                                 {"axis", "x"},          {"duration", 2},    {"pause", 1}};
        QVERIFY(b.dock->apply_profile(
            section(doc, "1", QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)))));
        QVERIFY(!b.dock->stored_profile().contains("hkr_counter"));
        QVERIFY(!b.dock->stored_profile().contains("stabilization"));
        QCOMPARE(b.edit("stabilization")->text(), QStringLiteral("8"));
        QCOMPARE(b.combo("axis")->currentText(), QStringLiteral("Не указана"));
        const QJsonObject form = b.dock->profile_from_form();
        QCOMPARE(form.value("duration").toDouble(), 2.0);
        QCOMPARE(form.value("pause").toDouble(), 1.0);
        QCOMPARE(form.value("stabilization").toDouble(), 8.0);

        // Refused while a run is active.
        b.fill_form();
        QCOMPARE(
            b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("apply"))), QString()),
            QString());
        QDomDocument other;
        QVERIFY(!b.dock->apply_profile(section(other, "1", "{}")));
        QVERIFY(b.dock->stored_profile().contains("sequence"));
    }

    // install_stand_point gives the bench a stand calibration of 10 mV/(m/s²) at 160 Hz, which the
    // run profile picks up as the reference sensitivity together with a generator amplitude of
    // 1000. The scenario then runs to completion over at most 400 steps of 50 ms, 20 s of bench
    // time.
    void a_synchronous_capture_recovers_the_mounted_sensitivity() {
        bench b;
        const QString dir = fzm::test::scratch_dir(QStringLiteral("capture"));

        b.install_stand_point();
        QLabel* stand =
            b.dock->config_dock()->findChild<QLabel*>(QStringLiteral("comparison_stand_calibration"));
        QCOMPARE(stand->text(), QStringLiteral("10 мВ/(м/с²) при 160 Гц"));

        const QString method = stand_method(dir);
        QCOMPARE(b.dock->prepare_run(method, QStringLiteral("/stand.js")), QString());
        QCOMPARE(b.dock->run_profile().value("reference_sensitivity").toDouble(), 10.0);
        QCOMPARE(b.dock->run_profile().value("generator_amplitude").toDouble(), 1000.0);
        QVERIFY(!b.dock->has_run_function());

        // The embedded scenario drives the series in the script engine.
        script_engine engine(b.dock.get());
        engine.set_project_model(&b.model);
        const QString scenario =
            read_text(QStringLiteral(":/comparison_calibration/comparison_calibration_scenario.js"));
        QVERIFY(!scenario.isEmpty());
        QSignalSpy errors(&engine, &fzm::scr::engine::error_occured);
        QVERIFY(engine.evaluate(method + QStringLiteral("\n;\n") + scenario));
        // The same loop as run_series, written out so that the error spy and the completion can be
        // checked step by step.
        for (int i = 0; i < 400 && engine.running(); ++i) {
            fzm::sim::clock::advance(0.05);
            QTest::qWait(5);
        }
        QVERIFY(!engine.running());
        QCOMPARE(errors.count(), 0);
        QVERIFY2(b.dock->status_text().startsWith(QStringLiteral("Завершено · ")),
                 qPrintable(b.dock->status_text()));
        QVERIFY(!b.dock->running());
        // The series switches the DAC off when it ends, even on completion.
        QVERIFY(!b.unit()->dac_on());  // switched off when the series ended

        const QJsonObject record = read_json(b.dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("complete"));
        const QJsonArray attempts = record.value("attempts").toArray();
        // Three repeats, with a summary mean within 0.01 of 2.5 and the generator amplitude
        // carried into the summary.
        QCOMPARE(attempts.size(), 3);
        const QJsonObject summary = record.value("summary").toObject();
        QVERIFY2(std::abs(summary.value("mean").toDouble() - 2.5) < 0.01,
                 qPrintable(QString::number(summary.value("mean").toDouble())));
        QCOMPARE(summary.value("generator_amplitude").toInt(), 1000);
        const QJsonObject first = attempts.at(0).toObject().value("result").toObject();
        QVERIFY(std::abs(first.value("frequency").toDouble() - 160.0) < 0.5);
        // The first repeat's frequency lies within 0.5 Hz of 160, its acceleration within 0.01 of
        // 10/√2 ≈ 7.07, and its DUT unit is shown as pC in Cyrillic.
        QVERIFY(std::abs(first.value("acceleration").toDouble() - 10.0 / std::sqrt(2.0)) < 0.01);
        QCOMPARE(first.value("dut_unit").toString(), QStringLiteral("пКл"));

        const QJsonObject capture = read_json(attempts.at(0).toObject().value("capture_path").toString());
        QCOMPARE(capture.value("format").toString(), QStringLiteral("fzm-xq-comparison-capture/1"));
        // 12800 samples is the profile rate 25600 times the stand method's duration of 0.5 s.
        QCOMPARE(capture.value("capture").toObject().value("sample_count").toInt(), 12800);
        QCOMPARE(capture.value("capture").toObject().value("ref_samples").toArray().size(), 12800);
        // Each side keeps its own channel's waveform, the raw data a lab keeps: REF the built-in sensor
        // (100 mV peak), DUT the mounted one (25 pC peak), each as large as the program found it.
        for (const auto& [side, peak] : {std::pair{"ref", 100.0}, std::pair{"dut", 25.0}}) {
            const QJsonObject window = capture.value("capture").toObject();
            double largest = 0.0;
            for (const QJsonValue& x : window.value(QLatin1String(side) + "_samples").toArray()) {
                largest = std::max(largest, std::abs(x.toDouble()));
            }
            QCOMPARE(largest, window.value(QLatin1String(side) + "_peak").toDouble());
            QVERIFY2(std::abs(largest / peak - 1.0) < 1e-3, qPrintable(QString::number(largest)));
        }

        // The stored series can be drawn again.
        QVERIFY(b.dock->show_result_plots(b.dock->series_file()));
        QCOMPARE(b.plots.count(), 1);
        QCOMPARE(b.plots.chart(0)->name(), QStringLiteral("Калибровка методом сравнения — сигналы"));
        QCOMPARE(b.plots.chart(0)->series_count(), 2);

        // Measurement rows: three repeats and the summary, one series, rising ids.
        QCOMPARE(b.results.columns().size(), 19);
        QCOMPARE(b.results.columns().at(12).toString(), QStringLiteral("СКО (M−1)"));
        const QJsonArray rows = b.results.records();
        QCOMPARE(rows.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QJsonObject row = rows.at(i).toObject();
            const QJsonArray values = row.value("values").toArray();
            QCOMPARE(row.value("id").toDouble(), i + 1.0);
            QCOMPARE(values.size(), 19);
            QCOMPARE(values.at(0).toString(), b.dock->series_id());
            QCOMPARE(values.at(10).toString(), QStringLiteral("пКл/(м/с²)"));
        }
        // Column 4 holds the repeat number or the summary label, and column 18 the capture file
        // for a repeat or the series file for the summary. The summary's column 9 is the record's
        // mean.
        const QJsonArray repeat_row = rows.at(0).toObject().value("values").toArray();
        QCOMPARE(repeat_row.at(4).toInt(), 1);
        QCOMPARE(repeat_row.at(18).toString(), attempts.at(0).toObject().value("capture_path").toString());
        const QJsonArray summary_row = rows.at(3).toObject().value("values").toArray();
        QCOMPARE(summary_row.at(4).toString(), QStringLiteral("Итог"));
        QCOMPARE(summary_row.at(9).toDouble(), summary.value("mean").toDouble());
        QCOMPARE(summary_row.at(18).toString(), b.dock->series_file());
    }

    // The first series calibrates the built-in sensor and stores its point in the profile; the
    // second, a measurement, then uses that point as the reference for the external sensor.
    void a_calibration_series_then_a_measurement_series() {
        bench b;
        b.fill_form();
        b.use_generator();
        QVERIFY(b.apply(generator_profile()));
        const QString dir = fzm::test::scratch_dir(QStringLiteral("two_stage"));
        script_engine engine(b.dock.get());
        engine.set_project_model(&b.model);

        // Calibration: the external sensor (2.5 pC per m/s²) calibrates the built-in one.
        QCOMPARE(b.dock->prepare_run(verifying_method(dir), QString()), QString());
        // prepare_run and the engine receive the same verifying method text, so the accepted
        // method and the one the scenario runs agree.
        QCOMPARE(run_series(engine, verifying_method(dir)), 0);
        QVERIFY2(b.dock->status_text().startsWith(QStringLiteral("Завершено")),
                 qPrintable(b.dock->status_text()));
        // The stored point's sensitivity must lie within 0.02 of 10. Calibration writes no result
        // rows, but it updates the stand label.
        const QJsonObject point = b.dock->stored_profile().value("stand_calibration").toObject();
        QVERIFY(std::abs(point.value("sensitivity").toDouble() - 10.0) < 0.02);
        QCOMPARE(b.results.records().size(), 0);  // calibration writes no rows
        QLabel* stand =
            b.dock->config_dock()->findChild<QLabel*>(QStringLiteral("comparison_stand_calibration"));
        QVERIFY2(stand->text().endsWith(QStringLiteral(" мВ/(м/с²) при 160 Гц")), qPrintable(stand->text()));

        // Measurement: the built-in sensor with its new point is the reference of the external sensor.
        b.select_measurement();
        QCOMPARE(b.dock->prepare_run(verifying_method(dir), QString()), QString());
        QCOMPARE(run_series(engine, verifying_method(dir)), 0);
        const QJsonObject summary = read_json(b.dock->series_file()).value("summary").toObject();
        QVERIFY2(std::abs(summary.value("mean").toDouble() - 2.5) < 0.01,
                 qPrintable(QString::number(summary.value("mean").toDouble())));
        QCOMPARE(b.results.records().size(), 4);
        const QJsonArray summary_row = b.results.records().last().toObject().value("values").toArray();
        QVERIFY(std::abs(summary_row.at(5).toDouble() - 160.0) < 0.5);
        // Column 11 must lie within 0.05 of 2.5 × 9.807 ≈ 24.52, the mean sensitivity scaled by
        // standard gravity.
        QVERIFY(std::abs(summary_row.at(11).toDouble() - 2.5 * 9.807) < 0.05);
    }

    // A repeat the method refuses ends the series with nothing recorded: an overload, or an exciter that
    // moves nothing (the sensors give their noise alone), whose window has no period to time.
    void a_failing_repeat_ends_the_series_data() {
        // Each row gives an edit to the profile, whether both channels lose their signal, and the
        // method's error text the status must end with.
        QTest::addColumn<QString>("profile_change");
        QTest::addColumn<bool>("dead_exciter");
        QTest::addColumn<QString>("error");
        QTest::newRow("overload") << "p.ref_peak_limit = 1;" << false
                                  << "Перегрузка REF: достигнут заданный предел канала";
        QTest::newRow("dead exciter")
            << QString() << true
            << "Частота: период сигнала не определён (сигнал слабый, зашумлённый или нестабильный)";
    }

    // The edit is placed after the repeat count in the stand method. A dead exciter sets the
    // signal sensitivity of both channels to zero, so only noise is left.
    void a_failing_repeat_ends_the_series() {
        QFETCH(QString, profile_change);
        QFETCH(bool, dead_exciter);
        QFETCH(QString, error);
        bench b;
        b.install_stand_point();
        if (dead_exciter) {
            for (const char* channel : {"ai0", "ai1"}) {
                b.unit()->sim_channel(QLatin1String(channel))->set_signal_sensitivity(0.0);
            }
        }
        const QString dir = fzm::test::scratch_dir(QStringLiteral("failing"));
        const QString method = stand_method(dir).replace(QStringLiteral("p.repeats = 3;"),
                                                         QStringLiteral("p.repeats = 3; ") + profile_change);
        QCOMPARE(b.dock->prepare_run(method, QString()), QString());
        script_engine engine(b.dock.get());
        engine.set_project_model(&b.model);
        // A refused repeat is not a script error: the engine stops on its own and reports none.
        QCOMPARE(run_series(engine, method), 0);
        QCOMPARE(b.dock->status_text(), QStringLiteral("Ошибка: ") + error);
        QVERIFY(!b.dock->running());
        QVERIFY(!b.unit()->dac_on());
        const QJsonObject record = read_json(b.dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("interrupted"));
        // The record ends interrupted with no attempts. A single row reports the interruption in
        // column 16, and the incomplete series cannot be drawn.
        QCOMPARE(record.value("attempts").toArray().size(), 0);
        const QJsonArray rows = b.results.records();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("values").toArray().at(16).toString(),
                 QStringLiteral("Прервана: Ошибка: ") + error);
        QVERIFY(!b.dock->show_result_plots(b.dock->series_file()));  // not complete
    }

    // A reference under noise, its sensor's own or a charge amplifier's, at a calibration's sides (the
    // mounted sensor, 25 pC peak at 1000 mV, is the reference): every repeat reads the generator's
    // frequency within 5e-3 and the series ends, where a trigger broken by the noise gave none.
    void a_noisy_reference_keeps_its_frequency_data() {
        // Each row sets the generator frequency and the signal-to-noise ratio applied to the
        // reference channel.
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("decibels");  // signal to noise on the reference
        QTest::newRow("10 Hz, 10 dB") << 10.0 << 10.0;
        QTest::newRow("160 Hz, 6 dB") << 160.0 << 6.0;
    }

    void a_noisy_reference_keeps_its_frequency() {
        QFETCH(double, frequency);
        QFETCH(double, decibels);
        bench b;
        b.fill_form();
        b.use_generator();
        QJsonObject profile = generator_profile();
        profile["frequency"] = frequency;
        QVERIFY(b.apply(profile));
        // The noise level is 25/√2 divided by 10^(dB/20): about 17.68/1.995 ≈ 8.86 at 6 dB and
        // 17.68/3.162 ≈ 5.59 at 10 dB.
        b.unit()
            ->sim_channel(QStringLiteral("ai1"))
            ->set_noise(25.0 / std::sqrt(2.0) / std::pow(10.0, decibels / 20.0));
        const QString dir = fzm::test::scratch_dir(QStringLiteral("noisy"));
        // A one-second window gives the frequency estimate more periods to work with than the
        // default half second.
        const QString method = verifying_method(dir).replace(QStringLiteral("p.duration = 0.5;"),
                                                             QStringLiteral("p.duration = 1;"));
        QCOMPARE(b.dock->prepare_run(method, QString()), QString());
        script_engine engine(b.dock.get());
        engine.set_project_model(&b.model);
        QCOMPARE(run_series(engine, method), 0);
        QVERIFY2(b.dock->status_text().startsWith(QStringLiteral("Завершено")),
                 qPrintable(b.dock->status_text()));
        const QJsonArray attempts = read_json(b.dock->series_file()).value("attempts").toArray();
        QCOMPARE(attempts.size(), 3);
        for (const QJsonValue& attempt : attempts) {
            const double measured =
                attempt.toObject().value("result").toObject().value("frequency").toDouble();
            // Every repeat must agree with the generator frequency to within 0.5 %, relative.
            QVERIFY2(std::abs(measured / frequency - 1.0) < 5e-3,
                     qPrintable(QString::number(measured, 'f', 4)));
        }
    }

    // The dock's own work inside a method's call (a window of millions of samples written to its record,
    // the result view drawing the new series) is not the method holding the program: the run guard
    // stops only script code. A result view that takes longer than the limit stands in for that work.
    void the_programs_work_is_not_the_methods_time_data() {
        // Each row chooses whether the result view sleeps on new rows, which code wraps the
        // method, and how the status must begin.
        QTest::addColumn<bool>("slow_view");
        QTest::addColumn<QString>("slow_method");
        QTest::addColumn<QString>("status");
        QTest::newRow("slow result view") << true << QString() << QStringLiteral("Завершено · ");
        // The wrapped method spins on Date.now for 800 ms before calling the original, so the
        // script itself runs past the limit.
        QTest::newRow("slow method")
            << false
            << QStringLiteral(
                   "var __method = comparison_calibration_method;"
                   " comparison_calibration_method = function (c, p) {"
                   " var end = Date.now() + 800; while (Date.now() < end) {} return __method(c, p); };\n")
            << QStringLiteral("Ошибка скрипта: ");
    }

    void the_programs_work_is_not_the_methods_time() {
        QFETCH(bool, slow_view);
        QFETCH(QString, slow_method);
        QFETCH(QString, status);
        bench b;
        b.install_stand_point();
        script_engine engine(b.dock.get());
        engine.set_project_model(&b.model);
        // The first limit, 400 ms, is below both the 700 ms view sleep and the 800 ms method loop.
        engine.set_limits(400, 0);
        // Gives the dock the engine's guard; the slow-view row completes only if the time the dock
        // spends on its own work does not count against that guard.
        b.dock->set_script_guard(engine.guard());
        if (slow_view) {
            // Sleeps inside every row insertion of the result table, which happens during the
            // dock's own handling of a finished repeat.
            connect(&b.results, &QAbstractItemModel::rowsInserted, &b.results, [] { QThread::msleep(700); });
        }
        // Without this connection a guard error would not end the dock's run, and the slow-method
        // row could not reach the interrupted state.
        end_series_on_script_errors(engine, *b.dock);
        const QString method =
            stand_method(fzm::test::scratch_dir(QStringLiteral("program_time")), slow_method);
        QCOMPARE(b.dock->prepare_run(method, QString()), QString());
        // The returned count is not needed here; the status and the record decide the outcome.
        run_series(engine, method);
        QVERIFY2(b.dock->status_text().startsWith(status), qPrintable(b.dock->status_text()));
        QVERIFY(!b.dock->running());
        const QString state = read_json(b.dock->series_file()).value("state").toString();
        // Only the slow view completes, with four rows; the slow method leaves an interrupted
        // record.
        QCOMPARE(state, slow_view ? QStringLiteral("complete") : QStringLiteral("interrupted"));
        if (slow_view) {
            QCOMPARE(b.results.records().size(), 4);  // three repeats and the summary
        }
    }

    // A long window goes to the method and back into its record: however long that takes, it is the
    // program's work, not the method's time. A PC twenty times as slow is the guard's clock running twenty
    // times as fast, at a limit of 1 s; the method's own code (some milliseconds a step) stays far inside
    // it, also on a loaded machine.
    void a_long_window_is_the_programs_work_on_a_slow_pc() {
        bench b;
        b.install_stand_point();
        script_engine engine(b.dock.get());
        engine.set_project_model(&b.model);
        engine.set_limits(1000, 0);
        b.dock->set_script_guard(engine.guard());
        QElapsedTimer real;
        real.start();
        // The lambda holds its own copy of the started timer and reports twenty times the real
        // elapsed time. The 1000 limit therefore runs out after 50 ms of real time spent in
        // guarded script code.
        engine.guard()->set_clock([real] { return real.elapsed() * 20; });
        end_series_on_script_errors(engine, *b.dock);
        const QString method =
            stand_method(fzm::test::scratch_dir(QStringLiteral("long_window")))
                .replace(QStringLiteral("p.duration = 0.5;"), QStringLiteral("p.duration = 20;"));
        QCOMPARE(b.dock->prepare_run(method, QString()), QString());
        run_series(engine, method, 80.0);
        QVERIFY2(b.dock->status_text().startsWith(QStringLiteral("Завершено")),
                 qPrintable(b.dock->status_text()));
        const QJsonObject series = read_json(b.dock->series_file());
        QCOMPARE(series.value("state").toString(), QStringLiteral("complete"));
        QCOMPARE(b.results.records().size(), 4);  // three repeats and the summary
        // Each record holds its whole window, as the program reads records back.
        const QJsonArray attempts = series.value("attempts").toArray();
        QCOMPARE(attempts.size(), 3);
        // Reads the last capture back with the program's own JSON reader; all three arrays must
        // hold the full 512000 values.
        const QJsonObject capture =
            fzm::json_file::read_object(attempts.last().toObject().value("capture_path").toString())
                .value("capture")
                .toObject();
        QCOMPARE(capture.value("sample_count").toInt(), 512000);
        QCOMPARE(capture.value("ref_samples").toArray().size(), 512000);
        QCOMPARE(capture.value("dut_samples").toArray().size(), 512000);
    }

    // The scenario's wait for a window counts the time the program ran freely: a hold of the program
    // itself (its own work on a long window) is no silence of the device, while a device that stops
    // delivering still ends the series at duration and timeout. The dock's clock is moved by hand.
    void the_scenario_blames_the_device_not_a_hold_data() {
        // Each row states whether the program holds for a minute during the first recording, and
        // the status prefix the series must end with.
        QTest::addColumn<bool>("hold");
        QTest::addColumn<QString>("status");
        QTest::newRow("the program held for a minute") << true << QStringLiteral("Завершено · ");
        QTest::newRow("the device went silent")
            << false << QStringLiteral("Ошибка: Тайм-аут поступления данных REF/DUT");
    }
    void the_scenario_blames_the_device_not_a_hold() {
        QFETCH(bool, hold);
        QFETCH(QString, status);
        bench b;
        b.install_stand_point();
        script_engine engine(b.dock.get());
        engine.set_project_model(&b.model);
        // The dock's clock reads from now, which only the step function moves, and every read
        // increments looks.
        qint64 now = 0;
        int looks = 0;
        b.dock->set_clock([&now, &looks] {
            ++looks;
            return now;
        });
        // In the silent row new meters stall, so no window arrives and the scenario must time out.
        fzm::math::instant::value::stall_new_meters(!hold);
        const QString method = stand_method(fzm::test::scratch_dir(QStringLiteral("scenario_hold")));
        QCOMPARE(b.dock->prepare_run(method, QString()), QString());
        bool held = false;
        int looks_at_hold = 0;
        // When the status first starts with the recording text, the clock jumps 60 s at once. It
        // then stays put until the dock has read it twice more, after which it moves 50 ms per
        // step.
        run_series(engine, method, 20.0, [&] {
            if (hold && !held && b.dock->status_text().startsWith(QStringLiteral("Запись"))) {
                // The first window is being recorded: the program holds for a minute, and nothing new is
                // taken in until the scenario has looked at the window twice.
                now += 60000;
                held = true;
                looks_at_hold = looks;
            }
            // Withholding bench time here keeps new data out, so the scenario sees the 60 s jump
            // while no new window has arrived.
            if (held && looks < looks_at_hold + 2) {
                return false;
            }
            now += 50;
            return true;
        });
        QVERIFY2(b.dock->status_text().startsWith(status), qPrintable(b.dock->status_text()));
        // held confirms the recording status was actually seen in the hold row, and never acted on
        // in the silent row.
        QCOMPARE(held, hold);
    }

    // Each row gives the largest id already in the table (NaN means an empty table) and the id the
    // interruption row must get. 7.5 gives 8.5 and negatives give 1. Since 1e300 + 1 rounds back
    // to 1e300, the next double is used. Nothing lies above the largest double, so that row gets
    // NaN, meaning no row is written.
    void an_interrupted_measurement_leaves_one_row_data() {
        QTest::addColumn<double>("largest_id");
        QTest::addColumn<double>("new_id");
        QTest::newRow("empty table") << std::nan("") << 1.0;
        QTest::newRow("negative ids") << -3.0 << 1.0;
        QTest::newRow("fractional id") << 7.5 << 8.5;
        QTest::newRow("+ 1 rounds back") << 1e300 << std::nextafter(1e300, HUGE_VAL);
        QTest::newRow("largest double") << std::numeric_limits<double>::max() << std::nan("");
    }

    void an_interrupted_measurement_leaves_one_row() {
        QFETCH(double, largest_id);
        QFETCH(double, new_id);
        bench b;
        b.install_stand_point();
        // Runs and finishes once to obtain the dock's column layout, then empties the table and
        // leaves one foreign row with the chosen id.
        if (!std::isnan(largest_id)) {
            // Finishing while idle writes nothing to the table.
            b.dock->finish_run();  // idle: no row
            QCOMPARE(b.results.records().size(), 0);
            QCOMPARE(
                b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("rows"))), QString()),
                QString());
            b.dock->finish_run();
            // The columns are kept so the foreign row sits in a table of the dock's own layout.
            const QJsonArray columns = b.results.columns();
            b.results.clear();
            b.results.set_columns(columns);
            b.results.set_values(largest_id, QJsonArray{QStringLiteral("другая серия")});
        }
        QCOMPARE(b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("rows"))), QString()),
                 QString());
        b.dock->finish_run();
        const QJsonArray rows = b.results.records();
        const QJsonObject last = rows.last().toObject();
        // With no id left above the largest double the dock adds nothing, and the foreign row
        // keeps its values.
        if (std::isnan(new_id)) {  // no id is left above: the other series' row stays as it was
            QCOMPARE(rows.size(), 1);
            QCOMPARE(last.value("values").toArray(), QJsonArray{QStringLiteral("другая серия")});
            return;
        }
        QCOMPARE(rows.size(), std::isnan(largest_id) ? 1 : 2);
        QVERIFY(last.value("id").toDouble() == new_id);  // exactly: a fuzzy compare misses the next double
        const QJsonArray values = last.value("values").toArray();
        // An interrupted series row is labelled as a series in column 4, gives the reason in
        // column 16 and the series file in column 18, and leaves the mean in column 9 null.
        QCOMPARE(values.at(4).toString(), QStringLiteral("Серия"));
        QCOMPARE(values.at(16).toString(), QStringLiteral("Прервана: Прервано оператором"));
        QCOMPARE(values.at(18).toString(), b.dock->series_file());
        QVERIFY(values.at(9).isNull());
    }

    // A table whose single column differs from the dock's layout keeps its one row; the dock
    // reports the mismatch through capture_error instead of adding to it.
    void a_table_of_another_layout_refuses_rows() {
        bench b;
        b.install_stand_point();
        b.results.set_columns(QJsonArray{QStringLiteral("Frequency")});
        b.results.set_values(0, QJsonArray{160});
        QCOMPARE(
            b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("other"))), QString()),
            QString());
        b.dock->finish_run();
        QCOMPARE(b.results.records().size(), 1);
        QCOMPARE(b.dock->capture_error(), QStringLiteral("Result содержит таблицу другого формата"));
    }

    // The form filled by fill_form selects the calibration operation, and an interrupted
    // calibration run still adds no row.
    void a_calibration_run_writes_no_rows() {
        bench b;
        b.fill_form();
        QCOMPARE(b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("calibration"))),
                                     QString()),
                 QString());
        b.dock->finish_run();
        QCOMPARE(b.results.records().size(), 0);
    }
};

FZM_TEST_MAIN(tst_comparison_dock)
#include "tst_comparison_dock.moc"
