/*
 * Tests the main window as a whole by building it with make_main_window and driving it through its
 * public accessors, its actions and the settings options view. Script files are written into
 * scratch folders and chosen with the bench helpers. The tests then check the tool bar layout,
 * which docks and toggles show in each mode category, the script remembered per category in
 * QSettings and in the window, the lock while a script runs, and the single warning each refused
 * Run records in prompt_recorder. init resets the stored state and the recorder before every test
 * function and data row, so message counts start at zero. The helpers in the anonymous namespace
 * turn the window into sorted name lists, so the tests can compare them with plain QStringList
 * literals.
 */
#include "app/engine.h"
#include "app/main_win.h"
#include "comparison_calibration/dock.h"
#include "config/delegates.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/logger.h"
#include "sdk/gui/dock.h"
#include "sdk/gui/options.h"
#include "sdk/gui/source_delegate.h"
#include "settings/options_view.h"
#include "settings/units_record.h"
#include "tests/app/logged.h"
#include "tests/app/window_bench.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QIcon>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using namespace fzm::test;

namespace {

// The tool bar as names: "|" for a separator, a dock's object name for its toggle, else the object name or
// the text of the action or of its widget.
QStringList tool_bar_names(const main_win& window) {
    // The bar is found by its object name; if it is missing, the empty list makes the comparison
    // in construction fail with a readable diff instead of a crash.
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("toolbar"));
    QStringList names;
    if (!bar) {
        return names;
    }
    // The docks are gathered once, and each tool bar action is matched against their toggle
    // actions, so a dock toggle is listed under the dock's object name and not under its title.
    const QList<QDockWidget*> docks = window.findChildren<QDockWidget*>();
    for (QAction* action : bar->actions()) {
        if (action->isSeparator()) {
            names << QStringLiteral("|");
            continue;
        }
        QString name;
        for (QDockWidget* dock : docks) {
            if (dock->toggleViewAction() == action) {
                name = dock->objectName();
            }
        }
        // Fallback order: a label's text (such as the script caption), then the object name of any
        // widget that is not a tool button (the chooser and the progress widget), then the
        // action's own name. Tool buttons are skipped because QToolBar gives every plain action a
        // QToolButton, and that button's name would hide the action's name.
        if (name.isEmpty()) {
            if (auto* label = qobject_cast<QLabel*>(bar->widgetForAction(action))) {
                name = label->text();
            } else if (QWidget* w = bar->widgetForAction(action); w && !qobject_cast<QToolButton*>(w)) {
                name = w->objectName();
            } else {
                // Actions without an object name, such as Open and Save, appear by their text;
                // run_action and stop_action appear by their object names.
                name = action->objectName().isEmpty() ? action->text() : action->objectName();
            }
        }
        names << name;
    }
    return names;
}

// QIcon has no equality of content, so both icons are rendered at the tool bar's 24 x 24 and the
// images are compared pixel by pixel.
bool same_icon(const QIcon& a, const QString& resource) {
    return a.pixmap(24, 24).toImage() == QIcon(resource).pixmap(24, 24).toImage();
}

// isHidden reads each dock's own hidden state rather than whether it is on screen, so the list is
// meaningful while the window itself was never shown; sorting removes the dependence on the order
// findChildren returns.
QStringList visible_docks(const main_win& window) {
    QStringList names;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        if (!dock->isHidden()) {
            names << dock->objectName();
        }
    }
    names.sort();
    return names;
}

// A toggle counts as shown when its action is visible, which is independent of whether the tool
// bar is on screen.
QStringList visible_toggles(const main_win& window) {
    QStringList names;
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        if (dock->toggleViewAction()->isVisible()) {
            names << dock->objectName();
        }
    }
    names.sort();
    return names;
}

using fzm::test::logged;

// Expected warning texts shared by several refusals_data rows; they are compared whole, so any
// change in wording must be made here too.
const QString comparison_only =
    QStringLiteral("Методика сравнения доступна в режиме «Калибровка методом сравнения».");
const QString impact_only = QStringLiteral("Методика удара доступна в режиме «Удар».");

}  // namespace

// The whole window: construction, mode categories, the script kept per category, the lock while a script
// runs and the refusals of Run.
class tst_main_window final : public QObject {
    Q_OBJECT

private slots:
    // The expected strings throughout are the Russian texts, so the translation is installed once
    // before any test runs.
    void initTestCase() { install_russian(); }

    // Runs before every test function and every data row: stored settings and files go back to a
    // first start, and the recorder forgets earlier prompts.
    void init() {
        fresh_start();
        prompt_recorder::instance().reset();
    }

