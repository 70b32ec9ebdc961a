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
    tripped_pieces_ = 0;
    armed_time_limit_ms_ = std::max(0, time_limit_ms_);
    armed_memory_limit_ = std::max<qint64>(0, memory_limit_bytes_);
    baseline_ = armed_memory_limit_ > 0 ? held_bytes() : 0;
    {
        const QMutexLocker lock(&time_mutex_);
        stretch_ = stretch{.generation = stretch_.generation + 1};
    }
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
    run_armed_ = false;
    {
        const QMutexLocker lock(&time_mutex_);
        stretch_ = stretch{.generation = stretch_.generation + 1};
    }
    const QMutexLocker lock(&mutex_);
    js_ = nullptr;
}

void watchdog::set_interrupted(QJSEngine* js, bool interrupted) {
    const QMutexLocker lock(&mutex_);
    js->setInterrupted(interrupted || tripped_ != reason::none);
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
            if (tripped_pieces_.load() > exempt_work_pieces) {
                return tr("Script stopped: it called the program's work more than %1 times without a pause; "
                          "its own code and the calls past the first %1 held the program for more than %2 s")
                    .arg(exempt_work_pieces)
                    .arg(armed_time_limit_ms_.load() / 1000.0);
            }
            return tr("Script stopped: it held the program for more than %1 s without a pause")
                .arg(armed_time_limit_ms_.load() / 1000.0);
        case reason::none:
            break;
    }
    return {};
}

void watchdog::begin_call(QJSEngine* js, bool& within_run, code_entry& entry) {
    within_run = run_armed_;
    if (!run_armed_ && open_calls_ == 0) {
        // No run to count to: the call is guarded on its own, as a short run of its own.
        tripped_ = reason::none;
        tripped_value_ = 0;
        tripped_pieces_ = 0;
        armed_time_limit_ms_ = std::max(0, time_limit_ms_);
        armed_memory_limit_ = std::max<qint64>(0, memory_limit_bytes_);
        baseline_ = armed_memory_limit_ > 0 ? held_bytes() : 0;
    }
    ++open_calls_;
    entry = begin_code();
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

void watchdog::end_call(QJSEngine* js, const code_entry& entry) {
    bool in_use = false;
    {
        // Once out of the list the engine may go: the watching thread no longer reaches it.
        const QMutexLocker lock(&mutex_);
        calls_.removeAt(calls_.lastIndexOf(js));
        in_use = calls_.contains(js) || js == js_;
    }
    // The engine works again once no call in it is left; code of an outer call in it that was stopped
    // with this one must stay stopped.
    if (!in_use) {
        js->setInterrupted(false);
    }
    --open_calls_;
    end_code(entry);
}

watchdog::call::call(watchdog* guard, QJSEngine& js, const QString& what)
    : guard_(guard), js_(&js), what_(what) {
    if (guard_) {
        guard_->begin_call(js_, within_run_, entry_);
    }
}

watchdog::call::~call() {
    if (!guard_) {
        return;
    }
    guard_->end_call(js_, entry_);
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
    began_ = guard_ && guard_->begin_work();
}

watchdog::program_work::~program_work() {
    if (guard_ && began_) {
        guard_->end_work();
    }
}

watchdog::script_code::script_code(watchdog* guard) : guard_(guard) {
    if (guard_) {
        entry_ = guard_->begin_code(false);
    }
}

watchdog::script_code::~script_code() {
    if (guard_) {
        guard_->end_code(entry_);
    }
}

watchdog::code_entry watchdog::begin_code(bool open) {
    code_entry entry;
    const qint64 now = current_time();
    const QMutexLocker lock(&time_mutex_);
    stretch& s = stretch_;
    if (s.counting) {
        return entry;  // inside script code already
    }
    if (s.open && s.work_started >= 0) {
        // Script code inside the program's work: the work pauses while the code counts.
        s.work_done += now - s.work_started;
        s.work_started = -1;
        s.counting = true;
        entry.how = code_entry::kind::resumed;
        entry.generation = s.generation;
        return entry;
    }
    if (!open || s.open) {
        return entry;
    }
    entry.how = code_entry::kind::fresh;
    s = stretch{.open = true, .counting = true, .start = now, .generation = s.generation};
    return entry;
}

void watchdog::end_code(const code_entry& entry) {
    if (entry.how == code_entry::kind::nested) {
        return;
    }
    const qint64 now = current_time();
    const QMutexLocker lock(&time_mutex_);
    stretch& s = stretch_;
    if (entry.how == code_entry::kind::fresh) {
        s = stretch{.generation = s.generation};
        return;
    }
    if (!s.open) {
        return;  // the run was disarmed meanwhile
    }
    // Back to the work the code interrupted; after a turn of the event loop it is a piece of the new
    // stretch.
    if (s.generation != entry.generation) {
        s.pieces = std::max(s.pieces, 1);
    }
    s.work_started = now;
    s.counting = false;
}

bool watchdog::begin_work() {
    const qint64 now = current_time();
    const QMutexLocker lock(&time_mutex_);
    stretch& s = stretch_;
    if (!s.open || !s.counting) {
        return false;  // work nested in work, or begun outside script code
    }
    // Past the exempt pieces the work goes on as the script's time.
    if (++s.pieces > exempt_work_pieces) {
        return false;
    }
    s.counting = false;
    s.work_started = now;
    return true;
}

void watchdog::end_work() {
    const qint64 now = current_time();
    const QMutexLocker lock(&time_mutex_);
    stretch& s = stretch_;
    if (!s.open || s.work_started < 0) {
        return;  // the run was disarmed meanwhile
    }
    s.work_done += now - s.work_started;
    s.work_started = -1;
    s.counting = true;
}

qint64 watchdog::script_time(const stretch& s, qint64 now) {
    const qint64 running = s.work_started >= 0 ? now - s.work_started : 0;
    return now - s.start - s.work_done - running;
}

void watchdog::beat() {
    const qint64 now = current_time();
    const QMutexLocker lock(&time_mutex_);
    stretch& s = stretch_;
    ++s.generation;
    s.start = now;
    s.work_done = 0;
    s.pieces = s.work_started >= 0 ? 1 : 0;
    if (s.work_started >= 0) {
        s.work_started = now;
    }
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
        if (time_limit > 0) {
            const QMutexLocker time_lock(&time_mutex_);
            const qint64 held = stretch_.open ? script_time(stretch_, now_()) : 0;
            if (held > time_limit) {
                found = reason::time;
                value = held;
                tripped_pieces_ = stretch_.pieces;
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
