#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/core/logger.h"
#include "sdk/gui/config_widget.h"
#include "sdk/gui/dock.h"
#include "sdk/gui/log_viewer.h"
#include "sdk/gui/options.h"
#include "sdk/gui/osc_widget.h"
#include "sdk/gui/plot_tabs.h"
#include "sdk/gui/prompt.h"
#include "sdk/gui/source_delegate.h"
#include "sdk/script/engine.h"
#include "sdk/script/watchdog.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QClipboard>
#include <QComboBox>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFrame>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QValueAxis>
#include <QWheelEvent>
#include <QXYSeries>
#include <QtMath>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A page that records the dialog's calls.
class recording_page final : public fzm::gui::options::page {
public:
    QStringList calls;
    void apply() override { calls << "apply"; }
    void discard() override { calls << "discard"; }
    void save(QSettings* s) override { calls << (s ? "save" : "save-null"); }
    void restore(QSettings* s) override { calls << (s ? "restore" : "restore-null"); }
};

// Plot tabs as the program subclasses them: titles of its own.
class titled_tabs final : public fzm::gui::scr::plot::tabs {
public:
    using tabs::tabs;
    int added = 0;

protected:
    void add_tab(fzm::scr::plot::chart* c) override {
        tabs::add_tab(c);
        ++added;
        setTabText(count() - 1, QStringLiteral("[") + c->name() + QStringLiteral("]"));
    }
};

// A device that counts the reads of its status, which changes at every read.
class counted_device final : public fzm::device {
public:
    counted_device() : fzm::device(QStringLiteral("counted"), QStringLiteral("Counted")) {}
    QString id() const override { return QStringLiteral("C-1"); }
    QString device_type() const override { return QStringLiteral("counted"); }
    bool is_running() const override { return true; }
    QJsonObject status() const override {
        ++reads;
        return {{"01_reads", QJsonObject{{"value", reads}}}};
    }
    bool set(const QString&, const QVariant&) override { return false; }
    mutable int reads = 0;
};

// A device whose status the test writes; its ticking members change at every read, as a controller's
// uptime does, so that every refresh replaces lines from the first of them to the last. They shorten
// at every read: a column at a line's end is past the end of its replacement.
class written_device final : public fzm::device {
public:
    written_device() : fzm::device(QStringLiteral("written"), QStringLiteral("Written")) {}
    QString id() const override { return QStringLiteral("W-1"); }
    QString device_type() const override { return QStringLiteral("written"); }
    bool is_running() const override { return true; }
    QJsonObject status() const override {
        QJsonObject shown = members;
        ++reads;
        for (const QString& key : ticking) {
            shown[key] = QString(std::max(1, 24 - reads), QLatin1Char('#'));
        }
        return shown;
    }
    bool set(const QString&, const QVariant&) override { return false; }
    QJsonObject members;
    QStringList ticking;
    mutable int reads = 0;
};

}  // namespace

class tst_widgets : public QObject {
    Q_OBJECT

private:
    fzm::data_model model_;
    QList<fzm::analog_data*> channels_;

private slots:
    void initTestCase() {
        model_.build_default_bench();
        channels_ = model_.channels();
        QVERIFY(channels_.size() >= 3);
    }

    void dock_title_places_buttons_and_pins() {
        QMainWindow window;
        auto* d = new fzm::gui::dock(&window);
        window.addDockWidget(Qt::LeftDockWidgetArea, d);
        d->set_title(QStringLiteral("Осциллограф"));
        QCOMPARE(d->windowTitle(), QStringLiteral("Осциллограф"));
        QCOMPARE(d->title_bar()->title(), QStringLiteral("Осциллограф"));
        QAction a(QStringLiteral("a")), b(QStringLiteral("b")), c(QStringLiteral("c"));
        QToolButton* ba = d->title_bar()->insert_button(4, &a);
        QToolButton* bb = d->title_bar()->insert_button(5, &b);
        auto* wc = new QToolButton;
        d->title_bar()->insert_widget(4, wc);  // stands left of the earlier ones
        auto* layout = qobject_cast<QHBoxLayout*>(d->title_bar()->layout());
        QVERIFY(layout->indexOf(wc) < layout->indexOf(ba));
        QVERIFY(layout->indexOf(ba) < layout->indexOf(bb));
        QCOMPARE(ba->defaultAction(), &a);
        a.setEnabled(false);
        QVERIFY(!ba->isEnabled());              // the button follows its action
        d->title_bar()->insert_button(99, &c);  // clamped before the fixed buttons
        QVERIFY(layout->indexOf(d->title_bar()->findChild<QToolButton*>("dock_pin_button")) >
                layout->indexOf(bb));

        d->pin(true);
        QVERIFY(d->pinned());
        QVERIFY(!d->features().testFlag(QDockWidget::DockWidgetFloatable));
        QCOMPARE(d->allowedAreas(), Qt::DockWidgetAreas(Qt::LeftDockWidgetArea));
        d->pin(false);
        QVERIFY(d->features().testFlag(QDockWidget::DockWidgetFloatable));
        QCOMPARE(d->allowedAreas(), Qt::DockWidgetAreas(Qt::AllDockWidgetAreas));
    }

    // The pin, float and close buttons show their pictures whether the dock is shown by itself or only
    // along with its window.
    void title_buttons_have_icons_when_shown_data() {
        QTest::addColumn<bool>("by_itself");
        QTest::newRow("with its window") << false;
        QTest::newRow("by itself") << true;
    }
    void title_buttons_have_icons_when_shown() {
        QFETCH(bool, by_itself);
        QMainWindow window;
        auto* d = new fzm::gui::dock(&window);
        window.addDockWidget(Qt::LeftDockWidgetArea, d);
        d->pin(false);
        if (by_itself) {
            d->close();
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (by_itself) {
            d->show();
        }
        QVERIFY(d->isVisible());
        for (const char* name : {"dock_pin_button", "dock_float_button", "dock_close_button"}) {
            auto* b = d->title_bar()->findChild<QToolButton*>(QLatin1String(name));
            QVERIFY2(b->isVisible() && !b->icon().isNull(), name);
        }
    }

    // A hidden action leaves no button on screen, whether it was hidden before or after the insertion.
    void title_buttons_follow_their_actions_visibility() {
        QMainWindow window;
        auto* d = new fzm::gui::dock(&window);
        window.addDockWidget(Qt::LeftDockWidgetArea, d);
        QAction hidden_first(QStringLiteral("hidden first")), shown(QStringLiteral("shown"));
        hidden_first.setVisible(false);
        QToolButton* a = d->title_bar()->insert_button(4, &hidden_first);
        QToolButton* b = d->title_bar()->insert_button(4, &shown);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!a->isVisible());
        QVERIFY(b->isVisible());

        shown.setVisible(false);
        hidden_first.setVisible(true);
        QVERIFY(a->isVisible());
        QVERIFY(!b->isVisible());
        // A button off screen cannot be clicked, so the action cannot be triggered from the title bar.
        QSignalSpy triggered(&shown, &QAction::triggered);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(triggered.count(), 0);
    }

