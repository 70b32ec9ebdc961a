/*
 * Tests the result dock and its comparison view without a main window, constructing the dock with
 * null arguments and driving its actions and model directly. The prompt recorder, reset before
 * every test, stands in for file dialogs and message boxes: queued answers feed the dialogs, and
 * the recorded messages, titles, texts and file requests are what most checks read. Helpers build
 * impact rows of 24 values and comparison rows of 19. open_is_refused holds the shared check that
 * a refused open shows one critical box and leaves the table as it was. Cases cover impact and
 * comparison modes, the workspace section round trip, limits on reading result files and
 * workbooks, and the Russian translation.
 */
#include "result/dock.h"

#include "qxlsx/xml_reader.h"
#include "resources/resources.h"
#include "result/comparison_view.h"
#include "result/model.h"
#include "sdk/core/xml_file.h"
#include "settings/units_record.h"

#include <QAction>
#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTranslator>

#include "tests/qxlsx/package_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using fzm::test::prompt_recorder;

namespace {

// Stands where the configuration dock stands: the two signals the result dock listens to.
class config_signals final : public QObject {
    Q_OBJECT
signals:
    // Emitted with a record id; the dock is expected to drop that row from its model.
    void removing_record(double id);
    // Emitted to empty the model; the test expects every row gone.
    void clearing();
};

// Builds the 24 labels of the impact layout, c0 to c23, with index 8 replaced by the charge label
// in pC that begin_impact_series accepts.
QJsonArray impact_columns() {
    QJsonArray labels;
    for (int i = 0; i < 24; ++i) {
        labels.append(QStringLiteral("c%1").arg(i));
    }
    // Label 8 is the one the layout check reads: the data rows show that a pC label there is
    // accepted and an mV label refused.
    labels[8] = QStringLiteral("Q, пКл");
    return labels;
}

// A 24-value impact row, null except the shot number at 0, the value 1.0 at 9 and the series
// number at 21; the click test expects the dock to take a row's series from index 21.
QJsonArray impact_row(int shot, int series) {
    QJsonArray row;
    for (int i = 0; i < 24; ++i) {
        row.append(QJsonValue::Null);
    }
    row[0] = shot;
    row[9] = 1.0;
    row[21] = series;
    return row;
}

// A result dock holding one row opens path: one critical box ends with the path and the reason, and the
// row and columns stay.
void open_is_refused(const QString& path, const QString& reason) {
    // All three constructor arguments are null; the dock still provides its own model.
    result::dock d(nullptr, nullptr, nullptr);
    result::model* m = d.result_model();
    m->set_columns(QJsonArray{"Frequency", "Note"});
    m->set_values(1, QJsonArray{100, "a"});
    // The records are captured before the open, so the refusal can be checked by equality
    // afterward.
    const QJsonArray before = m->records();
    // The queued path is what the open dialog returns.
    prompt_recorder::instance().answer_file(path);
    d.open_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().messages().first().kind, fzm::gui::prompt::message_kind::critical);
    // The box text must end with a newline, the path, a newline and the reason, in that order.
    QVERIFY2(prompt_recorder::instance().last_text().endsWith("\n" + path + "\n" + reason),
             qPrintable(prompt_recorder::instance().last_text()));
    QCOMPARE(m->records(), before);
    // Two columns show that the refused file did not replace the column set either.
    QCOMPARE(m->columnCount(), 2);
}

// A comparison result row of 19 values; "Итог" in value 4 marks the series summary.
QJsonArray comparison_row(const QString& series, const QJsonValue& repeat, const QString& file) {
    // Index 0 is the series key, 4 the repeat number or the summary mark, 9 the value the view
    // shows rounded to four decimals (1.234567 becomes 1.2346), 10 its unit, and 18 the path of
    // the series record file.
    QJsonArray row;
    for (int i = 0; i < 19; ++i) {
        row.append(QJsonValue::Null);
    }
    row[0] = series;
    row[1] = QStringLiteral("AC-1");
    row[4] = repeat;
    row[9] = 1.234567;
    row[10] = QStringLiteral("mV/(m/s^2)");
    row[18] = file;
    return row;
}

QString title_of(const result::dock& d) {
    return d.title_bar()->title();
}

}  // namespace

class tst_result_dock : public QObject {
    Q_OBJECT

private slots:
    // Every test starts with an empty recorder: no queued answers, messages or file requests are
    // left over from the one before.
    void init() { prompt_recorder::instance().reset(); }

    void ordinary_dock_starts_plain();
    void impact_mode_changes_title_actions_and_columns();
    void configuration_signals_reach_the_model();
    void begin_impact_series_refuses_another_layout_data();
    void begin_impact_series_refuses_another_layout();
    void begin_impact_series_selects_or_opens();
    void clicked_row_selects_its_series();
    void remove_selected_rows();
    void workspace_section_round_trip();
    void workspace_section_failure_keeps_the_table();
    void workspace_section_without_table_empties();
    void result_file_save_and_open();
    void a_macro_workbook_name_is_not_saved_data();
    void a_macro_workbook_name_is_not_saved();
    void a_completed_name_asks_before_replacing_data();
    void a_completed_name_asks_before_replacing();
    void workbook_with_a_text_too_long_is_refused();
    void workbook_sheet_larger_than_a_result_table_is_refused();
    void result_file_longer_than_the_bound_is_not_read();
    void table_of_more_rows_than_a_result_table_is_refused_data();
    void result_files_of_another_shape_are_refused_data();
    void result_files_of_another_shape_are_refused();
    void dropped_section_table_is_refused();
    void tags_of_many_attributes_are_refused_data();
    void tags_of_many_attributes_are_refused();
    void table_of_more_rows_than_a_result_table_is_refused();
    void comparison_view_follows_new_series();
    void comparison_view_shows_series_records();
    void comparison_view_reads_no_endless_record();
    void russian_texts();
};

