/*
 * Drives the table docks for reference, calibration and reproduction data through their own
 * actions, much as an operator would. Actions are found by their text, and prompt_recorder answers
 * the file dialogs and records each message box instead of showing it. One window with its units
 * and three docks is built once and shared by every test. Before each test, init clears the
 * recorder, QSettings and the selection, and each test then fills the model itself. Tests cover
 * command order and selection rules, XML and xlsx round trips, the refusal of broken, foreign or
 * oversized files with the table kept, header title editing, and the workspace section with its
 * saved header layout.
 */
#include "calibration/dock.h"
#include "reference/dock.h"
#include "reference/model.h"
#include "sdk/core/xml_file.h"
#include "settings/units_record.h"
#include "source/dock.h"
#include "table/dock.h"
#include "table/header.h"
#include "table/model.h"

#include "qxlsx/xlsxdocument.h"

#include <QApplication>

#include "tests/qxlsx/package_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/saved_states.h"
#include "tests/support/test_main.h"

#include <QAction>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QToolButton>

#include <memory>

namespace {

using fzm::test::prompt_recorder;

// Returns the first descendant action whose text matches exactly, or nullptr when none does.
// Callers trigger the result directly, so the text must match an action the dock really has.
QAction* action(QWidget* dock, const QString& text) {
    // findChildren searches recursively by default, so actions owned by the title bar's buttons or
    // by the menu are found as well as the dock's own.
    for (QAction* a : dock->findChildren<QAction*>()) {
        if (a->text() == text) {
            return a;
        }
    }
    return nullptr;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty array. A missing file therefore compares equal
    // to an empty one, and a test that needs to tell them apart must check existence some other
    // way.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The workbook of one sheet "Data" whose part is the head, a run of one byte and the tail: a part far
// larger than the file, or one that breaks off.
QByteArray workbook(const QByteArray& head, qint64 run_length = 0, const QByteArray& tail = {}) {
    return fzm::test::xlsx::workbook_with_run(head, run_length, tail);
}

// A table whose count of fixed columns a test sets, as a view showing more columns once changed it.
class recount_model final : public table::model {
public:
    // The model has no parent and starts with two fixed columns. That matches the initial value of
    // counted, so the count it reports agrees with what it stores until a test changes counted.
    recount_model() : table::model(nullptr) { set_fixed_column_count(2); }
    // Public so that a test can change the reported count of fixed columns without touching the
    // stored columns. save_refuses_what_open_would_refuse sets it to 3 over 40000 records, which
    // gives 120000 counted cells against a limit of 100000.
    int counted = 2;
    // Returns the test's number instead of the stored one. The dock's save size check goes by this
    // count, as save_refuses_what_open_would_refuse shows by getting a refusal with only two
    // stored fixed columns.
    int counted_fixed_columns() const override { return counted; }
    // These overrides do nothing and report nothing loaded. The model is only filled from XML
    // records and saved here, so no fixed field data has to move and no workbook column is read.
    void erase_fixed_fields(int) override {}
    void insert_fixed_fields(int) override {}
    int load_xlsx_frequencies(int, QXlsx::Document*) override { return 0; }
    bool load_xlsx_column(int, QXlsx::Document*) override { return false; }
};

}  // namespace

// The table dock: commands, table files with their messages and remembered paths, the header, the workspace.
class tst_table_dock final : public QObject {
    Q_OBJECT

private:
    // Scratch folder for every file the tests write. Names such as table.xlsx are reused across
    // tests, so a test writes or removes its file before it opens one.
    QString dir_;
    // Parent of the units and of all three docks, so deleting it in cleanupTestCase frees them
    // all. Only the reference dock is added to a dock area; the other two are parented but not
    // placed.
    QMainWindow* window_ = nullptr;
    // The units settings shared by the three docks. The XML round trip clears the reference units
    // and expects the opened file to restore them.
    settings::view::units* units_ = nullptr;
    reference::dock* ref_ = nullptr;
    calibration::dock* cal_ = nullptr;
    // Held as reference::dock*, so source::dock derives from reference::dock, as calibration::dock
    // does; the tests can treat all three docks alike through target.
    source::dock* reprod_ = nullptr;

    // A shorthand for the reference dock's model, which the dock owns; a test never deletes it.
    reference::model* ref_model() const { return ref_->response_model(); }

    // Loading an empty element resets the model to no rows and its fixed columns. Afterwards the
    // model holds two rows, 10 Hz with K 1.5 and 20 Hz with K 2.5, and an appended free column at
    // index 2 whose row 0 holds "note": 2 rows by 3 columns, the state many checks below compare
    // against.
    void fill_reference() {
        ref_model()->load(QDomElement());
        ref_model()->set_sensitivity(10, 1.5);
        ref_model()->set_sensitivity(20, 2.5);
        ref_model()->insert_column(-1);
        ref_model()->setData(ref_model()->index(0, 2), "note");
    }

    // The named dock's table with one row, a free column holding a note and K units, as a refused Open
    // must leave it.
    reference::dock* table_with_a_note(const QString& dock) {
        // Any name other than "calibration" or "reprod" falls through to the reference dock.
        reference::dock* target = dock == "calibration" ? cal_ : dock == "reprod" ? reprod_ : ref_;
        reference::model* model = target->response_model();
        model->load(QDomElement());
        model->set_sensitivity(10, 1.5);
        model->insert_column(-1);
        model->setData(model->index(0, 2), "note");
        // K units are set on the model itself, and the tests that use this helper check them
        // through k_units_text to show that a refused open kept them.
        model->set_k_units("mV", "g");
        return target;
    }

    // Saves the reference table through its dock, clears it and opens the saved file again.
    void save_clear_reopen(const QString& path) {
        // The dialog the save opens gets this path as its answer.
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Save table")->trigger();
        // Clearing between save and open means every check after the reopen reads what came back
        // from the file, not what was left in memory.
        ref_model()->clear();
        // Answered again for the open's own dialog, so that it too gets the path rather than
        // coming back empty.
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
    }

private slots:
    // Built once for the whole run. The window is shown because the focus tests further on wait
    // for it to become active.
    void initTestCase() {
        dir_ = fzm::test::scratch_dir("docks");
        window_ = new QMainWindow;
        units_ = new settings::view::units(window_);
        ref_ = new reference::dock(units_, window_);
        cal_ = new calibration::dock(units_, window_);
        reprod_ = new source::dock(units_, window_);
        window_->addDockWidget(Qt::LeftDockWidgetArea, ref_);
        // Gives the header enough width that the mouse tests can click at the centre of each
        // section.
        window_->resize(800, 600);
        window_->show();
    }

    // Deleting the window deletes its children too: the units and all three docks.
    void cleanupTestCase() { delete window_; }

    // Qt Test calls this before every test function and every data row. Clearing QSettings removes
    // the last_path_ keys that earlier saves wrote, so the checks that no path was stored see only
    // the current test. Clearing the selection makes commands act as with nothing selected unless
    // a test selects.
    void init() {
        prompt_recorder::instance().reset();
        QSettings().clear();
        ref_->view()->selectionModel()->clearSelection();
    }

    // Checks the dock object names, the title bar texts, that the model is parented to the window,
    // and that the header is the program's own class.
    void names_and_titles() {
        QCOMPARE(ref_->objectName(), QStringLiteral("reference"));
        QCOMPARE(cal_->objectName(), QStringLiteral("calibration"));
        QCOMPARE(reprod_->objectName(), QStringLiteral("reprod"));
        QCOMPARE(ref_->title_bar()->title(), QStringLiteral("Ref XQ"));
        QCOMPARE(cal_->title_bar()->title(), QStringLiteral("Cal XQ"));
        QCOMPARE(reprod_->title_bar()->title(), QStringLiteral("Reprod XQ"));
        QCOMPARE(ref_->model()->parent(), window_);
        // The C locale keeps '.' as the decimal point, so the texts "2.5" and "0.25" typed in the
        // cell test parse the same under any system locale.
        QCOMPARE(ref_->view()->locale(), QLocale::c());
        QVERIFY(qobject_cast<table::header::horz*>(ref_->view()->horizontalHeader()));
    }

