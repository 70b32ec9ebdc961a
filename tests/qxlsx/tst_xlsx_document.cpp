/*
 * Tests QXlsx::Document end to end. Most cases write cells in memory, save to a file in the
 * scratch folder, reopen it, and check values, cell types, sheet state or the file itself. The two
 * helpers in the anonymous namespace reopen a saved package with zip_reader and QXmlStreamReader.
 * This checks date serials and the workbook's date system as stored, not as the library reads them
 * back. Other cases check writes that must be refused without changing any cell, sheet naming and
 * selection, the used range, and saves that must fail while leaving existing files as they were.
 * initTestCase sets dir_, which every other slot uses.
 */
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/zip_reader.h"
#include "tests/qxlsx/package_fixture.h"
#include "tests/support/test_main.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QXmlStreamReader>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// What the package itself says, read with Qt's XML reader rather than the library's: the text of a
// cell's <v> in a worksheet part, and whether the workbook counts its dates in the 1904 system.
QString stored_value(const QString& path, const QString& sheet_part, const QString& cell) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QXlsx::detail::zip_reader zip(&file);
    QXmlStreamReader xml(zip.entry(sheet_part));
    // Holds the r attribute of the latest <c>; a <v> sits inside its <c>, so it belongs to the
    // reference held at that point.
    QString reference;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"c") {
            reference = xml.attributes().value(QLatin1StringView("r")).toString();
        } else if (xml.name() == u"v" && reference == cell) {
            return xml.readElementText();
        }
    }
    // Also empty when no <v> matches, as for a cell stored without a value.
    return {};
}

bool stored_date1904(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QXlsx::detail::zip_reader zip(&file);
    QXmlStreamReader xml(zip.entry(QStringLiteral("xl/workbook.xml")));
    while (!xml.atEnd()) {
        // Only the first workbookPr counts.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"workbookPr") {
            const QStringView flag = xml.attributes().value(QLatin1StringView("date1904"));
            // Accepts both spellings an XML boolean allows for true; an absent attribute reads as
            // empty and so as the 1900 system.
            return flag == u"1" || flag == u"true";
        }
    }
    return false;
}

}  // namespace

// Writing and reading workbooks through the document: values, sheets, refusals and saving.
class tst_xlsx_document final : public QObject {
    Q_OBJECT

    QString dir_;

private slots:
    // Every path below is built from this folder; files reused across data rows, such as
    // round_trip.xlsx, are overwritten by each row.
    void initTestCase() { dir_ = fzm::test::scratch_dir(QStringLiteral("document")); }

