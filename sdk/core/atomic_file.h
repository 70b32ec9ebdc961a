#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QIODevice;

namespace fzm::atomic_file {

// Writes a whole file or nothing: everything goes to a temporary file beside the target, is flushed and
// synced, and only then replaces the old file. Returns false with a reason in *error when any step fails;
// the old file is then untouched.
bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// The same for a writer that streams into the device; it returns false to abandon the file (leaving its
// reason in *error when it has one).
bool write(const QString& path, const std::function<bool(QIODevice& device, QString* error)>& produce,
           QString* error = nullptr);

}  // namespace fzm::atomic_file
