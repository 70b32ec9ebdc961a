/*
 * Qt Test cases for the units settings record, driven through its public calls and observed
 * through its snapshot, accessors and signals. Most cases build a fresh record and set a starting
 * unit with apply(..., true) or load it from an XML element made by element_with. They then attach
 * a signal_log so only later emissions count, make one call, and compare the snapshot, the
 * accessors and the exact signal order. Data-driven slots pair with their _data tables through
 * QFETCH, so each row runs the test body once on a new record. Doubles go through QCOMPARE, or
 * through qFuzzyCompare shifted by 1.0 where zero can occur.
 */
#include "settings/units_record.h"

#include <QApplication>
#include <QDomDocument>
#include <QSignalSpy>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <cmath>

using settings::view::units;

namespace {

// Every change signal of one record, in the order they arrived.
class signal_log final {
public:
    // Connects to values_rescaled, unit_corrected and the seven per-group change signals. Every
    // handler appends its signal's name to names_, so names() gives the emission order across all
    // of them, and the tests compare that order as whole lists. Create the log after any setup
    // calls so their signals are not counted.
    explicit signal_log(units& record) {
        // Keeps only the last field and factor, so a test reading factor() after two rescales sees
        // the second one.
        QObject::connect(&record, &units::values_rescaled, [this](const QString& field, double factor) {
            names_ << QStringLiteral("values_rescaled");
            field_ = field;
            factor_ = factor;
        });
        // unit_corrected carries no factor, so factor_ keeps whatever it held before.
        QObject::connect(&record, &units::unit_corrected, [this](const QString& field) {
            names_ << QStringLiteral("unit_corrected");
            field_ = field;
        });
        // Helper for the parameterless change signals: it connects the member-function pointer and
        // logs the given name. The lambda keeps the pointer and not a copy, which works here
        // because each name is a string literal with static storage.
        const auto add = [this, &record](void (units::*signal)(), const char* name) {
            QObject::connect(&record, signal, [this, name] { names_ << QString::fromLatin1(name); });
        };
        add(&units::generator_unit_changed, "generator_unit_changed");
        add(&units::quantity_unit_changed, "quantity_unit_changed");
        add(&units::time_unit_changed, "time_unit_changed");
        add(&units::k_cal_unit_changed, "k_cal_unit_changed");
        add(&units::k_ref_unit_changed, "k_ref_unit_changed");
        add(&units::k_reprod_unit_changed, "k_reprod_unit_changed");
        add(&units::k_dut_unit_changed, "k_dut_unit_changed");
    }

    QStringList names() const { return names_; }
    QString field() const { return field_; }
    double factor() const { return factor_; }
    // Resets the log between phases of one test; factor_ goes back to NaN so a later check cannot
    // pass on a stale value.
    void clear() {
        names_.clear();
        field_.clear();
        factor_ = std::nan("");
    }

private:
    QStringList names_;
    QString field_;
    // NaN until a values_rescaled arrives, so comparing factor() with any number fails if no
    // rescale was logged.
    double factor_ = std::nan("");
};

// Builds a <units> element carrying the given attributes and appends it to doc so the element
// belongs to that document; a repeated attribute name keeps the last value because setAttribute
// overwrites.
QDomElement element_with(QDomDocument& doc, const QList<std::pair<QString, QString>>& attributes) {
    QDomElement e = doc.createElement(QStringLiteral("units"));
    doc.appendChild(e);
    for (const auto& [name, value] : attributes) {
        e.setAttribute(name, value);
    }
    return e;
}

// The order load() is expected to emit the change signals in: generator, quantity and time, then
// the four K groups cal, ref, reprod and dut. Both full-load tests compare against the whole list.
const QStringList seven_changes = {"generator_unit_changed", "quantity_unit_changed", "time_unit_changed",
                                   "k_cal_unit_changed",     "k_ref_unit_changed",    "k_reprod_unit_changed",
                                   "k_dut_unit_changed"};

}  // namespace

