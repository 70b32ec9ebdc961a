/*
 * Keeps the script charts' units in step with a units object in two phases. First,
 * convert_plot_units builds one plan_entry per affected series: plot_unit_field finds each series'
 * field, and plan_axis with scale_values converts a copy of that series' data. Only when every
 * entry plans does apply_entry write labels, titles and data, and then rescaled fitted axes are
 * refitted. The record handlers wrap this for a single field read from the record snapshot.
 * plot_impact_sensitivity separately rebuilds one tagged, x-sorted series in a chart named per
 * impact series.
 */
#include "app/plot_units.h"

#include "sdk/core/logger.h"
#include "sdk/script/plots.h"
#include "settings/units_record.h"
#include "units/unit_algebra.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace app {

namespace {

const QString waves_chart = QStringLiteral("waves");
const QString output_suffix = QStringLiteral("_output");
const QString time_key = QStringLiteral("time_unit");
const QString sensitivity_tag = QStringLiteral("impact-sensitivity");

// One series whose units change, with its data converted on a copy.
struct plan_entry {
    fzm::scr::plot::chart* chart = nullptr;
    fzm::scr::plot::series* series = nullptr;
    QJsonObject data;
    QString field;
    QString time_unit;
    QString field_unit;
    // These say which axes the units object touches for this series; an entry with neither is
    // never planned.
    bool x_changes = false;
    bool y_changes = false;
    // data_changed is set only when a factor other than 1 scaled the copy, so only then does
    // apply_entry call set_data; y_rescaled asks for a refit of the value axis.
    bool data_changed = false;
    bool y_rescaled = false;
};

// Multiplies the values of one axis in data by factor; false when a value is not a number or the
// product is not finite.
bool scale_values(QJsonObject& data, const QString& axis, double factor) {
    const QJsonValue value = data.value(axis);
    if (value.isArray()) {
        // The scaled values go to a fresh array that replaces the axis only once every element
        // passed, so a refusal leaves data as it was.
        QJsonArray scaled;
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isDouble()) {
                return false;
            }
            const double product = element.toDouble() * factor;
            if (!std::isfinite(product)) {
                return false;
            }
            scaled.append(product);
        }
        data.insert(axis, scaled);
        return true;
    }
    if (!value.isDouble()) {
        return false;
    }
    double number = value.toDouble();
    // A single x of 0 beside an array of y stands for indices counted from 1.
    if (axis == QLatin1String("x") && number == 0.0 && data.value(QStringLiteral("y")).isArray()) {
        number = 1.0;
    }
    // Example: x of 0 beside y [3, 4] with factor 0.001 stores x 0.001; an x of 2 would store
    // 0.002.
    const double product = number * factor;
    if (!std::isfinite(product)) {
        return false;
    }
    data.insert(axis, product);
    return true;
}

// Plans the change of one axis of an entry; false when it cannot be made.
bool plan_axis(plan_entry& entry, const QString& axis, double factor, bool relabel_only) {
    // The key read is "x_unit" or "y_unit", the label apply_entry writes.
    const QString old_unit = entry.series->description().value(axis + QStringLiteral("_unit")).toString();
    const QString& new_unit = axis == QLatin1String("x") ? entry.time_unit : entry.field_unit;
    double f = 1.0;
    // Relabelling keeps f at 1, so the numbers are never scaled and only the labels change in
    // apply_entry.
    if (!relabel_only) {
        // A series with no old unit label gets the caller's factor, since there is no unit name to
        // convert from.
        f = old_unit.isEmpty() ? factor : ::units::unit_conversion_factor(old_unit, new_unit);
    }
    // NaN, infinite, zero or negative factors refuse the whole conversion; !(f > 0.0) also catches
    // NaN.
    if (!std::isfinite(f) || !(f > 0.0)) {
        return false;
    }
    // Nothing to scale: data_changed stays false and the series data is left alone.
    if (f == 1.0) {
        return true;
    }
    if (!scale_values(entry.data, axis, f)) {
        return false;
    }
    entry.data_changed = true;
    // Only value rescaling asks for a refit; a converted time axis does not.
    entry.y_rescaled = entry.y_rescaled || axis == QLatin1String("y");
    return true;
}

