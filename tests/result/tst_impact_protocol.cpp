/*
 * Tests the impact result dock's Export action. The action fills a single-sheet protocol template,
 * made by the Python generator, with the active series of shots, the header typed into a real
 * configuration dock and the method's statistics. impact_bench builds the dock, feeds series
 * through begin_impact_series and set_values, and answers the two file dialogs through
 * prompt_recorder in their order: template first, then output. Outputs are read back by the
 * generator's dump and check commands, by the package reader and by QXlsx, and the hidden sheets
 * are loaded into a fresh result model. Templates are made once per argument list and copied, and
 * each test starts with an empty recorder and cleared settings.
 */
#include "qxlsx/xlsxdocument.h"
#include "resources/resources.h"
#include "result/dock.h"
#include "result/model.h"
#include "result/protocol.h"
#include "settings/units_record.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QSettings>

#include <cmath>
#include <tuple>

#include "tests/result/protocol_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using fzm::test::prompt_recorder;
namespace protocol = result::protocol;

namespace {

// The 24 titles of one impact record, in record order. shot() and every_column_shows_its_value
// fill the values by these positions, and the protocol arranges its columns from them.
const QStringList impact_labels{"№ удара",
                                "Строка конфигурации",
                                "Повтор",
                                "Давление, атм",
                                "Прокладка, мм",
                                "Импульс клапана, мс",
                                "A, g",
                                "A, м/с²",
                                "Q, пКл",
                                "S, пКл/(м/с²)",
                                "REF 10%, мс",
                                "DUT 10%, мс",
                                "δ, %",
                                "Средняя S, пКл/(м/с²)",
                                "СКО S, пКл/(м/с²)",
                                "Осциллограмма",
                                "Материал прокладки",
                                "Коэффициент REF, мВ/пКл",
                                "Коэффициент DUT, мВ/пКл",
                                "Чувствительность REF, пКл/g",
                                "Запуск",
                                "Серия",
                                "Сохранено, UTC",
                                "Эмуляция"};
// The sensitivity title. It is reused as the heading in F9, as the chart's Y text, and with a
// prefix as the summary labels in A6 and A7.
const QString s_title = QStringLiteral("S, пКл/(м/с²)");

// The file read as UTF-8, or an empty string when it cannot be opened.
QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One shot as the impact scenario writes it: acceleration a (m/s²) and sensitivity s of that series.
QJsonArray shot(int number, double a, double s, int series, bool emulated = false) {
    // Positions follow impact_labels. The shot number also serves as the repeat; A in g is a /
    // 9.80665; Q is s·a. The deviation and the summary at 12 to 14 are left null for the
    // statistics, and the series and emulation flag come from the caller. For a = 100 and s = 1.0
    // this gives about 10.197 g and Q = 100.
    return QJsonArray{number,
                      1,
                      number,
                      4.5,
                      1.0,
                      20.0,
                      a / 9.80665,
                      a,
                      s * a,
                      s,
                      0.1,
                      0.12,
                      {},
                      {},
                      {},
                      QStringLiteral("P307_%1.json").arg(number),
                      "сталь",
                      1.0,
                      0.5,
                      4.9,
                      "Конфигурация",
                      series,
                      "2024-05-17T10:00:00Z",
                      emulated};
}

// The impact result dock as the main window makes it, with a real configuration dock for the header.
struct impact_bench {
    // Members are built in declaration order: the header bench first, so header.config exists when
    // dock is built from it, and units before dock for the same reason.
    fzm::test::header_bench header;
    settings::view::units units;
    result::dock dock{header.config, &units, nullptr};

    impact_bench() {
        dock.set_impact_mode(true);
        dock.disconnect_config();
        // The model takes the 24 impact titles as its columns.
        model()->set_columns(QJsonArray::fromStringList(impact_labels));
    }
    result::model* model() const { return dock.result_model(); }

    // A series of shots under the embedded method's statistics.
    void series(const QJsonObject& signature, const QList<QPair<double, double>>& shots, int first_id) {
        // Each call opens a new series under the signature. The statistics of the embedded method
        // are configured after it, so the summary the export writes comes from that method.
        QVERIFY(dock.begin_impact_series(signature));
        QVERIFY(model()->configure_impact_statistics(read_text(QStringLiteral(":/impact/method.js"))));
        int id = first_id;
        for (const auto& [a, s] : shots) {
            // The record id and the shot number are the same. The series number is the model's
            // current one, so the shots land in the series just begun. The signature's
            // is_emulation flag marks every shot.
            model()->set_values(id, shot(id, a, s, model()->impact_series(),
                                         signature.value(QStringLiteral("is_emulation")).toBool()));
            ++id;
        }
    }

