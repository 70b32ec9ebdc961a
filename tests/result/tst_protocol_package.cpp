/*
 * Exercises the package layer under result::protocol through Qt Test. It covers parsing and
 * printing cell addresses, placing rows and cells in a worksheet tree, coding values into cells,
 * and printing and parsing XML parts within their limits. It also covers resolving sheet part
 * paths, reading and writing zip packages, adding a hidden sheet, and comparing and cleaning file
 * names. Small helpers build a worksheet part from a sheetData body and list its rows and cells in
 * document order, so most slots compare an expected order or text against what the protocol
 * functions left in a QDomDocument. Data slots feed table rows to the slot of the same name
 * without _data, and the file slots work in scratch directories.
 */
#include "result/protocol.h"

#include <QDomDocument>
#include <QFile>
#include <QJsonArray>

#include <limits>

#include "tests/result/protocol_fixture.h"
#include "tests/support/test_main.h"

namespace protocol = result::protocol;

namespace {

// The SpreadsheetML main namespace; worksheet() declares it on the root, and
// sheet_writer_places_new_rows expects it back unchanged in the printed part.
const QString main_ns = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

// A worksheet part of the given body inside sheetData, and optional trailing elements.
QDomDocument worksheet(const QString& rows, const QString& after = QString(),
                       const QString& prefix = QString()) {
    // With a prefix such as x, every element name becomes x:worksheet, x:row and so on, and the
    // namespace is bound to that prefix (xmlns:x) instead of being the default, so prefixed sheets
    // are tested with the same body text.
    const QString p = prefix.isEmpty() ? QString() : prefix + ":";
    const QString ns = prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix;
    QDomDocument doc;
    // The dimension always starts as A1; after is placed between sheetData and the closing root
    // tag, which is where the merge tests put mergeCells.
    const QString text = QStringLiteral(
                             "<%1worksheet %2=\"%3\"><%1dimension ref=\"A1\"/><%1sheetData>%4</%1sheetData>%5"
                             "</%1worksheet>")
                             .arg(p, ns, main_ns, rows, after);
    protocol::parse_xml(text.toUtf8(), doc);
    return doc;
}

// Prints the tree with protocol::serialize, the form a part is stored in, so tests can search or
// compare the exact output text.
QString body(const QDomDocument& doc) {
    return QString::fromUtf8(protocol::serialize(doc));
}

// Matches on the qualified tag name c, so cells of a prefixed sheet (x:c) are not found. When no
// cell has the reference a null element comes back, whose attribute() gives an empty string and
// hasAttribute() false.
QDomElement cell_at(const QDomDocument& doc, const QString& reference) {
    const QDomNodeList cells = doc.elementsByTagName(QStringLiteral("c"));
    for (int i = 0; i < cells.size(); ++i) {
        if (cells.at(i).toElement().attribute(QStringLiteral("r")) == reference) {
            return cells.at(i).toElement();
        }
    }
    return {};
}

// Lists each c element's r attribute in document order, which is the order cells are stored in;
// like cell_at it sees only unprefixed sheets.
QStringList cell_order(const QDomDocument& doc) {
    QStringList out;
    const QDomNodeList cells = doc.elementsByTagName(QStringLiteral("c"));
    for (int i = 0; i < cells.size(); ++i) {
        out << cells.at(i).toElement().attribute(QStringLiteral("r"));
    }
    return out;
}

// Same as cell_order for row elements, giving each row's r in document order.
QStringList row_order(const QDomDocument& doc) {
    QStringList out;
    const QDomNodeList rows = doc.elementsByTagName(QStringLiteral("row"));
    for (int i = 0; i < rows.size(); ++i) {
        out << rows.at(i).toElement().attribute(QStringLiteral("r"));
    }
    return out;
}

}  // namespace

