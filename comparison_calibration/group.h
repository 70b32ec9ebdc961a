#pragma once

#include "comparison_calibration/dock.h"
#include "sdk/core/analog_data.h"
#include "sdk/math/instant.h"

#include <QJSEngine>
#include <QJSValue>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

namespace comparison_calibration {

// One synchronous REF/DUT window: RMS and mean meters on both channels, started as one group.
struct dock::group : QObject {
    group(fzm::analog_data* ref, fzm::analog_data* dut, double seconds);
    ~group() override;

    // All four meters finished and both channels still alive.
    bool complete() const;
    // The capture object of a complete window, or an empty object.
    QJsonObject to_capture(bool with_samples, bool with_dut_frequency, bool allow_invalid) const;
    // The capture with its samples as a script value of js, or an empty object: the samples go to the
    // script as arrays of numbers straight from the meters, without a JSON array between.
    QJSValue to_script_capture(QJSEngine& js) const;
    // The number of samples of a complete window whose samples are all numbers; -1 for any other.
    qsizetype valid_sample_count() const;

    QList<fzm::math::instant::value*> meters;
    QPointer<fzm::analog_data> ref_channel;
    QPointer<fzm::analog_data> dut_channel;
    double sample_rate = 0.0;
    double window_seconds = 0.0;
    int finished_mask = 0;
    bool started = false;
};

}  // namespace comparison_calibration
