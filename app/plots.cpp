/*
 * Builds the plots dock: tabs over the engine's charts, with translated titles for known chart
 * names and the comparison signals tab raised on each new series. A title-bar button's action
 * clears every chart and is disabled while the engine runs, rechecked at each start and stop.
 */
#include "app/plots.h"

#include "sdk/gui/icons.h"
#include "sdk/gui/plot_tabs.h"
#include "sdk/gui/shown_text.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QPointer>
#include <QToolButton>

namespace {

// The chart of the comparison run's signals: its tab comes to the front with every new series.
const QString comparison_signals_chart = QString::fromUtf8("Калибровка методом сравнения — сигналы");

QString tab_title(const QString& chart_name) {
    struct entry {
        const char* name;
        const char* title;
    };
    // QT_TRANSLATE_NOOP only marks the titles for extraction; translate at lookup picks the
    // current language. Names not in the table show as they are.
    static const entry titles[] = {
        {"waves", QT_TRANSLATE_NOOP("plots", "Signals")},
        {"afc", QT_TRANSLATE_NOOP("plots", "Frequency response")},
        {"ref_output", QT_TRANSLATE_NOOP("plots", "Reference channel")},
        {"cal_output", QT_TRANSLATE_NOOP("plots", "Calibration channel")},
        {"dut_output", QT_TRANSLATE_NOOP("plots", "Sensor under test")},
        {"inputs_rms", QT_TRANSLATE_NOOP("plots", "Input RMS")},
    };
    for (const entry& e : titles) {
        if (chart_name == QLatin1String(e.name)) {
            return QCoreApplication::translate("plots", e.title);
        }
    }
    return chart_name;
}

// The SDK's plot tabs with the program's tab titles.
class xq_plot_tabs final : public fzm::gui::scr::plot::tabs {
public:
    using tabs::tabs;

protected:
    // The base makes the page first; a chart it gave no page gets neither a title nor the raising
    // connection.
    void add_tab(fzm::scr::plot::chart* c) override {
        tabs::add_tab(c);
        const int index = indexOf(page_of(c));
        if (index < 0) {
            return;
        }
        setTabText(index, fzm::gui::title_text(tab_title(c->name())));
        if (c->name() != comparison_signals_chart) {
            return;
        }
        // The page is held weakly, and the check stops the chart from raising a page that is gone
        // or no longer a tab.
        QPointer<QWidget> page = widget(index);
        connect(c, &fzm::scr::plot::chart::adding_series, this, [this, page] {
            if (page && indexOf(page) >= 0) {
                setCurrentWidget(page);
            }
        });
    }
};

}  // namespace

plots::plots(fzm::scr::engine* engine, QWidget* parent) : fzm::gui::dock(parent) {
    setObjectName(QStringLiteral("plots"));
    set_title(tr("Plots"));
    setWidget(new xq_plot_tabs(engine, this));

    clear_action_ =
        new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/new")), tr("Clear plots"), this);
    clear_action_->setToolTip(tr("Delete all plots and their data"));

    auto* button = new QToolButton(title_bar());
    button->setObjectName(QStringLiteral("clear_plots_button"));
    button->setDefaultAction(clear_action_);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    title_bar()->insert_widget(4, button);

    // Without an engine the button stays enabled with nothing connected to its action.
    if (!engine) {
        return;
    }
    fzm::scr::plots* charts = engine->plots();
    connect(clear_action_, &QAction::triggered, charts, &fzm::scr::plots::clear);
    // The engine's own state, not the signal alone, tells whether a run goes.
    const auto follow = [this, engine] { clear_action_->setEnabled(!engine->running()); };
    // With clear_action_ as context, both connections end with the action.
    connect(engine, &fzm::scr::engine::started, clear_action_, follow);
    connect(engine, &fzm::scr::engine::stoped, clear_action_, follow);
}