    void construction() {
        auto window = make_main_window();
        // The whole tool bar in order. The Options entry is compared through translate in the
        // main_win context, so it matches whatever that source text translates to.
        QCOMPARE(tool_bar_names(*window), (QStringList{"Открыть",
                                                       "Сохранить",
                                                       "|",
                                                       QCoreApplication::translate("main_win", "Options"),
                                                       "|",
                                                       "hw",
                                                       "log",
                                                       "osc",
                                                       "config",
                                                       "reference",
                                                       "calibration",
                                                       "reprod",
                                                       "result",
                                                       "impact_config",
                                                       "impact_result",
                                                       "p307_control",
                                                       "comparison_config",
                                                       "comparison_mode_action",
                                                       "comparison_current",
                                                       "comparison_result",
                                                       "plots",
                                                       "|",
                                                       "Скрипт:",
                                                       "script_chooser",
                                                       "run_action",
                                                       "stop_action",
                                                       "run_progress"}));

        // One expected dock toggle: the dock's object name, its icon resource and its tool tip.
        struct toggle {
            const char* dock;
            const char* icon;
            QString tool_tip;  // empty: the dock's title
        };
        // Rows with an empty tool tip belong to the impact and comparison docks, whose toggle tip
        // must equal the dock title; those titles carry the mode in brackets, as checked below.
        // comparison_current is not listed because its icon is drawn, not loaded.
        const toggle toggles[] = {
            {"hw", ":/icons/hw", "Оборудование"},
            {"log", ":/icons/log", "Журнал"},
            {"osc", ":/icons/osc", "Осциллограф"},
            {"config", ":/icons/config", "Конфигурация"},
            {"reference", ":/icons/reference", "АЧХ опорного датчика"},
            {"calibration", ":/icons/clbr", "АЧХ калибровочного датчика"},
            {"reprod", ":/icons/source", "АЧХ воспроизводящего тракта"},
            {"result", ":/icons/result", "Результаты"},
            {"impact_config", ":/icons/config", {}},
            {"impact_result", ":/icons/result", {}},
            {"p307_control", ":/icons/p307", "Управление P307"},
            {"comparison_config", ":/icons/config", {}},
            {"comparison_result", ":/icons/result", {}},
            {"plots", ":/icons/plots", "Графики"},
        };
        // Each listed dock must exist, wear its resource icon, carry its tip and start in the left
        // dock area.
        for (const toggle& t : toggles) {
            auto* dock = window->findChild<QDockWidget*>(QLatin1String(t.dock));
            // The dock name is passed as the failure message, so a failure says which row broke.
            QVERIFY2(dock, t.dock);
            QVERIFY2(same_icon(dock->toggleViewAction()->icon(), QLatin1String(t.icon)), t.dock);
            QCOMPARE(dock->toggleViewAction()->toolTip(),
                     t.tool_tip.isEmpty() ? dock->windowTitle() : t.tool_tip);
            QCOMPARE(window->dockWidgetArea(dock), Qt::LeftDockWidgetArea);
        }
        // The P307 toggle has short text while its dock keeps the longer title checked next.
        QCOMPARE(window->p307_dock()->toggleViewAction()->text(), QStringLiteral("P307"));
        QCOMPARE(window->impact_result_dock()->windowTitle(), QStringLiteral("Результаты [Удар]"));
        QCOMPARE(window->p307_dock()->windowTitle(), QStringLiteral("Управление P307"));
        QCOMPARE(window->comparison_dock()->config_dock()->windowTitle(),
                 QStringLiteral("Config [Калибровка методом сравнения]"));
        QCOMPARE(window->comparison_dock()->windowTitle(),
                 QStringLiteral("Текущие значения [Калибровка методом сравнения]"));
        QCOMPARE(window->comparison_result_dock()->windowTitle(),
                 QStringLiteral("Результат измерения [Калибровка методом сравнения]"));

        // The two drawn icons: the mode action is wider than tall, the comparison toggle is drawn too.
        QAction* mode_action = window->comparison_mode_action();
        // The mode action is a checkable toggle that switches comparison calibration on and off,
        // as the later tests use it.
        QCOMPARE(mode_action->text(), QStringLiteral("Калибровка методом сравнения"));
        QCOMPARE(mode_action->toolTip(),
                 QStringLiteral("Включить или выключить калибровку методом сравнения"));
        QVERIFY(mode_action->isCheckable());
        auto* bar = window->findChild<QToolBar*>(QStringLiteral("toolbar"));
        // The mode button's icon is as tall as the bar's icons and 32/24 as wide: with h = 24 it
        // is 32 x 24, and with h = 32 it is 43 x 32, since 42.67 rounds to 43.
        const int h = bar->iconSize().height();
        QCOMPARE(qobject_cast<QToolButton*>(bar->widgetForAction(mode_action))->iconSize(),
                 QSize(static_cast<int>(std::lround(h * 32.0 / 24.0)), h));
        QVERIFY(!mode_action->icon().isNull());
        // Drawn when asked, at the size asked: the arc right of the gear is whole at the tool bar's square
        // size, at the button's own and at twice that.
        struct asked {
            // The logical size asked of the icon, before the device pixel ratio is applied.
            QSize size;
            qreal ratio;
            // The expected image is the 32 x 24 picture scaled by this, so points given in picture
            // coordinates are multiplied by it too.
            qreal scale;  // of the picture drawn, against its own 32 x 24
        };
        // A 24 x 24 square at ratio 1 yields 24 x 18 (scale 0.75, aspect kept); 32 x 24 at ratio 1
        // yields 32 x 24; at ratio 2 it yields 64 x 48 device pixels.
        for (const asked a : {asked{QSize(24, 24), 1.0, 0.75}, asked{QSize(32, 24), 1.0, 1.0},
                              asked{QSize(32, 24), 2.0, 2.0}}) {
            // The ratio overload returns a pixmap in device pixels, so at ratio 2 the image is
            // twice the logical size.
            const QImage drawn = mode_action->icon().pixmap(a.size, a.ratio).toImage();
            QCOMPARE(drawn.size(), (QSizeF(32, 24) * a.scale).toSize());
            // At scale 0.75 the point (27, 12.2) becomes (20.25, 9.15), which toPoint rounds to
            // (20, 9); that pixel must be fairly opaque and light.
            const QColor arc_top = drawn.pixelColor((QPointF(27.0, 12.2) * a.scale).toPoint());
            QVERIFY2(arc_top.alpha() > 100 && arc_top.lightness() > 200, qPrintable(arc_top.name()));
            // Only opacity is checked at the arc's lower end.
            const QColor arc_bottom = drawn.pixelColor((QPointF(27.0, 19.8) * a.scale).toPoint());
            QVERIFY2(arc_bottom.alpha() > 100, qPrintable(arc_bottom.name()));
            QCOMPARE(drawn.pixelColor((QPointF(31.0, 16.0) * a.scale).toPoint()).alpha(), 0);  // the gap
        }
        // Twice the size is drawn anew, not the small picture blown up.
        const QImage small = mode_action->icon().pixmap(QSize(32, 24), 1.0).toImage();
        const QImage large = mode_action->icon().pixmap(QSize(32, 24), 2.0).toImage();
        // If the large picture were the small one scaled up, it would equal the result of one of
        // the two filters; being unequal to both rules that out.
        for (const Qt::TransformationMode how : {Qt::FastTransformation, Qt::SmoothTransformation}) {
            QVERIFY(large.convertToFormat(QImage::Format_ARGB32) !=
                    small.scaled(QSize(64, 48), Qt::IgnoreAspectRatio, how)
                        .convertToFormat(QImage::Format_ARGB32));
        }
        // The comparison toggle must have a drawn icon of its own, not a fallback to the
        // oscilloscope image.
        QVERIFY(!window->comparison_dock()->toggleViewAction()->icon().isNull());
        QVERIFY(
            !same_icon(window->comparison_dock()->toggleViewAction()->icon(), QStringLiteral(":/icons/osc")));

        // First start in measurement: every dock closed, only the ordinary and common toggles shown.
        QCOMPARE(visible_docks(*window), QStringList());
        // Nine toggles are shown in measurement; the impact, P307 and comparison toggles stay
        // hidden until their mode category is entered.
        QCOMPARE(visible_toggles(*window), (QStringList{"calibration", "config", "hw", "log", "osc", "plots",
                                                        "reference", "reprod", "result"}));
        // The chooser has a fixed width, which the long-name test relies on for elision.
        QCOMPARE(window->script_chooser()->width(), 230);
        QVERIFY(logged(QStringLiteral("Приложение запущено")));
        // The script engine has a plots object, and it is parented to the window, so it is
        // destroyed with the window.
        QVERIFY(window->script_engine()->plots());
        QCOMPARE(window->script_engine()->parent(), window.get());
    }