// Given a units source, the model must report that same pointer; remove stays hidden, and no
// comparison view exists until one is created.
void tst_result_dock::ordinary_dock_starts_plain() {
    settings::view::units units;
    result::dock d(nullptr, &units, nullptr);
    QCOMPARE(d.objectName(), QStringLiteral("result"));
    QCOMPARE(title_of(d), QStringLiteral("Result"));
    QVERIFY(d.result_model());
    QCOMPARE(d.result_model()->units_source(), &units);
    QVERIFY(d.export_action()->isVisible());
    QCOMPARE(d.export_action()->text(), QStringLiteral("Export"));
    QVERIFY(d.open_action()->isVisible());
    QVERIFY(d.save_action()->isVisible());
    QVERIFY(d.clear_action()->isVisible());
    QVERIFY(!d.remove_action()->isVisible());
    QVERIFY(!d.comparison_view());
}

// Columns are set before impact mode is entered, so the mode's hiding and reordering apply to all
// 24.
void tst_result_dock::impact_mode_changes_title_actions_and_columns() {
    result::dock d(nullptr, nullptr, nullptr);
    d.result_model()->set_columns(impact_columns());
    d.set_impact_mode(true);
    QVERIFY(d.result_model()->impact_mode());
    QCOMPARE(title_of(d), QStringLiteral("Результаты [Удар]"));
    QVERIFY(!d.open_action()->isVisible());
    QVERIFY(d.export_action()->isVisible());
    QVERIFY(d.remove_action()->isVisible());
    QCOMPARE(d.remove_action()->text(), QStringLiteral("Удалить выбранные удары"));
    QCOMPARE(d.table_view()->selectionBehavior(), QAbstractItemView::SelectRows);

    QHeaderView* header = d.table_view()->horizontalHeader();
    // Only these six columns stay visible, and the header shows them in this visual order, so
    // logical column 8 comes second, ahead of 6 and 7.
    const QList<int> shown{0, 8, 6, 7, 9, 12};
    for (int c = 0; c < 24; ++c) {
        QCOMPARE(d.table_view()->isColumnHidden(c), !shown.contains(c));
    }
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(header->logicalIndex(i), shown.at(i));
    }

    // An is_emulation flag in the series description adds the emulation mark to the title and
    // widens column 0 to at least 155 pixels.
    QVERIFY(d.begin_impact_series(QJsonObject{{"is_emulation", true}}));
    QCOMPARE(title_of(d), QStringLiteral("Результаты [Удар · Эмуляция]"));
    QVERIFY(d.table_view()->columnWidth(0) >= 155);

    // Leaving impact mode restores the plain title, shows open again and hides remove.
    d.set_impact_mode(false);
    QCOMPARE(title_of(d), QStringLiteral("Result"));
    QVERIFY(d.open_action()->isVisible());
    QVERIFY(!d.remove_action()->isVisible());
}

void tst_result_dock::configuration_signals_reach_the_model() {
    config_signals config;
    result::dock d(nullptr, nullptr, nullptr);
    // connect_config must return true for an object that carries the two signals.
    QVERIFY(d.connect_config(&config));
    result::model* m = d.result_model();
    m->set_values(1, QJsonArray{1});
    m->set_values(2, QJsonArray{2});
    m->set_values(3, QJsonArray{3});
    // Removing id 2 of ids 1, 2 and 3 leaves two rows; clearing then leaves none.
    emit config.removing_record(2);
    QCOMPARE(m->rowCount(), 2);
    emit config.clearing();
    QCOMPARE(m->rowCount(), 0);

    // The impact and comparison docks drop both connections again.
    m->set_values(1, QJsonArray{1});
    // After disconnect_config neither signal reaches the model, so the one row added after the
    // clear stays.
    d.disconnect_config();
    emit config.removing_record(1);
    emit config.clearing();
    QCOMPARE(m->rowCount(), 1);
}

// Layouts of 24 or 16 columns are accepted when label 8 names pC in either language; 15 columns,
// or an mV label, are refused.
void tst_result_dock::begin_impact_series_refuses_another_layout_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("label8");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Q pC") << 24 << "Q, пКл" << true;
    QTest::newRow("DUT pC russian") << 16 << "DUT, пКл" << true;
    QTest::newRow("DUT pC") << 16 << "DUT, pC" << true;
    QTest::newRow("too few columns") << 15 << "Q, пКл" << false;
    QTest::newRow("other unit") << 24 << "Q, mV" << false;
}

void tst_result_dock::begin_impact_series_refuses_another_layout() {
    QFETCH(int, columns);
    QFETCH(QString, label8);
    QFETCH(bool, accepted);
    result::dock d(nullptr, nullptr, nullptr);
    d.set_impact_mode(true);
    QJsonArray labels;
    for (int i = 0; i < columns; ++i) {
        // Only label 8 carries meaning; every other label is a placeholder.
        labels.append(i == 8 ? label8 : QStringLiteral("c%1").arg(i));
    }
    result::model* m = d.result_model();
    m->set_columns(labels);
    m->set_values(1, QJsonArray{1});
    // The series description is arbitrary here; only the layout decides whether the series starts.
    QCOMPARE(d.begin_impact_series(QJsonObject{{"s", 1}}), accepted);
    if (accepted) {
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        // An accepted start makes series 1 current without any message.
        QCOMPARE(m->impact_series(), 1);
        return;
    }
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    // A refusal is one warning under the impact series title that asks for the table to be saved
    // and cleared first.
    QCOMPARE(prompt_recorder::instance().messages().first().kind, fzm::gui::prompt::message_kind::warning);
    QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Серия ударов"));
    QCOMPARE(
        prompt_recorder::instance().last_text(),
        QStringLiteral("Существующая таблица имеет другие единицы или состав. Сохраните её и очистите Result "
                       "перед началом серии в пКл."));
    // A refused start adds no series and keeps the one row.
    QVERIFY(m->series().isEmpty());
    QCOMPARE(m->rowCount(), 1);
    // After clear the same call succeeds and series 1 becomes current.
    m->clear();
    QVERIFY(d.begin_impact_series(QJsonObject{{"s", 1}}));
    QCOMPARE(m->impact_series(), 1);
}

