/*
 * Tests the configuration dock as the main window builds it: the default simulated bench, a
 * settings dock and a reproduction table. The tests drive the dock through its actions, its
 * table's delegates, direct model edits and signals emitted by hand. File dialogs and message
 * boxes go through the shared prompt recorder. A test queues the path the next dialog answers
 * with, then reads back the titles and texts shown, and init clears the recorder before every
 * test. File tests write scratch files built by the helpers in the anonymous namespace, open them
 * through the Open table action, and check either the rows loaded or the single refusal with the
 * earlier records and units unchanged. Translation tests install the Russian catalogue before
 * building the bench they check and remove it afterwards.
 */
#include "config/config_files.h"
#include "config/delegates.h"
#include "config/dock.h"
#include "config/model.h"
#include "sdk/core/data_model.h"
#include "sdk/core/xml_file.h"
#include "sdk/gui/source_delegate.h"
#include "settings/dock.h"
#include "settings/units_record.h"
#include "source/model.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDomDocument>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QTranslator>

#include <cmath>
#include <limits>

#include "tests/config/xlsx_sheet.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/saved_states.h"
#include "tests/support/test_main.h"

using config::column_kind;

namespace {

// The ordinary configuration dock as the main window builds it.
struct bench {
    // The simulated hardware. The settings dock, reproduction model and dock are given its
    // address, so it must outlive all three, which as a member destroyed after the destructor body
    // it does.
    fzm::data_model hw;
    settings::dock* settings = nullptr;
    source::model* reprod = nullptr;
    config::dock* dock = nullptr;

    // A negative mode leaves the dock in the mode its constructor gives it. Zero and up go to
    // set_mode as a settings::view::xq::modes value; the tests use 0, 1 and 3.
    explicit bench(int mode = -1) {
        hw.build_default_bench();
        settings = new settings::dock(&hw, nullptr);
        settings->set_settle_ms(0);
        reprod = new source::model(settings->units_view());
        // The dock gets the hardware, reproduction model and settings dock by pointer and no
        // parent, so the bench owns it and must delete it.
        dock = new config::dock(&hw, reprod, settings, nullptr);
        if (mode >= 0) {
            dock->set_mode(static_cast<settings::view::xq::modes>(mode));
        }
    }
    // Deletes in reverse order of construction. The dock goes before the reproduction model and
    // settings dock it was built on, and the reproduction model before the settings dock whose
    // units view it was given.
    ~bench() {
        delete dock;
        delete reprod;
        delete settings;
    }
    // Copying is deleted because a copy would hold the same raw pointers and delete each of them a
    // second time.
    bench(const bench&) = delete;
    bench& operator=(const bench&) = delete;

    // The model is taken from the dock on every call rather than kept, so a test always reaches
    // the dock's current model.
    config::model* model() const { return dock->config_model(); }
    // Looked up on each call: a column's index depends on the columns the current mode and
    // Advanced view give the model.
    int column(column_kind kind) const { return model()->column_index(kind); }
    // Only a delegate set for that column is returned; the call gives null when the view uses its
    // default delegate for it.
    QAbstractItemDelegate* delegate_at(int column) const {
        return dock->view()->itemDelegateForColumn(column);
    }
    // Field widget of a form row in the splitter's second pane. Row 4 is the Date row, which holds
    // a QDateEdit, so the cast gives null there and callers skip that row.
    QLineEdit* field(int row) const {
        auto* layout = dock->splitter()->widget(1)->findChild<QFormLayout*>();
        return qobject_cast<QLineEdit*>(layout->itemAt(row, QFormLayout::FieldRole)->widget());
    }

    // A press at the given offset from the centre of a cell, through the cell's own delegate.
    bool press(int row, int column, QPoint offset) {
        const QModelIndex index = model()->index(row, column);
        QStyleOptionViewItem option;
        // The delegate sees a 60 × 30 cell at (10, 20). QRect::center rounds (10 + 69) / 2 and (20
        // + 49) / 2 down to (39, 34), and the offset is added to that point.
        option.rect = QRect(10, 20, 60, 30);
        const QPointF at = option.rect.center() + offset;
        // A right-button press whose global point is mapped through the view. The delegate's
        // editorEvent result tells whether it took the press.
        QMouseEvent event(QEvent::MouseButtonPress, at, dock->view()->mapToGlobal(at.toPoint()),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        return delegate_at(column)->editorEvent(&event, model(), option, index);
    }
};

// The title shown in the dock's title bar, which the tests compare per mode and per interface
// language.
QString title_of(const config::dock* dock) {
    return dock->title_bar()->title();
}

// Ids in row order, kept as doubles so tests can compare whole lists exactly with ==.
QList<double> ids_of(const config::model* model) {
    QList<double> ids;
    for (const config::record& r : model->record_list()) {
        ids.append(r.id);
    }
    return ids;
}

// A configuration file of the program holding rows with those ids, written as the program writes ids.
QString write_config(const QString& path, const QList<double>& ids) {
    // Each id is written with 17 significant digits, enough for any double to read back as the
    // same value; the largest double becomes 1.7976931348623157e+308. Frequencies run 100, 200,
    // 300 down the rows.
    QString text = QStringLiteral("<fzm-xq-config>");
    for (int i = 0; i < ids.size(); ++i) {
        text += QStringLiteral("<record id=\"%1\" freq=\"%2\"/>")
                    .arg(QString::number(ids.at(i), 'g', 17))
                    .arg((i + 1) * 100);
    }
    text += QStringLiteral("</fzm-xq-config>");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.toUtf8());
    }
    return path;
}

// The greatest finite double. Together with -largest it marks the two ends of the id range the
// tests fill.
constexpr double largest = std::numeric_limits<double>::max();

// Searches every descendant QAction of the widget for an exact text match, so with a translator
// installed the translated text must be given; returns null when none matches.
QAction* action(QWidget* dock, const QString& text) {
    for (QAction* a : dock->findChildren<QAction*>()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

// A configuration table file of n records, of the frequency kind or the impact kind, as they are written.
QByteArray table_file(int n, bool impact) {
    // Ids run from 0 to n − 1. Frequency records get freq r + 1 plus fixed time, generator and
    // both enable flags; impact records all carry the same fixed impact values. For n = 2 of the
    // frequency kind this gives ids 0 and 1 at frequencies 1 and 2.
    QByteArray bytes = impact ? "<fzm-xq-config kind=\"impact\">" : "<fzm-xq-config>";
    for (int r = 0; r < n; ++r) {
        const QByteArray id = QByteArray::number(r);
        bytes += impact ? "<record id=\"" + id +
                              "\" spacer_mm=\"1\" pressure=\"2\" pulse_ms=\"3\" time=\"4\" repeats=\"5\" "
                              "enabled_meas=\"1\"/>"
                        : "<record id=\"" + id + "\" freq=\"" + QByteArray::number(r + 1) +
                              "\" time=\"1\" generator=\"10\" enabled_meas=\"1\" enabled_clbr=\"1\"/>";
    }
    return bytes + "</fzm-xq-config>";
}

// A workbook of 60 rows 2000 cells wide whose sheet breaks off after them: only a read that stops at
// its size gives the size as the reason.
QByteArray wide_workbook() {
    // Sixty rows of 2000 one-valued cells with no closing sheetData or worksheet tag, wrapped by
    // the xlsx helpers into a zipped workbook.
    QByteArray sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>";
    for (int r = 1; r <= 60; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">" + QByteArray("<c><v>1</v></c>").repeated(2000) +
                 "</row>";
    }
    return fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(fzm::test::xlsx::minimal_parts(sheet)));
}

}  // namespace

