/*
 * Holds the charts a script draws: plots keeps charts by name, each chart owns its axes and
 * series, and each series keeps its points. Script values arrive through a script_json reader that
 * caps every array at series::max_points while converting. take_data then trims any array still
 * over its limit and logs how many points or labels were given. Series x and y arrays made only of
 * numbers are kept as lists of doubles, and data() rebuilds the arrays on request. Removal always
 * emits the removing signal first, then deletes the object later.
 */
#include "sdk/script/plots.h"

#include "sdk/core/logger.h"
#include "sdk/script/engine.h"
#include "sdk/script/script_json.h"

#include <QJSEngine>
#include <QJsonValue>
#include <cmath>
#include <limits>

namespace fzm::scr {

namespace plot {

namespace {

// An array gives one entry per element, with NaN for a non-number so positions stay paired with
// the other array. A lone number gives a one-entry list, and anything else gives an empty list.
QList<double> numbers_of(const QJsonValue& value) {
    QList<double> out;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        out.reserve(array.size());
        for (const QJsonValue& v : array) {
            out.append(v.isDouble() ? v.toDouble() : std::numeric_limits<double>::quiet_NaN());
        }
    } else if (value.isDouble()) {
        out.append(value.toDouble());
    }
    return out;
}

// The keys add_series moves out of a series description into the series data. Every other key
// stays in the description.
const QString point_keys[] = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("labels")};

// A reader of script values for a series: every array keeps at most max_points entries.
script_json series_reader() {
    script_json reader = script_json::for_script();
    reader.set_max_items(series::max_points);
    return reader;
}

}  // namespace

// ---- axis

axis::axis(const QJsonObject& description, chart* parent)
    : fzm::sealed_signals<QObject>(parent), description_(description) {
    // C++ ownership keeps the script engine's collector from deleting an axis that the chart still
    // holds as its child.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    title_ = description.value(QStringLiteral("title")).toString();
}

void axis::set_description(const QJsonObject& description) {
    description_ = description;
    emit changed();
}

void axis::set_description(const QJSValue& description) {
    if (const std::optional<QJsonObject> object = script_json::object_argument(description)) {
        set_description(*object);
    }
}

int axis::index() const {
    auto* c = qobject_cast<chart*>(parent());
    // The axis's position among its chart's axes, or -1 without a chart parent. The axis the chart
    // creates first is index 0, which is also the axis_index of a series without "axis".
    return c ? static_cast<int>(c->axes().indexOf(const_cast<axis*>(this))) : -1;
}

void axis::set_title(const QString& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    emit changed();
}

