/*
 * Tests the comparison-calibration code: the frequency estimate over a sample window, form number
 * parsing, unit kinds and labels, channel unit factors, how the dock builds and validates a
 * profile, its live current values, and the embedded JavaScript default method for single repeats
 * and series statistics. Helpers in the anonymous namespace build synthetic windows: clean sines,
 * sines with a held dropout, table-driven noisy windows and Gaussian-noisy sines.
 * estimate_over_extremes feeds each window's own minimum and maximum to estimate_frequency as
 * trigger levels. call_method runs one script function in a fresh engine and returns its result or
 * its thrown message. Each data function supplies rows that the slot of the same name without the
 * suffix fetches and checks.
 */
#include "tests/comparison_calibration/comparison_bench.h"

#include <QApplication>
#include <QPointF>
#include <QRandomGenerator>

#include <algorithm>
#include <limits>
#include <vector>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using namespace comparison_test;

namespace {

// A sampled sine of amplitude a around offset c starting at its mean and rising.
QJsonArray sine(int samples_per_period, double periods, double a, double c) {
    QJsonArray samples;
    // The count is truncated to an int, so 40 samples a period over 4.5 periods gives 180 samples;
    // sample 0 equals c, and the sine then rises because the phase starts at zero.
    const int n = static_cast<int>(samples_per_period * periods);
    for (int i = 0; i < n; ++i) {
        // The phase advances 2π/samples_per_period per sample, so every period spans exactly
        // samples_per_period samples.
        samples.append(c + a * std::sin(2.0 * M_PI * i / samples_per_period));
    }
    return samples;
}

// A sine of the given frequency around 7 with amplitude 3, count samples at rate; samples [from, to)
// are held at the mean, as a stretch lost from the window reads.
QJsonArray sampled_sine(double frequency, double rate, int count, int from = 0, int to = 0) {
    QJsonArray samples;
    for (int i = 0; i < count; ++i) {
        // A held sample is 7.0, the sine's own offset, so a dropout reads as a flat stretch at the
        // mean. With the default from = to = 0 no index satisfies i < to, so nothing is held.
        samples.append(i >= from && i < to ? 7.0 : 7.0 + 3.0 * std::sin(2.0 * M_PI * frequency * i / rate));
    }
    return samples;
}

// count samples of offset + amplitude·sin(2π·frequency·t + phase) at rate.
QJsonArray sine_window(double frequency, double rate, int count, double amplitude, double offset,
                       double phase) {
    QJsonArray samples;
    for (int i = 0; i < count; ++i) {
        // frequency / rate is cycles per sample, so a period is rate / frequency samples and need
        // not be whole: 25600 / 7000 is about 3.66. The phase is in radians and moves every rising
        // crossing by the same amount.
        samples.append(offset + amplitude * std::sin(2.0 * M_PI * frequency * i / rate + phase));
    }
    return samples;
}

// Windows of a sine of whole samples a period, each from a random start, with Gaussian noise; drawn
// from tables so that hundreds of windows stay cheap, and from a seed so that every run sees the same.
class noisy_windows {
public:
    // Fills wave_ with exactly one period and noise_ with 4096 Gaussian values once, so that
    // next() only adds table entries per sample instead of calling sin, log and cos. The same seed
    // always yields the same tables and the same sequence of windows.
    noisy_windows(int samples_per_period, double amplitude, double offset, double noise, quint32 seed)
        : random_(seed), wave_(samples_per_period), noise_(4096) {
        for (int i = 0; i < samples_per_period; ++i) {
            wave_[i] = offset + amplitude * std::sin(2.0 * M_PI * i / samples_per_period);
        }
        // The noise table uses its own generator, seeded from a value derived from seed, so its
        // draws stay apart from the sequence random_ uses for window starts and noise indices.
        QRandomGenerator table_random(seed ^ 0x5eedu);
        for (double& n : noise_) {  // Box-Muller
            // generateDouble() lies in [0, 1), so u lies in (0, 1] and log(u) stays finite; u = 1
            // yields a zero sample. The Box-Muller value has RMS 1, and multiplying by noise gives
            // that RMS.
            const double u = 1.0 - table_random.generateDouble();
            n = noise * std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * table_random.generateDouble());
        }
    }

    // The next window of count samples.
    const QJsonArray& next(int count) {
        // The buffer is rebuilt only when count changes; otherwise each sample is overwritten in
        // place. The returned reference points at this same buffer, so a caller must finish with
        // one window before asking for the next.
        if (samples_.size() != count) {
            samples_ = QJsonArray();
            for (int i = 0; i < count; ++i) {
                samples_.append(0.0);
            }
        }
        const qsizetype period = wave_.size();
        // Each window starts at a random phase in [0, period), so successive windows do not line
        // up on the same edge.
        qsizetype phase = random_.bounded(static_cast<int>(period));
        quint32 bits = 0;
        for (int i = 0; i < count; ++i) {
            // Each 32-bit draw serves two samples. An even i masks the low 12 bits and the next
            // odd i masks bits 16 to 27. Either way the index falls in 0 to 4095, inside the
            // 4096-entry table.
            bits = i % 2 == 0 ? random_.generate() : bits >> 16;  // two draws from one number
            samples_.replace(i, wave_[phase] + noise_[bits & 0xfffu]);
            // Wraps to 0 at the period's end, so the sine runs on without a seam across the window
            // and beyond one period.
            phase = phase + 1 == period ? 0 : phase + 1;
        }
        return samples_;
    }

private:
    // Draws each window's start phase and the noise-table indices, in that order per window.
    QRandomGenerator random_;
    // One period of offset + amplitude·sin, indexed by phase.
    std::vector<double> wave_;
    // 4096 precomputed Gaussian values of the requested RMS.
    std::vector<double> noise_;
    // Reused window buffer returned by reference from next().
    QJsonArray samples_;
};

// One draw of Gaussian noise of RMS 1 (Box-Muller).
double gaussian(QRandomGenerator& random) {
    // Same Box-Muller step as the noise table: 1 − generateDouble() keeps u in (0, 1], so log(u)
    // never sees zero.
    const double u = 1.0 - random.generateDouble();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * random.generateDouble());
}

// sine_window of amplitude 1 with Gaussian noise of the given RMS.
QJsonArray noisy_sine(double frequency, double rate, int count, double phase, double noise,
                      QRandomGenerator& random) {
    QJsonArray samples;
    for (int i = 0; i < count; ++i) {
        // With noise 0 the conditional skips gaussian(), so a clean row consumes no draws from the
        // generator.
        samples.append(std::sin(2.0 * M_PI * frequency * i / rate + phase) +
                       (noise > 0.0 ? noise * gaussian(random) : 0.0));
    }
    return samples;
}

// The estimate as the capture makes it: the trigger levels from the window's own extremes.
QJsonValue estimate_over_extremes(const QJsonArray& samples, double rate) {
    // An empty window gets levels 0 and 0. Otherwise both levels start at the first sample and
    // widen to the window's full swing.
    double minimum = samples.isEmpty() ? 0.0 : samples.at(0).toDouble();
    double maximum = minimum;
    for (const QJsonValue& v : samples) {
        minimum = std::min(minimum, v.toDouble());
        maximum = std::max(maximum, v.toDouble());
    }
    return comparison_calibration::estimate_frequency(samples, rate, minimum, maximum);
}

// Runs one function of the embedded default method on JSON arguments; the error text when it throws.
QJsonValue call_method(const QString& function, const QJsonValue& first, const QJsonObject& p,
                       QString* error) {
    // A fresh engine per call, so no script state carries over from one call to the next. The
    // resource script is evaluated before the function is looked up.
    QJSEngine engine;
    engine.evaluate(read_text(QStringLiteral(":/comparison_calibration/comparison_calibration_method.js")));
    // Looks up the named global function and calls it with the first argument (a window, or an
    // array of repeats) and the profile, both converted from JSON to script values.
    const QJSValue result =
        engine.globalObject().property(function).call({engine.toScriptValue(first), engine.toScriptValue(p)});
    // A thrown error comes back as an error value. Its message goes to *error, and a null
    // QJsonValue is returned, which toObject() turns into an empty object.
    if (result.isError()) {
        *error = result.property("message").toString();
        return {};
    }
    // Clearing on success lets a test reuse the same string after a failed call and still compare
    // it with an empty QString.
    error->clear();
    return engine.fromScriptValue<QJsonValue>(result);
}

