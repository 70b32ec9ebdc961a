#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

class QIODevice;

// JSON text of a record, laid out as QJsonDocument::toJson lays it out (compact, or indented by four
// spaces a level), for records of millions of numbers: Qt formats a double in about half a microsecond,
// which makes a window of two million samples a side take seconds to write; this writes each number with
// std::to_chars, the shortest text that reads back as the same double, spells the numbers of a long array
// on the thread pool's threads a piece at a time, and streams the text to the device in order instead of
// growing it whole in memory. Any JSON reader reads back the same values; only the spelling of some
// numbers differs from Qt's (1e+05 where Qt writes 100000).
namespace fzm::json_text {

QByteArray to_json(const QJsonObject& object, QJsonDocument::JsonFormat format = QJsonDocument::Compact);

// Writes the text of object to device; false when a write fails (the device and errno tell why).
bool write(QIODevice& device, const QJsonObject& object, QJsonDocument::JsonFormat format);

}  // namespace fzm::json_text