// The configuration dock: form, titles, delegates, relayed signals, run buttons and workspace section.
class tst_config_dock final : public QObject {
    Q_OBJECT

private slots:
    // The recorder is one instance for the whole run. Resetting it here makes each test's message
    // count start at zero.
    void init() { fzm::test::prompt_recorder::instance().reset(); }

    void layout_and_form() {
        bench b;
        QCOMPARE(b.dock->objectName(), QStringLiteral("config"));
        QCOMPARE(b.dock->widget(), b.dock->splitter());
        QCOMPARE(b.dock->splitter()->widget(0), b.dock->view());
        QVERIFY(!b.dock->view()->isHidden());
        // Built without a mode, the dock hides the Advanced view action; the titles test sees it
        // visible once a mode is set.
        QVERIFY(!b.dock->advanced_view_action()->isVisible());
        auto* layout = b.dock->splitter()->widget(1)->findChild<QFormLayout*>();
        QVERIFY(layout);
        // The form's labels in order. Row 4, Date, is the one row field() cannot return as a line
        // edit.
        const QStringList labels{"Model", "Serial number", "Meas number", "Channel",
                                 "Date",  "Comment",       "User"};
        QCOMPARE(layout->rowCount(), labels.size());
        for (int row = 0; row < labels.size(); ++row) {
            auto* label = qobject_cast<QLabel*>(layout->itemAt(row, QFormLayout::LabelRole)->widget());
            QCOMPARE(label->text(), labels.at(row));
        }
        // A new dock's date is today, in the dd.MM.yyyy form the getter returns.
        QCOMPARE(b.dock->date(), QDate::currentDate().toString("dd.MM.yyyy"));
        // Every trigger opens an editor. Later tests rely on this when setCurrentIndex alone opens
        // a cell's editor and puts focus in it.
        QCOMPARE(b.dock->view()->editTriggers(), QAbstractItemView::AllEditTriggers);
    }