    // Each row gives the column, the value a free cell starts with, the text then typed, and the
    // edit value expected after commit. The starting value is used for column 2 only; columns 0
    // and 1 take theirs from set_sensitivity.
    void cells_passed_through_keep_their_values_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        // The frequency cell keeps a double when a number is typed, while K keeps the typed text
        // "2.5" as a string.
        QTest::newRow("frequency") << 0 << QVariant(100.123456789) << "250" << QVariant(250.0);
        QTest::newRow("K") << 1 << QVariant(1.23456789) << "2.5" << QVariant("2.5");
        // A free cell holding a number stays a number when a number is typed and becomes text when
        // text is typed.
        QTest::newRow("free number") << 2 << QVariant(0.0015) << "0.25" << QVariant(0.25);
        QTest::newRow("free number, text typed") << 2 << QVariant(0.0015) << "n/a" << QVariant("n/a");
        // A free cell that holds text, and a blank one, store what is typed as text even when it
        // looks like a number.
        QTest::newRow("free text") << 2 << QVariant("3.14159") << "2.5" << QVariant("2.5");
        QTest::newRow("blank free cell") << 2 << QVariant() << "7" << QVariant("7");
    }

    // A cell's editor shows its whole value and changes nothing unless the operator types: Qt's own editor
    // for a number, a spin box of two decimals, rounded every cell it passed through.
    void cells_passed_through_keep_their_values() {
        QFETCH(int, column);
        QFETCH(QVariant, value);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        reference::model* model = ref_model();
        model->clear();
        // Many digits, so the test can tell whether an editor rounded anything on its way through.
        model->set_sensitivity(100.123456789, 1.23456789);
        // clear keeps the columns, as commands_follow_selection shows, so the free column is added
        // only when it is missing. Without this check the model would grow by one column with
        // every data row.
        if (model->columnCount() < 3) {
            QVERIFY(model->insert_column(-1));
        }
        const QModelIndex index = model->index(0, column);
        if (column == 2) {
            QVERIFY(model->setData(index, value));
        }
        const QVariant before = model->data(index, Qt::EditRole);
        // The delegate for this very cell is asked, so a per-column delegate is the one under
        // test. The editor is parented to the viewport, and the unique_ptr deletes it when the row
        // ends.
        QAbstractItemDelegate* delegate = ref_->view()->itemDelegateForIndex(index);
        std::unique_ptr<QWidget> editor(
            delegate->createEditor(ref_->view()->viewport(), QStyleOptionViewItem(), index));
        auto* line = qobject_cast<QLineEdit*>(editor.get());
        QVERIFY(line);
        delegate->setEditorData(line, index);
        // The text is compared as a number only when the cell holds a double. String cells are
        // covered by the edit value comparison that follows.
        if (before.typeId() == QMetaType::Double) {
            QCOMPARE(line->text().toDouble(), before.toDouble());
        }
        // The untouched editor is committed first: the value must come back identical, which
        // proves that an editor passing through a cell changes nothing.
        delegate->setModelData(line, model, index);
        QCOMPARE(model->data(index, Qt::EditRole), before);
        // Exactly: the cell may show fewer digits than it holds.
        QVERIFY(model->frequency(0) == 100.123456789);
        QVERIFY(model->k(0) == 1.23456789);

        // Selecting all makes the typed text replace the shown value instead of being appended to
        // it.
        line->selectAll();
        QTest::keyClicks(line, typed);
        delegate->setModelData(line, model, index);
        QCOMPARE(model->data(index, Qt::EditRole), stored);
    }

    // The seven table actions must appear on the title bar in this order. The first of them must
    // sit at layout index 4, after four other items.
    void actions_in_order() {
        const QStringList expected{"Clear table",   "Open table", "Save table",   "Add record",
                                   "Remove record", "Add column", "Remove column"};
        QStringList bar;
        int first = -1;
        QLayout* layout = ref_->title_bar()->layout();
        for (int i = 0; i < layout->count(); ++i) {
            auto* button = qobject_cast<QToolButton*>(layout->itemAt(i)->widget());
            if (button && button->defaultAction() && expected.contains(button->defaultAction()->text())) {
                // Only the layout index of the first matching button is kept.
                first = first < 0 ? i : first;
                bar.append(button->defaultAction()->text());
            }
        }
        QCOMPARE(bar, expected);
        QCOMPARE(first, 4);
        // The dock's menu lists the same actions in the same order, with separators, which are
        // written as "|", between the three groups.
        QMenu* menu = ref_->findChild<QMenu*>();
        QVERIFY(menu);
        QStringList items;
        for (QAction* a : menu->actions()) {
            items.append(a->isSeparator() ? QStringLiteral("|") : a->text());
        }
        QCOMPARE(items, (QStringList{"Clear table", "Open table", "Save table", "|", "Add record",
                                     "Remove record", "|", "Add column", "Remove column"}));
    }

    void commands_follow_selection() {
        // Starts from 2 rows and 3 columns.
        fill_reference();
        // Nothing selected: rows and columns are appended, removals do nothing.
        action(ref_, "Add record")->trigger();
        // The appended row has frequency 0. The "New column" title below is the default that any
        // added free column gets.
        QCOMPARE(ref_model()->rowCount(), 3);
        QCOMPARE(ref_model()->frequency(2), 0.0);
        action(ref_, "Add column")->trigger();
        QCOMPARE(ref_model()->columnCount(), 4);
        QCOMPARE(ref_model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("New column"));
        action(ref_, "Remove record")->trigger();
        action(ref_, "Remove column")->trigger();
        QCOMPARE(ref_model()->rowCount(), 3);
        QCOMPARE(ref_model()->columnCount(), 4);

        // A block selected: the new row goes above its top row; removals take its top-left cell.
        QItemSelectionModel* selection = ref_->view()->selectionModel();
        // Rows 1 to 2 and columns 0 to 1 are selected. Add record inserts at row 1, so the 20 Hz
        // row moves to row 2. The rows are now 10, 0, 20 and 0 Hz.
        selection->select(QItemSelection(ref_model()->index(1, 0), ref_model()->index(2, 1)),
                          QItemSelectionModel::ClearAndSelect);
        action(ref_, "Add record")->trigger();
        QCOMPARE(ref_model()->rowCount(), 4);
        QCOMPARE(ref_model()->frequency(1), 0.0);
        QCOMPARE(ref_model()->frequency(2), 20.0);
        selection->select(ref_model()->index(0, 2), QItemSelectionModel::ClearAndSelect);
        action(ref_, "Remove column")->trigger();
        QCOMPARE(ref_model()->columnCount(), 3);
        selection->select(ref_model()->index(0, 1), QItemSelectionModel::ClearAndSelect);
        // Column 1 is K, a fixed column, so removing it does nothing.
        action(ref_, "Remove column")->trigger();  // fixed column: kept
        QCOMPARE(ref_model()->columnCount(), 3);
        // The selection is still the cell (0, 1), so row 0, the 10 Hz row, goes. The rows left are
        // 0, 20 and 0 Hz, which makes frequency(0) equal to 0.
        action(ref_, "Remove record")->trigger();
        QCOMPARE(ref_model()->rowCount(), 3);
        QCOMPARE(ref_model()->frequency(0), 0.0);
        // Clear table drops every row but keeps the three columns.
        action(ref_, "Clear table")->trigger();
        QCOMPARE(ref_model()->rowCount(), 0);
        QCOMPARE(ref_model()->columnCount(), 3);
    }

