/*
 * Tests impact::strike_counter by feeding it controller status objects one at a time and checking
 * the running count after each. The helpers build three kinds of status: an event-counter reading,
 * a single punch report and a valve report. The data-driven rows cover the first reading as a
 * baseline, session and uptime restarts, wraps and unreadable values. Separate tests cover manual
 * valve openings, saturation at the largest quint64 and reset_tracking.
 */
#include "impact/strike_counter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include "tests/support/test_main.h"

#include <limits>

namespace {

using steps = QList<QJsonObject>;

// A status that reports the controller's own event counter, with a session identity; the count is
// passed as a string in the rows that expect it to be read.
QJsonObject event_counter(const QString& identity, const QJsonValue& value) {
    return QJsonObject{{"connected", true},
                       {"strike_event_counter_supported", true},
                       {"strike_counter_session", identity},
                       {"strike_open_count", value}};
}

// A fresh punch report; status_uptime_ms defaults to 1000, so rows that leave it out never look
// like a restart.
QJsonObject punch(const QJsonValue& id, const QJsonValue& state, const QJsonValue& uptime = 1000) {
    return QJsonObject{{"connected", true},
                       {"fresh_status", true},
                       {"punch_id", id},
                       {"punch_state", state},
                       {"status_uptime_ms", uptime}};
}

// Valve report whose first valve is the strike; a pending action names valve index 1, and index 0
// otherwise.
QJsonObject valves(bool strike_open, bool pending = false) {
    return QJsonObject{{"connected", true},
                       {"fresh_valves", true},
                       {"valves", QJsonArray{strike_open, false, false, false}},
                       {"action_pending", pending},
                       {"action", pending ? "valve" : ""},
                       {"valve_index", pending ? 1 : 0}};
}

}  // namespace

// Registers QList<QJsonObject> with the meta-type system so QTest can carry it as a data column.
Q_DECLARE_METATYPE(QList<QJsonObject>)

// The strike counter: the controller's event counter, its single punches and manual openings.
class tst_strike_counter final : public QObject {
    Q_OBJECT

private slots:
    void sequences_data() {
        QTest::addColumn<steps>("statuses");
        QTest::addColumn<QList<quint64>>("counts");
        // Trace: A 100→103 adds 3; the new session B at 2 only sets a baseline; B dropping to 1
        // adds nothing; B 1→4 adds 3, giving 6.
        QTest::newRow("event counter and its restarts")
            << steps{event_counter("A", "100"), event_counter("A", "103"), event_counter("B", "2"),
                     event_counter("B", "1"), event_counter("B", "4")}
            << QList<quint64>{0, 3, 3, 3, 6};
        // The second reading holds the number 5, not the string "5", and leaves the count at 0.
        QTest::newRow("event counter as a number is not read")
            << steps{event_counter("A", "1"), event_counter("A", 5)} << QList<quint64>{0, 0};
        // A finished punch is counted once, when a new id shows state 3; the first reading and a
        // repeated report of id 11 add nothing.
        QTest::newRow("punches") << steps{punch(10, 3), punch(11, 1), punch(11, 3), punch(11, 3)}
                                 << QList<quint64>{0, 0, 1, 1};
        QTest::newRow("punch in progress at the first reading")
            << steps{punch(10, 2), punch(10, 3)} << QList<quint64>{0, 1};
        QTest::newRow("punch ended without opening")
            << steps{punch(11, 3), punch(12, 4), punch(12, 3)} << QList<quint64>{0, 0, 0};
        // Uptime falling from 5000 to 100 is treated as a restart: id 3 becomes the new baseline,
        // and only id 4 counts.
        QTest::newRow("restart re-baselines")
            << steps{punch(10, 3, 5000), punch(3, 3, 100), punch(4, 3, 200)} << QList<quint64>{0, 0, 1};
        QTest::newRow("uptime wrap continues")
            << steps{punch(10, 3, 4294967000.0), punch(11, 3, 200)} << QList<quint64>{0, 1};
        // 2147483748 − 100 is exactly 2^31, so this step is taken as a wrap and counted; one ms
        // less is a restart.
        QTest::newRow("backward step of 2^31 ms is a wrap")
            << steps{punch(10, 3, 2147483748.0), punch(11, 3, 100)} << QList<quint64>{0, 1};
        QTest::newRow("backward step just under 2^31 ms is a restart")
            << steps{punch(10, 3, 2147483748.0), punch(11, 3, 101)} << QList<quint64>{0, 0};
        QTest::newRow("largest 32-bit punch id")
            << steps{punch(4294967294.0, 3), punch(4294967295.0, 3)} << QList<quint64>{0, 1};
        // State 5, an id of 2^32, a fractional id and a string id are each ignored rather than
        // counted or re-baselined.
        QTest::newRow("unreadable punches are skipped")
            << steps{punch(10, 3), punch(11, 5), punch(4294967296.0, 3), punch(10.5, 3), punch("11", 3)}
            << QList<quint64>{0, 0, 0, 0, 0};
        QTest::newRow("disconnected status counts nothing")
            << steps{punch(10, 3),
                     QJsonObject{{"connected", false}, {"fresh_status", true}, {"punch_id", 11}}}
            << QList<quint64>{0, 0};
    }

