#include "comparison_calibration/profile.h"

#include <QJsonArray>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace comparison_calibration {

namespace {

// The highest frequency the estimate reads, of the rate: at under 2.4 samples a period a sine whose
// phase drifts slowly fits samples of any frequency near half the rate.
constexpr double highest_read_frequency = 0.42;

// The fewest periods a window must hold: a period and a half, so that a window of one rising edge
// reads nothing.
constexpr double fewest_periods = 1.5;

// Arrays that FFTW allocated, aligned as its plans expect.
using fft_real = std::unique_ptr<double[], decltype(&fftw_free)>;
using fft_complex = std::unique_ptr<fftw_complex[], decltype(&fftw_free)>;

// The real-to-complex transform of m points, planned once a size: a plan's making computes its tables,
// which costs several times the transform. It takes any arrays that FFTW allocated.
fftw_plan real_transform(std::size_t m) {
    using plan = std::unique_ptr<std::remove_pointer_t<fftw_plan>, decltype(&fftw_destroy_plan)>;
    static std::mutex mutex;  // FFTW's planner must not run on two threads at once
    static std::map<std::size_t, plan> plans;
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = plans.find(m);
    if (found == plans.end()) {
        const fft_real in(fftw_alloc_real(m), &fftw_free);
        const fft_complex out(fftw_alloc_complex(m / 2 + 1), &fftw_free);
        if (!in || !out) {
            return nullptr;
        }
        plan made(fftw_plan_dft_r2c_1d(static_cast<int>(m), in.get(), out.get(), FFTW_ESTIMATE),
                  &fftw_destroy_plan);
        if (!made) {
            return nullptr;
        }
        found = plans.emplace(m, std::move(made)).first;
    }
    return found->second.get();
}

// The frequency, in cycles a sample, of the strongest line in the spectrum of y, from one period in
// the window up to half the rate: mean and slope taken out, a Hann window so that a step or a slow
// wander leaks little, zero-padded to a power of two, the peak placed between bins on a parabola
// through the logarithms of its power and its neighbours'. 0 when nothing stands out.
double strongest_line(const std::vector<double>& y) {
    const std::size_t n = y.size();
    std::size_t m = 16;
    while (m < n) {
        m <<= 1;
    }
    const double count = static_cast<double>(n);
    const double centre = 0.5 * (count - 1.0);
    double mean = 0.0;
    for (const double v : y) {
        mean += v;
    }
    mean /= count;
    double tt = 0.0;
    double tv = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) - centre;
        tt += t * t;
        tv += t * (y[i] - mean);
    }
    const double slope = tt > 0.0 ? tv / tt : 0.0;
    const fftw_plan transform = real_transform(m);
    const fft_real windowed(fftw_alloc_real(m), &fftw_free);
    const std::size_t h = m / 2;
    const fft_complex bins(fftw_alloc_complex(h + 1), &fftw_free);
    if (!transform || !windowed || !bins) {
        return 0.0;
    }
    std::fill(windowed.get() + n, windowed.get() + m, 0.0);
    // The window's cosines, cos(2π·(i + 0.5)/n), by the recurrence cos((i + 1)·a) = 2·cos(a)·cos(i·a) −
    // cos((i − 1)·a): a cosine a sample would cost as much as the transform.
    const double angle = 2.0 * M_PI / count;
    const double twice_cos = 2.0 * std::cos(angle);
    double before = std::cos(-0.5 * angle);
    double now = std::cos(0.5 * angle);
    for (std::size_t i = 0; i < n; ++i) {
        const double window = 0.5 - 0.5 * now;
        windowed[i] = (y[i] - mean - slope * (static_cast<double>(i) - centre)) * window;
        const double next = twice_cos * now - before;
        before = now;
        now = next;
    }
    fftw_execute_dft_r2c(transform, windowed.get(), bins.get());
    const auto power_at = [&](std::size_t k) { return bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]; };
    const std::size_t first = std::max<std::size_t>(1, m / n);
    std::size_t best = first;
    double strongest = -1.0;
    for (std::size_t k = first; k <= h; ++k) {
        const double p = power_at(k);
        if (p > strongest) {
            strongest = p;
            best = k;
        }
    }
    if (!(strongest > 0.0)) {
        return 0.0;
    }
    double peak = static_cast<double>(best);
    const double below = power_at(best - 1);
    const double above = best < h ? power_at(best + 1) : 0.0;
    if (below > 0.0 && above > 0.0) {
        const double left = std::log(below);
        const double middle = std::log(strongest);
        const double right = std::log(above);
        const double curvature = left - 2.0 * middle + right;
        if (curvature < 0.0) {
            peak += std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
        }
    }
    return peak / static_cast<double>(m);
}

