#include "sdk/gui/plot_tabs.h"

#include "sdk/gui/shown_text.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"

#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QScatterSeries>
#include <QShowEvent>
#include <QTimer>
#include <QValueAxis>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fzm::gui::scr::plot {

namespace {

struct range {
    double lo = INFINITY;
    double hi = -INFINITY;
};

// The longest axis label Qt Charts' own fixed notation may write before an axis is drawn scaled.
constexpr int longest_label = 12;

// An axis as it is handed to Qt Charts, which maps a value through its span and a pixel's share of it and
// writes each label in fixed notation with decimals down to the step between ticks: a finite range whose
// ends it does not take for equal, and for values too large or too small to write so, the power of ten
// they are drawn divided by, which every label names.
struct axis_span {
    double lo = 0.0;
    double hi = 1.0;
    int exponent = 0;
    int decimals = 1;  // of a scaled axis's labels

    // What the axis's values are multiplied by to be drawn.
    double factor() const { return exponent == 0 ? 1.0 : std::pow(10.0, -exponent); }

    void apply(QValueAxis* axis) const {
        axis->setRange(lo, hi);
        if (exponent != 0) {
            axis->setLabelFormat(
                QString::asprintf("%%.%df%s%d", decimals, exponent > 0 ? "e+" : "e", exponent));
        }
    }
};

// The drawn span of an axis over values from lo to hi (none when lo > hi, and a script's range may be
// infinite): a range narrower than rounding is padded as one value is, and values beyond any a pad or a
// span could overflow are scaled first.
axis_span span_of(double lo, double hi, int ticks) {
    axis_span out;
    if (std::isnan(lo) || std::isnan(hi) || lo > hi) {
        return out;
    }
    constexpr double largest = std::numeric_limits<double>::max();
    lo = std::clamp(lo, -largest, largest);
    hi = std::clamp(hi, -largest, largest);
    if (std::max(std::abs(lo), std::abs(hi)) > 1e300) {
        out.exponent = static_cast<int>(std::floor(std::log10(std::max(std::abs(lo), std::abs(hi)))));
        lo *= out.factor();
        hi *= out.factor();
    }
    // Qt Charts draws nothing on a range whose ends are equal within a part in 1e12, and a pixel's share of
    // a subnormal span overflows: such a range is padded as one value is.
    const double half = hi * 0.5 - lo * 0.5;
    if (half <= std::max(std::abs(lo), std::abs(hi)) * 1e-12 || half < 1e-290) {
        const double mid = lo * 0.5 + hi * 0.5;
        const double pad = std::max(std::abs(mid) * 0.05, 1e-9);
        lo = mid - pad;
        hi = mid + pad;
    }
    const auto decimals_for = [](double step) {
        return std::max(0, -static_cast<int>(std::floor(std::log10(step)))) + 1;
    };
    const double step = (hi - lo) / std::max(1, ticks - 1);
    if (out.exponent == 0) {
        // Fixed notation writes every whole digit and every decimal: past a few, a power of ten is
        // shorter, unless the range is a narrow one far from zero. Lengths without the sign: whole digits,
        // the point and the decimals; scaled, one digit, the point, the decimals, "e", the power's sign and
        // its digits.
        const double top = std::max(std::abs(lo), std::abs(hi));
        const int power = static_cast<int>(std::floor(std::log10(top)));
        const int fixed = std::max(power, 0) + 2 + decimals_for(step);
        const int scaled = 4 + decimals_for(step * std::pow(10.0, -power)) +
                           static_cast<int>(QString::number(std::abs(power)).size());
        if (power == 0 || fixed <= longest_label || scaled >= fixed) {
            out.lo = lo;
            out.hi = hi;
            return out;
        }
        out.exponent = power;
        lo *= out.factor();
        hi *= out.factor();
    }
    out.lo = lo;
    out.hi = hi;
    out.decimals = decimals_for((hi - lo) / std::max(1, ticks - 1));
    return out;
}

bool finite_point(double x, double y) {
    return std::isfinite(x) && std::isfinite(y);
}

void merge(range& into, const range& other) {
    into.lo = std::min(into.lo, other.lo);
    into.hi = std::max(into.hi, other.hi);
}

// What one pass over a series' data finds: its finite points, their ranges, and whether x never falls.
struct scan {
    const double* xs = nullptr;
    const double* ys = nullptr;
    qsizetype size = 0;  // points given, finite or not
    qsizetype count = 0;
    bool rising = true;
    range x;
    range y;
};

scan scan_of(const QList<double>& xs, const QList<double>& ys) {
    scan out;
    out.xs = xs.constData();
    out.ys = ys.constData();
    out.size = std::min(xs.size(), ys.size());
    double last = -INFINITY;
    for (qsizetype i = 0; i < out.size; ++i) {
        const double x = out.xs[i];
        const double y = out.ys[i];
        if (!finite_point(x, y)) {
            continue;
        }
        ++out.count;
        out.rising = out.rising && x >= last;
        last = x;
        out.x.lo = std::min(out.x.lo, x);
        out.x.hi = std::max(out.x.hi, x);
        out.y.lo = std::min(out.y.lo, y);
        out.y.hi = std::max(out.y.hi, y);
    }
    return out;
}

// How many points each series may draw, given how many finite points each has: all of them while the
// chart stays within most, and never more than per_series; else what is left after the shorter series
// drew theirs, shared equally among the longer ones (each at least one column's two points).
QList<qsizetype> drawn_shares(const QList<qsizetype>& counts, qsizetype most, qsizetype per_series) {
    QList<qsizetype> shares(counts.size());
    QList<qsizetype> order(counts.size());
    for (qsizetype i = 0; i < counts.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&counts](qsizetype a, qsizetype b) { return counts[a] < counts[b]; });
    qsizetype left = most;
    for (qsizetype k = 0; k < order.size(); ++k) {
        const qsizetype wanted = std::min(counts.at(order.at(k)), per_series);
        const qsizetype fair = std::max<qsizetype>(2, left / (order.size() - k));
        shares[order.at(k)] = std::min(wanted, fair);
        left = std::max<qsizetype>(0, left - shares.at(order.at(k)));
    }
    return shares;
}

