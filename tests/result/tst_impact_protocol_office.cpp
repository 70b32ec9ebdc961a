/*
 * Builds a three-shot impact series in a result model and exports it through the impact template
 * that the generator writes. It then has LibreOffice convert the exported workbook to CSV and
 * checks the text it reads back. The test is skipped when soffice or the generator is missing.
 */
#include "result/model.h"
#include "result/protocol.h"
#include "settings/units_record.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

#include "tests/result/protocol_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

// An independent spreadsheet program opens the impact protocol; skipped where LibreOffice is not installed.
class tst_impact_protocol_office : public QObject {
    Q_OBJECT

private slots:
    void libreoffice_opens_the_protocol() {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty()) {
            QSKIP("LibreOffice is not installed");
        }
        QString why;
        if (!fzm::test::generator_available(&why)) {
            QSKIP(qPrintable(why));
        }
        const QString dir = fzm::test::scratch_dir("office");
        const QString template_path = dir + "/impact.xlsx";
        QVERIFY(fzm::test::run_generator({"impact", template_path}));

        // The export reads its units from this view, so the view must outlive the model that
        // points at it.
        settings::view::units units;
        result::model model(&units);
        model.set_impact_mode(true);
        QJsonArray labels;
        for (int i = 0; i < 24; ++i) {
            labels.append(QStringLiteral("c%1").arg(i));
        }
        // Only columns 0 and 9 get real headings; the rest keep the c1…c23 placeholders.
        labels[0] = QStringLiteral("№ удара");
        labels[9] = QStringLiteral("S, пКл/(м/с²)");
        model.set_columns(labels);
        for (int shot = 1; shot <= 3; ++shot) {
            QJsonArray row;
            for (int i = 0; i < 24; ++i) {
                row.append(QJsonValue::Null);
            }
            // Shot 3 gives 3, 300 and S = 1.3, which the last CSV line expects as 3.000, 300.000
            // and 1.300. The mean S over the shots, (1.1 + 1.2 + 1.3) / 3 = 1.2, is expected as
            // 1.200.
            row[0] = shot;
            row[7] = 100.0 * shot;
            row[9] = 1.0 + shot / 10.0;
            row[12] = 1.5;
            row[13] = 1.2;
            row[14] = 0.08;
            row[23] = false;
            model.set_values(shot, row);
        }
        const QString output = dir + "/office-protocol.xlsx";
        QString error;
        QVERIFY2(result::protocol::export_impact_protocol(template_path, output, model, {"AC-21"}, error),
                 qPrintable(error));

        QProcess office;
        // The user installation points at a profile inside the scratch folder, so the headless run
        // does not use the user's own LibreOffice profile. The filter options must give
        // comma-separated, double-quoted cells, which is what the checks below search for.
        office.start(soffice,
                     {"-env:UserInstallation=file://" + dir + "/profile", "--headless", "--convert-to",
                      "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir", dir, output});
        // Allows up to two minutes for LibreOffice to start and convert.
        QVERIFY(office.waitForFinished(120000));
        QCOMPARE(office.exitCode(), 0);
        // LibreOffice names the CSV after the input file and writes it to the folder given by
        // --outdir.
        const QString csv = QString::fromUtf8(fzm::test::file_bytes(dir + "/office-protocol.csv"));
        // The first cell of the sheet holds the first string passed to the export.
        QVERIFY2(csv.startsWith(QStringLiteral("AC-21,")), qPrintable(csv));
        // Values appear in the template's number formats.
        QVERIFY2(csv.contains(QStringLiteral("\"Средняя S, пКл/(м/с²)\",,,1.200")), qPrintable(csv));
        QVERIFY(csv.contains(QStringLiteral("\n3.000,,,,300.000,1.300,1.50%")));
    }
};

FZM_TEST_MAIN(tst_impact_protocol_office)
#include "tst_impact_protocol_office.moc"
