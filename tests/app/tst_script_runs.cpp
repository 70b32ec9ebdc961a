#include "app/engine.h"
#include "app/main_win.h"
#include "comparison_calibration/channel_selector.h"
#include "comparison_calibration/dock.h"
#include "comparison_calibration/profile.h"
#include "config/column_kind.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "reference/dock.h"
#include "reference/model.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/logger.h"
#include "sdk/core/sim_clock.h"
#include "sdk/script/plots.h"
#include "sdk/script/watchdog.h"
#include "settings/units_record.h"
#include "source/dock.h"
#include "source/model.h"
#include "table/change_watch.h"
#include "tests/app/logged.h"
#include "tests/app/window_bench.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <atomic>
#include <cmath>
#include <memory>

#include "tests/support/comparison_section.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using namespace fzm::test;
using config::column_kind;

namespace {

const QString waiting_script = QStringLiteral("fzm.set_timeout(60000, function () {});");

QString sha256(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QStringList stop_commands(const main_win& window) {
    QStringList out;
    for (const auto& w : controller(window)->writes_of(QStringLiteral("stop_installation"))) {
        out << w.value.toString();
    }
    return out;
}

// The comparison form filled as a stand would have it: REF the built-in sensor, DUT a mounted one.
void fill_comparison_form(main_win& window) {
    comparison_calibration::dock* dock = window.comparison_dock();
    const auto find = [&](const char* key) {
        return dock->config_dock()->findChild<QWidget*>(QStringLiteral("comparison_") + QLatin1String(key));
    };
    qobject_cast<comparison_calibration::channel_selector*>(find("ref"))
        ->select(window.data_model()->node(QStringLiteral("Vornix_VX-1001/ai0")));
    qobject_cast<comparison_calibration::channel_selector*>(find("dut"))
        ->select(window.data_model()->node(QStringLiteral("Vornix_VX-1001/ai1")));
    auto* ref_unit = qobject_cast<QComboBox*>(find("ref_unit"));
    ref_unit->setCurrentIndex(ref_unit->findData(QStringLiteral("mV")));
    auto* dut_unit = qobject_cast<QComboBox*>(find("dut_unit"));
    dut_unit->setCurrentIndex(dut_unit->findData(QStringLiteral("pC")));
    qobject_cast<QLineEdit*>(find("reference_sensitivity"))->setText(QStringLiteral("2.5"));
}

// The embedded comparison method made a stand's two-stage method that writes its series into folder.
QString stand_method(const QString& folder, const QString& extra = QString()) {
    return read_file(comparison_method) +
           QStringLiteral(
               "\nfunction comparison_calibration_profile(p) {"
               " p.stand_workflow = true; p.duration = 0.5; p.repeats = 3; p.stabilization = 0;"
               " p.directory = \"%1\"; return p; }\n")
               .arg(folder) +
           extra;
}

// A method's own run function that takes the profile's repeats and stores their summary as the scenario
// does, with setup run first and after_summary once the summary s is stored (w and r: the last window and
// its result; end(reason) finishes the series and stops).
QString own_run_function(const QString& setup, const QString& after_summary) {
    return QStringLiteral(R"(
function comparison_calibration_run(fzm) {
    var panel = fzm.xq.comparison;
    var p = panel.run_profile;
    var results = [];
    %1
    function end(reason) { panel.finish_run(reason); fzm.stop(); }
    function take(repeat) {
        if (!panel.begin_capture(p.duration)) return end("Ошибка: запись");
        (function poll() {
            if (!panel.running) return;
            if (!panel.capture_ready) { fzm.set_timeout(100, poll); return; }
            var w = panel.take_capture();
            var r = comparison_calibration_method(w, p);
            if (!panel.store_repeat(w, r, repeat)) return end("Ошибка: повтор");
            results.push(r);
            if (repeat < p.repeats) return take(repeat + 1);
            var s = comparison_calibration_statistics(results, p);
            if (!panel.store_summary(s)) return end("Ошибка: итог");
            %2
        })();
    }
    fzm.set_timeout(0, function () {
        if (!panel.start_generator()) return end("Ошибка: генератор");
        take(1);
    });
}
)")
        .arg(setup, after_summary);
}

// The comparison dock takes profile as from a workspace.
bool apply_comparison_profile(main_win& window, const QJsonObject& profile) {
    QDomDocument doc;
    return window.comparison_dock()->apply_profile(fzm::test::comparison_section(doc, profile));
}

// The dock drives the generator at 160 Hz and 1000 mV, in the operation selected now.
QJsonObject prepare_comparison_generator(main_win& window) {
    use_generator(window);
    QJsonObject stored = window.comparison_dock()->profile_from_form();
    stored["manage_generator"] = true;
    stored["frequency"] = 160;
    stored["generator_amplitude"] = 1000;
    return apply_comparison_profile(window, stored) ? stored : QJsonObject();
}

// Measurement operation on the generator at 160 Hz and 1000 mV, with the built-in sensor's calibration
// point in place, as a calibration series leaves it.
void prepare_comparison_measurement(main_win& window) {
    options(window)->apply_parameter(QStringLiteral("comparison_operation"), 0);
    QJsonObject stored = prepare_comparison_generator(window);
    QVERIFY(!stored.isEmpty());
    const QJsonObject form = window.comparison_dock()->profile_from_form();
    stored["stand_calibration"] =
        QJsonObject{{"sensitivity", 10.0},
                    {"frequency", 160},
                    {"generator", form.value("generator")},
                    {"generator_id", form.value("generator_id")},
                    {"generator_amplitude", 1000},
                    {"channel", comparison_calibration::channel_descriptor(form, QStringLiteral("ref"))}};
    QVERIFY(apply_comparison_profile(window, stored));
}

// The run guard's time limit as the operator sets it on the Script page of the options.
void use_time_limit(main_win& window, int seconds) {
    QSettings settings;
    settings.setValue(QStringLiteral("options/script/time_limit_s"), seconds);
    window.scripts_page()->restore(&settings);
    window.scripts_page()->apply();
}

// Lets the bench run on until the window's script run has ended; false when it did not.
bool run_bench_to_end(main_win& window) {
    for (int i = 0; i < 600 && window.running(); ++i) {
        fzm::sim::clock::advance(0.05);
        QTest::qWait(5);
    }
    return !window.running();
}

QJsonObject read_json(const QString& path) {
    return QJsonDocument::fromJson(read_file(path).toUtf8()).object();
}

// The log's lines from its making on, counted as they come: the log's recent lines are a window that
// older lines leave, so a count there may stand still while a line is added.
class log_watch final {
public:
    log_watch() : lines_(fzm::logger::instance(), &fzm::logger::line_added) {}
    int count(const QString& tail) const {
        int n = 0;
        for (const QList<QVariant>& line : lines_) {
            n += line.at(0).toString().endsWith(tail) ? 1 : 0;
        }
        return n;
    }

private:
    QSignalSpy lines_;
};

// An ordinary configuration row that every measurement run takes: channels, frequency and a level.
void add_measurement_row(main_win& window) {
    auto* reprod = static_cast<source::model*>(window.reprod_dock()->response_model());
    reprod->set_sensitivity(100.0, 1.0);
    config::model* model = window.config_dock()->config_model();
    model->set_advanced_view(true);
    const int row = model->rowCount();
    model->insert_record(row);
    const auto set = [&](column_kind kind, const QVariant& value, int role = Qt::EditRole) {
        return model->setData(model->index(row, model->column_index(kind)), value, role);
    };
    QVERIFY(set(column_kind::freq, 100.0));
    QVERIFY(set(column_kind::quantity, 10.0));
    QVERIFY(set(column_kind::generator_preset, 5.0));
    const auto channel = [&](const char* key) {
        return QVariant::fromValue<quint64>(fzm::data_model::address_of(
            window.data_model()->node(QStringLiteral("Vornix_VX-1001/") + QLatin1String(key))));
    };
    QVERIFY(model->setData(model->index(row, 0), channel("ai0"), config::model::ref_channel_role));
    QVERIFY(model->setData(model->index(row, 0), channel("ai1"), config::model::dut_channel_role));
    QVERIFY(model->setData(model->index(row, 0), channel("ai2"), config::model::cal_channel_role));
}

// An impact measurement that waits for a strike that never comes, so an impact run stays alive.
class waiting_measurement final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int configuration_version READ configuration_version CONSTANT)
    Q_PROPERTY(QString state READ state NOTIFY state_changed)
    Q_PROPERTY(QString error READ error CONSTANT)

public:
    int configuration_version() const { return 4; }
    QString state() const { return QStringLiteral("waiting"); }
    QString error() const { return {}; }
    Q_INVOKABLE bool start() { return true; }

signals:
    void state_changed();
    void failed(QString error);
    void finished(QJsonObject capture);
};

}  // namespace

// Script runs on the simulated bench: what the engine is given, Stop, the controller's stop, script errors,
// closing the window during a run, and an ordinary run from configuration to result row.
class tst_script_runs final : public QObject {
    Q_OBJECT

    QString folder_;
    QString working_dir_;

