/*
 * Simulates an acquisition unit whose channels compute each sample on demand from its index, so
 * any range read again gives the same values. The unit turns bench-clock time into a sample
 * position. A channel's sample adds the exciter's sine (from the DAC segment in force at that
 * sample), the anvil blows placed by add_shock, an offset and per-block seeded noise. DAC, rate
 * and running changes record a segment or rebase the position, so samples already taken keep their
 * values. tick, driven by the clock's advanced signal and a 20 ms timer, announces new samples on
 * every channel.
 */
#include "sdk/core/sim_acquisition_unit.h"

#include "sdk/core/sim_clock.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>

#include <cmath>
#include <numbers>
#include <random>

namespace fzm::sim {

namespace {

// Noise is drawn in fixed blocks of this many samples; a sample's noise depends only on the seed,
// the channel index and its block, so reads starting anywhere agree.
constexpr qint64 noise_block = 4096;
constexpr double two_pi = 2.0 * std::numbers::pi;

// Accepts bools, any integer type (nonzero is true) and finite doubles; text, NaN and infinities
// are refused and leave *out untouched. Example: 2 gives true, 0.0 gives false.
bool bool_of(const QVariant& v, bool* out) {
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            *out = v.toBool();
            return true;
        case QMetaType::Double: {
            const double d = v.toDouble();
            if (!std::isfinite(d)) {
                return false;
            }
            *out = d != 0.0;
            return true;
        }
        default:
            return false;
    }
}

double number_of(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::QString:
        case QMetaType::UnknownType:
            return std::nan("");
        default: {
            bool ok = false;
            const double d = v.toDouble(&ok);
            return ok ? d : std::nan("");
        }
    }
}

// Seeded Gaussian noise for one block of samples; the same block always gives the same numbers.
void noise_for_block(quint32 seed, int channel_index, qint64 block, double rms, double* out) {
    // The 64-bit block index is split into two 32-bit words so blocks past 2^32 still get their
    // own seed.
    std::seed_seq seq{seed, static_cast<quint32>(channel_index), static_cast<quint32>(block & 0xffffffff),
                      static_cast<quint32>(block >> 32)};
    std::mt19937 gen(seq);
    std::normal_distribution<double> dist(0.0, rms);
    for (qint64 i = 0; i < noise_block; ++i) {
        out[i] = dist(gen);
    }
}

}  // namespace

// ---- channel ----

channel::channel(const QJsonObject& d, int index, double rate)
    : fzm::analog_data(d.value("name").toString(), d.value("unit").toString(), rate),
      index_(index),
      signal_sensitivity_(d.value("sensitivity").toDouble(1.0)),
      noise_(qMax(0.0, d.value("noise").toDouble(0.0))),
      signal_offset_(d.value("offset").toDouble(0.0)),
      shock_sensitivity_(d.value("shock_sensitivity").toDouble(0.0)) {
    // A mounted sensor's sensitivity replaces the built-in one; without that key the mounted
    // object is empty and "sensitivity" stands.
    const QJsonObject mounted = d.value("mounted").toObject();
    if (mounted.contains("sensitivity")) {
        signal_sensitivity_ = mounted.value("sensitivity").toDouble(signal_sensitivity_);
    }
}

channel::~channel() {
    announce_deleting();
}

acquisition_unit* channel::unit_device() const {
    return qobject_cast<acquisition_unit*>(parent_node());
}

qint64 channel::sample_position() const {
    const acquisition_unit* u = unit_device();
    return u ? u->sample_position() : 0;
}

// Empty ranges and negative starts are ignored; ranges may overlap and stay until clear_nan.
// Example: first 100, count 5 covers samples 100 to 104.
void channel::inject_nan(qint64 first, qint64 count) {
    if (count > 0 && first >= 0) {
        nan_ranges_.append({first, first + count});
    }
}

// Starts at the unit's current position (0 without a unit), so only samples not yet taken are
// affected.
void channel::inject_nan_next(qint64 count) {
    inject_nan(sample_position(), count);
}

// Same sum as read but without scale or inversion, and for any n of zero or more, including
// samples the unit has not taken yet; NaN without a unit.
double channel::raw_sample(qint64 n) const {
    const acquisition_unit* u = unit_device();
    if (!u || n < 0) {
        return std::nan("");
    }
    double block[noise_block];
    // The whole block is generated to pick one value, because the generator yields sample n's
    // noise only after the ones before it in its block.
    noise_for_block(u->seed(), index_, n / noise_block, noise_, block);
    for (const auto& r : nan_ranges_) {
        if (n >= r.first && n < r.second) {
            return std::nan("");
        }
    }
    return signal_sensitivity_ * u->acceleration(n) + shock_sensitivity_ * u->shock_acceleration(n) +
           signal_offset_ + block[n % noise_block];
}