    void sequences() {
        QFETCH(steps, statuses);
        QFETCH(QList<quint64>, counts);
        // A fresh counter per row, so no baseline carries over between rows.
        impact::strike_counter counter;
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            counter.update(statuses[i]);
            QCOMPARE(counter.count(), counts[i]);
        }
    }

    void manual_opening_is_counted_once_seen_open() {
        impact::strike_counter counter;
        // A manual opening is recognised only as an "open" request on a closed strike valve, from
        // a controller without its own event counter.
        QVERIFY(impact::strike_counter::is_manual_opening(valves(false), "open"));
        QVERIFY(!impact::strike_counter::is_manual_opening(valves(true), "open"));
        QVERIFY(!impact::strike_counter::is_manual_opening(valves(false), "close"));
        QJsonObject own_counter = valves(false);
        own_counter["strike_event_counter_supported"] = true;
        QVERIFY(!impact::strike_counter::is_manual_opening(own_counter, "open"));

        // Once a pending valve action is seen, the opening stays armed until the strike is seen
        // open; that adds 1 and disarms it.
        counter.set_manual_opening(true);
        counter.update(valves(false, true));
        QCOMPARE(counter.count(), 0ULL);
        QVERIFY(counter.manual_opening());
        counter.update(valves(true));
        QCOMPARE(counter.count(), 1ULL);
        QVERIFY(!counter.manual_opening());

        // The controller stopped working on it before the valve was seen open: nothing is added.
        counter.set_manual_opening(true);
        counter.update(valves(false));
        counter.update(valves(true));
        QCOMPARE(counter.count(), 1ULL);

        // A disconnected status drops an armed manual opening.
        counter.set_manual_opening(true);
        counter.update(QJsonObject{{"connected", false}});
        QVERIFY(!counter.manual_opening());
    }

    void count_saturates() {
        impact::strike_counter counter;
        // Both the event-counter and the punch paths must clamp at the largest quint64 and not
        // wrap around to small values.
        counter.set_count(std::numeric_limits<quint64>::max());
        counter.update(event_counter("A", "1"));
        counter.update(event_counter("A", "9"));
        QCOMPARE(counter.count(), std::numeric_limits<quint64>::max());
        counter.update(punch(1, 3));
        counter.update(punch(2, 3));
        QCOMPARE(counter.count(), std::numeric_limits<quint64>::max());
    }

    void reset_tracking_only_sets_baselines() {
        impact::strike_counter counter;
        counter.update(event_counter("A", "5"));
        counter.set_count(7);
        // reset_tracking keeps the count of 7 and clears the baseline, so the reading of 9 only
        // re-baselines and 9→10 adds 1.
        counter.reset_tracking();
        counter.update(event_counter("A", "9"));
        QCOMPARE(counter.count(), 7ULL);
        counter.update(event_counter("A", "10"));
        QCOMPARE(counter.count(), 8ULL);
    }
};

FZM_TEST_MAIN_CORE(tst_strike_counter)
#include "tst_strike_counter.moc"