    void options_dialog_drives_its_pages() {
        fzm::gui::options::dialog dialog;
        QVERIFY(dialog.isModal());
        QSignalSpy applied(&dialog, &fzm::gui::options::dialog::applied);
        auto* page = new recording_page;
        dialog.add_options_widget(QStringLiteral("Script"), page);
        QCOMPARE(page->calls, QStringList{"restore"});  // restored when added
        dialog.apply();
        QCOMPARE(page->calls, (QStringList{"restore", "apply", "save"}));
        QCOMPARE(applied.count(), 1);
        dialog.reject();
        QCOMPARE(page->calls.last(), QStringLiteral("discard"));
        dialog.accept();
        QCOMPARE(applied.count(), 2);
    }

    void script_page_holds_stored_limits_to_its_range_data() {
        QTest::addColumn<QVariant>("stored_time");
        QTest::addColumn<QVariant>("stored_memory");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("memory");
        const int default_time = fzm::scr::watchdog::default_time_limit_ms / 1000;
        const int default_memory =
            static_cast<int>(fzm::scr::watchdog::default_memory_limit_bytes / (1024 * 1024));
        QTest::newRow("inside") << QVariant(30) << QVariant(512) << 30 << 512;
        QTest::newRow("at the top") << QVariant(3600) << QVariant(1024 * 1024) << 3600 << 1024 * 1024;
        QTest::newRow("above") << QVariant(99999) << QVariant(2000000) << 3600 << 1024 * 1024;
        QTest::newRow("negative") << QVariant(-5) << QVariant(-1) << 0 << 0;
        QTest::newRow("no number") << QVariant(QStringLiteral("abc")) << QVariant(QStringLiteral("x"))
                                   << default_time << default_memory;
    }

    // A limit stored out of range (an edited settings file) is held to what the page can show: the limit
    // in force is always the one on screen.
    void script_page_holds_stored_limits_to_its_range() {
        QFETCH(QVariant, stored_time);
        QFETCH(QVariant, stored_memory);
        QFETCH(int, time);
        QFETCH(int, memory);
        QSettings settings;
        settings.setValue(QStringLiteral("options/script/time_limit_s"), stored_time);
        settings.setValue(QStringLiteral("options/script/memory_limit_mb"), stored_memory);
        fzm::gui::options::scr::widget page;
        page.restore(&settings);
        settings.remove(QStringLiteral("options/script"));
        QCOMPARE(page.time_limit_s(), time);
        QCOMPARE(page.memory_limit_mb(), memory);
        QCOMPARE(page.findChild<QSpinBox*>(QStringLiteral("script_time_limit"))->value(), time);
        QCOMPARE(page.findChild<QSpinBox*>(QStringLiteral("script_memory_limit"))->value(), memory);
    }

