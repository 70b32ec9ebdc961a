/*
 * Tests the settings dock over the data model's default bench: its tabs, the signals it passes on
 * from the options view, the controller panel (stop, service, log, demonstration check box), and
 * its load and save paths. Each test builds a fresh bench, which creates the dock with no settle
 * time and finds the simulated controller, the acquisition unit and the panel widgets by object
 * name. init clears the prompt recorder and the xq:: values before every test so that no state
 * carries over. Load tests rely on the dock switching generators off and then waiting settle_ms,
 * serving events, before it reads options. Single-shot timers look at the dock's state during that
 * wait.
 */
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"
#include "sdk/core/sim_p307_controller.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "settings/units_record.h"

#include <QApplication>
#include <QCheckBox>
#include <QDomDocument>
#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using settings::view::xq;

namespace {

// Expected service-button tooltips. tip_unavailable appears while locked or in demonstration, and
// tip_pending while the controller has a service_mode action pending.
const QString tip_unavailable = QStringLiteral("Переключение недоступно во время опыта или эмуляции.");
const QString tip_enter = QStringLiteral("Включить сервисный режим");
const QString tip_leave = QStringLiteral("Выйти из сервисного режима");
const QString tip_pending = QStringLiteral("Ожидается подтверждение переключения");

// A settings dock over the default bench, with its panel's widgets at hand.
struct bench {
    // Declared first and destroyed last: the destructor body deletes the dock before the model's
    // own destructor runs.
    fzm::data_model model;
    // Has no Qt parent, so the bench owns it and deletes it in its destructor.
    settings::dock* dock = nullptr;
    // Set by scanning the model's devices. It stays null if the model has no such device.
    fzm::sim::p307_controller* controller = nullptr;
    fzm::sim::acquisition_unit* unit = nullptr;
    // Panel widgets looked up by object name. Each is null if the dock has no child with that
    // name; structure() checks that none is.
    QTreeView* tree = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* service = nullptr;
    QPushButton* log = nullptr;
    QCheckBox* demo = nullptr;

    bench() {
        model.build_default_bench();
        dock = new settings::dock(&model, nullptr);
        // Zero settle time keeps most loads from waiting. Tests that examine the wait set their
        // own value after construction.
        dock->set_settle_ms(0);
        // If several devices match a type, the last one in the model's order is kept.
        for (fzm::device* d : model.devices()) {
            if (auto* c = qobject_cast<fzm::sim::p307_controller*>(d)) {
                controller = c;
            } else if (auto* u = qobject_cast<fzm::sim::acquisition_unit*>(d)) {
                unit = u;
            }
        }
        tree = dock->findChild<QTreeView*>("view");
        stop = dock->findChild<QPushButton*>("p307StopButton");
        service = dock->findChild<QPushButton*>("p307ServiceButton");
        log = dock->findChild<QPushButton*>("p307LogButton");
        demo = dock->findChild<QCheckBox*>("p307DemoCheck");
    }
    ~bench() { delete dock; }

    void select(fzm::data_model_node* node) {
        // A null node maps to an invalid index, so nothing is current. This lets tests check the
        // panel with no selection.
        tree->setCurrentIndex(node ? model.index(node) : QModelIndex());
    }
    // The panel follows the demonstration switch at once; other changes wait for the timer.
    void refresh() { emit dock->options_view()->impact_demonstration_changed(); }
    // Builds "id=value" entries for every recorded dac write, in device order and then write
    // order. Devices that are not sim_device are skipped, so silent_generator's writes must be
    // collected on their own.
    QStringList dac_writes() const {
        QStringList list;
        for (fzm::device* d : model.devices()) {
            auto* simulated = qobject_cast<fzm::sim::sim_device*>(d);
            if (!simulated) {
                continue;
            }
            for (const auto& w : simulated->writes_of("dac")) {
                list << d->id() + "=" + w.value.toString();
            }
        }
        return list;
    }
    // Forgets the writes made so far, so later assertions see only writes caused by the action
    // under test.
    void clear_writes() {
        for (fzm::device* d : model.devices()) {
            if (auto* simulated = qobject_cast<fzm::sim::sim_device*>(d)) {
                simulated->clear_writes();
            }
        }
    }
};

// A device that takes the generator's switch-off but does not report whether its generator runs.
class silent_generator final : public fzm::device {
public:
    silent_generator() : fzm::device(QStringLiteral("silent"), QStringLiteral("Silent")) {}
    QString id() const override { return QStringLiteral("S-1"); }
    QString device_type() const override { return QStringLiteral("silent"); }
    // Always claims to run, and its status is empty. The dock therefore has no reported generator
    // state for it and must still switch it off.
    bool is_running() const override { return true; }
    QJsonObject status() const override { return {}; }
    // Only "dac" is accepted. It is recorded in the same "id=value" form as bench::dac_writes so
    // both lists can be joined and compared. Any other name returns false.
    bool set(const QString& name, const QVariant& value) override {
        if (name != QLatin1String("dac")) {
            return false;
        }
        dac_writes << id() + "=" + value.toString();
        return true;
    }
    QStringList dac_writes;
};

// The returned element belongs to doc, so the caller keeps doc alive while using it. If the XML
// does not parse, the result is a null element.
QDomElement hw_element(QDomDocument& doc, const QString& xml) {
    doc.setContent(xml);
    return doc.documentElement();
}

}  // namespace

