/*
 * Tests how result::model and result::dock write a result table to a workbook and read one back,
 * both through the model's write_xlsx and read_xlsx and through the dock's Save and Open actions,
 * whose file dialogs prompt_recorder answers. A saved workbook holds the data sheet and a hidden
 * _fzm_xq_result sheet of key and value rows. Several tests damage that sheet, or build packages
 * cell by cell with the fzm::test::xlsx helpers, to check that a refusal names its reason and
 * leaves the table on screen as it was. When an external tool is absent (the package generator, or
 * python3 with openpyxl), the test that needs it is skipped instead of failed.
 */
#include "result/dock.h"
#include "result/model.h"

#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxworksheet.h"
#include "settings/units_record.h"

#include <QAction>
#include <QApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTableView>

#include "tests/qxlsx/package_fixture.h"
#include "tests/result/protocol_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using fzm::test::prompt_recorder;

namespace {

// Writes the whole model state under one root element, indented by 2, so two models can be
// compared as text. The round-trip tests use this as their test of equality.
QString xml_of(const result::model& m) {
    QDomDocument doc;
    QDomElement root = doc.createElement("fzm-xq-result");
    doc.appendChild(root);
    m.write_xml(root);
    return doc.toString(2);
}

// Builds a 24-cell row that is all null except shot at index 0, sensitivity at 9, series at 21 and
// false at 23. The impact tests pair it with 24 column labels, so each index has a column.
QJsonArray impact_row(int shot, double sensitivity, int series) {
    QJsonArray row;
    for (int i = 0; i < 24; ++i) {
        row.append(QJsonValue::Null);
    }
    row[0] = shot;
    row[9] = sensitivity;
    row[21] = series;
    row[23] = false;
    return row;
}

// Returns an empty array when the file does not open, so a missing file and an empty one compare
// alike. The save-refusal tests use it to prove the old bytes stay untouched.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a Python snippet with openpyxl on path; its JSON output, or a skip reason in *skip.
QJsonValue openpyxl_json(const QString& code, const QString& path, QString* skip) {
    // A missing interpreter, a run of more than 60 seconds, or a missing openpyxl module sets
    // *skip and returns an undefined value. A script that fails for any other reason prints its
    // stderr as a warning but leaves *skip empty, so the caller fails on its checks instead of
    // skipping.
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
        *skip = QStringLiteral("no /usr/bin/python3");
        return {};
    }
    QProcess python;
    // The snippet runs after a fixed prelude that imports json and openpyxl and loads the workbook
    // from sys.argv[1] into wb, so code can use wb and json directly.
    python.start(
        QStringLiteral("/usr/bin/python3"),
        {"-c", "import json, sys\nimport openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\n" + code, path});
    if (!python.waitForFinished(60000)) {
        *skip = QStringLiteral("python did not finish");
        return {};
    }
    const QByteArray err = python.readAllStandardError();
    if (err.contains("No module named 'openpyxl'")) {
        *skip = QStringLiteral("openpyxl is not installed");
        return {};
    }
    if (python.exitCode() != 0) {
        qWarning().noquote() << err;
        return {};
    }
    QJsonParseError error{};
    // Wrapping stdout in brackets lets any JSON value the script prints, even a bare number or
    // string, parse as the first element of an array. If the output does not parse, the array is
    // empty and at(0) gives an undefined value.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + python.readAllStandardOutput() + "]", &error);
    return doc.array().at(0);
}

// A row of inline strings, from column A on.
QByteArray text_row(int row, const QStringList& texts) {
    // A cell reference uses one letter, 'A' plus the index, so a row takes at most 26 texts. Each
    // text is HTML-escaped so that <, & and quotes stay valid XML. For example, row 3 of {"a",
    // "b"} gives cells A3 and B3.
    QByteArray xml = "<row r=\"" + QByteArray::number(row) + "\">";
    for (int c = 0; c < texts.size(); ++c) {
        xml += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(row) +
               "\" t=\"inlineStr\"><is><t>" + texts.at(c).toHtmlEscaped().toUtf8() + "</t></is></c>";
    }
    return xml + "</row>";
}

// A workbook of the data sheet "Data" (sheet_data its rows) and, with labels, the hidden result sheet that
// describes its table: those labels and as many records as there are data rows below the first.
fzm::test::xlsx::parts result_workbook(const QByteArray& sheet_data, const QStringList& labels = {},
                                       int records = 0) {
    // Without labels the package is one plain sheet, so the reader has to size the table from its
    // cells alone.
    if (labels.isEmpty()) {
        return fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml(sheet_data));
    }
    // The fixed keys come in this order: format id, data sheet, data row 2, data column 1, two
    // empty unit rows, the column and record counts, and an empty units_xml.
    QByteArray meta = text_row(1, {"fzm-xq-result/1"}) + text_row(2, {"data_sheet", "Data"}) +
                      text_row(3, {"data_row", "2"}) + text_row(4, {"data_column", "1"}) +
                      text_row(5, {"k_output_unit", ""}) + text_row(6, {"k_input_unit", ""}) +
                      text_row(7, {"column_count", QString::number(labels.size())}) +
                      text_row(8, {"record_count", QString::number(records)}) +
                      text_row(9, {"units_xml", ""});
    // Rows 1 to 9 hold the fixed keys, so column rows start at 10. With 3 labels and 1 record, the
    // columns take rows 10 to 12, the record row 13, k_role row 14 and value_units row 15.
    int row = 10;
    for (const QString& label : labels) {
        meta += text_row(row++, {"column", label});
    }
    for (int k = 0; k < records; ++k) {
        // Each record gets id k+1 and declares as many values as there are labels, so the declared
        // counts agree with the column rows.
        meta += text_row(row++, {"record", QString::number(k + 1), QString::number(labels.size())});
    }
    meta += text_row(row++, {"k_role", "dut"}) + text_row(row, {"value_units", "{}"});
    fzm::test::xlsx::parts p = fzm::test::xlsx::sheets_parts(
        {fzm::test::xlsx::sheet_xml(sheet_data), fzm::test::xlsx::sheet_xml(meta)});
    // sheets_parts names the second sheet Data2. Renaming it in workbook.xml gives it the name
    // that saved workbooks use for their metadata sheet.
    p["xl/workbook.xml"].replace("name=\"Data2\"", "name=\"_fzm_xq_result\"");
    return p;
}

// Puts the given parts straight into a ZIP, so a test decides every byte of the sheet XML instead
// of leaving it to the QXlsx writer.
bool write_parts(const QString& path, const fzm::test::xlsx::parts& content) {
    return fzm::test::xlsx::write_bytes(path,
                                        fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(content)));
}

