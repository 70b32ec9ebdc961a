/*
 * Turns cell text into JSON: null for nothing or blank, a bool kept as a bool, decimal text with a
 * comma or point as a number, and any other text as trimmed text.
 */
#include "config/parameters/json_text.h"

#include <QRegularExpression>

#include <cmath>

namespace config::parameters {

bool is_decimal_text(const QString& trimmed) {
    // Accepts forms such as "1,5", ".5", "5." and "-2e3"; thousands separators or spaces inside
    // the number fail the match.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:[.,][0-9]*)?|[.,][0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    return number.match(trimmed).hasMatch();
}

QJsonValue json_from_text(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return QJsonValue(QJsonValue::Null);
    }
    if (value.typeId() == QMetaType::Bool) {
        return QJsonValue(value.toBool());
    }
    const QString text = value.toString();
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return QJsonValue(QJsonValue::Null);
    }
    if (!is_decimal_text(trimmed)) {
        return QJsonValue(trimmed);
    }
    bool ok = false;
    const double parsed = QString(trimmed).replace(u',', u'.').toDouble(&ok);
    // Out of double range: keep what the operator wrote rather than a wrong number.
    if (!ok || !std::isfinite(parsed)) {
        // An overflow such as "1e400" returns the original, untrimmed text.
        return QJsonValue(text);
    }
    return QJsonValue(parsed);
}

}  // namespace config::parameters
