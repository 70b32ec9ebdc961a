#pragma once

#include "sdk/gui/dock.h"

class QAction;

namespace fzm::scr {
class engine;
}

// The plots dock: one tab per chart that scripts draw, and the button that clears them all.
class plots final : public fzm::gui::dock {
    Q_OBJECT
public:
    explicit plots(fzm::scr::engine* engine, QWidget* parent = nullptr);

    QAction* clear_action() const { return clear_action_; }

private:
    QAction* clear_action_ = nullptr;
};
