/*
 * Keeps one process-wide bench time in nanoseconds: a monotonic elapsed timer plus an offset, or a
 * frozen manual value that only advance moves; advance emits advanced on the single instance so
 * listeners take new samples within the call.
 */
#include "sdk/core/sim_clock.h"

#include <QElapsedTimer>

namespace fzm::sim {

namespace {

struct clock_state {
    QElapsedTimer real;
    bool manual = false;
    qint64 manual_ns = 0;
    qint64 real_offset_ns = 0;  // added to the real clock after leaving manual mode
    clock_state() { real.start(); }
};

clock_state& state() {
    static clock_state s;
    return s;
}

}  // namespace

clock* clock::instance() {
    static clock* self = new clock;
    return self;
}

qint64 clock::now_ns() {
    clock_state& s = state();
    return s.manual ? s.manual_ns : s.real.nsecsElapsed() + s.real_offset_ns;
}

void clock::set_manual(bool manual) {
    clock_state& s = state();
    if (manual == s.manual) {
        return;
    }
    if (manual) {
        s.manual_ns = now_ns();
        s.manual = true;
    } else {
        s.manual = false;
        // Example: leaving at manual 5 s with 3 s real elapsed sets the offset to 2 s, so time
        // goes on from 5 s.
        s.real_offset_ns = qMax<qint64>(s.real_offset_ns, s.manual_ns - s.real.nsecsElapsed());
    }
}

bool clock::is_manual() {
    return state().manual;
}

void clock::advance(double seconds) {
    clock_state& s = state();
    if (!s.manual || !(seconds > 0.0)) {
        return;
    }
    s.manual_ns += static_cast<qint64>(seconds * 1e9 + 0.5);
    emit instance()->advanced();
}

}  // namespace fzm::sim
