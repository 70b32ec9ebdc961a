/*
 * Exercises the package reader behind QXlsx::Document with workbooks built by hand instead of by
 * the library's own writer. Parts maps from package_fixture (minimal_parts, sheet_xml,
 * sheets_parts) hold well-formed content, and raw_entry lists packed by raw_zip are used where the
 * ZIP structure itself must lie about sizes, checksums, names or counts. Most data-driven cases
 * are read twice, by the Document's full load and by read_sheet_sax, and both must agree on the
 * value or on the refusal; refusals are checked word for word through load_error(). Other cases
 * drive zip_reader, read_package_entries, write_package_entries and the caller's load_limits and
 * package_limits directly.
 */
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxpackage.h"
#include "qxlsx/zip_reader.h"
#include "tests/qxlsx/package_fixture.h"
#include "tests/support/test_main.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtTest>

#include <functional>
#include <memory>

using fzm::test::xlsx::minimal_parts;
using fzm::test::xlsx::parts;
using fzm::test::xlsx::raw_entries;
using fzm::test::xlsx::raw_entry;
using fzm::test::xlsx::raw_zip;
using fzm::test::xlsx::sheet_xml;

namespace {

// Part name of the single worksheet that minimal_parts builds; the raw-entry cases find the entry
// to alter by this name.
const QByteArray sheet_path = "xl/worksheets/sheet1.xml";
// Only a hang comes near this; every case below takes well under a second.
constexpr qint64 hang_limit_ms = 60000;

// Common prefix of relationship types; a type is this prefix followed by a kind such as styles or
// sharedStrings.
const QByteArray rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A styles part whose cell format 1 has the number format code given.
QByteArray styles_with(const QByteArray& code) {
    // Cell format index 0 keeps the general format and index 1 points at custom number format 170,
    // so a cell with s="1" is read through the code given. The code is pasted into the attribute
    // as it is, so it must not contain a double quote.
    return "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<numFmts><numFmt numFmtId=\"170\" formatCode=\"" +
           code + "\"/></numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"170\"/></cellXfs></styleSheet>";
}

// Adds a styles relationship to the workbook's relationships; with add_part false the relationship
// points at a styles part the package does not hold, which is how the case without a styles part
// is built.
parts with_styles(parts p, const QByteArray& styles, bool add_part = true) {
    if (add_part) {
        p["xl/styles.xml"] = styles;
    }
    p["xl/_rels/workbook.xml.rels"].replace(
        "</Relationships>",
        "<Relationship Id=\"rId8\" Type=\"" + rel_type + "styles\" Target=\"styles.xml\"/></Relationships>");
    return p;
}

// Wraps depth a elements around the letter x inside one name element, so nested("v", 2) gives
// <v><a><a>x</a></a></v>; the depth cases use 60 000 levels.
QByteArray nested(const char* name, int depth) {
    return QByteArray("<") + name + ">" + QByteArray("<a>").repeated(depth) + "x" +
           QByteArray("</a>").repeated(depth) + "</" + name + ">";
}

}  // namespace

// Reading hand-made packages: what other writers put in workbooks, and damaged or hostile input.
class tst_xlsx_package final : public QObject {
    Q_OBJECT

    QString dir_;

    // Packs content into a file named after name in the scratch folder. A failure to write ends
    // the whole run, because no case could mean anything without its file.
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
        // What the document says is wrong: the part and its fault, the same words in every dock.
        QTest::addColumn<QString>("reason");

        // The smallest sound workbook, with A1 = 1. Most rows below are this workbook with one
        // thing changed, so the expected reason names the only fault.
        const parts good = minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
        QByteArray zipped;
        {
            // The same parts zipped by the library's own writer and kept as bytes, so a row can
            // cut them short.
            QBuffer buffer(&zipped);
            buffer.open(QIODevice::WriteOnly);
            QXlsx::detail::zip_writer zip(&buffer);
            for (auto it = good.cbegin(); it != good.cend(); ++it) {
                zip.add(it.key(), it.value());
            }
            QVERIFY(zip.finish());
        }
        // A copy of the sound parts with one part left out.
        auto without = [&](const char* part) {
            parts p = good;
            p.remove(QString::fromLatin1(part));
            return p;
        };
        auto with_sheet = [&](const QByteArray& data) { return minimal_parts(sheet_xml(data)); };