// Series are matched by description: starting a while a is held keeps one series, b opens series
// 2, and a again returns to series 1 without adding a third.
void tst_result_dock::begin_impact_series_selects_or_opens() {
    result::dock d(nullptr, nullptr, nullptr);
    d.set_impact_mode(true);
    result::model* m = d.result_model();
    m->set_columns(impact_columns());
    const QJsonObject a{{"method_sha256", "a"}};
    const QJsonObject b{{"method_sha256", "b"}};
    QVERIFY(d.begin_impact_series(a));
    // The row carries the current series number at index 21.
    m->set_values(1, impact_row(1, m->impact_series()));
    QVERIFY(d.begin_impact_series(a));
    QCOMPARE(m->series().size(), 1);
    QVERIFY(d.begin_impact_series(b));
    QCOMPARE(m->impact_series(), 2);
    QVERIFY(d.begin_impact_series(a));
    QCOMPARE(m->impact_series(), 1);
    QCOMPARE(m->series().size(), 2);
    // One impact record is counted, the row added under series 1.
    QCOMPARE(m->impact_records().size(), 1);
}

// The title follows the current series: it loses the emulation mark when series 2 starts, and gets
// it back when row 0, belonging to series 1, is clicked.
void tst_result_dock::clicked_row_selects_its_series() {
    result::dock d(nullptr, nullptr, nullptr);
    d.set_impact_mode(true);
    result::model* m = d.result_model();
    m->set_columns(impact_columns());
    QVERIFY(d.begin_impact_series(QJsonObject{{"s", 2}, {"is_emulation", true}}));
    m->set_values(1, impact_row(1, 1));
    QVERIFY(d.begin_impact_series(QJsonObject{{"s", 3}}));
    m->set_values(2, impact_row(2, 2));
    QCOMPARE(title_of(d), QStringLiteral("Результаты [Удар]"));
    // The clicked signal is emitted directly, as a user click on row 0 would emit it.
    emit d.table_view()->clicked(m->index(0, 0));
    QCOMPARE(m->impact_series(), 1);
    QCOMPARE(title_of(d), QStringLiteral("Результаты [Удар · Эмуляция]"));
}

void tst_result_dock::remove_selected_rows() {
    result::dock d(nullptr, nullptr, nullptr);
    d.set_impact_mode(true);
    result::model* m = d.result_model();
    m->set_columns(impact_columns());
    for (int i = 1; i <= 4; ++i) {
        // Ids 1 to 4 land on rows 0 to 3, all in series 0.
        m->set_values(i, impact_row(i, 0));
    }
    d.remove_action()->trigger();  // nothing selected: nothing removed
    QCOMPARE(m->rowCount(), 4);
    // Rows 1 and 3, holding ids 2 and 4, are selected whole; removing them leaves ids 1 and 3.
    d.table_view()->selectRow(1);
    d.table_view()->selectionModel()->select(m->index(3, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    d.remove_action()->trigger();
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(m->get_record(1).isEmpty(), false);
    QCOMPARE(m->get_record(3).isEmpty(), false);
}

void tst_result_dock::workspace_section_round_trip() {
    result::dock d(nullptr, nullptr, nullptr);
    d.set_impact_mode(true);
    result::model* m = d.result_model();
    m->set_columns(impact_columns());
    QVERIFY(d.begin_impact_series(QJsonObject{{"s", 1}}));
    // The fractional id 0.5 must come back unchanged through the XML round trip, since records are
    // compared by equality.
    m->set_values(0.5, impact_row(1, 1));

    // The result element sits under an impact element under the root; save must write a table
    // element as its first child.
    QDomDocument doc;
    QDomElement root = doc.createElement("fzm-krel");
    doc.appendChild(root);
    QDomElement section = doc.createElement("impact");
    root.appendChild(section);
    QDomElement result_section = doc.createElement("result");
    section.appendChild(result_section);
    d.save(result_section);
    QCOMPARE(result_section.firstChildElement().tagName(), QStringLiteral("table"));

    result::dock copy(nullptr, nullptr, nullptr);
    copy.set_impact_mode(true);
    // Loading into a second impact dock must give the same records, series and current series,
    // with no message.
    copy.load(result_section);
    QVERIFY(prompt_recorder::instance().messages().isEmpty());
    QCOMPARE(copy.result_model()->records(), m->records());
    QCOMPARE(copy.result_model()->series(), m->series());
    QCOMPARE(copy.result_model()->impact_series(), 1);
}

void tst_result_dock::workspace_section_failure_keeps_the_table() {
    result::dock d(nullptr, nullptr, nullptr);
    result::model* m = d.result_model();
    m->set_columns(QJsonArray{"a"});
    m->set_values(1, QJsonArray{1});
    QDomDocument doc;
    // Two records with the same id 1 make the section invalid.
    doc.setContent(QStringLiteral(R"(<result><table><record id="1">[1]</record><record id="1">[2]</record>)"
                                  R"(</table></result>)"));
    d.load(doc.documentElement());
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().messages().first().kind, fzm::gui::prompt::message_kind::warning);
    QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Result"));
    QCOMPARE(prompt_recorder::instance().last_text(),
             QStringLiteral("Error loading result table\nДве строки таблицы с одним идентификатором 1."));
    // The failed load keeps the previous column and its one record.
    QCOMPARE(m->columns(), QJsonArray{"a"});
    QCOMPARE(m->records().size(), 1);
}

void tst_result_dock::workspace_section_without_table_empties() {
    result::dock d(nullptr, nullptr, nullptr);
    result::model* m = d.result_model();
    m->set_columns(QJsonArray{"a"});
    m->set_values(1, QJsonArray{1});
    // A null element, standing for a workspace without a result table, empties the dock silently
    // instead of keeping the old rows.
    d.load(QDomElement());
    QCOMPARE(m->columnCount(), 0);
    QCOMPARE(m->rowCount(), 0);
    QVERIFY(prompt_recorder::instance().messages().isEmpty());
}

// The result file and the workbook filter are each checked with both answers to the replace
// question.
void tst_result_dock::a_completed_name_asks_before_replacing_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("answer");
    QTest::newRow("result file kept") << ""
                                      << "fzm-xq-result" << int(QMessageBox::No);
    QTest::newRow("result file replaced") << ""
                                          << "fzm-xq-result" << int(QMessageBox::Yes);
    QTest::newRow("workbook kept") << "Excel files (*.xlsx)"
                                   << "xlsx" << int(QMessageBox::No);
    QTest::newRow("workbook replaced") << "Excel files (*.xlsx)"
                                       << "xlsx" << int(QMessageBox::Yes);
}