    // Whether the autoload ran or failed, the ordinary docks come up in their mode: the configuration
    // shows its title, the Run column its button and the channel columns their pickers; the Units tab
    // shows its rows.
    void docks_have_their_mode_from_the_start_data() {
        // One row without an autosave and one with an unreadable autosave, so both start paths are
        // checked for the same dock modes.
        QTest::addColumn<bool>("broken_autosave");
        QTest::newRow("first start") << false;
        QTest::newRow("failed autoload") << true;
    }
    void docks_have_their_mode_from_the_start() {
        QFETCH(bool, broken_autosave);
        // Truncated contents are written at the autosave path before the window exists, so the
        // autoload inside make_main_window meets them.
        if (broken_autosave) {
            QDir().mkpath(QFileInfo(autosave_file()).absolutePath());
            write_file(QFileInfo(autosave_file()).absolutePath(), QFileInfo(autosave_file()).fileName(),
                       QStringLiteral("<fzm-krel><broken"));
        }
        auto window = make_main_window();
        // A refused autosave is reported and moved aside.
        QCOMPARE(prompt_recorder::instance().messages().size(), broken_autosave ? 1 : 0);
        // In both rows nothing is left at the autosave path after construction.
        QVERIFY(!QFileInfo::exists(autosave_file()));
        // The window and both docks are shown and exposed, so the title bar and the delegates are
        // checked on widgets that were actually laid out.
        window->show();
        window->config_dock()->show();
        window->settings_dock()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        config::dock* dock = window->config_dock();
        QCOMPARE(dock->title_bar()->title(), QStringLiteral("Конфигурация [Измерение]"));
        config::model* model = dock->config_model();
        model->insert_record(0);
        QTableView* view = dock->view();
        // column_index gives a negative value for a column the mode lacks, so the check first
        // asserts that measurement mode has a Run column.
        const int run = model->column_index(config::model::column_kind::run);
        QVERIFY(run >= 0);
        QVERIFY(qobject_cast<config::delegate::launch*>(view->itemDelegateForColumn(run)));
        // The reference and DUT channel columns must use the source picker delegate.
        for (const auto kind : {config::model::column_kind::ref, config::model::column_kind::dut}) {
            const int column = model->column_index(kind);
            QVERIFY(column >= 0);
            QVERIFY(qobject_cast<fzm::gui::view::delegate::source*>(view->itemDelegateForColumn(column)));
        }

        settings::view::units* units = window->settings_dock()->units_view();
        QVERIFY(units->rowCount() > 0);
        QVERIFY(units->editor(QStringLiteral("generator_unit")));
        // The autosave path is cleared so this test leaves nothing for later ones to load.
        QFile::remove(autosave_file());
    }

    // The stored folder is listed at start (capital extensions too, sorted, built-ins last) and the stored
    // ordinary script is selected.
    void start_up_lists_the_stored_folder() {
        // The folder holds two scripts that differ in case and a text file that must not be
        // listed.
        const QString folder = scratch_dir(QStringLiteral("start"));
        write_file(folder, QStringLiteral("b.js"), QStringLiteral("1;"));
        const QString upper = write_file(folder, QStringLiteral("C.JS"), QStringLiteral("1;"));
        write_file(folder, QStringLiteral("notes.txt"), QStringLiteral("-"));
        // The folder and the selection are stored before the window is built, so they are what its
        // start-up reads.
        QSettings settings;
        settings.setValue(QStringLiteral("options/script/path"), folder);
        settings.setValue(QStringLiteral("options/current_script"), upper);
        auto window = make_main_window();
        QComboBox* chooser = window->script_chooser();
        QStringList texts;
        for (int i = 0; i < chooser->count(); ++i) {
            texts << chooser->itemText(i);
        }
        // C.JS comes before b.js, as in code-point order; notes.txt is dropped; the two built-in
        // methods follow the folder's scripts.
        QCOMPARE(texts, (QStringList{"C.JS", "b.js", "Удар — базовая методика",
                                     "Калибровка методом сравнения — базовая методика"}));
        // The last entry carries the built-in comparison method's path as its item data.
        QCOMPARE(chooser->itemData(3).toString(), comparison_method);
        QCOMPARE(window->current_script_path(), upper);
        // The chooser's tip is the file name and, on the next line, the full path.
        QCOMPARE(chooser->toolTip(), QStringLiteral("C.JS\n") + upper);
    }