// The units record: snapshot, validated edits and corrections, XML forms, K labels and DAC arithmetic.
class tst_units_record final : public QObject {
    Q_OBJECT

private slots:
    // A default record reports empty raw text for the generator and time units, yet its snapshot
    // substitutes mV and s, so the snapshot shows effective units rather than stored ones. The
    // level type is a JSON number, 0 for peak, and the other nine unit keys are present as empty
    // strings, giving 12 keys in all.
    void snapshot_defaults() {
        units record;
        const QJsonObject s = record.snapshot();
        QCOMPARE(s.size(), 12);
        QCOMPARE(s.value("generator_unit").toString(), QStringLiteral("mV"));
        QVERIFY(s.value("generator_level_type").isDouble());
        QCOMPARE(s.value("generator_level_type").toInt(), 0);
        QCOMPARE(s.value("time_unit").toString(), QStringLiteral("s"));
        for (const char* key :
             {"quantity_unit", "ref_output_unit", "ref_input_unit", "cal_output_unit", "cal_input_unit",
              "reprod_output_unit", "reprod_input_unit", "dut_output_unit", "dut_input_unit"}) {
            QVERIFY2(s.value(key).isString() && s.value(key).toString().isEmpty(), key);
        }
        QCOMPARE(record.generator_level_type(), units::peak);
        QVERIFY(record.generator_unit().isEmpty());
        QVERIFY(record.time_unit().isEmpty());
    }

