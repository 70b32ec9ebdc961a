#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class QJSEngine;
class QThread;
class QTimer;

namespace fzm::scr {

// Keeps the program in control of a run: interrupts the run's script engine when script code has held
// the event loop longer than the time limit, or when the program's memory has grown past the memory
// limit since the run began. Memory is what the program holds: the resident size, which counts every heap
// (the script engine's own lies outside malloc), less what the allocator keeps free for reuse, which stays
// resident once freed (a chart that let go of its drawing) and is no memory of the run. The allocator's
// count walks its free lists, so it is read only once the resident size alone passes the limit; handing
// that memory back instead (malloc_trim) would hold every allocation of the window while it walks the heap,
// for seconds on a fragmented one. The operator's method also runs in private engines of its own
// (statistics, launch checks); a call into one of those is guarded by the same limits for its duration
// (see call).
//
// A script stuck in a loop holds the GUI thread, so neither a timer nor anything else on that thread can
// stop it; the check runs on a small thread of its own, the only one the program starts, which touches
// nothing but QJSEngine::setInterrupted (thread-safe), a few atomics under one mutex and the allocator's
// thread-safe count of its free memory.
class watchdog final : public QObject {
    Q_OBJECT
public:
    enum class reason { none, time, memory };

    // Limits when none are set: 5 s of script code without a turn of the event loop, 1 GiB of growth.
    static constexpr int default_time_limit_ms = 5000;
    static constexpr qint64 default_memory_limit_bytes = qint64(1024) * 1024 * 1024;
    // How often the watching thread looks; a limit is noticed within this much of being passed.
    static constexpr int poll_ms = 50;

    // Monotonic milliseconds; the guard measures the time script code holds the program with it.
    using time_source = std::function<qint64()>;

    explicit watchdog(QObject* parent = nullptr);
    ~watchdog() override;

    // A limit of 0 or less is switched off. Takes effect at the next arm().
    void set_limits(int time_limit_ms, qint64 memory_limit_bytes);
    int time_limit_ms() const { return time_limit_ms_; }
    qint64 memory_limit_bytes() const { return memory_limit_bytes_; }

    // Measures with now from here on (GUI thread; an empty one restores the monotonic clock). The
    // watching thread calls it, so it must be safe to call from there.
    void set_clock(time_source now);

    // A run starts on js (the memory in use now is its baseline), and ends; js must outlive the arming.
    void arm(QJSEngine* js);
    void disarm();
    // The outermost script call begins and returns (GUI thread).
    void enter();
    void leave();

    // Why the run was interrupted since it was armed, and the size that passed a limit.
    reason tripped() const { return tripped_.load(); }
    qint64 tripped_value() const { return tripped_value_.load(); }
    // The text that tells the operator why script code was stopped; empty while nothing was.
    QString message() const;

    // Guards one call into a plain script engine while it lives, with the guard's limits: when a limit
    // is passed, js is interrupted together with the run's engine. Inside a run the call counts to the
    // run (its time since the event loop last turned, its memory since the run began), and the run's
    // engine reports the stop; outside a run the guard is armed for the call alone, from the call's
    // start, and a stop is logged as what (naming what was called) followed by the guard's text. A null
    // guard guards nothing. Calls nest; each ends before the one it was made in.
    class call final {
    public:
        call(watchdog* guard, QJSEngine& js, const QString& what);
        ~call();
        call(const call&) = delete;
        call& operator=(const call&) = delete;

        // Why the call was stopped (none while it was not) and the guard's text for it.
        reason tripped() const;
        QString message() const;
        // Whether the call was made during a run; the run's engine then reports the stop itself.
        bool within_run() const { return within_run_; }

    private:
        QPointer<watchdog> guard_;
        QJSEngine* js_;
        QString what_;
        bool within_run_ = false;
        bool was_in_script_ = false;
    };

    // The program's own work inside a call from script code (writing a large record, drawing what the
    // call added) while it lives: that time is not script code holding the program. Only the work's own
    // time is left out: the script's time before it goes on counting after it, so a loop that keeps
    // calling such a slot is stopped like any other (unless the event loop turned during the work). A
    // null guard changes nothing. Nests.
    class program_work final {
    public:
        explicit program_work(watchdog* guard);
        ~program_work();
        program_work(const program_work&) = delete;
        program_work& operator=(const program_work&) = delete;

    private:
        QPointer<watchdog> guard_;
        bool was_in_script_ = false;
        qint64 started_ms_ = 0;
        qint64 beat_at_start_ms_ = 0;
    };

    // The program's resident memory in bytes, or 0 where the platform does not tell it.
    static qint64 resident_bytes();
    // What the program holds, in bytes: its resident memory less what the allocator keeps free for reuse
    // (glibc; elsewhere the resident memory). Safe on any thread.
    static qint64 held_bytes();

signals:
    // Queued to the watchdog's thread of birth after an interruption, for a run that was not inside
    // script code then (memory taken outside the script).
    void fired();

private:
    void watch();
    void beat();
    // The guard's clock now (GUI thread).
    qint64 current_time() const;
    // held_bytes() for a resident size just read.
    static qint64 held_bytes(qint64 resident);
    void start_watching();
    void begin_call(QJSEngine* js, bool& within_run, bool& was_in_script);
    void end_call(QJSEngine* js, bool was_in_script);

    QThread* thread_ = nullptr;
    QTimer* heartbeat_ = nullptr;
    QElapsedTimer clock_;
    // Set on the GUI thread under mutex_; read there, and by the watching thread under mutex_.
    time_source now_;

    mutable QMutex mutex_;
    QWaitCondition wake_;
    QJSEngine* js_ = nullptr;  // guarded by mutex_; set only while armed
    QList<QJSEngine*> calls_;  // guarded by mutex_; the plain engines of the guarded calls in progress
    bool quit_ = false;        // guarded by mutex_
    bool run_armed_ = false;   // GUI thread only
    int open_calls_ = 0;       // GUI thread only

    int time_limit_ms_ = default_time_limit_ms;
    qint64 memory_limit_bytes_ = default_memory_limit_bytes;
    std::atomic<int> armed_time_limit_ms_{0};
    std::atomic<qint64> armed_memory_limit_{0};
    std::atomic<qint64> baseline_{0};
    std::atomic<qint64> last_beat_ms_{0};
    std::atomic<bool> in_script_{false};
    std::atomic<reason> tripped_{reason::none};
    std::atomic<qint64> tripped_value_{0};
};

}  // namespace fzm::scr
