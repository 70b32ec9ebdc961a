#include "sdk/core/input_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace fzm::input_file {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("fzm::input_file", text);
}

QString too_large(qint64 size, qint64 max_bytes) {
    return tr("The file holds %1 bytes, more than the %2 bytes a read takes.").arg(size).arg(max_bytes);
}

}  // namespace

QString refusal(const QString& path, qint64 max_bytes) {
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        return tr("%1 is a pipe or a device, not a file.").arg(path);
    }
    if (max_bytes >= 0 && info.isFile() && info.size() > max_bytes) {
        return too_large(info.size(), max_bytes);
    }
    return QString();
}

std::optional<QByteArray> read_all(const QString& path, qint64 max_bytes, QString* error) {
    QString reason = refusal(path, max_bytes);
    if (reason.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // Qt sizes the buffer to what is asked before it reads, so ask for the size checked above, not
            // the bound; a file that has grown since is read on in pieces, to one byte past the bound.
            QByteArray bytes = file.read(std::min(file.size(), max_bytes) + 1);
            while (bytes.size() <= max_bytes && !file.atEnd()) {
                const QByteArray more =
                    file.read(std::min<qint64>(qint64(1) << 20, max_bytes + 1 - bytes.size()));
                if (more.isEmpty()) {
                    break;
                }
                bytes += more;
            }
            if (bytes.size() <= max_bytes) {
                return bytes;
            }
            reason = too_large(bytes.size(), max_bytes);
        } else {
            reason = file.errorString();
        }
    }
    if (error) {
        *error = reason;
    }
    return std::nullopt;
}

}  // namespace fzm::input_file
