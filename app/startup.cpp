#include "app/startup.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QStyleFactory>
#include <QTranslator>

namespace app {

void prepare_application(QApplication& application) {
    QCoreApplication::setOrganizationName(QStringLiteral("Quandor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quandor.example"));
    QCoreApplication::setApplicationName(QStringLiteral("fzm-xq"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/logo")));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));

    QFile style(QStringLiteral(":/styles/fzm_styles"));
    if (style.open(QIODevice::ReadOnly)) {
        application.setStyleSheet(QString::fromUtf8(style.readAll()));
        style.close();
    }

    const char* const translations[] = {":/i18n/qtbase_ru.qm", ":/i18n/fzm_sdk_ru_RU.qm",
                                        ":/i18n/fzm-krel_ru_RU.qm"};
    for (const char* path : translations) {
        auto* translator = new QTranslator(&application);
        if (!translator->load(QString::fromLatin1(path)) || !QCoreApplication::installTranslator(translator)) {
            qWarning() << "Cannot load UI translation:" << path;
            delete translator;
        }
    }
}

}  // namespace app