    // The Export action with the template and output chosen in its two dialogs; the box it showed.
    void export_to(const QString& template_path, const QString& output) {
        // Queued in the order the export opens its dialogs: template first, output second.
        prompt_recorder::instance().answer_file(template_path);
        prompt_recorder::instance().answer_file(output);
        dock.export_action()->trigger();
    }
    // The cells of the protocol sheet of an export that must go through without a message.
    QJsonObject exported_cells(const QString& template_path, const QString& output) {
        export_to(template_path, output);
        // Any message means the export refused or failed. It is logged, and the empty object fails
        // the caller's isEmpty check.
        if (!prompt_recorder::instance().messages().isEmpty()) {
            qWarning("%s", qPrintable(prompt_recorder::instance().last_text()));
            return {};
        }
        // The cells of the Protokol sheet, as openpyxl reads them back.
        return fzm::test::sheet_of(fzm::test::generator_json("dump", output).object(), "Protokol")
            .value("cells")
            .toObject();
    }
};

// The series signature's subject. The serial number holds '/' and ':', so the suggested output
// name has to be made fit for the file system; exports_the_active_series expects P307_A_B_7.xlsx.
QJsonObject subject(bool with_comment) {
    QJsonObject s{{"model", "AC-21"}, {"serial_number", "A/B:7"}, {"measurement_number", "12"},
                  {"axis", "X"},      {"date", "17.05.2024"},     {"operator", "Иванов"}};
    if (with_comment) {
        s.insert("comment", "из подписи серии");
    }
    return s;
}

// Cells of a worksheet part by reference.
QDomElement sheet_cell(const QByteArray& part, const QString& reference) {
    // A parse error leaves doc empty, and a reference that is not found gives a null element,
    // whose attributes read as empty strings.
    QDomDocument doc;
    doc.setContent(part);
    const QDomNodeList cells = doc.elementsByTagName(QStringLiteral("c"));
    for (int i = 0; i < cells.size(); ++i) {
        if (cells.at(i).toElement().attribute(QStringLiteral("r")) == reference) {
            return cells.at(i).toElement();
        }
    }
    return {};
}

}  // namespace

// The individual impact protocol from the impact result dock's Export action.
class tst_impact_protocol : public QObject {
    Q_OBJECT

    QString dir_;

    // Maps generator arguments to the workbook made with them, so each template is generated once
    // per run and copied wherever it is needed.
    QMap<QStringList, QString> made_;

    // A failed run only warns. The path is returned all the same, and the export that uses it then
    // meets a missing or unreadable template.
    QString make_template(const QString& name, const QStringList& options = {}) {
        const QString path = dir_ + "/" + name;
        QString error;
        if (!fzm::test::run_generator(QStringList{"impact", path} + options, nullptr, &error)) {
            qWarning("%s", qPrintable(error));
        }
        return path;
    }

    // A copy of the template the generator makes with these arguments; each is made once per run.
    bool copy_template(const QStringList& arguments, const QString& path) {
        if (!made_.contains(arguments)) {
            // Files are numbered by how many have been made: made0.xlsx, made1.xlsx and so on. The
            // first argument is the generator command, and the output path goes right after it, so
            // {impact, --sheets, 2} runs "impact made0.xlsx --sheets 2".
            const QString made = dir_ + QStringLiteral("/made%1.xlsx").arg(made_.size());
            QString error;
            if (!fzm::test::run_generator(QStringList{arguments.first(), made} + arguments.mid(1), nullptr,
                                          &error)) {
                qWarning("%s", qPrintable(error));
                return false;
            }
            made_.insert(arguments, made);
        }
        // QFile::copy does not overwrite, so this fails when the path already exists.
        return QFile::copy(made_.value(arguments), path);
    }

private slots:
    void initTestCase() {
        QString why;
        if (!fzm::test::generator_available(&why)) {
            QSKIP(qPrintable("the template generator needs python3 with openpyxl: " + why));
        }
        // Registers the embedded resources, :/impact/method.js among them.
        resources::init();
        dir_ = fzm::test::scratch_dir("impact");
    }
    void init() {
        prompt_recorder::instance().reset();
        // Each test starts with no stored template or export folder, so the refusals can check
        // that nothing was stored.
        QSettings().clear();
    }

    void exports_the_active_series();
    void refusals_leave_the_output_data();
    void refusals_leave_the_output();
    void a_completed_name_asks_before_replacing_data();
    void a_completed_name_asks_before_replacing();
    void stored_values_are_written_by_kind();
    void every_column_shows_its_value();
    void texts_read_back_as_written();
    void emulated_series_and_quoted_sheet_name();
    void chart_axes_are_told_apart_by_the_chart_data();
    void chart_axes_are_told_apart_by_the_chart();
    void a_template_of_as_many_entries_as_it_may_hold();
};

