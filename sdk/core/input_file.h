#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Files named from outside the program: an Open dialog's answer, the chosen script, a path read from a
// file. Such a path may name a pipe, which would wait for a writer, or a device such as /dev/zero, which
// never ends; only a regular file is read, and no more of it than the reader takes.
namespace fzm::input_file {

// Why the path is not read: it names something other than a regular file or a directory (a directory
// keeps the opening's own reason), or a file of more than max_bytes (when max_bytes >= 0). Empty: read it.
QString refusal(const QString& path, qint64 max_bytes = -1);

// The bytes of a regular file of at most max_bytes; nothing, with the reason, otherwise. A file that grows
// meanwhile is read no further than one byte past the bound.
std::optional<QByteArray> read_all(const QString& path, qint64 max_bytes, QString* error = nullptr);

}  // namespace fzm::input_file
