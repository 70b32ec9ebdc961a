/*
 * Tests workbook import. normalize_xlsx reads a source sheet with Russian or English headers,
 * fills blank cells from the row above, validates each cell and writes a normalised copy into a
 * target document. On failure it reports one Russian error message instead. Each case writes its
 * rows to a fresh .xlsx file in a scratch directory through open, reloads it with QXlsx, and runs
 * the import with options that set the generator limit and decide which channel names exist. The
 * Russian translator installed in initTestCase must be active before messages are compared, and
 * cleanupTestCase removes it. Further slots check the cell parsers, the header word lookups and
 * excel_cell_error directly.
 */
#include "config/xlsx_import.h"

#include "qxlsx/xlsxdocument.h"
#include "tests/config/xlsx_sheet.h"
#include "tests/support/test_main.h"

#include <QTranslator>

#include <cmath>
#include <limits>

namespace {

// An invalid QVariant writes no cell, so it stands for a blank cell in the sheets below.
const QVariant none;

// A Russian measurement sheet: frequency, time, generator, ref and DUT channels.
QVariantList ru_headers() {
    return {QStringLiteral("Частота, Гц"), QStringLiteral("Время, s"),
            QStringLiteral("Генератор, mV, амплитуда"), QStringLiteral("Опорный канал"),
            QStringLiteral("Испытуемый канал")};
}

QVariantList en_headers() {
    return {"Frequency, Hz", "Time, s", "Generator, mV, peak", "Ref channel", "DUT channel"};
}

// Builds the five cells in the same order as ru_headers and en_headers. The default channels are
// two of the names that options accepts.
QVariantList row(const QVariant& freq, const QVariant& time, const QVariant& generator,
                 const QVariant& ref = "REF 1", const QVariant& dut = "DUT 1") {
    return {freq, time, generator, ref, dut};
}

// Appends extra columns to a header or data row, so optional columns always come after the five
// base columns.
QVariantList with(QVariantList cells, const QVariantList& more) {
    return cells + more;
}

// channel_exists accepts exactly three names, so any other channel text, including a number,
// produces the "channel not found" message.
config::xlsx_import_options options(double limit = 1000) {
    config::xlsx_import_options o;
    o.generator_limit = limit;
    o.channel_exists = [](const QString& name) {
        return name == QLatin1String("REF 1") || name == QLatin1String("DUT 1") ||
               name == QLatin1String("CAL 1");
    };
    return o;
}

}  // namespace

class tst_xlsx_import : public QObject {
    Q_OBJECT

    QTranslator russian_;
    // Scratch directory that holds every workbook written by open.
    QString dir_;
    // Counter that gives each written workbook its own file name, so no case reads a file from an
    // earlier case.
    int files_ = 0;

