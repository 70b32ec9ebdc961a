/*
 * Exercises the options view through its parameter entry point, its editors and its XML load and
 * save, all against one shared data model that holds a default bench. Each test function gets a
 * fresh view on model_, after init has reset the static export block that every view shares.
 * Data-driven tests pair a *_data slot, which fills named columns row by row, with a body of the
 * same name that fetches those columns with QFETCH. signal_log and the helpers in the anonymous
 * namespace record emitted signals in order and move options through a QDomDocument.
 */
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "settings/options_view.h"

#include <QApplication>
#include <QComboBox>
#include <QDomDocument>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"
#include "tests/support/typing.h"

using settings::view::xq;

namespace {

// Every signal of the options in the order it arrived, with its argument when it has one.
class signal_log final : public QObject {
public:
    // Connects to all seven options signals with this object as context, so the connections end
    // when the log is destroyed. Build the log only after any setup edits, so that it records just
    // the signals of the call under test, such as a load.
    explicit signal_log(xq* view) {
        connect(view, &xq::level_limit_changed, this, [this](double v) { add("level_limit_changed", v); });
        connect(view, &xq::level_limit_loaded, this, [this](double v) { add("level_limit_loaded", v); });
        connect(view, &xq::pressure_limit_changed, this,
                [this](double v) { add("pressure_limit_changed", v); });
        connect(view, &xq::impact_calibration_changed, this, [this] { add("impact_calibration_changed"); });
        connect(view, &xq::impact_demonstration_changed, this,
                [this] { add("impact_demonstration_changed"); });
        connect(view, &xq::mode_changed, this, [this](xq::modes m) { add("mode_changed", m); });
        connect(view, &xq::comparison_operation_changed, this,
                [this] { add("comparison_operation_changed"); });
    }

    // names and values are parallel lists: entry i of each belongs to the same signal. A signal
    // without an argument stores an invalid QVariant in values.
    QStringList names;
    QVariantList values;

    void clear() {
        names.clear();
        values.clear();
    }

private:
    // The default empty QVariant keeps values aligned with names for the argument-less signals.
    void add(const char* name, const QVariant& value = {}) {
        names << QString::fromLatin1(name);
        values << value;
    }
};

// QJsonObject::keys returns its keys sorted, so the numeric prefixes such as "04_" fix the order
// that the expected key lists must follow.
QStringList row_keys(const xq& view) {
    return view.rows().keys();
}

// setContent replaces any earlier content of doc, so one document can be reused across loads. The
// returned element refers into doc, which must outlive it. The parse result is not checked:
// malformed text yields a null element.
QDomElement options_element(QDomDocument& doc, const QString& xml) {
    doc.setContent(xml);
    return doc.documentElement();
}

// Builds a root named "options" for save to fill. toString(-1) writes without indentation, so
// tests can search the text for a whole attribute such as dac="...".
QString saved_xml(const xq& view) {
    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("options"));
    doc.appendChild(root);
    view.save(root);
    return doc.toString(-1);
}

}  // namespace

// QTest runs the private slots in declaration order. Each *_data slot supplies the rows for the
// slot of the same name without the suffix, and init runs before every one of them.
class tst_options : public QObject {
    Q_OBJECT

private slots:
    void init();
    void defaults();
    void level_limit_edit_data();
    void level_limit_edit();
    void pressure_limit_edit_data();
    void pressure_limit_edit();
    void typed_limit_takes_either_decimal_mark_data();
    void typed_limit_takes_either_decimal_mark();
    void mode_edit_data();
    void mode_edit();
    void comparison_operation_edit_data();
    void comparison_operation_edit();
    void coefficient_edit_data();
    void coefficient_edit();
    void impact_default_edit();
    void generator_edit();
    void plain_keys_taken_while_locked();
    void rows_per_mode_data();
    void rows_per_mode();
    void operator_mode_edit_rebuilds_rows();
    void coefficient_editors_marked();
    void next_coefficient_edited_after_a_click();
    void lock_and_set_mode();
    void demonstration_switch();
    void load_without_element();
    void load_values_data();
    void load_values();
    void load_level_limit_is_clamped_data();
    void load_level_limit_is_clamped();
    void load_json_children();
    void load_generator_path();
    void round_trip_per_mode_data();
    void round_trip_per_mode();
    void export_block_shared_and_kept();
    void script_properties();

private:
    // Shared by every test function and kept between them, so nodes added by one test stay unless
    // that test removes them.
    fzm::data_model model_;
};

void tst_options::init() {
    // template_path, cell1, cell2 and cell1_horizontal are static and shared by all views, so
    // values left by an earlier test would leak into the next one without this reset.
    xq::template_path.clear();
    xq::cell1.clear();
    xq::cell2.clear();
    xq::cell1_horizontal = false;
    // Builds the bench only once: after the first build the row count is nonzero and later runs
    // keep the same nodes.
    if (model_.rowCount() == 0) {
        model_.build_default_bench();
    }
}

void tst_options::defaults() {
    // A null parent leaves the view as an unowned top-level widget, destroyed with this stack
    // frame.
    xq view(&model_, nullptr);
    QCOMPARE(view.dac(), nullptr);
    QCOMPARE(view.level_limit(), 1000.0);
    QCOMPARE(view.pressure_limit(), 6.0);
    QCOMPARE(view.mode(), xq::measurement);
    QCOMPARE(view.calibration_mode(), xq::calibration);
    QCOMPARE(view.comparison_operation(), 1);
    QVERIFY(!view.impact_demonstration());
    QVERIFY(!view.locked());

    // The size check catches an added or dropped key. "spacer_mm" is present but null, while "ref"
    // is absent altogether.
    const QJsonObject defaults = view.impact_defaults();
    QVERIFY(defaults.value("spacer_mm").isNull());
    QCOMPARE(defaults.value("enabled_meas"), QJsonValue(true));
    // The table's own values, not those of a normalised capture.
    QCOMPARE(defaults.value("pre_record").toDouble(), 0.02);
    QCOMPARE(defaults.value("search_start").toDouble(), -0.02);
    QCOMPARE(defaults.value("pressure").toDouble(), 0.1);
    QCOMPARE(defaults.size(), 15);
    QVERIFY(!defaults.contains("ref"));

    const QJsonObject calibration = view.impact_calibration();
    // The keys compare in sorted order, and all three coefficients start out null.
    QCOMPARE(calibration.keys(), (QStringList{"nexus_dut", "nexus_ref", "reference_pc_per_g"}));
    for (const QJsonValue& v : calibration) {
        QVERIFY(v.isNull());
    }
}

