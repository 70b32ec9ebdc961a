/*
 * Drives the simulated P307 pressure controller on the default bench with the manual clock,
 * covering the automation status keys and their JSON types, regulation as bench time passes, the
 * exact command words it journals, refused and boundary commands, the sensor zero procedure,
 * settings writes, the stop, blows seen on the acquisition unit's channels, and each fault switch.
 * Each test builds its own bench, sends commands with set, then runs bench time in 10 ms steps
 * while polling automation_status for a phase or flag. A journal entry goes from sent through
 * accepted to completed, or ends rejected, unconfirmed or interrupted. A refused set returns false
 * and journals nothing.
 */
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"
#include "sdk/core/sim_p307_controller.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

#include <cmath>
#include <functional>

#include "tests/support/test_main.h"

using fault = fzm::sim::p307_controller::fault;

namespace {

// The default bench with the manual clock: the acquisition unit with the anvil channels and the P307.
struct bench {
    // Held by value, so each test's model is destroyed with its bench; the clock is driven through
    // static calls and keeps its time from one bench to the next.
    fzm::data_model model;
    fzm::sim::acquisition_unit* unit = nullptr;
    fzm::sim::p307_controller* p307 = nullptr;

    bench() {
        model.build_default_bench();
        unit = qobject_cast<fzm::sim::acquisition_unit*>(model.devices().at(0));
        p307 = qobject_cast<fzm::sim::p307_controller*>(model.devices().at(1));
    }
    // Each accessor reads automation_status afresh, so it sees the state at the moment of the
    // call; phase is empty until the first command creates last_command.
    QJsonObject status() const { return p307->automation_status(); }
    QJsonObject last() const { return status().value("last_command").toObject(); }
    QString phase() const { return last().value("phase").toString(); }
    double reading() const { return status().value("pressure").toDouble(); }
    // Runs bench time on in steps of 10 ms; stops early when the condition holds.
    bool run(double seconds, const std::function<bool()>& until = {}) const {
        // qRound(seconds * 100) steps, so run(0.05) is 5 steps and run(15.0) is 1500. With a
        // condition, it returns true as soon as the condition holds after a step and false if it
        // never does; without one, it runs the full time and returns true.
        for (int i = 0; i < qRound(seconds * 100); ++i) {
            fzm::sim::clock::advance(0.01);
            if (until && until()) {
                return true;
            }
        }
        return !until;
    }
    bool settle(double target) const {
        // && skips the wait when the target is refused; success needs both a stable reading and a
        // completed journal entry within 15 s.
        return p307->set("set_target_pressure", target) && run(15.0, [this] {
                   return status().value("pressure_stable").toBool() && phase() == "completed";
               });
    }
};

// Largest deviation of a channel from its offset over the last seconds of samples.
double peak_of(const fzm::sim::channel* channel, double seconds) {
    // Reads the seconds times rate samples that end at the channel's current position, so only the
    // latest stretch counts, and measures each one from signal_offset rather than from zero.
    const qint64 end = channel->sample_position();
    const qint64 count = qRound64(seconds * channel->get_rate());
    QVector<double> samples;
    channel->read(end - count, count, &samples);
    double peak = 0.0;
    for (double v : samples) {
        peak = std::max(peak, std::fabs(v - channel->signal_offset()));
    }
    return peak;
}

}  // namespace

// The simulated P307: status vocabulary, regulation over bench time, command words and their effects,
// refusals, sensor zero, settings writes, the stop, the blows on the anvil and the fault switches.
class tst_sim_p307 final : public QObject {
    Q_OBJECT

private slots:
    // Runs once; every bench in this file relies on the clock being manual.
    void initTestCase() { fzm::sim::clock::set_manual(true); }

