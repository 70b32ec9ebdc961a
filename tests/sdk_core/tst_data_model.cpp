/*
 * Tests the data model that holds the bench's device and channel tree. It covers building the
 * built-in bench and finding nodes by path, display path, model index and checked address. It
 * checks the order of signals when nodes are removed or the model is cleared, and loading bench
 * JSON, where any bad field refuses the whole file. It covers writing channel and generator
 * parameters by name, and saving and restoring hardware settings as XML. Every test builds its own
 * model, and several attach QAbstractItemModelTester so each row change is checked for consistency
 * as it happens.
 */
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/core/logger.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_p307_controller.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/test_main.h"

class tst_data_model : public QObject {
    Q_OBJECT

private slots:
    void default_bench_tree();
    void lookups();
    void address_lookup_is_checked();
    void deletion_announces_and_removes_rows();
    void clear_resets();
    void bench_file_from_the_source_tree();
    void bad_bench_keeps_tree_data();
    void bad_bench_keeps_tree();
    void missing_bench_gives_default();
    void bench_numbers_at_their_limits();
    void channel_status_and_writes_data();
    void channel_status_and_writes();
    void change_signals();
    void hardware_round_trip();
    void bad_hardware_changes_nothing();
    void generator_settings_at_their_limits_data();
    void generator_settings_at_their_limits();
};

void tst_data_model::default_bench_tree() {
    fzm::data_model model;
    // Attached before the bench is built, so the tester also checks the row insertions the build
    // performs.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.build_default_bench();
    QCOMPARE(model.rowCount(), 2);
    // Row 0 is the acquisition unit and row 1 the P307 controller; node() maps an index back to
    // its object.
    auto* vornix = qobject_cast<fzm::device*>(model.node(model.index(0, 0)));
    auto* p307 = qobject_cast<fzm::device*>(model.node(model.index(1, 0)));
    QVERIFY(vornix && p307);
    QCOMPARE(vornix->device_type(), QStringLiteral("Vornix"));
    QVERIFY(vornix->is_running());
    QCOMPARE(p307->device_type(), QStringLiteral("P307"));
    QCOMPARE(p307->id(), QStringLiteral("26001"));
    QCOMPARE(vornix->channels().size(), 5);
    QCOMPARE(vornix->channels().at(0)->unit(), QStringLiteral("mV"));
    QCOMPARE(vornix->channels().at(1)->unit(), QStringLiteral("pC"));
    // Channel 4 of the default bench carries no unit, so unit() gives an empty string rather than
    // a default.
    QCOMPARE(vornix->channels().at(4)->unit(), QString());
    for (fzm::analog_data* a : vornix->channels()) {
        QCOMPARE(a->get_rate(), 25600.0);
        QCOMPARE(a->root(), vornix);
        QCOMPARE(a->device(), vornix);
        // Channels and devices are distinct types, and a channel's root and device are both its
        // acquisition unit.
        QVERIFY(!qobject_cast<fzm::device*>(a));
    }
    QVERIFY(!qobject_cast<fzm::analog_data*>(vornix));
    QVERIFY(p307->channels().isEmpty());
    // The pointer type must be registered under this exact name to be found by name at run time.
    QVERIFY(QMetaType::fromName("fzm::analog_data*").isValid());
}

