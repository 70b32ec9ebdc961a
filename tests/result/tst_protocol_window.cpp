/*
 * Drives one impact run end to end through the main window, with demonstration mode on the
 * simulated bench, then exports its protocol from the window's result dock and checks the
 * workbook. The test is skipped unless the external template generator can run. The run fills the
 * result model with three shots, and the generator writes a template. The prompt recorder answers
 * the two file dialogs in the order they are asked. The generator's dump and check, and a fresh
 * result model reading the exported workbook back, confirm that the cells and the table match what
 * the dock held.
 */
#include "qxlsx/xlsxdocument.h"
#include "result/dock.h"
#include "result/model.h"
#include "settings/units_record.h"
#include "tests/app/window_bench.h"

#include <QAction>
#include <QApplication>
#include <QSettings>

#include "tests/result/protocol_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using namespace fzm::test;

// A whole impact run in demonstration on the simulated bench, then its protocol from the window's dock.
class tst_protocol_window : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QString why;
        // When generator_available returns false it fills why with the cause, so the skip message
        // carries it.
        if (!generator_available(&why)) {
            QSKIP(qPrintable("the template generator needs python3 with openpyxl: " + why));
        }
    }

    void demonstration_run_to_protocol() {
        fresh_start();
        // The recorder is reset before the window is built, so the later checks see messages from
        // this run alone.
        prompt_recorder::instance().reset();
        auto window = make_main_window();
        QJsonObject defaults = settings::view::xq::default_impact_defaults();
        defaults.insert(QStringLiteral("spacer_mm"), 1.0);
        // Three repeats are what the later count of impact_records expects.
        defaults.insert(QStringLiteral("repeats"), 3);
        defaults.insert(QStringLiteral("ref"), ref_channel_path);
        defaults.insert(QStringLiteral("dut"), dut_channel_path);
        load_options(*window,
                     {{QStringLiteral("mode"), QStringLiteral("3")},
                      {QStringLiteral("dac"), vornix(*window)->path()},
                      {QStringLiteral("impact_demonstration"), QStringLiteral("1")}},
                     {{QStringLiteral("nexus_ref"), 1.0},
                      {QStringLiteral("nexus_dut"), 0.5},
                      {QStringLiteral("reference_pc_per_g"), 4.9}},
                     defaults);
        // Demonstration is also switched on directly on the options object, beside the option
        // string passed to load_options.
        options(*window)->set_impact_demonstration(true);
        config::model* config = window->impact_config_dock()->config_model();
        // A new record is appended at the end, its row index equal to the current row count,
        // before the header values are typed into it.
        config->insert_record(config->rowCount());
        header_bench::type_into(window->impact_config_dock(), {"AC-21", "7:7", "3", "Z", {}, "", "Иванов"},
                                QDate(2024, 5, 17));
        QVERIFY(choose(*window, impact_method));
        window->run_action()->trigger();
        // If the run did not start, the last prompt text explains why, so it becomes the failure
        // message.
        QVERIFY2(window->running(), qPrintable(prompt_recorder::instance().last_text()));
        // Waits up to 30000 ms for the run to finish.
        QVERIFY(wait_for_run_end(*window, 30000));
        result::dock* dock = window->impact_result_dock();
        QCOMPARE(dock->result_model()->impact_records().size(), 3);

        const QString dir = scratch_dir("window");
        const QString template_path = dir + "/impact.xlsx";
        QVERIFY(run_generator({"impact", template_path}));
        // The export directory setting points the save dialog at the scratch directory, which the
        // second file request is then expected to propose.
        QSettings().setValue("table/export_dir", dir);
        prompt_recorder::instance().reset();
        // Answers are consumed in order: the first file dialog takes the template, the second the
        // protocol to write.
        prompt_recorder::instance().answer_file(template_path);
        prompt_recorder::instance().answer_file(dir + "/P307_7_7.xlsx");
        dock->export_action()->trigger();
        // An empty message list means the export raised no warning or error box.
        QVERIFY2(prompt_recorder::instance().messages().isEmpty(),
                 qPrintable(prompt_recorder::instance().last_text()));
        QCOMPARE(prompt_recorder::instance().file_requests().at(1).dir, dir + "/P307_7_7.xlsx");

        const QString output = dir + "/P307_7_7.xlsx";
        const QJsonObject dump = generator_json("dump", output).object();
        const QJsonObject cells = sheet_of(dump, "Protokol").value("cells").toObject();
        QCOMPARE(cells.value("A1").toString(), QStringLiteral("AC-21"));
        QCOMPARE(cells.value("A2").toString(), QStringLiteral("№7:7"));
        QVERIFY(
            cells.value("A8").toString().startsWith(QStringLiteral("ЭМУЛЯЦИЯ — демонстрационные данные. ")));
        // The dumped sheet must hold boolean true in V12 and nothing in A13.
        QCOMPARE(cells.value("V12"), QJsonValue(true));
        QVERIFY(!cells.contains("A13"));
        // The protocol's D6 must equal the mean of the dock's impact summary.
        QCOMPARE(cells.value("D6").toDouble(),
                 dock->result_model()->impact_summary().value(QStringLiteral("mean")).toDouble());
        // The generator's check of the output must report an empty list.
        QCOMPARE(generator_json("check", output).array(), QJsonArray());

        QXlsx::Document workbook(output);
        settings::view::units units;
        // A fresh impact-mode model reads the exported workbook; equal records and series show
        // that the export round-trips the table.
        result::model back(&units);
        back.set_impact_mode(true);
        QVERIFY(back.read_xlsx(workbook));
        QCOMPARE(back.records(), dock->result_model()->records());
        QCOMPARE(back.series(), dock->result_model()->series());
    }
};

// The generated moc file is included after it because the Q_OBJECT class is declared in this
// source file.
FZM_TEST_MAIN(tst_protocol_window)
#include "tst_protocol_window.moc"
