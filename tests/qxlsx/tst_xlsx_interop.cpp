/*
 * Checks that workbooks cross between this library and the Python openpyxl library in both
 * directions. Each test runs a Python helper script through run_helper. In one direction the
 * helper writes a fixture workbook, and for long texts also prints as JSON what it wrote; the
 * document and its streaming reader then read that workbook. In the other direction the test
 * builds and saves a workbook, and the helper prints a JSON dump of what openpyxl sees in it.
 * Every file goes to the scratch folder that initTestCase sets, which QtTest runs before the other
 * slots.
 */
#include "qxlsx/xlsxdocument.h"
#include "tests/support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// Path of the Python helper, built from the test data directory the build defines; every call
// passes an action (make, long or dump) and a workbook path after it.
const QString helper = QStringLiteral(FZM_TEST_DATA_DIR "/openpyxl_fixture.py");

// Runs the openpyxl helper; its standard output, or a failure with its error text.
bool run_helper(const QStringList& arguments, QByteArray* output) {
    QProcess python;
    // The interpreter comes from a fixed path, and the helper's exit code, not its output, decides
    // success.
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{helper} + arguments);
    // A helper still running after 120 seconds, one that crashed, or one that exits non-zero
    // counts as a failure; its standard error is logged so the failing test shows the cause.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return false;
    }
    *output = python.readAllStandardOutput();
    return true;
}

}  // namespace

// Workbooks exchanged with openpyxl in both directions.
class tst_xlsx_interop final : public QObject {
    Q_OBJECT

    QString dir_;

private slots:
    void initTestCase() { dir_ = fzm::test::scratch_dir(QStringLiteral("interop")); }

    void reads_openpyxl_workbook() {
        const QString path = dir_ + "/from_openpyxl.xlsx";
        QByteArray ignored;
        // Only the workbook the helper writes at path matters here; its printed output is
        // discarded.
        QVERIFY(run_helper({QStringLiteral("make"), path}, &ignored));
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.sheetNames(),
                 (QStringList{QStringLiteral("data"), QStringLiteral("meta"), QStringLiteral("third")}));
        // The workbook opens on its third sheet, so the read below comes from that sheet: the same
        // cell reads 7.0 here and 42.0 once data is selected.
        QCOMPARE(doc.currentSheet()->sheetName(), QStringLiteral("third"));
        QVERIFY(doc.sheet(QStringLiteral("meta"))->isHidden());
        QVERIFY(!doc.sheet(QStringLiteral("data"))->isHidden());
        QCOMPARE(doc.read(2, 2), QVariant(7.0));

        QVERIFY(doc.selectSheet(QStringLiteral("data")));
        QXlsx::Worksheet* sheet = doc.currentWorksheet();
        // Row 7 holds a value in column 16384 (XFD), the last column, so the used range reaches
        // it.
        QCOMPARE(sheet->dimension().toString(), QStringLiteral("A1:XFD7"));
        QCOMPARE(doc.read(1, 1), QVariant(QStringLiteral("Frequency, Hz")));
        // The leading and trailing spaces survive, and the next line shows the cell keeps its
        // shared-string type.
        QCOMPARE(doc.read(1, 2), QVariant(QStringLiteral("  padded text  ")));
        QCOMPARE(sheet->cellAt(1, 2)->cellType(), QXlsx::Cell::SharedStringType);
        // Rich runs in the fixture are joined into one plain text.
        QCOMPARE(doc.read(1, 3), QVariant(QStringLiteral("bold and plain")));
        QCOMPARE(doc.read(2, 1), QVariant(2.5));
        QCOMPARE(doc.read(2, 2), QVariant(42.0));
        QCOMPARE(doc.read(2, 3), QVariant(true));
        QCOMPARE(doc.read(2, 4), QVariant(false));
        // A date, a date-time and a time each come back as their own Qt type rather than as a
        // serial number.
        QCOMPARE(doc.read(3, 1), QVariant(QDate(2024, 2, 29)));
        QCOMPARE(doc.read(3, 2), QVariant(QDateTime(QDate(2023, 7, 14), QTime(13, 45, 30))));
        QCOMPARE(doc.read(3, 3), QVariant(QTime(6, 30, 15)));
        QCOMPARE(doc.read(4, 1), QVariant(5.0));
        // A formula with a cached result reads as that result; the next cell has a formula without
        // one and reads as an invalid QVariant, yet still reports its formula.
        QVERIFY(sheet->cellAt(4, 1)->hasFormula());
        QVERIFY(!doc.read(4, 2).isValid());
        QVERIFY(sheet->cellAt(4, 2)->hasFormula());
        // An error value reads as its text and keeps the error type.
        QCOMPARE(doc.read(4, 3), QVariant(QStringLiteral("#DIV/0!")));
        QCOMPARE(sheet->cellAt(4, 3)->cellType(), QXlsx::Cell::ErrorType);
        // A formula's string result keeps the plain string type.
        QCOMPARE(doc.read(4, 4), QVariant(QStringLiteral("ab")));
        QCOMPARE(sheet->cellAt(4, 4)->cellType(), QXlsx::Cell::StringType);
        QCOMPARE(doc.read(5, 1), QVariant(QStringLiteral("Частота")));
        QCOMPARE(doc.read(7, 16384), QVariant(QStringLiteral("far")));

