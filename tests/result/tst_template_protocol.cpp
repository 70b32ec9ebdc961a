/*
 * Tests exporting result tables into a macro-enabled workbook template and checks the written
 * package from several sides. Each test sets the template path and the two anchor cells through
 * configure, builds a result::dock, and queues the file answer in the prompt_recorder singleton.
 * It then triggers the dock's export action and inspects the output through the generator's dump
 * and check JSON, raw package parts, parsed XML parts, and a second dock's Open. The recorder,
 * QSettings and the options statics are shared by every test, so init() resets all three before
 * each test and data row. initTestCase skips everything when the template generator cannot run,
 * and it types the header that ordinary docks export.
 */
#include "qxlsx/xlsxdocument.h"
#include "resources/resources.h"
#include "result/comparison_view.h"
#include "result/dock.h"
#include "result/model.h"
#include "result/protocol.h"
#include "settings/options_view.h"
#include "settings/units_record.h"

#include <QAction>
#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include "tests/result/protocol_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using fzm::test::prompt_recorder;
namespace protocol = result::protocol;
using options = settings::view::xq;

namespace {

// Package entry that holds the macros; ordinary_protocol requires it to be present and non-empty
// in the output.
const QString vba_part = QStringLiteral("xl/vbaProject.bin");

// Sets the static options for the next export, which reads them when the action is triggered
// rather than when the dock is built. init() passes empty values, so a test that does not call
// this runs with no template at all.
void configure(const QString& template_path, const QString& cell1, bool horizontal, const QString& cell2) {
    options::template_path = template_path;
    options::cell1 = cell1;
    options::cell1_horizontal = horizontal;
    options::cell2 = cell2;
}

// A comparison result row of 19 values; "Итог" in value 4 marks the series summary.
QJsonArray comparison_row(const QString& series, const QString& serial, const QJsonValue& repeat,
                          const QString& file, double s) {
    // Starts with 19 nulls so that unset positions stay null rather than missing. Only indexes
    // 0-5, 8-11, 17 and 18 are then filled.
    QJsonArray row;
    for (int i = 0; i < 19; ++i) {
        row.append(QJsonValue::Null);
    }
    row[0] = series;
    row[1] = QStringLiteral("AC-1");
    row[2] = serial;
    row[3] = QStringLiteral("Z");
    row[4] = repeat;
    // This value appears later as the last information field "160" (data B12) and as form D14.
    row[5] = 160.0;
    row[8] = 9.80665;
    row[9] = s;
    row[10] = QStringLiteral("mV/(m/s^2)");
    // S multiplied by the acceleration value at index 8. For example, s = 1.25 gives 12.2583125,
    // which comparison_protocol expects at form E22.
    row[11] = s * 9.80665;
    // The build formats this timestamp as "17.05.2024 14:03:09" in the export table and as
    // "14:03:09" on the form, dropping the milliseconds.
    row[17] = QStringLiteral("2024-05-17T14:03:09.123");
    // Path of the series record. The comparison export reads profile and summary fields from it,
    // so a row pointing at a missing file has no completed series.
    row[18] = file;
    return row;
}

// The record is marked "complete". Its summary bias_voltage of 11.5 is what form G22 shows, and
// the profile supplies fields such as the measurement number.
QString write_series_record(const QString& dir, const QString& series, const QJsonObject& profile) {
    const QString path = dir + "/" + series + ".json";
    QFile file(path);
    // The path is returned even when the file cannot be opened. A write failure therefore shows up
    // later as a missing series, not here.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(QJsonObject{{"format", "fzm-xq-comparison/1"},
                                             {"state", "complete"},
                                             {"series_id", series},
                                             {"profile", profile},
                                             {"summary", QJsonObject{{"bias_voltage", 11.5}}}})
                       .toJson());
    }
    return path;
}

// The parse result is not checked. An unreadable part gives an empty document, whose lookups yield
// null elements and fail the comparisons that follow.
QDomDocument part_document(const QString& path, const QString& part) {
    QDomDocument doc;
    doc.setContent(fzm::test::part_of(path, part));
    return doc;
}

// The style index of a cell of the data sheet, empty when the cell has none.
QString sheet_cell_style(const QString& path, const QString& reference) {
    // sheet2.xml is the template's "data" sheet, the one the export writes into.
    const QDomNodeList cells =
        part_document(path, "xl/worksheets/sheet2.xml").documentElement().elementsByTagName("c");
    // A linear scan that returns the first cell with a matching reference. An absent cell and an
    // unstyled cell both give an empty string.
    for (int i = 0; i < cells.size(); ++i) {
        if (cells.at(i).toElement().attribute("r") == reference) {
            return cells.at(i).toElement().attribute("s");
        }
    }
    return {};
}

// The protocol opened again as a result table through a dock's own Open; null, with the refusal shown, when
// the dock refuses it.
std::unique_ptr<result::dock> reopened(const QString& output) {
    // Built with no config or units, so reading back does not depend on the header bench that the
    // exporting dock used.
    auto other = std::make_unique<result::dock>(nullptr, nullptr, nullptr);
    // The answer must be queued before the trigger, because Open asks for the file while the
    // action runs.
    prompt_recorder::instance().answer_file(output);
    other->open_action()->trigger();
    // Callers first verify that the export left no messages, so any message recorded now comes
    // from Open refusing the file.
    if (!prompt_recorder::instance().messages().isEmpty()) {
        // Logged so that a failing QVERIFY(other) shows the refusal text in the test output.
        qWarning("%s", qPrintable(prompt_recorder::instance().last_text()));
        return nullptr;
    }
    return other;
}

}  // namespace

// The protocol of the ordinary and comparison result docks in a macro-enabled template.
class tst_template_protocol : public QObject {
    Q_OBJECT

    QString dir_;
    // Holds the config and settings that ordinary docks are built on. It is created in
    // initTestCase and released in cleanupTestCase.
    std::unique_ptr<fzm::test::header_bench> header_;

    // Runs the generator only when the file is missing, so one name is generated once and reused
    // by every later test. A second call with the same name but other options gets the first
    // template unchanged. A generator failure only warns; the test then fails when export cannot
    // find the template.
    QString make_template(const QString& name, const QStringList& options = {}) {
        const QString path = dir_ + "/" + name;
        QString error;
        if (!QFile::exists(path) &&
            !fzm::test::run_generator(QStringList{"xlsm", path} + options, nullptr, &error)) {
            qWarning("%s", qPrintable(error));
        }
        return path;
    }