// Two series, of 2 and 3 shots. Only the second, the active one, goes to the protocol's rows 10 to
// 12, while the hidden table keeps all five records.
void tst_impact_protocol::exports_the_active_series() {
    const QString template_path = make_template("impact.xlsx");
    impact_bench b;
    b.header.type({"AC-21", "A/B:7", "12", "X", {}, "комментарий оператора", "Иванов"}, QDate(2024, 5, 17));
    b.series(QJsonObject{{"method_sha256", "a"}, {"subject", subject(false)}}, {{100, 1.0}, {200, 1.1}}, 1);
    b.series(QJsonObject{{"method_sha256", "b"}, {"subject", subject(false)}},
             {{150, 2.0}, {300, 2.2}, {450, 1.9}}, 3);
    // impact_records holds only the active series: the three shots of signature b.
    QCOMPARE(b.model()->impact_records().size(), 3);
    // Kept to show that the export leaves the table unchanged.
    const QJsonArray records_before = b.model()->records();

    const QString out_dir = fzm::test::scratch_dir("impact_out");
    // The stored folders are where the dialogs start. After a successful export the template key
    // holds the chosen file itself.
    QSettings().setValue("table/export_dir", out_dir);
    QSettings().setValue("impact/protocol_template", dir_);
    // The output is typed without an extension, and the export completes it, so the file appears
    // as protocol.xlsx.
    b.export_to(template_path, out_dir + "/protocol");
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));

    // The dialogs: the template starts at the stored one, the output at a name the file system can hold.
    const auto& requests = prompt_recorder::instance().file_requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).caption, QStringLiteral("Образец индивидуального протокола удара"));
    // The template dialog opens at the stored template folder. The output dialog opens at the
    // stored export folder, with P307_ and the serial number in which '/' and ':' became '_'.
    QCOMPARE(requests.at(0).dir, dir_);
    QCOMPARE(requests.at(0).filter, QStringLiteral("Excel files (*.xlsx)"));
    QCOMPARE(requests.at(1).caption, QStringLiteral("Сохранение протокола удара"));
    QCOMPARE(requests.at(1).dir, out_dir + "/P307_A_B_7.xlsx");
    const QString output = out_dir + "/protocol.xlsx";
    QVERIFY(QFile::exists(output));
    // Only a successful export stores these keys; refusals_leave_the_output checks that a refusal
    // stores neither.
    QCOMPARE(QSettings().value("impact/protocol_template").toString(), template_path);
    QCOMPARE(QSettings().value("table/export_dir").toString(), out_dir);
    QCOMPARE(b.model()->records(), records_before);

    const QJsonObject dump = fzm::test::generator_json("dump", output).object();
    const QJsonArray sheets = dump.value("sheets").toArray();
    // The template's sheet stays first and visible. The full table and the metadata follow it as
    // hidden sheets.
    QCOMPARE(sheets.size(), 3);
    QCOMPARE(sheets.at(0).toObject().value("name").toString(), QStringLiteral("Protokol"));
    QCOMPARE(sheets.at(0).toObject().value("state").toString(), QStringLiteral("visible"));
    QCOMPARE(sheets.at(1).toObject().value("name").toString(), QStringLiteral("Результаты FZM"));
    QCOMPARE(sheets.at(1).toObject().value("state").toString(), QStringLiteral("hidden"));
    QCOMPARE(sheets.at(2).toObject().value("name").toString(), result::metadata_sheet_name());
    QCOMPARE(sheets.at(2).toObject().value("state").toString(), QStringLiteral("hidden"));

    const QJsonObject cells = sheets.at(0).toObject().value("cells").toObject();
    const QJsonObject summary = b.model()->impact_summary();
    // Header cells: model, measurement number, "№" with the serial, date, operator and "Ось" with
    // the axis. Then the summary labels with mean and sd from the model's summary in D6 and D7,
    // the typed comment in A8, and the headings of row 9.
    const QMap<QString, QJsonValue> header{
        {"A1", "AC-21"},
        {"D1", "12"},
        {"A2", "№A/B:7"},
        {"A3", "17.05.2024"},
        {"A4", "Иванов"},
        {"A5", "Ось X"},
        {"A6", "Средняя " + s_title},
        {"D6", summary.value("mean")},
        {"A7", "СКО " + s_title},
        {"D7", summary.value("sd")},
        {"A8", "комментарий оператора"},
        {"A9", "№"},
        {"C9", "Q, пКл"},
        {"E9", "A, м/с²"},
        {"F9", s_title},
        {"G9", "δ"},
        {"N9", "Осциллограмма"},
        {"V9", "Эмуляция"},
    };
    for (auto it = header.begin(); it != header.end(); ++it) {
        QVERIFY2(cells.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    // The template's own values and formulas are gone.
    QVERIFY(!cells.contains("A30"));
    const QJsonArray impacts = b.model()->impact_records();
    // Row 10 + n holds shot n. The deviation in G is divided by 100, so a stored 2 reads 0.02. The
    // emulation column V is false for these shots.
    for (int n = 0; n < 3; ++n) {
        const QJsonArray v = impacts.at(n).toObject().value("values").toArray();
        const QString row = QString::number(10 + n);
        QCOMPARE(cells.value("A" + row), v.at(0));
        QCOMPARE(cells.value("C" + row), v.at(8));
        QCOMPARE(cells.value("E" + row), v.at(7));
        QCOMPARE(cells.value("F" + row), v.at(9));
        QCOMPARE(cells.value("G" + row).toDouble(), v.at(12).toDouble() / 100);
        QCOMPARE(cells.value("L" + row), v.at(1));
        QCOMPARE(cells.value("N" + row), v.at(15));
        QCOMPARE(cells.value("T" + row), v.at(21));
        QCOMPARE(cells.value("V" + row), QJsonValue(false));
    }
    // Nothing is written below the last shot.
    QVERIFY(!cells.contains("A13"));
    QCOMPARE(sheets.at(0).toObject().value("print_area").toString(), QStringLiteral("$A$1:$V$36"));
    QCOMPARE(dump.value("print_areas").toArray(), QJsonArray{"'Protokol'!$A$1:$V$36"});
    const QString calc = dump.value("calc").toArray().at(0).toString();
    QVERIFY(calc.contains("fullCalcOnLoad=\"1\"") && calc.contains("forceFullCalc=\"1\""));

    // The chart shows S against A of the table; its title of blanks alone is kept as it was.
    const QJsonObject chart = dump.value("parts").toObject().value("xl/charts/chart1.xml").toObject();
    // One series whose X and Y ranges cover exactly the three written rows, E10:E12 and F10:F12,
    // with caches of 3 points each. The texts are the kept title of blanks and the two axis
    // titles.
    QCOMPARE(chart.value("series").toInt(), 1);
    QCOMPARE(chart.value("formulas").toArray(),
             (QJsonArray{"'Protokol'!$E$10:$E$12", "'Protokol'!$F$10:$F$12"}));
    QCOMPARE(chart.value("caches").toArray(), (QJsonArray{"3", "3"}));
    QCOMPARE(chart.value("texts").toArray(), (QJsonArray{"   ", "A, м/с²", s_title}));
    QCOMPARE(chart.value("values").toArray().first().toString(), s_title);
    QCOMPARE(chart.value("limits").toInt(), 0);
    QCOMPARE(
        dump.value("parts").toObject().value("xl/drawings/drawing1.xml").toObject().value("rows").toArray(),
        (QJsonArray{"14", "34"}));

    // A consistent package, and every part the export does not edit passes byte for byte.
    QCOMPARE(fzm::test::generator_json("check", output).array(), QJsonArray());
    // Both packages are read as part name to bytes. Every part outside the six edited ones must
    // match the template's bytes.
    const protocol::package_parts before = fzm::test::package_of(template_path);
    const protocol::package_parts after = fzm::test::package_of(output);
    const QStringList edited{"xl/worksheets/sheet1.xml", "xl/workbook.xml",      "xl/_rels/workbook.xml.rels",
                             "[Content_Types].xml",      "xl/charts/chart1.xml", "xl/drawings/drawing1.xml"};
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!edited.contains(it.key())) {
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        }
    }
    // The output holds exactly two parts more than the template.
    QCOMPARE(after.size(), before.size() + 2);

    // The hidden sheets hold the whole table, every series, so the protocol opens as the result table.
    const QJsonObject rows = sheets.at(1).toObject().value("cells").toObject();
    // The hidden table has its titles in row 1 and all five records of both series in rows 2 to 6.
    // Column J is value index 9, the sensitivity.
    QCOMPARE(rows.value("A1").toString(), QStringLiteral("№ удара"));
    QCOMPARE(rows.value("J6"), b.model()->records().last().toObject().value("values").toArray().at(9));
    QVERIFY(!rows.contains("A7"));
    // The metadata sheet names the hidden table sheet in B2.
    const QJsonObject meta = sheets.at(2).toObject().value("cells").toObject();
    QCOMPARE(meta.value("B2").toString(), QStringLiteral("Результаты FZM"));
    QCOMPARE(meta.value("B3").toInt(), 2);
    QCOMPARE(meta.value("B4").toInt(), 1);
    // Loading the package through QXlsx into a fresh impact model must restore the columns,
    // records, series and active series number exactly.
    QXlsx::Document workbook(output);
    QVERIFY(workbook.isLoadPackage());
    settings::view::units units;
    result::model back(&units);
    back.set_impact_mode(true);
    QVERIFY(back.read_xlsx(workbook));
    QCOMPARE(back.columns(), b.model()->columns());
    QCOMPARE(back.records(), b.model()->records());
    QCOMPARE(back.series(), b.model()->series());
    QCOMPARE(back.impact_series(), b.model()->impact_series());
}

