/*
 * Clearing focus from the focused widget inside scope, or anywhere when scope is null, closes its
 * open edit.
 */
#include "sdk/gui/editing.h"

#include <QApplication>
#include <QWidget>

namespace fzm::gui {

void finish_open_edit(const QWidget* scope) {
    QWidget* focused = QApplication::focusWidget();
    if (focused && (!scope || scope->isAncestorOf(focused))) {
        focused->clearFocus();
    }
}

}  // namespace fzm::gui