    // The ordinary result dock with three rows under the typed header.
    std::unique_ptr<result::dock> ordinary_dock() {
        // Header config and units view come from the bench, so the information written is the
        // typed header.
        auto d = std::make_unique<result::dock>(header_->config, header_->settings->units_view(), nullptr);
        result::model* m = d->result_model();
        // With results at C10 the columns land in C, D and E. Rows are ordered by key (1, 2, 2.5),
        // which puts them in rows 10, 11 and 12.
        m->set_columns(QJsonArray{"Frequency", "K DUT", "Note"});
        m->set_values(1, QJsonArray{100, 1.25, "первая"});
        // The null note writes no cell, which ordinary_protocol checks as the absence of E11.
        m->set_values(2, QJsonArray{160, 1.5, QJsonValue::Null});
        // A fourth value beyond the three columns still gets written, one column further, as F12.
        m->set_values(2.5, QJsonArray{250, 1.75, "третья", true});
        return d;
    }

    // Queues the answer that the export's file dialog will receive, then runs the export
    // synchronously.
    void export_to(result::dock& d, const QString& output) {
        prompt_recorder::instance().answer_file(output);
        d.export_action()->trigger();
    }

private slots:
    void initTestCase() {
        QString why;
        // Every test needs generated templates or the generator's dump and check, so the whole
        // case is skipped rather than failing each test.
        if (!fzm::test::generator_available(&why)) {
            QSKIP(qPrintable("the template generator needs python3 with openpyxl: " + why));
        }
        resources::init();
        dir_ = fzm::test::scratch_dir("templates");
        header_ = std::make_unique<fzm::test::header_bench>();
        // Seven fields and a date. The date is written as "17.05.2024" in the fifth information
        // cell, and the fields are joined into the suggested file name.
        header_->type({"AC-21", "A/B:7", "12", "X", {}, "комментарий", "Иванов"}, QDate(2024, 5, 17));
    }
    void cleanupTestCase() { header_.reset(); }
    void init() {
        // The recorder, settings and options are cleared before every test function and every data
        // row. refusals relies on this to see that a failed export stored no export directory.
        prompt_recorder::instance().reset();
        QSettings().clear();
        configure({}, {}, false, {});
    }

    void ordinary_protocol();
    void information_placement_data();
    void information_placement();
    void refusals_data();
    void refusals();
    void a_completed_name_asks_before_replacing_data();
    void a_completed_name_asks_before_replacing();
    void fresh_names_for_the_metadata_sheet();
    void a_table_open_would_refuse_is_not_exported();
    void template_formulas_show_the_exported_values();
    void formatted_result_cells_open_as_exported();
    void comparison_protocol();
    void comparison_without_series();
    void control_characters_reach_the_protocol();
    void russian_texts();
};

void tst_template_protocol::ordinary_protocol() {
    const QString template_path = make_template("ordinary.xlsm");
    // Information runs down from B2 (seven cells, B2..B8), and results start at C10.
    configure(template_path, "B2", false, "C10");
    auto d = ordinary_dock();
    const QString out_dir = fzm::test::scratch_dir("ordinary_out");
    // With an export directory stored, the suggested path in the file request is that directory
    // plus the generated name.
    QSettings().setValue("table/export_dir", out_dir);
    // The answer has no suffix; the export completes it to ordinary.xlsm, the file checked below.
    export_to(*d, out_dir + "/ordinary");
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));

    const auto& request = prompt_recorder::instance().file_requests().first();
    QCOMPARE(request.caption, QStringLiteral("Select export file"));
    QCOMPARE(request.filter, QStringLiteral("Excel macros files (*.xlsm)"));
    // The suggested name comes from the header fields, with the characters "/" and ":" each
    // replaced by "_". For example, "A/B:7" becomes "A_B_7", followed by the fourth field, the
    // date and the third field.
    QCOMPARE(request.dir, out_dir + "/AC-21 A_B_7 X_17.05.2024_12.xlsm");
    const QString output = out_dir + "/ordinary.xlsm";
    QVERIFY(QFile::exists(output));
    // After a successful export the directory of the chosen file stays stored for the next dialog.
    QCOMPARE(QSettings().value("table/export_dir").toString(), out_dir);

    const QJsonObject dump = fzm::test::generator_json("dump", output).object();
    const QJsonArray sheets = dump.value("sheets").toArray();
    // The template's two sheets plus the metadata sheet appended third and hidden.
    QCOMPARE(sheets.size(), 3);
    QCOMPARE(sheets.at(2).toObject().value("name").toString(), result::metadata_sheet_name());
    QCOMPARE(sheets.at(2).toObject().value("state").toString(), QStringLiteral("hidden"));
    const QJsonObject data = fzm::test::sheet_of(dump, "data").value("cells").toObject();
    const QStringList header{"AC-21", "A/B:7", "12", "X", "17.05.2024", "комментарий", "Иванов"};
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(data.value(QStringLiteral("B%1").arg(2 + i)).toString(), header.at(i));
    }
    QCOMPARE(data.value("C10").toDouble(), 100.0);
    QCOMPARE(data.value("D10").toDouble(), 1.25);
    QCOMPARE(data.value("E10").toString(), QStringLiteral("первая"));
    // The null value of the second row leaves no cell at all, not an empty one.
    QVERIFY(!data.contains("E11"));
    QCOMPARE(data.value("F12"), QJsonValue(true));
    // Cells outside the two ranges stay, blanks-only text included.
    QCOMPARE(data.value("A20").toString(), QStringLiteral("footer"));
    QCOMPARE(data.value("B20").toString(), QStringLiteral("   "));
    const QJsonObject meta =
        fzm::test::sheet_of(dump, result::metadata_sheet_name()).value("cells").toObject();
    // The metadata sheet records the format id, the data sheet's name and the first result row,
    // 10, so that Open can locate the table again.
    QCOMPARE(meta.value("A1").toString(), result::result_format_id());
    QCOMPARE(meta.value("B2").toString(), QStringLiteral("data"));
    QCOMPARE(meta.value("B3").toString(), QStringLiteral("10"));
    QCOMPARE(meta.value("B4").toString(), QStringLiteral("3"));

    // The macros and every part the export does not edit pass byte for byte.
    QCOMPARE(fzm::test::generator_json("check", output).array(), QJsonArray());
    const protocol::package_parts before = fzm::test::package_of(template_path);
    const protocol::package_parts after = fzm::test::package_of(output);
    QVERIFY(!after.value(vba_part).isEmpty());
    // Only these four parts may differ from the template. Every other part is compared byte for
    // byte.
    const QStringList edited{"xl/worksheets/sheet2.xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                             "[Content_Types].xml"};
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!edited.contains(it.key())) {
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        }
    }
    // Exactly one part is added: the metadata worksheet fzm_result1.xml.
    QCOMPARE(after.size(), before.size() + 1);
    QVERIFY(after.contains("xl/worksheets/fzm_result1.xml"));
    // The workbook keeps the macro-enabled main content type, without which the file would no
    // longer be a valid .xlsm.
    QVERIFY(
        after.value("[Content_Types].xml").contains("application/vnd.ms-excel.sheet.macroEnabled.main+xml"));
    // The workbook's calculation settings must request a full recalculation on load, so formulas
    // that refer to the exported cells show the new values.
    const QString calc = dump.value("calc").toArray().at(0).toString();
    QVERIFY(calc.contains("fullCalcOnLoad=\"1\"") && calc.contains("forceFullCalc=\"1\""));

    // The protocol opens again as the dock's result table through the dock's own Open table.
    const std::unique_ptr<result::dock> other = reopened(output);
    QVERIFY(other);
    // Columns and records read back equal to the exported table, including the extra fourth value
    // of the last row.
    QCOMPARE(other->result_model()->columns(), d->result_model()->columns());
    QCOMPARE(other->result_model()->records(), d->result_model()->records());
}