// Qt Test runs each private slot as a test, init before every one, and fills a test's rows from
// the slot of the same name ending in _data.
class tst_settings_dock : public QObject {
    Q_OBJECT

private slots:
    void init();
    void structure();
    void forwarded_signals();
    void stop_dac();
    void stop_and_reset_only_for_controller();
    void service_button_state_data();
    void service_button_state();
    void service_button_without_controller();
    void service_switch_sends_command();
    void panel_follows_timer_while_visible();
    void demonstration_check_box();
    void missing_log_folder_warns();
    void load_switches_generators_off_and_waits_data();
    void load_switches_generators_off_and_waits();
    void load_waits_default_time_for_a_running_generator();
    void load_without_a_running_generator_does_not_wait_data();
    void load_without_a_running_generator_does_not_wait();
    void load_guards_the_wait();
    void section_round_trip();
    void section_without_children();
};

// Resets values shared across tests, so a test's template path, cells or prompts do not reach the
// next test.
void tst_settings_dock::init() {
    fzm::test::prompt_recorder::instance().reset();
    xq::template_path.clear();
    xq::cell1.clear();
    xq::cell2.clear();
    xq::cell1_horizontal = false;
}

void tst_settings_dock::structure() {
    bench b;
    QCOMPARE(b.dock->objectName(), QString("hw"));
    auto* tabs = qobject_cast<QTabWidget*>(b.dock->widget());
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QString("Hardware"));
    QCOMPARE(tabs->tabText(1), QString("Options"));
    QCOMPARE(tabs->tabText(2), QString("Units"));
    QVERIFY(b.dock->options_view());
    QVERIFY(b.dock->units_view());
    QVERIFY(tabs->widget(1)->isAncestorOf(b.dock->options_view()));
    QVERIFY(tabs->widget(2)->isAncestorOf(b.dock->units_view()));

    // The panel completes the hardware page's frame in order: stop, service, log, demonstration.
    QVERIFY(b.stop && b.service && b.log && b.demo);
    QCOMPARE(b.stop->text(), QString("Стоп и сброс"));
    QCOMPARE(b.service->text(), QString("Сервисный режим"));
    QVERIFY(b.service->isCheckable());
    QCOMPARE(b.log->text(), QString("Журнал"));
    QCOMPARE(b.demo->text(), QString("Демонстрационные REF/DUT (эмуляция)"));
    auto* frame = b.dock->findChild<QFrame*>("p307Controls");
    // Consecutive layout indices prove the frame's order, not just that the widgets are present.
    QCOMPARE(frame->layout()->indexOf(b.stop) + 1, frame->layout()->indexOf(b.service));
    QCOMPARE(frame->layout()->indexOf(b.service) + 1, frame->layout()->indexOf(b.log));
    QCOMPARE(frame->layout()->indexOf(b.log) + 1, frame->layout()->indexOf(b.demo));
    QCOMPARE(b.service->minimumHeight(), b.stop->minimumHeight());
    QVERIFY(!b.dock->loading());
}

