#pragma once

#include "sdk/core/data_model.h"

#include <QMetaType>
#include <QStringList>
#include <QVector>

namespace fzm {

class device;

// One analog channel: rate, unit, scale and the settings the program reads as "11_scale" .. "26_coupling".
class analog_data : public data_model_node {
    Q_OBJECT
public:
    // Unit names offered for channels; the program may edit the list.
    static QStringList units;
    // Coupling names, index = "26_coupling" value.
    static const QStringList couplings;

    analog_data(const QString& key, const QString& unit, double rate);
    ~analog_data() override;

    double get_rate() const { return rate_; }
    QString unit() const { return unit_; }
    double scale() const { return scale_; }
    double sensitivity() const { return sensitivity_; }
    double gain() const { return gain_; }
    double offset() const { return offset_; }
    bool inverse() const { return inverse_; }
    int coupling() const { return coupling_; }

    // Setters emit the matching change signal and parameter_changed; they refuse non-finite or
    // non-positive rates, scales, sensitivities and gains.
    bool set_rate(double rate);
    bool set_unit(const QString& unit);
    bool set_scale(double scale);

    // The device this channel belongs to (null when detached).
    fzm::device* device() const;

    // Sample stream: position is the number of samples acquired so far on the device's clock.
    virtual qint64 sample_position() const { return 0; }
    // Samples [first, first + count) in the channel's unit, multiplied by scale (and negated when
    // inverse); fewer (or none) when they are not acquired yet. Sensitivity, gain, offset and coupling
    // are settings the program reads; the simulated signal does not depend on them. The value returned is the
    // number of samples written to out.
    virtual qint64 read(qint64 first, qint64 count, QVector<double>* out) const;

    QJsonObject status() const override;
    // Names: "scale", "unit", "sensitivity", "gain", "offset", "inverse", "coupling" (the status keys
    // "11_scale" etc. are accepted too).
    bool set(const QString& name, const QVariant& value) override;
    QString description() const override;

signals:
    void rate_changed();
    void scale_changed();
    void unit_changed();
    // Emitted when new samples are acquired; position as in sample_position().
    void samples_arrived(qint64 position);

private:
    double rate_;
    QString unit_;
    double scale_ = 1.0;
    double sensitivity_ = 1.0;
    double gain_ = 1.0;
    double offset_ = 0.0;
    bool inverse_ = false;
    int coupling_ = 0;
};

// Registers "fzm::analog_data*" and "fzm::device*" with the meta-type system (idempotent).
void register_meta_types();

}  // namespace fzm

Q_DECLARE_METATYPE(fzm::analog_data*)