// A dock showing one row of its own; its Open is answered with path.
struct shown_dock {
    // The dock gets null parents. The row and columns are set before show(), so the table view has
    // laid them out by the time it is checked.
    result::dock dock{nullptr, nullptr, nullptr};
    QJsonArray records;

    shown_dock() {
        dock.result_model()->set_columns(QJsonArray{"Frequency", "Note"});
        dock.result_model()->set_values(1, QJsonArray{100, "kept"});
        // Kept as the reference that a refused open must leave unchanged.
        records = dock.result_model()->records();
        dock.resize(600, 300);
        dock.show();
    }

    // The recorder answers the next file dialog with path, so triggering Open reads that file
    // without a real dialog.
    void open(const QString& path) {
        prompt_recorder::instance().answer_file(path);
        dock.open_action()->trigger();
    }

    // The table on screen still shows the row and the columns it showed.
    bool shows_its_own_row() const {
        // Every check must hold: one row and two columns, the Note cell still inside the viewport,
        // its text and header unchanged, and the model's records equal to those captured at
        // construction. An open that is refused but resets or scrolls the view fails here.
        const QTableView* view = dock.table_view();
        const QModelIndex note = view->model()->index(0, 1);
        return view->model()->rowCount() == 1 && view->model()->columnCount() == 2 &&
               view->viewport()->rect().intersects(view->visualRect(note)) &&
               note.data().toString() == QLatin1String("kept") &&
               view->horizontalHeader()->model()->headerData(1, Qt::Horizontal).toString() ==
                   QLatin1String("Note") &&
               dock.result_model()->records() == records;
    }
};

// The text a refused open is expected to show: the fixed heading, then the path, then the reason,
// each on its own line.
QString refusal(const QString& path, const QString& reason) {
    return "Error loading result table. For XLSM, use a protocol exported with Result metadata.\n" + path +
           "\n" + reason;
}

}  // namespace

class tst_result_workbook : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every test function and every data row. Clearing the recorded
    // answers and messages means each messages() count below starts from zero.
    void init() { prompt_recorder::instance().reset(); }

    void workbook_round_trip_keeps_the_model();
    void workbook_round_trip_keeps_the_k_role();
    void long_impact_state_spans_several_rows();
    void plain_sheet_loads_with_positional_ids();
    void damaged_metadata_is_refused_data();
    void damaged_metadata_is_refused();
    void dock_saves_and_opens_workbooks();
    void a_damaged_workbook_says_what_is_wrong_data();
    void a_damaged_workbook_says_what_is_wrong();
    void impact_state_is_cut_between_whole_characters();
    void cells_hold_what_a_spreadsheet_can();
    void a_value_no_cell_holds_refuses_the_save_data();
    void a_value_no_cell_holds_refuses_the_save();
    void a_table_too_large_to_reopen_is_not_saved_as_a_workbook();
    void oversized_workbooks_are_refused_data();
    void oversized_workbooks_are_refused();
    void a_stray_blank_cell_does_not_size_the_table();
    void a_formula_without_its_value_is_refused_data();
    void a_formula_without_its_value_is_refused();
    void an_empty_workbook_is_refused_with_its_reason_data();
    void an_empty_workbook_is_refused_with_its_reason();
    void a_plain_sheet_up_to_the_value_limit_opens_data();
    void a_plain_sheet_up_to_the_value_limit_opens();
    void the_sheet_cell_limit_counts_to_its_bound();
    void a_workbook_reads_back_the_values_its_result_file_does();
};

void tst_result_workbook::workbook_round_trip_keeps_the_model() {
    settings::view::units units;
    // Applies gram as the quantity unit, so the Quantity and K DUT headers below take it.
    QVERIFY(units.apply("quantity_unit", "g", true));
    result::model m(&units);
    m.set_columns(QJsonArray{"Frequency", "Quantity", "K DUT", "Note"});
    QVERIFY(m.configure_units(
        "dut", QJsonObject{{"quantity_unit", "g"}, {"dut_output_unit", "mV"}, {"dut_input_unit", "g"}}));
    // The id 0.1 + 0.2 is the double 0.30000000000000004. The row holds 7 values for 4 columns:
    // text in Cyrillic, a flag and a null among them. Each must survive the workbook unchanged.
    m.set_values(0.1 + 0.2, QJsonArray{160, 1.5, 10.25, "Итог", true, QJsonValue::Null, 7});
    m.set_values(-2, QJsonArray{80});

    QXlsx::Document book;
    QVERIFY(m.write_xlsx(book));
    QCOMPARE(book.sheetNames(), (QStringList{"Sheet1", "_fzm_xq_result"}));
    QCOMPARE(book.currentWorksheet()->sheetName(), QStringLiteral("Sheet1"));
    QVERIFY(book.sheet("_fzm_xq_result")->isHidden());
    // Headers carry units: Frequency gets Hz, and K DUT gets the dut output unit over its input
    // unit as configured above.
    QCOMPARE(book.read(1, 1).toString(), QStringLiteral("Frequency, Hz"));
    QCOMPARE(book.read(1, 3).toString(), QStringLiteral("K DUT, (mV)/(g)"));
    // Records are ordered by id, so the -2 row lands on sheet row 2 and the 0.30000000000000004
    // row on row 3. Its fourth value sits in column 4, and its seventh, past the labelled columns,
    // in column 7.
    QCOMPARE(book.read(3, 4).toString(), QStringLiteral("Итог"));
    QCOMPARE(book.read(3, 7).toDouble(), 7.0);
    QVERIFY(!m.write_xlsx(book));  // the hidden sheet exists already

    const QString path = fzm::test::scratch_dir("round") + "/t.xlsx";
    QVERIFY(book.saveAs(path));
    QXlsx::Document reopened(path);
    QVERIFY(reopened.isLoadPackage());
    result::model copy(&units);
    QVERIFY(copy.read_xlsx(reopened));
    QCOMPARE(xml_of(copy), xml_of(m));

    // The arguments are the data sheet name, first data row and first data column. With 4 columns
    // and 2 records there are 9 fixed rows, column rows at indexes 9 to 12, record rows at 13 and
    // 14, and two more rows, 17 in all.
    const QList<QVariantList> rows = m.metadata_rows("Data", 5, 3);
    QCOMPARE(rows.at(0), QVariantList{"fzm-xq-result/1"});
    QCOMPARE(rows.at(2), (QVariantList{"data_row", 5}));
    QCOMPARE(rows.at(8).at(0).toString(), QStringLiteral("units_xml"));
    QVERIFY(rows.at(8).at(1).toString().startsWith("<units "));
    // units_xml has to stay on one line, because the whole text goes into a single cell of its
    // row.
    QVERIFY(!rows.at(8).at(1).toString().contains('\n'));
    // A record row holds its key, its id as the shortest text that reads back to the same double,
    // and its value count: 1 for the -2 row, 7 for the other.
    QCOMPARE(rows.at(13), (QVariantList{"record", "-2", 1}));
    QCOMPARE(rows.at(14), (QVariantList{"record", "0.30000000000000004", 7}));
    QCOMPARE(rows.size(), 17);
}

