/*
 * Tests the simulated acquisition unit and its analog channels against the manual bench clock:
 * generator writes and their validation, the write record and forced refusals, stop and start,
 * buffer loss, sample delivery, the path from generator output to channel samples, phase
 * continuity, seeded noise and NaN injection. Before each test, init builds a fresh data model as
 * the default bench, and cleanup deletes it afterwards. Time moves when a test calls the clock's
 * advance, so sample counts follow from seconds times 25600 samples per second. The clock is
 * shared by every model, so tests read a start position before advancing and compare against it.
 */
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"
#include "sdk/core/sim_p307_controller.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <numbers>

#include "tests/support/test_main.h"

class tst_sim_devices : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests; every exact sample count below depends on the clock being in
    // manual mode.
    void initTestCase() { fzm::sim::clock::set_manual(true); }
    void init();
    void cleanup();

    void dac_writes_data();
    void dac_writes();
    void dac_status_snapshot();
    void refusal_and_write_record();
    void stopped_unit();
    void lost_buffer();
    void clock_gives_samples();
    void physics_follows_the_dac();
    void phase_is_continuous();
    void noise_is_seeded();
    void nan_injection();

private:
    // Rebuilt for each test by init; unit_ and p307_ are taken from model_'s device list, so they
    // are used only between init and cleanup.
    fzm::data_model* model_ = nullptr;
    fzm::sim::acquisition_unit* unit_ = nullptr;
    fzm::sim::p307_controller* p307_ = nullptr;
};

void tst_sim_devices::init() {
    model_ = new fzm::data_model;
    model_->build_default_bench();
    // The default bench puts the acquisition unit at index 0 and the P307 at index 1; qobject_cast
    // gives null for any other type, and the QVERIFY then fails init so the test body does not
    // run.
    unit_ = qobject_cast<fzm::sim::acquisition_unit*>(model_->devices().at(0));
    p307_ = qobject_cast<fzm::sim::p307_controller*>(model_->devices().at(1));
    QVERIFY(unit_ && p307_);
}

void tst_sim_devices::cleanup() {
    delete model_;
    model_ = nullptr;
}

// Validation table: freq is taken from 1 to 10000 inclusive, ampl as an integer from 0 to 5000,
// mode 0 but not 3, and each only with its own QVariant type, so text such as "on" or "100" is
// refused, as is NaN and an unknown name such as volume.
void tst_sim_devices::dac_writes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("dac on") << "dac" << QVariant(true) << true;
    QTest::newRow("dac off") << "dac" << QVariant(false) << true;
    QTest::newRow("dac text") << "dac" << QVariant(QStringLiteral("on")) << false;
    QTest::newRow("stay_on") << "stay_on" << QVariant(false) << true;
    QTest::newRow("mode 0") << "mode" << QVariant(0) << true;
    QTest::newRow("mode 3") << "mode" << QVariant(3) << false;
    QTest::newRow("freq") << "freq" << QVariant(159.2) << true;
    QTest::newRow("freq min") << "freq" << QVariant(1.0) << true;
    QTest::newRow("freq max") << "freq" << QVariant(10000.0) << true;
    QTest::newRow("freq above") << "freq" << QVariant(10000.5) << false;
    QTest::newRow("freq below") << "freq" << QVariant(0.5) << false;
    QTest::newRow("freq nan") << "freq" << QVariant(std::nan("")) << false;
    QTest::newRow("freq text") << "freq" << QVariant(QStringLiteral("100")) << false;
    QTest::newRow("ampl") << "ampl" << QVariant(1000) << true;
    QTest::newRow("ampl max") << "ampl" << QVariant(5000) << true;
    QTest::newRow("ampl above") << "ampl" << QVariant(5001) << false;
    QTest::newRow("ampl negative") << "ampl" << QVariant(-1) << false;
    QTest::newRow("unknown") << "volume" << QVariant(1) << false;
}

void tst_sim_devices::dac_writes() {
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    // The spies exist before set, so they count whatever it emits; an accepted write emits
    // parameter_changed exactly once with the parameter name as first argument.
    QSignalSpy changed(unit_, &fzm::data_model_node::parameter_changed);
    QSignalSpy stopped(unit_, &fzm::device::stopped);
    const QJsonObject before = unit_->status();
    QCOMPARE(unit_->set(name, value), accepted);
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    if (accepted) {
        QCOMPARE(changed.at(0).at(0).toString(), name);
    } else {
        // A refused write must leave every status field as it was; comparing the whole JSON object
        // checks all of them at once.
        QCOMPARE(unit_->status(), before);
    }
    // Writing the generator never stops the unit.
    QVERIFY(unit_->is_running());
    QCOMPARE(stopped.count(), 0);
}

