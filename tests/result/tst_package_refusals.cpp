/*
 * Checks that each damaged or hostile XLSX package is refused in the same way by every dock.
 * make_fixture writes each fault into a one-sheet workbook and pairs it with the reason the reader
 * is expected to give. The tests then write the bytes to a fresh folder and queue the path as the
 * prompt recorder's file answer. They trigger the dock's open or export action and compare the
 * single message it shows. Each test also checks that the model's records, the folder's files and
 * the settings stay as they were.
 */
#include "calibration/dock.h"
#include "config/dock.h"
#include "config/model.h"
#include "reference/dock.h"
#include "reference/model.h"
#include "resources/resources.h"
#include "result/dock.h"
#include "result/model.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "settings/units_record.h"
#include "source/model.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTranslator>

#include <memory>

#include "tests/qxlsx/package_fixture.h"
#include "tests/result/protocol_fixture.h"
#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using fzm::test::prompt_recorder;
using fzm::test::xlsx::raw_entry;

namespace {

// This is the worksheet entry that minimal_parts produces; every fixture that blames a part bends
// this entry.
const QString sheet_part = QStringLiteral("xl/worksheets/sheet1.xml");

// A sound one-sheet workbook with a header row and a number, its sheet part bent by change, more entries
// after its parts.
QByteArray workbook(const std::function<void(raw_entry&)>& change = {}, const QList<raw_entry>& more = {}) {
    // Converts the parts to raw ZIP entries so that single header fields can be set by hand. It
    // applies change only to the sheet entry and appends more after all the parts.
    const auto parts = fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml(
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Frequency</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>K</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>100</v></c><c r=\"B2\"><v>1.5</v></c></row>"));
    QList<raw_entry> entries = fzm::test::xlsx::raw_entries(parts);
    for (raw_entry& e : entries) {
        // change is optional; when it is empty, the entries stay as they were built.
        if (e.name == sheet_part && change) {
            change(e);
        }
    }
    return fzm::test::xlsx::raw_zip(entries + more);
}

// The workbook with empty entries after its parts, up to count entries in all.
QByteArray workbook_of_entries(int count) {
    QList<raw_entry> more;
    // Starting at 5 counts the workbook's own five parts. With count = 65535, the loop adds 65530
    // entries, so the package holds 65535 in all, as the expected message says.
    for (int n = 5; n < count; ++n) {
        raw_entry e;
        e.name = QStringLiteral("customXml/fill%1.xml").arg(n);
        // Each extra entry is stored uncompressed with no data.
        e.stored = true;
        more.append(e);
    }
    return workbook({}, more);
}

// One reason covers both unsafe names, since the reader gives them a single rule.
const QString no_part_name = QStringLiteral(
    "the entry's name is no part name: a package names its parts without leading slashes, backslashes, "
    "drive letters, empty or dot segments and control characters");

// The damaged and hostile workbooks of these tests, each with what is wrong with it in the reader's words.
struct fixture {
    // The package as written to disk.
    QByteArray bytes;
    QString entry;  // the part at fault; empty when the package as a whole is
    // The reader's wording for the fault. reason_text adds the entry in front of it when there is
    // one.
    QString reason;
};