// The K column of a calibration table keeps the calibrator's units once the workbook is opened again.
void tst_result_workbook::workbook_round_trip_keeps_the_k_role() {
    // With no units object, the K header after reopening can only come from what the workbook
    // itself holds.
    result::model m(nullptr);
    m.set_columns(QJsonArray{"Frequency", "K"});
    QVERIFY(m.configure_units("cal", QJsonObject{{"cal_output_unit", "pC"}, {"cal_input_unit", "g"}}));
    m.set_values(1, QJsonArray{160, 2.5});
    QXlsx::Document book;
    QVERIFY(m.write_xlsx(book));
    const QString path = fzm::test::scratch_dir("k_role") + "/k.xlsx";
    QVERIFY(book.saveAs(path));
    QXlsx::Document reopened(path);
    result::model copy(nullptr);
    QVERIFY(copy.read_xlsx(reopened));
    QCOMPARE(copy.k_role(), QStringLiteral("cal"));
    QCOMPARE(copy.headerData(1, Qt::Horizontal).toString(), m.headerData(1, Qt::Horizontal).toString());
    QVERIFY(copy.headerData(1, Qt::Horizontal).toString().contains("(pC)/(g)"));
}

void tst_result_workbook::long_impact_state_spans_several_rows() {
    result::model m(nullptr);
    m.set_impact_mode(true);
    QJsonArray labels;
    for (int i = 0; i < 24; ++i) {
        labels.append(QStringLiteral("c%1").arg(i));
    }
    m.set_columns(labels);
    m.start_impact_series(QJsonObject{{"s", 1}});
    // A comment of 40000 characters makes the impact state too long for one cell. It is split into
    // one impact_state row and two impact_state_cont rows, and reading them back must rejoin
    // series, summary and state exactly.
    const QString method =
        "// " + QString(40000, 'x') +
        "\nfunction impact_statistics(v) { return {mean: 1, sd: 0, deviations: v.map(x => 0)}; }";
    QVERIFY(m.configure_impact_statistics(method));
    m.set_values(1, impact_row(1, 2.0, 1));

    const QList<QVariantList> rows = m.metadata_rows("Sheet1", 2, 1);
    QStringList keys;
    for (const QVariantList& row : rows) {
        keys << row.at(0).toString();
    }
    QCOMPARE(keys.count("impact_state"), 1);
    QCOMPARE(keys.count("impact_state_cont"), 2);

    QXlsx::Document book;
    QVERIFY(m.write_xlsx(book));
    result::model copy(nullptr);
    copy.set_impact_mode(true);
    QVERIFY(copy.read_xlsx(book));
    QCOMPARE(copy.series(), m.series());
    QCOMPARE(copy.impact_summary(), m.impact_summary());
    QCOMPARE(xml_of(copy), xml_of(m));
}

void tst_result_workbook::plain_sheet_loads_with_positional_ids() {
    settings::view::units units;
    result::model m(&units);
    QXlsx::Document book;
    QXlsx::Worksheet* sheet = book.currentWorksheet();
    // No hidden sheet is present: columns come from row 1, and each later row becomes a record
    // with ids 0, 1 and 2 by position. Cells missing from a row read as null, and the Russian
    // frequency label is taken as Frequency.
    QVERIFY(sheet->write(1, 1, "Частота"));
    QVERIFY(sheet->write(1, 2, "Generator, V, RMS"));
    QVERIFY(sheet->write(1, 3, "Note"));
    QVERIFY(sheet->write(2, 1, 100));
    QVERIFY(sheet->write(3, 2, 0.5));
    QVERIFY(sheet->write(4, 3, "end"));
    QVERIFY(m.read_xlsx(book));
    QCOMPARE(m.columns(), (QJsonArray{"Frequency", "Generator, V, RMS", "Note"}));
    QCOMPARE(m.records(),
             (QJsonArray{
                 QJsonObject{{"id", 0}, {"values", QJsonArray{100, QJsonValue::Null, QJsonValue::Null}}},
                 QJsonObject{{"id", 1}, {"values", QJsonArray{QJsonValue::Null, 0.5, QJsonValue::Null}}},
                 QJsonObject{{"id", 2}, {"values", QJsonArray{QJsonValue::Null, QJsonValue::Null, "end"}}},
             }));
    // The generator label's unit and level set the model's generator units: V, and the level type
    // 1 that the test expects for RMS.
    QCOMPARE(m.units().value("generator_unit").toString(), QStringLiteral("V"));
    QCOMPARE(m.units().value("generator_level_type").toInt(), 1);

    QXlsx::Document empty;
    QVERIFY(!m.read_xlsx(empty));  // no used range
    // The refused empty document leaves the three records read from the sheet before it.
    QCOMPARE(m.rowCount(), 3);
}

void tst_result_workbook::damaged_metadata_is_refused_data() {
    // Each data row overwrites one cell of the metadata sheet. With 2 columns and 1 record, rows
    // 10 and 11 are column rows, row 12 the record and row 15 impact_state. A data column of 16385
    // is one past the 16384 columns a sheet has, and a column count of 5 is more than the 2 column
    // rows listed.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("value");
    QTest::newRow("format id") << 1 << 1 << "fzm-xq-result/2";
    QTest::newRow("data sheet missing") << 2 << 2 << "Absent";
    QTest::newRow("data row zero") << 3 << 2 << "0";
    QTest::newRow("data column too far") << 4 << 2 << "16385";
    QTest::newRow("column count past the sheet") << 7 << 2 << "5";
    QTest::newRow("record count not a number") << 8 << 2 << "many";
    QTest::newRow("column key") << 10 << 1 << "col";
    QTest::newRow("record key") << 12 << 1 << "row";
    QTest::newRow("value count negative") << 12 << 3 << "-1";
    QTest::newRow("value count too large") << 12 << 3 << "16385";
    QTest::newRow("impact state not an object") << 15 << 2 << "[]";
}

void tst_result_workbook::damaged_metadata_is_refused() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, value);
    result::model source(nullptr);
    source.set_impact_mode(true);
    source.set_columns(QJsonArray{"a", "b"});
    source.set_values(1, QJsonArray{1, 2});
    QXlsx::Document book;
    QVERIFY(source.write_xlsx(book));
    // Confirms that row 15 really holds impact_state, so the data row aimed at it damages the key
    // it is meant to.
    QCOMPARE(static_cast<QXlsx::Worksheet*>(book.sheet("_fzm_xq_result"))->read(15, 1).toString(),
             QStringLiteral("impact_state"));
    QVERIFY(
        static_cast<QXlsx::Worksheet*>(book.sheet("_fzm_xq_result"))->writeInlineString(row, column, value));

    result::model m(nullptr);
    m.set_columns(QJsonArray{"kept"});
    m.set_values(9, QJsonArray{"kept"});
    const QString before = xml_of(m);
    // Any one damage must make read_xlsx fail and leave the target model's XML identical to
    // before, so a refused read leaves no partial state behind.
    QVERIFY(!m.read_xlsx(book));
    QCOMPARE(xml_of(m), before);
}