void tst_data_model::lookups() {
    fzm::data_model model;
    model.build_default_bench();
    fzm::analog_data* ai1 = model.channels().at(1);
    const QString path = ai1->path();
    // The persisted path joins the device's type and id with an underscore, whereas full_name
    // below uses the display name with a space.
    QCOMPARE(path, QStringLiteral("Vornix_VX-1001/ai1"));
    QCOMPARE(model.node(path), ai1);
    QCOMPARE(model.node(QString()), nullptr);
    QCOMPARE(model.node(QStringLiteral("Vornix_VX-1001/ai9")), nullptr);
    QCOMPARE(model.node(QStringLiteral("nothing")), nullptr);
    QCOMPARE(model.node(model.index(ai1)), ai1);
    QCOMPARE(model.node(QModelIndex()), nullptr);
    QCOMPARE(model.index(ai1).row(), 1);
    QCOMPARE(model.index(ai1).parent(), model.index(ai1->root()));
    QCOMPARE(ai1->full_name(), QStringLiteral("Vornix VX-1001/ai1"));
    QCOMPARE(model.node_by_full_path(ai1->full_name()), ai1);
    QCOMPARE(model.node_by_full_path(QStringLiteral("P307 26001")), model.devices().at(1));
    // A bare channel name is not a full path; the device's display name must come first.
    QCOMPARE(model.node_by_full_path(QStringLiteral("ai1")), nullptr);
    // Renaming changes the display name, never the persisted path.
    QSignalSpy renamed(ai1, &fzm::data_model_node::name_changed);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ai1->set_name(QStringLiteral("DUT"));
    QCOMPARE(renamed.count(), 1);
    // A rename emits exactly one name_changed and one dataChanged for the node's row.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(ai1->path(), path);
    QCOMPARE(model.node_by_full_path(QStringLiteral("Vornix VX-1001/DUT")), ai1);
    QCOMPARE(model.data(model.index(ai1), Qt::DisplayRole).toString(), QStringLiteral("DUT"));
    // path_role returns the persisted path even after a rename, while DisplayRole shows the new
    // name.
    QCOMPARE(model.data(model.index(ai1), fzm::data_model::path_role).toString(), path);
}

void tst_data_model::address_lookup_is_checked() {
    fzm::data_model model;
    model.build_default_bench();
    fzm::data_model other;
    other.build_default_bench();
    fzm::analog_data* ai0 = model.channels().at(0);
    // node_role carries the node's address as a 64-bit integer, the same value address_of gives.
    const quint64 address = model.data(model.index(ai0), fzm::data_model::node_role).toULongLong();
    QCOMPARE(address, fzm::data_model::address_of(ai0));
    QCOMPARE(model.node_from_address(address), ai0);
    QCOMPARE(model.node_from_address(0), nullptr);
    // An address inside a node, not at its start, is refused, as is an arbitrary number on the
    // next line.
    QCOMPARE(model.node_from_address(address + 8), nullptr);
    QCOMPARE(model.node_from_address(quint64(0xdeadbeef)), nullptr);
    // A live node of another model is not this model's node.
    QCOMPARE(model.node_from_address(fzm::data_model::address_of(other.channels().at(0))), nullptr);
    model.remove_node(ai0);
    // Once the node is removed, its old address no longer resolves.
    QCOMPARE(model.node_from_address(address), nullptr);
}

