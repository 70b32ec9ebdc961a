#include "qxlsx/xlsxdocument.h"
#include "tests/qxlsx/package_fixture.h"
#include "tests/support/test_main.h"

#include <QDate>
#include <QtTest>

using fzm::test::xlsx::parts;
using fzm::test::xlsx::sheet_xml;

// A caller that keeps a workbook's cells in a form of its own takes them as the package is read: the
// sheets never hold them, and the limits still count them.
class tst_cell_taking final : public QObject {
    Q_OBJECT

    QString dir_;

    // Sheets "Data" and "Data2"; Data holds a number under a date format, a formula with its value, one
    // without, a text and a boolean; Data2 a number and a text.
    QString workbook() {
        parts p = fzm::test::xlsx::sheets_parts(
            {sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45000</v></c><c r=\"B1\"><f>1+1</f><v>2</v></c>"
                       "<c r=\"C1\"><f>A1*2</f></c></row>"
                       "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>text</t></is></c>"
                       "<c r=\"B2\" t=\"b\"><v>1</v></c></row>"),
             sheet_xml("<row r=\"1\"><c r=\"A1\"><v>7</v></c>"
                       "<c r=\"B1\" t=\"inlineStr\"><is><t>kept</t></is></c></row>")});
        p["xl/styles.xml"] =
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
        p["xl/_rels/workbook.xml.rels"].replace(
            "</Relationships>",
            "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/styles\" Target=\"styles.xml\"/></Relationships>");
        const QString path = dir_ + "/taking.xlsx";
        if (!fzm::test::xlsx::write_package(path, p)) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private slots:
    void initTestCase() { dir_ = fzm::test::scratch_dir(QStringLiteral("cell_taking")); }

    // Cells of the sheet taken are handed over whole and never held by it; the other sheet keeps its own.
    void taken_cells_stay_out_of_their_sheet() {
        QXlsx::Document doc(workbook());
        QStringList seen;
        QXlsx::load_limits limits;
        limits.take_cell = [&seen](const QString& sheet, const QXlsx::Cell& cell) {
            if (sheet != QLatin1String("Data")) {
                return false;
            }
            seen.append(QStringLiteral("%1,%2 %3 %4 %5")
                            .arg(cell.row())
                            .arg(cell.column())
                            .arg(cell.readValue().toString(), cell.hasFormula() ? "f" : "-",
                                 cell.value().isValid() ? "v" : "no value"));
            return true;
        };
        doc.set_load_limits(limits);
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(seen, (QStringList{"1,1 " + QDate(2023, 3, 15).toString(Qt::ISODate) + " - v", "1,2 2 f v",
                                    "1,3  f no value", "2,1 text - v", "2,2 true - v"}));
        const auto* data = static_cast<const QXlsx::Worksheet*>(doc.sheet("Data"));
        const auto* other = static_cast<const QXlsx::Worksheet*>(doc.sheet("Data2"));
        QVERIFY(data && other);
        QVERIFY(data->getFullCells(nullptr, nullptr).empty());
        QCOMPARE(other->read(1, 1), QVariant(7.0));
        QCOMPARE(other->read(1, 2), QVariant(QStringLiteral("kept")));
        // Once loaded, the document's own edits are kept by its sheets again.
        QVERIFY(doc.selectSheet("Data"));
        QVERIFY(doc.write(3, 3, 1.5));
        QCOMPARE(doc.read(3, 3), QVariant(1.5));
        QCOMPARE(seen.size(), 5);
    }

    // The limits count the cells taken: a package past them is refused all the same.
    void taken_cells_count_toward_the_limits() {
        QXlsx::Document doc(workbook());
        int taken = 0;
        QXlsx::load_limits limits;
        limits.package_cells = 6;
        limits.take_cell = [&taken](const QString&, const QXlsx::Cell&) {
            ++taken;
            return true;
        };
        doc.set_load_limits(limits);
        QVERIFY(!doc.isLoadPackage());
        QCOMPARE(doc.load_error(), QStringLiteral("The workbook holds more than 6 cells with values in all "
                                                  "its sheets together, more than a read takes."));
        QCOMPARE(taken, 6);
    }

    // A document made while another loads (in the taker, say) keeps its own cells.
    void a_document_made_while_taking_keeps_its_cells() {
        QXlsx::Document doc(workbook());
        QXlsx::Document inner;
        QXlsx::load_limits limits;
        limits.take_cell = [&inner](const QString&, const QXlsx::Cell& cell) {
            QXlsx::Document scratch;
            if (!scratch.write(1, 1, cell.row()) || !scratch.read(1, 1).isValid()) {
                return false;
            }
            return inner.write(cell.row(), cell.column(), cell.row());
        };
        doc.set_load_limits(limits);
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(inner.read(2, 2), QVariant(2.0));
        QVERIFY(
            static_cast<const QXlsx::Worksheet*>(doc.sheet("Data"))->getFullCells(nullptr, nullptr).empty());
    }
};

FZM_TEST_MAIN_CORE(tst_cell_taking)
#include "tst_cell_taking.moc"