        QXlsx::sax_options options;
        // With shared strings resolved, streamed cells carry the texts themselves, so they can be
        // compared directly with what read() returned above.
        options.resolve_shared_strings = true;
        QMap<QString, QVariant> streamed;
        QVERIFY(doc.read_sheet_sax(QStringLiteral("data"), options, [&](const QXlsx::sax_cell& cell) {
            // Keyed as "row,column" so the checks below can pick cells out by their numbers.
            streamed.insert(QStringLiteral("%1,%2").arg(cell.row).arg(cell.column), cell.value);
            // Returning true asks the reader to go on to the next cell.
            return true;
        }));
        QCOMPARE(streamed.value("1,3"), QVariant(QStringLiteral("bold and plain")));
        QCOMPARE(streamed.value("2,3"), QVariant(true));
        QCOMPARE(streamed.value("4,1"), QVariant(5.0));
        QCOMPARE(streamed.value("7,16384"), QVariant(QStringLiteral("far")));
    }

    // Long texts openpyxl writes (as inline strings, their characters beyond ASCII as references) beside
    // values of the other kinds, many rows of them, so that the reader's refills fall into them wherever
    // they come: every cell is streamed, and read by the document, as openpyxl wrote it.
    void reads_long_openpyxl_texts() {
        const QString path = dir_ + "/long_texts.xlsx";
        QByteArray output;
        // For this action the helper also prints a JSON object from cell names such as C12 to a
        // two-item array: the kind (n, b, d, or text for anything else) and the value.
        QVERIFY(run_helper({QStringLiteral("long"), path}, &output));
        const QJsonObject written = QJsonDocument::fromJson(output).object();
        // An empty object means the helper printed nothing usable; without this check the loops
        // below would test nothing.
        QVERIFY(!written.isEmpty());
        // The value the streaming reader gives (a date is its serial) and the one the document reads.
        const auto expected = [](const QJsonArray& cell, bool streamed) -> QVariant {
            const QString kind = cell.at(0).toString();
            const QJsonValue value = cell.at(1);
            if (kind == u"n") {
                return value.toDouble();
            }
            if (kind == u"b") {
                return value.toBool();
            }
            if (kind == u"d") {
                // Dates arrive as ISO text. The stream gives the serial counted from 1899-12-30,
                // so 2024-02-29 becomes 45351.0, while the document gives the QDate itself.
                const QDate date = QDate::fromString(value.toString(), Qt::ISODate);
                return streamed ? QVariant(double(QDate(1899, 12, 30).daysTo(date))) : QVariant(date);
            }
            // Any other kind is compared as text.
            return value.toString();
        };

        QXlsx::Document doc(path);
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        QStringList wrong;
        int cells = 0;
        QVERIFY(doc.read_sheet_sax(0, options, [&](const QXlsx::sax_cell& cell) {
            ++cells;
            // The sheet uses columns A to E only.
            const QString name = QChar(u'A' + cell.column - 1) + QString::number(cell.row);
            // Mismatches are gathered by name so that a failure lists every wrong cell at once.
            if (cell.value != expected(written.value(name).toArray(), true)) {
                wrong << name;
            }
            return true;
        }));
        QVERIFY2(wrong.isEmpty(), qPrintable("streamed other than written: " + wrong.join(u' ')));
        // The stream must give exactly as many cells as the helper wrote.
        QCOMPARE(cells, written.size());
        QVERIFY(doc.isLoadPackage());
        for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
            // The name is turned back into a row and a column, so C12 gives column 3 and row 12;
            // this works only for single column letters, as above.
            const int column = it.key().at(0).unicode() - u'A' + 1;
            const int row = it.key().mid(1).toInt();
            QVERIFY2(doc.read(row, column) == expected(it.value().toArray(), false), qPrintable(it.key()));
        }
    }

    void openpyxl_reads_our_workbook() {
        const QString path = dir_ + "/to_openpyxl.xlsx";
        {
            // The block ends the document once it is saved, before the helper opens the file.
            QXlsx::Document doc;
            QVERIFY(doc.addSheet(QStringLiteral("first")));
            QVERIFY(doc.write(1, 1, 1.0));
            QVERIFY(doc.addSheet(QStringLiteral("_fzm_xq_result")));
            // An inline string written straight into the current worksheet; the helper still
            // reports its kind as s.
            QVERIFY(doc.currentWorksheet()->writeInlineString(1, 1, QStringLiteral("fzm-xq-result/1")));
            QVERIFY(doc.addSheet(QStringLiteral("data")));
            QVERIFY(doc.write(1, 1, 2.5));
            QVERIFY(doc.write(1, 2, 0.1));
            QVERIFY(doc.write(1, 3, 42));
            QVERIFY(doc.write(1, 4, true));
            QVERIFY(doc.write(2, 1, QStringLiteral("  spaced  ")));
            // A text that starts with an equals sign is written as text, not as a formula: the
            // helper reports it as a string with the sign kept.
            QVERIFY(doc.write(2, 2, QStringLiteral("=1+2")));
            QVERIFY(doc.write(2, 3, QStringLiteral("Частота\r\nline")));
            QVERIFY(doc.currentWorksheet()->writeInlineString(2, 4, QStringLiteral(" inline ")));
            // A character XML cannot carry goes out as its escape; openpyxl shows the escape as it stands.
            QVERIFY(doc.write(2, 5, QStringLiteral("a\x01z")));
            QVERIFY(doc.write(3, 1, QDate(2024, 2, 29)));
            QVERIFY(doc.write(3, 2, QDateTime(QDate(2023, 7, 14), QTime(13, 45, 30))));
            QVERIFY(doc.write(3, 3, QTime(6, 30, 15)));
            QVERIFY(doc.addSheet(QStringLiteral("last")));
            // Selecting data makes it the active sheet saved in the file, which the helper reports
            // as index 2, counting from zero.
            QVERIFY(doc.selectSheet(QStringLiteral("data")));
            doc.sheet(QStringLiteral("_fzm_xq_result"))->setHidden(true);
            QVERIFY(doc.saveAs(path));
        }
        QByteArray output;
        QVERIFY(run_helper({QStringLiteral("dump"), path}, &output));
        const QJsonObject book = QJsonDocument::fromJson(output).object();
        QCOMPARE(book.value("active").toInt(), 2);
        const QJsonArray sheets = book.value("sheets").toArray();
        QCOMPARE(sheets.size(), 4);
        QStringList names;
        QStringList states;
        for (const QJsonValue& s : sheets) {
            names << s.toObject().value("name").toString();
            states << s.toObject().value("state").toString();
        }
        QCOMPARE(names, (QStringList{"first", "_fzm_xq_result", "data", "last"}));
        QCOMPARE(states, (QStringList{"visible", "hidden", "visible", "visible"}));
        // The hidden sheet keeps its inline-string content.
        QCOMPARE(sheets[1].toObject().value("cells").toObject().value("A1").toArray(),
                 (QJsonArray{"s", "fzm-xq-result/1"}));

        const QJsonObject cells = sheets[2].toObject().value("cells").toObject();
        const QMap<QString, QJsonArray> expected{
            {"A1", {"n", 2.5}},
            {"B1", {"n", 0.1}},
            {"C1", {"n", 42}},
            {"D1", {"b", true}},
            {"A2", {"s", "  spaced  "}},
            {"B2", {"s", "=1+2"}},
            {"C2", {"s", "Частота\r\nline"}},
            {"D2", {"s", " inline "}},
            {"E2", {"s", "a_x0001_z"}},
            {"A3", {"d", "2024-02-29T00:00:00"}},
            {"B3", {"d", "2023-07-14T13:45:30"}},
            {"C3", {"d", "06:30:15"}},
        };
        // Equal sizes plus the per-cell checks mean the data sheet holds exactly these twelve
        // cells and no others.
        QCOMPARE(cells.size(), expected.size());
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QCOMPARE(cells.value(it.key()).toArray(), it.value());
        }
    }
};

FZM_TEST_MAIN_CORE(tst_xlsx_interop)
#include "tst_xlsx_interop.moc"
