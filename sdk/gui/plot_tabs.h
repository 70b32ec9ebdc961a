#pragma once

#include "sdk/script/plots.h"

#include <QAbstractSeries>
#include <QChartView>
#include <QList>
#include <QPointer>
#include <QTabWidget>

class QGraphicsSimpleTextItem;
class QTimer;

namespace fzm::scr {
class engine;
}

namespace fzm::gui::scr::plot {

// One script chart drawn with Qt Charts while it is on screen; it redraws itself when the script chart
// changes. Off screen it keeps only the chart's title: Qt Charts holds several copies of every point
// (the series, the scaled points, the line and its outline), megabytes for a long waveform, and a run
// may make hundreds of charts of which one tab is seen at a time.
class chart_view final : public QChartView {
    Q_OBJECT
public:
    explicit chart_view(fzm::scr::plot::chart* source, QWidget* parent = nullptr);

    fzm::scr::plot::chart* source() const { return source_; }
    // Redraws at once (changes are otherwise gathered and drawn on the next event-loop turn); off
    // screen it lets go of the drawing instead.
    void redraw();
    // Whether the series and axes are drawn now (only while the view is visible).
    bool drawn() const { return drawn_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void schedule();
    void release();
    void watch_series();
    void place_labels();

    QPointer<fzm::scr::plot::chart> source_;
    QTimer* pending_ = nullptr;
    struct label_entry {
        QGraphicsSimpleTextItem* item;
        QPointF point;
        QAbstractSeries* series;
    };
    QList<label_entry> labels_;
    bool drawn_ = false;
};

// One tab per chart of the engine's plots, in the plots' order; tabs follow charts as they come and go.
class tabs : public QTabWidget {
    Q_OBJECT
public:
    explicit tabs(fzm::scr::engine* engine, QWidget* parent = nullptr);

    // The page of a chart, or null.
    chart_view* page_of(const fzm::scr::plot::chart* c) const;

protected:
    // Appends the chart's page as the last tab, titled with the chart's name.
    virtual void add_tab(fzm::scr::plot::chart* c);

private:
    void remove_tab(fzm::scr::plot::chart* c);

    fzm::scr::engine* engine_ = nullptr;
};

}  // namespace fzm::gui::scr::plot
