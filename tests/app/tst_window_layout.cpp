#include "app/main_win.h"
#include "comparison_calibration/dock.h"
#include "result/dock.h"
#include "sdk/gui/dock.h"
#include "tests/app/window_bench.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QProcess>
#include <QScreen>
#include <QToolButton>

#include "tests/app/bench_screen.h"

using namespace fzm::test;

namespace {

// The command buttons of a dock's title bar that are on screen, by their text.
QStringList shown_buttons(const fzm::gui::dock& dock) {
    QStringList texts;
    for (QToolButton* b : dock.title_bar()->findChildren<QToolButton*>()) {
        // The dock's own pin, float and close buttons aside.
        if (b->isVisible() && b->defaultAction() && !b->objectName().startsWith(QLatin1String("dock_"))) {
            texts << b->defaultAction()->text();
        }
    }
    return texts;
}

// The buttons on screen in the title bars of the docks on screen that show no picture, by dock and text.
QStringList buttons_without_icons(const main_win& window) {
    QStringList bare;
    for (auto* dock : window.findChildren<fzm::gui::dock*>()) {
        if (!dock->isVisible()) {
            continue;
        }
        for (QToolButton* b : dock->title_bar()->findChildren<QToolButton*>()) {
            if (b->isVisible() && b->icon().isNull()) {
                bare << dock->objectName() + QStringLiteral(": ") +
                            (b->defaultAction() ? b->defaultAction()->text() : b->toolTip());
            }
        }
    }
    return bare;
}

// Opens every dock that the current mode offers a toggle for.
void open_every_dock(main_win& window) {
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        if (dock->toggleViewAction()->isVisible()) {
            dock->show();
        }
    }
}

}  // namespace

