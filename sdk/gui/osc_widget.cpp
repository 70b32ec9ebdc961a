/*
 * Draws analog channels as oscilloscope traces. The chart pairs each channel with a line series,
 * on a shared time axis from 0 to the window length and a value axis titled with the channels'
 * units. On each refresh it reads every channel's latest window of samples, thins it and rescales
 * the value axis. The widget places the chart in a view above a hidden settings panel, and a timer
 * refreshes it while Updating is checked and the widget is visible. save and load keep the window,
 * both flags and the channel paths in an XML element.
 */
#include "sdk/gui/osc_widget.h"

#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/gui/icons.h"

#include <QAction>
#include <QChartView>
#include <QDomElement>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QLineSeries>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace fzm::gui::osc {

namespace {

// The most points one trace draws per refresh; longer windows are thinned by a whole-number step.
constexpr qint64 max_points = 4000;
constexpr int refresh_ms = 100;

}  // namespace

chart::chart() {
    x_ = new QValueAxis(this);
    y_ = new QValueAxis(this);
    x_->setTitleText(tr("Time, s"));
    addAxis(x_, Qt::AlignBottom);
    addAxis(y_, Qt::AlignLeft);
    x_->setRange(0, window_s_);
    y_->setRange(-1, 1);
    legend()->setAlignment(Qt::AlignBottom);
}

bool chart::add(fzm::analog_data* channel) {
    // A null channel, or one already traced, is refused with false, so each channel has at most
    // one trace.
    if (!channel || trace(channel)) {
        return false;
    }
    auto* series = new QLineSeries(this);
    series->setName(channel->full_name());
    addSeries(series);
    series->attachAxis(x_);
    series->attachAxis(y_);
    traces_.append({channel, series});
    // A channel that goes takes its trace with it.
    connect(channel, &fzm::data_model_node::deleting, this, [this, channel] { remove(channel); });
    connect(channel, &fzm::data_model_node::name_changed, series,
            [series, channel] { series->setName(channel->full_name()); });
    connect(channel, &fzm::analog_data::unit_changed, this, &chart::update_y_title);
    update_y_title();
    return true;
}

bool chart::remove(fzm::analog_data* channel) {
    for (int i = 0; i < traces_.size(); ++i) {
        if (traces_.at(i).channel == channel) {
            QLineSeries* series = traces_.at(i).series;
            traces_.removeAt(i);
            // Dropping every connection from the channel to the chart ends its deleting and
            // unit_changed handlers; the rename handler goes away with its series.
            if (channel) {
                disconnect(channel, nullptr, this, nullptr);
            }
            removeSeries(series);
            series->deleteLater();
            update_y_title();
            return true;
        }
    }
    return false;
}

void chart::clear_traces() {
    while (!traces_.isEmpty()) {
        const trace_entry e = traces_.last();
        traces_.removeLast();
        removeSeries(e.series);
        e.series->deleteLater();
    }
    update_y_title();
}

QList<fzm::analog_data*> chart::channels() const {
    QList<fzm::analog_data*> out;
    for (const trace_entry& e : traces_) {
        if (e.channel) {
            out.append(e.channel);
        }
    }
    return out;
}

QLineSeries* chart::trace(const fzm::analog_data* channel) const {
    for (const trace_entry& e : traces_) {
        if (e.channel == channel) {
            return e.series;
        }
    }
    return nullptr;
}

void chart::set_window_s(double seconds) {
    // A length that is not finite, or not positive, is ignored; the time axis always runs from 0
    // to the window length.
    if (std::isfinite(seconds) && seconds > 0) {
        window_s_ = seconds;
        x_->setRange(0, window_s_);
    }
}

// Takes the distinct, non-empty units in trace order: traces in V, A and V give the title "V, A".
void chart::update_y_title() {
    QStringList units;
    for (const trace_entry& e : traces_) {
        if (e.channel && !e.channel->unit().isEmpty() && !units.contains(e.channel->unit())) {
            units.append(e.channel->unit());
        }
    }
    y_->setTitleText(units.join(QStringLiteral(", ")));
}

