#include "app/main_win.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/termination_signals.h"

#include <QApplication>

#if defined(Q_OS_UNIX)
#include <csignal>
#endif

#if defined(FZM_WARM_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include <memory>
#include <thread>

int main(int argc, char** argv) {
#if defined(Q_OS_UNIX)
    // A write past the file size limit (ulimit -f) would kill the program with SIGXFSZ and the session
    // with it; ignored, the write fails as on a full disk, which the saves report and the exit asks about.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(FZM_WARM_FONTCONFIG)
    // The font configuration is read while the libraries and the window are set up: the first text laid
    // out would otherwise wait for it. Qt's own call then finds it loaded.
    std::jthread font_configuration([] { FcInit(); });
#endif
    auto application = std::make_unique<QApplication>(argc, argv);
    app::prepare_application(*application);
    // Watched from here on, so that a signal during the start ends the program in order too.
    auto termination = std::make_unique<app::termination_signals>();
    // A box shown before the window is up (another copy running, an autosave that could not be loaded)
    // waits for the operator; a termination signal closes it, and a window built meanwhile closes as soon
    // as the event loop runs.
    const QMetaObject::Connection close_boxes =
        QObject::connect(termination.get(), &app::termination_signals::requested, application.get(),
                         [] { QApplication::closeAllWindows(); });
    auto instance = std::make_unique<app::single_instance>(app::configuration_folder());
    if (!instance->acquire()) {
        return 1;
    }
    auto window = std::make_unique<main_win>();
    // The window sets up the log.
    instance->log_unguarded();
    QObject::disconnect(close_boxes);
    app::close_on_end_requests(*window, *termination);
    window->show();
    const int code = QApplication::exec();
    window.reset();
    termination.reset();
    instance.reset();
    application.reset();
    return code;
}