// The spectrum reads at most this many samples. A longer window is read twice: at full rate over its
// middle, and, where that finds fewer than sixteen periods, as means of a few samples each over its whole
// length, so that a slow signal is placed to a bin of the whole window.
constexpr std::size_t longest_spectrum = 65536;

// The frequency, in cycles a sample, that the timing starts from.
double first_frequency(const std::vector<double>& x) {
    const std::size_t n = x.size();
    if (n <= longest_spectrum) {
        return strongest_line(x);
    }
    const auto from = x.begin() + static_cast<std::ptrdiff_t>((n - longest_spectrum) / 2);
    const double middle =
        strongest_line(std::vector<double>(from, from + static_cast<std::ptrdiff_t>(longest_spectrum)));
    if (middle * static_cast<double>(longest_spectrum) >= 16.0) {
        return middle;
    }
    const std::size_t group = (n + longest_spectrum - 1) / longest_spectrum;
    std::vector<double> means(n / group);
    for (std::size_t j = 0; j < means.size(); ++j) {
        double sum = 0.0;
        for (std::size_t i = j * group; i < (j + 1) * group; ++i) {
            sum += x[i];
        }
        means[j] = sum / static_cast<double>(group);
    }
    return strongest_line(means) / static_cast<double>(group);
}

// Sums over a stretch of samples for the least-squares fit of a sine, a cosine and a constant.
struct moments {
    double n = 0.0, v = 0.0, s = 0.0, c = 0.0, vv = 0.0, ss = 0.0, cc = 0.0, sc = 0.0, vs = 0.0, vc = 0.0;

    moments& operator+=(const moments& o) {
        n += o.n;
        v += o.v;
        s += o.s;
        c += o.c;
        vv += o.vv;
        ss += o.ss;
        cc += o.cc;
        sc += o.sc;
        vs += o.vs;
        vc += o.vc;
        return *this;
    }
};

// The moments of `count` consecutive stretches of `length` samples from `offset`, against a sine and a
// cosine of w radians a sample counted from sample 0. The two are stepped by rotation and set exactly
// every few hundred samples.
std::vector<moments> stretch_moments(const std::vector<double>& x, double w, std::size_t offset,
                                     std::size_t length, std::size_t count) {
    std::vector<moments> stretches(count);
    const double step_cos = std::cos(w);
    const double step_sin = std::sin(w);
    for (std::size_t k = 0; k < count; ++k) {
        moments m;
        const std::size_t from = offset + k * length;
        double s = 0.0;
        double c = 1.0;
        std::size_t exact = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            if (i >= exact) {
                s = std::sin(w * static_cast<double>(i));
                c = std::cos(w * static_cast<double>(i));
                exact = i + 256;
            }
            const double v = x[i];
            m.v += v;
            m.s += s;
            m.c += c;
            m.vv += v * v;
            m.ss += s * s;
            m.cc += c * c;
            m.sc += s * c;
            m.vs += v * s;
            m.vc += v * c;
            const double next_c = c * step_cos - s * step_sin;
            s = s * step_cos + c * step_sin;
            c = next_c;
        }
        m.n = static_cast<double>(length);
        stretches[k] = m;
    }
    return stretches;
}

// A stretch's sine: v ≈ a·sin + b·cos + constant, with the swing about the mean it explains and the
// swing it leaves.
struct sine_fit {
    double a = 0.0;
    double b = 0.0;
    double explained = 0.0;
    double rest = 0.0;
};