    // A path typed into the settings' options and left without Enter is kept when the operator switches
    // to comparison mode from the tool bar, whose button takes no focus.
    void typed_option_survives_a_mode_switch() {
        auto window = make_main_window();
        window->show();
        window->settings_dock()->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        settings::view::xq* options = window->settings_dock()->options_view();
        QLineEdit* path_edit = nullptr;
        // The path editor is found in column 1 by its parameter property, without depending on the
        // row it sits in.
        for (int r = 0; r < options->rowCount(); ++r) {
            if (auto* line = qobject_cast<QLineEdit*>(options->cellWidget(r, 1));
                line && line->property("parameter").toString() == QLatin1String("export_template_path")) {
                path_edit = line;
            }
        }
        QVERIFY(path_edit);
        // template_path is static and outlives the window, so it is saved here and restored at the
        // end for later tests.
        const QString before = settings::view::xq::template_path;
        // Focus is given as a mouse click would; the typed text is never confirmed with Enter, and
        // the tool bar trigger below does not move focus away.
        path_edit->setFocus(Qt::MouseFocusReason);
        QVERIFY(path_edit->hasFocus());
        // The existing text is selected so the typed path replaces it rather than being appended.
        path_edit->selectAll();
        QTest::keyClicks(path_edit, QStringLiteral("/bench/protocol.xlsx"));
        window->findChild<QAction*>(QStringLiteral("comparison_mode_action"))->trigger();
        // Mode 4 is comparison calibration, the same number the comparison rows of refusals_data
        // use.
        QCOMPARE(int(window->settings_dock()->options_view()->mode()), 4);
        // The pending text reached template_path during the mode switch, without Enter and without
        // focus leaving the editor.
        QCOMPARE(settings::view::xq::template_path, QStringLiteral("/bench/protocol.xlsx"));
        settings::view::xq::template_path = before;
    }

    // A template path typed into the settings and left without Enter is the one the result dock's Export,
    // a title-bar button that takes no focus, works with.
    void typed_template_path_reaches_the_export() {
        auto& recorder = fzm::test::prompt_recorder::instance();
        recorder.reset();
        const QString before = settings::view::xq::template_path;
        // With the static path empty, the typed text is the whole path that Export sees.
        settings::view::xq::template_path.clear();
        auto window = make_main_window();
        window->show();
        window->settings_dock()->show();
        window->result_dock()->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* path_edit =
            qobject_cast<QLineEdit*>(window->settings_dock()->options_view()->editor("export_template_path"));
        QVERIFY(path_edit);
        path_edit->setFocus(Qt::MouseFocusReason);
        QVERIFY(path_edit->hasFocus());
        // The path points into a fresh scratch folder at a file that does not exist, so Export
        // answers with one message ending in that path.
        const QString typed = scratch_dir(QStringLiteral("template")) + QStringLiteral("/missing.xlsm");
        QTest::keyClicks(path_edit, typed);
        QToolButton* export_button = nullptr;
        // The Export button is found by its action's text, translated in the result::dock context,
        // rather than by position in the title bar.
        for (QToolButton* button : window->result_dock()->findChildren<QToolButton*>()) {
            if (button->defaultAction() &&
                button->defaultAction()->text() == QCoreApplication::translate("result::dock", "Export")) {
                export_button = button;
            }
        }
        QVERIFY(export_button && export_button->isVisible());
        // A real mouse click on a button that takes no focus, so the editor still has focus and
        // its edit is still pending when Export runs.
        QTest::mouseClick(export_button, Qt::LeftButton);
        QCOMPARE(settings::view::xq::template_path, typed);
        QCOMPARE(recorder.messages().size(), 1);
        QVERIFY2(recorder.last_text().endsWith(QStringLiteral("\n\n") + typed),
                 qPrintable(recorder.last_text()));
        settings::view::xq::template_path = before;
    }