void tst_result_workbook::dock_saves_and_opens_workbooks() {
    const QString dir = fzm::test::scratch_dir("dock");
    result::dock d(nullptr, nullptr, nullptr);
    d.result_model()->set_columns(QJsonArray{"Frequency", "Note"});
    d.result_model()->set_values(1, QJsonArray{100, "a"});

    // Answering with a name that has no extension, under the workbook filter, saves table.xlsx.
    // The dialog had offered both the result file and workbook filters.
    prompt_recorder::instance().answer_file(dir + "/table", "Excel files (*.xlsx)");
    d.save_action()->trigger();
    QVERIFY(prompt_recorder::instance().messages().isEmpty());
    QVERIFY(QFile::exists(dir + "/table.xlsx"));
    QCOMPARE(prompt_recorder::instance().file_requests().last().filter,
             QStringLiteral("Result files (*.fzm-xq-result);;Excel files (*.xlsx)"));

    result::dock other(nullptr, nullptr, nullptr);
    prompt_recorder::instance().answer_file(dir + "/table.xlsx");
    other.open_action()->trigger();
    QVERIFY(prompt_recorder::instance().messages().isEmpty());
    QCOMPARE(other.result_model()->records(), d.result_model()->records());

    // A macro workbook without the result metadata is refused; the table stays.
    QXlsx::Document plain;
    QVERIFY(plain.write(1, 1, "Frequency"));
    QVERIFY(plain.saveAs(dir + "/protocol.xlsm"));
    prompt_recorder::instance().answer_file(dir + "/protocol.xlsm");
    other.open_action()->trigger();
    // The refusal is the only message, and it names XLSM.
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QVERIFY(prompt_recorder::instance().last_text().contains("XLSM"));
    QCOMPARE(other.result_model()->records(), d.result_model()->records());

    // The same workbook with the metadata opens as a result table.
    QXlsx::Document exported;
    QVERIFY(d.result_model()->write_xlsx(exported));
    QVERIFY(exported.saveAs(dir + "/exported.xlsm"));
    // Clearing first proves that the records come from the file and were not left from before. The
    // message count stays 1, so this open raised no new message.
    other.result_model()->clear();
    prompt_recorder::instance().answer_file(dir + "/exported.xlsm");
    other.open_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(other.result_model()->records(), d.result_model()->records());
}

void tst_result_workbook::a_damaged_workbook_says_what_is_wrong_data() {
    // damage either names a generator mode applied to one package entry, or is "text" for a plain
    // text file, or "no workbook" for a ZIP without _rels/.rels. The xlsm row damages sheet2.xml,
    // the metadata sheet, so its reason names that entry.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("damage");  // of the generator, or "text" or "no workbook"
    QTest::addColumn<QString>("reason");
    QTest::newRow("wrong checksum") << "xlsx"
                                    << "checksum"
                                    << "xl/worksheets/sheet1.xml: the data does not match its checksum";
    QTest::newRow("size that lies") << "xlsx"
                                    << "short"
                                    << "xl/worksheets/sheet1.xml: the data is not as long as recorded";
    QTest::newRow("protocol with damaged metadata")
        << "xlsm"
        << "checksum"
        << "xl/worksheets/sheet2.xml: the data does not match its checksum";
    QTest::newRow("no package at all") << "xlsx"
                                       << "text"
                                       << "The file is not a readable ZIP package.";
    QTest::newRow("sound package without a workbook") << "xlsx"
                                                      << "no workbook"
                                                      << "_rels/.rels: the part is missing from the package";
}

// A workbook that does not open is refused with what is wrong with it; the table stays.
void tst_result_workbook::a_damaged_workbook_says_what_is_wrong() {
    QFETCH(QString, suffix);
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QString why;
    // The damage generator is an external tool; without it the test is skipped with its reason.
    if (!fzm::test::generator_available(&why)) {
        QSKIP(qPrintable(why));
    }
    const QString path = fzm::test::scratch_dir("damaged") + "/table." + suffix;
    if (damage == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Frequency;Note\n100;a\n");
    } else if (damage == "no workbook") {
        // Content types and app properties alone make a readable ZIP, but one that lacks
        // _rels/.rels.
        const result::protocol::package_parts parts{{"[Content_Types].xml", "<Types/>"},
                                                    {"docProps/app.xml", "<Properties/>"}};
        QCOMPARE(result::protocol::write_package(parts, path).status, result::protocol::write_status::ok);
    } else {
        result::model source(nullptr);
        source.set_columns(QJsonArray{"Frequency", "Note"});
        source.set_values(1, QJsonArray{100, "a"});
        QXlsx::Document book;
        QVERIFY(source.write_xlsx(book));
        QVERIFY(book.saveAs(path));
        const QString entry = suffix == "xlsm" ? "xl/worksheets/sheet2.xml" : "xl/worksheets/sheet1.xml";
        QString error;
        QVERIFY2(fzm::test::run_generator({"damage", path, damage, entry}, nullptr, &error),
                 qPrintable(error));
    }

    result::dock d(nullptr, nullptr, nullptr);
    d.result_model()->set_columns(QJsonArray{"kept"});
    d.result_model()->set_values(9, QJsonArray{"kept"});
    const QJsonArray records = d.result_model()->records();
    prompt_recorder::instance().answer_file(path);
    d.open_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    // The refusal must be a critical message whose text is the heading, the path and the reason.
    QCOMPARE(prompt_recorder::instance().messages().first().kind, fzm::gui::prompt::message_kind::critical);
    QCOMPARE(prompt_recorder::instance().last_text(),
             "Error loading result table. For XLSM, use a protocol exported with Result metadata.\n" + path +
                 "\n" + reason);
    QCOMPARE(d.result_model()->records(), records);
}

