#pragma once

class QWidget;

namespace fzm::gui {

// Finishes an edit still open in a widget within scope, or anywhere in the program when scope is null.
// Tool-bar and title-bar buttons take no focus, so a command they start would otherwise read a cell or
// field as it stood before the operator's typing.
void finish_open_edit(const QWidget* scope = nullptr);

}  // namespace fzm::gui