// Status groups each generator parameter under its own key with value, min and max; ampl reports
// the limits 0 and 5000 that the validation table uses.
void tst_sim_devices::dac_status_snapshot() {
    QVERIFY(unit_->set("freq", 80.0));
    QVERIFY(unit_->set("ampl", 250));
    const QJsonObject s = unit_->status();
    const QJsonObject ampl = s.value("12_ampl").toObject();
    const QJsonObject freq = s.value("13_freq").toObject();
    QCOMPARE(ampl.value("value").toDouble(), 250.0);
    QCOMPARE(ampl.value("max").toDouble(), 5000.0);
    QCOMPARE(ampl.value("min").toDouble(), 0.0);
    QCOMPARE(freq.value("value").toDouble(), 80.0);
    QVERIFY(freq.contains("min") && freq.contains("max"));
    // A snapshot does not follow later writes.
    QVERIFY(unit_->set("ampl", 300));
    // s is a QJsonObject held by value, so the write of 300 does not appear in it.
    QCOMPARE(s.value("12_ampl").toObject().value("value").toDouble(), 250.0);
}

// refuse makes valid writes of one name fail; writes() records every attempt in order, refused
// ones too, with value and accepted flag, so entries 0, 1 and 2 are dac, the refused freq and
// ampl, while parameter_changed fires only for the two that were taken.
void tst_sim_devices::refusal_and_write_record() {
    unit_->refuse(QStringLiteral("freq"));
    QSignalSpy changed(unit_, &fzm::data_model_node::parameter_changed);
    QVERIFY(unit_->set("dac", false));
    QVERIFY(!unit_->set("freq", 100.0));
    QVERIFY(unit_->set("ampl", 10));
    QCOMPARE(changed.count(), 2);
    const auto& w = unit_->writes();
    QCOMPARE(w.size(), 3);
    QCOMPARE(w.at(1).name, QStringLiteral("freq"));
    QCOMPARE(w.at(1).value.toDouble(), 100.0);
    QVERIFY(!w.at(1).accepted);
    QVERIFY(w.at(2).accepted);
    QCOMPARE(unit_->writes_of("ampl").size(), 1);
    // Lifting the refusal lets the same freq write pass; refuse_all then refuses even dac false,
    // which a stopped unit would still take.
    unit_->refuse(QStringLiteral("freq"), false);
    QVERIFY(unit_->set("freq", 100.0));
    unit_->refuse_all();
    QVERIFY(!unit_->set("dac", false));
    unit_->clear_writes();
    QVERIFY(unit_->writes().isEmpty());
}

void tst_sim_devices::stopped_unit() {
    QSignalSpy stopped(unit_, &fzm::device::stopped);
    const qint64 started = unit_->sample_position();
    QVERIFY(unit_->set("dac", true));
    fzm::sim::clock::advance(0.1);
    unit_->stop();
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!unit_->is_running());
    // The samples stop where they were, not back at the start of the stream.
    const qint64 frozen = unit_->sample_position();
    // The unit is running after init, so 0.1 s at 25600 samples per second adds 2560 samples
    // before stop freezes the position.
    QCOMPARE(frozen, started + 2560);
    fzm::sim::clock::advance(1.0);
    QCOMPARE(unit_->sample_position(), frozen);
    // Switching off is still taken; anything else is refused while stopped.
    QVERIFY(unit_->set("dac", false));
    QVERIFY(!unit_->set("dac", true));
    QVERIFY(!unit_->set("ampl", 10));
    unit_->start();
    QVERIFY(unit_->is_running());
    fzm::sim::clock::advance(0.5);
    // The 1.0 s spent stopped added nothing; 0.5 s after start adds 12800 on top of the frozen
    // position.
    QCOMPARE(unit_->sample_position(), frozen + 12800);
}

// One lost buffer must raise both lost_buffer and data_discontinuity, once each.
void tst_sim_devices::lost_buffer() {
    QSignalSpy lost(unit_, &fzm::device::lost_buffer);
    QSignalSpy gap(unit_, &fzm::device::data_discontinuity);
    unit_->lose_buffer();
    QCOMPARE(lost.count(), 1);
    QCOMPARE(gap.count(), 1);
}

// The model's channel 0 counts on the same clock: 0.25 s gives 6400 samples, and samples_arrived
// fires once for that advance, carrying the new end position.
void tst_sim_devices::clock_gives_samples() {
    fzm::analog_data* ai0 = model_->channels().at(0);
    QSignalSpy arrived(ai0, &fzm::analog_data::samples_arrived);
    const qint64 p0 = ai0->sample_position();
    fzm::sim::clock::advance(0.25);
    QCOMPARE(ai0->sample_position(), p0 + 6400);
    QCOMPARE(arrived.count(), 1);
    QCOMPARE(arrived.at(0).at(0).toLongLong(), p0 + 6400);
    QVector<double> out;
    QCOMPARE(ai0->read(p0, 6400, &out), qint64(6400));
    QCOMPARE(out.size(), 6400);
    // Samples not acquired yet are not given.
    QCOMPARE(ai0->read(p0 + 6000, 1000, &out), qint64(400));
    // read stops at the last acquired sample: the request of 1000 from 6000 past the start got
    // only the 400 up to the end, and a read starting at the end gets 0.
    QCOMPARE(ai0->read(p0 + 6400, 10, &out), qint64(0));
}