void tst_data_model::deletion_announces_and_removes_rows() {
    fzm::data_model model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.build_default_bench();
    fzm::device* vornix = model.devices().at(0);
    QPointer<fzm::analog_data> ai2 = vornix->channels().at(2);
    const QString path = ai2->path();
    QSignalSpy deleting(ai2.data(), &fzm::data_model_node::deleting);
    QSignalSpy removing(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    bool still_in_model_when_announced = false;
    connect(ai2.data(), &fzm::data_model_node::deleting, this,
            [&] { still_in_model_when_announced = model.node(path) != nullptr; });
    model.remove_node(ai2);
    QCOMPARE(deleting.count(), 1);
    QVERIFY(still_in_model_when_announced);
    // The QPointer is null, so removal destroys the channel rather than only detaching it.
    QVERIFY(ai2.isNull());
    QCOMPARE(removing.count(), 1);
    // Argument 1 of rowsAboutToBeRemoved is the first removed row; ai2 sat at row 2.
    QCOMPARE(removing.at(0).at(1).toInt(), 2);
    QCOMPARE(model.node(path), nullptr);
    // Five channels minus ai2 leave four.
    QCOMPARE(vornix->channels().size(), 4);

    // A whole device: every channel hears its own deleting first.
    QList<QPointer<fzm::analog_data>> chans;
    int announced = 0;
    for (fzm::analog_data* a : vornix->channels()) {
        chans.append(a);
        connect(a, &fzm::data_model_node::deleting, this, [&] { ++announced; });
    }
    model.remove_node(vornix);
    // Each of the four remaining channels announces its own deletion when its device goes.
    QCOMPARE(announced, 4);
    // The device's row goes, leaving only the P307.
    QCOMPARE(model.rowCount(), 1);
    for (const auto& a : chans) {
        QVERIFY(a.isNull());
    }
    // No channels remain in the model, because the P307 has none.
    QCOMPARE(model.channels().size(), 0);

    // Deleted directly rather than through the model: holders still see a whole channel.
    fzm::data_model other;
    QAbstractItemModelTester other_tester(&other, QAbstractItemModelTester::FailureReportingMode::QtTest);
    other.build_default_bench();
    fzm::analog_data* ai4 = other.channels().at(4);
    bool was_channel = false;
    connect(ai4, &fzm::data_model_node::deleting, this,
            [&] { was_channel = qobject_cast<fzm::analog_data*>(sender()) != nullptr; });
    delete ai4;
    QVERIFY(was_channel);
    // The model drops the directly deleted channel from its list, going from 5 to 4.
    QCOMPARE(other.channels().size(), 4);
}

void tst_data_model::clear_resets() {
    fzm::data_model model;
    model.build_default_bench();
    QPointer<fzm::analog_data> ai0 = model.channels().at(0);
    QSignalSpy deleting(ai0.data(), &fzm::data_model_node::deleting);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    // clear() signals one reset for the whole tree rather than per-row removals, yet every node
    // still announces its own deletion.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(deleting.count(), 1);
    QVERIFY(ai0.isNull());
    QCOMPARE(model.rowCount(), 0);
}

void tst_data_model::bench_file_from_the_source_tree() {
    const QString file =
        QDir::cleanPath(QStringLiteral(FZM_TEST_DATA_DIR "/../../../sdk/core/hw/bench.json"));
    fzm::data_model model;
    QString error;
    QVERIFY2(model.load_bench(file, &error), qPrintable(error));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The shipped file and the built-in bench describe the same bench.
    QCOMPARE(QJsonDocument::fromJson(f.readAll()).object(), fzm::data_model::default_bench());
}

void tst_data_model::bad_bench_keeps_tree_data() {
    // Each row is a bench description that load_bench must refuse, from text that is not JSON to
    // numbers outside their allowed ranges.
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("{devices: [");
    QTest::newRow("wrong format") << QByteArray(R"({"format":"other/1","devices":[]})");
    QTest::newRow("unknown type") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"X","id":"1"}]})");
    QTest::newRow("no id") << QByteArray(R"({"format":"fzm-sim-bench/1","devices":[{"type":"P307"}]})");
    QTest::newRow("twice") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"P307","id":"1"},{"type":"P307","id":"1"}]})");
    QTest::newRow("bad rate") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","rate":-5}]})");
    QTest::newRow("channel twice") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","channels":[{"name":"a"},{"name":"a"}]}]})");
    QTest::newRow("noise text") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","channels":[{"name":"a","noise":"x"}]}]})");
    // Numbers outside the range the simulation stays sound in.
    QTest::newRow("rate 1e12") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","rate":1e12}]})");
    QTest::newRow("seed negative") << QByteArray(R"({"format":"fzm-sim-bench/1","seed":-5,"devices":[]})");
    QTest::newRow("seed 1e300") << QByteArray(R"({"format":"fzm-sim-bench/1","seed":1e300,"devices":[]})");
    QTest::newRow("seed fraction") << QByteArray(R"({"format":"fzm-sim-bench/1","seed":1.5,"devices":[]})");
    QTest::newRow("seed text") << QByteArray(R"({"format":"fzm-sim-bench/1","seed":"7","devices":[]})");
    QTest::newRow("device seed past 32 bits") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","seed":4294967296}]})");
    QTest::newRow("exciter gain negative") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","exciter_gain":-1}]})");
    QTest::newRow("amplitude limit huge") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","ampl_max":1e300}]})");
    QTest::newRow("frequency range reversed") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","freq_min":100,"freq_max":10}]})");
    QTest::newRow("noise negative") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","channels":[{"name":"a","noise":-1}]}]})");
    QTest::newRow("sensitivity huge") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","channels":[{"name":"a","sensitivity":1e300}]}]})");
    QTest::newRow("mounted sensitivity text") << QByteArray(
        R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"1","channels":[{"name":"a","mounted":{"sensitivity":"2"}}]}]})");
}

