#pragma once

#include <QJSValue>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include "sdk/core/sealed_signals.h"

namespace fzm {
class analog_data;
class data_model;
class device;
}  // namespace fzm

namespace fzm::scr {

class engine;

// One automatic shot of the P307 impact machine for a script: brings the pressure to the target and
// lets it settle, records a pre-record on REF and DUT, opens the strike valve, finds the blow on REF
// and records until it has died away. Its signals always come from a later pass of the event loop,
// never from inside start(); the engine waits on them, so a script hears them but does not emit them.
class p307_measurement final : public fzm::sealed_signals<QObject> {
    Q_OBJECT
    Q_PROPERTY(int configuration_version READ configuration_version CONSTANT)
    Q_PROPERTY(QString state READ state NOTIFY state_changed)
    Q_PROPERTY(QString error READ error NOTIFY state_changed)

public:
    static constexpr int version = 4;

    // configuration: the keys a script passes (device_id, pressure, pulse_ms, auto_capture,
    // pressure_tolerance, stabilization_ms, pressure_timeout_ms, pre_record, hit_timeout_ms,
    // ack_timeout_ms); sources: the REF and DUT channels.
    p307_measurement(fzm::data_model* model, const QJsonObject& configuration, const QList<QObject*>& sources,
                     QObject* parent = nullptr);
    ~p307_measurement() override;

    int configuration_version() const { return version; }
    QString state() const { return state_; }
    QString error() const { return error_; }

    // Sends the pressure target and begins; false (with error) when the shot cannot begin.
    Q_INVOKABLE bool start();
    // Stops at once and for good: no further command to the machine, no further signal.
    Q_INVOKABLE void abort();
    bool aborted() const { return silenced_; }

signals:
    void state_changed();
    void failed(const QString& error);
    // The capture object, held in a variant: a script may call a signal too, and a variant takes its
    // argument as it is, where a JSON object would be converted without a bound on its nesting.
    void finished(const QVariant& capture);

private:
    enum class phase { idle, stabilizing, preparing, capturing, processing, done };

    bool refuse(const QString& text);
    void queue_poll();
    void poll();
    void enter(phase next, const QString& state);
    void fail(const QString& text);
    void halt(const QString& text);
    void acquisition_break(const QString& reason);
    QJsonObject automation() const;
    // The journal entry of the request with this id ({} when the status no longer holds it).
    static QJsonObject journal_entry(const QJsonObject& automation, qint64 id);
    qint64 position() const;
    bool scan_for_blow();
    // Scans for the blow and, once it is found, records on until it has died away.
    void detect_blow();
    void finish_recording(const QString& incomplete_reason);
    void deliver();

    QPointer<fzm::data_model> model_;
    QJsonObject configuration_;
    QList<QPointer<fzm::analog_data>> sources_;
    QPointer<fzm::device> controller_;
    QPointer<fzm::device> unit_;
    QTimer timer_;
    bool poll_queued_ = false;
    bool halted_ = false;    // no further command
    bool silenced_ = false;  // no further signal either
    phase phase_ = phase::idle;
    QString state_;
    QString error_;

    // settings of the shot
    double pressure_ = 0.0;
    int pulse_ms_ = 0;
    double tolerance_ = 0.0;
    qint64 stabilization_ns_ = 0;
    qint64 pressure_timeout_ns_ = 0;
    double pre_record_ = 0.0;
    qint64 hit_timeout_ns_ = 0;
    qint64 ack_timeout_ns_ = 0;
    double rate_ = 0.0;

    // progress
    qint64 started_ns_ = 0;
    qint64 stable_since_ns_ = -1;
    qint64 stale_since_ns_ = -1;
    qint64 pressure_request_ = -1;
    qint64 punch_request_ = -1;
    qint64 request_ns_ = 0;
    qint64 first_ = 0;  // position of the first recorded sample
    qint64 pre_samples_ = 0;
    qint64 request_sample_ = 0;
    qint64 ack_sample_ = -1;
    qint64 trigger_sample_ = -1;
    qint64 end_sample_ = 0;  // the recording ends before this index
    qint64 capacity_ = 0;
    qint64 scanned_ = 0;
    double baseline_[2] = {0.0, 0.0};
    double noise_[2] = {0.0, 0.0};
    double shot_pressure_ = 0.0;
    QString truncated_;
    QString controller_lost_;  // why the controller could no longer be followed after the valve request
    QJsonObject capture_;
    // The capture as the engine's value, when an engine took the measurement, until it is delivered.
    QJSValue script_capture_;
};

// The factory the program installs on its simulated bench: the measurement for a script's
// configuration over the engine's hardware; null without hardware.
QObject* make_p307_measurement(const QJSValue& configuration, engine& owner);

}  // namespace fzm::scr
