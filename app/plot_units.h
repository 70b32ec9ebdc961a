#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class QObject;

namespace fzm::scr {
class plots;
namespace plot {
class chart;
class series;
}  // namespace plot
}  // namespace fzm::scr

namespace settings::view {
class units;
}

// Keeps the units of the script charts in step with the units record, and draws the impact
// sensitivity chart. The main window owns the callers; everything here works on the engine's plots.
namespace app {

// The units-record field that gives the unit of a series' values; empty when it has none.
QString plot_unit_field(const fzm::scr::plot::chart& chart, const fzm::scr::plot::series& series);

// Re-expresses every affected series of every chart in the units of the object (keys are units-record
// fields such as "time_unit" or "ref_output_unit") and retitles its axes. factor applies to series whose
// old unit label is empty; relabel_only changes labels and never values. All or nothing: every change
// is planned on copies first, so false means no chart, series, title or description changed.
bool convert_plot_units(fzm::scr::plots* plots, const QJsonObject& units, double factor, bool relabel_only);

// What a script asks for: labels and values, factor 1.
bool configure_plot_units(fzm::scr::plots* plots, const QJsonObject& units);

// The handler of the units record's values_rescaled: converts with the field's new unit and the factor;
// a refusal is logged under "units" and leaves the charts as they were.
bool rescale_plot_units(fzm::scr::plots* plots, const settings::view::units& record, const QString& field,
                        double factor);
// The handler of unit_corrected: relabels, numbers stay.
void correct_plot_units(fzm::scr::plots* plots, const settings::view::units& record, const QString& field);
// Connects both handlers to the record for as long as both objects live.
void follow_units_record(settings::view::units* record, fzm::scr::plots* plots);

// What the impact sensitivity chart reads of the impact result table.
struct impact_sensitivity_source {
    // The active impact series number.
    int active_series = 0;
    // The active series' signature says it is an emulation.
    bool emulation = false;
    // The table holds any impact series at all.
    bool has_series = false;
    // The records of the active series: {"id", "values"} objects, values positional.
    QJsonArray records;
};

QString impact_sensitivity_chart_name(int active_series, bool emulation);

// Redraws the sensitivity against acceleration of the active impact series in its own chart.
void plot_impact_sensitivity(fzm::scr::plots* plots, const impact_sensitivity_source& source);

}  // namespace app
