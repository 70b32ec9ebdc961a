/*
 * Checks the validators that look over saved layouts before Qt widgets restore them:
 * header_problem for table headers, splitter_problem for splitters and window_problem for main
 * windows. Each returns an empty string when the bytes may be restored, or a message naming the
 * problem. Valid layouts come from the widgets' own saveState or from the states helpers.
 * Malformed ones either come from those helpers with one field set out of range, or are built from
 * widget bytes by overwriting or cutting them. A test only calls restoreState when the validator
 * returned no problem, so hostile bytes never reach a widget.
 */
#include "sdk/gui/saved_state.h"

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>

#include <memory>

#include "tests/support/prompt_recorder.h"
#include "tests/support/saved_states.h"
#include "tests/support/test_main.h"

namespace {

namespace states = fzm::test::states;
using fzm::gui::saved_state::header_problem;
using fzm::gui::saved_state::splitter_problem;
using fzm::gui::saved_state::window_problem;

// The one message every check expects when the bytes do not parse as the layout asked for. Cases
// whose counts can be read name those counts instead.
const QString damaged = QStringLiteral("The saved layout is damaged.");

// A table view of that many columns.
struct table {
    // Declared before the view, so it is built first and destroyed last, and the view never
    // outlives the model it shows.
    QStandardItemModel model;
    QTableView view;
    // Two rows and `columns` columns, so the horizontal header gets exactly `columns` sections.
    explicit table(int columns) : model(2, columns) { view.setModel(&model); }
    QHeaderView* header() { return view.horizontalHeader(); }
};

// A main window with a central widget, four docks and two tool bars, all named.
std::unique_ptr<QMainWindow> window() {
    auto w = std::make_unique<QMainWindow>();
    w->setCentralWidget(new QLabel(QStringLiteral("centre")));
    // The right area is listed twice, so docks 1 and 3 share it and the window saves an area
    // holding two docks.
    const Qt::DockWidgetArea areas[] = {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea,
                                        Qt::BottomDockWidgetArea, Qt::RightDockWidgetArea};
    for (int i = 0; i < 4; ++i) {
        auto* dock = new QDockWidget(QStringLiteral("Dock %1").arg(i), w.get());
        // QMainWindow::saveState records docks and tool bars by object name, and restoreState
        // matches them by it, so every one is named uniquely.
        dock->setObjectName(QStringLiteral("dock_%1").arg(i));
        dock->setWidget(new QLabel(QStringLiteral("inside %1").arg(i)));
        w->addDockWidget(areas[i], dock);
    }
    for (int i = 0; i < 2; ++i) {
        QToolBar* bar = w->addToolBar(QStringLiteral("Bar %1").arg(i));
        bar->setObjectName(QStringLiteral("bar_%1").arg(i));
        bar->addAction(QStringLiteral("Act %1").arg(i));
    }
    // The size is fixed so that two windows built here lay out alike.
    w->resize(900, 600);
    return w;
}

QDockWidget* dock(QMainWindow& w, int i) {
    // Returns null if no dock of that index exists; the tests only ask for 0 to 3.
    return w.findChild<QDockWidget*>(QStringLiteral("dock_%1").arg(i));
}

}  // namespace

// The checks of saved layouts: every layout the widgets save passes and restores; a layout whose counts
// or sizes do not hold together is named before any widget takes it.
class tst_saved_state final : public QObject {
    Q_OBJECT

private slots:
    // Arrangement 0 leaves the header as built, 1 resizes, 2 moves, hides and resizes, and 3 sorts
    // and sets stretch and resize modes. Arrangement 4 takes its state from the states helper
    // rather than from the header.
    void headers_save_what_passes_data() {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("arrangement");
        QTest::newRow("no columns") << 0 << 0;
        QTest::newRow("three columns, resized") << 3 << 1;
        QTest::newRow("five columns, moved and hidden") << 5 << 2;
        QTest::newRow("four columns, sorted and stretched") << 4 << 3;
        QTest::newRow("written field by field") << 3 << 4;
    }