void tst_impact_protocol::refusals_leave_the_output_data() {
    QTest::addColumn<QStringList>("generator");  // empty: the template named by template_kind
    QTest::addColumn<QString>("template_kind");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");

    // Each row gives generator arguments or a template kind, the table to build, the output name
    // and the start of the one critical message expected.
    const QStringList plain{"impact"};
    QTest::newRow("comparison table") << plain << ""
                                      << "comparison"
                                      << "protocol.xlsx"
                                      << "Нет совместимых результатов ударов для протокола";
    QTest::newRow("empty active series") << plain << ""
                                         << "empty series"
                                         << "protocol.xlsx"
                                         << "Нет совместимых результатов ударов для протокола";
    QTest::newRow("output is the template") << plain << ""
                                            << "shots"
                                            << "IMPACT-TEMPLATE.XLSX"
                                            << "Протокол необходимо сохранить отдельно от образца";
    QTest::newRow("two worksheets") << QStringList{"impact", "--sheets", "2"} << ""
                                    << "shots"
                                    << "protocol.xlsx"
                                    << "Выберите индивидуальный однолистовой образец протокола удара";
    QTest::newRow("hidden parts of an earlier export")
        << QStringList{"impact", "--hidden-parts"} << ""
        << "shots"
        << "protocol.xlsx"
        << "Выберите исходный образец, а не ранее экспортированный протокол";
    QTest::newRow("sheet named like the hidden sheet")
        << QStringList{"impact", "--name", "_FZM_XQ_RESULT"} << ""
        << "shots"
        << "protocol.xlsx"
        << "Выберите исходный образец, а не ранее экспортированный протокол";
    // Such a workbook under an .xlsx name is one that Excel refuses to open.
    QTest::newRow("macro-enabled workbook renamed") << QStringList{"impact", "--workbook", "macro"} << ""
                                                    << "shots"
                                                    << "protocol.xlsx"
                                                    << "Образец сохранён не как книга Excel (.xlsx)";
    QTest::newRow("Excel template renamed") << QStringList{"impact", "--workbook", "template"} << ""
                                            << "shots"
                                            << "protocol.xlsx"
                                            << "Образец сохранён не как книга Excel (.xlsx)";
    QTest::newRow("bar chart only") << QStringList{"impact", "--chart", "bar"} << ""
                                    << "shots"
                                    << "protocol.xlsx"
                                    << "В образце не найден график чувствительности от ускорения";
    QTest::newRow("no chart") << QStringList{"impact", "--chart", "none"} << ""
                              << "shots"
                              << "protocol.xlsx"
                              << "В образце не найден график чувствительности от ускорения";
    QTest::newRow("broken chart") << QStringList{"impact", "--broken-chart"} << ""
                                  << "shots"
                                  << "protocol.xlsx"
                                  << "Некорректный график образца";
    // One tag the parser would take minutes over is refused from its bytes.
    QTest::newRow("a sheet tag of 100000 attributes")
        << QStringList{"impact", "--tag-attributes", "100000"} << ""
        << "shots"
        << "protocol.xlsx"
        << "Invalid or missing XML part in template: xl/worksheets/sheet1.xml (An element at line 1 holds "
           "more "
           "than 256 attributes.)";
    QTest::newRow("no statistics") << plain << ""
                                   << "no statistics"
                                   << "protocol.xlsx"
                                   << "Методика не рассчитала итоговые показатели";
    QTest::newRow("incomplete row") << plain << ""
                                    << "short row"
                                    << "protocol.xlsx"
                                    << "Неполная строка результатов";
    // Rows without generator arguments: a zip with a wrong entry checksum, a plain text file, and
    // a template path that does not exist.
    QTest::newRow("damaged entry") << QStringList{} << "checksum"
                                   << "shots"
                                   << "protocol.xlsx"
                                   << "Повреждён пакет образца протокола (xl/sheet.xml: ";
    QTest::newRow("not a package")
        << QStringList{} << "text"
        << "shots"
        << "protocol.xlsx"
        << "Не удалось прочитать образец (The file is not a readable ZIP package.)";
    QTest::newRow("missing template") << QStringList{} << "missing"
                                      << "shots"
                                      << "protocol.xlsx"
                                      << "Не удалось прочитать образец";
    // The output's folder does not exist, so the write must fail and leave no file.
    QTest::newRow("output folder missing") << plain << ""
                                           << "shots"
                                           << "missing/protocol.xlsx"
                                           << "Не удалось сохранить протокол: ";
    // What the template's parser found, not a guess from the part's name.
    QTest::newRow("sheet with a document type")
        << QStringList{"impact", "--doctype", "xl/worksheets/sheet1.xml"} << ""
        << "shots"
        << "protocol.xlsx"
        << "Invalid or missing XML part in template: xl/worksheets/sheet1.xml (The text declares a document "
           "type (line 1), which is not read.)";
    QTest::newRow("content types with a document type")
        << QStringList{"impact", "--doctype", "[Content_Types].xml"} << ""
        << "shots"
        << "protocol.xlsx"
        << "Invalid or missing XML part in template: [Content_Types].xml (The text declares a document type "
           "(line 1), which is not read.)";
    QTest::newRow("sheet of more nodes than a part may hold")
        << QStringList{"impact", "--empty-rows", QString::number(protocol::max_part_nodes / 2)} << ""
        << "shots"
        << "protocol.xlsx"
        << "Invalid or missing XML part in template: xl/worksheets/sheet1.xml (more than 500000 elements, "
           "attributes and texts)";
    // One entry more than a template may hold, which is max_protocol_entries minus the parts the
    // export adds, plus one. The read refuses it before anything is written.
    QTest::newRow("one entry more than a template may hold")
        << QStringList{"impact", "--entries",
                       QString::number(protocol::max_protocol_entries - protocol::max_added_parts + 1)}
        << ""
        << "shots"
        << "protocol.xlsx"
        << "Не удалось прочитать образец (The package holds 16383 entries, more than the 16382 that are "
           "read.)";
}

