#pragma once

#include "sdk/core/logger.h"

#include <QString>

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

}  // namespace fzm::test
