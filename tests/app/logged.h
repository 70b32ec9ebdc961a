#pragma once

#include "sdk/core/logger.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace fzm::test {

// True when a recent log line ends with tail.
inline bool logged(const QString& tail) {
    for (const QString& line : fzm::logger::recent_lines()) {
        if (line.endsWith(tail)) {
            return true;
        }
    }
    return false;
}

// The error line of the script log that holds text, or an empty text.
inline QString script_error_line(const QString& text) {
    for (const QString& line : fzm::logger::recent_lines()) {
        if (line.contains(QStringLiteral("[error] script")) && line.contains(text)) {
            return line;
        }
    }
    return QString();
}

// The last lines of the log, for a failure's message.
inline QString log_tail() {
    const QStringList lines = fzm::logger::recent_lines();
    return lines.mid(std::max<qsizetype>(0, lines.size() - 4)).join(QLatin1Char('\n'));
}

}  // namespace fzm::test
