/*
 * Runs every save the main window offers (workspace, configuration table, result table and impact
 * protocol) while atomic_file reports a limited free space, then checks the one message shown and
 * the files left in the folder. The protocol case first runs a one-shot demonstration series and
 * makes a template with the generator, so the export has a record to write and a file to give its
 * template dialog. A second test does the same for the capture files of a series, and checks the
 * impact dock's status, the log and the capture folder. Each test limits the space only around the
 * action and resets it at once, and cleanup resets it again when a check stops a test early.
 */
#include "app/startup.h"
#include "impact/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/atomic_file.h"
#include "tests/app/logged.h"
#include "tests/app/window_bench.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSettings>

#include "tests/result/protocol_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using namespace fzm::test;

namespace {

// Every full-disk message must end with this text. initTestCase loads the program's translations,
// so the text is compared in that language.
const QString no_space = QStringLiteral("Нет свободного места на устройстве");

// Impact mode in demonstration with one configuration row of one shot, the header typed as an operator would.
void prepare_demonstration(main_win& window) {
    // Starts from the view's default impact settings and narrows them to one repeat, a 1 mm spacer
    // and the given reference and DUT channels, so one configuration row gives exactly one shot.
    QJsonObject defaults = settings::view::xq::default_impact_defaults();
    defaults.insert(QStringLiteral("spacer_mm"), 1.0);
    defaults.insert(QStringLiteral("repeats"), 1);
    defaults.insert(QStringLiteral("ref"), ref_channel_path);
    defaults.insert(QStringLiteral("dut"), dut_channel_path);
    load_options(window,
                 {{QStringLiteral("mode"), QStringLiteral("3")},
                  {QStringLiteral("dac"), vornix(window)->path()},
                  {QStringLiteral("impact_demonstration"), QStringLiteral("1")}},
                 {{QStringLiteral("nexus_ref"), 1.0},
                  {QStringLiteral("nexus_dut"), 0.5},
                  {QStringLiteral("reference_pc_per_g"), 4.9}},
                 defaults);
    options(window)->set_impact_demonstration(true);
    config::model* config = window.impact_config_dock()->config_model();
    // Appends the single configuration row at the end of the table; this is the row the series
    // runs.
    config->insert_record(config->rowCount());
    // The seven header fields in form order. The empty fifth entry stands in the date row, where
    // type_into sets the QDate on the date editor instead.
    header_bench::type_into(window.impact_config_dock(), {"AC-21", "7", "3", "Z", {}, "", "Иванов"},
                            QDate(2024, 5, 17));
}

// False when the impact method cannot be chosen, when the run does not start, or when it has not
// ended within 30 seconds.
bool run_impact_series(main_win& window) {
    if (!choose(window, impact_method)) {
        return false;
    }
    window.run_action()->trigger();
    return window.running() && wait_for_run_end(window, 30000);
}

}  // namespace

// Every save the operator makes from the window, on a disk that fills up while it is written, says that
// the disk is full, in the program's language, and leaves no file behind.
class tst_full_disk : public QObject {
    Q_OBJECT

    QString dir_;

private slots:
    void initTestCase() {
        app::prepare_application(*qApp);  // the program's translations, Qt's own among them
        QString why;
        if (!generator_available(&why)) {
            QSKIP(qPrintable("the template generator needs python3 with openpyxl: " + why));
        }
    }

    void init() {
        fresh_start();
        prompt_recorder::instance().reset();
        // Each data row gets a scratch folder named by its tag, so a file left by one row cannot
        // pass or fail another row's folder check.
        dir_ = scratch_dir(QString::fromLatin1(QTest::currentDataTag()));
    }

    // Clears the free-space limit even when a failed check ends the test before the test's own
    // reset.
    void cleanup() { fzm::atomic_file::simulate_free_space(-1); }

