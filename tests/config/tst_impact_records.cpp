/*
 * Tests the impact-measurement configuration helpers. It covers the fixed parameter table and its
 * labels, how capture timing is normalised, and how acquisition and demonstration records are
 * built from a configuration row plus calibration coefficients. It also covers turning cell values
 * into JSON and mapping table column kinds to parameter keys. Most checks pass the row from
 * sample_row through enrich_impact_record or enrich_demo_record and then inspect single keys of
 * the result, which shows which keys are copied, overwritten, added or dropped. Each data-driven
 * slot has a *_data function that declares its columns and rows, and the slot fetches them in that
 * order.
 */
#include "config/column_kind.h"
#include "config/impact_parameters.h"
#include "config/json_text.h"

#include "tests/support/test_main.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>

namespace {

// A row as the configuration model hands it over: its own keys and channel paths.
QJsonObject sample_row() {
    // Starting from impact_record_defaults gives the row every default key. The overrides below
    // mix values a record must keep (spacer_mm, id) with values it must replace (timing,
    // nexus_dut, ref_sensitivity, demo_rate), so the tests can tell the two groups apart.
    QJsonObject row = config::impact_record_defaults();
    row.insert("spacer_mm", 2.5);
    // 0.02 is below the 0.05 floor that normalisation applies, so records built from this row show
    // pre_record raised to 0.05 and search_start set to -0.05.
    row.insert("pre_record", 0.02);
    row.insert("time", 3);
    row.insert("search_start", -0.5);
    row.insert("search_end", 0.5);
    row.insert("ref", "unit/ai1");
    row.insert("dut", "unit/ai2");
    // 7.0 differs from the calibration's 0.5, so a record that holds 0.5 shows the calibration
    // value replaced the row's own value.
    row.insert("nexus_dut", 7.0);
    // 123 never appears in any record, because ref_sensitivity is always recomputed from the
    // calibration.
    row.insert("ref_sensitivity", 123.0);
    row.insert("demo_rate", 5000);
    row.insert("id", 4.0);
    return row;
}

// The three coefficients the enrich functions copy into records. Tests remove single keys or set
// them to null to see how each gap is handled.
QJsonObject full_calibration() {
    return {{"nexus_ref", 1.0}, {"nexus_dut", 0.5}, {"reference_pc_per_g", 4.9}};
}

}  // namespace

// The impact parameter table and the records built from configuration rows.
class tst_impact_records final : public QObject {
    Q_OBJECT

private slots:
    // Checks that every default lies within its row's [minimum, maximum] and that integer rows
    // have whole defaults. trunc(x) == x holds only for whole numbers.
    void parameter_table() {
        QStringList keys;
        for (const config::impact_parameter& row : config::impact_parameters()) {
            keys << row.key;
            QVERIFY2(row.minimum <= row.default_value && row.default_value <= row.maximum,
                     qPrintable(row.key));
            if (row.integer) {
                QCOMPARE(std::trunc(row.default_value), row.default_value);
            }
        }
        // Comparing QStringLists is order-sensitive, so reordering, adding or renaming a table row
        // fails here.
        const QStringList expected = {
            "spacer_mm",        "pressure",       "pulse_ms",           "time",
            "repeats",          "pause",          "pressure_tolerance", "stabilization_time",
            "pressure_timeout", "pre_record",     "hit_timeout",        "search_start",
            "search_end",       "ref_sensitivity"};
        QCOMPARE(keys, expected);
        // Equal addresses show that impact_parameters returns the same object on every call, so a
        // caller may hold the reference.
        QCOMPARE(&config::impact_parameters(), &config::impact_parameters());
    }