sine_fit fit(const moments& m) {
    sine_fit f;
    if (!(m.n > 3.0)) {
        return f;
    }
    const double vv = m.vv - m.v * m.v / m.n;
    const double ss = m.ss - m.s * m.s / m.n;
    const double cc = m.cc - m.c * m.c / m.n;
    const double sc = m.sc - m.s * m.c / m.n;
    const double vs = m.vs - m.v * m.s / m.n;
    const double vc = m.vc - m.v * m.c / m.n;
    const double determinant = ss * cc - sc * sc;
    f.rest = std::max(0.0, vv);
    // A stretch too short for its sine and cosine to part (near half the rate, or a part of a period)
    // explains nothing.
    if (!(ss > 0.0) || !(cc > 0.0) || !(determinant > 1e-9 * ss * cc)) {
        return f;
    }
    f.a = (vs * cc - vc * sc) / determinant;
    f.b = (vc * ss - vs * sc) / determinant;
    f.explained = std::clamp(f.a * vs + f.b * vc, 0.0, f.rest);
    f.rest -= f.explained;
    return f;
}

double wrapped(double angle) {
    return angle - 2.0 * M_PI * std::round(angle / (2.0 * M_PI));
}

double median_of(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    double median = *middle;
    if (values.size() % 2 == 0) {
        median = 0.5 * (median + *std::max_element(values.begin(), middle));
    }
    return median;
}

// The value with half the weight of (value, weight) pairs on either side.
double weighted_median(std::vector<std::pair<double, double>> values) {
    std::sort(values.begin(), values.end());
    double total = 0.0;
    for (const auto& [value, weight] : values) {
        total += weight;
    }
    if (!(total > 0.0)) {
        return values[values.size() / 2].first;
    }
    double below = 0.0;
    for (const auto& [value, weight] : values) {
        below += weight;
        if (below >= 0.5 * total) {
            return value;
        }
    }
    return values.back().first;
}

// How far off the line, in robust spreads of the phases about it, a stretch's phase may lie and still
// count: a step of the baseline, a glitch or a dropout throws the phase of its stretch out by many.
constexpr double phase_cutoff = 3.5;

// The slope of a weighted least-squares line through (t, y) that leaves out points off it: started level
// at the median of y, refitted to the points within phase_cutoff robust spreads until they stay the
// same. False when fewer than two points stay.
bool robust_slope(const std::vector<double>& t, const std::vector<double>& y,
                  const std::vector<double>& weight, double& slope) {
    const std::size_t n = t.size();
    std::vector<double> values;
    for (std::size_t i = 0; i < n; ++i) {
        if (weight[i] > 0.0) {
            values.push_back(y[i]);
        }
    }
    if (values.size() < 2) {
        return false;
    }
    slope = 0.0;
    double intercept = median_of(values);
    std::vector<char> kept(n, 0);
    std::vector<double> off(n);
    for (int pass = 0; pass < 8; ++pass) {
        values.clear();
        for (std::size_t i = 0; i < n; ++i) {
            off[i] = std::abs(y[i] - intercept - slope * t[i]);
            if (weight[i] > 0.0) {
                values.push_back(off[i]);
            }
        }
        // A floor for the exact phases of a clean sine, whose spread is rounding.
        const double limit = std::max(phase_cutoff * 1.4826 * median_of(values), 1e-9);
        bool changed = false;
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char keep = off[i] <= limit && weight[i] > 0.0;
            changed = changed || keep != kept[i];
            kept[i] = keep;
            count += keep;
        }
        if (count < 2) {
            return false;
        }
        if (!changed) {
            break;
        }
        double sw = 0.0;
        double st = 0.0;
        double sy = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (kept[i]) {
                sw += weight[i];
                st += weight[i] * t[i];
                sy += weight[i] * y[i];
            }
        }
        const double mean_t = st / sw;
        const double mean_y = sy / sw;
        double stt = 0.0;
        double sty = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            if (kept[i]) {
                stt += weight[i] * (t[i] - mean_t) * (t[i] - mean_t);
                sty += weight[i] * (t[i] - mean_t) * (y[i] - mean_y);
            }
        }
        if (!(stt > 0.0)) {
            return false;
        }
        slope = sty / stt;
        intercept = mean_y - slope * mean_t;
    }
    return std::isfinite(slope);
}