void axis::fit() {
    auto* c = qobject_cast<chart*>(parent());
    if (!c) {
        return;
    }
    const int me = index();
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (series* s : c->all_series()) {
        if (s->axis_index() != me) {
            continue;
        }
        for (double y : s->ys()) {
            if (std::isfinite(y)) {
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
        }
    }
    // Without any finite y on this axis, the range is 0..1. Equal values get a 5% pad, or 1 around
    // zero: all 3 gives 2.85..3.15, and all 0 gives -1..1. Otherwise 5% of the span is added on
    // each side: 0..10 gives -0.5..10.5.
    if (!std::isfinite(lo)) {
        lo = 0.0;
        hi = 1.0;
    } else if (lo == hi) {
        const double pad = lo == 0.0 ? 1.0 : std::abs(lo) * 0.05;
        lo -= pad;
        hi += pad;
    } else {
        const double pad = (hi - lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    // The pad of the largest values, or their span, overflows: the range stops at the largest double.
    constexpr double largest = std::numeric_limits<double>::max();
    min_ = std::max(lo, -largest);
    max_ = std::min(hi, largest);
    fitted_ = true;
    emit range_changed();
}

// ---- series

series::series(const QJsonObject& description, const QJsonObject& data, chart* parent)
    : fzm::sealed_signals<QObject>(parent), description_(description) {
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    keep(data);
}

// An array whose elements are all numbers moves out of data into a list of doubles, and the key is
// removed. A missing key, a non-array or any non-number element leaves data untouched and present
// false. An empty array counts as present.
series::packed series::pack(QJsonObject& data, QLatin1StringView key) {
    packed out;
    const auto at = data.constFind(key);
    if (at == data.constEnd() || !at->isArray()) {
        return out;
    }
    const QJsonArray array = at->toArray();
    out.values.reserve(array.size());
    for (const QJsonValue& v : array) {
        if (!v.isDouble()) {
            return {};  // kept as given, so data() hands it back unchanged
        }
        out.values.append(v.toDouble());
    }
    out.present = true;
    data.remove(key);
    return out;
}

// Puts a packed list back under its key as a JSON array, so data() hands back the shape the script
// gave.
void series::unpack(const packed& numbers, QJsonObject& data, QLatin1StringView key) {
    if (!numbers.present) {
        return;
    }
    QJsonArray array;
    for (double v : numbers.values) {
        array.append(v);
    }
    data.insert(key, array);
}

QJsonObject series::data() const {
    QJsonObject out = data_;
    unpack(x_, out, QLatin1StringView("x"));
    unpack(y_, out, QLatin1StringView("y"));
    return out;
}

QString series::name() const {
    return description_.value(QStringLiteral("name")).toString();
}

QString series::tag() const {
    return description_.value(QStringLiteral("tag")).toString();
}

int series::axis_index() const {
    const QJsonValue v = description_.value(QStringLiteral("axis"));
    // A missing or non-numeric axis means the chart's first axis, and a missing color gives -1.
    return v.isDouble() ? v.toInt() : 0;
}

int series::color() const {
    const QJsonValue v = description_.value(QStringLiteral("color"));
    return v.isDouble() ? v.toInt() : -1;
}

QList<double> series::xs() const {
    if (x_.present) {
        return x_.values;
    }
    const QJsonValue given = data_.value(QStringLiteral("x"));
    QList<double> x = numbers_of(given);
    // A packed x is returned as it is. Example: x 0.5 with y [a, b, c] gives 0, 0.5, 1.0. A
    // missing or zero x uses step 1, so with three y values x is 0, 1, 2.
    if (!given.isArray() && (y_.present || data_.value(QStringLiteral("y")).isArray())) {
        // A single x stands for the sample step of an array of y values.
        const qsizetype count =
            y_.present ? y_.values.size() : data_.value(QStringLiteral("y")).toArray().size();
        const double step = (x.isEmpty() || x.first() == 0.0) ? 1.0 : x.first();
        x.clear();
        x.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            x.append(double(i) * step);
        }
    }
    return x;
}

QList<double> series::ys() const {
    return y_.present ? y_.values : numbers_of(data_.value(QStringLiteral("y")));
}

QStringList series::labels() const {
    QStringList out;
    for (const QJsonValue& v : data_.value(QStringLiteral("labels")).toArray()) {
        out.append(v.toString());
    }
    return out;
}

void series::keep(const QJsonObject& data) {
    data_ = data;
    x_ = pack(data_, QLatin1StringView("x"));
    y_ = pack(data_, QLatin1StringView("y"));
}

given_counts series::given_by(const script_json& reader) {
    // The reader's cut counts, x or y whichever is larger, plus those of labels. take_data
    // combines them with its own cuts.
    return {std::max(reader.cut_of(QStringLiteral("x")), reader.cut_of(QStringLiteral("y"))),
            reader.cut_of(QStringLiteral("labels"))};
}

void series::take_data(QJsonObject data, given_counts given) {
    // The first most entries of the array under key; how many it held when it held more, else 0.
    const auto cut = [&data](const QString& key, qsizetype most) -> qsizetype {
        const QJsonValue v = data.value(key);
        if (!v.isArray() || v.toArray().size() <= most) {
            return 0;
        }
        const QJsonArray array = v.toArray();
        QJsonArray kept;
        for (qsizetype i = 0; i < most; ++i) {
            kept.append(array.at(i));
        }
        data.insert(key, kept);
        return array.size();
    };
    const qsizetype points =
        std::max({given.points, cut(QStringLiteral("x"), max_points), cut(QStringLiteral("y"), max_points)});
    const qsizetype labels = std::max(given.labels, cut(QStringLiteral("labels"), max_labels));
    // Packing runs after the cut, so the packed lists never exceed the limits. points_given_ and
    // labels_given_ stay 0 when nothing was cut, and only then is no warning logged.
    keep(data);
    points_given_ = points;
    labels_given_ = labels;
    auto* c = qobject_cast<chart*>(parent());
    const QString chart_name = c ? c->name() : QString();
    if (points > 0) {
        fzm::logger::warning(
            QStringLiteral("plots"),
            tr("Chart \"%1\", series \"%2\": %3 points given, the first %4 are kept")
                .arg(chart_name, name(), QString::number(points), QString::number(max_points)));
    }
    if (labels > 0) {
        fzm::logger::warning(
            QStringLiteral("plots"),
            tr("Chart \"%1\", series \"%2\": %3 labels given, the first %4 are kept")
                .arg(chart_name, name(), QString::number(labels), QString::number(max_labels)));
    }
}

void series::set_data(const QJsonObject& data) {
    take_data(data);
    emit data_changed();
}

void series::set_data(const QJSValue& data) {
    script_json reader = series_reader();
    // When the reader refuses the value, it reports why. The series data stays as it was, and
    // data_changed is not emitted.
    const std::optional<QJsonObject> object = reader.object(data);
    if (!object) {
        reader.report_refusal();
        return;
    }
    take_data(*object, given_by(reader));
    emit data_changed();
}

void series::set_description(const QJsonObject& description) {
    description_ = description;
    emit description_changed();
}

void series::set_description(const QJSValue& description) {
    if (const std::optional<QJsonObject> object = script_json::object_argument(description)) {
        set_description(*object);
    }
}

void series::set_description_value(const QString& key, const QJsonValue& value) {
    description_.insert(key, value);
    emit description_changed();
}

void series::set_description_value(const QString& key, const QJSValue& value) {
    // The value goes one level below the description.
    if (const std::optional<QJsonValue> v =
            script_json::value_argument(value, fzm::json_nesting::max_depth - 1)) {
        set_description_value(key, *v);
    }
}

// ---- chart

chart::chart(const QString& name, QObject* parent) : fzm::sealed_signals<QObject>(parent), name_(name) {
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    // Each chart starts with one axis. This way a series that names no axis, or axis 0, always
    // finds one.
    axes_.append(new axis({}, this));
}

void chart::set_x_title(const QString& title) {
    if (title == x_title_) {
        return;
    }
    x_title_ = title;
    emit x_title_changed();
}

void chart::clear() {
    while (!series_.isEmpty()) {
        // Removing from the end through remove_series emits removing_series for each series in
        // turn.
        remove_series(series_.last());
    }
}

axis* chart::add_axis(const QJsonObject& description) {
    auto* a = new axis(description, this);
    axes_.append(a);
    emit axis_added(a);
    return a;
}

axis* chart::add_axis() {
    return add_axis(QJsonObject());
}

axis* chart::add_axis(const QJSValue& description) {
    const std::optional<QJsonObject> object = script_json::object_argument(description);
    return object ? add_axis(*object) : nullptr;
}

axis* chart::axis_at(int i) const {
    return (i >= 0 && i < axes_.size()) ? axes_.at(i) : nullptr;
}

series* chart::add(const QJsonObject& description) {
    return add_series(description, {});
}

series* chart::add(const QJSValue& description) {
    // The points beyond the limit are not even converted.
    script_json reader = series_reader();
    const std::optional<QJsonObject> object = reader.object(description);
    if (!object) {
        reader.report_refusal();
        return nullptr;
    }
    return add_series(*object, series::given_by(reader));
}

// x, y and labels are taken out of the description. The series is then built with empty data so
// that take_data applies the cuts and warnings. adding_series fires after the append, so listeners
// already find the series through get_series.
series* chart::add_series(QJsonObject description, given_counts given) {
    QJsonObject data;
    for (const QString& key : point_keys) {
        if (description.contains(key)) {
            data.insert(key, description.take(key));
        }
    }
    auto* s = new series(description, QJsonObject(), this);
    s->take_data(std::move(data), given);
    series_.append(s);
    emit adding_series(s);
    return s;
}

series* chart::get_series(int i) const {
    return (i >= 0 && i < series_.size()) ? series_.at(i) : nullptr;
}

int chart::clear_by_tag(const QString& tag) {
    int removed = 0;
    // The loop runs over a copy because remove_series shrinks series_ while it iterates.
    for (series* s : QList<series*>(series_)) {
        if (s->tag() == tag) {
            remove_series(s);
            ++removed;
        }
    }
    return removed;
}

bool chart::remove_series(series* s) {
    if (!series_.removeOne(s)) {
        return false;
    }
    // The removal signal comes after the series has left the list, so a listener no longer finds
    // it through get_series. The object itself is still alive when listeners hear the signal.
    emit removing_series(s);
    // Later, so a script or view still holding it this turn reads a live object.
    s->deleteLater();
    return true;
}

}  // namespace plot

// ---- plots

plots::plots(QObject* parent) : fzm::sealed_signals<QObject>(parent) {}

void plots::set_auto_clear(bool value) {
    if (value == auto_clear_) {
        return;
    }
    auto_clear_ = value;
    emit auto_clear_changed();
}

void plots::clear() {
    while (!charts_.isEmpty()) {
        drop(charts_.last());
    }
}

QList<QObject*> plots::charts() const {
    QList<QObject*> out;
    for (plot::chart* c : charts_) {
        out.append(c);
    }
    return out;
}

plot::chart* plots::chart(int i) const {
    return (i >= 0 && i < charts_.size()) ? charts_.at(i) : nullptr;
}

// A title already in use returns that chart, and chart_added is not emitted. Calling add twice
// with one title yields a single chart.
plot::chart* plots::add(const QString& title) {
    for (plot::chart* c : charts_) {
        if (c->name() == title) {
            return c;
        }
    }
    auto* c = new plot::chart(title, this);
    charts_.append(c);
    emit chart_added(c);
    return c;
}

bool plots::remove(const QString& title) {
    bool removed = false;
    // The loop works on a copy, because drop removes from charts_. Every chart with the title is
    // dropped.
    for (plot::chart* c : QList<plot::chart*>(charts_)) {
        if (c->name() == title) {
            drop(c);
            removed = true;
        }
    }
    return removed;
}

int plots::clear_by_tag(const QString& tag) {
    int removed = 0;
    // Only series are removed here, and each chart stays in place even when it ends up empty. The
    // result is the total count across all charts.
    for (plot::chart* c : charts_) {
        removed += c->clear_by_tag(tag);
    }
    return removed;
}

void plots::drop(plot::chart* c) {
    charts_.removeOne(c);
    // As with series, the signal precedes deleteLater, so listeners still see a live chart.
    emit chart_removing(c);
    c->deleteLater();
}

}  // namespace fzm::scr
