// A window of samples as the acquisition unit may deliver it, read through the frequency estimate of
// the comparison captures and the live monitor. The first byte picks the sample form and the extremes
// passed with them; the rest are the samples.
#include "comparison_calibration/profile.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    QJsonArray samples;
    if (mode & 1) {
        // Raw doubles: infinities, NaN and extremes of magnitude included.
        for (std::size_t i = 1; i + sizeof(double) <= size; i += sizeof(double)) {
            double v = 0.0;
            std::memcpy(&v, data + i, sizeof v);
            samples.append(v);
        }
    } else {
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            samples.append(static_cast<std::int16_t>(data[i] | (data[i + 1] << 8)));
        }
    }
    double minimum = 0.0;
    double maximum = 0.0;
    if (mode & 2) {
        // Levels from the first two samples, as a caller with stale extremes would pass them.
        minimum = samples.size() > 0 ? samples.at(0).toDouble() : 0.0;
        maximum = samples.size() > 1 ? samples.at(1).toDouble() : 0.0;
    } else if (!samples.isEmpty()) {
        minimum = maximum = samples.at(0).toDouble();
        for (const QJsonValue& v : samples) {
            minimum = std::min(minimum, v.toDouble());
            maximum = std::max(maximum, v.toDouble());
        }
    }
    constexpr double rate = 25600.0;
    const QJsonValue estimate = comparison_calibration::estimate_frequency(samples, rate, minimum, maximum);
    if (!estimate.isNull() && !(estimate.toDouble() > 0.0 && estimate.toDouble() < 0.42 * rate)) {
        __builtin_trap();  // an estimate is a positive frequency below 0.42 of the rate, or none
    }
    return 0;
}
