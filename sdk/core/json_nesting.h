#pragma once

#include <QJsonValue>

// How deep JSON may nest for the program to read back what it writes.
namespace fzm::json_nesting {

// The deepest nesting of arrays and objects, the outermost included, that Qt's JSON reader takes back;
// deeper text is written without complaint but refused when read.
inline constexpr int max_depth = 1024;

// Whether value nests arrays and objects more than levels deep ([] is one level, [[]] two, a plain value
// none). Looks no deeper than one level past the limit, so a hostile value costs no more than a fitting one.
bool deeper_than(const QJsonValue& value, int levels);

}  // namespace fzm::json_nesting