// A template's own sheets refer to the exported cells; the results they held when the template was saved
// must not stand in for the exported values in a program that does not calculate on opening.
void tst_template_protocol::template_formulas_show_the_exported_values() {
    // The cover sheet holds formulas pointing at the data sheet, and the data sheet holds a
    // formula at K30, outside both written ranges (B2..B8 and C10..F12).
    configure(make_template("cover_formulas.xlsm", {"--cover-formulas", "--formula", "K30"}), "B2", false,
              "C10");
    auto d = ordinary_dock();
    const QString dir = fzm::test::scratch_dir("cover_formulas");
    const QString output = dir + "/cover.xlsm";
    export_to(*d, output);
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    QCOMPARE(fzm::test::generator_json("check", output).array(), QJsonArray());

    // Cells keyed by reference; a repeated reference would keep only the last element.
    QMap<QString, QDomElement> cells;
    const QDomNodeList list =
        part_document(output, "xl/worksheets/sheet1.xml").documentElement().elementsByTagName("c");
    for (int i = 0; i < list.size(); ++i) {
        cells.insert(list.at(i).toElement().attribute("r"), list.at(i).toElement());
    }
    // The formulas stay without a stored result; the result of a link to another workbook stays.
    QCOMPARE(cells.value("A2").firstChildElement("f").text(), QStringLiteral("data!B2"));
    // No cached value and no type attribute, so a reader that does not recalculate cannot show the
    // template's old result.
    QVERIFY(cells.value("A2").firstChildElement("v").isNull());
    QVERIFY(!cells.value("A2").hasAttribute("t"));
    QCOMPARE(cells.value("A3").firstChildElement("f").text(), QStringLiteral("data!C10*2"));
    QVERIFY(cells.value("A3").firstChildElement("v").isNull());
    // The cell that links to another workbook keeps its stored result "5", since nothing in this
    // export changes it.
    QCOMPARE(cells.value("A4").firstChildElement("v").text(), QStringLiteral("5"));
    // So also on the data sheet that the export writes.
    const QDomNodeList data =
        part_document(output, "xl/worksheets/sheet2.xml").documentElement().elementsByTagName("c");
    QDomElement total;
    for (int i = 0; i < data.size(); ++i) {
        if (data.at(i).toElement().attribute("r") == QLatin1String("K30")) {
            total = data.at(i).toElement();
        }
    }
    QCOMPARE(total.firstChildElement("f").text(), QStringLiteral("1+2"));
    // The data sheet's own formula outside the result range loses its cached value as well.
    QVERIFY(total.firstChildElement("v").isNull());

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        // The XML checks above have already run; only the office round trip is skipped.
        QSKIP("LibreOffice is not installed: the protocol was not opened in it");
    }
    // LibreOffice shows stored results of an .xlsm as they are unless told otherwise; every sheet to CSV.
    QProcess office;
    // A private user profile under the scratch directory keeps the conversion independent of any
    // existing office profile. The filter string is passed exactly as written.
    office.start(soffice, {"-env:UserInstallation=file://" + dir + "/profile", "--headless", "--convert-to",
                           "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                           "--outdir", dir, output});
    // Waits up to two minutes for the headless conversion to finish.
    QVERIFY(office.waitForFinished(120000));
    QCOMPARE(office.exitCode(), 0);
    // The conversion writes one CSV per sheet, named after the output file and the sheet.
    const QStringList cover =
        QString::fromUtf8(fzm::test::file_bytes(dir + QStringLiteral("/cover-Титул.csv"))).split('\n');
    QVERIFY2(cover.size() >= 3, qPrintable(cover.join('|')));
    QCOMPARE(cover.at(1), QStringLiteral("AC-21"));
    // data!C10*2 with the exported C10 = 100 gives 200. Seeing 200 rather than any stored result
    // shows the value was recalculated.
    QCOMPARE(cover.at(2), QStringLiteral("200"));
}

// A template whose result cells carry a date format (as cells keep it when dates typed into them are
// deleted) shows the numbers as dates; opened again, the protocol is still the exported table.
void tst_template_protocol::formatted_result_cells_open_as_exported() {
    // The date format covers exactly the result range C10..F12 of an ordinary dock.
    configure(make_template("date_cells.xlsm", {"--date-format", "C10:F12"}), "B2", false, "C10");
    auto d = ordinary_dock();
    const QString output = fzm::test::scratch_dir("date_cells") + "/dates.xlsm";
    export_to(*d, output);
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    // The cell keeps the template's style, and so its date format.
    QVERIFY(!sheet_cell_style(output, "C10").isEmpty());

    const std::unique_ptr<result::dock> other = reopened(output);
    QVERIFY(other);
    // The records still equal the exported numbers although the cells are formatted as dates.
    QCOMPARE(other->result_model()->records(), d->result_model()->records());
}

void tst_template_protocol::information_placement_data() {
    QTest::addColumn<QString>("cell1");
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<QString>("cell2");
    QTest::addColumn<QStringList>("information");
    QTest::addColumn<QString>("first_result");
    // Vertical from B2: seven fields fill B2..B8, and the results start at A12.
    QTest::newRow("down from B2") << "B2" << false << "A12" << QStringList{"B2", "B8"} << "A12";
    // An absolute reference is accepted. Horizontal from B2, seven fields fill B2..H2.
    QTest::newRow("across from B2") << "$B$2" << true << "A3" << QStringList{"B2", "H2"} << "A3";
    // Information in A1..A7 ends right above the results at A8, which is given in lower case and
    // still accepted.
    QTest::newRow("results right below") << "A1" << false << "a8" << QStringList{"A1", "A7"} << "A8";
}

void tst_template_protocol::information_placement() {
    QFETCH(QString, cell1);
    QFETCH(bool, horizontal);
    QFETCH(QString, cell2);
    QFETCH(QStringList, information);
    QFETCH(QString, first_result);
    // Every row uses the same template, generated once by make_template.
    configure(make_template("placement.xlsm"), cell1, horizontal, cell2);
    auto d = ordinary_dock();
    const QString output = fzm::test::scratch_dir("placement") + "/p.xlsm";
    export_to(*d, output);
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    const QJsonObject data = fzm::test::sheet_of(fzm::test::generator_json("dump", output).object(), "data")
                                 .value("cells")
                                 .toObject();
    // The first and last of the seven fields locate both ends of the information range.
    QCOMPARE(data.value(information.first()).toString(), QStringLiteral("AC-21"));
    QCOMPARE(data.value(information.last()).toString(), QStringLiteral("Иванов"));
    QCOMPARE(data.value(first_result).toDouble(), 100.0);
}

void tst_template_protocol::refusals_data() {
    QTest::addColumn<QStringList>(
        "generator");  // template options; "missing", "badzip" or "text" stand alone
    QTest::addColumn<QString>("cell1");
    QTest::addColumn<QString>("cell2");
    // Given in another case as TEMPLATE.XLSM, so the check must treat the two names as the same
    // file.
    QTest::addColumn<QString>("output");  // "template": the template's path in other letters
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString excel = QStringLiteral("Export to excel");
    const QString saving = QStringLiteral("Error saving protocol\n\n");
    // The text ends with "\n\n" because the template path follows it; refusals compares the whole
    // text for this row.
    QTest::newRow("template missing")
        << QStringList{"missing"} << "B2"
        << "C10"
        << "p.xlsm" << excel << "Protocol template not found. Check Template path in Settings.\n\n";
    QTest::newRow("other suffix") << QStringList{} << "B2"
                                  << "C10"
                                  << "p.xlsx" << excel << "Save the protocol with the .xlsm extension.";
    QTest::newRow("output is the template")
        << QStringList{} << "B2"
        << "C10"
        << "template" << excel << "Choose a protocol filename different from the template.";
    // Seven vertical fields from A1 fill A1..A7, which contains A5, the first result cell.
    QTest::newRow("ranges overlap") << QStringList{} << "A1"
                                    << "A5"
                                    << "p.xlsm" << excel
                                    << saving + "Protocol information and Result cell ranges overlap";
    QTest::newRow("empty result cell")
        << QStringList{} << "B2"
        << ""
        << "p.xlsm" << excel
        << saving + "Invalid export cell address or table exceeds Excel worksheet limits";
    QTest::newRow("unreadable result cell")
        << QStringList{} << "B2"
        << "ZZZZ1"
        << "p.xlsm" << excel
        << saving + "Invalid export cell address or table exceeds Excel worksheet limits";
    // The widest row has four values. XFC is column 16383, so the row would need columns up to
    // 16386, past the worksheet limit of 16384.
    QTest::newRow("results past the last column")
        << QStringList{} << "B2"
        << "XFC10"
        << "p.xlsm" << excel
        << saving +
               "Invalid export cell address or table exceeds Excel worksheet "
               "limits";
    // Seven vertical fields from row 1048575 would reach row 1048581, past the worksheet's 1048576
    // rows.
    QTest::newRow("information past the last row")
        << QStringList{} << "A1048575"
        << "C10"
        << "p.xlsm" << excel
        << saving +
               "Invalid export cell address or table exceeds Excel "
               "worksheet limits";
    // A template generated with the form sheet is refused by an ordinary dock; the message is the
    // untranslated one the export produces.
    QTest::newRow("form sheet in an ordinary export")
        << QStringList{"--form"} << "B2"
        << "C10"
        << "p.xlsm" << excel
        << saving + QStringLiteral("Этот шаблон предназначен для режима «Калибровка методом сравнения».");
    // The template already has a sheet with this name, so the export refuses it rather than adding
    // a second one.
    QTest::newRow("metadata sheet already there")
        << QStringList{"--sheet", "_FZM_Xq_Result"} << "B2"
        << "C10"
        << "p.xlsm" << excel
        << saving + "The template already contains Result metadata. Select the original protocol template.";
    // D11 lies inside the result range C10..F12, so writing there would replace a formula of the
    // template.
    QTest::newRow("template formula")
        << QStringList{"--formula", "D11"} << "B2"
        << "C10"
        << "p.xlsm" << excel << saving + "Export cell contains a template formula: D11";
    // The merge C12:E13 overlaps the third result row. The message names D12, not the merge's
    // top-left cell C12.
    QTest::newRow("merged cell") << QStringList{"--merge", "C12:E13"} << "B2"
                                 << "C10"
                                 << "p.xlsm" << excel << saving + "Cannot write into a merged cell: D12";
    // Half of max_part_nodes empty rows already pushes the data sheet past the node limit, as the
    // count in the expected message shows.
    QTest::newRow("data sheet of too many rows")
        << QStringList{"--empty-rows", QString::number(protocol::max_part_nodes / 2)} << "B2"
        << "C10"
        << "p.xlsm" << excel
        << saving +
               "Invalid or missing XML part in template: xl/worksheets/sheet2.xml (more than 500000 "
               "elements, "
               "attributes and texts)";
    // Open refuses a workbook of two sheets of one name, whatever the case, and one of more entries than it
    // reads: no protocol is written that it would refuse.
    QTest::newRow("two sheets of one name")
        << QStringList{"--name-twice", "DATA"} << "B2"
        << "C10"
        << "p.xlsm" << excel << saving + "The template holds two sheets named \"DATA\"";
    // A template may hold max_added_parts fewer entries than a protocol, leaving room for the
    // parts the export adds. One entry more gives 16383 against the 16382 that are read, as the
    // message states.
    QTest::newRow("one entry more than a template may hold")
        << QStringList{"--entries",
                       QString::number(protocol::max_protocol_entries - protocol::max_added_parts + 1)}
        << "B2"
        << "C10"
        << "p.xlsm" << excel
        << saving +
               "Cannot read the template as an XLSM/OOXML ZIP file (The package holds 16383 entries, more "
               "than the "
               "16382 that are read.)";
    // One tag with 100000 attributes exceeds the per-element limit of 256 named in the message.
    QTest::newRow("a data sheet tag of 100000 attributes")
        << QStringList{"--tag-attributes", "100000"} << "B2"
        << "C10"
        << "p.xlsm" << excel
        << saving +
               "Invalid or missing XML part in template: xl/worksheets/sheet2.xml (An element at line 1 "
               "holds more than 256 attributes.)";
    // Only the prefix is fixed; the reason inside the parentheses comes from the ZIP reader.
    QTest::newRow("damaged entry") << QStringList{"badzip"} << "B2"
                                   << "C10"
                                   << "p.xlsm" << excel
                                   << saving + "Invalid template ZIP entry: xl/sheet.xml (";
    QTest::newRow("not a package")
        << QStringList{"text"} << "B2"
        << "C10"
        << "p.xlsm" << excel
        << saving +
               "Cannot read the template as an XLSM/OOXML ZIP file (The file is not "
               "a readable ZIP package.)";
    // The directory "missing" does not exist under the scratch directory, so the file cannot be
    // created.
    QTest::newRow("output cannot be saved") << QStringList{} << "B2"
                                            << "C10"
                                            << "missing/p.xlsm" << excel << saving + "Cannot save protocol: ";
}

void tst_template_protocol::refusals() {
    QFETCH(QStringList, generator);
    QFETCH(QString, cell1);
    QFETCH(QString, cell2);
    QFETCH(QString, output);
    QFETCH(QString, title);
    QFETCH(QString, text);

    const QString dir = fzm::test::scratch_dir("refusals");
    QString template_path = dir + "/template.xlsm";
    // An empty generator list gives an empty kind, which falls through to generating a plain
    // template.
    const QString kind = generator.value(0);
    if (kind == "missing") {
        // This path is never created, so the export finds no template.
        template_path = dir + "/absent.xlsm";
    } else if (kind == "badzip") {
        QVERIFY(fzm::test::run_generator({"badzip", template_path, "checksum"}));
    } else if (kind == "text") {
        QFile file(template_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain text");
    } else {
        QString error;
        QVERIFY2(fzm::test::run_generator(QStringList{"xlsm", template_path} + generator, nullptr, &error),
                 qPrintable(error));
    }
    // Snapshot taken before the export, so the test can verify that no refusal alters the
    // template.
    const QByteArray template_bytes = fzm::test::file_bytes(template_path);
    configure(template_path, cell1, false, cell2);
    const QString output_path = output == "template" ? dir + "/TEMPLATE.XLSM" : dir + "/" + output;
    // Only rows writing to p.xlsm get a previous file. Those rows then check that a refused export
    // left it untouched.
    const bool existing = output == "p.xlsm";
    if (existing) {
        QFile previous(output_path);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("previous protocol");
    }

    auto d = ordinary_dock();
    export_to(*d, output_path);
    const auto& messages = prompt_recorder::instance().messages();
    // Exactly one critical message: the refusal itself, with no further prompt or warning.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, fzm::gui::prompt::message_kind::critical);
    QCOMPARE(messages.first().title, title);
    // A prefix match, because several messages end with a path or a reason that the data row does
    // not fix.
    QVERIFY2(messages.first().text.startsWith(text), qPrintable(messages.first().text));
    if (kind == "missing") {
        QCOMPARE(messages.first().text, text + template_path);
        // The missing template is refused before the file dialog opens, so no file was ever asked
        // for.
        QVERIFY(prompt_recorder::instance().file_requests().isEmpty());
    }
    if (existing) {
        QCOMPARE(fzm::test::file_bytes(output_path), QByteArray("previous protocol"));
    }
    QCOMPARE(fzm::test::file_bytes(template_path), template_bytes);
    // A failed export stores no export directory; init() cleared the setting beforehand.
    QVERIFY(!QSettings().contains("table/export_dir"));
}

// The protocol is opened again as the result table it carries; a table of more values than that Open takes
// is refused before anything is written, so the earlier protocol stays.
void tst_template_protocol::a_table_open_would_refuse_is_not_exported() {
    configure(make_template("ordinary.xlsm"), "B2", false, "A10");
    auto d = ordinary_dock();
    result::model* m = d->result_model();
    // The number of values that Open takes, and also the figure quoted in the expected message.
    constexpr qint64 limit = 2000000;
    // One row as wide as a worksheet allows, 16384 values, so the limit is reached in few rows.
    const QJsonArray wide = QJsonArray::fromVariantList(QVariantList(16384, 0.5));
    qint64 count = 0;
    // Each record counts at least one value even when empty. The three starting rows count 3 + 3 +
    // 4 = 10.
    for (const result::record& r : m->record_list()) {
        count += std::max<qint64>(1, r.values.size());
    }
    double id = 10;
    // Adds 122 wide rows (ids 10..131) while they fit: 10 + 122 * 16384 = 1998858 values.
    for (; count + wide.size() <= limit; count += wide.size()) {
        m->set_values(id++, wide);
    }
    // The remainder, 2000000 - 1998858 = 1142 values, goes into row id 132 and brings the total to
    // exactly the limit.
    QJsonArray last = QJsonArray::fromVariantList(QVariantList(limit - count, 0.5));
    m->set_values(id, last);
    QVERIFY(m->workbook_size_problem().isEmpty());  // exactly as many values as Open takes
    last.append(0.5);
    // Replaces row 132 with 1143 values, one value past the limit, 2000001 in all.
    m->set_values(id, last);

    const QString out_dir = fzm::test::scratch_dir("too_many_values");
    const QString output = out_dir + "/p.xlsm";
    // A previous file at the chosen path lets the test show that the refusal came before anything
    // was written.
    QVERIFY(fzm::test::write_previous_protocol(output));
    export_to(*d, output);
    const auto& messages = prompt_recorder::instance().messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, fzm::gui::prompt::message_kind::critical);
    // The row count comes from the model, while the value count 2000001 is the one traced above.
    QCOMPARE(messages.first().text,
             QStringLiteral("Error saving protocol\n\nТаблица результатов слишком велика для файла Excel "
                            "(%1 строк, 2000001 значений): открываются таблицы не более чем из 2000000 "
                            "значений. Сохраните её в файл результатов (*.fzm-xq-result).")
                 .arg(m->rowCount()));
    QCOMPARE(fzm::test::file_bytes(output), QByteArray("previous protocol"));
    QVERIFY(!QSettings().contains("table/export_dir"));
}

void tst_template_protocol::a_completed_name_asks_before_replacing_data() {
    // The answer rows come from a shared fixture helper.
    fzm::test::completed_name_rows();
}

// The dialog asked about the name as typed, not about an earlier protocol under the completed name.
void tst_template_protocol::a_completed_name_asks_before_replacing() {
    // The button the overwrite question will receive.
    QFETCH(int, answer);
    configure(make_template("ordinary.xlsm"), "B2", false, "C10");
    const QString dir = fzm::test::scratch_dir("completed");
    // The earlier protocol sits under the completed name, while the dialog is answered with the
    // name without a suffix.
    const QString previous = dir + "/protocol.xlsm";
    QVERIFY(fzm::test::write_previous_protocol(previous));

    auto d = ordinary_dock();
    // Queued before the export so the question about replacing gets this button.
    prompt_recorder::instance().answer_message(QMessageBox::StandardButton(answer));
    export_to(*d, dir + "/protocol");
    // The shared helper checks the recorded question against the answer and the previous file.
    fzm::test::check_completed_name_answer(prompt_recorder::instance().messages(), answer, previous);
}

void tst_template_protocol::fresh_names_for_the_metadata_sheet() {
    // The template already contains an fzm_result1.xml part and has no calculation settings in its
    // workbook.
    const QString template_path = make_template("fresh.xlsm", {"--result-part", "--no-calc"});
    configure(template_path, "B2", false, "C10");
    auto d = ordinary_dock();
    // An empty table, so the export writes only the information.
    d->result_model()->clear();
    const QString output = fzm::test::scratch_dir("fresh") + "/fresh.xlsm";
    export_to(*d, output);
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));

    const protocol::package_parts parts = fzm::test::package_of(output);
    // The added metadata part takes the next free name, and the template's own part stays byte for
    // byte.
    QVERIFY(parts.contains("xl/worksheets/fzm_result2.xml"));
    QCOMPARE(parts.value("xl/worksheets/fzm_result1.xml"),
             fzm::test::part_of(template_path, "xl/worksheets/fzm_result1.xml"));
    // The first relationship id that the template does not use, and the next sheet id.
    const QDomDocument template_rels = part_document(template_path, "xl/_rels/workbook.xml.rels");
    QStringList used;
    for (QDomElement r = template_rels.documentElement().firstChildElement(); !r.isNull();
         r = r.nextSiblingElement()) {
        used << r.attribute("Id");
    }
    // The lowest rIdN the template does not use. For example, with rId1..rId4 taken, the metadata
    // sheet must get rId5.
    int free = 1;
    while (used.contains(QStringLiteral("rId%1").arg(free))) {
        ++free;
    }
    const QDomElement sheet =
        part_document(output, "xl/workbook.xml").elementsByTagName("sheet").at(2).toElement();
    QCOMPARE(sheet.attribute("name"), result::metadata_sheet_name());
    QCOMPARE(sheet.attribute("r:id"), QStringLiteral("rId%1").arg(free));
    // Sheet ids 1 and 2 belong to the template's sheets, so the new sheet gets 3.
    QCOMPARE(sheet.attribute("sheetId"), QStringLiteral("3"));
    QCOMPARE(sheet.attribute("state"), QStringLiteral("hidden"));
    // A workbook without calculation settings gains none from the export.
    QVERIFY(!parts.value("xl/workbook.xml").contains("calcPr"));
    QCOMPARE(fzm::test::generator_json("check", output).array(), QJsonArray());

    // An empty table writes no result cells: only the information lands on the data sheet.
    const QJsonObject data = fzm::test::sheet_of(fzm::test::generator_json("dump", output).object(), "data")
                                 .value("cells")
                                 .toObject();
    QStringList cells = data.keys();
    cells.sort();
    // Sorted as text, so "B20" sorts between "B2" and "B3". The keys are the seven information
    // cells plus the template's A20 and B20, and no result cells.
    QCOMPARE(cells, (QStringList{"A20", "B2", "B20", "B3", "B4", "B5", "B6", "B7", "B8"}));
}

