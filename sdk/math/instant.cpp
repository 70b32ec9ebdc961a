/*
 * Meters wait until a channel has delivered a whole window of samples from a fixed start sample,
 * then reduce that window to one number through compute, which rms and avg supply. start_group
 * checks all the meters before arming any of them with one common first sample. arm connects to
 * the channel's arrivals and the device's stop, and on_samples reads the window once it is due.
 * File-scope state lets tests refuse starts or stall new meters.
 */
#include "sdk/math/instant.h"

#include "sdk/core/device.h"

#include <cmath>

namespace fzm::math::instant {

namespace {

int refused_starts = 0;
bool stall_new = false;

// Spends one refusal per call: refuse_next_starts(2) fails the next two starts that pass every
// check.
bool take_refusal() {
    if (refused_starts > 0) {
        --refused_starts;
        return true;
    }
    return false;
}

}  // namespace

// An avg below 1 is raised to 1.
value::value(fzm::analog_data* channel, const QJsonObject& params, QObject* parent)
    : QObject(parent),
      channel_(channel),
      time_(params.value("time").toDouble(0.0)),
      single_shot_(params.value("single_shot").toBool(true)),
      avg_(qMax(1, params.value("avg").toInt(1))),
      stalled_(stall_new),
      value_(std::nan("")) {
    if (params.value("start").toBool(false)) {
        start();
    }
}

value::~value() {
    stop();
}

void value::refuse_next_starts(int count) {
    refused_starts = qMax(0, count);
}

void value::stall_new_meters(bool stalled) {
    stall_new = stalled;
}

void value::reset_faults() {
    refused_starts = 0;
    stall_new = false;
}

bool value::start() {
    return start_group({this}, 0.0);
}

bool value::start_group(const QList<value*>& meters, double delay) {
    if (meters.isEmpty() || !std::isfinite(delay) || delay < 0.0) {
        return false;
    }
    fzm::device* dev = nullptr;
    double rate = 0.0;
    for (value* m : meters) {
        if (!m || m->running_ || !m->channel_) {
            return false;
        }
        fzm::device* d = m->channel_->device();
        if (!d || !d->is_running() || (dev && d != dev)) {
            return false;
        }
        dev = d;
        const double r = m->channel_->get_rate();
        if (!(r > 0.0) || (rate > 0.0 && r != rate)) {
            return false;
        }
        rate = r;
        // A window needs at least one sample: 0.0004 s at 1000 Hz rounds to 0 and refuses.
        if (!std::isfinite(m->time_) || std::llround(m->time_ * r) < 1) {
            return false;
        }
    }
    // Duplicate meters refuse the whole group.
    if (meters.size() != QSet<value*>(meters.begin(), meters.end()).size()) {
        return false;
    }
    if (take_refusal()) {
        return false;
    }
    // One common start sample for the whole group.
    const qint64 first = meters.first()->channel_->sample_position() + std::llround(delay * rate);
    // All meters share one first sample: position 5000 with a delay of 0.5 s at 1000 Hz gives
    // 5500.
    for (value* m : meters) {
        m->arm(first);
    }
    return true;
}

bool value::arm(qint64 first) {
    stop();
    start_ = first;
    // The avg windows are taken back to back: 0.1 s at 1000 Hz with avg 4 reads 400 samples.
    count_ = std::llround(time_ * channel_->get_rate()) * avg_;
    running_ = true;
    finished_ = false;
    value_ = std::nan("");
    samples_.clear();
    connections_.append(connect(channel_, &fzm::analog_data::samples_arrived, this, &value::on_samples));
    if (fzm::device* d = channel_->device()) {
        connections_.append(connect(d, &fzm::device::stopped, this, &value::on_device_stopped));
    }
    return true;
}

void value::stop() {
    running_ = false;
    for (const auto& c : std::as_const(connections_)) {
        disconnect(c);
    }
    connections_.clear();
}

void value::on_device_stopped() {
    // The window can no longer be filled; the meter stays unfinished.
    stop();
}

void value::on_samples(qint64 position) {
    // Nothing is read before the reported position reaches start_ + count_.
    if (!running_ || stalled_ || !channel_ || position < start_ + count_) {
        return;
    }
    QVector<double> window;
    // A short read leaves the meter armed for the next arrival.
    if (channel_->read(start_, count_, &window) != count_) {
        return;
    }
    samples_ = window;
    value_ = compute(samples_);
    finished_ = true;
    if (single_shot_) {
        stop();
    } else {
        // A repeating meter moves to the adjacent window: start 1000 with count 400 next reads
        // from 1400.
        start_ += count_;
    }
    emit finished();
}

QJsonArray value::data() const {
    QJsonArray out;
    for (double v : samples_) {
        out.append(v);
    }
    return out;
}

rms::rms(fzm::analog_data* channel, const QJsonObject& params, QObject* parent)
    : value(channel, params, parent) {}

double rms::compute(const QVector<double>& samples) const {
    if (samples.isEmpty()) {
        return std::nan("");
    }
    double sum = 0.0;
    for (double v : samples) {
        sum += v * v;
    }
    // Root of the mean square: samples 3 and -3 give 3.
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

avg::avg(fzm::analog_data* channel, const QJsonObject& params, QObject* parent)
    : value(channel, params, parent) {}

double avg::compute(const QVector<double>& samples) const {
    if (samples.isEmpty()) {
        return std::nan("");
    }
    double sum = 0.0;
    for (double v : samples) {
        sum += v;
    }
    return sum / static_cast<double>(samples.size());
}

}  // namespace fzm::math::instant