// The dialog asked about the name as typed; an earlier day's file under the completed name is not replaced
// without a question.
void tst_result_dock::a_completed_name_asks_before_replacing() {
    // The typed name has no suffix; the dock completes it from the filter, .fzm-xq-result for an
    // empty filter and .xlsx for the Excel one, and the file under the completed name already
    // exists.
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    QFETCH(int, answer);
    const QString dir = fzm::test::scratch_dir("completed");
    const QString earlier = dir + "/results." + suffix;
    QFile old_file(earlier);
    QVERIFY(old_file.open(QIODevice::WriteOnly));
    old_file.write("an earlier day's results");
    old_file.close();

    result::dock d(nullptr, nullptr, nullptr);
    d.result_model()->set_columns(QJsonArray{"Frequency"});
    d.result_model()->set_values(1, QJsonArray{100});
    prompt_recorder::instance().answer_file(dir + "/results", filter);
    // The queued button is the reply to the replace warning.
    prompt_recorder::instance().answer_message(QMessageBox::StandardButton(answer));
    d.save_action()->trigger();

    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    const fzm::gui::prompt::message asked = prompt_recorder::instance().messages().first();
    QCOMPARE(asked.kind, fzm::gui::prompt::message_kind::warning);
    QCOMPARE(asked.text, "results." + suffix + " already exists.\nDo you want to replace it?");
    // The warning defaults to No, so pressing Enter keeps the old file.
    QCOMPARE(asked.default_button, QMessageBox::No);
    QVERIFY(old_file.open(QIODevice::ReadOnly));
    const QByteArray now = old_file.readAll();
    old_file.close();
    // Answering No leaves the earlier bytes untouched.
    if (answer == QMessageBox::No) {
        QCOMPARE(now, QByteArray("an earlier day's results"));
        return;
    }
    // After Yes, even in the workbook case, the replaced file must open as a table equal to the
    // saved one; the message count stays at one, the replace question.
    result::dock other(nullptr, nullptr, nullptr);
    prompt_recorder::instance().answer_file(earlier);
    other.open_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(other.result_model()->records(), d.result_model()->records());
}

void tst_result_dock::result_file_save_and_open() {
    const QString dir = fzm::test::scratch_dir("files");
    result::dock d(nullptr, nullptr, nullptr);
    result::model* m = d.result_model();
    m->set_columns(QJsonArray{"Frequency", "Note"});
    m->set_values(1, QJsonArray{100, "a"});

    // No suffix is typed; the save adds .fzm-xq-result and stores the full path under the
    // last_path_fzm-xq-result setting.
    prompt_recorder::instance().answer_file(dir + "/first");
    d.save_action()->trigger();
    QVERIFY(QFile::exists(dir + "/first.fzm-xq-result"));
    QCOMPARE(QSettings().value("last_path_fzm-xq-result").toString(), dir + "/first.fzm-xq-result");
    QFile written(dir + "/first.fzm-xq-result");
    QVERIFY(written.open(QIODevice::ReadOnly));
    QDomDocument doc;
    // The written file must parse as XML whose root is fzm-xq-result.
    QVERIFY(doc.setContent(&written));
    QCOMPARE(doc.documentElement().tagName(), QStringLiteral("fzm-xq-result"));

    result::dock other(nullptr, nullptr, nullptr);
    prompt_recorder::instance().answer_file(dir + "/first.fzm-xq-result");
    other.open_action()->trigger();
    QVERIFY(prompt_recorder::instance().messages().isEmpty());
    QCOMPARE(other.result_model()->records(), m->records());
    // The open dialog is expected to propose the path last saved.
    QCOMPARE(prompt_recorder::instance().file_requests().last().dir, dir + "/first.fzm-xq-result");

    // A file with another root is refused and the table stays.
    QFile wrong(dir + "/wrong.fzm-xq-result");
    QVERIFY(wrong.open(QIODevice::WriteOnly));
    // Well-formed XML whose root is other, refused by its root name in a critical box.
    wrong.write("<other/>");
    wrong.close();
    prompt_recorder::instance().answer_file(wrong.fileName());
    other.open_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().messages().first().kind, fzm::gui::prompt::message_kind::critical);
    QVERIFY2(prompt_recorder::instance().last_text().endsWith(
                 "\n" + wrong.fileName() +
                 QStringLiteral("\nКорневой элемент файла — «other», а не «fzm-xq-result»: это не файл "
                                "результатов.")),
             qPrintable(prompt_recorder::instance().last_text()));
    QCOMPARE(other.result_model()->records(), m->records());

    // A file that is no XML at all names where it breaks.
    QFile broken(dir + "/broken.fzm-xq-result");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<fzm-xq-result><column text=\"Note\"/><record id=");
    broken.close();
    prompt_recorder::instance().answer_file(broken.fileName());
    other.open_action()->trigger();
    // Messages accumulate: the root refusal and this parse error make two.
    QCOMPARE(prompt_recorder::instance().messages().size(), 2);
    QVERIFY2(prompt_recorder::instance().last_text().contains("\n" + broken.fileName() + "\n"),
             qPrintable(prompt_recorder::instance().last_text()));
    QVERIFY2(prompt_recorder::instance().last_text().contains("line 1, column"),
             qPrintable(prompt_recorder::instance().last_text()));
    QCOMPARE(other.result_model()->records(), m->records());

    // A save that cannot be written says so, and why.
    prompt_recorder::instance().answer_file(dir + "/missing/folder/x.fzm-xq-result");
    d.save_action()->trigger();
    QCOMPARE(prompt_recorder::instance().last_text(),
             QStringLiteral("Error saving file ") + dir +
                 "/missing/folder/x.fzm-xq-result\nNo such file or directory");

    // Open does nothing in impact use.
    other.set_impact_mode(true);
    const qsizetype asked = prompt_recorder::instance().file_requests().size();
    // open_table is invoked by name, past the action hidden in impact mode; it must make no file
    // request.
    QMetaObject::invokeMethod(&other, "open_table");
    QCOMPARE(prompt_recorder::instance().file_requests().size(), asked);
}