    // The states a header saves pass and restore into a header of as many sections.
    void headers_save_what_passes() {
        QFETCH(int, columns);
        QFETCH(int, arrangement);
        table source(columns);
        QHeaderView* h = source.header();
        if (arrangement == 1) {
            h->resizeSection(0, 177);
            h->resizeSection(2, 33);
        } else if (arrangement == 2) {
            h->moveSection(0, 3);
            h->hideSection(1);
            h->resizeSection(4, 250);
        } else if (arrangement == 3) {
            h->setSortIndicatorShown(true);
            h->setSortIndicator(2, Qt::DescendingOrder);
            h->setStretchLastSection(true);
            h->setSectionResizeMode(1, QHeaderView::Fixed);
        }
        // The helper's default fields give a well-formed state, checked here like one the header
        // saved.
        const QByteArray state = arrangement == 4 ? states::header_state({}) : h->saveState();
        QCOMPARE(header_problem(state, columns), QString());
        table target(columns);
        QVERIFY(target.header()->restoreState(state));
        for (int c = 0; c < columns; ++c) {
            // The field-by-field state is expected to restore 100 pixels per column. Saved states
            // must reproduce the source header's sizes.
            QCOMPARE(target.header()->sectionSize(c), arrangement == 4 ? 100 : h->sectionSize(c));
            QCOMPARE(target.header()->visualIndex(c), h->visualIndex(c));
        }
    }