    // Every key the program reads, with its JSON type.
    void status_keys_and_types() {
        bench b;
        const QJsonObject control = b.p307->status().value("13_control").toObject();
        QVERIFY(control.value("can_stop_installation").isBool());
        const QJsonObject s = control.value("automation_status").toObject();
        // A failing QVERIFY2 returns from that call of the lambda only, skipping its remaining
        // keys; later checks still run, and QTest keeps the failure with the key as message.
        const auto check = [](const QJsonObject& o, const QStringList& keys, QJsonValue::Type type) {
            for (const QString& key : keys) {
                QVERIFY2(o.value(key).type() == type, qPrintable(key));
            }
        };
        check(s,
              {"connected", "fresh_status", "fresh_pressure", "fresh_valves", "control_allowed",
               "can_set_pressure", "can_disable_regulation", "can_drop_pressure", "can_control_valves",
               "can_punch", "can_set_service_mode", "action_pending", "command_accepted", "regulation_active",
               "pressure_stable", "service_mode", "strike_event_counter_supported"},
              QJsonValue::Bool);
        check(s,
              {"panel_control_version", "valve_index", "pressure", "target_pressure", "device_menu",
               "stop_state", "errors", "punch_id", "punch_state", "status_uptime_ms"},
              QJsonValue::Double);
        check(s,
              {"block_reason", "service_mode_block_reason", "result", "action", "strike_open_count",
               "strike_counter_session"},
              QJsonValue::String);
        check(s, {"display_status", "controller_settings", "sensor_zero", "diagnostics"}, QJsonValue::Object);
        // Exactly four valve flags, matching the valve indices 1 to 4 that valve_control accepts.
        QCOMPARE(s.value("valves").toArray().size(), 4);
        for (const QJsonValue& v : s.value("valves").toArray()) {
            QVERIFY(v.isBool());
        }
        check(s.value("display_status").toObject(),
              {"fresh", "pressure_valid", "regulation_active", "pressure_stable"}, QJsonValue::Bool);
        QVERIFY(s.value("display_status").toObject().value("pressure").isDouble());
        const QJsonObject settings = s.value("controller_settings").toObject();
        check(settings, {"session", "block_reason", "result"}, QJsonValue::String);
        check(settings, {"saving", "can_write"}, QJsonValue::Bool);
        check(settings.value("values").toObject(), {"hysteresis", "operation_ms", "work_ms", "protection_ms"},
              QJsonValue::Double);
        const QJsonObject zero = s.value("sensor_zero").toObject();
        check(zero,
              {"supported", "fresh", "owned", "remote_active", "pressure_valid", "reference_set", "can_begin",
               "can_confirm", "can_cancel", "can_finish"},
              QJsonValue::Bool);
        check(zero, {"state", "session_id", "offset"}, QJsonValue::Double);
        QVERIFY(zero.value("block_reason").isString());
        const QJsonObject diagnostics = s.value("diagnostics").toObject();
        check(diagnostics, {"supported", "fresh", "pressure_valid", "fresh_pressure"}, QJsonValue::Bool);
        check(diagnostics, {"display_pressure", "phase", "fault"}, QJsonValue::Double);
        check(diagnostics, {"phase_text", "fault_text"}, QJsonValue::String);

        // The journal appears with the first command, with ISO 8601 times.
        QVERIFY(!s.contains("last_command"));
        QVERIFY(b.p307->set("set_target_pressure", 0.5));
        // After 3 s the 0.5 atm entry also carries result_at, so all three times can be parsed.
        b.run(3.0);
        const QJsonObject entry = b.last();
        QVERIFY(entry.value("id").isDouble());
        for (const char* key : {"sent_at", "accepted_at", "result_at"}) {
            QVERIFY2(QDateTime::fromString(entry.value(key).toString(), Qt::ISODateWithMs).isValid(), key);
        }
        QVERIFY(entry.value("detail").isString());
    }

    // A target is taken, approached at a plausible rate with the filling valve open, then held stable.
    void pressure_is_regulated_over_bench_time() {
        bench b;
        QVERIFY(b.p307->set("set_target_pressure", 2.0));
        // set journals the command at once in phase sent with action_pending true; acceptance
        // comes only as bench time passes, here within 50 ms.
        QCOMPARE(b.phase(), QStringLiteral("sent"));
        QVERIFY(b.status().value("action_pending").toBool());
        QVERIFY(!b.status().value("command_accepted").toBool());
        QCOMPARE(b.status().value("action").toString(), QStringLiteral("set_pressure"));
        b.run(0.05);
        QCOMPARE(b.phase(), QStringLiteral("accepted"));
        QVERIFY(b.status().value("command_accepted").toBool());
        // After 0.55 s in total the reading lies between 0.3 and 1.2 atm, rising but not yet
        // there; regulation is active, the third valve flag is set, and the pressure is not
        // stable.
        b.run(0.5);
        QJsonObject s = b.status();
        QVERIFY2(s.value("pressure").toDouble() > 0.3 && s.value("pressure").toDouble() < 1.2,
                 qPrintable(QString::number(s.value("pressure").toDouble())));
        QVERIFY(s.value("regulation_active").toBool());
        QVERIFY(!s.value("pressure_stable").toBool());
        QCOMPARE(s.value("valves").toArray().at(2), QJsonValue(true));
        QCOMPARE(s.value("diagnostics").toObject().value("phase").toInt(), 1);
        QCOMPARE(s.value("target_pressure").toDouble(), 2.0);

        // Up to 8 s more for stability; once stable, regulation_active and action_pending are
        // cleared and the entry shows completed.
        QVERIFY(b.run(8.0, [&b] { return b.status().value("pressure_stable").toBool(); }));
        s = b.status();
        QVERIFY(std::fabs(s.value("pressure").toDouble() - 2.0) < 0.005);
        QVERIFY(!s.value("regulation_active").toBool());
        QVERIFY(!s.value("action_pending").toBool());
        QCOMPARE(b.phase(), QStringLiteral("completed"));
        QCOMPARE(s.value("result").toString(), QStringLiteral("Давление 2.000 атм установлено"));
        QCOMPARE(s.value("display_status").toObject().value("pressure_stable"), QJsonValue(true));
        // The reading carries the sensor's noise.
        QSet<double> readings;
        // Twenty readings 50 ms apart must all stay within 0.005 atm of 2.0 yet show more than 3
        // distinct values, which a frozen or noise-free reading would fail.
        for (int i = 0; i < 20; ++i) {
            b.run(0.05);
            readings.insert(b.reading());
            QVERIFY(std::fabs(b.reading() - 2.0) < 0.005);
        }
        QVERIFY(readings.size() > 3);

        // drop_pressure also completes through the journal; the 0.012 bound leaves room for the
        // uncorrected sensor reading of about 0.004 seen in sensor_zero_procedure.
        QVERIFY(b.p307->set("drop_pressure", true));
        QVERIFY(b.run(5.0, [&b] { return b.phase() == "completed"; }));
        QVERIFY(b.reading() < 0.012);
        QCOMPARE(b.status().value("result").toString(), QStringLiteral("Давление сброшено"));
    }

