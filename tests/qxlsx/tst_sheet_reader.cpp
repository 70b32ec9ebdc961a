#include "qxlsx/xlsxdocument.h"
#include "tests/qxlsx/package_fixture.h"
#include "tests/support/test_main.h"

#include <QtTest>

using fzm::test::xlsx::minimal_parts;
using fzm::test::xlsx::sheet_xml;

namespace {

const QByteArray shared_strings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>zero</t></si><si><t>one</t></si><si><t>two</t></si>"
    "<si><r><t>th</t></r><r><t>ree</t></r></si>"
    "<si><t>kanji</t><rPh sb=\"0\" eb=\"1\"><t>reading</t></rPh></si><si><t>tab_x0009_here</t></si></sst>";

// "row,column=typed value" per delivered cell, in order.
QString describe(const QXlsx::sax_cell& cell) {
    const QVariant& v = cell.value;
    QString typed;
    switch (v.typeId()) {
        case QMetaType::Double:
            typed = "d:" + QString::number(v.toDouble());
            break;
        case QMetaType::Bool:
            typed = v.toBool() ? QStringLiteral("b:true") : QStringLiteral("b:false");
            break;
        case QMetaType::QString:
            typed = "s:" + v.toString();
            break;
        default:
            typed = "?:" + v.toString();
    }
    return QStringLiteral("%1,%2=%3").arg(cell.row).arg(cell.column).arg(typed);
}

}  // namespace

// The streaming reader of one worksheet: references, value types, options and stopping.
class tst_sheet_reader final : public QObject {
    Q_OBJECT

    QString dir_;
    int file_ = 0;

    QString write(const QByteArray& sheet) {
        const QString path = dir_ + QStringLiteral("/sheet_%1.xlsx").arg(++file_);
        if (!fzm::test::xlsx::write_package(path, minimal_parts(sheet, shared_strings))) {
            qFatal("cannot write %s", qPrintable(path));
        }
        return path;
    }

private slots:
    void initTestCase() { dir_ = fzm::test::scratch_dir(QStringLiteral("sheet_reader")); }