// The window as the operator sees it: the buttons of the docks and docks that never cover each other.
class tst_window_layout final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { install_russian(); }

    void init() {
        fresh_start();
        prompt_recorder::instance().reset();
    }

    // Each result dock shows only the commands of its kind; a hidden command has no button to press.
    void result_docks_show_their_own_commands() {
        auto window = make_main_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString open = QStringLiteral("Открыть таблицу");
        const QString remove_shots = QStringLiteral("Удалить выбранные удары");
        const QString remove_series = QStringLiteral("Удалить выбранный результат");

        window->result_dock()->show();
        QTRY_VERIFY(window->result_dock()->isVisible());
        QStringList shown = shown_buttons(*window->result_dock());
        QVERIFY(shown.contains(open));
        QVERIFY(shown.contains(QStringLiteral("Сохранить таблицу")));
        QVERIFY(!shown.contains(remove_shots));

        options(*window)->set_mode(3);
        QTRY_VERIFY(window->impact_result_dock()->isVisible());
        shown = shown_buttons(*window->impact_result_dock());
        QVERIFY(!shown.contains(open));
        QVERIFY(shown.contains(remove_shots));

        options(*window)->set_mode(4);
        QTRY_VERIFY(window->comparison_result_dock()->isVisible());
        shown = shown_buttons(*window->comparison_result_dock());
        QVERIFY(!shown.contains(open));
        QVERIFY(shown.contains(remove_series));
        QVERIFY(!shown.contains(remove_shots));
    }

    // With every dock of a mode open in a 1024 x 768 window, no dock lies over another and none is
    // pressed below what it needs to draw itself.
    void every_dock_open_fits_the_window_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("ordinary") << 0;
        QTest::newRow("impact") << 3;
        QTest::newRow("comparison") << 4;
    }
    void every_dock_open_fits_the_window() {
        QFETCH(int, mode);
        auto window = make_main_window();
        QCOMPARE(window->size(), QSize(1024, 768));
        window->setFixedSize(1024, 768);  // as a maximised window on a screen of that size
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        options(*window)->set_mode(mode);
        open_every_dock(*window);
        QTest::qWait(100);  // the dock layout settles (animated docks)

        QList<QDockWidget*> shown;
        for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
            if (dock->isVisible()) {
                shown << dock;
            }
        }
        QVERIFY(shown.size() >= 9);
        for (QDockWidget* dock : shown) {
            const QSize need = dock->minimumSizeHint().expandedTo(dock->minimumSize());
            QVERIFY2(dock->width() >= need.width() && dock->height() >= need.height(),
                     qPrintable(QStringLiteral("%1 is %2x%3, needs %4x%5")
                                    .arg(dock->objectName())
                                    .arg(dock->width())
                                    .arg(dock->height())
                                    .arg(need.width())
                                    .arg(need.height())));
            QVERIFY2(window->rect().contains(dock->geometry()), qPrintable(dock->objectName()));
            for (QDockWidget* other : shown) {
                QVERIFY2(other == dock || !dock->geometry().intersects(other->geometry()),
                         qPrintable(dock->objectName() + QStringLiteral(" covers ") + other->objectName()));
            }
        }
    }

    void window_stays_on_the_screen_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QSize>("size");  // the operator's size for the window, if any
        QTest::newRow("comparison") << 4 << false << QSize();
        QTest::newRow("impact") << 3 << false << QSize();
        QTest::newRow("comparison, restored") << 4 << true << QSize();
        QTest::newRow("comparison, smaller window") << 4 << false << QSize(1000, 690);
    }

    // On a 1024 x 768 screen the window never grows past the screen: not at the start, not with every
    // dock open, not by a switch to another mode category and back (which keeps its size), and not when a
    // workspace brings back a size that a larger screen allowed.
    void window_stays_on_the_screen() {
        QFETCH(int, mode);
        QFETCH(bool, restored);
        QFETCH(QSize, size);
        if (restored) {
            auto larger = make_main_window();
            larger->resize(1280, 1000);
        }
        auto window = make_main_window();
        QCOMPARE(window->size(), restored ? QSize(1280, 1000) : QSize(1024, 768));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (size.isValid()) {
            window->resize(size);
        }
        const QRect available = window->screen()->availableGeometry();
        QCOMPARE(available.size(), QSize(1024, 768));
        const auto on_screen = [&](const char* when) {
            QTest::qWait(50);  // the docks settle and the window answers them
            const QRect frame = window->frameGeometry();
            return available.contains(frame) ? QString()
                                             : QStringLiteral("%1: the window's frame is %2x%3 at %4,%5")
                                                   .arg(QLatin1String(when))
                                                   .arg(frame.width())
                                                   .arg(frame.height())
                                                   .arg(frame.x())
                                                   .arg(frame.y());
        };
        QString problem = on_screen("shown");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        open_every_dock(*window);
        problem = on_screen("every dock open");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QSize before = window->size();
        options(*window)->set_mode(mode);
        problem = on_screen("switched");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        options(*window)->set_mode(0);
        problem = on_screen("switched back");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(window->size(), before);
    }

    // However a dock comes on screen (its toggle, a change of mode, the workspace of the last session), the
    // buttons of its title bar show their pictures.
    void shown_docks_have_their_button_icons_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("toggle") << QStringLiteral("toggle");
        QTest::newRow("impact mode") << QStringLiteral("impact");
        QTest::newRow("comparison mode") << QStringLiteral("comparison");
        QTest::newRow("restored") << QStringLiteral("restored");
    }
    void shown_docks_have_their_button_icons() {
        QFETCH(QString, how);
        if (how == QLatin1String("restored")) {
            auto before = make_main_window();
            before->show();
            QVERIFY(QTest::qWaitForWindowExposed(before.get()));
            open_every_dock(*before);
            before->findChild<fzm::gui::dock*>(QStringLiteral("log"))->setFloating(true);
        }
        auto window = make_main_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (how == QLatin1String("toggle")) {
            for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
                if (dock->toggleViewAction()->isVisible()) {
                    dock->toggleViewAction()->trigger();
                }
            }
        } else if (how == QLatin1String("impact")) {
            options(*window)->set_mode(3);
        } else if (how == QLatin1String("comparison")) {
            options(*window)->set_mode(4);
        }
        QTest::qWait(50);
        int shown = 0;
        for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
            shown += dock->isVisible() ? 1 : 0;
        }
        QVERIFY(shown >= (how == QLatin1String("impact") ? 2 : 3));
        QCOMPARE(buttons_without_icons(*window), QStringList());
    }

    // A window manager frames the window only once it is on screen. The framed window still stays within
    // a 1024 x 768 screen: at the first start, and at the next, when the workspace brings its place back.
    // Run on a virtual screen of its own with a window manager; skipped where there is none to run.
    void framed_window_stays_on_the_screen() {
        for (const QString tool : {"/usr/bin/xvfb-run", "/usr/bin/Xvfb", "/usr/bin/openbox"}) {
            if (!QFile::exists(tool)) {
                QSKIP(qPrintable(tool + QStringLiteral(" is not installed")));
            }
        }
        const QString dir = scratch_dir(QStringLiteral("framed"));
        const QString output = dir + QStringLiteral("/output.txt");
        // Started by the window manager once it runs, which it then ends.
        const QString script = write_file(dir, QStringLiteral("desktop.sh"),
                                          QStringLiteral("\"%1\" framed_window_on_a_desktop >\"%2\" 2>&1\n"
                                                         "openbox --exit\n")
                                              .arg(QCoreApplication::applicationFilePath(), output));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("FZM_ON_A_DESKTOP"), QStringLiteral("1"));
        QProcess desktop;
        desktop.setProcessEnvironment(environment);
        desktop.start(QStringLiteral("/usr/bin/xvfb-run"),
                      {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24"),
                       QStringLiteral("/usr/bin/openbox"), QStringLiteral("--startup"),
                       QStringLiteral("/bin/sh ") + script});
        QVERIFY(desktop.waitForFinished(180000));
        const QString result = read_file(output);
        QVERIFY2(result.contains(QStringLiteral("PASS   : tst_window_layout::framed_window_on_a_desktop()")),
                 qPrintable(result));
    }

    // The desktop part of the test above.
    void framed_window_on_a_desktop() {
        if (qEnvironmentVariableIsEmpty("FZM_ON_A_DESKTOP")) {
            QSKIP("run on a desktop by framed_window_stays_on_the_screen");
        }
        for (const QString start : {"first start", "next start"}) {
            auto window = make_main_window();
            window->show();
            QTRY_VERIFY_WITH_TIMEOUT(window->frameGeometry().size() != window->size(), 30000);
            const QRect available = window->screen()->availableGeometry();
            QCOMPARE(available.size(), QSize(1024, 768));
            const auto frame = [&] {
                const QRect f = window->frameGeometry();
                return QStringLiteral("%1: the window's frame is %2x%3 at %4,%5")
                    .arg(start)
                    .arg(f.width())
                    .arg(f.height())
                    .arg(f.x())
                    .arg(f.y());
            };
            QTRY_VERIFY2_WITH_TIMEOUT(available.contains(window->frameGeometry()), qPrintable(frame()), 5000);
        }
    }

    // A dock left floating comes back floating at the next start, and its title bar says so: unpinned,
    // with the float button that docks it again.
    void floating_dock_comes_back_unpinned() {
        {
            auto window = make_main_window();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            auto* log = window->findChild<fzm::gui::dock*>(QStringLiteral("log"));
            log->show();
            log->title_bar()->pin_action()->trigger();
            log->title_bar()->findChild<QToolButton*>(QStringLiteral("dock_float_button"))->click();
            QVERIFY(log->isFloating());
        }
        auto window = make_main_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* log = window->findChild<fzm::gui::dock*>(QStringLiteral("log"));
        QVERIFY(log->isVisible());
        QVERIFY(log->isFloating());
        QVERIFY(!log->pinned());
        QVERIFY(!log->title_bar()->pin_action()->isChecked());
        auto* float_button = log->title_bar()->findChild<QToolButton*>(QStringLiteral("dock_float_button"));
        QVERIFY(float_button->isVisible());
        float_button->click();
        QVERIFY(!log->isFloating());
        QCOMPARE(window->dockWidgetArea(log), Qt::LeftDockWidgetArea);
    }
};

FZM_BENCH_SCREEN_TEST_MAIN(tst_window_layout)
#include "tst_window_layout.moc"