// A profile and a window of the default method whose repeat gives 10 m/s² and 3 pC per m/s² at 160 Hz.
QJsonObject repeat_profile() {
    // 20 mV over a reference sensitivity of 2 mV per m/s² gives 10 m/s². Then 30 pC over 10 m/s²
    // gives 3 pC per m/s², and 3 times g_constant 10 gives 30 per g.
    return QJsonObject{{"ref_unit", "mV"},           {"dut_unit", "pC"}, {"ref_factor", 1}, {"dut_factor", 1},
                       {"reference_sensitivity", 2}, {"g_constant", 10}, {"frequency", 160}};
}
// Zero means make each AC value equal its RMS. The peaks of 30 and 45 are what the overload row's
// dut_peak_limit of 45 is set against.
QJsonObject repeat_capture() {
    return QJsonObject{{"ref_rms", 20},    {"ref_mean", 0},  {"dut_rms", 30}, {"dut_mean", 0},
                       {"frequency", 160}, {"ref_peak", 30}, {"dut_peak", 45}};
}

}  // namespace

// Each private slot is a Qt Test case, and a slot ending in _data supplies the rows for the slot
// of the same name. Cases that need the dock build a fresh bench, so no state passes between rows.
class tst_comparison_profile : public QObject {
    Q_OBJECT

private slots:
    // Blank text parses to null. A decimal comma reads as a point, and surrounding blanks are
    // trimmed. Text with a unit, or one that overflows to infinity, comes back as the unchanged
    // string rather than a number; validation later reports such a string as an invalid number.
    void form_numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("blank") << "  " << QJsonValue(QJsonValue::Null);
        QTest::newRow("decimal comma") << "0,5" << QJsonValue(0.5);
        QTest::newRow("blanks around") << " 8 " << QJsonValue(8.0);
        QTest::newRow("with a unit") << "8 с" << QJsonValue(QStringLiteral("8 с"));
        QTest::newRow("infinite") << "1e999" << QJsonValue(QStringLiteral("1e999"));
    }

    void form_numbers() {
        QFETCH(QString, text);
        QFETCH(QJsonValue, value);
        QCOMPARE(comparison_calibration::parse_form_number(text), value);
    }

    void units_and_labels() {
        using comparison_calibration::unit_kind;
        // Surrounding blanks and upper-case letters in the unit text still read as voltage with
        // factor 1.
        QCOMPARE(unit_kind(QStringLiteral(" МВ ")).quantity, QStringLiteral("voltage"));
        QCOMPARE(unit_kind(QStringLiteral(" МВ ")).factor, 1.0);
        // Charge in nC has factor 1000. A unit that is neither voltage nor charge, such as g, gets
        // an empty quantity and factor 0.
        QCOMPARE(unit_kind(QStringLiteral("nC")).factor, 1000.0);
        QCOMPARE(unit_kind(QStringLiteral("g")).quantity, QString());
        QCOMPARE(unit_kind(QStringLiteral("g")).factor, 0.0);
        // A known field key maps to its form label, and an unknown key comes back unchanged.
        QCOMPARE(comparison_calibration::field_label(QStringLiteral("sd_tolerance")),
                 QStringLiteral("Допуск относительного СКО (M−1), %"));
        QCOMPARE(comparison_calibration::field_label(QStringLiteral("rate")), QStringLiteral("rate"));
        QCOMPARE(comparison_calibration::form_fields().size(), 31);
        // Large values print rounded to whole digits. Small ones print in exponent form with seven
        // significant digits, and a value that is not a number prints as a dash.
        QCOMPARE(comparison_calibration::value_text(1234567.89), QStringLiteral("1234568"));
        QCOMPARE(comparison_calibration::value_text(0.000012345678), QStringLiteral("1.234568e-05"));
        QCOMPARE(comparison_calibration::value_text(QJsonValue(QStringLiteral("5"))), QStringLiteral("—"));
    }

    void channel_unit_factors() {
        // The default bench provides the channel at ref_path, which reports millivolts, and a
        // channel without a unit at ai4.
        fzm::data_model model;
        model.build_default_bench();
        auto* mv = qobject_cast<fzm::analog_data*>(model.node(ref_path));
        auto* bare = qobject_cast<fzm::analog_data*>(model.node(QStringLiteral("Vornix_VX-1001/ai4")));
        using comparison_calibration::unit_factor;
        // unit_factor gives the multiplier from the channel's unit to the requested one: mV to V
        // is 0.001. A different quantity (pC) or a null channel gives null.
        QCOMPARE(unit_factor(mv, QStringLiteral("V")), QJsonValue(0.001));
        QCOMPARE(unit_factor(mv, QStringLiteral("pC")), QJsonValue(QJsonValue::Null));
        QCOMPARE(unit_factor(nullptr, QStringLiteral("mV")), QJsonValue(QJsonValue::Null));
        // Once the channel reports volts, the factor to mV becomes 1000, and charge still gives
        // null.
        QVERIFY(mv->set(QStringLiteral("unit"), QStringLiteral("V")));
        QCOMPARE(unit_factor(mv, QStringLiteral("mV")), QJsonValue(1000.0));
        QCOMPARE(unit_factor(mv, QStringLiteral("nC")), QJsonValue(QJsonValue::Null));
        // A unit-less channel counts as millivolts only at sensitivity 0.001, gain 1 and scale 1.
        QVERIFY(bare->set(QStringLiteral("sensitivity"), 0.001));
        QCOMPARE(unit_factor(bare, QStringLiteral("V")), QJsonValue(0.001));
        // Gain 10 breaks the millivolt reading of a channel without a unit, so no factor to V is
        // offered any more.
        QVERIFY(bare->set(QStringLiteral("gain"), 10.0));
        QCOMPARE(unit_factor(bare, QStringLiteral("V")), QJsonValue(QJsonValue::Null));
    }

    void frequency_estimate() {
        using comparison_calibration::estimate_frequency;
        // The first rise is not counted (sample 0 is above the low level): four crossings, three periods.
        const QJsonArray s = sine(40, 4.5, 3.0, 7.0);
        // 40 samples a period at 4000 Hz is 100 Hz. The levels 4 and 10 sit inside the swing from
        // 4 to 10 of the sine with offset 7 and amplitude 3.
        QCOMPARE(estimate_frequency(s, 4000.0, 4.0, 10.0).toDouble(), 100.0);
        // Equal levels over a constant window allow no crossing. A single sample cannot hold two
        // edges, so both windows give null.
        QCOMPARE(estimate_frequency(QJsonArray{1, 1, 1}, 100.0, 1.0, 1.0), QJsonValue(QJsonValue::Null));
        QCOMPARE(estimate_frequency(QJsonArray{1}, 100.0, 0.0, 2.0), QJsonValue(QJsonValue::Null));
    }

    // Sines whose period is no whole number of samples, at the bench's rate.
    void frequency_estimate_between_samples_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("dropout");  // samples held at the mean from sample 1000 on
        // At 25600 Hz, 1 kHz is 25.6 samples a period, so 256 samples hold exactly 10 periods; 7
        // kHz is about 3.66 samples a period.
        QTest::newRow("1 kHz over 10 ms") << 1000.0 << 256 << 0;
        QTest::newRow("7 kHz, under four samples a period") << 7000.0 << 2560 << 0;
        // 30 held samples at 25.6 samples a period cover about 1.17 periods, starting at sample
        // 1000.
        QTest::newRow("1 kHz, a period lost in a dropout") << 1000.0 << 2560 << 30;
    }

    void frequency_estimate_between_samples() {
        QFETCH(double, frequency);
        QFETCH(int, samples);
        QFETCH(int, dropout);
        // Dropout 0 makes from equal to to, so no sample is held.
        const QJsonArray s = sampled_sine(frequency, 25600.0, samples, 1000, 1000 + dropout);
        // Takes the window's extremes as trigger levels, the same way estimate_over_extremes does.
        double minimum = s.at(0).toDouble();
        double maximum = minimum;
        for (const QJsonValue& v : s) {
            minimum = std::min(minimum, v.toDouble());
            maximum = std::max(maximum, v.toDouble());
        }
        const double estimate =
            comparison_calibration::estimate_frequency(s, 25600.0, minimum, maximum).toDouble();
        // The estimate must be within 0.05 % of the true frequency. The failure message prints the
        // estimate to three decimals.
        QVERIFY2(std::abs(estimate / frequency - 1.0) < 0.0005,
                 qPrintable(QString::number(estimate, 'f', 3)));
    }

    // Sines at the bench's rate and above: periods of a fractional number of samples, a signal far above
    // or below zero, and windows too short for two rising edges.
    void frequency_estimate_over_a_window_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("phase");
        QTest::addColumn<QJsonValue>("expected");  // null, or the frequency to 1e-5
        QTest::newRow("7 kHz") << 7000.0 << 25600.0 << 25600 << 1.0 << 0.0 << 0.0 << QJsonValue(7000.0);
        QTest::newRow("7777.7 Hz") << 7777.7 << 25600.0 << 25600 << 1.0 << 0.0 << 0.3 << QJsonValue(7777.7);
        // 25600 / 10000 is 2.56 samples a period, fewer than three.
        QTest::newRow("10 kHz, 2.56 samples a period")
            << 10000.0 << 25600.0 << 25600 << 1.0 << 0.0 << 1.0 << QJsonValue(10000.0);
        QTest::newRow("7 kHz over 0.1 s")
            << 7000.0 << 25600.0 << 2560 << 1.0 << 0.0 << 2.0 << QJsonValue(7000.0);
        // Twice the rate and twice the frequency: 5.12 samples a period over 1 s.
        QTest::newRow("10 kHz at 51.2 kHz")
            << 10000.0 << 51200.0 << 51200 << 1.0 << 0.0 << 0.5 << QJsonValue(10000.0);
        // An amplitude of 0.002 on an offset of 1000, so the levels sit close together compared
        // with the values themselves.
        QTest::newRow("160 Hz on a large offset")
            << 160.0 << 25600.0 << 25600 << 0.002 << 1000.0 << 0.7 << QJsonValue(160.0);
        QTest::newRow("7777.7 Hz below zero")
            << 7777.7 << 25600.0 << 25600 << 0.5 << -40.0 << 2.5 << QJsonValue(7777.7);
        // Two rising edges 40 samples apart: one period.
        QTest::newRow("two edges") << 100.0 << 4000.0 << 76 << 1.0 << 0.0 << -M_PI / 2 << QJsonValue(100.0);
        // 48 samples reach only the edge near sample 10, since the next one falls near sample 50,
        // so no period can be timed.
        QTest::newRow("one edge") << 100.0 << 4000.0 << 48 << 1.0 << 0.0 << -M_PI / 2
                                  << QJsonValue(QJsonValue::Null);
        // A phase of π/2 starts at the peak, and 20 samples are half a period of fall with no rise
        // at all.
        QTest::newRow("no edge: falling only")
            << 100.0 << 4000.0 << 20 << 1.0 << 0.0 << M_PI / 2 << QJsonValue(QJsonValue::Null);
    }

    void frequency_estimate_over_a_window() {
        QFETCH(double, frequency);
        QFETCH(double, rate);
        QFETCH(int, samples);
        QFETCH(double, amplitude);
        QFETCH(double, offset);
        QFETCH(double, phase);
        QFETCH(QJsonValue, expected);
        const QJsonValue estimate =
            estimate_over_extremes(sine_window(frequency, rate, samples, amplitude, offset, phase), rate);
        // Rows expecting null must give exactly null. Every other row must give a double within a
        // relative 1e-5.
        if (expected.isNull()) {
            QCOMPARE(estimate, expected);
            return;
        }
        QVERIFY2(estimate.isDouble(), "no estimate");
        QVERIFY2(std::abs(estimate.toDouble() / expected.toDouble() - 1.0) < 1e-5,
                 qPrintable(QString::number(estimate.toDouble(), 'f', 6)));
    }

    // Levels that the samples leave far behind: a sample of minus infinity counts at the minimum, so the
    // estimate stays a number (four samples a period: at two it would be half the rate, which the
    // estimate never reads; four periods, as over fewer a pulse must carry more of the swing than this
    // one's two thirds).
    void frequency_estimate_of_a_rise_from_minus_infinity() {
        QJsonArray s;
        // Every fourth sample is minus infinity and the rest are 1, so there are four samples a
        // period over 16 samples.
        for (int i = 0; i < 16; ++i) {
            s.append(i % 4 == 0 ? -std::numeric_limits<double>::infinity() : 1.0);
        }
        // The levels −1 and 1 are passed in directly, because the window's own extremes would
        // include minus infinity. 100 Hz over 4 samples a period is 25 Hz.
        QCOMPARE(comparison_calibration::estimate_frequency(s, 100.0, -1.0, 1.0), QJsonValue(25.0));
    }

    // A clean sine at the bench's rate with a few samples changed, so that the trigger fires off the sine's
    // own rising edges: a glitch (a sample at the bottom and the next at the top), a re-trigger (one
    // sample at the bottom just after an edge fired) or an edge taken away (its trough held at the mean).
    void frequency_estimate_leaves_out_a_glitch_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("phase");
        QTest::addColumn<QList<QPointF>>("changes");  // sample index, new value
        QTest::addColumn<double>("tolerance");
        // A glitch drops sample at to −1, the sine's bottom, and lifts the next sample to 1, its
        // top, so the trigger sees a sharp rise there.
        const auto glitch = [](int at) { return QList<QPointF>{{at + 0.0, -1.0}, {at + 1.0, 1.0}}; };
        // 4000 Hz at 25600 Hz is 6.4 samples a period, so 25600 samples hold 4000 periods and the
        // glitch sits among thousands of true edges.
        QTest::newRow("1 s, before the first edge") << 4000.0 << 25600 << 0.0 << glitch(3) << 1e-5;
        QTest::newRow("1 s, at the middle edge") << 4000.0 << 25600 << 0.0 << glitch(12797) << 1e-5;
        QTest::newRow("1 s, after the last edge") << 4000.0 << 25600 << 0.0 << glitch(25597) << 1e-5;
        // Too few periods for the grid to drift back onto the sine's own edges from the glitch.
        QTest::newRow("20 periods, at the middle edge") << 4000.0 << 128 << 0.0 << glitch(67) << 1e-4;
        // The last edge crosses the middle at 121.6 and fires at sample 122; the re-trigger lands 0.31
        // period later, off the grid.
        QTest::newRow("20 periods, a re-trigger just after the last edge")
            << 4000.0 << 128 << 0.0 << QList<QPointF>{{123.0, -1.0}} << 1e-4;
        // The last edge crosses the middle at 102.4 and fires at sample 104; the re-trigger at 105.56 lies
        // an eighth of a period off it, on the same grid point, where the nearer one counts.
        QTest::newRow("5 periods at 1 kHz, a re-trigger within a quarter period of the last edge")
            << 1000.0 << 128 << 0.0 << QList<QPointF>{{105.0, -1.0}} << 1e-4;
        // The sine crosses the middle rising at 6.4 k + 0.86; the trough before k = 16 (samples 101 to
        // 103) is held at the mean, so that edge never fires, and a glitch crosses the middle at 105.5,
        // 0.35 period after the lost edge: too far to take its place on the grid.
        QList<QPointF> lost{{101.0, 0.0}, {102.0, 0.0}, {103.0, 0.0}};
        // Samples 101 to 103 are held at 0, the mean, which removes that trough, and the glitch
        // goes at samples 105 and 106.
        lost.append(glitch(105));
        QTest::newRow("20 periods, a glitch 0.35 period off an edge that is missing")
            << 4000.0 << 128 << -2.0 * M_PI * 0.86 / 6.4 << lost << 1e-5;
    }

    void frequency_estimate_leaves_out_a_glitch() {
        QFETCH(double, frequency);
        QFETCH(int, samples);
        QFETCH(double, phase);
        QFETCH(QList<QPointF>, changes);
        QFETCH(double, tolerance);
        QJsonArray s = sine_window(frequency, 25600.0, samples, 1.0, 0.0, phase);
        for (const QPointF& change : changes) {
            // Each change's x is cast to a sample index and its y replaces that sample.
            s.replace(static_cast<int>(change.x()), change.y());
        }
        const QJsonValue estimate = estimate_over_extremes(s, 25600.0);
        // A null estimate reads as 0 and so fails as 100 % off.
        QVERIFY2(std::abs(estimate.toDouble() / frequency - 1.0) < tolerance,
                 qPrintable(QString::number(estimate.toDouble(), 'f', 6)));
    }

    // A slow sine under noise of a tenth of its amplitude, 1 s windows at the bench's rate: noise around
    // the mean while the sine falls now and then fires the trigger a second time near mid-period. Every
    // window must read within 1.5 %, as single periods' median did on such windows.
    void frequency_estimate_under_noise_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("10 Hz") << 10.0 << 1010u;
        QTest::newRow("20 Hz") << 20.0 << 2020u;
    }

    void frequency_estimate_under_noise() {
        QFETCH(double, frequency);
        QFETCH(quint32, seed);
        // 25600 / 10 gives 2560 samples a period, and 25600 / 20 gives 1280. Noise of RMS 0.3 is a
        // tenth of the amplitude of 3, around an offset of 0.5.
        noisy_windows windows(static_cast<int>(25600.0 / frequency), 3.0, 0.5, 0.3, seed);
        double worst = 0.0;
        int worst_window = -1;
        // 300 windows of 25600 samples, each 1 s at the bench's rate, from the seeded tables, so
        // every run checks the same windows.
        for (int window = 0; window < 300; ++window) {
            const QJsonValue estimate = estimate_over_extremes(windows.next(25600), 25600.0);
            const double error = std::abs(estimate.toDouble(0.0) / frequency - 1.0);
            // Written as a negation so that a NaN error still becomes the worst value, and a NaN
            // worst then fails the final check.
            if (!(error <= worst)) {
                worst = error;
                worst_window = window;
            }
        }
        QVERIFY2(worst < 0.015,
                 qPrintable(QStringLiteral("window %1 off by %2 %").arg(worst_window).arg(100.0 * worst)));
    }

    // Windows with no sine in them: the noise of sensors whose exciter is off, a DC level that toggles by
    // one step of the converter. No window may read as a frequency.
    void frequency_estimate_of_no_signal_data() {
        QTest::addColumn<bool>("dc");  // else white noise
        QTest::addColumn<int>("samples");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("white noise, 0.2 s") << false << 5120 << 11u;
        QTest::newRow("white noise, 1 s") << false << 25600 << 12u;
        QTest::newRow("white noise, 76 samples") << false << 76 << 13u;  // two edges of a 100 Hz row
        QTest::newRow("DC with ±1 LSB, 0.2 s") << true << 5120 << 14u;
        QTest::newRow("DC with ±1 LSB, 1 s") << true << 25600 << 15u;
    }

    void frequency_estimate_of_no_signal() {
        QFETCH(bool, dc);
        QFETCH(int, samples);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QStringList read;
        for (int window = 0; window < 100; ++window) {
            QJsonArray s;
            for (int i = 0; i < samples; ++i) {
                const double g = gaussian(random);
                // round(0.6·g) clamped to [−1, 1] gives only −1, 0 or 1, so the DC window moves
                // between 0.3 − 1e-4, 0.3 and 0.3 + 1e-4, one step either way.
                s.append(dc ? 0.3 + 1e-4 * std::clamp(std::round(0.6 * g), -1.0, 1.0) : g);
            }
            // Every window is read at 25600 Hz whatever its length.
            const QJsonValue estimate = estimate_over_extremes(s, 25600.0);
            if (!estimate.isNull()) {
                read.append(QString::number(estimate.toDouble(), 'f', 1));
            }
        }
        // The message lists every window that produced a frequency, to one decimal.
        QVERIFY2(read.isEmpty(), qPrintable(QStringLiteral("%1 of 100 windows read: %2 Hz")
                                                .arg(read.size())
                                                .arg(read.join(QStringLiteral(", ")))));
    }

    // Sines near the Nyquist frequency, each over a sweep of 48 phases. Below the highest frequency a run
    // may name (0.4 of the rate) every phase reads within the tolerance; above 0.42 of the rate none reads
    // (it read 6-24 % off there, and half the rate or more).
    void frequency_estimate_near_nyquist_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("noise");      // RMS, of an amplitude of 1
        QTest::addColumn<double>("tolerance");  // 0: no phase reads
        // 10239.9 Hz sits just under 0.4 × 25600 = 10240 Hz, the lowest frequency of the band that
        // validation refuses.
        QTest::newRow("just below the band, 1 s") << 10239.9 << 25600.0 << 25600 << 0.0 << 1e-5;
        QTest::newRow("just below the band, 0.2 s, noise 10 %") << 10239.9 << 25600.0 << 5120 << 0.1 << 1e-4;
        QTest::newRow("just below the band, 128 samples") << 10239.9 << 25600.0 << 128 << 0.0 << 1e-3;
        // Here now and then the trigger catches every second period only.
        QTest::newRow("just below the band, 16 samples, noise 10 %")
            << 10239.9 << 25600.0 << 16 << 0.1 << 5e-2;
        QTest::newRow("just below the band at 51.2 kHz, 256 samples, noise 10 %")
            << 20479.9 << 51200.0 << 256 << 0.1 << 3e-3;
        // 11008 / 12800 = 0.86 of Nyquist, above the 0.42 of the rate beyond which no phase may
        // read.
        QTest::newRow("0.86 of Nyquist, 1 s") << 11008.0 << 25600.0 << 25600 << 0.0 << 0.0;
        QTest::newRow("0.9 of Nyquist, 0.2 s, noise 10 %") << 11520.0 << 25600.0 << 5120 << 0.1 << 0.0;
        QTest::newRow("0.99 of Nyquist, 1 s") << 12672.0 << 25600.0 << 25600 << 0.0 << 0.0;
        QTest::newRow("1 Hz below Nyquist, 1 s") << 12799.0 << 25600.0 << 25600 << 0.0 << 0.0;
        QTest::newRow("at Nyquist, 0.2 s") << 12800.0 << 25600.0 << 5120 << 0.0 << 0.0;
    }

    void frequency_estimate_near_nyquist() {
        QFETCH(double, frequency);
        QFETCH(double, rate);
        QFETCH(int, samples);
        QFETCH(double, noise);
        QFETCH(double, tolerance);
        // The generator is seeded from the truncated frequency, so each row draws the same noise
        // on every run.
        QRandomGenerator random(static_cast<quint32>(frequency));
        QStringList wrong;
        // 48 phases 2π/48 apart move the sine across the sample grid.
        for (int step = 0; step < 48; ++step) {
            const QJsonValue estimate = estimate_over_extremes(
                noisy_sine(frequency, rate, samples, 2.0 * M_PI * step / 48.0, noise, random), rate);
            // A row with tolerance 0 requires null at every phase. Other rows require a relative
            // error under the tolerance, with null reading as 0.
            const bool right = tolerance > 0.0
                                   ? std::abs(estimate.toDouble(0.0) / frequency - 1.0) < tolerance
                                   : estimate.isNull();
            if (!right) {
                // Each failing phase is listed with its estimate to three decimals, or "none" when
                // null.
                wrong.append(QStringLiteral("phase %1/48: %2")
                                 .arg(step)
                                 .arg(estimate.isDouble() ? QString::number(estimate.toDouble(), 'f', 3)
                                                          : QStringLiteral("none")));
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // A clean sine whose amplitude steps at mid-window, as when the generator's amplitude changes during a
    // window, over a sweep of 16 phases: every phase reads within 0.1 %.
    void frequency_estimate_across_an_amplitude_step_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("factor");  // of the amplitude from mid-window on
        QTest::newRow("10 Hz, 1 s, down to 0.3") << 10.0 << 25600 << 0.3;
        QTest::newRow("50 Hz, 1 s, down to 0.3") << 50.0 << 25600 << 0.3;
        QTest::newRow("160 Hz, 0.2 s, down to 0.3") << 160.0 << 5120 << 0.3;
        QTest::newRow("160 Hz, 0.2 s, up from 0.3") << 160.0 << 5120 << 1.0 / 0.3;
    }

    void frequency_estimate_across_an_amplitude_step() {
        QFETCH(double, frequency);
        QFETCH(int, samples);
        QFETCH(double, factor);
        double worst = 0.0;
        for (int step = 0; step < 16; ++step) {
            QJsonArray s = sine_window(frequency, 25600.0, samples, 1.0, 0.0, 2.0 * M_PI * step / 16.0);
            // From samples / 2 on, every sample is scaled by factor. 1 / 0.3 is about 3.33, so the
            // last row steps up instead of down.
            for (int i = samples / 2; i < samples; ++i) {
                s.replace(i, factor * s.at(i).toDouble());
            }
            const QJsonValue estimate = estimate_over_extremes(s, 25600.0);
            // A null estimate reads as 0, and the worst error over the 16 phases is kept.
            worst = std::max(worst, std::abs(estimate.toDouble(0.0) / frequency - 1.0));
        }
        QVERIFY2(worst < 0.001, qPrintable(QStringLiteral("off by %1 %").arg(100.0 * worst)));
    }

    void calibration_swaps_the_sides() {
        bench b;
        // fill_form sets up a calibration on the bench.
        b.fill_form();
        // After completion the sides are exchanged: the channel at dut_path becomes REF in pC and
        // the one at ref_path becomes DUT in mV. The device id sits only on the DUT side, and the
        // serial number stays empty with no nominal sensitivity.
        const QJsonObject p = b.dock->complete_profile(b.dock->profile_from_form());
        QCOMPARE(p.value("ref").toString(), dut_path);
        QCOMPARE(p.value("dut").toString(), ref_path);
        QCOMPARE(p.value("ref_unit").toString(), QStringLiteral("pC"));
        QCOMPARE(p.value("dut_unit").toString(), QStringLiteral("mV"));
        QCOMPARE(p.value("ref_source_unit").toString(), QStringLiteral("pC"));
        QCOMPARE(p.value("dut_device_id").toString(), QStringLiteral("VX-1001"));
        QVERIFY(!p.contains("ref_device_id"));
        QCOMPARE(p.value("sensor_model").toString(), QStringLiteral("Встроенный датчик"));
        QCOMPARE(p.value("serial_number").toString(), QString());
        QVERIFY(p.value("nominal_sensitivity").isNull());
        QCOMPARE(p.value("comparison_operation").toString(), QStringLiteral("calibration"));
    }

    void measurement_uses_a_matching_stand_point() {
        bench b;
        // With a stand point installed, a completed measurement profile takes its reference
        // sensitivity of 10 and generator amplitude of 1000 from that point.
        b.install_stand_point();
        QJsonObject p = b.dock->complete_profile(b.dock->profile_from_form());
        QCOMPARE(p.value("reference_sensitivity").toDouble(), 10.0);
        QCOMPARE(p.value("generator_amplitude").toDouble(), 1000.0);
        QCOMPARE(p.value("ref").toString(), ref_path);

        // Another frequency, or changed channel settings, need a new calibration.
        b.edit("frequency")->setText(QStringLiteral("170"));
        QVERIFY(
            b.dock->complete_profile(b.dock->profile_from_form()).value("reference_sensitivity").isNull());
        b.edit("frequency")->setText(QStringLiteral("160"));
        // Setting the frequency back to 160 alone would match again. Changing the REF channel's
        // sensitivity to 11 is what makes the point stop matching here.
        QVERIFY(b.model.node(ref_path)->set(QStringLiteral("sensitivity"), 11.0));
        p = b.dock->complete_profile(b.dock->profile_from_form());
        QVERIFY(p.value("reference_sensitivity").isNull());
        // With the second argument true, a profile without a reference sensitivity is refused with
        // this message.
        QCOMPARE(b.dock->validate_profile(p, true),
                 QStringLiteral(
                     "Сначала откалибруйте встроенный датчик для выбранного канала, генератора и частоты."));
    }

    void form_profile_defaults() {
        bench b;
        // A fresh bench's form gives these defaults: no duration, pause 0, one repeat, a 0.2 s
        // monitor window, a 5 s capture timeout, g 9.807, no generator and a limit of 0 until one
        // is chosen.
        const QJsonObject p = b.dock->profile_from_form();
        QVERIFY(p.value("duration").isNull());
        QCOMPARE(p.value("pause").toDouble(), 0.0);
        QCOMPARE(p.value("repeats").toDouble(), 1.0);
        QCOMPARE(p.value("monitor_time").toDouble(), 0.2);
        QCOMPARE(p.value("capture_timeout").toDouble(), 5.0);
        QCOMPARE(p.value("g_constant").toDouble(), 9.807);
        QCOMPARE(p.value("generator").toString(), QString());
        QCOMPARE(p.value("generator_limit").toDouble(), 0.0);
        QVERIFY(p.value("ref_factor").isNull());
        b.use_generator();
        // Choosing a generator raises the limit from 0 to 1000.
        QCOMPARE(b.dock->profile_from_form().value("generator_limit").toDouble(), 1000.0);
    }

    void validation_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("problem");
        // Each row applies its changes to a profile that passes as is. An empty problem means the
        // profile must pass.
        auto row = [](const char* name, const QJsonObject& changes, const QString& problem) {
            QTest::newRow(name) << changes << problem;
        };
        row("passes", {}, QString());
        row("same channel", {{"dut", dut_path}}, "Выберите разные существующие каналы REF и DUT");
        row("no channel", {{"ref", ""}}, "Выберите разные существующие каналы REF и DUT");
        row("another device type", {{"ref", "P307_26001"}}, "Выберите разные существующие каналы REF и DUT");
        // At 25600 Hz, 0.0003 s is 7.68 samples, under the minimum of 10.
        row("monitor window too short", {{"monitor_time", 0.0003}},
            "Окно текущих значений должно содержать от 10 до 2 000 000 отсчётов");
        row("lower-case unit", {{"ref_unit", "mv"}}, "Укажите физические единицы REF/DUT");
        row("number typed with its unit", {{"stabilization", "8 с"}},
            "Время стабилизации, с: некорректное число");
        // The marker string deletes the key instead of setting it, so this row tests a missing
        // pause rather than a bad one.
        row("missing pause", {{"pause", "<removed>"}}, "Пауза между повторами, с: некорректное число");
        row("no unit factor", {{"dut_factor", QJsonValue(QJsonValue::Null)}},
            "Датчик: проверьте единицу выхода и единицы выбранного канала в настройках платы");
        row("zero repeats", {{"repeats", 0}}, "Количество повторов: задайте положительное число");
        row("fractional repeats", {{"repeats", 2.5}}, "Количество повторов должно быть целым от 1 до 100000");
        row("negative pause", {{"pause", -1}}, "Пауза между повторами, с: задайте неотрицательное число");
        row("long stabilisation", {{"stabilization", 86401}},
            "Время стабилизации, с: значение не должно превышать 86400 с");
        // 100 s at 25600 Hz is 2 560 000 samples, above 2 000 000.
        row("record too long", {{"duration", 100}},
            "Одна запись должна содержать от 10 до 2 000 000 отсчётов");
        row("Nyquist", {{"frequency", 12800}},
            "Частота должна быть положительной, ниже Найквиста, запись — не короче двух периодов");
        // 10240 Hz is 0.4 of the 25600 Hz rate, the start of the refused band below Nyquist at
        // 12800 Hz.
        row("the band below Nyquist", {{"frequency", 10240}},
            "Частоты от 10240 Гц до Найквиста (12800 Гц) по записи не измеряются: задайте частоту ниже "
            "10240 Гц");
        row("just below the band", {{"frequency", 10239.9}}, QString());
        // 1 Hz over 1.5 s is 1.5 periods, under the two that are needed.
        row("short record", {{"frequency", 1}, {"duration", 1.5}},
            "Частота должна быть положительной, ниже Найквиста, запись — не короче двух периодов");
        row("no frequency, no generator", {{"frequency", QJsonValue(QJsonValue::Null)}}, QString());
        row("frequency tolerance without frequency",
            {{"frequency", QJsonValue(QJsonValue::Null)}, {"frequency_tolerance", 1}},
            "Для управления ЦАП или допуска частоты задайте частоту");
        row("negative tolerance", {{"repeat_tolerance", -1}},
            "Допуск максимального отклонения повтора, %: допуск должен быть неотрицательным");
        row("zero target", {{"acceleration_target", 0}},
            "Целевое ускорение RMS, м/с²: значение должно быть положительным");
        row("S tolerance without nominal", {{"sensitivity_tolerance", 1}},
            "Для допуска S задайте номинальную чувствительность");
        // The slot fixes repeats at 1, so an SD tolerance cannot be assessed.
        row("SD tolerance with one repeat", {{"sd_tolerance", 1}},
            "Для оценки СКО нужны минимум два повтора");
        row("blank directory", {{"directory", "  "}}, "Выберите каталог исходных записей");
        row("generator amplitude fraction", {{"manage_generator", true}, {"generator_amplitude", 10.5}},
            "Амплитуда ЦАП: целое число мВ, больше 0 и не выше аппаратного/пользовательского предела");
        // use_generator sets the limit to 1000 mV, so 1001 mV is past it, and 10.5 mV above is not
        // a whole number.
        row("generator amplitude above the limit",
            {{"manage_generator", true}, {"generator_amplitude", 1001}},
            "Амплитуда ЦАП: целое число мВ, больше 0 и не выше аппаратного/пользовательского предела");
        // 2.25 Hz falls between steps of 0.1 Hz, while 2.2 Hz lies on one.
        row("generator frequency off the grid", {{"manage_generator", true}, {"frequency", 2.25}},
            "Частота ЦАП: 0.1–100000 Гц с шагом 0.1 Гц");
        row("generator frequency on the grid", {{"manage_generator", true}, {"frequency", 2.2}}, QString());
    }

    void validation() {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, problem);
        bench b;
        // The base profile has a generator, 160 Hz and 1000 mV. Duration 1.5 s and one repeat are
        // set after completion, so every row starts from these same values.
        b.fill_form();
        b.use_generator();
        b.edit("frequency")->setText(QStringLiteral("160"));
        b.edit("generator_amplitude")->setText(QStringLiteral("1000"));
        QJsonObject p = b.dock->complete_profile(b.dock->profile_from_form());
        p["duration"] = 1.5;
        p["repeats"] = 1;
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            // Values are compared with the marker string, and a match removes the key instead of
            // storing the marker.
            if (it.value() == QJsonValue(QStringLiteral("<removed>"))) {
                p.remove(it.key());
            } else {
                p[it.key()] = it.value();
            }
        }
        QCOMPARE(b.dock->validate_profile(p, true), problem);
    }

    void channel_checks_need_a_running_unit() {
        bench b;
        b.fill_form();
        const QJsonObject p = b.dock->complete_profile(b.dock->profile_from_form());
        // With false as the second argument the channel checks run against the live unit. They
        // pass while it runs and report it as not running once it is stopped.
        QCOMPARE(b.dock->validate_profile(p, false), QString());
        b.unit()->stop();
        QCOMPARE(b.dock->validate_profile(p, false), QStringLiteral("Vornix не запущен"));
    }

    void current_values_data() {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QJsonObject>("capture");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<QStringList>("problems");
        // REF in mV and DUT in pC, both with factor 1, a reference sensitivity of 2 and g of 10,
        // in calibration mode.
        const QJsonObject base{{"ref_unit", "mV"},
                               {"dut_unit", "pC"},
                               {"ref_factor", 1},
                               {"dut_factor", 1},
                               {"reference_sensitivity", 2},
                               {"g_constant", 10},
                               {"comparison_operation", "calibration"}};
        // Zero means make AC equal RMS: 20 / 2 gives 10 m/s², 30 / 10 gives 3, and 3 × 10 gives
        // 30.
        const QJsonObject window{
            {"ref_rms", 20}, {"ref_mean", 0}, {"dut_rms", 30}, {"dut_mean", 0}, {"frequency", 160}};
        QTest::newRow("plain") << base << window
                               << QJsonObject{{"ref_rms", 20},    {"dut_rms", 30},       {"acceleration", 10},
                                              {"sensitivity", 3}, {"sensitivity_g", 30}, {"frequency", 160}}
                               << QStringList();
        QJsonObject volts = base;
        volts["ref_unit"] = "V";
        QJsonObject ac = window;
        // An RMS of 0.5 V over a mean of 0.3 V leaves an AC part of sqrt(0.25 − 0.09) = 0.4 V,
        // shown as 400 mV.
        ac["ref_rms"] = 0.5;
        ac["ref_mean"] = 0.3;
        QTest::newRow("volts with a mean")
            << volts << ac << QJsonObject{{"ref_rms", 400}, {"ref_unit", "мВ"}} << QStringList();
        // A reference in nC has its sensitivity in nC per m/s^2 too: both go to pC.
        QJsonObject nano = base;
        nano["ref_unit"] = "nC";
        // 0.4 nC is 400 pC, and a reference of 2 nC is 2000 pC per m/s². So 400 / 2000 = 0.2 m/s²,
        // and 30 / 0.2 = 150.
        QTest::newRow("nanocoulombs with a mean")
            << nano << ac << QJsonObject{{"ref_rms", 400}, {"acceleration", 0.2}, {"sensitivity", 150}}
            << QStringList();
        QJsonObject no_factor = base;
        no_factor["dut_factor"] = 0;
        // A DUT factor of 0 leaves DUT RMS and sensitivity null and reports one problem, with REF
        // figures unaffected.
        QTest::newRow("DUT factor 0")
            << no_factor << window
            << QJsonObject{{"dut_rms", QJsonValue::Null}, {"sensitivity", QJsonValue::Null}}
            << QStringList{"DUT: проверьте единицы и коэффициент пересчёта"};
        QJsonObject no_reference = base;
        no_reference["reference_sensitivity"] = QJsonValue::Null;
        QTest::newRow("calibration without reference")
            << no_reference << window << QJsonObject{{"acceleration", QJsonValue::Null}}
            << QStringList{"Задайте чувствительность внешнего эталона"};
        // The same profile without a reference is reused in measurement mode. The window's
        // dut_frequency of 159 is the frequency shown.
        no_reference["comparison_operation"] = "measurement";
        QJsonObject dut_frequency = window;
        dut_frequency["dut_frequency"] = 159;
        QTest::newRow("measurement without point")
            << no_reference << dut_frequency << QJsonObject{{"frequency", 159}}
            << QStringList{"Для ускорения и чувствительности требуется калибровка встроенного датчика"};
        QJsonObject flat = window;
        // A mean equal to the RMS leaves no AC part, so acceleration reads 0 and sensitivity is
        // null. With no frequency either, two problems come in this order.
        flat["ref_mean"] = 20;
        flat.remove("frequency");
        QTest::newRow("no AC on REF")
            << base << flat << QJsonObject{{"acceleration", 0}, {"sensitivity", QJsonValue::Null}}
            << QStringList{"Частота: период сигнала не определён",
                           "Нет переменного сигнала эталона для расчёта чувствительности"};
        QJsonObject mixed = window;
        // A mean of 20.001 above an RMS of 20 cannot come from one window, so REF RMS is null.
        mixed["ref_mean"] = 20.001;
        QTest::newRow("RMS below the mean") << base << mixed << QJsonObject{{"ref_rms", QJsonValue::Null}}
                                            << QStringList{"REF: некорректные данные окна"};
    }

    void current_values() {
        QFETCH(QJsonObject, profile);
        QFETCH(QJsonObject, capture);
        QFETCH(QJsonObject, expected);
        QFETCH(QStringList, problems);
        // current_values is called on the class, without a dock, and returns values together with
        // a list of problems.
        const auto r = comparison_calibration::dock::current_values(capture, profile);
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            // Doubles must agree within 1e-9, and nulls or strings must match exactly.
            if (it.value().isDouble()) {
                QVERIFY2(std::abs(r.values.value(it.key()).toDouble() - it.value().toDouble()) < 1e-9,
                         qPrintable(it.key()));
            } else {
                QCOMPARE(r.values.value(it.key()), it.value());
            }
        }
        // No row sets a bias voltage, and every row must leave it null.
        QVERIFY(r.values.value("bias_voltage").isNull());
        QCOMPARE(r.problems, problems);
    }

    void default_method_repeat() {
        const QJsonObject p{{"ref_unit", "mV"}, {"dut_unit", "pC"},           {"ref_factor", 1},
                            {"dut_factor", 1},  {"reference_sensitivity", 2}, {"g_constant", 10},
                            {"frequency", 160}};
        const QJsonObject capture{{"ref_rms", 20},    {"ref_mean", 0},  {"dut_rms", 30}, {"dut_mean", 0},
                                  {"frequency", 160}, {"ref_peak", 30}, {"dut_peak", 45}};
        QString error;
        QJsonObject r = call_method("comparison_calibration_method", capture, p, &error).toObject();
        QCOMPARE(error, QString());
        QCOMPARE(r.value("acceleration").toDouble(), 10.0);
        QCOMPARE(r.value("sensitivity").toDouble(), 3.0);
        QCOMPARE(r.value("sensitivity_g").toDouble(), 30.0);
        // Units come back as Cyrillic display labels. Without any tolerance the status is "not
        // assessed".
        QCOMPARE(r.value("ref_unit").toString(), QStringLiteral("мВ"));
        QCOMPARE(r.value("dut_unit").toString(), QStringLiteral("пКл"));
        QCOMPARE(r.value("status").toString(), QStringLiteral("Соответствие не оценено"));
        QVERIFY(r.value("bias_voltage").isNull());

        // The same in volts.
        QJsonObject volts = p;
        volts["ref_unit"] = "V";
        // 0.002 V per m/s² is 2 mV and 0.02 V is 20 mV, so the result is 3 again, up to rounding.
        volts["reference_sensitivity"] = 0.002;
        QJsonObject small = capture;
        small["ref_rms"] = 0.02;
        r = call_method("comparison_calibration_method", small, volts, &error).toObject();
        QVERIFY(std::abs(r.value("sensitivity").toDouble() - 3.0) < 1e-12);

        QJsonObject checked = p;
        checked["frequency_tolerance"] = 1;
        // A nominal of 150 Hz against a measured 160 Hz is about 6.7 % off, beyond the 1 %
        // tolerance, so the status fails.
        checked["frequency"] = 150;
        r = call_method("comparison_calibration_method", capture, checked, &error).toObject();
        QCOMPARE(r.value("status").toString(), QStringLiteral("Не соответствует"));
    }

    // Each side's scale is its own factor times its unit's; the reference sensitivity takes the REF unit's
    // factor alone. Worked by hand: V, factor 2 and nC, factor 5: AC sqrt(0.05^2 - 0.03^2) = 0.04 V gives
    // 80 mV, sqrt(0.013^2 - 0.005^2) = 0.012 nC gives 60 pC, 0.004 V per m/s^2 is 4 mV, so 20 m/s^2 and
    // 3 pC/(m/s^2).
    void default_method_scales_each_side_data() {
        QTest::addColumn<QJsonObject>("profile");
        QTest::addColumn<QJsonObject>("capture");
        QTest::addColumn<QJsonObject>("expected");
        // DC parts: 0.03 V × 2 is 60 mV and 0.005 nC × 5 is 25 pC. 3 × 9.81 gives 29.43 per g.
        QTest::newRow("volts and nanocoulombs")
            << QJsonObject{{"ref_unit", "V"},
                           {"dut_unit", "nC"},
                           {"ref_factor", 2},
                           {"dut_factor", 5},
                           {"reference_sensitivity", 0.004},
                           {"g_constant", 9.81},
                           {"frequency", 160}}
            << QJsonObject{{"ref_rms", 0.05},  {"ref_mean", 0.03}, {"dut_rms", 0.013}, {"dut_mean", 0.005},
                           {"frequency", 160}, {"ref_peak", 1},    {"dut_peak", 1}}
            << QJsonObject{{"ref_rms", 80},    {"dut_rms", 60},          {"acceleration", 20},
                           {"sensitivity", 3}, {"sensitivity_g", 29.43}, {"ref_dc", 60},
                           {"dut_dc", 25}};
        // mV, factor 0.5: AC 40 gives 20 mV; pC, factor 4: AC 8 gives 32 pC; 20 / 2 = 10 m/s^2.
        QTest::newRow("millivolts and picocoulombs")
            << QJsonObject{{"ref_unit", "mV"}, {"dut_unit", "pC"},           {"ref_factor", 0.5},
                           {"dut_factor", 4},  {"reference_sensitivity", 2}, {"g_constant", 9.807},
                           {"frequency", 80}}
            << QJsonObject{{"ref_rms", 50},   {"ref_mean", 30}, {"dut_rms", 10}, {"dut_mean", 6},
                           {"frequency", 80}, {"ref_peak", 1},  {"dut_peak", 1}}
            << QJsonObject{{"ref_rms", 20},
                           {"dut_rms", 32},
                           {"acceleration", 10},
                           {"sensitivity", 3.2},
                           {"sensitivity_g", 31.3824},
                           {"ref_dc", 15},
                           {"dut_dc", 24}};
    }
    void default_method_scales_each_side() {
        QFETCH(QJsonObject, profile);
        QFETCH(QJsonObject, capture);
        QFETCH(QJsonObject, expected);
        QString error;
        const QJsonObject r =
            call_method("comparison_calibration_method", capture, profile, &error).toObject();
        QCOMPARE(error, QString());
        // Every expected key must match within 1e-9, and the failure message gives the actual
        // value to 17 digits.
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            QVERIFY2(std::abs(r.value(it.key()).toDouble() - it.value().toDouble()) < 1e-9,
                     qPrintable(it.key() + ": " + QString::number(r.value(it.key()).toDouble(), 'g', 17)));
        }
        // The live values of the dock show the same figures.
        QJsonObject live = profile;
        live["comparison_operation"] = "calibration";
        const auto shown = comparison_calibration::dock::current_values(capture, live);
        QCOMPARE(shown.problems, QStringList());
        // Only the keys shared by both paths are compared. The DC parts are checked against the
        // script alone.
        for (const char* key : {"ref_rms", "dut_rms", "acceleration", "sensitivity", "sensitivity_g"}) {
            QVERIFY2(std::abs(shown.values.value(QLatin1String(key)).toDouble() -
                              expected.value(QLatin1String(key)).toDouble()) < 1e-9,
                     key);
        }
    }

    void default_method_failures_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("error");
        QTest::newRow("unit") << QJsonObject{{"ref_unit", "g"}} << "Выберите физические единицы REF и DUT";
        QTest::newRow("factor") << QJsonObject{{"dut_factor", 0}}
                                << "Коэффициент DUT: требуется положительное число";
        QTest::newRow("mixed windows")
            << QJsonObject{{"ref_mean", 20.0001}} << "RMS и среднее относятся к разным окнам";
        // A mean equal to the RMS leaves a zero AC part.
        QTest::newRow("no AC") << QJsonObject{{"ref_mean", 20}}
                               << "Сигнал REF: требуется положительное число";
        // A window whose period the estimate could not time, and one whose frequency is no frequency.
        QTest::newRow("no frequency")
            << QJsonObject{{"frequency", QJsonValue::Null}}
            << "Частота: период сигнала не определён (сигнал слабый, зашумлённый или нестабильный)";
        QTest::newRow("negative frequency")
            << QJsonObject{{"frequency", -160}} << "Измеренная частота: требуется положительное число";
        // A limit of 45 equal to the capture's DUT peak of 45 counts as reached.
        QTest::newRow("overload") << QJsonObject{{"dut_peak_limit", 45}}
                                  << "Перегрузка DUT: достигнут заданный предел канала";
        QTest::newRow("bad tolerance")
            << QJsonObject{{"frequency_tolerance", -1}} << "Некорректный допуск Частота, %";
    }

    void default_method_failures() {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, error);
        QJsonObject p = repeat_profile();
        QJsonObject capture = repeat_capture();
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            (capture.contains(it.key()) ? capture : p)[it.key()] = it.value();
        }
        QString thrown;
        // Only the thrown message is checked, and the result is ignored.
        call_method("comparison_calibration_method", capture, p, &thrown);
        QCOMPARE(thrown, error);
    }

    // The checks of a repeat and of the series summary: each one's figure, and its verdict at its limit
    // (a check passes up to and including the limit) and just past it.
    void default_method_checks_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QJsonValue>("first");     // the window, or the repeats of the series
        QTest::addColumn<QJsonObject>("changes");  // to the profile
        QTest::addColumn<QString>("check");
        QTest::addColumn<double>("actual");
        QTest::addColumn<bool>("passed");

        QJsonObject at_202 = repeat_capture();
        // 202 Hz against a nominal of 200 Hz is exactly 1 %, at the limit.
        at_202["frequency"] = 202;
        QTest::newRow("frequency at its tolerance")
            << "comparison_calibration_method" << QJsonValue(at_202)
            << QJsonObject{{"frequency", 200}, {"frequency_tolerance", 1}} << "Частота, %" << 1.0 << true;
        QJsonObject past = repeat_capture();
        // 202.002 Hz is 1.001 % off, just past a limit of 1 %.
        past["frequency"] = 202.002;
        QTest::newRow("frequency just past its tolerance")
            << "comparison_calibration_method" << QJsonValue(past)
            << QJsonObject{{"frequency", 200}, {"frequency_tolerance", 1}} << "Частота, %" << 1.001 << false;
        // 10 m/s² against a target of 8 is 25 % off, which passes at 25 and fails at 24.99.
        QTest::newRow("acceleration at its tolerance")
            << "comparison_calibration_method" << QJsonValue(repeat_capture())
            << QJsonObject{{"acceleration_target", 8}, {"acceleration_tolerance", 25}} << "Ускорение, %"
            << 25.0 << true;
        QTest::newRow("acceleration just past its tolerance")
            << "comparison_calibration_method" << QJsonValue(repeat_capture())
            << QJsonObject{{"acceleration_target", 8}, {"acceleration_tolerance", 24.99}} << "Ускорение, %"
            << 25.0 << false;
        // The mean sensitivity is 2, and against a nominal of 2.5 that gives (2 − 2.5) / 2.5 = −20
        // %.
        const QJsonArray repeats{QJsonObject{{"sensitivity", 1}}, QJsonObject{{"sensitivity", 2}},
                                 QJsonObject{{"sensitivity", 3}}};
        QTest::newRow("nominal sensitivity at its tolerance")
            << "comparison_calibration_statistics" << QJsonValue(repeats)
            << QJsonObject{{"nominal_sensitivity", 2.5}, {"sensitivity_tolerance", 20}}
            << "Чувствительность, %" << -20.0 << true;
        QTest::newRow("nominal sensitivity just past its tolerance")
            << "comparison_calibration_statistics" << QJsonValue(repeats)
            << QJsonObject{{"nominal_sensitivity", 2.5}, {"sensitivity_tolerance", 19.99}}
            << "Чувствительность, %" << -20.0 << false;
    }

    void default_method_checks() {
        QFETCH(QString, function);
        QFETCH(QJsonValue, first);
        QFETCH(QJsonObject, changes);
        QFETCH(QString, check);
        QFETCH(double, actual);
        QFETCH(bool, passed);
        QJsonObject p = repeat_profile();
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            p[it.key()] = it.value();
        }
        QString error;
        const QJsonObject r = call_method(function, first, p, &error).toObject();
        QCOMPARE(error, QString());
        const QJsonArray checks = r.value("checks").toArray();
        // Each row sets exactly one tolerance, so exactly one check is expected.
        QCOMPARE(checks.size(), 1);
        const QJsonObject c = checks.at(0).toObject();
        QCOMPARE(c.value("name").toString(), check);
        QCOMPARE(c.value("actual").toDouble(), actual);
        QCOMPARE(c.value("passed").toBool(), passed);
        QCOMPARE(r.value("status").toString(),
                 passed ? QStringLiteral("Соответствует") : QStringLiteral("Не соответствует"));
        if (function == QStringLiteral("comparison_calibration_statistics")) {
            // The statistics also report the nominal deviation, equal to the check's figure.
            QCOMPARE(r.value("nominal_deviation").toDouble(), actual);
        }
    }

    void default_statistics() {
        QString error;
        const QJsonArray repeats{QJsonObject{{"sensitivity", 1}}, QJsonObject{{"sensitivity", 2}},
                                 QJsonObject{{"sensitivity", 3}}};
        // For 1, 2 and 3 the mean is 2 and the SD over n − 1 is sqrt((1 + 0 + 1) / 2) = 1, which
        // is 50 % of the mean. The largest deviation is 50 %, and a relative SD of 50 % is within
        // the 60 % tolerance.
        QJsonObject s = call_method("comparison_calibration_statistics", repeats,
                                    QJsonObject{{"sd_tolerance", 60}}, &error)
                            .toObject();
        QCOMPARE(error, QString());
        QCOMPARE(s.value("count").toInt(), 3);
        QCOMPARE(s.value("mean").toDouble(), 2.0);
        QCOMPARE(s.value("sd").toDouble(), 1.0);
        QCOMPARE(s.value("relative_sd").toDouble(), 50.0);
        QCOMPARE(s.value("deviations").toArray(), (QJsonArray{-50.0, 0.0, 50.0}));
        QCOMPARE(s.value("maximum_deviation").toDouble(), 50.0);
        QVERIFY(s.value("nominal_deviation").isNull());
        QCOMPARE(s.value("status").toString(), QStringLiteral("Соответствует"));

        // One repeat has no spread, so an SD tolerance fails.
        s = call_method("comparison_calibration_statistics", QJsonArray{QJsonObject{{"sensitivity", 2}}},
                        QJsonObject{{"sd_tolerance", 1}}, &error)
                .toObject();
        QVERIFY(s.value("sd").isNull());
        QCOMPARE(s.value("status").toString(), QStringLiteral("Не соответствует"));

        // An empty series throws instead of returning statistics.
        call_method("comparison_calibration_statistics", QJsonArray(), QJsonObject(), &error);
        QCOMPARE(error, QStringLiteral("Нет завершённых повторов"));
    }
};

FZM_TEST_MAIN(tst_comparison_profile)
#include "tst_comparison_profile.moc"
