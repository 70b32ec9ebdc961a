#include "sdk/script/watchdog.h"

#include "sdk/core/logger.h"

#include <QFile>
#include <QJSEngine>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <malloc.h>
#define FZM_MALLINFO2
#endif
#if defined(Q_OS_LINUX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <psapi.h>
#include <windows.h>
#endif

namespace fzm::scr {

namespace {

// How often the event loop proves it is turning while a run is armed.
constexpr int beat_ms = 100;

}  // namespace

watchdog::watchdog(QObject* parent) : QObject(parent) {
    clock_.start();
    now_ = [this] { return clock_.elapsed(); };
    heartbeat_ = new QTimer(this);
    heartbeat_->setInterval(beat_ms);
    connect(heartbeat_, &QTimer::timeout, this, &watchdog::beat);
}

watchdog::~watchdog() {
    {
        const QMutexLocker lock(&mutex_);
        quit_ = true;
        js_ = nullptr;
        wake_.wakeAll();
    }
    if (thread_) {
        thread_->wait();
        delete thread_;
    }
}

qint64 watchdog::resident_bytes() {
#if defined(Q_OS_LINUX)
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readLine().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
#elif defined(Q_OS_WIN)
    PROCESS_MEMORY_COUNTERS counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) {
        return 0;
    }
    return static_cast<qint64>(counters.WorkingSetSize);
#else
    return 0;
#endif
}

qint64 watchdog::held_bytes() {
    return held_bytes(resident_bytes());
}

qint64 watchdog::held_bytes(qint64 resident) {
#if defined(FZM_MALLINFO2)
    if (resident > 0) {
        // Walks the allocator's free lists under its locks: no system call, a few milliseconds for a
        // heap of many thousand free blocks. fordblks counts every free block, the small ones that
        // fsmblks counts apart included.
        const struct mallinfo2 info = mallinfo2();
        return std::max<qint64>(0, resident - static_cast<qint64>(info.fordblks));
    }
#endif
    return resident;
}

void watchdog::set_limits(int time_limit_ms, qint64 memory_limit_bytes) {
    time_limit_ms_ = time_limit_ms;
    memory_limit_bytes_ = memory_limit_bytes;
}

void watchdog::set_clock(time_source now) {
    {
        const QMutexLocker lock(&mutex_);
        now_ = now ? std::move(now) : time_source([this] { return clock_.elapsed(); });
    }
    beat();  // a time of the old clock means nothing on the new one
}

void watchdog::arm(QJSEngine* js) {
    tripped_ = reason::none;
    tripped_value_ = 0;
    in_script_ = false;
    armed_time_limit_ms_ = std::max(0, time_limit_ms_);
    armed_memory_limit_ = std::max<qint64>(0, memory_limit_bytes_);
    baseline_ = armed_memory_limit_ > 0 ? held_bytes() : 0;
    beat();
    heartbeat_->start();
    run_armed_ = true;
    {
        const QMutexLocker lock(&mutex_);
        js_ = js;
        wake_.wakeAll();
    }
    start_watching();
}

void watchdog::start_watching() {
    if (!thread_) {
        thread_ = QThread::create([this] { watch(); });
        thread_->setObjectName(QStringLiteral("fzm script watchdog"));
        thread_->start();
    }
}

void watchdog::disarm() {
    heartbeat_->stop();
    in_script_ = false;
    run_armed_ = false;
    const QMutexLocker lock(&mutex_);
    js_ = nullptr;
}

QString watchdog::message() const {
    switch (tripped_.load()) {
        case reason::memory: {
            constexpr double mib = 1024.0 * 1024.0;
            return tr("Script stopped: the program grew by %1 MB during the run, over the limit of %2 MB")
                .arg(std::round(static_cast<double>(tripped_value_.load()) / mib))
                .arg(std::round(static_cast<double>(armed_memory_limit_.load()) / mib));
        }
        case reason::time:
            return tr("Script stopped: it held the program for more than %1 s without a pause")
                .arg(armed_time_limit_ms_.load() / 1000.0);
        case reason::none:
            break;
    }
    return {};
}

