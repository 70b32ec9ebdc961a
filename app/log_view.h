#pragma once

#include "sdk/gui/dock.h"

// The log dock: the program log as the SDK's log viewer shows it.
class log_view final : public fzm::gui::dock {
    Q_OBJECT
public:
    explicit log_view(QWidget* parent = nullptr);
};