void chart::refresh() {
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const trace_entry& e : traces_) {
        if (!e.channel) {
            continue;
        }
        const double rate = e.channel->get_rate();
        // A rate that is zero, negative or NaN fails this test, and the trace is emptied rather
        // than left stale.
        if (!(rate > 0)) {
            e.series->clear();
            continue;
        }
        // Samples per window, at least 2: a 0.1 s window at 10000 samples per second wants 1000.
        const qint64 wanted = std::max<qint64>(2, static_cast<qint64>(std::llround(window_s_ * rate)));
        const qint64 end = e.channel->sample_position();
        // Cyclic: sweeps that start at whole windows; otherwise the window rolls with the newest sample.
        qint64 first = cyclic_ ? (end / wanted) * wanted : end - wanted;
        // With end at 2500 and 1000 samples wanted, a cyclic sweep starts at 2000 and reads 500,
        // and a rolling window starts at 1500 and reads 1000.
        first = std::max<qint64>(0, first);
        QVector<double> samples;
        const qint64 got = e.channel->read(first, std::max<qint64>(0, end - first), &samples);
        // Rounding up keeps the points within max_points: 10000 samples give a step of 3 and 3334
        // points.
        const qint64 step = std::max<qint64>(1, (got + max_points - 1) / max_points);
        QList<QPointF> points;
        points.reserve(static_cast<int>(got / step + 1));
        for (qint64 i = 0; i < got; i += step) {
            const double v = samples.at(static_cast<int>(i));
            if (std::isfinite(v)) {
                // Time counts from the first sample read, so every trace starts at the left edge;
                // non-finite samples are skipped and do not move the bounds.
                points.append(QPointF(static_cast<double>(i) / rate, v));
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        e.series->replace(points);
    }
    if (std::isfinite(lo)) {
        // Five percent of padding goes on each side, so 0 to 10 shows as -0.5 to 10.5. A flat
        // trace at 2 gets 0.1 (1.9 to 2.1), and a flat 0 gets 1e-9, so the range is never empty.
        const double pad = hi > lo ? (hi - lo) * 0.05 : std::max(std::abs(lo) * 0.05, 1e-9);
        y_->setRange(lo - pad, hi + pad);
    }
}

widget::widget(fzm::data_model* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    chart_ = new osc::chart;
    view_ = new QChartView(chart_, this);  // the view owns the chart
    view_->setRenderHint(QPainter::Antialiasing, false);
    layout->addWidget(view_, 1);

    settings_panel_ = new QFrame(this);
    settings_panel_->setObjectName(QStringLiteral("osc_settings"));
    auto* form = new QFormLayout(settings_panel_);
    window_box_ = new QDoubleSpinBox(settings_panel_);
    window_box_->setObjectName(QStringLiteral("osc_window"));
    window_box_->setRange(1, 10000);
    window_box_->setDecimals(0);
    window_box_->setSuffix(tr(" ms"));
    // The box starts from the chart's window, in milliseconds; its range of 1 to 10000 ms matches
    // what load accepts.
    window_box_->setValue(chart_->window_s() * 1000);
    form->addRow(tr("Window"), window_box_);
    settings_panel_->hide();
    layout->addWidget(settings_panel_);
    // Every change, including one made by load, reaches the chart at once.
    connect(window_box_, &QDoubleSpinBox::valueChanged, this,
            [this](double ms) { chart_->set_window_s(ms / 1000); });

    cyclic_action_ = new QAction(tr("Cyclic"), this);
    cyclic_action_->setCheckable(true);
    cyclic_action_->setToolTip(tr("Sweep from the start of each window"));
    connect(cyclic_action_, &QAction::toggled, this, [this](bool on) { chart_->set_cyclic(on); });

    updating_action_ = new QAction(tr("Updating"), this);
    updating_action_->setCheckable(true);
    updating_action_->setToolTip(tr("Update the traces continuously"));

    settings_action_ = new QAction(tr("Settings"), this);
    settings_action_->setCheckable(true);
    settings_action_->setToolTip(tr("Oscilloscope settings"));
    connect(settings_action_, &QAction::toggled, settings_panel_, &QWidget::setVisible);

    timer_ = new QTimer(this);
    timer_->setInterval(refresh_ms);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (isVisible()) {
            chart_->refresh();
        }
    });
    connect(updating_action_, &QAction::toggled, this, [this](bool on) {
        if (on) {
            timer_->start();
        } else {
            timer_->stop();
        }
    });
    // The action is checked after its toggle handler is connected, so the timer starts now;
    // checked earlier, the timer would stay stopped.
    updating_action_->setChecked(true);
}

void widget::showEvent(QShowEvent* event) {
    // The icons come at the first show, so a widget that is never shown spares the style its
    // lookups; the shared cache serves later widgets.
    if (!icons_set_) {
        icons_set_ = true;
        cyclic_action_->setIcon(shared_standard_icon(style(), QStyle::SP_BrowserReload));
        updating_action_->setIcon(shared_standard_icon(style(), QStyle::SP_MediaPlay));
        settings_action_->setIcon(shared_standard_icon(style(), QStyle::SP_FileDialogDetailedView));
    }
    QWidget::showEvent(event);
}

void widget::save(QDomElement& element) const {
    if (element.isNull()) {
        return;
    }
    element.setAttribute(QStringLiteral("window_ms"), chart_->window_s() * 1000);
    element.setAttribute(QStringLiteral("cyclic"), cyclic_action_->isChecked() ? 1 : 0);
    element.setAttribute(QStringLiteral("updating"), updating_action_->isChecked() ? 1 : 0);
    QDomDocument doc = element.ownerDocument();
    for (fzm::analog_data* channel : chart_->channels()) {
        QDomElement e = doc.createElement(QStringLiteral("channel"));
        e.setAttribute(QStringLiteral("path"), channel->path());
        element.appendChild(e);
    }
}

void widget::load(const QDomElement& element) {
    if (element.isNull()) {
        return;
    }
    bool ok = false;
    const double ms = element.attribute(QStringLiteral("window_ms")).toDouble(&ok);
    // A window that is missing, not a number or out of range leaves the current one in place.
    if (ok && std::isfinite(ms) && ms >= 1 && ms <= 10000) {
        window_box_->setValue(ms);
    }
    // Cyclic turns on only for "1", and Updating turns off only for "0", so missing attributes
    // give cyclic off and updating on.
    cyclic_action_->setChecked(element.attribute(QStringLiteral("cyclic"), QStringLiteral("0")) ==
                               QLatin1String("1"));
    updating_action_->setChecked(element.attribute(QStringLiteral("updating"), QStringLiteral("1")) !=
                                 QLatin1String("0"));
    // Traces are replaced, not merged; a path that no longer leads to an analog channel is dropped
    // silently, and so is every path when there is no model.
    chart_->clear_traces();
    for (QDomElement e = element.firstChildElement(QStringLiteral("channel")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("channel"))) {
        if (auto* channel =
                model_ ? qobject_cast<fzm::analog_data*>(model_->node(e.attribute("path"))) : nullptr) {
            chart_->add(channel);
        }
    }
}

}  // namespace fzm::gui::osc