    void value_round_trip_data() {
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<int>("cell_type");
        // The number the package stores for a date or time, as the file format counts days: from
        // 1900-01-01 as 1, with the 29 February 1900 that the format keeps, so 1900-03-01 is 61; in the
        // 1904 system from 1904-01-01 as 0. Invalid: no date.
        QTest::addColumn<QVariant>("serial");
        QTest::addColumn<bool>("date1904");  // written into a workbook that counts in the 1904 system

        const int number = QXlsx::Cell::NumberType;
        const int shared = QXlsx::Cell::SharedStringType;
        const QVariant none;
        QTest::newRow("double") << QVariant(2.5) << QVariant(2.5) << number << none << false;
        QTest::newRow("tenth keeps every digit") << QVariant(0.1) << QVariant(0.1) << number << none << false;
        QTest::newRow("negative") << QVariant(-1234.5678e-9) << QVariant(-1234.5678e-9) << number << none
                                  << false;
        QTest::newRow("largest double")
            << QVariant(std::numeric_limits<double>::max()) << QVariant(std::numeric_limits<double>::max())
            << number << none << false;
        QTest::newRow("smallest subnormal")
            << QVariant(std::numeric_limits<double>::denorm_min())
            << QVariant(std::numeric_limits<double>::denorm_min()) << number << none << false;
        QTest::newRow("third") << QVariant(1.0 / 3.0) << QVariant(1.0 / 3.0) << number << none << false;
        // A whole number comes back as a double; the expected column, not the written one, fixes
        // the type after the round trip.
        QTest::newRow("int") << QVariant(42) << QVariant(42.0) << number << none << false;
        QTest::newRow("largest exact integer")
            << QVariant(qint64(9007199254740992)) << QVariant(9007199254740992.0) << number << none << false;
        QTest::newRow("true") << QVariant(true) << QVariant(true) << int(QXlsx::Cell::BooleanType) << none
                              << false;
        QTest::newRow("false") << QVariant(false) << QVariant(false) << int(QXlsx::Cell::BooleanType) << none
                               << false;
        QTest::newRow("text") << QVariant(QStringLiteral("Frequency, Hz"))
                              << QVariant(QStringLiteral("Frequency, Hz")) << shared << none << false;
        QTest::newRow("text like a formula stays text")
            << QVariant(QStringLiteral("=SUM(A1:A2)")) << QVariant(QStringLiteral("=SUM(A1:A2)")) << shared
            << none << false;
        // Strings are never reinterpreted, so "12.5" comes back as a shared string, not as a
        // number.
        QTest::newRow("text like a number stays text")
            << QVariant(QStringLiteral("12.5")) << QVariant(QStringLiteral("12.5")) << shared << none
            << false;
        QTest::newRow("spaces kept") << QVariant(QStringLiteral("  a  b  "))
                                     << QVariant(QStringLiteral("  a  b  ")) << shared << none << false;
        QTest::newRow("line breaks and tab")
            << QVariant(QStringLiteral("a\nb\r\nc\td")) << QVariant(QStringLiteral("a\nb\r\nc\td")) << shared
            << none << false;
        QTest::newRow("cyrillic and beyond the basic plane")
            << QVariant(QStringLiteral("Частота, Гц \U0001F600"))
            << QVariant(QStringLiteral("Частота, Гц \U0001F600")) << shared << none << false;
        QTest::newRow("markup characters")
            << QVariant(QStringLiteral("<a & \"b\">")) << QVariant(QStringLiteral("<a & \"b\">")) << shared
            << none << false;
        QTest::newRow("empty text") << QVariant(QString()) << QVariant(QString()) << shared << none << false;
        // In the 1900 system this is 45351; the 1904 row below gives 43889 for the same day. 45351
        // − 43889 = 1462, the 1900-system serial of 1904-01-01, which the 1904 system counts as 0.
        QTest::newRow("date") << QVariant(QDate(2024, 2, 29)) << QVariant(QDate(2024, 2, 29)) << number
                              << QVariant(45351.0) << false;
        QTest::newRow("first day") << QVariant(QDate(1900, 1, 1)) << QVariant(QDate(1900, 1, 1)) << number
                                   << QVariant(1.0) << false;
        // 59 and 61 leave serial 60 for the 29 February 1900 that the format keeps.
        QTest::newRow("day before the phantom leap day")
            << QVariant(QDate(1900, 2, 28)) << QVariant(QDate(1900, 2, 28)) << number << QVariant(59.0)
            << false;
        QTest::newRow("day after the phantom leap day")
            << QVariant(QDate(1900, 3, 1)) << QVariant(QDate(1900, 3, 1)) << number << QVariant(61.0)
            << false;
        // The fraction is the time of day over 86400 seconds: 13:45:30.250 is 46800 + 2700 + 30.25
        // = 49530.25 s.
        QTest::newRow("date-time with milliseconds")
            << QVariant(QDateTime(QDate(2023, 7, 14), QTime(13, 45, 30, 250)))
            << QVariant(QDateTime(QDate(2023, 7, 14), QTime(13, 45, 30, 250))) << number
            << QVariant(45121.0 + 49530.25 / 86400) << false;
        // A bare time has day part 0: 6:30:15 is 21600 + 1800 + 15 = 23415 s. Its serial is the
        // same in both systems, as the 1904 row shows.
        QTest::newRow("time") << QVariant(QTime(6, 30, 15)) << QVariant(QTime(6, 30, 15)) << number
                              << QVariant(23415.0 / 86400) << false;
        // Its serial times the milliseconds of a day lands a hair below the whole minute.
        QTest::newRow("date-time at a whole minute")
            << QVariant(QDateTime(QDate(2024, 3, 15), QTime(23, 52)))
            << QVariant(QDateTime(QDate(2024, 3, 15), QTime(23, 52))) << number
            << QVariant(45366.0 + 85920.0 / 86400) << false;
        QTest::newRow("1904: first day")
            << QVariant(QDate(1904, 1, 1)) << QVariant(QDate(1904, 1, 1)) << number << QVariant(0.0) << true;
        QTest::newRow("1904: date") << QVariant(QDate(2024, 2, 29)) << QVariant(QDate(2024, 2, 29)) << number
                                    << QVariant(43889.0) << true;
        // 45121 − 1462 = 43659: the change of system moves only the day part, while the 49530.25 s
        // fraction stays.
        QTest::newRow("1904: date-time") << QVariant(QDateTime(QDate(2023, 7, 14), QTime(13, 45, 30, 250)))
                                         << QVariant(QDateTime(QDate(2023, 7, 14), QTime(13, 45, 30, 250)))
                                         << number << QVariant(43659.0 + 49530.25 / 86400) << true;
        QTest::newRow("1904: time") << QVariant(QTime(6, 30, 15)) << QVariant(QTime(6, 30, 15)) << number
                                    << QVariant(23415.0 / 86400) << true;
    }