// The accepted range is 10 to 10000. Text that is no number and NaN both end at the lower bound:
// "abc" and nan store 10, just like 5 does.
void tst_options::level_limit_edit_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<double>("stored");
    QTest::newRow("below range") << QVariant(5.0) << 10.0;
    QTest::newRow("above range") << QVariant(20000.0) << 10000.0;
    QTest::newRow("inside") << QVariant(2500.5) << 2500.5;
    QTest::newRow("same as stored") << QVariant(1000.0) << 1000.0;
    QTest::newRow("no number") << QVariant(QStringLiteral("abc")) << 10.0;
    QTest::newRow("nan") << QVariant(std::nan("")) << 10.0;
}

void tst_options::level_limit_edit() {
    QFETCH(QVariant, value);
    QFETCH(double, stored);
    xq view(&model_, nullptr);
    // The locked view still takes the limit, and the signal fires even when the value is
    // unchanged, as the "same as stored" row expects.
    view.lock(true);  // the limit is not guarded by the lock
    QSignalSpy spy(&view, &xq::level_limit_changed);
    view.apply_parameter("level_limit", value);
    QCOMPARE(view.level_limit(), stored);
    // The editor shows the clamped limit.
    auto* spin = qobject_cast<QDoubleSpinBox*>(view.editor("level_limit"));
    QVERIFY(spin);
    // The editor shows the limit rounded to a whole number while the stored limit keeps its
    // fraction: for 2500.5, level_limit() is 2500.5 and the spin box shows std::round(2500.5) =
    // 2501.
    QCOMPARE(spin->value(), std::round(stored));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), stored);
}

// The range 0.001 to 6 is checked before rounding to three decimals. 0.0005 is refused and keeps
// 6.0, while 0.0015 is accepted and rounds to 0.002. 6.0004 is refused even though it would round
// to 6.000. Unlike the level limit, an unchanged value, a refused value or a locked view emits
// nothing.
void tst_options::pressure_limit_edit_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<double>("stored");
    QTest::addColumn<bool>("signalled");
    QTest::newRow("rounded") << QVariant(2.34567) << false << 2.346 << true;
    QTest::newRow("rounded up from the bottom") << QVariant(0.0015) << false << 0.002 << true;
    QTest::newRow("smallest limit") << QVariant(0.001) << false << 0.001 << true;
    QTest::newRow("below range before rounding") << QVariant(0.0005) << false << 6.0 << false;
    QTest::newRow("above range before rounding") << QVariant(6.0004) << false << 6.0 << false;
    QTest::newRow("text number") << QVariant(QStringLiteral("1.5")) << false << 1.5 << true;
    QTest::newRow("no number") << QVariant(QStringLiteral("x")) << false << 6.0 << false;
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << false << 6.0 << false;
    QTest::newRow("same as stored") << QVariant(6.0) << false << 6.0 << false;
    QTest::newRow("locked") << QVariant(2.0) << true << 6.0 << false;
}

void tst_options::pressure_limit_edit() {
    QFETCH(QVariant, value);
    QFETCH(bool, locked);
    QFETCH(double, stored);
    QFETCH(bool, signalled);
    xq view(&model_, nullptr);
    view.lock(locked);
    QSignalSpy spy(&view, &xq::pressure_limit_changed);
    view.apply_parameter("pressure_limit", value);
    QCOMPARE(view.pressure_limit(), stored);
    // The signal carries the rounded value, so it is compared with stored rather than with the raw
    // input.
    QCOMPARE(spy.count(), signalled ? 1 : 0);
    if (signalled) {
        QCOMPARE(spy.at(0).at(0).toDouble(), stored);
    }
}

// The mode column picks which limit editor exists: mode 3 shows the pressure limit and mode 1 the
// level limit, as rows_per_mode lists. Each locale is paired with both decimal marks, so half the
// rows type the mark of the other convention.
void tst_options::typed_limit_takes_either_decimal_mark_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QTest::newRow("pressure, Russian, point") << russian << 3 << "pressure_limit"
                                              << "0.5" << 0.5;
    QTest::newRow("pressure, Russian, comma") << russian << 3 << "pressure_limit"
                                              << "0,5" << 0.5;
    QTest::newRow("pressure, C, comma") << QLocale::c() << 3 << "pressure_limit"
                                        << "2,5" << 2.5;
    QTest::newRow("pressure, C, point") << QLocale::c() << 3 << "pressure_limit"
                                        << "2.5" << 2.5;
    // No decimals shown: the fraction is rounded off, not joined to the whole number.
    QTest::newRow("generator, Russian, point") << russian << 1 << "level_limit"
                                               << "1500.4" << 1500.0;
    QTest::newRow("generator, C, comma") << QLocale::c() << 1 << "level_limit"
                                         << "1500,4" << 1500.0;
}

// A limit typed with the decimal mark of the other convention keeps its meaning: the mark used to be
// dropped as a keystroke, so 0.5 atm became 5 atm and 1500.4 mV the top of the range.
void tst_options::typed_limit_takes_either_decimal_mark() {
    QFETCH(QLocale, locale);
    QFETCH(int, mode);
    QFETCH(QString, parameter);
    QFETCH(QString, typed);
    QFETCH(double, stored);
    xq view(&model_, nullptr);
    // set_mode must come before looking up the editor, because the set of rows and editors depends
    // on the mode.
    view.set_mode(mode);
    auto* spin = qobject_cast<QDoubleSpinBox*>(view.editor(parameter));
    QVERIFY(spin);
    // Only the spin box gets the locale, so its decimal mark can differ from the typed one without
    // touching the application locale.
    spin->setLocale(locale);
    fzm::test::type_over(spin, typed);
    // Reads whichever limit the row targets, so one body serves both parameters.
    QCOMPARE(parameter == QLatin1String("level_limit") ? view.level_limit() : view.pressure_limit(), stored);
}

