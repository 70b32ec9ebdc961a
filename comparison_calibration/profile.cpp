#include "comparison_calibration/profile.h"

#include "sdk/core/analog_data.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace comparison_calibration {

const QList<form_field>& form_fields() {
    static const QList<form_field> fields{
        {"sensor_model", "Проверяемый датчик: тип", "", false},
        {"serial_number", "Заводской номер", "", false},
        {"reference_model", "Эталон: тип", "", false},
        {"reference_serial", "Эталон: заводской номер", "", false},
        {"reference_sensitivity", "Чувствительность эталона", "", true},
        {"ref_factor", "Пересчёт единиц эталона", "1", true},
        {"dut_factor", "Пересчёт единиц датчика", "1", true},
        {"frequency", "Частота генератора, Гц", "", true},
        {"generator_amplitude", "Амплитуда генератора, мВ (пик)", "", true},
        {"acceleration_target", "Целевое ускорение RMS, м/с²", "", true},
        {"stabilization", "Время стабилизации, с", "8", true},
        {"duration", "Одна запись, с", "", true},
        {"repeats", "Количество повторов", "1", true},
        {"pause", "Пауза между повторами, с", "0", true},
        {"monitor_time", "Окно текущих значений, с", "0.2", true},
        {"capture_timeout", "Дополнительный тайм-аут данных, с", "5", true},
        {"g_constant", "Перевод g в м/с² (HKR: 9.807)", "9.807", true},
        {"nominal_sensitivity", "Номинальная S, мВ или пКл/(м/с²)", "", true},
        {"sensitivity_tolerance", "Допуск чувствительности, %", "", true},
        {"sd_tolerance", "Допуск относительного СКО (M−1), %", "", true},
        {"repeat_tolerance", "Допуск максимального отклонения повтора, %", "", true},
        {"frequency_tolerance", "Допуск частоты, %", "", true},
        {"acceleration_tolerance", "Допуск ускорения, %", "", true},
        {"ref_peak_limit", "Предел |REF|, в исходных ед. SDK (необязательно)", "", true},
        {"dut_peak_limit", "Предел |DUT|, в исходных ед. SDK (необязательно)", "", true},
        {"temperature", "Температура, °C", "", true},
        {"humidity", "Влажность, %", "", true},
        {"pressure", "Атмосферное давление, кПа", "", true},
        {"operator", "Оператор", "", false},
        {"comment", "Комментарий", "", false},
        {"directory", "Каталог исходных записей", "", false},
    };
    return fields;
}

const QList<dac_field>& dac_fields() {
    static const QList<dac_field> fields{
        {"generator_amplitude", "ampl", "12_ampl"},
        {"frequency", "freq", "13_freq"},
    };
    return fields;
}

QString field_label(const QString& key) {
    for (const form_field& f : form_fields()) {
        if (key == QLatin1String(f.key)) {
            return QString::fromUtf8(f.label);
        }
    }
    return key;
}

QJsonValue parse_form_number(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return QJsonValue::Null;
    }
    QString dotted = text;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = QLocale::c().toDouble(dotted.trimmed(), &ok);
    if (ok && std::isfinite(v)) {
        return v;
    }
    return text;
}

unit_kind_t unit_kind(const QString& unit) {
    const QString u = unit.trimmed().toLower();
    if (u == QLatin1String("mv") || u == QStringLiteral("мв")) {
        return {QStringLiteral("voltage"), 1.0};
    }
    if (u == QLatin1String("v") || u == QStringLiteral("в")) {
        return {QStringLiteral("voltage"), 1000.0};
    }
    if (u == QLatin1String("pc") || u == QStringLiteral("пкл")) {
        return {QStringLiteral("charge"), 1.0};
    }
    if (u == QLatin1String("nc") || u == QStringLiteral("нкл")) {
        return {QStringLiteral("charge"), 1000.0};
    }
    return {};
}

QJsonValue unit_factor(const fzm::analog_data* channel, const QString& unit) {
    if (!channel) {
        return QJsonValue::Null;
    }
    unit_kind_t source = unit_kind(channel->unit());
    if (source.quantity.isEmpty() && channel->unit().trimmed().isEmpty()) {
        // A unit-less channel set to 1 mV per unit delivers millivolts.
        const QJsonObject settings = channel->status();
        const double sensitivity = settings.value("20_sensitivity").toObject().value("value").toDouble(NAN);
        const double gain = settings.value("21_gain").toObject().value("value").toDouble(NAN);
        if (std::abs(sensitivity - 0.001) < 1e-12 && std::abs(gain - 1.0) < 1e-12 &&
            std::abs(channel->scale() - 1.0) < 1e-12) {
            source = unit_kind(QStringLiteral("mV"));
        }
    }
    const unit_kind_t target = unit_kind(unit);
    if (source.quantity.isEmpty() || source.quantity != target.quantity) {
        return QJsonValue::Null;
    }
    return source.factor / target.factor;
}