// The frequency in radians a sample timed from the phases of the window's stretches, from a first w:
// each stretch's sine gives its phase, which a steady sine advances in step with the stretch's place,
// so the line through the phases corrects w, and w is corrected until it stays. A stretch holds whole
// periods and, where the window allows, a sixteenth of it, so that a slow drift turns its sine but
// little. Its sine takes in every sample, which keeps noise small, and the line leaves out the
// stretches thrown off it, so that a step of the baseline or a glitch moves nothing. NaN when the
// phases keep no line.
double timed_frequency(const std::vector<double>& x, double w) {
    const double nothing = std::numeric_limits<double>::quiet_NaN();
    const std::size_t n = x.size();
    const double count = static_cast<double>(n);
    const double least = std::min(16.0, count / 2.0);
    const double period = 2.0 * M_PI / w;
    // Over a long window the first frequency is read from its middle: a stretch of at most 32768 samples
    // keeps that reading's error under an eighth of a turn from one stretch to the next.
    const double wanted = std::max({period, std::min(count / 16.0, 32768.0), least});
    const double span = std::min(count, std::max(1.0, std::round(wanted / period)) * period);
    // Too few stretches for a line are overlapped, each starting a half or a quarter of one on.
    const std::size_t parts = count / span >= 8.0 ? 1 : count / span >= 4.0 ? 2 : 4;
    const std::size_t hop =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(span / static_cast<double>(parts))));
    if (parts * hop > n) {
        return nothing;
    }
    const std::size_t stretches = (n - parts * hop) / hop + 1;
    if (stretches < 2) {
        return nothing;
    }
    const std::size_t offset = (n - (stretches - 1 + parts) * hop) / 2;
    std::vector<double> centre(stretches);
    std::vector<double> phase(stretches);
    std::vector<double> weight(stretches);
    std::vector<double> level(stretches);
    std::vector<std::pair<double, double>> advance(stretches - 1);
    for (std::size_t j = 0; j < stretches; ++j) {
        centre[j] = static_cast<double>(offset + j * hop) + 0.5 * static_cast<double>(parts * hop - 1);
    }
    for (int pass = 0; pass < 16; ++pass) {
        const std::vector<moments> pieces = stretch_moments(x, w, offset, hop, stretches + parts - 1);
        for (std::size_t j = 0; j < stretches; ++j) {
            moments m;
            for (std::size_t p = 0; p < parts; ++p) {
                m += pieces[j + p];
            }
            const sine_fit f = fit(m);
            phase[j] = std::atan2(f.b, f.a);
            // A phase is as sure as its sine is strong: a dropout or a pause of the signal weighs nothing.
            weight[j] = f.a * f.a + f.b * f.b;
        }
        // The phase's advance from one stretch to the next is less than half a turn, so each is read
        // unwrapped; their weighted median is a first slope that no single stretch moves.
        for (std::size_t j = 1; j < stretches; ++j) {
            advance[j - 1] = {wrapped(phase[j] - phase[j - 1]), std::sqrt(weight[j] * weight[j - 1])};
        }
        const double first_slope = weighted_median(advance) / static_cast<double>(hop);
        double re = 0.0;
        double im = 0.0;
        for (std::size_t j = 0; j < stretches; ++j) {
            re += weight[j] * std::cos(phase[j] - first_slope * centre[j]);
            im += weight[j] * std::sin(phase[j] - first_slope * centre[j]);
        }
        const double reference = std::atan2(im, re);
        for (std::size_t j = 0; j < stretches; ++j) {
            level[j] = wrapped(phase[j] - first_slope * centre[j] - reference);
        }
        double rest_slope = 0.0;
        if (!robust_slope(centre, level, weight, rest_slope)) {
            return nothing;
        }
        const double correction = first_slope + rest_slope;
        w += correction;
        if (!(w > 0.0) || !(w < M_PI)) {
            return nothing;
        }
        if (std::abs(correction) <= 1e-12 * w) {
            break;
        }
    }
    return w;
}

