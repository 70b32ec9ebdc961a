#include "comparison_calibration/profile.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Times estimate_frequency on the windows it meets: the live monitor's window every 100 ms (up to about
// 1 s at 25.6 kHz), a run's window of up to 2 000 000 samples. Beside it, the floor: one pass that
// reads the same samples out of the JSON array, as the capture's own extremes do.
//
//   bench_frequency_estimate [--runs N]
// It prints the median of N runs (default 21) per case, in milliseconds.
namespace {

QJsonArray window(double frequency, double rate, int count, double noise, quint32 seed) {
    QRandomGenerator random(seed);
    QJsonArray samples;
    for (int i = 0; i < count; ++i) {
        double v = std::sin(2.0 * M_PI * frequency * i / rate + 0.3);
        if (noise > 0.0) {
            const double u = 1.0 - random.generateDouble();
            v += noise * std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * random.generateDouble());
        }
        samples.append(v);
    }
    return samples;
}

template <typename F>
double median_ms(int runs, F work) {
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 21;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    struct case_t {
        const char* name;
        double frequency;
        double rate;
        int count;
        double noise;
    };
    const case_t cases[] = {
        {"1 s at 25.6 kHz, 10 Hz, noise 10 %", 10.0, 25600.0, 25600, 0.1},
        {"1 s at 25.6 kHz, 7 kHz", 7000.0, 25600.0, 25600, 0.0},
        {"1 s at 25.6 kHz, 10 kHz", 10000.0, 25600.0, 25600, 0.0},
        {"2 000 000 samples at 51.2 kHz, 10 kHz", 10000.0, 51200.0, 2000000, 0.0},
    };
    std::printf("%-42s %12s %12s %14s\n", "window", "estimate ms", "floor ms", "frequency Hz");
    for (const case_t& c : cases) {
        const QJsonArray samples = window(c.frequency, c.rate, c.count, c.noise, 1);
        double minimum = 0.0;
        double maximum = 0.0;
        const double floor = median_ms(runs, [&] {
            minimum = maximum = samples.at(0).toDouble();
            for (const QJsonValue& v : samples) {
                minimum = std::min(minimum, v.toDouble());
                maximum = std::max(maximum, v.toDouble());
            }
        });
        double estimate = 0.0;
        const double took = median_ms(runs, [&] {
            estimate =
                comparison_calibration::estimate_frequency(samples, c.rate, minimum, maximum).toDouble();
        });
        std::printf("%-42s %12.3f %12.3f %14.4f\n", c.name, took, floor, estimate);
    }
    return 0;
}