QJsonObject channel_descriptor(const QJsonObject& profile, const QString& side) {
    QJsonObject d;
    auto copy = [&](const QString& key, const QString& from) {
        if (profile.contains(from)) {
            d.insert(key, profile.value(from));
        }
    };
    copy(QStringLiteral("path"), side);
    copy(QStringLiteral("unit"), side + QStringLiteral("_unit"));
    copy(QStringLiteral("factor"), side + QStringLiteral("_factor"));
    copy(QStringLiteral("device_id"), side + QStringLiteral("_device_id"));
    const QJsonObject settings = profile.value(side + QStringLiteral("_sdk_settings")).toObject();
    for (const char* key :
         {"11_scale", "12_unit", "20_sensitivity", "21_gain", "22_offset", "24_inverse", "26_coupling"}) {
        const QJsonObject entry = settings.value(QLatin1String(key)).toObject();
        if (entry.contains(QLatin1String("value"))) {
            d.insert(QLatin1String(key), entry.value(QLatin1String("value")));
        }
    }
    return d;
}

QJsonObject stand_calibration_matches(const QJsonObject& profile) {
    const QJsonObject point = profile.value(QStringLiteral("stand_calibration")).toObject();
    const double sensitivity = point.value(QStringLiteral("sensitivity")).toDouble(0.0);
    if (!std::isfinite(sensitivity) || sensitivity <= 0.0) {
        return {};
    }
    for (const char* key : {"generator", "generator_id", "frequency"}) {
        if (point.value(QLatin1String(key)) != profile.value(QLatin1String(key))) {
            return {};
        }
    }
    if (point.value(QStringLiteral("channel")).toObject() !=
        channel_descriptor(profile, QStringLiteral("ref"))) {
        return {};
    }
    return point;
}

QString value_text(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return QStringLiteral("—");
    }
    return QString::number(value.toDouble(), 'g', 7);
}

namespace {

// Rising crossings as fractional sample indices. The trigger arms at or below the lower level and fires
// on the next rise through the upper one; the crossing is placed where that rise last passed the middle
// level, by linear interpolation. A sine passes its middle at the same phase whatever its amplitude, so
// a change of amplitude within the window does not move the crossings, and it passes it at its steepest,
// where noise and the straight line between two samples move the place least.
std::vector<double> rising_crossings(const std::vector<double>& x, double low, double middle, double high) {
    std::vector<double> crossings;
    bool armed = x.front() <= low;
    double at_middle = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double previous = x[i - 1];
        const double current = x[i];
        if (current <= low) {
            armed = true;
            at_middle = std::numeric_limits<double>::quiet_NaN();
        } else if (armed) {
            if (previous < middle && current >= middle) {
                // At most 1; a step from or to an infinity reads as a crossing at its end.
                const double fraction = (middle - previous) / (current - previous);
                at_middle = (fraction <= 1.0 ? fraction : 1.0) + static_cast<double>(i - 1);
            }
            if (previous < high && current >= high) {
                // None only where a sample that is no number hid the rise through the middle.
                if (std::isfinite(at_middle)) {
                    crossings.push_back(at_middle);
                }
                armed = false;
            }
        }
    }
    return crossings;
}

// The times where a steady sine crosses the level: origin + k * period for whole k.
struct crossing_grid {
    double origin = 0.0;
    double period = 0.0;
};

// How far, in periods, a crossing may lie from its grid point and still count. Noise at the level
// moves a true crossing by a few per cent of a period, the straight line between samples near the
// Nyquist frequency by up to a tenth; a spurious one, from noise around the mean while the sine falls,
// lands near mid-period.
constexpr double grid_tolerance = 0.25;