void tst_impact_protocol::refusals_leave_the_output() {
    QFETCH(QStringList, generator);
    QFETCH(QString, template_kind);
    QFETCH(QString, table);
    QFETCH(QString, output);
    QFETCH(QString, message);

    const QString dir = fzm::test::scratch_dir("refusal");
    QString template_path = dir + "/impact-template.xlsx";
    if (!generator.isEmpty()) {
        QVERIFY(copy_template(generator, template_path));
    } else if (template_kind == "checksum") {
        QVERIFY(copy_template({"badzip", "checksum"}, template_path));
    } else if (template_kind == "text") {
        QFile file(template_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a package\n");
    }
    // The template's bytes before the export, compared afterwards to show that a refusal never
    // touches the template. They are empty when nothing was written there, as for the missing
    // kind, whose path becomes absent.xlsx before the export.
    const QByteArray template_bytes = fzm::test::file_bytes(template_path);

    impact_bench b;
    b.header.type({"M", "S1", "1", "Z", {}, "комментарий", "Петров"}, QDate(2024, 1, 2));
    // The table kinds. "comparison" has other columns than impact results. "empty series" has a
    // second series begun with no shots. "no statistics" has one shot and no configured method.
    // "short row" has a second record of only 15 values.
    if (table == "comparison") {
        b.model()->set_columns(QJsonArray{"Серия", "Датчик"});
        b.model()->set_values(1, QJsonArray{"s1", "AC"});
    } else if (table == "empty series") {
        b.series(QJsonObject{{"method_sha256", "a"}}, {{100, 1.0}}, 1);
        QVERIFY(b.dock.begin_impact_series(QJsonObject{{"method_sha256", "b"}}));
    } else if (table == "no statistics") {
        b.model()->set_values(1, shot(1, 100, 1.0, 0));
    } else if (table == "short row") {
        QJsonArray full = shot(1, 100, 1.0, 0);
        // The first row gets stored summary values, so the summary is there and the short second
        // record is what the export meets.
        full[13] = 1.0;
        full[14] = 0.0;
        b.model()->set_values(1, full);
        QJsonArray shorter;
        for (int i = 0; i < 15; ++i) {
            shorter.append(full.at(i));
        }
        b.model()->set_values(2, shorter);
    } else {
        b.series(QJsonObject{{"method_sha256", "a"}}, {{100, 1.0}, {200, 1.2}}, 1);
    }

    const QString output_path = dir + "/" + output;
    // An earlier protocol is placed at the output only when the output is a plain name in this
    // folder and is not the template by a comparison that ignores case.
    const bool existing =
        !output.contains('/') && output_path.compare(template_path, Qt::CaseInsensitive) != 0;
    if (existing) {
        QFile previous(output_path);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("previous protocol");
    }
    if (template_kind == "missing") {
        template_path = dir + "/absent.xlsx";
    }
    b.export_to(template_path, output_path);

    const auto& messages = prompt_recorder::instance().messages();
    // Exactly one critical box titled Result. Its text only has to start with the row's message,
    // since some rows carry details after it.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, fzm::gui::prompt::message_kind::critical);
    QCOMPARE(messages.first().title, QStringLiteral("Result"));
    QVERIFY2(messages.first().text.startsWith(message), qPrintable(messages.first().text));
    // The earlier protocol keeps its bytes, and an output in a missing folder does not appear.
    if (existing) {
        QCOMPARE(fzm::test::file_bytes(output_path), QByteArray("previous protocol"));
    } else if (output.contains('/')) {
        QVERIFY(!QFile::exists(output_path));
    }
    QCOMPARE(fzm::test::file_bytes(template_path), template_bytes);
    // A refused export stores neither the template path nor the export folder.
    QVERIFY(!QSettings().contains("impact/protocol_template"));
    QVERIFY(!QSettings().contains("table/export_dir"));
}

void tst_impact_protocol::a_completed_name_asks_before_replacing_data() {
    fzm::test::completed_name_rows();
}

// The dialog asked about the name as typed, not about an earlier protocol under the completed name.
void tst_impact_protocol::a_completed_name_asks_before_replacing() {
    // answer is the QMessageBox button from completed_name_rows. It is given to the replace
    // question the export asks.
    QFETCH(int, answer);
    const QString template_path = make_template("impact.xlsx");
    impact_bench b;
    b.header.type({"AC-21", "A/B:7", "12", "X", {}, {}, "Иванов"}, QDate(2024, 5, 17));
    b.series(QJsonObject{{"method_sha256", "a"}, {"subject", subject(false)}}, {{100, 1.0}, {200, 1.1}}, 1);
    const QString dir = fzm::test::scratch_dir("completed");
    const QString previous = dir + "/protocol.xlsx";
    QVERIFY(fzm::test::write_previous_protocol(previous));

    prompt_recorder::instance().answer_message(QMessageBox::StandardButton(answer));
    // The typed name has no extension. The export completes it to protocol.xlsx, the name the
    // earlier protocol already holds.
    b.export_to(template_path, dir + "/protocol");
    fzm::test::check_completed_name_answer(prompt_recorder::instance().messages(), answer, previous);
}

void tst_impact_protocol::stored_values_are_written_by_kind() {
    const QString template_path = make_template("values.xlsx");
    impact_bench b;
    // Rows from an older file: no series entries, the statistics as stored.
    QJsonArray first = shot(1, 100, 1.0, 0);
    // A stored deviation of 2 percent, written as 0.02 in G10, and a stored summary of 1.05 and
    // 0.05, which goes to D6 and D7 as it is.
    first[12] = 2.0;
    first[13] = 1.05;
    first[14] = 0.05;
    b.model()->set_values(1, first);
    // The second record stops after its first 16 values, the last being the capture name at index
    // 15. G11 (a null deviation) and the columns from O on therefore get no values.
    QJsonArray sixteen;
    const QJsonArray second = shot(2, 200, 1.1, 0);
    for (int i = 0; i < 16; ++i) {
        sixteen.append(second.at(i));
    }
    b.model()->set_values(2, sixteen);
    const QString output = dir_ + "/values-protocol.xlsx";
    const QJsonObject cells = b.exported_cells(template_path, output);
    QVERIFY(!cells.isEmpty());
    QCOMPARE(cells.value("G10").toDouble(), 0.02);
    QCOMPARE(cells.value("D6").toDouble(), 1.05);
    QCOMPARE(cells.value("D7").toDouble(), 0.05);
    QVERIFY(!cells.contains("G11"));
    QCOMPARE(cells.value("N11").toString(), QStringLiteral("P307_2.json"));
    for (const char* column : {"O", "P", "Q", "R", "S", "T", "U", "V"}) {
        QVERIFY2(!cells.contains(QLatin1String(column) + "11"), column);
    }
    // An empty deviation cell keeps the deviation style; values take the template's value style.
    const QByteArray before = fzm::test::part_of(template_path, "xl/worksheets/sheet1.xml");
    const QByteArray after = fzm::test::part_of(output, "xl/worksheets/sheet1.xml");
    // The styles are read from the template's own cells. They must all be present for the
    // comparisons below to mean anything.
    const QString deviation_style = sheet_cell(before, "G10").attribute("s");
    const QString value_style = sheet_cell(before, "E10").attribute("s");
    const QString title_style = sheet_cell(before, "F9").attribute("s");
    QVERIFY(!deviation_style.isEmpty() && !value_style.isEmpty() && !title_style.isEmpty());
    const QDomElement empty_deviation = sheet_cell(after, "G11");
    QCOMPARE(empty_deviation.attribute("s"), deviation_style);
    QVERIFY(!empty_deviation.hasChildNodes());
    QCOMPARE(sheet_cell(after, "E11").attribute("s"), value_style);
    QCOMPARE(sheet_cell(after, "D6").attribute("s"), value_style);
    QCOMPARE(sheet_cell(after, "A9").attribute("s"), title_style);
    // A1 holds text written either without a type attribute or as an inline string.
    QVERIFY(!sheet_cell(after, "A1").hasAttribute("t") ||
            sheet_cell(after, "A1").attribute("t") == "inlineStr");
}

// Each of the 24 values of one shot is told apart from the others, so a title over the wrong value shows.
void tst_impact_protocol::every_column_shows_its_value() {
    const QString template_path = make_template("columns.xlsx");
    impact_bench b;
    // Every value differs from the others, so a column that writes the wrong index shows. Here the
    // config row is 31, the repeat 2 and the series 0, and the shot is emulated.
    b.model()->set_values(7, QJsonArray{7,
                                        31,
                                        2,
                                        4.25,
                                        1.5,
                                        20,
                                        250.0,
                                        2450.0,
                                        300.5,
                                        0.1226,
                                        0.31,
                                        0.37,
                                        -1.5,
                                        0.1244,
                                        0.0021,
                                        "P307_7.json",
                                        "медь",
                                        1.02,
                                        0.98,
                                        10.5,
                                        "Конфигурация A",
                                        0,
                                        "2024-05-17T10:00:00Z",
                                        true});
    const QString output = dir_ + "/columns-protocol.xlsx";
    const QJsonObject cells = b.exported_cells(template_path, output);
    QVERIFY(!cells.isEmpty());
    // The protocol's column order differs from the record's. B is DUT 10% (index 11), D is A in g
    // (index 6) and H is REF 10% (index 10). The deviation of -1.5 percent reads -0.015.
    const QList<std::tuple<const char*, QString, QJsonValue>> columns{
        {"A", "№", 7},
        {"B", "DUT 10%, мс", 0.37},
        {"C", "Q, пКл", 300.5},
        {"D", "A, g", 250.0},
        {"E", "A, м/с²", 2450.0},
        {"F", s_title, 0.1226},
        {"G", "δ", -0.015},
        {"H", "REF 10%, мс", 0.31},
        {"I", "Прокладка, мм", 1.5},
        {"J", "Давление, атм", 4.25},
        {"K", "Импульс клапана, мс", 20},
        {"L", "Строка конфигурации", 31},
        {"M", "Повтор", 2},
        {"N", "Осциллограмма", "P307_7.json"},
        {"O", "Материал прокладки", "медь"},
        {"P", "Коэффициент REF, мВ/пКл", 1.02},
        {"Q", "Коэффициент DUT, мВ/пКл", 0.98},
        {"R", "Чувствительность REF, пКл/g", 10.5},
        {"S", "Запуск", "Конфигурация A"},
        {"T", "Серия", 0},
        {"U", "Сохранено, UTC", "2024-05-17T10:00:00Z"},
        {"V", "Эмуляция", true},
    };
    for (const auto& [column, title, value] : columns) {
        const QString letter = QLatin1String(column);
        QCOMPARE(cells.value(letter + "9").toString(), title);
        // Numbers are compared within 1e-12, because dividing by 100 gives a double that need not
        // equal -0.015 exactly.
        if (value.isDouble()) {
            QVERIFY2(std::abs(cells.value(letter + "10").toDouble() - value.toDouble()) < 1e-12, column);
        } else {
            QVERIFY2(cells.value(letter + "10") == value, column);
        }
    }
    // Nothing is written past V, the 22nd column. The remaining two values, the stored mean 0.1244
    // and sd 0.0021, go to D6 and D7.
    QVERIFY(!cells.contains("W9") && !cells.contains("W10"));
    QCOMPARE(cells.value("D6").toDouble(), 0.1244);
    QCOMPARE(cells.value("D7").toDouble(), 0.0021);
}

// Control characters, which XML cannot carry, and texts that look like the spreadsheet's character codes
// come back from the protocol as they were written, in every sheet of it.
void tst_impact_protocol::texts_read_back_as_written() {
    const QString template_path = make_template("codes.xlsx");
    impact_bench b;
    const QString comment = QStringLiteral("_x0041_ a\u0002b");
    const QString material = QStringLiteral("сталь\u0002 _x00E9_ _x0002_ _x005F_");
    // The comment comes from the series subject, with nothing typed in the form, and lands in A8.
    b.series(QJsonObject{{"subject", QJsonObject{{"comment", comment}}}}, {{100, 1.0}, {200, 1.1}}, 1);
    // The material is at index 16: column O of the protocol and column Q of the hidden table.
    QJsonArray row = b.model()->records().first().toObject().value("values").toArray();
    row[16] = material;
    b.model()->set_values(1, row);
    const QString output = dir_ + "/codes-protocol.xlsx";
    b.export_to(template_path, output);
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));

    const QJsonObject dump = fzm::test::generator_json("dump", output).object();
    const QJsonObject cells = fzm::test::sheet_of(dump, "Protokol").value("cells").toObject();
    QCOMPARE(cells.value("O10").toString(), material);
    QCOMPARE(cells.value("A8").toString(), comment);
    const QJsonObject rows = fzm::test::sheet_of(dump, "Результаты FZM").value("cells").toObject();
    QCOMPARE(rows.value("Q2").toString(), material);

    // QXlsx reads rows and columns from 1, so (8, 1) is A8 and (10, 15) is O10.
    QXlsx::Document workbook(output);
    QVERIFY(workbook.selectSheet(QStringLiteral("Protokol")));
    QCOMPARE(workbook.read(8, 1).toString(), comment);
    QCOMPARE(workbook.read(10, 15).toString(), material);
    settings::view::units units;
    result::model back(&units);
    back.set_impact_mode(true);
    QVERIFY(back.read_xlsx(workbook));
    QCOMPARE(back.records(), b.model()->records());
    QCOMPARE(back.series(), b.model()->series());
}

