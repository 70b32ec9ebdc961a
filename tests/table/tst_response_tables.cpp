/*
 * Tests for three table models that hold rows of frequency and K, with K's units kept in a shared
 * settings::view::units record: reference::model, calibration::model and source::model. Each test
 * builds a model against its own units object and fills it through setData, set_sensitivity, an
 * XML element or an xlsx workbook. It then checks the display, the headers, the round trips
 * through XML and xlsx, the reading of sheets written elsewhere, the refusal of unusable sheets,
 * unit conversion and signal counts. Some tests run python3 with openpyxl to write or read
 * workbooks from the other side, and skip when it cannot be imported. Files go into one scratch
 * folder that initTestCase makes.
 */
#include "calibration/model.h"
#include "reference/model.h"
#include "settings/units_record.h"
#include "source/model.h"

#include "qxlsx/xlsxdocument.h"
#include "sdk/core/logger.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <QApplication>
#include <QColor>
#include <QDomDocument>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Quiet NaN stands for "no value" both as input to set_sensitivity and as an expected result;
// because NaN never equals itself, checks use same() or std::isnan instead of QCOMPARE.
constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

// Maps a data-row kind to a model: "cal" gives calibration::model, "reprod" gives source::model,
// and anything else, such as "ref", gives reference::model. The return type accepts all three, so
// the other two must derive from reference::model.
std::unique_ptr<reference::model> make_table(const QString& kind, QObject* units) {
    if (kind == QLatin1String("cal")) {
        return std::make_unique<calibration::model>(units);
    }
    if (kind == QLatin1String("reprod")) {
        return std::make_unique<source::model>(units);
    }
    return std::make_unique<reference::model>(units);
}

// Exact comparison except that two NaNs count as equal. For example, same(nan, nan) is true and
// same(1.0, nan) is false, so a K that should stay without a value is checked in the same loop as
// numeric ones.
bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// A fixed interpreter path; if it is absent, have_openpyxl() returns false and the openpyxl tests
// skip instead of failing.
QString python() {
    return QStringLiteral("/usr/bin/python3");
}