void tst_data_model::bad_bench_keeps_tree() {
    QFETCH(QByteArray, json);
    const QString dir = fzm::test::scratch_dir(QStringLiteral("bad_bench"));
    QFile f(dir + "/bench.json");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(json);
    f.close();
    fzm::data_model model;
    model.build_default_bench();
    fzm::analog_data* ai0 = model.channels().at(0);
    QString error;
    // Loading fails and gives a reason, while the tree built before stays in place.
    QVERIFY(!model.load_bench(f.fileName(), &error));
    QVERIFY(!error.isEmpty());
    // The very same channel object remains, so a refused file does not rebuild the tree.
    QCOMPARE(model.channels().at(0), ai0);
    QCOMPARE(model.rowCount(), 2);
}

void tst_data_model::missing_bench_gives_default() {
    fzm::data_model model;
    // A folder with no bench.json yields the two-device default bench.
    model.load_bench_folder(fzm::test::scratch_dir(QStringLiteral("empty_hw")));
    QCOMPARE(model.rowCount(), 2);
    // The error pointer can be left out; a missing file still returns false.
    QVERIFY(!model.load_bench(QStringLiteral("/nonexistent/bench.json")));

    // A broken description is logged and the program still gets its bench.
    const QString dir = fzm::test::scratch_dir(QStringLiteral("broken_hw"));
    QFile f(dir + "/bench.json");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{");
    f.close();
    fzm::data_model broken;
    broken.load_bench_folder(dir);
    QCOMPARE(broken.rowCount(), 2);
    // The parse failure is logged under the hardware category at error level while the default
    // bench is built.
    QVERIFY(fzm::logger::recent_lines().last().contains(QStringLiteral("[error] hardware: ")));

    // A rate that would have the oscilloscope ask for 10^11 samples: refused, logged, the default bench.
    const QString fast = fzm::test::scratch_dir(QStringLiteral("fast_hw"));
    QFile rate(fast + "/bench.json");
    QVERIFY(rate.open(QIODevice::WriteOnly));
    // The device's id is 9, yet the logged message below names Device 1, its position in the list
    // counted from 1.
    rate.write(R"({"format":"fzm-sim-bench/1","devices":[{"type":"Vornix","id":"9","rate":1e12}]})");
    rate.close();
    fzm::data_model refused;
    refused.load_bench_folder(fast);
    QCOMPARE(refused.rowCount(), 2);
    // The default bench's 25600 rate shows the fast device was not kept.
    QCOMPARE(refused.channels().at(0)->get_rate(), 25600.0);
    QVERIFY(
        fzm::logger::recent_lines().last().contains(QStringLiteral("[error] hardware: Device 1: \"rate\"")));
}

// The edges of the ranges load, and the seeds given to devices wrap around within 32 bits.
void tst_data_model::bench_numbers_at_their_limits() {
    fzm::data_model model;
    QString error;
    // The bench seed is the largest 32-bit value, and the rates 1000000 and 1 together with zero
    // noise and zero exciter gain are accepted edges.
    QVERIFY2(model.load_bench_json(QJsonDocument::fromJson(R"({"format":"fzm-sim-bench/1","seed":4294967295,
        "devices":[{"type":"Vornix","id":"1","rate":1000000,"channels":[{"name":"a","noise":0}]},
                   {"type":"Vornix","id":"2","rate":1,"exciter_gain":0}]})")
                                       .object(),
                                   &error),
             qPrintable(error));
    // Devices are found by the persisted path, type and id joined with an underscore.
    const auto* first = qobject_cast<fzm::sim::acquisition_unit*>(model.node(QStringLiteral("Vornix_1")));
    const auto* second = qobject_cast<fzm::sim::acquisition_unit*>(model.node(QStringLiteral("Vornix_2")));
    QVERIFY(first && second);
    QCOMPARE(first->seed(), 4294967295u);
    // The second device gets 0, which is 4294967295 + 1 wrapped within 32 bits.
    QCOMPARE(second->seed(), 0u);
    QCOMPARE(model.channels().at(0)->get_rate(), 1000000.0);
}