    // The window on screen and active, as the operator has it: focus and clicks behave as at the bench.
    static std::unique_ptr<main_win> shown_window() {
        auto window = make_main_window();
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) {
            qWarning("the window did not become active");
        }
        return window;
    }

    // Replaces the text of the editor with focus by typed keys, leaving the edit open.
    static void type_over(QWidget* editor, const char* text) {
        QTest::keySequence(editor, QKeySequence(QKeySequence::SelectAll));
        QTest::keyClicks(editor, QLatin1String(text));
    }

    // A click on the tool bar's Run button, which takes no focus.
    static void click_run(main_win& window) {
        auto* bar = window.findChild<QToolBar*>(QStringLiteral("toolbar"));
        QTest::mouseClick(bar->widgetForAction(window.run_action()), Qt::LeftButton);
    }

    // A window in the comparison category with the stand method (plus extra) written and chosen;
    // null when the method could not be chosen.
    std::unique_ptr<main_win> comparison_window(const QString& method) {
        const QString path = write_file(folder_, QStringLiteral("stand.js"), method);
        auto window = make_main_window();
        use_scripts_folder(*window, folder_);
        fill_comparison_form(*window);
        window->comparison_mode_action()->trigger();
        if (!choose(*window, path)) {
            return nullptr;
        }
        return window;
    }

    // A window with the example stand method shipped for the lab copied into the scripts folder (extra
    // added at its end) and chosen, and the form filled and typed as an operator would on the simulated
    // bench; null when the method could not be chosen.
    std::unique_ptr<main_win> example_method_window(const QString& extra = QString()) {
        const QString path =
            write_file(folder_, QStringLiteral("fzm_xq_23_hkr.js"),
                       read_file(QStringLiteral(FZM_EXAMPLES_DIR "/fzm_xq_23_hkr.js")) + extra);
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        fill_comparison_form(*window);
        comparison_calibration::dock* dock = window->comparison_dock();
        // Typed and confirmed as an operator does; the form hands frequency and amplitude to the generator.
        const auto type = [dock](const char* key, const QString& text) {
            auto* edit = dock->config_dock()->findChild<QLineEdit*>(QStringLiteral("comparison_") +
                                                                    QLatin1String(key));
            edit->selectAll();
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
        window->comparison_mode_action()->trigger();
        type("frequency", QStringLiteral("160"));
        type("generator_amplitude", QStringLiteral("1000"));
        type("stabilization", QStringLiteral("0"));  // the generator of the simulated bench settles at once
        if (!choose(*window, path)) {
            return nullptr;
        }
        fzm::sim::clock::set_manual(true);
        return window;
    }

    // The example method's window after its calibration series, set for a measurement series at a time
    // limit of 1 s; null when the calibration did not complete.
    std::unique_ptr<main_win> measuring_example_window(const QString& extra = QString()) {
        auto window = example_method_window(extra);
        if (!window || !run_series(*window) ||
            window->comparison_dock()->status_text() != QStringLiteral("Завершено · Соответствует")) {
            return nullptr;
        }
        options(*window)->apply_parameter(QStringLiteral("comparison_operation"), 0);
        use_time_limit(*window, 1);
        return window;
    }

    // A measurement series of method run at a time limit of 1 s until it ended; null when the method
    // could not be chosen or the series did not end.
    std::unique_ptr<main_win> measurement_run_at_a_second(const QString& method) {
        auto window = comparison_window(method);
        if (!window) {
            return nullptr;
        }
        prepare_comparison_measurement(*window);
        use_time_limit(*window, 1);
        fzm::sim::clock::set_manual(true);
        window->run_action()->trigger();
        return run_bench_to_end(*window) ? std::move(window) : nullptr;
    }

    // Run pressed and the bench let run until the series ended; false when it was refused or did not end.
    static bool run_series(main_win& window) {
        window.run_action()->trigger();
        return prompt_recorder::instance().messages().isEmpty() && run_bench_to_end(window);
    }

private slots:
    void initTestCase() {
        install_russian();
        fzm::scr::engine::set_p307_measurement_factory(
            [](const QJSValue&, fzm::scr::engine&) -> QObject* { return new waiting_measurement; });
    }

    void init() {
        fresh_start();
        prompt_recorder::instance().reset();
        folder_ = scratch_dir(QString::fromLatin1(QTest::currentTestFunction()));
        working_dir_ = QDir::currentPath();
    }

    void cleanup() {
        fzm::atomic_file::simulate_free_space(-1);
        fzm::sim::clock::set_manual(false);
        QDir::setCurrent(working_dir_);
    }

    // A measurement script reads its rows, drives the generator and writes a result row.
    void ordinary_run_end_to_end() {
        const QString script = write_file(folder_, QStringLiteral("measure.js"), QStringLiteral(R"(
var records = fzm.xq.config.records;
var generator = fzm.xq.options.dac;
var first = records[0];
generator.set("freq", first.freq);
generator.set("ampl", first.generator);
generator.set("dac", true);
fzm.set_timeout(20, function () {
    var on = generator.status()["11_dac"].value;
    generator.set("dac", false);
    var same = fzm.xq.analog_input("Vornix_VX-1001") === generator &&
               fzm.xq.analog_input(first.ref) === fzm.xq.analog_input(first.ref);
    var none = fzm.xq.analog_input("") === null && fzm.xq.analog_input("Vornix_VX-1001/none") === null;
    fzm.xq.result.set_values(first.id, [first.freq, first.generator, on, records.length,
                                        fzm.xq.options.mode === fzm.xq.mode.measurement, same, none]);
});
)"));
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        add_measurement_row(*window);
        const QJsonArray records = window->config_dock()->config_model()->records();
        QCOMPARE(records.size(), 1);
        const QJsonObject record = records.first().toObject();
        const double generator = record.value("generator").toDouble();
        QVERIFY(generator > 0.0);
        QVERIFY(choose(*window, script));

        window->run_action()->trigger();
        QVERIFY(window->running());
        QCOMPARE(window->script_engine()->script_text(), read_file(script));  // the method as it stands
        QVERIFY(wait_for_run_end(*window));
        QVERIFY(prompt_recorder::instance().messages().isEmpty());

        result::model* results = window->result_dock()->result_model();
        QCOMPARE(results->rowCount(), 1);
        const QJsonObject row = results->get_record(record.value("id").toDouble());
        QCOMPARE(row.value("values").toArray(), (QJsonArray{100.0, generator, true, 1, true, true, true}));
        // Run switched the generator off first; the script then drove it and switched it off.
        fzm::sim::acquisition_unit* unit = vornix(*window);
        QCOMPARE(dac_writes(*window), (QList<bool>{false, true, false}));
        QCOMPARE(unit->dac_freq(), 100.0);
        QCOMPARE(unit->dac_ampl(), generator);
        QVERIFY(!unit->dac_on());
    }

    // While a run goes, the configuration dock's commands that drop, replace or insert rows are greyed and
    // say why, so the results the run files later land on the rows it read, under their own ids; so are
    // the result dock's Open and Clear, which would drop the results filed so far, and the row commands of
    // the response tables a run reads and writes.
    // The Run button takes no focus: a value still being typed when it is clicked is the value the run
    // reads, and the row it files its result under shows that value.
    void a_cell_still_being_edited_is_what_the_run_takes() {
        const QString script = write_file(folder_, QStringLiteral("typed.js"), QStringLiteral(R"(
var first = fzm.xq.config.records[0];
fzm.xq.result.set_values(first.id, [first.freq]);
fzm.stop();
)"));
        auto window = shown_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        add_measurement_row(*window);
        static_cast<source::model*>(window->reprod_dock()->response_model())->set_sensitivity(250.0, 1.0);
        QVERIFY(choose(*window, script));
        config::model* model = window->config_dock()->config_model();
        window->config_dock()->show();
        const QModelIndex cell = model->index(0, model->column_index(column_kind::freq));
        window->config_dock()->view()->setCurrentIndex(cell);
        window->config_dock()->view()->edit(cell);
        QVERIFY(QApplication::focusWidget());
        type_over(QApplication::focusWidget(), "250");

        click_run(*window);
        QVERIFY(wait_for_run_end(*window));
        const QJsonArray rows = window->result_dock()->result_model()->records();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toObject().value(QStringLiteral("values")).toArray(), QJsonArray{250.0});
        QCOMPARE(model->data(cell, Qt::EditRole).toDouble(), 250.0);
    }

    // The same for a coefficient typed in the settings: the impact series is signed with it, and the field
    // shows the coefficient in force.
    void a_coefficient_still_being_typed_is_what_the_series_takes() {
        auto window = shown_window();
        prepare_impact(*window, true);
        QVERIFY(choose(*window, impact_method));
        window->settings_dock()->show();
        auto* field = qobject_cast<QLineEdit*>(options(*window)->editor(QStringLiteral("nexus_dut")));
        QVERIFY(field);
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        type_over(field, "0.75");

        click_run(*window);
        QVERIFY(window->running());
        QCOMPARE(
            window->impact_result_dock()->result_model()->impact_signature().value("nexus_dut").toDouble(),
            0.75);
        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(options(*window)->impact_calibration().value("nexus_dut").toDouble(), 0.75);
        field = qobject_cast<QLineEdit*>(options(*window)->editor(QStringLiteral("nexus_dut")));
        QCOMPARE(field->text().toDouble(), 0.75);
    }

    void rows_a_run_files_results_under_stay_in_place() {
        const QString script = write_file(folder_, QStringLiteral("late_results.js"), QStringLiteral(R"(
var records = fzm.xq.config.records;
fzm.xq.result.set_values(records[0].id, [records[0].freq]);
fzm.set_timeout(300, function () {
    for (var i = 1; i < records.length; ++i)
        fzm.xq.result.set_values(records[i].id, [records[i].freq]);
    fzm.stop();
});
)"));
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        config::dock* dock = window->config_dock();
        config::model* model = dock->config_model();
        auto* reprod = static_cast<source::model*>(window->reprod_dock()->response_model());
        for (const double freq : {100.0, 200.0, 300.0}) {
            reprod->set_sensitivity(freq, 1.0);
            add_measurement_row(*window);
            const int row = model->rowCount() - 1;
            model->setData(model->index(row, model->column_index(column_kind::freq)), freq);
            QCOMPARE(model->record_at(row)->freq, freq);
        }
        QCOMPARE(model->records().size(), 3);
        const auto button = [](fzm::gui::dock* d, QAction* action) {
            for (QToolButton* b : d->title_bar()->findChildren<QToolButton*>()) {
                if (b->defaultAction() == action) {
                    return b;
                }
            }
            return static_cast<QToolButton*>(nullptr);
        };
        const QList<QAction*> commands{dock->clear_action(), dock->open_action(), dock->add_record_action(),
                                       dock->remove_record_action()};
        QVERIFY(choose(*window, script));

        window->run_action()->trigger();
        QVERIFY(window->running());
        for (QAction* command : commands) {
            QToolButton* b = button(dock, command);
            QVERIFY(b);
            QVERIFY(!b->isEnabled());
            QCOMPARE(b->toolTip(),
                     command->text() + QStringLiteral("\nНедоступно, пока выполняется скрипт: он записывает "
                                                      "результаты по этим строкам."));
        }
        // The impact configuration holds rows of its own that an impact run files under.
        config::dock* impact = window->impact_config_dock();
        QVERIFY(!impact->clear_action()->isEnabled());
        QVERIFY(impact->clear_action()->toolTip().contains(QStringLiteral("выполняется скрипт")));
        result::dock* result = window->result_dock();
        for (QAction* command : {result->open_action(), result->clear_action()}) {
            QVERIFY(!button(result, command)->isEnabled());
            QCOMPARE(button(result, command)->toolTip(),
                     command->text() + QStringLiteral("\nНедоступно, пока выполняется скрипт: он записывает "
                                                      "результаты в эту таблицу."));
        }
        table::dock* reference = window->reference_dock();
        QVERIFY(!button(reference, reference->clear_action())->isEnabled());
        QCOMPARE(
            button(reference, reference->open_action())->toolTip(),
            reference->open_action()->text() +
                QStringLiteral("\nНедоступно, пока выполняется скрипт: он читает и записывает эту таблицу."));
        QTRY_COMPARE(result->result_model()->rowCount(), 1);
        button(result, result->clear_action())->click();
        // The operator presses them all meanwhile.
        dock->view()->selectionModel()->select(model->index(1, 0), QItemSelectionModel::ClearAndSelect);
        button(dock, dock->remove_record_action())->click();
        button(dock, dock->clear_action())->click();
        for (int i = 0; i < 3; ++i) {
            button(dock, dock->add_record_action())->click();
        }
        QCOMPARE(model->rowCount(), 3);
        QVERIFY(wait_for_run_end(*window));
        QVERIFY(prompt_recorder::instance().messages().isEmpty());

        // Each result sits on the row it was measured for.
        result::model* results = window->result_dock()->result_model();
        QCOMPARE(results->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            const config::record* r = model->record_at(row);
            QCOMPARE(r->id, double(row));
            QCOMPARE(results->get_record(r->id).value("values").toArray(), QJsonArray{r->freq});
        }
        // Free again once the run has ended.
        for (QAction* command : commands) {
            QVERIFY(button(dock, command)->isEnabled());
            QCOMPARE(button(dock, command)->toolTip(), command->text());
        }
        QVERIFY(impact->clear_action()->isEnabled());
        QVERIFY(button(result, result->clear_action())->isEnabled());
        QCOMPARE(button(result, result->open_action())->toolTip(), result->open_action()->text());
        QVERIFY(button(reference, reference->clear_action())->isEnabled());
        dock->view()->selectionModel()->clearSelection();
        button(dock, dock->add_record_action())->click();
        QCOMPARE(model->rowCount(), 4);
        QCOMPARE(model->record_at(3)->id, 3.0);
    }

    // A configuration file brings its own units into the units record without converting anything: the
    // next run's rows are in those units, and the result table names them so, before and after an edit.
    void results_after_a_configuration_file_name_its_units_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("xml") << QStringLiteral("volts.fzm-xq-config");
        QTest::newRow("xlsx") << QStringLiteral("volts.xlsx");
    }

    void results_after_a_configuration_file_name_its_units() {
        QFETCH(QString, file);
        const QString script = write_file(folder_, QStringLiteral("levels.js"), QStringLiteral(R"(
var records = fzm.xq.config.records;
fzm.xq.result.columns = ["Generator", "Quantity", "Time"];
for (var i = 0; i < records.length; ++i)
    fzm.xq.result.set_values(records[i].id, [records[i].generator, records[i].quantity, records[i].time]);
fzm.stop();
)"));
        const QString path = folder_ + QLatin1Char('/') + file;
        {
            auto window = make_main_window();
            settings::view::units* units = window->settings_dock()->units_view();
            QVERIFY(units->apply(QStringLiteral("generator_unit"), QStringLiteral("V"), false));
            QVERIFY(units->apply(QStringLiteral("generator_level_type"), 1, false));
            QVERIFY(units->apply(QStringLiteral("quantity_unit"), QStringLiteral("g"), false));
            QVERIFY(units->apply(QStringLiteral("time_unit"), QStringLiteral("ms"), false));
            add_measurement_row(*window);
            prompt_recorder::instance().answer_file(path);
            QVERIFY(QMetaObject::invokeMethod(window->config_dock(), "save_table"));
        }
        fresh_start();
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        add_measurement_row(*window);
        QVERIFY(choose(*window, script));
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        result::model* results = window->result_dock()->result_model();
        QCOMPARE(results->header_text(0), QStringLiteral("Генератор, mV, амплитуда"));

        prompt_recorder::instance().answer_file(path);
        QVERIFY(QMetaObject::invokeMethod(window->config_dock(), "open_table"));
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(results->rowCount(), 0);  // the new configuration's rows have other results
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        const QJsonObject record = window->config_dock()->config_model()->records().first().toObject();
        const double generator = record.value("generator").toDouble();
        QCOMPARE(results->get_record(record.value("id").toDouble()).value("values").toArray(),
                 (QJsonArray{generator, record.value("quantity"), record.value("time")}));
        QCOMPARE(QStringList({results->header_text(0), results->header_text(1), results->header_text(2)}),
                 QStringList({"Генератор, V, СКЗ", "Физическая величина, g, СКЗ", "Время, ms"}));

        // An edit converts those rows from the units they are really in.
        QVERIFY(window->settings_dock()->units_view()->apply(QStringLiteral("generator_unit"),
                                                             QStringLiteral("mV"), false));
        QCOMPARE(results->records().first().toObject().value("values").toArray().first().toDouble(),
                 generator * 1000.0);
        QCOMPARE(results->header_text(0), QStringLiteral("Генератор, mV, СКЗ"));
    }

    // Impact: the method, a separator and the embedded scenario; the panel holds the method's identity.
    void impact_run_text_and_controller_stop() {
        auto window = make_main_window();
        prepare_impact(*window);
        QVERIFY(choose(*window, impact_method));
        const QString method = read_file(impact_method);
        QVERIFY(!method.isEmpty());

        window->run_action()->trigger();
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QVERIFY(window->running());
        QCOMPARE(window->script_engine()->script_text(),
                 method + QStringLiteral("\n;\n") + read_file(QStringLiteral(":/impact/scenario.js")));
        QCOMPARE(window->p307_dock()->method_path(), impact_method);
        QCOMPARE(window->p307_dock()->method_hash(), sha256(method));
        const QJsonObject signature = window->impact_result_dock()->result_model()->impact_signature();
        QCOMPARE(signature.value("method_sha256").toString(), sha256(method));
        QVERIFY(!signature.contains("is_emulation"));
        QVERIFY(!window->script_engine()->plots()->auto_clear());

        // The controller-stop handler ends the run only for the panel's own controller.
        emit window->settings_dock()->p307_stop_clicked(vornix(*window));
        QTest::qWait(50);
        QVERIFY(window->running());
        controller(*window)->clear_writes();
        emit window->settings_dock()->p307_stop_clicked(controller(*window));
        QVERIFY(wait_for_run_end(*window));
        QVERIFY(!window->running());
        QCOMPARE(stop_commands(*window), QStringList());  // the handler itself sends nothing
    }

    void scripts_that_are_not_utf8_are_refused_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString script = QStringLiteral("Скрипт");
        const QString not_utf8 =
            QStringLiteral("Не удалось прочитать выбранный скрипт: файл не в кодировке UTF-8");
        QTest::newRow("measurement") << 0 << script << not_utf8;
        QTest::newRow("impact") << 3 << script << not_utf8;
        QTest::newRow("comparison") << 4 << QStringLiteral("Калибровка методом сравнения")
                                    << QStringLiteral(
                                           "Не удалось прочитать методику сравнения: %1 (файл не в "
                                           "кодировке UTF-8)");
    }
    // A method saved in a single-byte code page (here its Cyrillic texts in windows-1251) would run with
    // every such letter replaced and land so in results and records: the run is refused, with the reason.
    void scripts_that_are_not_utf8_are_refused() {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // The stand method while it is chosen; rewritten in the code page afterwards, as an editor would.
        const QString path =
            write_file(folder_, QStringLiteral("stand.js"),
                       stand_method(folder_, QStringLiteral("\nfunction impact_method(c) {}\n"
                                                            "function impact_statistics(v) {}\n")));
        auto window = make_main_window();
        use_generator(*window);
        if (mode == 3) {
            prepare_impact(*window);
        }
        use_scripts_folder(*window, folder_);
        if (mode == 4) {
            fill_comparison_form(*window);
            window->comparison_mode_action()->trigger();
        }
        QCOMPARE(int(options(*window)->mode()), mode);
        QVERIFY(choose(*window, path));
        QByteArray cp1251 = read_file(path).toUtf8();
        cp1251.append(
            "\nvar label = \"\xcf\xf0\xe8\xe1\xee\xf0\";\n"
            "if (typeof fzm !== \"undefined\") fzm.xq.result.set_values(1, [label]);\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(cp1251);
        file.close();

        window->run_action()->trigger();
        QVERIFY(!window->running());
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().last_title(), title);
        QCOMPARE(prompt_recorder::instance().last_text(), text.arg(path));
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(!window->comparison_dock()->running());
        QCOMPARE(window->property("result").value<QObject*>()->property("records").toJsonArray(),
                 QJsonArray());
        QCOMPARE(QDir(folder_).entryList({QStringLiteral("*.json")}, QDir::Files), QStringList());
    }

    void broken_methods_are_refused_with_the_cause_in_the_log_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("cause");
        const QString syntax = QStringLiteral("\nvar = 5;\n");
        QTest::newRow("comparison, syntax")
            << 4 << syntax << QStringLiteral("Методика сравнения, строка %1: SyntaxError");
        QTest::newRow("comparison, fzm at the top")
            << 4 << QStringLiteral("\nvar bench = fzm.xq;\n")
            << QStringLiteral("Методика сравнения, строка %1: ReferenceError: fzm is not defined");
        QTest::newRow("impact, syntax") << 3 << syntax << QStringLiteral("Методика удара: SyntaxError");
    }
    // A method whose own code fails is refused with the box that names what a method must hold; the
    // operator finds where it failed in the log.
    void broken_methods_are_refused_with_the_cause_in_the_log() {
        QFETCH(int, mode);
        QFETCH(QString, tail);
        QFETCH(QString, cause);
        const QString method = stand_method(folder_, QStringLiteral("\nfunction impact_method(c) {}\n"
                                                                    "function impact_statistics(v) {}\n"));
        const int line = int(method.count(QLatin1Char('\n'))) + 2;
        const QString path = write_file(folder_, QStringLiteral("broken.js"), method + tail);
        auto window = make_main_window();
        use_generator(*window);
        if (mode == 3) {
            prepare_impact(*window, true);
        }
        use_scripts_folder(*window, folder_);
        if (mode == 4) {
            fill_comparison_form(*window);
            window->comparison_mode_action()->trigger();
        }
        QVERIFY(choose(*window, path));

        window->run_action()->trigger();
        QVERIFY(!window->running());
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QVERIFY(prompt_recorder::instance().last_text().startsWith(QStringLiteral("Методика должна")));
        const QString expected = cause.contains(QLatin1String("%1")) ? cause.arg(line) : cause;
        bool found = false;
        for (const QString& logged_line : fzm::logger::recent_lines()) {
            found = found || logged_line.contains(QStringLiteral("[error] script: ") + expected);
        }
        QVERIFY2(found, qPrintable(expected));
    }

    // Comparison: a method with its own run function is followed by its call, else by the embedded scenario.
    void comparison_run_text_data() {
        QTest::addColumn<bool>("own_run");
        QTest::newRow("own run function") << true;
        QTest::newRow("embedded scenario") << false;
    }
    void comparison_run_text() {
        QFETCH(bool, own_run);
        const QString method = stand_method(
            folder_, own_run ? QStringLiteral("\nfunction comparison_calibration_run(fzm) {}\n") : QString());
        auto window = comparison_window(method);
        QVERIFY(window);

        window->run_action()->trigger();
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        const QString tail =
            own_run ? QStringLiteral("\n;\ncomparison_calibration_run(fzm);\n")
                    : QStringLiteral("\n;\n") +
                          read_file(
                              QStringLiteral(":/comparison_calibration/comparison_calibration_scenario.js"));
        QCOMPARE(window->script_engine()->script_text(), method + tail);
        QVERIFY(window->comparison_dock()->running());
        window->stop_action()->trigger();
        QVERIFY(!window->comparison_dock()->running());  // finished by Stop itself, the engine stopped first
        QCOMPARE(window->comparison_dock()->status_text(), QStringLiteral("Прервано оператором"));
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(window->comparison_dock()->status_text(), QStringLiteral("Прервано оператором"));
    }

    void stop_path_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("demonstration");
        QTest::addColumn<bool>("can_stop");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QList<bool>>("dac");
        QTest::newRow("impact, the controller allows")
            << 3 << false << true << QStringList{"true"} << QList<bool>{};
        QTest::newRow("impact, the controller does not allow")
            << 3 << false << false << QStringList{} << QList<bool>{};
        QTest::newRow("impact, demonstration") << 3 << true << true << QStringList{} << QList<bool>{};
        QTest::newRow("measurement") << 0 << false << true << QStringList{} << QList<bool>{false};
        QTest::newRow("verification") << 2 << false << true << QStringList{} << QList<bool>{false};
        QTest::newRow("comparison") << 4 << false << true << QStringList{} << QList<bool>{};
    }
    // Stop asks the controller to stop only in impact mode outside demonstration and when its status allows
    // it; the generator goes off in the ordinary modes; a running script ends.
    void stop_path() {
        QFETCH(int, mode);
        QFETCH(bool, demonstration);
        QFETCH(bool, can_stop);
        QFETCH(QStringList, commands);
        QFETCH(QList<bool>, dac);
        auto window = make_main_window();
        load_options(*window, {{QStringLiteral("mode"), QString::number(mode)},
                               {QStringLiteral("dac"), vornix(*window)->path()}});
        options(*window)->set_impact_demonstration(demonstration);
        QCOMPARE(int(options(*window)->mode()), mode);
        QCOMPARE(window->p307_dock()->demonstration(), demonstration);
        controller(*window)->set_can_stop_installation(can_stop);
        controller(*window)->clear_writes();
        vornix(*window)->clear_writes();
        QVERIFY(vornix(*window)->set(QStringLiteral("dac"), true));
        vornix(*window)->clear_writes();

        window->stop_action()->trigger();
        QCOMPARE(stop_commands(*window), commands);
        QCOMPARE(dac_writes(*window), dac);
        QCOMPARE(vornix(*window)->dac_on(), dac.isEmpty());
        QVERIFY(!window->running());
    }

    // Stop during an ordinary run: the generator goes off, the engine stops and the window unlocks.
    void stop_during_a_run() {
        const QString script =
            write_file(folder_, QStringLiteral("drive.js"),
                       QStringLiteral("fzm.xq.options.dac.set(\"dac\", true);\n") + waiting_script);
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, script));
        window->run_action()->trigger();
        QVERIFY(window->running());
        QVERIFY(vornix(*window)->dac_on());
        // A configuration file may not replace the records the run writes its results against.
        const auto open_button = [&] {
            for (QToolButton* b : window->config_dock()->findChildren<QToolButton*>()) {
                if (b->defaultAction() == window->config_dock()->open_action()) {
                    return b;
                }
            }
            return static_cast<QToolButton*>(nullptr);
        };
        QVERIFY(open_button());
        QVERIFY(!open_button()->isEnabled());
        // The controller's own stop button ends only impact runs.
        emit window->settings_dock()->p307_stop_clicked(controller(*window));
        QTest::qWait(20);
        QVERIFY(window->running());
        QVERIFY(vornix(*window)->dac_on());
        emit window->config_dock()->launch(false);  // a configuration dock's stop reaches the same path
        QVERIFY(!vornix(*window)->dac_on());
        QVERIFY(wait_for_run_end(*window));
        QVERIFY(!window->running());
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(open_button()->isEnabled());
    }

    void stop_outside_impact_leaves_the_p307_panel_alone_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("measurement") << 0;
        QTest::newRow("verification") << 2;
        QTest::newRow("comparison") << 4;
    }
    // Stop of a run in another mode stopped no impact series: the P307 panel, opened later in the impact
    // mode, must not say that one was stopped.
    void stop_outside_impact_leaves_the_p307_panel_alone() {
        QFETCH(int, mode);
        std::unique_ptr<main_win> window;
        if (mode == 4) {
            window = comparison_window(
                stand_method(folder_, QStringLiteral("\nfunction comparison_calibration_run(fzm) {"
                                                     " fzm.set_timeout(60000, function () {}); }\n")));
            QVERIFY(window);
        } else {
            const QString script = write_file(folder_, QStringLiteral("wait.js"), waiting_script);
            window = make_main_window();
            load_options(*window, {{QStringLiteral("mode"), QString::number(mode)}});
            use_scripts_folder(*window, folder_);
            QVERIFY(choose(*window, script));
        }
        QCOMPARE(int(options(*window)->mode()), mode);
        impact::dock* panel = window->p307_dock();
        const QString before = panel->status_text();
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(panel->status_text(), before);
    }

    void script_error_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("at once") << QStringLiteral(
            "fzm.xq.options.dac.set(\"dac\", true);\nthrow new Error(\"boom\");");
        QTest::newRow("in a timer") << QStringLiteral(
                                           "fzm.xq.options.dac.set(\"dac\", true);\n"
                                           "fzm.set_timeout(10, function () { no_such_function(); });\n") +
                                           waiting_script;
    }
    // A script error in an ordinary mode leaves the generator off.
    void script_error() {
        QFETCH(QString, text);
        const QString script = write_file(folder_, QStringLiteral("fails.js"), text);
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, script));
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(dac_writes(*window), (QList<bool>{false, true, false}));
        QVERIFY(!vornix(*window)->dac_on());
        QVERIFY(!window->running());
    }

    void a_generator_left_on_is_logged_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("text");
        QTest::newRow("Run") << QStringLiteral("run") << waiting_script;
        QTest::newRow("Stop") << QStringLiteral("stop") << waiting_script;
        QTest::newRow("script error")
            << QStringLiteral("error")
            << QStringLiteral("fzm.set_timeout(10, function () { no_such_function(); });\n") + waiting_script;
    }
    // A generator that does not take the command to go off, when a run begins or ends, leaves the exciter
    // driven: the log says so, instead of only that the script started or stopped.
    void a_generator_left_on_is_logged() {
        QFETCH(QString, when);
        QFETCH(QString, text);
        const QString script = write_file(folder_, QStringLiteral("drive.js"),
                                          QStringLiteral("fzm.xq.options.dac.set(\"dac\", true);\n") + text);
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, script));
        fzm::sim::acquisition_unit* unit = vornix(*window);
        const QString line = QStringLiteral("ЦАП не подтвердил команду отключения: ") + unit->full_name();
        const log_watch watch;
        if (when == QLatin1String("run")) {
            QVERIFY(unit->set(QStringLiteral("dac"), true));
            unit->refuse(QStringLiteral("dac"));
            window->run_action()->trigger();
            QVERIFY(window->running());
            QCOMPARE(watch.count(line), 1);
            unit->refuse(QStringLiteral("dac"), false);
            window->stop_action()->trigger();
        } else {
            window->run_action()->trigger();
            QVERIFY(window->running());
            QVERIFY(unit->dac_on());
            unit->refuse(QStringLiteral("dac"));
            if (when == QLatin1String("stop")) {
                window->stop_action()->trigger();
            }
        }
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(unit->dac_on(), when != QLatin1String("run"));
        QCOMPARE(watch.count(line), 1);
    }

    // A table call with an argument of the wrong kind ends the run with an error at the script's line,
    // and the rows already written stay as they were: they are neither emptied nor added to.
    void wrong_arguments_of_table_calls_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        const QString no_array = QStringLiteral("TypeError: set_values ожидает массив значений");
        QTest::newRow("values a number") << QStringLiteral("fzm.xq.result.set_values(1, 5);") << no_array;
        QTest::newRow("values a text") << QStringLiteral("fzm.xq.result.set_values(1, \"7,5\");") << no_array;
        QTest::newRow("values an object")
            << QStringLiteral("fzm.xq.result.set_values(1, {0: 7, length: 1});") << no_array;
        QTest::newRow("values left out")
            << QStringLiteral("fzm.xq.result.set_values(1, undefined);") << no_array;
        QTest::newRow("id a text") << QStringLiteral("fzm.xq.result.set_values(\"second\", [7]);")
                                   << QStringLiteral("TypeError: set_values ожидает конечный номер записи");
        QTest::newRow("id NaN in a timer")
            << QStringLiteral("fzm.set_timeout(0, function () { fzm.xq.result.set_values(0 / 0, [7]); });")
            << QStringLiteral("TypeError: set_values ожидает конечный номер записи");
        QTest::newRow("set_timeout's arguments swapped")
            << QStringLiteral("fzm.set_timeout(function () { fzm.xq.result.set_values(2, [7]); }, 10);")
            << QStringLiteral("TypeError: set_timeout needs a function");
        QTest::newRow("frequency NaN")
            << QStringLiteral("fzm.xq.reprod.set_sensitivity(0 / 0, 3);")
            << QStringLiteral("TypeError: set_sensitivity ожидает конечную частоту");
    }
    void wrong_arguments_of_table_calls() {
        QFETCH(QString, call);
        QFETCH(QString, error);
        const QString script = write_file(folder_, QStringLiteral("writes.js"),
                                          QStringLiteral("fzm.xq.options.dac.set(\"dac\", true);\n"
                                                         "fzm.xq.result.set_values(1, [100, 2.5]); "
                                                         "fzm.xq.reprod.set_sensitivity(10, 2);\n") +
                                              call + QStringLiteral("\n") + waiting_script);
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, script));
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window, 5000));
        QCOMPARE(errors.count(), 1);
        QVERIFY2(logged(QStringLiteral("writes.js at line 3: ") + error), qPrintable(error));
        result::model* results = window->result_dock()->result_model();
        QCOMPARE(results->records(), (QJsonArray{QJsonObject{{"id", 1}, {"values", QJsonArray{100, 2.5}}}}));
        QCOMPARE(window->reprod_dock()->response_model()->records(),
                 (QJsonArray{QJsonObject{{"freq", 10}, {"sensitivity", 2}}}));
        QVERIFY(!vornix(*window)->dac_on());
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(!options(*window)->locked());
    }

    // A run that would add a row to a result table as full as a workspace loads back ends with the reason
    // at the script's line; the rows stay writable, and the table comes back whole after a restart.
    void full_result_table_ends_the_run_and_survives_a_restart() {
        const int full = result::model::max_records;
        QString xml = QStringLiteral("<fzm-xq-result><column text=\"Note\"/>");
        for (int id = 1; id <= full; ++id) {
            xml += QStringLiteral("<record id=\"%1\">[%1]</record>").arg(id);
        }
        xml += QStringLiteral("</fzm-xq-result>");
        QDomDocument doc;
        QVERIFY(doc.setContent(xml));
        const QString script = write_file(folder_, QStringLiteral("fills.js"),
                                          QStringLiteral("fzm.xq.result.set_values(2, [\"again\"]);\n"
                                                         "fzm.xq.result.set_values(%1, [\"new\"]);\n")
                                                  .arg(full + 1) +
                                              waiting_script);
        {
            auto window = make_main_window();
            QVERIFY(window->result_dock()->result_model()->read_xml(doc.documentElement()));
            use_scripts_folder(*window, folder_);
            QVERIFY(choose(*window, script));
            QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
            window->run_action()->trigger();
            QVERIFY(wait_for_run_end(*window, 5000));
            QCOMPARE(errors.count(), 1);
            QVERIFY(logged(QStringLiteral("fills.js at line 2: TypeError: ") + result::model::full_text()));
            QCOMPARE(window->result_dock()->table_view()->model()->rowCount(), full);
            QCOMPARE(window->result_dock()->result_model()->get_record(2).value("values").toArray(),
                     QJsonArray{"again"});
        }
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        auto window = make_main_window();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QVERIFY(!window->autoload_failed());
        QCOMPARE(window->result_dock()->table_view()->model()->rowCount(), full);
    }

    // A script's handler of the result table's signals that clears, refills or removes rows: a row added
    // or dropped while the table announces a change of its own would shift the row it goes on to change,
    // so that is refused at the handler's line and the run ends; the announced change is made on the
    // record it names. Once the change is complete, a handler changes the table freely. The view on
    // screen shows the rows the table holds.
    void result_handlers_that_change_the_table_data() {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<double>>("ids");
        QTest::addColumn<bool>("refused");
        const QString clear = QStringLiteral("r.clear();");
        const QString refill =
            QStringLiteral("r.clear(); for (var j = 101; j <= 105; ++j) r.set_values(j, [\"row \" + j]);");
        const QString remove_12 = QStringLiteral("r.remove_record(12);");
        const QString add = QStringLiteral("r.set_values(0.5, [\"row 0.5\"]);");
        const QString remove_3 = QStringLiteral("r.remove_record(3);");
        const QString insert_30 = QStringLiteral("r.set_values(30, [\"row 30\"]);");
        const QString rewrite_3 = QStringLiteral("r.set_values(3, [\"row 3\"]);");
        QList<double> all;
        for (int id = 1; id <= 20; ++id) {
            all << id;
        }
        QList<double> without_3 = all;
        without_3.removeOne(3);
        QList<double> without_12 = all;
        without_12.removeOne(12);
        const QList<double> refilled{101, 102, 103, 104, 105};
        const QString about_to_remove = QStringLiteral("rowsAboutToBeRemoved");
        const QString about_to_insert = QStringLiteral("rowsAboutToBeInserted");
        QTest::newRow("about to remove, clears") << about_to_remove << clear << remove_3 << without_3 << true;
        QTest::newRow("about to remove, refills")
            << about_to_remove << refill << remove_3 << without_3 << true;
        QTest::newRow("about to remove, removes another")
            << about_to_remove << remove_12 << remove_3 << without_3 << true;
        QTest::newRow("about to insert, clears")
            << about_to_insert << clear << insert_30 << (QList<double>(all) << 30) << true;
        QTest::newRow("about to insert, adds another")
            << about_to_insert << add << insert_30 << (QList<double>(all) << 30) << true;
        QTest::newRow("about to insert, removes")
            << about_to_insert << remove_12 << insert_30 << (QList<double>(all) << 30) << true;
        QTest::newRow("about to be cleared, refills")
            << QStringLiteral("modelAboutToBeReset") << refill << clear << QList<double>() << true;
        QTest::newRow("changed, clears")
            << QStringLiteral("dataChanged") << clear << rewrite_3 << QList<double>() << false;
        QTest::newRow("changed, refills")
            << QStringLiteral("dataChanged") << refill << rewrite_3 << refilled << false;
        QTest::newRow("changed, removes the row")
            << QStringLiteral("dataChanged") << remove_3 << rewrite_3 << without_3 << false;
        QTest::newRow("removed, refills")
            << QStringLiteral("rowsRemoved") << refill << remove_3 << refilled << false;
        QTest::newRow("inserted, removes") << QStringLiteral("rowsInserted") << remove_12 << insert_30
                                           << (QList<double>(without_12) << 30) << false;
    }
    void result_handlers_that_change_the_table() {
        QFETCH(QString, signal);
        QFETCH(QString, handler);
        QFETCH(QString, change);
        QFETCH(QList<double>, ids);
        QFETCH(bool, refused);
        const QString script =
            write_file(folder_, QStringLiteral("handler.js"),
                       QStringLiteral("var r = fzm.xq.result;\n"
                                      "r.columns = [\"Note\"];\n"
                                      "for (var i = 1; i <= 20; ++i) r.set_values(i, [\"row \" + i]);\n"
                                      "var busy = false;\n"
                                      "r.%1.connect(function () {\n"
                                      "    if (busy) return;\n"
                                      "    busy = true;\n"
                                      "    %2\n"
                                      "    busy = false;\n"
                                      "});\n"
                                      "%3\n"
                                      "fzm.stop();\n")
                           .arg(signal, handler, change));
        auto window = shown_window();
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, script));
        result::dock* dock = window->result_dock();
        dock->show();
        result::model* results = dock->result_model();
        const QString refusal =
            QStringLiteral("handler.js at line 8: TypeError: ") + table::change_watch::refusal_text();
        const log_watch watch;
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(errors.count(), refused ? 1 : 0);
        QCOMPARE(watch.count(refusal), refused ? 1 : 0);
        QCOMPARE(results->rowCount(), static_cast<int>(ids.size()));
        QTableView* view = dock->table_view();
        QCOMPARE(view->verticalHeader()->count(), static_cast<int>(ids.size()));
        for (int row = 0; row < ids.size(); ++row) {
            QCOMPARE(results->record_list().at(row).id, ids.at(row));
            const QString text = QStringLiteral("row ") + QString::number(ids.at(row));
            QCOMPARE(view->model()->index(row, 0).data().toString(), text);
        }
    }

    // The same for the response tables, which take a row a script sets at a new frequency: the row takes
    // the frequency and K it was set with even when a handler adds a row of its own once it is in.
    void response_table_handlers_that_change_the_table_data() {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QJsonArray>("rows");
        QTest::addColumn<bool>("refused");
        const QString clear = QStringLiteral("t.clear();");
        const QString add = QStringLiteral("t.set_sensitivity(200, 2);");
        const QJsonObject first{{"freq", 100}, {"sensitivity", 1.5}};
        const QJsonObject second{{"freq", 200}, {"sensitivity", 2}};
        QTest::newRow("about to insert, clears")
            << QStringLiteral("rowsAboutToBeInserted") << clear << QJsonArray{first} << true;
        QTest::newRow("about to insert, adds another")
            << QStringLiteral("rowsAboutToBeInserted") << add << QJsonArray{first} << true;
        QTest::newRow("inserted, clears") << QStringLiteral("rowsInserted") << clear << QJsonArray() << false;
        QTest::newRow("inserted, adds another")
            << QStringLiteral("rowsInserted") << add << QJsonArray{first, second} << false;
    }
    void response_table_handlers_that_change_the_table() {
        QFETCH(QString, signal);
        QFETCH(QString, handler);
        QFETCH(QJsonArray, rows);
        QFETCH(bool, refused);
        const QString script = write_file(folder_, QStringLiteral("handler.js"),
                                          QStringLiteral("var t = fzm.xq.reference;\n"
                                                         "var busy = false;\n"
                                                         "t.%1.connect(function () {\n"
                                                         "    if (busy) return;\n"
                                                         "    busy = true;\n"
                                                         "    %2\n"
                                                         "    busy = false;\n"
                                                         "});\n"
                                                         "t.set_sensitivity(100, 1.5);\n"
                                                         "fzm.stop();\n")
                                              .arg(signal, handler));
        auto window = shown_window();
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, script));
        reference::model* table = window->reference_dock()->response_model();
        const QString refusal =
            QStringLiteral("handler.js at line 6: TypeError: ") + table::change_watch::refusal_text();
        const log_watch watch;
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(errors.count(), refused ? 1 : 0);
        QCOMPARE(watch.count(refusal), refused ? 1 : 0);
        QCOMPARE(table->records(), rows);
        QTableView* view = window->reference_dock()->view();
        QCOMPARE(view->verticalHeader()->count(), static_cast<int>(rows.size()));
        for (int row = 0; row < rows.size(); ++row) {
            QCOMPARE(view->model()->index(row, 0).data(Qt::EditRole).toDouble(),
                     rows.at(row).toObject().value("freq").toDouble());
        }
    }

    // A method that files many rows in one loop, after the results of earlier runs, lands every row in the
    // table and its view. What the loop costs is bench_result_fill's to tell: the run guard's time limit is
    // off here, so a loaded machine cannot fail the run.
    void a_loop_of_many_rows_lands_whole() {
        constexpr int earlier = 100000;
        constexpr int rows = 50000;
        const QString script = write_file(
            folder_, QStringLiteral("many.js"),
            QStringLiteral("var r = fzm.xq.result;\n"
                           "for (var i = %1; i < %2; ++i) r.set_values(i, [i, i * 0.5, \"row \" + i]);\n"
                           "fzm.stop();\n")
                .arg(earlier)
                .arg(earlier + rows));
        auto window = shown_window();
        QSettings settings;
        settings.setValue(QStringLiteral("options/script/time_limit_s"), 0);
        window->scripts_page()->restore(&settings);
        window->scripts_page()->apply();
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, script));
        window->result_dock()->show();
        result::model* results = window->result_dock()->result_model();
        results->set_columns(QJsonArray{"Frequency, Hz", "Level", "Note"});
        for (int i = 0; i < earlier; ++i) {
            results->set_values(i, QJsonArray{i, i * 0.5, QStringLiteral("row %1").arg(i)});
        }
        QSignalSpy errors(window->script_engine(), &fzm::scr::engine::error_occured);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window, 60000));
        QCOMPARE(errors.count(), 0);
        const int last = earlier + rows - 1;
        QCOMPARE(results->rowCount(), earlier + rows);
        QCOMPARE(window->result_dock()->table_view()->verticalHeader()->count(), earlier + rows);
        QCOMPARE(results->get_record(last).value("values").toArray(),
                 (QJsonArray{last, last * 0.5, QStringLiteral("row %1").arg(last)}));
        results->clear();  // the window's autosave on closing need not write them all
    }

    // A script error during a comparison run finishes the run with the error, once.
    void script_error_in_a_comparison_run() {
        auto window = comparison_window(
            stand_method(folder_, QStringLiteral("\nfunction comparison_calibration_run(fzm) {"
                                                 " throw new Error(\"boom\"); }\n")));
        QVERIFY(window);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QVERIFY(!window->comparison_dock()->running());
        QCOMPARE(window->comparison_dock()->status_text(), QStringLiteral("Ошибка скрипта: Error: boom"));
    }

    // A comparison run that holds the program is stopped by the guard and finished with its reason.
    void runaway_comparison_run_is_finished_with_the_reason() {
        auto window = comparison_window(stand_method(
            folder_, QStringLiteral("\nfunction comparison_calibration_run(fzm) { while (true) {} }\n")));
        QVERIFY(window);
        use_time_limit(*window, 1);
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window, 60000));
        QVERIFY(!window->comparison_dock()->running());
        QCOMPARE(window->comparison_dock()->status_text(),
                 QStringLiteral("Ошибка скрипта: ") +
                     QCoreApplication::translate(
                         "fzm::scr::watchdog",
                         "Script stopped: it held the program for more than %1 s without a pause")
                         .arg(1));
        QVERIFY(!window->running());
    }

    void gone_script_is_never_replaced_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("how");
        for (const int mode : {0, 3, 4}) {
            for (const char* how : {"removed", "renamed", "other folder", "folder renamed", "restart"}) {
                QTest::addRow("%s, mode %d", how, mode) << mode << QString::fromLatin1(how);
            }
        }
    }

    // A chosen script that is gone (removed, renamed, not in the folder the options now name, gone with its
    // folder renamed, or missing at the next start) stays chosen and shown as missing, and Run refuses it
    // instead of running the first script of the list; once the operator picks one, Run runs it.
    void gone_script_is_never_replaced() {
        QFETCH(int, mode);
        QFETCH(QString, how);
        const QString method = mode == 3   ? read_file(impact_method)
                               : mode == 4 ? stand_method(folder_)
                                           : waiting_script;
        // a.js sorts first: the script the chooser used to fall back on, and one that would run.
        const QString first = write_file(folder_, QStringLiteral("a.js"), method);
        const QString chosen = write_file(folder_, QStringLiteral("b.js"), method);
        auto window = make_main_window();
        use_scripts_folder(*window, folder_);
        if (mode == 3) {
            prepare_impact(*window);
        } else if (mode == 4) {
            fill_comparison_form(*window);
            window->comparison_mode_action()->trigger();
        }
        QVERIFY(choose(*window, chosen));

        QString other = first;
        QString renamed;
        if (how == QLatin1String("removed")) {
            QVERIFY(QFile::remove(chosen));
        } else if (how == QLatin1String("renamed")) {
            QVERIFY(QFile::rename(chosen, folder_ + QStringLiteral("/c.js")));
        } else if (how == QLatin1String("other folder")) {
            const QString folder = scratch_dir(QStringLiteral("other scripts"));
            other = write_file(folder, QStringLiteral("a.js"), method);
            use_scripts_folder(*window, folder);
        } else if (how == QLatin1String("folder renamed")) {
            renamed = folder_ + QStringLiteral(" renamed");
            QDir(renamed).removeRecursively();
            QVERIFY(QDir().rename(folder_, renamed));
        } else {
            window.reset();
            QVERIFY(QFile::remove(chosen));
            window = make_main_window();
        }
        QCOMPARE(options(*window)->mode(), mode);
        if (renamed.isEmpty()) {
            QTRY_COMPARE(window->script_chooser()->currentText(),
                         QStringLiteral("b.js — нет в папке скриптов"));
            QCOMPARE(window->current_script_path(), chosen);
        }

        const QString text = QStringLiteral("Выбранного скрипта нет в папке скриптов: ") +
                             QDir::toNativeSeparators(chosen) + QStringLiteral("\nВыберите скрипт в списке.");
        const QString log_line = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const log_watch watch;
        QSignalSpy started(window->script_engine(), &fzm::scr::engine::started);
        window->run_action()->trigger();
        QVERIFY(!window->running());
        QCOMPARE(started.count(), 0);
        QCOMPARE(prompt_recorder::instance().last_text(), text);
        QCOMPARE(watch.count(log_line), 1);
        if (mode == 3) {
            QCOMPARE(window->p307_dock()->status_text(), text);
        } else if (mode == 4) {
            QCOMPARE(window->comparison_dock()->status_text(), text);
        }
        QCOMPARE(window->script_chooser()->currentText(), QStringLiteral("b.js — нет в папке скриптов"));
        QCOMPARE(window->current_script_path(), chosen);
        if (!renamed.isEmpty()) {
            // Nothing of the folder is listed any more; the operator names the folder where it is now.
            QCOMPARE(window->script_chooser()->findData(first), -1);
            use_scripts_folder(*window, renamed);
            other = renamed + QStringLiteral("/a.js");
        }

        QVERIFY(choose(*window, other));
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
    }

    // Closing the window during an ordinary run switches the generator off before the autosave is written.
    void closing_during_an_ordinary_run() {
        const QString script =
            write_file(folder_, QStringLiteral("drive.js"),
                       QStringLiteral("fzm.xq.options.dac.set(\"dac\", true);\n") + waiting_script);
        auto window = make_main_window();
        use_generator(*window);
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, script));
        window->run_action()->trigger();
        fzm::sim::acquisition_unit* unit = vornix(*window);
        QVERIFY(window->running());
        QVERIFY(unit->dac_on());

        QStringList seen;  // each generator change, with whether the autosave existed at that moment
        connect(unit, &fzm::device::parameter_changed, unit, [&seen, unit](const QString& name) {
            if (name == QLatin1String("dac")) {
                seen << QStringLiteral("%1 %2").arg(unit->dac_on() ? "on" : "off",
                                                    QFile::exists(autosave_file()) ? "saved" : "unsaved");
            }
        });
        QFile::remove(autosave_file());
        window.reset();
        QCOMPARE(seen, QStringList{"off unsaved"});
        QVERIFY(QFile::exists(autosave_file()));
    }

    // Closing the window during an impact run asks the controller to stop before the autosave is written.
    void closing_during_an_impact_run() {
        auto window = make_main_window();
        prepare_impact(*window);
        QVERIFY(choose(*window, impact_method));
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        fzm::sim::p307_controller* p307 = controller(*window);
        p307->clear_writes();

        QStringList seen;
        connect(p307, &fzm::device::parameter_changed, p307, [&seen](const QString& name) {
            seen << name + (QFile::exists(autosave_file()) ? QStringLiteral(" saved")
                                                           : QStringLiteral(" unsaved"));
        });
        QFile::remove(autosave_file());
        window.reset();
        QVERIFY(seen.contains(QStringLiteral("stop_installation unsaved")));
        QVERIFY(QFile::exists(autosave_file()));
    }

    // Impact runs keep their charts: the first saves the auto-clear value, the next ordinary run restores it.
    void impact_runs_keep_their_charts() {
        const QString plain = write_file(folder_, QStringLiteral("plain.js"), QStringLiteral("var x = 1;"));
        auto window = make_main_window();
        use_scripts_folder(*window, folder_);
        fzm::scr::plots* charts = window->script_engine()->plots();
        charts->set_auto_clear(true);
        prepare_impact(*window);
        for (int run = 0; run < 2; ++run) {
            QVERIFY(choose(*window, impact_method));
            window->run_action()->trigger();
            QVERIFY(window->running());
            QVERIFY(!charts->auto_clear());
            QCOMPARE(charts->property("impact_previous_auto_clear"), QVariant(true));
            window->stop_action()->trigger();
            QVERIFY(wait_for_run_end(*window));
        }
        options(*window)->set_mode(0);
        QVERIFY(choose(*window, plain));
        window->run_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QVERIFY(charts->auto_clear());
        QVERIFY(!charts->property("impact_previous_auto_clear").isValid());
    }

    // In demonstration the series signature says so; the controller is not asked to stop.
    void demonstration_impact_run() {
        auto window = make_main_window();
        prepare_impact(*window, true);
        QVERIFY(choose(*window, impact_method));
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        const QJsonObject signature = window->impact_result_dock()->result_model()->impact_signature();
        QCOMPARE(signature.value("is_emulation"), QJsonValue(true));
        QCOMPARE(signature.value("data_source").toString(), QStringLiteral("demonstration"));
        QCOMPARE(signature.value("emulation_model").toString(), QStringLiteral("half-sine-ring/1"));
        QCOMPARE(signature.value("schema").toString(), QStringLiteral("charge-pc/2"));
        QCOMPARE(signature.value("nexus_dut").toDouble(), 0.5);
        QCOMPARE(signature.value("subject").toObject().keys(),
                 (QStringList{"axis", "comment", "date", "measurement_number", "model", "operator",
                              "serial_number"}));
        controller(*window)->clear_writes();
        window->stop_action()->trigger();
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(stop_commands(*window), QStringList());
    }

    // A whole measurement series by the embedded scenario, its method naming a folder relative to the
    // working directory: every record is found again, the finished series is drawn, and the run is
    // logged once.
    void a_comparison_series_in_a_relative_folder() {
        QDir::setCurrent(folder_);
        auto window = comparison_window(stand_method(QStringLiteral("records")));
        QVERIFY(window);
        prepare_comparison_measurement(*window);
        fzm::sim::clock::set_manual(true);
        const log_watch watch;

        window->run_action()->trigger();
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QVERIFY(run_bench_to_end(*window));
        comparison_calibration::dock* dock = window->comparison_dock();
        QVERIFY2(dock->status_text().startsWith(QStringLiteral("Завершено · ")),
                 qPrintable(dock->status_text()));
        QCOMPARE(watch.count(QStringLiteral("Скрипт запущен")), 1);

        // The finished series was selected in the result view and drawn.
        const auto signals_chart = [&]() -> fzm::scr::plot::chart* {
            for (fzm::scr::plot::chart* chart : window->script_engine()->plots()->chart_list()) {
                if (chart->name() == QStringLiteral("Калибровка методом сравнения — сигналы")) {
                    return chart;
                }
            }
            return nullptr;
        };
        QVERIFY(signals_chart());
        QCOMPARE(signals_chart()->series_count(), 2);

        // The records live where the method said, named by absolute paths.
        QVERIFY(QFileInfo(dock->series_file()).isAbsolute());
        QCOMPARE(QFileInfo(QFileInfo(dock->series_file()).path()).canonicalFilePath(),
                 QFileInfo(folder_ + QStringLiteral("/records")).canonicalFilePath());
        const QJsonObject record = read_json(dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("complete"));
        const QJsonArray attempts = record.value("attempts").toArray();
        QCOMPARE(attempts.size(), 3);
        for (const QJsonValue& attempt : attempts) {
            const QString path = attempt.toObject().value("capture_path").toString();
            QVERIFY2(QFileInfo(path).isAbsolute() && QFileInfo::exists(path), qPrintable(path));
        }
        const QJsonArray rows = window->comparison_result_dock()->result_model()->records();
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows.last().toObject().value("values").toArray().at(18).toString(), dock->series_file());

        // Drawn again from another working directory.
        QDir::setCurrent(working_dir_);
        QVERIFY(dock->show_result_plots(dock->series_file()));
        QCOMPARE(signals_chart()->series_count(), 2);
    }

    void a_refused_store_names_its_cause_data() {
        QTest::addColumn<bool>("calibration");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("cause");
        // The method's summary has no accepted check record, so no stand calibration can be taken from it.
        QTest::newRow("calibration summary")
            << true << QStringLiteral("Не удалось сохранить итог серии")
            << QStringLiteral("Нет принятой контрольной записи для калибровки встроенного датчика");
        // The comparison result table holds rows of another layout, so the repeat's row is refused.
        QTest::newRow("measurement repeat") << false << QStringLiteral("Не удалось сохранить запись повтора")
                                            << QStringLiteral("Result содержит таблицу другого формата");
    }
    // A series that ends because the dock refused to store its repeat or its summary tells the operator
    // why, on the status line and in the log, as its record does.
    void a_refused_store_names_its_cause() {
        QFETCH(bool, calibration);
        QFETCH(QString, status);
        QFETCH(QString, cause);
        auto window = comparison_window(stand_method(folder_));
        QVERIFY(window);
        if (calibration) {
            QVERIFY(!prepare_comparison_generator(*window).isEmpty());
        } else {
            prepare_comparison_measurement(*window);
            result::model* rows = window->comparison_result_dock()->result_model();
            rows->set_columns(QJsonArray{QStringLiteral("Frequency")});
            rows->set_values(1, QJsonArray{160});
        }
        fzm::sim::clock::set_manual(true);

        window->run_action()->trigger();
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QVERIFY(run_bench_to_end(*window));
        comparison_calibration::dock* dock = window->comparison_dock();
        const QString message = status + QStringLiteral(": ") + cause;
        QCOMPARE(dock->status_text(), QStringLiteral("Ошибка: ") + message);
        QVERIFY2(logged(message), qPrintable(message));
        const QJsonObject record = read_json(dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("interrupted"));
        QCOMPARE(record.value("error").toString(), cause);
    }

    void a_full_disk_is_named_in_the_series_data() {
        QTest::addColumn<bool>("at_start");
        QTest::newRow("the series record at the start") << true;
        QTest::newRow("the first repeat's record") << false;
    }
    // A series whose records no longer fit on the disk ends saying so, with the system's cause.
    void a_full_disk_is_named_in_the_series() {
        QFETCH(bool, at_start);
        const QString no_space = QCoreApplication::translate("QIODevice", "No space left on device");
        auto window = comparison_window(stand_method(folder_));
        QVERIFY(window);
        prepare_comparison_measurement(*window);
        fzm::sim::clock::set_manual(true);
        comparison_calibration::dock* dock = window->comparison_dock();
        if (at_start) {
            fzm::atomic_file::simulate_free_space(0);
        }
        window->run_action()->trigger();
        if (at_start) {
            fzm::atomic_file::simulate_free_space(-1);
            QVERIFY(!window->running());
            QCOMPARE(prompt_recorder::instance().last_text(),
                     QStringLiteral("Не удалось создать протокол серии: ") + no_space);
            return;
        }
        QVERIFY(dock->running());
        fzm::atomic_file::simulate_free_space(100);
        const bool ended = run_bench_to_end(*window);
        fzm::atomic_file::simulate_free_space(-1);
        QVERIFY(ended);
        QString record = dock->series_file();
        record.replace(QStringLiteral(".json"), QStringLiteral("_1.json"));
        QCOMPARE(dock->status_text(),
                 QStringLiteral(
                     "Ошибка: Не удалось сохранить запись повтора: Не удалось сохранить исходную запись: ") +
                     record + QStringLiteral(": ") + no_space +
                     QStringLiteral(" · ошибка сохранения протокола: ") + no_space);
    }

    // The example stand method shipped for the lab, copied into the scripts folder and chosen as an operator
    // would: a calibration series of the built-in sensor, then a measurement of the mounted sensor with
    // the point it left, from the form's own values on the simulated bench.
    void the_example_stand_method_calibrates_then_measures() {
        auto window = example_method_window();
        QVERIFY(window);
        comparison_calibration::dock* dock = window->comparison_dock();
        const auto series = [&] { return run_series(*window); };

        QVERIFY2(series(), qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(dock->status_text(), QStringLiteral("Завершено · Соответствует"));
        const QJsonObject point = dock->stored_profile().value("stand_calibration").toObject();
        QVERIFY2(std::abs(point.value("sensitivity").toDouble() - 10.0) < 0.05,
                 qPrintable(QString::number(point.value("sensitivity").toDouble())));
        QCOMPARE(read_json(dock->series_file()).value("state").toString(), QStringLiteral("complete"));

        options(*window)->apply_parameter(QStringLiteral("comparison_operation"), 0);
        QVERIFY2(series(), qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(dock->status_text(), QStringLiteral("Завершено · Соответствует"));
        const QJsonArray rows = window->comparison_result_dock()->result_model()->records();
        QCOMPARE(rows.size(), 4);  // three repeats and the summary
        const QJsonArray summary = rows.last().toObject().value("values").toArray();
        QCOMPARE(summary.at(4).toString(), QStringLiteral("Итог"));
        QVERIFY2(std::abs(summary.at(9).toDouble() - 2.5) < 0.02,
                 qPrintable(QString::number(summary.at(9).toDouble())));
        QVERIFY(std::abs(summary.at(5).toDouble() - 160.0) < 0.5);                   // measured frequency
        QVERIFY(std::abs(summary.at(8).toDouble() - 10.0 / std::sqrt(2.0)) < 0.05);  // RMS m/s² of 1000 mV
    }

    void the_example_stand_method_fails_a_dead_sensor_data() {
        QTest::addColumn<bool>("calibration");
        QTest::newRow("built-in sensor, calibration") << true;
        QTest::newRow("mounted sensor, measurement") << false;
    }
    // A sensor whose cable is off gives only noise of a steady level. The example stand method must not
    // call such a series conforming: no stand calibration point is taken from it, and a measurement of
    // it is no pass.
    void the_example_stand_method_fails_a_dead_sensor() {
        QFETCH(bool, calibration);
        auto window = example_method_window();
        QVERIFY(window);
        comparison_calibration::dock* dock = window->comparison_dock();
        if (!calibration) {
            QVERIFY2(run_series(*window), qPrintable(prompt_recorder::instance().last_text()));
            QVERIFY(dock->stored_profile().contains("stand_calibration"));
            options(*window)->apply_parameter(QStringLiteral("comparison_operation"), 0);
        }
        // The DUT side of the series: the built-in sensor is calibrated, the mounted one measured.
        vornix(*window)
            ->sim_channel(calibration ? QStringLiteral("ai0") : QStringLiteral("ai1"))
            ->set_signal_sensitivity(0.0);

        QVERIFY2(run_series(*window), qPrintable(prompt_recorder::instance().last_text()));
        const QJsonObject record = read_json(dock->series_file());
        if (calibration) {
            QCOMPARE(
                dock->status_text(),
                QStringLiteral("Ошибка: Не удалось сохранить итог серии: Нет принятой контрольной записи "
                               "для калибровки встроенного датчика"));
            QVERIFY(!dock->stored_profile().contains("stand_calibration"));
            QCOMPARE(record.value("state").toString(), QStringLiteral("interrupted"));
        } else {
            QCOMPARE(dock->status_text(), QStringLiteral("Завершено · Не соответствует"));
            const QJsonArray rows = window->comparison_result_dock()->result_model()->records();
            QCOMPARE(rows.last().toObject().value("values").toArray().at(16).toString(),
                     QStringLiteral("Не соответствует"));
        }
    }

    void a_device_fault_ends_a_calibration_series_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("the unit stops") << QStringLiteral("stop") << QStringLiteral("Vornix остановлен");
        QTest::newRow("a channel is removed")
            << QStringLiteral("remove") << QStringLiteral("Удалён измерительный канал");
        QTest::newRow("the unit loses a buffer")
            << QStringLiteral("lose") << QStringLiteral("Потеря буфера Vornix");
    }
    // A device fault in the middle of the example method's calibration series ends it with the generator
    // off and no stand calibration point. The live monitor soon shows on the status line only what is
    // wrong now, and a calibration series files no row, so the log must say why the series ended.
    void a_device_fault_ends_a_calibration_series() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        auto window = example_method_window();
        QVERIFY(window);
        comparison_calibration::dock* dock = window->comparison_dock();
        fzm::sim::acquisition_unit* unit = vornix(*window);
        const QString line = QStringLiteral("Калибровка методом сравнения: ") + message;
        const log_watch watch;

        window->run_action()->trigger();
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        for (int i = 0; i < 200 && !dock->status_text().startsWith(QStringLiteral("Запись · повтор 2"));
             ++i) {
            fzm::sim::clock::advance(0.05);
            QTest::qWait(5);
        }
        QVERIFY2(dock->status_text().startsWith(QStringLiteral("Запись · повтор 2")),
                 qPrintable(dock->status_text()));
        QVERIFY(unit->dac_on());
        if (fault == QLatin1String("stop")) {
            unit->stop();
        } else if (fault == QLatin1String("remove")) {
            window->data_model()->remove_node(unit->sim_channel(QStringLiteral("ai1")));
        } else {
            unit->lose_buffer();
        }
        QVERIFY(run_bench_to_end(*window));

        QVERIFY(!unit->dac_on());
        QVERIFY(!dock->stored_profile().contains("stand_calibration"));
        const QJsonObject record = read_json(dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("interrupted"));
        QCOMPARE(record.value("error").toString(), message);
        QCOMPARE(record.value("attempts").toArray().size(), 1);
        QVERIFY(window->comparison_result_dock()->result_model()->records().isEmpty());
        QCOMPARE(watch.count(line), 1);
    }

    void stop_in_a_comparison_series_leaves_the_generator_off_data() {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("stopped_first");
        const QString interrupted = QStringLiteral("interrupted");
        QTest::newRow("Stop") << QStringLiteral("stop") << QStringLiteral("Прервано оператором")
                              << interrupted << QStringLiteral("Прервано оператором") << true;
        QTest::newRow("the series fails") << QStringLiteral("fault") << QString() << interrupted
                                          << QStringLiteral("Потеря буфера Vornix") << true;
        QTest::newRow("the window closes") << QStringLiteral("close") << QStringLiteral("Закрытие приложения")
                                           << interrupted << QStringLiteral("Закрытие приложения") << true;
        QTest::newRow("the series' own end")
            << QStringLiteral("end") << QStringLiteral("Завершено · Соответствует")
            << QStringLiteral("complete") << QString() << true;
        QTest::newRow("the method fails") << QStringLiteral("method") << QStringLiteral("Ошибка: x")
                                          << interrupted << QStringLiteral("Ошибка: x") << true;
        // Should the run's code still answer the series' end, the end of the run switches it off again.
        QTest::newRow("the series' own end, the run not stopped first")
            << QStringLiteral("end") << QStringLiteral("Завершено · Соответствует")
            << QStringLiteral("complete") << QString() << false;
    }
    // However a comparison series ends (Stop, a fault, the window closing, its own end, a failing method),
    // the generator goes off for good: a handler of the method that answers the switch-off by switching
    // it on again no longer runs, and the series record is finished with its state and reason.
    void stop_in_a_comparison_series_leaves_the_generator_off() {
        QFETCH(QString, ending);
        QFETCH(QString, reason);
        QFETCH(QString, state);
        QFETCH(QString, error);
        QFETCH(bool, stopped_first);
        auto window = example_method_window();
        QVERIFY(window);
        QString text = read_file(window->current_script_path());
        if (ending == QLatin1String("method")) {
            // The second repeat's window fails the method.
            const QString head = QStringLiteral("function comparison_calibration_method(capture, p) {");
            QVERIFY(text.contains(head));
            text.replace(head, QStringLiteral("var n = 0;\n") + head +
                                   QStringLiteral("\n    if (++n === 2) throw new Error(\"x\");"));
        }
        // Outside functions, so only where the run's fzm is: the method's checks run it without one.
        text += QStringLiteral(
            "\nif (typeof fzm !== 'undefined') {\n"
            "    var dac = fzm.xq.options.dac;\n"
            "    dac.parameter_changed.connect(function (name) {\n"
            "        fzm.log.info('handler', 'heard ' + name);\n"
            "        if (name === 'dac' && !dac.status()['11_dac'].value) dac.set('dac', true);\n"
            "    });\n"
            "}\n");
        write_file(folder_, QFileInfo(window->current_script_path()).fileName(), text);
        comparison_calibration::dock* dock = window->comparison_dock();
        fzm::sim::acquisition_unit* unit = vornix(*window);
        if (!stopped_first) {
            QVERIFY(QObject::disconnect(dock, &comparison_calibration::dock::series_ending,
                                        window->script_engine(), nullptr));
        }
        const QString failure = QStringLiteral("Калибровка методом сравнения: x");
        const log_watch watch;

        window->run_action()->trigger();
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        for (int i = 0; i < 200 && !dock->status_text().startsWith(QStringLiteral("Запись")); ++i) {
            fzm::sim::clock::advance(0.05);
            QTest::qWait(5);
        }
        QVERIFY2(dock->status_text().startsWith(QStringLiteral("Запись")), qPrintable(dock->status_text()));
        QVERIFY(unit->dac_on());
        const int heard = watch.count(QStringLiteral("handler: heard dac"));
        QVERIFY(heard > 0);  // the handler is connected and heard the generator go on

        if (ending == QLatin1String("stop")) {
            window->stop_action()->trigger();
        } else if (ending == QLatin1String("fault")) {
            unit->lose_buffer();
            QTRY_VERIFY(!dock->running());
        } else if (ending == QLatin1String("close")) {
            window->close_unattended();
        } else {
            QVERIFY(run_bench_to_end(*window));  // the scenario ends the series and the run itself
        }
        QVERIFY(wait_for_run_end(*window));
        QVERIFY(!window->running());
        if (stopped_first) {
            QCOMPARE(watch.count(QStringLiteral("handler: heard dac")), heard);
        } else {
            QVERIFY(watch.count(QStringLiteral("handler: heard dac")) > heard);  // and switched it on again
        }
        QCOMPARE(unit->status().value("11_dac").toObject().value("value").toBool(), false);
        QCOMPARE(dac_writes(*window).last(), false);
        // The live monitor soon replaces the status of a failed series with what it finds wrong now.
        if (!reason.isEmpty()) {
            QCOMPARE(dock->status_text(), reason);
        }
        const QJsonObject record = read_json(dock->series_file());
        QCOMPARE(record.value("state").toString(), state);
        QCOMPARE(record.value("error").toString(), error);
        // A failing method's error is in the log as well, though ending the series ends the run.
        QCOMPARE(watch.count(failure), ending == QLatin1String("method") ? 1 : 0);
    }

    // A stand method that ends the series when the generator goes off hears the series switch it off
    // as it sets it up: the series ends there with the method's words, and the generator is never
    // switched on.
    void a_method_that_ends_the_series_as_the_generator_is_set_up() {
        auto window = example_method_window();
        QVERIFY(window);
        const QString text = read_file(window->current_script_path()) + QStringLiteral(R"(
if (typeof fzm !== 'undefined') {
    var dac = fzm.xq.options.dac;
    dac.parameter_changed.connect(function (name) {
        if (name === "dac" && !dac.status()["11_dac"].value && fzm.xq.comparison.running)
            fzm.xq.comparison.finish_run("Ошибка: генератор отключился");
    });
}
)");
        write_file(folder_, QFileInfo(window->current_script_path()).fileName(), text);
        window->run_action()->trigger();
        QVERIFY(run_bench_to_end(*window));
        comparison_calibration::dock* dock = window->comparison_dock();
        QCOMPARE(dock->status_text(), QStringLiteral("Ошибка: генератор отключился"));
        QVERIFY(!dac_writes(*window).contains(true));
        QVERIFY(!vornix(*window)->dac_on());
        QCOMPARE(read_json(dock->series_file()).value("error").toString(),
                 QStringLiteral("Ошибка: генератор отключился"));
    }

    // Stop of an impact series stops the engine before it tells the controller to stop: a handler of the
    // method no longer hears what the stop sets off.
    void stop_in_an_impact_series_runs_no_handler() {
        auto window = make_main_window();
        prepare_impact(*window);
        controller(*window)->set_can_stop_installation(true);
        const QString path = write_file(
            folder_, QStringLiteral("method.js"),
            read_file(impact_method) +
                QStringLiteral("\nif (typeof fzm !== 'undefined') {\n"
                               "    fzm.xq.analog_input('%1').parameter_changed.connect(function (name) {\n"
                               "        fzm.log.info('handler', 'heard ' + name);\n"
                               "    });\n"
                               "}\n")
                    .arg(controller(*window)->path()));
        use_scripts_folder(*window, folder_);
        QVERIFY(choose(*window, path));
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        const QString heard = QStringLiteral("handler: heard stop_installation");
        const log_watch watch;
        controller(*window)->clear_writes();
        window->stop_action()->trigger();
        QCOMPARE(stop_commands(*window), QStringList{QStringLiteral("true")});
        QVERIFY(wait_for_run_end(*window));
        QCOMPARE(watch.count(heard), 0);
    }

    void a_stored_shot_keeps_its_row_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("Stop") << QStringLiteral("stop");
        QTest::newRow("the panel's stop") << QStringLiteral("panel");
        QTest::newRow("the window's close") << QStringLiteral("close");
        QTest::newRow("the time guard") << QStringLiteral("guard");
    }
    // Whatever ends a demonstration series while its first shot is being drawn, every capture file the
    // series stored has its result row.
    void a_stored_shot_keeps_its_row() {
        QFETCH(QString, end);
        // The guard's clock, which the test moves on; shared, as the guard's thread reads it.
        const auto now = std::make_shared<std::atomic<qint64>>(0);
        auto window = make_main_window();
        prepare_impact(*window, true);
        QVERIFY(choose(*window, impact_method));
        fzm::scr::watchdog* guard = window->script_engine()->guard();
        guard->set_clock([now] { return now->load(); });
        impact::dock* panel = window->p307_dock();
        const QDir folder(panel->capture_directory());
        const QStringList demo_files{QStringLiteral("P307_DEMO_*.json")};
        const QStringList before = folder.entryList(demo_files, QDir::Files);

        bool ended = false;
        connect(window->script_engine()->plots(), &fzm::scr::plots::chart_added, window.get(), [&] {
            if (ended) {
                return;
            }
            ended = true;
            main_win* w = window.get();
            if (end == QLatin1String("guard")) {
                // The script holds the program past the limit: the guard stops it where it is.
                now->fetch_add(3600 * 1000);
                QElapsedTimer waited;
                waited.start();
                while (guard->tripped() == fzm::scr::watchdog::reason::none && waited.elapsed() < 30000) {
                    QThread::msleep(5);
                }
            } else if (end == QLatin1String("close")) {
                QTimer::singleShot(0, w, [w] { w->close(); });
            } else if (end == QLatin1String("panel")) {
                QTimer::singleShot(0, w, [w] {
                    w->p307_dock()->findChild<QPushButton*>(QStringLiteral("stop_button"))->click();
                });
            } else {
                QTimer::singleShot(0, w, [w] { w->stop_action()->trigger(); });
            }
        });
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        QVERIFY(wait_for_run_end(*window, 60000));
        QVERIFY(ended);
        if (end == QLatin1String("guard")) {
            QCOMPARE(guard->tripped(), fzm::scr::watchdog::reason::time);
        }

        QStringList stored;
        for (const QString& name : folder.entryList(demo_files, QDir::Files)) {
            if (!before.contains(name)) {
                stored << folder.absoluteFilePath(name);
            }
        }
        QCOMPARE(stored.size(), 1);
        const QJsonArray rows = window->impact_result_dock()->result_model()->records();
        QCOMPARE(rows.size(), stored.size());
        QCOMPARE(rows.first().toObject().value("values").toArray().at(15).toString(), stored.first());
    }

    // Once its summary is stored a series is closed: a later rejected window is listed in the complete
    // record, which keeps its summary; a later repeat is refused.
    void a_complete_series_stays_complete() {
        const QString run = own_run_function(
            QString(),
            QStringLiteral("var rejected = panel.save_rejected_capture(w, \"после итога\");\n"
                           "var again = panel.store_repeat(w, r, repeat + 1);\n"
                           "end(\"Завершено · \" + (rejected ? \"отбракованная записана\" : "
                           "\"отбракованная потеряна\") + (again ? \" · лишний повтор принят\" : \"\"));"));
        auto window = comparison_window(stand_method(folder_, run));
        QVERIFY(window);
        prepare_comparison_measurement(*window);
        fzm::sim::clock::set_manual(true);
        window->run_action()->trigger();
        QVERIFY(run_bench_to_end(*window));
        comparison_calibration::dock* dock = window->comparison_dock();
        QCOMPARE(dock->status_text(), QStringLiteral("Завершено · отбракованная записана"));

        const QJsonObject record = read_json(dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("complete"));
        QCOMPARE(record.value("attempts").toArray().size(), 3);
        QVERIFY(record.value("summary").toObject().value("mean").isDouble());
        const QJsonArray diagnostics = record.value("diagnostics").toArray();
        QCOMPARE(diagnostics.size(), 1);
        QCOMPARE(diagnostics.at(0).toObject().value("reason").toString(), QStringLiteral("после итога"));
        QVERIFY(QFileInfo::exists(diagnostics.at(0).toObject().value("capture_path").toString()));
        QVERIFY(!QFileInfo::exists(folder_ + "/" + dock->series_id() + "_4.json"));
        // Three repeat rows and the summary; no interrupted-series row.
        QCOMPARE(window->comparison_result_dock()->result_model()->records().size(), 4);
    }

    // A handler that the series' own work sets off (a result row filed, the series' chart drawn) is the
    // method's code: a handler that holds the program is stopped by the guard as anywhere else, and the
    // series ends with the generator off.
    void handlers_inside_a_series_work_are_guarded_data() {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("state");
        QTest::newRow("a result row's handler")
            << QStringLiteral("fzm.xq.result.rowsInserted.connect(function () { for (;;) {} });")
            << QStringLiteral("interrupted");
        // The series' chart is drawn as its summary is stored.
        QTest::newRow("a chart's handler")
            << QStringLiteral("fzm.plots.chart_added.connect(function (chart) { for (;;) {} });")
            << QStringLiteral("complete");
        QTest::newRow("a row's handler that throws")
            << QStringLiteral(
                   "fzm.xq.result.rowsInserted.connect(function () {"
                   " throw { toString: function () { for (;;) {} } }; });")
            << QStringLiteral("interrupted");
    }
    void handlers_inside_a_series_work_are_guarded() {
        QFETCH(QString, handler);
        QFETCH(QString, state);
        auto window = measurement_run_at_a_second(stand_method(
            folder_,
            QStringLiteral("\nif (typeof fzm !== 'undefined') {\n") + handler + QStringLiteral("\n}\n")));
        QVERIFY(window);
        const QString stopped = QCoreApplication::translate(
                                    "fzm::scr::watchdog",
                                    "Script stopped: it held the program for more than %1 s without a pause")
                                    .arg(1);
        comparison_calibration::dock* dock = window->comparison_dock();
        QCOMPARE(dock->status_text(), QStringLiteral("Ошибка скрипта: ") + stopped);
        QVERIFY(!vornix(*window)->dac_on());
        QCOMPARE(dac_writes(*window).last(), false);
        QCOMPARE(read_json(dock->series_file()).value("state").toString(), state);
    }

    // A method's own run function goes on to the end of the step in which it ended its series: what it
    // logs and the results it sets there are kept. No handler or timer of the run runs after the end.
    void a_run_function_finishes_its_step_after_the_series_ends() {
        const QString run = own_run_function(QStringLiteral(R"(
    var dac = fzm.xq.options.dac;
    var ended = false;
    dac.parameter_changed.connect(function (name) {
        if (ended) fzm.log.info("Методика", "обработчик после конца");
    });)"),
                                             QStringLiteral(R"(
            ended = true;
            panel.finish_run("Завершено · " + s.status);
            fzm.results = { lab_mean: s.mean };
            fzm.set_timeout(0, function () { fzm.log.info("Методика", "таймер после конца"); });
            fzm.log.info("Методика", "итог записан");
            fzm.stop();)"));
        auto window = comparison_window(stand_method(folder_, run));
        QVERIFY(window);
        prepare_comparison_measurement(*window);
        fzm::sim::clock::set_manual(true);
        const log_watch watch;
        window->run_action()->trigger();
        QVERIFY(run_bench_to_end(*window));
        comparison_calibration::dock* dock = window->comparison_dock();
        QVERIFY2(dock->status_text().startsWith(QStringLiteral("Завершено · ")),
                 qPrintable(dock->status_text()));
        QCOMPARE(watch.count(QStringLiteral("Методика: итог записан")), 1);
        QVERIFY(window->script_engine()->get_results().value("lab_mean").isDouble());
        QCOMPARE(watch.count(QStringLiteral("Методика: таймер после конца")), 0);
        QCOMPARE(watch.count(QStringLiteral("Методика: обработчик после конца")), 0);
        QVERIFY(!vornix(*window)->dac_on());
    }

    void a_step_of_slow_program_work_is_not_stopped_data() {
        QTest::addColumn<int>("work_ms");
        QTest::newRow("half as fast") << 3000;
        QTest::newRow("a very slow disk") << 60000;
    }
    // A method's step that calls a few slots whose work lasts seconds on a slow PC (each result row filed
    // while a long window is written, the series drawn) completes at a 1 s limit: the work is the
    // program's, not the method's. The slow PC is the guard's clock moved on inside the work.
    void a_step_of_slow_program_work_is_not_stopped() {
        QFETCH(int, work_ms);
        auto window = measuring_example_window();
        QVERIFY(window);
        comparison_calibration::dock* dock = window->comparison_dock();
        // Each row is filed inside the work of a slot; the work lasts work_ms on the guard's clock, which
        // the guard's own thread has looked at before the work goes on. Shared, as that thread reads it.
        struct slow_clock {
            QElapsedTimer since;
            std::atomic<qint64> slowed{0};
            std::atomic<int> looks{0};
            QThread* gui = QThread::currentThread();
        };
        const auto clock = std::make_shared<slow_clock>();
        clock->since.start();
        window->script_engine()->guard()->set_clock([clock] {
            if (QThread::currentThread() != clock->gui) {
                ++clock->looks;
            }
            return clock->since.elapsed() + clock->slowed.load();
        });
        result::model* results = window->comparison_result_dock()->result_model();
        connect(results, &QAbstractItemModel::rowsInserted, window.get(), [clock, work_ms] {
            clock->slowed += work_ms;
            const int seen = clock->looks.load();
            QElapsedTimer waited;
            waited.start();
            while (clock->looks.load() < seen + 2 && waited.elapsed() < 10000) {
                QThread::usleep(500);
            }
        });

        QVERIFY2(run_series(*window), qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(dock->status_text(), QStringLiteral("Завершено · Соответствует"));
        QCOMPARE(read_json(dock->series_file()).value("state").toString(), QStringLiteral("complete"));
        QCOMPARE(results->records().size(), 4);  // three repeats and the summary
        QVERIFY(clock->slowed.load() >= 4 * work_ms);
    }

    void a_loop_over_a_series_slot_is_stopped_data() {
        QTest::addColumn<QString>("call");
        QTest::newRow("take_capture") << QStringLiteral("panel.take_capture();");
        QTest::newRow("take_capture, caught") << QStringLiteral("try { panel.take_capture(); } catch (e) {}");
        QTest::newRow("save_rejected_capture") << QStringLiteral("panel.save_rejected_capture(w, \"x\");");
        QTest::newRow("show_result_plots")
            << QStringLiteral("panel.show_result_plots(p.directory + \"/none.json\");");
        QTest::newRow("show_result_plots, caught")
            << QStringLiteral("try { panel.show_result_plots(p.directory + \"/none.json\"); } catch (e) {}");
    }
    // A method that keeps calling a slot of the series, each call the program's own work, is stopped
    // within the limit past the first calls, with a message that says so, and the generator off.
    void a_loop_over_a_series_slot_is_stopped() {
        QFETCH(QString, call);
        auto window = measurement_run_at_a_second(stand_method(
            folder_, own_run_function(QString(), QStringLiteral("while (true) { %1 }").arg(call))));
        QVERIFY(window);
        const QString stopped =
            QCoreApplication::translate("fzm::scr::watchdog",
                                        "Script stopped: it called the program's work more than %1 times "
                                        "without a pause; its own code and the calls past the first %1 held "
                                        "the program for more than %2 s")
                .arg(fzm::scr::watchdog::exempt_work_pieces)
                .arg(1);
        QCOMPARE(window->comparison_dock()->status_text(), QStringLiteral("Ошибка скрипта: ") + stopped);
        QVERIFY(!vornix(*window)->dac_on());
        QCOMPARE(dac_writes(*window).last(), false);
    }

    void a_summary_row_handler_that_ends_the_run_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("status");
        QTest::newRow("throws") << QStringLiteral("var r; return r.x;")
                                << QStringLiteral(
                                       "Ошибка скрипта: TypeError: Cannot read property 'x' of "
                                       "undefined");
        QTest::newRow("finishes the series")
            << QStringLiteral("fzm.xq.comparison.finish_run(\"Закончено обработчиком\");")
            << QStringLiteral("Закончено обработчиком");
        QTest::newRow("stops the run")
            << QStringLiteral("fzm.stop();") << QStringLiteral("Прервано оператором");
        QTest::newRow("is stopped by the guard")
            << QStringLiteral("for (;;) {}")
            << QStringLiteral("Ошибка скрипта: ") +
                   QCoreApplication::translate(
                       "fzm::scr::watchdog",
                       "Script stopped: it held the program for more than %1 s without a pause")
                       .arg(1);
    }
    // A handler of the result rows that ends the run as the summary row is filed (a method's bug, the
    // guard, its own finish) leaves a complete series: its record, the result table and the autosaved
    // workspace agree, and the status tells what ended the run.
    void a_summary_row_handler_that_ends_the_run() {
        QFETCH(QString, end);
        QFETCH(QString, status);
        auto window = measuring_example_window(
            QStringLiteral("\nif (typeof fzm !== 'undefined') {\n"
                           "    var n = 0;\n"
                           "    fzm.xq.result.rowsInserted.connect(function () { if (++n === 4) { %1 } });\n"
                           "}\n")
                .arg(end));
        QVERIFY(window);
        comparison_calibration::dock* dock = window->comparison_dock();

        QVERIFY2(run_series(*window), qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(dock->status_text(), status);
        const QJsonObject record = read_json(dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("complete"));
        QCOMPARE(record.value("error").toString(), QString());
        const QJsonArray rows = window->comparison_result_dock()->result_model()->records();
        QCOMPARE(rows.size(), 4);  // three repeats and the summary
        QCOMPARE(rows.last().toObject().value("values").toArray().at(4).toString(), QStringLiteral("Итог"));
        if (status.startsWith(QStringLiteral("Ошибка скрипта: "))) {
            QVERIFY2(!script_error_line(status.mid(16)).isEmpty(), qPrintable(log_tail()));
        }
        QVERIFY(!vornix(*window)->dac_on());

        window.reset();
        const QString saved = read_file(autosave_file());
        QVERIFY(saved.contains(QStringLiteral("Итог")));
        QVERIFY(!saved.contains(QStringLiteral("Прервана")));
    }

    // Closing the window during a comparison run finishes the series as closed by the program.
    void closing_during_a_comparison_run() {
        auto window = comparison_window(
            stand_method(folder_, QStringLiteral("\nfunction comparison_calibration_run(fzm) {"
                                                 " fzm.set_timeout(60000, function () {}); }\n")));
        QVERIFY(window);
        window->run_action()->trigger();
        QVERIFY(window->comparison_dock()->running());
        window.reset();
        bool found = false;
        QDirIterator files(folder_, {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString text = read_file(files.next());
            if (text.contains(QStringLiteral("interrupted")) &&
                text.contains(QStringLiteral("Закрытие приложения"))) {
                found = true;
            }
        }
        QVERIFY(found);
    }
};

FZM_TEST_MAIN(tst_script_runs)
#include "tst_script_runs.moc"