    void saves_name_a_full_disk_data() {
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("space");
        // Each save kind with the file names it is tried under. The configuration and the result
        // are each tried in their own format and as .xlsx.
        const QList<QPair<QString, QString>> saves{
            {"workspace", "bench.fzm-xq"},  {"configuration", "rows.fzm-xq-config"},
            {"configuration", "rows.xlsx"}, {"result", "results.fzm-xq-result"},
            {"result", "results.xlsx"},     {"impact protocol", "P307_7.xlsx"}};
        // No room at all, and room for the first bytes only: the write then stops part way.
        for (const qint64 space : {0, 100}) {
            // Twelve rows: the six saves at 0 bytes and again at 100 bytes.
            for (const auto& [save, file] : saves) {
                QTest::addRow("%s, %d bytes", qPrintable(file), int(space)) << save << file << space;
            }
        }
    }
    void saves_name_a_full_disk() {
        QFETCH(QString, save);
        QFETCH(QString, file);
        QFETCH(qint64, space);
        auto window = make_main_window();
        auto& recorder = prompt_recorder::instance();
        const QString path = dir_ + QLatin1Char('/') + file;
        QString template_path;
        // Only the protocol export needs a finished series, with exactly one impact record, and a
        // template made by the generator.
        if (save == QLatin1String("impact protocol")) {
            prepare_demonstration(*window);
            QVERIFY(run_impact_series(*window));
            QCOMPARE(window->impact_result_dock()->result_model()->impact_records().size(), 1);
            template_path = dir_ + QStringLiteral("/impact.xlsx");
            QVERIFY(run_generator({"impact", template_path}));
        }
        // Drops the messages of the series run. The file answers are then queued in the order the
        // save asks for them: the template first, for the protocol only, then the output path.
        recorder.reset();
        if (!template_path.isEmpty()) {
            recorder.answer_file(template_path);
        }
        recorder.answer_file(path);

        // The limit covers only the save itself, so the series and the template generation above
        // write normally.
        fzm::atomic_file::simulate_free_space(space);
        if (save == QLatin1String("workspace")) {
            QVERIFY(QMetaObject::invokeMethod(window.get(), "save_"));
        } else if (save == QLatin1String("configuration")) {
            QVERIFY(QMetaObject::invokeMethod(window->config_dock(), "save_table"));
        } else if (save == QLatin1String("result")) {
            window->result_dock()->save_action()->trigger();
        } else {
            window->impact_result_dock()->export_action()->trigger();
        }
        fzm::atomic_file::simulate_free_space(-1);

        // Exactly one message, whatever the save. It ends with the full-disk text, and for the
        // protocol it is exactly the protocol prefix followed by that text.
        QCOMPARE(recorder.messages().size(), 1);
        QVERIFY2(recorder.last_text().endsWith(no_space), qPrintable(recorder.last_text()));
        if (save == QLatin1String("impact protocol")) {
            QCOMPARE(recorder.last_text(), QStringLiteral("Не удалось сохранить протокол: ") + no_space);
        }
        // The patterns match the program's own extensions and the protocol name. The generated
        // template impact.xlsx in the same folder does not match them.
        QCOMPARE(QDir(dir_).entryList({QStringLiteral("*.fzm-xq*"), QStringLiteral("P307*")}, QDir::Files),
                 QStringList());
    }

    // A shot whose capture file does not fit is not kept; the series stops and the log says why.
    void a_capture_names_a_full_disk() {
        auto window = make_main_window();
        prepare_demonstration(*window);
        impact::dock* panel = window->p307_dock();
        // The capture folder's files before the series. The same list must be there afterwards, so
        // no partly written capture stays.
        const QStringList before = QDir(panel->capture_directory()).entryList(QDir::Files);
        fzm::atomic_file::simulate_free_space(100);
        // The series still ends, so run_impact_series is true. The failure shows only in the
        // status, the log and the captures.
        QVERIFY(run_impact_series(*window));
        fzm::atomic_file::simulate_free_space(-1);
        QVERIFY2(panel->status_text().endsWith(
                     QStringLiteral("Сохранение осциллограмм не выполнено. Последовательность остановлена.")),
                 qPrintable(panel->status_text()));
        QVERIFY(logged(QStringLiteral("Не удалось сохранить осциллограммы: ") + no_space));
        // The failed shot is not listed among the dock's captures either.
        QCOMPARE(panel->captures().size(), 0);
        QCOMPARE(QDir(panel->capture_directory()).entryList(QDir::Files), before);
    }
};

FZM_TEST_MAIN(tst_full_disk)
#include "tst_full_disk.moc"
