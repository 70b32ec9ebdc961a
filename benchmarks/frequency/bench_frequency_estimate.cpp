#include "comparison_calibration/profile.h"
#include "tests/support/noise.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Times estimate_frequency on the windows it meets: the live monitor's window every 100 ms (up to about
// 1 s at 25.6 kHz), a run's window of up to 2 000 000 samples, fast and slow. Beside it, the floor: one
// pass that reads the same samples out of the JSON array, as the capture's own extremes do.
//
// Then its accuracy over seeded families of windows, each over random phases, beside the median of
// single periods between 60 % crossings (the rule the estimate replaced): the worst relative error of
// the windows that read, how many read at all, and how many read within the family's tolerance (a window
// of no signal must read none).
//
//   bench_frequency_estimate [--runs N]
// It prints the median of N runs (default 21) per case, in milliseconds, then the accuracy table.
namespace {

// The median rule: rising crossings of the 60 % level after the 40 % level, the rate over the median
// of the periods between them.
double median_rule(const QJsonArray& samples, double rate, double minimum, double maximum) {
    const double range = maximum - minimum;
    if (!(range > 0.0) || samples.size() < 2) {
        return NAN;
    }
    const double low = minimum + 0.4 * range;
    const double high = minimum + 0.6 * range;
    double previous = samples.at(0).toDouble();
    bool armed = previous <= low;
    double last = -1.0;
    std::vector<double> periods;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        const double current = samples.at(i).toDouble();
        if (current <= low) {
            armed = true;
        } else if (armed && previous < high && current >= high) {
            const double crossing = (high - previous) / (current - previous) + static_cast<double>(i - 1);
            if (last >= 0.0) {
                periods.push_back(crossing - last);
            }
            armed = false;
            last = crossing;
        }
        previous = current;
    }
    if (periods.empty()) {
        return NAN;
    }
    std::sort(periods.begin(), periods.end());
    const std::size_t n = periods.size();
    return rate / ((periods[(n - 1) / 2] + periods[n / 2]) * 0.5);
}

using fzm::test::gaussian;

// One family of windows: how window w of it is made, the frequency it holds (0: none, or the mean of a
// drifting one), its rate and the error within which a window reads well.
struct family {
    std::string name;
    double frequency;
    int windows;
    std::function<QJsonArray(int)> make;
    double rate = 25600.0;
    double tolerance = 1e-3;
};

// A sine of amplitude 1 at 25.6 kHz with the given parts: offset, second and third harmonics, Gaussian
// noise (RMS), and from sample `step_at` on an amplitude times `step`.
QJsonArray composed(double frequency, int count, double phase, double offset, double second, double third,
                    double noise, quint32 seed, int step_at = -1, double step = 1.0) {
    QRandomGenerator random(seed);
    QJsonArray samples;
    for (int i = 0; i < count; ++i) {
        const double t = 2.0 * M_PI * frequency * i / 25600.0 + phase;
        const double a = step_at >= 0 && i >= step_at ? step : 1.0;
        samples.append(
            offset + a * (std::sin(t) + second * std::sin(2.0 * t + 0.7) + third * std::sin(3.0 * t + 1.3)) +
            (noise > 0.0 ? noise * gaussian(random) : 0.0));
    }
    return samples;
}

// A sine of amplitude 1 whose frequency runs linearly from `start` to `end` across the window, with
// Gaussian noise, a baseline that rises by `ramp` across the window and steps by `step` at `step_at`.
QJsonArray drawn(double start, double end, double rate, int count, double phase, double noise, quint32 seed,
                 double ramp = 0.0, int step_at = -1, double step = 0.0) {
    QRandomGenerator random(seed);
    QJsonArray samples;
    const double duration = count / rate;
    for (int i = 0; i < count; ++i) {
        const double t = i / rate;
        samples.append(std::sin(2.0 * M_PI * (start * t + 0.5 * (end - start) / duration * t * t) + phase) +
                       ramp * i / count + (step_at >= 0 && i >= step_at ? step : 0.0) +
                       (noise > 0.0 ? noise * gaussian(random) : 0.0));
    }
    return samples;
}

// Noise of RMS 1/√2 times this is the given signal-to-noise ratio to a sine of amplitude 1.
double noise_at(double decibels) {
    return std::sqrt(0.5) / std::pow(10.0, decibels / 20.0);
}

// Noise without a sine: white, pink (white through a sum of first-order low-passes) or brown (a walk).
using fzm::test::colour;
QJsonArray coloured(colour c, int count, quint32 seed) {
    QRandomGenerator random(seed);
    QJsonArray samples;
    for (const double v : fzm::test::coloured_noise(c, count, random)) {
        samples.append(v);
    }
    return samples;
}

