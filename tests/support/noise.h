#pragma once

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <vector>

namespace fzm::test {

// A normal deviate of mean 0 and deviation 1 (Box and Muller's method).
inline double gaussian(QRandomGenerator& random) {
    const double u = 1.0 - random.generateDouble();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * random.generateDouble());
}

enum class colour { white, pink, brown };

// count samples of noise of a colour from white deviates of deviation 1: pink through a sum of
// first-order low-passes, settled before the first sample; brown as their running sum.
inline std::vector<double> coloured_noise(colour c, int count, QRandomGenerator& random) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(std::max(count, 0)));
    double b[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double walk = 0.0;
    for (int i = c == colour::pink ? -20000 : 0; i < count; ++i) {
        const double white = gaussian(random);
        double v = white;
        if (c == colour::brown) {
            walk += white;
            v = walk;
        } else if (c == colour::pink) {
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            v = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
            b[6] = white * 0.115926;
        }
        if (i >= 0) {
            out.push_back(v);
        }
    }
    return out;
}

}  // namespace fzm::test
