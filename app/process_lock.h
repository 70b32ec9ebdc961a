#pragma once

#include <QString>

#include <functional>

#if !defined(Q_OS_UNIX)
#include <QLockFile>
#endif

namespace app {

// An exclusive lock on a file that lasts as long as its holder: the system drops it when the holding
// process ends, however it ends, so a file left behind (empty, written on another host, naming a process
// long gone) never keeps anyone out. The file only names the holder for a person who looks at it.
class process_lock final {
public:
    enum class outcome {
        locked,          // this object holds the lock
        held_elsewhere,  // a live holder has it
        unavailable,     // no lock can be made here (see error_string)
    };

    explicit process_lock(const QString& path);
    ~process_lock();
    process_lock(const process_lock&) = delete;
    process_lock& operator=(const process_lock&) = delete;

    // Tries once, without waiting.
    outcome try_lock();
    // Lets go and removes the file where the folder allows it, while the path still names the held file.
    void unlock();
    bool is_locked() const;
    // Why the last try found that no lock can be made.
    QString error_string() const { return error_; }
    QString path() const { return path_; }

#if defined(Q_OS_UNIX)
    // For tests only, never set by the program: runs once, in the next try, between opening the file and
    // locking it, so a test can end a holder or start another at the exact moment a race would.
    static void run_once_after_open(std::function<void()> step);
#endif

private:
    QString path_;
    QString error_;
#if defined(Q_OS_UNIX)
    int fd_ = -1;
#else
    QLockFile fallback_;
#endif
};

}  // namespace app