void tst_options::mode_edit_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<int>("stored");
    QTest::newRow("calibration") << QVariant(1) << false << 1;
    QTest::newRow("impact as item data") << QVariant(3.0) << false << 3;
    QTest::newRow("comparison") << QVariant(4) << false << 4;
    QTest::newRow("verification refused") << QVariant(2) << false << 0;
    QTest::newRow("beyond refused") << QVariant(5) << false << 0;
    QTest::newRow("negative refused") << QVariant(-1) << false << 0;
    QTest::newRow("no number refused") << QVariant(QStringLiteral("three")) << false << 0;
    QTest::newRow("locked") << QVariant(3) << true << 0;
}

void tst_options::mode_edit() {
    QFETCH(QVariant, value);
    QFETCH(bool, locked);
    QFETCH(int, stored);
    xq view(&model_, nullptr);
    view.lock(locked);
    QSignalSpy spy(&view, &xq::mode_changed);
    view.apply_parameter("mode", value);
    QCOMPARE(int(view.mode()), stored);
    // The view starts in mode 0, so a nonzero stored mode means a real change and exactly one
    // signal. Any refused row stays at 0 with no signal.
    QCOMPARE(spy.count(), stored != 0 ? 1 : 0);
    // Editing to the stored mode says nothing.
    view.apply_parameter("mode", stored);
    QCOMPARE(spy.count(), stored != 0 ? 1 : 0);
}

// The operation takes 0 or 1 and only in mode 4. Mode 1 refuses it, 2 is out of range, and the
// default is 1.
void tst_options::comparison_operation_edit_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("signalled");
    QTest::newRow("comparison mode") << 4 << false << QVariant(0) << 0 << true;
    QTest::newRow("same value") << 4 << false << QVariant(1) << 1 << false;
    QTest::newRow("out of range") << 4 << false << QVariant(2) << 1 << false;
    QTest::newRow("other mode") << 1 << false << QVariant(0) << 1 << false;
    QTest::newRow("locked") << 4 << true << QVariant(0) << 1 << false;
}

void tst_options::comparison_operation_edit() {
    QFETCH(int, mode);
    QFETCH(bool, locked);
    QFETCH(QVariant, value);
    QFETCH(int, stored);
    QFETCH(bool, signalled);
    xq view(&model_, nullptr);
    // The mode is set before locking, because set_mode is ignored while locked (see
    // lock_and_set_mode).
    view.set_mode(mode);
    view.lock(locked);
    QSignalSpy spy(&view, &xq::comparison_operation_changed);
    view.apply_parameter("comparison_operation", value);
    QCOMPARE(view.comparison_operation(), stored);
    QCOMPARE(spy.count(), signalled ? 1 : 0);
}

// Coefficient text is parsed with either decimal mark, so "1,25" stores 1.25. Empty text stores
// null, text that is no number is stored as the string itself, and "0" is stored as 0.0 even
// though it is later marked as invalid.
void tst_options::coefficient_edit_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QJsonValue>("stored");
    QTest::newRow("zero text") << "nexus_ref" << QVariant("0") << false << QJsonValue(0.0);
    QTest::newRow("comma decimal") << "nexus_dut" << QVariant("1,25") << false << QJsonValue(1.25);
    QTest::newRow("empty is null") << "reference_pc_per_g" << QVariant("") << false
                                   << QJsonValue(QJsonValue::Null);
    QTest::newRow("words stay words") << "nexus_ref" << QVariant("abc") << false << QJsonValue("abc");
    QTest::newRow("locked") << "nexus_ref" << QVariant("2") << true << QJsonValue(QJsonValue::Null);
}

void tst_options::coefficient_edit() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, locked);
    QFETCH(QJsonValue, stored);
    xq view(&model_, nullptr);
    view.lock(locked);
    QSignalSpy spy(&view, &xq::impact_calibration_changed);
    view.apply_parameter(key, value);
    QCOMPARE(view.impact_calibration().value(key), stored);
    // The signal fires for every unlocked edit, including the one that stores words, and never
    // while locked.
    QCOMPARE(spy.count(), locked ? 0 : 1);
}

void tst_options::impact_default_edit() {
    xq view(&model_, nullptr);
    fzm::analog_data* channel = model_.channels().first();
    fzm::device* device = model_.devices().first();

    // Channels are given by their numeric node address, but the stored default is the channel's
    // path.
    view.apply_parameter("impact_default_ref",
                         QVariant::fromValue<qulonglong>(fzm::data_model::address_of(channel)));
    QCOMPARE(view.impact_defaults().value("ref").toString(), channel->path());
    // A device is no channel, and a number that names no node is nothing at all.
    view.apply_parameter("impact_default_dut",
                         QVariant::fromValue<qulonglong>(fzm::data_model::address_of(device)));
    // A device address in a channel slot, or a number that matches no node, stores an empty string
    // rather than keeping the previous path.
    QCOMPARE(view.impact_defaults().value("dut"), QJsonValue(""));
    view.apply_parameter("impact_default_ref", QVariant::fromValue<qulonglong>(12345));
    QCOMPARE(view.impact_defaults().value("ref"), QJsonValue(""));

    view.apply_parameter("impact_default_enabled_meas", false);
    QCOMPARE(view.impact_defaults().value("enabled_meas"), QJsonValue(false));
    // Numeric defaults take a comma as decimal mark: "0,3" stores 0.3. An empty text stores null.
    view.apply_parameter("impact_default_pressure", "0,3");
    QCOMPARE(view.impact_defaults().value("pressure"), QJsonValue(0.3));
    view.apply_parameter("impact_default_spacer_mm", "");
    QVERIFY(view.impact_defaults().value("spacer_mm").isNull());
    // Case matters: this is no impact default.
    view.apply_parameter("Impact_default_pressure", "5");
    QCOMPARE(view.impact_defaults().value("pressure"), QJsonValue(0.3));

    // Under the lock, impact default edits are dropped and pressure keeps 0.3.
    view.lock(true);
    view.apply_parameter("impact_default_pressure", "0.5");
    QCOMPARE(view.impact_defaults().value("pressure"), QJsonValue(0.3));
}

