#pragma once

namespace fzm::scr {
class plots;
}
namespace result {
class model;
}

// The impact sensitivity chart as the impact result table feeds it.
namespace app {

// Redraws the sensitivity chart of the model's active impact series.
void plot_impact_sensitivity(fzm::scr::plots* plots, const result::model* model);
// Redraws it on every change of the model's impact series, for as long as both objects live.
void follow_impact_results(result::model* model, fzm::scr::plots* plots);

}  // namespace app