// A new .xlsm name, one where an exported protocol exists, and one in capitals over an existing
// file, so the suffix is matched regardless of case.
void tst_result_dock::a_macro_workbook_name_is_not_saved_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("earlier");
    QTest::newRow("new name") << "protocol.xlsm"
                              << "" << false;
    QTest::newRow("an exported protocol") << "protocol.xlsm"
                                          << "Excel files (*.xlsx)" << true;
    QTest::newRow("capitals") << "PROTOCOL.XLSM"
                              << "" << true;
}

// Open reads an .xlsm name only as an exported protocol: a table saved under one would not open again, and
// the protocol that was there stays.
void tst_result_dock::a_macro_workbook_name_is_not_saved() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(bool, earlier);
    // The setting is cleared so that the check below shows a refused save records no path.
    QSettings().remove("last_path_fzm-xq-result");
    const QString path = fzm::test::scratch_dir("macro_name") + "/" + name;
    if (earlier) {
        QFile protocol(path);
        // The handle closes at the end of this block, so the bytes are on disk before the save
        // runs.
        QVERIFY(protocol.open(QIODevice::WriteOnly));
        protocol.write("an exported protocol");
    }
    result::dock d(nullptr, nullptr, nullptr);
    d.result_model()->set_columns(QJsonArray{"Frequency"});
    d.result_model()->set_values(1, QJsonArray{100});
    prompt_recorder::instance().answer_file(path, filter);
    d.save_action()->trigger();

    // One critical box ending with the path; nothing is written, so a new name leaves no file and
    // an existing protocol keeps its bytes.
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().messages().first().kind, fzm::gui::prompt::message_kind::critical);
    QVERIFY2(prompt_recorder::instance().last_text().endsWith("\n" + path),
             qPrintable(prompt_recorder::instance().last_text()));
    QVERIFY(QSettings().value("last_path_fzm-xq-result").toString().isEmpty());
    QFile file(path);
    if (!earlier) {
        QVERIFY(!file.exists());
        return;
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("an exported protocol"));
}

// A workbook whose title cell holds forty million characters (from a file of a few dozen KB, broken off
// inside them) is refused as the text is read, with the reason, and the result table stays.
void tst_result_dock::workbook_with_a_text_too_long_is_refused() {
    const QString path = fzm::test::scratch_dir("long_text") + "/title.xlsx";
    // The expected reason names cell A1, the sheet Data and the 32767-character cell limit.
    QVERIFY(fzm::test::xlsx::write_bytes(
        path, fzm::test::xlsx::workbook_with_run("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", 40000000,
                                                 {}, ' ')));
    open_is_refused(path, "Cell A1 of sheet \"Data\" holds more than the 32767 characters a cell can hold.");
}

// Exactly max_records rows must open; one more is refused, both from a file and from a workspace
// section.
void tst_result_dock::table_of_more_rows_than_a_result_table_is_refused_data() {
    QTest::addColumn<bool>("file");
    QTest::addColumn<int>("rows");
    QTest::newRow("file at the limit") << true << result::model::max_records;
    QTest::newRow("file one row past") << true << result::model::max_records + 1;
    QTest::newRow("workspace section one row past") << false << result::model::max_records + 1;
}

// A result table never holds more rows than a run may file: a file or workspace section of more is refused
// with the reason (a file at its first row too many), and the current table stays.
void tst_result_dock::table_of_more_rows_than_a_result_table_is_refused() {
    QFETCH(bool, file);
    QFETCH(int, rows);
    // Each record holds one value under a single column, Frequency.
    QByteArray xml = "<fzm-xq-result><column text=\"Frequency\"/>";
    // About 24 bytes per record is only an estimate for the reservation; appending past it still
    // grows the array.
    xml.reserve(rows * 24);
    for (int i = 0; i < rows; ++i) {
        xml += "<record id=\"" + QByteArray::number(i) + "\">[1]</record>";
    }
    xml += "</fzm-xq-result>";
    result::dock d(nullptr, nullptr, nullptr);
    result::model* m = d.result_model();
    m->set_columns(QJsonArray{"Frequency", "Note"});
    m->set_values(1, QJsonArray{100, "a"});
    const QJsonArray before = m->records();
    if (file) {
        const QString path = fzm::test::scratch_dir("many_rows") + "/rows.fzm-xq-result";
        QVERIFY(fzm::test::xlsx::write_bytes(path, xml));
        prompt_recorder::instance().answer_file(path);
        d.open_action()->trigger();
    } else {
        QDomDocument document;
        // Replacing fzm-xq-result> turns both the opening and the closing root tag into table
        // tags, and the wrap in result gives the shape load takes.
        xml.replace("fzm-xq-result>", "table>");
        QVERIFY(document.setContent("<result>" + xml + "</result>"));
        // load returns false when it refuses the section.
        QVERIFY(!d.load(document.documentElement()));
    }
    // The XML, several megabytes at 200000 records, is released before the checks.
    xml.clear();
    if (rows <= result::model::max_records) {
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(m->rowCount(), rows);
        return;
    }
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    // Only the file case's text is compared; for the section just one message and the kept records
    // are checked.
    if (file) {
        QVERIFY2(prompt_recorder::instance().last_text().endsWith(
                     "\nThe table holds more than the 200000 rows a result table can hold. Current data has "
                     "been preserved."),
                 qPrintable(prompt_recorder::instance().last_text()));
    }
    // Refused either way, the original row stays.
    QCOMPARE(m->records(), before);
}

