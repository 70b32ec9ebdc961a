#include "sdk/core/atomic_file.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fzm::atomic_file {

namespace {

std::atomic<qint64> free_space{-1};

// Passes writes on to the file while the simulated free space lasts, then fails as a full disk does: the
// part that fits is written and the rest refused with ENOSPC.
class space_limited_device final : public QIODevice {
public:
    space_limited_device(QIODevice& target, qint64 space) : target_(target), space_(space) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        if (size == 0) {
            return 0;  // writers make empty writes, which a full disk takes as well
        }
        const qint64 fits = std::min(size, space_);
        if (fits <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const qint64 written = target_.write(data, fits);
        if (written < 0) {
            return -1;
        }
        space_ -= written;
        if (written < size) {
            errno = ENOSPC;
        }
        return written;
    }

private:
    QIODevice& target_;
    qint64 space_;
};

QString reason(const QFileDevice& file, int saved_errno) {
    return failure_reason(
        file, saved_errno,
        QCoreApplication::translate("fzm::atomic_file", "The file could not be written completely"));
}

void set(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

bool sync(QFileDevice& file) {
    const int handle = file.handle();
    if (handle < 0) {
        return true;
    }
#ifdef Q_OS_WIN
    return ::_commit(handle) == 0;
#else
    return ::fsync(handle) == 0;
#endif
}

}  // namespace

QString failure_reason(const QIODevice& device, int system_error, const QString& fallback) {
    if (system_error != 0) {
        // Qt's own words for the common codes (a full disk among them), the C library's for the rest.
        return qt_error_string(system_error);
    }
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file && file->error() != QFileDevice::NoError ? file->errorString() : fallback;
}

void simulate_free_space(qint64 bytes) {
    free_space = bytes;
}

bool write(const QString& path, const std::function<bool(QIODevice& device, QString* error)>& produce,
           QString* error) {
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        set(error, reason(file, errno));
        return false;
    }
    std::optional<space_limited_device> limited;
    if (const qint64 space = free_space.load(); space >= 0) {
        limited.emplace(file, space);
    }
    QString produce_error;
    errno = 0;
    if (!produce(limited ? static_cast<QIODevice&>(*limited) : file, &produce_error)) {
        const int saved = errno;
        set(error, !produce_error.isEmpty() ? produce_error : reason(file, saved));
        file.cancelWriting();
        return false;
    }
    // commit() flushes on its own but does not fail when that last flush fails (a full disk would then
    // leave an empty file in place of the old one), so every byte must be out and synced before it.
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError || !sync(file)) {
        const int saved = errno;
        set(error, reason(file, saved));
        file.cancelWriting();
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        set(error, reason(file, errno));
        return false;
    }
    return true;
}

bool write(const QString& path, const QByteArray& bytes, QString* error) {
    return write(
        path, [&bytes](QIODevice& device, QString*) { return device.write(bytes) == bytes.size(); }, error);
}

}  // namespace fzm::atomic_file