void tst_options::generator_edit() {
    xq view(&model_, nullptr);
    fzm::device* device = model_.devices().first();
    // The generator is taken even while locked, unlike the mode and the impact options.
    view.lock(true);  // taken while locked too
    view.apply_parameter("dac", QVariant::fromValue<qulonglong>(fzm::data_model::address_of(device)));
    QCOMPARE(view.dac(), device);
    view.update_view();
    // The "03_dac" row holds the generator as its node address in integer form, read after
    // update_view has refreshed the rows.
    QCOMPARE(view.rows().value("03_dac").toObject().value("value").toInteger(),
             qint64(fzm::data_model::address_of(device)));
    // Only a device can be the generator: a channel address clears it, and so does address 0.
    view.apply_parameter(
        "dac", QVariant::fromValue<qulonglong>(fzm::data_model::address_of(model_.channels().first())));
    QCOMPARE(view.dac(), nullptr);
    view.apply_parameter("dac", QVariant::fromValue<qulonglong>(0));
    QCOMPARE(view.dac(), nullptr);
}

void tst_options::plain_keys_taken_while_locked() {
    xq view(&model_, nullptr);
    // All of these keys are taken while locked, and an unknown key changes nothing.
    // calibration_mode 2 reads back as xq::verification, and the export keys write the static
    // members shared by every view.
    view.lock(true);
    view.apply_parameter("calibration_mode", 2);
    view.apply_parameter("auto_verify_calibration", true);
    view.apply_parameter("auto_update_reprod_xq", true);
    view.apply_parameter("show_plots", true);
    view.apply_parameter("show_reference_plots", true);
    view.apply_parameter("export_template_path", "/tmp/t.xlsx");
    view.apply_parameter("export_cell1", "B3");
    view.apply_parameter("export_cell2", "D7");
    view.apply_parameter("export_horizontal", true);
    view.apply_parameter("no_such_key", 1);
    QCOMPARE(view.calibration_mode(), xq::verification);
    QVERIFY(view.auto_verify_calibration());
    QVERIFY(view.auto_update_reprod_xq());
    QVERIFY(view.show_plots());
    QVERIFY(view.show_reference_plots());
    QCOMPARE(xq::template_path, QString("/tmp/t.xlsx"));
    QCOMPARE(xq::cell1, QString("B3"));
    QCOMPARE(xq::cell2, QString("D7"));
    QVERIFY(xq::cell1_horizontal);
}

// head and tail are common to every mode, and only the middle differs. Each list is already in
// sorted key order, matching row_keys. Verification (2) shows the same rows as measurement.
void tst_options::rows_per_mode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("keys");
    const QStringList head{"00_general_group", "03_dac"};
    const QStringList tail{"11_show_plots",   "12_export_group", "13_export_template_path",
                           "14_export_cell1", "15_export_cell2", "16_export_horizontal"};
    QTest::newRow("measurement") << 0
                                 << head +
                                        QStringList{"04_level_limit", "07_mode", "10_auto_update_reprod_xq"} +
                                        tail;
    QTest::newRow("calibration") << 1
                                 << head +
                                        QStringList{"04_level_limit", "07_mode", "08_calibration_mode",
                                                    "09_auto_verify_calibration",
                                                    "10_auto_update_reprod_xq"} +
                                        tail;
    QTest::newRow("verification")
        << 2 << head + QStringList{"04_level_limit", "07_mode", "10_auto_update_reprod_xq"} + tail;
    QTest::newRow("impact") << 3
                            << head +
                                   QStringList{"04_pressure_limit", "07_mode", "08_nexus_dut", "08_nexus_ref",
                                               "08_reference_pc_per_g"} +
                                   tail;
    QTest::newRow("comparison") << 4
                                << head +
                                       QStringList{"04_level_limit", "07_mode", "08_comparison_operation"} +
                                       tail;
}

void tst_options::rows_per_mode() {
    QFETCH(int, mode);
    QFETCH(QStringList, keys);
    xq view(&model_, nullptr);
    QDomDocument doc;
    // The mode is set by loading an attribute, because set_mode and apply_parameter refuse mode 2.
    view.load(options_element(doc, QStringLiteral("<options mode='%1'/>").arg(mode)));
    QCOMPARE(row_keys(view), keys);
    QCOMPARE(view.rowCount(), keys.size());

    const QJsonObject mode_row = view.rows().value("07_mode").toObject();
    // The mode row's "data" holds the current mode, and its items hold the data of each combo
    // entry.
    QCOMPARE(mode_row.value("data").toInt(), mode);
    QJsonArray data;
    for (const QJsonValue& item : mode_row.value("items").toArray()) {
        data.append(item.toObject().value("data"));
    }
    // Verification never appears among the items, whatever the mode.
    QCOMPARE(data, (QJsonArray{0, 1, 3, 4}));
    // Verification matches none of the mode items.
    auto* combo = qobject_cast<QComboBox*>(view.editor("mode"));
    QVERIFY(combo);
    // The combo index is the position of the mode among the items: mode 3 is at index 2 and mode 4
    // at index 3. Mode 2 has no item, so no entry is selected and the index is -1.
    QCOMPARE(combo->currentIndex(), mode == 2 ? -1 : int(data.toVariantList().indexOf(mode)));
}

