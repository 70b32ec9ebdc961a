/*
 * Reads a bounded regular file and parses it as JSON, turning every failure into an empty object.
 */
#include "sdk/core/json_file.h"

#include "sdk/core/input_file.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace fzm::json_file {

QJsonObject read_object(const QString& path, qint64 max_bytes) {
    const std::optional<QByteArray> bytes = fzm::input_file::read_all(path, max_bytes);
    if (!bytes) {
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    // A top-level array parses cleanly, yet object() then gives an empty object.
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

}  // namespace fzm::json_file
