#include "config/model.h"
#include "impact/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/sim_clock.h"
#include "sdk/gui/plot_tabs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineSeries>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QTableView>

#include "tests/app/window_bench.h"
#include "tests/support/freed_memory.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace fzm::test;

namespace {

const QString ref_channel = QStringLiteral("Vornix_VX-1001/ai2");
const QString dut_channel = QStringLiteral("Vornix_VX-1001/ai3");

fzm::sim::channel* sim_channel(const main_win& window, const QString& name) {
    return vornix(window)->sim_channel(name);
}

// Impact mode outside demonstration with one configuration row per pressure; the reference
// sensitivity in the options is the one of the anvil's reference sensor (in pC/g of 9.8 m/s^2, as
// the method counts).
void prepare_series(main_win& window, const QList<double>& pressures, double pause = 0.0) {
    QJsonObject defaults = settings::view::xq::default_impact_defaults();
    defaults.insert(QStringLiteral("spacer_mm"), 1.0);
    defaults.insert(QStringLiteral("ref"), ref_channel);
    defaults.insert(QStringLiteral("dut"), dut_channel);
    defaults.insert(QStringLiteral("pause"), pause);
    const double reference = sim_channel(window, QStringLiteral("ai2"))->shock_sensitivity() * 9.8;
    load_options(window,
                 {{QStringLiteral("mode"), QStringLiteral("3")},
                  {QStringLiteral("dac"), vornix(window)->path()},
                  {QStringLiteral("impact_demonstration"), QStringLiteral("0")}},
                 {{QStringLiteral("nexus_ref"), 1.0},
                  {QStringLiteral("nexus_dut"), 1.0},
                  {QStringLiteral("reference_pc_per_g"), reference}},
                 defaults);
    options(window)->set_impact_demonstration(false);
    config::model* model = window.impact_config_dock()->config_model();
    for (double pressure : pressures) {
        const int row = model->rowCount();
        model->insert_record(row);
        model->setData(model->index(row, model->column_index(config::column_kind::pressure)), pressure);
    }
}

// Runs the bench clock on in steps of 10 ms while the window's run lasts (at most limit_s of bench
// time); after every step the event loop works, the panel refreshes as its timer would, and each()
// looks at the window.
bool run_on_bench(main_win& window, double limit_s, const std::function<void()>& each = {}) {
    for (int step = 0; step < qRound(limit_s * 100) && window.running(); ++step) {
        fzm::sim::clock::advance(0.01);
        QCoreApplication::processEvents();
        window.p307_dock()->refresh();
        if (each) {
            each();
        }
    }
    return wait_for_run_end(window, 3000);
}

// The same steps until the condition holds; false when the run ended or the time ran out first.
bool run_until(main_win& window, double limit_s, const std::function<bool()>& condition) {
    for (int step = 0; step < qRound(limit_s * 100) && window.running(); ++step) {
        fzm::sim::clock::advance(0.01);
        QCoreApplication::processEvents();
        if (condition()) {
            return true;
        }
    }
    return false;
}

// Lets bench time pass without a run.
void idle_on_bench(double seconds) {
    for (int step = 0; step < qRound(seconds * 100); ++step) {
        fzm::sim::clock::advance(0.01);
        QCoreApplication::processEvents();
    }
}

QStringList commands_sent(const fzm::sim::p307_controller* controller) {
    QStringList out;
    for (const auto& w : controller->writes()) {
        if (w.accepted) {
            out << w.name;
        }
    }
    return out;
}

}  // namespace