void tst_sim_devices::physics_follows_the_dac() {
    auto* ai0 = unit_->sim_channel("ai0");
    auto* ai1 = unit_->sim_channel("ai1");
    // With noise off, the ratios and values below hold exactly, sample by sample.
    ai0->set_noise(0);
    ai1->set_noise(0);
    QVERIFY(unit_->set("freq", 100.0));
    QVERIFY(unit_->set("ampl", 1000));
    QVERIFY(unit_->set("dac", true));
    const qint64 first = unit_->sample_position();
    fzm::sim::clock::advance(0.1);
    QVector<double> ref, dut;
    QCOMPARE(ai0->read(first, 2560, &ref), qint64(2560));
    QCOMPARE(ai1->read(first, 2560, &dut), qint64(2560));
    double peak = 0;
    for (int i = 0; i < ref.size(); ++i) {
        peak = qMax(peak, std::abs(ref[i]));
        QVERIFY(std::abs(dut[i] - 0.25 * ref[i]) < 1e-9);  // 2.5 pC against 10 mV per m/s^2
    }
    QVERIFY(std::abs(peak - 100.0) < 0.01);  // 1000 mV x 0.01 m/s^2 per mV x 10 mV per m/s^2
    // Scale and inversion apply to what the channel gives.
    QVERIFY(ai0->set_scale(2.0));
    QVERIFY(ai0->set("inverse", true));
    QVector<double> scaled;
    // Scale and inversion act when the channel is read, so samples acquired before the change come
    // back as -2 times the earlier values.
    ai0->read(first, 10, &scaled);
    for (int i = 0; i < 10; ++i) {
        QCOMPARE(scaled[i], -2.0 * ref[i]);
    }
    // Output off: only offset and noise remain.
    QVERIFY(unit_->set("dac", false));
    const qint64 off = unit_->sample_position();
    fzm::sim::clock::advance(0.01);
    QVector<double> quiet;
    // With noise off, every sample must read exactly 0, so ai1's offset is expected to be 0 as
    // well.
    ai1->read(off, 100, &quiet);
    for (double v : quiet) {
        QCOMPARE(v, 0.0);
    }
}

void tst_sim_devices::phase_is_continuous() {
    QVERIFY(unit_->set("freq", 200.0));
    QVERIFY(unit_->set("ampl", 1000));
    QVERIFY(unit_->set("dac", true));
    const qint64 first = unit_->sample_position();
    // 0.0123 s at 200 Hz is 2.46 periods, so the frequency switch lands mid-cycle, where a phase
    // restart would show as a jump.
    fzm::sim::clock::advance(0.0123);
    QVERIFY(unit_->set("freq", 400.0));
    fzm::sim::clock::advance(0.02);
    const qint64 end = unit_->sample_position();
    // The largest step between samples stays below what the faster sine can do in one sample.
    const double bound = 10.0 * 2 * std::numbers::pi * 400.0 / 25600.0 * 1.01;
    // Worked bound: a 10 m/s^2 peak times 2π times 400 Hz over 25600 samples per second is about
    // 0.982 per sample, and the 1% margin makes it about 0.992; a failure prints the sample index.
    double prev = unit_->acceleration(first);
    for (qint64 n = first + 1; n < end; ++n) {
        const double a = unit_->acceleration(n);
        QVERIFY2(std::abs(a - prev) <= bound, qPrintable(QString::number(n)));
        prev = a;
    }
}

// A second model built the same way must give the same ai2 samples, so the noise does not depend
// on when or in which model the channel was made.
void tst_sim_devices::noise_is_seeded() {
    fzm::data_model other;
    other.build_default_bench();
    auto* u2 = qobject_cast<fzm::sim::acquisition_unit*>(other.devices().at(0));
    fzm::sim::clock::advance(0.5);
    QVector<double> a, b;
    QCOMPARE(unit_->sim_channel("ai2")->read(100, 5000, &a), qint64(5000));
    QCOMPARE(u2->sim_channel("ai2")->read(100, 5000, &b), qint64(5000));
    QCOMPARE(a, b);
    double mean = 0;
    for (double v : a) {
        mean += v / a.size();
    }
    double sum2 = 0;
    for (double v : a) {
        sum2 += (v - mean) * (v - mean);
    }
    // Population RMS around the mean, which must lie near 0.0005 for ai2's noise.
    const double rms = std::sqrt(sum2 / a.size());
    QVERIFY(rms > 0.0004 && rms < 0.0006);
    QVector<double> c;
    unit_->sim_channel("ai3")->read(100, 5000, &c);
    QVERIFY(a != c);  // each channel has its own noise
}

void tst_sim_devices::nan_injection() {
    auto* ai0 = unit_->sim_channel("ai0");
    const qint64 p = ai0->sample_position();
    // Only the next 10 samples acquired after the call are NaN; 0.01 s gives 256 samples, enough
    // for the 20 read back.
    ai0->inject_nan_next(10);
    fzm::sim::clock::advance(0.01);
    QVector<double> out;
    ai0->read(p, 20, &out);
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(std::isnan(out[i]), i < 10);
    }
}

FZM_TEST_MAIN_CORE(tst_sim_devices)
#include "tst_sim_devices.moc"