void tst_settings_dock::forwarded_signals() {
    bench b;
    QSignalSpy changed(b.dock, &settings::dock::level_limit_changed);
    QSignalSpy loaded(b.dock, &settings::dock::level_limit_loaded);
    QSignalSpy mode(b.dock, &settings::dock::mode_changed);
    // The forwarded level_limit value is checked as the dock reports it, which is not the argument
    // given here.
    b.dock->options_view()->apply_parameter("level_limit", 5);
    b.dock->options_view()->set_mode(xq::impact);
    QDomDocument doc;
    // A load reports level_limit through level_limit_loaded rather than level_limit_changed, and
    // it also changes the mode again.
    b.dock->options_view()->load(hw_element(doc, "<options level_limit='300' mode='1'/>"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toDouble(), 10.0);
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toDouble(), 300.0);
    // One mode signal comes from set_mode and one from the load; the load's mode arrives as
    // xq::calibration.
    QCOMPARE(mode.count(), 2);
    QCOMPARE(mode.at(0).at(0).value<xq::modes>(), xq::impact);
    QCOMPARE(mode.at(1).at(0).value<xq::modes>(), xq::calibration);
}

void tst_settings_dock::stop_dac() {
    bench b;
    b.clear_writes();
    // With no dac device chosen in the options, stop_dac writes nothing anywhere.
    b.dock->stop_dac();
    QVERIFY(b.dac_writes().isEmpty());

    // The dac device is chosen by its model address, passed as a qulonglong.
    b.dock->options_view()->apply_parameter(
        "dac", QVariant::fromValue<qulonglong>(fzm::data_model::address_of(b.unit)));
    b.dock->stop_dac();
    QVERIFY(!b.unit->dac_on());
    b.dock->stop_dac();  // already off: sent again all the same
    QCOMPARE(b.dac_writes(), (QStringList{"VX-1001=false", "VX-1001=false"}));
    // The switch-off value is sent as a bool, not as a number or string.
    QCOMPARE(b.unit->writes_of("dac").first().value.typeId(), int(QMetaType::Bool));
}

void tst_settings_dock::stop_and_reset_only_for_controller() {
    bench b;
    QSignalSpy spy(b.dock, &settings::dock::p307_stop_clicked);
    // Nothing is selected, then the unit, then one of its channels: none of these emits the stop
    // signal or writes to the controller.
    b.stop->click();
    QCOMPARE(spy.count(), 0);
    b.select(b.unit);
    b.stop->click();
    QCOMPARE(spy.count(), 0);
    b.select(b.unit->channels().first());
    b.stop->click();
    QCOMPARE(spy.count(), 0);
    QVERIFY(b.controller->writes_of("stop_installation").isEmpty());
    b.select(b.controller);
    QCOMPARE(b.dock->selected_controller(), b.controller);
    b.stop->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<fzm::device*>(), b.controller);
    // The controller itself is told to stop its installation, whether or not a run goes.
    QCOMPARE(b.controller->writes_of("stop_installation").size(), 1);
    QCOMPARE(b.controller->writes_of("stop_installation").first().value, QVariant(true));
    // Not while its status refuses the stop.
    b.controller->set_can_stop_installation(false);
    b.stop->click();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(b.controller->writes_of("stop_installation").size(), 1);
}

void tst_settings_dock::service_button_state_data() {
    // The first six columns are controller automation inputs. Mode, demo and locked set the
    // options state. Checked, enabled and tip are the expected button and tooltip.
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<bool>("service");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("can_set");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("tip");

    QTest::newRow("service on") << true << true << "" << false << true << "" << 0 << false << false << true
                                << true << tip_leave;
    // A stale status hides service mode: the button stays unchecked even though the controller
    // reports it on.
    QTest::newRow("stale status") << false << true << "" << false << true << "" << 0 << false << false
                                  << false << true << tip_enter;
    // A pending service_mode action shows tip_pending even while locked, so pending takes
    // precedence over the lock here.
    QTest::newRow("pending while locked") << true << false << "service_mode" << true << true << "" << 0
                                          << false << true << false << false << tip_pending;
    // Only a pending service_mode action counts as pending; a pending "stop" leaves the button as
    // usual.
    QTest::newRow("other action pending")
        << true << false << "stop" << true << true << "" << 0 << false << false << false << true << tip_enter;
    QTest::newRow("impact demonstration") << true << false << "" << false << true << "" << 3 << true << false
                                          << false << false << tip_unavailable;
    QTest::newRow("demonstration outside impact")
        << true << false << "" << false << true << "" << 0 << true << false << false << true << tip_enter;
    // A refusal shows the controller's reason as the tooltip. Without a reason, the next row shows
    // that the tooltip falls back to tip_enter.
    QTest::newRow("refused with reason") << true << false << "" << false << false << "Идёт удар" << 3 << false
                                         << false << false << false << "Идёт удар";
    QTest::newRow("refused without reason")
        << true << false << "" << false << false << "" << 3 << false << false << false << false << tip_enter;
    // Locked shows tip_unavailable and disables the button, even with a block reason set, while
    // the checked state still follows the controller.
    QTest::newRow("script runs") << true << true << "" << false << true << "Идёт удар" << 0 << false << true
                                 << true << false << tip_unavailable;
}