// The impact state is cut into pieces for the hidden sheet; a piece never ends inside a surrogate pair.
void tst_result_workbook::impact_state_is_cut_between_whole_characters() {
    const QString dir = fzm::test::scratch_dir("surrogates");
    result::dock d(nullptr, nullptr, nullptr);
    d.set_impact_mode(true);
    result::model& m = *d.result_model();
    QJsonArray labels;
    for (int i = 0; i < 24; ++i) {
        labels.append(QStringLiteral("c%1").arg(i));
    }
    m.set_columns(labels);
    QString emoji;
    // The character lies outside the Basic Multilingual Plane, so each copy takes a high and a low
    // surrogate in UTF-16. 12000 copies come to 24000 units, enough for more than one piece.
    for (int i = 0; i < 12000; ++i) {
        emoji += QString::fromUcs4(U"\U0001F4C8");
    }
    // One more leading letter shifts every pair by one place: one of the two puts a pair across the cut.
    for (const int pad : {0, 1}) {
        m.start_impact_series(QJsonObject{{"note", QString(pad, 'x') + emoji}});
        // The loop stops at the padding that puts a high surrogate at index 15999 of the compact
        // JSON, the place the test takes as a piece boundary. The check after the loop fails if
        // neither padding does.
        if (QString::fromUtf8(QJsonDocument(m.impact_state()).toJson(QJsonDocument::Compact))
                .at(15999)
                .isHighSurrogate()) {
            break;
        }
    }
    QVERIFY(QString::fromUtf8(QJsonDocument(m.impact_state()).toJson(QJsonDocument::Compact))
                .at(15999)
                .isHighSurrogate());
    // impact_series() supplies the series that the row has to belong to.
    m.set_values(1, impact_row(1, 2.0, m.impact_series()));

    prompt_recorder::instance().answer_file(dir + "/impact.xlsx", "Excel files (*.xlsx)");
    d.save_action()->trigger();
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    QXlsx::Document reopened(dir + "/impact.xlsx");
    const auto* meta = static_cast<QXlsx::Worksheet*>(reopened.sheet("_fzm_xq_result"));
    QVERIFY(meta);
    int pieces = 0;
    // Every impact_state and impact_state_cont row is checked. None may end in a high surrogate,
    // because its low half would then open the next piece.
    for (int row = 1; row <= meta->dimension().lastRow(); ++row) {
        if (meta->read(row, 1).toString().startsWith("impact_state")) {
            ++pieces;
            QVERIFY(!meta->read(row, 2).toString().back().isHighSurrogate());
        }
    }
    QVERIFY(pieces > 1);
    result::model copy(nullptr);
    copy.set_impact_mode(true);
    QVERIFY(copy.read_xlsx(reopened));
    QCOMPARE(copy.series(), m.series());
    QCOMPARE(copy.impact_state(), m.impact_state());
}

// NaN and infinities become empty cells, arrays and objects their compact JSON text, the longest text a
// cell holds stays whole; a common spreadsheet reader sees exactly that.
void tst_result_workbook::cells_hold_what_a_spreadsheet_can() {
    const QString dir = fzm::test::scratch_dir("cells");
    result::dock d(nullptr, nullptr, nullptr);
    result::model& m = *d.result_model();
    m.set_columns(QJsonArray{"Note", "a", "b", "c", "d", "e", "f"});
    // Row 1 holds text, NaN, a nested array, an object with a null, text of 32767 characters (the
    // most a cell holds), minus infinity and 2 to the 60th. Row 2 holds 1.5, a flag and minus 2 to
    // the 60th minus 1.
    m.set_values(1,
                 QJsonArray{"text", std::nan(""), QJsonArray{1, QJsonArray{2, "x"}},
                            QJsonObject{{"a", 1}, {"b", QJsonValue::Null}}, QString(32767, QLatin1Char('z')),
                            -std::numeric_limits<double>::infinity(), QJsonValue(qint64(1) << 60)});
    m.set_values(2, QJsonArray{1.5, true, QJsonValue(-(qint64(1) << 60) - 1)});

    prompt_recorder::instance().answer_file(dir + "/cells.xlsx", "Excel files (*.xlsx)");
    d.save_action()->trigger();
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));

    QString skip;
    // Reads the saved file with openpyxl, a reader independent of QXlsx: the values of Sheet1 from
    // row 2 over seven columns, and the state of the hidden sheet.
    const QJsonValue got = openpyxl_json(
        "ws = wb['Sheet1']\n"
        "print(json.dumps({'rows': [[c.value for c in r] for r in ws.iter_rows(min_row=2, max_col=7)],\n"
        "  'hidden': wb['_fzm_xq_result'].sheet_state}))\n",
        dir + "/cells.xlsx", &skip);
    if (!skip.isEmpty()) {
        QSKIP(qPrintable(skip));
    }
    const QJsonArray rows = got.toObject().value("rows").toArray();
    QCOMPARE(rows.size(), 2);
    const QJsonArray first = rows.at(0).toArray();
    QCOMPARE(first.at(0).toString(), QStringLiteral("text"));
    QVERIFY(first.at(1).isNull());
    QCOMPARE(first.at(2).toString(), QStringLiteral("[1,[2,\"x\"]]"));
    QCOMPARE(first.at(3).toString(), QStringLiteral("{\"a\":1,\"b\":null}"));
    QCOMPARE(first.at(4).toString(), QString(32767, QLatin1Char('z')));
    QVERIFY(first.at(5).isNull());
    // 2 to the 60th is 1152921504606846976, above 2 to the 53rd, where doubles stop holding every
    // integer. It is therefore expected as text and not as a number, and the negative value the
    // same way.
    QCOMPARE(first.at(6).toString(), QStringLiteral("1152921504606846976"));
    QCOMPARE(rows.at(1).toArray().at(0).toDouble(), 1.5);
    QCOMPARE(rows.at(1).toArray().at(1).toBool(), true);
    QCOMPARE(rows.at(1).toArray().at(2).toString(), QStringLiteral("-1152921504606846977"));
    QCOMPARE(got.toObject().value("hidden").toString(), QStringLiteral("hidden"));
}

void tst_result_workbook::a_value_no_cell_holds_refuses_the_save_data() {
    // The list is written as its JSON text: two brackets and two quotes around 32766 characters
    // make 32770, past the 32767 a cell holds. The wide row runs j from 0 to 16384, 16385 values,
    // one more than the columns of a sheet.
    QTest::addColumn<QJsonArray>("values");
    QTest::addColumn<QString>("reason");
    // A text the table takes is cut to a cell; a list of texts is written as its JSON text.
    QTest::newRow("text longer than a cell")
        << QJsonArray{200, QJsonArray{QString(32766, QLatin1Char('y'))}}
        << QStringLiteral("Строка 2, столбец «Note»: текст длиннее 32 767 знаков (32770)");
    QJsonArray wide;
    for (int j = 0; j <= 16384; ++j) {
        wide.append(j);
    }
    QTest::newRow("row wider than a sheet")
        << wide
        << QStringLiteral(
               "Таблица результатов слишком широка для файла Excel (16385 столбцов): лист вмещает не "
               "более 16384 столбцов. Сохраните её в файл результатов (*.fzm-xq-result).");
}

