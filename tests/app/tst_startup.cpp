#include "app/main_win.h"
#include "app/startup.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QIcon>


// Start-up: names, style, resources and the three translations.
class tst_startup final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { app::prepare_application(*qApp); }

    void names_and_style() {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Quandor"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("fzm-xq"));
        QVERIFY(!qApp->styleSheet().isEmpty());
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    void icons_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"logo", "open", "save", "options", "play", "stop1", "p307", "config", "result", "hw", "log", "osc",
              "reference", "clbr", "source", "plots", "new", "open_table", "save_table", "add_row", "remove_row",
              "add_column", "remove_column", "export", "play_gray", "play_black", "stop_black", "advanced_mode",
              "advanced_mode_on"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void icons() {
        QFETCH(QString, name);
        const QIcon icon(":/icons/" + name);
        QVERIFY2(!icon.pixmap(24, 24).isNull(), qPrintable(name));
    }

    void translations_installed() {
        QCOMPARE(QCoreApplication::translate("main_win", "FZM-XQ %1.%2.%3 build %4"),
                 QString::fromUtf8("FZM-XQ %1.%2.%3 сборка %4"));
        // Qt's own catalogue is there too.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
    }

    void window_title() {
        main_win window;
        QCOMPARE(window.windowTitle(), QString::fromUtf8("FZM-XQ 0.9.0 сборка 23"));
    }
};

FZM_TEST_MAIN(tst_startup)
#include "tst_startup.moc"