void tst_result_dock::result_files_of_another_shape_are_refused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // Builds the expected refusal for an element name found at a given line.
    const auto shape = [](const char* name, int line) {
        return QStringLiteral(
                   "The table holds an element <%1> (line %2) that a table does not have. Current data "
                   "has been preserved.")
            .arg(QLatin1String(name))
            .arg(line);
    };
    // Each file breaks off after the first element a result table does not have: only a read that stops
    // there gives it as the reason.
    QTest::newRow("rows wrapped in another element")
        << QByteArray("<fzm-xq-result><column text=\"a\"/>\n<table><record id=\"1\">[1]</record><broken")
        << shape("table", 2);
    QTest::newRow("an element within a row")
        << QByteArray("<fzm-xq-result><record id=\"1\">[<v/>]</record><broken") << shape("v", 1);
    QTest::newRow("a field of a frequency table")
        << QByteArray("<fzm-xq-result><record id=\"1\"><field value=\"1\"/></record><broken")
        << shape("field", 1);
    // Another kind of file is refused at its root, unread beyond it: the box names the root, no XML error.
    QTest::newRow("another root") << QByteArray("<fzm-xq-config><record id=\"1\"/><broken")
                                  << QStringLiteral(
                                         "Корневой элемент файла — «fzm-xq-config», а не "
                                         "«fzm-xq-result»: это не файл результатов.");
}

// A result file of another shape is refused at its first such tag, unread and unbuilt beyond it, with
// that tag as the reason; the result table stays.
void tst_result_dock::result_files_of_another_shape_are_refused() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = fzm::test::scratch_dir("shape") + "/shape.fzm-xq-result";
    QVERIFY(fzm::test::xlsx::write_bytes(path, content));
    open_is_refused(path, reason);
}

void tst_result_dock::tags_of_many_attributes_are_refused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");  // empty: the file opens
    const auto attributes = [](int count) {
        QByteArray bytes;
        for (int i = 0; i < count; ++i) {
            bytes += " a" + QByteArray::number(i) + "=\"" + QByteArray::number(i) + "\"";
        }
        return bytes;
    };
    // The bounds come from the readers themselves; bound - 1 extra attributes plus id gives the
    // record exactly the bound, just as r plus max_attributes - 1 does for the row.
    const int bound = fzm::xml_file::limits().max_attributes;
    const auto file = [](const QByteArray& record_attributes) {
        return "<fzm-xq-result><column text=\"a\"/>\n<record id=\"1\"" + record_attributes +
               ">[1]</record></fzm-xq-result>";
    };
    QTest::newRow("file, a record at the bound")
        << "bound.fzm-xq-result" << file(attributes(bound - 1)) << QString();
    QTest::newRow("file, a record of 100000 attributes")
        << "many.fzm-xq-result" << file(attributes(100000))
        << QStringLiteral("An element at line 2 holds more than %1 attributes.").arg(bound);
    const auto workbook = [](const QByteArray& row_attributes) {
        return fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(fzm::test::xlsx::minimal_parts(
            fzm::test::xlsx::sheet_xml("<row r=\"1\"" + row_attributes +
                                       "><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
                                       "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"))));
    };
    QTest::newRow("workbook, a row at the bound")
        << "bound.xlsx" << workbook(attributes(QXlsx::detail::xml_reader::max_attributes - 1)) << QString();
    // The workbook reason comes from the sheet's XML reader and names the part and the byte offset
    // where the element breaks the limit.
    QTest::newRow("workbook, a row of 100000 attributes")
        << "many.xlsx" << workbook(attributes(100000))
        << QStringLiteral(
               "xl/worksheets/sheet1.xml: the XML is damaged: more than 256 attributes on one element (byte "
               "126)");
}

// A tag of many attributes, which the parser would take minutes over, is refused from its bytes with the
// reason, in a result file and in a workbook alike; the result table stays. One at the bound opens.
void tst_result_dock::tags_of_many_attributes_are_refused() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = fzm::test::scratch_dir("attributes") + "/" + name;
    QVERIFY(fzm::test::xlsx::write_bytes(path, content));
    // An empty reason means the file must open with its one row and no message.
    if (!reason.isEmpty()) {
        open_is_refused(path, reason);
        return;
    }
    result::dock d(nullptr, nullptr, nullptr);
    prompt_recorder::instance().answer_file(path);
    d.open_action()->trigger();
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    QCOMPARE(d.result_model()->rowCount(), 1);
}

// A result table that the workspace read dropped (built empty, with the reason) is refused with that
// reason, not taken as an empty table.
void tst_result_dock::dropped_section_table_is_refused() {
    result::dock d(nullptr, nullptr, nullptr);
    result::model* m = d.result_model();
    m->set_columns(QJsonArray{"a"});
    m->set_values(1, QJsonArray{1});
    QDomDocument doc;
    // A table marked with fzm-xml-dropped carries its reason, too large, which load must report
    // under its error heading.
    QVERIFY(doc.setContent(QStringLiteral("<result><table fzm-xml-dropped=\"too large\"/></result>")));
    QVERIFY(!d.load(doc.documentElement()));
    QCOMPARE(prompt_recorder::instance().last_text(), QStringLiteral("Error loading result table\ntoo large"));
    QCOMPARE(m->records().size(), 1);
}

