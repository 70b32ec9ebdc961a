#pragma once

#include <QChart>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QChartView;
class QDomElement;
class QDoubleSpinBox;
class QFrame;
class QLineSeries;
class QTimer;
class QValueAxis;

namespace fzm {
class analog_data;
class data_model;
}  // namespace fzm

namespace fzm::gui::osc {

// The oscilloscope's chart: one trace per channel, the last window of samples against time.
class chart final : public QChart {
    Q_OBJECT
public:
    chart();

    // Adds the channel's trace; false when it is null or shown already.
    bool add(fzm::analog_data* channel);
    // Takes the channel's trace off; false when it is not shown.
    bool remove(fzm::analog_data* channel);
    void clear_traces();
    QList<fzm::analog_data*> channels() const;
    QLineSeries* trace(const fzm::analog_data* channel) const;

    double window_s() const { return window_s_; }
    void set_window_s(double seconds);
    bool cyclic() const { return cyclic_; }
    void set_cyclic(bool value) { cyclic_ = value; }
    // Reads the latest samples of every channel into its trace.
    void refresh();

private:
    struct trace_entry {
        QPointer<fzm::analog_data> channel;
        QLineSeries* series = nullptr;
    };
    void update_y_title();

    QList<trace_entry> traces_;
    QValueAxis* x_ = nullptr;
    QValueAxis* y_ = nullptr;
    double window_s_ = 0.1;
    bool cyclic_ = false;
};

// The live oscilloscope: the chart, its refresh timer and the cyclic, updating and settings actions.
class widget : public QWidget {
    Q_OBJECT
public:
    explicit widget(fzm::data_model* model, QWidget* parent = nullptr);

    osc::chart* chart() const { return chart_; }
    QAction* cyclic_action() const { return cyclic_action_; }
    QAction* updating_action() const { return updating_action_; }
    QAction* settings_action() const { return settings_action_; }

    // The element `osc`: window, modes and the shown channels by path.
    virtual void save(QDomElement& element) const;
    // A null element changes nothing; channels that the model lacks are skipped.
    virtual void load(const QDomElement& element);

protected:
    // The actions take the style's icons when the oscilloscope is first shown: a closed oscilloscope
    // never needs them, and the first request makes the style look through the icon theme.
    void showEvent(QShowEvent* event) override;

private:
    fzm::data_model* model_ = nullptr;
    osc::chart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QTimer* timer_ = nullptr;
    QFrame* settings_panel_ = nullptr;
    QDoubleSpinBox* window_box_ = nullptr;
    QAction* cyclic_action_ = nullptr;
    QAction* updating_action_ = nullptr;
    QAction* settings_action_ = nullptr;
    bool icons_set_ = false;
};

}  // namespace fzm::gui::osc