        // Rows without parts are written to disk as raw bytes by bad_input; rows with parts are
        // packed through write, and their bytes column is ignored.
        QTest::newRow("empty file") << QByteArray("") << parts() << "The file is not a readable ZIP package.";
        QTest::newRow("not a zip") << QByteArray("just some text, not a package") << parts()
                                   << "The file is not a readable ZIP package.";
        // Half of a sound package loses the central directory at the end of a ZIP file, so the
        // file is refused as no readable ZIP at all, not as a package with one bad part.
        QTest::newRow("truncated zip")
            << zipped.left(zipped.size() / 2) << parts() << "The file is not a readable ZIP package.";
        QTest::newRow("missing package relationships")
            << QByteArray() << without("_rels/.rels") << "_rels/.rels: the part is missing from the package";
        QTest::newRow("missing workbook part") << QByteArray() << without("xl/workbook.xml")
                                               << "xl/workbook.xml: the part is missing from the package";
        QTest::newRow("missing sheet part")
            << QByteArray() << without("xl/worksheets/sheet1.xml")
            << "xl/worksheets/sheet1.xml: the part is missing from the package";
        parts broken_book = good;
        broken_book["xl/workbook.xml"] = "<workbook><sheets><sheet name=\"Data\"";
        // The workbook part stops inside a start tag. The byte offset is part of the expected
        // text, so any change in how the reader counts positions changes these rows.
        QTest::newRow("malformed workbook XML")
            << QByteArray() << broken_book
            << "xl/workbook.xml: the XML is damaged: unexpected end of the part (byte 18)";
        // The c element is never closed, so the row's end tag meets a c element that is still
        // open.
        QTest::newRow("malformed sheet XML")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>")
            << "xl/worksheets/sheet1.xml: the XML is damaged: end tag does not match its start tag (byte "
               "155)";
        // A row number far past any integer type is reported as outside the sheet, with its digits
        // as written.
        QTest::newRow("overflowing cell reference")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"A99999999999999999999999\"><v>1</v></c></row>")
            << "Sheet \"Data\" holds a cell outside the sheet: A99999999999999999999999";
        // Fifteen column letters overflow the column arithmetic in the same way and get the same
        // refusal.
        QTest::newRow("overflowing column letters")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"ZZZZZZZZZZZZZZZ1\"><v>1</v></c></row>")
            << "Sheet \"Data\" holds a cell outside the sheet: ZZZZZZZZZZZZZZZ1";
        // XFD is column 16384, the last one, so XFE is the first column past the sheet.
        QTest::newRow("column beyond the sheet")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")
            << "Sheet \"Data\" holds a cell outside the sheet: XFE1";
        // Row 1048576 is the last row. One more is refused, and the message names the row, since
        // the row element carries the number.
        QTest::newRow("row beyond the sheet")
            << QByteArray() << with_sheet("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>")
            << "Sheet \"Data\" holds a row outside the sheet: 1048577";
        QTest::newRow("overflowing row number")
            << QByteArray() << with_sheet("<row r=\"99999999999999999999\"><c><v>1</v></c></row>")
            << "Sheet \"Data\" holds a row outside the sheet: 99999999999999999999";
        // Shared-string indices count from zero, so with a single item both 5 and 1 are past the
        // list.
        QTest::newRow("shared string beyond the list")
            << QByteArray()
            << minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"),
                             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<si><t>only</t></si></sst>")
            << "Cell A1 of sheet \"Data\" refers to shared string 5, which the workbook does not hold.";
        QTest::newRow("shared string one past the list")
            << QByteArray()
            << minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>"),
                             "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                             "<si><t>only</t></si></sst>")
            << "Cell A1 of sheet \"Data\" refers to shared string 1, which the workbook does not hold.";
        // A cell with no type attribute is a number, so text in its value is refused.
        QTest::newRow("number that is no number")
            << QByteArray() << with_sheet("<row r=\"1\"><c r=\"A1\"><v>abc</v></c></row>")
            << "Cell A1 of sheet \"Data\" holds a value its type does not allow: abc";
        parts no_sheet = good;
        // Emptying the sheets element leaves a workbook part that parses but lists no sheet.
        no_sheet["xl/workbook.xml"].replace(
            "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>", "<sheets/>");
        QTest::newRow("workbook without a sheet")
            << QByteArray() << no_sheet << "The workbook holds no sheet.";
        parts no_book = good;
        // Changing the relationship type leaves _rels/.rels with no officeDocument relationship,
        // so the workbook part is never found, though it is present.
        no_book["_rels/.rels"].replace("officeDocument\"", "extended-properties\"");
        QTest::newRow("package that names no workbook")
            << QByteArray() << no_book << "_rels/.rels: the package names no workbook";
        parts chart = good;
        // The sheet's relationship now has an image type, which is neither a worksheet nor a
        // chartsheet.
        chart["xl/_rels/workbook.xml.rels"].replace("relationships/worksheet\"", "relationships/image\"");
        QTest::newRow("sheet of an unknown kind")
            << QByteArray() << chart << "Sheet \"Data\" is of a kind that cannot be read.";
        parts unlinked = good;
        // rId9 names no relationship in the workbook's relationships, so the sheet points at
        // nothing.
        unlinked["xl/workbook.xml"].replace("r:id=\"rId1\"", "r:id=\"rId9\"");
        QTest::newRow("sheet without a part")
            << QByteArray() << unlinked << "Sheet \"Data\" has no part in the package.";
        // The added entry differs from xl/workbook.xml only in letter case, so entry names are
        // compared without case; the message gives the added entry's spelling.
        QTest::newRow("two entries of one name")
            << raw_zip(raw_entries(good) + raw_entries({{"XL/Workbook.xml", "<x/>"}})) << parts()
            << "XL/Workbook.xml: the entry appears twice";
        // Names an unpacked copy would leave its folder by, or that name no file: refused whatever the part.
        const QString no_part_name = QStringLiteral(
            ": the entry's name is no part name: a package names its parts without leading slashes, "
            "backslashes, "
            "drive letters, empty or dot segments and control characters");
        // One row per name: a climb out of the folder, an absolute path, a backslash, a drive
        // letter, an empty segment, a dot segment and a NUL inside the name. fromUtf8 is given the
        // length 10 so that the NUL is kept and does not end the string.
        for (const QString& name :
             {QStringLiteral("../../../../tmp/x.txt"), QStringLiteral("/tmp/y.txt"),
              QStringLiteral("xl\\x.xml"), QStringLiteral("C:/x.xml"), QStringLiteral("xl//x.xml"),
              QStringLiteral("xl/./x.xml"), QString::fromUtf8("xl/a\0b.xml", 10)}) {
            // The entry's content does not matter, because it is refused by its name alone.
            raw_entry unsafe;
            unsafe.name = name;
            unsafe.head = "x";
            QTest::addRow("entry named %s", qPrintable(name))
                << raw_zip(raw_entries(good) << unsafe) << parts() << name + no_part_name;
        }
        parts same_names = fzm::test::xlsx::sheets_parts({sheet_xml({}), sheet_xml({})});
        // sheets_parts names its second sheet Data2; renaming it DATA gives two names that differ
        // only in case.
        same_names["xl/workbook.xml"].replace("name=\"Data2\"", "name=\"DATA\"");
        QTest::newRow("two sheets of one name")
            << QByteArray() << same_names
            << "Sheets \"Data\" and \"DATA\" have one name: a workbook names "
               "its sheets apart, whatever the case.";
        // A row without r follows the one before it, so after row 1048576 it falls on row 1048577.
        // Its cell has no reference, so the message names it in R1C1 form as R1048577C1.
        QTest::newRow("cell of a row without a number past the last row")
            << QByteArray() << with_sheet("<row r=\"1048576\"/><row><c><v>2</v></c></row>")
            << "Sheet \"Data\" holds a cell outside the sheet: R1048577C1";
        QList<raw_entry> zip64 = raw_entries(good);
        for (raw_entry& e : zip64) {
            if (e.name == QLatin1String(sheet_path)) {
                // The sizes in a ZIP64 field, and no ZIP64 end record to go with it.
                e.size = 0xFFFFFFFFu;
                e.compressed_size = 0xFFFFFFFFu;
                e.central_extra = QByteArray::fromHex("01001000") + QByteArray(16, '\0');
            }
        }
        QTest::newRow("ZIP64 sizes without a ZIP64 end record")
            << raw_zip(zip64) << parts()
            << "xl/worksheets/sheet1.xml: the entry is in the ZIP64 format, which cannot be read";
        // Empty entries cost nothing under the size limits; their count is bound before any is read.
        const auto padded = [&](int count) {
            QList<raw_entry> entries = raw_entries(good);
            for (int n = int(entries.size()); n < count; ++n) {
                raw_entry e;
                e.name = QStringLiteral("customXml/fill%1.xml").arg(n);
                e.stored = true;
                entries.append(e);
            }
            return raw_zip(entries);
        };
        // 16384 entries is the most that is read; the reading_faults row with exactly that many
        // loads, and one more is refused.
        QTest::newRow("one entry more than a read takes")
            << padded(16385) << parts()
            << "The package holds 16385 entries, more than the 16384 that are read.";
        // A writer that knows no ZIP64 keeps only the low 16 bits of the count.
        QTest::newRow("a count of entries that wrapped")
            << padded(70000) << parts()
            << "The package holds 70000 entries, more than the 16384 that are read.";
    }

    void bad_input() {
        QFETCH(QByteArray, bytes);
        QFETCH(parts, content);
        QFETCH(QString, reason);
        QString path = dir_ + "/bad.xlsx";
        // Raw bytes go to the file as they are, including the empty file of the first row; parts
        // are packed by write.
        if (content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        } else {
            path = write(QStringLiteral("bad"), content);
        }
        QXlsx::Document doc(path);
        QVERIFY(!doc.isLoadPackage());
        QCOMPARE(doc.load_error(), reason);
        // A refused load leaves no sheet names behind from the damaged file.
        QVERIFY(doc.sheetNames().isEmpty());
        // The document stays usable as a new workbook.
        QVERIFY(doc.write(1, 1, 2.0));
        // Writing and reading back a value shows the document still works after the refusal.
        QCOMPARE(doc.read(1, 1), QVariant(2.0));
    }

    void missing_file_does_not_load() {
        QXlsx::Document doc(dir_ + "/no_such_file.xlsx");
        // A file that does not exist is refused in the same way as a damaged one.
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
        // The workbook is reached only through the officeDocument relationship, whose target is an
        // absolute part name under book/ and not xl/workbook.xml.
        p["_rels/.rels"] =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"a\" "
            "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
            "core-properties\" Target=\"docProps/core.xml\"/>"
            "<Relationship Id=\"b\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "officeDocument\" Target=\"/book/main.xml\"/></Relationships>";
        // activeTab="1" counts from zero over the listed order Chart, Values, Secret, so Values
        // opens as the current sheet; sheetId order plays no part.
        p["book/main.xml"] =
            "<x:workbook " + ns +
            "><x:workbookPr/><x:bookViews><x:workbookView activeTab=\"1\"/></x:bookViews><x:sheets>"
            "<x:sheet name=\"Chart\" sheetId=\"3\" rel:id=\"c\"/>"
            "<x:sheet name=\"Values\" sheetId=\"1\" rel:id=\"w\"/>"
            "<x:sheet name=\"Secret\" sheetId=\"2\" state=\"veryHidden\" rel:id=\"h\"/>"
            "</x:sheets></x:workbook>";
        // The worksheet target climbs out of sheets and back in, so it has to be normalized to
        // book/sheets/values.xml. The relationship of an unknown type points at a binary part, and
        // it must not stop the load.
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
        // Shared string 0 is two runs, ab and a bold " cd" whose leading space xml:space keeps,
        // plus a phonetic run. It reads as "ab cd", so the phonetic text is left out. String 1 is
        // plain.
        p["book/strings.xml"] =
            "<x:sst " + ns +
            "><x:si><x:r><x:t>ab</x:t></x:r><x:r><x:rPr><x:b/></x:rPr><x:t xml:space=\"preserve\"> "
            "cd</x:t></x:r>"
            "<x:rPh sb=\"0\" eb=\"1\"><x:t>reading</x:t></x:rPh></x:si><x:si><x:t>plain</x:t></x:si></x:sst>";
        // Format index 1 is a date code, index 2 a number code whose h sits inside quotes, and
        // index 3 the built-in id 22, which the reads below show is taken as a date-time.
        p["book/styles.xml"] =
            "<x:styleSheet " + ns +
            "><x:numFmts><x:numFmt numFmtId=\"164\" formatCode=\"dd.mm.yyyy\"/>"
            "<x:numFmt numFmtId=\"165\" formatCode=\"0.00&quot; h&quot;\"/></x:numFmts>"
            "<x:cellXfs><x:xf numFmtId=\"0\"/><x:xf numFmtId=\"164\"/><x:xf numFmtId=\"165\"/>"
            "<x:xf numFmtId=\"22\"/></x:cellXfs></x:styleSheet>";
        // The dimension claims A1:Z100, but the cells span B2 to H4, and that span is what
        // dimension() returns. Cells without r follow the cell before them (B2, then C2 and D2), a
        // row without r follows row 2 as row 3, G3 carries a style and no value, and Z99 sits
        // outside sheetData in an unknown element.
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
            "<x:c r=\"C4\" s=\"3\"><x:v>45121.5</x:v></x:c><x:c r=\"D4\"><x:v>-0.25e2</x:v></x:c>"
            "<x:c r=\"E4\" t=\"b\"><x:v>false</x:v></x:c><x:c r=\"F4\" t=\"b\"><x:v>true</x:v></x:c>"
            "<x:c r=\"G4\" t=\"d\"><x:v>2024-02-29T12:30:00Z</x:v></x:c>"
            "<x:c r=\"H4\" t=\"d\"><x:v>2024-02-29</x:v></x:c></x:row>"
            "<x:row r=\"5\"><x:c r=\"C5\" s=\"1\"/></x:row>"
            "</x:sheetData><x:unknownExtension><x:c r=\"Z99\"><x:v>9</x:v></x:c></x:unknownExtension>"
            "</x:worksheet>";
        p["book/sheets/secret.xml"] =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
            "main\"><sheetData/></worksheet>";
        p["book/charts/chart.xml"] = "<chartsheet/>";
        // A binary part, a custom XML part and a media part whose name has non-ASCII letters,
        // spaces and parentheses: none of them is a sheet, and none may stop the load.
        p["book/vbaProject.bin"] = QByteArray("\x00\x01\x02", 3);
        p["customXml/item1.xml"] = "<anything/>";
        p[QStringLiteral("book/media/рисунок 1 (копия).png")] = "png";

        QXlsx::Document doc(write(QStringLiteral("foreign"), p));
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.sheetNames(),
                 (QStringList{QStringLiteral("Chart"), QStringLiteral("Values"), QStringLiteral("Secret")}));
        // The chartsheet relationship gives a chart sheet, which is still listed among the sheet
        // names in workbook order.
        QCOMPARE(doc.sheet(QStringLiteral("Chart"))->sheetType(), QXlsx::AbstractSheet::ST_ChartSheet);
        // veryHidden keeps its own state, and the next line shows it also counts as hidden.
        QCOMPARE(doc.sheet(QStringLiteral("Secret"))->sheetState(), QXlsx::AbstractSheet::SS_VeryHidden);
        QVERIFY(doc.sheet(QStringLiteral("Secret"))->isHidden());
        QCOMPARE(doc.currentSheet()->sheetName(), QStringLiteral("Values"));
        // The leading slash of the absolute target is dropped from the stored part name.
        QCOMPARE(doc.workbook()->filePath(), QStringLiteral("book/main.xml"));
        QCOMPARE(doc.sheet(QStringLiteral("Values"))->filePath(), QStringLiteral("book/sheets/values.xml"));
        QVERIFY(doc.selectSheet(0));
        // A chart sheet is not a worksheet, so currentWorksheet() is null and reads on it give an
        // invalid QVariant.
        QVERIFY(!doc.currentWorksheet());
        QVERIFY(!doc.read(2, 2).isValid());
        QVERIFY(doc.selectSheet(QStringLiteral("Values")));

        QXlsx::Worksheet* sheet = doc.currentWorksheet();
        QVERIFY(sheet);
        // CellRange takes the first row, first column, last row and last column: rows 2 to 4 and
        // columns A to H, taken from the cells themselves.
        QCOMPARE(sheet->dimension(), QXlsx::CellRange(2, 1, 4, 8));
        QCOMPARE(doc.read(2, 2), QVariant(QStringLiteral("ab cd")));
        QCOMPARE(doc.read(2, 3), QVariant(QStringLiteral("plain")));
        QCOMPARE(doc.read(2, 4), QVariant(QStringLiteral("inline")));
        QCOMPARE(sheet->cellAt(2, 4)->cellType(), QXlsx::Cell::InlineStringType);

        QCOMPARE(doc.read(3, 1), QVariant(2.0));
        QVERIFY(sheet->cellAt(3, 1)->hasFormula());
        // The A9 formula has no cached value, so the cell reads as invalid while it still holds
        // the formula.
        QVERIFY(!doc.read(3, 2).isValid());
        QVERIFY(sheet->cellAt(3, 2)->hasFormula());
        QCOMPARE(doc.read(3, 3), QVariant(QStringLiteral("ab cd")));
        QCOMPARE(sheet->cellAt(3, 3)->cellType(), QXlsx::Cell::StringType);
        QCOMPARE(doc.read(3, 4), QVariant(QStringLiteral("#N/A")));
        QCOMPARE(sheet->cellAt(3, 4)->cellType(), QXlsx::Cell::ErrorType);
        QCOMPARE(doc.read(3, 5), QVariant(true));
        QVERIFY(!sheet->cellAt(3, 6));  // a style without a value is no cell
        // H3 has an empty v element, which gives no value rather than an empty string.
        QVERIFY(sheet->cellAt(3, 8)->hasFormula());
        QVERIFY(!doc.read(3, 8).isValid());

        // Serial 45351 under dd.mm.yyyy is 45351 days after 1899-12-30, which is 2024-02-29.
        QCOMPARE(doc.read(4, 1), QVariant(QDate(2024, 2, 29)));
        QCOMPARE(doc.read(4, 2), QVariant(1.5));  // quoted "h" is no hour token
        // Built-in format 22 turns 45121.5 into 2023-07-14 at noon, the .5 being half a day.
        QCOMPARE(doc.read(4, 3), QVariant(QDateTime(QDate(2023, 7, 14), QTime(12, 0))));
        // -0.25e2 is scientific notation for -25.
        QCOMPARE(doc.read(4, 4), QVariant(-25.0));
        QCOMPARE(doc.read(4, 5), QVariant(false));  // booleans as words, as some programs write them
        QCOMPARE(doc.read(4, 6), QVariant(true));
        QCOMPARE(doc.read(4, 7), QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 30))));  // ISO dates
        // A date without a time of day reads as a QDate, not as a QDateTime.
        QCOMPARE(doc.read(4, 8), QVariant(QDate(2024, 2, 29)));
        // C5 has only a style and Z99 lay outside sheetData, so neither became a cell.
        QVERIFY(!sheet->cellAt(5, 3));
        QVERIFY(!sheet->cellAt(99, 26));
    }

    void dates_of_the_1904_system() {
        parts p = minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c></row>"));
        // date1904 moves serial 0 from 1899-12-30 to 1904-01-01.
        p["xl/workbook.xml"].replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
        // Built-in format 14 is a date format, so A1 reads as a date.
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
        // A date written into the loaded workbook has to be stored as a 1904 serial too: after
        // saving and reopening, both the loaded date and the written one come back unchanged.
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
        // The used range is the single cell XFD1048576, column 16384 of row 1048576.
        QCOMPARE(doc.currentWorksheet()->dimension(), QXlsx::CellRange(1048576, 16384, 1048576, 16384));
        QCOMPARE(doc.read(1048576, 16384), QVariant(7.0));
        // Only the cell that exists is held; the empty range before it adds no cells.
        QCOMPARE(doc.currentWorksheet()->getFullCells(nullptr, nullptr).size(), size_t(1));
    }

    // Faults in reading what other producers write: each fixture read by the document and by the
    // streaming reader (shared strings resolved).
    void reading_faults_data() {
        QTest::addColumn<parts>("content");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("read");
        QTest::addColumn<QVariant>("streamed");

        // Puts the given cells in row 1.
        const auto sheet = [](const QByteArray& cells) {
            return sheet_xml("<row r=\"1\">" + cells + "</row>");
        };
        parts d1904 =
            with_styles(minimal_parts(sheet("<c r=\"A1\" s=\"1\"><v>0</v></c>")), styles_with("d/m/yyyy"));
        // The workbook part is rewritten whole, so that an extension's own workbookPr in another
        // namespace follows the real one. The 1904 flag must still apply and read serial 0 as
        // 1904-01-01, while the stream gives the serial 0.0 unchanged.
        d1904["xl/workbook.xml"] =
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
            "xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main\">"
            "<workbookPr date1904=\"1\"/><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
            "<extLst><ext uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\"><x15:workbookPr "
            "chartTrackingRefBase=\"1\"/></ext></extLst></workbook>";
        QTest::newRow("1904 flag beside an extension's workbookPr")
            << d1904 << 1 << 1 << QVariant(QDate(1904, 1, 1)) << QVariant(0.0);
        // In the 1904 system, 43904 days after 1904-01-01 is 2024-03-15, and 1432 minutes of the
        // day are 23:52. The decimal digits stop short of the exact fraction 1432/1440, yet the
        // read lands on the whole minute.
        parts minute1904 =
            with_styles(minimal_parts(sheet("<c r=\"A1\" s=\"1\"><v>43904.99444444444</v></c>")),
                        styles_with("d/m/yyyy h:mm"));
        minute1904["xl/workbook.xml"].replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
        QTest::newRow("1904 date-time at a whole minute")
            << minute1904 << 1 << 1 << QVariant(QDateTime(QDate(2024, 3, 15), QTime(23, 52)))
            << QVariant(43904.99444444444);
        // A format of month names alone still counts as a date format, so 45351 reads as
        // 2024-02-29.
        QTest::newRow("month names only")
            << with_styles(minimal_parts(sheet("<c r=\"A1\" s=\"1\"><v>45351</v></c>")), styles_with("mmmmm"))
            << 1 << 1 << QVariant(QDate(2024, 2, 29)) << QVariant(45351.0);
        // mm with no hour beside it is a month, so the format is a date format.
        QTest::newRow("month number alone")
            << with_styles(minimal_parts(sheet("<c r=\"A1\" s=\"1\"><v>45351</v></c>")), styles_with("mm"))
            << 1 << 1 << QVariant(QDate(2024, 2, 29)) << QVariant(45351.0);
        // AM/PM alone makes a time format, and 0.75 of a day is 18:00.
        QTest::newRow("AM/PM only") << with_styles(
                                           minimal_parts(sheet("<c r=\"A1\" s=\"1\"><v>0.75</v></c>")),
                                           styles_with("AM/PM"))
                                    << 1 << 1 << QVariant(QTime(18, 0)) << QVariant(0.75);
        // Here mm follows h, so it means minutes and the format is a time, not a date.
        QTest::newRow("minutes beside hours are no months")
            << with_styles(minimal_parts(sheet("<c r=\"A1\" s=\"1\"><v>0.75</v></c>")), styles_with("h:mm"))
            << 1 << 1 << QVariant(QTime(18, 0)) << QVariant(0.75);
        // The workbook names a styles part the package does not hold; the load still succeeds and
        // the styled number stays a plain 2.5.
        QTest::newRow("missing styles part")
            << with_styles(minimal_parts(sheet("<c r=\"A1\" s=\"1\"><v>2.5</v></c>")), {}, false) << 1 << 1
            << QVariant(2.5) << QVariant(2.5);
        // Escapes of the _xHHHH_ form: _x000D_ gives a carriage return, _x005F_ gives an
        // underscore that leaves the following x0041_ as literal text, and _x0001_ gives a control
        // character.
        const QByteArray escaped = "a_x000D_b_x005F_x0041__x0001_";
        const QString unescaped = QStringLiteral("a\rb_x0041_\x01");
        QTest::newRow("escapes in a shared string")
            << minimal_parts(
                   sheet("<c r=\"A1\" t=\"s\"><v>0</v></c>"),
                   "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>" +
                       escaped + "</t></si></sst>")
            << 1 << 1 << QVariant(unescaped) << QVariant(unescaped);
        QTest::newRow("escapes in an inline string")
            << minimal_parts(sheet("<c r=\"A1\" t=\"inlineStr\"><is><t>" + escaped + "</t></is></c>")) << 1
            << 1 << QVariant(unescaped) << QVariant(unescaped);
        // A str result stays text even though it parses as a number, here one too long for a
        // double to hold exactly.
        QTest::newRow("formula string that looks like a number")
            << minimal_parts(sheet("<c r=\"A1\" t=\"str\"><f>T(B1)</f><v>-8086931554011838357</v></c>")) << 1
            << 1 << QVariant(QStringLiteral("-8086931554011838357"))
            << QVariant(QStringLiteral("-8086931554011838357"));
        // Text that parses as a number keeps its trailing zero.
        QTest::newRow("inline string that looks like a number")
            << minimal_parts(sheet("<c r=\"A1\" t=\"inlineStr\"><is><t>12.50</t></is></c>")) << 1 << 1
            << QVariant(QStringLiteral("12.50")) << QVariant(QStringLiteral("12.50"));
        // An inline string takes its text from the is element; the stray v element is not used.
        QTest::newRow("inline string beside a stray value")
            << minimal_parts(sheet("<c r=\"A1\" t=\"inlineStr\"><v>stray</v><is><t>kept</t></is></c>")) << 1
            << 1 << QVariant(QStringLiteral("kept")) << QVariant(QStringLiteral("kept"));
        // Row 3 starts at A3 and B3. The next row has no number, so it is row 4, and the cell
        // after C4 is D4, holding 4.
        QTest::newRow("cells without references")
            << minimal_parts(
                   sheet_xml("<row r=\"3\"><c><v>1</v></c><c><v>2</v></c></row><row><c r=\"C4\"><v>3</v></c>"
                             "<c><v>4</v></c></row>"))
            << 4 << 4 << QVariant(4.0) << QVariant(4.0);
        parts moved = minimal_parts(sheet("<c r=\"A1\" t=\"s\"><v>1</v></c>"));
        moved["xl/strings/table.xml"] =
            "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>zero</t></si>"
            "<si><t>one</t></si></sst>";
        moved["xl/_rels/workbook.xml.rels"].replace(
            "</Relationships>", "<Relationship Id=\"rId7\" Type=\"" + rel_type +
                                    "sharedStrings\" Target=\"strings/table.xml\"/></Relationships>");
        // The shared strings part is found through its relationship although it lies under another
        // name; A1 refers to index 1 and reads one.
        QTest::newRow("shared strings found through the relationships")
            << moved << 1 << 1 << QVariant(QStringLiteral("one")) << QVariant(QStringLiteral("one"));
        // After row 1048575, a row without a number is row 1048576, the last row, so this cell is
        // accepted.
        QTest::newRow("a row without a number in the last row")
            << minimal_parts(sheet_xml("<row r=\"1048575\"/><row><c><v>5</v></c></row>")) << 1048576 << 1
            << QVariant(5.0) << QVariant(5.0);
        parts many = minimal_parts(sheet("<c r=\"A1\"><v>6</v></c>"));
        // Empty customXml entries pad the package to exactly 16384 entries, the most that is read.
        for (int n = int(many.size()); n < 16384; ++n) {
            many[QStringLiteral("customXml/fill%1.xml").arg(n)] = QByteArray();
        }
        QTest::newRow("as many entries as a read takes") << many << 1 << 1 << QVariant(6.0) << QVariant(6.0);
    }

    void reading_faults() {
        QFETCH(parts, content);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QVariant, read);
        QFETCH(QVariant, streamed);
        const QString path = write(QStringLiteral("fault"), content);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.read(row, column), read);

        QXlsx::Document streaming(path);
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        QVariant seen;
        // Sheet 0 is the only sheet; the callback keeps the value seen at the row's cell and lets
        // every cell through.
        QVERIFY(streaming.read_sheet_sax(0, options, [&](const QXlsx::sax_cell& cell) {
            if (cell.row == row && cell.column == column) {
                seen = cell.value;
            }
            return true;
        }));
        // The type is checked on its own, because QVariant equality can match values of different
        // types, such as a date and a number.
        QCOMPARE(seen.typeId(), streamed.typeId());
        QCOMPARE(seen, streamed);
    }

    // Damaged and hostile packages: each is refused by the document and by the streaming reader, cleanly
    // and in a time only a hang comes near.
    void hostile_packages_data() {
        QTest::addColumn<QByteArray>("zip");
        // A shared strings part that breaks is read up to the fault: the stream gives the cell its index.
        QTest::addColumn<bool>("streams");
        // What the document says is wrong: the part and its fault.
        QTest::addColumn<QString>("reason");
        // Prefix of every refusal that names the worksheet part.
        const QString sheet = QString::fromLatin1(sheet_path) + ": ";

        const QByteArray cells = "<row r=\"1\"><c r=\"A1\"><v>1.5</v></c></row>";
        const parts good = minimal_parts(sheet_xml(cells));
        // Packs content with only the worksheet entry changed by change; the other entries stay as
        // raw_entries gives them.
        const auto bent = [&](const parts& content, const std::function<void(raw_entry&)>& change) {
            QList<raw_entry> entries = raw_entries(content);
            for (raw_entry& e : entries) {
                if (e.name == QString::fromLatin1(sheet_path)) {
                    change(e);
                }
            }
            return raw_zip(entries);
        };
        // zlib's CRC-32 of the sound worksheet, so that a row can pair it with altered data or
        // flip one of its bits.
        const quint32 true_crc = quint32(crc32(
            0, reinterpret_cast<const Bytef*>(good[sheet_path].constData()), uInt(good[sheet_path].size())));
        // A stored entry is not compressed, so changing 1.5 to 7.5 keeps the size and leaves only
        // the checksum to catch it.
        QTest::newRow("stored sheet with one byte changed") << bent(good, [&](raw_entry& e) {
            e.stored = true;
            e.crc = true_crc;
            e.head.replace("1.5", "7.5");
        }) << false << sheet + "the data does not match its checksum";
        // Flipping the low bit makes the CRC wrong for deflated data that is intact.
        QTest::newRow("deflated sheet whose CRC lies")
            << bent(good, [&](raw_entry& e) { e.crc = true_crc ^ 1; }) << false
            << sheet + "the data does not match its checksum";
        // 0x80000000 is 2 GiB, the first size past a signed 32-bit integer. This value and the 4
        // GiB one below are both refused as reaching past the file.
        QTest::newRow("compressed size of 2 GiB")
            << bent(good, [](raw_entry& e) { e.compressed_size = 0x80000000u; }) << false
            << sheet + "the entry's data lies outside the package";
        QTest::newRow("compressed size of 4 GiB")
            << bent(good, [](raw_entry& e) { e.compressed_size = 0xFFFFFFFFu; }) << false
            << sheet + "the entry's data lies outside the package";
        // The data inflates to 10 bytes more than the declared size.
        QTest::newRow("inflates beyond its declared size")
            << bent(good, [&](raw_entry& e) { e.size = quint32(good[sheet_path].size() - 10); }) << false
            << sheet + "the data is not as long as recorded";
        // 900u << 20 is 900 MiB, under the 1 GB part limit, so the declaration passes; the fault
        // comes when the data ends far short of it.
        QTest::newRow("a few bytes that declare 900 MB")
            << bent(good, [](raw_entry& e) { e.size = 900u << 20; }) << false
            << sheet + "the data is not as long as recorded";
        // (1u << 30) + 1 is one byte over the 1 GB limit and is refused from the declaration
        // alone.
        QTest::newRow("declares more than a part may hold")
            << bent(good, [](raw_entry& e) { e.size = (1u << 30) + 1; }) << false
            << sheet + "the part is larger than 1 GB";
        // run_length adds 64 MiB of filler to a part that declares 100 bytes.
        QTest::newRow("inflates to far more than it declares") << bent(good, [](raw_entry& e) {
            e.size = 100;
            e.run_length = 64 << 20;
        }) << false << sheet + "the data is not as long as recorded";
        // The same depth refusal comes whether the nesting sits in a value, in a formula or in a
        // shared string.
        QTest::newRow("60 000 nested elements in a value")
            << raw_zip(raw_entries(
                   minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\">" + nested("v", 60000) + "</c></row>"))))
            << false << sheet + "the XML is damaged: elements nested too deeply (byte 3135)";
        QTest::newRow("60 000 nested elements in a formula")
            << raw_zip(raw_entries(
                   minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\">" + nested("f", 60000) + "</c></row>"))))
            << false << sheet + "the XML is damaged: elements nested too deeply (byte 3135)";
        // Only this row streams: the broken shared strings part still lets the stream read the
        // sheet and give the cell its index, while the document refuses the whole load.
        QTest::newRow("60 000 nested elements in a shared string")
            << raw_zip(raw_entries(minimal_parts(
                   sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
                   "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si>" +
                       nested("t", 60000) + "</si></sst>")))
            << true << "xl/sharedStrings.xml: the XML is damaged: elements nested too deeply (byte 3069)";
        parts one_part = good;
        QByteArray many = "<sheets>";
        // 2000 sheets all point at rId1; the refusal names the first pair, S1 and S2.
        for (int i = 1; i <= 2000; ++i) {
            many += "<sheet name=\"S" + QByteArray::number(i) + "\" sheetId=\"" + QByteArray::number(i) +
                    "\" r:id=\"rId1\"/>";
        }
        one_part["xl/workbook.xml"].replace(
            "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>", many + "</sheets>");
        QTest::newRow("2000 sheets on one part")
            << raw_zip(raw_entries(one_part)) << false
            << "Sheets \"S1\" and \"S2\" share one part, xl/worksheets/sheet1.xml.";
        parts laughs = good;
        // Nested entities: a is ten letters, b is ten a and c is ten b, so the three references
        // expand to 3000 letters. Any DOCTYPE is refused, whatever it expands to; the declaration
        // before it is 21 bytes long, so byte 21 is where <!DOCTYPE starts.
        laughs[sheet_path] =
            "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
            "<row r=\"1\"><c r=\"A1\" "
            "t=\"inlineStr\"><is><t>&c;&c;&c;</t></is></c></row></sheetData></worksheet>";
        QTest::newRow("document type with entities")
            << raw_zip(raw_entries(laughs)) << false
            << sheet + "the XML is damaged: document type declarations are not accepted (byte 21)";
        parts latin = good;
        // An ISO-8859-1 declaration placed at the very start of the part is refused at byte 0.
        latin[sheet_path].prepend("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
        QTest::newRow("an encoding packages may not use")
            << raw_zip(raw_entries(latin)) << false
            << sheet + "the XML is damaged: unsupported encoding (byte 0)";
    }

    void hostile_packages() {
        QFETCH(QByteArray, zip);
        QFETCH(bool, streams);
        QFETCH(QString, reason);
        const QString path = dir_ + "/hostile.xlsx";
        QVERIFY(fzm::test::xlsx::write_bytes(path, zip));
        QElapsedTimer timer;
        // One timer spans both reads, so a hang in either one fails the final check.
        timer.start();
        {
            QXlsx::Document streaming(path);
            QXlsx::sax_options options;
            options.resolve_shared_strings = true;
            QStringList seen;
            QCOMPARE(streaming.read_sheet_sax(0, options,
                                              [&](const QXlsx::sax_cell& cell) {
                                                  seen << cell.value.toString();
                                                  return true;
                                              }),
                     streams);
            // For every row but the shared strings one, the reader returns false and the callback
            // is never called, so no cell reaches the caller before the refusal.
            QCOMPARE(seen, streams ? QStringList{QStringLiteral("0")} : QStringList());
        }
        QXlsx::Document doc(path);
        QVERIFY(!doc.isLoadPackage());
        QCOMPARE(doc.load_error(), reason);
        // A refused load leaves no sheet names behind.
        QVERIFY(doc.sheetNames().isEmpty());
        QVERIFY(timer.elapsed() < hang_limit_ms);
    }

    // A sheet of 128 MB, nearly all white space, from a file of a few hundred KB: honest, so it reads, and
    // the reading neither holds the part nor takes long.
    void honest_huge_white_space_sheet() {
        // An empty sheet whose worksheet entry is replaced below by a head, a run and a tail.
        parts content = minimal_parts({});
        QList<raw_entry> entries = raw_entries(content);
        for (raw_entry& e : entries) {
            if (e.name == QString::fromLatin1(sheet_path)) {
                e.head =
                    "<worksheet "
                    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                    "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
                // 128 MiB of filler between the first row and the second.
                e.run_length = qint64(128) << 20;
                e.tail = "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>";
            }
        }
        const QString path = dir_ + "/white.xlsx";
        const QByteArray zip = raw_zip(entries);
        // The filler deflates so well that the whole file stays under 1 MiB.
        QVERIFY(zip.size() < (1 << 20));
        QVERIFY(fzm::test::xlsx::write_bytes(path, zip));
        QElapsedTimer timer;
        timer.start();
        QXlsx::Document streaming(path);
        QStringList seen;
        // Default options, since the sheet has no shared strings.
        QVERIFY(streaming.read_sheet_sax(0, {}, [&](const QXlsx::sax_cell& cell) {
            seen << QStringLiteral("%1,%2=%3").arg(cell.row).arg(cell.column).arg(cell.value.toString());
            return true;
        }));
        // The rows on either side of the filler both come through, in order.
        QCOMPARE(seen, (QStringList{"1,1=1", "2,1=2"}));
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.read(2, 1), QVariant(2.0));
        QVERIFY(timer.elapsed() < hang_limit_ms);
    }

    // A large part is inflated ahead on a thread of its own. Read in uneven pieces, it gives the bytes,
    // the end and the fault that reading it on the spot gives, and a streamed sheet stopped early or
    // damaged ends cleanly.
    void large_part_read_ahead_data() {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<bool>("sound");

        raw_entry sheet;
        sheet.name = QString::fromLatin1(sheet_path);
        sheet.head =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        // A worksheet of 20 000 rows whose A cells hold 7 times the row number, then 3 MiB of
        // filler, then row 20001 holding 1.
        for (int r = 1; r <= 20000; ++r) {
            sheet.head += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                          "\"><v>" + QByteArray::number(r * 7) + "</v></c></row>";
        }
        sheet.run_length = qint64(3) << 20;
        sheet.tail = "<row r=\"20001\"><c r=\"A20001\"><v>1</v></c></row></sheetData></worksheet>";
        // The exact inflated length. The rows below set the declared size 100 bytes to either side
        // of it.
        const quint32 real_size = quint32(sheet.head.size() + sheet.run_length + sheet.tail.size());
        const auto with = [&](const std::function<void(raw_entry&)>& change) {
            QList<raw_entry> entries = raw_entries(minimal_parts({}));
            for (raw_entry& e : entries) {
                if (e.name == sheet.name) {
                    e = sheet;
                    change(e);
                }
            }
            return raw_zip(entries);
        };
        QTest::newRow("sound") << with([](raw_entry&) {}) << true;
        QTest::newRow("CRC lies") << with([](raw_entry& e) { e.crc = 0x12345678; }) << false;
        QTest::newRow("inflates beyond its declared size")
            << with([&](raw_entry& e) { e.size = real_size - 100; }) << false;
        QTest::newRow("shorter than its declared size")
            << with([&](raw_entry& e) { e.size = real_size + 100; }) << false;
        // Only 20000 compressed bytes are said to exist, so the data ends early.
        QTest::newRow("compressed data cut short")
            << with([](raw_entry& e) { e.compressed_size = 20000; }) << false;
    }

    void large_part_read_ahead() {
        QFETCH(QByteArray, zip);
        QFETCH(bool, sound);
        QBuffer device(&zip);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const QXlsx::detail::zip_reader package(&device);
        // The central directory is sound in every row, so each fault comes from reading the entry
        // itself.
        QVERIFY(package.is_valid());
        // What a whole read ends with: the bytes given, the last return of read (positive, 0 at
        // the end, -1 on a fault) and the stream's error text. last starts at 1 so that the loop
        // runs at least once.
        struct outcome {
            QByteArray bytes;
            qint64 last = 1;
            QString error;
        };
        const auto read_all = [](QXlsx::detail::entry_stream& stream) {
            outcome o;
            // Uneven pieces, so reads end inside the inflated slots as well as at their ends.
            const qint64 pieces[] = {1, 4093, 70000, 1 << 20, 333};
            for (int i = 0; o.last > 0; ++i) {
                const qint64 want = pieces[i % 5];
                const qsizetype at = o.bytes.size();
                // Each pass grows bytes by the piece wanted, reads into the new room, then shrinks
                // back to what was read; a return of -1 counts as nothing read.
                o.bytes.resize(at + want);
                o.last = stream.read(o.bytes.data() + at, want);
                o.bytes.resize(at + std::max<qint64>(o.last, 0));
            }
            o.error = stream.error();
            return o;
        };
        QString error;
        const std::unique_ptr<QXlsx::detail::entry_stream> here =
            package.open(QString::fromLatin1(sheet_path));
        // The data offset is checked before anything is read, so a lying compressed size is refused at
        // once by both.
        const std::unique_ptr<QXlsx::detail::entry_stream> ahead =
            package.open_read_ahead(QString::fromLatin1(sheet_path), &error, 0);
        // Either both ways of opening succeed or neither does.
        QCOMPARE(bool(ahead), bool(here));
        if (here) {
            const outcome expected = read_all(*here);
            const outcome got = read_all(*ahead);
            QCOMPARE(got.last, expected.last);
            // A sound part ends with 0 and a damaged one with -1, and both ways agree on the error
            // text.
            QCOMPARE(got.last, sound ? 0 : -1);
            QCOMPARE(got.error, expected.error);
            // Before a fault each gives some of the data, never other bytes; a sound part whole.
            if (sound) {
                QCOMPARE(got.bytes, expected.bytes);
            } else {
                // On a fault one may have got further than the other before stopping, so each must
                // be a prefix of the other.
                QVERIFY(got.bytes.startsWith(expected.bytes) || expected.bytes.startsWith(got.bytes));
            }
        }

        // Through the document: the whole sheet, a stop after a few cells with the rest still inflating,
        // and the same refusals.
        const QString path = dir_ + "/read_ahead.xlsx";
        QVERIFY(fzm::test::xlsx::write_bytes(path, zip));
        QElapsedTimer timer;
        timer.start();
        QXlsx::Document streaming(path);
        qint64 cells = 0;
        double sum = 0;
        // On a damaged part the stream must report failure; on the sound one every cell arrives.
        QCOMPARE(streaming.read_sheet_sax(0, {},
                                          [&](const QXlsx::sax_cell& cell) {
                                              ++cells;
                                              sum += cell.value.toDouble();
                                              return true;
                                          }),
                 sound);
        if (sound) {
            QCOMPARE(cells, 20001);
            // 20 000 rows holding 7 times their number sum to 7 × 20000 × 20001 / 2 = 1 400 070
            // 000, plus the 1 in row 20001.
            QCOMPARE(sum, 7.0 * 20000 * 20001 / 2 + 1);
            int seen = 0;
            // The callback returns false on the third cell. A stop the caller asks for still
            // counts as a successful read.
            QVERIFY(streaming.read_sheet_sax(0, {}, [&](const QXlsx::sax_cell&) { return ++seen < 3; }));
            QCOMPARE(seen, 3);
        }
        // A full load succeeds exactly when the part is sound.
        QCOMPARE(QXlsx::Document(path).isLoadPackage(), sound);
        QVERIFY(timer.elapsed() < hang_limit_ms);
    }

    // The declared extent is no size to allocate: a sheet that declares A1:XFD1048576 and holds two cells
    // costs two cells, read whole or streamed.
    void declared_extent_costs_nothing() {
        // The row declares spans over all 16384 columns and the sheet declares the full extent
        // A1:XFD1048576, yet only A1 and XFD1048576 hold values.
        const QString path = write(
            QStringLiteral("extent"),
            minimal_parts(sheet_xml("<row r=\"1\" spans=\"1:16384\"><c r=\"A1\"><v>1</v></c></row>"
                                    "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>")
                              .replace("<sheetData>", "<dimension ref=\"A1:XFD1048576\"/><sheetData>")));
        QElapsedTimer timer;
        timer.start();
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        // Two cells are held. The range dimension() reports happens to equal the declared one,
        // because those two cells lie at its corners.
        QCOMPARE(doc.currentWorksheet()->getFullCells(nullptr, nullptr).size(), size_t(2));
        QCOMPARE(doc.currentWorksheet()->dimension(), QXlsx::CellRange(1, 1, 1048576, 16384));
        int cells = 0;
        // The callback always returns true and counts each cell.
        QVERIFY(doc.read_sheet_sax(0, {}, [&](const QXlsx::sax_cell&) { return ++cells > 0; }));
        QCOMPARE(cells, 2);
        QVERIFY(timer.elapsed() < hang_limit_ms);
    }

    void texts_longer_than_a_cell_data() {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("refusal");  // empty: read, with a text of 32767 characters in A1

        // Puts text in A1 as an inline string, with a number in B1 after it.
        const auto inline_cell = [](const QByteArray& text) {
            return minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + text +
                                           "</t></is></c><c r=\"B1\"><v>2</v></c></row>"));
        };
        // Puts text in shared string 0, which A1 refers to.
        const auto shared_cell = [](const QByteArray& text) {
            return minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
                                 "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                 "<si><t>" +
                                     text + "</t></si></sst>");
        };
        // Refusals are matched by prefix; the rest of the message is not checked.
        const QString cell_refusal = QStringLiteral("Cell A1 of sheet \"Data\" holds more than the 32767");
        const QByteArray longest(32767, 'x');
        QTest::newRow("inline string of the longest text")
            << raw_zip(raw_entries(inline_cell(longest))) << QString();
        QTest::newRow("inline string one character longer")
            << raw_zip(raw_entries(inline_cell(longest + "x"))) << cell_refusal;
        // Two runs, 32767 characters and one more, are counted together, so the limit applies to
        // the joined text.
        QTest::newRow("inline string of runs one character too long")
            << raw_zip(raw_entries(
                   minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>" + longest +
                                           "</t></r><r><t>y</t>"
                                           "</r></is></c></row>"))))
            << cell_refusal;
        QTest::newRow("shared string of the longest text")
            << raw_zip(raw_entries(shared_cell(longest))) << QString();
        QTest::newRow("shared string one character longer")
            << raw_zip(raw_entries(shared_cell(longest + "x")))
            << QStringLiteral("Shared string 0 holds more than the 32767");
        // A str formula result is held to the same limit.
        QTest::newRow("formula result one character too long")
            << raw_zip(raw_entries(minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"str\"><f>A2</f><v>" +
                                                           longest + "x</v></c></row>"))))
            << cell_refusal;
        // Each _x0001_ is seven bytes of XML but one character, so 32767 of them, 229 369 bytes,
        // stay within the limit: characters are counted after unescaping.
        const QByteArray escaped = QByteArray("_x0001_").repeated(32767);
        QTest::newRow("the longest text all in escapes")
            << raw_zip(raw_entries(inline_cell(escaped))) << QString();
        QTest::newRow("escapes for one character more")
            << raw_zip(raw_entries(inline_cell(escaped + "_x0001_"))) << cell_refusal;
        // Forty million characters from a file of a few dozen KB, in a part that breaks off inside them:
        // the text is refused as it is read, long before the break.
        const auto huge = [](const QString& part, const QByteArray& head, const QByteArray& tail,
                             const parts& content) {
            QList<raw_entry> entries = raw_entries(content);
            for (raw_entry& e : entries) {
                if (e.name == part) {
                    e.head = head;
                    // Forty million x bytes with an empty tail, so the part ends inside the open
                    // text.
                    e.run_length = 40000000;
                    e.run_byte = 'x';
                    e.tail = tail;
                }
            }
            return raw_zip(entries);
        };
        const QByteArray sheet_head =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>";
        QTest::newRow("forty million characters in a cell")
            << huge(QString::fromLatin1(sheet_path), sheet_head, {}, minimal_parts({})) << cell_refusal;
        // The same run inside a v element of a cell without a type.
        QTest::newRow("forty million characters in a value")
            << huge(QString::fromLatin1(sheet_path),
                    QByteArray(sheet_head).replace(" t=\"inlineStr\"><is><t>", "><v>"), {}, minimal_parts({}))
            << cell_refusal;
        // shared_cell("x") supplies the shared strings entry and its relationship, and the run
        // then replaces that entry's content.
        QTest::newRow("forty million characters in a shared string")
            << huge(QStringLiteral("xl/sharedStrings.xml"),
                    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>", {},
                    shared_cell("x"))
            << QStringLiteral("Shared string 0 holds more than the 32767");
    }

    // A cell holds at most 32767 characters, as our writer keeps to: the document and the streaming
    // reader refuse a longer text as they read it, before it is built, and take the longest one.
    void texts_longer_than_a_cell() {
        QFETCH(QByteArray, zip);
        QFETCH(QString, refusal);
        const QString path = dir_ + "/long_text.xlsx";
        QVERIFY(fzm::test::xlsx::write_bytes(path, zip));
        QXlsx::Document streaming(path);
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        // Stays -1 unless column A reaches the callback, which it must not do on a refusal.
        qsizetype streamed = -1;
        const bool read = streaming.read_sheet_sax(0, options, [&](const QXlsx::sax_cell& cell) {
            if (cell.column == 1) {
                streamed = cell.value.toString().size();
            }
            return true;
        });
        QCOMPARE(read, refusal.isEmpty());
        QXlsx::Document doc(path);
        QCOMPARE(doc.isLoadPackage(), refusal.isEmpty());
        if (refusal.isEmpty()) {
            // An accepted text comes back at full length from both readers.
            QCOMPARE(doc.read(1, 1).toString().size(), 32767);
            QCOMPARE(streamed, 32767);
            QVERIFY(doc.load_error().isEmpty());
        } else {
            QVERIFY2(doc.load_error().startsWith(refusal), qPrintable(doc.load_error()));
            QCOMPARE(streamed, -1);
        }
    }

    // A package read whole, entry by entry, for a caller that edits its parts: each part and all of them
    // are held to the limits as they declare themselves, before they are inflated, and every fault names
    // its entry in the words a document's load gives.
    void package_entries_data() {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QStringList>("kept");  // entries handed on before the fault, or all of them
        QTest::addColumn<QString>("entry");     // the entry at fault; empty: the package as a whole
        QTest::addColumn<QString>("reason");    // empty: read

        // One MiB. package_entries sets the limits at 2 MiB per part, 4 MiB in all and 100
        // entries.
        constexpr qint64 mb = qint64(1) << 20;
        // An entry whose content is size filler bytes.
        const auto entry = [](const QString& name, qint64 size) {
            raw_entry e;
            e.name = name;
            e.run_length = size;
            return e;
        };
        // Entries are handed on in the order they lie in the package, so b comes before a.
        QTest::newRow("within the limits") << raw_zip({entry("b.xml", mb), entry("a.xml", mb)})
                                           << QStringList{"b.xml", "a.xml"} << QString() << QString();
        // 2 MiB plus one byte is one over the part limit. The fault is known from the declared
        // size, so nothing is handed on.
        QTest::newRow("a part one byte over its limit")
            << raw_zip({entry("a.xml", 2 * mb + 1)}) << QStringList() << "a.xml"
            << "the part is larger than 2 MB";
        // a and b together are exactly 4 MiB and are handed on; c's single byte takes the total
        // one past the limit.
        QTest::newRow("the package one byte over its limit")
            << raw_zip({entry("a.xml", 2 * mb), entry("b.xml", 2 * mb), entry("c.xml", 1)})
            << QStringList{"a.xml", "b.xml"} << "c.xml"
            << "the package is larger than 4 MB";
        // The entry inflates to 300 MiB but declares 1000 bytes, well within both limits. a.xml
        // before it is handed on, and the bomb is refused because its data does not match the
        // declared length.
        raw_entry bomb = entry("xl/worksheets/sheet1.xml", 300 * mb);
        bomb.size = 1000;
        QTest::newRow("a bomb that lies about its size")
            << raw_zip({entry("a.xml", 10), bomb}) << QStringList{"a.xml"} << "xl/worksheets/sheet1.xml"
            << "the data is not as long as recorded";
        raw_entry far = entry("a.xml", 100);
        far.compressed_size = 0x80000000u;
        QTest::newRow("compressed size of 2 GiB") << raw_zip({far}) << QStringList() << "a.xml"
                                                  << "the entry's data lies outside the package";
        raw_entry damaged = entry("a.xml", 100);
        damaged.crc = 1;
        QTest::newRow("checksum that lies") << raw_zip({damaged}) << QStringList() << "a.xml"
                                            << "the data does not match its checksum";
        // A symbolic link whose content is a path leading out of the folder. It is refused before
        // any entry is handed on, even a.xml, which comes before it.
        raw_entry link = entry("xl/link.xml", 0);
        link.head = "../../etc/passwd";
        link.symlink = true;
        QTest::newRow("symbolic link") << raw_zip({entry("a.xml", 1), link}) << QStringList() << "xl/link.xml"
                                       << "the entry is a symbolic link";
        // Dropping the last byte damages the end record, so the whole package is refused and no
        // entry is named.
        const QByteArray whole = raw_zip({entry("a.xml", 100)});
        QTest::newRow("cut short") << whole.left(whole.size() - 1) << QStringList() << QString()
                                   << "The file is not a readable ZIP package.";
        // A folder entry alone leaves no file to read.
        QTest::newRow("only folders")
            << raw_zip({entry("xl/", 0)}) << QStringList() << QString() << "The ZIP package holds no file.";
        // Counted before any is read: empty entries cost nothing under the size limits.
        QList<raw_entry> entries;
        QStringList names;
        // 100 one-byte stored entries fill the entry limit exactly.
        for (int n = 0; n < 100; ++n) {
            names << QStringLiteral("e%1.xml").arg(n);
            entries << entry(names.last(), 1);
            entries.last().stored = true;
        }
        QTest::newRow("as many entries as the limit") << raw_zip(entries) << names << QString() << QString();
        // A 101st entry is refused before any entry is handed on.
        QTest::newRow("one entry more") << raw_zip(entries << entry("a.xml", 1)) << QStringList() << QString()
                                        << "The package holds 101 entries, more than the 100 that are read.";
    }

    void package_entries() {
        QFETCH(QByteArray, zip);
        QFETCH(QStringList, kept);
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        QBuffer device(&zip);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // Small limits, so that fixtures of a few MiB can reach them.
        QXlsx::package_limits limits;
        limits.max_part_bytes = qint64(2) << 20;
        limits.max_package_bytes = qint64(4) << 20;
        limits.max_entries = 100;
        QStringList seen;
        QXlsx::package_fault fault;
        const bool read = QXlsx::read_package_entries(
            &device, limits,
            [&](const QString& name, const QByteArray& bytes) {
                seen << name;
                // Every entry these rows hand on holds at least one byte.
                QVERIFY(!bytes.isEmpty());
            },
            &fault);
        QCOMPARE(read, reason.isEmpty());
        QCOMPARE(seen, kept);
        // fault.entry stays empty when the package as a whole is at fault.
        QCOMPARE(fault.entry, entry);
        QCOMPARE(fault.reason, reason);
    }

    // Parts written by the package writer come back byte for byte; a part deflating does not shrink is
    // stored as it is.
    void package_entries_round_trip() {
        // Pseudo-random bytes from a fixed-seed multiply-and-add sequence, taking the top byte of
        // the state at each step; data like this does not shrink under deflate.
        QByteArray noise(100000, Qt::Uninitialized);
        quint32 state = 12345;
        for (char& c : noise) {
            state = state * 1103515245u + 12345u;
            c = char(state >> 24);
        }
        const QMap<QString, QByteArray> parts{
            {"[Content_Types].xml", "<Types>" + QByteArray("<Default/>").repeated(20) + "</Types>"},
            {"xl/media/image1.png", noise},
            {"xl/empty.bin", QByteArray()},
            {"xl/worksheets/sheet1.xml", QByteArray(100000, 'a')}};
        QByteArray zip;
        {
            QBuffer out(&zip);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QVERIFY(QXlsx::write_package_entries(&out, parts));
        }
        // The noise is stored and the repetitive parts deflate to little, so the package is barely
        // larger than the noise alone.
        QVERIFY(zip.size() < noise.size() + 2000);
        QBuffer in(&zip);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QXlsx::detail::zip_reader reader(&in);
        QVERIFY(reader.is_valid());
        QMap<QString, int> methods;
        for (const QXlsx::detail::zip_entry& e : reader.entries()) {
            methods.insert(e.name, e.method);
        }
        // Method 8 is deflate and 0 is stored: the noise and the empty part are stored, and the
        // repetitive parts are deflated.
        QCOMPARE(methods, (QMap<QString, int>{{"[Content_Types].xml", 8},
                                              {"xl/media/image1.png", 0},
                                              {"xl/empty.bin", 0},
                                              {"xl/worksheets/sheet1.xml", 8}}));
        QMap<QString, QByteArray> back;
        QXlsx::package_fault fault;
        // Default limits; all four parts come back equal to what was written, the empty one
        // included.
        QVERIFY(QXlsx::read_package_entries(
            &in, {}, [&](const QString& name, const QByteArray& bytes) { back.insert(name, bytes); },
            &fault));
        QCOMPARE(back, parts);
    }

    void shared_strings_past_the_bound_data() {
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<bool>("loads");
        // 1 << 22 is 4194304 items, the bound the refusal message gives.
        QTest::newRow("as many as a package may hold") << qsizetype(1 << 22) << true;
        QTest::newRow("one more") << qsizetype((1 << 22) + 1) << false;
    }

    // A package of a few hundred kilobytes whose shared strings unpack to millions of empty items is refused
    // at the item past the bound, not held whole.
    void shared_strings_past_the_bound() {
        QFETCH(qsizetype, count);
        QFETCH(bool, loads);
        QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        // Each <si/> is five bytes, plus the opening tag and the six bytes of </sst>.
        strings.reserve(strings.size() + count * 5 + 6);
        for (qsizetype i = 0; i < count; ++i) {
            strings += "<si/>";
        }
        strings += "</sst>";
        const QString path = dir_ + "/many_strings.xlsx";
        QVERIFY(fzm::test::xlsx::write_package(
            path, minimal_parts(sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"), strings)));
        // About 20 MiB of repeated <si/> compresses to under 1 MiB.
        QVERIFY(QFileInfo(path).size() < 1 << 20);

        QXlsx::Document streaming(path);
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        QCOMPARE(streaming.read_sheet_sax(0, options, [](const QXlsx::sax_cell&) { return true; }), loads);
        QXlsx::Document doc(path);
        QCOMPARE(doc.isLoadPackage(), loads);
        if (loads) {
            // A1 refers to item 0, an empty si element, which reads as an empty string.
            QCOMPARE(doc.read(1, 1).toString(), QString());
        } else {
            QCOMPARE(
                doc.load_error(),
                QStringLiteral("The workbook holds more than 4194304 shared strings or more than 268435456 "
                               "characters in them, more than a read takes."));
        }
    }

    void sheet_size_limit_data() {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("refusal");  // empty: the sheet loads
        QTest::addColumn<QString>("asked");    // the last rows and columns the limit was asked about

        // Rows first to last, each with columns cells without references, holding 0 to columns -
        // 1.
        const auto rows_of = [](int first, int last, int columns) {
            QByteArray data;
            for (int r = first; r <= last; ++r) {
                data += "<row r=\"" + QByteArray::number(r) + "\">";
                for (int c = 0; c < columns; ++c) {
                    data += "<c><v>" + QByteArray::number(c) + "</v></c>";
                }
                data += "</row>";
            }
            return data;
        };
        // The callback in sheet_size_limit gets the rows below the first and the widest row's
        // columns; at row 402 that is 401 × 250 = 100 250, over 100 000.
        const QString refused = QStringLiteral("too large");
        // The limit refuses more than 100 000 values below the first row: with 250 columns, row 402
        // crosses it; the part breaks off after row 500, which is never reached.
        QTest::newRow("refused as the rows come in")
            << sheet_xml(rows_of(1, 500, 250)).replace("</sheetData></worksheet>", "<row") << refused
            << "401,250";
        // Rows 1 to 401 reach at most 400 × 250 = 100 000, which is not more than the bound, so
        // the sheet loads.
        QTest::newRow("at the limit") << sheet_xml(rows_of(1, 401, 250)) << QString() << "400,250";
        // A declared extent of A1 does not excuse the 500 rows: the limit counts rows as they
        // arrive, not the extent declared.
        QTest::newRow("an extent declared small is no count")
            << sheet_xml(rows_of(1, 500, 250)).replace("<sheetData>", "<dimension ref=\"A1\"/><sheetData>")
            << refused << "401,250";
        // Row 1 has 250 values, 500 rows without numbers hold only styles, and row 502 holds one
        // value. The last call gets 1 row and 250 columns, so neither the style-only rows nor the
        // full declared extent add to the count.
        QTest::newRow("an extent declared huge and rows of styles only are no count either")
            << sheet_xml(rows_of(1, 1, 250) + QByteArray("<row><c s=\"1\"/></row>").repeated(500) +
                         rows_of(502, 502, 1))
                   .replace("<sheetData>", "<dimension ref=\"A1:XFD1048576\"/><sheetData>")
            << QString() << "1,250";
    }

    // A caller's limit is asked as each row holding values comes in, so a sheet too large for it is
    // refused by what it holds, counted before it is held whole, whatever extent it declares.
    void sheet_size_limit() {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, refusal);
        QFETCH(QString, asked);
        const QString path = write(QStringLiteral("size_limit"), minimal_parts(sheet));
        QXlsx::Document doc(path);
        QString last;
        QXlsx::load_limits limits;
        // Gets the sheet name, the rows counted so far and the columns. A non-empty return refuses
        // the load and becomes load_error; last keeps the arguments of the latest call.
        limits.sheet_size = [&last](const QString& sheet_name, qint64 rows, int columns) {
            last = QStringLiteral("%1,%2").arg(rows).arg(columns);
            return sheet_name == QLatin1String("Data") && rows * columns > 100000
                       ? QStringLiteral("too large")
                       : QString();
        };
        doc.set_load_limits(limits);
        QCOMPARE(doc.isLoadPackage(), refusal.isEmpty());
        QCOMPARE(doc.load_error(), refusal);
        QCOMPARE(last, asked);
    }

    void package_cells_limit_data() {
        QTest::addColumn<QList<QByteArray>>("sheets");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("loads");

        // Four values per sheet, three numbers and an inline string, in two rows without numbers;
        // three such sheets hold 12.
        const QByteArray four = sheet_xml(
            "<row><c><v>1</v></c><c><v>2</v></c></row>"
            "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>4</v></c></row>");
        const QList<QByteArray> three{four, four, four};
        QTest::newRow("at the limit over three sheets") << three << qint64(12) << true;
        // A limit of 11 is crossed by the fourth value of the last sheet.
        QTest::newRow("one past it in the last sheet") << three << qint64(11) << false;
        // A limit of 0 sets no bound.
        QTest::newRow("no limit") << three << qint64(0) << true;
        // Two formula cells without values count as cells, while the 100 style-only rows add
        // nothing.
        const QByteArray formulas = sheet_xml("<row><c><f>1+1</f></c><c><f>2+2</f></c></row>" +
                                              QByteArray("<row><c s=\"1\"/></row>").repeated(100));
        QTest::newRow("formulas count, styles only do not")
            << QList<QByteArray>{formulas} << qint64(2) << true;
        QTest::newRow("a formula past it") << QList<QByteArray>{formulas} << qint64(1) << false;
    }

    // Many sheets, each within what a caller takes, still make a package refused once all of them together
    // hold more cells than the caller's bound, at the first cell too many.
    void package_cells_limit() {
        QFETCH(QList<QByteArray>, sheets);
        QFETCH(qint64, limit);
        QFETCH(bool, loads);
        const QString path = write(QStringLiteral("package_cells"), fzm::test::xlsx::sheets_parts(sheets));
        QXlsx::Document doc(path);
        QXlsx::load_limits limits;
        limits.package_cells = limit;
        doc.set_load_limits(limits);
        QCOMPARE(doc.isLoadPackage(), loads);
        QCOMPARE(doc.load_error(),
                 loads ? QString()
                       : QStringLiteral("The workbook holds more than %1 cells with values in all its sheets "
                                        "together, more than a read takes.")
                             .arg(limit));
        if (loads) {
            // Every sheet of a package that loads is kept.
            QCOMPARE(doc.sheetNames().size(), sheets.size());
        }
    }
};

FZM_TEST_MAIN_CORE(tst_xlsx_package)
#include "tst_xlsx_package.moc"