void tst_template_protocol::comparison_protocol() {
    const QString series_dir = fzm::test::scratch_dir("series");
    // Shared profile. The first series gets temperature 21.5 and the other two 22.0, so
    // temperature is the one profile field that differs.
    QJsonObject profile{{"measurement_number", 7}, {"temperature", 21.5},  {"pressure", 101.3},
                        {"humidity", 45},          {"operator", "Петров"}, {"comment", "стенд"}};
    const QString file1 = write_series_record(series_dir, "s1", profile);
    profile.insert("temperature", 22.0);
    const QString file2 = write_series_record(series_dir, "s2", profile);
    const QString file3 = write_series_record(series_dir, "s3", profile);

    settings::view::units units;
    result::dock d(header_->config, &units, nullptr);
    // Switches the dock to the comparison view before any rows are set.
    d.create_comparison_view();
    result::model* m = d.result_model();
    // Series s1 has a repeat row and a summary row; s2 and s3 have only summaries. Only the three
    // summary rows become export rows.
    m->set_values(1, comparison_row("s1", "SN-1", 1, file1, 1.2));
    m->set_values(2, comparison_row("s1", "SN-1", "Итог", file1, 1.25));
    m->set_values(3, comparison_row("s2", "SN-2", "Итог", file2, 1.5));
    m->set_values(4, comparison_row("s3", "SN-3", "Итог", file3, 1.75));

    // The export table and the fields shared by all series.
    result::model table(&units);
    // Pre-filled so the check below shows that the build replaces the list rather than appending
    // to it.
    QStringList information{"x"};
    QString error;
    QVERIFY(d.build_comparison_export(&table, information, error));
    QCOMPARE(table.columnCount(), 17);
    QCOMPARE(table.column_labels().first(), QStringLiteral("№ п/п"));
    QCOMPARE(table.column_labels().at(4), QStringLiteral("S, mV/(m/s^2)"));
    QCOMPARE(table.column_labels().last(), QStringLiteral("Шум, мкВ"));
    QCOMPARE(table.rowCount(), 3);
    const QJsonArray first = table.records().first().toObject().value("values").toArray();
    QCOMPARE(first.at(0).toInt(), 1);
    QCOMPARE(first.at(9).toString(), QStringLiteral("17.05.2024 14:03:09"));
    QCOMPARE(first.at(15).toString(), QStringLiteral("mV/(m/s^2)"));
    QVERIFY(first.at(16).isNull());
    // Eleven fields. Empty strings stand where the series disagree, such as the serial numbers and
    // the temperature.
    QCOMPARE(information,
             (QStringList{"AC-1", "", "7", "Z", "17.05.2024", "стенд", "Петров", "", "101.3", "45", "160"}));

    const QString template_path = make_template("comparison.xlsm", {"--form"});
    // Eleven vertical fields from B2 fill B2..B12, and the export table starts at A15.
    configure(template_path, "B2", false, "A15");
    const QString out_dir = fzm::test::scratch_dir("comparison_out");
    export_to(d, out_dir + "/comparison.xlsm");
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    // With no export directory stored, the suggested path is only a generated name carrying the
    // year.
    QVERIFY(prompt_recorder::instance().file_requests().first().dir.startsWith("Протокол сравнения 20"));
    QVERIFY(prompt_recorder::instance().file_requests().first().dir.endsWith(".xlsm"));

    const QString output = out_dir + "/comparison.xlsm";
    const QJsonObject dump = fzm::test::generator_json("dump", output).object();
    const QJsonObject data = fzm::test::sheet_of(dump, "data").value("cells").toObject();
    QCOMPARE(data.value("B2").toString(), QStringLiteral("AC-1"));
    // A differing field is written as an empty text cell, not left out.
    QCOMPARE(data.value("B3"), QJsonValue(""));  // the series differ: an empty text
    QCOMPARE(data.value("B12").toString(), QStringLiteral("160"));
    QCOMPARE(data.value("A15").toDouble(), 1.0);
    // Column P is index 15 of the export table (A is 0), and row 17 is its third row. This puts
    // the table at A15 with no header row.
    QCOMPARE(data.value("P17").toString(), QStringLiteral("mV/(m/s^2)"));
    // Index 16 is null in every row, so column Q gets no cell.
    QVERIFY(!data.contains("Q17"));
    const QJsonObject form = fzm::test::sheet_of(dump, "Протокол HKR").value("cells").toObject();
    QCOMPARE(form.value("D8").toString(), QStringLiteral("7"));
    QCOMPARE(form.value("D9").toString(), QStringLiteral("17.05.2024"));
    QCOMPARE(form.value("D10").toString(), QStringLiteral("AC-1"));
    QCOMPARE(form.value("D11"), QJsonValue(""));  // temperatures differ
    QCOMPARE(form.value("D12").toDouble(), 101.3);
    QCOMPARE(form.value("D13").toDouble(), 45.0);
    QCOMPARE(form.value("D14").toDouble(), 160.0);
    QCOMPARE(form.value("D15").toString(), QStringLiteral("Петров"));
    QCOMPARE(form.value("D16").toString(), QStringLiteral("стенд"));
    QCOMPARE(form.value("A8").toString(), QStringLiteral("Номер измерения"));
    // Rows 22..24 of the form hold one series each, in the order of the export table.
    QCOMPARE(form.value("A22").toDouble(), 1.0);
    QCOMPARE(form.value("B23").toString(), QStringLiteral("SN-2"));
    QCOMPARE(form.value("D24").toDouble(), 1.75);
    QCOMPARE(form.value("H22").toString(), QStringLiteral("14:03:09"));
    QCOMPARE(form.value("I22").toString(), QStringLiteral("mV/(m/s^2)"));
    // Axis, S, S per g, acceleration and bias of the first series, each in its own column.
    QCOMPARE(form.value("C22").toString(), QStringLiteral("Z"));
    QCOMPARE(form.value("D22").toDouble(), 1.25);
    // S per g of the first series: 1.25 * 9.80665 = 12.2583125.
    QVERIFY(qFuzzyCompare(form.value("E22").toDouble(), 12.2583125));
    QCOMPARE(form.value("F22").toDouble(), 9.80665);
    // Taken from the summary's bias_voltage in the series record, not from the result row.
    QCOMPARE(form.value("G22").toDouble(), 11.5);
    QVERIFY(!form.contains("J22"));
    QCOMPARE(fzm::test::generator_json("check", output).array(), QJsonArray());

    // The protocol reads back as the comparison export table.
    QXlsx::Document workbook(output);
    result::model back(&units);
    // Read through QXlsx rather than the dock's Open, comparing the cells directly against the
    // export table that was built.
    QVERIFY(back.read_xlsx(workbook));
    QCOMPARE(back.columns(), table.columns());
    QCOMPARE(back.records(), table.records());
}