void tst_options::operator_mode_edit_rebuilds_rows() {
    xq view(&model_, nullptr);
    QSignalSpy spy(&view, &xq::mode_changed);
    auto* combo = qobject_cast<QComboBox*>(view.editor("mode"));
    QVERIFY(combo);
    // Index 2 holds mode 3 (impact). setCurrentIndex does not emit activated, so the signal is
    // emitted by hand to imitate the operator's choice.
    combo->setCurrentIndex(2);
    emit combo->activated(2);  // the operator picks "Удар"
    QCOMPARE(view.mode(), xq::impact);
    QCOMPARE(spy.count(), 1);
    // QTRY_VERIFY lets the row rebuild finish later in the event loop, after the mode itself has
    // already changed.
    QTRY_VERIFY(view.rows().contains("04_pressure_limit"));
    QVERIFY(!view.rows().contains("04_level_limit"));
}

// "0" is marked as invalid with a red background and a warning tooltip, while a positive value
// such as 2.5 has no style sheet. The sensitivity editor carries its own explanatory tooltip.
void tst_options::coefficient_editors_marked() {
    xq view(&model_, nullptr);
    view.set_mode(xq::impact);
    view.apply_parameter("nexus_ref", "0");
    view.apply_parameter("nexus_dut", "2.5");
    view.apply_parameter("reference_pc_per_g", "1.5");
    view.update_view();

    auto* ref = qobject_cast<QLineEdit*>(view.editor("nexus_ref"));
    auto* dut = qobject_cast<QLineEdit*>(view.editor("nexus_dut"));
    auto* sensitivity = qobject_cast<QLineEdit*>(view.editor("reference_pc_per_g"));
    QVERIFY(ref && dut && sensitivity);
    QCOMPARE(ref->text(), QString("0"));
    QCOMPARE(ref->styleSheet(), QString("background-color:#ffe2e2;"));
    QCOMPARE(ref->toolTip(),
             QString("Задайте конечное положительное число. Коэффициенты сохраняются с ударом и не "
                     "применяются к отсчётам в пКл."));
    QVERIFY(dut->styleSheet().isEmpty());
    QCOMPARE(dut->toolTip(),
             QString("Сохраняется как условие удара. К готовым отсчётам в пКл повторно не применяется."));
    QCOMPARE(sensitivity->text(), QString("1.5"));
    QCOMPARE(sensitivity->toolTip(),
             QString("Ускорение в g = амплитуда REF в пКл / чувствительность опорного датчика."));

    // An empty text stores null, shown as an empty text and marked as missing.
    view.apply_parameter("nexus_dut", "");
    view.update_view();
    // The editor is looked up again after update_view, because the rows may have been rebuilt with
    // new widgets.
    dut = qobject_cast<QLineEdit*>(view.editor("nexus_dut"));
    QVERIFY(dut->text().isEmpty());
    QCOMPARE(dut->styleSheet(), QString("background-color:#ffe2e2;"));

    // Typing into the editor reaches the handler and the marking follows.
    dut->setText("3");
    emit dut->editingFinished();
    QCOMPARE(view.impact_calibration().value("nexus_dut"), QJsonValue(3.0));
    QTRY_VERIFY(qobject_cast<QLineEdit*>(view.editor("nexus_dut"))->styleSheet().isEmpty());
}

// The operator finishes one coefficient by clicking into the next one, at the end of its value, and
// corrects its last digit: the rows shown again after the first edit leave that cursor where it is.
void tst_options::next_coefficient_edited_after_a_click() {
    // The view must be shown and active so that mouse clicks move focus and key events reach the
    // focused editor.
    xq view(&model_, nullptr);
    view.set_mode(xq::impact);
    view.apply_parameter("nexus_ref", "2.5");
    view.apply_parameter("nexus_dut", "5");
    view.update_view();
    view.show();
    QApplication::setActiveWindow(&view);
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* dut = qobject_cast<QLineEdit*>(view.editor("nexus_dut"));
    auto* ref = qobject_cast<QLineEdit*>(view.editor("nexus_ref"));
    QVERIFY(dut && ref);

    // Selecting all and typing "4" replaces "5". Clicking into ref then takes focus from dut,
    // which finishes that edit and stores 4.
    QTest::mouseClick(dut, Qt::LeftButton);
    dut->selectAll();
    QTest::keyClicks(dut, "4");
    // The click lands 4 pixels from the right edge, which puts the cursor at the end of "2.5".
    // Backspace then removes the 5, typing "7" makes "2.7", and Return finishes the edit.
    QTest::mouseClick(ref, Qt::LeftButton, {}, QPoint(ref->width() - 4, ref->height() / 2));
    QApplication::processEvents();  // the rows are shown again
    QTest::keyClick(ref, Qt::Key_Backspace);
    QTest::keyClicks(ref, "7");
    QTest::keyClick(ref, Qt::Key_Return);
    QApplication::processEvents();

    QCOMPARE(view.impact_calibration().value("nexus_dut"), QJsonValue(4.0));
    QCOMPARE(view.impact_calibration().value("nexus_ref"), QJsonValue(2.7));
    // The ref pointer taken before the clicks still reads "2.7", so the editor the operator was
    // typing in is the one that got the text.
    QCOMPARE(ref->text(), QString("2.7"));
}

void tst_options::lock_and_set_mode() {
    xq view(&model_, nullptr);
    view.lock(true);
    QVERIFY(view.locked());
    // Locking also disables the whole widget.
    QVERIFY(!view.isEnabled());

    QWidget* before = view.editor("mode");
    QSignalSpy spy(&view, &xq::mode_changed);
    view.set_mode(xq::impact);
    QCOMPARE(view.mode(), xq::measurement);
    QCOMPARE(spy.count(), 0);
    // Comparing widget pointers shows the rows were not rebuilt, because a rebuild would create a
    // new mode editor.
    QCOMPARE(view.editor("mode"), before);  // the rows were not rebuilt
    QVERIFY(view.rows().contains("04_level_limit"));

    view.lock(false);
    QVERIFY(view.isEnabled());
    view.set_mode(xq::impact);
    QCOMPARE(view.mode(), xq::impact);
    QCOMPARE(spy.count(), 1);
    // Unlike the combo path, set_mode swaps the rows before it returns, so a plain QVERIFY
    // suffices.
    QVERIFY(view.rows().contains("04_pressure_limit"));  // at once, not later
    // Verification is refused here just as in mode_edit, and the mode stays impact.
    view.set_mode(xq::verification);
    QCOMPARE(view.mode(), xq::impact);
}