// A sheet holding more values than any result table (2000 columns by 1100 rows, broken off after them) is
// refused while it is read, by what it holds so far, with the reason; the result table stays.
void tst_result_dock::workbook_sheet_larger_than_a_result_table_is_refused() {
    QByteArray rows;
    // 2000 cells per row over 1100 rows is 2200000 cells, more than the 2000000 values the reason
    // says a result table may hold.
    const QByteArray cells = QByteArray("<c><v>1</v></c>").repeated(2000);
    for (int r = 1; r <= 1100; ++r) {
        rows += "<row r=\"" + QByteArray::number(r) + "\">" + cells + "</row>";
    }
    const QString path = fzm::test::scratch_dir("large_sheet") + "/values.xlsx";
    QVERIFY(fzm::test::xlsx::write_bytes(path, fzm::test::xlsx::workbook_with_run(rows)));
    // The rows, about 35 MB, are released before the open.
    rows.clear();
    open_is_refused(path,
                    QStringLiteral("Лист «Data» содержит больше 2116384 ячеек со значениями: открываются "
                                   "таблицы результатов не более чем из 2000000 значений."));
}

// A result file one byte past the bound is refused by its size before a byte is read; one at the bound is
// read (here it breaks as XML: its bytes are a hole of zeros, so no disk space is taken).
void tst_result_dock::result_file_longer_than_the_bound_is_not_read() {
    const QString dir = fzm::test::scratch_dir("long_file");
    // Bound plus one first, then the bound itself; the recorder is reset for each size.
    for (const qint64 size : {result::model::max_file_bytes + 1, result::model::max_file_bytes}) {
        prompt_recorder::instance().reset();
        const QString path = dir + "/" + QString::number(size) + ".fzm-xq-result";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize sets the length directly, with no bytes written.
        QVERIFY(file.resize(size));
        file.close();
        if (size > result::model::max_file_bytes) {
            // The expected text gives the file's size and then the bound.
            open_is_refused(path,
                            "The file holds 268435457 bytes, more than the 268435456 bytes a read takes.");
        } else {
            result::dock d(nullptr, nullptr, nullptr);
            prompt_recorder::instance().answer_file(path);
            d.open_action()->trigger();
            QVERIFY2(!prompt_recorder::instance().last_text().contains("bytes a read takes"),
                     qPrintable(prompt_recorder::instance().last_text()));
            QVERIFY2(prompt_recorder::instance().last_text().contains("line 1, column"),
                     qPrintable(prompt_recorder::instance().last_text()));
        }
    }
}

void tst_result_dock::comparison_view_follows_new_series() {
    result::dock d(nullptr, nullptr, nullptr);
    // The spy counts comparison_selected, whose first argument is the path of the selected series
    // record file.
    QSignalSpy selected(&d, &result::dock::comparison_selected);
    // Creating the view renames the dock and changes its title and actions; a second call keeps
    // the same view.
    d.create_comparison_view();
    QCOMPARE(d.objectName(), QStringLiteral("comparison_result"));
    QCOMPARE(title_of(d), QStringLiteral("Результат измерения [Калибровка методом сравнения]"));
    QVERIFY(!d.open_action()->isVisible());
    QVERIFY(d.remove_action()->isVisible());
    QCOMPARE(d.remove_action()->text(), QStringLiteral("Удалить выбранный результат"));
    QVERIFY(!d.remove_action()->isEnabled());
    result::comparison_result_view* view = d.comparison_view();
    QVERIFY(view);
    d.create_comparison_view();
    QCOMPARE(d.comparison_view(), view);

    result::model* m = d.result_model();
    m->set_values(1, comparison_row("s1", 1, "/x/s1.json"));
    // A repeat row alone shows nothing in the view; a series appears only with its Итог summary
    // row.
    QCOMPARE(view->model()->rowCount(), 0);
    const qsizetype before = selected.count();
    m->set_values(2, comparison_row("s1", "Итог", "/x/s1.json"));
    QCOMPARE(view->model()->rowCount(), 1);
    // The new series is followed: one emission with its file path, and remove becomes enabled.
    QCOMPARE(selected.count(), before + 1);
    QCOMPARE(selected.last().at(0).toString(), QStringLiteral("/x/s1.json"));
    QVERIFY(d.remove_action()->isEnabled());

    m->set_values(3, comparison_row("s2", 1, "/x/s2.json"));
    // A repeat of s2 adds no emission; its summary then makes s2 current and emits its path.
    QCOMPARE(selected.count(), before + 1);
    m->set_values(4, comparison_row("s2", "Итог", "/x/s2.json"));
    QCOMPARE(selected.last().at(0).toString(), QStringLiteral("/x/s2.json"));
    QCOMPARE(view->current_key(), QStringLiteral("s2"));

    // Removing the current series removes its repeats too; the last series becomes current.
    d.remove_action()->trigger();
    QCOMPARE(m->rowCount(), 2);
    QCOMPARE(view->current_key(), QStringLiteral("s1"));
    QCOMPARE(selected.last().at(0).toString(), QStringLiteral("/x/s1.json"));

    m->clear();
    // Clearing emits an empty path and disables remove.
    QCOMPARE(selected.last().at(0).toString(), QString());
    QVERIFY(!d.remove_action()->isEnabled());
}

