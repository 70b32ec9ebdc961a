#include "app/engine.h"
#include "app/main_win.h"
#include "app/scripts_options_widget.h"
#include "comparison_calibration/dock.h"
#include "impact/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/script/watchdog.h"
#include "tests/app/logged.h"
#include "tests/app/window_bench.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QTranslator>

#include "tests/app/bench_screen.h"

using namespace fzm::test;

namespace {

const QString waiting_script = QStringLiteral("fzm.set_timeout(60000, function () {});");

// The run guard's limits as the operator sets them on the Script page of the options.
void use_limits(main_win& window, int seconds, int megabytes) {
    QSettings settings;
    settings.setValue(QStringLiteral("options/script/time_limit_s"), seconds);
    settings.setValue(QStringLiteral("options/script/memory_limit_mb"), megabytes);
    window.scripts_page()->restore(&settings);
    window.scripts_page()->apply();
}

int lines_of(const QString& text) {
    return static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
}

// True when the event loop still turns: a zero-delay timer fires at once.
bool responsive() {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    while (!fired && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return fired;
}

const QString endless_loop = QStringLiteral("while (true) {}");
const QString endless_growth = QStringLiteral("var a = []; while (true) a.push({n: a.length});");
const QString time_stop = QStringLiteral("Скрипт остановлен: он занимал программу больше 1 с без паузы");
const QString memory_stop = QStringLiteral("Скрипт остановлен: память программы за прогон выросла на ");

// True when an error line of the script log holds text.
bool script_error_logged(const QString& text) {
    return !script_error_line(text).isEmpty();
}

// One shot row of the impact layout in the given series.
QJsonArray impact_row(int series) {
    QJsonArray values;
    for (int i = 0; i < 24; ++i) {
        values.append(i + 1);
    }
    values[9] = 0.5;
    values[12] = QJsonValue();
    values[21] = series;
    values[23] = false;
    return values;
}

}  // namespace

// Scripts that go wrong in the window: their errors in the log, the guard against a script that holds
// the program or eats its memory (in the run's engine and in the method's own engines), and the progress
// a script reports.
class tst_script_guard final : public QObject {
    Q_OBJECT

    QString folder_;

private slots:
    void initTestCase() {
        install_russian();
        // The engine's own texts come from the SDK's translation, as the program installs it.
        auto* sdk = new QTranslator(this);
        QVERIFY(sdk->load(QStringLiteral(":/i18n/fzm_sdk_ru_RU.qm")));
        QCoreApplication::installTranslator(sdk);
    }

    void init() {
        fresh_start();
        prompt_recorder::instance().reset();
        folder_ = scratch_dir(QString::fromLatin1(QTest::currentTestFunction()));
    }