// Writes one planned entry to the live objects; it runs only after every entry planned, so it has
// no failure path.
void apply_entry(const plan_entry& entry) {
    if (entry.x_changes) {
        entry.series->set_description_value(QStringLiteral("x_unit"), entry.time_unit);
        // Every converted waves series rewrites the chart's x title, all with the same unit.
        entry.chart->set_x_title(QStringLiteral("Time, ") + entry.time_unit);
    }
    if (entry.y_changes) {
        entry.series->set_description_value(QStringLiteral("unit_field"), entry.field);
        entry.series->set_description_value(QStringLiteral("y_unit"), entry.field_unit);
        if (fzm::scr::plot::axis* axis = entry.chart->axis_at(entry.series->axis_index())) {
            // Example: field ref_output_unit with unit mV titles the axis "ref, mV" on the waves
            // chart and "RMS, mV" on any other chart.
            QString title = entry.chart->name() == waves_chart ? entry.field.section(QLatin1Char('_'), 0, 0)
                                                               : QStringLiteral("RMS");
            if (!entry.field_unit.isEmpty()) {
                title += QStringLiteral(", ") + entry.field_unit;
            }
            axis->set_title(title);
        }
    }
    if (entry.data_changed) {
        entry.series->set_data(entry.data);
    }
}

}  // namespace

// The series' own unit_field wins. Otherwise a chart name ending in _output maps to its own field
// (cal_output gives cal_output_unit). On the waves chart the role between " - " marks in the
// series name picks the field, the last of ref, cal, dut matching. An empty result means no value
// unit.
QString plot_unit_field(const fzm::scr::plot::chart& chart, const fzm::scr::plot::series& series) {
    const QString own = series.description().value(QStringLiteral("unit_field")).toString();
    if (!own.isEmpty()) {
        return own;
    }
    const QString chart_name = chart.name();
    if (chart_name.endsWith(output_suffix)) {
        return chart_name + QStringLiteral("_unit");
    }
    QString field;
    if (chart_name == waves_chart) {
        const QString series_name = series.name();
        for (const char* role : {"ref", "cal", "dut"}) {
            if (series_name.contains(QStringLiteral(" - ") + QLatin1String(role) + QStringLiteral(" - "))) {
                field = QLatin1String(role) + QStringLiteral("_output_unit");
            }
        }
    }
    return field;
}

bool convert_plot_units(fzm::scr::plots* plots, const QJsonObject& units, double factor, bool relabel_only) {
    // A null plots has nothing to convert and counts as success.
    if (!plots) {
        return true;
    }
    // Planning reads the live series but writes only to entry copies, so each return false below
    // leaves every chart untouched.
    QList<plan_entry> plan;
    for (fzm::scr::plot::chart* chart : plots->chart_list()) {
        for (int i = 0; i < chart->series_count(); ++i) {
            fzm::scr::plot::series* series = chart->get_series(i);
            if (!series) {
                continue;
            }
            plan_entry entry;
            entry.field = plot_unit_field(*chart, *series);
            // Only the waves chart has a time x axis; other charts keep their x whatever time_unit
            // says.
            entry.x_changes = chart->name() == waves_chart && units.contains(time_key);
            entry.y_changes = !entry.field.isEmpty() && units.contains(entry.field);
            if (!entry.x_changes && !entry.y_changes) {
                continue;
            }
            // A unit that is no text names no unit: taken as empty it would drop the label while the
            // numbers stay in the old unit, and a later conversion would scale them from the wrong one.
            if ((entry.x_changes && !units.value(time_key).isString()) ||
                (entry.y_changes && !units.value(entry.field).isString())) {
                return false;
            }
            entry.chart = chart;
            entry.series = series;
            entry.data = series->data();
            entry.time_unit = units.value(time_key).toString();
            if (!entry.field.isEmpty()) {
                entry.field_unit = units.value(entry.field).toString();
            }
            if (entry.x_changes && !plan_axis(entry, QStringLiteral("x"), factor, relabel_only)) {
                return false;
            }
            if (entry.y_changes && !plan_axis(entry, QStringLiteral("y"), factor, relabel_only)) {
                return false;
            }
            plan.append(std::move(entry));
        }
    }
    // Each fitted axis is listed once even when several rescaled series share it. Each is fitted
    // only after all entries are applied, so its range covers every converted series on it; the
    // pointer is checked again before fitting.
    QList<QPointer<fzm::scr::plot::axis>> refit;
    for (const plan_entry& entry : plan) {
        apply_entry(entry);
        fzm::scr::plot::axis* axis = entry.chart->axis_at(entry.series->axis_index());
        if (entry.y_rescaled && axis && axis->fitted() && !refit.contains(axis)) {
            refit.append(axis);
        }
    }
    // A range the script fitted holds numbers of the old unit: drawn as it is, the rescaled curve
    // would lie flat on the axis or run off it.
    for (const QPointer<fzm::scr::plot::axis>& axis : refit) {
        if (axis) {
            axis->fit();
        }
    }
    return true;
}

bool configure_plot_units(fzm::scr::plots* plots, const QJsonObject& units) {
    // With factor 1, unlabelled series keep their numbers while labelled ones convert from their
    // old unit names.
    return convert_plot_units(plots, units, 1.0, false);
}