// The finite points of a series, at most most of them: past that the lowest and the highest point of
// each of most / 2 columns, in their order, so that every peak stays. The columns divide the x range
// when x never falls (a waveform: one column per slice of the axis), else the run of points.
QList<QPointF> drawn_points(const scan& data, qsizetype most) {
    QList<QPointF> points;
    if (data.count <= most) {
        points.reserve(data.count);
        for (qsizetype i = 0; i < data.size; ++i) {
            if (finite_point(data.xs[i], data.ys[i])) {
                points.append(QPointF(data.xs[i], data.ys[i]));
            }
        }
        return points;
    }
    const qsizetype columns = std::max<qsizetype>(1, most / 2);
    // Halves, so that the span of the widest finite range is finite too.
    const double x0 = data.x.lo * 0.5;
    const double span = data.x.hi * 0.5 - x0;
    struct column {
        qsizetype low = -1;
        qsizetype high = -1;
    };
    QList<column> found(columns);
    column* at = found.data();
    qsizetype k = 0;
    for (qsizetype i = 0; i < data.size; ++i) {
        const double x = data.xs[i];
        const double y = data.ys[i];
        if (!finite_point(x, y)) {
            continue;
        }
        const qsizetype c =
            !data.rising ? k * columns / data.count
            : span > 0.0
                ? std::min(columns - 1, static_cast<qsizetype>((x * 0.5 - x0) / span * double(columns)))
                : 0;
        ++k;
        column& in = at[c];
        if (in.low < 0 || y < data.ys[in.low]) {
            in.low = i;
        }
        if (in.high < 0 || y > data.ys[in.high]) {
            in.high = i;
        }
    }
    points.reserve(2 * columns);
    for (const column& in : std::as_const(found)) {
        if (in.low < 0) {
            continue;
        }
        const qsizetype first = std::min(in.low, in.high);
        const qsizetype last = std::max(in.low, in.high);
        points.append(QPointF(data.xs[first], data.ys[first]));
        if (last != first) {
            points.append(QPointF(data.xs[last], data.ys[last]));
        }
    }
    return points;
}

}  // namespace

chart_view::chart_view(fzm::scr::plot::chart* source, QWidget* parent) : QChartView(parent), source_(source) {
    // The view's own chart is drawn on: a chart set in its place would leave this one undeleted.
    setRenderHint(QPainter::Antialiasing);
    pending_ = new QTimer(this);
    pending_->setSingleShot(true);
    pending_->setInterval(0);
    connect(pending_, &QTimer::timeout, this, &chart_view::redraw);
    if (source_) {
        connect(source_, &fzm::scr::plot::chart::adding_series, this, &chart_view::schedule);
        connect(source_, &fzm::scr::plot::chart::removing_series, this, &chart_view::schedule);
        connect(source_, &fzm::scr::plot::chart::axis_added, this, &chart_view::schedule);
        connect(source_, &fzm::scr::plot::chart::x_title_changed, this, &chart_view::schedule);
    }
    connect(chart(), &QChart::plotAreaChanged, this, &chart_view::place_labels);
    redraw();
}

