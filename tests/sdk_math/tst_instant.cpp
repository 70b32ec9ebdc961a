/*
 * Tests the instant meters (rms, avg and their value base) against a simulated acquisition bench
 * driven by a manual clock. init builds a fresh bench, keeps its first unit's first two channels
 * as reference and DUT, and sets its freq, ampl and dac settings. Each test then builds meters
 * with window(), starts them alone or as a group, and advances the clock to check when finished
 * fires and what values come out. The checks cover window sizes and start samples derived from a
 * 25600 samples/s rate, all-or-nothing refusal of bad groups, and faults raised by stalls, NaNs,
 * unit restarts and removed channels.
 */
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"
#include "sdk/math/instant.h"

#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "tests/support/test_main.h"

using fzm::math::instant::avg;
using fzm::math::instant::rms;
using fzm::math::instant::value;

namespace {

// Builds meter params for a single shot window of `seconds` that does not start on its own, with
// "avg" set to 1.
QJsonObject window(double seconds) {
    return QJsonObject{{"time", seconds}, {"start", false}, {"single_shot", true}, {"avg", 1}};
}

}  // namespace

// Every test runs between init and cleanup, so each one gets a fresh bench and the manual clock.
class tst_instant : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void group_recovers_amplitude_and_ratio();
    void finished_never_inside_start();
    void refused_groups_start_nothing_data();
    void refused_groups_start_nothing();
    void groups_overlap_on_the_same_channels();
    void repeating_meter();
    void window_from_delay_and_avg();
    void faults_seen_by_meters();
    void real_clock();

private:
    // Owns the bench, while unit_, ref_ and dut_ are taken from it.
    fzm::data_model* model_ = nullptr;
    fzm::sim::acquisition_unit* unit_ = nullptr;
    fzm::analog_data* ref_ = nullptr;
    fzm::analog_data* dut_ = nullptr;
};

void tst_instant::init() {
    // Manual clock mode is set first, so that sample positions only move when a test calls
    // advance.
    fzm::sim::clock::set_manual(true);
    // Clears any injected refusals or stalls left behind by an earlier test.
    value::reset_faults();
    model_ = new fzm::data_model;
    model_->build_default_bench();
    unit_ = qobject_cast<fzm::sim::acquisition_unit*>(model_->devices().at(0));
    ref_ = unit_->channels().at(0);
    dut_ = unit_->channels().at(1);
    QVERIFY(unit_->set("freq", 160.0));
    QVERIFY(unit_->set("ampl", 1000));
    QVERIFY(unit_->set("dac", true));
}

// Only model_ is deleted and reset, and the next init reassigns unit_, ref_ and dut_.
void tst_instant::cleanup() {
    delete model_;
    model_ = nullptr;
}