// How much of the window's swing the sine of w radians a sample carries against the rest, each stretch
// fitted on its own: at least two periods and a sixteenth of the window, so that a drift of the
// frequency or a wander of the baseline over the window cannot cancel it. Noise alone gives a few
// thousandths, a sine under noise of the same power 1.
double sine_to_rest(const std::vector<double>& x, double w) {
    const std::size_t n = x.size();
    const double count = static_cast<double>(n);
    const double span = std::max({2.0 * 2.0 * M_PI / w, count / 16.0, std::min(16.0, count / 2.0)});
    const std::size_t stretches = std::max<std::size_t>(1, static_cast<std::size_t>(count / span));
    const std::size_t length = n / stretches;
    double explained = 0.0;
    double rest = 0.0;
    for (const moments& m : stretch_moments(x, w, (n - length * stretches) / 2, length, stretches)) {
        const sine_fit f = fit(m);
        explained += f.explained;
        rest += f.rest;
    }
    return rest > 0.0 ? explained / rest : std::numeric_limits<double>::infinity();
}

// A sine must carry at least as much of the swing as the rest; over fewer than four periods three times
// as much, as a random wander of the baseline (brown noise) passes for one or two periods of a sine.
double least_sine_to_rest(double periods) {
    return periods >= 4.0 ? 1.0 : 3.0;
}

}  // namespace

double highest_run_frequency(double rate) {
    return 0.4 * rate;
}

QJsonValue estimate_frequency(const QJsonArray& samples, double rate, double minimum, double maximum) {
    std::vector<double> numbers;
    numbers.reserve(static_cast<std::size_t>(samples.size()));
    for (const QJsonValueConstRef v : samples) {
        numbers.push_back(v.toDouble(0.0));
    }
    return estimate_frequency(std::span<const double>(numbers), rate, minimum, maximum);
}

QJsonValue estimate_frequency(std::span<const double> samples, double rate, double minimum, double maximum) {
    const double range = maximum - minimum;
    if (!(range > 0.0) || !std::isfinite(range)) {
        return QJsonValue::Null;
    }
    // Fewer samples fit no sine beside a constant in two stretches.
    if (samples.size() < 8) {
        return QJsonValue::Null;
    }
    // About the middle level and over the range, so that a small sine on a large offset keeps its
    // digits; a sample beyond the extremes (an infinity) counts at the extreme, one that is no number
    // at the middle.
    const double middle = minimum + 0.5 * range;
    std::vector<double> x;
    x.reserve(static_cast<std::size_t>(samples.size()));
    for (const double d : samples) {
        x.push_back(std::isnan(d) ? 0.0 : (std::clamp(d, minimum, maximum) - middle) / range);
    }
    const double count = static_cast<double>(x.size());
    const double first = 2.0 * M_PI * first_frequency(x);
    if (!(first > 0.0) || count * first < 2.0 * M_PI * fewest_periods) {
        return QJsonValue::Null;
    }
    const double w = timed_frequency(x, first);
    if (!(w > 0.0)) {
        return QJsonValue::Null;
    }
    const double cycles = w / (2.0 * M_PI);
    const double periods = count * cycles;
    if (periods < fewest_periods || !(cycles < highest_read_frequency)) {
        return QJsonValue::Null;
    }
    if (!(sine_to_rest(x, w) >= least_sine_to_rest(periods))) {
        return QJsonValue::Null;
    }
    const double frequency = rate * cycles;
    if (!std::isfinite(frequency) || !(frequency > 0.0) || !(frequency < highest_read_frequency * rate)) {
        return QJsonValue::Null;
    }
    return frequency;
}

}  // namespace comparison_calibration