void tst_settings_dock::service_button_state() {
    QFETCH(bool, fresh);
    QFETCH(bool, service);
    QFETCH(QString, action);
    QFETCH(bool, pending);
    QFETCH(bool, can_set);
    QFETCH(QString, reason);
    QFETCH(int, mode);
    QFETCH(bool, demo);
    QFETCH(bool, locked);
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QFETCH(QString, tip);

    bench b;
    b.controller->set_automation("fresh_status", fresh);
    b.controller->set_automation("service_mode", service);
    b.controller->set_automation("action", action);
    b.controller->set_automation("action_pending", pending);
    b.controller->set_automation("can_set_service_mode", can_set);
    b.controller->set_automation("service_mode_block_reason", reason);
    xq* options = b.dock->options_view();
    options->set_mode(mode);
    options->set_impact_demonstration(demo);
    options->lock(locked);
    // Selecting comes last, so the panel reads the controller after every input is in place,
    // without calling refresh().
    b.select(b.controller);

    QCOMPARE(b.service->isChecked(), checked);
    QCOMPARE(b.service->isEnabled(), enabled);
    QCOMPARE(b.service->toolTip(), tip);
    QCOMPARE(b.demo->isChecked(), demo);
    // The demonstration box mirrors the options flag and is disabled only while the options are
    // locked.
    QCOMPARE(b.demo->isEnabled(), !locked);
}

void tst_settings_dock::service_button_without_controller() {
    bench b;
    b.controller->set_automation("service_mode", true);
    // With the unit selected, the controller's service mode is not shown; the button is unchecked,
    // disabled and offers tip_enter.
    b.select(b.unit);
    QVERIFY(!b.service->isChecked());
    QVERIFY(!b.service->isEnabled());
    QCOMPARE(b.service->toolTip(), tip_enter);
    b.select(b.controller);
    QVERIFY(b.service->isChecked());
    b.select(nullptr);
    QVERIFY(!b.service->isChecked());
    QVERIFY(!b.service->isEnabled());
}

void tst_settings_dock::service_switch_sends_command() {
    bench b;
    b.select(b.controller);
    QVERIFY(b.service->isEnabled());
    // The manual clock freezes simulated time, so the controller cannot finish switching before
    // the pending tooltip is checked.
    fzm::sim::clock::set_manual(true);
    b.service->click();
    QCOMPARE(b.controller->writes_of("set_service_mode").size(), 1);
    QCOMPARE(b.controller->writes_of("set_service_mode").first().value, QVariant(true));
    QCOMPARE(b.service->toolTip(), tip_pending);  // the controller has not switched yet
    // Half a simulated second is enough for the switch to complete; refresh() then updates the
    // panel without waiting for the timer.
    fzm::sim::clock::advance(0.5);
    fzm::sim::clock::set_manual(false);
    b.refresh();
    QVERIFY(b.service->isChecked());
    QCOMPARE(b.service->toolTip(), tip_leave);

    // The controller withdrew its consent after the last refresh: nothing is sent and the button
    // goes back to what the controller reports.
    b.controller->set_automation("can_set_service_mode", false);
    // The click would toggle the checkable button, but the dock puts it back to the controller's
    // state and sends nothing.
    b.service->click();
    QCOMPARE(b.controller->writes_of("set_service_mode").size(), 1);
    QVERIFY(b.service->isChecked());
    QVERIFY(!b.service->isEnabled());
}