    // Saves the table as XML, checks the file and the remembered path, then opens it again after
    // clearing both the table and the units.
    void xml_file_round_trip() {
        fill_reference();
        units_->set_ref_units("mV", "g");
        const QString path = dir_ + "/table.fzm-xq-reference";
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Save table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        const QByteArray bytes = file_bytes(path);
        // The root element names the table kind, and it is what a later open of the file in the
        // wrong dock is refused by.
        QVERIFY(bytes.startsWith("<fzm-xq-reference"));
        QVERIFY(!bytes.contains("\n "));  // no indentation
        // The remembered path is stored under a key for the table kind, not for the suffix: the
        // xlsx round trip writes the same key.
        QCOMPARE(QSettings().value("last_path_fzm-xq-reference").toString(), path);
        const auto request = prompt_recorder::instance().file_requests().last();
        QCOMPARE(request.caption, QStringLiteral("Saving table"));
        QCOMPARE(request.filter, QStringLiteral("FZM-XQ tables (*.fzm-xq-reference);;Excel files (*.xlsx)"));

        ref_model()->clear();
        // The units are cleared before the open, so the "g" checked afterwards can only have come
        // from the file.
        units_->set_ref_units("", "");
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(prompt_recorder::instance().file_requests().last().caption, QStringLiteral("Select file"));
        // The open dialog starts in the folder of the path remembered from the save.
        QCOMPARE(prompt_recorder::instance().file_requests().last().dir, dir_);
        QCOMPARE(ref_model()->rowCount(), 2);
        QCOMPARE(ref_model()->k(1), 2.5);
        QCOMPARE(ref_model()->data(ref_model()->index(0, 2)).toString(), QStringLiteral("note"));
        QCOMPARE(units_->ref_input_unit(), QStringLiteral("g"));
    }

    void xlsx_file_round_trip() {
        fill_reference();
        const QString path = dir_ + "/table.xlsx";
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Save table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        {
            QXlsx::Document doc(path);
            QVERIFY(doc.isLoadPackage());
            // The saved workbook holds the data sheet, named after the dock, and a second sheet
            // for the units.
            QCOMPARE(doc.sheetNames(), (QStringList{"reference", "_fzm_xq_units"}));
        }
        ref_model()->clear();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(ref_model()->rowCount(), 2);
        QCOMPARE(ref_model()->k(0), 1.5);
        QCOMPARE(QSettings().value("last_path_fzm-xq-reference").toString(), path);
    }

    void text_longer_than_a_cell_is_not_saved_data() {
        QTest::addColumn<bool>("in_title");
        QTest::addColumn<int>("length");
        // 32767 is the largest text a workbook cell holds, so the rows are that length, one more,
        // and one more in a column title.
        QTest::newRow("value at the limit") << false << 32767;
        QTest::newRow("value one past") << false << 32768;
        QTest::newRow("title one past") << true << 32768;
    }

    // A workbook cell holds 32767 characters. A longer text would be left out of the file without a word,
    // so the save is refused and the file already there stays; the XML form keeps such a text.
    void text_longer_than_a_cell_is_not_saved() {
        QFETCH(bool, in_title);
        QFETCH(int, length);
        fill_reference();
        ref_model()->insert_column(-1);
        // A text of the given length made of repeated 't' characters.
        const QString text(length, QLatin1Char('t'));
        // In the title case the cell holds a short text, so only the column title is over the
        // limit.
        QVERIFY(ref_model()->setData(ref_model()->index(0, 2), in_title ? QStringLiteral("short") : text));
        if (in_title) {
            QVERIFY(ref_model()->setHeaderData(2, Qt::Horizontal, text));
        }
        const QString path = dir_ + "/long.xlsx";
        // A file already under the name, so the test can show that a refused save leaves it
        // untouched.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Save table")->trigger();
        if (length > 32767) {
            QCOMPARE(prompt_recorder::instance().messages().size(), 1);
            QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Writing to xlsx"));
            QCOMPARE(prompt_recorder::instance().last_text(),
                     "Error saving file " + path +
                         QStringLiteral("\nThe cell in row %1, column 3 of the sheet "
                                        "would hold 32768 characters, more than the 32767 "
                                        "a spreadsheet cell can hold, so nothing was saved. "
                                        "The XML form keeps such a text.")
                             .arg(in_title ? 1 : 2));
            QCOMPARE(file_bytes(path), QByteArray("old"));
            return;
        }
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        ref_model()->clear();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        // The value at the limit comes back whole from the workbook.
        QCOMPARE(ref_model()->data(ref_model()->index(0, 2)).toString(), text);
    }

    // A table file may hold a column without a title; a workbook's header row ends at a blank cell.
    void untitled_column_survives_a_workbook() {
        const QString xml = dir_ + "/untitled.fzm-xq-reference";
        QFile file(xml);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Four free columns titled 'a', none, a lone blank and 'd', with one record whose fields
        // hold 1 to 4.
        file.write(
            "<fzm-xq-reference><column text='a'/><column/><column text=' '/><column text='d'/>"
            "<record freq='10' sensitivity='1'><field value='1'/><field value='2'/><field value='3'/>"
            "<field value='4'/></record></fzm-xq-reference>");
        file.close();
        prompt_recorder::instance().answer_file(xml);
        action(ref_, "Open table")->trigger();
        // Two fixed columns and four free ones.
        QCOMPARE(ref_model()->columnCount(), 6);

        const QString path = dir_ + "/untitled.xlsx";
        save_clear_reopen(path);
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(ref_model()->columnCount(), 6);
        // The untitled and the blank title were written under a placeholder, so the header row had
        // no gap and all four columns came back; the placeholder is lower case.
        QCOMPARE(ref_model()->free_titles(), (QStringList{"a", "new column", "new column", "d"}));
        // Column 2 holds 1, column 3 holds 2, and so on, which shows that no values moved to
        // another column.
        for (int column = 2; column < 6; ++column) {
            QCOMPARE(ref_model()->data(ref_model()->index(0, column)).toDouble(), column - 1.0);
        }
    }

    // A path ending in ".XLSX" is saved and opened in the XML form, so the choice of a workbook is
    // case-sensitive on the suffix.
    void capital_suffix_is_xml() {
        fill_reference();
        const QString path = dir_ + "/capital.XLSX";
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Save table")->trigger();
        QVERIFY(file_bytes(path).startsWith("<fzm-xq-reference"));
        ref_model()->clear();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(ref_model()->rowCount(), 2);
    }