    // Each row resets h to its defaults and changes one field, so only that field can cause the
    // problem named.
    void hostile_headers_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<int>("sections");  // of the header it is checked for
        QTest::addColumn<QString>("problem");
        states::header h;
        // A count this large would reserve memory for 2147483647 items before reading any of them.
        // The check names it as a mismatch with the 3 sections.
        h.item_count = 0x7FFFFFFF;
        QTest::newRow("2^31-1 section items")
            << states::header_state(h) << 3 << "The saved layout has 2147483647 columns, the table 3.";
        h = {};
        h.sections_per_item = 0x7FFFFFFF;
        QTest::newRow("one item for 2^31-1 sections") << states::header_state(h) << 3 << damaged;
        h = {};
        h.visual_count = 0x7FFFFFFF;
        QTest::newRow("2^31-1 visual indices") << states::header_state(h) << 3 << damaged;
        h = {};
        // A permutation of 0 to 2 passes. The next row keeps the same h and only repeats index 0,
        // so the duplicate alone makes it damaged.
        h.visual_order = {2, 0, 1};
        QTest::newRow("columns moved") << states::header_state(h) << 3 << QString();
        h.visual_order = {0, 0, 2};
        QTest::newRow("two columns in one place") << states::header_state(h) << 3 << damaged;
        h = {};
        h.sizes = {100, 100, 100, 100};
        QTest::newRow("a column more than the table")
            << states::header_state(h) << 3 << "The saved layout has 4 columns, the table 3.";
        h = {};
        // The declared count disagrees with the three sizes written, and the declared count is the
        // one reported.
        h.declared = 2;
        QTest::newRow("another count declared")
            << states::header_state(h) << 3 << "The saved layout has 2 columns, the table 3.";
        h = {};
        h.sizes = {100, 1 << 30, 100};
        QTest::newRow("a column a billion pixels wide")
            << states::header_state(h) << 3
            << "The saved layout makes a column 1073741824 pixels wide, more than 1048575.";
        h = {};
        // The boundary pair: max_section_size itself passes, and one pixel more is refused with
        // 1048576 in the message.
        h.sizes = {100, fzm::gui::saved_state::max_section_size, 100};
        QTest::newRow("a column as wide as passes") << states::header_state(h) << 3 << QString();
        h.sizes = {100, fzm::gui::saved_state::max_section_size + 1, 100};
        QTest::newRow("a column wider than a header holds")
            << states::header_state(h) << 3
            << "The saved layout makes a column 1048576 pixels wide, more than 1048575.";
        h = {};
        // A stored total length off by one from the sum of the sizes is enough to refuse the
        // state.
        h.length_offset = 1;
        QTest::newRow("a length that is not the sum") << states::header_state(h) << 3 << damaged;
        // The widget refuses these at its first read, then reads the bytes again in another layout, where
        // a count from the trailing bytes may reserve gigabytes.
        h = {};
        // Qt::AlignVertical_Mask is the largest alignment accepted; one above it is refused.
        h.alignment = Qt::AlignVertical_Mask;
        QTest::newRow("the last alignment taken") << states::header_state(h) << 3 << QString();
        h.alignment = int(Qt::AlignVertical_Mask) + 1;
        QTest::newRow("an alignment past the mask") << states::header_state(h) << 3 << damaged;
        h = {};
        h.sizes = {};
        // Checked for a header of no sections, so the alignment is the only field left to refuse.
        h.alignment = 0x7a000000;
        QTest::newRow("no columns, an alignment of no kind") << states::header_state(h) << 0 << damaged;
        h = {};
        // Three hidden bits in one byte: 0x02 sets bit 1 and hides column 1. 0x0a also sets bit 3,
        // which lies past the three columns.
        h.hidden_bits = 3;
        h.hidden_byte = 0x02;
        QTest::newRow("a hidden column") << states::header_state(h) << 3 << QString();
        h.hidden_byte = 0x0a;
        QTest::newRow("a bit set past the columns") << states::header_state(h) << 3 << damaged;
        h = {};
        // The helper keeps only the first 20 bytes of the state.
        h.truncate = 20;
        QTest::newRow("cut short") << states::header_state(h) << 3 << damaged;
        QTest::newRow("empty") << QByteArray() << 3 << damaged;
        // Bytes a view saved with saveGeometry, not a header state, must not pass as one.
        QTest::newRow("another widget's state") << table(3).view.saveGeometry() << 3 << damaged;
    }

    // States that would make a header allocate by a count, that do not fit its sections, or that the
    // header would read in another layout are named; what passes restores.
    void hostile_headers() {
        QFETCH(QByteArray, state);
        QFETCH(int, sections);
        QFETCH(QString, problem);
        QCOMPARE(header_problem(state, sections), problem);
        if (problem.isEmpty()) {
            // Only states that pass reach restoreState, which must then accept them.
            QVERIFY(table(sections).header()->restoreState(state));
        }
    }

    // Mutation 0 keeps the saved bytes, 1 overwrites the sizes' count, 2 overwrites the first
    // size, and 3 drops the last five bytes.
    void splitters_data() {
        QTest::addColumn<int>("panes");  // of the splitter the state is restored into
        QTest::addColumn<int>("mutation");
        QTest::addColumn<QString>("problem");
        QTest::newRow("as saved") << 2 << 0 << QString();
        QTest::newRow("a pane fewer") << 1 << 0 << "The saved layout has 2 panes, the dock 1.";
        QTest::newRow("2^31-1 panes declared")
            << 2 << 1 << "The saved layout has 2147483647 panes, the dock 2.";
        QTest::newRow("a pane a billion pixels wide")
            << 2 << 2 << "The saved layout makes a pane 1073741824 pixels wide, more than 1048576.";
        QTest::newRow("cut short") << 2 << 3 << damaged;
    }

    void splitters() {
        QFETCH(int, panes);
        QFETCH(int, mutation);
        QFETCH(QString, problem);
        QSplitter source;
        source.addWidget(new QLabel(QStringLiteral("a")));
        source.addWidget(new QLabel(QStringLiteral("b")));
        source.resize(400, 200);
        // Two panes of 150 and 250 pixels give a state whose count is 2.
        source.setSizes({150, 250});
        QByteArray state = source.saveState();
        // The sizes' count stands after the marker and the version, each size after it.
        if (mutation == 1) {
            // Offset 8 is the count, after a 4-byte marker and a 4-byte version. This declares
            // 2147483647 sizes while only two follow.
            state.replace(8, 4, QByteArray("\x7f\xff\xff\xff", 4));
        } else if (mutation == 2) {
            // Offset 12 is the first size, now 1073741824 pixels.
            state.replace(12, 4, QByteArray("\x40\x00\x00\x00", 4));
        } else if (mutation == 3) {
            state.chop(5);
        }
        // The same bytes are judged against a splitter of `panes` panes, so the unchanged state
        // fails for a single pane.
        QCOMPARE(splitter_problem(state, panes), problem);
        if (problem.isEmpty()) {
            QSplitter target;
            target.addWidget(new QLabel(QStringLiteral("a")));
            target.addWidget(new QLabel(QStringLiteral("b")));
            // The target has two panes, as the passing rows require.
            QVERIFY(target.restoreState(state));
        }
    }

    // Arrangement 0 keeps the built layout, 1 tabs three docks together, 2 floats one dock and
    // hides another, 3 nests docks and moves a tool bar, and 4 floats a group of tabs.
    void windows_save_what_passes_data() {
        QTest::addColumn<int>("arrangement");
        QTest::newRow("as built") << 0;
        QTest::newRow("tabbed docks") << 1;
        QTest::newRow("a floating and a hidden dock") << 2;
        QTest::newRow("nested docks, a tool bar on the left after a break") << 3;
        QTest::newRow("a floating group of tabs") << 4;
    }

    // Every layout a main window saves passes, and restores into a window of the same docks.
    void windows_save_what_passes() {
        QFETCH(int, arrangement);
        auto w = window();
        // Shown and exposed first, so docks and tool bars have real geometry and floating docks
        // real windows before the layout is saved.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        if (arrangement == 1) {
            w->tabifyDockWidget(dock(*w, 1), dock(*w, 3));
            w->tabifyDockWidget(dock(*w, 1), dock(*w, 0));
        } else if (arrangement == 2) {
            dock(*w, 2)->setFloating(true);
            dock(*w, 2)->setGeometry(50, 60, 300, 200);
            dock(*w, 3)->hide();
        } else if (arrangement == 3) {
            w->splitDockWidget(dock(*w, 1), dock(*w, 3), Qt::Vertical);
            w->splitDockWidget(dock(*w, 3), dock(*w, 2), Qt::Horizontal);
            QToolBar* bar = w->findChild<QToolBar*>(QStringLiteral("bar_1"));
            w->addToolBarBreak(Qt::LeftToolBarArea);
            w->addToolBar(Qt::LeftToolBarArea, bar);
        } else if (arrangement == 4) {
            // With GroupedDragging, floating a tabbed dock floats its whole tab group, which saves
            // a floating group of tabs.
            w->setDockOptions(w->dockOptions() | QMainWindow::GroupedDragging);
            w->tabifyDockWidget(dock(*w, 1), dock(*w, 3));
            dock(*w, 1)->setFloating(true);
        }
        // Gives layout events queued by the rearranging a chance to run before the state is saved.
        QTest::qWait(10);
        const QByteArray state = w->saveState();
        QCOMPARE(window_problem(state), QString());
        // A fresh window with the same named docks and tool bars, never shown.
        auto target = window();
        QVERIFY(target->restoreState(state));
        // A layout saved with another version is not the window's.
        QCOMPARE(window_problem(w->saveState(7), 7), QString());
        QCOMPARE(window_problem(w->saveState(7), 0), damaged);
    }

    void hostile_windows_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("problem");
        // Any count of docks and tool bars past 256 is refused with this message, however the
        // count is spread.
        const QString too_many = QStringLiteral("The saved layout holds more than 256 docks and tool bars.");
        QTest::newRow("2^31-1 tool bar lines")
            << states::window_state_with_tool_bars(0x7FFFFFFF, 0) << too_many;
        QTest::newRow("2^31-1 tool bars in a line")
            << states::window_state_with_tool_bars(1, 0x7FFFFFFF) << too_many;
        // Three tool bars are declared in the line but none are written, so reading runs out of
        // bytes.
        QTest::newRow("tool bars declared, not there")
            << states::window_state_with_tool_bars(1, 3) << damaged;
        QTest::newRow("no tool bars") << states::window_state_with_tool_bars(0, 0) << QString();
        QTest::newRow("a dock area past the four") << states::window_state_with_docks(7, 0) << damaged;
        // The states helper nests docks to a given depth; the shallow one passes and 5000 levels
        // are refused as damaged.
        QTest::newRow("docks nested 16 deep") << states::window_state_with_docks(2, 15) << QString();
        QTest::newRow("docks nested 5000 deep") << states::window_state_with_docks(2, 5000) << damaged;
        // A stream written by hand whose declared count matches the 300 tool bar entries that
        // follow, so only the limit of 256 can refuse it.
        QByteArray many;
        {
            QDataStream out(&many, QIODevice::WriteOnly);
            // A fixed stream version, so the integers and strings are encoded the same way under
            // every Qt build.
            out.setVersion(QDataStream::Qt_5_0);
            out << qint32(0xff) << qint32(0) << quint8(0xfc) << quint32(1) << qint32(0) << quint32(300);
            for (int i = 0; i < 300; ++i) {
                out << QStringLiteral("bar") << quint8(1) << qint32(0) << qint32(-1) << quint32(0)
                    << quint32(0);
            }
        }
        QTest::newRow("300 tool bars") << many << too_many;
        // Bytes the checker does not know as a window layout.
        QTest::newRow("an unknown part") << QByteArray("\0\0\0\xff\0\0\0\0\x01", 9) << damaged;
        QTest::newRow("another version") << QByteArray("\0\0\0\xff\0\0\0\x01", 8) << damaged;
    }

    // Layouts whose counts would make the window loop for hours, allocate without bound or reach past its
    // four dock areas are named before the window takes them.
    void hostile_windows() {
        QFETCH(QByteArray, state);
        QFETCH(QString, problem);
        QCOMPARE(window_problem(state), problem);
        if (problem.isEmpty()) {
            auto w = window();
            // A layout that passes must also be accepted by a window built with the same names.
            QVERIFY(w->restoreState(state));
        }
    }
};

FZM_TEST_MAIN(tst_saved_state)
#include "tst_saved_state.moc"
