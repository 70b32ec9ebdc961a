/*
 * Tests the log, oscilloscope and plots docks with the Russian translation installed, so titles,
 * tooltips and log lines are compared against its text. Before each test, init rebuilds the
 * default bench in the data model and takes its channels. The oscilloscope dock queues add, remove
 * and clear requests and hands them to its chart on zero-delay timers, so each check waits for
 * flushed first. The plots tests drive a script engine and follow its plots into the tab widget.
 */
#include "app/log_view.h"
#include "app/osc.h"
#include "app/plots.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/logger.h"
#include "sdk/gui/log_viewer.h"
#include "sdk/gui/osc_widget.h"
#include "sdk/gui/plot_tabs.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"
#include "tests/app/logged.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QJSEngine>
#include <QJsonObject>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

namespace {

// True once the dock's zero-delay flush timers have run.
bool flushed(const osc& dock) {
    // Only the dock's direct child timers are checked, so timers owned by the oscilloscope widget
    // or its chart do not count.
    for (QTimer* t : dock.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
        if (t->isActive()) {
            return false;
        }
    }
    return true;
}

using fzm::test::logged;

// Position of a widget in its dock's title bar.
int title_position(const fzm::gui::dock& dock, QWidget* w) {
    // Gives -1 when the widget is not in the title bar's layout, which fails any position
    // comparison.
    return dock.title_bar()->layout()->indexOf(w);
}

}  // namespace

// The log, oscilloscope and plots docks.
class tst_docks final : public QObject {
    Q_OBJECT