void tst_impact_protocol::emulated_series_and_quoted_sheet_name() {
    // The template has an apostrophe in its sheet name, no calculation settings and no cell
    // styles.
    const QString template_path = make_template("quoted.xlsx", {"--name", "A'B", "--no-calc", "--no-styles"});
    impact_bench b;
    // The typed comment is not used here. With a subject comment present, A8 shows the emulation
    // notice followed by that comment.
    b.header.type({"M", "S2", "3", "Y", {}, "не из формы", "Сидоров"}, QDate(2024, 3, 4));
    QJsonObject s = subject(true);
    s.insert("axis", 5);  // not a text: the cell is empty of it
    b.series(QJsonObject{{"is_emulation", true}, {"subject", s}}, {{100, 1.0}, {120, 1.02}}, 1);
    const QString output = dir_ + "/quoted-protocol.xlsx";
    b.export_to(template_path, output);
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));

    const QJsonObject dump = fzm::test::generator_json("dump", output).object();
    const QJsonObject sheet = fzm::test::sheet_of(dump, "A'B");
    const QJsonObject cells = sheet.value("cells").toObject();
    QCOMPARE(cells.value("A8").toString(),
             QStringLiteral("ЭМУЛЯЦИЯ — демонстрационные данные. из подписи серии"));
    QCOMPARE(cells.value("A5").toString(), QStringLiteral("Ось "));
    QCOMPARE(cells.value("V10"), QJsonValue(true));
    // The apostrophe is doubled inside the quoted sheet name. With two shots the ranges end at row
    // 11 and the print area at row 35, one row less than with three shots.
    QCOMPARE(dump.value("print_areas").toArray(), QJsonArray{"'A''B'!$A$1:$V$35"});
    QVERIFY(dump.value("calc").toArray().isEmpty());
    const QJsonObject chart = dump.value("parts").toObject().value("xl/charts/chart1.xml").toObject();
    QCOMPARE(chart.value("formulas").toArray(), (QJsonArray{"'A''B'!$E$10:$E$11", "'A''B'!$F$10:$F$11"}));

    // The hidden sheets follow the template sheet's id with their own relationships.
    QDomDocument workbook;
    QVERIFY(workbook.setContent(fzm::test::part_of(output, "xl/workbook.xml")));
    // The two hidden sheets take sheetId 2 and 3, after the template's sheet, with relationship
    // ids fzmImpact2 and fzmImpact3.
    const QDomNodeList entries = workbook.elementsByTagName("sheet");
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(1).toElement().attribute("sheetId"), QStringLiteral("2"));
    QCOMPARE(entries.at(1).toElement().attribute("r:id"), QStringLiteral("fzmImpact2"));
    QCOMPARE(entries.at(2).toElement().attribute("sheetId"), QStringLiteral("3"));
    QCOMPARE(entries.at(2).toElement().attribute("r:id"), QStringLiteral("fzmImpact3"));
    QCOMPARE(fzm::test::generator_json("check", output).array(), QJsonArray());

    // Without styled cells F9, E10 and G10 the written cells keep what the template gives them: nothing.
    const QByteArray sheet_part = fzm::test::part_of(output, "xl/worksheets/sheet1.xml");
    for (const char* reference : {"A9", "E10", "G10", "D6"}) {
        QVERIFY2(!sheet_cell(sheet_part, QLatin1String(reference)).hasAttribute("s"), reference);
    }
}