void chart_view::schedule() {
    if (isVisible()) {
        pending_->start();
    }
}

void chart_view::watch_series() {
    if (!source_) {
        return;
    }
    for (fzm::scr::plot::axis* a : source_->axes()) {
        connect(a, &fzm::scr::plot::axis::changed, this, &chart_view::schedule, Qt::UniqueConnection);
        connect(a, &fzm::scr::plot::axis::range_changed, this, &chart_view::schedule, Qt::UniqueConnection);
    }
    for (fzm::scr::plot::series* s : source_->all_series()) {
        connect(s, &fzm::scr::plot::series::data_changed, this, &chart_view::schedule, Qt::UniqueConnection);
        connect(s, &fzm::scr::plot::series::description_changed, this, &chart_view::schedule,
                Qt::UniqueConnection);
    }
}

void chart_view::showEvent(QShowEvent* event) {
    QChartView::showEvent(event);
    if (!drawn_) {
        redraw();
    }
}

void chart_view::hideEvent(QHideEvent* event) {
    QChartView::hideEvent(event);
    // A minimised window stays visible: its charts are drawn again without a change.
    if (!isVisible() && drawn_) {
        pending_->stop();
        release();
    }
}

void chart_view::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    if (drawn_ && columns_for_width() > drawn_columns_) {
        schedule();  // wider than its columns: a long series is drawn anew in as many as there are now
    }
}

qsizetype chart_view::columns_for_width() const {
    return std::clamp<qsizetype>(qCeil(width() * devicePixelRatioF()), 100, max_columns);
}

void chart_view::release() {
    QChart* c = chart();
    for (const label_entry& l : labels_) {
        delete l.item;
    }
    labels_.clear();
    c->removeAllSeries();
    for (QAbstractAxis* a : c->axes()) {
        c->removeAxis(a);
        delete a;
    }
    drawn_ = false;
}