    QTranslator russian_;
    fzm::data_model model_;
    QList<fzm::analog_data*> channels_;

private slots:
    void initTestCase() {
        // Must load from resources: every Russian text compared below comes from this translation.
        QVERIFY(russian_.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QCoreApplication::installTranslator(&russian_);
    }

    void init() {
        // Clearing and rebuilding gives each test a fresh bench, undoing any channel a test
        // removed from the model.
        model_.clear();
        model_.build_default_bench();
        channels_ = model_.channels();
        // The tests index channels up to 3.
        QVERIFY(channels_.size() >= 4);
    }

    void names_and_titles() {
        log_view log;
        QCOMPARE(log.objectName(), QStringLiteral("log"));
        QCOMPARE(log.windowTitle(), QString::fromUtf8("Журнал"));
        QVERIFY(qobject_cast<fzm::gui::log_viewer*>(log.widget()));

        osc scope(&model_);
        QCOMPARE(scope.objectName(), QStringLiteral("osc"));
        QCOMPARE(scope.windowTitle(), QString::fromUtf8("Осциллограф"));
        QCOMPARE(scope.widget(), scope.oscilloscope());
        const QList<QAction*> actions = {scope.oscilloscope()->cyclic_action(),
                                         scope.oscilloscope()->updating_action(),
                                         scope.oscilloscope()->settings_action()};
        // Expected at title bar positions 4, 5 and 6 in this order, each 20 by 20 with a 16 by 16
        // icon and auto-raise.
        for (int i = 0; i < actions.size(); ++i) {
            QToolButton* found = nullptr;
            // The loop does not stop at a match, so if two buttons carry the action the last one
            // is checked.
            for (QToolButton* b : scope.title_bar()->findChildren<QToolButton*>()) {
                if (b->defaultAction() == actions.at(i)) {
                    found = b;
                }
            }
            QVERIFY(found);
            QCOMPARE(title_position(scope, found), 4 + i);
            QCOMPARE(found->size(), QSize(20, 20));
            QCOMPARE(found->iconSize(), QSize(16, 16));
            QVERIFY(found->autoRaise());
        }

        fzm::scr::engine engine;
        plots charts(&engine);
        QCOMPARE(charts.objectName(), QStringLiteral("plots"));
        QCOMPARE(charts.windowTitle(), QString::fromUtf8("Графики"));
        auto* button = charts.title_bar()->findChild<QToolButton*>(QStringLiteral("clear_plots_button"));
        QVERIFY(button);
        QCOMPARE(button->defaultAction(), charts.clear_action());
        QCOMPARE(button->text(), QString::fromUtf8("Очистить графики"));
        QCOMPARE(button->toolTip(), QString::fromUtf8("Удалить все графики и их данные"));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        // The plots dock's clear button takes the same first free position, 4, as the
        // oscilloscope's first button.
        QCOMPARE(title_position(charts, button), 4);
    }

    // Requests are handed over together after the calls, in call order.
    void osc_queues() {
        osc scope(&model_);
        fzm::gui::osc::chart* chart = scope.oscilloscope()->chart();
        fzm::analog_data* a = channels_.at(0);
        fzm::analog_data* b = channels_.at(1);
        fzm::analog_data* c = channels_.at(2);

        scope.add(c);
        scope.add(a);
        scope.add(b);
        // Straight after the calls the chart still has nothing: requests wait for the flush
        // timers.
        QVERIFY(chart->channels().isEmpty());
        QTRY_VERIFY(flushed(scope));
        // The order is c, a, b, the order of the calls, not the model's channel order.
        QCOMPARE(chart->channels(), (QList<fzm::analog_data*>{c, a, b}));
        QCOMPARE(scope.shown_channels(), (QList<fzm::analog_data*>{c, a, b}));

        // A channel added twice is listed twice; one removal drops both entries.
        scope.add(a);
        QTRY_VERIFY(flushed(scope));
        QCOMPARE(scope.shown_channels(), (QList<fzm::analog_data*>{c, a, b, a}));
        scope.remove(a);
        QTRY_VERIFY(flushed(scope));
        QCOMPARE(scope.shown_channels(), (QList<fzm::analog_data*>{c, b}));
        QCOMPARE(chart->channels(), (QList<fzm::analog_data*>{c, b}));

        // clear() takes what is shown; a channel added in the same step is not shown yet and stays.
        scope.add(a);
        scope.clear();
        QTRY_VERIFY(flushed(scope));
        QCOMPARE(scope.shown_channels(), QList<fzm::analog_data*>{a});
        QCOMPARE(chart->channels(), QList<fzm::analog_data*>{a});

        // Clearing an already empty scope, twice over, flushes without trouble and leaves both
        // lists empty.
        scope.clear();
        QTRY_VERIFY(flushed(scope));
        QVERIFY(scope.shown_channels().isEmpty());
        scope.clear();
        QTRY_VERIFY(flushed(scope));
        QVERIFY(chart->channels().isEmpty());
    }

    void osc_null_channel_is_logged() {
        osc scope(&model_);
        // A null channel is not queued but logged; logged matches the end of a recent log line.
        scope.add(nullptr);
        QVERIFY(logged(QStringLiteral("osc: Ошибка добавления кривой")));
        scope.remove(nullptr);
        QVERIFY(logged(QStringLiteral("osc: Ошибка удаления кривой")));
        QTRY_VERIFY(flushed(scope));
        QVERIFY(scope.shown_channels().isEmpty());
    }

    void osc_channel_deleted_while_queued_data() {
        // Three moments at which the channel is deleted: only queued for adding, shown with a
        // removal queued, and simply shown.
        QTest::addColumn<bool>("shown_first");
        QTest::addColumn<bool>("remove_queued");
        QTest::newRow("waiting to be added") << false << false;
        QTest::newRow("shown and waiting to be removed") << true << true;
        QTest::newRow("shown") << true << false;
    }

    // A channel the data model deletes never reaches the oscilloscope afterwards.
    void osc_channel_deleted_while_queued() {
        QFETCH(bool, shown_first);
        QFETCH(bool, remove_queued);
        osc scope(&model_);
        fzm::gui::osc::chart* chart = scope.oscilloscope()->chart();
        fzm::analog_data* doomed = channels_.at(0);
        fzm::analog_data* kept = channels_.at(1);
        if (shown_first) {
            scope.add(doomed);
            QTRY_VERIFY(flushed(scope));
        }
        scope.add(kept);
        if (!shown_first) {
            scope.add(doomed);
        }
        if (remove_queued) {
            scope.remove(doomed);
        }
        // The model deletes the channel while requests about it may still be queued; kept is then
        // added again and clear is queued after it.
        model_.remove_node(doomed);
        scope.add(kept);
        scope.clear();
        QTRY_VERIFY(flushed(scope));
        // The same in every row: doomed appears nowhere, and kept is listed twice in
        // shown_channels but held once by the chart, with a single series.
        QCOMPARE(chart->channels(), QList<fzm::analog_data*>{kept});
        QCOMPARE(scope.shown_channels(), (QList<fzm::analog_data*>{kept, kept}));
        QCOMPARE(chart->series().size(), 1);
    }

    // Scripts pass channel objects to fzm.xq.osc.
    void osc_from_script() {
        osc scope(&model_);
        QJSEngine js;
        // C++ ownership keeps the JavaScript engine from deleting the stack-held dock and the
        // model's channel when it collects their wrappers.
        QJSEngine::setObjectOwnership(&scope, QJSEngine::CppOwnership);
        QJSEngine::setObjectOwnership(channels_.at(3), QJSEngine::CppOwnership);
        js.globalObject().setProperty(QStringLiteral("osc"), js.newQObject(&scope));
        js.globalObject().setProperty(QStringLiteral("ch"), js.newQObject(channels_.at(3)));
        // Adding the same channel twice from a script lists it twice, as calls from C++ do.
        const QJSValue result = js.evaluate(QStringLiteral("osc.add(ch); osc.add(ch);"));
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QTRY_VERIFY(flushed(scope));
        QCOMPARE(scope.shown_channels(), (QList<fzm::analog_data*>{channels_.at(3), channels_.at(3)}));
    }

    void clear_plots_follows_runs() {
        fzm::scr::engine engine;
        plots dock(&engine);
        auto* tabs = qobject_cast<fzm::gui::scr::plot::tabs*>(dock.widget());
        QVERIFY(tabs);
        QAction* clear = dock.clear_action();
        QVERIFY(clear->isEnabled());

        // With auto clear off, the plots outlive the stopped run, so the count after stop is still
        // 2.
        engine.plots()->set_auto_clear(false);
        QVERIFY(
            engine.evaluate(QStringLiteral("fzm.plots.add('waves'); fzm.plots.add('afc');"
                                           "fzm.set_timeout(60000, function() {});")));
        QTRY_VERIFY(engine.running());
        QVERIFY(!clear->isEnabled());
        QCOMPARE(tabs->count(), 2);
        engine.stop();
        // The action is enabled again only after the stop has been handled, hence the waiting
        // check.
        QTRY_VERIFY(clear->isEnabled());
        QCOMPARE(engine.plots()->count(), 2);

        // Triggering empties the engine's plots at once; the tabs follow later.
        clear->trigger();
        QCOMPARE(engine.plots()->count(), 0);
        QTRY_COMPARE(tabs->count(), 0);
    }

    void tab_titles_data() {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("title");
        QTest::newRow("waves") << "waves" << QString::fromUtf8("Сигналы");
        QTest::newRow("afc") << "afc" << QString::fromUtf8("АЧХ");
        QTest::newRow("ref_output") << "ref_output" << QString::fromUtf8("Опорный канал");
        QTest::newRow("cal_output") << "cal_output" << QString::fromUtf8("Калибровочный канал");
        QTest::newRow("dut_output") << "dut_output" << QString::fromUtf8("Испытуемый канал");
        QTest::newRow("inputs_rms") << "inputs_rms" << QString::fromUtf8("СКЗ входов");
        // A name with no title of its own is shown as it stands, whatever its language.
        QTest::newRow("other output") << "reprod_output"
                                      << "reprod_output";
        QTest::newRow("impact shot") << QString::fromUtf8("Удар №3 — осциллограммы")
                                     << QString::fromUtf8("Удар №3 — осциллограммы");
    }

    void tab_titles() {
        QFETCH(QString, chart);
        QFETCH(QString, title);
        fzm::scr::engine engine;
        // A chart drawn before the dock exists and one drawn after both get their titles.
        fzm::scr::plot::chart* early = engine.plots()->add(QStringLiteral("Waves"));
        plots dock(&engine);
        auto* tabs = qobject_cast<fzm::gui::scr::plot::tabs*>(dock.widget());
        fzm::scr::plot::chart* late = engine.plots()->add(chart);
        // Both tabs must appear: the early chart's from the dock's start, the late one's from the
        // add.
        QTRY_COMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(tabs->indexOf(tabs->page_of(early))), QStringLiteral("Waves"));
        QCOMPARE(tabs->tabText(tabs->indexOf(tabs->page_of(late))), title);
    }

