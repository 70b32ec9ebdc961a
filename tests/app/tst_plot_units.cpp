/*
 * Tests the app's unit handling for script charts. The conversion and configuration calls rescale
 * or relabel every series from a units object, a units record is followed by the charts, and the
 * impact sensitivity chart is built from records. The data-driven slot builds one chart with one
 * series, runs one conversion and compares data, description, x title and the first axis title.
 * Other slots snapshot every chart with chart_state to prove that a refused conversion leaves all
 * charts as they were. Several slots chain calls, so each check depends on the units left by the
 * step before.
 */
#include "app/plot_units.h"
#include "sdk/core/logger.h"
#include "sdk/gui/plot_tabs.h"
#include "sdk/script/plots.h"
#include "settings/units_record.h"
#include "tests/app/logged.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QValueAxis>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

namespace {

using fzm::scr::plot::chart;
using fzm::scr::plot::series;

// Builds an object from key/value pairs; QJsonObject::insert replaces, so a repeated key keeps its
// last value.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> pairs) {
    QJsonObject o;
    for (const auto& [k, v] : pairs) {
        o.insert(k, v);
    }
    return o;
}

QJsonArray arr(std::initializer_list<QJsonValue> values) {
    return QJsonArray(values);
}

// Everything a conversion may touch, to compare before and after.
struct chart_state {
    // Every chart's x title is joined here with a '|' after each, so one string compares all
    // charts in order.
    QString x_title;
    QStringList axis_titles;
    QList<QJsonObject> descriptions;
    QList<QJsonObject> data;

    // Walks charts, then axes and series in list order, so equality also requires the same order
    // and count of axes and series.
    static chart_state of(const fzm::scr::plots& p) {
        chart_state s;
        for (chart* c : p.chart_list()) {
            s.x_title += c->x_title() + QLatin1Char('|');
            for (fzm::scr::plot::axis* a : c->axes()) {
                s.axis_titles.append(a->title());
            }
            for (series* e : c->all_series()) {
                s.descriptions.append(e->description());
                s.data.append(e->data());
            }
        }
        return s;
    }
    // The defaulted comparison compares all four members, so any changed title, description key or
    // data value makes snapshots differ.
    bool operator==(const chart_state&) const = default;
};

// A value that is no array reads as an empty array and matches only an empty list; elements that
// are no number read as 0.
bool near(const QJsonValue& values, const QList<double>& expected) {
    const QJsonArray a = values.toArray();
    if (a.size() != expected.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        if (!qFuzzyCompare(a.at(i).toDouble(), expected.at(i))) {
            return false;
        }
    }
    return true;
}

using fzm::test::logged;

}  // namespace