void chart_view::redraw() {
    pending_->stop();
    release();
    QChart* c = chart();
    if (!source_) {
        return;
    }
    c->setTitle(title_text(source_->name()));
    if (!isVisible()) {
        return;  // drawn when shown
    }
    drawn_ = true;
    watch_series();

    auto* x_axis = new QValueAxis;
    x_axis->setTitleText(title_text(source_->x_title()));
    c->addAxis(x_axis, Qt::AlignBottom);
    range x_range;
    QList<QValueAxis*> y_axes;
    QList<range> y_ranges;
    for (int i = 0; i < source_->axes_count(); ++i) {
        auto* y = new QValueAxis;
        y->setTitleText(title_text(source_->axis_at(i)->title()));
        c->addAxis(y, i % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
        y_axes.append(y);
        y_ranges.append(range{});
    }

    // What each series draws: within the chart's bound of points, in no more columns than the chart is
    // wide, and within its bound of labels.
    const QList<fzm::scr::plot::series*> all = source_->all_series();
    QList<QList<double>> xs_of;
    QList<QList<double>> ys_of;
    QList<scan> scans;
    QList<qsizetype> counts;
    for (fzm::scr::plot::series* s : all) {
        xs_of.append(s->xs());
        ys_of.append(s->ys());
        scans.append(scan_of(xs_of.last(), ys_of.last()));
        counts.append(scans.last().count);
    }
    drawn_columns_ = columns_for_width();
    const QList<qsizetype> shares = drawn_shares(counts, max_drawn_points, 2 * drawn_columns_);

    // The spans of the axes come first: each series is drawn in the scale of its axes.
    QList<int> axis_of;
    for (qsizetype k = 0; k < all.size(); ++k) {
        axis_of.append(std::clamp(all.at(k)->axis_index(), 0, static_cast<int>(y_axes.size()) - 1));
        merge(x_range, scans.at(k).x);
        merge(y_ranges[axis_of.last()], scans.at(k).y);
    }
    const axis_span x_span = span_of(x_range.lo, x_range.hi, x_axis->tickCount());
    QList<axis_span> y_spans;
    for (int i = 0; i < y_axes.size(); ++i) {
        fzm::scr::plot::axis* a = source_->axis_at(i);
        // A fitted axis keeps the range the script asked for; the others follow their data.
        y_spans.append(a && a->fitted()
                           ? span_of(a->min(), a->max(), y_axes.at(i)->tickCount())
                           : span_of(y_ranges.at(i).lo, y_ranges.at(i).hi, y_axes.at(i)->tickCount()));
    }

    qsizetype labels_left = max_drawn_labels;
    for (qsizetype k = 0; k < all.size(); ++k) {
        fzm::scr::plot::series* s = all.at(k);
        const int axis_index = axis_of.at(k);
        const double fx = x_span.factor();
        const double fy = y_spans.at(axis_index).factor();
        const QJsonObject d = s->description();
        const QList<double>& xs = xs_of.at(k);
        const QList<double>& ys = ys_of.at(k);
        const QStringList texts = s->labels();
        QXYSeries* xy = nullptr;
        if (d.contains(QStringLiteral("point"))) {
            auto* scatter = new QScatterSeries;
            const QJsonObject point = d.value(QStringLiteral("point")).toObject();
            scatter->setMarkerSize(point.value(QStringLiteral("size")).toDouble(6.0));
            scatter->setMarkerShape(point.value(QStringLiteral("type")).toInt() == 1
                                        ? QScatterSeries::MarkerShapeRectangle
                                        : QScatterSeries::MarkerShapeCircle);
            scatter->setBorderColor(Qt::transparent);
            xy = scatter;
        } else {
            xy = new QLineSeries;
        }
        if (s->color() >= 0) {
            xy->setColor(QColor::fromRgb(static_cast<QRgb>(s->color())));
        }
        const qsizetype n = scans.at(k).size;
        // The labels of the first points, while the chart has labels left to write.
        qsizetype labelled = std::min(n, texts.size());
        bool out_of_labels = false;
        for (qsizetype i = 0; i < labelled; ++i) {
            if (texts.at(i).isEmpty()) {
                continue;
            }
            if (labels_left == 0) {
                labelled = i;
                out_of_labels = true;
                break;
            }
            --labels_left;
            labels_.append({new QGraphicsSimpleTextItem(title_text(texts.at(i)), c),
                            QPointF(xs.at(i) * fx, ys.at(i) * fy), xy});
        }
        // A series cut to its most points or labels says so in the legend, where the operator looks.
        QString legend = title_text(s->name());
        if (s->points_given() > 0) {
            legend = tr("%1 (first %2 of %3 points shown)")
                         .arg(legend, QString::number(fzm::scr::plot::series::max_points),
                              QString::number(s->points_given()));
        }
        if (s->labels_given() > 0 || out_of_labels) {
            legend = tr("%1 (labels of the first %2 of %3 points shown)")
                         .arg(legend, QString::number(labelled),
                              QString::number(s->labels_given() > 0 ? s->labels_given() : texts.size()));
        }
        xy->setName(legend);
        QList<QPointF> points = drawn_points(scans.at(k), shares.at(k));
        if (fx != 1.0 || fy != 1.0) {
            for (QPointF& p : points) {
                p = QPointF(p.x() * fx, p.y() * fy);
            }
        }
        xy->replace(points);
        c->addSeries(xy);
        xy->attachAxis(x_axis);
        xy->attachAxis(y_axes.at(axis_index));
    }
    x_span.apply(x_axis);
    for (int i = 0; i < y_axes.size(); ++i) {
        y_spans.at(i).apply(y_axes.at(i));
    }
    place_labels();
}

void chart_view::place_labels() {
    for (const label_entry& l : labels_) {
        if (std::isfinite(l.point.x()) && std::isfinite(l.point.y())) {
            l.item->setPos(chart()->mapToPosition(l.point, l.series) + QPointF(4, -16));
            l.item->show();
        } else {
            l.item->hide();
        }
    }
}

tabs::tabs(fzm::scr::engine* engine, QWidget* parent) : QTabWidget(parent), engine_(engine) {
    setDocumentMode(true);
    if (!engine_) {
        return;
    }
    fzm::scr::plots* p = engine_->plots();
    connect(p, &fzm::scr::plots::chart_added, this, [this](fzm::scr::plot::chart* c) { add_tab(c); });
    connect(p, &fzm::scr::plots::chart_removing, this, &tabs::remove_tab);
    // Existing charts get their tabs once the subclass is complete, so its add_tab is the one called.
    QTimer::singleShot(0, this, [this] {
        for (fzm::scr::plot::chart* c : engine_->plots()->chart_list()) {
            if (!page_of(c)) {
                add_tab(c);
            }
        }
    });
}

chart_view* tabs::page_of(const fzm::scr::plot::chart* c) const {
    for (int i = 0; i < count(); ++i) {
        auto* page = qobject_cast<chart_view*>(widget(i));
        if (page && page->source() == c) {
            return page;
        }
    }
    return nullptr;
}

void tabs::add_tab(fzm::scr::plot::chart* c) {
    if (!c) {
        return;
    }
    addTab(new chart_view(c, this), title_text(c->name()));
}

void tabs::remove_tab(fzm::scr::plot::chart* c) {
    if (chart_view* page = page_of(c)) {
        removeTab(indexOf(page));
        page->deleteLater();
    }
}

}  // namespace fzm::gui::scr::plot