void accuracy_table() {
    const double turn = 2.0 * M_PI;
    std::vector<family> families;
    for (const double f : {10.0, 160.0, 1234.5, 7777.7, 10000.0}) {
        families.push_back({"clean, 1 s", f, 32,
                            [f, turn](int w) { return composed(f, 25600, turn * w / 32, 0, 0, 0, 0, 0); },
                            25600.0, 1.3e-7});
    }
    for (const double f : {10.0, 1000.0, 10000.0}) {
        families.push_back({"clean, 1 s at 51.2 kHz", f, 32,
                            [f, turn](int w) { return drawn(f, f, 51200.0, 51200, turn * w / 32, 0, 0); },
                            51200.0, 1.3e-7});
    }
    for (const double f : {10.0, 20.0, 160.0}) {
        families.push_back({"noise 10 %, offset 0.17, 1 s", f, 300, [f, turn](int w) {
                                return composed(f, 25600, turn * w / 300 * 7, 0.17, 0, 0, 0.1, 5000 + w);
                            }});
        families.push_back({"harmonics 10 % and 5 %, noise 5 %, offset 100", f, 300, [f, turn](int w) {
                                return composed(f, 25600, turn * w / 300 * 7, 100, 0.1, 0.05, 0.05, 6000 + w);
                            }});
    }
    families.push_back({"step to 0.3 at mid-window, 1 s", 10.0, 64, [turn](int w) {
                            return composed(10.0, 25600, turn * w / 64, 0, 0, 0, 0, 0, 12800, 0.3);
                        }});
    families.push_back({"step to 0.3 at mid-window, 1 s", 50.0, 64, [turn](int w) {
                            return composed(50.0, 25600, turn * w / 64, 0, 0, 0, 0, 0, 12800, 0.3);
                        }});
    families.push_back({"step to 0.3 at mid-window, 0.2 s", 160.0, 64, [turn](int w) {
                            return composed(160.0, 5120, turn * w / 64, 0, 0, 0, 0, 0, 2560, 0.3);
                        }});
    // A step of the baseline by the amplitude at a random sample.
    families.push_back({"baseline step by the amplitude, 1 s", 10.0, 100, [turn](int w) {
                            QRandomGenerator random(7000 + w);
                            return drawn(10.0, 10.0, 25600.0, 25600, turn * random.generateDouble(), 0, 0, 0,
                                         random.bounded(25600), 1.0);
                        }});
    families.push_back({"baseline step by the amplitude, 0.2 s", 160.0, 100, [turn](int w) {
                            QRandomGenerator random(7500 + w);
                            return drawn(160.0, 160.0, 25600.0, 5120, turn * random.generateDouble(), 0, 0, 0,
                                         random.bounded(5120), 1.0);
                        }});
    // Noise at a signal-to-noise ratio; within 5e-3 counts.
    struct noisy {
        double frequency;
        double rate;
        int count;
        double decibels;
        const char* name;
    };
    for (const noisy& n : {noisy{10.0, 25600.0, 25600, 12, "noise 12 dB, 1 s"},
                           noisy{10.0, 25600.0, 5120, 12, "noise 12 dB, 0.2 s"},
                           noisy{40.0, 25600.0, 25600, 10, "noise 10 dB, 1 s"},
                           noisy{160.0, 25600.0, 25600, 6, "noise 6 dB, 1 s"},
                           noisy{20.0, 51200.0, 51200, 12, "noise 12 dB, 1 s at 51.2 kHz"},
                           noisy{320.0, 51200.0, 51200, 6, "noise 6 dB, 1 s at 51.2 kHz"}}) {
        families.push_back({n.name, n.frequency, 100,
                            [n, turn](int w) {
                                return drawn(n.frequency, n.frequency, n.rate, n.count, turn * w * 0.618,
                                             noise_at(n.decibels), 8000 + w);
                            },
                            n.rate, 5e-3});
    }
    // Drift of the frequency or of the baseline; within 2e-3 of the mean frequency counts.
    families.push_back({"sweep 998 to 1002 Hz, 1 s", 1000.0, 32,
                        [turn](int w) { return drawn(998.0, 1002.0, 25600.0, 25600, turn * w / 32, 0, 0); },
                        25600.0, 2e-3});
    families.push_back({"drift 0.1 %, 1 s", 5000.0, 32,
                        [turn](int w) { return drawn(4997.5, 5002.5, 25600.0, 25600, turn * w / 32, 0, 0); },
                        25600.0, 2e-3});
    families.push_back({"drift 0.04 %, 1 s", 10000.0, 32,
                        [turn](int w) { return drawn(9998.0, 10002.0, 25600.0, 25600, turn * w / 32, 0, 0); },
                        25600.0, 2e-3});
    families.push_back(
        {"drift 5e-5, 78 s", 1000.0, 2,
         [turn](int w) { return drawn(999.975, 1000.025, 25600.0, 1996800, turn * w / 2, 0, 0); }, 25600.0,
         2e-3});
    families.push_back({"baseline rising 2 amplitudes, 1 s", 10.0, 32,
                        [turn](int w) { return drawn(10.0, 10.0, 25600.0, 25600, turn * w / 32, 0, 0, 2.0); },
                        25600.0, 2e-3});
    for (const double f : {10239.9, 11008.0, 11520.0, 12672.0}) {
        families.push_back({"near Nyquist, 0.2 s", f, 128,
                            [f, turn](int w) { return composed(f, 5120, turn * w / 128, 0, 0, 0, 0, 0); }});
    }
    families.push_back({"white noise, 0.2 s", 0.0, 200, [](int w) {
                            QRandomGenerator random(100 + w);
                            QJsonArray samples;
                            for (int i = 0; i < 5120; ++i) {
                                samples.append(gaussian(random));
                            }
                            return samples;
                        }});
    families.push_back({"DC with +-1 LSB, 0.2 s", 0.0, 200, [](int w) {
                            QRandomGenerator random(2000 + w);
                            QJsonArray samples;
                            for (int i = 0; i < 5120; ++i) {
                                samples.append(
                                    0.3 + 1e-4 * std::clamp(std::round(0.6 * gaussian(random)), -1.0, 1.0));
                            }
                            return samples;
                        }});
    for (const int count : {5120, 25600}) {
        const char* second = count == 5120 ? "0.2 s" : "1 s";
        for (const auto& [c, name] :
             {std::pair{colour::white, "white noise, "}, std::pair{colour::pink, "pink noise, "},
              std::pair{colour::brown, "brown noise, "}}) {
            if (c == colour::white && count == 5120) {
                continue;  // above
            }
            families.push_back({std::string(name) + second, 0.0, 200,
                                [c, count](int w) { return coloured(c, count, 9000 + 300 * int(c) + w); }});
        }
    }

    std::printf("\n%-46s %9s %10s %8s %8s %10s %8s %8s\n", "windows", "frequency", "estimate", "read", "good",
                "median", "read", "good");
    for (const family& f : families) {
        double worst[2] = {0.0, 0.0};
        int read[2] = {0, 0};
        int good[2] = {0, 0};
        for (int w = 0; w < f.windows; ++w) {
            const QJsonArray samples = f.make(w);
            double minimum = samples.at(0).toDouble();
            double maximum = minimum;
            for (const QJsonValue& v : samples) {
                minimum = std::min(minimum, v.toDouble());
                maximum = std::max(maximum, v.toDouble());
            }
            const QJsonValue estimate =
                comparison_calibration::estimate_frequency(samples, f.rate, minimum, maximum);
            const double readings[2] = {estimate.isDouble() ? estimate.toDouble() : NAN,
                                        median_rule(samples, f.rate, minimum, maximum)};
            for (int k = 0; k < 2; ++k) {
                if (std::isnan(readings[k])) {
                    continue;
                }
                ++read[k];
                if (f.frequency > 0.0) {
                    const double error = std::abs(readings[k] / f.frequency - 1.0);
                    worst[k] = std::max(worst[k], error);
                    good[k] += error <= f.tolerance;
                }
            }
        }
        std::printf("%-46s %9.1f %10.2e %4d/%-3d %8d %10.2e %4d/%-3d %8d\n", f.name.c_str(), f.frequency,
                    worst[0], read[0], f.windows, good[0], worst[1], read[1], f.windows, good[1]);
    }
}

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
        {"1 s at 25.6 kHz, 160 Hz, 6 dB", 160.0, 25600.0, 25600, 0.354},
        {"1 s at 25.6 kHz, 7 kHz", 7000.0, 25600.0, 25600, 0.0},
        {"1 s at 25.6 kHz, 10 kHz", 10000.0, 25600.0, 25600, 0.0},
        {"1 s at 51.2 kHz, 20 Hz, noise 10 %", 20.0, 51200.0, 51200, 0.1},
        {"2 000 000 samples at 51.2 kHz, 10 kHz", 10000.0, 51200.0, 2000000, 0.0},
        {"2 000 000 samples at 51.2 kHz, 10 Hz, noise 10 %", 10.0, 51200.0, 2000000, 0.1},
        {"2 000 000 samples at 25.6 kHz, 1 Hz, 6 dB", 1.0, 25600.0, 2000000, 0.354},
    };
    std::printf("%-50s %12s %12s %14s\n", "window", "estimate ms", "floor ms", "frequency Hz");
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
        std::printf("%-50s %12.3f %12.3f %14.4f\n", c.name, took, floor, estimate);
    }
    accuracy_table();
    return 0;
}
