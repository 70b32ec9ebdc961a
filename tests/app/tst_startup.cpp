/*
 * Checks what app::prepare_application sets up for the whole program: the organisation and
 * application names, the window icon, every icon in the resources, the program's and Qt's
 * translations, the colours of the tool bar, its checked mode button and the table grid, and the
 * translated window title. initTestCase runs the preparation once and then clears the settings and
 * the configuration folder, so the windows built in look() and window_title() start from defaults.
 */
#include "app/main_win.h"
#include "app/startup.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

// Start-up: names, style, resources and the three translations.
class tst_startup final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Runs first because QSettings() below only reaches the program's own store once the
        // application and organisation names are set.
        app::prepare_application(*qApp);
        // The program's own names put its settings and autosave where an earlier run left them.
        QSettings().clear();
        // The whole folder is removed, not just known files, so nothing an earlier run left there
        // reaches the windows built below.
        QDir(app::configuration_folder()).removeRecursively();
    }

    void names_and_style() {
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Quandor"));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("fzm-xq"));
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    void icons_data() {
        QTest::addColumn<QString>("name");
        for (const char* name :
             {"logo", "open", "save", "options", "play", "stop1", "p307", "config", "result", "hw", "log", "osc",
              "reference", "clbr", "source", "plots", "new", "open_table", "save_table", "add_row", "remove_row",
              "add_column", "remove_column", "export", "play_gray", "play_black", "stop_black", "advanced_mode",
              "advanced_mode_on"}) {
            // One data row per name, so a failing icon is reported under its own name.
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void icons() {
        QFETCH(QString, name);
        // Each name is looked up under the :/icons/ resource prefix, with no file extension.
        const QIcon icon(":/icons/" + name);
        QVERIFY2(!icon.pixmap(24, 24).isNull(), qPrintable(name));
    }

    void translations_installed() {
        // The source text and the main_win context must match the program's exactly, or the lookup
        // returns the source unchanged.
        QCOMPARE(QCoreApplication::translate("main_win", "FZM-XQ %1.%2.%3 build %4"),
                 QString::fromUtf8("FZM-XQ %1.%2.%3 сборка %4"));
        // Qt's own catalogue is there too.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
    }

    // The bench's look as the operator sees it: the dark tool bar with its checked mode button, and the
    // light grid of every table.
    void look() {
        main_win window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* tool_bar = window.findChild<QToolBar*>(QStringLiteral("toolbar"));
        QVERIFY(tool_bar);
        const QImage bar = tool_bar->grab().toImage();
        // The bar is sampled two pixels in from its right edge, at half its height.
        QCOMPARE(QColor(bar.pixel(bar.width() - 2, bar.height() / 2)), QColor(0x37474f));
        // Triggering checks the mode action, so its button is drawn in the checked state when it
        // is grabbed.
        window.comparison_mode_action()->trigger();
        auto* checked =
            qobject_cast<QToolButton*>(tool_bar->widgetForAction(window.comparison_mode_action()));
        QVERIFY(checked && checked->isChecked());
        const QImage button = checked->grab().toImage();
        QCOMPARE(QColor(button.pixel(button.width() / 2, 2)), QColor(0x455a64));

        QStandardItemModel cells(3, 3);
        QTableView table;
        table.setModel(&cells);
        table.resize(300, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        const QImage grid = table.viewport()->grab().toImage();
        // One pixel left of where column 1 begins is the grid line between columns 0 and 1; five
        // pixels below the top of row 1 keeps the sample off the horizontal line.
        const int x = table.columnViewportPosition(1) - 1;
        QCOMPARE(QColor(grid.pixel(x, table.rowViewportPosition(1) + 5)), QColor(0xcfd8dc));
    }

    void window_title() {
        main_win window;
        // The version and build numbers fill the pattern whose translation translations_installed
        // checks.
        QCOMPARE(window.windowTitle(), QString::fromUtf8("FZM-XQ 0.9.0 сборка 23"));
    }
};

FZM_TEST_MAIN(tst_startup)
#include "tst_startup.moc"
