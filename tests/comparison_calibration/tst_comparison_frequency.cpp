// The frequency estimate of the comparison captures against what a bench's signals do to it: a step of
// the baseline, noise down to a few dB, a quantised small signal, a slow drift of the frequency or of the
// baseline, a generator that starts late, and noise without a sine. Every family is drawn from a fixed
// seed over random phases.
#include "comparison_calibration/profile.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/support/noise.h"
#include "tests/support/test_main.h"

namespace {

using fzm::test::gaussian;

// Noise of RMS 1/√2 times this is the given signal-to-noise ratio to a sine of amplitude 1.
double noise_at(double decibels) {
    return std::sqrt(0.5) / std::pow(10.0, decibels / 20.0);
}

// The estimate as the capture makes it, levels from the window's own extremes; NaN for none.
double estimate(const std::vector<double>& samples, double rate) {
    QJsonArray array;
    for (const double v : samples) {
        array.append(v);
    }
    const auto [minimum, maximum] = std::minmax_element(samples.begin(), samples.end());
    const QJsonValue f = comparison_calibration::estimate_frequency(array, rate, *minimum, *maximum);
    return f.isDouble() ? f.toDouble() : std::nan("");
}

// "window 3: 10.2 Hz; window 7: none"
QString reading(int window, double frequency) {
    return QStringLiteral("window %1: %2")
        .arg(window)
        .arg(std::isnan(frequency) ? QStringLiteral("none") : QString::number(frequency, 'f', 6));
}

}  // namespace