// Units of script charts: planned on copies, then applied all at once or not at all.
class tst_plot_units final : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the chart, the series description and data, the units object, the call's
    // factor and relabel flag, and what the call must return and leave behind.
    void convert_one_series_data() {
        QTest::addColumn<QString>("chart_name");
        QTest::addColumn<QJsonObject>("description");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QJsonObject>("units");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("relabel");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QJsonObject>("expected_data");
        // Keys the description gains or changes.
        QTest::addColumn<QJsonObject>("description_changes");
        QTest::addColumn<QString>("x_title");
        QTest::addColumn<QString>("axis_title");

        // Shared data for rows that expect the numbers to stay as given.
        const QJsonObject xy = obj({{"x", arr({1, 2})}, {"y", arr({3, 4})}});
        // The name carries the role "ref" between " - " separators; rows expecting a "ref, ..."
        // axis title depend on it.
        const QString ref_name = QStringLiteral("acc - ref - 1");

        // An empty units object changes nothing and still succeeds, leaving both titles empty.
        QTest::newRow("empty units object")
            << "waves" << obj({{"name", ref_name}, {"x_unit", "s"}}) << xy << QJsonObject() << 1.0 << false
            << true << xy << QJsonObject() << ""
            << "";
        // Seconds to milliseconds multiplies x by 1000 (1 to 1000, 2 to 2000), leaves y, and
        // titles the x axis "Time, ms".
        QTest::newRow("time to ms") << "waves" << obj({{"name", "a"}, {"x_unit", "s"}}) << xy
                                    << obj({{"time_unit", "ms"}}) << 1.0 << false << true
                                    << obj({{"x", arr({1000, 2000})}, {"y", arr({3, 4})}})
                                    << obj({{"x_unit", "ms"}}) << "Time, ms"
                                    << "";
        // A series with no units takes the call's factor, here 1, so the numbers stay; the
        // description gains units and the unit field chosen by the "ref" role.
        QTest::newRow("unlabelled, factor 1, labels only")
            << "waves" << obj({{"name", ref_name}}) << xy
            << obj({{"time_unit", "ms"}, {"ref_output_unit", "mV"}}) << 1.0 << false << true << xy
            << obj({{"x_unit", "ms"}, {"y_unit", "mV"}, {"unit_field", "ref_output_unit"}}) << "Time, ms"
            << "ref, mV";
        // With no old unit to compute a ratio from, the factor 1000 scales x and y alike: 3 to
        // 3000, 4 to 4000.
        QTest::newRow("unlabelled takes the call's factor")
            << "waves" << obj({{"name", ref_name}}) << xy
            << obj({{"time_unit", "ms"}, {"ref_output_unit", "mV"}}) << 1000.0 << false << true
            << obj({{"x", arr({1000, 2000})}, {"y", arr({3000, 4000})}})
            << obj({{"x_unit", "ms"}, {"y_unit", "mV"}, {"unit_field", "ref_output_unit"}}) << "Time, ms"
            << "ref, mV";
        // A scalar x of 0 beside an array of y is expected to come out as 1000, as if it were 1
        // before the ms scaling.
        QTest::newRow("single x 0 beside y array counts as 1")
            << "waves" << obj({{"name", "a"}, {"x_unit", "s"}}) << obj({{"x", 0}, {"y", arr({1, 2, 3})}})
            << obj({{"time_unit", "ms"}}) << 1.0 << false << true << obj({{"x", 1000}, {"y", arr({1, 2, 3})}})
            << obj({{"x_unit", "ms"}}) << "Time, ms"
            << "";
        // On the ref_output chart the unit field comes from the chart, and a scalar y is scaled
        // too: 2 V to 2000 mV, axis "RMS, mV".
        QTest::newRow("single number is scaled")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "V"}}) << obj({{"x", 5}, {"y", 2}})
            << obj({{"ref_output_unit", "mV"}}) << 1.0 << false << true << obj({{"x", 5}, {"y", 2000}})
            << obj({{"y_unit", "mV"}, {"unit_field", "ref_output_unit"}}) << ""
            << "RMS, mV";
        // Voltage cannot become charge when rescaling; the call fails and the series keeps data
        // and description.
        QTest::newRow("mV to pC is refused")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "mV"}}) << xy
            << obj({{"ref_output_unit", "pC"}}) << 1.0 << false << false << xy << QJsonObject() << ""
            << "";
        // An old unit that cannot be parsed gives no ratio, so the row is refused.
        QTest::newRow("unparsable old unit is refused")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "furlongs"}}) << xy
            << obj({{"ref_output_unit", "mV"}}) << 1.0 << false << false << xy << QJsonObject() << ""
            << "";
        // A factor other than 1 (V to mV) cannot scale a text element, so the whole series is
        // refused.
        QTest::newRow("non-number element with a factor")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "V"}})
            << obj({{"x", arr({1, 2})}, {"y", arr({1, "a"})}}) << obj({{"ref_output_unit", "mV"}}) << 1.0
            << false << false << obj({{"x", arr({1, 2})}, {"y", arr({1, "a"})}}) << QJsonObject() << ""
            << "";
        // With equal units the factor is 1, so the same text element is tolerated and only labels
        // change.
        QTest::newRow("non-number element with factor 1")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "mV"}})
            << obj({{"x", arr({1, 2})}, {"y", arr({1, "a"})}}) << obj({{"ref_output_unit", "mV"}}) << 1.0
            << false << true << obj({{"x", arr({1, 2})}, {"y", arr({1, "a"})}})
            << obj({{"y_unit", "mV"}, {"unit_field", "ref_output_unit"}}) << ""
            << "RMS, mV";
        // A needed factor with no y values at all is refused.
        QTest::newRow("missing values with a factor")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "V"}}) << obj({{"x", arr({1})}})
            << obj({{"ref_output_unit", "mV"}}) << 1.0 << false << false << obj({{"x", arr({1})}})
            << QJsonObject() << ""
            << "";
        // 1e306 times 1000 is 1e309, beyond the largest double, so the product is refused rather
        // than stored as infinity.
        QTest::newRow("product overflows")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "V"}})
            << obj({{"x", arr({1})}, {"y", arr({1e306})}}) << obj({{"ref_output_unit", "mV"}}) << 1.0 << false
            << false << obj({{"x", arr({1})}, {"y", arr({1e306})}}) << QJsonObject() << ""
            << "";
        // The call's factor must be positive; a negative one is refused even for a series without
        // units.
        QTest::newRow("negative factor")
            << "ref_output" << obj({{"name", "a"}}) << xy << obj({{"ref_output_unit", "mV"}}) << -2.0 << false
            << false << xy << QJsonObject() << ""
            << "";
        // Zero is refused as well, since it would erase every value.
        QTest::newRow("zero factor") << "ref_output" << obj({{"name", "a"}}) << xy
                                     << obj({{"ref_output_unit", "mV"}}) << 0.0 << false << false << xy
                                     << QJsonObject() << ""
                                     << "";
        // A time unit given as a number is refused.
        QTest::newRow("time unit that is no text is refused")
            << "waves" << obj({{"name", "a"}, {"x_unit", "s"}}) << xy << obj({{"time_unit", 5}}) << 1.0
            << false << false << xy << QJsonObject() << ""
            << "";
        // A null value unit is refused even in relabel mode.
        QTest::newRow("value unit that is no text is refused")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "V"}}) << xy
            << obj({{"ref_output_unit", QJsonValue::Null}}) << 1.0 << true << false << xy << QJsonObject()
            << ""
            << "";
        // Relabel mode ignores the factor 1000 and keeps the numbers, changing only unit labels
        // and the axis title.
        QTest::newRow("relabel keeps numbers")
            << "waves" << obj({{"name", ref_name}, {"y_unit", "V"}}) << xy << obj({{"ref_output_unit", "mV"}})
            << 1000.0 << true << true << xy << obj({{"y_unit", "mV"}, {"unit_field", "ref_output_unit"}})
            << ""
            << "ref, mV";
        // Relabelling may cross dimensions (mV to pC), which rescaling refuses.
        QTest::newRow("relabel across dimensions")
            << "ref_output" << obj({{"name", "a"}, {"y_unit", "mV"}}) << xy
            << obj({{"ref_output_unit", "pC"}}) << 1.0 << true << true << xy
            << obj({{"y_unit", "pC"}, {"unit_field", "ref_output_unit"}}) << ""
            << "RMS, pC";
        // The series' own unit field overrides the chart's; the afc chart takes no time unit, so x
        // and the x title stay.
        QTest::newRow("own unit field on another chart")
            << "afc" << obj({{"name", "a"}, {"unit_field", "dut_output_unit"}, {"y_unit", "V"}}) << xy
            << obj({{"dut_output_unit", "mV"}, {"time_unit", "ms"}}) << 1.0 << false << true
            << obj({{"x", arr({1, 2})}, {"y", arr({3000, 4000})}}) << obj({{"y_unit", "mV"}}) << ""
            << "RMS, mV";
        // An empty new unit is accepted; the axis title is the role alone, without a comma.
        QTest::newRow("empty new unit titles the label alone")
            << "waves" << obj({{"name", "x - cal - y"}, {"y_unit", "mV"}}) << xy
            << obj({{"cal_output_unit", ""}}) << 1.0 << false << true << xy
            << obj({{"y_unit", ""}, {"unit_field", "cal_output_unit"}}) << ""
            << "cal";
        // With two roles in the name, the later one, "dut", picks the unit field.
        QTest::newRow("a later role wins")
            << "waves" << obj({{"name", "a - ref - b - dut - c"}}) << xy
            << obj({{"ref_output_unit", "V"}, {"dut_output_unit", "pC"}}) << 1.0 << false << true << xy
            << obj({{"y_unit", "pC"}, {"unit_field", "dut_output_unit"}}) << ""
            << "dut, pC";
        // An afc series whose description names no unit field is left alone, even with a role in
        // its name and a time unit given.
        QTest::newRow("chart without a unit field")
            << "afc" << obj({{"name", "a - ref - b"}, {"x_unit", "s"}}) << xy << obj({{"time_unit", "ms"}})
            << 1.0 << false << true << xy << QJsonObject() << ""
            << "";
        // A series on an axis index the chart lacks is still converted; only the first axis title
        // stays empty.
        QTest::newRow("axis that does not exist")
            << "ref_output" << obj({{"name", "a"}, {"axis", 3}, {"y_unit", "V"}}) << xy
            << obj({{"ref_output_unit", "mV"}}) << 1.0 << false << true
            << obj({{"x", arr({1, 2})}, {"y", arr({3000, 4000})}})
            << obj({{"y_unit", "mV"}, {"unit_field", "ref_output_unit"}}) << ""
            << "";
    }

    // The series is built from description and data merged into one spec; the expected description
    // is the one read back before the call plus the listed changes, so any unlisted key must stay.
    void convert_one_series() {
        QFETCH(QString, chart_name);
        QFETCH(QJsonObject, description);
        QFETCH(QJsonObject, data);
        QFETCH(QJsonObject, units);
        QFETCH(double, factor);
        QFETCH(bool, relabel);
        QFETCH(bool, ok);
        QFETCH(QJsonObject, expected_data);
        QFETCH(QJsonObject, description_changes);
        QFETCH(QString, x_title);
        QFETCH(QString, axis_title);

        fzm::scr::plots p;
        chart* c = p.add(chart_name);
        QJsonObject spec = description;
        // Data keys go into the spec alongside the description keys; the series itself is compared
        // on data() and description() separately.
        for (auto it = data.begin(); it != data.end(); ++it) {
            spec.insert(it.key(), it.value());
        }
        series* s = c->add(spec);
        QVERIFY(s);
        const QJsonObject before = s->description();

        // Relabel flag and factor pass straight through; the return value must match the row's ok.
        QCOMPARE(app::convert_plot_units(&p, units, factor, relabel), ok);
        QCOMPARE(s->data(), expected_data);
        QJsonObject expected_description = before;
        for (auto it = description_changes.begin(); it != description_changes.end(); ++it) {
            expected_description.insert(it.key(), it.value());
        }
        QCOMPARE(s->description(), expected_description);
        QCOMPARE(c->x_title(), x_title);
        // The first axis is checked in every row, including ones that expect no title.
        QCOMPARE(c->axis_at(0)->title(), axis_title);
    }

    // One series that cannot be converted keeps every other chart as it was.
    void all_or_nothing() {
        // Three charts whose series could each be converted on its own, except the dut one.
        fzm::scr::plots p;
        chart* waves = p.add(QStringLiteral("waves"));
        waves->set_x_title(QStringLiteral("Time, s"));
        waves->add(obj({{"name", "u - ref - 1"},
                        {"x_unit", "s"},
                        {"y_unit", "V"},
                        {"x", arr({1, 2})},
                        {"y", arr({1, 2})}}));
        waves->add(obj({{"name", "u - dut - 1"},
                        {"x_unit", "s"},
                        {"y_unit", "pC"},
                        {"x", arr({1, 2})},
                        {"y", arr({5, 6})}}));
        chart* ref = p.add(QStringLiteral("ref_output"));
        ref->add(obj({{"name", "rms"}, {"y_unit", "V"}, {"x", arr({10})}, {"y", arr({0.5})}}));
        chart* dut = p.add(QStringLiteral("dut_output"));
        dut->add(obj({{"name", "rms"}, {"y_unit", "mV"}, {"x", arr({10})}, {"y", arr({7})}}));

        // The snapshot covers titles, descriptions and data of every chart, to prove the refusal
        // changed nothing.
        const chart_state before = chart_state::of(p);
        // The dut series on the last chart is in mV and cannot become pC; the earlier ones could.
        const QJsonObject mixed =
            obj({{"time_unit", "ms"}, {"ref_output_unit", "mV"}, {"dut_output_unit", "pC"}});
        // The refusal comes from the last chart, yet the earlier, convertible charts are untouched
        // too.
        QVERIFY(!app::convert_plot_units(&p, mixed, 1.0, false));
        QVERIFY(chart_state::of(p) == before);
        // Configuring with the same units is refused in the same way.
        QVERIFY(!app::configure_plot_units(&p, mixed));
        QVERIFY(chart_state::of(p) == before);

        // Relabelling cannot fail and touches no number.
        QVERIFY(app::convert_plot_units(&p, mixed, 1.0, true));
        const chart_state relabelled = chart_state::of(p);
        // Only labels moved; every number is as before.
        QCOMPARE(relabelled.data, before.data);
        QCOMPARE(dut->get_series(0)->description().value("y_unit").toString(), QStringLiteral("pC"));
        QCOMPARE(waves->x_title(), QStringLiteral("Time, ms"));

        // With compatible units every chart follows.
        QVERIFY(app::configure_plot_units(
            &p, obj({{"time_unit", "s"}, {"ref_output_unit", "V"}, {"dut_output_unit", "nC"}})));
        // The relabelled series now count in ms, mV and pC: back to s and V, on to nC.
        QVERIFY(near(waves->get_series(0)->data().value("x"), {0.001, 0.002}));
        QVERIFY(near(waves->get_series(0)->data().value("y"), {0.001, 0.002}));
        QVERIFY(near(waves->get_series(1)->data().value("y"), {0.005, 0.006}));
        QVERIFY(near(ref->get_series(0)->data().value("y"), {0.0005}));
        QVERIFY(near(dut->get_series(0)->data().value("y"), {0.007}));
        QCOMPARE(dut->axis_at(0)->title(), QStringLiteral("RMS, nC"));
    }

    // With no charts, configuration succeeds; a null plots pointer also reports success.
    void no_charts() {
        fzm::scr::plots p;
        QVERIFY(app::configure_plot_units(&p, obj({{"time_unit", "ms"}})));
        QVERIFY(app::convert_plot_units(nullptr, obj({{"time_unit", "ms"}}), 2.0, false));
    }

    // The units record's two signals: an edit rescales, a correction relabels, a refusal is logged.
    void follows_the_units_record() {
        // The record is linked to the charts before any apply, so every later apply reaches them.
        settings::view::units record;
        fzm::scr::plots p;
        app::follow_units_record(&record, &p);
        // Passing true makes the apply a correction, which relabels; run before any chart exists,
        // it only sets the starting ref unit to V.
        QVERIFY(record.apply(QStringLiteral("ref_output_unit"), QStringLiteral("V"), true));

        chart* waves = p.add(QStringLiteral("waves"));
        series* labelled = waves->add(obj({{"name", "a - ref - b"},
                                           {"x_unit", "s"},
                                           {"y_unit", "V"},
                                           {"x", arr({1, 2})},
                                           {"y", arr({1, 2})}}));
        series* bare = waves->add(obj({{"name", "plain"}, {"x", arr({3})}, {"y", arr({4})}}));

        // An edit (false) rescales: s to ms turns x from 1, 2 into 1000, 2000.
        QVERIFY(record.apply(QStringLiteral("time_unit"), QStringLiteral("ms"), false));
        QCOMPARE(labelled->data().value("x").toArray(), arr({1000, 2000}));
        // The bare series has no x unit, so it takes the factor the record's signal carries: 3 to
        // 3000.
        QCOMPARE(bare->data().value("x").toArray(), arr({3000}));  // no label: the signal's factor
        QCOMPARE(waves->x_title(), QStringLiteral("Time, ms"));

        // V to mV multiplies y by 1000 and retitles the ref axis.
        QVERIFY(record.apply(QStringLiteral("ref_output_unit"), QStringLiteral("mV"), false));
        QCOMPARE(labelled->data().value("y").toArray(), arr({1000, 2000}));
        QCOMPARE(waves->axis_at(0)->title(), QStringLiteral("ref, mV"));

        // A correction changes labels only.
        QVERIFY(record.apply(QStringLiteral("ref_output_unit"), QStringLiteral("pC"), true));
        QCOMPARE(labelled->data().value("y").toArray(), arr({1000, 2000}));
        QCOMPARE(labelled->description().value("y_unit").toString(), QStringLiteral("pC"));
        QCOMPARE(waves->axis_at(0)->title(), QStringLiteral("ref, pC"));

        // The record accepts pC -> nC; a chart still labelled mV cannot follow and keeps everything.
        chart* ref = p.add(QStringLiteral("ref_output"));
        series* stale = ref->add(obj({{"name", "rms"}, {"y_unit", "mV"}, {"x", arr({1})}, {"y", arr({2})}}));
        const chart_state before = chart_state::of(p);
        // The record accepts the edit and apply returns true, but the charts keep everything and a
        // message is logged.
        QVERIFY(record.apply(QStringLiteral("ref_output_unit"), QStringLiteral("nC"), false));
        QVERIFY(chart_state::of(p) == before);
        QCOMPARE(stale->data().value("y").toArray(), arr({2}));
        // The exact text of the logged refusal is checked.
        QVERIFY(
            logged(QStringLiteral("units: Plot units are incompatible; the original plot data and labels "
                                  "have been preserved")));
    }

    // A range the script fitted follows its curve into the new unit, so the trace is not drawn flat;
    // an axis whose curves keep their unit keeps its range.
    void fitted_axis_follows_rescale() {
        // The correction sets the record to mV without touching any chart.
        settings::view::units record;
        fzm::scr::plots p;
        app::follow_units_record(&record, &p);
        QVERIFY(record.apply(QStringLiteral("ref_output_unit"), QStringLiteral("mV"), true));
        chart* waves = p.add(QStringLiteral("waves"));
        // Adds a second axis, index 1, for the dut curve.
        waves->add_axis();
        waves->add(obj({{"name", "ai0 - ref - 1"},
                        {"y_unit", "mV"},
                        {"x", arr({0, 1, 2})},
                        {"y", arr({-100, 0, 100})}}));
        waves->add(obj({{"name", "ai1 - dut - 1"},
                        {"axis", 1},
                        {"y_unit", "pC"},
                        {"x", arr({0, 1})},
                        {"y", arr({-5, 5})}}));
        // Both ranges are fitted in mV and pC before the edit.
        waves->axis_at(0)->fit();
        waves->axis_at(1)->fit();

        // mV to V divides the ref curve by 1000: -100..100 becomes -0.1..0.1, and the fitted range
        // must follow.
        QVERIFY(record.apply(QStringLiteral("ref_output_unit"), QStringLiteral("V"), false));
        // The view is built after the conversion; showing it draws it once.
        fzm::gui::scr::plot::chart_view view(waves);
        view.show();  // drawn once on screen
        QValueAxis* left = nullptr;
        QValueAxis* right = nullptr;
        // The two vertical axes are told apart by alignment: left for axis 0, right for axis 1.
        for (QAbstractAxis* a : view.chart()->axes(Qt::Vertical)) {
            (a->alignment() == Qt::AlignLeft ? left : right) = qobject_cast<QValueAxis*>(a);
        }
        QVERIFY(left && right);
        QCOMPARE(left->titleText(), QStringLiteral("ref, V"));
        // The fitted bounds of ±110 mV are expected as ±0.11 V.
        QVERIFY(qFuzzyCompare(left->min(), -0.11));
        QVERIFY(qFuzzyCompare(left->max(), 0.11));
        // The dut curve kept its pC unit, so its fitted ±5.5 stays.
        QVERIFY(qFuzzyCompare(right->min(), -5.5));
        QVERIFY(qFuzzyCompare(right->max(), 5.5));
    }

    // The same check runs for real and emulated runs, whose chart names differ.
    void impact_sensitivity_data() {
        QTest::addColumn<bool>("emulation");
        QTest::addColumn<QString>("name");
        QTest::newRow("real") << false << QString::fromUtf8("Удар — чувствительность от ускорения — серия 3");
        QTest::newRow("emulated") << true
                                  << QString::fromUtf8(
                                         "Эмуляция — Удар — чувствительность от ускорения — серия 3");
    }

    void impact_sensitivity() {
        QFETCH(bool, emulation);
        QFETCH(QString, name);
        // The chart name is built from the series number and the emulation flag.
        QCOMPARE(app::impact_sensitivity_chart_name(3, emulation), name);

        // Builds a record whose values hold the acceleration at index 7 and the sensitivity at
        // index 9; every other entry is its own index.
        const auto record = [](int id, QJsonValue a, QJsonValue s, int size = 24) {
            QJsonArray values;
            for (int i = 0; i < size; ++i) {
                values.append(i == 7 ? a : i == 9 ? s : QJsonValue(i));
            }
            return obj({{"id", id}, {"values", values}});
        };
        fzm::scr::plots p;
        chart* other = p.add(QStringLiteral("waves"));
        // A tagged series on another chart, used to see when such series are removed.
        other->add(obj({{"name", "stale"}, {"tag", "impact-sensitivity"}, {"y", arr({1})}}));
        app::impact_sensitivity_source source;
        source.active_series = 3;
        source.emulation = emulation;
        source.has_series = true;
        // Record 4 has a text acceleration and record 5 only 15 values; the expected data holds
        // only records 1 to 3.
        source.records = arr({record(1, 20.0, 0.5), record(2, 10.0, 0.7), record(3, 10.0, 0.6),
                              record(4, "x", 0.1), record(5, 30.0, 0.1, 15)});
        app::plot_impact_sensitivity(&p, source);
        // A second call with the same source must replace the chart's series, not add another.
        app::plot_impact_sensitivity(&p, source);  // redrawn, not doubled

        // The waves chart plus the new sensitivity chart at index 1.
        QCOMPARE(p.count(), 2);
        chart* c = p.chart(1);
        QCOMPARE(c->name(), name);
        QCOMPARE(c->x_title(), QString::fromUtf8("Ускорение, м/с²"));
        QCOMPARE(c->series_count(), 1);
        series* s = c->get_series(0);
        QCOMPARE(s->name(), QString::fromUtf8("S, пКл/(м/с²)"));
        QCOMPARE(s->tag(), QStringLiteral("impact-sensitivity"));
        QCOMPARE(s->color(), 0x0077CC);
        QCOMPARE(s->description().value("point").toObject(), obj({{"type", 0}, {"size", 6}}));
        QVERIFY(!s->description().contains("axis"));
        // Equal accelerations in the order of their sensitivities.
        QCOMPARE(s->data().value("x").toArray(), arr({10.0, 10.0, 20.0}));
        QCOMPARE(s->data().value("y").toArray(), arr({0.6, 0.7, 0.5}));
        // The axis range is fitted to the drawn points.
        QVERIFY(c->axis_at(0)->fitted());
        QCOMPARE(other->series_count(), 1);  // another chart's series stay while a series exists

        // The series has no usable records yet: its chart stays with an empty series.
        source.records = arr({record(6, "x", 1.0)});
        app::plot_impact_sensitivity(&p, source);
        QCOMPARE(c->series_count(), 1);
        QCOMPARE(c->get_series(0)->data().value("x").toArray(), QJsonArray());

        // No records of the active series: its chart loses the series and stays.
        source.records = {};
        app::plot_impact_sensitivity(&p, source);
        QCOMPARE(p.count(), 2);
        QCOMPARE(c->series_count(), 0);

        // A cleared table: every sensitivity series goes, the charts stay.
        c->add(obj({{"name", "again"}, {"tag", "impact-sensitivity"}}));
        // With no series, every tagged series on every chart is removed, including the other
        // chart's stale one.
        source.has_series = false;
        app::plot_impact_sensitivity(&p, source);
        QCOMPARE(p.count(), 2);
        QCOMPARE(c->series_count(), 0);
        QCOMPARE(other->series_count(), 0);

        // A new series without records makes no chart.
        source.active_series = 4;
        source.has_series = true;
        app::plot_impact_sensitivity(&p, source);
        QCOMPARE(p.count(), 2);
    }
};

FZM_TEST_MAIN(tst_plot_units)
#include "tst_plot_units.moc"
