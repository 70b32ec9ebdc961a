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
// Time is measured over a stretch: from the moment script code takes the event loop to the next turn of
// the loop. The program's own work inside a stretch (writing a record a slot was handed) is not the
// script's time, however long it takes on a slow PC, but script code that runs inside that work (a
// handler of a signal the work emits, a getter the work reads) is. So that a loop that keeps calling the
// program cannot hide behind the work, only the first few pieces of work in a stretch are the program's
// own time: the time of every further piece counts as the script's.
//
// A script stuck in a loop holds the GUI thread, so neither a timer nor anything else on that thread can
// stop it; the check runs on a small thread of its own, the only one the program starts, which touches
// nothing but QJSEngine::setInterrupted (thread-safe), the stretch's figures and a few atomics under two
// mutexes, and the allocator's thread-safe count of its free memory.
class watchdog final : public QObject {
    Q_OBJECT
public:
    enum class reason { none, time, memory };

    // Limits when none are set: 5 s of script code without a turn of the event loop, 1 GiB of growth.
    static constexpr int default_time_limit_ms = 5000;
    static constexpr qint64 default_memory_limit_bytes = qint64(1024) * 1024 * 1024;
    // How often the watching thread looks; a limit is noticed within this much of being passed.
    static constexpr int poll_ms = 50;
    // How many pieces of the program's work one stretch may call before their time counts as the
    // script's: a method's step calls a handful (take a window, store it, store the summary, draw it).
    static constexpr int exempt_work_pieces = 10;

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
    // Where script code that is about to run stands in the stretch; see begin_code.
    struct code_entry {
        enum class kind { nested, resumed, fresh };
        kind how = kind::nested;
        // resumed: the event loop's turns when the code began.
        quint64 generation = 0;
    };
    // Script code begins (GUI thread): inside script code nothing changes; inside the program's own work
    // the code's time counts as the script's; with neither under way a stretch opens when open is true,
    // and nothing changes when it is false. end_code takes what begin_code gave, in the reverse order.
    code_entry begin_code(bool open = true);
    void end_code(const code_entry& entry);

    // Interrupts js, or lets it run again unless the guard has stopped the run: under the guard's lock,
    // so that a stop the watching thread makes meanwhile is kept.
    void set_interrupted(QJSEngine* js, bool interrupted);

    // Why the run was interrupted since it was armed, and the size that passed a limit.
    reason tripped() const { return tripped_.load(); }
    qint64 tripped_value() const { return tripped_value_.load(); }
    // The text that tells the operator why script code was stopped; empty while nothing was.
    QString message() const;

    // Guards one call into a plain script engine while it lives, with the guard's limits: when a limit
    // is passed, js is interrupted together with the run's engine. Inside a run the call counts to the
    // run (its time in the stretch, its memory since the run began), and the run's engine reports the
    // stop; outside a run the guard is armed for the call alone, from the call's start, and a stop is
    // logged as what (naming what was called) followed by the guard's text. A null guard guards nothing.
    // Calls nest; each ends before the one it was made in.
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
        code_entry entry_;
    };

    // The program's own work inside a call from script code (writing a large record, drawing what the
    // call added) while it lives: that time is not script code holding the program, but script code
    // that runs inside it is, and the script's time before the work goes on counting after it. Past
    // exempt_work_pieces pieces in one stretch the work is the script's time. Work nested in work, or
    // begun outside script code, changes nothing. A null guard changes nothing.
    class program_work final {
    public:
        explicit program_work(watchdog* guard);
        ~program_work();
        program_work(const program_work&) = delete;
        program_work& operator=(const program_work&) = delete;

    private:
        QPointer<watchdog> guard_;
        bool began_ = false;
    };

    // Script code that the program runs itself while it lives (a value a script handed over is read, and
    // its getters are the script's code): inside the program's own work its time counts as the
    // script's; elsewhere nothing changes. A null guard changes nothing.
    class script_code final {
    public:
        explicit script_code(watchdog* guard);
        ~script_code();
        script_code(const script_code&) = delete;
        script_code& operator=(const script_code&) = delete;

    private:
        QPointer<watchdog> guard_;
        code_entry entry_;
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
    // The stretch under way; changed on the GUI thread under time_mutex_, read by the watching thread.
    struct stretch {
        bool open = false;         // script code, or the program's work it called, holds the loop
        bool counting = false;     // script code runs now, or work past the exempt pieces
        qint64 start = 0;          // the stretch's start, moved to each turn of the event loop
        qint64 work_done = 0;      // the exempt work finished in it
        qint64 work_started = -1;  // the start of the exempt work running now; -1: none runs
        int pieces = 0;            // the pieces of work begun in it
        quint64 generation = 0;    // the turns of the event loop seen
    };

    void watch();
    void beat();
    // The guard's clock now (GUI thread).
    qint64 current_time() const;
    // held_bytes() for a resident size just read.
    static qint64 held_bytes(qint64 resident);
    void start_watching();
    void begin_call(QJSEngine* js, bool& within_run, code_entry& entry);
    void end_call(QJSEngine* js, const code_entry& entry);
    bool begin_work();
    void end_work();
    // The script's time in the stretch s at now.
    static qint64 script_time(const stretch& s, qint64 now);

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

    // Held only for a change or a look; the watching thread takes it inside mutex_, never the reverse.
    mutable QMutex time_mutex_;
    stretch stretch_;  // guarded by time_mutex_

    int time_limit_ms_ = default_time_limit_ms;
    qint64 memory_limit_bytes_ = default_memory_limit_bytes;
    std::atomic<int> armed_time_limit_ms_{0};
    std::atomic<qint64> armed_memory_limit_{0};
    std::atomic<qint64> baseline_{0};
    std::atomic<reason> tripped_{reason::none};
    std::atomic<qint64> tripped_value_{0};
    std::atomic<int> tripped_pieces_{0};  // the pieces of work in the stretch that passed the time limit
};

}  // namespace fzm::scr
