#pragma once

#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include "sdk/core/sealed_signals.h"

namespace fzm::scr {

class script_json;

namespace plot {

class chart;

// How many points and labels a series' data had before a reader cut it; 0 where it was not cut.
struct given_counts {
    qsizetype points = 0;
    qsizetype labels = 0;
};

// One value axis of a script chart: a title and a range fitted to the series drawn on it.
class axis final : public fzm::sealed_signals<QObject> {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE set_title NOTIFY changed)
    Q_PROPERTY(double min READ min NOTIFY range_changed)
    Q_PROPERTY(double max READ max NOTIFY range_changed)
public:
    explicit axis(const QJsonObject& description, chart* parent);

    QString title() const { return title_; }
    Q_INVOKABLE QJsonObject description() const { return description_; }
    void set_description(const QJsonObject& description);
    // The script's form: a value nested too deep is refused with a script error and changes nothing.
    Q_INVOKABLE void set_description(const QJSValue& description);
    double min() const { return min_; }
    double max() const { return max_; }
    // True once fit() set the range.
    bool fitted() const { return fitted_; }
    // Position of this axis in its chart.
    int index() const;

public slots:
    void set_title(const QString& title);
    // Range := the finite y values of every series on this axis (a small margin when they are equal).
    void fit();

signals:
    void changed();
    void range_changed();

private:
    QString title_;
    QJsonObject description_;
    double min_ = 0.0;
    double max_ = 1.0;
    bool fitted_ = false;
};

// One curve: its data (x, y, labels) and the description that rides with it (name, axis, tag, color,
// point and whatever keys the caller adds, such as unit_field, x_unit or y_unit).
class series final : public fzm::sealed_signals<QObject> {
    Q_OBJECT
public:
    // The most points a series keeps: its x, y and labels keep at most this many entries each. More would
    // hold the window for seconds every time the chart is drawn; what goes beyond is cut, and the series
    // tells how many points it was given.
    static constexpr qsizetype max_points = 250000;
    // The most labels it keeps (those of its first points): each is a text the chart writes, a hundred
    // times dearer to draw than a point.
    static constexpr qsizetype max_labels = 1000;

    series(const QJsonObject& description, const QJsonObject& data, chart* parent);

    Q_INVOKABLE QString name() const;
    QString tag() const;
    // Axis index from the description; 0 when absent or not a number.
    int axis_index() const;
    // RGB integer; -1 when the description has none.
    int color() const;
    // The data as it was set (x and y rebuilt from their packed numbers).
    Q_INVOKABLE QJsonObject data() const;
    Q_INVOKABLE QJsonObject description() const { return description_; }
    // x and y as numbers; a single number stands for one point (x 0 with an array y counts as an index).
    QList<double> xs() const;
    QList<double> ys() const;
    QStringList labels() const;
    // How many points the data given last held when more than max_points were cut off; 0 when none were.
    qsizetype points_given() const { return points_given_; }
    // How many labels the data given last held when more than max_labels were cut off; 0 when none were.
    qsizetype labels_given() const { return labels_given_; }

    void set_data(const QJsonObject& data);
    void set_description(const QJsonObject& description);
    // Adds or replaces one key of the description.
    void set_description_value(const QString& key, const QJsonValue& value);
    void set_description_value(const QString& key, const QString& value) {
        set_description_value(key, QJsonValue(value));
    }

public slots:
    // The script's forms of the three above: a value nested too deep is refused with a script error and
    // changes nothing.
    void set_data(const QJSValue& data);
    void set_description(const QJSValue& description);
    void set_description_value(const QString& key, const QJSValue& value);

signals:
    void data_changed();
    void description_changed();

private:
    friend class chart;
    static given_counts given_by(const script_json& reader);
    // Keeps data, its points cut to max_points and its labels to max_labels when it holds more.
    void take_data(QJsonObject data, given_counts given = {});

