/*
 * Counts strike-valve openings from successive controller statuses, using one of three sources per
 * status: the controller's own event counter with its session identity, the punch id and state of
 * single punches, or an opening of valve 1 that the panel sent itself. Each source keeps a
 * baseline (last counter value and identity, last punch id and uptime), so only progress after it
 * is added. reset_tracking drops every baseline, and the next status then only sets new ones.
 * Statuses must reach update in the order they arrived, and add saturates the total instead of
 * wrapping.
 */
#include "impact/strike_counter.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace impact {

namespace {

constexpr quint64 count_max = std::numeric_limits<quint64>::max();

// A JSON number that is finite, whole and fits 32 unsigned bits.
bool read_u32(const QJsonValue& v, quint32* out) {
    if (!v.isDouble()) {
        return false;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < 0.0 || d > 4294967295.0 || std::floor(d) != d) {
        return false;
    }
    *out = static_cast<quint32>(d);
    return true;
}

// Returns false unless the status marks its valve list fresh, so a stale reading counts neither as
// open nor as closed.
bool strike_valve_is(const QJsonObject& status, bool open) {
    if (status.value(QLatin1String("fresh_valves")).toBool() != true) {
        return false;
    }
    const QJsonArray valves = status.value(QLatin1String("valves")).toArray();
    return !valves.isEmpty() && valves.first().isBool() && valves.first().toBool() == open;
}

}  // namespace

void strike_counter::reset_tracking() {
    counter_identity_.clear();
    counter_value_ = 0;
    punch_tracking_ = false;
    last_punch_id_ = 0;
    last_uptime_ = 0;
    manual_opening_ = false;
}

void strike_counter::add(quint64 n) {
    // The room left (count_max - count_) is tested before adding, so the sum is never formed when
    // it would wrap.
    count_ = (count_max - count_ < n) ? count_max : count_ + n;
}

bool strike_counter::is_manual_opening(const QJsonObject& status, const QString& operation) {
    return operation == QLatin1String("open") &&
           !status.value(QLatin1String("strike_event_counter_supported")).toBool() &&
           strike_valve_is(status, false);
}

bool strike_counter::update(const QJsonObject& status) {
    if (status.value(QLatin1String("connected")).toBool() != true) {
        manual_opening_ = false;
        return false;
    }
    if (status.value(QLatin1String("strike_event_counter_supported")).toBool()) {
        manual_opening_ = false;
        bool ok = false;
        const quint64 value =
            status.value(QLatin1String("strike_open_count")).toString().toULongLong(&ok, 10);
        const QString identity = status.value(QLatin1String("strike_counter_session")).toString();
        if (!ok || identity.isEmpty()) {
            return false;
        }
        // A delta is added only within one counter session and only when the value did not go
        // back: 5 then 8 in one session adds 3, while 8 then 2, or a new identity, only sets the
        // new baseline.
        if (identity == counter_identity_ && value >= counter_value_) {
            add(value - counter_value_);
        }
        counter_identity_ = identity;
        counter_value_ = value;
        punch_tracking_ = false;
        return true;
    }

    bool changed = false;
    // A pending manual opening is counted once valve 1 reads open. It stays pending while a valve
    // 1 action is still pending, and is dropped in every other case.
    if (manual_opening_) {
        if (strike_valve_is(status, true)) {
            add(1);
            manual_opening_ = false;
            changed = true;
        } else if (!(status.value(QLatin1String("action_pending")).toBool() &&
                     status.value(QLatin1String("action")).toString() == QLatin1String("valve") &&
                     status.value(QLatin1String("valve_index")).toInt() == 1)) {
            manual_opening_ = false;
        }
    }
    if (status.value(QLatin1String("fresh_status")).toBool() != true) {
        return changed;
    }
    quint32 punch_id = 0;
    quint32 uptime = 0;
    const QJsonValue state_value = status.value(QLatin1String("punch_state"));
    const int state = state_value.isDouble() ? state_value.toInt(-1) : -1;
    if (!read_u32(status.value(QLatin1String("punch_id")), &punch_id) ||
        !read_u32(status.value(QLatin1String("status_uptime_ms")), &uptime) || state < 0 || state > 4) {
        return changed;
    }
    // A backward step of 2^31 ms or more is the uptime wrapping round, not a restart.
    const bool restarted =
        punch_tracking_ && uptime < last_uptime_ && quint32(last_uptime_ - uptime) < (quint32(1) << 31);
    quint32 base = last_punch_id_;
    if (!punch_tracking_ || restarted) {
        // A new baseline treats a punch in state 1 or 2 as not yet counted: first id 7 in state 1
        // gives base 6, so id 7 later reaching state 3 adds 1.
        base = (punch_id != 0 && (state == 1 || state == 2)) ? punch_id - 1 : punch_id;
        last_punch_id_ = base;
    }
    // Each id adds at most once: state 3 counts it and moves the baseline, while state 4 moves the
    // baseline without counting.
    if (punch_id > base) {
        if (state == 3) {
            add(1);
            last_punch_id_ = punch_id;
        } else if (state == 4) {
            last_punch_id_ = punch_id;
        }
    }
    punch_tracking_ = true;
    last_uptime_ = uptime;
    return true;
}

}  // namespace impact
