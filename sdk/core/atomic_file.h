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

// Why a write to device failed, decided by the error code and worded in the program's language: the
// system's text for system_error (an errno value) when it is not 0, else the device's own error when it
// is a file that reports one, else fallback. A short write on a full disk leaves the file's own text
// empty (Qt then says only "Unknown error"); its errno still names the cause.
QString failure_reason(const QIODevice& device, int system_error, const QString& fallback);

// Fault injection for tests: while bytes is 0 or more, every write finds only that much free space, as
// on a nearly full disk: what fits goes to the temporary file, the rest is refused with ENOSPC. A
// negative value (the default) lifts it.
void simulate_free_space(qint64 bytes);

}  // namespace fzm::atomic_file
