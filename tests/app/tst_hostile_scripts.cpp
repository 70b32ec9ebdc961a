#include "app/engine.h"
#include "app/main_win.h"
#include "comparison_calibration/dock.h"
#include "impact/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/device.h"
#include "sdk/core/json_nesting.h"
#include "sdk/gui/log_viewer.h"
#include "sdk/gui/plot_tabs.h"
#include "sdk/gui/shown_text.h"
#include "sdk/script/p307_measurement.h"
#include "sdk/script/plots.h"
#include "tests/app/logged.h"
#include "tests/app/window_bench.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTimer>
#include <QTranslator>

#include "tests/app/bench_screen.h"

using namespace fzm::test;

namespace {

// The first line of every script below: a function that nests arrays or objects depth levels deep.
const QString nest_line = QStringLiteral(
    "function nest(kind, depth) { var v = kind === 'array' ? [] : {};"
    " for (var i = 1; i < depth; ++i) v = kind === 'array' ? [v] : { a: v }; return v; }\n");

// One level past the deepest the program keeps.
const int too_deep = fzm::json_nesting::max_depth + 1;

const QString deep_refusal =
    QStringLiteral("RangeError: значение вкладывает массивы и объекты глубже %1 уровней")
        .arg(fzm::json_nesting::max_depth);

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

// The last line of the log view that holds text, or an empty text.
QString log_view_line(const main_win& window, const QString& text) {
    auto* view = window.findChild<fzm::gui::log_viewer*>();
    for (QTextBlock b = view ? view->document()->lastBlock() : QTextBlock(); b.isValid(); b = b.previous()) {
        if (b.text().contains(text)) {
            return b.text();
        }
    }
    return QString();
}

}  // namespace

// Method scripts that try to take the program down or leave the bench driven, run through the window's
// Run on the simulated bench: each ends in order, with its error in the log, and the window goes on.
class tst_hostile_scripts final : public QObject {
    Q_OBJECT

    QString folder_;

    // Runs text (after the nesting helper) as the chosen script of a fresh window; false when it did
    // not start.
    bool run(main_win& window, const QString& text, const QString& name = QStringLiteral("hostile.js")) {
        const QString path = write_file(folder_, name, nest_line + text);
        use_scripts_folder(window, folder_);
        if (!choose(window, path)) {
            return false;
        }
        window.run_action()->trigger();
        return window.running();
    }

private slots:
    void initTestCase() {
        install_russian();
        auto* sdk = new QTranslator(this);
        QVERIFY(sdk->load(QStringLiteral(":/i18n/fzm_sdk_ru_RU.qm")));
        QCoreApplication::installTranslator(sdk);
    }

    void init() {
        fresh_start();
        prompt_recorder::instance().reset();
        folder_ = scratch_dir(QString::fromLatin1(QTest::currentTestFunction()));
    }