void tst_instant::group_recovers_amplitude_and_ratio() {
    // A DC offset on the DUT side: RMS includes it, the mean is of the very same samples.
    unit_->sim_channel("ai1")->set_signal_offset(0.3);
    rms ref_rms(ref_, window(1.0));
    rms dut_rms(dut_, window(1.0));
    avg ref_avg(ref_, window(1.0));
    avg dut_avg(dut_, window(1.0));
    // All four meters share one group, so they have one start sample, and rms and avg read exactly
    // the same samples.
    const QList<value*> group{&ref_rms, &dut_rms, &ref_avg, &dut_avg};
    QList<QSignalSpy*> spies;
    for (value* m : group) {
        spies.append(new QSignalSpy(m, &value::finished));
    }
    QVERIFY(value::start_group(group, 0.0));
    for (value* m : group) {
        QCOMPARE(m->start_sample(), ref_rms.start_sample());
        // A 1 s window holds 25600 samples, which means the rate is 25600 samples/s.
        QCOMPARE(m->window_samples(), qint64(25600));
    }
    // After 0.6 s the window is not yet complete, so the value is NaN and the data is empty.
    fzm::sim::clock::advance(0.6);
    QCOMPARE(spies.at(0)->count(), 0);
    QVERIFY(std::isnan(ref_rms.get_value()));
    QVERIFY(ref_rms.data().isEmpty());
    fzm::sim::clock::advance(0.6);
    fzm::sim::clock::advance(0.6);
    for (QSignalSpy* s : spies) {
        QCOMPARE(s->count(), 1);
    }
    qDeleteAll(spies);

    // 1000 mV x 0.01 (m/s^2)/mV = 10 m/s^2 peak; the reference gives 10 mV per m/s^2.
    const double expected_ref = 100.0 / std::sqrt(2.0);
    QVERIFY2(std::abs(ref_rms.get_value() / expected_ref - 1.0) < 1e-3,
             qPrintable(QString::number(ref_rms.get_value())));
    // Takes the DC part out of the RMS as sqrt(rms² − mean²), and the ratio of these AC parts
    // should come to 0.25.
    const double ref_ac =
        std::sqrt(ref_rms.get_value() * ref_rms.get_value() - ref_avg.get_value() * ref_avg.get_value());
    const double dut_ac =
        std::sqrt(dut_rms.get_value() * dut_rms.get_value() - dut_avg.get_value() * dut_avg.get_value());
    QVERIFY2(std::abs((dut_ac / ref_ac) / 0.25 - 1.0) < 1e-3, qPrintable(QString::number(dut_ac / ref_ac)));
    QVERIFY(std::abs(dut_avg.get_value() - 0.3) < 1e-3);

    // The values are exactly those of the window's samples.
    const QJsonArray d = dut_rms.data();
    QCOMPARE(d.size(), 25600);
    QCOMPARE(dut_avg.data(), d);
    double sum = 0, sum2 = 0;
    for (const auto& v : d) {
        sum += v.toDouble();
        sum2 += v.toDouble() * v.toDouble();
    }
    QVERIFY(std::abs(sum / d.size() - dut_avg.get_value()) < 1e-12);
    QVERIFY(std::abs(std::sqrt(sum2 / d.size()) - dut_rms.get_value()) < 1e-12);
    // The RMS exceeds the AC part because of the 0.3 offset.
    QVERIFY(dut_rms.get_value() > dut_ac);
}

void tst_instant::finished_never_inside_start() {
    fzm::sim::clock::advance(2.0);  // plenty of samples already acquired
    rms meter(ref_, window(0.01));
    QSignalSpy finished(&meter, &value::finished);
    QVERIFY(meter.start());
    QCOMPARE(finished.count(), 0);
    QCoreApplication::processEvents();
    // The start places the window after the current sample, so samples already acquired never
    // complete it, even after events are processed.
    QCOMPARE(finished.count(), 0);  // the window lies ahead of the start
    fzm::sim::clock::advance(0.011);
    QCOMPARE(finished.count(), 1);
    fzm::sim::clock::advance(1.0);
    QCOMPARE(finished.count(), 1);  // once
    QVERIFY(!meter.is_running());
}

void tst_instant::refused_groups_start_nothing_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("stopped device") << "stopped";
    QTest::newRow("two devices") << "two devices";
    QTest::newRow("already running") << "running";
    QTest::newRow("empty window") << "empty";
    QTest::newRow("null meter") << "null";
    QTest::newRow("same meter twice") << "twice";
    QTest::newRow("injected refusal") << "injected";
    QTest::newRow("rates differ") << "rates";
    QTest::newRow("deleted channel") << "deleted";
}