// True only when the process finishes within 60 s, exits normally and returns 0, so a missing
// interpreter, a missing module or a hang all read as "not available".
bool have_openpyxl() {
    QProcess process;
    process.start(python(), {"-c", "import openpyxl"});
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Runs a Python snippet with openpyxl; its standard output comes back.
QString run_python(const QString& code, const QStringList& args, bool* ok) {
    // The extra arguments follow the code, so the script sees them as sys.argv[1] and up. ok needs
    // a finish within 120 s, a normal exit and code 0; on failure stderr goes to the warning log,
    // but whatever reached stdout is still returned.
    QProcess process;
    process.start(python(), QStringList{"-c", code} + args);
    *ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
          process.exitCode() == 0;
    if (!*ok) {
        qWarning().noquote() << process.readAllStandardError();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

// The reference, calibration and reproduction tables: K against frequency with K units in the units record.
class tst_response_tables final : public QObject {
    Q_OBJECT

private:
    // Set once in initTestCase and shared by every xlsx test. Each test writes its own file name,
    // built from the kind where there are data rows, so rows do not overwrite each other's
    // workbooks.
    QString dir_;

    // A table of the kind with free columns, units and a K that holds no value, built through XML the way
    // a file or a workspace hands it over.
    void load_sample(reference::model& m) {
        // The sample has two free columns, whose titles are in a different case and script, plus
        // four records. Row 0 has a K with 14 significant digits, row 1 has K "nan" and an empty
        // second free cell, row 2 has frequency 1234567 and a free cell "12.5" that looks numeric,
        // and row 3 has a tiny K. The units come from attributes on the root element.
        QDomDocument document;
        document.setContent(QStringLiteral(
            "<t k_output_unit='mV' k_input_unit='m/s²'>"
            "<column text='note'/><column text='Примечание'/>"
            "<record freq='10' sensitivity='1.2345678901234'><field value='a'/><field value='x'/></record>"
            "<record freq='160' sensitivity='nan'><field value='b'/><field value=''/></record>"
            "<record freq='1234567' sensitivity='-0.5'><field value='12.5'/><field value='z'/></record>"
            "<record freq='20000' sensitivity='3e-07'><field value='c'/><field value='w'/></record>"
            "</t>"));
        // The result of load is not checked here; the tests that use the sample check what was
        // read instead.
        m.load(document.documentElement());
    }

private slots:
    // Runs once before all tests; scratch_dir removes any older "tables" folder and makes a new
    // empty one.
    void initTestCase() { dir_ = fzm::test::scratch_dir("tables"); }

    void display_and_edit() {
        settings::view::units units;
        reference::model m(&units);
        // Appending with -1 gives a record of frequency 0 and K 0, which column 0 shows as "0".
        m.insert_record(-1);
        QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("0"));
        QVERIFY(m.setData(m.index(0, 0), "1234567"));
        // The display uses six significant digits: 1234567 is shown as "1.23457e+06", while the
        // stored value keeps every digit, as the later set_sensitivity lookup at 1234567 shows.
        QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("1.23457e+06"));
        QVERIFY(m.setData(m.index(0, 1), "1000"));
        QCOMPARE(m.data(m.index(0, 1)).toString(), QStringLiteral("1000"));
        // Only the K column gets a background, light grey for a held value; the frequency column
        // returns no background role at all.
        QCOMPARE(m.data(m.index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(248, 248, 248));
        QVERIFY(!m.data(m.index(0, 0), Qt::BackgroundRole).isValid());
        // Text that is no number, and numbers that are not finite, leave the value alone.
        for (const char* text : {"abc", "1,5", "nan", "inf", ""}) {
            // An edit with text that is not a number, or with nan, inf or an empty string, is
            // still reported as accepted (true) but leaves K at 1000.
            QVERIFY(m.setData(m.index(0, 1), text));
            QCOMPARE(m.k(0), 1000.0);
        }
        // Only the edit role is accepted; a setData with DisplayRole returns false.
        QVERIFY(!m.setData(m.index(0, 1), "5", Qt::DisplayRole));
        QVERIFY(m.flags(m.index(0, 0)).testFlag(Qt::ItemIsEditable));
        QVERIFY(m.flags(m.index(0, 1)).testFlag(Qt::ItemIsEditable));
        // 1234567 matches row 0 exactly, so this updates that row instead of appending: the row
        // count stays 1, the K cell has no display value, and its background turns translucent
        // red.
        m.set_sensitivity(1234567.0, no_value);
        QCOMPARE(m.rowCount(), 1);
        QVERIFY(!m.data(m.index(0, 1)).isValid());
        QCOMPARE(m.data(m.index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0, 128));
    }

    // Checks that K's header text comes from the units record of the model's own role and is
    // refreshed by a signal when those units change.
    void headers_follow_units() {
        settings::view::units units;
        reference::model ref(&units);
        source::model reprod(&units);
        QCOMPARE(ref.headerData(1, Qt::Horizontal).toString(), QStringLiteral("K"));
        // Exactly one headerDataChanged reaches the reference model when the reference units
        // change; the header then reads "K, " followed by output/(input).
        QSignalSpy header(&ref, &QAbstractItemModel::headerDataChanged);
        units.set_ref_units("mV", "m/s²");
        QCOMPARE(header.count(), 1);
        QCOMPARE(ref.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Frequency, Hz"));
        QCOMPARE(ref.headerData(1, Qt::Horizontal).toString(), QStringLiteral("K, mV/(m/s²)"));
        // The reproduction model reads reprod units, so changing the reference units leaves its
        // header as a bare "K"; only it carries a tooltip on K.
        QCOMPARE(reprod.headerData(1, Qt::Horizontal).toString(), QStringLiteral("K"));
        QVERIFY(reprod.headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString().startsWith("Reprod XQ"));
        QVERIFY(!ref.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
        // Vertical headers are numbered from 1, so section 2 shows 3.
        QCOMPARE(ref.headerData(2, Qt::Vertical).toInt(), 3);
    }

    // One data row per kind; xlsx_round_trip_data and rescale_and_relabel_data reuse this table.
    void xml_round_trip_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("reference") << "ref";
        QTest::newRow("calibration") << "cal";
        QTest::newRow("reproduction") << "reprod";
    }
    // Saves the sample into an XML element and loads it into a new model of the same kind that has
    // its own, empty units record. This shows that the units, rows, free titles and free cells all
    // travel inside the XML.
    void xml_round_trip() {
        QFETCH(QString, kind);
        settings::view::units units;
        auto m = make_table(kind, &units);
        load_sample(*m);
        QCOMPARE(m->k_output_unit(), QStringLiteral("mV"));
        QCOMPARE(m->k_input_unit(), QStringLiteral("m/s²"));

        QDomDocument document;
        QDomElement root = document.createElement("fzm-xq-x");
        document.appendChild(root);
        m->save(root);
        // The saved element carries k_units as ", " followed by output/(input);
        // xml_defaults_and_older_label shows that load also reads this form back alone.
        QCOMPARE(root.attribute("k_units"), QStringLiteral(", mV/(m/s²)"));

        settings::view::units other_units;
        auto back = make_table(kind, &other_units);
        QDomDocument read;
        // toByteArray(0) writes the XML without indentation and it is parsed again, so the data
        // goes through real text and not only the in-memory DOM.
        QVERIFY(read.setContent(document.toByteArray(0)));
        back->load(read.documentElement());
        QCOMPARE(back->k_output_unit(), QStringLiteral("mV"));
        QCOMPARE(back->k_input_unit(), QStringLiteral("m/s²"));
        QCOMPARE(back->rowCount(), 4);
        QCOMPARE(back->free_titles(), (QStringList{"note", "Примечание"}));
        for (int row = 0; row < 4; ++row) {
            QVERIFY2(same(back->frequency(row), m->frequency(row)), qPrintable(QString::number(row)));
            QVERIFY2(same(back->k(row), m->k(row)), qPrintable(QString::number(row)));
            // Columns 2 and 3 are the two free columns; their cells, including the empty one in
            // row 1, must come back unchanged.
            for (int column = 2; column < 4; ++column) {
                QCOMPARE(back->data(back->index(row, column)), m->data(m->index(row, column)));
            }
        }
        // XML keeps every digit, and a K without a value stays without one.
        QCOMPARE(back->k(0), 1.2345678901234);
        QVERIFY(std::isnan(back->k(1)));
        // records() gives a JSON array of the rows, so this compares every record of both tables
        // in one step.
        QCOMPARE(back->records(), m->records());
    }

    // Checks XML that has only the k_units label and records with missing or unreadable
    // attributes, then a load from a null element.
    void xml_defaults_and_older_label() {
        settings::view::units units;
        units.set_cal_units("pC", "N");
        calibration::model m(&units);
        QDomDocument document;
        // The label ", (mV/V)/(m/s^2)" splits at the outer parentheses into output "mV/V" and
        // input "m/s^2", and replaces the "pC"/"N" set just before.
        document.setContent(
            QStringLiteral("<t k_units=', (mV/V)/(m/s^2)'><record/>"
                           "<record freq='abc' sensitivity='x'/></t>"));
        m.load(document.documentElement());
        QCOMPARE(units.cal_output_unit(), QStringLiteral("mV/V"));
        QCOMPARE(units.cal_input_unit(), QStringLiteral("m/s^2"));
        // A record with no attributes gets frequency 100 and K 0, while attributes that cannot be
        // read ("abc", "x") give 0 for both; so a missing value and an unreadable one lead to
        // different defaults.
        QCOMPARE(m.frequency(0), 100.0);
        QCOMPARE(m.k(0), 0.0);
        QCOMPARE(m.frequency(1), 0.0);
        QCOMPARE(m.k(1), 0.0);
        // A section without the table empties it and its units.
        m.load(QDomElement());
        QCOMPARE(m.rowCount(), 0);
        QCOMPARE(units.cal_output_unit(), QString());
        QCOMPARE(units.cal_input_unit(), QString());
    }

    // Uses the same three kinds as the XML round trip.
    void xlsx_round_trip_data() { xml_round_trip_data(); }
    // Saves the sample to a workbook on disk and reloads it into a model whose units record was
    // given other values first. This shows what the xlsx path keeps and what it loses, compared
    // with XML.
    void xlsx_round_trip() {
        QFETCH(QString, kind);
        settings::view::units units;
        auto m = make_table(kind, &units);
        load_sample(*m);
        const QString path = dir_ + "/" + kind + ".xlsx";
        {
            QXlsx::Document doc;
            QVERIFY(doc.addSheet("data"));
            m->save_xlsx(&doc);
            QVERIFY(doc.saveAs(path));
        }
        settings::view::units other_units;
        // Set so that the reference row would fail if the units came from the record instead of
        // the workbook.
        other_units.set_ref_units("x", "y");
        auto back = make_table(kind, &other_units);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        // save_xlsx adds a second sheet for the units next to the data sheet, and hides it.
        QCOMPARE(doc.sheetNames(), (QStringList{"data", "_fzm_xq_units"}));
        QVERIFY(doc.sheet("_fzm_xq_units")->isHidden());
        back->load_xlsx(&doc);
        QCOMPARE(back->k_output_unit(), QStringLiteral("mV"));
        QCOMPARE(back->k_input_unit(), QStringLiteral("m/s²"));
        QCOMPARE(back->rowCount(), 4);
        // Free titles come back in lower case ("Примечание" becomes "примечание"), even though
        // they were saved in their original case, as our_sheet_read_by_openpyxl shows.
        QCOMPARE(back->free_titles(), (QStringList{"note", "примечание"}));
        // Six significant digits reach the workbook.
        QCOMPARE(back->k(0), 1.23457);
        QCOMPARE(back->frequency(2), 1234570.0);
        QCOMPARE(back->k(3), 3e-07);
        // The program's own file keeps "no value" as no value, for K and for free cells.
        QVERIFY(std::isnan(back->k(1)));
        QVERIFY(!back->data(back->index(1, 3)).isValid());
        // The free cell "12.5" comes back as a number, while "b" stays text, so numeric-looking
        // free text changes type on the way.
        QCOMPARE(back->data(back->index(2, 2)).toDouble(), 12.5);
        QCOMPARE(back->data(back->index(1, 2)).toString(), QStringLiteral("b"));
    }

    // Free-column titles that look like K: the same, with units, and in lower case.
    void free_column_titled_k_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("reference K") << "ref"
                                     << "K";
        QTest::newRow("calibration K with units") << "cal"
                                                  << "K, mV/g";
        QTest::newRow("reproduction k") << "reprod"
                                        << "k";
    }
    // A free column the operator titled K is not the table's K: the workbook reopens with K as it was and
    // the free column beside it.
    void free_column_titled_k() {
        // Appends a fifth column as a free column at index 4, gives it a title that could be taken
        // for K, and fills it with 100 + row as text; the reload must keep the K of column 1 and
        // find the numbers in column 4.
        QFETCH(QString, kind);
        QFETCH(QString, title);
        settings::view::units units;
        auto m = make_table(kind, &units);
        load_sample(*m);
        m->insert_column(-1);
        QVERIFY(m->setHeaderData(4, Qt::Horizontal, title));
        for (int row = 0; row < m->rowCount(); ++row) {
            m->setData(m->index(row, 4), QString::number(100 + row));
        }
        const QString path = dir_ + "/titled_" + kind + ".xlsx";
        {
            QXlsx::Document doc;
            QVERIFY(doc.addSheet("data"));
            m->save_xlsx(&doc);
            QVERIFY(doc.saveAs(path));
        }
        settings::view::units other_units;
        auto back = make_table(kind, &other_units);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        back->load_xlsx(&doc);
        // Free titles come back lower-cased here too, including the K-like title.
        QCOMPARE(back->free_titles(), (QStringList{"note", "примечание", title.toLower()}));
        QCOMPARE(back->k(0), 1.23457);
        QVERIFY(std::isnan(back->k(1)));
        QCOMPARE(back->k(2), -0.5);
        QCOMPARE(back->k(3), 3e-07);
        QCOMPARE(back->k_output_unit(), QStringLiteral("mV"));
        QCOMPARE(back->k_input_unit(), QStringLiteral("m/s²"));
        for (int row = 0; row < back->rowCount(); ++row) {
            QCOMPARE(back->data(back->index(row, 4)).toDouble(), 100.0 + row);
        }
    }

    // Each row gives a header row, the units expected from the K header and the expected free
    // titles. In "no units", "K" has no units suffix, so both units become empty, and "K DUT" is
    // taken as a free column, not K.
    void foreign_sheet_data() {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("titles");
        // Both a Cyrillic and an English frequency header are recognised, and the K header's units
        // can be nested: "(mV/V)/(m/s²)" gives output "mV/V" and input "m/s²".
        QTest::newRow("russian") << QStringList{"Частота, Гц", "K, (mV/V)/(m/s²)", "Примечание"} << "mV/V"
                                 << "m/s²" << QStringList{"примечание"};
        QTest::newRow("english") << QStringList{"Frequency, Hz", "k, pC/(g)", "Note"} << "pC"
                                 << "g" << QStringList{"note"};
        QTest::newRow("no units") << QStringList{"FREQUENCY", "K", "K DUT"} << ""
                                  << "" << QStringList{"k dut"};
    }
    // Reads a hand-built sheet with numbers stored as text, blanks, bad values and a non-number
    // that ends the rows. It checks the rows, the units and the log lines that load_xlsx produces.
    void foreign_sheet() {
        QFETCH(QStringList, headers);
        QFETCH(QString, output);
        QFETCH(QString, input);
        QFETCH(QStringList, titles);
        QXlsx::Document doc;
        for (int c = 0; c < headers.size(); ++c) {
            doc.write(1, c + 1, headers.at(c));
        }
        // The frequency "20" is text but still read as 20; "end" ends the column, so 70 after it
        // is never read.
        const QVariantList freq{10.0, "20", 30.0, 40.0, 50.0, "end", 70.0};
        // An invalid QVariant leaves the cell unwritten. For K: a blank first cell gives NaN, the
        // blank at index 2 repeats 2.0 from above, "bad" gives NaN, and " 5.5 " with spaces around
        // it still reads as 5.5.
        const QVariantList k{QVariant(), 2.0, QVariant(), "bad", " 5.5 ", QVariant(), 7.0};
        for (int r = 0; r < freq.size(); ++r) {
            doc.write(r + 2, 1, freq.at(r));
            if (k.at(r).isValid()) {
                doc.write(r + 2, 2, k.at(r));
            }
        }
        doc.write(2, 3, "n1");
        doc.write(5, 3, "n4");
        settings::view::units units;
        units.set_ref_units("old", "old");
        reference::model m(&units);
        m.load_xlsx(&doc);
        QCOMPARE(units.ref_output_unit(), output);
        QCOMPARE(units.ref_input_unit(), input);
        QCOMPARE(m.free_titles(), titles);
        // The frequency column ends at its first cell that is no number.
        QCOMPARE(m.rowCount(), 5);
        QCOMPARE(m.frequency(1), 20.0);
        QVERIFY(std::isnan(m.k(0)));  // empty first value
        QCOMPARE(m.k(1), 2.0);
        QCOMPARE(m.k(2), 2.0);  // blank repeats the value above
        QVERIFY(std::isnan(m.k(3)));
        QCOMPARE(m.k(4), 5.5);
        QCOMPARE(m.data(m.index(2, 2)).toString(), QStringLiteral("n1"));
        QCOMPARE(m.data(m.index(4, 2)).toString(), QStringLiteral("n4"));
        // recent_lines() is the shared log of the whole run, so the checks look for any matching
        // line and not for exact lines.
        const QStringList lines = fzm::logger::recent_lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.contains("The first value in column K");
        }));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.contains("Invalid value in column K, row 4");
        }));
    }

    // Checks a sheet without a K column, then three sheets that are refused or that empty the
    // table.
    void sheet_without_k_or_frequency() {
        settings::view::units units;
        source::model m(&units);
        QXlsx::Document doc;
        doc.write(1, 1, "Частота");
        doc.write(2, 1, 5.0);
        doc.write(3, 1, 6.0);
        m.load_xlsx(&doc);
        // Without a K column the rows still load, with K 0 and not NaN.
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.k(1), 0.0);

        // A sheet without a frequency column is refused: the table and its K units stay.
        units.set_reprod_units("mV", "mV");
        QXlsx::Document no_frequency;
        no_frequency.write(1, 1, "K");
        no_frequency.write(2, 1, 5.0);
        // The spy counts load_error signals for the rest of this test, so the checks below expect
        // the running totals 1, 2 and then still 2.
        QSignalSpy refused(&m, &table::model::load_error);
        m.load_xlsx(&no_frequency);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.frequency(1), 6.0);
        QCOMPARE(m.columnCount(), 2);
        QCOMPARE(units.reprod_output_unit(), QStringLiteral("mV"));

        // So is a sheet whose rows do not begin under the headers (a row of units there): reading would
        // find no row and empty the table. A header row alone is an empty table.
        QXlsx::Document units_row;
        // The row under the headers holds units text instead of a frequency; the load is refused
        // with a message that names the cell and its text, and the rows and units are kept.
        units_row.write(1, 1, "Frequency");
        units_row.write(1, 2, "K");
        units_row.write(2, 1, "Hz");
        units_row.write(2, 2, "mV/V");
        units_row.write(3, 1, 100.0);
        units_row.write(3, 2, 2.0);
        m.load_xlsx(&units_row);
        QCOMPARE(refused.size(), 2);
        QCOMPARE(
            refused.last().first().toString(),
            QStringLiteral("Row 2 of the frequency column holds \"Hz\", not a frequency: the rows of the "
                           "sheet were not found. Current data has been preserved."));
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.frequency(1), 6.0);
        QCOMPARE(units.reprod_output_unit(), QStringLiteral("mV"));
        // Headers and no rows is not an error: no signal, and the table is emptied to 0 rows.
        QXlsx::Document headers_only;
        headers_only.write(1, 1, "Frequency");
        headers_only.write(1, 2, "K");
        m.load_xlsx(&headers_only);
        QCOMPARE(refused.size(), 2);
        QCOMPARE(m.rowCount(), 0);
    }

    // Saves the same table to two sheets under different units and checks that loading each
    // selected sheet takes the units saved for that sheet.
    void units_sheet_row_of_the_current_sheet() {
        const QString path = dir_ + "/two_sheets.xlsx";
        settings::view::units units;
        reference::model m(&units);
        // One row: frequency 100 with K 1.
        m.set_sensitivity(100, 1);
        {
            QXlsx::Document doc;
            doc.addSheet("first");
            units.set_ref_units("mV", "g");
            m.save_xlsx(&doc);
            doc.addSheet("second");
            units.set_ref_units("pC", "N");
            m.save_xlsx(&doc);
            doc.selectSheet("first");
            QVERIFY(doc.saveAs(path));
        }
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        // Two data sheets and one units sheet, so the units sheet holds a row for each saved sheet
        // and not a sheet of its own per save.
        QCOMPARE(doc.sheetNames().size(), 3);
        doc.selectSheet("first");
        m.load_xlsx(&doc);
        QCOMPARE(units.ref_output_unit(), QStringLiteral("mV"));
        doc.selectSheet("second");
        m.load_xlsx(&doc);
        QCOMPARE(units.ref_input_unit(), QStringLiteral("N"));
        // Loading the second sheet's units "pC"/"N" over "mV"/"g" does not convert K: the 1.0 read
        // from the sheet stays 1.0.
        QCOMPARE(m.k(0), 1.0);
    }

    void rescale_and_relabel_data() { xml_round_trip_data(); }
    // Changes a role's units through units.apply, where the last argument chooses between
    // converting the values (false) and only relabelling them (true), and checks that a table of
    // another role sharing the same record is not touched.
    void rescale_and_relabel() {
        QFETCH(QString, kind);
        settings::view::units units;
        auto m = make_table(kind, &units);
        // A neighbour of another role must stay as it is.
        auto neighbour = make_table(kind == QLatin1String("ref") ? "cal" : "ref", &units);
        m->set_k_units("mV", "m/s^2");
        neighbour->set_k_units("mV", "m/s^2");
        m->set_sensitivity(100, 2.0);
        m->set_sensitivity(200, no_value);
        neighbour->set_sensitivity(100, 2.0);
        QSignalSpy changed(m.get(), &QAbstractItemModel::dataChanged);

        // The key is built from the kind, for example "ref_input_unit". With false, K is divided
        // by the factor from "m/s^2" to "g", a NaN K stays NaN, one dataChanged covers the change,
        // and frequencies are not touched.
        QVERIFY(units.apply(kind + "_input_unit", "g", false));
        const double factor = units.conversion_factor("m/s^2", "g");
        QCOMPARE(m->k(0), 2.0 / factor);
        QVERIFY(std::isnan(m->k(1)));
        QCOMPARE(neighbour->k(0), 2.0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m->frequency(0), 100.0);

        // Changing the output from mV to V multiplies K by 0.001, giving 2 / factor × 0.001.
        QVERIFY(units.apply(kind + "_output_unit", "V", false));
        QCOMPARE(m->k(0), 2.0 / factor * 0.001);

        // A correction relabels: numbers stay, the header follows.
        const double before = m->k(0);
        // With true, K keeps its numbers and only the header follows: "K, pC/(g)".
        QVERIFY(units.apply(kind + "_output_unit", "pC", true));
        QCOMPARE(m->k(0), before);
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("K, pC/(g)"));
        QCOMPARE(neighbour->k(0), 2.0);
    }

    // Checks that set_sensitivity updates the first row whose frequency matches or appends a new
    // one, and which signals each case sends.
    void set_sensitivity_finds_or_appends() {
        settings::view::units units;
        reference::model m(&units);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        // Two new frequencies: two rowsInserted and no dataChanged.
        m.set_sensitivity(100, 1.0);
        m.set_sensitivity(200, 2.0);
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(changed.count(), 0);
        m.insert_record(-1);
        // Makes a second row at 100 Hz by hand, so two rows share that frequency.
        m.setData(m.index(2, 0), 100.0);
        changed.clear();
        // Only the first row at 100 Hz (row 0) is updated; row 2 keeps K 0 and no row is added.
        m.set_sensitivity(100, 5.0);
        QCOMPARE(m.k(0), 5.0);
        QCOMPARE(m.k(2), 0.0);
        QCOMPARE(m.rowCount(), 3);
        // The view repaints the K cell of that row, which is what changed.
        QCOMPARE(changed.count(), 1);
        // dataChanged covers only the K cell of row 0, from (0,1) to (0,1).
        QCOMPARE(changed.first().at(0).value<QModelIndex>(), m.index(0, 1));
        QCOMPARE(changed.first().at(1).value<QModelIndex>(), m.index(0, 1));
        // A frequency that is no number would be lost in a saved workbook: refused.
        m.set_sensitivity(no_value, 1.0);
        QCOMPARE(m.rowCount(), 3);
        const QJsonArray records = m.records();
        QCOMPARE(records.at(1).toObject().value("freq").toDouble(), 200.0);
        QCOMPARE(records.at(1).toObject().value("sensitivity").toDouble(), 2.0);
    }

    // Positive and negative infinity as K.
    void infinite_k_is_no_value_data() {
        QTest::addColumn<double>("k");
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
    }
    // A script's K of a division by zero is no value, as the table shows, gives to scripts and writes in
    // either file: the XML file brings it back as no value, not as 0.
    void infinite_k_is_no_value() {
        // An infinite K is stored as NaN: no display value and the red background. After an XML
        // save and load the K is still NaN, not 0.
        QFETCH(double, k);
        settings::view::units units;
        reference::model m(&units);
        m.set_sensitivity(100, k);
        QVERIFY(std::isnan(m.k(0)));
        QVERIFY(!m.data(m.index(0, 1)).isValid());
        QCOMPARE(m.data(m.index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(255, 0, 0, 128));
        QDomDocument document;
        QDomElement root = document.createElement("t");
        m.save(root);
        reference::model back(&units);
        back.load(root);
        QCOMPARE(back.rowCount(), 1);
        QVERIFY(std::isnan(back.k(0)));
    }

    // Row 0 is at 100 Hz. A difference of 9e-7 (99.9999991) still finds it and one of 1.1e-6
    // (100.0000011) does not. Zero, negative, NaN and infinite frequencies find nothing.
    void value_at_tolerance_data() {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("expected");
        QTest::newRow("exact") << 100.0 << 1.0;
        QTest::newRow("within") << 100.0000005 << 1.0;
        QTest::newRow("just below") << 99.9999991 << 1.0;
        QTest::newRow("too far") << 100.0000011 << no_value;
        QTest::newRow("absent") << 150.0 << no_value;
        QTest::newRow("second") << 200.0 << 2.0;
        QTest::newRow("zero") << 0.0 << no_value;
        QTest::newRow("negative") << -100.0 << no_value;
        QTest::newRow("nan") << no_value << no_value;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << no_value;
    }
    void value_at_tolerance() {
        QFETCH(double, frequency);
        QFETCH(double, expected);
        settings::view::units units;
        source::model m(&units);
        m.set_sensitivity(100, 1.0);
        m.set_sensitivity(200, 2.0);
        m.insert_record(-1);
        // A second row at 100 Hz with K 9; every 100 Hz case expects 1.0, so value_at returns the
        // first match.
        m.setData(m.index(2, 0), 100.0);
        m.setData(m.index(2, 1), 9.0);
        // A row just added holds 0 Hz and K 0: no frequency of a record may find it.
        m.insert_record(-1);
        QCOMPARE(m.frequency(3), 0.0);
        // The "zero" case must return no value even though row 3 sits at exactly 0 Hz.
        QVERIFY(same(m.value_at(frequency), expected));
    }

    // Counts source::model::changed per operation: one signal for a whole load of 50 rows, whether
    // from XML or xlsx, and one per edit.
    void changed_once_per_load() {
        settings::view::units units;
        source::model m(&units);
        QSignalSpy changed(&m, &source::model::changed);
        QDomDocument document;
        QDomElement root = document.createElement("t");
        // The records have only a freq attribute, so K takes its default.
        for (int i = 0; i < 50; ++i) {
            QDomElement record = document.createElement("record");
            record.setAttribute("freq", 10 + i);
            root.appendChild(record);
        }
        m.load(root);
        QCOMPARE(m.rowCount(), 50);
        QCOMPARE(changed.count(), 1);

        QXlsx::Document doc;
        doc.write(1, 1, "Frequency");
        for (int i = 0; i < 50; ++i) {
            doc.write(i + 2, 1, 10.0 + i);
        }
        changed.clear();
        m.load_xlsx(&doc);
        QCOMPARE(changed.count(), 1);

        changed.clear();
        m.set_sensitivity(1000, 1);
        QCOMPARE(changed.count(), 1);
        changed.clear();
        // An edit rejected as not a number still sends changed once, although display_and_edit
        // shows that the value stays the same.
        m.setData(m.index(0, 1), "not a number");
        QCOMPARE(changed.count(), 1);
        changed.clear();
        // Remove and insert count one each; clear counts one however many rows it removes.
        m.remove_record(0);
        m.insert_record(0);
        QCOMPARE(changed.count(), 2);
        changed.clear();
        m.clear();
        QCOMPARE(changed.count(), 1);
    }

    // Reads a workbook written by openpyxl with text numbers, a decimal comma, blanks and an extra
    // sheet.
    void openpyxl_sheet_read_by_us() {
        if (!have_openpyxl()) {
            QSKIP("openpyxl is not available");
        }
        const QString path = dir_ + "/from_openpyxl.xlsx";
        bool ok = false;
        // In the header, the fourth column is None and is followed by "Ignored". Row 3's "31.5" is
        // text, and "2,5" uses a decimal comma. The row with a None frequency ends the data.
        run_python(QString::fromUtf8(R"py(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "АЧХ"
ws.append(["Частота, Гц", "K, мВ/(м/с²)", "Примечание", None, "Ignored"])
ws.append([10, 1.5, "первая"])
ws.append([20.5, None, None])
ws.append(["31.5", "2,5", "вторая"])
ws.append([40, 4, None])
ws.append([None, 9, "after"])
wb.create_sheet("other")
wb.save(sys.argv[1])
)py"),
                   {path}, &ok);
        QVERIFY(ok);
        settings::view::units units;
        calibration::model m(&units);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        m.load_xlsx(&doc);
        // Four rows; the row with the empty frequency and everything after it are not read.
        QCOMPARE(m.rowCount(), 4);
        QCOMPARE(m.frequency(2), 31.5);
        QCOMPARE(m.k(0), 1.5);
        // The blank K under 1.5 repeats 1.5, while "2,5" becomes NaN, because a decimal comma is
        // not a number.
        QCOMPARE(m.k(1), 1.5);
        QVERIFY(std::isnan(m.k(2)));
        QCOMPARE(m.k(3), 4.0);
        // Only "Примечание" becomes a free column; the column after the empty header, titled
        // "Ignored", is not read.
        QCOMPARE(m.free_titles(), QStringList{"примечание"});
        QCOMPARE(m.data(m.index(1, 2)).toString(), QStringLiteral("первая"));
        QCOMPARE(m.data(m.index(3, 2)).toString(), QStringLiteral("вторая"));
        // The units come from the Cyrillic K header "K, мВ/(м/с²)".
        QCOMPARE(units.cal_output_unit(), QStringLiteral("мВ"));
        QCOMPARE(units.cal_input_unit(), QStringLiteral("м/с²"));
    }

    // A formula saved without its result reads as a blank cell: such a sheet is refused with the cell named,
    // instead of ending the rows early or repeating the value above, and the table keeps its rows.
    void formula_without_result_is_refused_data() {
        // Each row is a Python assignment that puts a formula into one cell, plus the start of the
        // expected error message naming that cell's row and column header.
        QTest::addColumn<QString>("cells");
        QTest::addColumn<QString>("named");
        QTest::newRow("K") << "ws['B3'] = '=B2*2'"
                           << "Row 3 of the column \"K, mV/g\"";
        QTest::newRow("frequency below") << "ws['A4'] = '=A3*2'"
                                         << "Row 4 of the column \"Frequency, Hz\"";
        QTest::newRow("first frequency") << "ws['A2'] = '=5*2'"
                                         << "Row 2 of the column \"Frequency, Hz\"";
        QTest::newRow("free column") << "ws['C5'] = '=C4'"
                                     << "Row 5 of the column \"Note\"";
    }
    void formula_without_result_is_refused() {
        if (!have_openpyxl()) {
            QSKIP("openpyxl is not available");
        }
        QFETCH(QString, cells);
        QFETCH(QString, named);
        const QString path = dir_ + "/formula.xlsx";
        bool ok = false;
        // %1 places the assignment after the rows are appended and before saving; openpyxl stores
        // the formula without a computed value.
        run_python(QStringLiteral(R"py(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
for row in [["Frequency, Hz", "K, mV/g", "Note"], [10, 1.5, "a"], [20, 2, "b"], [40, 4, "c"], [80, 8, "d"]]:
    ws.append(row)
%1
wb.save(sys.argv[1])
)py")
                       .arg(cells),
                   {path}, &ok);
        QVERIFY(ok);
        settings::view::units units;
        calibration::model m(&units);
        // A row at 1000 Hz with K 7, so the test can tell that the refused load kept the table as
        // it was.
        m.set_sensitivity(1000, 7);
        QSignalSpy refused(&m, &table::model::load_error);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        m.load_xlsx(&doc);
        // Exactly one refusal, whose message starts with the named cell; the assert prints the
        // whole message if it does not.
        QCOMPARE(refused.count(), 1);
        QVERIFY2(refused.first().first().toString().startsWith(named),
                 qPrintable(refused.first().first().toString()));
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(m.k(0), 7.0);
    }

    // Writes the sample with save_xlsx and has openpyxl read back the sheet names, their states,
    // the active sheet and every cell, as JSON on stdout.
    void our_sheet_read_by_openpyxl() {
        if (!have_openpyxl()) {
            QSKIP("openpyxl is not available");
        }
        settings::view::units units;
        source::model m(&units);
        load_sample(m);
        // Changing the units after load_sample relabels without converting: the saved header reads
        // "K, mV/(mV)" and K is still 1.23457.
        units.set_reprod_units("mV", "mV");
        const QString path = dir_ + "/for_openpyxl.xlsx";
        {
            QXlsx::Document doc;
            doc.addSheet("reprod");
            m.save_xlsx(&doc);
            QVERIFY(doc.saveAs(path));
        }
        bool ok = false;
        // The script prints one JSON object with sheet names, states and the active title, plus
        // one key per sheet holding its rows of cell values.
        const QString out = run_python(QString::fromUtf8(R"py(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
result = {"sheets": wb.sheetnames, "states": [ws.sheet_state for ws in wb.worksheets],
          "active": wb.active.title}
for ws in wb.worksheets:
    result[ws.title] = [[c.value for c in row] for row in ws.iter_rows()]
print(json.dumps(result))
)py"),
                                       {path}, &ok);
        QVERIFY(ok);
        const QJsonObject result = QJsonDocument::fromJson(out.toUtf8()).object();
        // The data sheet comes first, is visible and is active; the units sheet follows and is
        // hidden.
        QCOMPARE(result.value("sheets").toArray(), (QJsonArray{"reprod", "_fzm_xq_units"}));
        QCOMPARE(result.value("states").toArray(), (QJsonArray{"visible", "hidden"}));
        QCOMPARE(result.value("active").toString(), QStringLiteral("reprod"));
        const QJsonArray data = result.value("reprod").toArray();
        // Free titles are saved in their original case; only reading them back lower-cases them.
        QCOMPARE(data.at(0).toArray(), (QJsonArray{"Frequency, Hz", "K, mV/(mV)", "note", "Примечание"}));
        QCOMPARE(data.at(1).toArray().at(0).toDouble(), 10.0);
        QCOMPARE(data.at(1).toArray().at(1).toDouble(), 1.23457);
        // A NaN K is written as an empty cell, which reaches JSON as null.
        QVERIFY(data.at(2).toArray().at(1).isNull());
        QCOMPARE(data.at(3).toArray().at(2).toDouble(), 12.5);
        const QJsonArray meta = result.value("_fzm_xq_units").toArray();
        // The units sheet starts with a marker cell, then a header row, then one row per data
        // sheet: its name and K's output and input units.
        QCOMPARE(meta.at(0).toArray().at(0).toString(), QStringLiteral("fzm-xq-k-units/1"));
        QCOMPARE(meta.at(1).toArray(), (QJsonArray{"sheet", "k_output_unit", "k_input_unit"}));
        QCOMPARE(meta.at(2).toArray(), (QJsonArray{"reprod", "mV", "mV"}));
    }
};

// Expands to main(): it sets up an offscreen QApplication, test-mode paths and clean settings, and
// installs the default prompt recorder before running the slots. The .moc include is needed
// because the Q_OBJECT class is defined in this .cpp.
FZM_TEST_MAIN(tst_response_tables)
#include "tst_response_tables.moc"