    void value_round_trip() {
        QFETCH(QVariant, written);
        QFETCH(QVariant, expected);
        QFETCH(int, cell_type);
        QFETCH(QVariant, serial);
        QFETCH(bool, date1904);
        // Every data row saves to this one path, overwriting the file the previous row left.
        const QString path = dir_ + "/round_trip.xlsx";
        {
            // A workbook counts in the 1904 system only when read so from its file.
            std::unique_ptr<QXlsx::Document> doc;
            if (date1904) {
                const QString base = dir_ + "/base_1904.xlsx";
                // A bare package whose workbook.xml gains <workbookPr date1904="1"/> just before
                // <sheets>.
                fzm::test::xlsx::parts parts = fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml({}));
                parts["xl/workbook.xml"].replace("<sheets>", "<workbookPr date1904=\"1\"/><sheets>");
                QVERIFY(fzm::test::xlsx::write_package(base, parts));
                doc = std::make_unique<QXlsx::Document>(base);
                QVERIFY(doc->isLoadPackage());
            } else {
                doc = std::make_unique<QXlsx::Document>();
            }
            QVERIFY(doc->write(3, 2, written, QXlsx::Format()));
            // The read before saving checks the value in memory; the reload below checks the value
            // as it was stored.
            QCOMPARE(doc->read(3, 2), expected);
            // Leaving this block destroys the document, so the reload below sees only what reached
            // the file.
            QVERIFY(doc->saveAs(path));
        }
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        const QVariant back = doc.read(3, 2);
        // The type is checked on its own, so a right value in the wrong type fails here.
        QCOMPARE(back.typeId(), expected.typeId());
        QCOMPARE(back, expected);
        if (expected.typeId() == QMetaType::Double) {
            // Double comparison treats -0 and 0 as equal, so the sign bit is checked separately.
            QVERIFY(std::signbit(back.toDouble()) == std::signbit(expected.toDouble()));
        }
        // Row 3, column 2 is cell B3, the reference passed to stored_value below.
        const auto cell = doc.currentWorksheet()->cellAt(3, 2);
        QVERIFY(cell);
        QCOMPARE(int(cell->cellType()), cell_type);
        QVERIFY(!cell->hasFormula());
        // Only rows expecting a date, a date-time or a time must come back flagged as dates; every
        // other row must not.
        QCOMPARE(cell->isDateTime(), expected.typeId() == QMetaType::QDate ||
                                         expected.typeId() == QMetaType::QDateTime ||
                                         expected.typeId() == QMetaType::QTime);
        if (serial.isValid()) {
            // Other programs read the number and the workbook's date system, not our reading of them.
            QCOMPARE(stored_date1904(path), date1904);
            bool number = false;
            // filePath gives the worksheet's part inside the package, the entry that stored_value
            // opens.
            const double stored = stored_value(path, doc.currentWorksheet()->filePath(), QStringLiteral("B3"))
                                      .toDouble(&number);
            QVERIFY(number);
            // Within half a millisecond, as finely as a serial keeps time.
            QVERIFY2(std::abs(stored - serial.toDouble()) < 0.5 / 86400000,
                     qPrintable(QStringLiteral("stored %1, not %2")
                                    .arg(stored, 0, 'g', 17)
                                    .arg(serial.toDouble(), 0, 'g', 17)));
        }
    }

    void inline_and_shared_strings_round_trip() {
        const QString path = dir_ + "/strings.xlsx";
        {
            QXlsx::Document doc;
            QXlsx::Worksheet* sheet = doc.currentWorksheet();
            QVERIFY(sheet);
            // Leading and trailing spaces must survive in an inline string.
            QVERIFY(sheet->writeInlineString(1, 1, QStringLiteral(" inline "), QXlsx::Format()));
            QVERIFY(sheet->writeString(1, 2, QStringLiteral("shared"), QXlsx::Format()));
            // The same text in two cells, both written through the shared-string path.
            QVERIFY(sheet->writeString(2, 2, QStringLiteral("shared"), QXlsx::Format()));
            QVERIFY(doc.saveAs(path));
        }
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        QXlsx::Worksheet* sheet = doc.currentWorksheet();
        QCOMPARE(sheet->read(1, 1), QVariant(QStringLiteral(" inline ")));
        // After reloading, the cell type, not only the text, tells an inline string from a shared
        // one.
        QCOMPARE(sheet->cellAt(1, 1)->cellType(), QXlsx::Cell::InlineStringType);
        QCOMPARE(sheet->read(2, 2), QVariant(QStringLiteral("shared")));
        QCOMPARE(sheet->cellAt(1, 2)->cellType(), QXlsx::Cell::SharedStringType);
    }

    void refused_values_data() {
        // Most rows aim at A1, which already holds "kept", so a refusal must leave an existing
        // cell alone as well as create no new one.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("NaN") << 1 << 1 << QVariant(std::nan(""));
        QTest::newRow("infinity") << 1 << 1 << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("integer a double cannot hold") << 1 << 1 << QVariant(qint64(9007199254740993));
        QTest::newRow("list") << 1 << 1 << QVariant(QVariantList{1, 2});
        QTest::newRow("map") << 1 << 1 << QVariant(QVariantMap{{"a", 1}});
        QTest::newRow("JSON array") << 1 << 1 << QVariant::fromValue(QJsonValue(QJsonArray{1}));
        QTest::newRow("JSON object") << 1 << 1 << QVariant::fromValue(QJsonValue(QJsonObject{{"a", 1}}));
        QTest::newRow("bytes") << 1 << 1 << QVariant(QByteArray("raw"));
        // 32768 characters is one more than 32767, the length foreign_characters_round_trip_data
        // writes successfully.
        QTest::newRow("text too long") << 1 << 1 << QVariant(QString(32768, u'x'));
        // The day before 1900-01-01, which has serial 1.
        QTest::newRow("date before 1900") << 1 << 1 << QVariant(QDate(1899, 12, 31));
        QTest::newRow("invalid date") << 1 << 1 << QVariant(QDate());
        // Rows run from 1 to 1048576 and columns from 1 to 16384; each bound is tested one step
        // outside.
        QTest::newRow("row 0") << 0 << 1 << QVariant(1.0);
        QTest::newRow("column 0") << 1 << 0 << QVariant(1.0);
        QTest::newRow("row beyond the sheet") << 1048577 << 1 << QVariant(1.0);
        QTest::newRow("column beyond the sheet") << 1 << 16385 << QVariant(1.0);
    }

    void refused_values() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QVariant, value);
        QXlsx::Document doc;
        QVERIFY(doc.write(1, 1, QStringLiteral("kept")));
        QVERIFY(!doc.write(row, column, value));
        QCOMPARE(doc.read(1, 1), QVariant(QStringLiteral("kept")));
        // Exactly one cell, A1, must remain after the refused write.
        QCOMPARE(doc.currentWorksheet()->getFullCells(nullptr, nullptr).size(), size_t(1));
    }

    // Texts with characters XML cannot carry are saved as escapes and read back as they were, shared or
    // inline, by the document and by the streaming reader; a literal escape in a text stays literal.
    void foreign_characters_round_trip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("control characters") << QStringLiteral("a\x01z\x1f\x0b\x00end");
        QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) + QStringLiteral("x");
        QTest::newRow("lone low surrogate") << QStringLiteral("x") + QString(QChar(0xDC00));
        QTest::newRow("reversed pair") << QString(QChar(0xDC00)) + QString(QChar(0xD800));
        QTest::newRow("non-characters") << QString(QChar(0xFFFE)) + QString(QChar(0xFFFF));
        // Texts that look like escapes, well-formed or not, must come back as written, not
        // decoded.
        QTest::newRow("literal escapes") << QStringLiteral("_x0041_ _x005F_ _x000d_ _x12G4_ _x");
        QTest::newRow("pair beside a control character") << QStringLiteral("\U0001F600\x02\r\n");
        // 32767 characters, all of which need escaping, at the length the document accepts.
        QTest::newRow("longest text of escapes") << QString(32767, QChar(0x1));
    }

    void foreign_characters_round_trip() {
        QFETCH(QString, text);
        const QString path = dir_ + "/foreign.xlsx";
        {
            QXlsx::Document doc;
            // A1 goes through the shared-string path and B1 is written inline, so both kinds of
            // storage are checked.
            QVERIFY(doc.write(1, 1, text));
            QVERIFY(doc.currentWorksheet()->writeInlineString(1, 2, text));
            QVERIFY(doc.saveAs(path));
        }
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.read(1, 1).toString(), text);
        QCOMPARE(doc.read(1, 2).toString(), text);
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        QStringList streamed;
        // The streaming reader must give the same two texts in order, A1 then B1, with shared
        // strings resolved.
        QVERIFY(doc.read_sheet_sax(0, options, [&](const QXlsx::sax_cell& cell) {
            streamed << cell.value.toString();
            return true;
        }));
        QCOMPARE(streamed, (QStringList{text, text}));
        // Saved again from what was read, the text is still whole.
        QVERIFY(doc.saveAs(dir_ + "/foreign_again.xlsx"));
        QXlsx::Document again(dir_ + "/foreign_again.xlsx");
        QCOMPARE(again.read(1, 1).toString(), text);
    }

    // A save onto a full disk fails and leaves the old file as it was.
    void full_disk_keeps_the_old_file() {
        const QString folder = dir_ + "/full";
        QDir().mkpath(folder);
        // Mounting needs privileges the test may not have; without them the case is skipped rather
        // than failed.
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder}) != 0) {
            QSKIP("A small tmpfs cannot be mounted here");
        }
        // Declared before the documents and the QFile below, so it runs after all of them are
        // destroyed.
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {folder}); });
        const QString path = folder + "/results.xlsx";
        {
            QXlsx::Document old;
            QVERIFY(old.write(1, 1, QStringLiteral("the old results")));
            QVERIFY(old.saveAs(path));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes of the good save, compared with the file after the failed one.
        const QByteArray before = file.readAll();
        file.close();
        // Texts that do not compress make a package several times larger than the disk.
        QXlsx::Document doc;
        // A linear congruential step; bits 24 to 31 taken mod 26 pick each letter. 2000 rows of 64
        // letters make 128,000 characters against a 64k mount.
        quint32 seed = 7;
        for (int r = 1; r <= 2000; ++r) {
            QString text;
            for (int k = 0; k < 64; ++k) {
                seed = seed * 1664525u + 1013904223u;
                text += QChar(u'a' + char16_t((seed >> 24) % 26));
            }
            QVERIFY(doc.write(r, 1, text));
        }
        // The save must fail, and the checks below require the old file byte for byte.
        QVERIFY(!doc.saveAs(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        // No temporary or partial file may remain beside the original.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("results.xlsx")});
        QXlsx::Document back(path);
        QCOMPARE(back.read(1, 1), QVariant(QStringLiteral("the old results")));
    }

    void json_scalars_are_written() {
        QXlsx::Document doc;
        // A scalar QJsonValue is written as its number, unlike the JSON arrays and objects in
        // refused_values_data.
        QVERIFY(doc.write(1, 1, QVariant::fromValue(QJsonValue(1.5))));
        QCOMPARE(doc.read(1, 1), QVariant(1.5));
        // Writing an invalid QVariant empties the cell, and reading it then gives an invalid
        // QVariant.
        QVERIFY(doc.write(1, 1, QVariant()));
        QVERIFY(!doc.read(1, 1).isValid());
    }

    void default_sheet_appears_when_needed() {
        QXlsx::Document fresh;
        // A new document has no sheets until one is added or asked for.
        QVERIFY(fresh.sheetNames().isEmpty());
        QVERIFY(fresh.addSheet(QStringLiteral("reference")));
        QCOMPARE(fresh.sheetNames(), QStringList{QStringLiteral("reference")});

        QXlsx::Document doc;
        // Asking an empty document for its current worksheet gives Sheet1, a plain worksheet.
        QVERIFY(doc.currentWorksheet());
        QCOMPARE(doc.sheetNames(), QStringList{QStringLiteral("Sheet1")});
        QCOMPARE(doc.currentSheet()->sheetType(), QXlsx::AbstractSheet::ST_WorkSheet);
    }

    void add_and_select_sheets() {
        QXlsx::Document doc;
        QVERIFY(doc.addSheet(QStringLiteral("data")));
        QVERIFY(doc.write(1, 1, 1.0));
        // Adding a sheet makes it current, so the read below finds the new, empty sheet.
        QVERIFY(doc.addSheet(QStringLiteral("_fzm_xq_units")));
        QCOMPARE(doc.currentSheet()->sheetName(), QStringLiteral("_fzm_xq_units"));
        QVERIFY(!doc.read(1, 1).isValid());
        // Names clash regardless of case, may not contain '/', and 32 characters is too many;
        // chart sheets cannot be added.
        QVERIFY(!doc.addSheet(QStringLiteral("DATA")));
        QVERIFY(!doc.addSheet(QStringLiteral("a/b")));
        QVERIFY(!doc.addSheet(QString(32, u'x')));
        QVERIFY(!doc.addSheet(QStringLiteral("chart"), QXlsx::AbstractSheet::ST_ChartSheet));
        // Refused additions leave the current sheet as it was.
        QCOMPARE(doc.currentSheet()->sheetName(), QStringLiteral("_fzm_xq_units"));
        QVERIFY(doc.addSheet());
        // addSheet() with no name gives Sheet3 here, the third sheet.
        QCOMPARE(doc.sheetNames(), (QStringList{QStringLiteral("data"), QStringLiteral("_fzm_xq_units"),
                                                QStringLiteral("Sheet3")}));
        QVERIFY(!doc.selectSheet(QStringLiteral("missing")));
        QVERIFY(doc.selectSheet(QStringLiteral("data")));
        QCOMPARE(doc.read(1, 1), QVariant(1.0));
        QCOMPARE(doc.workbook()->worksheetNames(), doc.sheetNames());
        QCOMPARE(doc.workbook()->sheet(1), doc.sheet(QStringLiteral("_fzm_xq_units")));
        // Indexes run from 0 to 2 for three sheets; 3 and -1 give null.
        QVERIFY(!doc.workbook()->sheet(3));
        QVERIFY(!doc.workbook()->sheet(-1));
        // Lookup by name matches case exactly, unlike the clash check when adding.
        QVERIFY(!doc.sheet(QStringLiteral("Data")));
    }

    void sheet_states_and_active_tab_survive_saving() {
        const QString path = dir_ + "/states.xlsx";
        {
            QXlsx::Document doc;
            QVERIFY(doc.addSheet(QStringLiteral("first")));
            QVERIFY(doc.addSheet(QStringLiteral("hidden")));
            // Applies to the sheet just added, which is current.
            doc.currentSheet()->setHidden(true);
            QVERIFY(doc.addSheet(QStringLiteral("active")));
            QVERIFY(doc.write(2, 2, QStringLiteral("x")));
            QVERIFY(doc.saveAs(path));
        }
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        // The last added sheet, current at the save, is current again after loading.
        QCOMPARE(doc.currentSheet()->sheetName(), QStringLiteral("active"));
        QVERIFY(doc.sheet(QStringLiteral("hidden"))->isHidden());
        QVERIFY(!doc.sheet(QStringLiteral("first"))->isHidden());
        QCOMPARE(doc.read(2, 2), QVariant(QStringLiteral("x")));
        QStringList parts;
        // Parts are numbered by position, the hidden sheet included.
        for (int i = 0; i < doc.workbook()->sheetCount(); ++i) {
            parts << doc.workbook()->sheet(i)->filePath();
        }
        QCOMPARE(parts, (QStringList{QStringLiteral("xl/worksheets/sheet1.xml"),
                                     QStringLiteral("xl/worksheets/sheet2.xml"),
                                     QStringLiteral("xl/worksheets/sheet3.xml")}));
    }

    void hidden_active_sheet_is_not_left_active() {
        // A workbook whose active tab is hidden, or whose sheets are all hidden, does not open elsewhere.
        const QString path = dir_ + "/all_hidden.xlsx";
        {
            QXlsx::Document doc;
            QVERIFY(doc.addSheet(QStringLiteral("only")));
            doc.currentSheet()->setHidden(true);
            QVERIFY(doc.saveAs(path));
        }
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        // The only sheet was saved both hidden and current; after loading, the current sheet is
        // not hidden.
        QVERIFY(!doc.currentSheet()->isHidden());
    }

    void dimension_follows_cells() {
        QXlsx::Document doc;
        QXlsx::Worksheet* sheet = doc.currentWorksheet();
        QVERIFY(!sheet->dimension().isValid());
        // An empty sheet's range is invalid and its last column negative.
        QVERIFY(sheet->dimension().lastColumn() < 0);
        QVERIFY(doc.write(3, 4, 1.0));
        QVERIFY(doc.write(7, 2, 2.0));
        // Arguments are first row, first column, last row, last column: (3,4) and (7,2) give rows
        // 3 to 7 and columns 2 to 4.
        QCOMPARE(sheet->dimension(), QXlsx::CellRange(3, 2, 7, 4));
        int max_row = 0;
        int max_col = 0;
        const auto cells = sheet->getFullCells(&max_row, &max_col);
        QCOMPARE(max_row, 7);
        QCOMPARE(max_col, 4);
        QCOMPARE(cells.size(), size_t(2));
        // Cells come in row order here, so (3,4) comes before (7,2).
        QCOMPARE(cells[0].row, 3);
        QCOMPARE(cells[0].col, 4);
        QCOMPARE(cells[1].cell->readValue(), QVariant(2.0));
        QVERIFY(doc.write(7, 2, QVariant()));
        // Clearing (7,2) shrinks the range back to the one cell left.
        QCOMPARE(sheet->dimension(), QXlsx::CellRange(3, 4, 3, 4));
    }

    void corner_cell_costs_no_empty_area() {
        const QString path = dir_ + "/corner.xlsx";
        {
            QXlsx::Document doc;
            // The last cell of a sheet: row 1048576, column 16384, named XFD.
            QVERIFY(doc.write(1048576, 16384, QStringLiteral("corner")));
            QVERIFY(doc.saveAs(path));
        }
        // Under 8 KiB, so the empty rows and cells before the corner cost nothing in the file.
        QVERIFY(QFileInfo(path).size() < 8192);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        QCOMPARE(doc.currentWorksheet()->dimension().toString(), QStringLiteral("XFD1048576"));
        QCOMPARE(doc.read(1048576, 16384), QVariant(QStringLiteral("corner")));
        QCOMPARE(doc.currentWorksheet()->getFullCells(nullptr, nullptr).size(), size_t(1));
    }

    void failed_save_leaves_files_alone() {
        QXlsx::Document doc;
        QVERIFY(doc.write(1, 1, 1.0));
        QVERIFY(!doc.saveAs(dir_ + "/missing_folder/out.xlsx"));
        // A failed save does not create the missing folder.
        QVERIFY(!QFileInfo::exists(dir_ + "/missing_folder"));
        QDir(dir_).mkpath(QStringLiteral("a_folder"));
        // Saving onto an existing directory fails and leaves it a directory.
        QVERIFY(!doc.saveAs(dir_ + "/a_folder"));
        QVERIFY(QFileInfo(dir_ + "/a_folder").isDir());
        // An empty path is refused.
        QVERIFY(!doc.saveAs(QString()));
    }

    void save_replaces_whole_file() {
        const QString path = dir_ + "/replace.xlsx";
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 100,000 bytes of junk, longer than the new package; any of it left after the package
        // would keep the file from loading as the saved workbook.
        junk.write(QByteArray(100000, 'j'));
        junk.close();
        QXlsx::Document doc;
        QVERIFY(doc.write(1, 1, 3.0));
        QVERIFY(doc.saveAs(path));
        QXlsx::Document back(path);
        QVERIFY(back.isLoadPackage());
        QCOMPARE(back.read(1, 1), QVariant(3.0));
    }

    void loaded_document_saves_its_content_again() {
        const QString first = dir_ + "/again_1.xlsx";
        // The second file has the .xlsm extension, and the document saves to it as well.
        const QString second = dir_ + "/again_2.xlsm";
        {
            QXlsx::Document doc;
            QVERIFY(doc.write(1, 1, QDate(2020, 1, 2)));
            QVERIFY(doc.write(2, 1, QStringLiteral("t")));
            QVERIFY(doc.saveAs(first));
        }
        QXlsx::Document doc(first);
        QVERIFY(doc.isLoadPackage());
        // Adding a cell to a loaded workbook keeps the date and the text read from the first file,
        // as the checks on back show.
        QVERIFY(doc.write(3, 1, true));
        QVERIFY(doc.saveAs(second));
        QXlsx::Document back(second);
        QVERIFY(back.isLoadPackage());
        QCOMPARE(back.read(1, 1), QVariant(QDate(2020, 1, 2)));
        QCOMPARE(back.read(2, 1), QVariant(QStringLiteral("t")));
        QCOMPARE(back.read(3, 1), QVariant(true));
    }
};

FZM_TEST_MAIN_CORE(tst_xlsx_document)
#include "tst_xlsx_document.moc"