    // A value nested past what the program keeps, handed to any call that takes it as JSON, is a script
    // error at the script's line, as JSON.stringify's RangeError is: the run ends, nothing of the call
    // is kept, and the window goes on. (Qt's own conversion would recurse until the stack ran out.)
    void deep_values_end_the_run_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("line");
        QTest::newRow("fzm.results") << QStringLiteral(
                                            "var deep = nest('object', %1);\nfzm.results = deep;\n")
                                     << 3;
        QTest::newRow("a chart's add") << QStringLiteral(
                                              "var c = fzm.plots.add('waves');\n"
                                              "c.add({ name: 'u', y: [1, 2], meta: nest('array', %1) });\n")
                                       << 3;
        QTest::newRow("a series' data") << QStringLiteral(
                                               "var s = fzm.plots.add('waves').add({ name: 'u' });\n"
                                               "s.set_data({ y: [1], more: nest('object', %1) });\n")
                                        << 3;
        QTest::newRow("a result row")
            << QStringLiteral(
                   "fzm.xq.result.columns = ['a'];\nfzm.xq.result.set_values(1, [nest('array', %1)]);\n")
            << 3;
        QTest::newRow("result columns")
            << QStringLiteral("fzm.xq.result.columns = nest('array', %1);\n") << 2;
        QTest::newRow("a configuration record check")
            << QStringLiteral("fzm.xq.config.validate_impact_record(nest('object', %1));\n") << 2;
        QTest::newRow("chart units") << QStringLiteral("fzm.xq.configure_plot_units(nest('object', %1));\n")
                                     << 2;
        QTest::newRow("a comparison summary")
            << QStringLiteral("fzm.xq.comparison.store_summary(nest('object', %1));\n") << 2;
        QTest::newRow("an impact measurement's configuration")
            << QStringLiteral(
                   "fzm.create_p307_measurement({ device_id: '26001', more: nest('object', %1) });\n")
            << 2;
        QTest::newRow("an impact capture")
            << QStringLiteral("fzm.xq.p307.store_capture(nest('object', %1));\n") << 2;
    }
    void deep_values_end_the_run() {
        QFETCH(QString, body);
        QFETCH(int, line);
        auto window = make_main_window();
        window->show();
        result::model* results = window->result_dock()->result_model();
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        QVERIFY(run(*window, body.arg(too_deep) + QStringLiteral("fzm.log.info('hostile', 'went on');\n")));
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(errors.count(), 1);
        const QString expected = QStringLiteral("строка %1: %2").arg(line).arg(deep_refusal);
        QVERIFY2(!script_error_line(expected).isEmpty(), qPrintable(expected + "\n" + log_tail()));
        QVERIFY(!logged(QStringLiteral("hostile: went on")));
        // Nothing of the refused call was kept.
        QCOMPARE(results->rowCount(), 0);
        QVERIFY(window->script_engine()->get_results().isEmpty());
        if (fzm::scr::plot::chart* waves = window->script_engine()->plots()->chart(0)) {
            for (fzm::scr::plot::series* s : waves->all_series()) {
                QVERIFY(!s->data().contains(QStringLiteral("more")));
            }
            QVERIFY(QTest::currentDataTag() != QLatin1String("a chart's add") || waves->series_count() == 0);
        }
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(responsive());
    }

    // A typed array reaches the program as the numbers it holds, wherever a run hands one over; bytes
    // where numbers are expected (an ArrayBuffer, a DataView) end the run with the reason at the script's
    // line, and nothing of the call is kept.
    void typed_arrays_reach_the_program_as_numbers_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");  // at line 3; none when empty
        QTest::addColumn<QJsonObject>("results");
        QTest::addColumn<QJsonArray>("records");
        const QString bytes =
            QStringLiteral("строка 3: TypeError: ArrayBuffer и DataView содержат байты, а не числа");
        QTest::newRow("fzm.results") << "var wave = new Float64Array([1.5, -2]);\n"
                                        "fzm.results = { wave: wave, n: [new Int8Array([3])] };\n"
                                     << QString()
                                     << QJsonObject{{"wave", QJsonArray{1.5, -2}},
                                                    {"n", QJsonArray{QJsonArray{3}}}}
                                     << QJsonArray();
        QTest::newRow("a result row") << "fzm.xq.result.columns = ['a', 'b'];\n"
                                         "fzm.xq.result.set_values(1, new Float32Array([100, 2.5]));\n"
                                      << QString() << QJsonObject()
                                      << QJsonArray{QJsonObject{{"id", 1}, {"values", QJsonArray{100, 2.5}}}};
        QTest::newRow("in a result row")
            << "fzm.xq.result.columns = ['a'];\nfzm.xq.result.set_values(1, [new Uint16Array([7, 8])]);\n"
            << QString() << QJsonObject()
            << QJsonArray{QJsonObject{{"id", 1}, {"values", QJsonArray{QJsonArray{7, 8}}}}};
        QTest::newRow("an ArrayBuffer in fzm.results")
            << "var wave = new Float64Array([1.5, -2]);\nfzm.results = { wave: wave.buffer };\n"
            << bytes << QJsonObject() << QJsonArray();
        QTest::newRow("a DataView in a result row")
            << "fzm.xq.result.columns = ['a'];\n"
               "fzm.xq.result.set_values(1, [new DataView(new ArrayBuffer(8))]);\n"
            << bytes << QJsonObject() << QJsonArray();
        QTest::newRow("an ArrayBuffer for a result row")
            << "fzm.xq.result.columns = ['a'];\nfzm.xq.result.set_values(1, new ArrayBuffer(8));\n"
            << QStringLiteral("строка 3: TypeError: set_values ожидает массив значений") << QJsonObject()
            << QJsonArray();
    }
    void typed_arrays_reach_the_program_as_numbers() {
        QFETCH(QString, body);
        QFETCH(QString, error);
        QFETCH(QJsonObject, results);
        QFETCH(QJsonArray, records);
        auto window = make_main_window();
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        QVERIFY(run(*window, body + QStringLiteral("fzm.log.info('hostile', 'went on');\n")));
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(errors.count(), error.isEmpty() ? 0 : 1);
        QVERIFY2(error.isEmpty() || !script_error_line(error).isEmpty(),
                 qPrintable(error + "\n" + log_tail()));
        QCOMPARE(window->script_engine()->get_results(), results);
        QCOMPARE(window->result_dock()->result_model()->records(), records);
    }

    // The value that the method's statistics return is read the same way: nested too deep, it is the
    // series' error, and the scenario ends the run with it.
    void deep_statistics_end_the_run() {
        const QString path = write_file(
            folder_, QStringLiteral("method.js"),
            nest_line + impact_method_with(QStringLiteral("values.length > 0"),
                                           QStringLiteral("var r = base_statistics(values); r.extra = "
                                                          "nest('object', %1); return r;")
                                               .arg(too_deep)));
        auto window = make_main_window();
        prepare_impact(*window, true);
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, path));
        window->show();
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        QVERIFY(wait_for_run_end(*window, 60000));
        result::model* results = window->impact_result_dock()->result_model();
        QCOMPARE(results->rowCount(), 1);
        QCOMPARE(results->impact_summary().value("error").toString(), deep_refusal);
        // The scenario ends the series with the shot's error, in the log and on the panel.
        QVERIFY2(logged(QStringLiteral("[error] Удар: Строка 1 — Расчёт итогов серии: ") + deep_refusal),
                 qPrintable(log_tail()));
        QVERIFY2(window->p307_dock()->status_text().contains(deep_refusal),
                 qPrintable(window->p307_dock()->status_text()));
        QVERIFY(responsive());
    }

    // Stop switches the generator off for good: a handler of the run that answers the switch-off by
    // switching it on again no longer runs, and the unit's status shows the DAC off once the run is over.
    void stop_leaves_the_generator_off() {
        auto window = make_main_window();
        use_generator(*window);
        window->show();
        QVERIFY(run(
            *window,
            QStringLiteral("var dac = fzm.xq.options.dac;\n"
                           "dac.set('ampl', 5000);\n"
                           "dac.set('dac', true);\n"
                           "dac.parameter_changed.connect(function (name) {\n"
                           "  if (name === 'dac' && !dac.status()['11_dac'].value) dac.set('dac', true);\n"
                           "});\n"
                           "fzm.set_timeout(60000, function () {});\n")));
        QTRY_VERIFY(vornix(*window)->dac_on());
        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QTest::qWait(50);
        const QJsonObject status = vornix(*window)->status();
        QCOMPARE(status.value("11_dac").toObject().value("value").toBool(), false);
        QCOMPARE(dac_writes(*window).last(), false);
    }

    void forged_notices_are_refused_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::newRow("rows removed inside a removal") << QStringLiteral(
                                                              "r.rowsAboutToBeRemoved.connect(function () {\n"
                                                              "    r.rowsRemoved(r.index(-1, -1), 0, 0);\n"
                                                              "    r.clear();\n"
                                                              "});\n"
                                                              "r.remove_record(5);\n")
                                                       << 7 << QStringLiteral("rowsRemoved") << 4;
        QTest::newRow("an insertion announced")
            << QStringLiteral("r.rowsAboutToBeInserted(r.index(-1, -1), 0, 0);\n") << 6
            << QStringLiteral("rowsAboutToBeInserted") << 5;
        QTest::newRow("the run stopped")
            << QStringLiteral("fzm.stoped();\n") << 6 << QStringLiteral("stoped") << 5;
        QTest::newRow("the run started")
            << QStringLiteral("fzm.started();\n") << 6 << QStringLiteral("started") << 5;
        QTest::newRow("an error") << QStringLiteral("fzm.error_occured('forged');\n") << 6
                                  << QStringLiteral("error_occured") << 5;
        QTest::newRow("a dock's stop asked for") << QStringLiteral("fzm.xq.comparison.stop_requested();\n")
                                                 << 6 << QStringLiteral("stop_requested") << 5;
        QTest::newRow("a dock's title") << QStringLiteral("fzm.xq.osc.windowTitleChanged('forged');\n") << 6
                                        << QStringLiteral("windowTitleChanged") << 5;
        // Qt's own tool bars act on the window's notices: the tool bars' look must not change by a call.
        QTest::newRow("the window's tool button style")
            << QStringLiteral("fzm.xq.toolButtonStyleChanged(3);\n") << 6
            << QStringLiteral("toolButtonStyleChanged") << 5;
        QTest::newRow("the window's title") << QStringLiteral("fzm.xq.windowTitleChanged('forged');\n") << 6
                                            << QStringLiteral("windowTitleChanged") << 5;
        QTest::newRow("the log's name") << QStringLiteral("fzm.log.objectNameChanged('forged');\n") << 6
                                        << QStringLiteral("objectNameChanged") << 5;
    }
    // A method that calls one of the program's own notices (a table's, the engine's or a dock's signal)
    // as a function announces what never happened: the call is an error at its line, and the window, the
    // result table and the generator end as after any failed run.
    void forged_notices_are_refused() {
        QFETCH(QString, body);
        QFETCH(int, line);
        QFETCH(QString, name);
        QFETCH(int, rows);
        auto window = make_main_window();
        use_generator(*window);
        window->show();
        result::dock* dock = window->result_dock();
        dock->show();
        result::model* results = dock->result_model();
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        QVERIFY(run(*window, QStringLiteral("var dac = fzm.xq.options.dac, r = fzm.xq.result;\n"
                                            "dac.set('dac', true);\n"
                                            "r.columns = ['n'];\n"
                                            "for (var i = 1; i <= 5; ++i) r.set_values(i, [i]);\n") +
                                 body + QStringLiteral("fzm.set_timeout(60000, function () {});\n")));
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(errors.count(), 1);
        const QString expected =
            QStringLiteral(
                "строка %1: TypeError: %2 — сигнал программы: скрипт может подключить к нему "
                "обработчик, но не вызывать его.")
                .arg(line)
                .arg(name);
        QVERIFY2(!script_error_line(expected).isEmpty(), qPrintable(expected + "\n" + log_tail()));
        QVERIFY(!window->running());
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(!vornix(*window)->dac_on());
        QCOMPARE(results->rowCount(), rows);
        QCOMPARE(dock->table_view()->verticalHeader()->count(), rows);
        // The table takes the program's changes again.
        results->clear();
        QCOMPARE(results->rowCount(), 0);
        QVERIFY(responsive());
    }

    // The window follows the run's state as the engine holds it: the engine's signals emitted by
    // anything but the engine neither end the run on screen nor stop the generator.
    void the_run_state_comes_from_the_engine() {
        auto window = make_main_window();
        use_generator(*window);
        window->show();
        QVERIFY(run(*window, QStringLiteral("fzm.xq.options.dac.set('dac', true);\n"
                                            "fzm.set_timeout(60000, function () {});\n")));
        QTRY_VERIFY(vornix(*window)->dac_on());
        engine* run_engine = window->script_engine();
        emit run_engine->stoped();
        emit run_engine->error_occured(QJSValue(QStringLiteral("forged")));
        QVERIFY(window->running());
        QVERIFY(!window->run_action()->isEnabled());
        QVERIFY(vornix(*window)->dac_on());
        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        emit run_engine->started();
        QVERIFY(!window->running());
        QVERIFY(window->run_action()->isEnabled());
    }

    // A handler that sets off its own signal again through the program would recurse until the script
    // stack ran out, inside Qt, which only prints the error: the run ends with the error in the log at
    // the handler's line instead, as a run with an error.
    void handler_recursion_ends_the_run_as_an_error() {
        auto window = make_main_window();
        use_generator(*window);
        window->show();
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        QVERIFY(run(*window, QStringLiteral("var dac = fzm.xq.options.dac, n = 0;\n"
                                            "dac.parameter_changed.connect(function (name) {\n"
                                            "  n = n + 1;\n"
                                            "  dac.set('freq', 100 + n % 2);\n"
                                            "});\n"
                                            "dac.set('freq', 100);\n"
                                            "fzm.log.info('hostile', 'went on after ' + n);\n")));
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(errors.count(), 1);
        const QString line = script_error_line(
            QStringLiteral("строка 5: RangeError: обработчики сигналов вложены друг в друга на 32 уровней"));
        QVERIFY2(!line.isEmpty(), qPrintable(log_tail()));
        for (const QString& l : fzm::logger::recent_lines()) {
            QVERIFY2(!l.contains(QStringLiteral("went on after")), qPrintable(l));
        }
        QVERIFY(responsive());
    }

    // One call cannot make the window lay out an endless text: a log line and a status line are cut just
    // past their bounds, with a note of how much was left out.
    void long_texts_are_cut_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("bound");
        QTest::addColumn<QString>("note");
        const QString log_note = QStringLiteral(" … [запись сокращена, не показано символов: 2]");
        const QString status_note = QStringLiteral(" … [текст сокращён, не показано символов: 2]");
        QTest::newRow("a log line") << QStringLiteral("fzm.log.info('hostile', text);")
                                    << int(fzm::logger::max_text_length) << log_note;
        QTest::newRow("a log error") << QStringLiteral("fzm.log.error('hostile', text);")
                                     << int(fzm::logger::max_text_length) << log_note;
        QTest::newRow("the comparison status") << QStringLiteral("fzm.xq.comparison.show_status(text);")
                                               << int(fzm::gui::max_status_length) << status_note;
        QTest::newRow("the impact status") << QStringLiteral("fzm.xq.p307.show_status(text);")
                                           << int(fzm::gui::max_status_length) << status_note;
    }
    void long_texts_are_cut() {
        QFETCH(QString, call);
        QFETCH(int, bound);
        QFETCH(QString, note);
        auto window = make_main_window();
        window->show();
        QVERIFY(run(*window,
                    QStringLiteral("var text = new Array(%1).join('x');\n%2\n").arg(bound + 3).arg(call)));
        QVERIFY(wait_for_run_end(*window));
        QString shown;
        if (call.startsWith(QLatin1String("fzm.log"))) {
            shown = log_view_line(*window, QStringLiteral("hostile: "));
            shown = shown.mid(shown.indexOf(QStringLiteral("hostile: ")) + 9);
        } else if (call.contains(QLatin1String("comparison"))) {
            shown = window->comparison_dock()->status_text();
        } else {
            shown = window->p307_dock()->status_text();
        }
        QCOMPARE(shown, QString(bound, QLatin1Char('x')) + note);
        QVERIFY(responsive());
    }

    // A text that a script hands to the result table is kept within what a spreadsheet cell holds: a
    // longer one is cut, ending in a note of what was left out, and the cut is logged. A cell and a column
    // header show at most their own bound of it, with a note. The table saves to a workbook that Open and
    // another program read back as it was.
    void long_result_texts_are_bounded_data() {
        QTest::addColumn<bool>("label");
        QTest::addColumn<int>("length");  // in UTF-16 units
        QTest::addColumn<QString>("character");
        const int most = int(result::model::max_text_length);
        const QString x = QStringLiteral("x");
        const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // two units: never cut in half
        QTest::newRow("a value at the cell's bound") << false << most << x;
        QTest::newRow("a value a character past it") << false << most + 1 << x;
        QTest::newRow("a value of two-unit characters past it") << false << most + 3 << pair;
        QTest::newRow("a value of a megabyte") << false << (1 << 20) << x;
        QTest::newRow("a label at the cell's bound") << true << most << x;
        QTest::newRow("a label of a megabyte") << true << (1 << 20) << x;
    }
    void long_result_texts_are_bounded() {
        QFETCH(bool, label);
        QFETCH(int, length);
        QFETCH(QString, character);
        auto window = make_main_window();
        window->show();
        QVERIFY(run(*window, QStringLiteral("var text = new Array(%1).join('%4');\n"
                                            "fzm.xq.result.columns = [%2, 'b'];\n"
                                            "fzm.xq.result.set_values(1, [%3, 2]);\n")
                                 .arg(length / character.size() + 1)
                                 .arg(label ? QStringLiteral("text") : QStringLiteral("'a'"),
                                      label ? QStringLiteral("'v'") : QStringLiteral("text"), character)));
        QVERIFY(wait_for_run_end(*window));
        result::model* results = window->result_dock()->result_model();
        QCOMPARE(results->rowCount(), 1);
        const QString kept =
            label ? results->column_labels().first()
                  : results->records().first().toObject()["values"].toArray().first().toString();
        // What the table keeps: the text whole, or its first characters and a note, within a cell.
        const QString given = character.repeated(length / character.size());
        const QString note = QStringLiteral(" … [текст сокращён, не показано символов: %1]");
        const qsizetype cut = kept.indexOf(QStringLiteral(" … ["));
        const int most = int(result::model::max_text_length);
        if (length <= most) {
            QCOMPARE(kept, given);
        } else {
            QVERIFY(cut > most - 60);
            QCOMPARE(kept, given.left(cut) + note.arg(length - cut));
            QVERIFY(kept.size() <= most);
            QVERIFY(!kept.at(cut - 1).isHighSurrogate());
            const QString logged_cut =
                label ? QStringLiteral(
                            "Столбец результатов 0: передана подпись из %1 символов, сохранены первые %2")
                      : QStringLiteral(
                            "Строка результатов 1, значение 0: передан текст из %1 символов, "
                            "сохранены первые %2");
            QVERIFY2(logged(logged_cut.arg(length).arg(cut)), qPrintable(log_tail()));
        }
        // What the table shows in its cell or its header.
        auto* view = window->result_dock()->findChild<QTableView*>();
        QVERIFY(view);
        const QString shown = label ? view->model()->headerData(0, Qt::Horizontal).toString()
                                    : view->model()->index(0, 0).data().toString();
        const int bound = int(fzm::gui::max_cell_length);
        QCOMPARE(shown, kept.left(bound) + note.arg(kept.size() - bound));
        QVERIFY(responsive());

        // Saved as a workbook, the table opens again as it was, in the program and in another one.
        const QString path = folder_ + QStringLiteral("/long.xlsx");
        prompt_recorder::instance().answer_file(path);
        QVERIFY(QMetaObject::invokeMethod(window->result_dock(), "save_table"));
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        const QJsonArray records = results->records();
        const QStringList labels = results->column_labels();
        results->clear();
        prompt_recorder::instance().answer_file(path);
        QVERIFY(QMetaObject::invokeMethod(window->result_dock(), "open_table"));
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(results->records(), records);
        QCOMPARE(results->column_labels(), labels);
        if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
            QSKIP("no /usr/bin/python3 to read the workbook with");
        }
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import openpyxl, sys\n"
                                     "cell = openpyxl.load_workbook(sys.argv[1]).active[sys.argv[2]].value\n"
                                     "print(len(cell.encode('utf-16-le')) // 2, cell[-1])"),
                      path, label ? QStringLiteral("A1") : QStringLiteral("A2")});
        QVERIFY(python.waitForFinished(120000));
        const QByteArray err = python.readAllStandardError();
        if (err.contains("No module named 'openpyxl'")) {
            QSKIP("openpyxl is not installed");
        }
        QVERIFY2(python.exitCode() == 0, err.constData());
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("%1 %2").arg(kept.size()).arg(kept.back()));
    }

    // A chart's series keeps at most its bound of points: one more is cut, and the legend and the log
    // say how many were given, whether the points come as x and y or as y alone; a series of exactly the
    // bound keeps every point with no note. The chart draws no more than its own bound of them.
    void a_chart_past_its_points_is_cut_data() {
        QTest::addColumn<QString>("series");  // n numbers in x and y
        QTest::addColumn<qsizetype>("given");
        const qsizetype most = fzm::scr::plot::series::max_points;
        QTest::newRow("x and y past the bound") << "{ name: 'u', x: x, y: y }" << most + 1;
        QTest::newRow("only y past the bound") << "{ name: 'u', y: y }" << most + 1;
        QTest::newRow("only y at the bound") << "{ name: 'u', y: y }" << most;
    }
    void a_chart_past_its_points_is_cut() {
        QFETCH(QString, series);
        QFETCH(qsizetype, given);
        auto window = make_main_window();
        window->show();
        // Charts draw only on screen.
        auto* plots_dock = window->findChild<QWidget*>(QStringLiteral("plots"));
        QVERIFY(plots_dock);
        plots_dock->show();
        const qsizetype most = fzm::scr::plot::series::max_points;
        QSignalSpy lines(fzm::logger::instance(), &fzm::logger::line_added);
        QVERIFY(run(*window, QStringLiteral("var n = %1, x = new Array(n), y = new Array(n);\n"
                                            "for (var i = 0; i < n; ++i) { x[i] = i; y[i] = i % 7; }\n"
                                            "fzm.plots.add('waves').add(%2);\n")
                                 .arg(given)
                                 .arg(series)));
        QVERIFY(wait_for_run_end(*window));
        fzm::scr::plot::chart* waves = window->script_engine()->plots()->chart(0);
        QVERIFY2(waves && waves->series_count() == 1, qPrintable(log_tail()));
        QCOMPARE(waves->get_series(0)->ys().size(), most);
        QCOMPARE(waves->get_series(0)->xs().size(), most);
        const bool cut = given > most;
        QCOMPARE(waves->get_series(0)->points_given(), cut ? given : 0);
        const QString cut_line =
            QStringLiteral("График «waves», кривая «u»: передано точек: %1, сохранены первые %2")
                .arg(given)
                .arg(most);
        const auto run_logged = [&lines](const QString& text) {
            return std::any_of(lines.begin(), lines.end(),
                               [&](const QList<QVariant>& l) { return l.at(0).toString().contains(text); });
        };
        QCOMPARE(run_logged(cut_line), cut);
        QVERIFY(cut || !run_logged(QStringLiteral("передано точек")));
        // What the plot tab draws.
        QVERIFY(responsive());
        auto* page = window->findChild<fzm::gui::scr::plot::chart_view*>();
        QVERIFY(page);
        QTRY_COMPARE(page->chart()->series().size(), 1);
        auto* line = qobject_cast<QLineSeries*>(page->chart()->series().at(0));
        QVERIFY(line);
        QVERIFY(line->count() <= fzm::gui::scr::plot::chart_view::max_drawn_points);
        QCOMPARE(line->name(), cut ? QStringLiteral("u (показаны первые %1 из %2 точек)").arg(most).arg(given)
                                   : QStringLiteral("u"));
    }

    // A series keeps the labels of its first points only, each a text the chart writes; and a name of
    // any length shows cut in the tab, the chart's title and the legend. The legend and the log say what
    // was cut.
    void labels_and_names_are_bounded() {
        auto window = make_main_window();
        window->show();
        // Charts draw only on screen.
        auto* plots_dock = window->findChild<QWidget*>(QStringLiteral("plots"));
        QVERIFY(plots_dock);
        plots_dock->show();
        const qsizetype most = fzm::scr::plot::series::max_labels;
        QVERIFY(
            run(*window,
                QStringLiteral("var x = [], y = [], l = [], name = new Array(%2).join('n');\n"
                               "for (var i = 0; i < %1; ++i) { x.push(i); y.push(i % 5); l.push('p' + i); }\n"
                               "var c = fzm.plots.add(name);\n"
                               "c.x_title = name;\n"
                               "c.add({ name: name, x: x, y: y, labels: l });\n")
                    .arg(most + 1)
                    .arg(fzm::gui::max_title_length + 2)));
        QVERIFY(wait_for_run_end(*window));
        const QString name(fzm::gui::max_title_length + 1, QLatin1Char('n'));
        const QString shown = QString(fzm::gui::max_title_length - 1, QLatin1Char('n')) + QChar(0x2026);
        fzm::scr::plot::chart* chart = window->script_engine()->plots()->chart(0);
        QVERIFY2(chart && chart->series_count() == 1, qPrintable(log_tail()));
        fzm::scr::plot::series* s = chart->get_series(0);
        QCOMPARE(s->labels().size(), most);
        QCOMPARE(s->ys().size(), most + 1);
        QCOMPARE(s->labels_given(), most + 1);
        QCOMPARE(s->points_given(), 0);
        QVERIFY(logged(QStringLiteral("График «%1», кривая «%1»: передано подписей: %2, сохранены первые %3")
                           .arg(name)
                           .arg(most + 1)
                           .arg(most)));
        QVERIFY(responsive());
        auto* page = window->findChild<fzm::gui::scr::plot::chart_view*>();
        QVERIFY(page);
        QTRY_COMPARE(page->chart()->series().size(), 1);
        QCOMPARE(page->chart()->title(), shown);
        QCOMPARE(page->chart()->series().at(0)->name(),
                 QStringLiteral("%1 (подписи показаны у первых %2 из %3 точек)")
                     .arg(shown)
                     .arg(most)
                     .arg(most + 1));
        auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
        QVERIFY(tabs);
        QCOMPARE(tabs->tabText(tabs->indexOf(page)), shown);
    }

    // Every object that scripts reach takes JSON only as script values, read within the nesting the
    // program keeps: none offers scripts a call, a signal or a writable property with an argument that Qt
    // would convert itself, without a bound.
    void scripts_reach_no_unbounded_conversion() {
        auto window = make_main_window();
        const QList<QMetaType> unbounded{
            QMetaType::fromType<QJsonObject>(),  QMetaType::fromType<QJsonArray>(),
            QMetaType::fromType<QJsonValue>(),   QMetaType::fromType<QVariantMap>(),
            QMetaType::fromType<QVariantList>(), QMetaType::fromType<QVariantHash>()};
        // The classes that scripts reach: from fzm through the objects its properties hold, the classes
        // its calls return, and the devices and channels of the hardware tree.
        QList<const QMetaObject*> classes;
        QList<QObject*> objects{window->script_engine()};
        // The impact measurement reaches scripts as a script value.
        classes.append(&fzm::scr::p307_measurement::staticMetaObject);
        for (fzm::device* d : window->data_model()->devices()) {
            objects.append(d);
            for (fzm::analog_data* c : d->channels()) {
                objects.append(c);
            }
        }
        QSet<QObject*> seen_objects;
        const auto add_class = [&](const QMetaObject* m) {
            if (m && !classes.contains(m)) {
                classes.append(m);
            }
        };
        while (!objects.isEmpty()) {
            QObject* o = objects.takeFirst();
            if (!o || seen_objects.contains(o)) {
                continue;
            }
            seen_objects.insert(o);
            const QMetaObject* m = o->metaObject();
            add_class(m);
            for (int i = 0; i < m->propertyCount(); ++i) {
                const QMetaProperty p = m->property(i);
                if (p.metaType().flags() & QMetaType::PointerToQObject) {
                    objects.append(p.read(o).value<QObject*>());
                }
            }
        }
        for (qsizetype k = 0; k < classes.size(); ++k) {
            const QMetaObject* m = classes.at(k);
            for (int i = 0; i < m->methodCount(); ++i) {
                add_class(m->method(i).returnMetaType().metaObject());
            }
        }
        for (const QMetaObject* m : std::as_const(classes)) {
            for (int i = 0; i < m->methodCount(); ++i) {
                const QMetaMethod method = m->method(i);
                if (method.access() == QMetaMethod::Private) {
                    continue;
                }
                for (int a = 0; a < method.parameterCount(); ++a) {
                    QVERIFY2(!unbounded.contains(method.parameterMetaType(a)),
                             qPrintable(QStringLiteral("%1::%2").arg(
                                 QLatin1String(m->className()), QLatin1String(method.methodSignature()))));
                }
            }
            for (int i = 0; i < m->propertyCount(); ++i) {
                const QMetaProperty p = m->property(i);
                QVERIFY2(!p.isWritable() || !unbounded.contains(p.metaType()),
                         qPrintable(QStringLiteral("%1::%2").arg(QLatin1String(m->className()),
                                                                 QLatin1String(p.name()))));
            }
        }
    }
};

FZM_BENCH_SCREEN_TEST_MAIN(tst_hostile_scripts)
#include "tst_hostile_scripts.moc"