bool rescale_plot_units(fzm::scr::plots* plots, const settings::view::units& record, const QString& field,
                        double factor) {
    QJsonObject units;
    // Only the one field the record changed is converted, with the unit the record now holds.
    units.insert(field, record.snapshot().value(field));
    if (convert_plot_units(plots, units, factor, false)) {
        return true;
    }
    fzm::logger::error(QStringLiteral("units"),
                       QCoreApplication::translate("main_win",
                                                   "Plot units are incompatible; the original plot data and "
                                                   "labels have been preserved"));
    return false;
}

void correct_plot_units(fzm::scr::plots* plots, const settings::view::units& record, const QString& field) {
    QJsonObject units;
    units.insert(field, record.snapshot().value(field));
    // The outcome is not reported; a refusal leaves the charts as they were.
    convert_plot_units(plots, units, 1.0, true);
}

void follow_units_record(settings::view::units* record, fzm::scr::plots* plots) {
    if (!record || !plots) {
        return;
    }
    // plots is the context object, so each connection ends when either plots or the record goes.
    QObject::connect(record, &settings::view::units::values_rescaled, plots,
                     [record, plots](const QString& field, double factor) {
                         rescale_plot_units(plots, *record, field, factor);
                     });
    QObject::connect(record, &settings::view::units::unit_corrected, plots,
                     [record, plots](const QString& field) { correct_plot_units(plots, *record, field); });
}

// Each impact series number, and emulation apart from measurement, gets its own chart name, so
// these charts coexist.
QString impact_sensitivity_chart_name(int active_series, bool emulation) {
    QString name = QString::fromUtf8("Удар — чувствительность от ускорения — серия %1").arg(active_series);
    if (emulation) {
        name.prepend(QString::fromUtf8("Эмуляция — "));
    }
    return name;
}

void plot_impact_sensitivity(fzm::scr::plots* plots, const impact_sensitivity_source& source) {
    if (!plots) {
        return;
    }
    const QString name = impact_sensitivity_chart_name(source.active_series, source.emulation);
    const bool has_records = !source.records.isEmpty();
    // With no series at all, the tagged curve is removed from every chart, wherever it was drawn.
    if (!has_records && !source.has_series) {
        plots->clear_by_tag(sensitivity_tag);
        return;
    }
    fzm::scr::plot::chart* chart = nullptr;
    // When several charts share the name, the last one is used.
    for (fzm::scr::plot::chart* c : plots->chart_list()) {
        if (c->name() == name) {
            chart = c;
        }
    }
    if (!chart) {
        // An empty series has nothing to clear, and no chart is created for it.
        if (!has_records) {
            return;
        }
        chart = plots->add(name);
    }
    // The old curve goes before a new one is drawn, so repeated calls leave a single tagged
    // series, and an emptied series leaves the chart without it.
    chart->clear_by_tag(sensitivity_tag);
    if (!has_records) {
        return;
    }

    QList<std::pair<double, double>> points;
    for (const QJsonValue& record : source.records) {
        const QJsonArray values = record.toObject().value(QStringLiteral("values")).toArray();
        // Records that are too short or lack numbers at positions 7 or 9 are skipped rather than
        // failing the redraw.
        if (values.size() < 16 || !values.at(7).isDouble() || !values.at(9).isDouble()) {
            continue;
        }
        const double x = values.at(7).toDouble();
        const double y = values.at(9).toDouble();
        // A point that cannot be drawn would also break the ordering below.
        if (std::isfinite(x) && std::isfinite(y)) {
            points.append({x, y});
        }
    }
    // Pairs sort by x, then by y, so the line runs left to right.
    std::sort(points.begin(), points.end());
    QJsonArray xs;
    QJsonArray ys;
    for (const auto& [x, y] : points) {
        xs.append(x);
        ys.append(y);
    }

    chart->set_x_title(QString::fromUtf8("Ускорение, м/с²"));
    // The tag is what the next call's clear_by_tag finds and removes.
    chart->add(QJsonObject{
        {QStringLiteral("name"), QString::fromUtf8("S, пКл/(м/с²)")},
        {QStringLiteral("tag"), sensitivity_tag},
        {QStringLiteral("color"), 0x0077CC},
        {QStringLiteral("point"), QJsonObject{{QStringLiteral("type"), 0}, {QStringLiteral("size"), 6}}},
        {QStringLiteral("x"), xs},
        {QStringLiteral("y"), ys},
    });
    // Axis 0 is refitted so its range covers the new points.
    if (fzm::scr::plot::axis* axis = chart->axis_at(0)) {
        axis->fit();
    }
}

}  // namespace app