// A value no cell holds refuses the save with its place and reason; the file on disk and the table stay
// as they were.
void tst_result_workbook::a_value_no_cell_holds_refuses_the_save() {
    QFETCH(QJsonArray, values);
    QFETCH(QString, reason);
    const QString dir = fzm::test::scratch_dir("refused");
    const QString path = dir + "/table.xlsx";
    result::dock d(nullptr, nullptr, nullptr);
    result::model& m = *d.result_model();
    m.set_columns(QJsonArray{"Frequency", "Note"});
    m.set_values(1, QJsonArray{100, "short"});
    prompt_recorder::instance().answer_file(path, "Excel files (*.xlsx)");
    d.save_action()->trigger();
    QVERIFY(prompt_recorder::instance().messages().isEmpty());
    // A first save of the short table gives the bytes that a refused save must leave unchanged.
    const QByteArray before = file_bytes(path);
    QVERIFY(!before.isEmpty());

    m.set_values(2, values);
    const QJsonArray records = m.records();
    prompt_recorder::instance().answer_file(path, "Excel files (*.xlsx)");
    d.save_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().last_text(), "Error saving file " + path + "\n" + reason);
    QCOMPARE(file_bytes(path), before);
    QCOMPARE(m.records(), records);

    // The XML form holds any text.
    prompt_recorder::instance().answer_file(dir + "/table.fzm-xq-result", "Result files (*.fzm-xq-result)");
    d.save_action()->trigger();
    // Still one message: the result file form saved without raising a new one.
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
}

// A workbook the reader would refuse is never written: the save says so, the old file and the table stay,
// and the result file form takes the same table and opens again.
void tst_result_workbook::a_table_too_large_to_reopen_is_not_saved_as_a_workbook() {
    const QString dir = fzm::test::scratch_dir("too_large");
    const QString path = dir + "/table.xlsx";
    // The file is filled with plain text first, so a refused save can be seen to leave it byte for
    // byte.
    QFile previous(path);
    QVERIFY(previous.open(QIODevice::WriteOnly));
    previous.write("previous table");
    previous.close();

    result::dock d(nullptr, nullptr, nullptr);
    result::model& m = *d.result_model();
    m.set_columns(QJsonArray{"Frequency"});
    QJsonArray wide;
    for (int j = 0; j < 16384; ++j) {
        wide.append(j);
    }
    for (int k = 0; k < 123; ++k) {  // 2 015 232 values, more than a workbook of results opens
        m.set_values(k, wide);
    }
    const QJsonArray records = m.records();
    QElapsedTimer clock;
    clock.start();
    prompt_recorder::instance().answer_file(path, "Excel files (*.xlsx)");
    d.save_action()->trigger();
    QVERIFY(clock.elapsed() < 60000);  // only a hang gets here
    // The message gives 123 rows and 2015232 values, that is 123 × 16384, against the limit of
    // 2000000.
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().last_text(),
             "Error saving file " + path +
                 "\nТаблица результатов слишком велика для файла Excel (123 строк, 2015232 значений): "
                 "открываются таблицы не более чем из 2000000 значений. Сохраните её в файл результатов "
                 "(*.fzm-xq-result).");
    QCOMPARE(file_bytes(path), QByteArray("previous table"));
    QCOMPARE(m.records(), records);

    // The result file form has no such limit: it saves with no new message, and another dock opens
    // the same records.
    const QString xml_path = dir + "/table.fzm-xq-result";
    prompt_recorder::instance().answer_file(xml_path, "Result files (*.fzm-xq-result)");
    d.save_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    result::dock back(nullptr, nullptr, nullptr);
    prompt_recorder::instance().answer_file(xml_path);
    back.open_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(back.result_model()->records(), records);
}

// Workbooks whose extent or declared counts would build more values than any result table has are
// refused with the reason, quickly, and the table stays.
void tst_result_workbook::oversized_workbooks_are_refused_data() {
    // The far-corner case writes one label cell and one cell at the last row and column of a
    // sheet. The declared case writes 200 empty records and rewrites each value count to 16384:
    // 200 × 16384 = 3276800 values.
    QTest::addColumn<bool>("hidden_sheet");
    QTest::newRow("a far corner cell") << false;
    QTest::newRow("declared value counts") << true;
}

void tst_result_workbook::oversized_workbooks_are_refused() {
    QFETCH(bool, hidden_sheet);
    const QString path = fzm::test::scratch_dir("oversized") + "/big.xlsx";
    {
        QXlsx::Document book;
        if (hidden_sheet) {
            result::model source(nullptr);
            source.set_columns(QJsonArray{});
            for (int k = 0; k < 200; ++k) {
                source.set_values(k, QJsonArray{});
            }
            QVERIFY(source.write_xlsx(book));
            // With no columns there are no column rows, so the record rows start at row 10, and
            // column 3 holds each record's value count.
            auto* meta = static_cast<QXlsx::Worksheet*>(book.sheet("_fzm_xq_result"));
            for (int k = 0; k < 200; ++k) {
                QVERIFY(meta->writeInlineString(10 + k, 3, "16384"));
            }
        } else {
            QVERIFY(book.write(1, 1, "a"));
            QVERIFY(book.write(1048576, 16384, 1));
        }
        QVERIFY(book.saveAs(path));
    }
    result::dock d(nullptr, nullptr, nullptr);
    d.result_model()->set_columns(QJsonArray{"kept"});
    d.result_model()->set_values(1, QJsonArray{"kept"});
    const QJsonArray records = d.result_model()->records();
    QElapsedTimer clock;
    clock.start();
    prompt_recorder::instance().answer_file(path);
    d.open_action()->trigger();
    QVERIFY(clock.elapsed() < 60000);  // only a hang gets here
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    // The row count in the message is either the 200 declared records, or 1048575, which is the
    // sheet's last row 1048576 less the header.
    QVERIFY2(prompt_recorder::instance().last_text().contains(
                 QStringLiteral("Таблица результатов слишком велика (%1 строк): открываются таблицы не более "
                                "чем из 2000000 значений.")
                     .arg(hidden_sheet ? 200 : 1048575)),
             qPrintable(prompt_recorder::instance().last_text()));
    QCOMPARE(d.result_model()->records(), records);
}

// Blank cells far away (formatting left behind) do not stretch a plain sheet.
void tst_result_workbook::a_stray_blank_cell_does_not_size_the_table() {
    QXlsx::Document book;
    QVERIFY(book.write(1, 1, "Frequency"));
    QVERIFY(book.write(1, 2, "Note"));
    QVERIFY(book.write(2, 1, 160));
    // An empty string at the far corner is a cell without a value, and it must not add rows or
    // columns.
    QVERIFY(book.currentWorksheet()->writeString(1048576, 16384, QString()));
    result::model m(nullptr);
    QVERIFY(m.read_xlsx(book));
    QCOMPARE(m.columns(), (QJsonArray{"Frequency", "Note"}));
    QCOMPARE(m.records(),
             (QJsonArray{QJsonObject{{"id", 0}, {"values", QJsonArray{160, QJsonValue::Null}}}}));
}