void tst_result_dock::comparison_view_shows_series_records() {
    const QString dir = fzm::test::scratch_dir("series");
    QFile file(dir + "/s1.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The record file supplies profile and summary values; column 5 shows mean_acceleration
    // 9.80665 as 9,81, with a comma.
    file.write(
        QJsonDocument(QJsonObject{{"format", "fzm-xq-comparison/1"},
                                  {"state", "complete"},
                                  {"series_id", "s1"},
                                  {"profile", QJsonObject{{"operator", "Иванов"}, {"temperature", 21.5}}},
                                  {"summary", QJsonObject{{"mean_acceleration", 9.80665},
                                                          {"bias_voltage", 12.0},
                                                          {"frequency", 160}}}})
            .toJson());
    file.close();
    result::comparison_result_view view;
    // row names this file; other names a file that does not exist and uses the unit pC/g.
    QJsonArray row = comparison_row("s1", "Итог", file.fileName());
    row[17] = QStringLiteral("2024-05-17T14:03:09.123");
    QJsonArray other = comparison_row("s2", "Итог", dir + "/absent.json");
    other[10] = QStringLiteral("pC/g");
    // set_records returns true here because the view follows to a new current series.
    QVERIFY(view.set_records(QJsonArray{QJsonObject{{"id", 1}, {"values", row}}}, true));
    const result::comparison_table_model* t = view.table_model();
    // With a single unit in the rows, column 3's header carries it and column 4 shows the mV/g
    // value.
    QCOMPARE(t->headerData(3, Qt::Horizontal).toString(), QStringLiteral("S, mV/(m/s^2)"));
    QCOMPARE(t->headerData(4, Qt::Horizontal).toString(), QStringLiteral("S, mV/g"));
    QCOMPARE(t->index(0, 3).data().toString(), QStringLiteral("1.2346"));
    QCOMPARE(t->index(0, 5).data().toString(), QStringLiteral("9,81"));
    // Column 8 shows the timestamp at index 17 to the second, day first, though the column is
    // hidden.
    QCOMPARE(t->index(0, 8).data().toString(), QStringLiteral("17.05.2024 14:03:09"));
    QCOMPARE(t->index(0, 12).data().toString(), QStringLiteral("Иванов"));
    QCOMPARE(t->index(0, 13).data().toString(), QStringLiteral("\u2014"));
    // Columns 12 and 9 are shown, 13 and 8 hidden.
    QVERIFY(!view.isColumnHidden(12));
    QVERIFY(!view.isColumnHidden(9));
    QVERIFY(view.isColumnHidden(13));
    QVERIFY(view.isColumnHidden(8));

    QVERIFY(view.set_records(
        QJsonArray{QJsonObject{{"id", 1}, {"values", row}}, QJsonObject{{"id", 2}, {"values", other}}},
        true));
    // With two units among the rows, the header drops to S and each value carries its own unit.
    QCOMPARE(t->headerData(3, Qt::Horizontal).toString(), QStringLiteral("S"));
    QCOMPARE(t->index(1, 3).data().toString(), QStringLiteral("1.2346 pC/g"));
    // The second row's record file is absent, so its mV/g and operator cells show an em dash.
    QCOMPARE(t->index(1, 4).data().toString(), QStringLiteral("\u2014"));
    QCOMPARE(t->index(1, 12).data().toString(), QStringLiteral("\u2014"));
    // Rebuilding with the same rows keeps the current row and reports no follow.
    QVERIFY(!view.set_records(
        QJsonArray{QJsonObject{{"id", 1}, {"values", row}}, QJsonObject{{"id", 2}, {"values", other}}},
        true));
    QCOMPARE(view.current_key(), QStringLiteral("s2"));
}

// A row of a result file may name anything as its series record: a device that never ends leaves the
// row without its record instead of holding the window.
void tst_result_dock::comparison_view_reads_no_endless_record() {
    result::comparison_result_view view;
    // The /dev/zero read must end without the record, so values from the row itself, such as
    // column 3, still show, while column 12, which comes from the record file, shows a dash.
    QVERIFY(view.set_records(
        QJsonArray{QJsonObject{{"id", 1}, {"values", comparison_row("s1", "Итог", "/dev/zero")}}}, true));
    QCOMPARE(view.table_model()->rowCount(), 1);
    QCOMPARE(view.table_model()->index(0, 3).data().toString(), QStringLiteral("1.2346"));
    QCOMPARE(view.table_model()->index(0, 12).data().toString(), QStringLiteral("\u2014"));
}

void tst_result_dock::russian_texts() {
    // The compiled translation is in the resources, so they are registered before it is loaded.
    resources::init();
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
    QCoreApplication::installTranslator(&translator);
    result::dock d(nullptr, nullptr, nullptr);
    QCOMPARE(title_of(d), QStringLiteral("Результаты"));
    QCOMPARE(d.open_action()->text(), QStringLiteral("Открыть таблицу"));
    QCOMPARE(d.clear_action()->text(), QStringLiteral("Очистить"));
    result::model* m = d.result_model();
    m->set_columns(QJsonArray{"Frequency", "Generator"});
    // Units for dut with generator_unit mV and level type 1 must give the Generator header the
    // unit mV followed by the level mark.
    QVERIFY(m->configure_units("dut", QJsonObject{{"generator_unit", "mV"}, {"generator_level_type", 1}}));
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Частота, Гц"));
    QVERIFY(m->headerData(1, Qt::Horizontal).toString().endsWith(QStringLiteral(", mV, СКЗ")));
    QDomDocument doc;
    // The id x is not a finite number, so load refuses the row with the translated heading and
    // reason.
    doc.setContent(QStringLiteral("<result><table><record id='x'>[1]</record></table></result>"));
    d.load(doc.documentElement());
    QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Результаты"));
    QCOMPARE(prompt_recorder::instance().last_text(),
             QStringLiteral("Ошибка загрузки таблицы результатов\nСтрока 1 таблицы: идентификатор «x» не "
                            "является конечным числом."));
    QCoreApplication::removeTranslator(&translator);
}

// The generated moc file is included after it because the Q_OBJECT classes are declared in this
// source file.
FZM_TEST_MAIN(tst_result_dock)
#include "tst_result_dock.moc"
