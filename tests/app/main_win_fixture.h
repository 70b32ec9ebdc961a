#pragma once

#include "app/engine.h"
#include "app/main_win.h"
#include "settings/dock.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// A real main window on the simulated bench, started without an autosave file and with a short
// settling wait after the hardware is restored, so whole-window tests stay quick.
namespace fzm::test {

inline std::unique_ptr<main_win> make_main_window(int settle_ms = 20) {
    auto window = std::make_unique<main_win>();
    window->settings_dock()->set_settle_ms(settle_ms);
    return window;
}

// Removes the autosave file so the next window starts from defaults.
inline void forget_autosave(const main_win& window) {
    QFile::remove(window.autosave_path());
}

// Waits until the window's script run has ended; false when it did not within the time.
inline bool wait_for_run_end(main_win& window, int timeout_ms = 10000) {
    if (!window.running()) {
        return true;
    }
    QSignalSpy stopped(window.script_engine(), &fzm::scr::engine::stoped);
    return stopped.wait(timeout_ms) || !window.running();
}

}  // namespace fzm::test
