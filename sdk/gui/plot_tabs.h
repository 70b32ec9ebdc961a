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
    // The most points one chart draws over all its series: drawing takes Qt Charts some microseconds a
    // point (the line, and the outline it keeps for hovering), and a chart must not hold the window for
    // more than a fraction of a second. The series' data stays whole; only what is drawn is thinned.
    static constexpr qsizetype max_drawn_points = 16000;
    // A long series is drawn in columns, one a pixel of the view's width: the lowest and the highest of
    // its points in each, so that no peak is lost. At most this many columns, a wide screen's width.
    static constexpr qsizetype max_columns = 2000;
    // The most point labels one chart writes over all its series, each a text item dearer than a point.
    static constexpr qsizetype max_drawn_labels = 1000;

    explicit chart_view(fzm::scr::plot::chart* source, QWidget* parent = nullptr);

    fzm::scr::plot::chart* source() const { return source_; }
    // Redraws at once (changes are otherwise gathered and drawn on the next event-loop turn); off
    // screen it lets go of the drawing instead.
    void redraw();
    // Whether the series and axes are drawn now (only while the view is visible).
    bool drawn() const { return drawn_; }
    // The columns a long series was last drawn in: as many as the view was wide in pixels, at least 100
    // and at most max_columns. The view draws again when it grows wider than that.
    qsizetype drawn_columns() const { return drawn_columns_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void schedule();
    void release();
    qsizetype columns_for_width() const;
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
    qsizetype drawn_columns_ = 0;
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