    void units_page_edits_the_unit_list() {
        fzm::test::prompt_recorder::instance().reset();
        const QStringList before = fzm::analog_data::units;
        QSettings settings;
        settings.remove(QStringLiteral("sdk/units"));
        fzm::gui::options::units::widget page;
        auto* list = page.findChild<QListWidget*>("units_list");
        QCOMPARE(page.shown(), before);
        list->item(0)->setText(QStringLiteral("  km "));
        list->addItem(QStringLiteral("km"));  // a repeat goes
        list->addItem(QStringLiteral(" "));   // so does a second empty name
        page.apply();
        QCOMPARE(fzm::analog_data::units.first(), QStringLiteral("km"));
        QCOMPARE(fzm::analog_data::units.size(), before.size());
        page.save(&settings);
        QVERIFY(fzm::test::prompt_recorder::instance().messages().isEmpty());
        // Refused, and said so: an empty list keeps the current one.
        list->clear();
        page.apply();
        QCOMPARE(fzm::analog_data::units.size(), before.size());
        QCOMPARE(page.shown().size(), before.size());
        QCOMPARE(fzm::test::prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(fzm::test::prompt_recorder::instance().last_title(), QStringLiteral("Единицы измерения"));
        // So is a list left with only the empty name: no channel could be given a unit.
        list->clear();
        list->addItem(QStringLiteral(" "));
        page.apply();
        QCOMPARE(fzm::analog_data::units.size(), before.size());
        QCOMPARE(fzm::test::prompt_recorder::instance().messages().size(), 2);
        // Restore brings the saved list back.
        fzm::analog_data::units = before;
        page.restore(&settings);
        QCOMPARE(fzm::analog_data::units.first(), QStringLiteral("km"));
        fzm::analog_data::units = before;
        page.discard();
        QCOMPARE(page.shown(), before);
    }

    void hardware_page_offers_its_parts_and_round_trips() {
        fzm::gui::config::widget page(&model_, QStringLiteral("/nonexistent"), nullptr);
        auto* view = page.findChild<QTreeView*>("view");
        QVERIFY(view && view->model() == &model_);
        auto* frame = page.findChild<QFrame*>("p307Controls");
        QVERIFY(frame && frame->layout());
        QVERIFY(frame->findChild<QPushButton*>("p307StopButton"));

        QDomDocument doc;
        QDomElement hw = doc.createElement(QStringLiteral("hardware"));
        doc.appendChild(hw);
        page.save(hw);
        QVERIFY(hw.hasChildNodes() || hw.hasAttributes());
        QVERIFY(page.load(hw));
        QVERIFY(page.load(QDomElement()));  // no element: nothing changes
        QCOMPARE(model_.channels().size(), channels_.size());
    }

    // The tree is laid out when the page is first shown, not while it is hidden: the operator still
    // finds every device open, after a start, a shown page's load and a hidden page's load alike.
    void hardware_tree_is_open_when_shown() {
        fzm::data_model bench;
        fzm::gui::config::widget page(&bench, QStringLiteral("/nonexistent"), nullptr);
        auto* view = page.findChild<QTreeView*>("view");
        QVERIFY(view);
        const auto all_open = [&bench, view] {
            int parents = 0;
            for (int r = 0; r < bench.rowCount(); ++r) {
                const QModelIndex device = bench.index(r, 0);
                if (bench.rowCount(device) > 0) {
                    ++parents;
                    if (!view->isExpanded(device)) {
                        return false;
                    }
                }
            }
            return parents > 0;
        };
        QDomDocument doc;
        QDomElement hw = doc.createElement(QStringLiteral("hardware"));
        doc.appendChild(hw);
        page.save(hw);

        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(all_open());

        view->collapseAll();
        QVERIFY(page.load(hw));
        QVERIFY(all_open());

        view->collapseAll();
        page.hide();
        QVERIFY(page.load(hw));
        page.show();
        QVERIFY(all_open());
    }

    // The status pane follows the selected device as its status changes (a run switches the generator
    // on, Stop switches it off), and reads nothing while the page is hidden.
    void hardware_status_follows_the_selected_device() {
        fzm::data_model bench;
        fzm::gui::config::widget page(&bench, QStringLiteral("/nonexistent"), nullptr);
        auto* view = page.findChild<QTreeView*>("view");
        auto* pane = page.findChild<QPlainTextEdit*>("status");
        auto* refresh = page.findChild<QTimer*>("status_refresh");
        QVERIFY(view && pane && refresh);
        fzm::device* generator = nullptr;
        for (int r = 0; r < bench.rowCount() && !generator; ++r) {
            auto* device = qobject_cast<fzm::device*>(bench.node(bench.index(r, 0)));
            if (device && device->status().contains(QStringLiteral("11_dac"))) {
                generator = device;
                view->setCurrentIndex(bench.index(r, 0));
            }
        }
        QVERIFY(generator);
        const auto shown_on = [pane] {
            const QJsonObject status = QJsonDocument::fromJson(pane->toPlainText().toUtf8()).object();
            return status.value(QStringLiteral("11_dac")).toObject().value(QStringLiteral("value"));
        };
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(shown_on(), QJsonValue(false));
        QVERIFY(generator->set(QStringLiteral("dac"), true));
        QTRY_COMPARE(shown_on(), QJsonValue(true));

        page.hide();
        QVERIFY(!refresh->isActive());
        QVERIFY(generator->set(QStringLiteral("dac"), false));
        page.show();
        QCOMPARE(shown_on(), QJsonValue(false));
        QVERIFY(refresh->isActive());
    }

    void hardware_status_keeps_the_place_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("changing");
        QTest::addColumn<bool>("away");
        QTest::addColumn<bool>("dragged");
        QTest::addColumn<bool>("commanded");
        QTest::newRow("a steady value") << "errors" << false << false << false << false;
        QTest::newRow("a changing value") << "status_uptime_ms" << true << false << false << false;
        QTest::newRow("a changing value, scrolled away from it")
            << "status_uptime_ms" << true << true << false << false;
        QTest::newRow("a changing value, the scroll bar held")
            << "status_uptime_ms" << true << false << true << false;
        // The first command adds the controller's "last_command" block above these values.
        QTest::newRow("a steady value, a command's lines added above it")
            << "punch_id" << false << false << false << true;
        QTest::newRow("a changing value, a command's lines added above it")
            << "status_uptime_ms" << true << false << false << true;
    }

