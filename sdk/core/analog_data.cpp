/*
 * Implements an analog channel node. rate, unit and scale change through setters that validate,
 * emit their own change signal and parameter_changed; the rate and unit setters also call
 * notify_changed. status publishes every setting as a JSON object under a two-digit-prefixed key,
 * and set takes either the bare name or that key and dispatches on the name. The base read yields
 * no samples.
 */
#include "sdk/core/analog_data.h"

#include "sdk/core/device.h"

#include <QJsonArray>

#include <cmath>

namespace fzm {

// Not const, unlike couplings, so the program can change what status offers under 12_unit.
QStringList analog_data::units = {QStringLiteral("mV"),    QStringLiteral("V"),  QStringLiteral("pC"),
                                  QStringLiteral("m/s^2"), QStringLiteral("g"),  QStringLiteral("mm/s"),
                                  QStringLiteral("um"),    QStringLiteral("mA"), QStringLiteral("N"),
                                  QStringLiteral("Pa"),    QStringLiteral("")};

// The position in this list is the coupling_ value, so status offers 0 to 2.
const QStringList analog_data::couplings = {QStringLiteral("DC"), QStringLiteral("AC"),
                                            QStringLiteral("ICP")};

namespace {

// Rejects NaN, infinities, zero and negatives.
bool positive_finite(double v) {
    return std::isfinite(v) && v > 0.0;
}

// Accepts numbers and numeric text; anything else is NaN.
double number_of(const QVariant& v) {
    // NaN then fails every finite check in the setters, so non-numeric input is refused instead of
    // read as 0.
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : std::nan("");
}

QJsonObject numeric(double value, double min, double max) {
    return QJsonObject{{"value", value}, {"min", min}, {"max", max}};
}

QString strip_key(const QString& name) {
    // "11_scale" -> "scale"
    if (name.size() > 3 && name.at(0).isDigit() && name.at(1).isDigit() && name.at(2) == QLatin1Char('_')) {
        return name.mid(3);
    }
    return name;
}

}  // namespace

void register_meta_types() {
    qRegisterMetaType<fzm::analog_data*>("fzm::analog_data*");
    qRegisterMetaType<fzm::device*>("fzm::device*");
}

analog_data::analog_data(const QString& key, const QString& unit, double rate)
    : data_model_node(key), rate_(positive_finite(rate) ? rate : 1.0), unit_(unit) {}

// Holders hear deleting() while the node is still whole, also when it is deleted directly.
analog_data::~analog_data() {
    announce_deleting();
}

bool analog_data::set_rate(double rate) {
    if (!positive_finite(rate)) {
        return false;
    }
    // An unchanged rate returns true with no signal, so repeated sets stay silent.
    if (rate != rate_) {
        rate_ = rate;
        notify_changed();
        emit rate_changed();
        emit parameter_changed(QStringLiteral("rate"));
    }
    return true;
}

bool analog_data::set_unit(const QString& unit) {
    if (unit != unit_) {
        unit_ = unit;
        notify_changed();
        emit unit_changed();
        emit parameter_changed(QStringLiteral("unit"));
    }
    return true;
}

bool analog_data::set_scale(double scale) {
    // Negative scales are accepted; only zero and non-finite values are refused.
    if (!std::isfinite(scale) || scale == 0.0) {
        return false;
    }
    if (scale != scale_) {
        scale_ = scale;
        emit scale_changed();
        emit parameter_changed(QStringLiteral("scale"));
    }
    return true;
}

fzm::device* analog_data::device() const {
    return qobject_cast<fzm::device*>(const_cast<analog_data*>(this)->root());
}

// The base channel never has samples: out is emptied and 0 returned.
qint64 analog_data::read(qint64, qint64, QVector<double>* out) const {
    if (out) {
        out->clear();
    }
    return 0;
}

QJsonObject analog_data::status() const {
    QJsonObject s;
    // min and max equal the current rate, so the range offers no other value.
    s["10_rate"] = QJsonObject{{"value", rate_}, {"min", rate_}, {"max", rate_}};
    s["11_scale"] = numeric(scale_, -1e12, 1e12);
    s["12_unit"] = QJsonObject{{"value", unit_}, {"values", QJsonArray::fromStringList(units)}};
    s["20_sensitivity"] = numeric(sensitivity_, 1e-12, 1e12);
    s["21_gain"] = numeric(gain_, 1e-6, 1e6);
    s["22_offset"] = numeric(offset_, -1e12, 1e12);
    s["24_inverse"] = QJsonObject{{"value", inverse_}};
    s["26_coupling"] = QJsonObject{{"value", coupling_},
                                   {"min", 0},
                                   {"max", static_cast<int>(couplings.size()) - 1},
                                   {"values", QJsonArray::fromStringList(couplings)}};
    return s;
}

// scale, unit and rate go to their setters, which emit their own signals and return early; the
// other settings are assigned here and reach the shared parameter_changed at the end.
bool analog_data::set(const QString& full_name, const QVariant& value) {
    const QString name = strip_key(full_name);
    if (name == QLatin1String("scale")) {
        return set_scale(number_of(value));
    }
    if (name == QLatin1String("unit")) {
        // Only a string is taken; a number is not converted to a unit.
        if (value.typeId() != QMetaType::QString) {
            return false;
        }
        return set_unit(value.toString());
    }
    if (name == QLatin1String("rate")) {
        return set_rate(number_of(value));
    }
    if (name == QLatin1String("sensitivity") || name == QLatin1String("gain")) {
        const double v = number_of(value);
        if (!positive_finite(v)) {
            return false;
        }
        (name == QLatin1String("gain") ? gain_ : sensitivity_) = v;
    } else if (name == QLatin1String("offset")) {
        const double v = number_of(value);
        if (!std::isfinite(v)) {
            return false;
        }
        offset_ = v;
    } else if (name == QLatin1String("inverse")) {
        // A nonzero Int counts as true; a string such as "true" is refused.
        if (value.typeId() != QMetaType::Bool && value.typeId() != QMetaType::Int) {
            return false;
        }
        inverse_ = value.toBool();
    } else if (name == QLatin1String("coupling")) {
        int c = -1;
        // A string is looked up by name, so "AC" gives 1; numeric text such as "1" is also a
        // string and is refused. Numbers must be whole: 2.0 gives 2, 1.5 is refused.
        if (value.typeId() == QMetaType::QString) {
            c = static_cast<int>(couplings.indexOf(value.toString()));
        } else {
            const double v = number_of(value);
            if (std::isfinite(v) && v == std::floor(v)) {
                c = static_cast<int>(v);
            }
        }
        if (c < 0 || c >= couplings.size()) {
            return false;
        }
        coupling_ = c;
    } else {
        return false;
    }
    // Emitted even when the value did not change, unlike the setters.
    emit parameter_changed(name);
    return true;
}

QString analog_data::description() const {
    // Up to ten significant digits, so 48000 with unit "V" gives "48000 Hz, V".
    return QStringLiteral("%1 Hz, %2")
        .arg(rate_, 0, 'g', 10)
        .arg(unit_.isEmpty() ? QStringLiteral("-") : unit_);
}

}  // namespace fzm