void tst_options::demonstration_switch() {
    xq view(&model_, nullptr);
    QSignalSpy spy(&view, &xq::impact_demonstration_changed);
    // Setting the value already held emits nothing. The lock later blocks a real change along with
    // its signal.
    view.set_impact_demonstration(false);
    QCOMPARE(spy.count(), 0);
    view.set_impact_demonstration(true);
    QVERIFY(view.impact_demonstration());
    QCOMPARE(spy.count(), 1);
    view.lock(true);
    view.set_impact_demonstration(false);
    QVERIFY(view.impact_demonstration());
    QCOMPARE(spy.count(), 1);
}

void tst_options::load_without_element() {
    xq view(&model_, nullptr);
    // Every option is set away from its default before the log exists, so the log sees only what
    // load emits.
    view.apply_parameter(
        "dac", QVariant::fromValue<qulonglong>(fzm::data_model::address_of(model_.devices().first())));
    view.apply_parameter("level_limit", 2500);
    view.set_mode(xq::impact);
    view.apply_parameter("pressure_limit", 3);
    view.apply_parameter("calibration_mode", 2);
    view.set_impact_demonstration(true);
    view.apply_parameter("nexus_ref", "4");

    signal_log log(&view);
    // A null element resets the options to their defaults except the level limit, which keeps
    // 2500. It also drops the generator and the coefficients. The six signals come in a fixed
    // order, with the level limit reported as loaded rather than changed and mode_changed last.
    view.load(QDomElement());
    QCOMPARE(view.dac(), nullptr);
    QCOMPARE(view.level_limit(), 2500.0);
    QCOMPARE(view.pressure_limit(), 6.0);
    QCOMPARE(view.mode(), xq::measurement);
    QCOMPARE(view.calibration_mode(), xq::calibration);
    QVERIFY(!view.impact_demonstration());
    QVERIFY(view.impact_calibration().value("nexus_ref").isNull());
    QCOMPARE(log.names,
             (QStringList{"level_limit_loaded", "pressure_limit_changed", "impact_calibration_changed",
                          "impact_demonstration_changed", "comparison_operation_changed", "mode_changed"}));
    QCOMPARE(log.values.at(0).toDouble(), 2500.0);
    // Index 5 is mode_changed, which carries measurement as 0.
    QCOMPARE(log.values.at(5).toInt(), 0);
    QVERIFY(row_keys(view).contains("04_level_limit"));
}

// Load is looser than editing: mode 2 is accepted, comparison_operation 0 stays 0 and any other
// value becomes 1, impact_demonstration is on only for "1", and show_plots is read as an integer,
// so "01" is true and "2" is false. An out-of-range or non-numeric pressure keeps the default of
// 6.
void tst_options::load_values_data() {
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<double>("pressure");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("comparison_operation");
    QTest::addColumn<bool>("demonstration");
    QTest::addColumn<bool>("show_plots");
    QTest::newRow("pressure above") << "pressure_limit='7'" << 6.0 << 0 << 1 << false << false;
    QTest::newRow("pressure below") << "pressure_limit='0.0004'" << 6.0 << 0 << 1 << false << false;
    QTest::newRow("pressure no number") << "pressure_limit='x'" << 6.0 << 0 << 1 << false << false;
    QTest::newRow("pressure inside") << "pressure_limit='2.5'" << 2.5 << 0 << 1 << false << false;
    QTest::newRow("pressure rounded") << "pressure_limit='2.34567'" << 2.346 << 0 << 1 << false << false;
    QTest::newRow("pressure smallest") << "pressure_limit='0.001'" << 0.001 << 0 << 1 << false << false;
    QTest::newRow("mode verification") << "mode='2'" << 6.0 << 2 << 1 << false << false;
    QTest::newRow("mode beyond") << "mode='5'" << 6.0 << 0 << 1 << false << false;
    QTest::newRow("mode negative") << "mode='-1'" << 6.0 << 0 << 1 << false << false;
    QTest::newRow("operation measurement") << "comparison_operation='0'" << 6.0 << 0 << 0 << false << false;
    QTest::newRow("operation any other") << "comparison_operation='7'" << 6.0 << 0 << 1 << false << false;
    QTest::newRow("demonstration on") << "impact_demonstration='1'" << 6.0 << 0 << 1 << true << false;
    QTest::newRow("demonstration only 1") << "impact_demonstration='true'" << 6.0 << 0 << 1 << false << false;
    QTest::newRow("flag as integer") << "show_plots='01'" << 6.0 << 0 << 1 << false << true;
    QTest::newRow("flag other") << "show_plots='2'" << 6.0 << 0 << 1 << false << false;
}

void tst_options::load_values() {
    QFETCH(QString, attributes);
    QFETCH(double, pressure);
    QFETCH(int, mode);
    QFETCH(int, comparison_operation);
    QFETCH(bool, demonstration);
    QFETCH(bool, show_plots);
    xq view(&model_, nullptr);
    QDomDocument doc;
    view.load(options_element(doc, QStringLiteral("<options %1/>").arg(attributes)));
    QCOMPARE(view.pressure_limit(), pressure);
    QCOMPARE(int(view.mode()), mode);
    QCOMPARE(view.comparison_operation(), comparison_operation);
    QCOMPARE(view.impact_demonstration(), demonstration);
    QCOMPARE(view.show_plots(), show_plots);
}