// Impact series on the simulated bench outside demonstration, driven from the window with the real
// embedded scenario and method: pressure, valve pulse, REF/DUT recording, capture files and results.
class tst_impact_bench final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        install_russian();
        fzm::sim::clock::set_manual(true);
    }
    void cleanupTestCase() { fzm::sim::clock::set_manual(false); }

    void init() {
        fresh_start();
        prompt_recorder::instance().reset();
    }

    // Three shots at three pressures: three capture files, three result rows and the DUT's
    // sensitivity as the series mean; the panel shows the pressure rising and the journal the commands.
    void series_of_three_shots() {
        auto window = make_main_window();
        prepare_series(*window, {1.0, 2.0, 3.0});
        QVERIFY(choose(*window, impact_method));
        fzm::sim::p307_controller* p307 = controller(*window);
        p307->clear_writes();
        impact::dock* panel = window->p307_dock();
        auto* pressure = panel->findChild<QLabel*>(QStringLiteral("pressure_label"));
        auto* regulation = panel->findChild<QLabel*>(QStringLiteral("regulation_label"));
        auto* journal = panel->findChild<QLabel*>(QStringLiteral("journal_label"));

        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        QList<double> first_shot_pressures;  // as the panel showed them before the first blow
        QStringList journal_texts;
        QStringList regulation_texts;
        QVERIFY(run_on_bench(*window, 60.0, [&] {
            if (p307->blows() == 0) {
                bool number = false;
                const double shown = pressure->text().toDouble(&number);
                if (number) {
                    first_shot_pressures << shown;
                }
            }
            if (!journal_texts.contains(journal->text())) {
                journal_texts << journal->text();
            }
            if (!regulation_texts.contains(regulation->text())) {
                regulation_texts << regulation->text();
            }
        }));
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(panel->status_text(), QStringLiteral("Серия завершена"));

        // The commands as the scenario's measurement sent them.
        QCOMPARE(commands_sent(p307),
                 (QStringList{"set_target_pressure", "single_punch", "set_target_pressure", "single_punch",
                              "set_target_pressure", "single_punch"}));
        QCOMPARE(p307->blows(), 3);

        // Three capture files, each a whole hardware recording.
        const QJsonArray captures = panel->captures();
        QCOMPARE(captures.size(), 3);
        for (const QJsonValue& value : captures) {
            const QJsonObject capture = value.toObject();
            const QString file = capture.value("file").toString();
            QVERIFY2(QFileInfo(file).fileName().startsWith(QStringLiteral("P307_")) &&
                         !QFileInfo(file).fileName().startsWith(QStringLiteral("P307_DEMO")),
                     qPrintable(file));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QJsonObject stored = QJsonDocument::fromJson(f.readAll()).object();
            QCOMPARE(stored.value("format").toString(), QStringLiteral("fzm-xq-impact/2"));
            QCOMPARE(stored.value("data_source").toString(), QStringLiteral("adc"));
            QCOMPARE(stored.value("recording_complete"), QJsonValue(true));
            const int count = stored.value("sample_count").toInt();
            QVERIFY(count > stored.value("request_sample").toInt());
            const QJsonArray channels = stored.value("channels").toArray();
            QCOMPARE(channels.size(), 2);
            QCOMPARE(channels[0].toObject().value("path").toString(), ref_channel);
            QCOMPARE(channels[0].toObject().value("source_unit").toString(), QStringLiteral("pC"));
            QCOMPARE(channels[0].toObject().value("unit").toString(), QStringLiteral("пКл"));
            QCOMPARE(channels[1].toObject().value("samples").toArray().size(), count);
            QVERIFY(stored.value("analysis").toObject().contains("sensitivity"));
        }

        // Three result rows at the three pressures, and the series mean is the DUT's sensitivity.
        result::model* results = window->impact_result_dock()->result_model();
        QCOMPARE(results->rowCount(), 3);
        const double dut = sim_channel(*window, QStringLiteral("ai3"))->shock_sensitivity();
        const QList<double> targets{1.0, 2.0, 3.0};
        for (int i = 0; i < 3; ++i) {
            const QJsonArray row = results->records().at(i).toObject().value("values").toArray();
            QVERIFY2(std::fabs(row[3].toDouble() - targets[i]) <= 0.015,
                     qPrintable(QString::number(row[3].toDouble())));
            QCOMPARE(row[15].toString(), captures[i].toObject().value("file").toString());
            QCOMPARE(row[23].toBool(), false);
        }
        const double mean = results->impact_summary().value("mean").toDouble();
        QVERIFY2(std::fabs(mean - dut) <= 0.005 * dut,
                 qPrintable(QStringLiteral("%1 vs %2").arg(mean).arg(dut)));

        // Before the first blow the panel showed the pressure rising to its target.
        QVERIFY(!first_shot_pressures.isEmpty());
        QVERIFY(std::any_of(first_shot_pressures.begin(), first_shot_pressures.end(),
                            [](double p) { return p > 0.2 && p < 0.8; }));
        QVERIFY(std::fabs(first_shot_pressures.last() - 1.0) <= 0.015);
        for (int i = 1; i < first_shot_pressures.size(); ++i) {
            QVERIFY(first_shot_pressures[i] >=
                    first_shot_pressures[i - 1] - 0.005);  // only the sensor's noise
        }
        QVERIFY(regulation_texts.contains(QStringLiteral("\u25CF  Набор давления…")));
        QVERIFY(regulation_texts.contains(QStringLiteral("\u25CF  Цель достигнута")));

        // The journal showed the commands as sent, accepted and done.
        const auto seen = [&journal_texts](const QString& head, const QString& part) {
            return std::any_of(journal_texts.begin(), journal_texts.end(),
                               [&](const QString& t) { return t.startsWith(head) && t.contains(part); });
        };
        const QString first_target = QStringLiteral("Задание давления 1.000 атм · запрос №");
        QVERIFY(seen(first_target, QStringLiteral("Ожидается подтверждение приёма")));
        QVERIFY(seen(first_target, QStringLiteral("Ожидается результат")));
        QVERIFY(seen(first_target, QStringLiteral("Выполнена")));
        QVERIFY(seen(QStringLiteral("Импульс удара №"), QStringLiteral("Выполнена")));
    }

    void faults_of_a_series_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("captures");
        QTest::addColumn<int>("rows");
        QTest::newRow("no hit")
            << "no hit"
            << "Строка 1 — Результат не рассчитан: В записи не обнаружен ударный сигнал REF. "
               "Тайм-аут ожидания удара 10 с истёк"
            << 1 << 0;
        QTest::newRow("truncated recording")
            << "truncated"
            << "Строка 1 — Результат не рассчитан: Запись прервана: потеря данных АЦП" << 1 << 0;
        QTest::newRow("a NaN sample") << "nan"
                                      << "Строка 1 — Нечисловой отсчёт сигнала" << 1 << 0;
        QTest::newRow("link lost") << "link"
                                   << "Строка 1 — Потеряна связь с P307" << 0 << 0;
        QTest::newRow("link lost after the blow")
            << "link after the blow"
            << "Строка 1 — Результат не рассчитан: Потеряна связь с P307" << 1 << 0;
        QTest::newRow("stale status after the blow")
            << "stale after the blow"
            << "Строка 1 — Результат не рассчитан: Нет свежих данных от P307" << 1 << 0;
        QTest::newRow("unit changed between shots") << "unit"
                                                    << "Строка 2 — DUT: единицы или масштаб DUT изменились "
                                                       "после подготовки опыта; запустите опыт заново"
                                                    << 1 << 1;
        QTest::newRow("acquisition stopped while the pressure settles")
            << "unit stopped"
            << "Строка 2 — Запись REF/DUT прервана до импульса клапана: АЦП остановлен" << 1 << 1;
    }
    // Faults of the bench stop the series with the reason on the status line; what was recorded stays.
    void faults_of_a_series() {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        QFETCH(int, captures);
        QFETCH(int, rows);
        auto window = make_main_window();
        prepare_series(*window, {1.0, 1.5});
        QVERIFY(choose(*window, impact_method));
        fzm::sim::p307_controller* p307 = controller(*window);
        impact::dock* panel = window->p307_dock();
        if (fault == QLatin1String("no hit")) {
            p307->set_fault(fzm::sim::p307_controller::fault::no_hit);
        }
        window->run_action()->trigger();
        QVERIFY(window->running());
        if (fault == QLatin1String("truncated") || fault == QLatin1String("nan")) {
            QVERIFY(run_until(*window, 10.0, [p307] { return p307->blows() == 1; }));
            run_until(*window, 0.05, [] { return false; });
            if (fault == QLatin1String("truncated")) {
                vornix(*window)->lose_buffer();
            } else {
                sim_channel(*window, QStringLiteral("ai3"))->inject_nan_next(3);
            }
        } else if (fault.endsWith(QLatin1String("after the blow"))) {
            // The machine struck; what the acquisition recorded of the blow is kept.
            QVERIFY(run_until(*window, 10.0, [p307] { return p307->blows() == 1; }));
            p307->set_fault(fault.startsWith(QLatin1String("link"))
                                ? fzm::sim::p307_controller::fault::link_lost
                                : fzm::sim::p307_controller::fault::stale_status);
        } else if (fault == QLatin1String("link")) {
            QVERIFY(run_until(*window, 10.0, [p307] { return p307->true_pressure() > 0.3; }));
            p307->set_fault(fzm::sim::p307_controller::fault::link_lost);
        } else if (fault == QLatin1String("unit stopped")) {
            QVERIFY(run_until(*window, 30.0, [panel] {
                return panel->captures().size() == 1 &&
                       panel->status_text() == QStringLiteral("Подготовка и стабилизация давления");
            }));
            vornix(*window)->stop();
        } else if (fault == QLatin1String("unit")) {
            // Changed as the first shot's row lands, before the next shot can be prepared.
            fzm::sim::channel* dut_input = sim_channel(*window, QStringLiteral("ai3"));
            QObject::connect(window->impact_result_dock()->result_model(), &QAbstractItemModel::rowsInserted,
                             dut_input, [dut_input] { dut_input->set_unit(QStringLiteral("пКл")); });
        }
        QVERIFY(run_on_bench(*window, 30.0));
        QCOMPARE(panel->status_text(), status);
        QCOMPARE(panel->captures().size(), captures);
        QCOMPARE(window->impact_result_dock()->result_model()->rowCount(), rows);
        for (const QJsonValue& capture : panel->captures()) {
            QVERIFY(QFileInfo::exists(capture.toObject().value("file").toString()));
        }
    }

    // The operator clears the result table while a series runs; that series' later shots stay apart
    // from the next series, whose deviations column and mean count only its own shots.
    void clearing_the_table_during_a_series() {
        auto window = make_main_window();
        prepare_series(*window, {1.0, 2.0});
        QVERIFY(choose(*window, impact_method));
        result::dock* dock = window->impact_result_dock();
        result::model* results = dock->result_model();
        window->run_action()->trigger();
        QVERIFY(run_until(*window, 30.0, [results] { return results->rowCount() == 1; }));
        dock->clear_action()->trigger();
        QVERIFY(run_on_bench(*window, 30.0));
        QCOMPARE(results->rowCount(), 1);  // the second shot of the cleared series

        window->run_action()->trigger();
        QVERIFY(run_on_bench(*window, 60.0));
        QCOMPARE(window->p307_dock()->status_text(), QStringLiteral("Серия завершена"));
        QCOMPARE(results->rowCount(), 3);
        QCOMPARE(results->impact_records().size(), 2);
        QCOMPARE(results->impact_summary().value("count").toInt(), 2);
        // The view: the new series' shots carry their deviation, the earlier shot none.
        QTableView* view = dock->table_view();
        const int deviation = 12;
        QVERIFY(!view->isColumnHidden(deviation));
        QCOMPARE(view->model()->index(0, deviation).data().toString(), QString());
        for (int row = 1; row < 3; ++row) {
            bool number = false;
            view->model()->index(row, deviation).data().toString().toDouble(&number);
            QVERIFY2(number, qPrintable(view->model()->index(row, deviation).data().toString()));
        }
    }

    // A workspace saved part way through the shots and opened again: the next shots take numbers that no
    // capture file in the folder has, neither the shots the workspace knows nor those stored after it
    // was saved.
    void capture_numbers_after_reopening_a_workspace() {
        const QString workspace = scratch_dir(QStringLiteral("reopen")) + QStringLiteral("/bench.fzm-xq");
        auto window = make_main_window();
        prepare_series(*window, {1.0, 1.5});
        QVERIFY(choose(*window, impact_method));
        impact::dock* panel = window->p307_dock();
        const QDir folder(panel->capture_directory());
        const QStringList earlier = folder.entryList({QStringLiteral("P307_*.json")}, QDir::Files);
        auto& recorder = prompt_recorder::instance();
        const auto series = [&] {
            window->run_action()->trigger();
            return window->running() && run_on_bench(*window, 60.0) &&
                   panel->status_text() == QStringLiteral("Серия завершена");
        };

        QVERIFY(series());
        recorder.answer_file(workspace);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "save_"));
        QVERIFY(series());
        recorder.answer_file(workspace);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "open"));
        QCOMPARE(panel->captures().size(), 2);
        QVERIFY(series());
        QVERIFY2(recorder.messages().isEmpty(), qPrintable(recorder.last_text()));

        // Six new files, each number given once in the folder.
        QMap<QString, int> files_of;
        QStringList added;
        for (const QString& name : folder.entryList({QStringLiteral("P307_*.json")}, QDir::Files)) {
            ++files_of[name.section(QLatin1Char('_'), 1, 1)];
            if (!earlier.contains(name)) {
                added << name;
            }
        }
        QCOMPARE(added.size(), 6);
        for (const QString& name : std::as_const(added)) {
            QVERIFY2(files_of.value(name.section(QLatin1Char('_'), 1, 1)) == 1, qPrintable(name));
        }
        // The reopened workspace's result rows carry those numbers too.
        const QJsonArray rows = window->impact_result_dock()->result_model()->records();
        QCOMPARE(rows.size(), 4);
        for (const QJsonValue& row : rows) {
            const QString file = row.toObject().value("values").toArray().at(15).toString();
            QCOMPARE(row.toObject().value("id").toDouble(),
                     QFileInfo(file).fileName().section(QLatin1Char('_'), 1, 1).toDouble());
        }
    }

    void operator_stop_data() {
        QTest::addColumn<bool>("in_the_pause");
        QTest::addColumn<int>("pulses");
        QTest::newRow("while the pressure rises") << false << 0;
        QTest::newRow("in the pause between shots") << true << 1;
    }
    // Stop from the window: the status line says the series was stopped, the controller is told to
    // stop and gets no pressure or valve command after that, however long the bench runs on.
    void operator_stop() {
        QFETCH(bool, in_the_pause);
        QFETCH(int, pulses);
        auto window = make_main_window();
        prepare_series(*window, {1.0, 1.5}, 30.0);
        QVERIFY(choose(*window, impact_method));
        fzm::sim::p307_controller* p307 = controller(*window);
        impact::dock* panel = window->p307_dock();
        window->run_action()->trigger();
        QVERIFY(window->running());
        if (in_the_pause) {
            QVERIFY(run_until(*window, 30.0, [panel] {
                return panel->status_text().startsWith(QStringLiteral("Пауза перед следующим ударом"));
            }));
        } else {
            QVERIFY(run_until(*window, 10.0, [p307] { return p307->true_pressure() > 0.3; }));
        }
        p307->clear_writes();

        window->stop_action()->trigger();
        QCOMPARE(panel->status_text(), QStringLiteral("Серия остановлена оператором"));
        QVERIFY(wait_for_run_end(*window));
        idle_on_bench(40.0);
        QCOMPARE(commands_sent(p307), QStringList{"stop_installation"});
        QCOMPARE(p307->blows(), pulses);
        QCOMPARE(panel->captures().size(), pulses);
        QCOMPARE(panel->status_text(), QStringLiteral("Серия остановлена оператором"));
        QVERIFY(p307->true_pressure() < 0.02);  // the controller's stop let the pressure go
    }

    // A long series with the window and its plots on screen, under a run guard's memory limit set low on
    // the Script page, the operator looking at every shot's tab after each shot: each shot adds a tab of
    // its two waveforms, what the program keeps of a shot stays near the shot's own data, and what the
    // drawing freed but the allocator kept is not the run's, so the guard lets the series run to its end.
    // (The charts' drawing of every shot once took several times a shot's data, and a day's series hit
    // the default limit; later, looking at old tabs left the allocator holding what they had drawn.)
    void long_series_with_plots_on_screen() {
        constexpr int shots = 15;
        constexpr int limit_mb = 48;
        auto window = make_main_window();
        QSettings settings;
        settings.setValue(QStringLiteral("options/script/memory_limit_mb"), limit_mb);
        window->scripts_page()->restore(&settings);
        window->scripts_page()->apply();
        window->resize(1600, 1000);
        window->show();
        auto* plots_dock = window->findChild<QWidget*>(QStringLiteral("plots"));
        QVERIFY(plots_dock);
        plots_dock->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* tabs = plots_dock->findChild<fzm::gui::scr::plot::tabs*>();
        QVERIFY(tabs);
        prepare_series(*window, QList<double>(shots, 1.0));
        QVERIFY(choose(*window, impact_method));
        impact::dock* panel = window->p307_dock();
        result::model* results = window->impact_result_dock()->result_model();

        // After each shot every tab is brought to the front and painted. Offscreen the allocator reuses
        // what the drawing freed; on a screen it kept much of it, which is made here: each pass leaves a
        // third of the limit freed but kept, so the program's resident size passes the limit by far.
        fzm::test::freed_memory kept;
        int seen = 0;
        const auto look_at_every_tab = [&] {
            if (results->rowCount() == seen) {
                return;
            }
            seen = results->rowCount();
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                QCoreApplication::processEvents();
                tabs->currentWidget()->repaint();
            }
            kept.leave(limit_mb / 3 * 1024);
        };
        window->run_action()->trigger();
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        QVERIFY(run_on_bench(*window, 40.0 * shots, look_at_every_tab));
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(panel->status_text(), QStringLiteral("Серия завершена"));
        QCOMPARE(panel->captures().size(), shots);
        QCOMPARE(results->rowCount(), shots);

        // Every shot has its tab, and the one chosen shows both waveforms within the page's pixels, with
        // each one's highest and lowest sample.
        QList<fzm::gui::scr::plot::chart_view*> waves;
        for (int i = 0; i < tabs->count(); ++i) {
            auto* page = qobject_cast<fzm::gui::scr::plot::chart_view*>(tabs->widget(i));
            if (page && page->source()->name().contains(QStringLiteral(" — осциллограммы"))) {
                waves.append(page);
            }
        }
        QCOMPARE(waves.size(), shots);
        fzm::gui::scr::plot::chart_view* page = waves.at(shots / 2);
        tabs->setCurrentWidget(page);
        const QJsonObject capture = panel->captures().at(shots / 2).toObject();
        QVERIFY(capture.value("sample_count").toInteger() > 1000);
        int shown = 0;
        for (fzm::scr::plot::series* source : page->source()->all_series()) {
            if (!source->tag().startsWith(QStringLiteral("impact-wave-"))) {
                continue;
            }
            QCOMPARE(source->ys().size(), capture.value("sample_count").toInteger());
            const QList<double> ys = source->ys();
            const auto [low, high] = std::minmax_element(ys.cbegin(), ys.cend());
            for (QAbstractSeries* s : page->chart()->series()) {
                auto* line = qobject_cast<QLineSeries*>(s);
                if (!line || line->name() != source->name()) {
                    continue;
                }
                QVERIFY(line->count() <= 2 * page->drawn_columns());
                const QList<QPointF> points = line->points();
                const auto at = [&points](double y) {
                    return std::any_of(points.cbegin(), points.cend(),
                                       [y](const QPointF& p) { return p.y() == y; });
                };
                QVERIFY(at(*low) && at(*high));
                ++shown;
            }
        }
        QCOMPARE(shown, 2);
    }
};

FZM_TEST_MAIN(tst_impact_bench)
#include "tst_impact_bench.moc"
