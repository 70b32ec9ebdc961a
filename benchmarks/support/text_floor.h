#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <charconv>
#include <vector>

// The floor against which the benchmarks of long windows set the program's own work: the window's samples
// written to a file as text, one number a line, each the shortest text std::to_chars gives.
namespace fzm::bench {

// The best of a few writes of samples to path, in milliseconds.
inline double to_chars_floor_ms(const std::vector<double>& samples, const QString& path, int tries = 3) {
    double best = 1e300;
    for (int t = 0; t < tries; ++t) {
        QElapsedTimer clock;
        clock.start();
        std::vector<char> text;
        text.reserve(samples.size() * 26);
        char number[32];
        for (const double v : samples) {
            const auto end = std::to_chars(number, number + sizeof number, v).ptr;
            text.insert(text.end(), number, end);
            text.push_back('\n');
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text.data(), static_cast<qint64>(text.size()));
        }
        file.close();
        best = std::min(best, static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    return best;
}

}  // namespace fzm::bench