// Returns an empty fixture for an unknown kind. Every kind used below is named here.
fixture make_fixture(const QString& kind) {
    // 0x80000000 is 2^31 bytes, which is far past the end of a package of a few kilobytes.
    if (kind == "compressed size of 2 GiB") {
        return {workbook([](raw_entry& e) { e.compressed_size = 0x80000000u; }), sheet_part,
                "the entry's data lies outside the package"};
    }
    if (kind == "bomb") {
        // A few hundred KB that inflate to 300 MB, beyond any part a template may hold, while declaring 1 KB.
        return {workbook([](raw_entry& e) {
                    // 300 << 20 is 300 MiB of actual data, while the header declares only 1000
                    // bytes.
                    e.run_length = qint64(300) << 20;
                    e.size = 1000;
                }),
                sheet_part, "the data is not as long as recorded"};
    }
    if (kind == "checksum") {
        // The checksum no longer matches the data, which is otherwise sound.
        return {workbook([](raw_entry& e) { e.crc = 0x12345678u; }), sheet_part,
                "the data does not match its checksum"};
    }
    if (kind == "bit flip") {
        // The 2000 spaces lengthen the sheet's compressed data so that the byte 20 past the name
        // falls inside it. The first match of the name is the local header, which comes before the
        // central directory.
        QByteArray bytes = workbook([](raw_entry& e) { e.head += QByteArray(2000, ' '); });
        // A byte inside the sheet's deflated data, past its local header.
        const qsizetype at = bytes.indexOf(sheet_part.toUtf8()) + sheet_part.size() + 20;
        // XOR with 0x10 flips a single bit.
        bytes[at] = char(bytes[at] ^ 0x10);
        return {bytes, sheet_part, "the compressed data is damaged"};
    }
    if (kind == "truncated") {
        const QByteArray bytes = workbook();
        // Cutting the last 40 bytes removes the end of the archive, so no entry can be named and
        // the whole file is refused.
        return {bytes.left(bytes.size() - 40), {}, "The file is not a readable ZIP package."};
    }
    if (kind == "lying size") {
        // Declares a size 20 bytes shorter than the data actually stored.
        return {workbook([](raw_entry& e) { e.size = quint32(e.head.size() - 20); }), sheet_part,
                "the data is not as long as recorded"};
    }
    if (kind == "entry named ../../../../tmp/x.txt" || kind == "entry named /tmp/y.txt") {
        raw_entry unsafe;
        // The entry's name is whatever follows "entry named " in the kind, for example
        // "/tmp/y.txt".
        unsafe.name = kind.mid(QStringLiteral("entry named ").size());
        unsafe.head = "written outside the folder";
        return {workbook({}, {unsafe}), unsafe.name, no_part_name};
    }
    if (kind == "65535 empty entries") {
        return {workbook_of_entries(65535),
                {},
                "The package holds 65535 entries, more than the 16384 that are read."};
    }
    // 70000 is 4464 past 65536, more than a 16-bit ZIP entry count can hold. The expected message
    // still names the true total.
    if (kind == "a count of entries that wrapped") {
        return {workbook_of_entries(70000),
                {},
                "The package holds 70000 entries, more than the 16384 that are read."};
    }
    if (kind == "ZIP64 sizes") {
        return {workbook([](raw_entry& e) {
                    // All-ones sizes send a ZIP reader to a ZIP64 extra field, and this reader
                    // refuses that format.
                    e.size = 0xFFFFFFFFu;
                    e.compressed_size = 0xFFFFFFFFu;
                    e.central_extra = QByteArray::fromHex("01001000") + QByteArray(16, '\0');
                }),
                sheet_part, "the entry is in the ZIP64 format, which cannot be read"};
    }
    return {};
}

// The packages a template or a table may come as that the reader refuses before any part is read.
const char* const refused_packages[] = {"compressed size of 2 GiB",
                                        "bomb",
                                        "checksum",
                                        "truncated",
                                        "entry named ../../../../tmp/x.txt",
                                        "entry named /tmp/y.txt",
                                        "65535 empty entries",
                                        "ZIP64 sizes"};

// For example, "xl/worksheets/sheet1.xml: the data does not match its checksum". Faults of the
// whole package read as the bare reason.
QString reason_text(const fixture& f) {
    return f.entry.isEmpty() ? f.reason : f.entry + QStringLiteral(": ") + f.reason;
}

// One shot of an impact series, enough for the export to reach its template.
QJsonArray shot() {
    // 16 values padded with nulls to the 24 columns that impact_labels gives. Index 12 is left
    // null.
    QJsonArray values{1, 1, 1, 4.5, 1.0, 20.0, 10.0, 98.0, 98.0, 1.0, 0.1, 0.12, {}, 1.0, 0.0, "P307_1.json"};
    while (values.size() < 24) {
        values.append(QJsonValue::Null);
    }
    return values;
}

QJsonArray impact_labels() {
    // The shot-number heading in column 0, followed by placeholders for columns 1–23.
    QJsonArray labels{QStringLiteral("№ удара")};
    for (int i = 1; i < 24; ++i) {
        labels.append(QStringLiteral("c%1").arg(i));
    }
    return labels;
}

// The configuration dock with what it stands on, as the main window builds it.
struct config_bench {
    // The order of these members matters. Each one is built from those above it, and members are
    // destroyed in reverse order, so the dock goes first and hw last.
    fzm::data_model hw;
    std::unique_ptr<settings::dock> settings;
    std::unique_ptr<source::model> reprod;
    std::unique_ptr<config::dock> dock;

    config_bench() {
        hw.build_default_bench();
        settings = std::make_unique<settings::dock>(&hw, nullptr);
        settings->set_settle_ms(0);
        // The source model takes its units from the settings dock, so the settings dock must exist
        // first.
        reprod = std::make_unique<source::model>(settings->units_view());
        dock = std::make_unique<config::dock>(&hw, reprod.get(), settings.get(), nullptr);
    }
};

}  // namespace