void tst_settings_dock::panel_follows_timer_while_visible() {
    bench b;
    b.select(b.controller);
    // Only shown, the dock refreshes the panel on its timer. QTRY_ macros spin the event loop
    // until that refresh lands; no refresh() is called.
    b.dock->show();
    QVERIFY(!b.service->isChecked());
    b.controller->set_automation("service_mode", true);
    QTRY_VERIFY(b.service->isChecked());
    b.controller->set_automation("action", "service_mode");
    b.controller->set_automation("action_pending", true);
    QTRY_COMPARE(b.service->toolTip(), tip_pending);
}

void tst_settings_dock::demonstration_check_box() {
    bench b;
    xq* options = b.dock->options_view();
    QSignalSpy spy(options, &xq::impact_demonstration_changed);
    // Clicking the box sets the options flag and emits impact_demonstration_changed exactly once.
    b.demo->click();
    QVERIFY(options->impact_demonstration());
    QCOMPARE(spy.count(), 1);
    QVERIFY(b.demo->isChecked());

    // Switched elsewhere (the impact panel, a workspace): the box follows at once.
    options->set_impact_demonstration(false);
    QVERIFY(!b.demo->isChecked());

    // The lock alone does not update the box; refresh() forces the update that the timer would do.
    options->lock(true);
    b.refresh();
    QVERIFY(!b.demo->isEnabled());
}

void tst_settings_dock::missing_log_folder_warns() {
    bench b;
    auto& prompts = fzm::test::prompt_recorder::instance();
    // The test depends on this folder not existing where it runs, so clicking the log button must
    // fail.
    QVERIFY(!QFileInfo::exists(settings::dock::controller_log_folder()));
    QVERIFY(settings::dock::controller_log_folder().endsWith("/quandor/zelpin/logs"));
    // The prompt recorder captures the warning instead of showing a dialog.
    b.log->click();
    QCOMPARE(prompts.messages().size(), 1);
    QCOMPARE(prompts.messages().first().kind, fzm::gui::prompt::message_kind::warning);
    QCOMPARE(prompts.messages().first().title, QString("Журнал P307"));
    QCOMPARE(prompts.messages().first().text,
             QString("Не удалось открыть папку журнала: %1")
                 .arg(QDir::toNativeSeparators(settings::dock::controller_log_folder())));
}

void tst_settings_dock::load_switches_generators_off_and_waits_data() {
    QTest::addColumn<QString>("case_name");
    // Each row names a way a generator may be running when the load starts.
    QTest::newRow("generator on") << "on";
    // The restore itself stops the generator without a write; it was running all the same.
    QTest::newRow("generator stopped by the restore") << "restored";
    QTest::newRow("device that does not say whether its generator runs") << "silent";
}

// A generator that runs, or may run, is switched off and the devices are given their time before the
// options are read.
void tst_settings_dock::load_switches_generators_off_and_waits() {
    QFETCH(QString, case_name);
    bench b;
    // The load waits 400 ms, so the 250 ms timer below fires in the middle of the wait.
    b.dock->set_settle_ms(400);
    // Writes follow the model's device order. The silent device is not a sim_device, so its write
    // is appended from its own list.
    QStringList expected_writes{"VX-1001=false", "26001=false"};
    silent_generator* silent = nullptr;
    QString hardware;
    if (case_name == "silent") {
        silent = new silent_generator;
        b.model.add_device(silent);
        expected_writes << "S-1=false";
    } else {
        // The unit's generator runs before the load, except in the silent case, where the silent
        // device itself claims to run.
        b.unit->set("dac", true);
    }
    if (case_name == "restored") {
        // This hardware section restores settings on the unit's path; the restore stops its
        // generator without a dac write.
        hardware = QStringLiteral(
                       "<hardware><device path='%1'><settings>{\"ampl\":5}</settings></device>"
                       "</hardware>")
                       .arg(b.unit->path());
    }
    b.clear_writes();

    bool options_loaded = false;
    connect(b.dock, &settings::dock::level_limit_loaded, this, [&] { options_loaded = true; });
    bool fired = false;
    // Starts true, so a false value proves the timer recorded the state rather than leaving the
    // default.
    bool loaded_when_fired = true;
    QStringList writes_when_fired;
    // Fires during the wait only when the wait lasts, serving events, at least this long; never later.
    QObject scope;
    QTimer::singleShot(250, &scope, [&] {
        fired = true;
        loaded_when_fired = options_loaded;
        writes_when_fired = b.dac_writes();
        if (silent) {
            writes_when_fired += silent->dac_writes;
        }
    });
    QDomDocument doc;
    // The root is <hw>, holding an optional hardware section and an options element with
    // level_limit 300.
    QVERIFY(b.dock->load(hw_element(doc, "<hw>" + hardware + "<options level_limit='300'/></hw>")));
    QVERIFY(fired);
    // Options were still unread at 250 ms, so they are read only after the wait.
    QVERIFY(!loaded_when_fired);
    // Every top-level device was told, before the wait, whether or not it has a generator.
    QCOMPARE(writes_when_fired, expected_writes);
    QVERIFY(!b.unit->dac_on());
    QVERIFY(options_loaded);
    QCOMPARE(b.dock->options_view()->level_limit(), 300.0);
}