qint64 channel::read(qint64 first, qint64 count, QVector<double>* out) const {
    if (out) {
        out->clear();
    }
    const acquisition_unit* u = unit_device();
    if (!u || !out || first < 0 || count <= 0) {
        return 0;
    }
    // Reading stops at the unit's position and returns the count actually filled. Example: first
    // 1000, count 500 at position 1200 gives 200 values.
    const qint64 end = qMin(first + count, u->sample_position());
    if (end <= first) {
        return 0;
    }
    // scale() and inverse() come from analog_data; an inverted channel has every value negated.
    const double factor = scale() * (inverse() ? -1.0 : 1.0);
    out->resize(end - first);
    std::vector<double> block(noise_block);
    qint64 current_block = -1;
    for (qint64 n = first; n < end; ++n) {
        const qint64 b = n / noise_block;
        // The block is regenerated only when n crosses into a new one; samples 4090 to 4100
        // generate blocks 0 and 1 once each.
        if (b != current_block) {
            current_block = b;
            noise_for_block(u->seed(), index_, b, noise_, block.data());
        }
        double v = signal_sensitivity_ * u->acceleration(n) + signal_offset_ + block[n % noise_block];
        // Skipped when zero, so sensors not on the anvil do not walk the list of placed blows.
        if (shock_sensitivity_ != 0.0) {
            v += shock_sensitivity_ * u->shock_acceleration(n);
        }
        // An injected range overrides the computed value, and NaN stays NaN after scaling.
        for (const auto& r : nan_ranges_) {
            if (n >= r.first && n < r.second) {
                v = std::nan("");
            }
        }
        (*out)[n - first] = v * factor;
    }
    return end - first;
}

// ---- acquisition_unit ----

acquisition_unit::acquisition_unit(const QJsonObject& d)
    : sim_device(QStringLiteral("Vornix"), d.value("id").toString(QStringLiteral("VX-1001")),
                 d.value("name").toString()) {
    // A missing, zero, negative or non-finite rate falls back to 25600 Hz.
    rate_ = d.value("rate").toDouble(25600.0);
    if (!(rate_ > 0.0) || !std::isfinite(rate_)) {
        rate_ = 25600.0;
    }
    seed_ = static_cast<quint32>(d.value("seed").toDouble(1));
    exciter_gain_ = d.value("exciter_gain").toDouble(0.01);
    ampl_max_ = d.value("ampl_max").toDouble(5000.0);
    freq_min_ = d.value("freq_min").toDouble(1.0);
    freq_max_ = d.value("freq_max").toDouble(10000.0);
    set_running(d.value("running").toBool(true));
    base_ns_ = clock::now_ns();
    // The first DAC segment starts at sample 0 with the output off and phase 0, so segments_ is
    // never empty.
    segments_.append({0, false, freq_, ampl_, 0.0, rate_});
    const QJsonArray chans = d.value("channels").toArray();
    for (int i = 0; i < chans.size(); ++i) {
        add_child(new channel(chans.at(i).toObject(), i, rate_));
    }
    // Both the manual clock's advance and the timer call tick; tick returns early when the
    // position has not moved, so the two sources do not announce the same position twice.
    connect(clock::instance(), &clock::advanced, this, &acquisition_unit::tick);
    connect(&timer_, &QTimer::timeout, this, &acquisition_unit::tick);
    timer_.start(20);
}

acquisition_unit::~acquisition_unit() {
    announce_deleting();
}

// While running, the position is base_position_ plus the whole samples elapsed since base_ns_;
// stopped, it stays at base_position_. Example: 1.5 s at 25600 Hz after base 1000 gives 1000 +
// 38400 = 39400.
qint64 acquisition_unit::sample_position() const {
    if (!is_running()) {
        return base_position_;
    }
    const qint64 elapsed = qMax<qint64>(0, clock::now_ns() - base_ns_);
    return base_position_ + static_cast<qint64>(std::floor(static_cast<double>(elapsed) * rate_ / 1e9));
}

double acquisition_unit::phase_at(const segment& s, qint64 n) const {
    // Phase runs on from the segment's start phase at the segment's own rate and is folded into
    // [0, 2π). Example: 160 Hz at 25600 Hz, 80 samples after first, gives s.phase + π.
    return std::fmod(s.phase + two_pi * s.freq * static_cast<double>(n - s.first) / s.rate, two_pi);
}