    // The controller's status changes at every read, and its refreshes leave the operator where they
    // were: the scroll bar, even one being dragged, and a few selected characters of a value, which copy.
    // A command from the controls adds lines above the selection, which moves down with its text, while
    // the pane shows the same lines.
    void hardware_status_keeps_the_place() {
        QFETCH(QString, key);
        QFETCH(bool, changing);
        QFETCH(bool, away);
        QFETCH(bool, dragged);
        QFETCH(bool, commanded);
        fzm::data_model bench;
        fzm::gui::config::widget page(&bench, QStringLiteral("/nonexistent"), nullptr);
        auto* view = page.findChild<QTreeView*>("view");
        auto* pane = page.findChild<QPlainTextEdit*>("status");
        QVERIFY(view && pane);
        for (int r = 0; r < bench.rowCount(); ++r) {
            auto* device = qobject_cast<fzm::device*>(bench.node(bench.index(r, 0)));
            if (device && device->device_type() == QLatin1String("P307")) {
                view->setCurrentIndex(bench.index(r, 0));
            }
        }
        QVERIFY(view->currentIndex().isValid());
        page.resize(500, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        // The value's line lies below the pane's first screen: selecting there scrolls the pane down.
        const QString prefix = QLatin1Char('"') + key + QStringLiteral("\": ");
        QTextBlock line = pane->document()->firstBlock();
        while (line.isValid() && !line.text().trimmed().startsWith(prefix)) {
            line = line.next();
        }
        QVERIFY(line.isValid());
        const int line_number = line.blockNumber();
        const QString shown = line.text();
        const int from = static_cast<int>(line.text().indexOf(prefix) + prefix.size());
        const int to = std::min(from + 3, static_cast<int>(line.text().size()));
        QTextCursor selection(line);
        selection.setPosition(line.position() + from);
        selection.setPosition(line.position() + to, QTextCursor::KeepAnchor);
        pane->setTextCursor(selection);
        QScrollBar* bar = pane->verticalScrollBar();
        if (away) {
            // Halfway back up: the selection is off the pane, and stays where the operator left it.
            bar->setValue(bar->value() / 2);
            QVERIFY(!pane->viewport()->rect().intersects(pane->cursorRect(selection)));
        }
        bar->setSliderDown(dragged);
        const int place = bar->value();
        QVERIFY(place > 0);

        // The lines the command adds, and where: old lines from there on move down by as many.
        int added_at = 0;
        int added = 0;
        if (commanded) {
            const int lines_before = pane->document()->blockCount();
            QVERIFY(!pane->toPlainText().contains(QStringLiteral("\"last_command\"")));
            auto* stop = page.findChild<QPushButton*>("p307StopButton");
            QVERIFY(stop);
            QTest::mouseClick(stop, Qt::LeftButton);
            QTRY_VERIFY(pane->toPlainText().contains(QStringLiteral("\"last_command\"")));
            added_at = pane->document()->find(QStringLiteral("\"last_command\"")).blockNumber();
            added = pane->document()->blockCount() - lines_before;
            QVERIFY(added > 1);
            QVERIFY(added_at < line_number);
        }
        const auto moved = [&](int old_line) { return old_line < added_at ? old_line : old_line + added; };

        QSignalSpy refreshes(pane->document(), &QTextDocument::contentsChange);
        QTRY_VERIFY(refreshes.count() >= 3);
        QCOMPARE(bar->value(), moved(place));
        const QTextCursor kept = pane->textCursor();
        QCOMPARE(kept.block().blockNumber(), moved(line_number));
        QVERIFY(kept.block().text().trimmed().startsWith(prefix));
        QCOMPARE(kept.block().text() != shown, changing);
        QCOMPARE(kept.selectionStart() - kept.block().position(), from);
        QCOMPARE(kept.selectionEnd() - kept.block().position(), to);
        pane->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), kept.selectedText());
        if (!changing) {
            QCOMPARE(QGuiApplication::clipboard()->text(), shown.mid(from, to - from));
        }
        bar->setSliderDown(false);
    }

    void hardware_status_keeps_the_place_as_lines_come_and_go_data() {
        QTest::addColumn<QString>("block");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // The status ticks at "b_tick" and "d_tick": the lines between them change at every read. The
        // pane shows "c10" at its top, and the selection runs from "c20" to the end of the "d_tick" line.
        QTest::newRow("lines added above the changed part") << "a20x" << 0 << 7;
        QTest::newRow("lines added inside the changed part") << "c15x" << 0 << 7;
        QTest::newRow("lines added inside, above the top line") << "c05x" << 0 << 7;
        QTest::newRow("lines added below the changed part") << "e10x" << 0 << 7;
        QTest::newRow("lines removed above the changed part") << "a20x" << 7 << 0;
        QTest::newRow("lines removed inside the changed part") << "c15x" << 7 << 0;
        QTest::newRow("lines removed inside, above the top line") << "c05x" << 7 << 0;
        QTest::newRow("lines removed below the changed part") << "e10x" << 7 << 0;
        QTest::newRow("changed lines grown to another length") << "c15x" << 2 << 7;
        QTest::newRow("changed lines shrunk to another length") << "c15x" << 7 << 2;
    }

    // Lines come and go above, inside and below the part of a status that changes at every read, and
    // the operator keeps the same text at the top of the pane and in the selection: its end on a
    // changing line stays on that line, at the same column. The refreshes leave nothing to undo.
    void hardware_status_keeps_the_place_as_lines_come_and_go() {
        QFETCH(QString, block);
        QFETCH(int, before);
        QFETCH(int, after);
        fzm::data_model bench;
        auto* device = new written_device;
        bench.add_device(device);
        for (const char* group : {"a", "c", "e"}) {
            for (int i = 1; i <= 30; ++i) {
                const QString key =
                    QStringLiteral("%1%2").arg(QLatin1String(group)).arg(i, 2, 10, QLatin1Char('0'));
                device->members[key] = QStringLiteral("steady ") + key;
            }
        }
        device->ticking = QStringList{QStringLiteral("b_tick"), QStringLiteral("d_tick")};
        // The block is an object of `members` members, each saying which side of the change it is on:
        // between two lengths, every line of it changes.
        const auto with_block = [&device, &block](int members, const QString& side) {
            QJsonObject written = device->members;
            written.remove(block);
            if (members > 0) {
                QJsonObject value;
                for (int i = 1; i <= members; ++i) {
                    value[QStringLiteral("m%1").arg(i)] = side;
                }
                written[block] = value;
            }
            return written;
        };
        device->members = with_block(before, QStringLiteral("before"));
        const QJsonObject changed = with_block(after, QStringLiteral("after"));

        fzm::gui::config::widget page(&bench, QStringLiteral("/nonexistent"), nullptr);
        auto* view = page.findChild<QTreeView*>("view");
        auto* pane = page.findChild<QPlainTextEdit*>("status");
        QVERIFY(view && pane);
        view->setCurrentIndex(bench.index(device));
        page.resize(500, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTextDocument* document = pane->document();
        const auto line_of = [document](const QString& key) {
            return document->find(QLatin1Char('"') + key + QStringLiteral("\":")).block();
        };
        QVERIFY(line_of(QStringLiteral("c20")).isValid() && line_of(QStringLiteral("d_tick")).isValid());

        const QTextBlock anchor_line = line_of(QStringLiteral("c20"));
        const QString anchor_text = anchor_line.text();
        const int anchor_column = static_cast<int>(anchor_text.indexOf(QStringLiteral("steady")));
        const QTextBlock cursor_line = line_of(QStringLiteral("d_tick"));
        const int cursor_column = static_cast<int>(cursor_line.text().size());
        QTextCursor selection(document);
        selection.setPosition(anchor_line.position() + anchor_column);
        selection.setPosition(cursor_line.position() + cursor_column, QTextCursor::KeepAnchor);
        pane->setTextCursor(selection);
        QScrollBar* bar = pane->verticalScrollBar();
        bar->setValue(line_of(QStringLiteral("c10")).blockNumber());
        const auto top_line = [pane] { return pane->cursorForPosition(QPoint(1, 1)).block(); };
        QCOMPARE(top_line().text(), line_of(QStringLiteral("c10")).text());

        device->members = changed;
        const QJsonValue block_after = changed.value(block);
        QTRY_COMPARE(QJsonDocument::fromJson(pane->toPlainText().toUtf8()).object().value(block),
                     block_after);

        QCOMPARE(top_line().text(), line_of(QStringLiteral("c10")).text());
        QCOMPARE(bar->value(), line_of(QStringLiteral("c10")).blockNumber());
        const QTextCursor kept = pane->textCursor();
        const QTextBlock kept_anchor = document->findBlock(kept.anchor());
        QCOMPARE(kept_anchor.text(), anchor_text);
        QCOMPARE(kept.anchor() - kept_anchor.position(), anchor_column);
        const QTextBlock kept_cursor = document->findBlock(kept.position());
        QCOMPARE(kept_cursor.blockNumber(), line_of(QStringLiteral("d_tick")).blockNumber());
        QCOMPARE(kept.position() - kept_cursor.position(),
                 std::min(cursor_column, static_cast<int>(kept_cursor.text().size())));

        QVERIFY(!document->isUndoAvailable());
        QCOMPARE(document->availableUndoSteps(), 0);
    }

    // The shown page reads the selected device's status at its refresh pace, not at every turn of the
    // event loop: three reads take at least one pause between refreshes.
    void hardware_status_is_read_at_the_refresh_pace() {
        fzm::data_model bench;
        auto* device = new counted_device;
        bench.add_device(device);
        fzm::gui::config::widget page(&bench, QStringLiteral("/nonexistent"), nullptr);
        auto* view = page.findChild<QTreeView*>("view");
        QVERIFY(view);
        view->setCurrentIndex(bench.index(device));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QElapsedTimer clock;
        clock.start();
        const int before = device->reads;
        QTRY_VERIFY(device->reads >= before + 3);
        QVERIFY2(clock.elapsed() >= fzm::gui::config::widget::status_refresh_ms,
                 qPrintable(QStringLiteral("three reads in %1 ms").arg(clock.elapsed())));
    }

    void empty_model_is_filled_from_the_bench() {
        fzm::data_model empty;
        fzm::gui::config::widget page(&empty, QStringLiteral("/nonexistent"), nullptr);
        QVERIFY(empty.rowCount() > 0);
    }

    void channel_picker_round_trips_the_role() {
        const int role = Qt::UserRole + 3;
        QStandardItemModel table(1, 1);
        const QModelIndex index = table.index(0, 0);
        table.setData(index, QVariant::fromValue<qulonglong>(fzm::data_model::address_of(channels_.at(1))),
                      role);
        fzm::gui::view::delegate::source delegate(&model_, role);
        QWidget parent;
        QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), index);
        auto* combo = qobject_cast<QComboBox*>(editor);
        QVERIFY(combo);
        delegate.setEditorData(editor, index);
        QCOMPARE(combo->currentText(), channels_.at(1)->full_name());
        combo->setCurrentIndex(combo->findText(channels_.at(2)->full_name()));
        delegate.setModelData(editor, &table, index);
        QCOMPARE(table.data(index, role).toULongLong(), fzm::data_model::address_of(channels_.at(2)));
        QCOMPARE(table.data(index, Qt::UserRole + 2), QVariant());  // other roles untouched
        combo->setCurrentIndex(0);
        delegate.setModelData(editor, &table, index);
        QCOMPARE(table.data(index, role).toULongLong(), 0ULL);
        // An address that names no channel shows as none.
        table.setData(index, QVariant::fromValue<qulonglong>(12345), role);
        delegate.setEditorData(editor, index);
        QCOMPARE(combo->currentIndex(), 0);
    }

    // The picker of the current cell stays open; a wheel turn over it scrolls the table and keeps the
    // channel.
    void wheel_over_an_open_picker_scrolls_the_table() {
        const int role = Qt::UserRole + 3;
        QStandardItemModel table(60, 1);
        const QModelIndex index = table.index(0, 0);
        const qulonglong chosen = fzm::data_model::address_of(channels_.at(1));
        table.setData(index, QVariant::fromValue<qulonglong>(chosen), role);
        fzm::gui::view::delegate::source delegate(&model_, role);
        QTableView view;
        view.setModel(&table);
        view.setItemDelegate(&delegate);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.openPersistentEditor(index);
        auto* combo = qobject_cast<QComboBox*>(view.indexWidget(index));
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), channels_.at(1)->full_name());

        const QPointF at = combo->rect().center();
        QWheelEvent turn(at, combo->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &turn);
        QCOMPARE(combo->currentText(), channels_.at(1)->full_name());
        QCOMPARE(table.data(index, role).toULongLong(), chosen);
        QVERIFY(view.verticalScrollBar()->value() > 0);
        view.closePersistentEditor(index);
    }

    void oscilloscope_traces_follow_channels() {
        fzm::data_model model;
        model.build_default_bench();
        const QList<fzm::analog_data*> channels = model.channels();
        fzm::gui::osc::widget osc(&model);
        QVERIFY(osc.cyclic_action() && osc.updating_action() && osc.settings_action());
        QVERIFY(osc.chart()->add(channels.at(0)));
        QVERIFY(!osc.chart()->add(channels.at(0)));
        QVERIFY(!osc.chart()->add(nullptr));
        QVERIFY(osc.chart()->add(channels.at(1)));
        QCOMPARE(osc.chart()->series().size(), 2);
        osc.chart()->refresh();

        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("osc"));
        doc.appendChild(e);
        osc.cyclic_action()->setChecked(true);
        osc.save(e);

        QVERIFY(osc.chart()->remove(channels.at(1)));
        QVERIFY(!osc.chart()->remove(channels.at(1)));
        model.remove_node(channels.at(0));  // a deleted channel takes its trace with it
        QCOMPARE(osc.chart()->channels().size(), 0);

        fzm::gui::osc::widget other(&model);
        other.load(e);
        QVERIFY(other.cyclic_action()->isChecked());
        QCOMPARE(other.chart()->channels(),
                 QList<fzm::analog_data*>{channels.at(1)});  // the gone one skipped
        other.load(QDomElement());
        QCOMPARE(other.chart()->channels().size(), 1);
    }

    void plot_tabs_follow_the_charts() {
        fzm::scr::engine engine;
        engine.plots()->add(QStringLiteral("waves"));
        titled_tabs tabs(&engine);
        tabs.show();
        QTRY_COMPARE(tabs.count(), 1);
        QCOMPARE(tabs.added, 1);  // the subclass's add_tab, also for charts made before
        QCOMPARE(tabs.tabText(0), QStringLiteral("[waves]"));
        fzm::scr::plot::chart* afc = engine.plots()->add(QStringLiteral("afc"));
        QCOMPARE(tabs.count(), 2);
        afc->add(QJsonObject{{"name", "K"}, {"x", QJsonArray{1, 2}}, {"y", QJsonArray{3, 4}}});
        afc->add(QJsonObject{{"name", "P"},
                             {"x", QJsonArray{1}},
                             {"y", QJsonArray{3}},
                             {"labels", QJsonArray{"max"}},
                             {"point", QJsonObject{{"type", 0}, {"size", 8}}}});
        auto* page = tabs.page_of(afc);
        QVERIFY(page);
        tabs.setCurrentWidget(page);  // drawn once on screen
        QTRY_COMPARE(page->chart()->series().size(), 2);
        auto* line = qobject_cast<QXYSeries*>(page->chart()->series().at(0));
        QCOMPARE(line->count(), 2);
        engine.plots()->remove(QStringLiteral("waves"));
        QCOMPARE(tabs.count(), 1);
        engine.plots()->clear();
        QCOMPARE(tabs.count(), 0);
    }

    // A chart is drawn only while its page is on screen: a run may make hundreds of charts with long
    // waveforms, and the drawing holds several copies of every point. Each page draws all its points
    // when it is shown, and lets go of them when another page is shown or the tabs are hidden.
    void plot_pages_draw_only_on_screen() {
        fzm::scr::engine engine;
        titled_tabs tabs(&engine);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        const auto wave = [](int points, double scale) {
            QJsonArray x, y;
            for (int i = 0; i < points; ++i) {
                x.append(i * 0.001);
                y.append(scale * std::sin(i * 0.01));
            }
            return QJsonObject{{"name", "REF"}, {"x", x}, {"y", y}};
        };
        fzm::scr::plot::chart* first = engine.plots()->add(QStringLiteral("first"));
        first->add(wave(150, 1.0));
        fzm::scr::plot::chart* second = engine.plots()->add(QStringLiteral("second"));
        second->add(wave(90, 2.0));
        second->add(QJsonObject{{"name", "max"},
                                {"x", QJsonArray{1.5}},
                                {"y", QJsonArray{2.0}},
                                {"labels", QJsonArray{"peak"}},
                                {"point", QJsonObject{{"type", 0}, {"size", 8}}}});
        auto* one = tabs.page_of(first);
        auto* two = tabs.page_of(second);
        QVERIFY(one && two);
        const auto points_of = [](fzm::gui::scr::plot::chart_view* page) {
            QList<qsizetype> out;
            for (QAbstractSeries* s : page->chart()->series()) {
                out.append(qobject_cast<QXYSeries*>(s)->count());
            }
            return out;
        };

        // The first tab is on screen and drawn in full; the second is only titled.
        QTRY_COMPARE(points_of(one), (QList<qsizetype>{150}));
        QVERIFY(one->drawn());
        QVERIFY(!two->drawn());
        QCOMPARE(points_of(two), QList<qsizetype>{});
        QCOMPARE(two->chart()->axes().size(), 0);
        QCOMPARE(two->chart()->title(), QStringLiteral("second"));

        // A change to a chart off screen draws nothing; it shows when its page is chosen.
        second->add(wave(10, 3.0));
        QCoreApplication::processEvents();
        QVERIFY(!two->drawn());
        tabs.setCurrentWidget(two);
        QCOMPARE(points_of(two), (QList<qsizetype>{90, 1, 10}));
        QVERIFY(two->drawn());
        QVERIFY(!one->drawn());
        QCOMPARE(points_of(one), QList<qsizetype>{});

        // On screen, a change is drawn on the next turn of the event loop.
        second->axis_at(0)->set_title(QStringLiteral("REF, pC"));
        QCOMPARE(two->chart()->axes(Qt::Vertical).size(), 1);
        QTRY_COMPARE(two->chart()->axes(Qt::Vertical).first()->titleText(), QStringLiteral("REF, pC"));

        // Hidden tabs hold no drawing; shown again, the current page is drawn as it was.
        tabs.hide();
        QVERIFY(!two->drawn());
        QCOMPARE(points_of(two), QList<qsizetype>{});
        tabs.show();
        QCOMPARE(points_of(two), (QList<qsizetype>{90, 1, 10}));
        QVERIFY(!one->drawn());
    }

    // A chart draws at most its bound of points, however many series hold however many: past its share a
    // series is drawn as the lowest and the highest point of each column, so every peak stays, and the
    // chart's points are shared among its series. The series' data stays whole.
    void plot_pages_draw_within_their_bound_data() {
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("rising");  // x rises, else it runs back and forth
        QTest::addColumn<int>("width");    // of the page; wider than the most columns a series is drawn in
        using fzm::gui::scr::plot::chart_view;
        const int whole = int(2 * chart_view::max_columns);
        const int wide = int(chart_view::max_columns + 100);
        const int shared = int(chart_view::max_drawn_points / 40);
        QTest::newRow("one series at the points' bound")
            << 1 << int(fzm::scr::plot::series::max_points) << true << wide;
        QTest::newRow("one series drawn whole") << 1 << whole << true << wide;
        QTest::newRow("one series a point past it") << 1 << whole + 1 << true << wide;
        QTest::newRow("eight long series") << 8 << 30000 << true << wide;
        QTest::newRow("forty series at the chart's bound") << 40 << shared << true << wide;
        QTest::newRow("forty series a point past it") << 40 << shared + 1 << true << wide;
        QTest::newRow("x back and forth") << 2 << 50000 << false << wide;
        QTest::newRow("a narrow page, widened") << 1 << whole << true << 600;
    }
    void plot_pages_draw_within_their_bound() {
        QFETCH(int, series);
        QFETCH(int, points);
        QFETCH(bool, rising);
        QFETCH(int, width);
        using fzm::gui::scr::plot::chart_view;
        fzm::scr::engine engine;
        titled_tabs tabs(&engine);
        tabs.resize(width, 700);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        fzm::scr::plot::chart* waves = engine.plots()->add(QStringLiteral("waves"));
        // A small wave with one peak and one trough of its own in each series.
        QList<int> peak;
        QList<int> trough;
        for (int k = 0; k < series; ++k) {
            peak.append((points / 3 + k * 7919) % points);
            trough.append((2 * points / 3 + k * 104729) % points);
            QJsonArray x;
            QJsonArray y;
            for (int i = 0; i < points; ++i) {
                x.append((rising ? i : i % 1000) * 0.001);
                y.append(i == peak.last() ? 100.0 + k : i == trough.last() ? -100.0 - k : std::sin(i * 0.01));
            }
            waves->add(QJsonObject{{"name", QString::number(k)}, {"x", x}, {"y", y}});
        }
        auto* page = tabs.page_of(waves);
        QVERIFY(page);
        QTRY_COMPARE(page->chart()->series().size(), series);
        const auto check = [&] {
            // One column a pixel of the page's width, or the most there are.
            const qsizetype columns = page->drawn_columns();
            QVERIFY(columns <= chart_view::max_columns);
            QVERIFY(columns <= std::max<qsizetype>(100, qCeil(page->width() * page->devicePixelRatioF())));
            const bool drawn_whole =
                points <= 2 * columns && qint64(series) * points <= chart_view::max_drawn_points;
            qsizetype drawn = 0;
            for (int k = 0; k < series; ++k) {
                const fzm::scr::plot::series* source = waves->get_series(k);
                QCOMPARE(source->ys().size(), points);
                QCOMPARE(source->xs().size(), points);
                const QList<QPointF> shown =
                    qobject_cast<QXYSeries*>(page->chart()->series().at(k))->points();
                QVERIFY(shown.size() <= 2 * columns);
                drawn += shown.size();
                QCOMPARE(shown.size() == points, drawn_whole);
                QVERIFY(shown.contains(QPointF(source->xs().at(peak.at(k)), 100.0 + k)));
                QVERIFY(shown.contains(QPointF(source->xs().at(trough.at(k)), -100.0 - k)));
            }
            QVERIFY2(drawn <= chart_view::max_drawn_points, qPrintable(QString::number(drawn)));
        };
        check();
        if (QTest::currentTestFailed() || width > chart_view::max_columns) {
            return;
        }
        // Wider, the page draws the series in as many columns as it has now.
        const qsizetype narrow = page->drawn_columns();
        tabs.resize(chart_view::max_columns + 100, 700);
        QTRY_VERIFY(page->drawn_columns() > narrow);
        check();
    }

    // A chart writes at most its bound of point labels over all its series: the first series' labels
    // first, and a series whose labels were not all written says so in the legend.
    void plot_pages_write_within_their_labels() {
        using fzm::gui::scr::plot::chart_view;
        fzm::scr::engine engine;
        titled_tabs tabs(&engine);
        tabs.resize(800, 600);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        const int each = int(chart_view::max_drawn_labels * 3 / 5);
        fzm::scr::plot::chart* marks = engine.plots()->add(QStringLiteral("marks"));
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
            QJsonArray x, y, labels;
            for (int i = 0; i < each; ++i) {
                x.append(i);
                y.append(i % 7);
                labels.append(name + QString::number(i));
            }
            marks->add(QJsonObject{{"name", name}, {"x", x}, {"y", y}, {"labels", labels}});
        }
        auto* page = tabs.page_of(marks);
        QVERIFY(page);
        QTRY_COMPARE(page->chart()->series().size(), 2);
        QStringList written;
        for (QGraphicsItem* item : page->chart()->childItems()) {
            if (auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
                written.append(text->text());
            }
        }
        QCOMPARE(written.size(), chart_view::max_drawn_labels);
        QVERIFY(written.contains(QStringLiteral("a%1").arg(each - 1)));
        QVERIFY(!written.contains(QStringLiteral("b%1").arg(chart_view::max_drawn_labels - each)));
        QCOMPARE(page->chart()->series().at(0)->name(), QStringLiteral("a"));
        QCOMPARE(page->chart()->series().at(1)->name(),
                 QStringLiteral("b (labels of the first %1 of %2 points shown)")
                     .arg(chart_view::max_drawn_labels - each)
                     .arg(each));
    }

    void plot_pages_draw_any_finite_values_data() {
        QTest::addColumn<QList<double>>("xs");
        QTest::addColumn<QList<double>>("ys");
        QTest::addColumn<bool>("fitted");    // the script fitted the y axis
        QTest::addColumn<bool>("labelled");  // each point has a label
        constexpr double largest = std::numeric_limits<double>::max();
        constexpr double least = std::numeric_limits<double>::denorm_min();
        QTest::newRow("an ordinary wave")
            << QList<double>{0, 0.25, 0.5, 0.75, 1} << QList<double>{0, 1, 0, -1, 0} << false << false;
        QTest::newRow("every point at the largest double")
            << QList<double>{largest, largest} << QList<double>{largest, largest} << false << false;
        QTest::newRow("x and y alternating at the largest doubles")
            << QList<double>{1.7e308, -1.7e308, 1.7e308, -1.7e308}
            << QList<double>{-1.7e308, 1.7e308, -1.7e308, 1.7e308} << false << false;
        QTest::newRow("the same, the y axis fitted")
            << QList<double>{1.7e308, -1.7e308, 1.7e308, -1.7e308}
            << QList<double>{-largest, largest, -1.7e308, 1.7e308} << true << false;
        QTest::newRow("subnormal x") << QList<double>{least, 2 * least, 3 * least} << QList<double>{1, 2, 3}
                                     << false << false;
        QTest::newRow("one subnormal x") << QList<double>{least} << QList<double>{-least} << false << false;
        QTest::newRow("ends a rounding apart")
            << QList<double>{1.0, std::nextafter(1.0, 2.0)} << QList<double>{1e20, std::nextafter(1e20, 0.0)}
            << false << false;
        QTest::newRow("tiny values") << QList<double>{1e-200, 2e-200, 4e-200}
                                     << QList<double>{-3e-15, 0, 3e-15} << false << false;
        QTest::newRow("labelled points near the largest doubles")
            << QList<double>{-1.7e308, -0.5e308, 0.5e308, 1.7e308}
            << QList<double>{1.7e308, -1.7e308, 1.2e308, -0.3e308} << false << true;
    }

    // Any finite data gets finite axes whose labels are short numbers that read the points where they are
    // drawn: Qt Charts maps a point through the span of its axes and writes labels in fixed notation with
    // decimals down to the step between ticks, so extreme ranges are scaled and narrow ones padded.
    void plot_pages_draw_any_finite_values() {
        QFETCH(QList<double>, xs);
        QFETCH(QList<double>, ys);
        QFETCH(bool, fitted);
        QFETCH(bool, labelled);
        fzm::scr::engine engine;
        titled_tabs tabs(&engine);
        tabs.resize(900, 600);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        fzm::scr::plot::chart* c = engine.plots()->add(QStringLiteral("c"));
        QJsonArray x;
        QJsonArray y;
        QStringList texts;
        for (qsizetype i = 0; i < xs.size(); ++i) {
            x.append(xs.at(i));
            y.append(ys.at(i));
            texts.append(QStringLiteral("p%1").arg(i));
        }
        QJsonObject description{
            {"name", "s"}, {"x", x}, {"y", y}, {"point", QJsonObject{{"type", 0}, {"size", 6}}}};
        if (labelled) {
            description.insert("labels", QJsonArray::fromStringList(texts));
        }
        c->add(description);
        if (fitted) {
            c->axis_at(0)->fit();
        }
        auto* page = tabs.page_of(c);
        QVERIFY(page);
        QTRY_COMPARE(page->chart()->series().size(), 1);
        auto* drawn = qobject_cast<QXYSeries*>(page->chart()->series().at(0));
        QCOMPARE(drawn->count(), xs.size());

        // The labels of each axis, in their order across it; they are laid out on a later turn.
        struct label {
            double at;  // the label's middle across the axis, in pixels
            QString text;
            double value = 0.0;
        };
        QList<label> x_labels;
        QList<label> y_labels;
        const auto take_labels = [&] {
            x_labels.clear();
            y_labels.clear();
            const QRectF area = page->chart()->plotArea();
            for (QGraphicsItem* item : page->scene()->items()) {
                auto* text = dynamic_cast<QGraphicsTextItem*>(item);
                if (!text || !text->isVisible() || text->toPlainText().isEmpty()) {
                    continue;
                }
                const QRectF box = text->sceneBoundingRect();
                const bool below = box.top() >= area.bottom() - 1 && box.bottom() < area.bottom() + 40;
                if (below) {
                    x_labels.append({box.center().x(), text->toPlainText()});
                } else if (box.right() <= area.left() + 1) {
                    y_labels.append({-box.center().y(), text->toPlainText()});
                }
            }
            return x_labels.size() + y_labels.size();
        };
        QTRY_COMPARE(take_labels(), 10);
        for (QAbstractAxis* a : page->chart()->axes()) {
            auto* axis = qobject_cast<QValueAxis*>(a);
            QVERIFY(axis);
            QVERIFY(std::isfinite(axis->min()) && std::isfinite(axis->max()) && axis->min() < axis->max());
            QCOMPARE(axis->tickCount(), 5);
        }
        // Short numbers, rising across the axis. Their values are taken in quarters: an axis padded past the
        // largest double has labels beyond it, and the span of the widest values overflows.
        for (QList<label>* labels : {&x_labels, &y_labels}) {
            QCOMPARE(labels->size(), 5);
            std::sort(labels->begin(), labels->end(),
                      [](const label& a, const label& b) { return a.at < b.at; });
            for (qsizetype i = 0; i < labels->size(); ++i) {
                label& l = (*labels)[i];
                const QStringList parts = l.text.split(QLatin1Char('e'));
                bool number = parts.size() <= 2;
                bool power = true;
                l.value = parts.first().toDouble(&number) * 0.25 *
                          (parts.size() == 2 ? std::pow(10.0, parts.last().toInt(&power)) : 1.0);
                QVERIFY2(number && power && std::isfinite(l.value) && l.text.size() <= 12,
                         qPrintable(l.text));
                QVERIFY2(i == 0 || l.value > labels->at(i - 1).value, qPrintable(l.text));
            }
        }
        // Every point is drawn in the plot where the labels read its values, within 3 % of the axis (their
        // rounding).
        const auto reads = [](const QList<label>& labels, double at, double value) {
            const label& first = labels.first();
            const label& last = labels.last();
            const double span = last.value - first.value;
            const double read = first.value + (at - first.at) / (last.at - first.at) * span;
            return std::abs(read - value * 0.25) <= 0.03 * span;
        };
        const QRectF area = page->chart()->plotArea().adjusted(-1, -1, 1, 1);
        const QList<QPointF> points = drawn->points();
        for (qsizetype i = 0; i < xs.size(); ++i) {
            const QPointF at = page->chart()->mapToPosition(points.at(i), drawn);
            QVERIFY2(area.contains(at), qPrintable(QStringLiteral("point %1").arg(i)));
            QVERIFY2(reads(x_labels, at.x(), xs.at(i)), qPrintable(QString::number(xs.at(i))));
            QVERIFY2(reads(y_labels, -at.y(), ys.at(i)), qPrintable(QString::number(ys.at(i))));
        }
        // A point's label is written beside the point, on whatever scale the axes are drawn.
        qsizetype written = 0;
        for (QGraphicsItem* item : page->chart()->childItems()) {
            auto* text = dynamic_cast<QGraphicsSimpleTextItem*>(item);
            const qsizetype i = text ? texts.indexOf(text->text()) : -1;
            if (i < 0) {
                continue;
            }
            ++written;
            const QPointF at = page->chart()->mapToPosition(points.at(i), drawn);
            QVERIFY2(text->isVisible() && QLineF(text->pos(), at).length() <= 20, qPrintable(text->text()));
        }
        QCOMPARE(written, labelled ? xs.size() : 0);
    }

    void log_viewer_shows_new_lines() {
        fzm::logger::info(QStringLiteral("test"), QStringLiteral("before the viewer"));
        fzm::gui::log_viewer viewer;
        QVERIFY(viewer.toPlainText().contains(QStringLiteral("before the viewer")));
        fzm::logger::error(QStringLiteral("osc"), QStringLiteral("after the viewer"));
        QVERIFY(viewer.toPlainText().contains(QStringLiteral("after the viewer")));
    }

    void unattended_boxes_are_answered_as_closed_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("default_button");
        QTest::addColumn<int>("answer");
        QTest::newRow("Ok") << int(QMessageBox::Ok) << int(QMessageBox::NoButton) << int(QMessageBox::Ok);
        QTest::newRow("Yes or No, Yes by default")
            << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::Yes) << int(QMessageBox::No);
        QTest::newRow("Save, Discard or Cancel")
            << int(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel) << int(QMessageBox::Save)
            << int(QMessageBox::Cancel);
        QTest::newRow("Save or Discard") << int(QMessageBox::Save | QMessageBox::Discard)
                                         << int(QMessageBox::Discard) << int(QMessageBox::Discard);
    }

    // While the program ends with nobody to answer, a box is not shown (nor handed to a handler): it is
    // logged and answered as a box closed without a choice, never with a Yes nobody gave.
    void unattended_boxes_are_answered_as_closed() {
        QFETCH(int, buttons);
        QFETCH(int, default_button);
        QFETCH(int, answer);
        fzm::test::prompt_recorder::instance().reset();
        QVERIFY(!fzm::gui::prompt::set_unattended(true));
        const auto result = fzm::gui::prompt::warning(
            nullptr, QStringLiteral("Title"), QStringLiteral("asked"), QMessageBox::StandardButtons(buttons),
            QMessageBox::StandardButton(default_button));
        QVERIFY(fzm::gui::prompt::set_unattended(false));
        QCOMPARE(int(result), answer);
        QVERIFY(fzm::test::prompt_recorder::instance().messages().isEmpty());
        QVERIFY(fzm::logger::recent_lines().last().contains(QStringLiteral("Title: asked")));
    }
};

FZM_TEST_MAIN(tst_widgets)
#include "tst_widgets.moc"