    qsizetype points_given_ = 0;
    qsizetype labels_given_ = 0;
    // An array of numbers only, kept as plain doubles: a JSON array takes twice the room and more, and a
    // run may keep hundreds of long waveforms.
    struct packed {
        bool present = false;
        QList<double> values;
    };
    static packed pack(QJsonObject& data, QLatin1StringView key);
    void keep(const QJsonObject& data);
    static void unpack(const packed& numbers, QJsonObject& data, QLatin1StringView key);

    QJsonObject description_;
    QJsonObject data_;  // without x and y when they are packed
    packed x_;
    packed y_;
};

// One chart: a name, an x title, value axes (one from the start) and series.
class chart final : public fzm::sealed_signals<QObject> {
    Q_OBJECT
    Q_PROPERTY(QString x_title READ x_title WRITE set_x_title NOTIFY x_title_changed)
public:
    explicit chart(const QString& name, QObject* parent = nullptr);

    Q_INVOKABLE QString name() const { return name_; }
    QString x_title() const { return x_title_; }
    QList<series*> all_series() const { return series_; }
    QList<axis*> axes() const { return axes_; }
    fzm::scr::plot::axis* add_axis(const QJsonObject& description);
    fzm::scr::plot::series* add(const QJsonObject& description);

public slots:
    void set_x_title(const QString& title);
    // Drops every series; axes and titles stay.
    void clear();
    int axes_count() const { return static_cast<int>(axes_.size()); }
    fzm::scr::plot::axis* add_axis();
    // The script's form; a description nested too deep is refused with a script error: null, no axis.
    fzm::scr::plot::axis* add_axis(const QJSValue& description);
    // Null when i is out of range.
    fzm::scr::plot::axis* axis_at(int i) const;
    // Adds a series from {"name", "axis", "tag", "color", "x", "y", "labels", "point", ...}: x, y and
    // labels become its data (at most series::max_points and max_labels), everything else its description. A
    // description nested too deep is refused with a script error: null, no series.
    fzm::scr::plot::series* add(const QJSValue& description);
    int series_count() const { return static_cast<int>(series_.size()); }
    // Null when i is out of range.
    fzm::scr::plot::series* get_series(int i) const;
    // Removes the series whose description has this tag; returns how many went.
    int clear_by_tag(const QString& tag);
    bool remove_series(fzm::scr::plot::series* s);

signals:
    void adding_series(fzm::scr::plot::series* s);
    void removing_series(fzm::scr::plot::series* s);
    void axis_added(fzm::scr::plot::axis* a);
    void x_title_changed();

private:
    fzm::scr::plot::series* add_series(QJsonObject description, given_counts given);

    QString name_;
    QString x_title_;
    QList<axis*> axes_;
    QList<series*> series_;
};

}  // namespace plot

// The charts that scripts draw, shared by every run of one engine.
class plots final : public fzm::sealed_signals<QObject> {
    Q_OBJECT
    Q_PROPERTY(bool auto_clear READ auto_clear WRITE set_auto_clear NOTIFY auto_clear_changed)
public:
    explicit plots(QObject* parent = nullptr);

    bool auto_clear() const { return auto_clear_; }
    QList<plot::chart*> chart_list() const { return charts_; }

public slots:
    void set_auto_clear(bool value);
    // Removes every chart.
    void clear();
    int count() const { return static_cast<int>(charts_.size()); }
    // The charts in index order.
    QList<QObject*> charts() const;
    // Null when i is out of range.
    fzm::scr::plot::chart* chart(int i) const;
    // The first chart of that name, or a new one appended last; never null.
    fzm::scr::plot::chart* add(const QString& title);
    // Removes every chart of that name; true when one went.
    bool remove(const QString& title);
    // Removes the series with this tag from every chart; the charts stay.
    int clear_by_tag(const QString& tag);

signals:
    void auto_clear_changed();
    void chart_added(fzm::scr::plot::chart* c);
    // Emitted before the chart goes; it is deleted later, so views can drop it safely.
    void chart_removing(fzm::scr::plot::chart* c);

private:
    void drop(plot::chart* c);

    bool auto_clear_ = true;
    QList<plot::chart*> charts_;
};

}  // namespace fzm::scr