    // The options dialog by keyboard: Tab goes down the page as it is laid out (the scripts folder at the
    // top first) and then to the buttons; Enter in the folder editor applies it and closes the dialog.
    void options_dialog_by_keyboard() {
        const QString folder = scratch_dir(QStringLiteral("keys"));
        write_file(folder, QStringLiteral("k.js"), QStringLiteral("1;"));
        auto window = make_main_window();
        window->show();
        // The options dialog is a child of the window and is found by its type.
        auto* dialog = window->findChild<fzm::gui::options::dialog*>();
        QVERIFY(dialog);
        dialog->show();
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* tab_bar = dialog->findChild<QTabBar*>();
        // Keyboard navigation starts from the tab bar, so the first Tab enters the page at its
        // top.
        tab_bar->setFocus(Qt::TabFocusReason);

        // The name of a focused widget: a button's text, else the nearest ancestor with an object
        // name not starting with "qt_" (Qt's internal widgets, such as a spin box's line edit),
        // else its class name.
        const auto name = [](QWidget* w) {
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                return b->text();
            }
            for (QWidget* p = w; p; p = p->parentWidget()) {
                if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
                    return p->objectName();
                }
            }
            return QString::fromLatin1(w->metaObject()->className());
        };
        QStringList order;
        // Seven Tab presses: four page widgets, then the dialog buttons; the comparison below
        // fails if the box has a different number of buttons.
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << name(QApplication::focusWidget());
        }
        QList<QAbstractButton*> buttons = dialog->findChild<QDialogButtonBox*>()->buttons();
        // Buttons are sorted left to right because the button box orders them by platform style,
        // and Tab is expected to follow what is on screen.
        std::sort(buttons.begin(), buttons.end(),
                  [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
        QStringList expected{"script_folder", "...", "script_time_limit", "script_memory_limit"};
        for (QAbstractButton* b : buttons) {
            expected << b->text();
        }
        QCOMPARE(order, expected);

        // Return in the folder editor must both apply the folder and close the dialog.
        auto* editor = dialog->findChild<QLineEdit*>(QStringLiteral("script_folder"));
        editor->setFocus(Qt::TabFocusReason);
        editor->clear();
        QTest::keyClicks(editor, folder);
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
        // The chooser was rebuilt from the newly applied folder.
        QCOMPARE(window->script_chooser()->itemText(0), QStringLiteral("k.js"));
    }

    // A folder typed and cancelled stays out of force: the chooser keeps the scripts of the folder in force
    // when the folder's change refreshes it, its choice runs, and the dialog opens again on that folder.
    void cancelled_scripts_folder_stays_out_of_force() {
        const QString in_force = scratch_dir(QStringLiteral("in force"));
        const QString a = write_file(in_force, QStringLiteral("a.js"), QStringLiteral("1;"));
        const QString cancelled = scratch_dir(QStringLiteral("cancelled"));
        write_file(cancelled, QStringLiteral("b.js"), QStringLiteral("2;"));
        auto window = make_main_window();
        // The in-force folder is applied and a.js is chosen before the dialog is touched.
        use_scripts_folder(*window, in_force);
        QVERIFY(choose(*window, a));
        auto* dialog = window->findChild<fzm::gui::options::dialog*>();
        dialog->show();
        auto* editor = dialog->findChild<QLineEdit*>(QStringLiteral("script_folder"));
        // A different folder is typed, then the dialog is rejected, so nothing should be applied.
        editor->setText(cancelled);
        dialog->reject();

        // Adding a file changes the in-force folder, which refreshes the chooser; QTRY_COMPARE
        // polls until c.js appears after a.js.
        write_file(in_force, QStringLiteral("c.js"), QStringLiteral("3;"));
        QTRY_COMPARE(window->script_chooser()->findText(QStringLiteral("c.js")), 1);
        // Nothing from the cancelled folder leaks into the refreshed list.
        QCOMPARE(window->script_chooser()->findText(QStringLiteral("b.js")), -1);
        QCOMPARE(window->current_script_path(), a);
        QCOMPARE(window->script_chooser()->findText(QStringLiteral("a.js")), 0);
        dialog->show();
        // Reopening shows the in-force folder, so the rejected text was thrown away, not kept in
        // the editor.
        QCOMPARE(editor->text(), in_force);
        dialog->accept();
        // Accepting now stores the in-force folder, not the cancelled one.
        QCOMPARE(QSettings().value(QStringLiteral("options/script/path")).toString(), in_force);
    }

    // Names longer than the closed chooser are shortened in their middle: two versions of one method, and
    // a chosen file gone from the folder, each look different on the tool bar.
    void closed_chooser_shows_the_ends_of_long_names() {
        const QString folder = scratch_dir(QStringLiteral("long names"));
        const QString stem = QStringLiteral("fzm_xq_23_hkr_stand_calibration_accelerometer_charge_mode_");
        const QString v1 = write_file(folder, stem + QStringLiteral("v1.js"), QStringLiteral("1;"));
        const QString v2 = write_file(folder, stem + QStringLiteral("v2.js"), QStringLiteral("2;"));
        auto window = make_main_window();
        use_scripts_folder(*window, folder);
        QComboBox* chooser = window->script_chooser();
        // Precondition: the shared stem alone is wider than the chooser, so every name here must
        // be shortened.
        QVERIFY(chooser->fontMetrics().horizontalAdvance(stem) > chooser->width());
        QVERIFY(choose(*window, v1));
        // The two names differ only near their ends; different grabs show that the shortening
        // keeps the end of the name, where a cut at the right end would make both look the same.
        const QImage first = chooser->grab().toImage();
        QVERIFY(choose(*window, v2));
        const QImage second = chooser->grab().toImage();
        QVERIFY(first != second);
        // The chosen file is removed and the folder reapplied; the selection stays, with a suffix
        // that marks it missing, and it looks different again.
        QFile::remove(v2);
        use_scripts_folder(*window, folder);
        QCOMPARE(chooser->currentText(), stem + QStringLiteral("v2.js — нет в папке скриптов"));
        QVERIFY(chooser->grab().toImage() != second);
    }

    // 0 -> 1 -> 2 -> 3 -> 0 -> 3 -> 4 -> back: docks, toggles, script objects and the script per category.
    void mode_categories() {
        const QString folder = scratch_dir(QStringLiteral("categories"));
        const QString a = write_file(folder, QStringLiteral("a.js"), QStringLiteral("1;"));
        const QString b = write_file(folder, QStringLiteral("b.js"), QStringLiteral("2;"));
        auto window = make_main_window();
        use_scripts_folder(*window, folder);
        QVERIFY(choose(*window, b));
        // The options view sets the mode: 0 measurement, 1 calibration, 2 verification, 3 impact,
        // 4 comparison calibration.
        settings::view::xq* xq = options(*window);

        xq->set_mode(1);
        // Verification can only come from loaded options, as a workspace would set it.
        load_options(*window, {{QStringLiteral("mode"), QStringLiteral("2")}});  // verification
        // Calibration and verification share a category, so the switch neither shows docks nor
        // changes the script.
        QCOMPARE(visible_docks(*window), QStringList());  // no category change: nothing shown
        QCOMPARE(window->current_script_path(), b);
        // The ordinary configuration follows the verification mode.
        QCOMPARE(window->config_dock()->config_model()->mode(), 2);

        // Entering impact stores the ordinary script under current_script and selects the built-in
        // impact method, since none was chosen for this category yet.
        xq->set_mode(3);
        QCOMPARE(QSettings().value("options/current_script").toString(), b);
        QCOMPARE(window->current_script_path(), impact_method);
        QCOMPARE(visible_docks(*window), (QStringList{"impact_config", "impact_result"}));
        QCOMPARE(visible_toggles(*window),
                 (QStringList{"calibration", "hw", "impact_config", "impact_result", "log", "osc",
                              "p307_control", "plots", "reference", "reprod"}));
        // The window's config and result properties now point at the impact dock's models.
        QCOMPARE(window->property("config").value<QObject*>(), window->impact_config_dock()->config_model());
        QCOMPARE(window->property("result").value<QObject*>(), window->impact_result_dock()->result_model());
        QCOMPARE(window->config_dock()->config_model()->mode(), 2);  // the ordinary table keeps its mode

        // a.js is chosen in impact and the P307 dock shown, to check what is stored and hidden on
        // leaving.
        QVERIFY(choose(*window, a));
        window->p307_dock()->show();
        xq->set_mode(0);
        // Leaving impact stores its script under its own key and brings back b.js; the P307 dock
        // is no longer among the visible ones.
        QCOMPARE(QSettings().value("options/current_impact_script").toString(), a);
        QCOMPARE(window->current_script_path(), b);
        QCOMPARE(visible_docks(*window), (QStringList{"config", "result"}));
        QCOMPARE(window->property("config").value<QObject*>(), window->config_dock()->config_model());

        xq->set_mode(3);
        QCOMPARE(window->current_script_path(), a);  // remembered for the category
        // Calibration is the last ordinary mode before comparison, so the toggle's way back leads
        // to it.
        xq->set_mode(1);

        // The comparison toggle: into comparison, then back to the last ordinary mode, never to impact.
        window->comparison_mode_action()->trigger();
        QCOMPARE(xq->mode(), settings::view::xq::comparisonCalibration);
        QVERIFY(window->comparison_mode_action()->isChecked());
        QCOMPARE(window->current_script_path(), comparison_method);
        QCOMPARE(visible_docks(*window),
                 (QStringList{"comparison_config", "comparison_current", "comparison_result"}));
        QCOMPARE(window->property("config").value<QObject*>(), window->comparison_dock());
        QCOMPARE(window->property("result").value<QObject*>(),
                 window->comparison_result_dock()->result_model());
        // A script chosen in comparison must be stored under its own key when the toggle leads out
        // of the mode.
        QVERIFY(choose(*window, a));
        window->comparison_mode_action()->trigger();
        QCOMPARE(xq->mode(), settings::view::xq::calibration);
        QVERIFY(!window->comparison_mode_action()->isChecked());
        QCOMPARE(QSettings().value("options/current_comparison_script").toString(), a);
        QCOMPARE(window->current_script_path(), b);
        QCOMPARE(visible_docks(*window), (QStringList{"config", "result"}));

        // Leaving and coming back keeps the comparison script remembered by the window.
        QSettings().remove("options/current_comparison_script");
        window->comparison_mode_action()->trigger();
        QCOMPARE(window->current_script_path(), a);
        window->comparison_mode_action()->trigger();
        QCOMPARE(xq->mode(), settings::view::xq::calibration);

        // Verification, which only a workspace sets, cannot be chosen as a mode: the toggle stays on
        // comparison and shows it.
        load_options(*window, {{QStringLiteral("mode"), QStringLiteral("2")}});
        window->comparison_mode_action()->trigger();
        window->comparison_mode_action()->trigger();
        QCOMPARE(xq->mode(), settings::view::xq::comparisonCalibration);
        QVERIFY(window->comparison_mode_action()->isChecked());
        xq->set_mode(0);

        // At shutdown the script of the current category is stored.
        QVERIFY(choose(*window, impact_method));
        window.reset();
        QCOMPARE(QSettings().value("options/current_script").toString(), impact_method);
    }

    // While a script runs the window is locked; at its end everything comes back and the list is rebuilt.
    void lock_and_unlock() {
        const QString folder = scratch_dir(QStringLiteral("lock"));
        // The script sets a one-minute timer, which keeps the run going until Stop.
        const QString waiting = write_file(folder, QStringLiteral("wait.js"),
                                           QStringLiteral("fzm.set_timeout(60000, function () {});"));
        auto window = make_main_window();
        use_scripts_folder(*window, folder);
        QVERIFY(choose(*window, waiting));
        config::model* ordinary = window->config_dock()->config_model();
        config::model* impact = window->impact_config_dock()->config_model();

        // After Run, both the window and the engine report running, and the start is logged.
        window->run_action()->trigger();
        QVERIFY(window->running());
        QVERIFY(window->script_engine()->running());
        QVERIFY(logged(QStringLiteral("Скрипт запущен")));
        QVERIFY(options(*window)->locked());
        QVERIFY(!window->settings_dock()->units_view()->isEnabled());
        QVERIFY(!window->script_chooser()->isEnabled());
        QVERIFY(!window->run_action()->isEnabled());
        QVERIFY(!window->comparison_mode_action()->isEnabled());
        QVERIFY(!window->impact_config_dock()->isEnabled());
        QVERIFY(!window->impact_result_dock()->isEnabled());
        QVERIFY(!window->comparison_result_dock()->isEnabled());
        QVERIFY(window->p307_dock()->running());
        QVERIFY(ordinary->start_disabled());
        QVERIFY(impact->start_disabled());
        // What stays usable: Stop, the ordinary configuration and the comparison docks.
        QVERIFY(window->stop_action()->isEnabled());
        QVERIFY(window->config_dock()->isEnabled());
        QVERIFY(window->comparison_dock()->isEnabled());
        QVERIFY(window->comparison_dock()->config_dock()->isEnabled());

        // Nothing starts a second run, and the mode does not change.
        emit window->config_dock()->launch(true);
        window->comparison_mode_action()->trigger();
        QCOMPARE(options(*window)->mode(), settings::view::xq::measurement);
        QVERIFY(!window->comparison_mode_action()->isChecked());
        QVERIFY(prompt_recorder::instance().messages().isEmpty());

        // A script added during the run is listed once the run has ended; the selection stays.
        const QString added = write_file(folder, QStringLiteral("added.js"), QStringLiteral("1;"));
        window->stop_action()->trigger();
        // Stop alone does not end the run at once; the helper waits for the end before the
        // unlocked state is checked.
        QVERIFY(wait_for_run_end(*window));
        QVERIFY(!window->running());
        QVERIFY(logged(QStringLiteral("Скрипт остановлен")));
        QVERIFY(!options(*window)->locked());
        QVERIFY(window->settings_dock()->units_view()->isEnabled());
        QVERIFY(window->script_chooser()->isEnabled());
        QVERIFY(window->run_action()->isEnabled());
        QVERIFY(window->comparison_mode_action()->isEnabled());
        QVERIFY(window->impact_config_dock()->isEnabled());
        QVERIFY(window->impact_result_dock()->isEnabled());
        QVERIFY(window->comparison_result_dock()->isEnabled());
        QVERIFY(!window->p307_dock()->running());
        QVERIFY(!ordinary->start_disabled());
        QVERIFY(!impact->start_disabled());
        // The rebuilt list contains the added file and keeps wait.js selected.
        QVERIFY(window->script_chooser()->findData(added) >= 0);
        QCOMPARE(window->current_script_path(), waiting);

        // A removed selection stays chosen at the next rebuild, shown as missing.
        QFile::remove(waiting);
        use_scripts_folder(*window, folder);
        QCOMPARE(window->current_script_path(), waiting);
        QCOMPARE(window->script_chooser()->currentText(), QStringLiteral("wait.js — нет в папке скриптов"));
    }

    // Columns: the mode number, or "impact" for prepare_impact; the script file name or a built-in
    // path; the expected title; the expected text or its prefix; and whether each dock's start
    // buttons end up enabled.
    void refusals_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ordinary_enabled");
        QTest::addColumn<bool>("impact_enabled");

        const QString script = QStringLiteral("Скрипт");
        const QString comparison_title = QStringLiteral("Калибровка методом сравнения");
        const QString undeclared =
            QStringLiteral("Выберите методику удара с функциями impact_method и impact_statistics.");
        // A comparison method is refused in an ordinary mode by the category check, before the
        // file is read.
        QTest::newRow("measurement, comparison method")
            << "0" << comparison_method << script << comparison_only << true << true;
        QTest::newRow("calibration, impact method")
            << "1" << impact_method << script << impact_only << true << false;
        QTest::newRow("verification, impact method")
            << "2" << impact_method << script << impact_only << true << false;
        // In impact mode the category check comes first, so a comparison method gets the
        // comparison message, not an impact one.
        QTest::newRow("impact, comparison method before the impact checks")
            << "3" << comparison_method << script << comparison_only << true << true;
        // The plain mode-3 row with the built-in method reaches the empty-configuration check;
        // only the impact start buttons come back enabled.
        QTest::newRow("impact, nothing to run") << "3" << impact_method << "Запуск удара"
                                                << "В конфигурации нет строк для выполнения" << false << true;
        // For unreadable and oversized files this column is a prefix; refusals appends the
        // matching error text.
        QTest::newRow("measurement, unreadable file")
            << "0"
            << "missing.js" << script << "Не удалось прочитать выбранный скрипт: " << true << true;
        // Rows set up with prepare_impact run the script checks in impact mode, unlike the plain
        // mode-3 row above.
        QTest::newRow("impact, unreadable file")
            << "impact"
            << "missing.js" << script << "Не удалось прочитать выбранный скрипт: " << true << true;
        QTest::newRow("measurement, file far larger than a method")
            << "0"
            << "huge.js" << script << "Не удалось прочитать выбранный скрипт: " << true << true;
        // impact_statistics is only assigned to a variable, not declared as a function, so it
        // counts as not declared.
        QTest::newRow("impact, statistics only assigned")
            << "impact"
            << "assigned.js" << script << undeclared << false << true;
        QTest::newRow("impact, no method") << "impact"
                                           << "plain.js" << script << undeclared << false << true;
        // Both functions are declared, but code outside them reads fzm, so the declaration test
        // refuses it under its own title.
        QTest::newRow("impact, statistics test fails")
            << "impact"
            << "touches_fzm.js"
            << "Методика удара"
            << "Методика должна объявлять impact_statistics(values), возвращающую mean, sd и deviations. Код "
               "вне "
               "функций должен работать без обращения к оборудованию и объекту fzm."
            << false << true;
        // In comparison mode the appended error also names the file: the path, then the reason in
        // parentheses.
        QTest::newRow("comparison, unreadable file")
            << "4"
            << "missing.js" << comparison_title << "Не удалось прочитать методику сравнения: " << true
            << true;
        QTest::newRow("comparison, file far larger than a method")
            << "4"
            << "huge.js" << comparison_title << "Не удалось прочитать методику сравнения: " << true << true;
        QTest::newRow("comparison, method refused")
            << "4"
            << "plain.js" << comparison_title
            << "Методика должна содержать чистые функции comparison_calibration_method и "
               "comparison_calibration_statistics"
            << true << true;
    }

    // Every refusal shows its warning, starts nothing and enables the start buttons of the docks it names.
    void refusals() {
        QFETCH(QString, setup);
        QFETCH(QString, script);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, ordinary_enabled);
        QFETCH(bool, impact_enabled);

        // All candidate scripts are written into one folder; each row picks one of them.
        const QString folder = scratch_dir(QStringLiteral("refusals"));
        write_file(folder, QStringLiteral("missing.js"), QStringLiteral("1;"));
        write_file(folder, QStringLiteral("plain.js"), QStringLiteral("var x = 1;"));
        // One byte past the largest method read, sparse: nothing of it is read.
        QFile huge(folder + QStringLiteral("/huge.js"));
        // 16 * 1024 * 1024 + 1 is 16777217 bytes, one more than the 16777216 a read takes.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(16 * 1024 * 1024 + 1));
        huge.close();
        write_file(folder, QStringLiteral("assigned.js"),
                   QStringLiteral("function impact_method(r) { return r; }\n"
                                  "var impact_statistics = function (values) { return {}; };\n"));
        write_file(folder, QStringLiteral("touches_fzm.js"),
                   QStringLiteral(
                       "function impact_method(r) { return r; }\n"
                       "function impact_statistics (values) { return { mean: 1, sd: 0, deviations: [] }; }\n"
                       "var generator = fzm.xq.options.dac;\n"));
        auto window = make_main_window();
        // A generator is selected so writes to it can be counted after the refusal.
        use_generator(*window);
        use_scripts_folder(*window, folder);
        if (setup == QLatin1String("impact")) {
            prepare_impact(*window);
        } else {
            options(*window)->set_mode(setup.toInt());
        }
        // Paths starting with ':' are built-in resources and are used as they are; file names are
        // joined to the folder.
        const QString path =
            script.startsWith(QLatin1Char(':')) ? script : folder + QLatin1Char('/') + script;
        QVERIFY(choose(*window, path));
        // The P307 panel's hash before the run, to show which refusals come before the method's
        // identity is taken.
        const QString method_hash = window->p307_dock()->method_hash();
        // The file is removed after it was chosen, so the selection stands but reading it fails;
        // QFile's error for the same path completes the expected text.
        if (script == QLatin1String("missing.js")) {
            QFile::remove(path);
            QFile probe(path);
            QVERIFY(!probe.open(QIODevice::ReadOnly));
            text += options(*window)->mode() == settings::view::xq::comparisonCalibration
                        ? path + " (" + probe.errorString() + ")"
                        : probe.errorString();
        }
        if (script == QLatin1String("huge.js")) {
            // The size refusal is built from the same translated source text the reader uses, with
            // 16777217 and 16777216 filled in.
            const QString too_large =
                QCoreApplication::translate("fzm::input_file",
                                            "The file holds %1 bytes, more than the %2 bytes a read takes.")
                    .arg(16 * 1024 * 1024 + 1)
                    .arg(16 * 1024 * 1024);
            text += options(*window)->mode() == settings::view::xq::comparisonCalibration
                        ? path + " (" + too_large + ")"
                        : too_large;
        }
        // Start buttons are disabled first, so enabled buttons afterwards show that the refusal
        // itself enabled them.
        window->config_dock()->disable_start_buttons();
        window->impact_config_dock()->disable_start_buttons();
        // Earlier generator writes are dropped, so dac_writes below sees only what this Run did.
        vornix(*window)->clear_writes();

        window->run_action()->trigger();

        auto& prompts = prompt_recorder::instance();
        QCOMPARE(prompts.messages().size(), 1);
        QCOMPARE(prompts.last_title(), title);
        QCOMPARE(prompts.last_text(), text);
        // Each refusal must be shown as a warning.
        QCOMPARE(prompts.messages().first().kind, fzm::gui::prompt::message_kind::warning);
        QVERIFY(!window->running());
        // No script text was handed to the engine.
        QVERIFY(window->script_engine()->script_text().isEmpty());
        QVERIFY(window->run_action()->isEnabled());
        QCOMPARE(!window->config_dock()->config_model()->start_disabled(), ordinary_enabled);
        QCOMPARE(!window->impact_config_dock()->config_model()->start_disabled(), impact_enabled);
        // The generator goes off before an ordinary refusal, and is left alone in the other categories.
        const int mode = options(*window)->mode();
        // In the ordinary modes 0 to 2 exactly one write switches the generator off; impact and
        // comparison record no writes.
        QCOMPARE(dac_writes(*window), mode < 3 ? QList<bool>{false} : QList<bool>{});
        if (title == QLatin1String("Запуск удара")) {
            QCOMPARE(window->p307_dock()->status_text(), text);
        }
        if (title == QLatin1String("Калибровка методом сравнения")) {
            QCOMPARE(window->comparison_dock()->status_text(), text);
            QVERIFY(!window->comparison_dock()->running());
        }
        if (text.startsWith(QLatin1String("Выберите методику удара"))) {
            // The undeclared-function refusal comes before the panel takes the method's identity,
            // so the hash is unchanged.
            QCOMPARE(window->p307_dock()->method_hash(), method_hash);  // refused before the identity
        }
        if (title == QLatin1String("Методика удара")) {
            // Refused after the identity: the method's path and hash stay with the panel.
            QCOMPARE(window->p307_dock()->method_path(), path);
            // The hash is a 64-character string, and the impact result table has taken its
            // signature schema.
            QCOMPARE(window->p307_dock()->method_hash().size(), 64);
            QCOMPARE(
                window->impact_result_dock()->result_model()->impact_signature().value("schema").toString(),
                QStringLiteral("charge-pc/2"));
        }
    }

    // A result table of another layout refuses the impact series with its own message; the window adds none.
    void impact_series_refused_by_the_result_table() {
        auto window = make_main_window();
        prepare_impact(*window);
        result::model* results = window->impact_result_dock()->result_model();
        // The impact result table is given two unrelated columns and a row, so it no longer has
        // the layout an impact series needs.
        results->set_columns(QJsonArray{QStringLiteral("Frequency"), QStringLiteral("Level DUT")});
        results->set_values(1, QJsonArray{160, 1});
        QVERIFY(choose(*window, impact_method));
        window->impact_config_dock()->disable_start_buttons();
        window->run_action()->trigger();
        auto& prompts = prompt_recorder::instance();
        QCOMPARE(prompts.messages().size(), 1);
        // The refusal comes from the result table, under its own title; the window adds no second
        // prompt.
        QCOMPARE(prompts.last_title(), QStringLiteral("Серия ударов"));
        QVERIFY(!window->running());
        QVERIFY(window->script_engine()->script_text().isEmpty());
        QVERIFY(!window->impact_config_dock()->config_model()->start_disabled());
        // The method passed its declaration check: the panel holds its identity.
        QCOMPARE(window->p307_dock()->method_path(), impact_method);
        // The refused table keeps its existing row.
        QCOMPARE(results->rowCount(), 1);
    }
};

FZM_TEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