// Each row adds one fault to an otherwise valid group, and start_group must refuse the whole group
// without starting a or b.
void tst_instant::refused_groups_start_nothing() {
    QFETCH(QString, fault);
    fzm::data_model other;
    other.build_default_bench();
    rms a(ref_, window(0.1));
    rms b(dut_, window(0.1));
    QList<value*> group{&a, &b};
    rms c(other.channels().at(0), window(0.1));
    // At 25600 samples/s, 0.00001 s is 0.256 samples, which is less than one.
    rms empty(dut_, window(0.00001));
    rms lone(dut_, window(0.1));
    if (fault == "stopped") {
        unit_->stop();
    } else if (fault == "two devices") {
        group.append(&c);
    } else if (fault == "running") {
        QVERIFY(lone.start());
        group.append(&lone);
    } else if (fault == "empty") {
        group.append(&empty);
    } else if (fault == "null") {
        group.append(nullptr);
    } else if (fault == "twice") {
        group.append(&a);
    } else if (fault == "injected") {
        value::refuse_next_starts(1);
    } else if (fault == "rates") {
        // dut_ moves to 12800 samples/s while ref_ stays at 25600, so the two meters in the group
        // read at different rates.
        QVERIFY(dut_->set_rate(12800));
    } else if (fault == "deleted") {
        // The meter is parented to the test object, so it needs no delete here after its channel
        // is removed.
        rms* orphan = new rms(unit_->channels().at(3), window(0.1), this);
        model_->remove_node(unit_->channels().at(3));
        group.append(orphan);
    }
    QVERIFY(!value::start_group(group, 0.0));
    QVERIFY(!a.is_running());
    QVERIFY(!b.is_running());
    if (fault == "injected") {
        // refuse_next_starts(1) spends itself on the first call, so the same group then starts.
        QVERIFY(value::start_group(group, 0.0));  // only the next start was refused
    }
}

void tst_instant::groups_overlap_on_the_same_channels() {
    rms long_ref(ref_, window(1.0));
    rms long_dut(dut_, window(1.0));
    QVERIFY(value::start_group({&long_ref, &long_dut}, 0.0));
    fzm::sim::clock::advance(0.3);
    rms short_ref(ref_, window(0.25));
    avg short_avg(ref_, window(0.25));
    // This group starts 0.3 s after the long one, so its start sample is later. At t=0.6 the 0.25
    // s window has ended but the 1 s one has not, and at t=1.1 both have ended.
    QVERIFY(value::start_group({&short_ref, &short_avg}, 0.0));
    QVERIFY(short_ref.start_sample() > long_ref.start_sample());
    QSignalSpy long_done(&long_ref, &value::finished);
    QSignalSpy short_done(&short_ref, &value::finished);
    fzm::sim::clock::advance(0.3);
    QCOMPARE(short_done.count(), 1);
    QCOMPARE(long_done.count(), 0);
    fzm::sim::clock::advance(0.5);
    QCOMPARE(long_done.count(), 1);
    // Both windows read the same ref signal, so their RMS values agree within 1%.
    QVERIFY(std::abs(short_ref.get_value() / long_ref.get_value() - 1.0) < 1e-2);
}

void tst_instant::window_from_delay_and_avg() {
    // "avg" windows taken as one, starting `delay` seconds after the call.
    QJsonObject params = window(0.1);
    params["avg"] = 3;
    rms meter(ref_, params);
    QSignalSpy finished(&meter, &value::finished);
    const qint64 now = ref_->sample_position();
    QVERIFY(value::start_group({&meter}, 0.5));
    // A delay of 0.5 s is 12800 samples at 25600 samples/s.
    QCOMPARE(meter.start_sample(), now + 12800);
    // With avg = 3, three windows of 2560 samples are taken as one window of 7680 samples (0.3 s),
    // which ends 0.8 s after the call. So 0.7 s is too soon and 0.81 s is enough.
    QCOMPARE(meter.window_samples(), qint64(3 * 2560));
    fzm::sim::clock::advance(0.7);
    QCOMPARE(finished.count(), 0);
    fzm::sim::clock::advance(0.11);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(meter.samples().size(), 3 * 2560);
}

