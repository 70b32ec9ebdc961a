/*
 * Builds the log dock, named "log" and holding the SDK's log viewer.
 */
#include "app/log_view.h"

#include "sdk/gui/log_viewer.h"

log_view::log_view(QWidget* parent) : fzm::gui::dock(parent) {
    setObjectName(QStringLiteral("log"));
    set_title(tr("Log"));
    setWidget(new fzm::gui::log_viewer(this));
}