void tst_impact_protocol::chart_axes_are_told_apart_by_the_chart_data() {
    // Three axis layouts of the template's scatter chart, which the generator makes with --axes.
    QTest::addColumn<QString>("axes");
    QTest::newRow("X axis at the bottom") << "excel";
    QTest::newRow("both axes placed left, as openpyxl writes them") << "openpyxl";
    QTest::newRow("Y axis listed first") << "reversed";
}

// The scatter chart lists its X axis first and its Y axis second: the acceleration title goes to the
// first, S to the second, wherever the template says the axes stand.
void tst_impact_protocol::chart_axes_are_told_apart_by_the_chart() {
    QFETCH(QString, axes);
    // Each layout gets its own template file, so the rows never share one.
    const QString template_path = make_template("axes-" + axes + ".xlsx", {"--axes", axes});
    impact_bench b;
    b.series(QJsonObject{{"method_sha256", "a"}}, {{100, 1.0}, {200, 1.1}}, 1);
    const QString output = dir_ + "/axes-" + axes + "-protocol.xlsx";
    b.export_to(template_path, output);
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));

    const QJsonObject dump = fzm::test::generator_json("dump", output).object();
    // Whatever the layout, the dump finds one chart, with the acceleration title on x and S on y.
    QCOMPARE(fzm::test::sheet_of(dump, "Protokol").value("chart_axes").toArray(),
             (QJsonArray{QJsonObject{{"x", "A, м/с²"}, {"y", s_title}}}));
    QCOMPARE(dump.value("parts").toObject().value("xl/charts/chart1.xml").toObject().value("limits").toInt(),
             0);
}

