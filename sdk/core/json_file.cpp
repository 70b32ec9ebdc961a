#include "sdk/core/json_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

namespace fzm::json_file {

QJsonObject read_object(const QString& path, qint64 max_bytes) {
    // Opening a pipe would wait for a writer, and a device such as /dev/zero never ends.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || info.size() > max_bytes) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.read(max_bytes + 1);
    if (bytes.size() > max_bytes) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

}  // namespace fzm::json_file