// Refits the grid by least squares to the crossings that lie on it within reach periods of its origin.
// Where two crossings share a grid point the nearer one counts. False, grid unchanged, when fewer than
// two grid points are held.
bool refit(const std::vector<double>& crossings, double reach, crossing_grid& grid) {
    const double t = grid.period;
    const auto first =
        std::lower_bound(crossings.begin(), crossings.end(), grid.origin - (reach + grid_tolerance) * t);
    const auto last = std::upper_bound(first, crossings.end(), grid.origin + (reach + grid_tolerance) * t);
    double n = 0.0;
    double sum_k = 0.0;
    double sum_d = 0.0;
    double sum_kk = 0.0;
    double sum_kd = 0.0;
    bool pending = false;
    double pending_k = 0.0;
    double pending_d = 0.0;
    double pending_error = 0.0;
    const auto take = [&] {
        n += 1.0;
        sum_k += pending_k;
        sum_d += pending_d;
        sum_kk += pending_k * pending_k;
        sum_kd += pending_k * pending_d;
    };
    for (auto it = first; it != last; ++it) {
        const double d = *it - grid.origin;
        const double k = std::round(d / t);
        const double error = std::abs(d - k * t);
        if (!(error <= grid_tolerance * t)) {
            continue;
        }
        if (pending && k == pending_k) {
            if (error < pending_error) {
                pending_d = d;
                pending_error = error;
            }
            continue;
        }
        if (pending) {
            take();
        }
        pending = true;
        pending_k = k;
        pending_d = d;
        pending_error = error;
    }
    if (pending) {
        take();
    }
    if (n < 2.0) {
        return false;
    }
    const double mean_k = sum_k / n;
    const double mean_d = sum_d / n;
    const double spread = sum_kk - n * mean_k * mean_k;
    if (!(spread > 0.0)) {
        return false;
    }
    const double period = (sum_kd - n * mean_k * mean_d) / spread;
    if (!std::isfinite(period) || !(period > 0.0)) {
        return false;
    }
    grid.origin += mean_d - period * mean_k;
    grid.period = period;
    return true;
}

// The grid through the crossings from one of them and a first period. A period read from a few
// crossings holds the grid over a few more only, so the fit widens by doubling until it takes in every
// crossing.
crossing_grid fit_grid(const std::vector<double>& crossings, double origin, double period) {
    crossing_grid grid{origin, period};
    double reach = 2.0;
    for (int pass = 0; pass < 64; ++pass, reach *= 2.0) {
        refit(crossings, reach, grid);
        const double edge = (reach + grid_tolerance) * grid.period;
        if (crossings.front() >= grid.origin - edge && crossings.back() <= grid.origin + edge) {
            break;
        }
    }
    return grid;
}

// The fewest samples a period the estimate reads: frequencies up to 0.42 of the rate. Closer to two, the
// line between two samples puts a crossing up to a fifth of a period off its place, the trigger catches
// every second or third period only, and a sine whose phase drifts slowly fits samples of any frequency
// near half the rate: some phases read nothing, some read 6-24 % off or above half the rate.
constexpr double fewest_samples_a_period = 1.0 / 0.42;

// A sine of the grid's period must carry at least as much of the window's swing as all the rest: noise
// alone gives a few thousandths over 0.2 s (up to 0.2 over 76 samples), a lab sine under noise of a tenth
// of its amplitude about 50, one whose amplitude drops to 0.3 mid-window 3.4.
constexpr double least_sine_to_rest = 1.0;

// The swing about the mean that one sine of the given period (in samples) explains, as a ratio to the
// swing it leaves; samples that are no finite number are left out. A least-squares fit of sine, cosine
// and a constant, the sine and cosine stepped by rotation and set exactly every few hundred samples.
double sine_to_rest(const std::vector<double>& x, double middle, double period) {
    const double step = 2.0 * M_PI / period;
    const double step_cos = std::cos(step);
    const double step_sin = std::sin(step);
    double n = 0.0;
    double sx = 0.0, ss = 0.0, sc = 0.0, sxx = 0.0, sss = 0.0, scc = 0.0, ssc = 0.0, sxs = 0.0, sxc = 0.0;
    double c = 1.0;
    double s = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 256 == 0) {
            c = std::cos(step * static_cast<double>(i));
            s = std::sin(step * static_cast<double>(i));
        }
        // About the middle level, so that a small sine on a large offset keeps its digits.
        const double v = x[i] - middle;
        if (std::isfinite(v)) {
            n += 1.0;
            sx += v;
            ss += s;
            sc += c;
            sxx += v * v;
            sss += s * s;
            scc += c * c;
            ssc += s * c;
            sxs += v * s;
            sxc += v * c;
        }
        const double next_c = c * step_cos - s * step_sin;
        s = s * step_cos + c * step_sin;
        c = next_c;
    }
    if (!(n > 0.0)) {
        return 0.0;
    }
    // Sums about the means, then the sine and the part of the cosine the sine leaves (Gram-Schmidt): at
    // two samples a period the sine column is all but zero.
    const double vv = sxx - sx * sx / n;
    const double s_s = sss - ss * ss / n;
    const double c_c = scc - sc * sc / n;
    const double s_c = ssc - ss * sc / n;
    const double v_s = sxs - sx * ss / n;
    const double v_c = sxc - sx * sc / n;
    const double negligible = 1e-9 * n;
    double explained = 0.0;
    if (s_s > negligible) {
        explained += v_s * v_s / s_s;
        const double rest_c_c = c_c - s_c * s_c / s_s;
        const double rest_v_c = v_c - s_c * v_s / s_s;
        if (rest_c_c > negligible) {
            explained += rest_v_c * rest_v_c / rest_c_c;
        }
    } else if (c_c > negligible) {
        explained += v_c * v_c / c_c;
    }
    const double rest = std::max(0.0, vv - explained);
    if (!(rest > 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    return explained / rest;
}

}  // namespace

