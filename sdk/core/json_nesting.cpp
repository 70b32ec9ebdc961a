/*
 * Walks a JSON value depth-first, spending one level per array or object entered, and returns at
 * the first branch that runs out.
 */
#include "sdk/core/json_nesting.h"

#include <QJsonArray>
#include <QJsonObject>

namespace fzm::json_nesting {

bool deeper_than(const QJsonValue& value, int levels) {
    if (value.isArray()) {
        // No level is left for this container: [] with levels 0 is one deep, so it is deeper.
        if (levels < 1) {
            return true;
        }
        const QJsonArray array = value.toArray();
        for (const QJsonValue& item : array) {
            if (deeper_than(item, levels - 1)) {
                return true;
            }
        }
        return false;
    }
    if (value.isObject()) {
        if (levels < 1) {
            return true;
        }
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (deeper_than(it.value(), levels - 1)) {
                return true;
            }
        }
        return false;
    }
    // Scalars nest nothing.
    return false;
}

}  // namespace fzm::json_nesting
