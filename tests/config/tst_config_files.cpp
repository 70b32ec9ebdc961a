/*
 * Exercises every file form of the configuration table: XML loaded with `model->load` and written
 * with `save`, workbooks written with `save_xlsx` and read with `load_xlsx`, and the units those
 * forms carry, including the hidden units sheet. The helpers in the anonymous namespace flatten a
 * record, or a whole bench (rows, free cells and units), into string lists, so one `QCOMPARE`
 * checks a round trip or a refusal. Most tests seed a `config_bench` from `frequency_xml` or
 * `impact_xml`, write it out, read it into a second bench and compare the two states. Refusal
 * tests attach `QSignalSpy` objects after seeding, so only the refused load is counted, and
 * require the earlier state to survive untouched. `initTestCase` must run first, because every
 * workbook path is built from `dir_`.
 */
#include "config/config_files.h"
#include "config/impact_parameters.h"
#include "config/impact_xlsx.h"
#include "config/model.h"
#include "qxlsx/xlsxdocument.h"
#include "tests/config/config_bench.h"
#include "tests/config/xlsx_sheet.h"

#include <QApplication>
#include <QDomDocument>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTranslator>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using fzm::test::config_bench;

namespace {

// Seventeen significant digits tell any two doubles apart, so two values print alike only when
// they are equal; 31.5 prints as "31.5", while 0.1 prints as "0.10000000000000001".
QString number(double v) {
    return QString::number(v, 'g', 17);
}

// A missing channel prints as "-", which is the placeholder the expected lists use for rows
// without channels.
QString path_of(const fzm::analog_data* channel) {
    return channel ? channel->path() : QStringLiteral("-");
}

// Every field of a row as text (NaN compares equal to NaN this way).
QStringList fields(const config::record& r, bool with_id = true) {
    // With `with_id` false the id slot stays as an empty string rather than being dropped, so
    // positions still line up when comparing spreadsheet loads, which renumber rows. Booleans
    // print as 0 or 1, and an empty custom object prints as "{}".
    return {with_id ? number(r.id) : QString(),
            number(r.freq),
            number(r.generator_preset),
            number(r.generator),
            number(r.quantity),
            number(r.time),
            QString::number(r.is_base),
            QString::number(r.enabled_clbr),
            QString::number(r.enabled_meas),
            QString::number(r.run),
            path_of(r.ref),
            path_of(r.cal),
            path_of(r.dut),
            number(r.pause),
            number(r.skip_start),
            number(r.skip_end),
            QString::fromUtf8(QJsonDocument(r.custom).toJson(QJsonDocument::Compact))};
}

// The whole table and the configuration units: what a refused load must leave alone.
QStringList state(const config_bench& b, bool with_id = true) {
    // Free titles come first, then each row's fields followed by its free cells (columns from
    // `fixed_column_count()` on), then the four units, so a change in any of them alters the list.
    QStringList out = b.model->free_titles();
    for (int row = 0; row < b.model->rowCount(); ++row) {
        out += fields(*b.model->record_at(row), with_id);
        for (int c = b.model->fixed_column_count(); c < b.model->columnCount(); ++c) {
            out += b.model->data(b.model->index(row, c)).toString();
        }
    }
    // Each unit goes through `toVariant().toString()`, so the numeric level type is compared as
    // text along with the unit strings.
    const QJsonObject u = b.units()->snapshot();
    for (const QString& key : {"generator_unit", "generator_level_type", "quantity_unit", "time_unit"}) {
        out += u.value(key).toVariant().toString();
    }
    return out;
}

QDomElement parse(QDomDocument& doc, const QString& xml) {
    // A failed parse yields a null element, which `load` then receives; the caller's document must
    // outlive the element and is reused by several tests, since `setContent` replaces its content.
    const bool ok = static_cast<bool>(doc.setContent(xml));
    return ok ? doc.documentElement() : QDomElement();
}

// Pushes four units into the bench through the same `load_config_units` path a file's units
// element takes; tests use it to put a second bench in units the loaded file must overwrite.
void set_units(config_bench& b, const QString& generator, int level, const QString& quantity,
               const QString& time) {
    QDomDocument doc;
    QDomElement e = doc.createElement("units");
    e.setAttribute("generator_unit", generator);
    e.setAttribute("generator_level_type", level);
    e.setAttribute("quantity_unit", quantity);
    e.setAttribute("time_unit", time);
    b.units()->load_config_units(e);
}

// Three frequency rows: a full one, one with nothing set, and a fresh row with frequency 0.
QString frequency_xml(const config_bench& b) {
    // %1, %2 and %3 are the paths of ai0, ai1 and ai2, placed into ref, dut and cal, so in
    // `fields` order (ref, cal, dut) they read ai0, ai2, ai1. The second record has a fractional
    // id, unset levels (-1) and a NaN quantity; the third has an empty free cell, no level preset
    // and frequency 0.
    return QStringLiteral(
               "<table><column text=\"note\"/>"
               "<record id=\"3\" freq=\"31.5\" time=\"2.5\" pause=\"0.25\" skip_start=\"0.125\" "
               "skip_end=\"0.5\" "
               "generator_preset=\"12.5\" generator=\"100\" quantity=\"7.25\" base=\"1\" enabled_meas=\"1\" "
               "enabled_clbr=\"0\" ref_channel=\"%1\" dut_channel=\"%2\" cal_channel=\"%3\"><field "
               "value=\"first\"/>"
               "</record>"
               "<record id=\"3.5\" freq=\"1000\" time=\"1\" generator_preset=\"-1\" generator=\"-1\" "
               "quantity=\"nan\" "
               "base=\"0\" enabled_meas=\"0\" enabled_clbr=\"1\"><field value=\"\"/></record>"
               "<record id=\"8\" freq=\"0\" time=\"0.001\" generator=\"250\" quantity=\"0\" "
               "enabled_meas=\"1\" "
               "ref_channel=\"%1\"><field value=\"third\"/></record>"
               "<units generator_unit=\"mV\" generator_level_type=\"1\" quantity_unit=\"m/s²\" "
               "time_unit=\"ms\"/>"
               "</table>")
        .arg(b.channel("ai0")->path(), b.channel("ai1")->path(), b.channel("ai2")->path());
}

// An impact table: the first record has `time` but no `search_end`; the second has an empty
// `spacer_mm`, a non-numeric `pressure` and its own `search_end`. Only ref and dut channels are
// filled, from ai0 and ai1.
QString impact_xml(const config_bench& b) {
    return QStringLiteral(
               "<table kind=\"impact\"><column text=\"note\"/>"
               "<record id=\"0.5\" spacer_mm=\"2.5\" pressure=\"0.5\" pulse_ms=\"20\" time=\"30\" "
               "repeats=\"3\" "
               "pause=\"1\" enabled_meas=\"1\" ref_channel=\"%1\" dut_channel=\"%2\"><field "
               "value=\"a\"/></record>"
               "<record id=\"2\" spacer_mm=\"\" pressure=\"abc\" pulse_ms=\"15\" time=\"1\" repeats=\"1\" "
               "search_end=\"0.75\" enabled_meas=\"0\"><field value=\"\"/></record>"
               "</table>")
        .arg(b.channel("ai0")->path(), b.channel("ai1")->path());
}

}  // namespace

