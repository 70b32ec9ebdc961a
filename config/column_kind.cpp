/*
 * Maps each column kind to the impact parameter key that it displays. The key text is the same as
 * the enumerator's name.
 */
#include "config/column_kind.h"

namespace config {

QString impact_key(column_kind kind) {
    switch (kind) {
        case column_kind::time:
            return QStringLiteral("time");
        case column_kind::pause:
            return QStringLiteral("pause");
        case column_kind::pressure:
            return QStringLiteral("pressure");
        case column_kind::pulse_ms:
            return QStringLiteral("pulse_ms");
        case column_kind::spacer_mm:
            return QStringLiteral("spacer_mm");
        case column_kind::repeats:
            return QStringLiteral("repeats");
        case column_kind::ref_sensitivity:
            return QStringLiteral("ref_sensitivity");
        case column_kind::pressure_tolerance:
            return QStringLiteral("pressure_tolerance");
        case column_kind::stabilization_time:
            return QStringLiteral("stabilization_time");
        case column_kind::pressure_timeout:
            return QStringLiteral("pressure_timeout");
        case column_kind::pre_record:
            return QStringLiteral("pre_record");
        case column_kind::hit_timeout:
            return QStringLiteral("hit_timeout");
        case column_kind::search_start:
            return QStringLiteral("search_start");
        case column_kind::search_end:
            return QStringLiteral("search_end");
        // Every kind that shows no parameter lands here, for example freq, generator, ref or
        // row_number. Any other integer cast to column_kind also lands here. The result is an
        // empty QString, so callers can tell these kinds apart with isEmpty.
        default:
            return QString();
    }
}

}  // namespace config