void tst_result_workbook::a_formula_without_its_value_is_refused_data() {
    // Row 2 holds Frequency, Generator and Note, and each case swaps one of them for a formula. A
    // number formula with an empty <v> is refused like one with none, while a text formula with an
    // empty <v> opens as empty text. A formula in the header is named by its cell alone, with no
    // column.
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<bool>("hidden_sheet");
    QTest::addColumn<QString>("reason");     // empty: the workbook opens
    QTest::addColumn<QJsonArray>("values");  // of its one record, when it opens
    const QByteArray header = text_row(1, {"Frequency", "Generator, V, RMS", "Note"});
    const QByteArray frequency = "<c r=\"A2\"><v>160</v></c>";
    const QByteArray generator = "<c r=\"B2\"><v>0.5</v></c>";
    const QByteArray note = "<c r=\"C2\" t=\"inlineStr\"><is><t>a</t></is></c>";
    const auto row = [](const QByteArray& cells) { return "<row r=\"2\">" + cells + "</row>"; };
    const QString no_value = QStringLiteral(
        " содержит формулу без вычисленного значения: пересчитайте книгу в программе электронных таблиц и "
        "сохраните её снова.");
    QTest::newRow("in a number column")
        << header + row(frequency + "<c r=\"B2\"><f>A2/320</f></c>" + note) << false
        << QStringLiteral("Ячейка B2 листа «Data» (столбец «Generator, V, RMS»)") + no_value << QJsonArray();
    QTest::newRow("in the frequency column")
        << header + row("<c r=\"A2\"><f>SUM(A3:A9)</f><v></v></c>" + generator + note) << false
        << QStringLiteral("Ячейка A2 листа «Data» (столбец «Frequency»)") + no_value << QJsonArray();
    QTest::newRow("in a text column")
        << header + row(frequency + generator + "<c r=\"C2\" t=\"str\"><f>\"a\"&amp;\"b\"</f></c>") << false
        << QStringLiteral("Ячейка C2 листа «Data» (столбец «Note»)") + no_value << QJsonArray();
    QTest::newRow("in the header") << "<row r=\"1\"><c r=\"A1\"><f>\"Frequency\"</f></c></row>" +
                                          row(frequency)
                                   << false << QStringLiteral("Ячейка A1 листа «Data»") + no_value
                                   << QJsonArray();
    QTest::newRow("in a workbook the program saved")
        << header + row(frequency + "<c r=\"B2\"><f>A2/320</f></c>" + note) << true
        << QStringLiteral("Ячейка B2 листа «Data» (столбец «Generator, V, RMS»)") + no_value << QJsonArray();
    QTest::newRow("with their values")
        << header + row("<c r=\"A2\"><f>80*2</f><v>160</v></c><c r=\"B2\"><f>A2/320</f><v>0.5</v></c>"
                        "<c r=\"C2\" t=\"str\"><f>\"a\"</f><v>a</v></c>")
        << false << QString() << QJsonArray{160, 0.5, "a"};
    QTest::newRow("with an empty text as its value")
        << header + row(frequency + generator + "<c r=\"C2\" t=\"str\"><f>\"\"</f><v></v></c>") << true
        << QString() << QJsonArray{160, 0.5, ""};
    // Cells are placed by their references, in whatever order the sheet lists them; of one listed twice
    // the later counts, as in the sheet a document reads.
    QTest::newRow("cells listed in descending order")
        << row(note + generator + frequency) +
               "<row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>Note</t></is></c>"
               "<c r=\"B1\" t=\"inlineStr\"><is><t>Generator, V, RMS</t></is></c>"
               "<c r=\"A1\" t=\"inlineStr\"><is><t>Frequency</t></is></c></row>"
        << false << QString() << QJsonArray{160, 0.5, "a"};
    // B2 appears twice, as 0.25 and then 0.5, and the later 0.5 is what is read.
    QTest::newRow("a cell listed twice")
        << header + row(frequency + "<c r=\"B2\"><v>0.25</v></c>" + generator + note) << false << QString()
        << QJsonArray{160, 0.5, "a"};
}

// A formula saved without its computed value (a workbook written by a script) is refused by its cell,
// not read as an empty one; the table on screen keeps its row. With its value it opens as that value, and
// a sheet opens as its cells' references place them.
void tst_result_workbook::a_formula_without_its_value_is_refused() {
    QFETCH(QByteArray, rows);
    QFETCH(bool, hidden_sheet);
    QFETCH(QString, reason);
    QFETCH(QJsonArray, values);
    const QString path = fzm::test::scratch_dir("formulas") + "/formulas.xlsx";
    // result_workbook gets labels only in the hidden-sheet case. In the plain case it ignores the
    // record count of 1.
    QVERIFY(write_parts(
        path,
        result_workbook(
            rows, hidden_sheet ? QStringList{"Frequency", "Generator, V, RMS", "Note"} : QStringList{}, 1)));
    shown_dock d;
    d.open(path);
    // An empty reason means the workbook opens: there is no message, and the first record holds
    // the expected values.
    if (reason.isEmpty()) {
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(d.dock.result_model()->records().at(0).toObject().value("values").toArray(), values);
        return;
    }
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().last_text(), refusal(path, reason));
    QVERIFY(d.shows_its_own_row());
}

void tst_result_workbook::an_empty_workbook_is_refused_with_its_reason_data() {
    // "saved" is a QXlsx document saved with its default sheet, and "sheetless" a package without
    // its sheet entry. Every other kind is the data sheet's own row XML.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");  // empty: the package reader's own
    QTest::newRow("one empty sheet, saved by the program")
        << "saved" << QStringLiteral("Лист «Sheet1» пуст: в нём нет ни одной ячейки со значением.");
    QTest::newRow("empty texts only")
        << "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c><c r=\"B1\" t=\"str\"><v></v></c>"
           "</row>"
        << QStringLiteral("Лист «Data» пуст: в нём нет ни одной ячейки со значением.");
    QTest::newRow("styles only")
        << "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row><row r=\"7\"><c r=\"C7\" s=\"1\"/></row>"
        << QStringLiteral("Лист «Data» пуст: в нём нет ни одной ячейки со значением.");
    QTest::newRow("no sheet at all") << "sheetless" << QString();
}