// The configuration's file forms: XML of both kinds, spreadsheets of both kinds, the units they carry.
class tst_config_files final : public QObject {
    Q_OBJECT

    QString dir_;

private slots:
    // Every workbook test writes under this scratch directory; names built from the data tag keep
    // each data row's file apart.
    void initTestCase() { dir_ = fzm::test::scratch_dir(QStringLiteral("files")); }

    void xml_records_read_every_attribute() {
        config_bench b;
        QDomDocument doc;
        b.model->load(parse(doc, frequency_xml(b)));
        QCOMPARE(b.model->rowCount(), 3);
        // `run` is absent from the file and reads as 0; the file's "note" is a free column, so
        // `custom` stays empty ("{}").
        const QStringList expected{"3",
                                   "31.5",
                                   "12.5",
                                   "100",
                                   "7.25",
                                   "2.5",
                                   "1",
                                   "0",
                                   "1",
                                   "0",
                                   b.channel("ai0")->path(),
                                   b.channel("ai2")->path(),
                                   b.channel("ai1")->path(),
                                   "0.25",
                                   "0.125",
                                   "0.5",
                                   "{}"};
        QCOMPARE(fields(*b.model->record_at(0)), expected);
        // A literal "nan" quantity is kept as NaN instead of refusing the file.
        QCOMPARE(number(b.model->record_at(1)->quantity), QStringLiteral("nan"));
        // The `units` element nested in the table is applied by the same load.
        QCOMPARE(b.units()->time_unit(), QStringLiteral("ms"));
        QCOMPARE(int(b.units()->generator_level_type()), 1);

        // Only freq given: the file defaults, not a new row's.
        b.model->load(parse(doc, "<table><record freq=\"50\"/></table>"));
        // Traced defaults: id 0, preset and generator -1, quantity 0, time 1, all flags 0, no
        // channels, pause and skips 0.
        QCOMPARE(fields(*b.model->record_at(0)), QStringList({"0", "50", "-1", "-1", "0", "1", "0", "0", "0",
                                                              "0", "-", "-", "-", "0", "0", "0", "{}"}));
    }

    void xml_round_trip_data() {
        QTest::addColumn<int>("mode");
        // The data rows cover modes 0, 1 and 3; the impact form (3) has its own attributes and no
        // units element.
        QTest::newRow("measurement") << 0;
        QTest::newRow("calibration") << 1;
        QTest::newRow("impact") << 3;
    }
    void xml_round_trip() {
        QFETCH(int, mode);
        config_bench a(mode);
        QDomDocument in;
        // Mode 3 needs the impact XML; feeding frequency XML to an impact table is refused, as
        // `refused_xml_leaves_everything` shows.
        a.model->load(parse(in, mode == 3 ? impact_xml(a) : frequency_xml(a)));
        QCOMPARE(a.model->rowCount(), mode == 3 ? 2 : 3);

        QDomDocument out;
        QDomElement table = out.createElement("table");
        out.appendChild(table);
        a.model->save(table);
        // Only an impact table marks itself with `kind`; frequency tables leave the attribute
        // absent, and an absent attribute reads back as an empty string.
        QCOMPARE(table.attribute("kind"), mode == 3 ? QStringLiteral("impact") : QString());
        // Units are written only for frequency tables, which is why the second bench's units are
        // changed only outside impact mode.
        QCOMPARE(table.firstChildElement("units").isNull(), mode == 3);

        config_bench b(mode);
        if (mode != 3) {
            // Changing units in impact mode would make the states differ, because an impact file
            // brings no units to overwrite them.
            set_units(b, "V", 2, "g", "s");  // the file's units must replace these
        }
        QDomDocument reread;
        // The saved DOM is reparsed from text, so the comparison covers the serialised file and
        // not just the in-memory tree.
        QVERIFY(reread.setContent(out.toString()));
        b.model->load(reread.documentElement());
        // Ids are included in the comparison, so XML keeps ids such as 3.5 exactly, unlike the
        // spreadsheet forms.
        QCOMPARE(state(b), state(a));
    }

    void impact_records_take_keys_from_attributes() {
        config_bench b(3);
        QDomDocument doc;
        b.model->load(parse(doc, impact_xml(b)));
        const QJsonObject first = b.model->record_at(0)->custom;
        // With no `search_end` attribute, the record's `time` (30) is copied into it.
        QCOMPARE(first.value("search_end").toDouble(), 30.0);  // from time
        QCOMPARE(b.model->record_at(0)->time, 30.0);
        // A key the file omits takes its value from `impact_record_defaults()`.
        QCOMPARE(first.value("pressure_timeout"), config::impact_record_defaults().value("pressure_timeout"));
        const QJsonObject second = b.model->record_at(1)->custom;
        // An empty attribute becomes JSON null, while a non-numeric one such as "abc" is kept as a
        // string rather than refused.
        QVERIFY(second.value("spacer_mm").isNull());
        QCOMPARE(second.value("pressure").toString(), QStringLiteral("abc"));
        QCOMPARE(second.value("search_end").toDouble(), 0.75);
        QVERIFY(!b.model->record_at(1)->enabled_meas);
    }