    void refused_files_leave_the_table_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");  // what the lines after the first hold; empty: not looked at
        // The rows whose content is empty have no file written; the test removes any file under
        // the name before it opens.
        QTest::newRow("missing xml") << "missing.fzm-xq-reference" << QByteArray() << "Error reading file"
                                     << QString();
        QTest::newRow("missing xlsx") << "missing.xlsx" << QByteArray() << "Error reading file" << QString();
        QTest::newRow("broken xlsx") << "broken.xlsx" << QByteArray("not a zip") << "Error reading file"
                                     << QString();
        QTest::newRow("not xml") << "broken.fzm-xq-reference" << QByteArray("<fzm-xq-reference><")
                                 << "Invalid table file" << QString();
        QTest::newRow("another table")
            << "cal.fzm-xq-reference" << QByteArray("<fzm-xq-calibration/>") << "Invalid table file"
            << "The root element is <fzm-xq-calibration>, not <fzm-xq-reference>: the file holds another "
               "table.";
        // One tag of many attributes would hold the parser for minutes: it is refused from its bytes.
        QByteArray many = "<fzm-xq-reference><record freq=\"1\"";
        // A hundred thousand attributes on a single element, far beyond the XML reader's attribute
        // limit that the message states.
        for (int i = 0; i < 100000; ++i) {
            many += " a" + QByteArray::number(i) + "=\"\"";
        }
        QTest::newRow("an element of many attributes")
            << "many.fzm-xq-reference" << many + "/></fzm-xq-reference>"
            << "Invalid table file"
            << QStringLiteral("An element at line 1 holds more than %1 attributes.")
                   .arg(fzm::xml_file::limits().max_attributes);
        // The same shape inside a workbook sheet row. There the workbook reader refuses it with
        // its own limit of 256 attributes.
        QByteArray row = "<row r=\"1\"";
        for (int i = 0; i < 100000; ++i) {
            row += " a" + QByteArray::number(i) + "=\"\"";
        }
        QTest::newRow("a workbook row of many attributes")
            << "many.xlsx"
            << fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(fzm::test::xlsx::minimal_parts(
                   fzm::test::xlsx::sheet_xml(row + "><c r=\"A1\"><v>1</v></c></row>"))))
            << "Error reading file"
            << "more than 256 attributes on one element";
    }
    void refused_files_leave_the_table() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        fill_reference();
        const QString path = dir_ + "/" + name;
        // Removing the file first keeps one left by an earlier row or test from standing in for a
        // missing one.
        QFile::remove(path);
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Every refusal must leave the records exactly as they were, which is compared as JSON.
        const QJsonArray before = ref_model()->records();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().messages().first().kind,
                 fzm::gui::prompt::message_kind::warning);
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Loading table"));
        // The reason, when there is one, follows on a line of its own.
        QCOMPARE(prompt_recorder::instance().last_text().section(QLatin1Char('\n'), 0, 0), text + " " + path);
        // An empty reason means this row checks only the first line.
        if (!reason.isEmpty()) {
            QVERIFY2(prompt_recorder::instance().last_text().section(QLatin1Char('\n'), 1).contains(reason),
                     qPrintable(prompt_recorder::instance().last_text()));
        }
        QCOMPARE(ref_model()->records(), before);
        // A refused open must not remember the path.
        QVERIFY(!QSettings().contains("last_path_fzm-xq-reference"));
    }

    void files_of_another_shape_are_refused_at_their_first_wrong_tag_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");  // the box's whole text; %1 stands for the path
        // Builds the expected text for an element name and its line number. The path is not part
        // of it.
        const auto shape = [](const char* name, int line) {
            return QStringLiteral(
                       "The table holds an element <%1> (line %2) that a table does not have. Current "
                       "data has been preserved.")
                .arg(QLatin1String(name))
                .arg(line);
        };
        // Each file breaks off right after the first thing a table does not have: only a read that stops
        // there names it instead of the broken XML.
        const QByteArray rows = QByteArray("<record freq=\"1\" sensitivity=\"2\"/>").repeated(3);
        QTest::newRow("rows wrapped in another element")
            << "<fzm-xq-reference>\n<table>" + rows + "<broken" << shape("table", 2);
        QTest::newRow("a row within a row")
            << "<fzm-xq-reference><record freq=\"1\"><record/>" + rows + "<broken" << shape("record", 1);
        QTest::newRow("an element within a cell")
            << QByteArray("<fzm-xq-reference><column text=\"c\"/><record><field value=\"1\"><x/><broken")
            << shape("x", 1);
        QTest::newRow("an element within a title")
            << QByteArray("<fzm-xq-reference><column text=\"c\">\n\n<x/><broken") << shape("x", 3);
        QTest::newRow("units in a frequency table")
            << "<fzm-xq-reference>" + rows + "<units/><broken" << shape("units", 1);
        QTest::newRow("another table's file")
            << QByteArray("<fzm-xq-calibration><record/><broken")
            << "Invalid table file %1\nThe root element is <fzm-xq-calibration>, not <fzm-xq-reference>: the "
               "file holds another table.";
    }

    // A table file of another shape (rows wrapped in another element, elements where a table has none,
    // another dock's root) is refused at its first such tag, before anything past it is read or built:
    // the box names that tag even though the file breaks off after it, and the table stays.
    void files_of_another_shape_are_refused_at_their_first_wrong_tag() {
        // The rows whose text contains %1 get the path substituted; the other rows are compared
        // word for word.
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        fill_reference();
        const QString path = dir_ + "/shape.fzm-xq-reference";
        // Written as raw bytes, so the truncated XML reaches the reader exactly as built.
        QVERIFY(fzm::test::xlsx::write_bytes(path, content));
        const QJsonArray before = ref_model()->records();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Loading table"));
        QCOMPARE(prompt_recorder::instance().last_text(), text.contains("%1") ? text.arg(path) : text);
        QCOMPARE(ref_model()->records(), before);
        QVERIFY(!QSettings().contains("last_path_fzm-xq-reference"));
    }

    void oversized_tables_are_refused_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("xml, 2000 columns by 2000 empty records") << "wide.fzm-xq-reference";
        QTest::newRow("xlsx, 2000 frequencies by 60 columns") << "wide.xlsx";
    }

    // A table larger than the program can keep is refused before anything changes, with a message that
    // says why, and quickly.
    void oversized_tables_are_refused() {
        QFETCH(QString, name);
        fill_reference();
        // Units are set here so the check at the end can show that the refusal did not reset them.
        units_->set_ref_units("mV", "g");
        const QString path = dir_ + "/" + name;
        if (name.endsWith(".xlsx")) {
            QXlsx::Document doc;
            doc.addSheet("reference");
            doc.write(1, 1, "Frequency, Hz");
            // The titles c2 to c61 make 60 free columns. The data rows hold only a frequency, but
            // their empty cells still count toward the size of the table.
            for (int c = 2; c <= 61; ++c) {
                doc.write(1, c, QStringLiteral("c%1").arg(c));
            }
            for (int r = 2; r <= 2001; ++r) {
                doc.write(r, 1, double(r));
            }
            QVERIFY(doc.saveAs(path));
        } else {
            QByteArray bytes = "<fzm-xq-reference>";
            for (int c = 0; c < 2000; ++c) {
                bytes += "<column text=\"c\"/>";
            }
            for (int r = 0; r < 2000; ++r) {
                bytes += "<record freq=\"1\"/>";
            }
            bytes += "</fzm-xq-reference>";
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        const QJsonArray before = ref_model()->records();
        QElapsedTimer timer;
        timer.start();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        // Thirty seconds is the bound for building no table at all, not a measure of speed.
        QVERIFY2(timer.elapsed() < 30000, "the refusal must come before the table is built");
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Loading table"));
        QVERIFY2(prompt_recorder::instance().last_text().contains("100000 cells"),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(ref_model()->records(), before);
        QCOMPARE(ref_model()->columnCount(), 3);
        QCOMPARE(units_->ref_input_unit(), QStringLiteral("g"));
    }

    void oversized_files_are_refused_as_they_are_read_data() {
        QTest::addColumn<QString>("dock");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // The same rows are made for each dock, with the root tag and suffix built from the dock
        // name.
        for (const QString dock : {"reference", "calibration", "reprod"}) {
            // Each file breaks off after the rows that cross the limit: only a read that stops there gives
            // the size as the reason.
            const QByteArray records = "<fzm-xq-" + dock.toLatin1() + ">" +
                                       QByteArray("<record freq=\"1\" sensitivity=\"2\"/>").repeated(60000);
            QTest::newRow(qPrintable(dock + ", xml of 60000 records"))
                << dock << "records.fzm-xq-" + dock << records
                << "The table has at least 50001 rows and 2 columns, more than the 100000 cells a table can "
                   "hold. Current data has been preserved.";
            // max_text + 1 characters; the message gives 65537 and a limit of 65536.
            const QByteArray too_long(table::model::max_text + 1, 'x');
            const QString text_refusal =
                "The table holds a text of 65537 characters, more than the 65536 a title or cell can hold. "
                "Current data has been preserved.";
            QTest::newRow(qPrintable(dock + ", xml with a title one character too long"))
                << dock << "title.fzm-xq-" + dock
                << "<fzm-xq-" + dock.toLatin1() + "><column text=\"" + too_long + "\"/></fzm-xq-" +
                       dock.toLatin1() + ">"
                << text_refusal;
            QTest::newRow(qPrintable(dock + ", xml with a cell one character too long"))
                << dock << "cell.fzm-xq-" + dock
                << "<fzm-xq-" + dock.toLatin1() +
                       "><column text=\"c\"/><record freq=\"1\" sensitivity=\"2\"><field value=\"" +
                       too_long + "\"/></record></fzm-xq-" + dock.toLatin1() + ">"
                << text_refusal;
            // 60 rows of 2000 cells each. At 50 rows the table is 100000 cells, which is not over
            // the limit, so the message names 51 rows (102000 cells).
            QByteArray wide;
            for (int r = 1; r <= 60; ++r) {
                wide += "<row r=\"" + QByteArray::number(r) + "\">" +
                        QByteArray("<c><v>1</v></c>").repeated(2000) + "</row>";
            }
            QTest::newRow(qPrintable(dock + ", workbook 2000 cells wide"))
                << dock << "wide.xlsx" << workbook(wide)
                << "The sheet \"Data\" would make a table of at least 51 rows and 2000 columns, more than "
                   "the "
                   "100000 cells a table can hold. Current data has been preserved.";
            // The header names only a frequency, yet the table is counted as 2 columns: a sheet
            // without K still gets the fixed K column. 50001 rows times 2 is 100002.
            QTest::newRow(qPrintable(dock + ", workbook of 60000 frequencies"))
                << dock << "long.xlsx"
                << workbook("<row r=\"1\"><c t=\"inlineStr\"><is><t>Frequency</t></is></c></row>" +
                            QByteArray("<row><c><v>1</v></c></row>").repeated(60000))
                << "The sheet \"Data\" would make a table of at least 50001 rows and 2 columns, more than "
                   "the "
                   "100000 cells a table can hold. Current data has been preserved.";
            // A run of forty million bytes inside B1's text with no tail. The read must refuse at
            // the cell limit of 32767 instead of holding the whole run.
            QTest::newRow(qPrintable(dock + ", a title of forty million characters"))
                << dock << "title.xlsx"
                << workbook(
                       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Frequency</t></is></c>"
                       "<c r=\"B1\" t=\"inlineStr\"><is><t>",
                       40000000)
                << "Cell B1 of sheet \"Data\" holds more than the 32767 characters a cell can hold.";
        }
        // Each sheet is as large as a table holds, and the file is small: together they are refused at the
        // first value past the bound, not built whole.
        const QByteArray full_sheet = fzm::test::xlsx::sheet_xml(
            "<row><c t=\"inlineStr\"><is><t>Frequency</t></is></c>"
            "<c t=\"inlineStr\"><is><t>K</t></is></c></row>" +
            QByteArray("<row><c><v>1</v></c><c><v>2</v></c></row>").repeated(49999));
        // The messages give limits of 1000000 and 100000, which makes 11 sheets. Each has a header
        // of 2 titles and 49999 rows of 2 values, 100000 cells with values and so no more than one
        // table holds. Together they hold 1100000, past the workbook bound.
        const int sheets = int(table::model::max_workbook_cells / table::model::max_cells) + 1;
        // Added once, for the reference dock only, after the loop.
        QTest::newRow("reference, workbook of sheets each a table's size")
            << "reference"
            << "sheets.xlsx"
            << fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(
                   fzm::test::xlsx::sheets_parts(QList<QByteArray>(sheets, full_sheet))))
            << "The workbook holds more than 1000000 cells with values in all its sheets together, "
               "more than a read takes.";
    }

    // A file too large for the table is refused while it is read, before it is held whole: the reason is
    // the size even when the file breaks off after it. The table, its free columns and units stay.
    void oversized_files_are_refused_as_they_are_read() {
        QFETCH(QString, dock);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // One row, a free column holding "note" and K units mV/g.
        reference::dock* target = table_with_a_note(dock);
        reference::model* model = target->response_model();
        const QString path = dir_ + "/" + name;
        QVERIFY(fzm::test::xlsx::write_bytes(path, content));
        const QJsonArray before = model->records();
        prompt_recorder::instance().answer_file(path);
        action(target, "Open table")->trigger();
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Loading table"));
        // The message is compared with the end of the text only, since what comes before it may
        // include the path.
        QVERIFY2(prompt_recorder::instance().last_text().endsWith(message),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(model->records(), before);
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->k_units_text(), settings::view::units::k_unit_label("mV", "g"));
    }

    void workbook_counts_the_columns_the_table_gets_data() {
        QTest::addColumn<int>("rows");
        // Frequency plus one free column, and counted with K as 3 columns: 33333 rows are 99999
        // cells and 33334 rows are 100002.
        QTest::newRow("33333 rows of a free column: 99999 cells") << 33333;
        QTest::newRow("33334 rows: 100002 cells") << 33334;
    }

    // A workbook without a K column still makes a table of two fixed columns and its free ones; it is
    // counted so, as the table file is, so that what a workbook brings in also saves and opens as a file.
    void workbook_counts_the_columns_the_table_gets() {
        QFETCH(int, rows);
        const QString path = dir_ + "/no_k.xlsx";
        {
            QXlsx::Document doc;
            doc.addSheet("reference");
            doc.write(1, 1, "Frequency, Hz");
            doc.write(1, 2, "Note");
            // Data goes on sheet rows 2 to rows+1, under the header on row 1.
            for (int r = 2; r <= rows + 1; ++r) {
                doc.write(r, 1, double(r));
                doc.write(r, 2, "n");
            }
            QVERIFY(doc.saveAs(path));
        }
        fill_reference();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        if (rows > 33333) {
            QCOMPARE(prompt_recorder::instance().messages().size(), 1);
            QVERIFY2(prompt_recorder::instance().last_text().startsWith(
                         "The sheet has more than 33333 rows and 3 columns, more than the 100000 cells"),
                     qPrintable(prompt_recorder::instance().last_text()));
            // Refused, so the two rows from fill_reference stay.
            QCOMPARE(ref_model()->rowCount(), 2);
            return;
        }
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(ref_model()->rowCount(), rows);
        QCOMPARE(ref_model()->columnCount(), 3);
        // Saving and reopening as XML shows that a size the workbook reader accepts also passes
        // the XML limit.
        save_clear_reopen(dir_ + "/no_k.fzm-xq-reference");
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(ref_model()->rowCount(), rows);
    }

    void save_refuses_what_open_would_refuse_data() {
        QTest::addColumn<QString>("name");
        // The suffix and root element follow the "fzm-xq-" plus dock name pattern of the other
        // docks' files, with this dock named "recount".
        QTest::newRow("xml") << "recount.fzm-xq-recount";
        QTest::newRow("xlsx") << "recount.xlsx";
    }

    // A table that has come to count more cells than a file of it may hold is not saved: the operator is
    // told why and which limit, and a file already under that name stays as it was.
    void save_refuses_what_open_would_refuse() {
        QFETCH(QString, name);
        recount_model model;
        // Declared after the model, so it is destroyed before the model it shows.
        table::dock dock(&model);
        dock.setObjectName("recount");
        QDomDocument document;
        QDomElement table = document.createElement("fzm-xq-recount");
        // 40000 empty records; 2 counted columns make 80000 cells, inside the limit.
        for (int r = 0; r < 40000; ++r) {
            table.appendChild(document.createElement("record"));
        }
        model.load(table);
        QCOMPARE(model.rowCount(), 40000);
        const QString path = dir_ + "/" + name;
        QVERIFY(fzm::test::xlsx::write_bytes(path, "old"));
        // 40000 rows times 3 counted columns is 120000 cells, past 100000, so the save must be
        // refused with a critical box.
        model.counted = 3;
        prompt_recorder::instance().answer_file(path);
        action(&dock, "Save table")->trigger();
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().messages().first().kind,
                 fzm::gui::prompt::message_kind::critical);
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Saving table"));
        QCOMPARE(
            prompt_recorder::instance().last_text(),
            QStringLiteral("The table has 40000 rows and 3 columns, more than the 100000 cells a table can "
                           "hold: a file of it would not open again, so nothing was saved."));
        QCOMPARE(file_bytes(path), QByteArray("old"));

        model.counted = 2;
        // The reset drops the message from the refused save, so the empty check covers only this
        // second save.
        prompt_recorder::instance().reset();
        prompt_recorder::instance().answer_file(path);
        action(&dock, "Save table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QVERIFY(file_bytes(path) != QByteArray("old"));
    }

    // A table at the size a load takes back grows no further, whether the operator adds a record or a
    // column or a script adds a frequency; what it holds stays, and it still saves and opens again.
    void a_full_table_refuses_to_grow() {
        fill_reference();
        // fill_reference gives 3 columns, so 97 more make 100.
        for (int c = 3; c < 100; ++c) {
            ref_model()->insert_column(-1);
        }
        // Frequencies 30 to 10000 Hz, one per f, add 998 rows to the 2 already there. That is 1000
        // rows by 100 columns, exactly 100000 cells.
        for (int f = 3; f <= 1000; ++f) {
            ref_model()->set_sensitivity(f * 10.0, f);
        }
        QCOMPARE(ref_model()->columnCount(), 100);
        QCOMPARE(ref_model()->rowCount(), 1000);

        // A new frequency in a full table is dropped with no box. The last row still holds 10000
        // Hz and K 1000, the values set for f = 1000.
        ref_model()->set_sensitivity(99999, 7);  // as a script does
        QCOMPARE(ref_model()->rowCount(), 1000);
        QCOMPARE(ref_model()->k(999), 1000.0);
        QCOMPARE(ref_model()->data(ref_model()->index(999, 0)).toDouble(), 10000.0);

        // A current and selected cell at (5, 5), so the commands would insert within the table
        // rather than append; both are refused all the same.
        ref_->view()->setCurrentIndex(ref_model()->index(5, 5));
        ref_->view()->selectionModel()->select(ref_model()->index(5, 5), QItemSelectionModel::ClearAndSelect);
        for (const QString& name : {QStringLiteral("Add record"), QStringLiteral("Add column")}) {
            prompt_recorder::instance().reset();
            action(ref_, name)->trigger();
            QCOMPARE(prompt_recorder::instance().messages().size(), 1);
            // Each refusal's box is titled with the command's own text.
            QCOMPARE(prompt_recorder::instance().last_title(), name);
            QVERIFY2(prompt_recorder::instance().last_text().contains("100000 cells"),
                     qPrintable(prompt_recorder::instance().last_text()));
        }
        QCOMPARE(ref_model()->rowCount(), 1000);
        QCOMPARE(ref_model()->columnCount(), 100);

        const QString path = dir_ + "/full.fzm-xq-reference";
        prompt_recorder::instance().reset();
        // A table exactly at the limit must still save and open without a message.
        save_clear_reopen(path);
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(ref_model()->rowCount(), 1000);
        QCOMPARE(ref_model()->columnCount(), 100);
    }

    void workbook_without_frequency_column_is_refused_data() {
        QTest::addColumn<QString>("dock");
        QTest::addColumn<QStringList>("headers");
        // An empty list writes no cells, so the workbook holds a single empty sheet.
        QTest::newRow("reference, empty workbook") << "reference" << QStringList();
        QTest::newRow("reference, another kind of sheet") << "reference" << QStringList{"spacer_mm", "K"};
        QTest::newRow("calibration, K alone") << "calibration" << QStringList{"K, mV/g"};
        QTest::newRow("reproduction, result-like sheet") << "reprod" << QStringList{"Note", "Level DUT"};
    }

    // Opening a workbook that holds no frequency column, the wrong file, warns and leaves the table, its
    // free columns and its K units as they were.
    void workbook_without_frequency_column_is_refused() {
        QFETCH(QString, dock);
        QFETCH(QStringList, headers);
        // The same table as table_with_a_note plus a 20 Hz row, built here for the chosen dock.
        reference::dock* target = ref_;
        if (dock == "calibration") {
            target = cal_;
        } else if (dock == "reprod") {
            target = reprod_;
        }
        reference::model* model = target->response_model();
        model->load(QDomElement());
        model->set_sensitivity(10, 1.5);
        model->set_sensitivity(20, 2.5);
        model->insert_column(-1);
        model->setData(model->index(0, 2), "note");
        model->set_k_units("mV", "g");
        const QString path = dir_ + "/no_frequency.xlsx";
        {
            QXlsx::Document doc;
            // The sheet is named after the dock. Each header gets the value 5 beneath it, so the
            // sheet has data as well.
            doc.addSheet(dock);
            for (int c = 0; c < headers.size(); ++c) {
                doc.write(1, c + 1, headers.at(c));
                doc.write(2, c + 1, 5.0);
            }
            QVERIFY(doc.saveAs(path));
        }
        const QJsonArray before = model->records();
        prompt_recorder::instance().answer_file(path);
        action(target, "Open table")->trigger();
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Loading table"));
        QVERIFY2(prompt_recorder::instance().last_text().contains("no frequency column"),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(model->records(), before);
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->k_units_text(), settings::view::units::k_unit_label("mV", "g"));
    }

    void header_formula_without_its_value_is_refused_data() {
        QTest::addColumn<QString>("dock");
        QTest::addColumn<QByteArray>("k_title");  // the cell B1
        QTest::addColumn<QString>("message");     // empty: the sheet opens
        // A string formula in B1 with no cached <v> value. The row with <v> shows that a formula
        // which keeps its value is read as a title.
        const QByteArray formula = "<c r=\"B1\" t=\"str\"><f>\"K\"</f></c>";
        const QString refusal = QStringLiteral(
            "Cell B1 of the header row holds a formula without its computed value: recalculate the workbook "
            "in a spreadsheet program and save it again. Current data has been preserved.");
        for (const QString dock : {"reference", "calibration", "reprod"}) {
            QTest::newRow(qPrintable(dock + ", K title a formula without its value"))
                << dock << formula << refusal;
        }
        QTest::newRow("reference, K title a formula with its value")
            << "reference" << QByteArray("<c r=\"B1\" t=\"str\"><f>\"K\"</f><v>K</v></c>") << QString();
    }

    // A header formula saved without its value would end the header row before its column: the K column
    // would go unread and every K load as none. The sheet is refused with the cell named, and the table,
    // its free columns and K units stay as they were.
    void header_formula_without_its_value_is_refused() {
        QFETCH(QString, dock);
        QFETCH(QByteArray, k_title);
        QFETCH(QString, message);
        reference::dock* target = table_with_a_note(dock);
        reference::model* model = target->response_model();
        const QString path = dir_ + "/header_formula.xlsx";
        // Frequencies 20 and 40 with K 4 and 8 in column B. The accepted case checks that those K
        // values were read.
        QVERIFY(fzm::test::xlsx::write_bytes(
            path,
            fzm::test::xlsx::raw_zip(
                fzm::test::xlsx::raw_entries(fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml(
                    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Frequency, Hz</t></is></c>" + k_title +
                    "</row><row r=\"2\"><c r=\"A2\"><v>20</v></c><c r=\"B2\"><v>4</v></c></row>"
                    "<row r=\"3\"><c r=\"A3\"><v>40</v></c><c r=\"B3\"><v>8</v></c></row>"))))));
        const QJsonArray before = model->records();
        prompt_recorder::instance().answer_file(path);
        action(target, "Open table")->trigger();
        if (message.isEmpty()) {
            QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                     qPrintable(prompt_recorder::instance().last_text()));
            QCOMPARE(model->rowCount(), 2);
            QCOMPARE(model->k(0), 4.0);
            QCOMPARE(model->k(1), 8.0);
            return;
        }
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Loading table"));
        QCOMPARE(prompt_recorder::instance().last_text(), message);
        QCOMPARE(model->records(), before);
        QCOMPARE(model->columnCount(), 3);
        QCOMPARE(model->k_units_text(), settings::view::units::k_unit_label("mV", "g"));
    }

    // A table near the limit is written row by row and reads back whole.
    void large_table_streams_to_its_file() {
        // An empty table with 5 free columns, 7 columns in all.
        ref_model()->load(QDomElement());
        for (int c = 0; c < 5; ++c) {
            ref_model()->insert_column(-1);
        }
        const int rows = 10000;
        // 10000 rows at 1 to 10000 Hz, all with K 0.5: 70000 cells, within the limit.
        for (int r = 0; r < rows; ++r) {
            ref_model()->set_sensitivity(r + 1, 0.5);
        }
        // Rows 0, 999, 1998 and so on, up to 9990, get text in the last column. 9990 is the last
        // of them, checked after the reopen.
        for (int r = 0; r < rows; r += 999) {
            ref_model()->setData(ref_model()->index(r, 6), QStringLiteral("row %1").arg(r));
        }
        const QString path = dir_ + "/large.fzm-xq-reference";
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Save table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        // Counting "<record " with its space matches exactly one opening tag per row.
        QCOMPARE(file_bytes(path).count("<record "), rows);
        ref_model()->load(QDomElement());
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(ref_model()->rowCount(), rows);
        QCOMPARE(ref_model()->columnCount(), 7);
        QCOMPARE(ref_model()->data(ref_model()->index(9990, 6)).toString(), QStringLiteral("row 9990"));
        QCOMPARE(ref_model()->data(ref_model()->index(9999, 0)).toDouble(), 10000.0);
    }

    void table_of_another_dock_is_refused() {
        cal_->response_model()->set_sensitivity(1, 1);
        const QString path = dir_ + "/calibration.fzm-xq-calibration";
        prompt_recorder::instance().answer_file(path);
        // The calibration dock saves through its save_table slot, called by name through the
        // meta-object system, so it must stay invokable under that name.
        QVERIFY(QMetaObject::invokeMethod(cal_, "save_table"));
        fill_reference();
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Open table")->trigger();
        QCOMPARE(
            prompt_recorder::instance().last_text(),
            "Invalid table file " + path +
                "\nThe root element is <fzm-xq-calibration>, not <fzm-xq-reference>: the file holds another "
                "table.");
        // The reference table keeps its two rows.
        QCOMPARE(ref_model()->rowCount(), 2);
    }

    void failed_saves_are_reported_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // The folder does not exist, so the file cannot be created; the box gives the system's
        // reason after the path.
        QTest::newRow("xml") << "no/such/folder/t.fzm-xq-reference"
                             << "Saving table";
        QTest::newRow("xlsx") << "no/such/folder/t.xlsx"
                              << "Writing to xlsx";
    }
    void failed_saves_are_reported() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        fill_reference();
        const QString path = dir_ + "/" + name;
        prompt_recorder::instance().answer_file(path);
        action(ref_, "Save table")->trigger();
        QCOMPARE(prompt_recorder::instance().messages().size(), 1);
        QCOMPARE(prompt_recorder::instance().messages().first().kind,
                 fzm::gui::prompt::message_kind::critical);
        QCOMPARE(prompt_recorder::instance().last_title(), title);
        QCOMPARE(prompt_recorder::instance().last_text(),
                 "Error saving file " + path + "\nNo such file or directory");
        QVERIFY(!QSettings().contains("last_path_fzm-xq-reference"));
    }

    void cancelled_dialogs_do_nothing() {
        fill_reference();
        // No answer is set after init's reset, so both dialogs come back without a path and
        // neither command acts.
        action(ref_, "Open table")->trigger();
        action(ref_, "Save table")->trigger();
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(ref_model()->rowCount(), 2);
        QVERIFY(!QSettings().contains("last_path_fzm-xq-reference"));
    }

    void load_error_shows_a_warning() {
        // Any load_error the model emits is shown as the box's whole text under the title "Loading
        // table".
        emit ref_model()->load_error("broken rows");
        QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Loading table"));
        QCOMPARE(prompt_recorder::instance().last_text(), QStringLiteral("broken rows"));
    }

    void header_edits_free_titles() {
        fill_reference();
        table::header::horz* header = ref_->header();
        // The fixed sections 0 and 1 refuse an edit; only free sections open the editor.
        QVERIFY(!header->start_editing(0));
        QVERIFY(!header->start_editing(1));
        QVERIFY(header->start_editing(2));
        QVERIFY(header->editor()->isVisible());
        QCOMPARE(header->editor()->text(), QStringLiteral("New column"));
        // An empty title is not taken, and the column keeps the one it had.
        header->editor()->setText("");
        QVERIFY(QMetaObject::invokeMethod(header, "finish_editing"));
        QCOMPARE(ref_model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("New column"));
        QCOMPARE(header->editing_section(), -1);
        // Blanks alone are no title either: a workbook's header row ends at a blank cell, so such a
        // column, and every one right of it, would be gone when the saved workbook is opened again.
        header->start_editing(2);
        header->editor()->setText("   ");
        QTest::keyClick(header->editor(), Qt::Key_Return);
        QCOMPARE(ref_model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("New column"));

        header->start_editing(2);
        // A Cyrillic title is taken as typed, and Return closes the editor.
        header->editor()->setText("Примечание");
        QTest::keyClick(header->editor(), Qt::Key_Return);
        QCOMPARE(ref_model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Примечание"));
        QVERIFY(!header->editor()->isVisible());

        // A double-click opens the editor on a free section only.
        const auto centre = [header](int section) {
            return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                          header->height() / 2);
        };
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, centre(0));
        QCOMPARE(header->editing_section(), -1);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, centre(2));
        QCOMPARE(header->editing_section(), 2);
        // Grabbing the header makes it paint, which exercises the drawing of the section being
        // edited.
        QVERIFY(!header->grab().isNull());  // the edited section is painted framed
        // A press on the header ends the edit.
        header->editor()->setText("renamed");
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, centre(0));
        QCOMPARE(header->editing_section(), -1);
        QCOMPARE(ref_model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("renamed"));
        // The release matches the press, so no button is left held for later tests.
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, centre(0));
    }

    // Escape gives up a title being typed, as it gives up a cell being typed: the focus leaving the header
    // afterwards applies nothing, and the column keeps the title that scripts and files know it by.
    void escape_keeps_the_title() {
        fill_reference();
        ref_model()->setHeaderData(2, Qt::Horizontal, "note", Qt::EditRole);
        // The window must be active so that the editor really takes focus and losing it is a real
        // focus change.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        table::header::horz* header = ref_->header();
        QVERIFY(header->start_editing(2));
        QCOMPARE(QApplication::focusWidget(), header->editor());
        QTest::keyClicks(header->editor(), "typed by mistake");
        QTest::keyClick(header->editor(), Qt::Key_Escape);
        QCOMPARE(header->editing_section(), -1);
        QVERIFY(!header->editor()->isVisible());
        // Moving focus to the view is the step where an edit left open would be applied; the title
        // must still be "note".
        ref_->view()->setFocus();
        QTest::keyClick(ref_->view(), Qt::Key_Return);
        QCOMPARE(ref_model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("note"));

        // Typed again and confirmed, the title is taken as before.
        QVERIFY(header->start_editing(2));
        QTest::keyClicks(header->editor(), "remark");
        QTest::keyClick(header->editor(), Qt::Key_Return);
        QCOMPARE(ref_model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("remark"));
    }

    void column_commands_keep_a_title_being_typed_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("add column") << QStringLiteral("Add column")
                                    << QStringList{"A", "New column", "Renamed"};
        QTest::newRow("remove column") << QStringLiteral("Remove column") << QStringList{"Renamed"};
    }

    // The title bar's buttons take no focus: a column title still being typed when one is pressed goes
    // to the column it was typed for, not to the one that stands at that place afterwards.
    void column_commands_keep_a_title_being_typed() {
        QFETCH(QString, command);
        QFETCH(QStringList, titles);
        fill_reference();
        // A second free column, so A stands at 2 and B at 3 with the cell in column A selected.
        ref_model()->insert_column(-1);
        ref_model()->setHeaderData(2, Qt::Horizontal, "A", Qt::EditRole);
        ref_model()->setHeaderData(3, Qt::Horizontal, "B", Qt::EditRole);
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_));
        ref_->view()->selectionModel()->select(ref_model()->index(0, 2), QItemSelectionModel::ClearAndSelect);
        table::header::horz* header = ref_->header();
        QVERIFY(header->start_editing(3));
        QCOMPARE(QApplication::focusWidget(), header->editor());
        header->editor()->selectAll();
        QTest::keyClicks(header->editor(), "Renamed");

        QToolButton* button = nullptr;
        for (QToolButton* b : ref_->title_bar()->findChildren<QToolButton*>()) {
            // Keeps the last button whose default action is the command.
            button = b->defaultAction() == action(ref_, command) ? b : button;
        }
        QVERIFY(button);
        // A real click, so any focus change the button could cause happens as it would for the
        // operator.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(header->editing_section(), -1);
        // Adding leaves A first, the new column next and the typed title on B's column; removing
        // takes A and keeps the typed title on B.
        QCOMPARE(ref_model()->free_titles(), titles);
    }

    void typed_title_stays_with_its_column_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("column added left of it")
            << "Add column" << QStringList{"A", "New column", "B renamed"};
        QTest::newRow("column removed left of it") << "Remove column" << QStringList{"B renamed"};
    }

    // A command that moves the columns while the title editor is open without focus (the window not
    // active, a script's call) still gives the typed title to the column it was typed over.
    void typed_title_stays_with_its_column() {
        QFETCH(QString, command);
        QFETCH(QStringList, titles);
        // Four columns: A at 2 and B at 3, with the editor opened on B.
        ref_model()->load(QDomElement());
        ref_model()->set_sensitivity(10, 1.5);
        ref_model()->insert_column(-1);
        ref_model()->setHeaderData(2, Qt::Horizontal, "A");
        ref_model()->insert_column(-1);
        ref_model()->setHeaderData(3, Qt::Horizontal, "B");
        table::header::horz* header = ref_->header();
        QVERIFY(header->start_editing(3));
        header->editor()->setText("B renamed");
        // The model changed as the dock's commands change it for a selected cell of column A, not through
        // the dock, so nothing but the header itself can end the edit first.
        if (command == QLatin1String("Add column")) {
            // Neither change goes through the dock, so nothing but the header's own handling of
            // the moved columns can keep the typed title with B.
            QVERIFY(ref_model()->insert_column(2));
        } else {
            ref_model()->remove_column(2);
        }
        // Return is pressed only while the header still has an editor; if the header already
        // closed it, the title was applied then.
        if (header->editor()) {
            QTest::keyClick(header->editor(), Qt::Key_Return);
        }
        QCOMPARE(ref_model()->free_titles(), titles);
        QCOMPARE(header->editing_section(), -1);
    }

    void saved_layouts_that_do_not_fit_are_left_out_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("problem");
        namespace states = fzm::test::states;
        // A state built for a header of three sections; section 1 at 177 is what the layout that
        // fits restores.
        states::header h;  // the table of the section has three columns
        h.sizes = {100, 177, 100};
        QTest::newRow("a layout that fits") << states::header_state(h) << QString();
        // Each row starts from default fields and sets only the one it breaks.
        h = {};
        h.item_count = 0x7FFFFFFF;
        QTest::newRow("2^31-1 sections")
            << states::header_state(h) << "The saved layout has 2147483647 columns, the table 3.";
        h = {};
        h.sizes = {100, 100, 100, 100};
        QTest::newRow("a column more")
            << states::header_state(h) << "The saved layout has 4 columns, the table 3.";
        h = {};
        // 2 to the power 30 pixels against a bound of 1048575.
        h.sizes = {100, 1 << 30, 100};
        QTest::newRow("a column a billion pixels wide")
            << states::header_state(h)
            << "The saved layout makes a column 1073741824 pixels wide, more than 1048575.";
        h = {};
        h.sections_per_item = 0x7FFFFFFF;
        QTest::newRow("one item for 2^31-1 sections")
            << states::header_state(h) << "The saved layout is damaged.";
    }

    // The header takes a saved layout's counts as they stand: one that does not fit the table is left
    // out, with the reason, before the header sees it; the table of the section loads all the same.
    void saved_layouts_that_do_not_fit_are_left_out() {
        QFETCH(QByteArray, state);
        QFETCH(QString, problem);
        QDomDocument document;
        QVERIFY(document.setContent(
            "<reference><table><column text=\"n\"/><record freq=\"10\" sensitivity=\"2\"><field value=\"x\"/>"
            "</record></table><view state=\"" +
            state.toBase64() + "\"/></reference>"));
        ref_model()->clear();
        // Section 1 is set to 60 first, so it is 177 only if the layout was applied and stays 60
        // when it is left out.
        ref_->header()->resizeSection(1, 60);
        // The table has one free column "n", three columns in all, to match the state's three
        // sections.
        ref_->load(document.documentElement());
        QCOMPARE(ref_model()->rowCount(), 1);
        QCOMPARE(ref_->view_problem(), problem);
        QCOMPARE(ref_->header()->sectionSize(1), problem.isEmpty() ? 177 : 60);
        // A layout left out opens no box; the reason is only kept for view_problem.
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
    }

    void workspace_section() {
        fill_reference();
        // A width that differs from the 60 set before loading, so the restore can be seen.
        ref_->header()->resizeSection(0, 177);
        QDomDocument document;
        QDomElement section = document.createElement("reference");
        document.appendChild(section);
        // The section gets the table first and the view, with a header state, last.
        ref_->save(section);
        QCOMPARE(section.firstChildElement().tagName(), QStringLiteral("table"));
        QCOMPARE(section.lastChildElement().tagName(), QStringLiteral("view"));
        QVERIFY(!section.lastChildElement().attribute("state").isEmpty());

        ref_model()->clear();
        ref_->header()->resizeSection(0, 60);
        ref_->load(section);
        QCOMPARE(ref_model()->rowCount(), 2);
        QCOMPARE(ref_->header()->sectionSize(0), 177);

        // A view state that is not Base64 leaves the layout; a section without a table empties it.
        QDomDocument broken;
        // Neither a table nor a usable state. The table is emptied, while the layout keeps the
        // width of 177 from before.
        broken.setContent(QStringLiteral("<reference><view state='@@not base64@@'/></reference>"));
        ref_->load(broken.documentElement());
        QCOMPARE(ref_model()->rowCount(), 0);
        QCOMPARE(ref_->header()->sectionSize(0), 177);
    }
};

FZM_TEST_MAIN(tst_table_dock)
#include "tst_table_dock.moc"