    // Writes the rows as a workbook file and opens it, as the configuration dock does.
    std::unique_ptr<QXlsx::Document> open(const QList<QVariantList>& rows,
                                          const QList<QVariantList>& extra = {}) {
        // The counter is incremented before use, so names start at sheet1.xlsx.
        const QString path = QStringLiteral("%1/sheet%2.xlsx").arg(dir_).arg(++files_);
        // extra holds (row, column, value) triples for cells outside the row lists; the far-cell
        // cases use it. On a failed write the null return makes the caller's QVERIFY fail.
        if (!fzm::test::xlsx::write_rows(path, rows, extra)) {
            return nullptr;
        }
        auto doc = std::make_unique<QXlsx::Document>(path);
        // A package that QXlsx cannot load is also reported as null rather than as an empty
        // document.
        return doc->isLoadPackage() ? std::move(doc) : nullptr;
    }

private slots:
    // The translator comes from the resources; without it the expected Russian messages would not
    // match.
    void initTestCase() {
        QVERIFY(russian_.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QCoreApplication::installTranslator(&russian_);
        dir_ = fzm::test::scratch_dir(QStringLiteral("import"));
    }

    // Each row gives the sheet rows, the extra cells, the calibration and preset_required options,
    // the generator limit and the expected error. An empty message means the import must succeed.
    void messages_data() {
        QTest::addColumn<QList<QVariantList>>("rows");
        QTest::addColumn<QList<QVariantList>>("extra");
        QTest::addColumn<bool>("calibration");
        QTest::addColumn<bool>("preset_required");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("message");

        const QList<QVariantList> no_extra;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Builds the per-cell message. The first argument fills the Excel row number (1 for header
        // problems), and the header and value texts are quoted.
        const auto cell = [](int column_header_row, const QString& header, const QString& value,
                             const QString& reason) {
            return QStringLiteral("Строка Excel %1, столбец «%2», значение «%3»: %4")
                .arg(column_header_row)
                .arg(header, value, reason);
        };
        const QString no_above = QStringLiteral("нет значения выше для заполнения пропуска");
        const QString range = QStringLiteral("значение вне допустимого диапазона");
        const QString no_channel = QStringLiteral("канал не найден в текущей конфигурации оборудования");
        const QString times = QStringLiteral("Time должен быть > 0; Pause, Skip start и Skip end — >= 0");
        const QString flags = QStringLiteral("допустимы только True, False, 1 или 0");

        QTest::newRow("russian headers")
            << QList<QVariantList>{ru_headers(), row(100, 1, 50), row(200, 2, 60)} << no_extra << false
            << false << 1000.0 << QString();
        QTest::newRow("english headers")
            << QList<QVariantList>{en_headers(), row("100", "1,5", 50), row(200, 2, 60)} << no_extra << false
            << false << 1000.0 << QString();
        QTest::newRow("headers without units")
            << QList<QVariantList>{{"frequency", "TIME", "generator", "ref channel", "dut channel"},
                                   row(100, 1, 50)}
            << no_extra << false << false << 1000.0 << QString();
        // A unit inside a number cell makes the cell non-numeric, so it is reported as not a
        // finite number.
        QTest::newRow("unit in a cell")
            << QList<QVariantList>{ru_headers(), row("100 Гц", 1, 50)} << no_extra << false << false << 1000.0
            << cell(2, "Частота, Гц", "100 Гц", "ожидается конечное число");
        // In calibration mode the cal channel column is checked before the preset column. That is
        // why the next case adds the cal channel and then gets the preset message.
        QTest::newRow("calibration without cal channel")
            << QList<QVariantList>{ru_headers(), row(100, 1, 50)} << no_extra << true << true << 1000.0
            << QStringLiteral("Отсутствует обязательный столбец «Калибровочный канал».");
        QTest::newRow("calibration without preset")
            << QList<QVariantList>{with(ru_headers(), {"Калибровочный канал"}),
                                   with(row(100, 1, 50), {"CAL 1"})}
            << no_extra << true << true << 1000.0
            << QStringLiteral("Отсутствует обязательный столбец «Предустановка генератора».");
        QTest::newRow("no frequency column")
            << QList<QVariantList>{{"Time", "Generator", "Ref channel", "DUT channel"},
                                   {1, 50, "REF 1", "DUT 1"}}
            << no_extra << false << false << 1000.0
            << QStringLiteral("Отсутствует обязательный столбец «Частота».");
        // "Enabled" and "Enabled meas" count as the same column. The second one is reported on row
        // 1 with its own header as the value.
        QTest::newRow("enabled twice") << QList<QVariantList>{with(en_headers(), {"Enabled", "Enabled meas"}),
                                                              with(row(100, 1, 50), {true, true})}
                                       << no_extra << false << false << 1000.0
                                       << cell(1, "Enabled meas", "Enabled meas", "столбец указан повторно");
        // Free column names are compared case-insensitively, and the later of the two is reported.
        QTest::newRow("free columns differing in case")
            << QList<QVariantList>{with(en_headers(), {"Note", "note"}), with(row(100, 1, 50), {"a", "b"})}
            << no_extra << false << false << 1000.0 << cell(1, "note", "note", "столбец указан повторно");
        // A blank header between named headers, a data cell past the last header, and a stray cell
        // at row 2, column 40 all give the same missing-header message with an empty column name.
        QTest::newRow("gap between headers")
            << QList<QVariantList>{with(en_headers(), {none, "Note"}), with(row(100, 1, 50), {none, "x"})}
            << no_extra << false << false << 1000.0 << cell(1, "", "пусто", "отсутствует заголовок столбца");
        QTest::newRow("data under no header")
            << QList<QVariantList>{en_headers(), with(row(100, 1, 50), {"x"})} << no_extra << false << false
            << 1000.0 << cell(1, "", "пусто", "отсутствует заголовок столбца");
        QTest::newRow("a cell far to the right")
            << QList<QVariantList>{en_headers(), row(100, 1, 50)} << QList<QVariantList>{{2, 40, "x"}}
            << false << false << 1000.0 << cell(1, "", "пусто", "отсутствует заголовок столбца");
        // A cell at the last Excel row and column makes the used range 1048576 by 16384, which the
        // import refuses outright.
        QTest::newRow("a cell in the last corner")
            << QList<QVariantList>{en_headers(), row(100, 1, 50)}
            << QList<QVariantList>{{1048576, 16384, "far"}} << false << false << 1000.0
            << QStringLiteral("Таблица конфигурации слишком велика: 1048576 строк и 16384 столбцов.");
        // With the far cell in column 1, the width in the message is 5, taken from the five header
        // columns.
        QTest::newRow("a far cell under the headers")
            << QList<QVariantList>{en_headers(), row(100, 1, 50)} << QList<QVariantList>{{1048576, 1, 300}}
            << false << false << 1000.0
            << QStringLiteral("Таблица конфигурации слишком велика: 1048576 строк и 5 столбцов.");
        // Pause, Ref channel and Base must be filled from the row above when blank, so a blank in
        // the first data row fails.
        QTest::newRow("blank pause in the first row")
            << QList<QVariantList>{with(en_headers(), {"Pause, s"}), with(row(100, 1, 50), {none})}
            << no_extra << false << false << 1000.0 << cell(2, "Pause, s", "пусто", no_above);
        QTest::newRow("blank ref channel in the first row")
            << QList<QVariantList>{en_headers(), row(100, 1, 50, none)} << no_extra << false << false
            << 1000.0 << cell(2, "Ref channel", "пусто", no_above);
        QTest::newRow("blank base in the first row")
            << QList<QVariantList>{with(en_headers(), {"Base"}), with(row(100, 1, 50), {none}),
                                   with(row(200, 1, 50), {true})}
            << no_extra << false << false << 1000.0 << cell(2, "Base", "пусто", no_above);
        // Frequency 0, generator -1 and quantity -2 fail the range check. Time "0" and negative
        // Skip end fail the timing rule instead, which has its own message.
        QTest::newRow("frequency 0") << QList<QVariantList>{en_headers(), row(0, 1, 50)} << no_extra << false
                                     << false << 1000.0 << cell(2, "Frequency, Hz", "0", range);
        QTest::newRow("time 0") << QList<QVariantList>{en_headers(), row(100, "0", 50)} << no_extra << false
                                << false << 1000.0 << cell(2, "Time, s", "0", times);
        QTest::newRow("negative skip end")
            << QList<QVariantList>{with(en_headers(), {"Skip end"}), with(row(100, 1, 50), {-0.5})}
            << no_extra << false << false << 1000.0 << cell(2, "Skip end", "-0.5", times);
        QTest::newRow("generator -1")
            << QList<QVariantList>{en_headers(), row(100, 1, -1)} << no_extra << false << false << 1000.0
            << cell(2, "Generator, mV, peak", "-1", range);
        QTest::newRow("negative quantity")
            << QList<QVariantList>{with(en_headers(), {"Quantity"}), with(row(100, 1, 50), {-2})} << no_extra
            << false << false << 1000.0 << cell(2, "Quantity", "-2", range);
        // The limit is checked on every row: 1200 on Excel row 3 exceeds 1000. A value equal to
        // the limit passes, as the next case shows.
        QTest::newRow("generator above the limit")
            << QList<QVariantList>{en_headers(), row(100, 1, 50), row(100, 1, 1200)} << no_extra << false
            << false << 1000.0
            << cell(3, "Generator, mV, peak", "1200",
                    "уровень превышает предел генератора в единицах файла (1000)");
        QTest::newRow("generator at the limit") << QList<QVariantList>{en_headers(), row(100, 1, 1000)}
                                                << no_extra << false << false << 1000.0 << QString();
        // The limit appears in the message in its shortest form, here 2.5.
        QTest::newRow("fractional limit")
            << QList<QVariantList>{en_headers(), row(100, 1, 3)} << no_extra << false << false << 2.5
            << cell(2, "Generator, mV, peak", "3",
                    "уровень превышает предел генератора в единицах файла (2.5)");
        // Only one row may be the base. The two false rows (false and "0") are allowed, and "TRUE"
        // on row 5 is reported against row 2, with the value shown as "true".
        QTest::newRow("second base row")
            << QList<QVariantList>{with(en_headers(), {"Base"}), with(row(100, 1, 50), {true}),
                                   with(row(200, 1, 50), {false}), with(row(300, 1, 50), {"0"}),
                                   with(row(400, 1, 50), {"TRUE"})}
            << no_extra << false << false << 1000.0
            << cell(5, "Base", "true", "Base уже установлен в строке 2");
        // A blank Base copies true from the row above, so it becomes a second base row.
        QTest::newRow("blank base repeats the base above")
            << QList<QVariantList>{with(en_headers(), {"Base"}), with(row(100, 1, 50), {1}),
                                   with(row(200, 1, 50), {none})}
            << no_extra << false << false << 1000.0
            << cell(3, "Base", "true", "Base уже установлен в строке 2");
        // A wholly empty row repeats the whole row above, including Base, which makes Excel row 3
        // a second base.
        QTest::newRow("empty row repeats the base above")
            << QList<QVariantList>{with(en_headers(), {"Base"}),
                                   with(row(100, 1, 50), {true}),
                                   {},
                                   with(row(300, 1, 50), {false})}
            << no_extra << false << false << 1000.0
            << cell(3, "Base", "true", "Base уже установлен в строке 2");
        // Flags accept only true, false, 1 and 0, so a word meaning yes and the number 2 are
        // refused.
        QTest::newRow("flag in words")
            << QList<QVariantList>{with(en_headers(), {"Enabled meas"}),
                                   with(row(100, 1, 50), {QStringLiteral("да")})}
            << no_extra << false << false << 1000.0 << cell(2, "Enabled meas", "да", flags);
        QTest::newRow("flag 2") << QList<QVariantList>{with(en_headers(), {"Enabled"}),
                                                       with(row(100, 1, 50), {2})}
                                << no_extra << false << false << 1000.0 << cell(2, "Enabled", "2", flags);
        // A numeric channel cell is looked up by its text "5", which no channel has.
        QTest::newRow("number as channel")
            << QList<QVariantList>{en_headers(), row(100, 1, 50, 5)} << no_extra << false << false << 1000.0
            << cell(2, "Ref channel", "5", no_channel);
        QTest::newRow("unknown channel")
            << QList<QVariantList>{en_headers(), row(100, 1, 50, "REF 1", "DUT 9")} << no_extra << false
            << false << 1000.0 << cell(2, "DUT channel", "DUT 9", no_channel);
        // The test writer leaves no computed result for a formula, so the import shows the cell as
        // blank and asks for a recalculation.
        QTest::newRow("formula without a cached value")
            << QList<QVariantList>{en_headers(), row(100, 1, 50), row(200, "=A3/100", 50)} << no_extra
            << false << false << 1000.0
            << cell(3, "Time, s", "пусто",
                    "формула не содержит вычисленного значения; пересчитайте файл в Excel");
        // The text "#DIV/0!" is recognised as an Excel error value, not as a non-numeric
        // frequency.
        QTest::newRow("error cell") << QList<QVariantList>{en_headers(), row(100, 1, 50),
                                                           row("#DIV/0!", 1, 50)}
                                    << no_extra << false << false << 1000.0
                                    << cell(3, "Frequency, Hz", "#DIV/0!", "ошибка Excel в ячейке");
        // Headers only, blank cells below the headers, and a sheet with no cells at all give the
        // same empty-table message.
        QTest::newRow("headers only")
            << QList<QVariantList>{en_headers()} << no_extra << false << false << 1000.0
            << QStringLiteral("Таблица конфигурации пуста или содержит только заголовки.");
        QTest::newRow("blank cells only below the headers")
            << QList<QVariantList>{en_headers(), {" ", ""}} << no_extra << false << false << 1000.0
            << QStringLiteral("Таблица конфигурации пуста или содержит только заголовки.");
        QTest::newRow("nothing at all")
            << QList<QVariantList>{} << no_extra << false << false << 1000.0
            << QStringLiteral("Таблица конфигурации пуста или содержит только заголовки.");
        // Limit 0 and NaN are refused. The NaN case has no rows at all but still gets the limit
        // message, so the limit check comes before the empty-table check.
        QTest::newRow("limit 0") << QList<QVariantList>{en_headers(), row(100, 1, 50)} << no_extra << false
                                 << false << 0.0
                                 << QStringLiteral("Некорректное значение предела генератора в настройках.");
        QTest::newRow("limit NaN") << QList<QVariantList>{} << no_extra << false << false << nan
                                   << QStringLiteral(
                                          "Некорректное значение предела генератора в настройках.");
    }

    void messages() {
        QFETCH(QList<QVariantList>, rows);
        QFETCH(QList<QVariantList>, extra);
        QFETCH(bool, calibration);
        QFETCH(bool, preset_required);
        QFETCH(double, limit);
        QFETCH(QString, message);
        auto source = open(rows, extra);
        QVERIFY(source);
        QXlsx::Document target;
        config::xlsx_import_options o = options(limit);
        o.calibration = calibration;
        o.preset_required = preset_required;
        // error starts as "stale", so comparing it with an empty expected message proves a
        // successful import clears it.
        QString error = QStringLiteral("stale");
        // The return value is true exactly when no message is expected.
        QCOMPARE(config::normalize_xlsx(source.get(), &target, o, &error), message.isEmpty());
        QCOMPARE(error, message);
    }

    // Headers become their lower-case canonical names with units and surrounding blanks removed.
    // The free column " Note " is only trimmed, so it keeps its case. Cells are converted: "1,5"
    // to 1.5, " REF 1 " to "REF 1", "1" to true and "false" to false.
    void normalized_copy() {
        auto source =
            open({with(en_headers(), {"Quantity, m/s²", "Cal channel", " Enabled ", "Base", " Note "}),
                  with(row(100, "1,5", "12,5", " REF 1 "), {none, none, "1", false, "first"}),
                  {},
                  with(row(300, 2, 60), {4, "CAL 1", "false", true, none})});
        QVERIFY(source);
        QXlsx::Document target;
        QString error;
        QVERIFY2(config::normalize_xlsx(source.get(), &target, options(), &error), qPrintable(error));
        const QStringList names{"frequency", "time",        "generator",    "ref channel", "dut channel",
                                "quantity",  "cal channel", "enabled meas", "base",        "Note"};
        for (int c = 0; c < names.size(); ++c) {
            // QXlsx reads with 1-based row and column numbers, so row 1 holds the headers.
            QCOMPARE(target.read(1, c + 1).toString(), names.at(c));
        }
        QCOMPARE(target.read(2, 2), QVariant(1.5));
        QCOMPARE(target.read(2, 3), QVariant(12.5));
        QCOMPARE(target.read(2, 4), QVariant(QStringLiteral("REF 1")));
        // Optional columns with nothing above stay empty.
        QVERIFY(!target.read(2, 6).isValid());
        QVERIFY(!target.read(2, 7).isValid());
        QCOMPARE(target.read(2, 8), QVariant(true));
        QCOMPARE(target.read(2, 9), QVariant(false));
        // An empty row repeats the row above in every column.
        for (int c = 1; c <= names.size(); ++c) {
            // The empty source row becomes Excel row 3 in the copy, equal to row 2 in every
            // column, including the blank optional ones.
            QCOMPARE(target.read(3, c), target.read(2, c));
        }
        QCOMPARE(target.read(4, 1), QVariant(300.0));
        QCOMPARE(target.read(4, 6), QVariant(4.0));
        QCOMPARE(target.read(4, 7), QVariant(QStringLiteral("CAL 1")));
        QCOMPARE(target.read(4, 8), QVariant(false));
        QCOMPARE(target.read(4, 9), QVariant(true));
        // Note is blank in the last source row and is filled with "first" from the row two above,
        // through the repeated row 3.
        QCOMPARE(target.read(4, 10), QVariant(QStringLiteral("first")));
        // Nothing is written after the last source row.
        QVERIFY(!target.read(5, 1).isValid());
    }

    // In a workbook of our own a blank level or channel is an unset level or no channel, not the value
    // above; the old form of an unset level, -1, reads as unset as well.
    void own_workbook_blanks() {
        // The preset -1 in the last row is the unset level that own_workbook accepts and a foreign
        // workbook refuses.
        const QList<QVariantList> rows{with(en_headers(), {"Generator preset", "Quantity", "Note"}),
                                       with(row(100, 1, 50), {10, 2, "a"}),
                                       with(row(200, 1, none, none, none), {-1, none, none})};
        auto source = open(rows);
        QVERIFY(source);
        config::xlsx_import_options o = options();
        // With own_workbook set, blank generator, channel, preset and quantity cells stay empty
        // instead of copying the row above.
        o.own_workbook = true;
        QXlsx::Document own;
        QString error;
        QVERIFY2(config::normalize_xlsx(source.get(), &own, o, &error), qPrintable(error));
        // Columns 3 to 8 of Excel row 3 are generator, ref, dut, preset, quantity and Note, and
        // all of them must stay empty, including the free Note column.
        for (int c = 3; c <= 8; ++c) {
            QVERIFY2(!own.read(3, c).isValid(), qPrintable(QString::number(c)));
        }
        QCOMPARE(own.read(3, 1), QVariant(200.0));

        // The same sheet from elsewhere fills the blanks and refuses the -1.
        QXlsx::Document foreign;
        // The same source document is imported again without own_workbook, and it stops at the -1
        // preset on Excel row 3.
        QVERIFY(!config::normalize_xlsx(source.get(), &foreign, options(), &error));
        QCOMPARE(error, QStringLiteral("Строка Excel 3, столбец «Generator preset», значение «-1»: "
                                       "значение вне допустимого диапазона"));
    }

    // Each row gives the expected result of is_empty_cell, parse_number_cell with its value, and
    // parse_bool_cell with its value. Only blank or invalid cells are empty. Numbers accept a
    // comma, an exponent, surrounding blanks, and a leading or trailing point. Grouped digits, two
    // points, letters, overflow, infinity and dates are refused.
    void cell_helpers_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("is_number");
        QTest::addColumn<double>("number");
        QTest::addColumn<bool>("is_flag");
        QTest::addColumn<bool>("flag");
        QTest::newRow("invalid") << QVariant() << true << false << 0.0 << false << false;
        QTest::newRow("blank text") << QVariant(" ") << true << false << 0.0 << false << false;
        QTest::newRow("zero") << QVariant(0.0) << false << true << 0.0 << true << false;
        QTest::newRow("false") << QVariant(false) << false << false << 0.0 << true << false;
        QTest::newRow("comma") << QVariant("1,5") << false << true << 1.5 << false << false;
        QTest::newRow("exponent") << QVariant(" -2e3 ") << false << true << -2000.0 << false << false;
        QTest::newRow("leading point") << QVariant(".5") << false << true << 0.5 << false << false;
        QTest::newRow("trailing point") << QVariant("5.") << false << true << 5.0 << false << false;
        QTest::newRow("grouped") << QVariant("1 000") << false << false << 0.0 << false << false;
        QTest::newRow("two points") << QVariant("1.2.3") << false << false << 0.0 << false << false;
        QTest::newRow("letters") << QVariant("12abc") << false << false << 0.0 << false << false;
        QTest::newRow("overflow") << QVariant("1e999") << false << false << 0.0 << false << false;
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity()) << false << false
                                  << 0.0 << false << false;
        QTest::newRow("int") << QVariant(7) << false << true << 7.0 << false << false;
        QTest::newRow("date") << QVariant(QDate(2025, 3, 14)) << false << false << 0.0 << false << false;
        QTest::newRow("true text") << QVariant(" TRUE ") << false << false << 0.0 << true << true;
        // Flags accept booleans, the numbers 0 and 1 (also written "0,0"), and "TRUE" text with
        // blanks, but not "yes".
        QTest::newRow("one") << QVariant(1.0) << false << true << 1.0 << true << true;
        QTest::newRow("zero text with comma") << QVariant("0,0") << false << true << 0.0 << true << false;
        QTest::newRow("yes") << QVariant("yes") << false << false << 0.0 << false << false;
    }