    void titles_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        // Modes 0, 1 and 3, each with the title expected in English and under the Russian
        // catalogue.
        QTest::newRow("measurement") << 0 << "Config [Measurement]"
                                     << "Конфигурация [Измерение]";
        QTest::newRow("calibration") << 1 << "Config [Calibration]"
                                     << "Конфигурация [Калибровка]";
        QTest::newRow("impact") << 3 << "Config [Удар]"
                                << "Конфигурация [Удар]";
    }
    void titles() {
        QFETCH(int, mode);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        {
            bench b(mode);
            QCOMPARE(title_of(b.dock), english);
            QVERIFY(b.dock->advanced_view_action()->isVisible());
            QCOMPARE(b.model()->mode(), mode);
        }
        // The second bench is built with the catalogue installed, and the translator is removed at
        // the end so the following tests read English again.
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QCoreApplication::installTranslator(&translator);
        bench b(mode);
        QCOMPARE(title_of(b.dock), russian);
        QCOMPARE(b.dock->advanced_view_action()->text(), QStringLiteral("Расширенный вид"));
        QCoreApplication::removeTranslator(&translator);
    }

    // The date field shows the date as the interface's language writes it, whatever the system's locale;
    // the getter keeps its own form.
    void date_field_follows_the_interface_language_data() {
        QTest::addColumn<QString>("system");
        QTest::newRow("C") << QStringLiteral("C");
        QTest::newRow("en_US") << QStringLiteral("en_US");
        QTest::newRow("de_DE") << QStringLiteral("de_DE");
        QTest::newRow("ru_RU") << QStringLiteral("ru_RU");
    }
    void date_field_follows_the_interface_language() {
        QFETCH(QString, system);
        // The current default locale is kept, each row's system locale is made the default, and
        // the kept one is restored at the end.
        const QLocale before;
        QLocale::setDefault(QLocale(system));
        QTranslator russian;
        QVERIFY(russian.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QCoreApplication::installTranslator(&russian);
        {
            bench b(0);
            auto* field = b.dock->splitter()->findChild<QDateEdit*>();
            field->setDate(QDate(2026, 12, 15));
            QCOMPARE(field->text(), QStringLiteral("15.12.2026"));
            QCOMPARE(b.dock->date(), QStringLiteral("15.12.2026"));
        }
        QCoreApplication::removeTranslator(&russian);
        QLocale::setDefault(before);
    }

    void delegates_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("advanced");
        // Each mode with the Advanced view off, and modes 0 and 3 also with it on.
        QTest::newRow("measurement") << 0 << false;
        QTest::newRow("measurement, advanced") << 0 << true;
        QTest::newRow("calibration") << 1 << false;
        QTest::newRow("impact") << 3 << false;
        QTest::newRow("impact, advanced") << 3 << true;
    }
    void delegates() {
        QFETCH(int, mode);
        QFETCH(bool, advanced);
        bench b(mode);
        b.dock->advanced_view_action()->setChecked(advanced);
        QCOMPARE(b.model()->advanced_view(), advanced);
        // One free column is appended after the model's columns, so the loop also checks a column
        // that has no kind.
        b.model()->insert_column(b.model()->columnCount());
        const QList<column_kind>& kinds = b.model()->columns();
        int numbers = 0;
        for (int c = 0; c < b.model()->columnCount(); ++c) {
            QAbstractItemDelegate* d = b.delegate_at(c);
            // Indexes past columns() are free columns, which must keep the view's default
            // delegate.
            if (c >= kinds.size()) {
                QVERIFY2(!d, "a free column keeps the view's delegate");
                continue;
            }
            const column_kind kind = kinds.at(c);
            if (kind == column_kind::run) {
                QVERIFY(qobject_cast<config::delegate::launch*>(d));
            } else if (kind == column_kind::ref || kind == column_kind::dut || kind == column_kind::cal) {
                // REF, DUT and calibration columns each get a source picker, and its role must be
                // the one the expression picks: 258, 259 or 260.
                auto* picker = qobject_cast<fzm::gui::view::delegate::source*>(d);
                QVERIFY(picker);
                const int role = kind == column_kind::ref ? 258 : kind == column_kind::dut ? 259 : 260;
                QCOMPARE(picker->role(), role);
            } else if (mode == 3 && !config::model::impact_key(kind).isEmpty()) {
                // In impact mode every column with a non-empty impact key takes the number
                // delegate named impact_numbers. Every other column has none.
                QVERIFY(d);
                QCOMPARE(d->objectName(), QStringLiteral("impact_numbers"));
                ++numbers;
            } else {
                QVERIFY2(!d, qPrintable(QString::number(int(kind))));
            }
        }
        // Impact mode shows 5 number columns, and 10 with the Advanced view on.
        if (mode == 3) {
            QCOMPARE(numbers, advanced ? 10 : 5);
        }
        // One number editor, found again on every assignment.
        QCOMPARE(
            b.dock->findChildren<QStyledItemDelegate*>("impact_numbers", Qt::FindDirectChildrenOnly).size(),
            1);
    }

    void free_columns_never_keep_a_delegate_data() {
        QTest::addColumn<int>("from_mode");
        QTest::addColumn<bool>("from_advanced");
        QTest::addColumn<int>("to_mode");
        QTest::addColumn<bool>("to_advanced");
        // Each row moves from a wider set of columns to a narrower one: calibration to
        // measurement, Advanced view off, or impact advanced to plain measurement.
        QTest::newRow("calibration to measurement") << 1 << false << 0 << false;
        QTest::newRow("measurement, advanced view off") << 0 << true << 0 << false;
        QTest::newRow("impact, advanced view off") << 3 << true << 3 << false;
        QTest::newRow("impact advanced to measurement") << 3 << true << 0 << false;
    }

    // Delegates of a wider column set never reach the free columns added after a switch: on screen a
    // free cell looks like any other free cell, and a click on it does not press a Run button.
    void free_columns_never_keep_a_delegate() {
        QFETCH(int, from_mode);
        QFETCH(bool, from_advanced);
        QFETCH(int, to_mode);
        QFETCH(bool, to_advanced);
        bench b(from_mode);
        b.dock->advanced_view_action()->setChecked(from_advanced);
        b.dock->set_mode(static_cast<settings::view::xq::modes>(to_mode));
        b.dock->advanced_view_action()->setChecked(to_advanced);
        // One record gives every column a cell in row 0 to paint and click.
        b.model()->insert_record(0);
        const int fixed = b.model()->fixed_column_count();
        // Eight columns are inserted ahead of the last one each time, which keeps pushing that
        // column to the far right.
        for (int i = 0; i < 8; ++i) {
            b.model()->insert_column(b.model()->columnCount() - 1);
        }
        QTableView* view = b.dock->view();
        // Shown wide and waited on until exposed, because grabbing the viewport needs a painted
        // window.
        b.dock->resize(2400, 300);
        b.dock->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.dock));
        // The last free column lies beyond every column any set had, so it shows a plain free cell.
        const int plain = b.model()->columnCount() - 1;
        // Each cell is scrolled into view before its visualRect is grabbed, so the grabbed image
        // holds that cell's pixels.
        view->scrollTo(b.model()->index(0, plain));
        const QImage plain_cell =
            view->viewport()->grab(view->visualRect(b.model()->index(0, plain))).toImage();
        QVERIFY(!plain_cell.isNull());
        // Every column from the first free one up to the reference column must have no delegate,
        // paint exactly the reference image, and still hold no data after a left click at its
        // centre.
        for (int c = fixed; c < plain; ++c) {
            QVERIFY2(!b.delegate_at(c), qPrintable(QStringLiteral("free column %1 has a delegate").arg(c)));
            const QModelIndex cell = b.model()->index(0, c);
            view->scrollTo(cell);
            const QRect rect = view->visualRect(cell);
            QVERIFY(!rect.isEmpty());
            const QImage shown = view->viewport()->grab(rect).toImage();
            QCOMPARE(shown, plain_cell);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
            QVERIFY2(!cell.data().isValid(), qPrintable(cell.data().toString()));
        }
        b.dock->hide();
    }

    // Pressing Add record over and over with a row selected never gives two rows one id, so the
    // workspace section stays loadable.
    void add_record_presses_keep_ids_apart() {
        bench b(0);
        b.model()->insert_record(0);
        b.model()->insert_record(1);
        b.model()->insert_record(2);
        QAction* add = nullptr;
        for (QAction* a : b.dock->findChildren<QAction*>()) {
            add = a->text() == QLatin1String("Add record") ? a : add;
        }
        QVERIFY(add);
        // Row 1 stays selected through all 80 presses of the action.
        b.dock->view()->selectionModel()->select(b.model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
        for (int i = 0; i < 80; ++i) {
            add->trigger();
        }
        // Three rows plus 80 presses make 83 rows, and the set of ids must be just as large, so no
        // id repeats.
        QCOMPARE(b.model()->rowCount(), 83);
        QSet<double> ids;
        for (const config::record& r : b.model()->record_list()) {
            ids.insert(r.id);
        }
        QCOMPARE(ids.size(), 83);
        QDomDocument doc;
        QDomElement section = doc.createElement("config");
        doc.appendChild(section);
        // The saved section's table element must pass config::check_record_ids.
        b.dock->save(section);
        QVERIFY(config::check_record_ids(section.firstChildElement("table")));
    }

    // Ids at the ends of the double range: Add record gives a finite id of its own, or refuses with the
    // reason and leaves the table as it was; either way the saved table opens again.
    void add_record_at_the_ends_of_the_id_range_data() {
        QTest::addColumn<QList<double>>("ids");
        QTest::addColumn<int>("selected");  // -1: no selection, the row goes at the bottom
        QTest::addColumn<bool>("refused");
        // With -largest and largest both present, no double lies below the first id or above the
        // last. Adding at the bottom or top is refused, while a press with the last row selected
        // succeeds.
        const QList<double> both_ends{-largest, largest};
        QTest::newRow("bottom, both ends taken") << both_ends << -1 << true;
        QTest::newRow("top, both ends taken") << both_ends << 0 << true;
        QTest::newRow("between both ends") << both_ends << 1 << false;
        // Largest is the last id, yet a row added at the bottom must still get a finite, unused
        // id.
        QTest::newRow("bottom above the largest double") << QList<double>{0, largest} << -1 << false;
        QTest::newRow("top below the smallest double") << QList<double>{-largest, 0} << 0 << false;
        // std::nextafter(largest, 0.0) is the double just below largest, so no double lies between
        // these two ids.
        QTest::newRow("neighbours with nothing between, at the top")
            << QList<double>{std::nextafter(largest, 0.0), largest} << 1 << false;
        // -largest and its neighbour leave no gap between them, and largest ends the range; with
        // row 1 selected the press is refused.
        QTest::newRow("neighbours with nothing between, both ends taken")
            << QList<double>{-largest, std::nextafter(-largest, 0.0), largest} << 1 << true;
        // At 1e300, neighbouring doubles lie far more than 1 apart, so 1e300 + 1 == 1e300 and
        // -1e300 - 1 == -1e300. The new id must still differ from the existing ones.
        QTest::newRow("last + 1 rounds back") << QList<double>{1, 1e300} << -1 << false;
        QTest::newRow("first - 1 rounds back") << QList<double>{-1e300, 1} << 0 << false;
    }
    void add_record_at_the_ends_of_the_id_range() {
        QFETCH(QList<double>, ids);
        QFETCH(int, selected);
        QFETCH(bool, refused);
        // Files for this test go into a scratch folder named id_range.
        const QString folder = fzm::test::scratch_dir(QStringLiteral("id_range"));
        auto& prompts = fzm::test::prompt_recorder::instance();
        bench b(0);
        // The recorder answers the next file dialog with the written file, which the Open action
        // then loads.
        prompts.answer_file(write_config(folder + QStringLiteral("/ends.fzm-xq-config"), ids));
        b.dock->open_action()->trigger();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.last_text()));
        QVERIFY(ids_of(b.model()) == ids);  // exactly: a fuzzy compare takes neighbouring doubles as equal

        if (selected >= 0) {
            b.dock->view()->selectionModel()->select(b.model()->index(selected, 0),
                                                     QItemSelectionModel::ClearAndSelect);
        }
        // Two presses: a refusal must show two messages, and an acceptance must add two rows.
        b.dock->add_record_action()->trigger();
        b.dock->add_record_action()->trigger();
        if (refused) {
            QCOMPARE(prompts.messages().size(), 2);
            QCOMPARE(prompts.last_title(), QStringLiteral("Add record"));
            QVERIFY2(prompts.last_text().startsWith(QStringLiteral("No record was added")),
                     qPrintable(prompts.last_text()));
            QVERIFY(ids_of(b.model()) == ids);
        } else {
            QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.last_text()));
            QCOMPARE(b.model()->rowCount(), ids.size() + 2);
        }
        // Whatever happened, every id must be finite and none may repeat.
        const QList<double> now = ids_of(b.model());
        for (const double id : now) {
            QVERIFY2(std::isfinite(id), qPrintable(QString::number(id)));
        }
        QCOMPARE(QSet<double>(now.begin(), now.end()).size(), now.size());

        // Saved and opened again without a word.
        prompts.reset();
        // Messages from the add presses were reset away first, so only problems with the save and
        // reopen count here.
        const QString saved = folder + QStringLiteral("/saved.fzm-xq-config");
        prompts.answer_file(saved);
        // save_table is called by name through the meta-object system after the recorder is given
        // the path to save to.
        QMetaObject::invokeMethod(b.dock, "save_table");
        // Clearing the table means the reopen has to rebuild every row, and every id, from the
        // saved file.
        b.model()->clear();
        prompts.answer_file(saved);
        b.dock->open_action()->trigger();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.last_text()));
        QVERIFY(ids_of(b.model()) == now);
    }

    void relays_model_signals() {
        bench b(0);
        QSignalSpy launch(b.dock, &config::dock::launch);
        QSignalSpy removing(b.dock, &config::dock::removing_record);
        QSignalSpy clearing(b.dock, &config::dock::clearing);
        QSignalSpy current(b.dock, &config::dock::current_row_changed);
        b.model()->insert_record(0);
        b.model()->insert_record(1);
        // Setting the run cell to true makes the dock emit launch with true.
        QVERIFY(b.model()->setData(b.model()->index(1, b.column(column_kind::run)), true));
        QCOMPARE(launch.size(), 1);
        QCOMPARE(launch.at(0).at(0).toBool(), true);
        // Moving the view's current index relays the new row, here 1.
        b.dock->view()->setCurrentIndex(b.model()->index(1, 0));
        QCOMPARE(current.size(), 1);
        QCOMPARE(current.at(0).at(0).toInt(), 1);
        // removing_record carries a double, 0.0 for the record removed here. clearing fires once
        // when clear() is called.
        b.model()->remove_record(0);
        QCOMPARE(removing.size(), 1);
        QCOMPARE(removing.at(0).at(0).toDouble(), 0.0);
        b.model()->clear();
        QCOMPARE(clearing.size(), 1);
    }

    void refused_impact_launch_is_shown() {
        bench b(3);
        b.model()->insert_record(0);
        // The model's refusal signal is emitted directly. The dock must show its text unchanged,
        // in a warning under the impact-launch title.
        emit b.model()->launch_rejected(QStringLiteral("Строка 1 — REF: нет канала"));
        auto& prompts = fzm::test::prompt_recorder::instance();
        QCOMPARE(prompts.messages().size(), 1);
        QCOMPARE(prompts.last_title(), QStringLiteral("Запуск удара"));
        QCOMPARE(prompts.last_text(), QStringLiteral("Строка 1 — REF: нет канала"));
        QCOMPARE(prompts.messages().at(0).kind, fzm::gui::prompt::message_kind::warning);
    }

    void run_button_presses() {
        bench b(0);
        b.model()->insert_record(0);
        b.model()->insert_record(1);
        const int run = b.column(column_kind::run);
        QSignalSpy launch(b.dock, &config::dock::launch);

        // Outside the square: not taken.
        QVERIFY(!b.press(0, run, QPoint(9, 0)));
        // From the centre (39, 34), offset (9, 0) reaches x = 48 and (0, −10) reaches y = 24, both
        // outside. Offsets (−9, −9) and (8, 8) land inside, so the square spans offsets −9 to +8
        // on each axis.
        QVERIFY(!b.press(0, run, QPoint(0, -10)));
        QCOMPARE(launch.size(), 0);
        // The corners of the 18 × 18 square are inside.
        QVERIFY(b.press(0, run, QPoint(-9, -9)));
        QCOMPARE(launch.size(), 1);
        QCOMPARE(launch.last().at(0).toBool(), true);

        // While the script runs: the running row can be stopped, an idle row does nothing.
        b.dock->disable_start_buttons();
        // With starts disabled, row 0 is the running row from the press above. A press on idle row
        // 1 is taken but launches nothing, while a press on row 0 emits launch(false) to stop it.
        QVERIFY(!b.model()->index(0, run).data(config::model::start_enabled_role).toBool());
        QVERIFY(b.press(1, run, QPoint(8, 8)));
        QCOMPARE(launch.size(), 1);
        QVERIFY(b.press(0, run, QPoint(0, 0)));
        QCOMPARE(launch.size(), 2);
        QCOMPARE(launch.last().at(0).toBool(), false);

        // Enabling the buttons again sets start_enabled_role back to true.
        b.dock->enable_start_buttons();
        QVERIFY(b.model()->index(0, run).data(config::model::start_enabled_role).toBool());
    }

    void no_launch_while_a_workspace_settles() {
        bench b(0);
        b.model()->insert_record(0);
        const int run = b.column(column_kind::run);
        QSignalSpy launch(b.dock, &config::dock::launch);
        // The settings dock's loading signal is emitted by hand. While it is true, a Run press is
        // taken but emits nothing.
        emit b.settings->loading_changed(true);
        QVERIFY(b.press(0, run, QPoint(0, 0)));
        QCOMPARE(launch.size(), 0);
        // The rows' commands wait too, and say why.
        QVERIFY(!b.dock->clear_action()->isEnabled());
        // The tooltip keeps the action's own text and adds the reason on a second line.
        QCOMPARE(b.dock->clear_action()->toolTip(),
                 QStringLiteral("Clear table\nUnavailable while a workspace is being loaded."));
        // Once loading ends, the same press launches and the tooltip is the plain text again.
        emit b.settings->loading_changed(false);
        QVERIFY(b.press(0, run, QPoint(0, 0)));
        QCOMPARE(launch.size(), 1);
        QVERIFY(b.dock->clear_action()->isEnabled());
        QCOMPARE(b.dock->clear_action()->toolTip(), QStringLiteral("Clear table"));
    }

    // Every icon state paints without a widget behind it.
    void run_button_paints() {
        bench b(0);
        b.model()->insert_record(0);
        b.model()->insert_record(1);
        const int run = b.column(column_kind::run);
        // Row 0 is set running and starts are disabled, so both paint calls cover a running row
        // and an idle row with starts locked.
        QVERIFY(b.model()->setData(b.model()->index(0, run), true));
        b.dock->disable_start_buttons();
        // Painted onto a white 60 × 30 image with no widget behind it. The corner pixel must come
        // out as (248, 248, 248) instead of the white fill.
        QImage image(60, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 60, 30);
        for (int row : {0, 1}) {
            b.delegate_at(run)->paint(&painter, option, b.model()->index(row, run));
        }
        painter.end();
        QCOMPARE(image.pixelColor(0, 0), QColor(248, 248, 248));
    }

    void impact_run_button_is_locked_while_running() {
        bench b(3);
        b.model()->insert_record(0);
        const int run = b.column(column_kind::run);
        // In impact mode with starts disabled, a press on the row is taken, emits no launch and
        // shows no message.
        b.dock->disable_start_buttons();
        QSignalSpy launch(b.dock, &config::dock::launch);
        QVERIFY(b.press(0, run, QPoint(0, 0)));
        QCOMPARE(launch.size(), 0);
        QVERIFY(fzm::test::prompt_recorder::instance().messages().isEmpty());
    }

    void impact_number_editor() {
        bench b(3);
        b.model()->insert_record(0);
        const int pressure = b.column(column_kind::pressure);
        QAbstractItemDelegate* d = b.delegate_at(pressure);
        // The pressure is set from the text "0.1". The editor then shows the stored double with 17
        // significant digits, 0.10000000000000001.
        QVERIFY(b.model()->setData(b.model()->index(0, pressure), "0.1"));
        const QModelIndex index = b.model()->index(0, pressure);
        std::unique_ptr<QWidget> editor(d->createEditor(b.dock->view(), QStyleOptionViewItem(), index));
        auto* line = qobject_cast<QLineEdit*>(editor.get());
        QVERIFY(line);
        d->setEditorData(line, index);
        QCOMPARE(line->text(), QStringLiteral("0.10000000000000001"));
        // A comma decimal separator is read as a point and stores 0.25.
        line->setText("0,25");
        d->setModelData(line, b.model(), index);
        QCOMPARE(b.model()->record_at(0)->custom.value("pressure").toDouble(), 0.25);
        // Text that is not a number is kept as text under pressure in the record's custom map.
        line->setText("abc");
        d->setModelData(line, b.model(), index);
        QCOMPARE(b.model()->record_at(0)->custom.value("pressure").toString(), QStringLiteral("abc"));
    }

    // Opening a number cell's editor and leaving it without typing (as moving through the table does)
    // must not round the value to the digits the cell shows, nor move the levels derived from it.
    void leaving_an_editor_untouched_keeps_the_value_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("value");
        // Each value is one that the cell's display text does not reproduce exactly, as the check
        // further down requires.
        QTest::newRow("frequency") << int(column_kind::freq) << 12345.67;
        QTest::newRow("time") << int(column_kind::time) << 1.0 / 3.0;
        QTest::newRow("pause") << int(column_kind::pause) << 2.0 / 3.0;
        QTest::newRow("quantity") << int(column_kind::quantity) << 10.0 / 3.0;
    }

    void leaving_an_editor_untouched_keeps_the_value() {
        QFETCH(int, kind);
        QFETCH(double, value);
        bench b(0);
        // Advanced view on and a sensitivity set, so the row gets a derived generator level to
        // watch along with the edited value.
        b.model()->set_advanced_view(true);
        b.reprod->set_sensitivity(12345.67, 0.001);
        b.model()->insert_record(0);
        config::model* model = b.model();
        // Frequency 12345.67 and quantity 2 must give a positive generator. The kind under test is
        // then set to its value, which may replace one of these.
        QVERIFY(model->setData(model->index(0, b.column(column_kind::freq)), 12345.67));
        QVERIFY(model->setData(model->index(0, b.column(column_kind::quantity)), 2.0));
        const QModelIndex index = model->index(0, b.column(static_cast<column_kind>(kind)));
        model->setData(index, value);
        const config::record before = *model->record_at(0);
        QVERIFY(before.generator > 0);

        // The delegate the view uses for that cell, whether its own or the default. Its editor is
        // filled and written back with no typing in between.
        QAbstractItemDelegate* d = b.dock->view()->itemDelegateForIndex(index);
        std::unique_ptr<QWidget> editor(
            d->createEditor(b.dock->view()->viewport(), QStyleOptionViewItem(), index));
        d->setEditorData(editor.get(), index);
        d->setModelData(editor.get(), model, index);

        const config::record* after = model->record_at(0);
        // Exact comparisons: a rounding is the very fault.
        QVERIFY(after->freq == before.freq);
        QVERIFY(after->time == before.time);
        QVERIFY(after->pause == before.pause);
        QVERIFY(after->quantity == before.quantity);
        QVERIFY(after->generator == before.generator);

        // A typed value is still taken, also the very text the cell shows: the operator chose it.
        auto* line = qobject_cast<QLineEdit*>(editor.get());
        QVERIFY(line);
        // The display text must differ from the stored value. Typing exactly that text still has
        // to be taken as a new value.
        const QString shown = model->data(index, Qt::DisplayRole).toString();
        QVERIFY(shown.toDouble() != value);
        line->selectAll();
        QTest::keyClicks(line, shown);
        d->setModelData(line, model, index);
        QCOMPARE(model->data(index, Qt::EditRole).toString(), shown);
        // Only a typed frequency changes freq; for the other kinds freq stays as it was before.
        QVERIFY(model->record_at(0)->freq ==
                (kind == int(column_kind::freq) ? shown.toDouble() : before.freq));
        line->selectAll();
        // The editor's text is replaced with 12, and that is what the cell then holds.
        QTest::keyClicks(line, QStringLiteral("12"));
        d->setModelData(line, model, index);
        QCOMPARE(model->data(index, Qt::EditRole).toString(), QStringLiteral("12"));
    }

    void advanced_view_keeps_a_value_being_typed_data() {
        QTest::addColumn<bool>("advanced");
        // Each row gives the view state before the click; the click must flip it.
        QTest::newRow("switched on") << false;
        QTest::newRow("switched off") << true;
    }

    // The Advanced view button takes no focus: a frequency still being typed when it is pressed is the
    // row's frequency afterwards, not dropped with its editor as the columns are rebuilt.
    void advanced_view_keeps_a_value_being_typed() {
        QFETCH(bool, advanced);
        bench b(0);
        QAction* view_action = action(b.dock, QStringLiteral("Advanced view"));
        QVERIFY(view_action);
        view_action->setChecked(advanced);
        b.model()->insert_record(0);
        b.dock->show();
        // The window must be active so the opened editor has focus and QApplication::focusWidget
        // returns it.
        b.dock->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b.dock));
        const QModelIndex cell = b.model()->index(0, b.column(column_kind::freq));
        b.dock->view()->setCurrentIndex(cell);  // every trigger edits: the editor opens
        auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(line);
        line->selectAll();
        // 250 is typed into the editor but not committed before the click.
        QTest::keyClicks(line, QStringLiteral("250"));

        QToolButton* button = nullptr;
        // Finds the title bar's tool button whose default action is the Advanced view action; the
        // loop keeps the last match.
        for (QToolButton* b_ : b.dock->title_bar()->findChildren<QToolButton*>()) {
            button = b_->defaultAction() == view_action ? b_ : button;
        }
        QVERIFY(button);
        // The click flips the view, and the uncommitted 250 must end up as the row's frequency.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(view_action->isChecked(), !advanced);
        QCOMPARE(b.model()->record_at(0)->freq, 250.0);
    }

    void arrows_leave_a_channel_as_it_was_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("key");
        // Each mode's channel column, paired with a key that moves the current cell by a row or a
        // page.
        QTest::newRow("measurement REF, down") << 0 << int(column_kind::ref) << int(Qt::Key_Down);
        QTest::newRow("measurement DUT, up") << 0 << int(column_kind::dut) << int(Qt::Key_Up);
        QTest::newRow("calibration, page down") << 1 << int(column_kind::cal) << int(Qt::Key_PageDown);
        QTest::newRow("impact REF, page up") << 3 << int(column_kind::ref) << int(Qt::Key_PageUp);
    }

    // The channel cell's picker opens as soon as the cell is reached. The keys that move through the
    // table move on from it: a closed picker took them as the next channel in its list, so a row that the
    // operator merely passed with the arrows was measured on a neighbouring channel.
    void arrows_leave_a_channel_as_it_was() {
        QFETCH(int, mode);
        QFETCH(int, kind);
        QFETCH(int, key);
        bench b(mode);
        for (int r = 0; r < 3; ++r) {
            b.model()->insert_record(r);
        }
        // The model role for the column under test: REF, DUT or calibration channel.
        const int role = kind == int(column_kind::ref)   ? config::model::ref_channel_role
                         : kind == int(column_kind::dut) ? config::model::dut_channel_role
                                                         : config::model::cal_channel_role;
        const QList<fzm::analog_data*> channels = b.hw.channels();
        QVERIFY(channels.size() >= 3);
        const int column = b.column(static_cast<column_kind>(kind));
        QList<quint64> chosen;
        // All three rows get the same channel, channels.at(1), stored by its data-model address.
        for (int r = 0; r < 3; ++r) {
            chosen << fzm::data_model::address_of(channels.at(1));
            QVERIFY(b.model()->setData(b.model()->index(r, column), chosen.last(), role));
        }
        b.dock->resize(1400, 400);
        b.dock->show();
        b.dock->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b.dock));
        QTableView* view = b.dock->view();
        // The start row is 2 for Up and 1 for the others, so each key has a row to reach in the
        // three-row table: Up and PageUp go up, Down and PageDown go down.
        const int start = key == Qt::Key_Up ? 2 : 1;
        view->setFocus();
        view->setCurrentIndex(b.model()->index(start, column));
        // Reaching the cell opens its picker, which takes focus.
        auto* picker = qobject_cast<QComboBox*>(QApplication::focusWidget());
        QVERIFY(picker);

        // The key goes to the picker itself. Afterwards the current row must differ and every row
        // must keep its channel.
        QTest::keyClick(picker, static_cast<Qt::Key>(key));
        QCoreApplication::processEvents();
        QVERIFY(view->currentIndex().row() != start);
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(b.model()->index(r, column).data(role).toULongLong(), chosen.at(r));
        }
        // A channel is still chosen from the open list.
        auto* next = qobject_cast<QComboBox*>(QApplication::focusWidget());
        QVERIFY(next);
        const int row = view->currentIndex().row();
        // activated is emitted by hand, since setCurrentIndex alone does not emit it. The test
        // expects picker index 3 to stand for channels.at(2).
        next->setCurrentIndex(3);
        emit next->activated(3);
        QCOMPARE(b.model()->index(row, column).data(role).toULongLong(),
                 fzm::data_model::address_of(channels.at(2)));
    }

    void workspace_section_round_trip() {
        bench a(3);
        a.model()->insert_record(0);
        a.dock->advanced_view_action()->setChecked(true);
        // Form rows 0 to 3, 5 and 6 get text; row 4 is the date field and is set separately.
        const QList<int> rows{0, 1, 2, 3, 5, 6};
        // The spaces around the model name must be saved and restored as typed.
        const QStringList texts{" M-1 ", "SN 7", "12", "X", "note", "Ivanov"};
        for (int i = 0; i < rows.size(); ++i) {
            a.field(rows.at(i))->setText(texts.at(i));
        }
        a.dock->splitter()->findChild<QDateEdit*>()->setDate(QDate(2025, 3, 14));
        QCOMPARE(a.dock->date(), QStringLiteral("14.03.2025"));

        QDomDocument doc;
        QDomElement section = doc.createElement("config");
        doc.appendChild(section);
        a.dock->save(section);
        // The saved date is in ISO form while the getter gives dd.MM.yyyy. The Advanced view is
        // saved as 1, and an impact table is marked with kind impact.
        QCOMPARE(section.attribute("date"), QStringLiteral("2025-03-14"));
        QCOMPARE(section.attribute("advanced_view"), QStringLiteral("1"));
        QCOMPARE(section.attribute("model"), QStringLiteral(" M-1 "));
        QCOMPARE(section.attribute("sn"), QStringLiteral("SN 7"));
        QCOMPARE(section.attribute("mn"), QStringLiteral("12"));
        QVERIFY(!section.firstChildElement("splitter").attribute("state").isEmpty());
        QCOMPARE(section.firstChildElement("table").attribute("kind"), QStringLiteral("impact"));

        // A fresh impact bench must restore the row, the view state, all six texts and the date.
        bench b(3);
        b.dock->load(section);
        QCOMPARE(b.model()->rowCount(), 1);
        QVERIFY(b.dock->advanced_view_action()->isChecked());
        QVERIFY(b.model()->advanced_view());
        QCOMPARE((QStringList{b.dock->model_name(), b.dock->serial_number(), b.dock->meas_number(),
                              b.dock->channel(), b.dock->comment(), b.dock->user()}),
                 texts);
        QCOMPARE(b.dock->date(), QStringLiteral("14.03.2025"));

        // A bare section: Advanced view off, empty fields, today; only the integer 1 turns the view on.
        section.setAttribute("advanced_view", "true");
        for (const char* name : {"model", "sn", "mn", "channel", "comment", "user"}) {
            section.removeAttribute(name);
        }
        // Given in the getter's dd.MM.yyyy form instead of the saved ISO form, the date falls back
        // to today.
        section.setAttribute("date", "14.03.2025");
        b.dock->load(section);
        QVERIFY(!b.dock->advanced_view_action()->isChecked());
        QVERIFY(!b.model()->advanced_view());
        QVERIFY(b.dock->model_name().isEmpty() && b.dock->user().isEmpty());
        QCOMPARE(b.dock->date(), QDate::currentDate().toString("dd.MM.yyyy"));
    }

    void layouts_of_the_section_data() {
        QTest::addColumn<bool>("saved_advanced");
        QTest::addColumn<bool>("current_advanced");
        QTest::newRow("advanced into a plain view") << true << false;
        QTest::newRow("plain into an advanced view") << false << true;
    }

    // The header layout of a section is restored over the columns of the view it was saved with, so the
    // program's own layouts always fit, whatever view the dock showed before.
    void layouts_of_the_section() {
        QFETCH(bool, saved_advanced);
        QFETCH(bool, current_advanced);
        bench a(0);
        a.model()->insert_record(0);
        // The saved dock's Advanced view state and a first column width of 133 go into the
        // section.
        a.dock->advanced_view_action()->setChecked(saved_advanced);
        a.dock->view()->horizontalHeader()->resizeSection(0, 133);
        QDomDocument doc;
        QDomElement section = doc.createElement("config");
        doc.appendChild(section);
        a.dock->save(section);

        bench b(0);
        // The loading dock starts in the other view. Loading must switch it to the saved view,
        // report no view problem and restore the 133.
        b.dock->advanced_view_action()->setChecked(current_advanced);
        b.dock->load(section);
        QCOMPARE(b.dock->view_problem(), QString());
        QCOMPARE(b.dock->view()->horizontalHeader()->sectionSize(0), 133);
        QCOMPARE(b.dock->advanced_view_action()->isChecked(), saved_advanced);
    }

    void splitter_layouts_that_do_not_fit_are_left_out_data() {
        QTest::addColumn<int>("panes");  // of the splitter the layout was saved from
        QTest::addColumn<QString>("problem");
        QTest::newRow("the dock's own") << 2 << QString();
        QTest::newRow("a pane more") << 3 << "The saved layout has 3 panes, the dock 2.";
    }

    // The splitter takes a saved layout's count as it stands: one that does not fit is left out with the
    // reason, and the rest of the section loads.
    void splitter_layouts_that_do_not_fit_are_left_out() {
        QFETCH(int, panes);
        QFETCH(QString, problem);
        // A splitter with the given number of panes and a first pane of 377, whose state goes into
        // the section in base64 next to one record and a user attribute.
        QSplitter source;
        for (int i = 0; i < panes; ++i) {
            source.addWidget(new QLabel(QStringLiteral("pane")));
        }
        source.resize(600, 200);
        QList<int> sizes(panes, 100);
        sizes[0] = 377;
        source.setSizes(sizes);
        QDomDocument doc;
        QVERIFY(
            doc.setContent("<config user=\"Ivanov\"><table><record id=\"3\" freq=\"30\"/></table>"
                           "<splitter state=\"" +
                           source.saveState().toBase64() + "\"/></config>"));
        bench b(0);
        b.dock->resize(800, 400);
        // The dock's sizes are taken before loading, to check that a refused layout leaves them as
        // they were.
        b.dock->splitter()->setSizes({200, 200});
        const QList<int> before = b.dock->splitter()->sizes();
        b.dock->load(doc.documentElement());
        QCOMPARE(b.dock->view_problem(), problem);
        QCOMPARE(b.model()->rowCount(), 1);
        QCOMPARE(b.dock->user(), QStringLiteral("Ivanov"));
        // Only a refused layout has to leave the sizes unchanged; the row and the user load either
        // way.
        if (!problem.isEmpty()) {
            QCOMPARE(b.dock->splitter()->sizes(), before);
        }
    }

    void files_of_another_shape_are_refused_at_their_first_wrong_tag_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("element");
        // Each file breaks off after the first element a configuration does not have: only a read that
        // stops there names it instead of the broken XML. A large file of such rows would otherwise be
        // built whole, every row, before the table refused it.
        const QByteArray rows = table_file(3, false).mid(int(qstrlen("<fzm-xq-config>")));
        // The rows of a three-record frequency file without its opening tag. This case keeps them
        // up to the closing tag, puts them inside a table element and breaks off after them.
        QTest::newRow("configuration wrapped in a table element")
            << 0 << "<fzm-xq-config><table>" + rows.left(rows.indexOf("</fzm-xq-config>")) + "<broken"
            << "table";
        QTest::newRow("impact configuration wrapped in a table element")
            << 3 << QByteArray("<fzm-xq-config kind=\"impact\"><table><record id=\"1\"/><broken") << "table";
        // Elements nested in units or in a record field are refused the same way, and the message
        // names the inner tag.
        QTest::newRow("units holding an element")
            << 0 << QByteArray("<fzm-xq-config><record id=\"1\"/><units><x/><broken") << "x";
        QTest::newRow("a field holding an element")
            << 1 << QByteArray("<fzm-xq-config><column text=\"c\"/><record id=\"1\"><field><v/><broken")
            << "v";
    }

    // A configuration file of another shape is refused at its first such tag, before the rows behind it
    // are read or built, and the configuration and its units stay.
    void files_of_another_shape_are_refused_at_their_first_wrong_tag() {
        QFETCH(int, mode);
        QFETCH(QByteArray, content);
        QFETCH(QString, element);
        bench b(mode);
        b.model()->insert_record(0);
        // Units and records are taken before the open so they can be compared after the refusal.
        const QJsonObject units = b.settings->units_view()->snapshot();
        const QJsonArray before = b.model()->records();
        auto& recorder = fzm::test::prompt_recorder::instance();
        const QString path = fzm::test::scratch_dir(QStringLiteral("shape")) + "/wrapped.fzm-xq-config";
        QVERIFY(fzm::test::xlsx::write_bytes(path, content));
        recorder.answer_file(path);
        action(b.dock, "Open table")->trigger();
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.last_title(), QStringLiteral("Loading table"));
        QCOMPARE(recorder.last_text(),
                 "The table holds an element <" + element +
                     "> (line 1) that a table does not have. Current data has been preserved.");
        QCOMPARE(b.model()->records(), before);
        QCOMPARE(b.settings->units_view()->snapshot(), units);
    }

    // The operator reads that refusal in the program's language.
    void shape_refusal_reads_in_russian() {
        const QString path = fzm::test::scratch_dir(QStringLiteral("shape_ru")) + "/wrapped.fzm-xq-config";
        QVERIFY(fzm::test::xlsx::write_bytes(
            path, "<fzm-xq-config>\n<table><record id=\"1\"/></table></fzm-xq-config>"));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QCoreApplication::installTranslator(&translator);
        bench b(0);
        auto& recorder = fzm::test::prompt_recorder::instance();
        recorder.answer_file(path);
        // With the catalogue installed, the action is found by its Russian text.
        action(b.dock, QStringLiteral("Открыть таблицу"))->trigger();
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.last_text(),
                 QStringLiteral("Таблица содержит элемент <table> (строка 2), которого в "
                                "таблице быть не может. Текущие данные сохранены."));
    }

    void every_view_saves_what_opens_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("refusal");  // of the first open; empty when it loads
        // The most rows a configuration holds, 11111 of the frequency kind and 10000 of the impact kind,
        // and 8000, more than the 100000 cells of the widest view allow, however many columns a mode or
        // the Advanced view shows.
        QTest::newRow("measurement, xml, the most rows") << 0 << 11111 << "fzm-xq-config" << QString();
        QTest::newRow("measurement, xlsx") << 0 << 8000 << "xlsx" << QString();
        QTest::newRow("calibration, xml") << 1 << 8000 << "fzm-xq-config" << QString();
        QTest::newRow("impact, xml, the most rows") << 3 << 10000 << "fzm-xq-config" << QString();
        QTest::newRow("impact, xlsx") << 3 << 8000 << "xlsx" << QString();
        // 11111 × 9 = 99999 cells fits the 100000 limit and 11112 × 9 = 100008 does not. In impact
        // mode 10000 × 10 = 100000 fits and 10001 × 10 = 100010 does not.
        QTest::newRow("measurement, one record more") << 0 << 11112 << "fzm-xq-config"
                                                      << "The table has at least 11112 rows and 9 columns, "
                                                         "more than the 100000 cells a table can hold.";
        QTest::newRow("impact, one record more") << 3 << 10001 << "fzm-xq-config"
                                                 << "The table has at least 10001 rows and 10 columns, more "
                                                    "than the 100000 cells a table can hold.";
    }

    // A configuration that opens in one view is saved in another, in either form, and opens again: Save
    // and Open count its cells alike, whichever columns the mode or the Advanced view shows.
    void every_view_saves_what_opens() {
        QFETCH(int, mode);
        QFETCH(int, rows);
        QFETCH(QString, suffix);
        QFETCH(QString, refusal);
        bench b(mode);
        auto& recorder = fzm::test::prompt_recorder::instance();
        const QString dir = fzm::test::scratch_dir(QStringLiteral("views"));
        const QString source = dir + "/source.fzm-xq-config";
        // The source file is of the impact kind only in mode 3.
        QVERIFY(fzm::test::xlsx::write_bytes(source, table_file(rows, mode == 3)));
        recorder.answer_file(source);
        action(b.dock, "Open table")->trigger();
        // An oversized source is refused with the count it reached, and the empty table stays
        // empty.
        if (!refusal.isEmpty()) {
            QCOMPARE(recorder.messages().size(), 1);
            QVERIFY2(recorder.last_text().startsWith(refusal), qPrintable(recorder.last_text()));
            QCOMPARE(b.model()->rowCount(), 0);
            return;
        }
        QVERIFY2(recorder.messages().isEmpty(), qPrintable(recorder.last_text()));
        QCOMPARE(b.model()->rowCount(), rows);
        // The Advanced view is switched on after loading, so the save runs under other columns
        // than the open did.
        b.dock->advanced_view_action()->setChecked(true);
        QVERIFY(b.model()->advanced_view());

        const QString path = dir + "/saved." + suffix;
        recorder.answer_file(path);
        action(b.dock, "Save table")->trigger();
        QVERIFY2(recorder.messages().isEmpty(), qPrintable(recorder.last_text()));
        b.model()->clear();
        recorder.answer_file(path);
        action(b.dock, "Open table")->trigger();
        QVERIFY2(recorder.messages().isEmpty(), qPrintable(recorder.last_text()));
        QCOMPARE(b.model()->rowCount(), rows);
    }

    void oversized_files_are_refused_as_they_are_read_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // Each file breaks off after the rows that cross the limit: only a read that stops there gives
        // the size as the reason.
        QByteArray frequency = table_file(20000, false);
        // With the closing tag cut off, the XML breaks right after the 20000th record.
        frequency.chop(int(qstrlen("</fzm-xq-config>")));
        QByteArray impact = table_file(20000, true);
        impact.chop(int(qstrlen("</fzm-xq-config>")));
        QTest::newRow("measurement, 20000 records")
            << 0 << "records.fzm-xq-config" << frequency << "The table has at least 11112 rows and 9 columns";
        QTest::newRow("impact, 20000 records")
            << 3 << "records.fzm-xq-config" << impact << "The table has at least 10001 rows and 10 columns";
        const QByteArray wide_zip = wide_workbook();
        // 51 × 1995 = 101745 cells is the first row count past 100000, while 50 × 1995 = 99750
        // still fits. Impact mode counts 1993 columns, and 51 × 1993 = 101643.
        QTest::newRow("measurement, workbook 2000 cells wide")
            << 0 << "wide.xlsx" << wide_zip
            << "The sheet \"Data\" would make a table of at least 51 rows and 1995 columns";
        QTest::newRow("calibration, workbook 2000 cells wide")
            << 1 << "wide.xlsx" << wide_zip
            << "The sheet \"Data\" would make a table of at least 51 rows and 1995 columns";
        QTest::newRow("impact, workbook 2000 cells wide")
            << 3 << "wide.xlsx" << wide_zip
            << "The sheet \"Data\" would make a table of at least 51 rows and 1993 columns";
        // Blank rows take the values above them, so one value far below makes as many records.
        using fzm::test::xlsx::cell_xml;
        const QVariantList headers{"Frequency", "Time", "Ref channel", "DUT channel", "Generator"};
        // A header row, a value of 10 in row 2 and 20 in row 20000. Filled downward, rows 2 to
        // 20000 make 19999 records, and 19999 × 9 = 179991 cells.
        QByteArray far = "<row r=\"1\">";
        for (int c = 0; c < headers.size(); ++c) {
            far += cell_xml(1, c + 1, headers.at(c));
        }
        far += "</row><row r=\"2\">" + cell_xml(2, 1, 10.0) + "</row><row r=\"20000\">" +
               cell_xml(20000, 1, 20.0) + "</row>";
        QTest::newRow("measurement, one value 20000 rows down")
            << 0 << "far.xlsx"
            << fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(
                   fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml(far))))
            << "The table has 19999 rows and 9 columns";
    }

    // A configuration file too large for the table is refused while it is read, before it is held whole,
    // with the limit and the size found so far; the configuration and its units stay.
    void oversized_files_are_refused_as_they_are_read() {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        bench b(mode);
        b.model()->insert_record(0);
        // Units and records are taken before the open; a refusal must leave both as they were.
        const QJsonObject units = b.settings->units_view()->snapshot();
        auto& recorder = fzm::test::prompt_recorder::instance();
        const QString path = fzm::test::scratch_dir(QStringLiteral("oversized")) + "/" + name;
        QVERIFY(fzm::test::xlsx::write_bytes(path, content));
        const QJsonArray before = b.model()->records();
        recorder.answer_file(path);
        action(b.dock, "Open table")->trigger();
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.last_title(), QStringLiteral("Loading table"));
        // The message must begin with the size found and also name the 100000-cell limit.
        QVERIFY2(recorder.last_text().startsWith(message), qPrintable(recorder.last_text()));
        QVERIFY2(recorder.last_text().contains(QStringLiteral("100000 cells")),
                 qPrintable(recorder.last_text()));
        QCOMPARE(b.model()->records(), before);
        QCOMPARE(b.settings->units_view()->snapshot(), units);
    }

    void tags_of_many_attributes_are_refused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");  // what the box ends with; empty: the file opens
        const auto attributes = [](int count) {
            QByteArray bytes;
            for (int i = 0; i < count; ++i) {
                bytes += " a" + QByteArray::number(i) + "=\"\"";
            }
            return bytes;
        };
        // The attribute limit is read from fzm::xml_file itself, so the cases follow whatever
        // bound it sets.
        const int bound = fzm::xml_file::limits().max_attributes;
        const auto file = [](const QByteArray& extra) {
            return "<fzm-xq-config><record id=\"1\" freq=\"10\"" + extra + "/></fzm-xq-config>";
        };
        // id and freq plus bound − 2 more attributes make exactly bound attributes, and that
        // record still opens.
        QTest::newRow("a record at the bound")
            << "bound.fzm-xq-config" << file(attributes(bound - 2)) << QString();
        QTest::newRow("a record of 100000 attributes")
            << "many.fzm-xq-config" << file(attributes(100000))
            << QStringLiteral("An element at line 1 holds more than %1 attributes.").arg(bound);
        // A worksheet row with 100000 attributes, holding one header cell, followed by a value
        // row. The expected reason is the workbook reader's own 256-attribute message.
        QByteArray row = "<row r=\"1\"" + attributes(100000) +
                         "><c r=\"A1\" t=\"inlineStr\"><is><t>Frequency</t>"
                         "</is></c></row><row r=\"2\"><c r=\"A2\"><v>10</v></c></row>";
        QTest::newRow("a workbook row of 100000 attributes")
            << "many.xlsx"
            << fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(
                   fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml(row))))
            << "xl/worksheets/sheet1.xml: the XML is damaged: more than 256 attributes on one element (byte "
               "126)";
    }

    // A configuration file with a tag the parser would take minutes over is refused from its bytes, with
    // the reason; the configuration stays. One at the bound opens.
    void tags_of_many_attributes_are_refused() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        bench b(0);
        b.model()->insert_record(0);
        const QJsonArray before = b.model()->records();
        auto& recorder = fzm::test::prompt_recorder::instance();
        const QString path = fzm::test::scratch_dir(QStringLiteral("attributes")) + "/" + name;
        QVERIFY(fzm::test::xlsx::write_bytes(path, content));
        recorder.answer_file(path);
        action(b.dock, "Open table")->trigger();
        // An empty reason means the file must open with its single record and show no message.
        if (reason.isEmpty()) {
            QVERIFY2(recorder.messages().isEmpty(), qPrintable(recorder.last_text()));
            QCOMPARE(b.model()->rowCount(), 1);
            return;
        }
        QCOMPARE(recorder.messages().size(), 1);
        QCOMPARE(recorder.last_title(), QStringLiteral("Loading table"));
        QVERIFY2(recorder.last_text().endsWith(reason), qPrintable(recorder.last_text()));
        QCOMPARE(b.model()->records(), before);
    }

    // The operator reads the refusals in the program's language.
    void refusals_read_in_russian() {
        const QString dir = fzm::test::scratch_dir(QStringLiteral("russian"));
        // Three files, each refused over a different size: the wide workbook, 11112 frequency
        // records, and a workbook built by workbook_with_run around cell B1 with a count of
        // 300000.
        QVERIFY(fzm::test::xlsx::write_bytes(dir + "/wide.xlsx", wide_workbook()));
        QVERIFY(fzm::test::xlsx::write_bytes(dir + "/records.fzm-xq-config", table_file(11112, false)));
        QVERIFY(fzm::test::xlsx::write_bytes(
            dir + "/title.xlsx", fzm::test::xlsx::workbook_with_run(
                                     "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>", 300000, {}, ' ')));

        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QCoreApplication::installTranslator(&translator);
        bench b(0);
        auto& recorder = fzm::test::prompt_recorder::instance();
        // Each file is opened by the Russian action text while the catalogue is installed. It is
        // removed only after all three messages are recorded.
        for (const QString name : {"wide.xlsx", "records.fzm-xq-config", "title.xlsx"}) {
            recorder.answer_file(dir + "/" + name);
            action(b.dock, QStringLiteral("Открыть таблицу"))->trigger();
        }
        QCoreApplication::removeTranslator(&translator);
        QCOMPARE(recorder.messages().size(), 3);
        QCOMPARE(
            recorder.messages().at(0).text,
            QStringLiteral("Лист «Data» дал бы таблицу не меньше чем из 51 строк и 1995 столбцов — больше "
                           "100000 ячеек, которые может содержать таблица. Текущие данные сохранены."));
        QCOMPARE(recorder.messages().at(1).text,
                 QStringLiteral(
                     "В таблице не меньше 11112 строк и 9 столбцов — больше 100000 ячеек, которые может "
                     "содержать таблица. Текущие данные сохранены."));
        // Only the final line of the third message is checked: the reason about the length of cell
        // B1.
        QVERIFY2(recorder.messages().at(2).text.endsWith(
                     QStringLiteral("\nЯчейка B1 листа «Data» содержит больше 32767 символов, которые может "
                                    "содержать ячейка.")),
                 qPrintable(recorder.messages().at(2).text));
    }

    void cleanupTestCase() {}
};

FZM_TEST_MAIN(tst_config_dock)
#include "tst_config_dock.moc"
