#pragma once

#include "sdk/script/engine.h"

// The program's script engine: the global `fzm` with the main window below it as `fzm.xq`.
class engine final : public fzm::scr::engine {
    Q_OBJECT
    Q_PROPERTY(QObject* xq READ xq CONSTANT)

public:
    explicit engine(QObject* parent = nullptr);

    // The main window, which is the engine's Qt parent.
    QObject* xq() const { return parent(); }

protected:
    void init() override;
};