double acquisition_unit::acceleration(qint64 n) const {
    // Searches back from the newest segment to the first one begun by n, so a later change does
    // not alter samples taken before it.
    for (auto it = segments_.crbegin(); it != segments_.crend(); ++it) {
        if (it->first <= n) {
            // Any mode other than 0 gives no exciter signal.
            if (!it->on || mode_ != 0) {
                return 0.0;
            }
            return it->ampl * exciter_gain_ * std::sin(phase_at(*it, n));
        }
    }
    return 0.0;
}

// Fractional, unlike sample_position, and extrapolates for times before base_ns_ or ahead of now;
// stopped, every time maps to base_position_.
double acquisition_unit::sample_at(qint64 ns) const {
    if (!is_running()) {
        return static_cast<double>(base_position_);
    }
    return static_cast<double>(base_position_) + static_cast<double>(ns - base_ns_) * rate_ / 1e9;
}

void acquisition_unit::add_shock(const shock& s) {
    if (!std::isfinite(s.peak) || !(s.width_s > 0.0)) {
        return;
    }
    // Blows long past can no longer reach any sample a reader asks for.
    const double horizon = static_cast<double>(sample_position()) - 120.0 * rate_;
    // Example: at 25600 Hz blows whose onset is more than 3072000 samples before the position are
    // dropped.
    placed_.erase(std::remove_if(placed_.begin(), placed_.end(),
                                 [horizon](const placed_shock& p) { return p.onset < horizon; }),
                  placed_.end());
    // The onset is stored as a fractional sample index, with the rate at placement, so a later
    // rate change does not move it.
    placed_.append({s, sample_at(s.onset_ns), rate_});
}

QList<acquisition_unit::shock> acquisition_unit::shocks() const {
    QList<shock> out;
    for (const placed_shock& p : placed_) {
        out.append(p.s);
    }
    return out;
}

double acquisition_unit::shock_acceleration(qint64 n) const {
    double a = 0.0;
    for (const placed_shock& p : placed_) {
        // t is seconds since onset; blows whose onset lies after sample n add nothing.
        const double t = (static_cast<double>(n) - p.onset) / p.rate;
        if (t < 0.0) {
            continue;
        }
        const shock& s = p.s;
        // During the blow a half-sine peaks at mid-width: width 0.002 s and t 0.001 s give the
        // full peak.
        if (t <= s.width_s) {
            a += s.peak * std::sin(std::numbers::pi * t / s.width_s);
            continue;
        }
        const double tau = t - s.width_s;
        // The ring is dropped past 12 decay times, where exp(-12) leaves about 6e-6 of its start.
        if (tau > 12.0 * s.ring_decay_s) {
            continue;
        }
        a += s.peak * s.ring * std::exp(-tau / s.ring_decay_s) * std::sin(two_pi * s.ring_hz * tau);
    }
    return a;
}

// Starts a segment at the current position with the DAC state just set, continuing the previous
// segment's phase at that sample so the sine has no jump.
void acquisition_unit::push_segment() {
    const qint64 p = sample_position();
    const segment& last = segments_.last();
    const double phase = phase_at(last, p);
    const segment next{p, dac_on_, freq_, ampl_, phase, rate_};
    // Two changes at the same sample replace that segment instead of adding a zero-length one,
    // keeping its start phase.
    if (last.first == p) {
        segments_.last() = segment{p, dac_on_, freq_, ampl_, last.phase, rate_};
    } else {
        segments_.append(next);
    }
}

channel* acquisition_unit::sim_channel(const QString& key) const {
    return qobject_cast<channel*>(child_by_key(key));
}

QJsonObject acquisition_unit::status() const {
    QJsonObject s;
    // QJsonObject keeps keys sorted, so the numeric prefixes set the order of the entries.
    s["10_running"] = QJsonObject{{"value", is_running()}};
    s["11_dac"] = QJsonObject{{"value", dac_on_}};
    s["12_ampl"] = QJsonObject{{"value", ampl_}, {"min", 0.0}, {"max", ampl_max_}, {"unit", "mV"}};
    s["13_freq"] = QJsonObject{{"value", freq_}, {"min", freq_min_}, {"max", freq_max_}, {"unit", "Hz"}};
    s["14_mode"] = QJsonObject{{"value", mode_}, {"min", 0}, {"max", 0}};
    s["15_stay_on"] = QJsonObject{{"value", stay_on_}};
    // Min and max both equal the rate: apply offers no way to change it.
    s["16_rate"] = QJsonObject{{"value", rate_}, {"min", rate_}, {"max", rate_}, {"unit", "Hz"}};
    return s;
}

QString acquisition_unit::description() const {
    return QStringLiteral("%1 %2, %3 Hz").arg(device_type(), id()).arg(rate_, 0, 'g', 10);
}