void tst_template_protocol::comparison_without_series() {
    configure(make_template("ordinary.xlsm"), "B2", false, "C10");
    settings::view::units units;
    // No config is needed, since the export stops before the header is used.
    result::dock d(nullptr, &units, nullptr);
    d.create_comparison_view();
    // A repeat row rather than a summary, pointing at a record file that does not exist: there is
    // no completed series to export.
    d.result_model()->set_values(1, comparison_row("s1", "SN-1", 1, "/absent.json", 1.0));
    d.export_action()->trigger();
    QCOMPARE(prompt_recorder::instance().messages().size(), 1);
    // A warning rather than a critical message, and no file dialog, because nothing could be
    // exported.
    QCOMPARE(prompt_recorder::instance().messages().first().kind, fzm::gui::prompt::message_kind::warning);
    QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Result"));
    QCOMPARE(prompt_recorder::instance().last_text(),
             QStringLiteral("Нет завершённых измерений для экспорта."));
    QVERIFY(prompt_recorder::instance().file_requests().isEmpty());
}

// A control character in a result value is written as the spreadsheet's character code, as the result files
// write it, so it no longer stops the export; a literal code stays literal. The results here overwrite
// cells that held shared strings in the template.
void tst_template_protocol::control_characters_reach_the_protocol() {
    const QStringList notes{QStringLiteral("первая\u0002"), QStringLiteral("_x0002_"),
                            QStringLiteral("x\u0001_x0041_\ty")};
    const QString template_path = make_template("shared.xlsm", {"--shared-strings"});
    // Precondition: A20 holds a shared-string cell in the template, so the results written there
    // replace such a cell.
    QVERIFY(fzm::test::part_of(template_path, "xl/worksheets/sheet2.xml").contains("r=\"A20\" t=\"s\""));
    configure(template_path, "B2", false, "A20");
    auto d = std::make_unique<result::dock>(header_->config, header_->settings->units_view(), nullptr);
    // Note first, so the texts land in column A from A20 and the frequencies in column B.
    d->result_model()->set_columns(QJsonArray{"Note", "Frequency"});
    for (int i = 0; i < notes.size(); ++i) {
        d->result_model()->set_values(i + 1, QJsonArray{notes.at(i), 100 + i});
    }
    const QString dir = fzm::test::scratch_dir("controls");
    export_to(*d, dir + "/ordinary.xlsm");
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    const QString output = dir + "/ordinary.xlsm";
    QCOMPARE(fzm::test::generator_json("check", output).array(), QJsonArray());
    const QJsonObject data = fzm::test::sheet_of(fzm::test::generator_json("dump", output).object(), "data")
                                 .value("cells")
                                 .toObject();
    for (int i = 0; i < notes.size(); ++i) {
        // Each text reads back exactly as given. The escaped control character and the literal
        // code that looks like an escape stay distinguishable.
        QCOMPARE(data.value(QStringLiteral("A%1").arg(20 + i)).toString(), notes.at(i));
    }
    QCOMPARE(data.value("B20").toDouble(), 100.0);
    // The shared string table stays byte for byte, so the overwritten cells do not add to it.
    QCOMPARE(fzm::test::part_of(output, "xl/sharedStrings.xml"),
             fzm::test::part_of(template_path, "xl/sharedStrings.xml"));
    const std::unique_ptr<result::dock> other = reopened(output);
    QVERIFY(other);
    QCOMPARE(other->result_model()->records(), d->result_model()->records());

    // A comparison series: the serial number reaches the information, the results and the form sheet.
    const QString serial = QStringLiteral("SN\u0002-1");
    const QString record = write_series_record(fzm::test::scratch_dir("controls_series"), "s1",
                                               QJsonObject{{"measurement_number", 7}});
    settings::view::units units;
    result::dock comparison(header_->config, &units, nullptr);
    comparison.create_comparison_view();
    comparison.result_model()->set_values(1, comparison_row("s1", serial, "Итог", record, 1.25));
    // Configured after the dock is built, which works because the export reads the options when
    // triggered.
    configure(make_template("controls-form.xlsm", {"--form"}), "B2", false, "A15");
    export_to(comparison, dir + "/comparison.xlsm");
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    const QJsonObject dump = fzm::test::generator_json("dump", dir + "/comparison.xlsm").object();
    const QJsonObject cells = fzm::test::sheet_of(dump, "data").value("cells").toObject();
    QCOMPARE(cells.value("B3").toString(), serial);
    // C15 is the second column of the first result row of the export table.
    QCOMPARE(cells.value("C15").toString(), serial);
    QCOMPARE(fzm::test::sheet_of(dump, "Протокол HKR").value("cells").toObject().value("B22").toString(),
             serial);
}