// A template of as many entries as a protocol may add its two hidden sheets to: the protocol holds as
// many as a package read takes, and opens again, in Open and in another program.
void tst_impact_protocol::a_template_of_as_many_entries_as_it_may_hold() {
    // The largest template accepted. Once the export adds its parts, the output holds exactly
    // max_protocol_entries entries, as the check at 1113 confirms.
    const qsizetype entries = protocol::max_protocol_entries - protocol::max_added_parts;
    const QString template_path = dir_ + "/many-entries.xlsx";
    QVERIFY(copy_template({"impact", "--entries", QString::number(entries)}, template_path));
    QCOMPARE(fzm::test::package_of(template_path).size(), entries);
    impact_bench b;
    b.series(QJsonObject{{"method_sha256", "a"}}, {{100, 1.0}, {200, 1.2}}, 1);
    const QString output = fzm::test::scratch_dir("many_entries") + "/protocol.xlsx";
    b.export_to(template_path, output);
    QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
             qPrintable(prompt_recorder::instance().last_text()));
    QCOMPARE(fzm::test::generator_json("check", output).array(), QJsonArray());
    const QJsonObject dump = fzm::test::generator_json("dump", output).object();
    QCOMPARE(dump.value("names").toArray().size(), protocol::max_protocol_entries);
    QCOMPARE(dump.value("sheets").toArray().size(), 3);

    // Read as Open reads a result table.
    result::model back(nullptr);
    // The model has no units object, and read_file must still restore every record of the
    // protocol.
    back.set_impact_mode(true);
    QString reason;
    QVERIFY2(result::dock::read_file(back, output, &reason), qPrintable(reason));
    QCOMPARE(back.records(), b.model()->records());
}

FZM_TEST_MAIN(tst_impact_protocol)
#include "tst_impact_protocol.moc"
