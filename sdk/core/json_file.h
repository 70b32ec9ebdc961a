#pragma once

#include <QJsonObject>
#include <QString>

// JSON records read from paths that come from outside: a row of a result file names its series record,
// a series record its capture records. Such a path may name a device, a pipe or a huge file, so only a
// regular file of bounded size is read.
namespace fzm::json_file {

// Above the largest record the program writes: two captures of two million samples each, compact.
inline constexpr qint64 max_record_bytes = 256LL * 1024 * 1024;

// The object a regular file of at most max_bytes holds, or an empty object when the path names no regular
// file, a larger one, one that cannot be read or one that holds no JSON object. The size is known before
// a byte is read; a file that grows meanwhile is read no further than one byte past the bound.
QJsonObject read_object(const QString& path, qint64 max_bytes = max_record_bytes);

}  // namespace fzm::json_file
