#pragma once

#include "sdk/core/analog_data.h"
#include "sdk/core/sim_device.h"

#include <QJsonObject>
#include <QList>
#include <QTimer>

namespace fzm::sim {

class acquisition_unit;

// A simulated channel: sensor sensitivity x exciter acceleration + shock sensitivity x anvil
// acceleration + offset + seeded noise.
class channel final : public fzm::analog_data {
    Q_OBJECT
public:
    // description: "name", "unit", "sensitivity" (signal per m/s^2), "noise" (RMS, channel unit),
    // "offset" (channel unit), "mounted" {"sensitivity"} (a sensor fixed on the exciter: it then
    // gives the signal instead of "sensitivity"), "shock_sensitivity" (signal per m/s^2 of the impact
    // machine's anvil, 0 for a sensor that is not on the anvil).
    channel(const QJsonObject& description, int index, double rate);
    ~channel() override;

    qint64 sample_position() const override;
    qint64 read(qint64 first, qint64 count, QVector<double>* out) const override;

    // Sensitivity of the sensor that makes the signal (mounted or built in), per m/s^2.
    double signal_sensitivity() const { return signal_sensitivity_; }
    void set_signal_sensitivity(double s) { signal_sensitivity_ = s; }
    double noise() const { return noise_; }
    void set_noise(double rms) { noise_ = rms; }
    double signal_offset() const { return signal_offset_; }
    void set_signal_offset(double offset) { signal_offset_ = offset; }
    double shock_sensitivity() const { return shock_sensitivity_; }
    void set_shock_sensitivity(double s) { shock_sensitivity_ = s; }

    // Fault injection: samples [first, first + count) read as NaN.
    void inject_nan(qint64 first, qint64 count);
    // Fault injection: the next count samples from the current position read as NaN.
    void inject_nan_next(qint64 count);
    void clear_nan() { nan_ranges_.clear(); }

    acquisition_unit* unit_device() const;
    // One sample before scale (channel unit); NaN when injected.
    double raw_sample(qint64 n) const;

private:
    int index_;
    double signal_sensitivity_;
    double noise_;
    double signal_offset_;
    double shock_sensitivity_;
    QList<QPair<qint64, qint64>> nan_ranges_;
};

// The simulated synchronous acquisition unit ("Vornix") with its DAC driving the exciter.
class acquisition_unit final : public sim_device {
    Q_OBJECT
public:
    // description: "id", "name", "running", "rate", "seed", "exciter_gain" (m/s^2 per mV of DAC
    // amplitude), "ampl_max" (mV), "freq_min", "freq_max" (Hz), "channels" [channel descriptions].
    explicit acquisition_unit(const QJsonObject& description);
    ~acquisition_unit() override;

    QJsonObject status() const override;
    QString description() const override;

    double rate() const { return rate_; }
    quint32 seed() const { return seed_; }
    qint64 sample_position() const;
    // Exciter acceleration (m/s^2) at sample n, from the DAC settings in force at that sample.
    double acceleration(qint64 n) const;

    // One blow on the impact machine's anvil: a half-sine of the given width followed by a decaying
    // ring, starting at a bench time (it may lie ahead of the samples taken so far).
    struct shock {
        qint64 onset_ns = 0;
        double peak = 0.0;       // m/s^2
        double width_s = 0.002;  // duration of the half-sine
        double ring = 0.03;      // ring amplitude as a fraction of the peak
        double ring_hz = 2200.0;
        double ring_decay_s = 0.006;
    };
    // Anvil acceleration (m/s^2) at sample n: the sum of every blow that has begun by then.
    double shock_acceleration(qint64 n) const;
    void add_shock(const shock& s);
    // The blows that can still reach a sample, oldest first.
    QList<shock> shocks() const;
    // The (fractional) sample index that the unit takes at a bench time.
    double sample_at(qint64 ns) const;
    // The DAC state now; the exciter's phase runs on from one sample clock across every change.
    bool dac_on() const { return dac_on_; }
    double dac_freq() const { return freq_; }
    double dac_ampl() const { return ampl_; }
    int dac_mode() const { return mode_; }
    bool stay_on() const { return stay_on_; }
    double ampl_max() const { return ampl_max_; }
    double exciter_gain() const { return exciter_gain_; }

    channel* sim_channel(const QString& key) const;

    // "freq", "ampl", "mode", "stay_on" (the output itself always comes back off).
    QJsonObject saved_settings() const override;
    bool check_settings(const QJsonObject& settings, QString* error) const override;
    void restore_settings(const QJsonObject& settings) override;

    // Fault injection: a new acquisition rate for every channel (rate_changed on each,
    // data_discontinuity on the unit).
    bool set_rate(double rate);
    void start() override;
    void stop() override;
    // Takes new samples now: emits samples_arrived on each channel when the position moved.
    void tick();

protected:
    bool apply(const QString& name, const QVariant& value) override;

private:
    struct segment {
        qint64 first = 0;
        bool on = false;
        double freq = 0.0;
        double ampl = 0.0;
        double phase = 0.0;  // radians at sample `first`
        double rate = 1.0;
    };
    void push_segment();
    double phase_at(const segment& s, qint64 n) const;

    double rate_ = 25600.0;
    quint32 seed_ = 1;
    double exciter_gain_ = 0.01;
    double ampl_max_ = 5000.0;
    double freq_min_ = 1.0;
    double freq_max_ = 20000.0;
    bool dac_on_ = false;
    bool stay_on_ = false;
    int mode_ = 0;
    double freq_ = 160.0;
    double ampl_ = 0.0;
    QList<segment> segments_;
    struct placed_shock {
        shock s;
        double onset = 0.0;  // fractional sample index
        double rate = 1.0;
    };
    QList<placed_shock> placed_;
    // clock: position = base_position_ + (now - base_ns_) * rate while running
    qint64 base_position_ = 0;
    qint64 base_ns_ = 0;
    qint64 last_reported_ = -1;
    QTimer timer_;
};

}  // namespace fzm::sim
