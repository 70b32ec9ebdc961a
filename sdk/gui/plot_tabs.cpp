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

#include <cmath>

namespace fzm::gui::scr::plot {

namespace {

struct range {
    double lo = INFINITY;
    double hi = -INFINITY;
    void take(double v) {
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    void apply(QValueAxis* axis) const {
        if (!std::isfinite(lo)) {
            axis->setRange(0, 1);
            return;
        }
        const double pad = hi > lo ? 0.0 : std::max(std::abs(lo) * 0.05, 1e-9);
        axis->setRange(lo - pad, hi + pad);
    }
};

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

    for (fzm::scr::plot::series* s : source_->all_series()) {
        const QJsonObject d = s->description();
        const QList<double> xs = s->xs();
        const QList<double> ys = s->ys();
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
        // A series cut to its most points or labels says so in the legend, where the operator looks.
        QString legend = title_text(s->name());
        if (s->points_given() > 0) {
            legend = tr("%1 (first %2 of %3 points shown)")
                         .arg(legend, QString::number(fzm::scr::plot::series::max_points),
                              QString::number(s->points_given()));
        }
        if (s->labels_given() > 0) {
            legend = tr("%1 (labels of the first %2 of %3 points shown)")
                         .arg(legend, QString::number(fzm::scr::plot::series::max_labels),
                              QString::number(s->labels_given()));
        }
        xy->setName(legend);
        if (s->color() >= 0) {
            xy->setColor(QColor::fromRgb(static_cast<QRgb>(s->color())));
        }
        const int axis_index = std::clamp(s->axis_index(), 0, static_cast<int>(y_axes.size()) - 1);
        QList<QPointF> points;
        const qsizetype n = std::min(xs.size(), ys.size());
        points.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            if (std::isfinite(xs.at(i)) && std::isfinite(ys.at(i))) {
                points.append(QPointF(xs.at(i), ys.at(i)));
                x_range.take(xs.at(i));
                y_ranges[axis_index].take(ys.at(i));
            }
            if (i < texts.size() && !texts.at(i).isEmpty()) {
                labels_.append({new QGraphicsSimpleTextItem(title_text(texts.at(i)), c),
                                QPointF(xs.at(i), ys.at(i)), xy});
            }
        }
        xy->replace(points);
        c->addSeries(xy);
        xy->attachAxis(x_axis);
        xy->attachAxis(y_axes.at(axis_index));
    }
    x_range.apply(x_axis);
    for (int i = 0; i < y_axes.size(); ++i) {
        fzm::scr::plot::axis* a = source_->axis_at(i);
        // A fitted axis keeps the range the script asked for; the others follow their data.
        if (a && a->fitted()) {
            y_axes.at(i)->setRange(a->min(), a->max());
        } else {
            y_ranges.at(i).apply(y_axes.at(i));
        }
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