void tst_settings_dock::load_waits_default_time_for_a_running_generator() {
    bench b;
    // The timer at 800 ms must fire during the wait, so this test needs the default settle time to
    // exceed that.
    b.dock->set_settle_ms(settings::dock::default_settle_ms);
    b.unit->set("dac", true);
    bool options_loaded = false;
    connect(b.dock, &settings::dock::level_limit_loaded, this, [&] { options_loaded = true; });
    bool fired = false;
    bool loaded_when_fired = true;
    QObject scope;
    QTimer::singleShot(800, &scope, [&] {
        fired = true;
        loaded_when_fired = options_loaded;
    });
    // Even a null element makes the load switch the generator off and wait.
    QVERIFY(b.dock->load(QDomElement()));
    QVERIFY(fired);
    QVERIFY(!loaded_when_fired);
    QVERIFY(options_loaded);
    QVERIFY(!b.unit->dac_on());
}

void tst_settings_dock::load_without_a_running_generator_does_not_wait_data() {
    QTest::addColumn<bool>("empty_model");
    QTest::newRow("every generator off") << false;
    QTest::newRow("no device at all") << true;
}

// With every generator known to be off there is nothing to settle: the load goes straight on, still
// telling every device to keep its generator off.
void tst_settings_dock::load_without_a_running_generator_does_not_wait() {
    QFETCH(bool, empty_model);
    bench b;
    b.dock->set_settle_ms(settings::dock::default_settle_ms);
    if (empty_model) {
        // After clearing, the model has no devices, so dac_writes() must be empty.
        b.model.clear();
    }
    // empty_model is tested before the unit is used, so the unit is not touched after the model
    // was cleared.
    QVERIFY(!b.unit || empty_model || !b.unit->dac_on());
    b.clear_writes();
    bool served = false;
    QObject scope;  // the timer goes with the test, not left to fire in the next one
    // A zero-delay timer runs only when the event loop is served, so it marks whether the load
    // waited.
    QTimer::singleShot(0, &scope, [&] { served = true; });
    QDomDocument doc;
    QVERIFY(b.dock->load(hw_element(doc, "<hw><options level_limit='300'/></hw>")));
    // The load served no events: it did not wait.
    QVERIFY(!served);
    QCOMPARE(b.dock->options_view()->level_limit(), 300.0);
    const QStringList expected = empty_model ? QStringList() : QStringList{"VX-1001=false", "26001=false"};
    // With generators already off, every sim_device still gets a dac=false write.
    QCOMPARE(b.dac_writes(), expected);
    QVERIFY(!b.dock->loading());
}

