#include "sdk/core/atomic_file.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fzm::atomic_file {

namespace {

// A device's own text can be empty or "Unknown error" after a failed flush; the C library still knows.
QString reason(const QFileDevice& file, int saved_errno) {
    const QString text = file.errorString();
    if (!text.isEmpty() && text != QLatin1String("Unknown error")) {
        return text;
    }
    if (saved_errno != 0) {
        return QString::fromLocal8Bit(std::strerror(saved_errno));
    }
    return QCoreApplication::translate("fzm::atomic_file", "The file could not be written completely");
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

bool write(const QString& path, const std::function<bool(QIODevice& device, QString* error)>& produce,
           QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        set(error, reason(file, errno));
        return false;
    }
    QString produce_error;
    errno = 0;
    if (!produce(file, &produce_error)) {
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