void watchdog::begin_call(QJSEngine* js, bool& within_run, bool& was_in_script) {
    within_run = run_armed_;
    was_in_script = in_script_;
    if (!run_armed_ && open_calls_ == 0) {
        // No run to count to: the call is guarded on its own, as a short run of its own.
        tripped_ = reason::none;
        tripped_value_ = 0;
        armed_time_limit_ms_ = std::max(0, time_limit_ms_);
        armed_memory_limit_ = std::max<qint64>(0, memory_limit_bytes_);
        baseline_ = armed_memory_limit_ > 0 ? held_bytes() : 0;
    }
    ++open_calls_;
    if (!in_script_) {
        beat();  // the event loop was free until now
        in_script_ = true;
    }
    {
        const QMutexLocker lock(&mutex_);
        calls_.append(js);
        if (tripped_ != reason::none) {
            js->setInterrupted(true);  // the run is being stopped: no further script code of it runs
        }
        wake_.wakeAll();
    }
    start_watching();
}

void watchdog::end_call(QJSEngine* js, bool was_in_script) {
    {
        // Once out of the list the engine may go: the watching thread no longer reaches it.
        const QMutexLocker lock(&mutex_);
        calls_.removeAt(calls_.lastIndexOf(js));
    }
    js->setInterrupted(false);
    --open_calls_;
    in_script_ = was_in_script;
    if (!was_in_script) {
        beat();
    }
}

watchdog::call::call(watchdog* guard, QJSEngine& js, const QString& what)
    : guard_(guard), js_(&js), what_(what) {
    if (guard_) {
        guard_->begin_call(js_, within_run_, was_in_script_);
    }
}

watchdog::call::~call() {
    if (!guard_) {
        return;
    }
    guard_->end_call(js_, was_in_script_);
    if (!within_run_ && guard_->open_calls_ == 0 && guard_->tripped() != reason::none) {
        fzm::logger::error(QStringLiteral("script"), what_ + QStringLiteral(": ") + guard_->message());
    }
}

watchdog::reason watchdog::call::tripped() const {
    return guard_ ? guard_->tripped() : reason::none;
}

QString watchdog::call::message() const {
    return guard_ ? guard_->message() : QString();
}

watchdog::program_work::program_work(watchdog* guard) : guard_(guard) {
    if (guard_) {
        was_in_script_ = guard_->in_script_;
        guard_->in_script_ = false;
        if (was_in_script_) {
            started_ms_ = guard_->current_time();
            beat_at_start_ms_ = guard_->last_beat_ms_;
        }
    }
}

watchdog::program_work::~program_work() {
    if (!guard_ || !was_in_script_) {
        return;  // inside other work, or outside script code: nothing of the script's time to carry
    }
    const qint64 now = guard_->current_time();
    // The script's time so far is carried past the work; an event loop turn during the work (a beat)
    // ended it. The new start comes first, so the watching thread never sees the old one with script
    // time on.
    guard_->last_beat_ms_ =
        guard_->last_beat_ms_ == beat_at_start_ms_ ? beat_at_start_ms_ + (now - started_ms_) : now;
    guard_->in_script_ = true;
}

void watchdog::enter() {
    beat();
    in_script_ = true;
}

void watchdog::leave() {
    in_script_ = false;
    beat();
}

void watchdog::beat() {
    last_beat_ms_ = current_time();
}

qint64 watchdog::current_time() const {
    return now_();
}

void watchdog::watch() {
    QMutexLocker lock(&mutex_);
    while (!quit_) {
        if ((!js_ && calls_.isEmpty()) || tripped_ != reason::none) {
            wake_.wait(&mutex_);  // until the next arm() or guarded call, or the end
            continue;
        }
        wake_.wait(&mutex_, static_cast<unsigned long>(poll_ms));
        if (quit_ || (!js_ && calls_.isEmpty()) || tripped_ != reason::none) {
            continue;
        }
        reason found = reason::none;
        qint64 value = 0;
        const int time_limit = armed_time_limit_ms_;
        if (time_limit > 0 && in_script_) {
            const qint64 held = now_() - last_beat_ms_;
            if (held > time_limit) {
                found = reason::time;
                value = held;
            }
        }
        const qint64 memory_limit = armed_memory_limit_;
        if (found == reason::none && memory_limit > 0) {
            // The resident size less the baseline is never less than the growth of what is held: the
            // allocator is asked what it holds free only when that passes the limit.
            const qint64 resident = resident_bytes();
            qint64 grown = resident - baseline_;
            if (grown > memory_limit) {
                grown = held_bytes(resident) - baseline_;
            }
            if (grown > memory_limit) {
                found = reason::memory;
                value = grown;
            }
        }
        if (found != reason::none) {
            tripped_value_ = value;
            tripped_ = found;
            if (js_) {
                js_->setInterrupted(true);
            }
            for (QJSEngine* js : std::as_const(calls_)) {
                js->setInterrupted(true);
            }
            emit fired();  // the receivers live on the GUI thread: queued
        }
    }
}

}  // namespace fzm::scr