    void cell_helpers() {
        QFETCH(QVariant, value);
        QFETCH(bool, empty);
        QFETCH(bool, is_number);
        QFETCH(double, number);
        QFETCH(bool, is_flag);
        QFETCH(bool, flag);
        QCOMPARE(config::is_empty_cell(value), empty);
        // The output variables start with values no successful parse could leave behind: -42 for
        // the number, and the opposite of the expected flag.
        double x = -42;
        QCOMPARE(config::parse_number_cell(value, &x), is_number);
        if (is_number) {
            QCOMPARE(x, number);
        }
        bool b = !flag;
        QCOMPARE(config::parse_bool_cell(value, &b), is_flag);
        if (is_flag) {
            QCOMPARE(b, flag);
        }
    }

    // RMS words give 1, peak-to-peak words give 2 ("p-p" is accepted, "peak-peak" is not), the
    // amplitude word gives 0, and anything else gives -1. canonical_header ignores case, drops the
    // unit after the comma and maps Russian names to English. localized_header translates the name
    // and keeps the unit.
    void header_words() {
        QCOMPARE(config::level_type_from_text("RMS"), 1);
        QCOMPARE(config::level_type_from_text(" СКЗ "), 1);
        QCOMPARE(config::level_type_from_text("Размах"), 2);
        QCOMPARE(config::level_type_from_text("p-p"), 2);
        QCOMPARE(config::level_type_from_text("Амплитуда"), 0);
        QCOMPARE(config::level_type_from_text("peak-peak"), -1);
        QCOMPARE(config::level_type_from_text(""), -1);
        QCOMPARE(config::canonical_header("частота"), QStringLiteral("Frequency"));
        QCOMPARE(config::canonical_header("FREQUENCY, Hz"), QStringLiteral("Frequency"));
        QCOMPARE(config::canonical_header("Level dut"), QStringLiteral("Level DUT"));
        QCOMPARE(config::localized_header("Level DUT, mV"), QStringLiteral("Уровень испытуемого канала, mV"));
    }

    void excel_cell_error_outside_headers() {
        QString error;
        // Column 3 is past the only header, so the message uses the column number as the column
        // name and shows the placeholder for an empty value. The function returns false.
        QVERIFY(!config::excel_cell_error({"A"}, &error, 7, 3, QVariant(), "r"));
        QCOMPARE(error, QStringLiteral("Строка Excel 7, столбец «3», значение «пусто»: r"));
    }

    // Removes the translator before the test object and its translator member are destroyed.
    void cleanupTestCase() { QCoreApplication::removeTranslator(&russian_); }
};

FZM_TEST_MAIN_CORE(tst_xlsx_import)
#include "tst_xlsx_import.moc"