// Damaged and hostile workbooks chosen by the operator are refused through the one package reader: at once,
// with the part and its fault named in the message the operator reads, the current data kept and nothing
// written.
class tst_package_refusals final : public QObject {
    Q_OBJECT

    QString dir_;
    // Counts the cases so that each one gets a folder of its own.
    int cases_ = 0;

private slots:
    // Registers the compiled resources once, before any case. reasons_read_in_russian loads its
    // translation from them.
    void initTestCase() { resources::init(); }
    void init() {
        // Clears the recorded messages and queued file answers, and empties the settings, so a
        // case sees only what it did itself.
        prompt_recorder::instance().reset();
        QSettings().clear();
        // Each case its own folder, so a case sees only what it wrote.
        dir_ = fzm::test::scratch_dir(QStringLiteral("case%1").arg(++cases_));
    }

    void the_result_dock_keeps_its_table_data() {
        // One row for each package in refused_packages.
        QTest::addColumn<QString>("kind");
        for (const char* kind : refused_packages) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }
    // Open in the result dock: the table stays as it was.
    void the_result_dock_keeps_its_table() {
        QFETCH(QString, kind);
        const fixture f = make_fixture(kind);
        const QString path = dir_ + "/results.xlsx";
        QVERIFY(fzm::test::xlsx::write_bytes(path, f.bytes));
        result::dock d(nullptr, nullptr, nullptr);
        // A known record at key 9 with a "kept" column, so a refused open that changed anything
        // would show in the comparisons below.
        d.result_model()->set_columns(QJsonArray{"kept"});
        d.result_model()->set_values(9, QJsonArray{"kept"});
        const QJsonArray records = d.result_model()->records();

        prompt_recorder::instance().answer_file(path);
        // The recorder answers the file prompt with the damaged path.
        d.open_action()->trigger();
        const auto& messages = prompt_recorder::instance().messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().kind, fzm::gui::prompt::message_kind::critical);
        // Three lines: the dock's own heading, the path, and the reader's reason.
        QCOMPARE(messages.first().text,
                 "Error loading result table. For XLSM, use a protocol exported with Result metadata.\n" +
                     path + "\n" + reason_text(f));
        QCOMPARE(d.result_model()->records(), records);
        QCOMPARE(d.result_model()->column_labels(), QStringList{"kept"});
    }

    void the_impact_template_is_refused_data() {
        // The same rows as the result dock's test.
        QTest::addColumn<QString>("kind");
        for (const char* kind : refused_packages) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }
    // Chosen as the impact protocol's template: the protocol is refused and no output appears.
    void the_impact_template_is_refused() {
        QFETCH(QString, kind);
        const fixture f = make_fixture(kind);
        const QString template_path = dir_ + "/impact-template.xlsx";
        QVERIFY(fzm::test::xlsx::write_bytes(template_path, f.bytes));
        settings::view::units units;
        result::dock d(nullptr, &units, nullptr);
        // Impact mode makes the export ask for a template before asking for the output.
        d.set_impact_mode(true);
        d.result_model()->set_columns(impact_labels());
        d.result_model()->set_values(1, shot());
        // Snapshot of the records, compared after the refusal.
        const QJsonArray records = d.result_model()->records();

        const QString output = dir_ + "/protocol.xlsx";
        // Answers are queued in the order they are asked for: the template first, then the output
        // path.
        prompt_recorder::instance().answer_file(template_path);
        prompt_recorder::instance().answer_file(output);
        d.export_action()->trigger();
        const auto& messages = prompt_recorder::instance().messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().kind, fzm::gui::prompt::message_kind::critical);
        // Faults of the whole package get the "could not read" wording, while a faulty part gets
        // the "damaged package" wording with the part named.
        QCOMPARE(messages.first().text,
                 f.entry.isEmpty()
                     ? QStringLiteral("Не удалось прочитать образец (%1)").arg(f.reason)
                     : QStringLiteral("Повреждён пакет образца протокола (%1)").arg(reason_text(f)));
        QVERIFY(!QFile::exists(output));
        // Only the template remains, so no output and no partial or temporary file is left behind.
        // Its bytes are compared next.
        QCOMPARE(QDir(dir_).entryList(QDir::Files), QStringList{"impact-template.xlsx"});
        QCOMPARE(fzm::test::file_bytes(template_path), f.bytes);
        QCOMPARE(d.result_model()->records(), records);
        // A refused template is not remembered for the next export.
        QVERIFY(!QSettings().contains("impact/protocol_template"));
    }

    void the_macro_template_is_refused_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : refused_packages) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }
    // Configured as the macro-enabled protocol's template: the protocol is refused and no output appears.
    void the_macro_template_is_refused() {
        QFETCH(QString, kind);
        const fixture f = make_fixture(kind);
        const QString template_path = dir_ + "/template.xlsm";
        QVERIFY(fzm::test::xlsx::write_bytes(template_path, f.bytes));
        // The macro template comes from the xq settings, not from a prompt, so only the output
        // path is queued.
        settings::view::xq::template_path = template_path;
        settings::view::xq::cell1 = QStringLiteral("B2");
        settings::view::xq::cell1_horizontal = false;
        settings::view::xq::cell2 = QStringLiteral("A20");
        result::dock d(nullptr, nullptr, nullptr);
        d.result_model()->set_columns(QJsonArray{"Frequency", "K DUT"});
        d.result_model()->set_values(1, QJsonArray{100, 1.25});
        const QJsonArray records = d.result_model()->records();

        const QString output = dir_ + "/protocol.xlsm";
        prompt_recorder::instance().answer_file(output);
        d.export_action()->trigger();
        const auto& messages = prompt_recorder::instance().messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().kind, fzm::gui::prompt::message_kind::critical);
        QCOMPARE(messages.first().title, QStringLiteral("Export to excel"));
        QCOMPARE(
            messages.first().text,
            "Error saving protocol\n\n" +
                (f.entry.isEmpty() ? "Cannot read the template as an XLSM/OOXML ZIP file (" + f.reason + ")"
                                   : "Invalid template ZIP entry: " + f.entry + " (" + f.reason + ")"));
        QVERIFY(!QFile::exists(output));
        QCOMPARE(QDir(dir_).entryList(QDir::Files), QStringList{"template.xlsm"});
        QCOMPARE(fzm::test::file_bytes(template_path), f.bytes);
        QCOMPARE(d.result_model()->records(), records);
        // A failed export does not remember the output folder.
        QVERIFY(!QSettings().contains("table/export_dir"));
    }

    // Four docks times 14 faults gives 56 rows. Beyond package damage, the faults cover workbooks
    // whose ZIP is sound but whose content the reader refuses.
    void every_dock_gives_one_reason_data() {
        QTest::addColumn<QString>("dock");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");

        QList<std::pair<QString, fixture>> faults;
        for (const char* kind :
             {"checksum", "bit flip", "lying size", "truncated", "compressed size of 2 GiB", "bomb",
              "a count of entries that wrapped", "ZIP64 sizes"}) {
            faults.append({QString::fromLatin1(kind), make_fixture(kind)});
        }
        // 2,000 sheets on one part.
        auto shared = fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml({}));
        QByteArray sheets = "<sheets>";
        // 2000 sheet elements that all point at rId1, the one worksheet part. The reason names
        // only the first pair, S1 and S2.
        for (int i = 1; i <= 2000; ++i) {
            sheets += "<sheet name=\"S" + QByteArray::number(i) + "\" sheetId=\"" + QByteArray::number(i) +
                      "\" r:id=\"rId1\"/>";
        }
        shared["xl/workbook.xml"].replace(
            "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>", sheets + "</sheets>");
        faults.append({"2000 sheets on one part",
                       {fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(shared)),
                        {},
                        "Sheets \"S1\" and \"S2\" share one part, xl/worksheets/sheet1.xml."}});
        // Cell A1 refers to shared string 3, while the table holds a single string at index 0.
        const auto strings = fzm::test::xlsx::minimal_parts(
            fzm::test::xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>"),
            "<sst "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>one</t></si></sst>");
        faults.append(
            {"shared string out of range",
             {fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(strings)),
              {},
              "Cell A1 of sheet \"Data\" refers to shared string 3, which the workbook does not hold."}});
        // 60000 nested elements inside a single value; this is the only new fault here that the
        // reader pins on the sheet part.
        const auto deep = fzm::test::xlsx::minimal_parts(
            fzm::test::xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>" + QByteArray("<a>").repeated(60000) +
                                       "1" + QByteArray("</a>").repeated(60000) + "</v></c></row>"));
        faults.append({"60000 nested elements",
                       {fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(deep)), sheet_part,
                        "the XML is damaged: elements nested too deeply (byte 3135)"}});
        const auto no_sheet = fzm::test::xlsx::minimal_parts({});
        auto sheetless = no_sheet;
        // The copy loses its only sheet element, leaving an empty sheet list.
        sheetless["xl/workbook.xml"].replace(
            "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets>", "<sheets/>");
        faults.append({"workbook without a sheet",
                       {fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(sheetless)),
                        {},
                        "The workbook holds no sheet."}});
        auto same_names = fzm::test::xlsx::sheets_parts(
            {fzm::test::xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
             fzm::test::xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")});
        // Renames the second sheet from Data2 to data, so the two names differ only in case.
        same_names["xl/workbook.xml"].replace("name=\"Data2\"", "name=\"data\"");
        faults.append({"two sheets of one name",
                       {fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(same_names)),
                        {},
                        "Sheets \"Data\" and \"data\" have one name: a workbook names its sheets apart, "
                        "whatever the case."}});
        // Row 1048576 is the last row of a sheet. The row after it has no r attribute, so it
        // counts as row 1048577, and its cell as R1048577C1.
        const auto past_the_last_row = fzm::test::xlsx::minimal_parts(fzm::test::xlsx::sheet_xml(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Frequency</t></is></c></row>"
            "<row r=\"1048576\"/><row><c><v>2</v></c></row>"));
        faults.append({"a row without a number past the last row",
                       {fzm::test::xlsx::raw_zip(fzm::test::xlsx::raw_entries(past_the_last_row)),
                        {},
                        "Sheet \"Data\" holds a cell outside the sheet: R1048577C1"}});

        for (const QString dock : {"reference", "calibration", "config", "result"}) {
            for (const auto& [name, f] : faults) {
                QTest::addRow("%s, %s", qPrintable(dock), qPrintable(name))
                    << dock << f.bytes << reason_text(f);
            }
        }
    }
    // The same fault reads the same in the reference, calibration, configuration and result docks: the last
    // line of each refusal, after the dock's own words and the path.
    void every_dock_gives_one_reason() {
        QFETCH(QString, dock);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QString path = dir_ + "/table.xlsx";
        QVERIFY(fzm::test::xlsx::write_bytes(path, bytes));
        settings::view::units units;
        prompt_recorder::instance().answer_file(path);
        // The config dock needs its bench kept alive until the end of the case; the other docks
        // are owned by widget.
        std::unique_ptr<config_bench> config;
        std::unique_ptr<QWidget> widget;
        QAction* open = nullptr;
        if (dock == "reference") {
            auto d = std::make_unique<reference::dock>(&units);
            open = d->open_action();
            widget = std::move(d);
        } else if (dock == "calibration") {
            auto d = std::make_unique<calibration::dock>(&units);
            open = d->open_action();
            widget = std::move(d);
        } else if (dock == "config") {
            config = std::make_unique<config_bench>();
            open = config->dock->open_action();
        } else {
            auto d = std::make_unique<result::dock>(nullptr, &units);
            open = d->open_action();
            widget = std::move(d);
        }
        // Opens the damaged file through the dock's own action, as the operator would.
        open->trigger();
        const auto& messages = prompt_recorder::instance().messages();
        QCOMPARE(messages.size(), 1);
        const QStringList lines = messages.first().text.split('\n');
        // The result dock puts its two-line heading above the path, while the other docks end
        // their first line with the path. In every dock, the reason is the last line.
        QCOMPARE(lines.size(), dock == "result" ? 3 : 2);
        QVERIFY2(lines.at(lines.size() - 2).endsWith(path), qPrintable(messages.first().text));
        QCOMPARE(lines.last(), reason);
    }

    // The operator reads the reasons in the program's language.
    void reasons_read_in_russian() {
        // Loads the Russian catalogue from the registered resources. It is installed only for this
        // case and removed before the translator goes out of scope.
        QTranslator russian;
        QVERIFY(russian.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QCoreApplication::installTranslator(&russian);
        const QString path = dir_ + "/table.xlsx";
        settings::view::units units;
        reference::dock d(&units);
        QStringList shown;
        // The same dock and path are reused, and the file is rewritten for each kind. One fault
        // blames a part and the other blames the whole package.
        for (const char* kind : {"checksum", "truncated"}) {
            QVERIFY(fzm::test::xlsx::write_bytes(path, make_fixture(kind).bytes));
            prompt_recorder::instance().answer_file(path);
            d.open_action()->trigger();
            // The last line of the message is the reason alone.
            shown << prompt_recorder::instance().last_text().split('\n').last();
        }
        QCoreApplication::removeTranslator(&russian);
        QCOMPARE(shown, (QStringList{"xl/worksheets/sheet1.xml: данные не совпадают с контрольной суммой",
                                     "Файл не является читаемым ZIP-пакетом."}));
    }
};

FZM_TEST_MAIN(tst_package_refusals)
#include "tst_package_refusals.moc"