void tst_data_model::channel_status_and_writes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    // Each row names a parameter, a value, and whether set() must accept it.
    QTest::addColumn<bool>("accepted");
    QTest::newRow("scale") << "scale" << QVariant(2.0) << true;
    // A parameter can be named either plainly or by its numbered status key.
    QTest::newRow("scale by key") << "11_scale" << QVariant(2.0) << true;
    QTest::newRow("scale zero") << "scale" << QVariant(0.0) << false;
    // Zero, NaN and, for offset, infinity are refused as well as negative sensitivity.
    QTest::newRow("scale nan") << "scale" << QVariant(std::nan("")) << false;
    QTest::newRow("unit") << "unit" << QVariant(QStringLiteral("V")) << true;
    QTest::newRow("unit number") << "unit" << QVariant(3) << false;
    QTest::newRow("sensitivity") << "20_sensitivity" << QVariant(3.5) << true;
    QTest::newRow("sensitivity negative") << "sensitivity" << QVariant(-1.0) << false;
    QTest::newRow("gain") << "gain" << QVariant(10.0) << true;
    QTest::newRow("offset") << "offset" << QVariant(-0.5) << true;
    QTest::newRow("offset inf") << "offset" << QVariant(qInf()) << false;
    QTest::newRow("inverse") << "inverse" << QVariant(true) << true;
    QTest::newRow("coupling by name") << "coupling" << QVariant(QStringLiteral("AC")) << true;
    // Coupling is accepted as a name or as an index; index 7 matches no coupling and is refused.
    QTest::newRow("coupling by index") << "26_coupling" << QVariant(2) << true;
    QTest::newRow("coupling unknown") << "coupling" << QVariant(7) << false;
    // The exciter's dac switch is not a channel parameter, so a channel refuses it.
    QTest::newRow("unknown") << "dac" << QVariant(false) << false;
}

void tst_data_model::channel_status_and_writes() {
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    fzm::data_model model;
    model.build_default_bench();
    fzm::analog_data* ai0 = model.channels().at(0);
    const QJsonObject before = ai0->status();
    for (const char* key :
         {"11_scale", "12_unit", "20_sensitivity", "21_gain", "22_offset", "24_inverse", "26_coupling"}) {
        // The status holds an object with a value under each numbered key.
        QVERIFY2(before.value(key).toObject().contains("value"), key);
    }
    QCOMPARE(before.value("12_unit").toObject().value("value").toString(), QStringLiteral("mV"));
    QSignalSpy changed(ai0, &fzm::data_model_node::parameter_changed);
    QCOMPARE(ai0->set(name, value), accepted);
    // parameter_changed fires once for an accepted write and never for a refused one.
    QCOMPARE(changed.count(), accepted ? 1 : 0);
    if (!accepted) {
        // A refused write leaves the whole status as it was.
        QCOMPARE(ai0->status(), before);
    } else {
        QVERIFY(ai0->status() != before);
    }
}