void tst_template_protocol::russian_texts() {
    QTranslator translator;
    // The translation is loaded from the application's compiled-in resources, which initTestCase
    // registered through resources::init().
    QVERIFY(translator.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
    QCoreApplication::installTranslator(&translator);
    auto d = ordinary_dock();
    QCOMPARE(d->export_action()->text(), QStringLiteral("Экспортировать"));
    // A missing template is refused before the file dialog, so no answer is queued for this
    // trigger.
    configure(dir_ + "/absent.xlsm", "B2", false, "C10");
    d->export_action()->trigger();
    QCOMPARE(prompt_recorder::instance().last_title(), QStringLiteral("Экспорт в Excel"));
    QCOMPARE(prompt_recorder::instance().last_text(),
             QStringLiteral("Шаблон протокола не найден. Проверьте путь к шаблону в настройках.\n\n") + dir_ +
                 "/absent.xlsm");
    // A1..A7 holding information overlaps the results at A5, so this export asks for a file and
    // then refuses.
    configure(make_template("ordinary.xlsm"), "A1", false, "A5");
    prompt_recorder::instance().answer_file(dir_ + "/ru.xlsm");
    d->export_action()->trigger();
    // The file dialog's caption is checked on the last request, the one made by the second
    // trigger.
    QCOMPARE(prompt_recorder::instance().file_requests().last().caption,
             QStringLiteral("Выберите файл для экспорта"));
    QCOMPARE(prompt_recorder::instance().last_text(),
             QStringLiteral(
                 "Ошибка сохранения протокола\n\nДиапазоны сведений протокола и результатов пересекаются"));
    // Removes the translator before it goes out of scope, so untranslated texts return for
    // anything that runs later.
    QCoreApplication::removeTranslator(&translator);
}

FZM_TEST_MAIN(tst_template_protocol)
#include "tst_template_protocol.moc"