    void refused_xml_leaves_everything_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("message");
        // The kind-mismatch message; the id message below covers malformed ids and a null element.
        const QString kind =
            QStringLiteral("Тип таблицы не соответствует выбранному режиму. Данные сохранены.");
        const QString ids =
            QStringLiteral("Invalid Config file or record IDs. Current data has been preserved.");
        QTest::newRow("impact file in measurement") << 0 << "<table kind=\"impact\"/>" << kind;
        QTest::newRow("frequency file in impact") << 3 << "<table/>" << kind;
        // `kind` is matched case-sensitively: "Impact" counts as a different kind and is refused.
        QTest::newRow("Impact is not impact") << 3 << "<table kind=\"Impact\"/>" << kind;
        QTest::newRow("repeated id") << 0 << "<table><record id=\"1\"/><record id=\"1\"/></table>" << ids;
        // The third record has no id and the load refuses it alongside the first record's id 2;
        // since `record_ids` accepts two id-less records, a missing id fits standing for the
        // record's position.
        QTest::newRow("missing id clashes")
            << 0 << "<table><record id=\"2\"/><record id=\"5\"/><record/></table>" << ids;
        QTest::newRow("id not a number") << 3 << "<table kind=\"impact\"><record id=\"x\"/></table>" << ids;
        QTest::newRow("infinite id") << 0 << "<table><record id=\"inf\"/></table>" << ids;
        // An empty string here makes the test pass a null `QDomElement` straight to `load`.
        QTest::newRow("null element") << 0 << QString() << ids;
        // 2000 free columns by 2000 records; the message counts 2009 columns, the free ones plus
        // the table's own, and 2000 × 2009 is far above the 100000-cell cap.
        QString wide = QStringLiteral("<table>") + QStringLiteral("<column text=\"c\"/>").repeated(2000) +
                       QStringLiteral("<record/>").repeated(2000) + QStringLiteral("</table>");
        QTest::newRow("2000 columns by 2000 records")
            << 0 << wide
            << QStringLiteral(
                   "The table has 2000 rows and 2009 columns, more than the 100000 cells a table can "
                   "hold. Current data has been preserved.");
    }
    void refused_xml_leaves_everything() {
        QFETCH(int, mode);
        QFETCH(QString, xml);
        QFETCH(QString, message);
        config_bench b(mode);
        QDomDocument seed;
        b.model->load(parse(seed, mode == 3 ? impact_xml(b) : frequency_xml(b)));
        // The state is captured and the spies are attached after seeding, so the seeding load's
        // signals are not counted.
        const QStringList before = state(b);
        QSignalSpy errors(b.model, &table::model::load_error);
        QSignalSpy clearing(b.model, &config::model::clearing);
        QDomDocument doc;
        b.model->load(xml.isEmpty() ? QDomElement() : parse(doc, xml));
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), message);
        // No `clearing` signal means the model never began emptying itself before refusing.
        QCOMPARE(clearing.size(), 0);
        QCOMPARE(state(b), before);
    }

    void record_ids() {
        QDomDocument doc;
        QVERIFY(config::check_record_ids(
            parse(doc, "<t><record id=\"3\"/><record id=\"1\"/><record id=\"2\"/></t>")));
        QVERIFY(config::check_record_ids(parse(doc, "<t/>")));
        // Two records without ids and a negative fractional id together pass.
        QVERIFY(config::check_record_ids(parse(doc, "<t><record/><record/><record id=\"-0.5\"/></t>")));
        // 0 and -0 count as the same id, so this pair is a duplicate.
        QVERIFY(!config::check_record_ids(parse(doc, "<t><record id=\"0\"/><record id=\"-0\"/></t>")));
        // NaN is refused as an id, just as "inf" is refused by the load test above.
        QVERIFY(!config::check_record_ids(parse(doc, "<t><record id=\"nan\"/></t>")));
        config_bench b;
        QDomDocument ordered;
        b.model->load(
            parse(ordered, "<table><record id=\"3\"/><record id=\"1\"/><record id=\"2\"/></table>"));
        // Rows keep file order (3, 1, 2) rather than being sorted by id.
        QCOMPARE(b.model->record_at(0)->id, 3.0);
        QCOMPARE(b.model->record_at(2)->id, 2.0);
    }

    void units_from_header_suffixes_data() {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QStringList>("expected");
        // The suffix ", mV, RMS" splits into unit mV and level type 1; for the quantity, the level
        // word is dropped from the unit.
        QTest::newRow("rms") << ", mV, RMS"
                             << ", m/s², RMS"
                             << ", s" << QStringList{"mV", "1", "m/s²", "s"};
        // "размах" selects level type 2. A quantity suffix holding only a level word leaves the
        // quantity unit empty.
        QTest::newRow("russian words") << ", V, размах"
                                       << ", RMS"
                                       << ", ms" << QStringList{"V", "2", "", "ms"};
        // With no level word the type falls back to 0. An empty time attribute gives "s" rather
        // than keeping the bench's "min".
        QTest::newRow("no level word") << ", mV"
                                       << ""
                                       << "" << QStringList{"mV", "0", "", "s"};
    }
    void units_from_header_suffixes() {
        QFETCH(QString, generator);
        QFETCH(QString, quantity);
        QFETCH(QString, time);
        QFETCH(QStringList, expected);
        config_bench b;
        // These preset units differ from every expected value, so each expected entry shows the
        // attribute replaced what was there.
        set_units(b, "V", 1, "g", "min");
        QDomDocument doc;
        QDomElement e = doc.createElement("table");
        e.setAttribute("generator_unit", generator);
        e.setAttribute("quantity_unit", quantity);
        e.setAttribute("time_unit", time);
        config::units_from_xml(e, b.units());
        const QJsonObject u = b.units()->snapshot();
        QCOMPARE((QStringList{u.value("generator_unit").toString(),
                              QString::number(u.value("generator_level_type").toInt()),
                              u.value("quantity_unit").toString(), u.value("time_unit").toString()}),
                 expected);
    }

    void unit_attribute_words() {
        QDomDocument doc;
        QDomElement e = doc.createElement("units");
        // With the last argument true, the level word is split off into `generator_level_type`:
        // "peak" gives 0, and "скз" below gives 1. The leading ", " is stripped from the unit.
        config::parse_unit_attribute(e, "generator_unit", ", mV, peak", true);
        QCOMPARE(e.attribute("generator_unit"), QStringLiteral("mV"));
        QCOMPARE(e.attribute("generator_level_type"), QStringLiteral("0"));
        config::parse_unit_attribute(e, "generator_unit", "mV, скз", true);
        QCOMPARE(e.attribute("generator_unit"), QStringLiteral("mV"));
        QCOMPARE(e.attribute("generator_level_type"), QStringLiteral("1"));
        // With the last argument false, no level type is written; leading blanks are trimmed, and
        // a lone "RMS" leaves the unit empty.
        config::parse_unit_attribute(e, "quantity_unit", " m/s²", false);
        QCOMPARE(e.attribute("quantity_unit"), QStringLiteral("m/s²"));
        config::parse_unit_attribute(e, "quantity_unit", "RMS", false);
        QCOMPARE(e.attribute("quantity_unit"), QString());
    }

    void spreadsheet_round_trip_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("rows");
        QTest::newRow("measurement") << 0 << true;
        QTest::newRow("calibration") << 1 << true;
        // A table with only a free column and units, and no rows, must still come back with both.
        QTest::newRow("measurement, no rows yet") << 0 << false;
        QTest::newRow("calibration, no rows yet") << 1 << false;
    }
    // Unset levels, an underivable quantity, rows without channels and blank free cells come back as they
    // were, not as the values of the row above; a table without rows comes back with its free columns and
    // units, as its XML file does.
    void spreadsheet_round_trip() {
        QFETCH(int, mode);
        QFETCH(bool, rows);
        config_bench a(mode);
        QDomDocument in;
        // The row-less seed carries the same free column and units as `frequency_xml`, so both
        // kinds of data row compare against a table with a note column and mV/m/s²/ms units.
        a.model->load(
            parse(in, rows ? frequency_xml(a)
                           : QStringLiteral("<table><column text=\"note\"/><units generator_unit=\"mV\" "
                                            "generator_level_type=\"1\" quantity_unit=\"m/s²\" "
                                            "time_unit=\"ms\"/></table>")));
        QCOMPARE(a.model->rowCount() > 0, rows);
        // The inner scope destroys the writer before the file is reopened for reading.
        const QString path = QStringLiteral("%1/round%2.xlsx").arg(dir_).arg(QTest::currentDataTag());
        {
            QXlsx::Document doc;
            doc.addSheet("config");
            a.model->save_xlsx(&doc);
            QVERIFY(doc.saveAs(path));
        }
        config_bench b(mode);
        // The reading bench starts in other units, so equal states prove the workbook restored mV,
        // 1, m/s² and ms.
        set_units(b, "V", 2, "g", "s");
        QSignalSpy errors(b.model, &table::model::load_error);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        b.model->load_xlsx(&doc);
        QCOMPARE(errors.size(), 0);
        // Ids are left out of the comparison because the spreadsheet renumbers rows: XML ids 3,
        // 3.5 and 8 come back as 0, 1 and 2, as the loop below checks.
        QCOMPARE(state(b, false), state(a, false));
        for (int row = 0; row < b.model->rowCount(); ++row) {
            QCOMPARE(b.model->record_at(row)->id, double(row));
        }
    }

    void levels_survive_a_file_in_other_units_data() {
        QTest::addColumn<bool>("workbook");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("reprod_output");
        QTest::addColumn<QString>("reprod_input");
        for (const bool workbook : {false, true}) {
            const char* form = workbook ? "workbook" : "XML";
            // Empty K units stand for the units the file brings.
            QTest::addRow("%s in V", form) << workbook << "generator_unit"
                                           << "V"
                                           << ""
                                           << "";
            QTest::addRow("%s in g", form) << workbook << "quantity_unit"
                                           << "g"
                                           << ""
                                           << "";
            // K units of their own hold whatever the file brings.
            QTest::addRow("%s in V, K units set", form) << workbook << "generator_unit"
                                                        << "V"
                                                        << "m/s^2"
                                                        << "mV";
        }
    }

    // A configuration saved in other units (mV became V for that session, then mV again) and opened again
    // brings its units back without rescaling: the generator levels recomputed afterwards (the
    // reproduction table edited, the limit changed) must still drive the generator as before.
    void levels_survive_a_file_in_other_units() {
        QFETCH(bool, workbook);
        QFETCH(QString, field);
        QFETCH(QString, unit);
        QFETCH(QString, reprod_output);
        QFETCH(QString, reprod_input);
        config_bench b;
        settings::view::units* units = b.units();
        // The starting level must be a real, non-zero value, since `qFuzzyCompare` cannot compare
        // against zero.
        const double dac = b.level_row(reprod_output, reprod_input);
        QVERIFY(dac > 1.0 && dac < 1000.0);

        const QString path = QStringLiteral("%1/units%2.xlsx").arg(dir_).arg(QTest::currentDataTag());
        // The original unit is remembered so that it can be restored before reloading; the file is
        // then the only source of the other unit.
        const QString before = units->snapshot().value(field).toString();
        QVERIFY(units->apply(field, unit, false));
        QDomDocument saved;
        QDomElement table = saved.createElement("table");
        saved.appendChild(table);
        // Both forms save the same bench; a workbook save returns an empty result on success.
        if (workbook) {
            QXlsx::Document doc;
            doc.addSheet("config");
            QVERIFY(b.model->save_xlsx(&doc).isEmpty());
            QVERIFY(doc.saveAs(path));
        } else {
            b.model->save(table);
        }
        // Putting the unit back before loading means the load itself must switch to the file's
        // unit, as the check after loading confirms.
        QVERIFY(units->apply(field, before, false));

        QSignalSpy errors(b.model, &table::model::load_error);
        if (workbook) {
            QXlsx::Document doc(path);
            QVERIFY(doc.isLoadPackage());
            b.model->load_xlsx(&doc);
        } else {
            QDomDocument reread;
            QVERIFY(reread.setContent(saved.toString()));
            b.model->load(reread.documentElement());
        }
        QCOMPARE(errors.size(), 0);
        QCOMPARE(units->snapshot().value(field).toString(), unit);
        // The stored generator value must still map to the same DAC level under the restored unit,
        // so the load did not rescale it.
        QVERIFY(qFuzzyCompare(units->generator_to_dac(b.model->record_at(0)->generator), dac));
        // Recomputing levels after the load must also keep the DAC value, so the reproduction
        // settings agree with the units the file brought.
        b.model->update_levels();
        QVERIFY(qFuzzyCompare(units->generator_to_dac(b.model->record_at(0)->generator), dac));
    }

    void free_columns_of_any_title_come_back_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("two new columns") << 0 << QStringList{"New column", "New column"};
        QTest::newRow("fixed titles")
            << 0 << QStringList{"Generator", "Time, s", "Frequency, Hz", "Enabled", "Ref channel", "Base"};
        // Titles with nothing before the comma, or with a unit suffix, must not be read as a unit
        // header or a fixed column.
        QTest::newRow("titles that name nothing before a comma")
            << 0 << QStringList{",x", ", mm", "Note, mm", ","};
        QTest::newRow("russian fixed titles, calibration")
            << 1 << QStringList{"Генератор", "Пауза", "Калибровочный канал", "Включено"};
        // In impact mode, a free column titled "note" repeats the seed's own free column, and the
        // others reuse fixed keys.
        QTest::newRow("impact keys and a repeated title")
            << 3 << QStringList{"note", "pressure", "ref_channel", "enabled_meas"};
    }
    // A free column may bear any title, one of a fixed column or of another free column too; the program's
    // own workbook reopens with every fixed value as it was and the free cells under their titles.
    void free_columns_of_any_title_come_back() {
        QFETCH(int, mode);
        QFETCH(QStringList, titles);
        config_bench a(mode);
        QDomDocument in;
        a.model->load(parse(in, mode == 3 ? impact_xml(a) : frequency_xml(a)));
        for (const QString& title : titles) {
            const int column = a.model->columnCount();
            // The column count is read before the insert, so `column` is the index of the newly
            // appended column; each of its cells gets "<title> <row>", which makes the cells
            // distinguishable.
            a.model->insert_column(-1);
            QVERIFY(a.model->setHeaderData(column, Qt::Horizontal, title));
            for (int row = 0; row < a.model->rowCount(); ++row) {
                a.model->setData(a.model->index(row, column), QStringLiteral("%1 %2").arg(title).arg(row));
            }
        }
        const QString path = QStringLiteral("%1/titles%2.xlsx").arg(dir_).arg(QTest::currentDataTag());
        {
            QXlsx::Document doc;
            // Impact tables are written to a sheet named "impact_config", as
            // `impact_spreadsheet_round_trip` also does.
            doc.addSheet(mode == 3 ? "impact_config" : "config");
            a.model->save_xlsx(&doc);
            QVERIFY(doc.saveAs(path));
        }
        config_bench b(mode);
        QSignalSpy errors(b.model, &table::model::load_error);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        b.model->load_xlsx(&doc);
        // On failure, the first load error is printed as the failure message.
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));
        QCOMPARE(b.model->rowCount(), a.model->rowCount());
        QCOMPARE(b.model->columnCount(), a.model->columnCount());
        // Free titles come back in lower case, as from every spreadsheet but the impact configuration's.
        QStringList lowered;
        for (const QString& title : a.model->free_titles()) {
            lowered << (mode == 3 ? title : title.toLower());
        }
        QCOMPARE(b.model->free_titles(), lowered);
        for (int row = 0; row < a.model->rowCount(); ++row) {
            // Fixed values compare without ids, and free cells compare by position, so a title
            // that matches a fixed column must not steal that column's values.
            QCOMPARE(fields(*b.model->record_at(row), false), fields(*a.model->record_at(row), false));
            for (int c = a.model->fixed_column_count(); c < a.model->columnCount(); ++c) {
                QCOMPARE(b.model->data(b.model->index(row, c)).toString(),
                         a.model->data(a.model->index(row, c)).toString());
            }
        }
    }

    void typed_numbers_come_back_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("limit");  // the generator limit lowered to, after the typing; 0: kept
        QTest::newRow("time 0") << int(config::column_kind::time) << "0" << 0.0;
        QTest::newRow("negative time") << int(config::column_kind::time) << "-1" << 0.0;
        QTest::newRow("negative pause") << int(config::column_kind::pause) << "-0.5" << 0.0;
        QTest::newRow("negative skip start") << int(config::column_kind::skip_start) << "-2" << 0.0;
        QTest::newRow("negative frequency") << int(config::column_kind::freq) << "-5" << 0.0;
        // The preset is typed before the limit is lowered to 500, so the row holds a value above
        // the limit the reading bench will have.
        QTest::newRow("preset above a lowered limit")
            << int(config::column_kind::generator_preset) << "900" << 500.0;
        QTest::newRow("preset one past a lowered limit")
            << int(config::column_kind::generator_preset) << "500.5" << 500.0;
    }
    // Whatever number the table took from the operator, its own workbook gives back.
    void typed_numbers_come_back() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(double, limit);
        config_bench a;
        a.model->set_advanced_view(true);
        a.add_rows(2);
        // Two rows at 100 and 200 Hz give the typed value a row with a neighbour above it in the
        // sheet.
        QVERIFY(a.set(0, config::column_kind::freq, 100.0));
        QVERIFY(a.set(1, config::column_kind::freq, 200.0));
        QVERIFY(a.set(1, static_cast<config::column_kind>(kind), text));
        // The limit is lowered only after typing; the reading bench restores the same limit before
        // loading, so the load must still accept the out-of-limit preset.
        if (limit > 0) {
            a.model->set_level_limit(limit);
        }
        const QString path = QStringLiteral("%1/typed%2.xlsx").arg(dir_).arg(QTest::currentDataTag());
        {
            QXlsx::Document doc;
            doc.addSheet("config");
            a.model->save_xlsx(&doc);
            QVERIFY(doc.saveAs(path));
        }
        config_bench b;
        if (limit > 0) {
            b.model->restore_level_limit(limit);
        }
        QSignalSpy errors(b.model, &table::model::load_error);
        QXlsx::Document doc(path);
        QVERIFY(doc.isLoadPackage());
        b.model->load_xlsx(&doc);
        QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors.first().first().toString()));
        // Without ids, equality means every typed number, including 0 and negatives, came back
        // unchanged.
        QCOMPARE(state(b, false), state(a, false));
    }

    void spreadsheet_layout() {
        config_bench a;
        QDomDocument in;
        a.model->load(parse(in, frequency_xml(a)));
        QXlsx::Document doc;
        doc.addSheet("config");
        a.model->save_xlsx(&doc);
        // The headers carry the bench's units in their suffixes. The generator level word is
        // written as "rms" while the quantity's is "RMS".
        const QStringList headers{"Frequency, Hz",
                                  "Time, ms",
                                  "Generator preset, mV, rms",
                                  "Generator, mV, rms",
                                  "Quantity, m/s², RMS",
                                  "Enabled meas",
                                  "Enabled clbr",
                                  "Base",
                                  "Ref channel",
                                  "Dut channel",
                                  "Cal channel",
                                  "Pause, ms",
                                  "Skip start, ms",
                                  "Skip end, ms",
                                  "note"};
        for (int c = 0; c < headers.size(); ++c) {
            QCOMPARE(doc.read(1, c + 1).toString(), headers.at(c));
        }
        // Channels are written by `full_name()`, not by path; sheet row 2 is the first record.
        QCOMPARE(doc.read(2, 9).toString(), a.channel("ai0")->full_name());
        // Flags are written as booleans, here the first record's Base column (column 8).
        QCOMPARE(doc.read(2, 8), QVariant(true));
        // Sheet row 3 is the second record: its unset preset and generator, NaN quantity, three
        // missing channels and empty note all leave the cells empty.
        for (int c : {3, 4, 5, 9, 10, 11, 15}) {
            QVERIFY2(!doc.read(3, c).isValid(), qPrintable(QString::number(c)));
        }
        // The units sheet follows the data sheet. `sheetNames` lists both, while
        // `currentWorksheet` stays on "config" after the units are written.
        QCOMPARE(doc.sheetNames(), QStringList({"config", config::units_sheet_name}));
        QXlsx::Worksheet* units = config::find_units_sheet(&doc);
        QVERIFY(units && units->isHidden());
        // Rows 1 and 2 of the units sheet are headers, so the first data sheet's units sit on row
        // 3, with the level type in column 3 stored as text.
        QCOMPARE(config::units_sheet_row(units, "config"), 3);
        QCOMPARE(units->read(3, 3).toString(), QStringLiteral("1"));
        QCOMPARE(doc.currentWorksheet()->sheetName(), QStringLiteral("config"));
    }

    void units_sheet_rows() {
        config_bench b;
        QXlsx::Document doc;
        doc.addSheet("one");
        // Each call records the units of the currently selected sheet, so "one" and then "two" get
        // rows 3 and 4.
        QVERIFY(config::write_units_metadata(&doc, b.units()));
        doc.addSheet("two");
        set_units(b, "V", 2, "g", "ms");
        QVERIFY(config::write_units_metadata(&doc, b.units()));
        QVERIFY(doc.selectSheet("one"));
        // Writing "one" again after the units changed reuses row 3, now holding V, and adds no
        // fifth row.
        QVERIFY(config::write_units_metadata(&doc, b.units()));
        QXlsx::Worksheet* units = config::find_units_sheet(&doc);
        QCOMPARE(config::units_sheet_row(units, "one"), 3);
        QCOMPARE(config::units_sheet_row(units, "two"), 4);
        // Sheet names are matched case-sensitively, and 0 means not found.
        QCOMPARE(config::units_sheet_row(units, "ONE"), 0);
        QCOMPARE(units->read(3, 2).toString(), QStringLiteral("V"));
        QVERIFY(!units->read(5, 1).isValid());
        QVERIFY(doc.selectSheet(config::units_sheet_name));
        // Writing units while the units sheet itself is selected is refused.
        QVERIFY(!config::write_units_metadata(&doc, b.units()));
    }

    void foreign_units_sheet_is_ignored() {
        config_bench b;
        QXlsx::Document doc;
        // A sheet with the units sheet's name but foreign content is not recognised, so neither
        // lookup nor writing uses it and the workbook does not count as the program's own.
        doc.addSheet(config::units_sheet_name);
        doc.write(1, 1, "something else");
        doc.addSheet("config");
        doc.write(1, 1, "Frequency, Hz");
        doc.write(1, 2, "Generator, V, размах");
        doc.write(1, 3, "Quantity, g, RMS");
        doc.write(1, 4, "Time, min");
        QVERIFY(!config::find_units_sheet(&doc));
        QVERIFY(!config::write_units_metadata(&doc, b.units()));
        QVERIFY(!config::is_own_workbook(&doc));
        // Without usable metadata, the units come from the header suffixes instead: "V, размах"
        // gives level type 2, and the quantity and time headers give g and min.
        config::read_units_metadata(&doc, b.units());
        QCOMPARE(b.units()->generator_unit(), QStringLiteral("V"));
        QCOMPARE(int(b.units()->generator_level_type()), 2);
        QCOMPARE(b.units()->quantity_unit(), QStringLiteral("g"));
        QCOMPARE(b.units()->time_unit(), QStringLiteral("min"));

        QXlsx::Document bare;
        bare.write(1, 1, "Frequency");
        // A header without suffixes clears the generator unit and level type, replacing the V and
        // 2 read just before.
        config::read_units_metadata(&bare, b.units());
        QCOMPARE(b.units()->generator_unit(), QString());
        QCOMPARE(int(b.units()->generator_level_type()), 0);
    }

    // A sheet from elsewhere keeps the import's rules: -1 is refused, and nothing changes.
    void refused_spreadsheet_leaves_everything() {
        config_bench b;
        QDomDocument seed;
        b.model->load(parse(seed, frequency_xml(b)));
        const QStringList before = state(b);
        const QString path = dir_ + "/foreign.xlsx";
        // Unlike XML, where -1 marks an unset level, a foreign sheet's -1 in the Generator column
        // is out of range.
        QVERIFY(fzm::test::xlsx::write_rows(
            path, {{"Frequency", "Time, s", "Generator, V, peak", "Ref channel", "DUT channel"},
                   {100, 1, -1, b.channel("ai0")->full_name(), b.channel("ai1")->full_name()}}));
        QSignalSpy errors(b.model, &table::model::load_error);
        QSignalSpy clearing(b.model, &config::model::clearing);
        QXlsx::Document doc(path);
        b.model->load_xlsx(&doc);
        QCOMPARE(errors.size(), 1);
        // The message names the sheet row (2, counting the header) and the header text exactly as
        // written.
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Строка Excel 2, столбец «Generator, V, peak», значение «-1»: "
                                "значение вне допустимого диапазона"));
        QCOMPARE(clearing.size(), 0);
        QCOMPARE(state(b), before);
    }

    void foreign_spreadsheet_loads() {
        config_bench b;
        const QString path = dir_ + "/foreign_ok.xlsx";
        const QString ref = b.channel("ai0")->full_name();
        // Russian headers are recognised as fixed columns; "Quantity" has no unit suffix, and the
        // second data row leaves every cell blank except frequency and quantity.
        QVERIFY(
            fzm::test::xlsx::write_rows(path, {{"Частота, Гц", "Время, s", "Генератор, V, скз",
                                                "Опорный канал", "Испытуемый канал", "Quantity"},
                                               {100, 1, 0.5, ref, b.channel("ai1")->full_name()},
                                               {200, QVariant(), QVariant(), QVariant(), QVariant(), 3}}));
        QXlsx::Document doc(path);
        QSignalSpy errors(b.model, &table::model::load_error);
        b.model->load_xlsx(&doc);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(b.model->rowCount(), 2);
        // Blank cells in a foreign sheet repeat the value above them: the second record inherits
        // generator 0.5 and ref ai0 from the first, while the first record's quantity, having
        // nothing above it, is NaN.
        QCOMPARE(b.model->record_at(1)->generator, 0.5);
        QCOMPARE(path_of(b.model->record_at(1)->ref), b.channel("ai0")->path());
        QVERIFY(std::isnan(b.model->record_at(0)->quantity));
        QCOMPARE(b.model->record_at(1)->quantity, 3.0);
        // The units come from "Генератор, V, скз": unit V, level type 1.
        QCOMPARE(b.units()->generator_unit(), QStringLiteral("V"));
        QCOMPARE(int(b.units()->generator_level_type()), 1);
    }

    void impact_spreadsheet_round_trip() {
        config_bench a(3);
        QDomDocument in;
        a.model->load(parse(in, impact_xml(a)));
        QXlsx::Document out;
        out.addSheet("impact_config");
        a.model->save_xlsx(&out);
        // The impact sheet uses raw keys as headers, starting with `enabled_meas`; its fixed
        // columns end with `dut_channel` at 17, and the free "note" follows at 18.
        QCOMPARE(out.read(1, 1).toString(), QStringLiteral("enabled_meas"));
        QCOMPARE(out.read(1, 15).toString(), QStringLiteral("ref_sensitivity"));
        QCOMPARE(out.read(1, 17).toString(), QStringLiteral("dut_channel"));
        QCOMPARE(out.read(1, 18).toString(), QStringLiteral("note"));
        // An impact workbook gets no hidden units sheet.
        QCOMPARE(out.sheetNames(), QStringList({"impact_config"}));
        const QString path = dir_ + "/impact.xlsx";
        QVERIFY(out.saveAs(path));

        config_bench b(3);
        QXlsx::Document doc(path);
        QSignalSpy errors(b.model, &table::model::load_error);
        b.model->load_xlsx(&doc);
        QCOMPARE(errors.size(), 0);
        QCOMPARE(state(b, false), state(a, false));
        // Spreadsheet ids are renumbered by row, so the second record's XML id 2 comes back as 1.
        QCOMPARE(b.model->record_at(1)->id, 1.0);
    }

    void impact_sheets_data() {
        QTest::addColumn<QList<QVariantList>>("rows");
        QTest::addColumn<QString>("message");
        // The required headers of an impact sheet, with one valid row of values in the same order.
        const QVariantList required{"pressure", "pulse_ms",    "spacer_mm",  "time",
                                    "repeats",  "ref_channel", "dut_channel"};
        const QVariantList values{0.5, 10, 1, 2, 1, "", ""};
        QTest::newRow("free column") << QList<QVariantList>{required + QVariantList{"note"},
                                                            values + QVariantList{"n"}}
                                     << QString();
        // Impact headers are case-sensitive: "Pressure" is taken as a free column and "pressure"
        // is then missing.
        QVariantList capital = required;
        capital[0] = "Pressure";
        QTest::newRow("Pressure is free") << QList<QVariantList>{capital, values}
                                          << QStringLiteral("Отсутствует обязательный столбец «pressure»");
        // A blank header is reported by its 1-based column number, here 3.
        QVariantList gap = required;
        gap[2] = QVariant();
        QTest::newRow("blank header") << QList<QVariantList>{gap, values}
                                      << QStringLiteral("Отсутствует или повторяется заголовок столбца 3");
        // " time " is trimmed and clashes with "time", so the eighth column is reported.
        QVariantList twice = required + QVariantList{" time "};
        QTest::newRow("repeated header") << QList<QVariantList>{twice, values + QVariantList{1}}
                                         << QStringLiteral("Отсутствует или повторяется заголовок столбца 8");
        const QVariantList enabled_headers = QVariantList{"enabled_meas"} + required;
        // " TRUE " and 0 are accepted as flags, but "Yes" in sheet row 4 is refused; a blank flag
        // cell is refused too.
        QTest::newRow("Yes") << QList<QVariantList>{enabled_headers, QVariantList{" TRUE "} + values,
                                                    QVariantList{0} + values, QVariantList{"Yes"} + values}
                             << QStringLiteral("Строка Excel 4 — Выполнять: ожидается True/False или 0/1");
        QTest::newRow("empty enabled")
            << QList<QVariantList>{enabled_headers, QVariantList{QVariant()} + values}
            << QStringLiteral("Строка Excel 2 — Выполнять: ожидается True/False или 0/1");
        QTest::newRow("no sheet content")
            << QList<QVariantList>{} << QStringLiteral("Отсутствует обязательный столбец «pressure»");
        QVariantList wide_headers = required;
        QVariantList wide_values = values;
        for (int c = 0; c < 2000; ++c) {
            wide_headers.append(QStringLiteral("n%1").arg(c));
            wide_values.append(c);
        }
        // 2000 free columns plus the required ones; the message counts 2010 columns, including the
        // table's own, and 50 × 2010 passes the cap.
        QTest::newRow("2000 free columns by 50 rows")
            << (QList<QVariantList>{wide_headers} + QList<QVariantList>(50, wide_values))
            << QStringLiteral(
                   "The table has 50 rows and 2010 columns, more than the 100000 cells a table can "
                   "hold. Current data has been preserved.");
    }
    void impact_sheets() {
        QFETCH(QList<QVariantList>, rows);
        QFETCH(QString, message);
        config_bench b(3);
        QDomDocument seed;
        b.model->load(parse(seed, impact_xml(b)));
        const QStringList before = state(b);
        const QString path = dir_ + "/impact_case.xlsx";
        QVERIFY(fzm::test::xlsx::write_rows(path, rows));
        QXlsx::Document doc(path);
        QSignalSpy errors(b.model, &table::model::load_error);
        b.model->load_xlsx(&doc);
        // An empty message marks the accepted case. It checks the free column, `search_end` copied
        // from `time` (2), and `enabled_meas` set although the sheet has no such column.
        if (message.isEmpty()) {
            QCOMPARE(errors.size(), 0);
            QCOMPARE(b.model->free_titles(), QStringList({"note"}));
            QCOMPARE(b.model->record_at(0)->custom.value("search_end").toDouble(), 2.0);
            QVERIFY(b.model->record_at(0)->enabled_meas);
            return;
        }
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), message);
        // Each refused sheet raises exactly one error and leaves the seeded impact table as it
        // was.
        QCOMPARE(state(b), before);
    }

    void impact_sheet_skips_empty_rows() {
        config_bench b(3);
        const QString path = dir_ + "/impact_gap.xlsx";
        // The empty third row is skipped rather than loaded as a record, and the blank `pulse_ms`
        // below it is not filled from the row above.
        QVERIFY(fzm::test::xlsx::write_rows(
            path, {{"pressure", "pulse_ms", "spacer_mm", "time", "repeats", "ref_channel", "dut_channel"},
                   {1.5, 10, 1, 2, 1, "", ""},
                   {},
                   {0.5, QVariant(), 1, 2, 1, "", ""}}));
        QXlsx::Document doc(path);
        b.model->load_xlsx(&doc);
        QCOMPARE(b.model->rowCount(), 2);
        // Ids follow sheet position, counting the skipped row: 0 and 2.
        QCOMPARE(b.model->record_at(0)->id, 0.0);
        QCOMPARE(b.model->record_at(1)->id, 2.0);
        QCOMPARE(b.model->record_at(0)->custom.value("pressure").toDouble(), 1.5);
        QVERIFY(b.model->record_at(1)->custom.value("pulse_ms").isNull());
    }

    // What we write is what a common spreadsheet reader sees: headers in Russian with units, and the
    // hidden units sheet.
    void openpyxl_reads_our_sheet() {
        // The test is skipped rather than failed where Python or openpyxl is absent.
        if (!QFile::exists("/usr/bin/python3")) {
            QSKIP("no /usr/bin/python3");
        }
        // The translator is installed only around the save, so the headers are written in Russian,
        // then removed before the checks run.
        QTranslator russian;
        QVERIFY(russian.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        QCoreApplication::installTranslator(&russian);
        config_bench a;
        QDomDocument in;
        a.model->load(parse(in, frequency_xml(a)));
        const QString path = dir_ + "/python.xlsx";
        {
            QXlsx::Document doc;
            doc.addSheet("config");
            a.model->save_xlsx(&doc);
            QVERIFY(doc.saveAs(path));
        }
        QCoreApplication::removeTranslator(&russian);
        // The script prints the sheet names, the units sheet's state, the header row, sheet row 4
        // (the third record) and every row of the units sheet, as one JSON object.
        const QString script = QStringLiteral(
            "import json, sys\n"
            "import openpyxl\n"
            "wb = openpyxl.load_workbook(sys.argv[1])\n"
            "ws = wb['config']\n"
            "u = wb['_fzm_xq_config_units']\n"
            "print(json.dumps({'sheets': wb.sheetnames, 'state': u.sheet_state,\n"
            "  'headers': [c.value for c in ws[1]],\n"
            "  'row3': [ws.cell(4, c).value for c in range(1, 16)],\n"
            "  'units': [[c.value for c in r] for r in u.iter_rows()]}, ensure_ascii=False))\n");
        QProcess python;
        python.start("/usr/bin/python3", {"-c", script, path});
        // Waits up to 60 s for the script to finish.
        QVERIFY(python.waitForFinished(60000));
        const QByteArray err = python.readAllStandardError();
        if (err.contains("No module named 'openpyxl'")) {
            QSKIP("openpyxl is not installed");
        }
        QCOMPARE(python.exitCode(), 0);
        const QJsonObject got = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        QCOMPARE(got.value("sheets").toVariant().toStringList(),
                 QStringList({"config", "_fzm_xq_config_units"}));
        QCOMPARE(got.value("state").toString(), QStringLiteral("hidden"));
        QCOMPARE(got.value("headers").toVariant().toStringList(),
                 QStringList({"Частота, Гц", "Время, ms", "Предустановка генератора, mV, СКЗ",
                              "Генератор, mV, СКЗ", "Физическая величина, m/s², СКЗ", "Измерение включено",
                              "Калибровка включена", "Базовая частота", "Опорный канал", "Испытуемый канал",
                              "Калибровочный канал", "Пауза, ms", "Пропуск в начале, ms",
                              "Пропуск в конце, ms", "note"}));
        const QJsonArray row3 = got.value("row3").toArray();
        // The third record: frequency 0, time 0.001, an empty preset, generator 250, Enabled meas
        // true, ref as `full_name()`, and no dut channel.
        QCOMPARE(row3.at(0).toDouble(), 0.0);
        QCOMPARE(row3.at(1).toDouble(), 0.001);
        QVERIFY(row3.at(2).isNull());
        QCOMPARE(row3.at(3).toDouble(), 250.0);
        QCOMPARE(row3.at(5).toBool(), true);
        QCOMPARE(row3.at(8).toString(), a.channel("ai0")->full_name());
        QVERIFY(row3.at(9).isNull());
        const QJsonArray units = got.value("units").toArray();
        // Row 1 of the units sheet holds the marker text, row 2 the column names, and row 3 the
        // "config" sheet's units, with the level type as the string "1".
        QCOMPARE(units.at(0).toArray().at(0).toString(), QStringLiteral("fzm-xq-config-units/1"));
        QCOMPARE(
            units.at(1).toArray().toVariantList(),
            QVariantList({"sheet", "generator_unit", "generator_level_type", "quantity_unit", "time_unit"}));
        QCOMPARE(units.at(2).toArray().toVariantList(), QVariantList({"config", "mV", "1", "m/s²", "ms"}));
    }
};

// Runs the test class through the project's own test main, which is needed because the test uses
// widgets and translators.
FZM_TEST_MAIN(tst_config_files)
#include "tst_config_files.moc"
