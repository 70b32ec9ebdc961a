#include "comparison_calibration/group.h"

#include "comparison_calibration/profile.h"

#include <QJsonArray>

#include <cmath>

namespace comparison_calibration {

dock::group::group(fzm::analog_data* ref, fzm::analog_data* dut, double seconds)
    : ref_channel(ref), dut_channel(dut), sample_rate(ref ? ref->get_rate() : 0.0), window_seconds(seconds) {
    const QJsonObject params{{"time", seconds}, {"start", false}, {"single_shot", true}, {"avg", 1}};
    meters.append(new fzm::math::instant::rms(ref, params));
    meters.append(new fzm::math::instant::rms(dut, params));
    meters.append(new fzm::math::instant::avg(ref, params));
    meters.append(new fzm::math::instant::avg(dut, params));
    for (int i = 0; i < meters.size(); ++i) {
        meters.at(i)->setParent(this);
        // Queued: a window counts as finished only once the event loop has run.
        connect(
            meters.at(i), &fzm::math::instant::value::finished, this, [this, i] { finished_mask |= 1 << i; },
            Qt::QueuedConnection);
    }
    started = fzm::math::instant::value::start_group(meters, 0.0);
}

dock::group::~group() {
    for (fzm::math::instant::value* meter : meters) {
        meter->stop();
    }
    ref_channel.clear();
    dut_channel.clear();
}

bool dock::group::complete() const {
    return started && ref_channel && dut_channel && finished_mask == (1 << meters.size()) - 1;
}

QJsonObject dock::group::to_capture(bool with_samples, bool with_dut_frequency, bool allow_invalid) const {
    if (!complete()) {
        return {};
    }
    const QJsonArray ref = meters.at(0)->data();
    const QJsonArray dut = meters.at(1)->data();
    if (ref.isEmpty() || ref.size() != dut.size()) {
        return {};
    }
    struct side_scan {
        bool valid = true;
        double minimum = 0.0;
        double maximum = 0.0;
        double peak = 0.0;
    };
    auto scan = [](const QJsonArray& samples) {
        side_scan s;
        s.minimum = s.maximum = samples.at(0).toDouble(0.0);
        for (const QJsonValue& v : samples) {
            if (!v.isDouble() || !std::isfinite(v.toDouble())) {
                s.valid = false;
                continue;
            }
            const double x = v.toDouble();
            s.minimum = std::min(s.minimum, x);
            s.maximum = std::max(s.maximum, x);
            s.peak = std::max(s.peak, std::abs(x));
        }
        return s;
    };
    const side_scan r = scan(ref);
    const side_scan d = scan(dut);
    if ((!r.valid || !d.valid) && !allow_invalid) {
        return {};
    }
    auto number = [](double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null); };
    QJsonObject c;
    c["ref_rms"] = number(meters.at(0)->get_value());
    c["dut_rms"] = number(meters.at(1)->get_value());
    c["ref_mean"] = number(meters.at(2)->get_value());
    c["dut_mean"] = number(meters.at(3)->get_value());
    c["frequency"] = estimate_frequency(ref, sample_rate, r.minimum, r.maximum);
    c["ref_peak"] = r.peak;
    c["dut_peak"] = d.peak;
    c["rate"] = sample_rate;
    c["sample_count"] = ref.size();
    c["duration"] = static_cast<double>(ref.size()) / sample_rate;
    if (with_samples) {
        c["ref_samples"] = ref;
        c["dut_samples"] = dut;
        c["dut_frequency"] = estimate_frequency(dut, sample_rate, d.minimum, d.maximum);
    } else if (with_dut_frequency) {
        c["dut_frequency"] = estimate_frequency(dut, sample_rate, d.minimum, d.maximum);
    }
    if (!r.valid) {
        for (const char* key : {"ref_rms", "ref_mean", "ref_peak", "frequency"}) {
            c[QLatin1String(key)] = QJsonValue::Null;
        }
    }
    if (!d.valid) {
        for (const char* key : {"dut_rms", "dut_mean", "dut_peak", "dut_frequency"}) {
            c[QLatin1String(key)] = QJsonValue::Null;
        }
    }
    return c;
}

}  // namespace comparison_calibration
