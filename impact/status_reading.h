#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Shared by the panel's source files only: readers of the controller status, where a missing key or
// a value of another type gives the default, and the few texts every part of the panel shows.
namespace impact::status_reading {

inline const QString bullet = QStringLiteral("\u25CF  ");
inline const QString no_value = QStringLiteral("—");

inline bool flag(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

inline int integer(const QJsonObject& o, const char* key, int fallback) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

inline QString text(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

inline QJsonObject object(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toObject();
}

inline bool number(const QJsonObject& o, const char* key, double* out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble()) {
        return false;
    }
    *out = v.toDouble();
    return true;
}

inline QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// The automation status inside a controller's status object.
inline QJsonObject automation_of(const QJsonObject& device_status) {
    return object(object(device_status, "13_control"), "automation_status");
}

}  // namespace impact::status_reading
