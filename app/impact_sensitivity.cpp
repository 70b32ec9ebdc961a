/*
 * Copies the result model's active impact series, emulation flag, series presence and records into
 * a source, then draws that source. One connection redraws the chart on each impact change of the
 * model.
 */
#include "app/impact_sensitivity.h"

#include "app/plot_units.h"
#include "result/model.h"
#include "sdk/script/plots.h"

namespace app {

void plot_impact_sensitivity(fzm::scr::plots* plots, const result::model* model) {
    if (!plots || !model) {
        return;
    }
    impact_sensitivity_source source;
    source.active_series = model->impact_series();
    // A signature with no is_emulation entry reads as false.
    source.emulation = model->impact_signature().value(QStringLiteral("is_emulation")).toBool();
    source.has_series = !model->series().isEmpty();
    source.records = model->impact_records();
    plot_impact_sensitivity(plots, source);
}

void follow_impact_results(result::model* model, fzm::scr::plots* plots) {
    if (!model || !plots) {
        return;
    }
    // The plots object is the connection's context and the model its sender, so the connection
    // ends when either is destroyed.
    QObject::connect(model, &result::model::impact_changed, plots,
                     [model, plots] { plot_impact_sensitivity(plots, model); });
}

}  // namespace app