    // Each series added to the comparison signals chart brings its tab to the front; others never do.
    void comparison_signals_tab_comes_forward() {
        fzm::scr::engine engine;
        plots dock(&engine);
        auto* tabs = qobject_cast<fzm::gui::scr::plot::tabs*>(dock.widget());
        fzm::scr::plots* p = engine.plots();
        fzm::scr::plot::chart* waves = p->add(QStringLiteral("waves"));
        fzm::scr::plot::chart* signals_chart =
            p->add(QString::fromUtf8("Калибровка методом сравнения — сигналы"));
        fzm::scr::plot::chart* afc = p->add(QStringLiteral("afc"));
        QCOMPARE(tabs->count(), 3);
        // Starts on the waves tab so that any move to another tab shows.
        tabs->setCurrentIndex(0);

        // Series on the other charts leave the current tab where it was.
        afc->add(QJsonObject{{"name", "k"}});
        waves->add(QJsonObject{{"name", "u"}});
        QCOMPARE(tabs->currentIndex(), 0);
        signals_chart->add(QJsonObject{{"name", "ref"}});
        QCOMPARE(tabs->currentWidget(), tabs->page_of(signals_chart));
        // Even after the operator picked another tab, the next series on the signals chart brings
        // its tab forward again.
        tabs->setCurrentIndex(2);
        signals_chart->add(QJsonObject{{"name", "dut"}});
        QCOMPARE(tabs->currentWidget(), tabs->page_of(signals_chart));

        // Once its tab has gone, the chart's series change nothing.
        p->remove(QStringLiteral("waves"));
        QTRY_COMPARE(tabs->count(), 2);
        tabs->setCurrentWidget(tabs->page_of(afc));
        // Removing the signals chart while the afc tab is current leaves afc current.
        p->remove(QString::fromUtf8("Калибровка методом сравнения — сигналы"));
        QTRY_COMPARE(tabs->count(), 1);
        QCOMPARE(tabs->currentWidget(), tabs->page_of(afc));
    }
};

FZM_TEST_MAIN(tst_docks)
#include "tst_docks.moc"