    void refused_commands_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("setup");  // 0 as built, 1 the permission withheld, 2 no link
        // A valid valve 1 command, used with setup 1 so that its refusal can only come from the
        // withheld permission.
        const QVariantMap open{{"index", 1}, {"operation", "open"}, {"duration_ms", 10}};
        // Setup 0 rows fail validation alone: pressure must be a number from 0 to 6 and not NaN,
        // drop only true, disable not on a fresh bench, valve index 1 to 4 with a known operation,
        // pulse with a positive duration_ms, punch a whole number of ms from 1, zero confirm only
        // inside a procedure, and dac is not a P307 parameter.
        QTest::newRow("pressure as text") << "set_target_pressure" << QVariant("2") << 0;
        QTest::newRow("pressure as bool") << "set_target_pressure" << QVariant(true) << 0;
        QTest::newRow("negative pressure") << "set_target_pressure" << QVariant(-0.1) << 0;
        QTest::newRow("pressure above 6") << "set_target_pressure" << QVariant(6.5) << 0;
        QTest::newRow("pressure NaN") << "set_target_pressure" << QVariant(std::nan("")) << 0;
        QTest::newRow("drop false") << "drop_pressure" << QVariant(false) << 0;
        QTest::newRow("drop as number") << "drop_pressure" << QVariant(1) << 0;
        QTest::newRow("disable without regulation") << "disable_regulation" << QVariant(true) << 0;
        QTest::newRow("valve 5") << "valve_control"
                                 << QVariant(QVariantMap{{"index", 5}, {"operation", "open"}}) << 0;
        QTest::newRow("valve blink") << "valve_control"
                                     << QVariant(QVariantMap{{"index", 1}, {"operation", "blink"}}) << 0;
        QTest::newRow("pulse without length")
            << "valve_control" << QVariant(QVariantMap{{"index", 2}, {"operation", "pulse"}}) << 0;
        QTest::newRow("pulse of 0 ms")
            << "valve_control"
            << QVariant(QVariantMap{{"index", 2}, {"operation", "pulse"}, {"duration_ms", 0}}) << 0;
        QTest::newRow("valve as number") << "valve_control" << QVariant(1) << 0;
        QTest::newRow("punch 0 ms") << "single_punch" << QVariant(0) << 0;
        QTest::newRow("punch 10.5 ms") << "single_punch" << QVariant(10.5) << 0;
        QTest::newRow("punch as text") << "single_punch" << QVariant("10") << 0;
        QTest::newRow("zero confirm without a procedure") << "sensor_zero_confirm" << QVariant(1) << 0;
        QTest::newRow("service mode as text") << "set_service_mode" << QVariant("on") << 0;
        QTest::newRow("settings as text") << "save_controller_settings" << QVariant("all") << 0;
        QTest::newRow("generator word") << "dac" << QVariant(true) << 0;
        QTest::newRow("pressure not permitted") << "set_target_pressure" << QVariant(1.0) << 1;
        QTest::newRow("valve not permitted") << "valve_control" << QVariant(open) << 1;
        QTest::newRow("pressure without link") << "set_target_pressure" << QVariant(1.0) << 2;
        QTest::newRow("stop without link") << "stop_installation" << QVariant(true) << 2;
    }
    // A refused command returns false and leaves the journal as it was.
    void refused_commands() {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(int, setup);
        bench b;
        // Setup 1 withholds the pressure and valve permissions the automation status reports;
        // setup 2 drops the link, after which even the stop is refused.
        if (setup == 1) {
            b.p307->set_automation("can_set_pressure", false);
            b.p307->set_automation("can_control_valves", false);
        } else if (setup == 2) {
            b.p307->set_fault(fault::link_lost);
        }
        // Beyond the false result, nothing may reach the journal or mark an action pending.
        QVERIFY(!b.p307->set(name, value));
        QVERIFY(!b.status().contains("last_command"));
        QVERIFY(!b.status().value("action_pending").toBool());
    }

    void commands_at_their_limits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("word");
        // Pressure goes out with three decimals after SETPRESSURE1_, so 6.0 becomes
        // SETPRESSURE1_6.000; open is RELAY_OPEN plus the index, pulse RELAYn_PULSE_ plus the
        // milliseconds, and punch PUNCH 1 plus the milliseconds.
        QTest::newRow("pressure 6 atm") << "set_target_pressure" << QVariant(6.0) << "SETPRESSURE1_6.000";
        QTest::newRow("pressure 0 atm") << "set_target_pressure" << QVariant(0.0) << "SETPRESSURE1_0.000";
        QTest::newRow("valve 4") << "valve_control"
                                 << QVariant(
                                        QVariantMap{{"index", 4}, {"operation", "open"}, {"duration_ms", 10}})
                                 << "RELAY_OPEN4";
        QTest::newRow("valve 1") << "valve_control"
                                 << QVariant(
                                        QVariantMap{{"index", 1}, {"operation", "open"}, {"duration_ms", 10}})
                                 << "RELAY_OPEN1";
        QTest::newRow("pulse of 60000 ms")
            << "valve_control"
            << QVariant(QVariantMap{{"index", 2}, {"operation", "pulse"}, {"duration_ms", 60000}})
            << "RELAY2_PULSE_60000";
        QTest::newRow("punch 1 ms") << "single_punch" << QVariant(1) << "PUNCH 1 1";
        QTest::newRow("punch 60000 ms") << "single_punch" << QVariant(60000) << "PUNCH 1 60000";
    }
    // The largest and smallest values the controller takes go out as they are.
    void commands_at_their_limits() {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, word);
        bench b;
        QVERIFY(b.p307->set(name, value));
        // last() is the entry this set created, and its command field holds the word as sent.
        QCOMPARE(b.last().value("command").toString(), word);
    }

    // While a command is in progress only a pressure command may follow it; the exhaust valves stay shut
    // while the pressure is regulated.
    void refusals_while_working() {
        bench b;
        QVERIFY(b.p307->set("single_punch", 40));
        // The punch's journal id, kept to prove that the refused commands below added no entry.
        const qint64 punch = b.last().value("id").toInteger();
        const QVariantMap open2{{"index", 2}, {"operation", "open"}, {"duration_ms", 10}};
        QVERIFY(!b.p307->set("valve_control", open2));
        QVERIFY(!b.p307->set("single_punch", 40));
        QCOMPARE(b.last().value("id").toInteger(), punch);
        // The punch must complete before the pressure part of the test starts.
        QVERIFY(b.run(15.0, [&b] { return b.phase() == "completed"; }));

        QVERIFY(b.settle(2.0));
        const qint64 regulated = b.last().value("id").toInteger();
        // With the pressure settled at 2.0, valves 3 and 4 are refused even as short pulses; the
        // unchanged id shows that neither was journalled.
        for (const int index : {3, 4}) {
            QVERIFY2(
                !b.p307->set("valve_control",
                             QVariantMap{{"index", index}, {"operation", "pulse"}, {"duration_ms", 100}}),
                qPrintable(QString::number(index)));
        }
        QCOMPARE(b.last().value("id").toInteger(), regulated);
        // A new target may replace one still being sent.
        QVERIFY(b.p307->set("set_target_pressure", 2.5));
        QVERIFY(b.p307->set("set_target_pressure", 3.0));
        QCOMPARE(b.last().value("command").toString(), QStringLiteral("SETPRESSURE1_3.000"));
    }

    // Each command is journalled in the controller's own words, from sent through accepted to done.
    void command_words() {
        bench b;
        QString previous;
        // previous and previous_id hold the word and id of the last command that completed; each
        // send compares against them and then updates them.
        qint64 previous_id = 0;
        // True when the command went out in its word after the previous one and was completed.
        const auto send = [&](const QString& name, const QVariant& value, const QString& word) {
            if (!b.p307->set(name, value)) {
                qWarning() << "refused:" << name;
                return false;
            }
            const QJsonObject entry = b.last();
            // The new entry must carry the expected word, be in phase sent with an id above the
            // last one, and from the second command on, previous_command must hold the word sent
            // before it.
            const bool journalled =
                entry.value("command").toString() == word && b.phase() == QLatin1String("sent") &&
                entry.value("id").toInteger() > previous_id &&
                (previous.isEmpty() ||
                 b.status().value("previous_command").toObject().value("command").toString() == previous);
            // Each command gets up to 15 s to complete and must by then have accepted_at; qWarning
            // shows which step failed, since QVERIFY reports only the call.
            if (!journalled || !b.run(15.0, [&b] { return b.phase() == "completed"; }) ||
                !b.last().contains("accepted_at")) {
                qWarning() << "journal:" << b.last();
                return false;
            }
            previous = word;
            previous_id = b.last().value("id").toInteger();
            return true;
        };
        QVERIFY(send("set_target_pressure", 2.5, "SETPRESSURE1_2.500"));
        // disable_regulation is sent right after a pressure target; on a fresh bench it is
        // refused, as refused_commands shows.
        QVERIFY(send("disable_regulation", true, "SETPRESSURE0_"));
        QVERIFY(send("valve_control", QVariantMap{{"index", 3}, {"operation", "pulse"}, {"duration_ms", 250}},
                     "RELAY3_PULSE_250"));
        QVERIFY(send("drop_pressure", true, "PRESSURE_DROP"));
        QVERIFY(send("valve_control", QVariantMap{{"index", 2}, {"operation", "open"}, {"duration_ms", 10}},
                     "RELAY_OPEN2"));
        QVERIFY(send("valve_control", QVariantMap{{"index", 2}, {"operation", "close"}, {"duration_ms", 10}},
                     "RELAY_CLOSE2"));
        QVERIFY(send("single_punch", 40, "PUNCH 1 40"));
        // The settings write must quote the current session and current values as original, so
        // both are read from status just before; only work_ms changes, to 41.
        const QJsonObject settings = b.status().value("controller_settings").toObject();
        QVariantMap values = settings.value("values").toObject().toVariantMap();
        values["work_ms"] = 41;
        QVERIFY(send("save_controller_settings",
                     QVariantMap{{"session", settings.value("session").toString()},
                                 {"original", settings.value("values").toObject().toVariantMap()},
                                 {"values", values}},
                     "FLASH_WRITE"));
        QVERIFY(send("set_service_mode", true, "SERVICE_MODE"));
        QVERIFY(send("set_service_mode", false, "NORMAL_MODE"));
        QVERIFY(send("sensor_zero_begin", true, "ZERO_BEGIN"));
        // The procedure id is read after begin completed; confirm and cancel put it into their
        // words, for example ZERO_CONFIRM and the id, while finish goes out as REMOTE_ARM.
        const qint64 session = b.status().value("sensor_zero").toObject().value("session_id").toInteger();
        QVERIFY(session > 0);
        QVERIFY(
            send("sensor_zero_confirm", quint32(session), QStringLiteral("ZERO_CONFIRM %1").arg(session)));
        QVERIFY(send("sensor_zero_finish", quint32(session), "REMOTE_ARM"));
        QVERIFY(send("sensor_zero_begin", true, "ZERO_BEGIN"));
        // A second begin gives a new id, which cancel must quote.
        const qint64 second = b.status().value("sensor_zero").toObject().value("session_id").toInteger();
        QVERIFY(send("sensor_zero_cancel", quint32(second), QStringLiteral("ZERO_CANCEL %1").arg(second)));
        // Stop goes last, because afterwards pressure commands stay refused until the service mode
        // is toggled, as stop_interrupts_and_disarms shows.
        QVERIFY(send("stop_installation", true, "STOP"));
    }

    // The sensor zero: the uncorrected sensor reads a little at atmospheric pressure; the procedure
    // measures that and corrects it until the controller restarts.
    void sensor_zero_procedure() {
        bench b;
        b.run(0.2);
        // At atmospheric pressure the uncorrected sensor reads about 0.004 atm, within 0.002.
        QVERIFY(std::fabs(b.reading() - 0.004) < 0.002);
        QVERIFY(b.p307->set("sensor_zero_begin", true));
        b.run(0.2);
        QJsonObject zero = b.status().value("sensor_zero").toObject();
        // Begin moves the procedure to state 1, owned by this link, and control is withdrawn while
        // it runs.
        QCOMPARE(zero.value("state").toInt(), 1);
        QVERIFY(zero.value("owned").toBool());
        QCOMPARE(b.status().value("device_menu").toInt(), 14);
        QVERIFY(!b.status().value("control_allowed").toBool());
        const quint32 session = quint32(zero.value("session_id").toInteger());
        // Any id other than the current session is refused.
        QVERIFY(!b.p307->set("sensor_zero_confirm", session + 1));  // another procedure's id

        QVERIFY(b.p307->set("sensor_zero_confirm", session));
        b.run(0.2);
        QCOMPARE(b.status().value("sensor_zero").toObject().value("state").toInt(), 2);
        // After confirm, state 2 comes within 0.2 s and state 3 within 2 s more, with a measured
        // offset of about 0.004.
        QVERIFY(b.run(
            2.0, [&b] { return b.status().value("sensor_zero").toObject().value("state").toInt() == 3; }));
        zero = b.status().value("sensor_zero").toObject();
        QVERIFY(zero.value("reference_set").toBool());
        QVERIFY(std::fabs(zero.value("offset").toDouble() - 0.004) < 0.001);
        QVERIFY(zero.value("can_finish").toBool());
        QVERIFY(b.p307->set("sensor_zero_finish", session));
        b.run(0.2);
        QCOMPARE(b.status().value("sensor_zero").toObject().value("state").toInt(), 0);
        QVERIFY(b.status().value("control_allowed").toBool());
        QVERIFY(std::fabs(b.reading()) < 0.0025);

        // Confirming under pressure is refused by the procedure itself ("Назад" returns to the question).
        QVERIFY(b.settle(1.0));
        // At 1 atm, confirm leads to state 6, and cancel takes the procedure back to state 1,
        // where it was after begin.
        QVERIFY(b.p307->set("sensor_zero_begin", true));
        b.run(0.2);
        const quint32 next =
            quint32(b.status().value("sensor_zero").toObject().value("session_id").toInteger());
        QVERIFY(b.p307->set("sensor_zero_confirm", next));
        b.run(0.2);
        QCOMPARE(b.status().value("sensor_zero").toObject().value("state").toInt(), 6);
        QVERIFY(b.p307->set("sensor_zero_cancel", next));
        b.run(0.2);
        QCOMPARE(b.status().value("sensor_zero").toObject().value("state").toInt(), 1);
    }

    // A settings write is bound to the session and the original values; the controller raises "saving"
    // only once it took the request, and reports the outcome when the write is done.
    void settings_write() {
        bench b;
        const QJsonObject before = b.status().value("controller_settings").toObject();
        const QString session = before.value("session").toString();
        const QVariantMap original = before.value("values").toObject().toVariantMap();
        QVariantMap values = original;
        values["hysteresis"] = 0.003;
        QVariantMap changed_original = original;
        changed_original["work_ms"] = 1;
        // Three refusals: a session other than the current one, an original that no longer matches
        // the controller's values, and a hysteresis of 0.02 outside the accepted range, while
        // 0.003 passes.
        QVERIFY(!b.p307->set("save_controller_settings",
                             QVariantMap{{"session", "other"}, {"original", original}, {"values", values}}));
        QVERIFY(!b.p307->set(
            "save_controller_settings",
            QVariantMap{{"session", session}, {"original", changed_original}, {"values", values}}));
        QVariantMap too_wide = values;
        too_wide["hysteresis"] = 0.02;
        QVERIFY(
            !b.p307->set("save_controller_settings",
                         QVariantMap{{"session", session}, {"original", original}, {"values", too_wide}}));
        QVERIFY(b.p307->set("save_controller_settings",
                            QVariantMap{{"session", session}, {"original", original}, {"values", values}}));
        // saving stays false until the controller has taken the request, which needs bench time;
        // 50 ms is enough.
        QVERIFY(!b.status().value("controller_settings").toObject().value("saving").toBool());  // not yet
        b.run(0.05);
        QVERIFY(b.status().value("controller_settings").toObject().value("saving").toBool());
        QVERIFY(b.run(2.0, [&b] { return b.phase() == "completed"; }));
        const QJsonObject after = b.status().value("controller_settings").toObject();
        QVERIFY(!after.value("saving").toBool());
        // The new value appears in status and the result names it; a successful write keeps the
        // session.
        QCOMPARE(after.value("values").toObject().value("hysteresis").toDouble(), 0.003);
        QVERIFY(
            after.value("result").toString().startsWith(QStringLiteral("Записано: гистерезис 0.003000 атм")));
        QCOMPARE(after.value("session").toString(), session);

        // A new link gives the settings a new identity.
        b.p307->set_fault(fault::link_lost);
        // Losing the link empties the session, and restoring it gives a new one, so a session read
        // before the drop no longer matches.
        QCOMPARE(b.status().value("controller_settings").toObject().value("session").toString(), QString());
        b.p307->set_fault(fault::link_lost, false);
        QVERIFY(b.status().value("controller_settings").toObject().value("session").toString() != session);
    }

    // A stop during the flash write ends the write with its own outcome, not the previous command's.
    void stop_during_a_settings_write() {
        bench b;
        QVERIFY(b.settle(1.0));
        const QJsonObject before = b.status().value("controller_settings").toObject();
        const QVariantMap original = before.value("values").toObject().toVariantMap();
        QVariantMap values = original;
        values["hysteresis"] = 0.003;
        QVERIFY(b.p307->set("save_controller_settings",
                            QVariantMap{{"session", before.value("session").toString()},
                                        {"original", original},
                                        {"values", values}}));
        // After 0.1 s the write is in progress, with saving true.
        b.run(0.1);
        QVERIFY(b.status().value("controller_settings").toObject().value("saving").toBool());
        // The stop marks the write interrupted inside set itself, before any bench time; saving
        // drops and the values equal those read before the write.
        QVERIFY(b.p307->set("stop_installation", true));
        QCOMPARE(b.status().value("previous_command").toObject().value("phase").toString(),
                 QStringLiteral("interrupted"));
        const QJsonObject after = b.status().value("controller_settings").toObject();
        QVERIFY(!after.value("saving").toBool());
        QCOMPARE(after.value("values").toObject(), before.value("values").toObject());
        QCOMPARE(after.value("result").toString(),
                 QStringLiteral("Запись настроек прервана, настройки не изменены"));
    }

    // The stop interrupts what is in progress, lets the pressure go and withdraws remote control until
    // the operator resumes it.
    void stop_interrupts_and_disarms() {
        bench b;
        QVERIFY(b.p307->set("set_target_pressure", 3.0));
        b.run(1.0);
        // After 1 s toward 3 atm the pressure is above 0.5, so the stop has pressure to let out.
        QVERIFY(b.p307->true_pressure() > 0.5);
        QVERIFY(b.p307->set("stop_installation", true));
        // The pending target is interrupted during the set call, with no bench time between.
        QCOMPARE(b.status().value("previous_command").toObject().value("phase").toString(),
                 QStringLiteral("interrupted"));
        b.run(0.1);
        // stop_state becomes 1 within 0.1 s and 2 once the stop completes; by then the pressure is
        // under 0.025, control is withdrawn with a non-empty reason, and a new target is refused.
        QCOMPARE(b.status().value("stop_state").toInt(), 1);
        QVERIFY(b.run(5.0, [&b] { return b.phase() == "completed"; }));
        const QJsonObject s = b.status();
        QCOMPARE(s.value("stop_state").toInt(), 2);
        QVERIFY(s.value("pressure").toDouble() < 0.025);
        QVERIFY(!s.value("control_allowed").toBool());
        QVERIFY(!s.value("block_reason").toString().isEmpty());
        QVERIFY(!b.p307->set("set_target_pressure", 1.0));
        // Leaving the service mode gives the control back.
        QVERIFY(b.p307->set("set_service_mode", true));
        b.run(0.5);
        // Service mode on and then off, each given 0.5 s, restores control and resets stop_state
        // to -1.
        QVERIFY(b.p307->set("set_service_mode", false));
        b.run(0.5);
        QVERIFY(b.status().value("control_allowed").toBool());
        QCOMPARE(b.status().value("stop_state").toInt(), -1);
    }

    void link_lost_while_letting_the_pressure_out_data() {
        // drop leaves stop_state at -1, while the stop ends at 2, as in
        // stop_interrupts_and_disarms.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("stop_state");
        QTest::newRow("stop") << "stop_installation" << 2;
        QTest::newRow("drop") << "drop_pressure" << -1;
    }
    // The link drops while the machine lets the pressure out: the command ends unconfirmed, but the
    // machine still finishes, so that the service mode (and with it the control) can be had again.
    void link_lost_while_letting_the_pressure_out() {
        QFETCH(QString, command);
        QFETCH(int, stop_state);
        bench b;
        // Settled at 3 atm and 0.3 s into letting it out, more than 1 atm remains when the link
        // drops.
        QVERIFY(b.settle(3.0));
        QVERIFY(b.p307->set(command, true));
        b.run(0.3);
        QVERIFY(b.p307->true_pressure() > 1.0);
        // 1 s without the link, then 5 s with it back: the journal can no longer confirm the
        // command, yet the pressure is under 0.025 and no reason blocks the service mode.
        b.p307->set_fault(fault::link_lost);
        b.run(1.0);
        b.p307->set_fault(fault::link_lost, false);
        b.run(5.0);
        QCOMPARE(b.phase(), QStringLiteral("unconfirmed"));
        const QJsonObject s = b.status();
        QVERIFY(s.value("pressure").toDouble() < 0.025);
        QCOMPARE(s.value("stop_state").toInt(), stop_state);
        QCOMPARE(s.value("service_mode_block_reason").toString(), QString());
        // Toggling the service mode then gives the control back.
        QVERIFY(b.p307->set("set_service_mode", true));
        b.run(0.5);
        QVERIFY(b.p307->set("set_service_mode", false));
        b.run(0.5);
        QVERIFY(b.status().value("control_allowed").toBool());
    }

    // A blow lands on the anvil a little after the strike valve opened: a half-sine of about 2 ms on the
    // reference and the test channel, in proportion to their sensitivities, stronger at higher pressure.
    void blows_on_the_anvil() {
        bench b;
        // ai2 serves as the reference channel and ai3 as the channel under test.
        fzm::sim::channel* ref = b.unit->sim_channel("ai2");
        fzm::sim::channel* dut = b.unit->sim_channel("ai3");
        double peaks[2] = {0.0, 0.0};
        const double pressures[2] = {1.0, 3.0};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(b.settle(pressures[i]));
            // Pressure read just before the punch, because blow_peak of that pressure times a
            // channel's shock_sensitivity gives the peak expected on it.
            const double struck = b.p307->true_pressure();
            QVERIFY(b.p307->set("single_punch", 10));
            QVERIFY(b.run(1.0, [&b] { return b.phase() == "completed"; }));
            // 0.2 s more so that the blow, which lands after the valve opened, lies inside the
            // last second that peak_of reads.
            b.run(0.2);
            QCOMPARE(b.p307->blows(), i + 1);
            const double expected = ref->shock_sensitivity() * fzm::sim::p307_controller::blow_peak(struck);
            peaks[i] = peak_of(ref, 1.0);
            // The reference peak must be within 2% of expected, and the ratio of the two channels'
            // peaks within 0.001 of the ratio of their sensitivities.
            QVERIFY2(std::fabs(peaks[i] / expected - 1.0) < 0.02,
                     qPrintable(QStringLiteral("%1 vs %2").arg(peaks[i]).arg(expected)));
            QVERIFY(std::fabs(peak_of(dut, 1.0) / peaks[i] -
                              dut->shock_sensitivity() / ref->shock_sensitivity()) < 0.001);
            // Each punch adds one to strike_open_count, reported as a string, and to punch_id,
            // reported as a number; punch_state is 3 after each.
            QCOMPARE(b.status().value("strike_open_count").toString(), QString::number(i + 1));
            QCOMPARE(b.status().value("punch_id").toInt(), i + 1);
            QCOMPARE(b.status().value("punch_state").toInt(), 3);
        }
        // Tripling the pressure from 1 to 3 atm must more than double the peak.
        QVERIFY(peaks[1] > 2.0 * peaks[0]);
        // The unit keeps one record per blow; the first lasted between 1.5 and 3 ms.
        const auto shocks = b.unit->shocks();
        QCOMPARE(shocks.size(), 2);
        QVERIFY(shocks[0].width_s > 0.0015 && shocks[0].width_s < 0.003);
    }

    // Enum values go in as int, the column type, and faults casts them back.
    void faults_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("no acknowledgement") << int(fault::no_acknowledgement);
        QTest::newRow("rejected command") << int(fault::rejected_commands);
        QTest::newRow("unsettled pressure") << int(fault::unsettled_pressure);
        QTest::newRow("stale status") << int(fault::stale_status);
        QTest::newRow("link lost") << int(fault::link_lost);
        QTest::newRow("no hit") << int(fault::no_hit);
    }
    // What each fault switch does to a target of 1 atm (and to a blow for "no hit").
    void faults() {
        QFETCH(int, which);
        const auto f = static_cast<fault>(which);
        bench b;
        b.run(0.1);
        b.p307->set_fault(f);
        QVERIFY(b.p307->has_fault(f));
        switch (f) {
            case fault::no_acknowledgement:
                // Without acknowledgement the command is still sent after 1 s and ends unconfirmed
                // by 2.1 s, and the pressure never rises.
                QVERIFY(b.p307->set("set_target_pressure", 1.0));
                b.run(1.0);
                QCOMPARE(b.phase(), QStringLiteral("sent"));
                QVERIFY(b.status().value("action_pending").toBool());
                QVERIFY(!b.status().value("command_accepted").toBool());
                b.run(1.1);
                QCOMPARE(b.phase(), QStringLiteral("unconfirmed"));
                QVERIFY(b.p307->true_pressure() < 0.01);
                break;
            case fault::rejected_commands:
                // The rejection arrives within 0.1 s with its own result text, and no pressure is
                // built.
                QVERIFY(b.p307->set("set_target_pressure", 1.0));
                b.run(0.1);
                QCOMPARE(b.phase(), QStringLiteral("rejected"));
                QCOMPARE(b.status().value("result").toString(),
                         QStringLiteral("Команда отклонена контроллером"));
                QVERIFY(b.p307->true_pressure() < 0.01);
                break;
            case fault::unsettled_pressure: {
                // 200 steps of 0.1 s cover 20 s without stability; after step 50, about 5 s in,
                // the reading must stray more than 0.03 atm from 1.0 at least once.
                QVERIFY(b.p307->set("set_target_pressure", 1.0));
                double swing = 0.0;
                for (int i = 0; i < 200; ++i) {
                    b.run(0.1);
                    QVERIFY(!b.status().value("pressure_stable").toBool());
                    if (i > 50) {
                        swing = std::max(swing, std::fabs(b.reading() - 1.0));
                    }
                }
                QVERIFY(swing > 0.03);
                QCOMPARE(b.status().value("diagnostics").toObject().value("fault").toInt(), 2);
                break;
            }
            case fault::stale_status: {
                // The link stays up but nothing is fresh; the reading holds one value over 1 s,
                // commands are refused, and clearing the fault restores freshness without any
                // bench time.
                QJsonObject s = b.status();
                QVERIFY(s.value("connected").toBool());
                QVERIFY(!s.value("fresh_status").toBool());
                QVERIFY(!s.value("fresh_pressure").toBool());
                QVERIFY(!s.value("display_status").toObject().value("fresh").toBool());
                const double frozen = s.value("pressure").toDouble();
                b.run(1.0);
                QCOMPARE(b.reading(), frozen);
                QVERIFY(!b.p307->set("set_target_pressure", 1.0));
                b.p307->set_fault(f, false);
                QVERIFY(b.status().value("fresh_status").toBool());
                break;
            }
            case fault::link_lost: {
                // Without the link the stop is not offered either; clearing the fault lets a
                // target through at once.
                const QJsonObject s = b.status();
                QVERIFY(!s.value("connected").toBool());
                QVERIFY(!s.value("fresh_status").toBool());
                QVERIFY(
                    !b.p307->status().value("13_control").toObject().value("can_stop_installation").toBool());
                QVERIFY(!b.p307->set("set_target_pressure", 1.0));
                b.p307->set_fault(f, false);
                QVERIFY(b.status().value("connected").toBool());
                QVERIFY(b.p307->set("set_target_pressure", 1.0));
                break;
            }
            case fault::no_hit:
                // The strike valve opens and is counted in strike_open_count, but no blow is
                // recorded and the reference channel stays under 0.01 from its offset over the
                // last second.
                QVERIFY(b.settle(1.0));
                QVERIFY(b.p307->set("single_punch", 10));
                QVERIFY(b.run(1.0, [&b] { return b.phase() == "completed"; }));
                QCOMPARE(b.p307->blows(), 0);
                QCOMPARE(b.status().value("strike_open_count").toString(), QStringLiteral("1"));
                QVERIFY(peak_of(b.unit->sim_channel("ai2"), 1.0) < 0.01);
                break;
        }
        // The stale status and link cases already cleared their fault; clearing it again must
        // still leave has_fault false.
        b.p307->set_fault(f, false);
        QVERIFY(!b.p307->has_fault(f));
    }
};

FZM_TEST_MAIN_CORE(tst_sim_p307)
#include "tst_sim_p307.moc"
