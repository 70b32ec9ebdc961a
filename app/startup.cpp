#include "app/startup.h"

#include "app/bench_style.h"
#include "app/main_win.h"
#include "app/termination_signals.h"
#include "sdk/gui/icons.h"

#include <QApplication>
#include <QDebug>
#include <QIcon>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

namespace app {

void prepare_application(QApplication& application) {
    QCoreApplication::setOrganizationName(QStringLiteral("Quandor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quandor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("fzm-xq"));
    QApplication::setWindowIcon(fzm::gui::shared_icon(QStringLiteral(":/icons/logo")));
    QApplication::setStyle(new bench_style);

    const char* const translations[] = {":/i18n/qtbase_ru.qm", ":/i18n/fzm_sdk_ru_RU.qm",
                                        ":/i18n/fzm-krel_ru_RU.qm"};
    for (const char* path : translations) {
        auto* translator = new QTranslator(&application);
        if (!translator->load(QString::fromLatin1(path)) ||
            !QCoreApplication::installTranslator(translator)) {
            qWarning() << "Cannot load UI translation:" << path;
            delete translator;
        }
    }
}

// On Linux the first configuration location is the shared ~/.config; the program's own folder there
// keeps the autosave and the logs apart from other programs' files.
QString configuration_folder() {
#if defined(Q_OS_LINUX)
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
#else
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::ConfigLocation);
    return locations.isEmpty() ? QString() : locations.first();
#endif
}

void close_on_end_requests(main_win& window, termination_signals& termination) {
    const auto end = [&window] {
        window.close_unattended();
        // A dialog open at that moment would keep its own event loop, and with it the program, going.
        QApplication::closeAllWindows();
    };
    QObject::connect(&termination, &termination_signals::requested, &window, end);
    // A save request of the session manager comes at a checkpoint as well as at a logout that another
    // program may still cancel: the session is written and everything goes on. A session that really
    // ends then ends the program (its quit, or a termination signal), which closes the window in order.
    QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, &window,
        [&window](QSessionManager&) { window.save_session(); }, Qt::DirectConnection);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &window, [&window] { window.close_unattended(); });
    if (termination.was_requested()) {
        QTimer::singleShot(0, &window, end);
    }
}

}  // namespace app