// The loaded limit is clamped to 10 to 10000 as an edit is. Text that is no number, empty text and
// "nan" keep the limit in force, here the 750 set before the load, whereas the same text in an
// edit drops to 10.
void tst_options::load_level_limit_is_clamped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("limit");
    QTest::newRow("inside") << "2500" << 2500.0;
    QTest::newRow("below") << "5" << 10.0;
    QTest::newRow("zero") << "0" << 10.0;
    QTest::newRow("negative") << "-300" << 10.0;
    QTest::newRow("above") << "20000" << 10000.0;
    // A text that is no number keeps the limit in force instead of zeroing it.
    QTest::newRow("no number") << "abc" << 750.0;
    QTest::newRow("empty") << "" << 750.0;
    QTest::newRow("not a number") << "nan" << 750.0;
}

void tst_options::load_level_limit_is_clamped() {
    QFETCH(QString, text);
    QFETCH(double, limit);
    xq view(&model_, nullptr);
    view.apply_parameter("level_limit", 750);
    QSignalSpy spy(&view, &xq::level_limit_loaded);
    QDomDocument doc;
    view.load(options_element(doc, QStringLiteral("<options level_limit='%1'/>").arg(text)));
    QCOMPARE(view.level_limit(), limit);
    // level_limit_loaded fires exactly once per load, whether or not the limit changed.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), limit);
}

void tst_options::load_json_children() {
    xq view(&model_, nullptr);
    QDomDocument doc;
    // The child elements hold JSON text. Unknown keys survive in the defaults ("extra") and
    // missing ones are filled from the table ("pulse_ms" becomes 10.0). The calibration keeps only
    // its three known keys: "0,5" becomes 0.5, the integer 3 becomes 3.0, and the missing
    // sensitivity is null.
    view.load(options_element(
        doc, QStringLiteral(
                 "<options mode='3'>"
                 "<impact_defaults>{\"pressure\":2,\"ref\":\"VX-1001/ai0\",\"extra\":[1]}</impact_defaults>"
                 "<impact_calibration>{\"nexus_ref\":\"0,5\",\"nexus_dut\":3,\"other\":1}"
                 "</impact_calibration></options>")));
    const QJsonObject defaults = view.impact_defaults();
    QCOMPARE(defaults.value("pressure"), QJsonValue(2));
    QCOMPARE(defaults.value("ref"), QJsonValue("VX-1001/ai0"));
    QCOMPARE(defaults.value("extra"), QJsonValue(QJsonArray{1}));
    QCOMPARE(defaults.value("pulse_ms"), QJsonValue(10.0));
    const QJsonObject calibration = view.impact_calibration();
    QCOMPARE(calibration.value("nexus_ref"), QJsonValue(0.5));
    QCOMPARE(calibration.value("nexus_dut"), QJsonValue(3.0));
    QVERIFY(calibration.value("reference_pc_per_g").isNull());
    QVERIFY(!calibration.contains("other"));
    // The editor shows the parsed number with a point, not the comma of the loaded text.
    QCOMPARE(qobject_cast<QLineEdit*>(view.editor("nexus_ref"))->text(), QString("0.5"));

    // Text that is no JSON object leaves the defaults.
    view.load(
        options_element(doc, QStringLiteral("<options mode='3'><impact_defaults>[1,2]</impact_defaults>"
                                            "<impact_calibration>{oops</impact_calibration></options>")));
    QCOMPARE(view.impact_defaults(), xq::default_impact_defaults());
    QCOMPARE(view.impact_calibration(), xq::default_impact_calibration());
}

void tst_options::load_generator_path() {
    // The device is added to the shared model_ and removed again below, which keeps later tests on
    // the default bench.
    auto* unit = new fzm::sim::acquisition_unit(QJsonObject{
        {"id", "GEN-1"}, {"name", "Generator"}, {"channels", QJsonArray{QJsonObject{{"name", "ai0"}}}}});
    model_.add_device(unit);
    xq view(&model_, nullptr);
    QDomDocument doc;
    view.load(options_element(doc, QStringLiteral("<options dac='%1'/>").arg(unit->path())));
    QCOMPARE(view.dac(), unit);
    // Save writes the generator as the device path in the dac attribute.
    QVERIFY(saved_xml(view).contains(QStringLiteral("dac=\"%1\"").arg(unit->path())));

    // A device that goes reads as no generator from then on.
    model_.remove_node(unit);
    QCOMPARE(view.dac(), nullptr);
    QVERIFY(!saved_xml(view).contains("dac="));

    // A channel path and a path that names no node both give no generator.
    view.load(
        options_element(doc, QStringLiteral("<options dac='%1'/>").arg(model_.channels().first()->path())));
    QCOMPARE(view.dac(), nullptr);
    view.load(options_element(doc, QStringLiteral("<options dac='no/such'/>")));
    QCOMPARE(view.dac(), nullptr);
}

// Verification is left out because set_mode refuses mode 2, so the source could not be put into
// it.
void tst_options::round_trip_per_mode_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("measurement") << 0;
    QTest::newRow("calibration") << 1;
    QTest::newRow("impact") << 3;
    QTest::newRow("comparison") << 4;
}