// A workbook with nothing to open is refused with the reason, and the table on screen keeps its row.
void tst_result_workbook::an_empty_workbook_is_refused_with_its_reason() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = fzm::test::scratch_dir("empty") + "/empty.xlsx";
    if (kind == "saved") {
        QXlsx::Document empty;
        QVERIFY(empty.currentWorksheet());
        QVERIFY(empty.saveAs(path));
    } else if (kind == "sheetless") {
        fzm::test::xlsx::parts p = fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml({}));
        // Removing the only sheet element leaves a workbook that QXlsx refuses to load. Its own
        // load_error text is then the expected reason.
        p["xl/workbook.xml"].replace("<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>", "");
        QVERIFY(write_parts(path, p));
        reason = QXlsx::Document(path).load_error();
        QVERIFY(!reason.isEmpty());
    } else {
        QVERIFY(write_parts(path, result_workbook(kind.toUtf8())));
    }
    shown_dock d;
    d.open(path);
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().last_text(), refusal(path, reason));
    QVERIFY(d.shows_its_own_row());
}

void tst_result_workbook::a_plain_sheet_up_to_the_value_limit_opens_data() {
    // With 10 columns, last row 200001 leaves 200000 data rows, 10 × 200000 = 2000000 values,
    // exactly the limit. Row 200002 gives 2000010 values and is refused. With 1 column, 200001
    // values are under that limit, but 200001 rows pass the 200000-row cap, so a different reason
    // is given.
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("last_row");
    QTest::addColumn<QString>("reason");  // empty: it opens
    QTest::newRow("2 000 000 values in 200 000 rows") << 10 << 200001 << QString();
    QTest::newRow("one row more")
        << 10 << 200002
        << QStringLiteral(
               "Таблица результатов слишком велика (200001 строк): открываются таблицы не более чем из "
               "2000000 значений.");
    QTest::newRow("one row more than a result table holds")
        << 1 << 200002
        << QStringLiteral(
               "The table holds more than the 200000 rows a result table can hold. Current data has "
               "been preserved.");
}

// A plain sheet is as large as its labels and its last row make it, whatever few cells it holds: up to the
// values and rows a result table takes it opens, one row past them it is refused with the reason.
void tst_result_workbook::a_plain_sheet_up_to_the_value_limit_opens() {
    QFETCH(int, columns);
    QFETCH(int, last_row);
    QFETCH(QString, reason);
    QStringList labels;
    for (int c = 1; c <= columns; ++c) {
        labels.append(QStringLiteral("c%1").arg(c));
    }
    // Only the labels and one cell on the last row are written. The rows between are empty, yet
    // the table spans them.
    const QByteArray rows = text_row(1, labels) + "<row r=\"" + QByteArray::number(last_row) + "\"><c r=\"A" +
                            QByteArray::number(last_row) + "\"><v>5</v></c></row>";
    const QString path = fzm::test::scratch_dir("value_limit") + "/sheet.xlsx";
    QVERIFY(write_parts(path, result_workbook(rows)));
    shown_dock d;
    d.open(path);
    if (reason.isEmpty()) {
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        // The table has last_row - 1 rows, each as wide as the labels, and 5 as the first value of
        // the last row.
        QCOMPARE(d.dock.result_model()->rowCount(), last_row - 1);
        QCOMPARE(d.dock.result_model()->columnCount(), columns);
        QCOMPARE(d.dock.result_model()->record_list().last().values.size(), columns);
        QCOMPARE(d.dock.result_model()->record_list().last().values.at(0).toInt(), 5);
        return;
    }
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    QCOMPARE(prompt_recorder::instance().last_text(), refusal(path, reason));
    QVERIFY(d.shows_its_own_row());
}

// While a workbook is read, a sheet is refused at its first cell past the bound and not before.
void tst_result_workbook::the_sheet_cell_limit_counts_to_its_bound() {
    // The bound is exact: 2116384 cells pass with an empty reason, and 2116385 produce the
    // message.
    QCOMPARE(result::model::sheet_cells_problem("Data", 2116384), QString());
    QCOMPARE(result::model::sheet_cells_problem("Data", 2116385),
             QStringLiteral("Лист «Data» содержит больше 2116384 ячеек со значениями: открываются таблицы "
                            "результатов не более чем из 2000000 значений."));
}

// A table saved as a workbook opens with the very values its result file gives back: numbers that JSON
// reads back as whole numbers come back as such, texts and flags as they were.
void tst_result_workbook::a_workbook_reads_back_the_values_its_result_file_does() {
    const QString dir = fzm::test::scratch_dir("same_values");
    result::dock d(nullptr, nullptr, nullptr);
    result::model& m = *d.result_model();
    // The values sit around integer limits: 9007199254740992 is 2 to the 53rd, 9.2e18 lies below 2
    // to the 63rd and 1e19 above it. They come with -0.0, a text of digits, a flag, a null and
    // Cyrillic text.
    const QJsonArray values{1,       0.5, -0.0, 9007199254740992.0, 1e16,  9.2e18, 1e19, 1e300,
                            -9.2e18, "1", true, QJsonValue::Null,   "Итог"};
    QJsonArray labels;
    for (qsizetype j = 0; j < values.size(); ++j) {
        labels.append(QStringLiteral("c%1").arg(j));
    }
    m.set_columns(labels);
    m.set_values(1, values);
    // Saves the same table once as a workbook and once as a result file, with the filter choosing
    // the form.
    for (const QString& name : {QStringLiteral("table.xlsx"), QStringLiteral("table.fzm-xq-result")}) {
        prompt_recorder::instance().answer_file(dir + "/" + name, name.endsWith("xlsx")
                                                                      ? "Excel files (*.xlsx)"
                                                                      : "Result files (*.fzm-xq-result)");
        d.save_action()->trigger();
    }
    QVERIFY(prompt_recorder::instance().messages().isEmpty());
    result::model from_workbook(nullptr);
    result::model from_file(nullptr);
    QString reason;
    // read_file reads a path into a bare model without a dock, and puts any refusal into reason.
    QVERIFY2(result::dock::read_file(from_workbook, dir + "/table.xlsx", &reason), qPrintable(reason));
    QVERIFY2(result::dock::read_file(from_file, dir + "/table.fzm-xq-result", &reason), qPrintable(reason));
    const QVariantList workbook_values = from_workbook.record_list().at(0).values;
    const QVariantList file_values = from_file.record_list().at(0).values;
    QCOMPARE(workbook_values.size(), file_values.size());
    // For each value the type name, the value and the displayed data must agree, so a double read
    // back where the other form gives an integer fails here.
    for (qsizetype j = 0; j < file_values.size(); ++j) {
        QCOMPARE(QString(workbook_values.at(j).typeName()), QString(file_values.at(j).typeName()));
        QCOMPARE(workbook_values.at(j), file_values.at(j));
        QCOMPARE(from_workbook.data(from_workbook.index(0, int(j))),
                 from_file.data(from_file.index(0, int(j))));
    }
    QCOMPARE(from_workbook.records(), from_file.records());
}

FZM_TEST_MAIN(tst_result_workbook)
#include "tst_result_workbook.moc"
