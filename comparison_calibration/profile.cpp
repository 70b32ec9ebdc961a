/*
 * Shared helpers for the comparison profile: the form and generator-field tables, reading typed
 * form text and channel units into the numbers a profile stores, the descriptor that ties a stand
 * calibration point to a channel's settings, and the text forms of values. field_label searches
 * the form table for captions. unit_kind supplies the quantities and factors that unit_factor
 * divides. stand_calibration_matches compares a stored point against channel_descriptor of the
 * profile's REF side. plain_json and time_stamp produce the text written into records.
 */
#include "comparison_calibration/profile.h"

#include "sdk/core/analog_data.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace comparison_calibration {

// The function-local static builds the table once on the first call. Each row lists the key,
// caption, default text and whether the field is numeric.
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

// A linear search over the form rows. A key with no row comes back unchanged.
QString field_label(const QString& key) {
    for (const form_field& f : form_fields()) {
        if (key == QLatin1String(f.key)) {
            return QString::fromUtf8(f.label);
        }
    }
    return key;
}

// The comma is replaced and the text read in the C locale, so "9,807" and "9.807" both give 9.807.
// Blank or whitespace-only text gives null. "inf", "nan" and "1,000.5" (which becomes "1.000.5")
// come back as the original text.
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
    // The match is case-insensitive after trimming, with Latin and Cyrillic spellings. The factor
    // is relative to mV or pC.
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
    // The fallback applies only to an empty unit. It needs sensitivity 0.001, gain 1 and scale 1
    // within 1e-12. A missing setting reads NaN and fails the comparison.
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
    // For example, a channel in V with target mV gives 1000/1 = 1000, and mV to V gives 0.001.
    // Voltage against charge was refused above, so the target factor here is nonzero.
    return source.factor / target.factor;
}

// Only keys present in the profile are copied, so an absent key and a null one compare as
// different. Only the "value" member of each listed SDK setting is kept.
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
    // The point stays valid only for the same generator, generator id and frequency as the
    // profile, and a REF descriptor equal to the one stored with it.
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

// For example, 9.80665 prints as "9.80665" and 123456789 as "1.234568e+08".
QString value_text(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        return QStringLiteral("—");
    }
    return QString::number(value.toDouble(), 'g', 7);
}

// Keys go through the string case, so they are escaped like values. A number held as a 64-bit
// integer prints exactly. Other numbers print in shortest fixed form, for example 1e-5 as
// "0.00001".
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
        // Null and undefined values both print as null.
        default:
            return QStringLiteral("null");
    }
}

QString time_stamp() {
    // Local time, without a zone suffix.
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

}  // namespace comparison_calibration