// The package layer of the protocol writers: addresses, XML parts, cell writes, hidden sheets and packages.
class tst_protocol_package : public QObject {
    Q_OBJECT

private slots:
    // A refused address comes back as column 0 and row 0. Columns count in base 26 with A as 1: AA
    // is 1*26+1 = 27, and XFD is 24*676+6*26+4 = 16384, the last column, while 1048576 is the last
    // row. Dollar signs, lower case and surrounding blanks are accepted.
    void parse_cell_address_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::newRow("absolute") << "$B$7" << 2 << 7;
        QTest::newRow("small letters") << "b7" << 2 << 7;
        QTest::newRow("blanks around") << "  B7 " << 2 << 7;
        QTest::newRow("mixed") << "AA$10" << 27 << 10;
        QTest::newRow("last cell") << "XFD1048576" << 16384 << 1048576;
        // Each row from here on is refused: a row number with a leading zero, row 0, more than
        // three letters, a column or row one past the sheet's limits, empty text, and a Cyrillic
        // letter that looks like the Latin A.
        QTest::newRow("leading zero") << "B07" << 0 << 0;
        QTest::newRow("row zero") << "B0" << 0 << 0;
        QTest::newRow("four letters") << "ABCD1" << 0 << 0;
        QTest::newRow("column past XFD") << "XFE1" << 0 << 0;
        QTest::newRow("row past the sheet") << "A1048577" << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("cyrillic letter") << QStringLiteral("А1") << 0 << 0;
    }
    // Both fields are compared even for refused text, so a partial result such as a column without
    // a row also fails.
    void parse_cell_address() {
        QFETCH(QString, text);
        QFETCH(int, column);
        QFETCH(int, row);
        const protocol::cell_address address = protocol::parse_cell_address(text);
        QCOMPARE(address.column, column);
        QCOMPARE(address.row, row);
    }

    // The reverse of parse_cell_address: numbers in, letters then digits out, with no dollar
    // signs. Column 26 is Z and 27 rolls over to AA; column 0 gives no letters, so only the row
    // digits are left.
    void cell_reference_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("reference");
        QTest::newRow("B7") << 7 << 2 << "B7";
        QTest::newRow("last") << 1048576 << 16384 << "XFD1048576";
        QTest::newRow("Z") << 10 << 26 << "Z10";
        QTest::newRow("AA") << 10 << 27 << "AA10";
        QTest::newRow("AB") << 1 << 28 << "AB1";
        QTest::newRow("no column") << 5 << 0 << "5";
    }
    void cell_reference() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, reference);
        QCOMPARE(protocol::cell_reference(row, column), reference);
    }

    // Rows and cells go where SpreadsheetML orders them; a row's span hint goes with its first write.
    void write_cell_places_rows_and_cells() {
        // One error string serves every write here; each of these writes is expected to succeed.
        QString error;
        QDomDocument empty = worksheet({});
        QVERIFY(protocol::write_cell(empty, 2, 2, 1.0, error));
        QCOMPARE(row_order(empty), QStringList{"2"});
        QCOMPARE(cell_order(empty), QStringList{"B2"});

        // Columns are written in the order 1, 3, 2 but must end up ascending inside the row, as
        // SpreadsheetML requires; the value written is the column number itself.
        QDomDocument ordered = worksheet({});
        for (const int column : {1, 3, 2}) {
            QVERIFY(protocol::write_cell(ordered, 2, column, column, error));
        }
        QCOMPARE(cell_order(ordered), (QStringList{"A2", "B2", "C2"}));

        // Row 5 falls between template rows 3 and 7 and must be inserted between them, not
        // appended. Writing B3 into template row 3 must then drop its spans=1:4 hint.
        QDomDocument between = worksheet(R"(<row r="3" spans="1:4"><c r="A3"/></row><row r="7"/>)");
        QVERIFY(protocol::write_cell(between, 5, 1, 1.0, error));
        QCOMPARE(row_order(between), (QStringList{"3", "5", "7"}));
        QVERIFY(protocol::write_cell(between, 3, 2, 1.0, error));
        QVERIFY(!between.elementsByTagName("row").at(0).toElement().hasAttribute("spans"));

        // A table written down the sheet above rows the template keeps below it; a style lands on the cell
        // just written, an existing row is reused.
        QDomDocument above = worksheet(R"(<row r="2"><c r="A2"/></row><row r="9"/><row r="10"/>)");
        // set_cell takes the sheetData element from the caller, unlike write_cell, which takes
        // only the document. Each write stores the row number with style 3.
        const QDomElement sheet_data = above.elementsByTagName("sheetData").at(0).toElement();
        for (const int row : {4, 5, 2}) {
            QVERIFY(protocol::set_cell(above, sheet_data, error, row, 1, row, QStringLiteral("3")));
        }
        // Rows 4 and 5 land before template rows 9 and 10, not after them, and the write to row 2
        // reuses the template's A2 cell, so three cells remain, each styled 3.
        QCOMPARE(row_order(above), (QStringList{"2", "4", "5", "9", "10"}));
        QCOMPARE(cell_order(above), (QStringList{"A2", "A4", "A5"}));
        const QDomNodeList styled = above.elementsByTagName("c");
        for (int i = 0; i < styled.size(); ++i) {
            QCOMPARE(styled.at(i).toElement().attribute("s"), QStringLiteral("3"));
        }

        // Elements made for a prefixed sheet carry its prefix.
        QDomDocument prefixed = worksheet(R"(<x:row r="1"><x:c r="A1"/></x:row>)", {}, "x");
        // B1 holds text, so it needs is and t children; those, and row 4 made for the number, must
        // carry the x prefix.
        QVERIFY(protocol::write_cell(prefixed, 1, 2, QStringLiteral("t"), error));
        QVERIFY(protocol::write_cell(prefixed, 4, 1, 2.0, error));
        const QDomNodeList made = prefixed.elementsByTagName("x:c");
        // The template's A1, the new B1 and the new A4.
        QCOMPARE(made.size(), 3);
        const QDomElement b1 = made.at(1).toElement();
        QCOMPARE(b1.attribute("r"), QStringLiteral("B1"));
        QCOMPARE(b1.firstChildElement().tagName(), QStringLiteral("x:is"));
        QCOMPARE(b1.firstChildElement().firstChildElement().tagName(), QStringLiteral("x:t"));
        QCOMPARE(prefixed.elementsByTagName("x:row").size(), 2);
        // No unprefixed row or cell may appear anywhere in the printed part.
        QVERIFY(!body(prefixed).contains("<row") && !body(prefixed).contains("<c "));
    }

    // Each row gives a template sheetData body, elements after it, the cell to write and the
    // value. It then gives either the expected t attribute with its stored text or number, or an
    // error message in the type column.
    void write_cell_values_data() {
        QTest::addColumn<QString>("rows");  // the template's sheetData
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");  // the cell's t, or the error text
        QTest::addColumn<QString>("content");

        // B2 carries style 4, so each success can check that the style survives the write.
        const QString styled = R"(<row r="2"><c r="B2" s="4"/></row>)";
        QTest::newRow("text") << styled << ""
                              << "B2" << QVariant(QStringLiteral("  два  ")) << "inlineStr"
                              << "  два  ";
        QTest::newRow("blanks alone") << styled << ""
                                      << "B2" << QVariant(QStringLiteral("   ")) << "inlineStr"
                                      << "   ";
        QTest::newRow("tab and line breaks") << styled << ""
                                             << "B2" << QVariant(QStringLiteral("a\tb\nc\rd")) << "inlineStr"
                                             << "a\tb\nc\rd";
        // 32767 characters is the most a cell may hold; one more fails with an error naming the
        // cell instead of writing any text.
        QTest::newRow("longest text")
            << styled << ""
            << "B2" << QVariant(QString(32767, 'x')) << "inlineStr" << QString(32767, 'x');
        QTest::newRow("text too long")
            << styled << ""
            << "B2" << QVariant(QString(32768, 'x')) << "Text exceeds the Excel cell limit: B2"
            << "";
        // What XML cannot carry is written as the spreadsheet's character code, so no text stops an export.
        QTest::newRow("control character") << styled << ""
                                           << "B2" << QVariant(QStringLiteral("a\u0002b")) << "inlineStr"
                                           << "a_x0002_b";
        // A real control character becomes _x0001_, while the literal _x0001_ beside it has its
        // leading underscore coded as _x005F_, so a reader decodes the two differently.
        QTest::newRow("control character beside a literal code")
            << styled << ""
            << "B2" << QVariant(QStringLiteral("\u0001_x0001_")) << "inlineStr"
            << "_x0001__x005F_x0001_";
        // 0xFFFE and lone surrogate halves are not XML characters either, so they are coded the
        // same way; in the half-pair case the x after it is kept as is.
        QTest::newRow("non-character") << styled << ""
                                       << "B2" << QVariant(QString(QChar(0xFFFE))) << "inlineStr"
                                       << "_xFFFE_";
        QTest::newRow("half a surrogate pair")
            << styled << ""
            << "B2" << QVariant(QString(QChar(0xD83D)) + QStringLiteral("x")) << "inlineStr"
            << "_xD83D_x";
        QTest::newRow("lone low surrogate") << styled << ""
                                            << "B2" << QVariant(QString(QChar(0xDE00))) << "inlineStr"
                                            << "_xDE00_";
        // A whole surrogate pair is a valid character and is stored as is. In the next row only
        // well-formed codes with four hex digits are escaped: the lower-case _x00e9_ is escaped,
        // while _x12G4_ is left alone because G is not a hex digit.
        QTest::newRow("whole surrogate pair") << styled << ""
                                              << "B2" << QVariant(QStringLiteral("😀")) << "inlineStr"
                                              << "😀";
        // Spreadsheet programs read _xHHHH_ as the character it codes: a literal one is coded itself.
        QTest::newRow("literal character code")
            << styled << ""
            << "B2" << QVariant(QStringLiteral("_x0041_ и _x00e9__x12G4_")) << "inlineStr"
            << "_x005F_x0041_ и _x005F_x00e9__x12G4_";
        // Booleans are stored with t=b as 1 or 0.
        QTest::newRow("true") << styled << ""
                              << "B2" << QVariant(true) << "b"
                              << "1";
        QTest::newRow("false") << styled << ""
                               << "B2" << QVariant(false) << "b"
                               << "0";
        // Doubles print with 17 significant digits, enough to read back as the same double, so 0.1
        // shows its binary rounding.
        QTest::newRow("0.1") << styled << ""
                             << "B2" << QVariant(0.1) << "n"
                             << "0.10000000000000001";
        // A 64-bit integer prints without a decimal part.
        QTest::newRow("integer") << styled << ""
                                 << "B2" << QVariant(qlonglong(42)) << "n"
                                 << "42";
        // Text that looks like a number keeps t=inlineStr; the variant's type decides, not its
        // content.
        QTest::newRow("numeric text stays text") << styled << ""
                                                 << "B2" << QVariant(QStringLiteral("7")) << "inlineStr"
                                                 << "7";
        // NaN, infinity and a list all fail with the same message naming the cell.
        QTest::newRow("NaN") << styled << ""
                             << "B2" << QVariant(std::numeric_limits<double>::quiet_NaN())
                             << "Invalid number in cell B2"
                             << "";
        QTest::newRow("infinity") << styled << ""
                                  << "B2" << QVariant(std::numeric_limits<double>::infinity())
                                  << "Invalid number in cell B2"
                                  << "";
        QTest::newRow("array") << styled << ""
                               << "B2" << QVariant(QVariantList{1, 2}) << "Invalid number in cell B2"
                               << "";
        // A null value empties the cell: its t and v go, while r and s stay, which the
        // two-attribute check in write_cell_values tests.
        QTest::newRow("null empties") << R"(<row r="2"><c r="B2" s="4" t="n"><v>5</v></c></row>)"
                                      << ""
                                      << "B2" << QVariant::fromValue(nullptr) << ""
                                      << "";
        // A shared-string cell (t=s, index 3) is rewritten in place as a number; its old v must
        // not survive.
        QTest::newRow("shared string replaced") << R"(<row r="2"><c r="B2" s="4" t="s"><v>3</v></c></row>)"
                                                << ""
                                                << "B2" << QVariant(2.5) << "n"
                                                << "2.5";
        // A template cell holding a formula is refused whatever is written, even a null value that
        // would otherwise just empty it.
        QTest::newRow("formula") << R"(<row r="2"><c r="B2"><f>1+1</f><v>2</v></c></row>)"
                                 << ""
                                 << "B2" << QVariant(1.0) << "Export cell contains a template formula: B2"
                                 << "";
        QTest::newRow("formula, null value")
            << R"(<row r="2"><c r="B2"><f>1+1</f></c></row>)"
            << ""
            << "B2" << QVariant() << "Export cell contains a template formula: B2"
            << "";
        // B2:D4 covers columns B to D of rows 2 to 4; F6 merges a single cell with itself.
        const QString merged =
            R"(<mergeCells count="2"><mergeCell ref="B2:D4"/><mergeCell ref="F6"/></mergeCells>)";
        // The top-left anchor of a merge takes the value, while any other cell of the range, inner
        // or corner, is refused. A single-cell merge has no other cells, and E4 lies one column
        // right of B2:D4.
        QTest::newRow("merged anchor") << "" << merged << "B2" << QVariant(1.0) << "n"
                                       << "1";
        QTest::newRow("merged inner")
            << "" << merged << "C3" << QVariant(1.0) << "Cannot write into a merged cell: C3"
            << "";
        QTest::newRow("merged corner")
            << "" << merged << "D4" << QVariant(1.0) << "Cannot write into a merged cell: D4"
            << "";
        QTest::newRow("single-cell merge") << "" << merged << "F6" << QVariant(1.0) << "n"
                                           << "1";
        QTest::newRow("beside the merge") << "" << merged << "E4" << QVariant(1.0) << "n"
                                          << "1";
        // Ranges are filed by blocks of rows: one across a block's edge, one over thousands of rows.
        const QString spread = R"(<mergeCells count="3"><mergeCell ref="B60:C70"/>)"
                               R"(<mergeCell ref="E2:E9000"/><mergeCell ref="H9:G8"/></mergeCells>)";
        // C63 and B64 sit on either side of the block edge named in the row titles, both inside
        // B60:C70, so the range must be found from either block.
        QTest::newRow("merge across blocks, first block")
            << "" << spread << "C63" << QVariant(1.0) << "Cannot write into a merged cell: C63"
            << "";
        QTest::newRow("merge across blocks, next block")
            << "" << spread << "B64" << QVariant(1.0) << "Cannot write into a merged cell: B64"
            << "";
        // B71 is one row under B60:C70; E8999 lies inside E2:E9000, which spans many blocks, and
        // E9001 is just below it.
        QTest::newRow("below a merge across blocks") << "" << spread << "B71" << QVariant(1.0) << "n"
                                                     << "1";
        QTest::newRow("inside a tall merge")
            << "" << spread << "E8999" << QVariant(1.0) << "Cannot write into a merged cell: E8999"
            << "";
        QTest::newRow("below a tall merge") << "" << spread << "E9001" << QVariant(1.0) << "n"
                                            << "1";
        // H9:G8 runs from bottom right to top left and is not read as G8:H9, so G9 is written.
        QTest::newRow("reversed range covers nothing") << "" << spread << "G9" << QVariant(1.0) << "n"
                                                       << "1";
    }
    // Each row runs on a fresh sheet, and the address goes through parse_cell_address first, so
    // that function is exercised here too.
    void write_cell_values() {
        QFETCH(QString, rows);
        QFETCH(QString, after);
        QFETCH(QString, reference);
        QFETCH(QVariant, value);
        QFETCH(QString, type);
        QFETCH(QString, content);
        QDomDocument doc = worksheet(rows, after);
        const protocol::cell_address at = protocol::parse_cell_address(reference);
        QString error;
        // The type column doubles as the error text: the real t values (n, b, inlineStr or empty)
        // contain no blank, while every message does.
        const bool failing = type.contains(' ');
        QCOMPARE(protocol::write_cell(doc, at.row, at.column, value, error), !failing);
        if (failing) {
            QCOMPARE(error, type);
            return;
        }
        // A success must leave the fresh error string empty.
        QVERIFY(error.isEmpty());
        // Through the bytes and back, as the part is stored.
        QDomDocument stored;
        // Reading the printed bytes back checks that coded text and attributes survive storage,
        // not only the tree in memory.
        QVERIFY(protocol::parse_xml(protocol::serialize(doc), stored));
        const QDomElement cell = cell_at(stored, reference);
        QCOMPARE(cell.attribute("t"), type);
        // Only rows whose template cell had s=4 check the style; the merge rows start from an
        // empty sheetData.
        if (rows.contains("s=\"4\"")) {
            QCOMPARE(cell.attribute("s"), QStringLiteral("4"));
        }
        // An emptied cell keeps exactly two attributes, r and s, and no children.
        if (type.isEmpty()) {
            QVERIFY(!cell.hasChildNodes());
            QCOMPARE(cell.attributes().count(), 2);
        } else if (type == "inlineStr") {
            // Text sits in is/t with xml:space=preserve so leading and trailing blanks survive;
            // the cell holds only that is element, so any old v or f is gone.
            const QDomElement t = cell.firstChildElement("is").firstChildElement("t");
            QCOMPARE(t.attribute("xml:space"), QStringLiteral("preserve"));
            QCOMPARE(t.text(), content);
            QCOMPARE(cell.childNodes().count(), 1);
        } else {
            // Numbers and booleans sit in a single v child.
            QCOMPARE(cell.firstChildElement("v").text(), content);
            QCOMPARE(cell.childNodes().count(), 1);
        }
    }

    // An empty style keeps a cell's existing s, a given style adds or replaces it, and a new cell
    // written without a style gets no s at all.
    void set_cell_styles_only_when_given() {
        QDomDocument doc = worksheet(R"(<row r="1"><c r="A1" s="7"/></row>)");
        QDomElement data = protocol::child_element(doc.documentElement(), "sheetData");
        QString error;
        QVERIFY(protocol::set_cell(doc, data, error, 1, 1, QStringLiteral("a"), QString()));
        QCOMPARE(cell_at(doc, "A1").attribute("s"), QStringLiteral("7"));
        QVERIFY(protocol::set_cell(doc, data, error, 1, 2, 1.0, QStringLiteral("3")));
        QCOMPARE(cell_at(doc, "B1").attribute("s"), QStringLiteral("3"));
        QVERIFY(protocol::set_cell(doc, data, error, 1, 3, 1.0, QString()));
        QVERIFY(!cell_at(doc, "C1").hasAttribute("s"));

        // With a null sheetData element set_cell fails instead of adding one, and says why in
        // error.
        QDomDocument bare;
        protocol::parse_xml("<worksheet/>", bare);
        QVERIFY(!protocol::set_cell(bare, QDomElement(), error, 1, 1, 1.0, "1"));
        QCOMPARE(error, QStringLiteral("The template worksheet has no sheetData"));
    }

    // One writer for many cells keeps the rows a template lacks outside the tree; printed, they stand where
    // write_cell puts them (before the first template row after them, past any layout text), and committed
    // into the tree they print the same.
    void sheet_writer_places_new_rows_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QVariantList>("writes");  // row, column, value, style: four entries per write
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("expected");
        // The null value used below to empty A12 and C7, which then keep only their style.
        const QVariant null = QVariant::fromValue(nullptr);
        // Template rows 2 and 9 are separated by newlines. New rows 4 and 5 print right before row
        // 9, after the newline in front of it, and row 12 prints after the last newline. Row 2
        // gets no write and keeps its spans, and template row 9 takes B9. The written cells span
        // A2 to C12, which becomes the dimension.
        QTest::newRow("among template rows")
            << "<row r=\"2\" spans=\"1:3\"><c r=\"A2\" s=\"1\"/></row>\n<row r=\"9\"/>\n"
            << ""
            << QVariantList{5, 1, 1.5, "", 4, 2, "x", "3", 5, 3, true, "", 12, 1, null, "7", 9, 2, 2, ""}
            << "A2:C12"
            << "<row r=\"2\" spans=\"1:3\"><c r=\"A2\" s=\"1\"/></row>\n"
               "<row r=\"4\"><c r=\"B4\" s=\"3\" t=\"inlineStr\"><is><t "
               "xml:space=\"preserve\">x</t></is></c></row>"
               "<row r=\"5\"><c r=\"A5\" t=\"n\"><v>1.5</v></c><c r=\"C5\" t=\"b\"><v>1</v></c></row>"
               "<row r=\"9\"><c r=\"B9\" t=\"n\"><v>2</v></c></row>\n<row r=\"12\"><c r=\"A12\" "
               "s=\"7\"/></row>";
        // C7 is written with style 2 and later emptied with no style, so it keeps s=2 and loses
        // its value; the cells are written C, A, C, B but print sorted A7, B7, C7.
        QTest::newRow("cells out of order, a rewrite keeps the style")
            << ""
            << "" << QVariantList{7, 3, 1, "2", 7, 1, "a", "", 7, 3, null, "", 7, 2, false, ""} << "A7:C7"
            << "<row r=\"7\"><c r=\"A7\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a</t></is></c>"
               "<c r=\"B7\" t=\"b\"><v>0</v></c><c r=\"C7\" s=\"2\"/></row>";
        // Row 3 is written before template row 1 gets B1; the new row and both new cells carry the
        // x prefix.
        QTest::newRow("prefixed sheet")
            << "<x:row r=\"1\"><x:c r=\"A1\"/></x:row>"
            << "x" << QVariantList{3, 2, "t", "", 1, 2, 1, ""} << "A1:B3"
            << "<x:row r=\"1\"><x:c r=\"A1\"/><x:c r=\"B1\" t=\"n\"><x:v>1</x:v></x:c></x:row>"
               "<x:row r=\"3\"><x:c r=\"B3\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">t</x:t></x:is>"
               "</x:c></x:row>";
        // Empty text still makes an inlineStr cell with an empty t. Column 16385 prints as XFE2
        // but does not widen the dimension, which stays A1:A1 from the A1 cell.
        QTest::newRow("empty text, a cell past the last column")
            << ""
            << "" << QVariantList{1, 1, "", "", 2, 16385, 1, ""} << "A1:A1"
            << "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"></t></is></c></row>"
               "<row r=\"2\"><c r=\"XFE2\" t=\"n\"><v>1</v></c></row>";
        // With no writes, the template's row and its A1 dimension stay as they were.
        QTest::newRow("nothing written") << "<row r=\"1\"/>"
                                         << "" << QVariantList{} << "A1"
                                         << "<row r=\"1\"/>";
    }
    void sheet_writer_places_new_rows() {
        QFETCH(QString, rows);
        QFETCH(QString, prefix);
        QFETCH(QVariantList, writes);
        QFETCH(QString, ref);
        QFETCH(QString, expected);
        QDomDocument doc = worksheet(rows, {}, prefix);
        protocol::sheet_writer writer(doc);
        QString error;
        // Steps through the list four entries at a time; the i + 3 < size test skips a trailing
        // partial group and writes nothing for an empty list.
        for (qsizetype i = 0; i + 3 < writes.size(); i += 4) {
            // An empty style string means no style is given.
            const QString style = writes.at(i + 3).toString();
            QVERIFY(
                writer.set(writes.at(i).toInt(), writes.at(i + 1).toInt(), writes.at(i + 2), style, error));
        }
        // finish returns the printed part bytes; the expected text rebuilds worksheet()'s wrapper
        // around the expected rows, with the dimension from the table.
        const QString printed = QString::fromUtf8(writer.finish());
        const QString p = prefix.isEmpty() ? QString() : prefix + ":";
        const QString ns = prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix;
        QCOMPARE(printed, QStringLiteral(
                              "<%1worksheet %2=\"%3\"><%1dimension ref=\"%4\"/><%1sheetData>%5</%1sheetData>"
                              "</%1worksheet>")
                              .arg(p, ns, main_ns, ref, expected));
        // After commit the tree itself prints the same bytes, so rows kept outside the tree and
        // rows committed into it agree.
        writer.commit();
        QCOMPARE(body(doc), printed);
    }

    // Every character a part can hold reads back from its bytes as it was, in text and in attribute values;
    // those XML cannot carry are left out.
    void serialize_keeps_every_character() {
        // Tab, line feed, a lone carriage return, CR LF and a surrogate pair come first. They are
        // followed by every BMP character from space up, except surrogate halves, and the list
        // stops before the non-characters 0xFFFE and 0xFFFF.
        QString all = QStringLiteral("\t\n\r\r\n😀");
        for (char16_t c = 0x20; c < 0xD800; ++c) {
            all += QChar(c);
        }
        for (char16_t c = 0xE000; c < 0xFFFE; ++c) {
            all += QChar(c);
        }
        QDomDocument doc;
        QDomElement root = doc.createElement("a");
        doc.appendChild(root);
        // The same string goes into an attribute and into text, because XML readers normalize
        // tabs, line feeds and carriage returns differently in each.
        root.setAttribute("v", all);
        root.appendChild(doc.createTextNode(all));
        QDomDocument back;
        QVERIFY(protocol::parse_xml(protocol::serialize(doc), back));
        QCOMPARE(back.documentElement().attribute("v"), all);
        QCOMPARE(back.documentElement().text(), all);

        QDomDocument small;
        QDomElement e = small.createElement("e");
        small.appendChild(e);
        e.setAttribute("b", QStringLiteral("x\ty\nz\r\"<>&'\x01"));
        e.setAttribute("a", QString());
        e.appendChild(small.createTextNode(QStringLiteral("t\r\"<>&\t\n\x01") + QChar(0xFFFE)));
        e.appendChild(small.createElement("empty"));
        e.appendChild(small.createElement("t")).appendChild(small.createTextNode(QString()));
        e.appendChild(small.createCDATASection("a]]>b"));
        // In attributes, tab, LF and CR print as &#9;, &#10; and &#13;; in text only CR is coded.
        // Quotes, <, > and & are escaped in both, the apostrophe is not, and \x01 and 0xFFFE are
        // dropped. Attributes print sorted, a before b, and an empty one stays. A childless
        // element closes itself, an element with empty text keeps its end tag, and a CDATA section
        // holding ]]> is split in two.
        QCOMPARE(body(small),
                 QStringLiteral(
                     "<e a=\"\" b=\"x&#9;y&#10;z&#13;&quot;&lt;&gt;&amp;'\">t&#13;&quot;&lt;&gt;&amp;\t\n"
                     "<empty/><t></t><![CDATA[a]]]]><![CDATA[>b]]></e>"));
    }

    // The dimension becomes the smallest range holding every cell reference that parses. No cells
    // give A1, one cell gives B3:B3, and the cell whose r is bad is skipped when finding C2:E5.
    void update_dimension_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("ref");
        QTest::newRow("no cells") << ""
                                  << "A1";
        QTest::newRow("one cell") << R"(<row r="3"><c r="B3"/></row>)"
                                  << "B3:B3";
        QTest::newRow("spread") << R"(<row r="2"><c r="E2"/></row><row r="5"><c r="C5"/><c r="bad"/></row>)"
                                << "C2:E5";
    }
    void update_dimension() {
        QFETCH(QString, rows);
        QFETCH(QString, ref);
        QDomDocument doc = worksheet(rows);
        protocol::update_dimension(doc);
        QCOMPARE(protocol::child_element(doc.documentElement(), "dimension").attribute("ref"), ref);

        // A worksheet without a dimension element is left byte for byte as it was; none is added.
        QDomDocument without;
        protocol::parse_xml("<worksheet><sheetData><row r=\"1\"><c r=\"B1\"/></row></sheetData></worksheet>",
                            without);
        const QByteArray before = protocol::serialize(without);
        protocol::update_dimension(without);
        QCOMPARE(protocol::serialize(without), before);
    }

    // Resolves the worksheet part that a sheet element points at through the workbook's
    // relationships; refused cases give an empty path.
    void sheet_part_path_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("relationships");
        QTest::addColumn<QString>("path");
        const QString type =
            QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
        const QString sheet = R"(<sheet name="a" r:id="rId1"/>)";
        const auto rel = [&type](const QString& target, const QString& extra = QString()) {
            return QStringLiteral(
                       R"(<Relationships><Relationship Id="rId1" Type="%1" Target="%2"%3/></Relationships>)")
                .arg(type, target, extra);
        };
        // Targets are taken relative to xl/, but a leading slash means the package root, and ./
        // and a doubled slash collapse away. A target climbing out with .., one marked External,
        // or one holding a backslash is refused.
        QTest::newRow("absolute") << sheet << rel("/xl/worksheets/sheet1.xml") << "xl/worksheets/sheet1.xml";
        QTest::newRow("relative") << sheet << rel("worksheets/sheet1.xml") << "xl/worksheets/sheet1.xml";
        QTest::newRow("dots") << sheet << rel("./worksheets//sheet1.xml") << "xl/worksheets/sheet1.xml";
        QTest::newRow("climbs out") << sheet << rel("../secret.xml") << "";
        QTest::newRow("external") << sheet << rel("worksheets/sheet1.xml", R"( TargetMode="External")") << "";
        QTest::newRow("backslash") << sheet << rel("worksheets\\sheet1.xml") << "";
        // The id attribute is matched by its local name, so ns:id in place of r:id still finds
        // rId1.
        QTest::newRow("other prefix")
            << R"(<sheet name="a" ns:id="rId1"/>)" << rel("worksheets/s.xml") << "xl/worksheets/s.xml";
        // A relationship of another type does not count, even with the right Id.
        QTest::newRow("other type")
            << sheet
            << R"(<Relationships><Relationship Id="rId1" Type="x/chartsheet" Target="c.xml"/></Relationships>)"
            << "";
        // Two relationships share rId1; the first climbs out and is passed over, so the second
        // one, which fits, is used.
        QTest::newRow("first fitting")
            << sheet
            << QStringLiteral(
                   R"(<Relationships><Relationship Id="rId1" Type="%1" Target="../x.xml"/>)"
                   R"(<Relationship Id="rId1" Type="%1" Target="worksheets/b.xml"/></Relationships>)")
                   .arg(type)
            << "xl/worksheets/b.xml";
    }
    void sheet_part_path() {
        QFETCH(QString, sheet);
        QFETCH(QString, relationships);
        QFETCH(QString, path);
        QDomDocument s;
        QDomDocument r;
        QVERIFY(protocol::parse_xml(sheet.toUtf8(), s));
        QVERIFY(protocol::parse_xml(relationships.toUtf8(), r));
        QCOMPARE(protocol::sheet_part_path(s.documentElement(), r.documentElement()), path);
    }

    // Parts keep what they hold: the declaration, text of blanks alone, comments; a DTD is refused.
    void parse_xml_keeps_text() {
        // A declaration with CR LF after it, two attributes out of order, blank-only text under
        // xml:space, a comment, a character reference, CDATA, blank-only text without xml:space,
        // and a processing instruction.
        const QByteArray part =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<a:root xmlns:a=\"urn:a\" z=\"1\" b=\"2\"><a:t xml:space=\"preserve\">   </a:t><!--note-->"
            "<b>x &amp; y&#13;</b><c><![CDATA[<raw>]]></c><d> </d><?pi data?></a:root>";
        QDomDocument doc;
        QVERIFY(protocol::parse_xml(part, doc));
        // Printed back, everything is kept except the CR LF after the declaration; attributes come
        // out sorted, b before z, and &#13; stays a reference.
        QCOMPARE(
            QString::fromUtf8(protocol::serialize(doc)),
            QStringLiteral(
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                "<a:root xmlns:a=\"urn:a\" b=\"2\" z=\"1\"><a:t xml:space=\"preserve\">   </a:t><!--note-->"
                "<b>x &amp; y&#13;</b><c><![CDATA[<raw>]]></c><d> </d><?pi data?></a:root>"));
        // Blank-only text survives parsing as a text node, not only in print.
        QCOMPARE(protocol::child_element(doc.documentElement(), "t").text(), QStringLiteral("   "));

        QString error;
        // A document type declaration, here one defining an entity, is refused outright.
        QVERIFY(!protocol::parse_xml("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", doc, &error));
        // A tag of more attributes than the spreadsheet library takes is refused before the parser, whose
        // check for repeated attributes is quadratic, takes it.
        const auto tag = [](int attributes) {
            QByteArray bytes = "<a>\n<b";
            for (int i = 0; i < attributes; ++i) {
                bytes += " a" + QByteArray::number(i) + "=\"\"";
            }
            return bytes + "/></a>";
        };
        QVERIFY(protocol::parse_xml(tag(256), doc));
        QCOMPARE(doc.documentElement().firstChildElement().attributes().count(), 256);
        QVERIFY(!protocol::parse_xml(tag(100000), doc, &error));
        QCOMPARE(error, QStringLiteral("An element at line 2 holds more than 256 attributes."));
        // Mismatched tags and empty input fail; 256 nested elements parse and 257 do not.
        QVERIFY(!protocol::parse_xml("<a><b></a>", doc, &error));
        QVERIFY(!protocol::parse_xml("", doc, &error));
        QVERIFY(protocol::parse_xml(QByteArray("<a>").repeated(256) + QByteArray("</a>").repeated(256), doc));
        QVERIFY(
            !protocol::parse_xml(QByteArray("<a>").repeated(257) + QByteArray("</a>").repeated(257), doc));
        // The root, its attribute and as many children as the part may hold besides.
        const QByteArray children = QByteArray("<b/>").repeated(protocol::max_part_nodes - 2);
        // With max_part_nodes - 2 children, the count of root plus attribute plus children reaches
        // the limit exactly and passes; one more comment node fails, and the message gives the
        // limit as 500000.
        QVERIFY(protocol::parse_xml("<a x=\"1\">" + children + "</a>", doc));
        QVERIFY(!protocol::parse_xml("<a x=\"1\">" + children + "<!--one more--></a>", doc, &error));
        QCOMPARE(error, QStringLiteral("more than 500000 elements, attributes and texts"));

        // The part and why it does not parse.
        protocol::package_parts parts{{"x.xml", "<a>"}, {"d.xml", "<!DOCTYPE a><a/>"}};
        // read_part looks the name up in parts and parses it. Its error names the part and, when
        // the part exists but fails, adds the parser's reason in parentheses; a missing part gets
        // no reason.
        QVERIFY(!protocol::read_part(parts, "x.xml", doc, error));
        QCOMPARE(error, QStringLiteral(
                            "Invalid or missing XML part in template: x.xml (Premature end of document.)"));
        QVERIFY(!protocol::read_part(parts, "d.xml", doc, error));
        QCOMPARE(error, QStringLiteral("Invalid or missing XML part in template: d.xml (The text declares a "
                                       "document type (line 1), which is not read.)"));
        QVERIFY(!protocol::read_part(parts, "y.xml", doc, error));
        QCOMPARE(error, QStringLiteral("Invalid or missing XML part in template: y.xml"));
    }

    // Each kind names a bad zip the generator builds, the entry read_package should blame and the
    // reason it should give.
    void read_package_refuses_bad_entries_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symbolic link") << "symlink"
                                       << "xl/link.xml"
                                       << "the entry is a symbolic link";
        QTest::newRow("same path twice") << "duplicate"
                                         << "xl/sheet.xml"
                                         << "the entry appears twice";
        QTest::newRow("shorter than recorded") << "short"
                                               << "xl/sheet.xml"
                                               << "the data is not as long as recorded";
        QTest::newRow("damaged data") << "checksum"
                                      << "xl/sheet.xml"
                                      << "the data does not match its checksum";
        QTest::newRow("recorded size over the limit") << "huge"
                                                      << "xl/sheet.xml"
                                                      << "the part is larger than 256 MB";
    }
    void read_package_refuses_bad_entries() {
        QFETCH(QString, kind);
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        QString why;
        // The bad archives come from an external generator; without it the slot is skipped instead
        // of failed.
        if (!fzm::test::generator_available(&why)) {
            QSKIP(qPrintable(why));
        }
        const QString path = fzm::test::scratch_dir("bad") + "/" + kind + ".zip";
        QVERIFY(fzm::test::run_generator({"badzip", path, kind}));
        // parts starts with a stale entry, so the test can see that a failed read leaves the map
        // empty.
        protocol::package_parts parts{{"stale", "x"}};
        const protocol::read_result read = protocol::read_package(path, parts);
        QCOMPARE(read.status, protocol::read_status::bad_entry);
        QCOMPARE(read.entry, entry);
        QCOMPARE(read.reason, reason);
        QVERIFY(parts.isEmpty());
    }

    // Every part passes through byte for byte; a package that cannot be saved leaves the old file.
    void packages_round_trip() {
        const QString dir = fzm::test::scratch_dir("round");
        // Binary bytes with a zero byte, an empty part and a 100000-byte part check that contents
        // pass through exactly.
        protocol::package_parts parts{{"[Content_Types].xml", "<Types/>"},
                                      {"xl/vbaProject.bin", QByteArray("\x00\x01\xff\xfe macro", 11)},
                                      {"xl/empty.bin", QByteArray()},
                                      {"docProps/app.xml", QByteArray(100000, 'a')}};
        QCOMPARE(protocol::write_package(parts, dir + "/p.zip").status, protocol::write_status::ok);
        protocol::package_parts back;
        QCOMPARE(protocol::read_package(dir + "/p.zip", back).status, protocol::read_status::ok);
        QCOMPARE(back, parts);
        QCOMPARE(back.firstKey(), QStringLiteral("[Content_Types].xml"));

        // The saved file's bytes, compared after each failed write below.
        const QByteArray before = fzm::test::file_bytes(dir + "/p.zip");
        // A directory stands at the target path p.zip.dir, so the save must fail with status save
        // and a reason, and the p.zip beside it must not change.
        QDir().mkpath(dir + "/p.zip.dir");
        const protocol::write_result failed = protocol::write_package(parts, dir + "/p.zip.dir");
        QCOMPARE(failed.status, protocol::write_status::save);
        QVERIFY(!failed.reason.isEmpty());
        QCOMPARE(fzm::test::file_bytes(dir + "/p.zip"), before);

        protocol::package_parts none;
        // A file that does not exist reads as unreadable, not as a bad entry.
        QCOMPARE(protocol::read_package(dir + "/absent.zip", none).status, protocol::read_status::unreadable);

        // A package of more parts than Open reads is not written.
        protocol::package_parts many;
        // The loop runs to max_protocol_entries inclusive, one part past the limit: 16385 parts
        // against 16384, which must fail with status zip and leave p.zip unchanged.
        for (qsizetype n = 0; n <= protocol::max_protocol_entries; ++n) {
            many.insert(QStringLiteral("x/%1.xml").arg(n), QByteArray());
        }
        const protocol::write_result too_many = protocol::write_package(many, dir + "/p.zip");
        QCOMPARE(too_many.status, protocol::write_status::zip);
        QCOMPARE(
            too_many.reason,
            QStringLiteral("the package would hold 16385 parts, more than the 16384 a package read takes"));
        QCOMPARE(fzm::test::file_bytes(dir + "/p.zip"), before);
    }

    void add_hidden_sheet_keeps_the_package_consistent() {
        // A workbook with one sheet, relationships holding rId1, and content types holding a stale
        // override for the part about to be added.
        QDomDocument workbook;
        QDomDocument rels;
        QDomDocument types;
        QVERIFY(protocol::parse_xml(
            QStringLiteral("<workbook xmlns=\"%1\"><sheets><sheet name=\"a\" sheetId=\"1\"/>"
                           "</sheets></workbook>")
                .arg(main_ns)
                .toUtf8(),
            workbook));
        QVERIFY(protocol::parse_xml("<Relationships><Relationship Id=\"rId1\"/></Relationships>", rels));
        QVERIFY(protocol::parse_xml(
            "<Types><Override PartName=\"/xl/worksheets/h.xml\" ContentType=\"x\"/></Types>", types));
        protocol::package_parts parts;
        QString error;
        QDomElement sheets = protocol::child_element(workbook.documentElement(), "sheets");
        // Adds a sheet named hidden from three rows of values: text in A1 and 1.5 in B1, an empty
        // second row, then a null A3 beside true in B3. The last two arguments give the part path
        // and the number 2, which feeds both sheetId and the relationship id.
        QVERIFY(protocol::add_hidden_sheet(parts, workbook, sheets, rels, types, error, "hidden",
                                           {{"a", 1.5}, {}, {QVariant(), true}}, "xl/worksheets/h.xml", 2));
        const QDomElement entry = sheets.lastChildElement();
        QCOMPARE(entry.attribute("name"), QStringLiteral("hidden"));
        QCOMPARE(entry.attribute("sheetId"), QStringLiteral("2"));
        QCOMPARE(entry.attribute("state"), QStringLiteral("hidden"));
        // The r prefix is declared on the new sheet element itself, since this workbook's root
        // binds no r prefix.
        QCOMPARE(entry.attribute("r:id"), QStringLiteral("fzmImpact2"));
        QCOMPARE(entry.attribute("xmlns:r"),
                 QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"));
        const QDomElement rel = rels.documentElement().lastChildElement();
        QCOMPARE(rel.attribute("Id"), QStringLiteral("fzmImpact2"));
        // The relationship target is relative to xl/, the form sheet_part_path resolves.
        QCOMPARE(rel.attribute("Target"), QStringLiteral("worksheets/h.xml"));
        QCOMPARE(
            rel.attribute("Type"),
            QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet"));
        QCOMPARE(types.documentElement().childNodes().size(), 1);  // the stale override is replaced
        const QDomElement type = types.documentElement().lastChildElement();
        QCOMPARE(type.tagName(), QStringLiteral("Override"));
        QCOMPARE(type.attribute("PartName"), QStringLiteral("/xl/worksheets/h.xml"));
        QCOMPARE(type.attribute("ContentType"),
                 QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"));
        // The new part is stored in parts under its path, unprefixed, with a dimension of A1:B3
        // from its written cells.
        const QString sheet = QString::fromUtf8(parts.value("xl/worksheets/h.xml"));
        QVERIFY2(sheet.startsWith("<worksheet"), qPrintable(sheet));
        QVERIFY(sheet.contains("<dimension ref=\"A1:B3\"/>"));

        // The same id again would make two relationships of one id.
        QVERIFY(!protocol::add_hidden_sheet(parts, workbook, sheets, rels, types, error, "again", {},
                                            "xl/worksheets/g.xml", 2));
        QCOMPARE(error, QStringLiteral("The template already uses the relationship id fzmImpact2"));
        // A value that cannot be written fails the sheet.
        QVERIFY(!protocol::add_hidden_sheet(parts, workbook, sheets, rels, types, error, "bad",
                                            {{1, std::numeric_limits<double>::infinity()}},
                                            "xl/worksheets/b.xml", 5));
        // Infinity at B1, row 1 column 2, fails the whole sheet with the cell writer's message.
        QCOMPARE(error, QStringLiteral("Invalid number in cell B1"));
    }

    // clean_file_name replaces each path separator, reserved character and control character with
    // an underscore, and keeps letters of any script, spaces, digits and dots.
    void same_file_and_clean_names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("plain") << "P307_A1.xlsx"
                               << "P307_A1.xlsx";
        QTest::newRow("separators") << "P307_A/B\\C.xlsx"
                                    << "P307_A_B_C.xlsx";
        QTest::newRow("reserved") << "a<b>c:d|e?f*g\"h"
                                  << "a_b_c_d_e_f_g_h";
        QTest::newRow("control") << QStringLiteral("a\tb\u001fc") << "a_b_c";
        QTest::newRow("cyrillic and dots")
            << QStringLiteral("Модель 1 X_01.02.2024_5") << QStringLiteral("Модель 1 X_01.02.2024_5");
    }
    void same_file_and_clean_names() {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(protocol::clean_file_name(name), cleaned);
    }

    // Creates an empty Template.xlsm to compare against.
    void same_file() {
        const QString dir = fzm::test::scratch_dir("same");
        QFile file(dir + "/Template.xlsm");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The test expects a name differing only in letter case to match, a path through sub/.. to
        // match although sub does not exist, a symbolic link to match its target, and a file that
        // does not exist not to match.
        QVERIFY(protocol::same_file(dir + "/Template.xlsm", dir + "/template.XLSM"));
        QVERIFY(protocol::same_file(dir + "/Template.xlsm", dir + "/sub/../Template.xlsm"));
        QVERIFY(QFile::link(dir + "/Template.xlsm", dir + "/link.xlsm"));
        QVERIFY(protocol::same_file(dir + "/Template.xlsm", dir + "/link.xlsm"));
        QVERIFY(!protocol::same_file(dir + "/Template.xlsm", dir + "/other.xlsm"));
    }
};

FZM_TEST_MAIN_CORE(tst_protocol_package)
#include "tst_protocol_package.moc"
