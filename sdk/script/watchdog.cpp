#include "sdk/script/watchdog.h"

#include <QFile>
#include <QJSEngine>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <psapi.h>
#include <windows.h>
#endif

namespace fzm::scr {

namespace {

// How often the watching thread looks; a limit is noticed within this much of being passed.
constexpr unsigned long poll_ms = 50;
// How often the event loop proves it is turning while a run is armed.
constexpr int beat_ms = 100;

}  // namespace

watchdog::watchdog(QObject* parent) : QObject(parent) {
    clock_.start();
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

void watchdog::set_limits(int time_limit_ms, qint64 memory_limit_bytes) {
    time_limit_ms_ = time_limit_ms;
    memory_limit_bytes_ = memory_limit_bytes;
}

void watchdog::arm(QJSEngine* js) {
    tripped_ = reason::none;
    tripped_value_ = 0;
    in_script_ = false;
    armed_time_limit_ms_ = std::max(0, time_limit_ms_);
    armed_memory_limit_ = std::max<qint64>(0, memory_limit_bytes_);
    baseline_ = armed_memory_limit_ > 0 ? resident_bytes() : 0;
    beat();
    heartbeat_->start();
    {
        const QMutexLocker lock(&mutex_);
        js_ = js;
        wake_.wakeAll();
    }
    if (!thread_) {
        thread_ = QThread::create([this] { watch(); });
        thread_->setObjectName(QStringLiteral("fzm script watchdog"));
        thread_->start();
    }
}

void watchdog::disarm() {
    heartbeat_->stop();
    in_script_ = false;
    const QMutexLocker lock(&mutex_);
    js_ = nullptr;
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
    last_beat_ms_ = clock_.elapsed();
}

void watchdog::watch() {
    QMutexLocker lock(&mutex_);
    while (!quit_) {
        if (!js_ || tripped_ != reason::none) {
            wake_.wait(&mutex_);  // until the next arm() or the end
            continue;
        }
        wake_.wait(&mutex_, poll_ms);
        if (quit_ || !js_ || tripped_ != reason::none) {
            continue;
        }
        reason found = reason::none;
        qint64 value = 0;
        const int time_limit = armed_time_limit_ms_;
        if (time_limit > 0 && in_script_) {
            const qint64 held = clock_.elapsed() - last_beat_ms_;
            if (held > time_limit) {
                found = reason::time;
                value = held;
            }
        }
        const qint64 memory_limit = armed_memory_limit_;
        if (found == reason::none && memory_limit > 0) {
            const qint64 grown = resident_bytes() - baseline_;
            if (grown > memory_limit) {
                found = reason::memory;
                value = grown;
            }
        }
        if (found != reason::none) {
            tripped_value_ = value;
            tripped_ = found;
            js_->setInterrupted(true);
            emit fired();  // the receivers live on the GUI thread: queued
        }
    }
}

}  // namespace fzm::scr