    // An uncaught error of an ordinary or impact run is in the log with the method's file and line.
    void script_errors_reach_the_log_data() {
        QTest::addColumn<bool>("impact");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("message");
        QTest::newRow("ordinary, syntax")
            << false << QStringLiteral("var x = (;\n") << QStringLiteral("SyntaxError");
        QTest::newRow("ordinary, in a timer")
            << false << QStringLiteral("fzm.set_timeout(10, function () {\n  no_such_function();\n});\n")
            << QStringLiteral("ReferenceError");
        // Code outside the functions must not touch fzm (the statistics check runs it without), so it
        // fails only in the run itself.
        QTest::newRow("impact, outside the functions")
            << true << QStringLiteral("if (typeof fzm !== 'undefined') {\n  null.x = 1;\n}\n")
            << QStringLiteral("TypeError");
    }
    void script_errors_reach_the_log() {
        QFETCH(bool, impact);
        QFETCH(QString, tail);
        QFETCH(QString, message);
        const QString head = impact ? read_file(impact_method) + QStringLiteral("\n") : QString();
        const QString path = write_file(folder_, QStringLiteral("fails.js"), head + tail);
        auto window = make_main_window();
        if (impact) {
            prepare_impact(*window, true);
        }
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, path));
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        QVERIFY(wait_for_run_end(*window));
        // The line that fails is the second of the tail but for a syntax error, found on the first.
        const int line = lines_of(head) - 1 + (message == QLatin1String("SyntaxError") ? 1 : 2);
        const QString expected =
            QStringLiteral("Ошибка скрипта в %1, строка %2: %3").arg(path).arg(line).arg(message);
        bool found = false;
        for (const QString& l : fzm::logger::recent_lines()) {
            found = found || (l.contains(QStringLiteral("[error] script")) && l.contains(expected));
        }
        QVERIFY2(found, qPrintable(expected + "\n" + fzm::logger::recent_lines().join('\n')));
    }

    // A script that holds the program or grows without bound is stopped in bounded time: the reason is
    // in the log, the generator is off and the window answers again.
    void runaway_scripts_are_stopped_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("megabytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("endless loop")
            << QStringLiteral("while (true) {}") << 1 << 0
            << QStringLiteral("Скрипт остановлен: он занимал программу больше 1 с без паузы");
        QTest::newRow("array grown forever")
            << QStringLiteral("var a = []; while (true) a.push({n: a.length});") << 0 << 64
            << QStringLiteral("Скрипт остановлен: память программы за прогон выросла на ");
        QTest::newRow("string doubled")
            << QStringLiteral("var s = 'xy'; while (true) { s = s + s; s.charCodeAt(1); }") << 0 << 64
            << QStringLiteral("Скрипт остановлен: память программы за прогон выросла на ");
        // A getter is the script's code, also when the program reads it while storing a shot.
        QTest::newRow("a getter that storing a shot reads")
            << QStringLiteral("fzm.xq.p307.store_capture({ get record() { for (;;) {} } });") << 1 << 0
            << QStringLiteral("Скрипт остановлен: он занимал программу больше 1 с без паузы");
        // Reading a large value is the program's work, but a getter or a proxy's trap it meets past the
        // first thousands of values is the script's code, wherever it hides: a sample of an array, a hole
        // that reaches the array's prototype, the keys or the properties of a proxy.
        const QString loop = QStringLiteral("function () { for (;;) {} }");
        const QString stopped =
            QStringLiteral("Скрипт остановлен: он занимал программу больше 1 с без паузы");
        QTest::newRow("a getter of a sample that storing a shot reads")
            << QStringLiteral(
                   "var s = new Array(10000).fill(1); Object.defineProperty(s, 9000, { get: %1 });"
                   " fzm.xq.p307.store_capture({ channels: [{ samples: s }] });")
                   .arg(loop)
            << 1 << 0 << stopped;
        QTest::newRow("a getter of a sample after one left undefined early")
            << QStringLiteral("var s = new Array(10000).fill(1); s[100] = undefined;"
                              " Object.defineProperty(s, 9000, { get: %1 });"
                              " fzm.xq.p307.store_capture({ channels: [{ samples: s }] });")
                   .arg(loop)
            << 1 << 0 << stopped;
        QTest::newRow("a hole that reaches a getter of the prototype")
            << QStringLiteral(
                   "var s = new Array(10000).fill(1); delete s[9000];"
                   " Object.defineProperty(Array.prototype, 9000, { get: %1 });"
                   " fzm.xq.p307.store_capture({ channels: [{ samples: s }] });")
                   .arg(loop)
            << 1 << 0 << stopped;
        QTest::newRow("a proxy whose keys storing a shot lists")
            << QStringLiteral(
                   "fzm.xq.p307.store_capture({ channels: [new Array(10000).fill(1),"
                   " new Proxy({}, { ownKeys: %1 })] });")
                   .arg(loop)
            << 1 << 0 << stopped;
        QTest::newRow("a proxy whose property storing a shot reads")
            << QStringLiteral(
                   "fzm.xq.p307.store_capture({ channels: [new Array(10000).fill(1),"
                   " new Proxy({ record: 1 }, { get: %1 })] });")
                   .arg(loop)
            << 1 << 0 << stopped;
        // Each refusal is logged and shown: the program's work, yet no pause of the script's.
        const QString refused_stores =
            QStringLiteral("var p = fzm.xq.p307, t0 = Date.now(); while (Date.now() - t0 < 40000) %1");
        QTest::newRow("a loop of refused stores")
            << refused_stores.arg(QStringLiteral("p.store_capture({});")) << 5 << 0
            << QStringLiteral("Скрипт остановлен: он занимал программу больше 5 с без паузы");
        QTest::newRow("a loop of refused stores, caught")
            << refused_stores.arg(QStringLiteral("{ try { p.store_capture({}); } catch (e) {} }")) << 5 << 0
            << QStringLiteral("Скрипт остановлен: он занимал программу больше 5 с без паузы");
    }
    void runaway_scripts_are_stopped() {
        QFETCH(QString, body);
        QFETCH(int, seconds);
        QFETCH(int, megabytes);
        QFETCH(QString, reason);
        if (megabytes > 0 && fzm::scr::watchdog::resident_bytes() == 0) {
            QSKIP("this platform does not tell the program's memory");
        }
        const QString path = write_file(folder_, QStringLiteral("runaway.js"),
                                        QStringLiteral("fzm.xq.options.dac.set(\"dac\", true);\n") + body);
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        use_limits(*window, seconds, megabytes);
        QVERIFY(choose(*window, path));
        window->show();

        QElapsedTimer clock;
        clock.start();
        const QSignalSpy lines(fzm::logger::instance(), &fzm::logger::line_added);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window, 60000));
        QVERIFY(clock.elapsed() < 60000);  // only a hang comes near this
        // However fast the script made the program log, the earlier log is not rotated away.
        QVERIFY2(lines.count() < 1000, qPrintable(QString::number(lines.count())));
        QVERIFY(!window->running());
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(!vornix(*window)->dac_on());
        QCOMPARE(dac_writes(*window).value(1), true);  // the script had switched it on
        QCOMPARE(dac_writes(*window).last(), false);
        bool found = false;
        for (const QString& l : fzm::logger::recent_lines()) {
            found = found || (l.contains(QStringLiteral("[error] script")) && l.contains(reason));
        }
        QVERIFY2(found, qPrintable(fzm::logger::recent_lines().join('\n')));
        QVERIFY(responsive());
        QVERIFY(prompt_recorder::instance().messages().isEmpty());  // runs never wait on a dialog

        // The next run goes as usual.
        const QString quick =
            write_file(folder_, QStringLiteral("quick.js"), QStringLiteral("var done = 1;"));
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, quick));
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(errors.count(), 0);
    }

    // The method's statistics run in an engine of their own, at the launch check and after every shot:
    // there too a method that holds the program or grows without bound is stopped. At the launch the
    // run does not start; during a run the series' summary carries the reason and the run ends through
    // the stop path.
    void impact_statistics_are_guarded_data() {
        QTest::addColumn<bool>("in_run");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("memory");
        QTest::newRow("launch check, endless loop") << false << endless_loop << false;
        QTest::newRow("launch check, array grown forever") << false << endless_growth << true;
        QTest::newRow("after a shot, endless loop") << true << endless_loop << false;
        QTest::newRow("after a shot, array grown forever") << true << endless_growth << true;
    }
    void impact_statistics_are_guarded() {
        QFETCH(bool, in_run);
        QFETCH(QString, body);
        QFETCH(bool, memory);
        if (memory && fzm::scr::watchdog::resident_bytes() == 0) {
            QSKIP("this platform does not tell the program's memory");
        }
        // The launch check runs the statistics on no values; the shots bring values.
        const QString path = write_file(
            folder_, QStringLiteral("method.js"),
            impact_method_with(in_run ? QStringLiteral("values.length > 0") : QStringLiteral("true"), body));
        auto window = make_main_window();
        prepare_impact(*window, true);
        use_scripts_folder(*window, folder_);
        use_limits(*window, memory ? 0 : 1, memory ? 64 : 0);
        QVERIFY(choose(*window, path));
        window->show();
        result::model* results = window->impact_result_dock()->result_model();
        QSignalSpy limits(window->script_engine(), &fzm::scr::engine::limit_exceeded);

        QElapsedTimer clock;
        clock.start();
        const QSignalSpy lines(fzm::logger::instance(), &fzm::logger::line_added);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window, 60000));
        QVERIFY(clock.elapsed() < 60000);  // only a hang comes near this
        // However fast the script made the program log, the earlier log is not rotated away.
        QVERIFY2(lines.count() < 1000, qPrintable(QString::number(lines.count())));
        QVERIFY(!window->running());
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(!vornix(*window)->dac_on());
        const QString stop = memory ? memory_stop : time_stop;
        if (in_run) {
            // The shot's row stays, without statistics; the summary says why; the run's guard logged it.
            QCOMPARE(results->rowCount(), 1);
            const QJsonArray row = results->records().at(0).toObject().value("values").toArray();
            QVERIFY(row.at(12).isNull() && row.at(13).isNull() && row.at(14).isNull());
            const QString error = results->impact_summary().value("error").toString();
            QVERIFY2(error.startsWith(stop), qPrintable(error));
            QVERIFY2(script_error_logged(stop), qPrintable(log_tail()));
            QCOMPARE(limits.count(), 1);                                // which takes the window's stop path
            QVERIFY(prompt_recorder::instance().messages().isEmpty());  // runs never wait on a dialog
            // The panel tells why the series ended: not the operator's stop.
            const QString status = window->p307_dock()->status_text();
            QVERIFY2(status.startsWith(stop), qPrintable(status));
        } else {
            // Refused as a method whose statistics fail, with the reason in the log.
            QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Методика удара"));
            QCOMPARE(results->rowCount(), 0);
            QVERIFY2(script_error_logged(QStringLiteral("Методика удара, impact_statistics: ") + stop),
                     qPrintable(log_tail()));
        }
        QVERIFY(responsive());
    }

    // A workspace may bring a method whose statistics never end: the start-up still finishes, with
    // the reason in the log and in the series' summary, and the rows kept.
    void hanging_statistics_in_the_autosave() {
        const QString method = QStringLiteral("var hang = false;\n") +
                               impact_method_with(QStringLiteral("hang && values.length > 0"), endless_loop);
        {
            auto window = make_main_window();
            prepare_impact(*window, true);  // the impact results are kept in the impact mode
            result::model* results = window->impact_result_dock()->result_model();
            results->start_impact_series(QJsonObject{{"schema", "charge-pc/2"}});
            QVERIFY(results->configure_impact_statistics(method));
            results->set_values(1, impact_row(results->impact_series()));
            QVERIFY(results->impact_summary().value("error").toString().isEmpty());
        }
        QFile file(autosave_file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray saved = file.readAll();
        file.close();
        QVERIFY(saved.contains("var hang = false;"));
        saved.replace("var hang = false;", "var hang = true;");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(saved);
        file.close();

        QSettings().setValue(QStringLiteral("options/script/time_limit_s"), 1);
        QElapsedTimer clock;
        clock.start();
        auto window = make_main_window();
        QVERIFY(clock.elapsed() < 60000);  // only a hang comes near this
        result::model* results = window->impact_result_dock()->result_model();
        QCOMPARE(results->rowCount(), 1);
        QVERIFY(results->impact_summary().value("error").toString().startsWith(time_stop));
        QVERIFY2(script_error_logged(QStringLiteral("Методика удара, impact_statistics: ") + time_stop),
                 qPrintable(log_tail()));
        window->show();
        QVERIFY(responsive());
    }

    // The comparison launch evaluates the method, and its profile function, in an engine of its own:
    // a method that holds the program or grows without bound there is refused as the launch refuses,
    // on the status line and in a warning, and nothing starts.
    void comparison_checks_are_guarded_data() {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("memory");
        QTest::addColumn<QString>("prefix");
        const QString profile =
            QStringLiteral("function comparison_calibration_profile(p) { %1 return p; }\n");
        QTest::newRow("top level, endless loop") << endless_loop << false << QString();
        QTest::newRow("top level, array grown forever") << endless_growth << true << QString();
        QTest::newRow("profile, endless loop")
            << profile.arg(endless_loop) << false << QStringLiteral("Профиль методики: ");
        QTest::newRow("profile, array grown forever")
            << profile.arg(endless_growth) << true << QStringLiteral("Профиль методики: ");
        // Even reading what the method defines may run its code.
        QTest::newRow("a getter of the run function")
            << QStringLiteral(
                   "Object.defineProperty(this, 'comparison_calibration_run',"
                   " { get: function () { %1 } });\n")
                   .arg(endless_loop)
            << false << QString();
    }
    void comparison_checks_are_guarded() {
        QFETCH(QString, tail);
        QFETCH(bool, memory);
        QFETCH(QString, prefix);
        if (memory && fzm::scr::watchdog::resident_bytes() == 0) {
            QSKIP("this platform does not tell the program's memory");
        }
        const QString path = write_file(folder_, QStringLiteral("stand.js"),
                                        read_file(comparison_method) + QStringLiteral("\n") + tail);
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        use_limits(*window, memory ? 0 : 1, memory ? 64 : 0);
        window->comparison_mode_action()->trigger();
        QVERIFY(choose(*window, path));
        window->show();
        comparison_calibration::dock* comparison = window->comparison_dock();
        const quint64 token = comparison->run_token();

        QElapsedTimer clock;
        clock.start();
        window->run_action()->trigger();
        QVERIFY(clock.elapsed() < 60000);  // only a hang comes near this
        QVERIFY(!window->running());
        QVERIFY(!comparison->running());
        QCOMPARE(comparison->run_token(), token);
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(!vornix(*window)->dac_on());
        const QString stop = memory ? memory_stop : time_stop;
        const QString refusal = prompt_recorder::instance().last_text();
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Калибровка методом сравнения"));
        QVERIFY2(refusal.startsWith(prefix + stop), qPrintable(refusal));
        QCOMPARE(comparison->status_text(), refusal);
        QVERIFY2(script_error_logged(QStringLiteral("Методика сравнения: ") + stop), qPrintable(log_tail()));
        QVERIFY(responsive());
    }

    // The limits are the Script page's, kept in the settings; a fresh page shows the defaults.
    void limits_come_from_the_script_page() {
        auto window = make_main_window();
        scripts_options_widget* page = window->scripts_page();
        QCOMPARE(page->time_limit_ms(), fzm::scr::watchdog::default_time_limit_ms);
        QCOMPARE(page->memory_limit_bytes(), fzm::scr::watchdog::default_memory_limit_bytes);
        use_limits(*window, 3, 200);
        QCOMPARE(QSettings().value(QStringLiteral("options/script/time_limit_s")).toInt(), 3);
        // An edit that the operator cancels changes nothing.
        auto* time_box = page->findChild<QSpinBox*>(QStringLiteral("script_time_limit"));
        QVERIFY(time_box);
        QCOMPARE(time_box->value(), 3);
        time_box->setValue(9);
        page->discard();
        QCOMPARE(time_box->value(), 3);
        QCOMPARE(page->time_limit_s(), 3);
        const QString path = write_file(folder_, QStringLiteral("wait.js"), waiting_script);
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, path));
        window->run_action()->trigger();
        fzm::scr::watchdog* guard = window->script_engine()->guard();
        QCOMPARE(guard->time_limit_ms(), 3000);
        QCOMPARE(guard->memory_limit_bytes(), qint64(200) * 1024 * 1024);
        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
    }

    // What a script writes to fzm.progress shows on the tool bar while its run goes, and goes with it.
    void progress_shows_while_a_run_goes() {
        const QString path = write_file(
            folder_, QStringLiteral("progress.js"),
            QStringLiteral(
                "fzm.progress = 0.25;\nfzm.set_timeout(30, function () { fzm.progress = 0.5; });\n") +
                waiting_script);
        auto window = make_main_window();
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, path));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QProgressBar* bar = window->progress_bar();
        QVERIFY(!bar->isVisible());

        window->run_action()->trigger();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->value() * 100 / bar->maximum(), 25);
        QCOMPARE(bar->text(), QStringLiteral("25%"));
        QTRY_COMPARE(bar->text(), QStringLiteral("50%"));

        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QTRY_VERIFY(!bar->isVisible());

        // The next run starts from nothing.
        const QString other = write_file(folder_, QStringLiteral("other.js"), waiting_script);
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, other));
        window->run_action()->trigger();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("0%"));
        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
    }
};

FZM_BENCH_SCREEN_TEST_MAIN(tst_script_guard)
#include "tst_script_guard.moc"
