#include "qxlsx/xlsxdocument.h"
#include "tests/qxlsx/package_fixture.h"
#include "tests/support/test_main.h"

#include <QBuffer>
#include <QtTest>

using fzm::test::xlsx::minimal_parts;
using fzm::test::xlsx::parts;
using fzm::test::xlsx::sheet_xml;

// Reading hand-made packages: what other writers put in workbooks, and damaged or hostile input.
class tst_xlsx_package final : public QObject {
    Q_OBJECT

    QString dir_;

    QString write(const QString& name, const parts& content) {
        const QString path = dir_ + "/" + name + ".xlsx";
        if (!fzm::test::xlsx::write_package(path, content)) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private slots:
    void initTestCase() { dir_ = fzm::test::scratch_dir(QStringLiteral("package")); }

    void bad_input_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<parts>("content");

        const parts good = minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
        QByteArray zipped;
        {
            QBuffer buffer(&zipped);
            buffer.open(QIODevice::WriteOnly);
            QXlsx::detail::zip_writer zip(&buffer);
            for (auto it = good.cbegin(); it != good.cend(); ++it) {
                zip.add(it.key(), it.value());
            }
            QVERIFY(zip.finish());
        }
        auto without = [&](const char* part) {
            parts p = good;
            p.remove(QString::fromLatin1(part));
            return p;
        };
        auto with_sheet = [&](const QByteArray& data) { return minimal_parts(sheet_xml(data)); };

        QTest::newRow("empty file") << QByteArray("") << parts();
        QTest::newRow("not a zip") << QByteArray("just some text, not a package") << parts();
        QTest::newRow("truncated zip") << zipped.left(zipped.size() / 2) << parts();
        QTest::newRow("missing package relationships") << QByteArray() << without("_rels/.rels");
        QTest::newRow("missing workbook part") << QByteArray() << without("xl/workbook.xml");
        QTest::newRow("missing sheet part") << QByteArray() << without("xl/worksheets/sheet1.xml");
        parts broken_book = good;
        broken_book["xl/workbook.xml"] = "<workbook><sheets><sheet name=\"Data\"";
        QTest::newRow("malformed workbook XML") << QByteArray() << broken_book;
        QTest::newRow("malformed sheet XML")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>");
        QTest::newRow("overflowing cell reference")
            << QByteArray()
            << with_sheet("<row r=\"1\"><c r=\"A99999999999999999999999\"><v>1</v></c></row>");
        QTest::newRow("overflowing column letters")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"ZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>");
        QTest::newRow("column beyond the sheet")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>");
        QTest::newRow("row beyond the sheet")
            << QByteArray() << with_sheet("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>");
        QTest::newRow("overflowing row number")
            << QByteArray() << with_sheet("<row r=\"99999999999999999999\"><c><v>1</v></c></row>");
        QTest::newRow("shared string beyond the list")
            << QByteArray()
            << minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"),
                             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<si><t>only</t></si></sst>");
        QTest::newRow("number that is no number")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"A1\"><v>abc</v></c></row>");
    }

    void bad_input() {
        QFETCH(QByteArray, bytes);
        QFETCH(parts, content);
        QString path = dir_ + "/bad.xlsx";
        if (content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        } else {
            path = write(QStringLiteral("bad"), content);
        }
        QXlsx::Document doc(path);
        QVERIFY(!doc.isLoadPackage());
        QVERIFY(doc.sheetNames().isEmpty());
        // The document stays usable as a new workbook.
        QVERIFY(doc.write(1, 1, 2.0));
        QCOMPARE(doc.read(1, 1), QVariant(2.0));
    }

    void missing_file_does_not_load() {
        QXlsx::Document doc(dir_ + "/no_such_file.xlsx");
        QVERIFY(!doc.isLoadPackage());
    }

    void other_writers_packages() {
        // Prefixed elements, a workbook found only through the relationships, unknown parts, a lying
        // dimension, cells without references, rich and phonetic runs, formulas and dated numbers.
        const QByteArray ns =
            "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
        parts p;
        p["[Content_Types].xml"] =
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
        p["_rels/.rels"] =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"a\" "
            "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
            "core-properties\" Target=\"docProps/core.xml\"/>"
            "<Relationship Id=\"b\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "officeDocument\" Target=\"/book/main.xml\"/></Relationships>";
        p["book/main.xml"] =
            "<x:workbook " + ns +
            "><x:workbookPr/><x:bookViews><x:workbookView activeTab=\"1\"/></x:bookViews><x:sheets>"
            "<x:sheet name=\"Chart\" sheetId=\"3\" rel:id=\"c\"/>"
            "<x:sheet name=\"Values\" sheetId=\"1\" rel:id=\"w\"/>"
            "<x:sheet name=\"Secret\" sheetId=\"2\" state=\"veryHidden\" rel:id=\"h\"/>"
            "</x:sheets></x:workbook>";
        p["book/_rels/main.xml.rels"] =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"w\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"sheets/../sheets/values.xml\"/>"
            "<Relationship Id=\"h\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"sheets/secret.xml\"/>"
            "<Relationship Id=\"c\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "chartsheet\" Target=\"charts/chart.xml\"/>"
            "<Relationship Id=\"s\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "sharedStrings\" Target=\"strings.xml\"/>"
            "<Relationship Id=\"st\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "styles\" Target=\"styles.xml\"/>"
            "<Relationship Id=\"v\" "
            "Type=\"urn:example:unknown-part\" "
            "Target=\"vbaProject.bin\"/></Relationships>";
        p["book/strings.xml"] =
            "<x:sst " + ns +
            "><x:si><x:r><x:t>ab</x:t></x:r><x:r><x:rPr><x:b/></x:rPr><x:t xml:space=\"preserve\"> "
            "cd</x:t></x:r>"
            "<x:rPh sb=\"0\" eb=\"1\"><x:t>reading</x:t></x:rPh></x:si><x:si><x:t>plain</x:t></x:si></x:sst>";
        p["book/styles.xml"] =
            "<x:styleSheet " + ns +
            "><x:numFmts><x:numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/>"
            "<x:numFmt numFmtId=\"165\" formatCode=\"0.00&quot; h&quot;\"/></x:numFmts>"
            "<x:cellXfs><x:xf numFmtId=\"0\"/><x:xf numFmtId=\"164\"/><x:xf numFmtId=\"165\"/>"
            "<x:xf numFmtId=\"22\"/></x:cellXfs></x:styleSheet>";
        p["book/sheets/values.xml"] =
            "<x:worksheet " + ns +
            "><x:dimension ref=\"A1:Z100\"/><x:sheetData>"
            "<x:row r=\"2\"><x:c r=\"B2\" t=\"s\"><x:v>0</x:v></x:c><x:c t=\"s\"><x:v>1</x:v></x:c>"
            "<x:c "
            "t=\"inlineStr\"><x:is><x:r><x:t>in</x:t></x:r><x:r><x:t>line</x:t></x:r></x:is></x:c></x:row>"
            "<x:row><x:c><x:f>1+1</x:f><x:v>2</x:v></x:c><x:c><x:f>A9</x:f></x:c><x:c t=\"str\"><x:f>T(B2)"
            "</x:f><x:v>ab cd</x:v></x:c><x:c t=\"e\"><x:v>#N/A</x:v></x:c><x:c t=\"b\"><x:v>1</x:v></x:c>"
            "<x:c s=\"1\"/><x:c r=\"H3\"><x:f>NOW()</x:f><x:v></x:v></x:c></x:row>"
            "<x:row r=\"4\"><x:c r=\"A4\" s=\"1\"><x:v>45351</x:v></x:c><x:c r=\"B4\" "
            "s=\"2\"><x:v>1.5</x:v></x:c>"
            "<x:c r=\"C4\" s=\"3\"><x:v>45121.5</x:v></x:c><x:c r=\"D4\"><x:v>-0.25e2</x:v></x:c></x:row>"
            "<x:row r=\"5\"><x:c r=\"C5\" s=\"1\"/></x:row>"
            "</x:sheetData><x:unknownExtension><x:c r=\"Z99\"><x:v>9</x:v></x:c></x:unknownExtension>"
            "</x:worksheet>";
        p["book/sheets/secret.xml"] =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
            "main\"><sheetData/></worksheet>";
        p["book/charts/chart.xml"] = "<chartsheet/>";
        p["book/vbaProject.bin"] = QByteArray("\x00\x01\x02", 3);
        p["customXml/item1.xml"] = "<anything/>";

        QXlsx::Document doc(write(QStringLiteral("foreign"), p));
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.sheetNames(),
                 (QStringList{QStringLiteral("Chart"), QStringLiteral("Values"), QStringLiteral("Secret")}));
        QCOMPARE(doc.sheet(QStringLiteral("Chart"))->sheetType(), QXlsx::AbstractSheet::ST_ChartSheet);
        QCOMPARE(doc.sheet(QStringLiteral("Secret"))->sheetState(), QXlsx::AbstractSheet::SS_VeryHidden);
        QVERIFY(doc.sheet(QStringLiteral("Secret"))->isHidden());
        QCOMPARE(doc.currentSheet()->sheetName(), QStringLiteral("Values"));
        QCOMPARE(doc.workbook()->filePath(), QStringLiteral("book/main.xml"));
        QCOMPARE(doc.sheet(QStringLiteral("Values"))->filePath(), QStringLiteral("book/sheets/values.xml"));
        QVERIFY(doc.selectSheet(0));
        QVERIFY(!doc.currentWorksheet());
        QVERIFY(!doc.read(2, 2).isValid());
        QVERIFY(doc.selectSheet(QStringLiteral("Values")));

        QXlsx::Worksheet* sheet = doc.currentWorksheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->dimension(), QXlsx::CellRange(2, 1, 4, 8));
        QCOMPARE(doc.read(2, 2), QVariant(QStringLiteral("ab cd")));
        QCOMPARE(doc.read(2, 3), QVariant(QStringLiteral("plain")));
        QCOMPARE(doc.read(2, 4), QVariant(QStringLiteral("inline")));
        QCOMPARE(sheet->cellAt(2, 4)->cellType(), QXlsx::Cell::InlineStringType);

        QCOMPARE(doc.read(3, 1), QVariant(2.0));
        QVERIFY(sheet->cellAt(3, 1)->hasFormula());
        QVERIFY(!doc.read(3, 2).isValid());
        QVERIFY(sheet->cellAt(3, 2)->hasFormula());
        QCOMPARE(doc.read(3, 3), QVariant(QStringLiteral("ab cd")));
        QCOMPARE(sheet->cellAt(3, 3)->cellType(), QXlsx::Cell::StringType);
        QCOMPARE(doc.read(3, 4), QVariant(QStringLiteral("#N/A")));
        QCOMPARE(sheet->cellAt(3, 4)->cellType(), QXlsx::Cell::ErrorType);
        QCOMPARE(doc.read(3, 5), QVariant(true));
        QVERIFY(!sheet->cellAt(3, 6));  // a style without a value is no cell
        QVERIFY(sheet->cellAt(3, 8)->hasFormula());
        QVERIFY(!doc.read(3, 8).isValid());

        QCOMPARE(doc.read(4, 1), QVariant(QDate(2024, 2, 29)));
        QCOMPARE(doc.read(4, 2), QVariant(1.5));  // quoted "h" is no hour token
        QCOMPARE(doc.read(4, 3), QVariant(QDateTime(QDate(2023, 7, 14), QTime(12, 0))));
        QCOMPARE(doc.read(4, 4), QVariant(-25.0));
        QVERIFY(!sheet->cellAt(5, 3));
        QVERIFY(!sheet->cellAt(99, 26));
    }

    void dates_of_the_1904_system() {
        parts p = minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c></row>"));
        p["xl/workbook.xml"].replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
        p["xl/styles.xml"] =
            "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
        p["xl/_rels/workbook.xml.rels"].replace(
            "</Relationships>",
            "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/styles\" Target=\"styles.xml\"/></Relationships>");
        const QString path = write(QStringLiteral("d1904"), p);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.read(1, 1), QVariant(QDate(1904, 1, 1)));
        QVERIFY(doc.write(2, 1, QDate(1904, 1, 3)));
        QVERIFY(doc.saveAs(dir_ + "/d1904_saved.xlsx"));
        QXlsx::Document back(dir_ + "/d1904_saved.xlsx");
        QCOMPARE(back.read(1, 1), QVariant(QDate(1904, 1, 1)));
        QCOMPARE(back.read(2, 1), QVariant(QDate(1904, 1, 3)));
    }

    void corner_cell_alone() {
        QXlsx::Document doc(
            write(QStringLiteral("corner"),
                  minimal_parts(sheet_xml("<row r=\"1048576\"><c r=\"XFD1048576\"><v>7</v></c>"
                                          "</row>"))));
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.currentWorksheet()->dimension(), QXlsx::CellRange(1048576, 16384, 1048576, 16384));
        QCOMPARE(doc.read(1048576, 16384), QVariant(7.0));
        QCOMPARE(doc.currentWorksheet()->getFullCells(nullptr, nullptr).size(), size_t(1));
    }
};

FZM_TEST_MAIN_CORE(tst_xlsx_package)
#include "tst_xlsx_package.moc"