void tst_data_model::change_signals() {
    fzm::data_model model;
    model.build_default_bench();
    auto* unit = qobject_cast<fzm::sim::acquisition_unit*>(model.devices().at(0));
    fzm::analog_data* ai3 = model.channels().at(3);
    QSignalSpy rate(ai3, &fzm::analog_data::rate_changed);
    QSignalSpy scale(ai3, &fzm::analog_data::scale_changed);
    QSignalSpy units(ai3, &fzm::analog_data::unit_changed);
    QSignalSpy gap(unit, &fzm::device::data_discontinuity);
    // Setting the rate on the unit reaches its channels, with one rate_changed on ai3 and one
    // data_discontinuity from the unit.
    QVERIFY(unit->set_rate(51200));
    QCOMPARE(ai3->get_rate(), 51200.0);
    QCOMPARE(rate.count(), 1);
    QCOMPARE(gap.count(), 1);
    // A rate of 0 is refused.
    QVERIFY(!unit->set_rate(0));
    QVERIFY(ai3->set_scale(0.5));
    QVERIFY(ai3->set_scale(0.5));  // unchanged: no signal
    // The second identical set_scale returns true but emits nothing, so only one scale_changed is
    // counted.
    QCOMPARE(scale.count(), 1);
    QVERIFY(ai3->set_unit(QStringLiteral("mV")));
    QCOMPARE(units.count(), 1);
}

void tst_data_model::hardware_round_trip() {
    fzm::data_model model;
    model.build_default_bench();
    fzm::device* vornix = model.devices().at(0);
    fzm::analog_data* ai1 = vornix->channels().at(1);
    QVERIFY(vornix->set("freq", 320.5));
    QVERIFY(vornix->set("ampl", 1200));
    ai1->set_name(QStringLiteral("DUT"));
    QVERIFY(ai1->set("sensitivity", 2.47));
    QVERIFY(ai1->set_scale(4.0));
    QVERIFY(ai1->set("coupling", 1));
    QDomDocument doc;
    QDomElement hw = doc.createElement(QStringLiteral("hardware"));
    doc.appendChild(hw);
    // Device settings and channel names, sensitivity, scale and coupling go into the hardware
    // element.
    model.save_hardware(hw);

    fzm::data_model restored;
    restored.build_default_bench();
    QDomDocument reread;
    // The saved document is serialised to text and parsed again, so only what survives as text is
    // restored.
    QVERIFY(reread.setContent(doc.toString(0)));
    QString error;
    // The settings are restored onto a freshly built default bench.
    QVERIFY2(restored.load_hardware(reread.documentElement(), &error), qPrintable(error));
    fzm::device* v2 = restored.devices().at(0);
    fzm::analog_data* c2 = v2->channels().at(1);
    QCOMPARE(c2->name(), QStringLiteral("DUT"));
    QCOMPARE(c2->sensitivity(), 2.47);
    QCOMPARE(c2->scale(), 4.0);
    QCOMPARE(c2->coupling(), 1);
    QCOMPARE(v2->status().value("13_freq").toObject().value("value").toDouble(), 320.5);
    QCOMPARE(v2->status().value("12_ampl").toObject().value("value").toDouble(), 1200.0);
    // Restoring settings is no device write and leaves the output off.
    QVERIFY(qobject_cast<fzm::sim::sim_device*>(v2)->writes().isEmpty());
    // The exciter output stays off after a restore.
    QCOMPARE(v2->status().value("11_dac").toObject().value("value").toBool(), false);
}

