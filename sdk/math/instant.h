#pragma once

#include "sdk/core/analog_data.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVector>

namespace fzm::math::instant {

// One meter over one window of a channel's samples; rms and avg say what it computes.
class value : public QObject {
    Q_OBJECT
public:
    // params: "time" window in seconds; "start" (default false) starts at once; "single_shot"
    // (default true) false repeats windows back to back, each ending with finished(); "avg" (default 1)
    // the number of consecutive windows taken as one.
    value(fzm::analog_data* channel, const QJsonObject& params, QObject* parent = nullptr);
    ~value() override;

    // Starts one window from the channel's next sample; false when it cannot start.
    bool start();
    // Starts the meters as one synchronous window from one common start sample, delay seconds from
    // now. False, starting nothing, when any meter is null, running, or without a live channel, when
    // the channels are not on one running device or their rates differ, or when a window is empty.
    static bool start_group(const QList<value*>& meters, double delay);
    // Ends the window; finished() will not come.
    void stop();

    // The window's result in the channel's unit; NaN before the first window is complete.
    double get_value() const { return value_; }
    // The window's samples (channel unit) as JSON numbers; empty before the window is complete.
    QJsonArray data() const;
    QVector<double> samples() const { return samples_; }

    bool is_running() const { return running_; }
    bool is_finished() const { return finished_; }
    fzm::analog_data* channel() const { return channel_; }
    double window_time() const { return time_; }
    qint64 start_sample() const { return start_; }
    qint64 window_samples() const { return count_; }

    // Fault injection: a stalled meter never completes its window.
    void set_stalled(bool stalled) { stalled_ = stalled; }
    // Fault injection: the next count calls of start_group (and start) refuse.
    static void refuse_next_starts(int count);
    // Fault injection: meters made from now on are stalled.
    static void stall_new_meters(bool stalled);
    // Clears the fault injection above.
    static void reset_faults();

signals:
    void finished();

protected:
    virtual double compute(const QVector<double>& samples) const = 0;

private:
    bool arm(qint64 first);
    void on_samples(qint64 position);
    void on_device_stopped();

    QPointer<fzm::analog_data> channel_;
    double time_ = 0.0;
    bool single_shot_ = true;
    int avg_ = 1;
    qint64 start_ = -1;
    qint64 count_ = 0;
    bool running_ = false;
    bool finished_ = false;
    bool stalled_ = false;
    double value_;
    QVector<double> samples_;
    QList<QMetaObject::Connection> connections_;
};

// Root mean square of the window, DC included.
class rms final : public value {
    Q_OBJECT
public:
    rms(fzm::analog_data* channel, const QJsonObject& params, QObject* parent = nullptr);

protected:
    double compute(const QVector<double>& samples) const override;
};

// Mean of the window's samples (the same samples an rms meter of the same group takes).
class avg final : public value {
    Q_OBJECT
public:
    avg(fzm::analog_data* channel, const QJsonObject& params, QObject* parent = nullptr);

protected:
    double compute(const QVector<double>& samples) const override;
};

}  // namespace fzm::math::instant