    // Rows pair raw generator_unit text with the unit the snapshot reports. Empty text, blank text
    // and the words peac, peak, RMS and p-p all read as mV. Lower-case rms is not among them and
    // passes through as unit text, and surrounding spaces are trimmed, so " V " reads as V.
    void snapshot_generator_unit_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("empty") << ""
                               << "mV";
        QTest::newRow("blank") << "   "
                               << "mV";
        QTest::newRow("peac") << "peac"
                              << "mV";
        QTest::newRow("peak") << "peak"
                              << "mV";
        QTest::newRow("RMS") << "RMS"
                             << "mV";
        QTest::newRow("p-p") << "p-p"
                             << "mV";
        QTest::newRow("lower-case rms is a unit text") << "rms"
                                                       << "rms";
        QTest::newRow("trimmed") << " V "
                                 << "V";
    }

    // The accessor returns the stored text verbatim, so only the snapshot applies the mV fallback
    // and the trimming.
    void snapshot_generator_unit() {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        units record;
        QDomDocument doc;
        record.load(element_with(doc, {{"generator_unit", stored}}));
        QCOMPARE(record.generator_unit(), stored);
        QCOMPARE(record.snapshot().value("generator_unit").toString(), read);
    }

    // A generator_unit holding the level word peak is read as mV. With level 1 (rms), one unit
    // gives √2 ≈ 1.41421 at the DAC, which is the rms-to-peak factor applied to millivolts. save()
    // writes the word back unchanged rather than the mV it stands for.
    void level_word_converts_as_millivolts_and_is_written_back() {
        units record;
        QDomDocument doc;
        record.load(element_with(doc, {{"generator_unit", "peak"}, {"generator_level_type", "1"}}));
        QCOMPARE(record.generator_to_dac(1.0), 1.4142135623730951);
        QDomElement out = doc.createElement("out");
        record.save(out);
        QCOMPARE(out.attribute("generator_unit"), QStringLiteral("peak"));
        // An edit replaces the word, rescaling from the millivolts it stood for.
        signal_log log(record);
        // Going from mV to V gives factor 0.001; a held value of 500 mV would become 0.5 V.
        QVERIFY(record.apply("generator_unit", "V", false));
        QCOMPARE(log.factor(), 0.001);
        QCOMPARE(record.generator_unit(), QStringLiteral("V"));
    }

    // Each row sets a starting value, then rescales to another and expects one values_rescaled
    // with this factor, the stored text afterwards, and the change signals that follow. Factors
    // multiply the existing values: m/s^2 to g is 1/9.80665 ≈ 0.10197, and min to s is 60.
    // Emptying the generator or time unit falls back to mV or s and rescales to that, while
    // emptying a quantity or K unit gives factor 1 and stores empty text. Applying the same value
    // again still emits, with factor 1.
    void rescale_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<QVariant>("to");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("changes");
        const QStringList generator = {"generator_unit_changed"};
        QTest::newRow("generator mV to V")
            << "generator_unit" << QVariant("mV") << QVariant("V") << 0.001 << "V" << generator;
        QTest::newRow("generator emptied is mV")
            << "generator_unit" << QVariant("V") << QVariant("  ") << 1000.0 << "mV" << generator;
        // Peak to rms multiplies by 1/√2 ≈ 0.70711 and peak to p-p by 2. The text "0" is accepted
        // as a level, so rms back to peak gives √2. Every level change notifies both generator and
        // quantity listeners.
        QTest::newRow("level peak to rms")
            << "generator_level_type" << QVariant(0) << QVariant(1) << 0.7071067811865475 << ""
            << QStringList{"generator_unit_changed", "quantity_unit_changed"};
        QTest::newRow("level peak to p-p")
            << "generator_level_type" << QVariant(0) << QVariant(2) << 2.0 << ""
            << QStringList{"generator_unit_changed", "quantity_unit_changed"};
        QTest::newRow("level as text")
            << "generator_level_type" << QVariant(1) << QVariant("0") << 1.4142135623730951 << ""
            << QStringList{"generator_unit_changed", "quantity_unit_changed"};
        QTest::newRow("quantity m/s^2 to g")
            << "quantity_unit" << QVariant("m/s^2") << QVariant("g") << 0.10197162129779283 << "g"
            << QStringList{"quantity_unit_changed"};
        QTest::newRow("quantity cleared") << "quantity_unit" << QVariant("g") << QVariant("") << 1.0 << ""
                                          << QStringList{"quantity_unit_changed"};
        QTest::newRow("time s to ms") << "time_unit" << QVariant("s") << QVariant(" ms ") << 1000.0 << "ms"
                                      << QStringList{"time_unit_changed"};
        QTest::newRow("time emptied is s") << "time_unit" << QVariant("min") << QVariant("") << 60.0 << "s"
                                           << QStringList{"time_unit_changed"};
        QTest::newRow("cal output from empty") << "cal_output_unit" << QVariant("") << QVariant("mV") << 1.0
                                               << "mV" << QStringList{"k_cal_unit_changed"};
        QTest::newRow("cal input g to m/s^2") << "cal_input_unit" << QVariant("g") << QVariant("m/s^2")
                                              << 9.80665 << "m/s^2" << QStringList{"k_cal_unit_changed"};
        QTest::newRow("ref input to empty") << "ref_input_unit" << QVariant("mV") << QVariant("") << 1.0 << ""
                                            << QStringList{"k_ref_unit_changed"};
        QTest::newRow("reprod output V to mV") << "reprod_output_unit" << QVariant("V") << QVariant("mV")
                                               << 1000.0 << "mV" << QStringList{"k_reprod_unit_changed"};
        QTest::newRow("dut output pC to nC") << "dut_output_unit" << QVariant("pC") << QVariant("nC") << 0.001
                                             << "nC" << QStringList{"k_dut_unit_changed"};
        QTest::newRow("same value again") << "dut_input_unit" << QVariant("g") << QVariant("g") << 1.0 << "g"
                                          << QStringList{"k_dut_unit_changed"};
    }

    // apply(key, from, true) sets the starting point unlogged because the log is attached
    // afterwards; the second apply, with false, is the rescale under test. values_rescaled must
    // come first in the log, before the group change signals. The level is compared through the
    // accessor because the snapshot holds it as a number, while every other key is compared as
    // snapshot text.
    void rescale() {
        QFETCH(QString, key);
        QFETCH(QVariant, from);
        QFETCH(QVariant, to);
        QFETCH(double, factor);
        QFETCH(QString, stored);
        QFETCH(QStringList, changes);
        units record;
        QVERIFY(record.apply(key, from, true));
        signal_log log(record);
        QSignalSpy rescaled(&record, &units::values_rescaled);

        QVERIFY(record.apply(key, to, false));
        QCOMPARE(rescaled.size(), 1);
        QCOMPARE(rescaled.at(0).at(0).toString(), key);
        QCOMPARE(rescaled.at(0).at(1).toDouble(), factor);
        QCOMPARE(log.names(), QStringList{"values_rescaled"} + changes);
        if (key == QLatin1String("generator_level_type")) {
            QCOMPARE(int(record.generator_level_type()), to.toInt());
        } else {
            QCOMPARE(record.snapshot().value(key).toString(), stored);
        }
    }

    // Rows a record must refuse. The first nine run in both modes: rescale (apply with false) and
    // correction (apply with true, plus correct_unit). They cover a generator unit that is not a
    // voltage or cannot be read, a time unit that is not a time, unreadable quantity text, keys
    // outside the record including the group caption key cal_label, and levels outside 0 to 2 or
    // given as a word. The last two rows are refused only as rescales, because a correction may
    // cross dimensions, as correction_relabels_across_dimensions shows for a K unit.
    void refusals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("from");
        QTest::addColumn<QVariant>("to");
        QTest::addColumn<bool>("relabel");
        for (const bool relabel : {false, true}) {
            const char* mode = relabel ? "correct" : "rescale";
            QTest::addRow("%s generator to pC", mode)
                << "generator_unit" << QVariant("mV") << QVariant("pC") << relabel;
            QTest::addRow("%s generator to unreadable", mode)
                << "generator_unit" << QVariant("V") << QVariant("volts") << relabel;
            QTest::addRow("%s time to Hz", mode) << "time_unit" << QVariant("s") << QVariant("Hz") << relabel;
            QTest::addRow("%s quantity unreadable", mode)
                << "quantity_unit" << QVariant("g") << QVariant("пКл") << relabel;
            QTest::addRow("%s unknown key", mode) << "phase_unit" << QVariant() << QVariant("deg") << relabel;
            QTest::addRow("%s group caption key", mode)
                << "cal_label" << QVariant() << QVariant("g") << relabel;
            QTest::addRow("%s level 3", mode)
                << "generator_level_type" << QVariant(1) << QVariant(3) << relabel;
            QTest::addRow("%s level -1", mode)
                << "generator_level_type" << QVariant(1) << QVariant(-1) << relabel;
            QTest::addRow("%s level text", mode)
                << "generator_level_type" << QVariant(1) << QVariant("peak") << relabel;
        }
        QTest::newRow("rescale K across dimensions")
            << "cal_output_unit" << QVariant("mV") << QVariant("pC") << false;
        QTest::newRow("rescale quantity across dimensions")
            << "quantity_unit" << QVariant("m/s^2") << QVariant("mm/s") << false;
    }

    // A refused call must leave the snapshot identical and emit nothing, not even values_rescaled.
    // An invalid from marks keys that cannot be set up, so setup is skipped for them.
    void refusals() {
        QFETCH(QString, key);
        QFETCH(QVariant, from);
        QFETCH(QVariant, to);
        QFETCH(bool, relabel);
        units record;
        if (from.isValid()) {
            QVERIFY(record.apply(key, from, true));
        }
        const QJsonObject before = record.snapshot();
        signal_log log(record);
        // In correction mode both entry points, apply with true and correct_unit, are checked
        // against the same unchanged record.
        QVERIFY(!record.apply(key, to, relabel));
        if (relabel) {
            QVERIFY(!record.correct_unit(key, to));
        }
        QCOMPARE(record.snapshot(), before);
        QCOMPARE(log.names(), QStringList());
    }

    // Loaded text the record cannot read has no conversion factor, so a rescale away from it is
    // refused and leaves the text and signals untouched. A correction replaces the text and emits
    // unit_corrected before the K-group signal. The XML attribute is named k_ref_output_unit while
    // the apply key is ref_output_unit.
    void rescale_away_from_unreadable_text_is_refused_but_correction_is_taken() {
        units record;
        QDomDocument doc;
        record.load(element_with(doc, {{"k_ref_output_unit", "пКл"}}));
        signal_log log(record);
        QVERIFY(!record.apply("ref_output_unit", "pC", false));
        QCOMPARE(record.ref_output_unit(), QStringLiteral("пКл"));
        QVERIFY(log.names().isEmpty());
        QVERIFY(record.correct_unit("ref_output_unit", "pC"));
        QCOMPARE(log.names(), (QStringList{"unit_corrected", "k_ref_unit_changed"}));
        QCOMPARE(record.ref_output_unit(), QStringLiteral("pC"));
    }

    // A correction relabels without touching values: mV to pC on a K unit is accepted,
    // unit_corrected carries the key, and values_rescaled never fires. Correcting the level to 2
    // sets p-p and, after unit_corrected, notifies generator and quantity listeners just as a
    // rescaled level does.
    void correction_relabels_across_dimensions() {
        units record;
        QVERIFY(record.apply("cal_output_unit", "mV", true));
        QSignalSpy rescaled(&record, &units::values_rescaled);
        QSignalSpy corrected(&record, &units::unit_corrected);
        signal_log log(record);
        QVERIFY(record.correct_unit("cal_output_unit", "pC"));
        QCOMPARE(log.names(), (QStringList{"unit_corrected", "k_cal_unit_changed"}));
        QCOMPARE(corrected.size(), 1);
        QCOMPARE(corrected.at(0).at(0).toString(), QStringLiteral("cal_output_unit"));
        QCOMPARE(rescaled.size(), 0);
        QCOMPARE(record.cal_output_unit(), QStringLiteral("pC"));

        log.clear();
        QVERIFY(record.correct_unit("generator_level_type", 2));
        QCOMPARE(log.names(),
                 (QStringList{"unit_corrected", "generator_unit_changed", "quantity_unit_changed"}));
        QCOMPARE(record.generator_level_type(), units::p_p);
        QCOMPARE(rescaled.size(), 0);
    }

    // setEnabled(false) blocks correct_unit: the call returns false, the quantity stays empty and
    // nothing is emitted. Conversions still answer; an empty unit means mV at level peak, so 1.0
    // maps to 1.0.
    void correction_refused_while_disabled() {
        units record;
        record.setEnabled(false);
        signal_log log(record);
        QVERIFY(!record.correct_unit("quantity_unit", "g"));
        QVERIFY(record.quantity_unit().isEmpty());
        QVERIFY(log.names().isEmpty());
        // Reading keeps working while a run holds the view.
        QCOMPARE(record.generator_to_dac(1.0), 1.0);
    }

    // In the full XML form, K units use k_-prefixed attribute names and the level is written as
    // its number. An empty time_unit is still written as an empty attribute, so all 12 attributes
    // appear, and the "absent" default proves it is present. Loading the written element into a
    // fresh record reproduces the snapshot, keeps the raw time_unit empty while the snapshot reads
    // s, and emits all seven change signals once in fixed order.
    void xml_round_trip() {
        units source;
        QDomDocument doc;
        source.load(element_with(doc, {{"generator_unit", "V"},
                                       {"generator_level_type", "2"},
                                       {"quantity_unit", "m/s^2"},
                                       {"time_unit", ""},
                                       {"k_cal_output_unit", "pC/N"},
                                       {"k_cal_input_unit", "m/s^2"},
                                       {"k_ref_output_unit", "mV"},
                                       {"k_ref_input_unit", "g"},
                                       {"k_reprod_output_unit", "m/s^2"},
                                       {"k_reprod_input_unit", "mV"},
                                       {"k_dut_output_unit", "pC"},
                                       {"k_dut_input_unit", "m/s^2"}}));
        QDomElement written = doc.createElement("written");
        source.save(written);
        QCOMPARE(written.attributes().size(), 12);
        QCOMPARE(written.attribute("time_unit", "absent"), QString());
        QCOMPARE(written.attribute("generator_level_type"), QStringLiteral("2"));
        QCOMPARE(written.attribute("k_cal_output_unit"), QStringLiteral("pC/N"));
        QCOMPARE(written.attribute("k_dut_input_unit"), QStringLiteral("m/s^2"));

        units target;
        signal_log log(target);
        target.load(written);
        QCOMPARE(target.snapshot(), source.snapshot());
        QCOMPARE(target.time_unit(), QString());
        QCOMPARE(target.generator_level_type(), units::p_p);
        QCOMPARE(log.names(), seven_changes);
    }

    // load() overwrites only the fields whose attributes are present. Here only dut_input_unit
    // changes, and the earlier quantity, level and dut output survive. The seven change signals go
    // out however many fields changed.
    void xml_absent_attributes_keep_current_values() {
        units record;
        QVERIFY(record.apply("quantity_unit", "g", true));
        QVERIFY(record.apply("generator_level_type", 1, true));
        QVERIFY(record.apply("dut_output_unit", "pC", true));
        const QJsonObject before = record.snapshot();
        QDomDocument doc;
        signal_log log(record);
        record.load(element_with(doc, {{"k_dut_input_unit", "g"}}));
        QJsonObject expected = before;
        expected.insert("dut_input_unit", "g");
        QCOMPARE(record.snapshot(), expected);
        QCOMPARE(log.names(), seven_changes);

        // A workspace without a units section: nothing changes, the signals still go out.
        log.clear();
        // A default-constructed QDomElement is null, so every attribute lookup misses and no field
        // is overwritten.
        record.load(QDomElement());
        QCOMPARE(record.snapshot(), expected);
        QCOMPARE(log.names(), seven_changes);
    }

    // Level text that is not 0, 1 or 2 written as an integer (out of range, negative, a word,
    // empty or fractional) must give level 0, peak, and must not keep the rms set beforehand. The
    // row "2" shows that a valid value is taken.
    void xml_level_type_out_of_range_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::newRow("7") << "7" << 0;
        QTest::newRow("-1") << "-1" << 0;
        QTest::newRow("x") << "x" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("1.5") << "1.5" << 0;
        QTest::newRow("2") << "2" << 2;
    }

    // Runs each row through both loaders, each time on a fresh record set to rms, since both must
    // read generator_level_type with the same fallback.
    void xml_level_type_out_of_range() {
        QFETCH(QString, text);
        QFETCH(int, level);
        for (const bool config_form : {false, true}) {
            units record;
            QVERIFY(record.apply("generator_level_type", 1, true));
            QDomDocument doc;
            const QDomElement e = element_with(doc, {{"generator_level_type", text}});
            config_form ? record.load_config_units(e) : record.load(e);
            QCOMPARE(int(record.generator_level_type()), level);
        }
    }

    // The config form covers only generator unit, level, quantity and time, so save_config_units
    // writes exactly four attributes and leaves out cal_output_unit and dut_input_unit.
    // load_config_units sets those four, leaves K units such as ref_input_unit as they were, and
    // emits only the generator, quantity and time change signals.
    void config_units_form() {
        units record;
        for (const auto& [key, value] : {std::pair<QString, QString>{"generator_unit", "V"},
                                         {"quantity_unit", "g"},
                                         {"time_unit", "ms"},
                                         {"cal_output_unit", "mV"},
                                         {"dut_input_unit", "g"}}) {
            QVERIFY(record.apply(key, value, true));
        }
        QVERIFY(record.apply("generator_level_type", 1, true));
        QDomDocument doc;
        QDomElement written = doc.createElement("units");
        record.save_config_units(written);
        QCOMPARE(written.attributes().size(), 4);
        QCOMPARE(written.attribute("generator_unit"), QStringLiteral("V"));
        QCOMPARE(written.attribute("generator_level_type"), QStringLiteral("1"));
        QCOMPARE(written.attribute("quantity_unit"), QStringLiteral("g"));
        QCOMPARE(written.attribute("time_unit"), QStringLiteral("ms"));

        units target;
        QVERIFY(target.apply("ref_input_unit", "g", true));
        signal_log log(target);
        target.load_config_units(written);
        QCOMPARE(target.generator_unit(), QStringLiteral("V"));
        QCOMPARE(target.generator_level_type(), units::rms);
        QCOMPARE(target.quantity_unit(), QStringLiteral("g"));
        QCOMPARE(target.time_unit(), QStringLiteral("ms"));
        QCOMPARE(target.ref_input_unit(), QStringLiteral("g"));
        QCOMPARE(log.names(),
                 (QStringList{"generator_unit_changed", "quantity_unit_changed", "time_unit_changed"}));

        // Missing attributes clear the four fields; the K units stay.
        target.load_config_units(QDomElement());
        // Cleared means empty raw text and level peak, the same values a new record starts with.
        QVERIFY(target.generator_unit().isEmpty());
        QCOMPARE(target.generator_level_type(), units::peak);
        QVERIFY(target.quantity_unit().isEmpty());
        QVERIFY(target.time_unit().isEmpty());
        QCOMPARE(target.ref_input_unit(), QStringLiteral("g"));
    }

    // Rows for split_k_unit_label and k_unit_label. A label is an optional leading comma, then
    // output and input on either side of a slash outside all parentheses, each side trimmed and
    // stripped of one enclosing pair. Canonical labels have the form ", output/(input)", with the
    // output in parentheses only when it holds a slash, and k_unit_label rebuilds them unchanged.
    // The other splitting rows split but would rejoin differently. Labels with no top-level slash,
    // unbalanced parentheses, or nothing but a comma do not split.
    void k_label_split_and_join_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("splits");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("joins_back");
        QTest::newRow("plain") << ", mV/(g)" << true << "mV"
                               << "g" << true;
        QTest::newRow("compound output") << ", (pC/N)/(m/s^2)" << true << "pC/N"
                                         << "m/s^2" << true;
        QTest::newRow("compound input") << ", pC/(m/s^2)" << true << "pC"
                                        << "m/s^2" << true;
        QTest::newRow("no comma, no parentheses") << "mV/g" << true << "mV"
                                                  << "g" << false;
        QTest::newRow("spaces") << "  ,  mV / ( g )  " << true << "mV"
                                << "g" << false;
        QTest::newRow("only one outer pair removed") << ", ((g))/(mV)" << true << "(g)"
                                                     << "mV" << false;
        QTest::newRow("pairs that do not enclose all") << ", ((a)/(b))/(c)" << true << "(a)/(b)"
                                                       << "c" << false;
        QTest::newRow("no slash") << "mV" << false << ""
                                  << "" << false;
        QTest::newRow("slash only inside parentheses") << ", (mV/g)" << false << ""
                                                       << "" << false;
        QTest::newRow("unclosed") << "(mV/g" << false << ""
                                  << "" << false;
        QTest::newRow("closes too early") << "mV)/(g" << false << ""
                                          << "" << false;
        QTest::newRow("empty") << "" << false << ""
                               << "" << false;
        QTest::newRow("comma only") << " , " << false << ""
                                    << "" << false;
    }

    // Both out-parameters start as "untouched" so a failed split is seen to leave them alone
    // rather than clear them. Only rows marked joins_back test the reverse direction.
    void k_label_split_and_join() {
        QFETCH(QString, label);
        QFETCH(bool, splits);
        QFETCH(QString, output);
        QFETCH(QString, input);
        QFETCH(bool, joins_back);
        QString out = QStringLiteral("untouched");
        QString in = QStringLiteral("untouched");
        QCOMPARE(units::split_k_unit_label(label, out, in), splits);
        QCOMPARE(out, splits ? output : QStringLiteral("untouched"));
        QCOMPARE(in, splits ? input : QStringLiteral("untouched"));
        if (joins_back) {
            QCOMPARE(units::k_unit_label(output, input), label);
        }
    }

    // k_unit_label gives empty text unless both sides are set, so a record with no K units reports
    // empty labels. strip_outer_parentheses trims and removes one pair only when that pair
    // encloses the whole text: " ((g)) " becomes "(g)", while "(a)/(b)" stays. k_result_unit is
    // built from the dut pair, so pC/N over m/s^2 gives ", (pC/N)/(m/s^2)".
    void k_label_needs_both_sides() {
        QCOMPARE(units::k_unit_label("", "g"), QString());
        QCOMPARE(units::k_unit_label("mV", ""), QString());
        QCOMPARE(units::strip_outer_parentheses(" ((g)) "), QStringLiteral("(g)"));
        QCOMPARE(units::strip_outer_parentheses("(a)/(b)"), QStringLiteral("(a)/(b)"));
        units record;
        QCOMPARE(record.k_result_unit(), QString());
        QCOMPARE(record.k_cal_unit(), QString());
        QVERIFY(record.apply("dut_output_unit", "pC/N", true));
        QVERIFY(record.apply("dut_input_unit", "m/s^2", true));
        QCOMPARE(record.k_result_unit(), QStringLiteral(", (pC/N)/(m/s^2)"));
    }

    // The K setters store text as given, with no trimming, and each accepted call emits its
    // group's signal once. The label setters go through split_k_unit_label. A label that does not
    // split, such as "no split point" or "(mV/g", leaves both units unchanged and emits nothing,
    // so only the reprod pair call is logged.
    void k_setters() {
        units record;
        record.update_view();
        signal_log log(record);
        record.set_cal_units(" mV ", "g");
        QCOMPARE(record.cal_output_unit(), QStringLiteral(" mV "));
        QCOMPARE(record.cal_input_unit(), QStringLiteral("g"));
        QCOMPARE(log.names(), QStringList{"k_cal_unit_changed"});

        log.clear();
        record.set_ref_units_label(", (pC/N)/(m/s^2)");
        QCOMPARE(record.ref_output_unit(), QStringLiteral("pC/N"));
        QCOMPARE(record.ref_input_unit(), QStringLiteral("m/s^2"));
        QCOMPARE(record.k_ref_unit(), QStringLiteral(", (pC/N)/(m/s^2)"));
        QCOMPARE(log.names(), QStringList{"k_ref_unit_changed"});

        log.clear();
        record.set_reprod_units("m/s^2", "mV");
        record.set_reprod_units_label("no split point");
        record.set_cal_units_label("(mV/g");
        QCOMPARE(log.names(), QStringList{"k_reprod_unit_changed"});
        QCOMPARE(record.reprod_output_unit(), QStringLiteral("m/s^2"));
        QCOMPARE(record.cal_input_unit(), QStringLiteral("g"));
        QCOMPARE(record.k_reprod_unit(), QStringLiteral(", (m/s^2)/(mV)"));
    }

    // Header suffixes start with ", ". The generator suffix shows the unit and a level word and
    // falls back to mV; the level word here is lower-case rms. The quantity suffix ends in RMS in
    // both states shown and has no unit while empty. The time suffix falls back to s.
    void header_units() {
        units record;
        QCOMPARE(record.generator_header_unit(), QStringLiteral(", mV, peak"));
        QCOMPARE(record.quantity_header_unit(), QStringLiteral(", RMS"));
        QCOMPARE(record.time_header_unit(), QStringLiteral(", s"));
        QVERIFY(record.apply("generator_unit", "V", true));
        QVERIFY(record.apply("generator_level_type", 1, true));
        QVERIFY(record.apply("quantity_unit", "m/s^2", true));
        QVERIFY(record.apply("time_unit", "min", true));
        QCOMPARE(record.generator_header_unit(), QStringLiteral(", V, rms"));
        QCOMPARE(record.quantity_header_unit(), QStringLiteral(", m/s^2, RMS"));
        QCOMPARE(record.time_header_unit(), QStringLiteral(", min"));
        QVERIFY(record.apply("generator_level_type", 2, true));
        QCOMPARE(record.generator_header_unit(), QStringLiteral(", V, p-p"));
    }

    // Values go to the DAC in millivolts peak. For example, 1 V rms is 1000 × √2 ≈ 1414.21, 1 V
    // p-p is 1000 / 2 = 500, and 1000 uV rms is 1 × √2 ≈ 1.41421. An empty unit or a level word
    // reads as mV.
    void generator_dac_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("dac");
        QTest::newRow("1 V peak") << "V" << 0 << 1.0 << 1000.0;
        QTest::newRow("1 V rms") << "V" << 1 << 1.0 << 1414.213562373095;
        QTest::newRow("1 V p-p") << "V" << 2 << 1.0 << 500.0;
        QTest::newRow("250 mV peak") << "mV" << 0 << 250.0 << 250.0;
        QTest::newRow("empty unit is mV, rms") << "" << 1 << 100.0 << 141.4213562373095;
        QTest::newRow("level word is mV, p-p") << "peak" << 2 << 100.0 << 50.0;
        QTest::newRow("uV rms") << "uV" << 1 << 1000.0 << 1.414213562373095;
        QTest::newRow("zero") << "V" << 1 << 0.0 << 0.0;
    }

    // Checks both directions with the same row. Adding 1.0 to both sides keeps qFuzzyCompare
    // usable for the zero row, where comparing against exactly zero would fail.
    void generator_dac() {
        QFETCH(QString, unit);
        QFETCH(int, level);
        QFETCH(double, value);
        QFETCH(double, dac);
        units record;
        QDomDocument doc;
        record.load(
            element_with(doc, {{"generator_unit", unit}, {"generator_level_type", QString::number(level)}}));
        QVERIFY(qFuzzyCompare(1.0 + record.generator_to_dac(value), 1.0 + dac));
        QVERIFY(qFuzzyCompare(1.0 + record.generator_from_dac(dac), 1.0 + value));
    }

    // A generator unit outside the voltage dimension has no millivolt factor, so both DAC
    // directions return NaN. reprod_factor, which also depends on the generator unit, is NaN too.
    void generator_dac_of_a_non_voltage_is_nan() {
        units record;
        QDomDocument doc;
        record.load(element_with(doc, {{"generator_unit", "pC"}, {"k_reprod_input_unit", "mV"}}));
        QVERIFY(std::isnan(record.generator_to_dac(1.0)));
        QVERIFY(std::isnan(record.generator_from_dac(1.0)));
        QVERIFY(std::isnan(record.reprod_factor()));
    }

    // With the default units, reprod_factor equals √2 divided by level_factor at each level. With
    // rms, a V generator, reprod input mV, reprod output m/s^2 and quantity g, the expected value
    // is √2 × 1000 / 9.80665 ≈ 144.21. conversion_factor is the multiplier from the first unit
    // into the second (1 g is 9.80665 m/s^2) and gives NaN across dimensions, and level_factor is
    // 1 at rms.
    void reprod_factor_and_helpers() {
        units record;
        for (const int level : {0, 1, 2}) {
            QVERIFY(record.apply("generator_level_type", level, true));
            const double f = record.level_factor();
            QCOMPARE(record.reprod_factor(), 1.4142135623730951 / f);
        }
        QVERIFY(record.apply("generator_level_type", 1, true));
        QVERIFY(record.apply("generator_unit", "V", true));
        QVERIFY(record.apply("reprod_input_unit", "mV", true));
        QVERIFY(record.apply("reprod_output_unit", "m/s^2", true));
        QVERIFY(record.apply("quantity_unit", "g", true));
        QVERIFY(qFuzzyCompare(record.reprod_factor(), 1.4142135623730951 * 1000.0 / 9.80665));
        QCOMPARE(record.conversion_factor("g", "m/s^2"), 9.80665);
        QVERIFY(std::isnan(record.conversion_factor("pC", "mV")));
        QCOMPARE(record.level_factor(), 1.0);
    }
};

// Runs tst_units_record through the project's test entry macro. The moc include that follows is
// needed because the class declares Q_OBJECT inside a .cpp file.
FZM_TEST_MAIN(tst_units_record)
#include "tst_units_record.moc"