void tst_data_model::bad_hardware_changes_nothing() {
    fzm::data_model model;
    model.build_default_bench();
    QDomDocument doc;
    QVERIFY(
        doc.setContent(QStringLiteral("<hardware><device path=\"Vornix_VX-1001\" name=\"Renamed\">"
                                      "<channel key=\"ai0\" name=\"REF\" scale=\"2\"/>"
                                      "<channel key=\"ai1\" scale=\"abc\"/></device></hardware>")));
    QString error;
    // ai1's unreadable scale refuses the whole element, including the device rename and ai0's
    // settings that come before it.
    QVERIFY(!model.load_hardware(doc.documentElement(), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(model.devices().at(0)->name(), QStringLiteral("Vornix VX-1001"));
    QCOMPARE(model.channels().at(0)->name(), QStringLiteral("ai0"));
    // Nothing from the refused document is applied, so the names and ai0's scale keep their
    // defaults.
    QCOMPARE(model.channels().at(0)->scale(), 1.0);
    // Devices of another bench are skipped.
    QVERIFY(
        doc.setContent(QStringLiteral("<hardware><device path=\"Vornix_OTHER\" name=\"x\"/></hardware>")));
    QStringList skipped;
    // A device path this bench does not have is reported in skipped, and the load still succeeds.
    QVERIFY(model.load_hardware(doc.documentElement(), &error, &skipped));
    QCOMPARE(model.devices().at(0)->name(), QStringLiteral("Vornix VX-1001"));
    QCOMPARE(skipped, QStringList{QStringLiteral("Vornix_OTHER")});
    // So are channels a unit of this bench no longer has; the rest of the device is applied.
    QVERIFY(
        doc.setContent(QStringLiteral("<hardware><device path=\"Vornix_VX-1001\">"
                                      "<channel key=\"ai0\" name=\"REF\"/><channel key=\"ai9\" name=\"x\"/>"
                                      "</device></hardware>")));
    skipped.clear();
    QVERIFY(model.load_hardware(doc.documentElement(), &error, &skipped));
    QCOMPARE(model.channels().at(0)->name(), QStringLiteral("REF"));
    // The unknown channel is reported by device path and key, while ai0's new name is applied.
    QCOMPARE(skipped, QStringList{QStringLiteral("Vornix_VX-1001/ai9")});
}

void tst_data_model::generator_settings_at_their_limits_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("accepted");
    // The amplitude may reach 5000 but not 5000.5, and zero is allowed.
    QTest::newRow("amplitude at its maximum") << R"({"ampl":5000})" << true;
    QTest::newRow("amplitude above") << R"({"ampl":5000.5})" << false;
    QTest::newRow("amplitude zero") << R"({"ampl":0})" << true;
    QTest::newRow("frequency at its minimum") << R"({"freq":1})" << true;
    // The frequency must lie between 1 and 10000.
    QTest::newRow("frequency below") << R"({"freq":0.99})" << false;
    QTest::newRow("frequency at its maximum") << R"({"freq":10000})" << true;
}

// Stored generator settings are taken up to their limits, and a restore leaves no exciter driven, even
// one that was running when the file was opened; a refused file changes nothing.
void tst_data_model::generator_settings_at_their_limits() {
    QFETCH(QString, settings);
    QFETCH(bool, accepted);
    fzm::data_model model;
    model.build_default_bench();
    fzm::device* vornix = model.devices().at(0);
    QVERIFY(vornix->set("ampl", 100));
    // The exciter is driven at amplitude 100 before the restore, so a change to either can be
    // seen.
    QVERIFY(vornix->set("dac", true));
    QDomDocument doc;
    QVERIFY(doc.setContent(QStringLiteral("<hardware><device path=\"Vornix_VX-1001\"><settings>%1</settings>"
                                          "</device></hardware>")
                               .arg(settings)));
    const QJsonObject stored = QJsonDocument::fromJson(settings.toUtf8()).object();
    QString error;
    QCOMPARE(model.load_hardware(doc.documentElement(), &error), accepted);
    const QJsonObject status = vornix->status();
    // An accepted restore turns the output off; a refused one leaves it on as it was.
    QCOMPARE(status.value("11_dac").toObject().value("value").toBool(), !accepted);
    if (stored.contains("ampl")) {
        QCOMPARE(status.value("12_ampl").toObject().value("value").toDouble(),
                 accepted ? stored.value("ampl").toDouble() : 100.0);
    } else {
        QCOMPARE(
            status.value("13_freq").toObject().value("value").toDouble() == stored.value("freq").toDouble(),
            accepted);
    }
}

FZM_TEST_MAIN_CORE(tst_data_model)
#include "tst_data_model.moc"