bool acquisition_unit::apply(const QString& name, const QVariant& value) {
    if (name == QLatin1String("dac")) {
        bool on = false;
        // Switching the output off is accepted even when stopped, switching it on is not; a write
        // that leaves the state as it was records no segment.
        if (!bool_of(value, &on) || (on && !is_running())) {
            return false;
        }
        if (on != dac_on_) {
            dac_on_ = on;
            push_segment();
        }
        return true;
    }
    // Every other setting is refused while the unit is stopped.
    if (!is_running()) {
        return false;
    }
    if (name == QLatin1String("stay_on")) {
        // bool_of writes stay_on_ only on success.
        return bool_of(value, &stay_on_);
    }
    const double v = number_of(value);
    if (!std::isfinite(v)) {
        return false;
    }
    if (name == QLatin1String("mode")) {
        // Only mode 0 exists.
        if (v != 0.0) {
            return false;
        }
        mode_ = 0;
        return true;
    }
    if (name == QLatin1String("freq")) {
        // Bounds are inclusive; an out-of-range value leaves the DAC unchanged and the write
        // refused.
        if (v < freq_min_ || v > freq_max_) {
            return false;
        }
        freq_ = v;
        push_segment();
        return true;
    }
    if (name == QLatin1String("ampl")) {
        if (v < 0.0 || v > ampl_max_) {
            return false;
        }
        ampl_ = v;
        push_segment();
        return true;
    }
    return false;
}

QJsonObject acquisition_unit::saved_settings() const {
    return QJsonObject{{"freq", freq_}, {"ampl", ampl_}, {"mode", mode_}, {"stay_on", stay_on_}};
}

bool acquisition_unit::check_settings(const QJsonObject& s, QString* error) const {
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (s.contains("freq")) {
        // A missing-type or non-numeric value becomes NaN, which fails the negated range test.
        const double f = s.value("freq").toDouble(std::nan(""));
        if (!(f >= freq_min_ && f <= freq_max_)) {
            return fail(tr("%1: frequency out of range").arg(full_name()));
        }
    }
    if (s.contains("ampl")) {
        const double a = s.value("ampl").toDouble(std::nan(""));
        if (!(a >= 0.0 && a <= ampl_max_)) {
            return fail(tr("%1: amplitude out of range").arg(full_name()));
        }
    }
    // A non-numeric mode becomes -1 and fails.
    if (s.contains("mode") && s.value("mode").toDouble(-1) != 0.0) {
        return fail(tr("%1: unknown generator mode").arg(full_name()));
    }
    return true;
}

void acquisition_unit::restore_settings(const QJsonObject& s) {
    // Keys missing from s keep the current values; the output is switched off, the mode reset, and
    // a segment records that at the current position.
    freq_ = s.value("freq").toDouble(freq_);
    ampl_ = s.value("ampl").toDouble(ampl_);
    stay_on_ = s.value("stay_on").toBool(stay_on_);
    mode_ = 0;
    dac_on_ = false;
    push_segment();
    emit parameter_changed(QStringLiteral("streamer_info"));
}

bool acquisition_unit::set_rate(double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        return false;
    }
    // The clock is rebased at the old rate first, so the position runs on without a jump and only
    // later samples count at the new rate.
    base_position_ = sample_position();
    base_ns_ = clock::now_ns();
    rate_ = rate;
    // push_segment stores the new rate, so the exciter's phase advances at it from here while
    // earlier segments keep their own.
    push_segment();
    // Forces the next tick to announce even if the position has not moved.
    last_reported_ = -1;
    for (fzm::analog_data* c : channels()) {
        c->set_rate(rate);
    }
    emit data_discontinuity();
    return true;
}

void acquisition_unit::start() {
    if (is_running()) {
        return;
    }
    // base_ns_ is reset before running so the time spent stopped adds no samples; base_position_
    // stays as stop left it.
    base_ns_ = clock::now_ns();
    sim_device::start();
    emit data_discontinuity();
}

void acquisition_unit::stop() {
    if (!is_running()) {
        return;
    }
    // The position is frozen before running is cleared, since once stopped sample_position only
    // returns base_position_.
    base_position_ = sample_position();
    base_ns_ = clock::now_ns();
    sim_device::stop();
}

void acquisition_unit::tick() {
    if (!is_running()) {
        return;
    }
    const qint64 p = sample_position();
    if (p == last_reported_) {
        return;
    }
    last_reported_ = p;
    // Channels are held by QPointer so one deleted by a receiver of samples_arrived during the
    // loop is skipped rather than used.
    QList<QPointer<fzm::analog_data>> chans;
    for (fzm::analog_data* c : channels()) {
        chans.append(c);
    }
    for (const auto& c : chans) {
        if (c) {
            emit c->samples_arrived(p);
        }
    }
}

}  // namespace fzm::sim
