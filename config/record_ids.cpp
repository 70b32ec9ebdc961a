#include "config/record_ids.h"

#include <QQueue>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace config {

namespace {

// -0 and 0 are one id.
double key(double id) {
    return id == 0.0 ? 0.0 : id;
}

// A free id strictly between lo and hi, the midpoint first, then the midpoints of the halves in turn;
// NaN when the doubles between them are all taken. Each taken midpoint splits its interval in two, so
// the search visits at most about twice as many intervals as there are ids.
double free_between(double lo, double hi, const QSet<double>& used) {
    QQueue<std::pair<double, double>> intervals;
    intervals.enqueue({lo, hi});
    while (!intervals.isEmpty()) {
        const auto [a, b] = intervals.dequeue();
        const double m = a * 0.5 + b * 0.5;
        if (!(a < m && m < b)) {
            continue;  // no double lies between them
        }
        if (!used.contains(key(m))) {
            return m;
        }
        intervals.enqueue({a, m});
        intervals.enqueue({m, b});
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// The nearest free id beyond the outermost one, downwards or upwards.
double beyond(double outermost, double step) {
    const double next = outermost + step;
    if (next != outermost && std::isfinite(next)) {
        return next;
    }
    return std::nextafter(outermost, step * std::numeric_limits<double>::infinity());
}

}  // namespace

double new_record_id(const QList<double>& ids, int row) {
    if (ids.isEmpty()) {
        return 0.0;
    }
    const int count = static_cast<int>(ids.size());
    row = std::clamp(row, 0, count);
    QSet<double> used;
    used.reserve(count);
    for (const double id : ids) {
        used.insert(key(id));
    }
    const auto is_free = [&used](double id) { return std::isfinite(id) && !used.contains(key(id)); };

    double candidate = 0.0;
    if (row == 0) {
        candidate = ids.first() - 1.0;
    } else if (row == count) {
        candidate = ids.last() + 1.0;
    } else {
        candidate = (ids.at(row - 1) + ids.at(row)) * 0.5;
    }
    if (is_free(candidate)) {
        return candidate;
    }
    if (row > 0 && row < count) {
        const double a = ids.at(row - 1);
        const double b = ids.at(row);
        const double between = free_between(std::min(a, b), std::max(a, b), used);
        if (is_free(between)) {
            return between;
        }
    }
    const auto [lowest, highest] = std::minmax_element(ids.begin(), ids.end());
    const double below = beyond(*lowest, -1.0);
    const double above = beyond(*highest, 1.0);
    if (row == 0 && is_free(below)) {
        return below;
    }
    if (is_free(above)) {
        return above;
    }
    return is_free(below) ? below : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace config