    void edge_cases_data() {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<bool>("resolve");
        QTest::addColumn<bool>("formula_as_value");
        QTest::addColumn<bool>("stop_after_sheet_data");
        QTest::addColumn<int>("stop_at");  // the cell function returns false at this cell (0: never)
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("cells");

        auto row = [](const QByteArray& cells) { return sheet_xml("<row r=\"1\">" + cells + "</row>"); };
        QTest::newRow("AB12 is row 12, column 28") << row("<c r=\"AB12\"><v>1</v></c>") << false << false
                                                   << false << 0 << true << QStringList{"12,28=d:1"};
        QTest::newRow("lower case and row 0 are skipped")
            << row("<c r=\"ab12\"><v>1</v></c><c r=\"A0\"><v>3</v></c><c r=\"B2\"><v>4</v></c>") << false
            << false << false << 0 << true << QStringList{"2,2=d:4"};
        QTest::newRow("a cell without a reference follows the previous one of its row")
            << sheet_xml(
                   "<row r=\"3\"><c><v>1</v></c><c><v>2</v></c><c r=\"E3\"><v>5</v></c><c><v>6</v></c></row>"
                   "<row><c><v>7</v></c></row><row r=\"x\"><c><v>8</v></c></row>")
            << false << false << false << 0 << true
            << QStringList{"3,1=d:1", "3,2=d:2", "3,5=d:5", "3,6=d:6", "4,1=d:7"};
        QTest::newRow("rows after one of unreadable number stay unknown")
            << sheet_xml(
                   "<row r=\"2\"><c><v>1</v></c></row><row r=\"x\"><c><v>8</v></c></row>"
                   "<row><c><v>9</v></c></row><row><c><v>10</v></c></row><row r=\"6\"><c><v>6</v></c></row>")
            << false << false << false << 0 << true << QStringList{"2,1=d:1", "6,1=d:6"};
        QTest::newRow("formula strings and inline strings stay text")
            << row("<c r=\"A1\" t=\"str\"><f>T(B1)</f><v>-8086931554011838357</v></c>"
                   "<c r=\"B1\" t=\"inlineStr\"><is><t>12.50</t></is></c><c r=\"C1\"><v>12.50</v></c>")
            << false << false << false << 0 << true
            << QStringList{"1,1=s:-8086931554011838357", "1,2=s:12.50", "1,3=d:12.5"};
        QTest::newRow("the inline string wins over a stray value")
            << row("<c r=\"A1\" t=\"inlineStr\"><v>stray</v><is><t>kept</t></is></c>") << false << false
            << false << 0 << true << QStringList{"1,1=s:kept"};
        QTest::newRow("escapes in strings are decoded")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><t>a_x005F_x0041__x0042_</t></is></c>"
                   "<c r=\"B1\" t=\"s\"><v>5</v></c>")
            << true << false << false << 0 << true << QStringList{"1,1=s:a_x0041_B", "1,2=s:tab\there"};
        QTest::newRow("values split by comments, entities and CDATA")
            << row("<c r=\"A1\"><v>1<!-- note -->2</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>&lt;&#x41;"
                   "<![CDATA[&b]]></t></is></c>")
            << false << false << false << 0 << true << QStringList{"1,1=d:12", "1,2=s:<A&b"};
        QTest::newRow("column beyond int and row overflow are skipped")
            << row("<c r=\"ZZZZZZZZZZZZZZ1\"><v>1</v></c><c r=\"A99999999999\"><v>2</v></c>"
                   "<c r=\"XFD1048576\"><v>3</v></c>")
            << false << false << false << 0 << true << QStringList{"1048576,16384=d:3"};
        QTest::newRow("numbers of twenty digits are refused as they are read")
            << sheet_xml(
                   "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99999999999999999999</v></c>"
                   "<c r=\"B99999999999999999999\"><v>2</v></c></row>"
                   "<row r=\"99999999999999999999\"><c><v>3</v></c></row><row r=\"2\"><c><v>4</v></c></row>")
            << true << false << false << 0 << true << QStringList{"1,1=s:99999999999999999999", "2,1=d:4"};
        QTest::newRow("shared string resolved") << row("<c r=\"A1\" t=\"s\"><v>3</v></c>") << true << false
                                                << false << 0 << true << QStringList{"1,1=s:three"};
        QTest::newRow("shared string unresolved gives its index text")
            << row("<c r=\"A1\" t=\"s\"><v>3</v></c>") << false << false << false << 0 << true
            << QStringList{"1,1=s:3"};
        QTest::newRow("shared string beyond the list gives its index text")
            << row("<c r=\"A1\" t=\"s\"><v>17</v></c>") << true << false << false << 0 << true
            << QStringList{"1,1=s:17"};
        QTest::newRow("negative shared string index gives its text")
            << row("<c r=\"A1\" t=\"s\"><v>-1</v></c>") << true << false << false << 0 << true
            << QStringList{"1,1=s:-1"};
        QTest::newRow("shared string one past the list gives its index text")
            << row("<c r=\"A1\" t=\"s\"><v>5</v></c><c r=\"B1\" t=\"s\"><v>6</v></c>") << true << false
            << false << 0 << true << QStringList{"1,1=s:tab\there", "1,2=s:6"};
        QTest::newRow("booleans") << row("<c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>0</v></c><c "
                                         "r=\"C1\" t=\"b\"><v>true</v>"
                                         "</c>")
                                  << false << false << false << 0 << true
                                  << QStringList{"1,1=b:true", "1,2=b:false", "1,3=b:false"};
        QTest::newRow("number and styled cell without value")
            << row("<c r=\"A1\"><v>2.5</v></c><c r=\"B1\" s=\"3\"/><c r=\"C1\" t=\"e\"><v>#N/A</v></c>")
            << false << false << false << 0 << true << QStringList{"1,1=d:2.5", "1,2=s:", "1,3=s:#N/A"};
        QTest::newRow("inline string runs joined")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><r><t>ab</t></r><r><t>cd</t></r></is></c>") << false
            << false << false << 0 << true << QStringList{"1,1=s:abcd"};
        QTest::newRow("phonetic runs are no text")
            << row("<c r=\"A1\" t=\"inlineStr\"><is><t>ab</t><rPh sb=\"0\" eb=\"1\"><t>x</t></rPh></is></c>"
                   "<c r=\"B1\" t=\"s\"><v>4</v></c>")
            << true << false << false << 0 << true << QStringList{"1,1=s:ab", "1,2=s:kanji"};
        QTest::newRow("function stops at the third cell")
            << row("<c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c><c "
                   "r=\"D1\"><v>4</v></c>")
            << false << false << false << 3 << true << QStringList{"1,1=d:1", "1,2=d:2", "1,3=d:3"};
        QTest::newRow("error after sheetData ignored when stopping there")
            << sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<broken></worksheet>") << false
            << false << true << 0 << true << QStringList{"1,1=d:1"};
        QTest::newRow("error after sheetData counts otherwise")
            << sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<broken></worksheet>") << false
            << false << false << 0 << false << QStringList{"1,1=d:1"};
        QTest::newRow("malformed sheet delivers the cells before the error")
            << QByteArray(
                   "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></row>")
            << false << false << false << 0 << false << QStringList{"1,1=d:1"};
        QTest::newRow("formula as value, cached result wins")
            << row("<c r=\"A1\"><f>SUM(B1:C1)</f><v>5</v></c><c r=\"B1\"><f>NOW()</f></c>") << false << true
            << false << 0 << true << QStringList{"1,1=d:5", "1,2=s:NOW()"};
        QTest::newRow("formula as value is text, the cached value keeps its type")
            << row("<c r=\"A1\"><f>1</f></c><c r=\"B1\" t=\"b\"><f>TRUE()</f><v>1</v></c>") << false << true
            << false << 0 << true << QStringList{"1,1=s:1", "1,2=b:true"};
        QTest::newRow("formula ignored without the option")
            << row("<c r=\"A1\"><f>1+1</f></c>") << false << false << false << 0 << true
            << QStringList{"1,1=s:"};
        QTest::newRow("cells outside sheetData are not delivered")
            << QByteArray("<worksheet><c r=\"A1\"><v>1</v></c><sheetData/></worksheet>") << false << false
            << false << 0 << true << QStringList{};
        QTest::newRow("cells read whole in their usual forms")
            << row("<c r='A1' t = \"s\" ><v>1</v></c><c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t "
                   "xml:space=\"preserve\"> a </t><t>b</t></is></c><c r=\"C1\"><f t=\"shared\" si=\"0\"/>"
                   "<v>4</v></c><c r=\"D1\"><x><v>5</v></x></c><c r=\"E1\" t=\"inlineStr\"><v>7</v><is/></c>"
                   "<c r=\"F1\" t=\"inlineStr\"><is>loose</is></c><c r=\"G1\" t=\"inlineStr\"><is><t>x</t>"
                   "</is><is><t>y</t></is></c><c r=\"H1\"><v>1</v><v>2</v></c><c r=\"I1\" t=\"b\"><v>1</v>"
                   "<f>x</f></c><c r=\"J1\" xml:space=\"preserve\"><v> 3 </v></c><c "
                   "r=\"K1\"><v>\xC3\xA9</v></c>"
                   "<c r=\"L1\" t=\"str\"><v>_x0041_</v></c><c r=\"M1\" t=\"e\"><v>#DIV/0!</v></c>")
            << true << false << false
            << 0 << true << QStringList{"1,1=s:one",     "1,2=s: a b", "1,3=d:4",       "1,4=d:5",
                                        "1,5=s:",        "1,6=s:",     "1,7=s:xy",      "1,8=d:2",
                                        "1,9=b:true",    "1,10=d:3",   "1,11=s:\u00e9", "1,12=s:A",
                                        "1,13=s:#DIV/0!"};
        QTest::newRow("cells in the plain form and next to it")
            << row("<c r=\"A1\" s=\"2\" t=\"s\"/><c r=\"B1\"></c><c r=\"C1\" t=\"inlineStr\"><is><t>a]b</t>"
                   "</is></c><c r=\"D1\" t=\"inlineStr\"><is><t>a&amp;b</t></is></c><c r=\"E1\" "
                   "t=\"inlineStr\"><is><t>a\tb</t></is></c><c r=\"F1\" t=\"inlineStr\"><is><t>\xC3\xA9</t>"
                   "</is></c><c r=\"G1\" cm=\"1\"><v>7</v></c><c2 r=\"H1\"><v>8</v></c2><c r=\"I1\" "
                   "t=\"inlineStr\"><is><t></t></is></c><c r=\"J1\"><v>" +
                   QByteArray(6000, 'x') + "</v></c><c r=\"K1\" t=\"s\"><is><t>no</t></is><v>1</v></c>")
            << true << false << false << 0 << true
            << QStringList{"1,1=s:",    "1,2=s:",     "1,3=s:a]b",
                           "1,4=s:a&b", "1,5=s:a\tb", "1,6=s:\u00e9",
                           "1,7=d:7",   "1,9=s:",     "1,10=s:" + QString(6000, u'x'),
                           "1,11=s:one"};
        QTest::newRow("a repeated attribute is refused")
            << row("<c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\" t=\"s\"><v>1</v></c>") << true << false
            << false << 0 << false << QStringList{"1,1=d:1"};
        QTest::newRow("prefixed elements")
            << QByteArray(
                   "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                   "<x:sheetData><x:row><x:c r=\"C3\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c>"
                   "</x:row></x:sheetData></x:worksheet>")
            << false << false << false << 0 << true << QStringList{"3,3=s:p"};
    }

    void edge_cases() {
        QFETCH(QByteArray, sheet);
        QFETCH(bool, resolve);
        QFETCH(bool, formula_as_value);
        QFETCH(bool, stop_after_sheet_data);
        QFETCH(int, stop_at);
        QFETCH(bool, result);
        QFETCH(QStringList, cells);

        // The usual cell is read whole in one pass; a comment in each cell leaves every one to the token
        // by token path instead, which must read the same.
        QByteArray token_by_token = sheet;
        token_by_token.replace("</c>",
                               "<!-- -->"
                               "</c>");
        for (const QByteArray& form : {sheet, token_by_token}) {
            // The document loads a sound package; the sheet under test replaces it on disk, since the
            // reader reads the package afresh and must cope with what the full loader refuses.
            const QString path = write(sheet_xml({}));
            QXlsx::Document doc(path);
            QVERIFY(doc.isLoadPackage());
            QVERIFY(fzm::test::xlsx::write_package(path, minimal_parts(form, shared_strings)));
            QXlsx::sax_options options;
            options.resolve_shared_strings = resolve;
            options.formula_as_value = formula_as_value;
            options.stop_after_sheet_data = stop_after_sheet_data;
            QStringList seen;
            const bool ok =
                doc.read_sheet_sax(QStringLiteral("Data"), options, [&](const QXlsx::sax_cell& cell) {
                    if (!cell.text.isEmpty()) {
                        seen << QStringLiteral("text not empty");
                    }
                    seen << describe(cell);
                    return stop_at == 0 || seen.size() < stop_at;
                });
            QCOMPARE(ok, result);
            QCOMPARE(seen, cells);
        }
    }

    void refused_without_calling_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("unknown name") << 0;
        QTest::newRow("name in other case") << 1;
        QTest::newRow("position outside the list") << 2;
        QTest::newRow("negative position") << 3;
        QTest::newRow("document without a file") << 4;
        QTest::newRow("file gone since loading") << 5;
    }

    void refused_without_calling() {
        QFETCH(int, how);
        const QString path = write(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
        QXlsx::Document doc(path);
        QXlsx::Document fresh;
        QVERIFY(fresh.write(1, 1, 1.0));
        int calls = 0;
        const auto count = [&](const QXlsx::sax_cell&) { return ++calls > 0; };
        bool ok = true;
        switch (how) {
            case 0:
                ok = doc.read_sheet_sax(QStringLiteral("Missing"), {}, count);
                break;
            case 1:
                ok = doc.read_sheet_sax(QStringLiteral("data"), {}, count);
                break;
            case 2:
                ok = doc.read_sheet_sax(1, {}, count);
                break;
            case 3:
                ok = doc.read_sheet_sax(-1, {}, count);
                break;
            case 4:
                ok = fresh.read_sheet_sax(0, {}, count);
                break;
            default:
                QVERIFY(QFile::remove(path));
                ok = doc.read_sheet_sax(0, {}, count);
        }
        QVERIFY(!ok);
        QCOMPARE(calls, 0);
    }

    void empty_function_reads_the_sheet() {
        QXlsx::Document doc(write(sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")));
        QVERIFY(doc.read_sheet_sax(0, {}, {}));
        const QString path = write(sheet_xml({}));
        QXlsx::Document broken(path);
        QVERIFY(fzm::test::xlsx::write_package(path, minimal_parts("<worksheet><sheetData><row>")));
        QVERIFY(!broken.read_sheet_sax(0, {}, {}));
    }

    void reads_the_file_not_the_edits() {
        const QString path = dir_ + "/saved.xlsx";
        {
            QXlsx::Document doc;
            QVERIFY(doc.addSheet(QStringLiteral("first")));
            QVERIFY(doc.addSheet(QStringLiteral("second")));
            QVERIFY(doc.write(2, 3, QStringLiteral("shared")));
            QVERIFY(doc.write(2, 4, QDate(2024, 1, 1)));
            QVERIFY(doc.saveAs(path));
        }
        QXlsx::Document doc(path);
        QVERIFY(doc.write(5, 5, 1.0));
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        QStringList seen;
        QVERIFY(doc.read_sheet_sax(QStringLiteral("second"), options, [&](const QXlsx::sax_cell& cell) {
            seen << describe(cell);
            return true;
        }));
        QCOMPARE(seen, (QStringList{"2,3=s:shared", "2,4=d:45292"}));
    }
};

FZM_TEST_MAIN_CORE(tst_sheet_reader)
#include "tst_sheet_reader.moc"
