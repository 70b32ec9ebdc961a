/*
 * Runs one REF/DUT measurement window and turns its result into a capture. A group creates RMS and
 * mean meters on both channels, starts them together, and records each meter's finish through a
 * queued signal; complete() gates every read. to_capture scans the raw samples for non-finite
 * values and peaks to build the JSON capture, to_script_capture passes it to a script with sample
 * arrays, and valid_sample_count tells whether the window is usable.
 */
#include "comparison_calibration/group.h"

#include "comparison_calibration/profile.h"
#include "sdk/script/script_json.h"

#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace comparison_calibration {

dock::group::group(fzm::analog_data* ref, fzm::analog_data* dut, double seconds)
    : ref_channel(ref), dut_channel(dut), sample_rate(ref ? ref->get_rate() : 0.0), window_seconds(seconds) {
    const QJsonObject params{{"time", seconds}, {"start", false}, {"single_shot", true}, {"avg", 1}};
    // This order fixes the indices used later: 0 REF RMS, 1 DUT RMS, 2 REF mean, 3 DUT mean.
    meters.append(new fzm::math::instant::rms(ref, params));
    meters.append(new fzm::math::instant::rms(dut, params));
    meters.append(new fzm::math::instant::avg(ref, params));
    meters.append(new fzm::math::instant::avg(dut, params));
    for (int i = 0; i < meters.size(); ++i) {
        // As children of the group, the meters are deleted with it.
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
    // With four meters the mask must equal 15, one bit set per finished signal.
    return started && ref_channel && dut_channel && finished_mask == (1 << meters.size()) - 1;
}

namespace {

// What the capture tells of one side's samples.
struct side_scan {
    bool valid = true;
    double minimum = 0.0;
    double maximum = 0.0;
    double peak = 0.0;
};

// Non-finite samples are skipped but mark the side invalid. The peak is the largest absolute
// finite value and stays 0 for an empty vector.
side_scan scan(const QVector<double>& samples) {
    side_scan s;
    s.minimum = s.maximum = samples.isEmpty() ? 0.0 : samples.first();
    for (const double x : samples) {
        if (!std::isfinite(x)) {
            s.valid = false;
            continue;
        }
        s.minimum = std::min(s.minimum, x);
        s.maximum = std::max(s.maximum, x);
        s.peak = std::max(s.peak, std::abs(x));
    }
    return s;
}

}  // namespace

// Returns an empty object when the window is incomplete, either side is empty, the sides differ in
// length, or a side holds a non-finite sample while allow_invalid is false. With allow_invalid,
// that side's values become null instead.
QJsonObject dock::group::to_capture(bool with_samples, bool with_dut_frequency, bool allow_invalid) const {
    if (!complete()) {
        return {};
    }
    // The meters' own samples: scanned and timed as numbers, made JSON only when they are handed on.
    const QVector<double> ref = meters.at(0)->samples();
    const QVector<double> dut = meters.at(1)->samples();
    if (ref.isEmpty() || ref.size() != dut.size()) {
        return {};
    }
    const side_scan r = scan(ref);
    const side_scan d = scan(dut);
    if ((!r.valid || !d.valid) && !allow_invalid) {
        return {};
    }
    // Non-finite meter results become null, since JSON has no NaN or infinity.
    auto number = [](double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null); };
    QJsonObject c;
    c["ref_rms"] = number(meters.at(0)->get_value());
    c["dut_rms"] = number(meters.at(1)->get_value());
    c["ref_mean"] = number(meters.at(2)->get_value());
    c["dut_mean"] = number(meters.at(3)->get_value());
    c["frequency"] = estimate_frequency(std::span<const double>(ref), sample_rate, r.minimum, r.maximum);
    c["ref_peak"] = r.peak;
    c["dut_peak"] = d.peak;
    c["rate"] = sample_rate;
    c["sample_count"] = ref.size();
    c["duration"] = static_cast<double>(ref.size()) / sample_rate;
    if (with_samples || with_dut_frequency) {
        c["dut_frequency"] =
            estimate_frequency(std::span<const double>(dut), sample_rate, d.minimum, d.maximum);
    }
    if (with_samples) {
        c["ref_samples"] = meters.at(0)->data();
        c["dut_samples"] = meters.at(1)->data();
    }
    if (!r.valid) {
        for (const char* key : {"ref_rms", "ref_mean", "ref_peak", "frequency"}) {
            c[QLatin1String(key)] = QJsonValue::Null;
        }
    }
    // Nulling these keys adds dut_frequency even when it was not requested.
    if (!d.valid) {
        for (const char* key : {"dut_rms", "dut_mean", "dut_peak", "dut_frequency"}) {
            c[QLatin1String(key)] = QJsonValue::Null;
        }
    }
    return c;
}

QJSValue dock::group::to_script_capture(QJSEngine& js) const {
    // Invalid windows are refused here, so a script only sees captures whose samples are all
    // finite.
    const QJsonObject c = to_capture(false, true, false);
    QJSValue out = js.newObject();
    if (c.isEmpty()) {
        return out;
    }
    // The keys in the order the JSON capture has them, the sample arrays among them.
    QStringList keys = c.keys();
    keys << QStringLiteral("ref_samples") << QStringLiteral("dut_samples");
    // QJsonObject keys are already sorted, so sorting again places the two sample keys in
    // alphabetical order among them.
    keys.sort();
    for (const QString& key : std::as_const(keys)) {
        if (key == QLatin1String("ref_samples")) {
            out.setProperty(key, fzm::scr::number_array(js, meters.at(0)->samples()));
        } else if (key == QLatin1String("dut_samples")) {
            out.setProperty(key, fzm::scr::number_array(js, meters.at(1)->samples()));
        } else {
            out.setProperty(key, js.toScriptValue(c.value(key)));
        }
    }
    return out;
}

// Checks the same conditions as to_capture without building the capture.
qsizetype dock::group::valid_sample_count() const {
    if (!complete()) {
        return -1;
    }
    const QVector<double> ref = meters.at(0)->samples();
    const QVector<double> dut = meters.at(1)->samples();
    if (ref.isEmpty() || ref.size() != dut.size()) {
        return -1;
    }
    const auto finite = [](const QVector<double>& samples) {
        return std::all_of(samples.begin(), samples.end(), [](double x) { return std::isfinite(x); });
    };
    return finite(ref) && finite(dut) ? ref.size() : -1;
}

}  // namespace comparison_calibration