void tst_settings_dock::load_guards_the_wait() {
    bench b;
    b.dock->set_settle_ms(400);
    b.unit->set("dac", true);  // a running generator makes the load wait
    QSignalSpy busy(b.dock, &settings::dock::loading_changed);
    auto* tabs = qobject_cast<QTabWidget*>(b.dock->widget());

    bool loading_seen = false;
    bool second_load = true;
    bool options_enabled = true;
    bool units_enabled = true;
    bool hardware_enabled = false;
    int mode_during = -1;
    // Runs at 150 ms, inside the 400 ms wait. Parented to the test object, it reads the dock's
    // state and tries a second load.
    QTimer::singleShot(150, this, [&] {
        loading_seen = b.dock->loading();
        QDomDocument other;
        second_load = b.dock->load(hw_element(other, "<hw><options mode='4'/></hw>"));
        options_enabled = b.dock->options_view()->isEnabled();
        units_enabled = b.dock->units_view()->isEnabled();
        hardware_enabled = tabs->widget(0)->isEnabled();
        mode_during = b.dock->options_view()->mode();
    });
    QDomDocument doc;
    QVERIFY(b.dock->load(hw_element(doc, "<hw><options mode='3'/></hw>")));
    QVERIFY(loading_seen);
    // A load started during another load is refused and returns false.
    QVERIFY(!second_load);
    // Mode 0 mid-wait shows the first load's options were not applied yet and the second load's
    // mode never was.
    QCOMPARE(mode_during, 0);
    // The operator cannot edit what the load is about to replace; the stop button stays usable.
    QVERIFY(!options_enabled);
    QVERIFY(!units_enabled);
    // Only the options and units pages are disabled; the hardware page, with its stop button,
    // stays enabled.
    QVERIFY(hardware_enabled);

    QVERIFY(!b.dock->loading());
    QCOMPARE(b.dock->options_view()->mode(), xq::impact);
    QVERIFY(b.dock->options_view()->isEnabled());
    QVERIFY(b.dock->units_view()->isEnabled());
    // loading_changed fires exactly twice, true then false, and the "loading" property ends false.
    QCOMPARE(busy.count(), 2);
    QCOMPARE(busy.at(0).at(0).toBool(), true);
    QCOMPARE(busy.at(1).at(0).toBool(), false);
    QCOMPARE(b.dock->property("loading").toBool(), false);

    // The script lock keeps its own hold on the options through a load.
    b.dock->options_view()->lock(true);
    // The load re-enables the options only when the lock allows it; with lock(true) they stay
    // disabled.
    QVERIFY(b.dock->load(QDomElement()));
    QVERIFY(!b.dock->options_view()->isEnabled());
}

void tst_settings_dock::section_round_trip() {
    bench source;
    xq* options = source.dock->options_view();
    options->apply_parameter("dac",
                             QVariant::fromValue<qulonglong>(fzm::data_model::address_of(source.unit)));
    options->set_mode(xq::impact);
    options->apply_parameter("nexus_ref", "2");
    QDomDocument units_doc;
    source.dock->units_view()->load(hw_element(units_doc, "<units generator_unit='V' time_unit='ms'/>"));

    QDomDocument doc;
    QDomElement hw = doc.createElement("hw");
    doc.appendChild(hw);
    // Saving appends hardware, options and units children to hw, in that order.
    source.dock->save(hw);
    QStringList names;
    for (QDomElement e = hw.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        names << e.tagName();
    }
    QCOMPARE(names, (QStringList{"hardware", "options", "units"}));

    bench target;
    // A second bench has its own model, so the dac reference must resolve to the target's unit,
    // not the source's.
    QVERIFY(target.dock->load(hw));
    QCOMPARE(target.dock->options_view()->mode(), xq::impact);
    QCOMPARE(target.dock->options_view()->dac(), target.unit);
    // The "2" given as text comes back as the number 2.0.
    QCOMPARE(target.dock->options_view()->impact_calibration().value("nexus_ref"), QJsonValue(2.0));
    QCOMPARE(target.dock->units_view()->generator_unit(), QString("V"));
    QCOMPARE(target.dock->units_view()->time_unit(), QString("ms"));
}

void tst_settings_dock::section_without_children() {
    bench b;
    b.dock->options_view()->set_mode(xq::comparisonCalibration);
    QSignalSpy mode(b.dock, &settings::dock::mode_changed);
    QSignalSpy loaded(b.dock, &settings::dock::level_limit_loaded);
    QDomDocument doc;
    // An empty section resets the mode to measurement and still emits one mode change and one
    // level_limit_loaded.
    QVERIFY(b.dock->load(hw_element(doc, "<hw/>")));
    QCOMPARE(b.dock->options_view()->mode(), xq::measurement);
    QCOMPARE(mode.count(), 1);
    QCOMPARE(loaded.count(), 1);
    // The model keeps its two default devices; an absent hardware section removes none.
    QCOMPARE(b.model.devices().size(), 2);
}

FZM_TEST_MAIN(tst_settings_dock)
#include "tst_settings_dock.moc"