void tst_instant::repeating_meter() {
    QJsonObject params = window(0.1);
    params["single_shot"] = false;
    // With "start" set, the meter is already running once it is built, and with single_shot off it
    // restarts after each window.
    params["start"] = true;
    avg meter(ref_, params);
    QSignalSpy finished(&meter, &value::finished);
    QVERIFY(meter.is_running());
    const qint64 first = meter.start_sample();
    for (int i = 0; i < 5; ++i) {
        fzm::sim::clock::advance(0.1);
    }
    QCOMPARE(finished.count(), 5);
    // Back to back: each window starts where the one before ended.
    QCOMPARE(meter.start_sample(), first + 5 * meter.window_samples());
    meter.stop();
    fzm::sim::clock::advance(0.5);
    // After stop, no further windows finish.
    QCOMPARE(finished.count(), 5);
}

void tst_instant::faults_seen_by_meters() {
    // A stalled meter holds up nothing but itself.
    rms stalled(ref_, window(0.1));
    rms healthy(dut_, window(0.1));
    // The stall is set before the group starts, so that only this meter is held back.
    stalled.set_stalled(true);
    QSignalSpy stalled_done(&stalled, &value::finished);
    QSignalSpy healthy_done(&healthy, &value::finished);
    QVERIFY(value::start_group({&stalled, &healthy}, 0.0));
    fzm::sim::clock::advance(0.5);
    QCOMPARE(stalled_done.count(), 0);
    QCOMPARE(healthy_done.count(), 1);

    // stall_new_meters only affects meters built while it is on, so it is turned off again right
    // after born_stalled is built.
    value::stall_new_meters(true);
    rms born_stalled(ref_, window(0.1));
    value::stall_new_meters(false);
    QSignalSpy born_done(&born_stalled, &value::finished);
    QVERIFY(born_stalled.start());
    fzm::sim::clock::advance(0.5);
    QCOMPARE(born_done.count(), 0);

    // NaN samples make the value NaN; the data carries them as non-numbers.
    rms nan_meter(ref_, window(0.1));
    QVERIFY(nan_meter.start());
    // Three NaN samples, starting 5 samples into the window, are enough to turn the whole RMS into
    // NaN.
    unit_->sim_channel("ai0")->inject_nan(nan_meter.start_sample() + 5, 3);
    QSignalSpy nan_done(&nan_meter, &value::finished);
    fzm::sim::clock::advance(0.2);
    QCOMPARE(nan_done.count(), 1);
    QVERIFY(std::isnan(nan_meter.get_value()));

    // A stopped unit never completes a window in flight.
    rms cut(ref_, window(0.5));
    QSignalSpy cut_done(&cut, &value::finished);
    QVERIFY(cut.start());
    fzm::sim::clock::advance(0.1);
    unit_->stop();
    // The stop and start in the middle of the window break the 0.5 s window, so it neither
    // finishes nor keeps running.
    unit_->start();
    fzm::sim::clock::advance(1.0);
    QCOMPARE(cut_done.count(), 0);
    QVERIFY(!cut.is_running());

    // A channel deleted under a meter: no crash, no finished.
    QPointer<rms> orphan = new rms(dut_, window(0.2), this);
    QSignalSpy orphan_done(orphan.data(), &value::finished);
    QVERIFY(orphan->start());
    model_->remove_node(dut_);
    fzm::sim::clock::advance(1.0);
    QCOMPARE(orphan_done.count(), 0);
    // Removing the node leaves the meter with no channel, instead of a dangling pointer.
    QCOMPARE(orphan->channel(), nullptr);
    delete orphan;
}

void tst_instant::real_clock() {
    // Real time drives acquisition here, so the window is awaited with a 10 s timeout.
    fzm::sim::clock::set_manual(false);
    rms meter(ref_, window(0.05));
    QSignalSpy finished(&meter, &value::finished);
    QVERIFY(meter.start());
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // A 0.05 s window at 25600 samples/s holds 1280 samples.
    QCOMPARE(meter.data().size(), 1280);
    fzm::sim::clock::set_manual(true);
}

FZM_TEST_MAIN_CORE(tst_instant)
#include "tst_instant.moc"