class tst_comparison_frequency : public QObject {
    Q_OBJECT

private slots:
    // A sine of amplitude 1 whose baseline steps, as a charge amplifier settling or a zero shift moves it,
    // at a random sample of the window: only the stretch that straddles the step may move, so every
    // window reads within 1e-3.
    void reads_across_a_baseline_step_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("samples");  // at 25.6 kHz
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("at");  // the step's sample, -1 anywhere
        QTest::newRow("10 Hz, 1 s, the amplitude at mid-window") << 10.0 << 25600 << 1.0 << 12800;
        QTest::newRow("10 Hz, 1 s, a tenth of the amplitude") << 10.0 << 25600 << 0.1 << -1;
        QTest::newRow("10 Hz, 1 s, the amplitude") << 10.0 << 25600 << 1.0 << -1;
        QTest::newRow("10 Hz, 1 s, the amplitude down") << 10.0 << 25600 << -1.0 << -1;
        QTest::newRow("160 Hz, 0.2 s, a tenth of the amplitude") << 160.0 << 5120 << 0.1 << -1;
        QTest::newRow("160 Hz, 0.2 s, the amplitude") << 160.0 << 5120 << 1.0 << -1;
    }

    void reads_across_a_baseline_step() {
        QFETCH(double, frequency);
        QFETCH(int, samples);
        QFETCH(double, height);
        QFETCH(int, at);
        QRandomGenerator random(static_cast<quint32>(frequency * samples));
        QStringList wrong;
        for (int window = 0; window < 40; ++window) {
            const double phase = 2.0 * M_PI * random.generateDouble();
            const int step = at >= 0 ? at : random.bounded(samples);
            std::vector<double> x(static_cast<std::size_t>(samples));
            for (int i = 0; i < samples; ++i) {
                x[i] = std::sin(2.0 * M_PI * frequency * i / 25600.0 + phase) + (i >= step ? height : 0.0);
            }
            const double f = estimate(x, 25600.0);
            if (!(std::abs(f / frequency - 1.0) <= 1e-3)) {
                wrong.append(reading(window, f) + QStringLiteral(" (step at %1)").arg(step));
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // A sine of amplitude 1 under white Gaussian noise, or quantised to a few steps of the converter with
    // noise of half a step. Where the window holds ten periods or more, at least 95 of 100 windows read
    // within 5e-3; so do two periods of 10 Hz over the monitor's 0.2 s.
    void reads_a_sine_under_noise_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("samples");
        QTest::addColumn<double>("noise");    // RMS
        QTest::addColumn<double>("quantum");  // the converter's step, 0 for none
        QTest::newRow("10 Hz, 1 s, 12 dB") << 10.0 << 25600.0 << 25600 << noise_at(12) << 0.0;
        QTest::newRow("10 Hz, 1 s, 10 dB") << 10.0 << 25600.0 << 25600 << noise_at(10) << 0.0;
        QTest::newRow("10 Hz, 0.2 s, 12 dB") << 10.0 << 25600.0 << 5120 << noise_at(12) << 0.0;
        QTest::newRow("40 Hz, 1 s, 10 dB") << 40.0 << 25600.0 << 25600 << noise_at(10) << 0.0;
        QTest::newRow("50 Hz, 0.2 s, 12 dB") << 50.0 << 25600.0 << 5120 << noise_at(12) << 0.0;
        QTest::newRow("160 Hz, 1 s, 6 dB") << 160.0 << 25600.0 << 25600 << noise_at(6) << 0.0;
        QTest::newRow("160 Hz, 0.2 s, 12 dB") << 160.0 << 25600.0 << 5120 << noise_at(12) << 0.0;
        QTest::newRow("10 kHz, 0.2 s, 12 dB") << 10000.0 << 25600.0 << 5120 << noise_at(12) << 0.0;
        QTest::newRow("20 Hz, 1 s at 51.2 kHz, 12 dB") << 20.0 << 51200.0 << 51200 << noise_at(12) << 0.0;
        QTest::newRow("100 Hz, 0.2 s at 51.2 kHz, 12 dB") << 100.0 << 51200.0 << 10240 << noise_at(12) << 0.0;
        QTest::newRow("320 Hz, 1 s at 51.2 kHz, 6 dB") << 320.0 << 51200.0 << 51200 << noise_at(6) << 0.0;
        // Longer than one spectrum reads and too slow for its middle: placed by means of a few samples.
        QTest::newRow("2 Hz, 4 s, 12 dB") << 2.0 << 25600.0 << 102400 << noise_at(12) << 0.0;
        QTest::newRow("10 Hz, 1 s, 2 steps of the converter") << 10.0 << 25600.0 << 25600 << 0.25 << 0.5;
        QTest::newRow("10 Hz, 1 s, 5 steps of the converter") << 10.0 << 25600.0 << 25600 << 0.1 << 0.2;
    }

    void reads_a_sine_under_noise() {
        QFETCH(double, frequency);
        QFETCH(double, rate);
        QFETCH(int, samples);
        QFETCH(double, noise);
        QFETCH(double, quantum);
        QRandomGenerator random(static_cast<quint32>(frequency * samples) ^
                                static_cast<quint32>(noise * 1e6));
        QStringList wrong;
        std::vector<double> x(static_cast<std::size_t>(samples));
        for (int window = 0; window < 100; ++window) {
            const double phase = 2.0 * M_PI * random.generateDouble();
            for (int i = 0; i < samples; ++i) {
                const double v =
                    std::sin(2.0 * M_PI * frequency * i / rate + phase) + noise * gaussian(random);
                x[i] = quantum > 0.0 ? quantum * std::round(v / quantum) : v;
            }
            const double f = estimate(x, rate);
            if (!(std::abs(f / frequency - 1.0) <= 5e-3)) {
                wrong.append(reading(window, f));
            }
        }
        QVERIFY2(wrong.size() <= 5, qPrintable(QStringLiteral("%1 of 100 windows off: %2")
                                                   .arg(wrong.size())
                                                   .arg(wrong.join(QStringLiteral("; ")))));
    }

    // A sine whose frequency drifts linearly across the window (a sweep, a generator warming up) or whose
    // baseline rises across it: every window reads within 2e-3 of the mean frequency, where one sine
    // fitted to the whole window is cancelled by the drift.
    void reads_a_drifting_sine_data() {
        QTest::addColumn<double>("start");  // Hz
        QTest::addColumn<double>("end");    // Hz
        QTest::addColumn<int>("samples");   // at 25.6 kHz
        QTest::addColumn<double>("ramp");   // the baseline's rise across the window, of the amplitude
        QTest::addColumn<int>("windows");
        QTest::newRow("998 to 1002 Hz over 1 s") << 998.0 << 1002.0 << 25600 << 0.0 << 16;
        QTest::newRow("5 kHz drifting 0.1 % over 1 s") << 4997.5 << 5002.5 << 25600 << 0.0 << 16;
        QTest::newRow("10 kHz drifting 0.04 % over 1 s") << 9998.0 << 10002.0 << 25600 << 0.0 << 16;
        QTest::newRow("1 kHz drifting 5e-5 over 78 s") << 999.975 << 1000.025 << 1996800 << 0.0 << 2;
        QTest::newRow("10 Hz on a baseline rising twice the amplitude, 1 s")
            << 10.0 << 10.0 << 25600 << 2.0 << 16;
        QTest::newRow("160 Hz on a baseline rising twice the amplitude, 0.2 s")
            << 160.0 << 160.0 << 5120 << 2.0 << 16;
        QTest::newRow("160 Hz on a baseline rising ten times the amplitude, 0.2 s")
            << 160.0 << 160.0 << 5120 << 10.0 << 16;
    }

    void reads_a_drifting_sine() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(int, samples);
        QFETCH(double, ramp);
        QFETCH(int, windows);
        const double rate = 25600.0;
        const double duration = samples / rate;
        const double mean = 0.5 * (start + end);
        QRandomGenerator random(static_cast<quint32>(start * 1000.0));
        QStringList wrong;
        std::vector<double> x(static_cast<std::size_t>(samples));
        for (int window = 0; window < windows; ++window) {
            const double phase = 2.0 * M_PI * random.generateDouble();
            for (int i = 0; i < samples; ++i) {
                const double t = i / rate;
                x[i] = std::sin(2.0 * M_PI * (start * t + 0.5 * (end - start) / duration * t * t) + phase) +
                       ramp * i / samples;
            }
            const double f = estimate(x, rate);
            if (!(std::abs(f / mean - 1.0) <= 2e-3)) {
                wrong.append(reading(window, f));
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // A generator that starts late in the window: three quarters of it noise of 0.1 RMS alone, then a
    // clean sine. The stretches of noise weigh next to nothing, so every window reads 160 Hz within 1e-4;
    // of 10 Hz, two and a half periods, the stretch that straddles the start moves the line by up to
    // about 1 %.
    void reads_a_sine_that_starts_late_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("10 Hz") << 10.0 << 3e-2;
        QTest::newRow("160 Hz") << 160.0 << 1e-4;
    }

    void reads_a_sine_that_starts_late() {
        QFETCH(double, frequency);
        QFETCH(double, tolerance);
        const int samples = 25600;
        const int start = samples * 3 / 4;
        QRandomGenerator random(static_cast<quint32>(frequency));
        QStringList wrong;
        std::vector<double> x(static_cast<std::size_t>(samples));
        for (int window = 0; window < 16; ++window) {
            const double phase = 2.0 * M_PI * random.generateDouble();
            for (int i = 0; i < samples; ++i) {
                x[i] = i >= start ? std::sin(2.0 * M_PI * frequency * i / 25600.0 + phase)
                                  : 0.1 * gaussian(random);
            }
            const double f = estimate(x, 25600.0);
            if (!(std::abs(f / frequency - 1.0) <= tolerance)) {
                wrong.append(reading(window, f));
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
    }

    // Noise without a sine whose power falls with the frequency: pink (1/f, the noise of many sensors
    // and amplifiers) reads in at most 1 of 100 windows, brown (1/f², a wandering baseline, which over a
    // period or two looks like a sine) in at most 4.
    void reads_no_coloured_noise_data() {
        QTest::addColumn<bool>("brown");  // else pink
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("most");
        QTest::newRow("pink, 76 samples") << false << 76 << 1;
        QTest::newRow("pink, 0.2 s") << false << 5120 << 1;
        QTest::newRow("pink, 1 s") << false << 25600 << 1;
        QTest::newRow("brown, 76 samples") << true << 76 << 4;
        QTest::newRow("brown, 0.2 s") << true << 5120 << 4;
        QTest::newRow("brown, 1 s") << true << 25600 << 4;
    }

    void reads_no_coloured_noise() {
        QFETCH(bool, brown);
        QFETCH(int, samples);
        QFETCH(int, most);
        QRandomGenerator random(static_cast<quint32>(samples) + (brown ? 1u : 0u));
        QStringList read;
        for (int window = 0; window < 100; ++window) {
            const std::vector<double> x = fzm::test::coloured_noise(
                brown ? fzm::test::colour::brown : fzm::test::colour::pink, samples, random);
            const double f = estimate(x, 25600.0);
            if (!std::isnan(f)) {
                read.append(reading(window, f));
            }
        }
        QVERIFY2(read.size() <= most, qPrintable(QStringLiteral("%1 of 100 windows read: %2")
                                                     .arg(read.size())
                                                     .arg(read.join(QStringLiteral("; ")))));
    }
};

FZM_TEST_MAIN_CORE(tst_comparison_frequency)
#include "tst_comparison_frequency.moc"