void tst_options::round_trip_per_mode() {
    QFETCH(int, mode);
    fzm::device* generator = model_.devices().first();
    xq source(&model_, nullptr);
    // Every option is set on the source before save. comparison_operation 0 is only taken in mode
    // 4, so the other modes keep 1.
    source.apply_parameter("dac", QVariant::fromValue<qulonglong>(fzm::data_model::address_of(generator)));
    source.apply_parameter("level_limit", 1234.5);
    source.apply_parameter("show_plots", true);
    source.apply_parameter("auto_verify_calibration", true);
    source.apply_parameter("auto_update_reprod_xq", true);
    source.apply_parameter("show_reference_plots", true);
    source.apply_parameter("calibration_mode", 2);
    source.set_mode(mode);
    source.apply_parameter("pressure_limit", 2.25);
    source.set_impact_demonstration(true);
    source.apply_parameter("nexus_ref", "1.5");
    source.apply_parameter("impact_default_pressure", "0.4");
    // Applied after set_mode, so the comparison row sees the final mode when deciding whether to
    // take the value.
    source.apply_parameter("comparison_operation", 0);

    QDomDocument doc;
    QDomElement element = doc.createElement("options");
    doc.appendChild(element);
    source.save(element);

    xq target(&model_, nullptr);
    signal_log log(&target);
    target.load(element);
    // Load emits the same six signals that signal_log tracks for a null element.
    QCOMPARE(log.names.size(), 6);
    QCOMPARE(target.dac(), generator);
    QCOMPARE(target.level_limit(), 1234.5);
    QVERIFY(target.show_plots());
    QCOMPARE(int(target.mode()), mode);

    // Every mode's options come back, whatever the mode at saving.
    QCOMPARE(target.pressure_limit(), 2.25);
    QVERIFY(target.impact_demonstration());
    QCOMPARE(target.impact_calibration().value("nexus_ref"), QJsonValue(1.5));
    QCOMPARE(target.impact_defaults().value("pressure"), QJsonValue(0.4));
    QCOMPARE(target.impact_defaults(), source.impact_defaults());
    // comparisonCalibration is enum value 4 (checked in script_properties), so only the comparison
    // row expects 0.
    QCOMPARE(target.comparison_operation(), mode == xq::comparisonCalibration ? 0 : 1);
    QCOMPARE(target.calibration_mode(), xq::verification);
    QVERIFY(target.auto_verify_calibration());
    QVERIFY(target.auto_update_reprod_xq());
    QVERIFY(target.show_reference_plots());
    // Equal row keys show the target rebuilt the rows for the loaded mode.
    QCOMPARE(row_keys(target), row_keys(source));

    // Save writes exactly three child elements, in this order.
    QDomElement children = element.firstChildElement();
    QStringList names;
    for (; !children.isNull(); children = children.nextSiblingElement()) {
        names << children.tagName();
    }
    QCOMPARE(names, (QStringList{"impact_defaults", "impact_calibration", "export"}));
    // The stored JSON is compact.
    QVERIFY(!element.firstChildElement("impact_defaults").text().contains(' '));
}

// Both views see one shared export block through the static members, so edits made through first
// are visible through second and through save on either one.
void tst_options::export_block_shared_and_kept() {
    xq first(&model_, nullptr);
    xq second(&model_, nullptr);
    first.apply_parameter("export_template_path", "/a/b.xlsx");
    first.apply_parameter("export_cell1", "C4");
    first.apply_parameter("export_horizontal", true);
    QCOMPARE(xq::template_path, QString("/a/b.xlsx"));

    QDomDocument doc;
    // No export element: the block stays.
    second.load(options_element(doc, "<options/>"));
    QCOMPARE(xq::template_path, QString("/a/b.xlsx"));
    QCOMPARE(xq::cell1, QString("C4"));
    QVERIFY(xq::cell1_horizontal);
    // Missing attributes keep their values; present ones replace them.
    second.load(options_element(doc, "<options><export cell2='F9' cell1_horizontal='0'/></options>"));
    QCOMPARE(xq::template_path, QString("/a/b.xlsx"));
    QCOMPARE(xq::cell2, QString("F9"));
    QVERIFY(!xq::cell1_horizontal);
    QDomDocument saved;
    // Saving through first writes the block as it is now, including cell2 and the horizontal flag
    // that came from second's load, and writes the flag as "0".
    saved.setContent(saved_xml(first));
    const QDomElement exported = saved.documentElement().firstChildElement("export");
    QCOMPARE(exported.attribute("template_path"), QString("/a/b.xlsx"));
    QCOMPARE(exported.attribute("cell1"), QString("C4"));
    QCOMPARE(exported.attribute("cell1_horizontal"), QString("0"));
    QCOMPARE(exported.attribute("cell2"), QString("F9"));
    // The second view's export row reflects the shared path, even though the path was edited
    // through the first view.
    QCOMPARE(second.rows().value("13_export_template_path").toObject().value("value"),
             QJsonValue("/a/b.xlsx"));
}

// Every listed property must be read-only. A property with a notify signal must name that exact
// signal, and a property without one must be declared CONSTANT.
void tst_options::script_properties() {
    xq view(&model_, nullptr);
    view.set_mode(xq::impact);
    const QMetaObject* meta = view.metaObject();
    struct expected {
        const char* name;
        const char* notify;
    };
    const expected list[] = {{"dac", nullptr},
                             {"impact_defaults", nullptr},
                             {"impact_calibration", "impact_calibration_changed"},
                             {"impact_demonstration", "impact_demonstration_changed"},
                             {"level_limit", nullptr},
                             {"pressure_limit", "pressure_limit_changed"},
                             {"mode", nullptr},
                             {"calibration_mode", nullptr},
                             {"auto_verify_calibration", nullptr},
                             {"auto_update_reprod_xq", nullptr},
                             {"show_plots", nullptr},
                             {"show_reference_plots", nullptr}};
    for (const expected& e : list) {
        const int index = meta->indexOfProperty(e.name);
        QVERIFY2(index >= 0, e.name);
        const QMetaProperty p = meta->property(index);
        QVERIFY2(!p.isWritable(), e.name);
        if (e.notify) {
            QCOMPARE(QByteArray(p.notifySignal().name()), QByteArray(e.notify));
        } else {
            QVERIFY2(p.isConstant(), e.name);
        }
    }
    // The mode property reads 3 after set_mode(xq::impact), and the other reads return the
    // constructor defaults.
    QCOMPARE(view.property("mode").toInt(), 3);
    QCOMPARE(view.property("level_limit").toDouble(), 1000.0);
    QCOMPARE(view.property("dac").value<QObject*>(), nullptr);
    QVERIFY(view.property("impact_calibration").toJsonObject().contains("nexus_ref"));
    // QMetaEnum::fromType requires modes to be registered with the meta-object system, which also
    // makes the enum key usable by name.
    QCOMPARE(QMetaEnum::fromType<xq::modes>().keyToValue("comparisonCalibration"), 4);
}

// tst_options is declared with Q_OBJECT inside this .cpp, so its moc output is included at the
// very end of the file.
FZM_TEST_MAIN(tst_options)
#include "tst_options.moc"