    // Calibration keys, parameter keys and the two channel names get labels. Any other key comes
    // back unchanged, and since "Pressure" is not matched to "pressure", the lookup is exact and
    // case-sensitive.
    void labels_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("calibration key") << "nexus_ref"
                                         << "Коэффициент REF, мВ/пКл";
        QTest::newRow("reference sensitivity") << "reference_pc_per_g"
                                               << "Чувствительность опорного датчика, пКл/g";
        QTest::newRow("parameter") << "pressure"
                                   << "Давление, атм";
        QTest::newRow("last parameter") << "ref_sensitivity"
                                        << "K REF, ед. REF/(м/с²)";
        QTest::newRow("ref") << "ref"
                             << "REF";
        QTest::newRow("dut") << "dut"
                             << "DUT";
        QTest::newRow("unknown key") << "something_else"
                                     << "something_else";
        QTest::newRow("keys are exact") << "Pressure"
                                        << "Pressure";
    }

    void labels() {
        QFETCH(QString, key);
        QFETCH(QString, label);
        // For keys with no label the function returns its argument unchanged, which is what the
        // last two rows expect.
        QCOMPARE(config::impact_parameter_label(key), label);
    }

    void record_defaults() {
        const QJsonObject defaults = config::impact_record_defaults();
        // spacer_mm has a null default, meaning the row carries the key but no value until one is
        // entered.
        QVERIFY(defaults.value("spacer_mm").isNull());
        QCOMPARE(defaults.value("enabled_meas"), QJsonValue(true));
        QCOMPARE(defaults.value("pre_record"), QJsonValue(0.0));
        QCOMPARE(defaults.value("search_start"), QJsonValue(0.0));
        QCOMPARE(defaults.value("pulse_ms"), QJsonValue(10.0));
        QCOMPARE(defaults.value("repeats"), QJsonValue(1.0));
        QCOMPARE(defaults.value("pressure_timeout"), QJsonValue(30.0));
        QCOMPARE(defaults.value("search_end"), QJsonValue(1.0));
        // Pins the key count, so adding or removing a default key means updating this number.
        QCOMPARE(defaults.size(), 15);
    }

    void normalize_data() {
        QTest::addColumn<QJsonValue>("pre_record");
        QTest::addColumn<QJsonValue>("expected_pre_record");
        QTest::addColumn<double>("search_start");
        QTest::newRow("table default is raised") << QJsonValue(0.02) << QJsonValue(0.05) << -0.05;
        QTest::newRow("zero is raised") << QJsonValue(0.0) << QJsonValue(0.05) << -0.05;
        QTest::newRow("longer is kept") << QJsonValue(0.07) << QJsonValue(0.07) << -0.07;
        QTest::newRow("negative is kept") << QJsonValue(-1.0) << QJsonValue(-1.0) << 1.0;
        QTest::newRow("text is kept") << QJsonValue("abc") << QJsonValue("abc") << 0.0;
        QTest::newRow("null is kept") << QJsonValue(QJsonValue::Null) << QJsonValue(QJsonValue::Null) << 0.0;
        QTest::newRow("absent stays absent")
            << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << 0.0;
    }

    void normalize() {
        QFETCH(QJsonValue, pre_record);
        QFETCH(QJsonValue, expected_pre_record);
        QFETCH(double, search_start);
        // Every input here is overwritten by normalisation. Time 2 and search_end 0.3 become 60,
        // search_start -3 is replaced, and auto_capture false becomes true.
        QJsonObject row{{"time", 2}, {"search_start", -3}, {"search_end", 0.3}, {"auto_capture", false}};
        // An undefined value stands for "key absent", so it is not inserted. Inserting it would
        // store null instead.
        if (!pre_record.isUndefined()) {
            row.insert("pre_record", pre_record);
        }
        const QJsonObject record = config::normalize_impact_record(row);
        QCOMPARE(record.value("pre_record"), expected_pre_record);
        QCOMPARE(record.value("search_start").toDouble(), search_start);
        QCOMPARE(record.value("time"), QJsonValue(60.0));
        QCOMPARE(record.value("search_end"), QJsonValue(60.0));
        QCOMPARE(record.value("auto_capture"), QJsonValue(true));
        // Normalising an already normalised record must change nothing, so callers may normalise
        // more than once.
        QCOMPARE(config::normalize_impact_record(record), record);
    }

    // "pC" is accepted after trimming blanks and tabs, and the Cyrillic unit is accepted in any
    // case, but "pc" and "PC" are refused. Empty or blank units are not charge units, yet ref_unit
    // still becomes the charge unit. Any other text is copied to ref_unit untrimmed.
    void charge_units_data() {
        QTest::addColumn<QString>("source_unit");
        QTest::addColumn<bool>("charge");
        QTest::addColumn<QString>("unit");
        QTest::newRow("pC") << "pC" << true << "пКл";
        QTest::newRow("pC with blanks") << "  pC\t" << true << "пКл";
        QTest::newRow("russian") << "пКл" << true << "пКл";
        QTest::newRow("russian capitals") << "ПКЛ" << true << "пКл";
        QTest::newRow("empty") << "" << false << "пКл";
        QTest::newRow("blank") << "   " << false << "пКл";
        QTest::newRow("lower case pc") << "pc" << false << "pc";
        QTest::newRow("capital PC") << "PC" << false << "PC";
        QTest::newRow("millivolt") << "mV" << false << "mV";
        QTest::newRow("other text is not trimmed") << " mV " << false << " mV ";
    }

    void charge_units() {
        QFETCH(QString, source_unit);
        QFETCH(bool, charge);
        QFETCH(QString, unit);
        QCOMPARE(config::is_charge_unit(source_unit), charge);
        // The DUT unit passed in as "mV" must come back as dut_unit unchanged, whatever the REF
        // unit is.
        const QJsonObject record =
            config::enrich_impact_record(sample_row(), source_unit, "mV", 1.0, 1.0, full_calibration());
        // ref_source_unit keeps the caller's text exactly, blanks included, while ref_unit holds
        // the converted form.
        QCOMPARE(record.value("ref_source_unit").toString(), source_unit);
        QCOMPARE(record.value("ref_unit").toString(), unit);
        QCOMPARE(record.value("dut_unit").toString(), QStringLiteral("mV"));
    }

    // With source unit "pC", ref_conversion is "charge_pc". The scales 0.25 and 0.5 are stored as
    // given, the coefficient unit strings are fixed, and demo_rate (5000 in the row) is removed
    // from an acquisition record.
    void acquisition_record() {
        const QJsonObject record =
            config::enrich_impact_record(sample_row(), "pC", "пКл", 0.25, 0.5, full_calibration());
        QCOMPARE(record.value("ref"), QJsonValue("unit/ai1"));
        QCOMPARE(record.value("dut"), QJsonValue("unit/ai2"));
        QCOMPARE(record.value("ref_conversion"), QJsonValue("charge_pc"));
        QCOMPARE(record.value("ref_scale"), QJsonValue(0.25));
        QCOMPARE(record.value("dut_scale"), QJsonValue(0.5));
        QCOMPARE(record.value("nexus_ref"), QJsonValue(1.0));
        QCOMPARE(record.value("nexus_dut"), QJsonValue(0.5));
        QCOMPARE(record.value("reference_pc_per_g"), QJsonValue(4.9));
        QCOMPARE(record.value("nexus_ref_unit"), QJsonValue("мВ/пКл"));
        QCOMPARE(record.value("nexus_dut_unit"), QJsonValue("мВ/пКл"));
        QCOMPARE(record.value("reference_sensitivity_unit"), QJsonValue("пКл/g"));
        QCOMPARE(record.value("nexus_applied_to_samples"), QJsonValue(false));
        QCOMPARE(record.value("is_emulation"), QJsonValue(false));
        QCOMPARE(record.value("data_source"), QJsonValue("adc"));
        QVERIFY(!record.contains("demo_rate"));
        // Normalised capture timing, whatever the row held.
        QCOMPARE(record.value("time"), QJsonValue(60.0));
        QCOMPARE(record.value("pre_record"), QJsonValue(0.05));
        QCOMPARE(record.value("search_start"), QJsonValue(-0.05));
        QCOMPARE(record.value("search_end"), QJsonValue(60.0));
        QCOMPARE(record.value("auto_capture"), QJsonValue(true));
        // The row's own keys travel on.
        QCOMPARE(record.value("spacer_mm"), QJsonValue(2.5));
        QCOMPARE(record.value("id"), QJsonValue(4.0));
    }

    // Empty channel, empty units, zero scales and an empty calibration object: the record is still
    // built and ref_unit still falls back to the charge unit.
    void row_without_channels() {
        QJsonObject row = sample_row();
        row.insert("ref", "");
        const QJsonObject record = config::enrich_impact_record(row, QString(), QString(), 0.0, 0.0, {});
        QCOMPARE(record.value("ref"), QJsonValue(""));
        QCOMPARE(record.value("ref_source_unit"), QJsonValue(""));
        QCOMPARE(record.value("ref_unit"), QJsonValue("пКл"));
        QCOMPARE(record.value("ref_scale"), QJsonValue(0.0));
        // Missing coefficients are absent, not zero.
        QVERIFY(!record.contains("nexus_ref"));
        QVERIFY(!record.contains("nexus_dut"));
        QVERIFY(!record.contains("reference_pc_per_g"));
        // Derived values differ from copied coefficients: the derived ones are present as null,
        // while missing coefficients are left out.
        QVERIFY(record.value("ref_to_acceleration").isNull());
        QVERIFY(record.value("ref_sensitivity").isNull());
    }

    // A key removed from the calibration also removes the row's own value (nexus_dut 7.0 from
    // sample_row). An explicit null in the calibration is stored as null.
    void calibration_key_missing_removes_row_value() {
        QJsonObject calibration = full_calibration();
        calibration.remove("nexus_dut");
        calibration.insert("nexus_ref", QJsonValue::Null);
        const QJsonObject record = config::enrich_impact_record(sample_row(), "pC", "pC", 1, 1, calibration);
        QVERIFY(!record.contains("nexus_dut"));
        QVERIFY(record.contains("nexus_ref"));
        QVERIFY(record.value("nexus_ref").isNull());
    }

    // Only a positive number yields values: 4.9 gives ref_to_acceleration 2.0 and ref_sensitivity
    // 0.5. Zero, negative, the text "4.9", null and a missing key all make both derived values
    // null.
    void reference_sensitivity_data() {
        QTest::addColumn<QJsonValue>("pc_per_g");
        QTest::addColumn<QJsonValue>("to_acceleration");
        QTest::addColumn<QJsonValue>("sensitivity");
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("4.9 pC/g") << QJsonValue(4.9) << QJsonValue(2.0) << QJsonValue(0.5);
        QTest::newRow("zero") << QJsonValue(0.0) << null << null;
        QTest::newRow("negative") << QJsonValue(-4.9) << null << null;
        QTest::newRow("text") << QJsonValue("4.9") << null << null;
        QTest::newRow("null") << null << null << null;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << null << null;
    }

    void reference_sensitivity() {
        QFETCH(QJsonValue, pc_per_g);
        QFETCH(QJsonValue, to_acceleration);
        QFETCH(QJsonValue, sensitivity);
        QJsonObject calibration = full_calibration();
        calibration.remove("reference_pc_per_g");
        // Undefined means the key stays removed from the calibration, which is the "missing" row.
        if (!pc_per_g.isUndefined()) {
            calibration.insert("reference_pc_per_g", pc_per_g);
        }
        const QJsonObject record = config::enrich_impact_record(sample_row(), "pC", "pC", 1, 1, calibration);
        // The row's own ref_sensitivity (123) never survives.
        QCOMPARE(record.value("ref_to_acceleration"), to_acceleration);
        QCOMPARE(record.value("ref_sensitivity"), sensitivity);
    }

    // A demonstration record replaces the channels with the demo:REF and demo:DUT names, uses
    // charge units with scale 1, marks itself as emulation, and sets demo_rate to 20000 although
    // the row has none. It applies the same timing normalisation: 0.07 is kept and search_start
    // becomes -0.07.
    void demonstration_record() {
        QJsonObject row = sample_row();
        row.remove("demo_rate");
        row.insert("pre_record", 0.07);
        const QJsonObject record = config::enrich_demo_record(row, full_calibration());
        QCOMPARE(record.value("ref"), QJsonValue("demo:REF"));
        QCOMPARE(record.value("dut"), QJsonValue("demo:DUT"));
        QCOMPARE(record.value("ref_source_unit"), QJsonValue("пКл"));
        QCOMPARE(record.value("dut_source_unit"), QJsonValue("пКл"));
        QCOMPARE(record.value("ref_unit"), QJsonValue("пКл"));
        QCOMPARE(record.value("dut_unit"), QJsonValue("пКл"));
        QCOMPARE(record.value("ref_scale"), QJsonValue(1.0));
        QCOMPARE(record.value("dut_scale"), QJsonValue(1.0));
        QCOMPARE(record.value("is_emulation"), QJsonValue(true));
        QCOMPARE(record.value("data_source"), QJsonValue("demonstration"));
        QCOMPARE(record.value("demo_rate"), QJsonValue(20000));
        QCOMPARE(record.value("ref_to_acceleration"), QJsonValue(2.0));
        QCOMPARE(record.value("nexus_dut"), QJsonValue(0.5));
        QCOMPARE(record.value("time"), QJsonValue(60.0));
        QCOMPARE(record.value("pre_record"), QJsonValue(0.07));
        QCOMPARE(record.value("search_start"), QJsonValue(-0.07));
    }

    // Text is trimmed and read as a decimal with a point or a single comma, an optional sign, an
    // optional exponent, and optional leading or trailing digits around the point. Hexadecimal and
    // doubled commas stay as trimmed text. Empty, blank and invalid values become null. Booleans
    // and numbers pass through, with an int becoming a double.
    void json_from_text_data() {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QJsonValue>("expected");
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("decimal comma") << QVariant("1,5") << QJsonValue(1.5);
        QTest::newRow("exponent with blanks") << QVariant(" 2e3 ") << QJsonValue(2000.0);
        QTest::newRow("leading point") << QVariant("+.5") << QJsonValue(0.5);
        QTest::newRow("trailing point") << QVariant("5.") << QJsonValue(5.0);
        QTest::newRow("negative exponent") << QVariant("-1e-3") << QJsonValue(-0.001);
        QTest::newRow("word") << QVariant("abc") << QJsonValue("abc");
        QTest::newRow("word is trimmed") << QVariant(" abc ") << QJsonValue("abc");
        QTest::newRow("two commas") << QVariant("1,5,3") << QJsonValue("1,5,3");
        QTest::newRow("hexadecimal") << QVariant("0x10") << QJsonValue("0x10");
        // A value too large for a double keeps its original text, including the leading blank,
        // unlike a plain word, which is trimmed.
        QTest::newRow("too large keeps the text") << QVariant(" 1e999") << QJsonValue(" 1e999");
        QTest::newRow("empty") << QVariant("") << null;
        QTest::newRow("blank") << QVariant("  \t") << null;
        QTest::newRow("null variant") << QVariant() << null;
        QTest::newRow("bool") << QVariant(true) << QJsonValue(true);
        QTest::newRow("false bool") << QVariant(false) << QJsonValue(false);
        QTest::newRow("double") << QVariant(2.5) << QJsonValue(2.5);
        QTest::newRow("int") << QVariant(42) << QJsonValue(42.0);
    }

    void json_from_text() {
        QFETCH(QVariant, value);
        QFETCH(QJsonValue, expected);
        QCOMPARE(config::json_from_text(value), expected);
    }

    // Kinds that show a parameter map to that parameter's key. freq, ref, dut, run, row_number and
    // skip_end map to an empty string. The kind is carried as an int, cast back in impact_key, and
    // each row is named after that int.
    void impact_key_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("key");
        const QList<std::pair<config::column_kind, const char*>> keys = {
            {config::column_kind::time, "time"},
            {config::column_kind::pause, "pause"},
            {config::column_kind::pressure, "pressure"},
            {config::column_kind::pulse_ms, "pulse_ms"},
            {config::column_kind::spacer_mm, "spacer_mm"},
            {config::column_kind::repeats, "repeats"},
            {config::column_kind::ref_sensitivity, "ref_sensitivity"},
            {config::column_kind::pressure_tolerance, "pressure_tolerance"},
            {config::column_kind::stabilization_time, "stabilization_time"},
            {config::column_kind::pressure_timeout, "pressure_timeout"},
            {config::column_kind::pre_record, "pre_record"},
            {config::column_kind::hit_timeout, "hit_timeout"},
            {config::column_kind::search_start, "search_start"},
            {config::column_kind::search_end, "search_end"},
            {config::column_kind::freq, ""},
            {config::column_kind::ref, ""},
            {config::column_kind::dut, ""},
            {config::column_kind::run, ""},
            {config::column_kind::row_number, ""},
            {config::column_kind::skip_end, ""},
        };
        for (const auto& [kind, key] : keys) {
            // QString::fromLatin1 of "" gives an empty string, which impact_key must return for
            // kinds without a parameter.
            QTest::addRow("kind %d", int(kind)) << int(kind) << QString::fromLatin1(key);
        }
    }

    void impact_key() {
        QFETCH(int, kind);
        QFETCH(QString, key);
        QCOMPARE(config::impact_key(static_cast<config::column_kind>(kind)), key);
        // Every key a column shows is a parameter of the table, so it has a Russian label.
        if (!key.isEmpty()) {
            // Because the labels test shows unknown keys come back unchanged, a label that differs
            // from its key proves impact_parameter_label knows the key.
            QVERIFY(config::impact_parameter_label(key) != key);
        }
    }
};

FZM_TEST_MAIN_CORE(tst_impact_records)
#include "tst_impact_records.moc"