double highest_run_frequency(double rate) {
    return 0.4 * rate;
}

QJsonValue estimate_frequency(const QJsonArray& samples, double rate, double minimum, double maximum) {
    const double range = maximum - minimum;
    if (!(range > 0.0) || !std::isfinite(range)) {
        return QJsonValue::Null;
    }
    if (samples.size() < 2) {
        return QJsonValue::Null;
    }
    // Read once: the crossings and the check of the sine both pass over the samples.
    std::vector<double> x;
    x.reserve(static_cast<std::size_t>(samples.size()));
    for (const QJsonValueConstRef v : samples) {
        x.push_back(v.toDouble(0.0));
    }
    const double middle = minimum + 0.5 * range;
    const std::vector<double> crossings =
        rising_crossings(x, minimum + 0.4 * range, middle, minimum + 0.6 * range);
    const std::size_t count = crossings.size();
    if (count < 2) {
        return QJsonValue::Null;
    }
    // Single gaps only start the grid: at a few samples a period they scatter by a part of a sample
    // (their median was 0.7 % low at 7 kHz sampled at 25.6 kHz), and under noise a spurious crossing
    // near mid-period splits a period in two. The period comes from a straight line through the
    // crossings that lie on the grid, so a lost crossing leaves a gap in k and a spurious one is left out.
    std::vector<double> gaps(count - 1);
    for (std::size_t i = 1; i < count; ++i) {
        gaps[i - 1] = crossings[i] - crossings[i - 1];
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const double median_gap = gaps[gaps.size() / 2];

    // The grid starts at the middle crossing, or at a neighbour more of the crossings around agree with,
    // as a spurious middle crossing would set it half a period off.
    const std::size_t centre = count / 2;
    const std::size_t from = centre >= 3 ? centre - 3 : 0;
    const std::size_t to = std::min(count - 1, centre + 3);
    const auto off = [centre](std::size_t i) { return i > centre ? i - centre : centre - i; };
    std::size_t anchor = centre;
    int best = -1;
    for (std::size_t a = from; a <= to; ++a) {
        int agreeing = 0;
        for (std::size_t i = from; i <= to; ++i) {
            const double d = crossings[i] - crossings[a];
            agreeing += std::abs(d - std::round(d / median_gap) * median_gap) <= grid_tolerance * median_gap;
        }
        if (agreeing > best || (agreeing == best && off(a) < off(anchor))) {
            best = agreeing;
            anchor = a;
        }
    }

    // At two and a half samples a period, under noise, the trigger may catch a crossing in every second
    // period only, so the median gap may span two periods or three; a grid that fails the checks is
    // tried again at a half and a third of it.
    for (int divisor = 1; divisor <= 3; ++divisor) {
        const crossing_grid grid = fit_grid(crossings, crossings[anchor], median_gap / divisor);
        if (!(grid.period >= fewest_samples_a_period)) {
            continue;
        }
        if (!(sine_to_rest(x, middle, grid.period) >= least_sine_to_rest)) {
            continue;
        }
        return rate / grid.period;
    }
    return QJsonValue::Null;
}

QString plain_json(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Object: {
            const QJsonObject object = value.toObject();
            QStringList members;
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                members.append(plain_json(it.key()) + QLatin1Char(':') + plain_json(it.value()));
            }
            return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
        }
        case QJsonValue::Array: {
            QStringList items;
            for (const QJsonValue& item : value.toArray()) {
                items.append(plain_json(item));
            }
            return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        case QJsonValue::Double: {
            const QVariant stored = value.toVariant();
            if (stored.typeId() == QMetaType::LongLong) {
                return QString::number(stored.toLongLong());
            }
            const double x = value.toDouble();
            return std::isfinite(x) ? QString::number(x, 'f', QLocale::FloatingPointShortest)
                                    : QStringLiteral("null");
        }
        case QJsonValue::String: {
            // The library's own escaping, taken from a one-element array.
            const QByteArray quoted = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            return QString::fromUtf8(quoted.mid(1, quoted.size() - 2));
        }
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        default:
            return QStringLiteral("null");
    }
}

QString time_stamp() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

}  // namespace comparison_calibration
