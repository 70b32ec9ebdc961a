#include "app/process_lock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <utility>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace app {

#if defined(Q_OS_UNIX)

namespace {

int open_lock_file(const QByteArray& name, bool& writable) {
    writable = true;
    // Close-on-exec: a program started from this one must not keep the lock alive after it ends.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A folder or file that has become read-only: a lock file left there can still be locked.
        const int refused = errno;
        writable = false;
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == ENOENT) {
            // None there: why none could be made is the news.
            errno = refused;
        }
    }
    return fd;
}

bool same_file(int fd, const QByteArray& name) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::function<void()> after_open_step;

}  // namespace

void process_lock::run_once_after_open(std::function<void()> step) {
    after_open_step = std::move(step);
}

process_lock::process_lock(const QString& path) : path_(path) {}

process_lock::~process_lock() {
    unlock();
}

process_lock::outcome process_lock::try_lock() {
    if (fd_ >= 0) {
        return outcome::locked;
    }
    error_.clear();
    const QByteArray name = QFile::encodeName(path_);
    // A holder that ends removes the file while it still holds it: a file opened just before that is no
    // longer the lock, and the one now at the path (if any) is tried instead.
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool writable = true;
        const int fd = open_lock_file(name, writable);
        if (fd < 0) {
            error_ = qt_error_string(errno);
            return outcome::unavailable;
        }
        if (after_open_step) {
            std::exchange(after_open_step, {})();
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int reason = errno;
            ::close(fd);
            if (reason == EWOULDBLOCK) {
                return outcome::held_elsewhere;
            }
            error_ = qt_error_string(reason);
            return outcome::unavailable;
        }
        if (!same_file(fd, name)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        if (writable) {
            const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                      QCoreApplication::applicationName().toUtf8() + '\n' +
                                      QSysInfo::machineHostName().toUtf8() + '\n';
            // Only for a person who looks: a holder that cannot be named still holds the lock.
            if (::ftruncate(fd_, 0) == 0) {
                [[maybe_unused]] const ssize_t written = ::pwrite(fd_, holder.constData(), holder.size(), 0);
            }
        }
        return outcome::locked;
    }
    return outcome::held_elsewhere;
}

void process_lock::unlock() {
    if (fd_ < 0) {
        return;
    }
    // Removed while still held, so that no start locks a file that is about to go; a read-only folder
    // keeps it, which blocks nobody. Only the held file: one removed from outside may have been replaced
    // by another copy's lock, which must stay.
    const QByteArray name = QFile::encodeName(path_);
    if (same_file(fd_, name)) {
        ::unlink(name.constData());
    }
    ::close(fd_);
    fd_ = -1;
}

bool process_lock::is_locked() const {
    return fd_ >= 0;
}

#else

// Elsewhere Qt's lock file, which tells a holder that is gone by its process.
process_lock::process_lock(const QString& path) : path_(path), fallback_(path) {
    fallback_.setStaleLockTime(0);
}

process_lock::~process_lock() {
    unlock();
}

process_lock::outcome process_lock::try_lock() {
    if (fallback_.isLocked()) {
        return outcome::locked;
    }
    error_.clear();
    if (fallback_.tryLock(0)) {
        return outcome::locked;
    }
    if (fallback_.error() == QLockFile::LockFailedError) {
        return outcome::held_elsewhere;
    }
    error_ = QStringLiteral("the lock file cannot be created");
    return outcome::unavailable;
}

void process_lock::unlock() {
    if (fallback_.isLocked()) {
        fallback_.unlock();
    }
}

bool process_lock::is_locked() const {
    return fallback_.isLocked();
}

#endif

}  // namespace app
