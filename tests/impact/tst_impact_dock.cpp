/*
 * Exercises the P307 control dock against a data model whose simulated controllers run on a
 * manually stepped simulation clock. Each test builds a panel fixture (model, operating options
 * view and dock) and drives it through widgets found by object name or through its public calls.
 * It then checks widget states, the writes recorded by the simulated controller, the workspace XML
 * made by save and read by load, and the JSON capture files written by store_capture. Controller
 * replies appear only after the test advances the clock with run_bench or clock::advance and then
 * calls refresh, so every timing step is explicit.
 */
#include "impact/controller_settings_dialog.h"
#include "impact/dock.h"
#include "sdk/core/data_model.h"
#include "sdk/core/sim_clock.h"
#include "sdk/core/sim_p307_controller.h"
#include "sdk/script/watchdog.h"
#include "settings/options_view.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QDir>
#include <QDomDocument>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QWheelEvent>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"
#include "tests/support/typing.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace {

// A panel over a data model (empty or the default bench) with real operating options.
struct panel {
    // Declared first, so it is built before and destroyed after the options view and the dock,
    // which both receive its address.
    fzm::data_model model;
    // Owned by the fixture: created in the constructor and deleted in the destructor, after the
    // dock that was given this pointer.
    settings::view::xq* options = nullptr;
    // Deleted first in the destructor, because it refers to both the model and the options view.
    impact::dock* dock = nullptr;

    // With bench false the model stays empty, with no controller at all; tests of unbound,
    // missing-device or capture-file behaviour use that form.
    explicit panel(bool bench = true) {
        if (bench) {
            model.build_default_bench();
        }
        // The options view must exist before the dock, because the dock constructor takes its
        // pointer and reads defaults such as the setpoint from it.
        options = new settings::view::xq(&model, nullptr);
        dock = new impact::dock(&model, options, nullptr);
    }
    // The dock goes before the options view it points at; the model member is destroyed after this
    // body returns.
    ~panel() {
        delete dock;
        delete options;
    }

    // Linear search over the model's devices. qobject_cast skips every device that is not a
    // simulated P307, and the id must match exactly. The default "26001" is the controller the
    // dock binds to on the default bench, as the construction test expects. Returns nullptr when
    // none matches, for example after remove_node.
    fzm::sim::p307_controller* controller(const QString& id = QStringLiteral("26001")) const {
        for (fzm::device* d : model.devices()) {
            auto* c = qobject_cast<fzm::sim::p307_controller*>(d);
            if (c && c->id() == id) {
                return c;
            }
        }
        return nullptr;
    }
    template <class T>
    T* child(const char* name) const {
        // findChild searches recursively by object name and returns nullptr when no child of type
        // T carries that name; callers dereference the result directly.
        return dock->findChild<T*>(QLatin1String(name));
    }
};

// Bench time runs on in steps of 10 ms; the controller answers and regulates meanwhile.
void run_bench(double seconds) {
    // The step count is rounded, not truncated, so that products such as 0.05 * 100 still give 5
    // steps even when the floating result lands just below the integer. Example: 0.5 s gives 50
    // advances of 10 ms.
    for (int i = 0; i < qRound(seconds * 100); ++i) {
        fzm::sim::clock::advance(0.01);
    }
}

// Builds an <impact> root holding an empty <p307> element and returns the child. The element
// refers into the caller's document, so that document must outlive every use of the element.
QDomElement fresh_element(QDomDocument& document) {
    QDomElement root = document.createElement(QStringLiteral("impact"));
    document.appendChild(root);
    QDomElement element = document.createElement(QStringLiteral("p307"));
    root.appendChild(element);
    return element;
}

// The parse result is only checked by Q_ASSERT, which is active in debug builds; the callers pass
// literal XML they know to be well formed.
QDomElement parse_element(QDomDocument& document, const QString& xml) {
    const bool parsed = static_cast<bool>(document.setContent(xml));
    Q_ASSERT(parsed);
    // Returns the document root. For the literals used here that root is the <p307> element
    // itself, unlike fresh_element, which nests it under <impact>.
    return document.documentElement();
}

// A capture as a demonstration shot would deliver it, with a record that may be stored.
QJsonObject demo_capture(int samples = 4) {
    // Samples 0 .. samples-1. The same array serves both channels, and sample_count below must
    // equal its length; the "count differs" refusal row breaks exactly that match.
    QJsonArray values;
    for (int i = 0; i < samples; ++i) {
        values.append(double(i));
    }
    // Both the capture and its record carry is_emulation true, so the shot matches a dock in
    // demonstration mode. Tests that want a hardware shot set both flags to false.
    return QJsonObject{
        {"ok", true},
        {"auto_capture", true},
        {"recording_complete", true},
        {"is_emulation", true},
        {"rate", 20000},
        {"sample_count", samples},
        {"spacer_confirmation", "yes"},
        {"channels", QJsonArray{QJsonObject{{"name", "REF"}, {"unit", "пКл"}, {"samples", values}},
                                QJsonObject{{"name", "DUT"}, {"unit", "пКл"}, {"samples", values}}}},
        {"record", QJsonObject{{"spacer_mm", 2.5},
                               {"spacer_material", "сталь"},
                               {"is_emulation", true},
                               {"nexus_ref", 1.0},
                               {"reference_pc_per_g", 10.0},
                               {"series_id", 3}}},
    };
}

// An array nested depth levels deep: [] is one level, [[]] two.
QJsonArray nested(int depth) {
    // depth 1 returns the bare empty array; depth 3 wraps twice, first to [[]] then to [[[]]].
    // Each pass builds a one-element array whose only value is the previous array.
    QJsonArray array;
    for (int level = 1; level < depth; ++level) {
        array = QJsonArray{array};
    }
    return array;
}

// An unreadable file, or content that is not a JSON object, yields an empty object, so later
// comparisons fail instead of dereferencing anything.
QJsonObject read_json(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

// The P307 panel: run state, stop request, workspace section, controller binding and commands,
// and the capture files of the script service.
class tst_impact_dock final : public QObject {
    Q_OBJECT

private slots:
    // With the clock in manual mode, bench time moves only through advance, so controller replies
    // and regulation depend on test steps and not on wall time.
    void initTestCase() { fzm::sim::clock::set_manual(true); }
    // Hands the clock back to its non-manual mode once every test has run.
    void cleanupTestCase() { fzm::sim::clock::set_manual(false); }
    // Clears what the shared prompt recorder collected, so one test's prompts are never counted by
    // the next. The home folder is named after the running test, for example construction_home.
    void init() {
        fzm::test::prompt_recorder::instance().reset();
        // Each test's documents folder, and so its capture folder, is its own: a capture number continues
        // past the files its folder already holds.
        qputenv("HOME", fzm::test::scratch_dir(QString::fromLatin1(QTest::currentTestFunction()) +
                                               QStringLiteral("_home"))
                            .toLocal8Bit());
    }

    // Checks the state after construction: the bench controller 26001 is selected, no run is
    // active, the token is zero, the stop button is hidden, and captures go under the documents
    // location in FZM-XQ/P307.
    void construction() {
        panel p;
        QCOMPARE(p.dock->objectName(), QStringLiteral("p307_control"));
        QCOMPARE(p.dock->windowTitle(), QStringLiteral("Управление P307"));
        QCOMPARE(p.dock->device_id(), QStringLiteral("26001"));
        QVERIFY(!p.dock->running());
        QCOMPARE(p.dock->run_token(), 0ULL);
        QVERIFY(p.child<QPushButton>("stop_button")->isHidden());
        QCOMPARE(p.dock->capture_directory(),
                 QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/FZM-XQ/P307");
        // The panel pins like every dock but stays free to go to any area.
        p.dock->pin(true);
        QCOMPARE(p.dock->allowedAreas(), Qt::AllDockWidgetAreas);
        QVERIFY(p.dock->pinned());
    }

    // The run token counts changes of the running state, not calls. The sequence true, true, false
    // gives 1, 1, 2. The same value is exposed as the Qt property "run_token".
    void running_state_and_token() {
        panel p;
        auto* stop = p.child<QPushButton>("stop_button");
        // While running, the stop button shows and every field the run depends on is disabled:
        // setpoint, spacer thickness and material, strike reset and the valve pulses.
        p.dock->set_running(true);
        QCOMPARE(p.dock->run_token(), 1ULL);
        // A repeated set_running(true) is not a change, so the token stays at 1.
        p.dock->set_running(true);
        QCOMPARE(p.dock->run_token(), 1ULL);
        QVERIFY(!stop->isHidden());
        QVERIFY(stop->isEnabled());
        QVERIFY(!p.child<QDoubleSpinBox>("setpoint")->isEnabled());
        QVERIFY(!p.child<QLineEdit>("thickness")->isEnabled());
        QVERIFY(!p.child<QLineEdit>("material")->isEnabled());
        QVERIFY(!p.child<QPushButton>("strike_reset")->isEnabled());
        QVERIFY(!p.child<QSpinBox>("valve_1_pulse")->isEnabled());
        QCOMPARE(p.dock->property("run_token").toULongLong(), 1ULL);

        // Leaving the run hides the stop button, enables the fields again and bumps the token to
        // 2.
        p.dock->set_running(false);
        QCOMPARE(p.dock->run_token(), 2ULL);
        QVERIFY(stop->isHidden());
        QVERIFY(p.child<QDoubleSpinBox>("setpoint")->isEnabled());
        QVERIFY(p.child<QPushButton>("strike_reset")->isEnabled());
    }

    // A stop click only emits stop_requested once. It writes nothing to the controller and leaves
    // running() true until someone else calls set_running(false).
    void stop_button_requests_stop() {
        panel p;
        QSignalSpy spy(p.dock, &impact::dock::stop_requested);
        p.dock->set_running(true);
        // The stop button is visible only while running, so set_running(true) has to come before
        // the click.
        p.child<QPushButton>("stop_button")->click();
        QCOMPARE(spy.count(), 1);
        // The panel itself sends nothing to the controller.
        QVERIFY(p.controller()->writes().isEmpty());
        // A stop request does not end the run by itself; the main window does.
        QVERIFY(p.dock->running());
    }

    // Round trip of the workspace section through save into a fresh element and load into a second
    // panel with an empty model.
    void save_and_load_round_trip() {
        panel p;
        // The leading and trailing spaces are there to show that save trims the material
        // ("резина"), while the thickness text "1,5" is kept verbatim, comma included.
        p.child<QLineEdit>("material")->setText("  резина ");
        p.child<QLineEdit>("thickness")->setText("1,5");
        p.child<QDoubleSpinBox>("setpoint")->setValue(2.25);
        for (int i = 1; i <= 4; ++i) {
            p.dock->findChild<QSpinBox*>(QStringLiteral("valve_%1_pulse").arg(i))->setValue(100 * i);
        }

        QDomDocument document;
        QDomElement element = fresh_element(document);
        // These foreign attributes are set in advance so the test can show that save leaves none
        // of them in the element.
        element.setAttribute("directory", "/old");
        element.setAttribute("selected_row_id", "4");
        // Expected attributes: the bound device id, next_number 1 and strike_count 0 because
        // nothing was stored or struck, the setpoint as "2.25", and one valve_N_pulse_ms per
        // valve, for example valve 3 at 300.
        p.dock->save(element);
        QCOMPARE(element.attribute("device_id"), QStringLiteral("26001"));
        QCOMPARE(element.attribute("device_bound"), QStringLiteral("1"));  // bound to the bench's P307
        QCOMPARE(element.attribute("next_number"), QStringLiteral("1"));
        QCOMPARE(element.attribute("strike_count"), QStringLiteral("0"));
        QCOMPARE(element.attribute("spacer_material"), QStringLiteral("резина"));
        QCOMPARE(element.attribute("pressure"), QStringLiteral("2.25"));
        QCOMPARE(element.attribute("spacer_mm"), QStringLiteral("1,5"));
        QCOMPARE(element.attribute("valve_3_pulse_ms"), QStringLiteral("300"));
        QVERIFY(!element.hasAttribute("directory"));
        QVERIFY(!element.hasAttribute("selected_row_id"));
        // With no captures the <captures> child still exists and holds the JSON text "[]".
        QCOMPARE(element.firstChildElement("captures").text(), QStringLiteral("[]"));

        // The loading panel has no devices at all, yet it still reports the saved id and
        // device_bound, because the binding comes from the attributes and not from the model.
        panel q(false);
        QVERIFY(q.dock->load(element));
        QCOMPARE(q.dock->device_id(), QStringLiteral("26001"));
        QVERIFY(q.dock->device_bound());
        QCOMPARE(q.dock->spacer_material(), QStringLiteral("резина"));
        QCOMPARE(q.child<QLineEdit>("thickness")->text(), QStringLiteral("1,5"));
        QCOMPARE(q.child<QDoubleSpinBox>("setpoint")->value(), 2.25);
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(q.dock->findChild<QSpinBox*>(QStringLiteral("valve_%1_pulse").arg(i))->value(), 100 * i);
        }
    }

    // A null element is accepted and resets every field to its default. Fields the test changed
    // first, such as material and valve 2's pulse, return to an empty text and 10.
    void load_falls_back_to_defaults() {
        panel p;
        p.child<QLineEdit>("material")->setText("резина");
        p.child<QSpinBox>("valve_2_pulse")->setValue(77);
        // load returns true here, unlike a present but malformed <captures> child, which the
        // refusal test shows being rejected.
        QVERIFY(p.dock->load(QDomElement()));
        QVERIFY(p.dock->captures().isEmpty());
        QCOMPARE(p.dock->next_capture_number(), 1);
        QCOMPARE(p.dock->strike_count(), 0ULL);
        QCOMPARE(p.dock->spacer_material(), QString());
        // 10 ms is the default pulse for every valve; the legacy block test relies on the same
        // value for valve 2.
        QCOMPARE(p.child<QSpinBox>("valve_2_pulse")->value(), 10);
        QCOMPARE(p.child<QLineEdit>("thickness")->text(), QString());
        // The setpoint default comes from the options' impact_defaults "pressure" when that is a
        // number, otherwise 0.1.
        const QJsonValue pressure = p.options->impact_defaults().value("pressure");
        QCOMPARE(p.child<QDoubleSpinBox>("setpoint")->value(),
                 pressure.isDouble() ? pressure.toDouble() : 0.1);
    }

    // Rows for how load derives the capture number, the strike count and the binding.
    void load_reads_attributes_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<qint64>("next_number");
        QTest::addColumn<quint64>("strikes");
        QTest::addColumn<QString>("device_id");
        QTest::addColumn<bool>("bound");
        // The next number is at least one past the highest stored capture: captures 4 and 9 with a
        // saved 0 give 10.
        QTest::newRow("next number follows captures")
            << R"(<p307 next_number="0"><captures>[{"number":4},{"number":9}]</captures></p307>)"
            << qint64(10) << quint64(0) << "26001" << false;
        // A saved next_number above the captures wins: 20 against capture 4 stays 20.
        QTest::newRow("saved next number above captures")
            << R"(<p307 next_number="20"><captures>[{"number":4}]</captures></p307>)" << qint64(20)
            << quint64(0) << "26001" << false;
        // A device_id with no device_bound attribute counts as bound. The full quint64 maximum is
        // read back without loss through its decimal text.
        QTest::newRow("device id alone means bound")
            << R"(<p307 device_id="26002" strike_count="18446744073709551615"/>)" << qint64(1)
            << quint64(std::numeric_limits<quint64>::max()) << "26002" << true;
        // An explicit device_bound="0" keeps the panel unbound, and a strike count that is not a
        // number reads as 0.
        QTest::newRow("explicitly unbound")
            << R"(<p307 device_id="26002" device_bound="0" strike_count="x"/>)" << qint64(1) << quint64(0)
            << "26002" << false;
    }

    // Every row loads into a panel with an empty model, so the binding can come only from the XML.
    void load_reads_attributes() {
        QFETCH(QString, xml);
        QFETCH(qint64, next_number);
        QFETCH(quint64, strikes);
        QFETCH(QString, device_id);
        QFETCH(bool, bound);
        panel p(false);
        QDomDocument document;
        QVERIFY(p.dock->load(parse_element(document, xml)));
        QCOMPARE(p.dock->next_capture_number(), next_number);
        QCOMPARE(p.dock->strike_count(), strikes);
        // The strike label shows the count as plain decimal text, even at the quint64 maximum.
        QCOMPARE(p.child<QLabel>("strike_label")->text(), QString::number(strikes));
        QCOMPARE(p.dock->device_id(), device_id);
        QCOMPARE(p.dock->device_bound(), bound);
    }

    // The legacy "manual" attribute holds a JSON object. Its spacer_material, pressure and
    // spacer_mm fill the matching fields, with the number 4 written into the thickness text as
    // "4", and its pulse_ms sets valve 1 only.
    void load_reads_the_legacy_manual_block() {
        panel p(false);
        QDomDocument document;
        // The explicit valve_3_pulse_ms="x" sits beside the manual block, so the test also covers
        // a per-valve attribute that does not parse.
        QVERIFY(p.dock->load(parse_element(
            document,
            R"(<p307 manual='{"spacer_material":"медь","pressure":3,"pulse_ms":25,"spacer_mm":4}' valve_3_pulse_ms="x"/>)")));
        QCOMPARE(p.dock->spacer_material(), QStringLiteral("медь"));
        QCOMPARE(p.child<QDoubleSpinBox>("setpoint")->value(), 3.0);
        QCOMPARE(p.child<QLineEdit>("thickness")->text(), QStringLiteral("4"));
        // pulse_ms from the legacy block lands on valve 1; valve 2, with no attribute of its own,
        // keeps the default 10.
        QCOMPARE(p.child<QSpinBox>("valve_1_pulse")->value(), 25);
        QCOMPARE(p.child<QSpinBox>("valve_2_pulse")->value(), 10);
        QCOMPARE(p.child<QSpinBox>("valve_3_pulse")->value(), 1);  // not a number: clamped up from 0
    }

    // Rows for the numeric attributes: each is parsed as a number, possibly in exponent form, then
    // rounded where the field is an integer and clamped to its range.
    void workspace_numbers_are_clamped_data() {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        // Pulses stay within 1..60000 ms; 1e9 is read as a number and clamped to the top.
        QTest::newRow("pulse written as 1e9") << "valve_1_pulse_ms"
                                              << "1e9" << 60000.0;
        // 60000.7 clamps to 60000 rather than rounding up past the range.
        QTest::newRow("pulse 60000.7") << "valve_2_pulse_ms"
                                       << "60000.7" << 60000.0;
        // A value past the 32-bit range clamps to 60000 instead of wrapping.
        QTest::newRow("pulse beyond the int range") << "valve_3_pulse_ms"
                                                    << "4294967296" << 60000.0;
        // Fractions round to the nearest millisecond: 12.6 becomes 13.
        QTest::newRow("pulse 12.6") << "valve_4_pulse_ms"
                                    << "12.6" << 13.0;
        QTest::newRow("pulse below the range") << "valve_1_pulse_ms"
                                               << "-5" << 1.0;
        QTest::newRow("pulse not a number") << "valve_1_pulse_ms"
                                            << "много" << 1.0;
        // An infinite text parses as infinity and clamps to the top of the range, not to the
        // bottom.
        QTest::newRow("pulse infinite") << "valve_1_pulse_ms"
                                        << "inf" << 60000.0;
        QTest::newRow("pressure 1e9") << "pressure"
                                      << "1e9" << 6.0;
        QTest::newRow("pressure below zero") << "pressure"
                                             << "-0.5" << 0.0;
        QTest::newRow("pressure not a number") << "pressure"
                                               << "x" << 0.0;
        // next_number accepts exponent form: 1e3 reads as 1000.
        QTest::newRow("next number 1e3") << "next_number"
                                         << "1e3" << 1000.0;
        // Huge values clamp to 9007199254740991 (2^53 − 1), so the count never exceeds that
        // ceiling.
        QTest::newRow("next number 2.5e20") << "next_number"
                                            << "2.5e20" << 9007199254740991.0;
        // The strike count also accepts exponent form, and a negative count reads as 0.
        QTest::newRow("strike count 1e3") << "strike_count"
                                          << "1e3" << 1000.0;
        QTest::newRow("strike count negative") << "strike_count"
                                               << "-4" << 0.0;
    }
    // Every number of the section is read as a number and kept within its range.
    void workspace_numbers_are_clamped() {
        // Each row sets one attribute on an otherwise empty element, then reads back whichever
        // widget or getter that attribute feeds.
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        QFETCH(double, expected);
        panel p(false);
        QDomDocument document;
        QDomElement element = fresh_element(document);
        element.setAttribute(attribute, text);
        QVERIFY(p.dock->load(element));
        double loaded = 0.0;
        if (attribute == QLatin1String("pressure")) {
            loaded = p.child<QDoubleSpinBox>("setpoint")->value();
        } else if (attribute == QLatin1String("next_number")) {
            loaded = double(p.dock->next_capture_number());
        } else if (attribute == QLatin1String("strike_count")) {
            loaded = double(p.dock->strike_count());
        } else {
            // Dropping "_ms" turns the attribute name into the spin box's object name, for example
            // valve_2_pulse_ms into valve_2_pulse.
            const QString field = attribute.chopped(3);  // valve_N_pulse
            loaded = p.dock->findChild<QSpinBox*>(field)->value();
        }
        QCOMPARE(loaded, expected);
    }

    // Rows pairing a setpoint with the text save must write for it.
    void pressure_is_written_in_its_shortest_form_data() {
        QTest::addColumn<double>("pressure");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.1") << 0.1 << "0.1";
        // 1.005 has no exact binary form, yet it is still written as "1.005", the shortest text
        // that reads back to the same double; 6.0 and 0.0 lose their fraction.
        QTest::newRow("1.005") << 1.005 << "1.005";
        QTest::newRow("6") << 6.0 << "6";
        QTest::newRow("0") << 0.0 << "0";
    }
    // The setpoint goes to the workspace as the shortest text that reads back to the same number.
    void pressure_is_written_in_its_shortest_form() {
        // Checks the written text, then checks that a second panel loading it shows exactly the
        // same spin box value.
        QFETCH(double, pressure);
        QFETCH(QString, text);
        panel p(false);
        // The value goes through the spin box, so any rounding to its decimals happens before
        // save.
        p.child<QDoubleSpinBox>("setpoint")->setValue(pressure);
        QDomDocument document;
        QDomElement element = fresh_element(document);
        p.dock->save(element);
        QCOMPARE(element.attribute("pressure"), text);
        panel q(false);
        QVERIFY(q.dock->load(element));
        QCOMPARE(q.child<QDoubleSpinBox>("setpoint")->value(), p.child<QDoubleSpinBox>("setpoint")->value());
    }

    // Rows of <captures> text that is not a JSON array: an object, truncated JSON and an empty
    // text.
    void load_refuses_captures_that_are_not_an_array_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("object") << R"({"number":1})";
        QTest::newRow("broken") << R"([{"number":1})";
        // An empty <captures> child is refused, whereas a whole null element loads as defaults.
        QTest::newRow("empty") << "";
    }

    // A first successful load sets known state. A second load whose captures are invalid must
    // return false and leave all of that state untouched, so validation has to finish before any
    // field is applied.
    void load_refuses_captures_that_are_not_an_array() {
        QFETCH(QString, text);
        panel p(false);
        // This state gives strike count 5, material сталь, and next number 3, one past capture 2.
        QDomDocument first;
        QVERIFY(p.dock->load(parse_element(
            first,
            R"(<p307 strike_count="5" spacer_material="сталь"><captures>[{"number":2}]</captures></p307>)")));
        QDomDocument document;
        QDomElement element = fresh_element(document);
        element.setAttribute("strike_count", "9");
        element.setAttribute("spacer_material", "резина");
        QDomElement captures = document.createElement("captures");
        captures.appendChild(document.createTextNode(text));
        element.appendChild(captures);
        // The refused element also carries a different strike count and material, so applying any
        // field before validation would show up below.
        QVERIFY(!p.dock->load(element));
        // Nothing changed.
        QCOMPARE(p.dock->captures().size(), 1);
        QCOMPARE(p.dock->strike_count(), 5ULL);
        QCOMPARE(p.dock->spacer_material(), QStringLiteral("сталь"));
        // Still 3: the element's missing next_number and its unreadable captures did not reset the
        // counter.
        QCOMPARE(p.dock->next_capture_number(), 3);
    }

    // Binding rules: an empty model binds nothing, a single P307 is bound on refresh, and once
    // bound the panel keeps that id even after the device goes away.
    void binds_to_the_only_controller() {
        panel p(false);
        // With no controller the refresh leaves the panel unbound.
        p.dock->refresh();
        QVERIFY(!p.dock->device_bound());
        // The pressure_offset of 0.0 lets the reading stay at atmospheric, which the label check
        // below expects.
        p.model.add_device(
            new fzm::sim::p307_controller("26002", "P307 B", QJsonObject{{"pressure_offset", 0.0}}));
        p.dock->refresh();
        QVERIFY(p.dock->device_bound());
        QCOMPARE(p.dock->device_id(), QStringLiteral("26002"));
        QCOMPARE(p.dock->controller(), static_cast<fzm::device*>(p.controller("26002")));
        // The reading uses three decimals, so a value near zero appears as five characters, like
        // "0.000" or "0.001", and within 0.002 of zero.
        const QString shown = p.child<QLabel>("pressure_label")->text();
        // The colour #238636 is the one the panel also uses for a reached target and an open
        // valve.
        QVERIFY2(shown.size() == 5 && std::fabs(shown.toDouble()) < 0.002, qPrintable(shown));  // atmospheric
        QCOMPARE(p.child<QLabel>("pressure_label")->styleSheet(), QStringLiteral("color:#238636;"));
        // Once bound, the panel keeps its choice when that controller goes.
        p.model.remove_node(p.controller("26002"));
        p.model.add_device(new fzm::sim::p307_controller("26003", "P307 C"));
        p.dock->refresh();
        // The panel keeps the id 26002 and reports no controller, because that device is gone.
        QCOMPARE(p.dock->device_id(), QStringLiteral("26002"));
        QVERIFY(!p.dock->controller());
    }

    // With two P307s the panel does not choose: it stays unbound, shows the no-link texts and
    // disables the command buttons.
    void binds_nothing_among_two_controllers() {
        panel p(false);
        p.model.add_device(new fzm::sim::p307_controller("26002", "P307 B"));
        p.model.add_device(new fzm::sim::p307_controller("26003", "P307 C"));
        p.dock->refresh();
        QVERIFY(!p.dock->device_bound());
        QVERIFY(!p.dock->controller());
        QCOMPARE(p.child<QLabel>("pressure_label")->text(), QStringLiteral("—"));
        QCOMPARE(p.child<QLabel>("regulation_label")->text(), QStringLiteral("\u25CF  Нет связи"));
        QVERIFY(!p.child<QPushButton>("reach_button")->isEnabled());
        QVERIFY(!p.child<QPushButton>("valve_1_open")->isEnabled());

        // The workspace's choice selects the second of the two.
        QDomDocument document;
        // A workspace id picks one of the two at once, with no refresh in between.
        QVERIFY(p.dock->load(parse_element(document, R"(<p307 device_id="26003"/>)")));
        QCOMPARE(p.dock->controller(), static_cast<fzm::device*>(p.controller("26003")));
    }

    // On the bench, whose only P307 is 26001, a loaded id 29999 counts as bound, so refresh does
    // not move to 26001 and the controller stays null.
    void an_unbound_panel_does_not_follow_a_missing_controller() {
        panel p;
        QDomDocument document;
        // A device_id with no device_bound attribute is treated as bound, as the
        // load_reads_attributes rows show.
        QVERIFY(p.dock->load(parse_element(document, R"(<p307 device_id="29999"/>)")));
        p.dock->refresh();
        QCOMPARE(p.dock->device_id(), QStringLiteral("29999"));
        QVERIFY(!p.dock->controller());
    }

    // With the bench's default limit of 6 atm, a target of exactly 6.0 is sent, and 6.0005 is
    // refused with no write and a status naming the limit to three decimals.
    void pressure_command_respects_the_limit() {
        panel p;
        p.dock->refresh();
        fzm::sim::p307_controller* c = p.controller();
        QVERIFY(p.dock->send_command("set_target_pressure", 6.0));
        QCOMPARE(c->writes_of("set_target_pressure").size(), 1);
        // The write count stays at 1, so a refusal never reaches the controller.
        QVERIFY(!p.dock->send_command("set_target_pressure", 6.0005));
        QCOMPARE(c->writes_of("set_target_pressure").size(), 1);
        // The refusal message formats the limit with three decimals, as "6.000".
        QCOMPARE(p.dock->status_text(), QStringLiteral("Превышен предел давления 6.000 атм из настроек."));
    }

    // Commands are refused while a run is active and in demonstration mode; neither case sends
    // anything.
    void commands_are_refused_during_a_run_and_in_demonstration() {
        panel p;
        p.dock->refresh();
        // A marker status, used to show that a refusal during a run does not overwrite the status
        // text.
        p.dock->show_status("x");
        p.dock->set_running(true);
        QVERIFY(!p.dock->send_command("drop_pressure", true));
        QCOMPARE(p.dock->status_text(), QStringLiteral("x"));
        p.dock->set_running(false);
        // After the run ends, demonstration mode on its own is enough to refuse.
        p.options->set_impact_demonstration(true);
        QVERIFY(!p.dock->send_command("drop_pressure", true));
        QVERIFY(p.controller()->writes().isEmpty());
    }

    // refuse makes the simulated controller reject that command. send_command then returns false
    // and shows the generic status asking the user to check link, readiness and the blocking
    // reason.
    void refused_command_is_reported() {
        panel p;
        p.dock->refresh();
        // Only drop_pressure is set to be rejected by the simulated controller.
        p.controller()->refuse("drop_pressure");
        QVERIFY(!p.dock->send_command("drop_pressure", true));
        QCOMPARE(p.dock->status_text(),
                 QStringLiteral("Команда отклонена. Проверьте связь, готовность и причину блокировки."));
    }

    // Valve 1's pulse becomes a single_punch carrying its duration. Other valves send
    // valve_control with index, operation and duration_ms, and a close also carries that valve's
    // pulse duration.
    void valve_buttons_send_their_commands() {
        panel p;
        p.dock->refresh();
        fzm::sim::p307_controller* c = p.controller();
        // Distinct pulse values per valve make each write traceable to its own spin box.
        p.child<QSpinBox>("valve_1_pulse")->setValue(40);
        p.child<QSpinBox>("valve_2_pulse")->setValue(25);
        p.child<QSpinBox>("valve_3_pulse")->setValue(250);
        // Each button waits until the controller has done the command before.
        for (const char* button : {"valve_1_pulse", "valve_3_pulse", "valve_2_close"}) {
            QVERIFY(p.child<QPushButton>(button)->isEnabled());
            p.child<QPushButton>(button)->click();
            run_bench(0.5);
            p.dock->refresh();
        }
        // Exactly one write per click; no extra status or acknowledgement commands appear.
        const auto& writes = c->writes();
        QCOMPARE(writes.size(), 3);
        // Valve 1's pulse is a punch, sent as a bare integer: 40 ms.
        QCOMPARE(writes[0].name, QStringLiteral("single_punch"));
        QCOMPARE(writes[0].value.toInt(), 40);
        // Valve 3's pulse goes out as a map with index 3, operation "pulse" and its own 250 ms.
        QCOMPARE(writes[1].name, QStringLiteral("valve_control"));
        const QVariantMap pulse = writes[1].value.toMap();
        QCOMPARE(pulse.value("index").toInt(), 3);
        QCOMPARE(pulse.value("operation").toString(), QStringLiteral("pulse"));
        QCOMPARE(pulse.value("duration_ms").toInt(), 250);
        // Valve 2's close carries index 2 and still sends that valve's 25 ms pulse setting.
        const QVariantMap close = writes[2].value.toMap();
        QCOMPARE(close.value("index").toInt(), 2);
        QCOMPARE(close.value("operation").toString(), QStringLiteral("close"));
        QCOMPARE(close.value("duration_ms").toInt(), 25);
        // The controller counts the punch itself; the panel follows its counter.
        QCOMPARE(p.dock->strike_count(), 1ULL);
    }

    // The reach button is enabled only for a setpoint above zero and within the options' pressure
    // limit; its tooltip states which rule blocks it.
    void setpoint_gates_the_pressure_button() {
        panel p;
        p.dock->refresh();
        auto* setpoint = p.child<QDoubleSpinBox>("setpoint");
        auto* reach = p.child<QPushButton>("reach_button");
        // A zero target is disabled, and the tooltip points the user to the pressure drop button
        // instead.
        setpoint->setValue(0.0);
        QVERIFY(!reach->isEnabled());
        QCOMPARE(reach->toolTip(), QStringLiteral("Для нулевой цели нажмите «Сброс давления»"));
        // Lowering the limit through the options takes effect on the next setpoint change, with
        // the limit shown to three decimals.
        p.options->apply_parameter("pressure_limit", 2.0);
        setpoint->setValue(2.5);
        QVERIFY(!reach->isEnabled());
        QCOMPARE(reach->toolTip(), QStringLiteral("Превышен предел давления 2.000 атм из настроек"));
        // 1.5 is within the 2.0 limit: the button is enabled and the tooltip is cleared.
        setpoint->setValue(1.5);
        QVERIFY(reach->isEnabled());
        QCOMPARE(reach->toolTip(), QString());
    }

    // Rows crossing two locales with both decimal marks; every combination must read as the same
    // number.
    void typed_decimal_mark_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("setpoint_text");
        QTest::addColumn<double>("setpoint");
        QTest::addColumn<QString>("hysteresis_text");
        QTest::addColumn<double>("hysteresis");
        // Russian uses a comma as its decimal mark and the C locale a point, so each locale gets
        // one row with its own mark and one with the other mark.
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        QTest::newRow("Russian, comma") << russian << "0,5" << 0.5 << "0,004" << 0.004;
        QTest::newRow("Russian, point") << russian << "0.5" << 0.5 << "0.004" << 0.004;
        QTest::newRow("C, point") << QLocale::c() << "1.25" << 1.25 << "0.007" << 0.007;
        QTest::newRow("C, comma") << QLocale::c() << "1,25" << 1.25 << "0,007" << 0.007;
    }

    // The setpoint and the hysteresis take either decimal mark whatever the machine's locale: the mark
    // of the other convention used to be dropped as a keystroke, so 0.5 atm typed became 5 atm.
    void typed_decimal_mark() {
        // The same rows drive two fields: the dock's setpoint and the hysteresis of a controller
        // settings dialog made on its own.
        QFETCH(QLocale, locale);
        QFETCH(QString, setpoint_text);
        QFETCH(double, setpoint);
        QFETCH(QString, hysteresis_text);
        QFETCH(double, hysteresis);
        panel p;
        auto* setpoint_field = p.child<QDoubleSpinBox>("setpoint");
        setpoint_field->setLocale(locale);
        // type_over replaces the field's text with the typed characters, so the spin box's own
        // input handling sees each keystroke.
        fzm::test::type_over(setpoint_field, setpoint_text);
        QCOMPARE(setpoint_field->value(), setpoint);

        const QJsonObject values{
            {"hysteresis", 0.005}, {"operation_ms", 20}, {"work_ms", 30}, {"protection_ms", 400}};
        // Seeded with the same shape the controller reports, a "values" object inside the settings
        // object.
        impact::controller_settings_dialog dialog(p.controller(), QJsonObject{{"values", values}}, nullptr);
        // The dialog lives on the stack, so deletion on close is turned off; a close must never
        // schedule deleting this object.
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        auto* hysteresis_field = dialog.findChild<QDoubleSpinBox*>("hysteresis");
        hysteresis_field->setLocale(locale);
        fzm::test::type_over(hysteresis_field, hysteresis_text);
        QCOMPARE(hysteresis_field->value(), hysteresis);
    }

    // Demonstration mode changes the title, status and pressure texts and disables the drop
    // button. Leaving it restores the plain title and an empty status.
    void demonstration_view() {
        panel p;
        p.options->set_impact_demonstration(true);
        QCOMPARE(p.dock->windowTitle(), QStringLiteral("Управление P307 [Эмуляция]"));
        QCOMPARE(p.dock->status_text(), QStringLiteral("Эмуляция REF/DUT: приборы не требуются."));
        QCOMPARE(p.child<QLabel>("pressure_label")->text(), QStringLiteral("Эмуляция"));
        QVERIFY(!p.child<QPushButton>("drop_button")->isEnabled());
        QVERIFY(p.dock->demonstration());
        // The recorded writes are cleared before the mode is switched off.
        p.controller()->clear_writes();
        p.options->set_impact_demonstration(false);
        // Once demonstration ends, the title loses its "[Эмуляция]" suffix and the status is
        // cleared.
        QCOMPARE(p.dock->windowTitle(), QStringLiteral("Управление P307"));
        QCOMPARE(p.dock->status_text(), QString());
    }

    // The journal label stays hidden until the first command. It then shows the command with its
    // request number, when it was sent, and what is being waited for, and it updates on each
    // refresh as the controller accepts and completes it.
    void journal_shows_the_last_command() {
        panel p;
        p.dock->refresh();
        auto* journal = p.child<QLabel>("journal_label");
        // Nothing has been sent yet, so the label is hidden.
        QVERIFY(journal->isHidden());
        QVERIFY(p.dock->send_command("set_target_pressure", 1.0));
        QVERIFY(!journal->isHidden());
        // First line: the command and "запрос №1"; the second line begins with the send time.
        QVERIFY(
            journal->text().startsWith(QStringLiteral("Задание давления 1.000 атм · запрос №1\nОтправка ")));
        QVERIFY(journal->text().endsWith(QStringLiteral("Ожидается подтверждение приёма")));
        QCOMPARE(journal->styleSheet(), QString());
        // 50 ms of bench time is enough for acceptance but not for completion, so the journal
        // waits for the result.
        run_bench(0.05);
        p.dock->refresh();
        QVERIFY(journal->text().contains(QStringLiteral("  ·  Принята ")));
        QVERIFY(journal->text().endsWith(QStringLiteral("Ожидается результат")));
        // After 5 s the pressure command has completed, and the label takes the success colour.
        run_bench(5.0);
        p.dock->refresh();
        QVERIFY(journal->text().contains(QStringLiteral("  ·  Выполнена ")));
        QCOMPARE(journal->styleSheet(), QStringLiteral("color:#238636;"));
        // A new command replaces the text and numbers its request 2; the tooltip then begins with
        // the previous command.
        QVERIFY(p.dock->send_command("drop_pressure", true));
        QVERIFY(journal->text().startsWith(QStringLiteral("Сброс давления · запрос №2\n")));
        // The first two tooltip lines are a heading and the previous command's first line, with
        // its own request number.
        QCOMPARE(journal->toolTip().section('\n', 0, 1),
                 QStringLiteral("Предыдущая команда\nЗадание давления 1.000 атм · запрос №1"));
    }

    // With no controller at all, every live value falls back to a no-data text in the grey
    // #777777, and command buttons are disabled.
    void empty_status_shows_no_data() {
        panel p(false);
        p.dock->refresh();
        // Grey is the panel's colour for no data, no link and inactive states.
        const QString grey = QStringLiteral("color:#777777;");
        QCOMPARE(p.child<QLabel>("pressure_label")->text(), QStringLiteral("—"));
        QCOMPARE(p.child<QLabel>("pressure_label")->styleSheet(), grey);
        QCOMPARE(p.child<QLabel>("regulation_label")->text(), QStringLiteral("\u25CF  Нет связи"));
        QCOMPARE(p.child<QLabel>("regulation_label")->styleSheet(), grey);
        for (int i = 1; i <= 4; ++i) {
            auto* state = p.dock->findChild<QLabel*>(QStringLiteral("valve_%1_state").arg(i));
            QCOMPARE(state->text(), QStringLiteral("\u25CF  Нет свежих данных"));
            QCOMPARE(state->styleSheet(), grey);
        }
        // The command buttons, the zero procedure and the settings button all need a linked
        // controller.
        for (const char* name : {"reach_button", "disable_button", "drop_button", "zero_begin",
                                 "valve_1_open", "valve_4_pulse", "settings_button"}) {
            QVERIFY2(!p.child<QPushButton>(name)->isEnabled(), name);
        }
        // Diagnostics has its own no-link text, separate from the regulation label.
        QCOMPARE(p.child<QLabel>("diagnostics_label")->text(), QStringLiteral("Нет связи с прибором"));
        QVERIFY(
            p.child<QPushButton>("valve_2_open")->toolTip().endsWith(QStringLiteral("\nНет связи с P307.")));
    }

    // Rows for the regulation label. Each row overrides a few status fields of the bench
    // controller and gives the expected text and colour: #777777 for inactive or unknown, #cf222e
    // for errors, #ad6800 for work in progress, #238636 for a settled state.
    void regulation_label_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        // A lost link shows "Нет связи" whatever the other fields say.
        QTest::newRow("no link") << QJsonObject{{"connected", false}} << "Нет связи"
                                 << "#777777";
        QTest::newRow("stale") << QJsonObject{{"fresh_status", false}} << "Нет свежих данных"
                               << "#777777";
        // The device_menu values and stop_state codes in these rows are the simulated controller's
        // codes; the dock maps each to the text in its row.
        QTest::newRow("zero menu") << QJsonObject{{"device_menu", 14}} << "Установка нуля датчика"
                                   << "#777777";
        QTest::newRow("local") << QJsonObject{{"stop_state", 4}} << "Локальное управление"
                               << "#777777";
        // The error menu code is the only device_menu value here shown in the error colour.
        QTest::newRow("error menu") << QJsonObject{{"device_menu", 9}} << "Ошибка — цель не подтверждена"
                                    << "#cf222e";
        // A last command left in phase "unconfirmed" is reported as an error, not as pending.
        QTest::newRow("unconfirmed") << QJsonObject{{"last_command",
                                                     QJsonObject{{"command", "SETPRESSURE1_2"},
                                                                 {"phase", "unconfirmed"}}}}
                                     << "Результат не подтверждён"
                                     << "#cf222e";
        QTest::newRow("waiting") << QJsonObject{{"action_pending", true}, {"action", "set_pressure"}}
                                 << "Ожидание приёма команды"
                                 << "#ad6800";
        // stop_state 1 shows a pressure drop in progress, in the pending colour.
        QTest::newRow("dropping") << QJsonObject{{"stop_state", 1}} << "Сброс давления…"
                                  << "#ad6800";
        // Active regulation toward a target of 0 also reads as a pressure drop, not as a build-up.
        QTest::newRow("regulating to zero")
            << QJsonObject{{"target_pressure", 0.0},
                           {"display_status", QJsonObject{{"fresh", true}, {"regulation_active", true}}}}
            << "Сброс давления…"
            << "#ad6800";
        QTest::newRow("regulating")
            << QJsonObject{{"target_pressure", 2.0},
                           {"display_status", QJsonObject{{"fresh", true}, {"regulation_active", true}}}}
            << "Набор давления…"
            << "#ad6800";
        // regulation_active at the top level counts even when display_status carries no values.
        QTest::newRow("regulating without display values") << QJsonObject{{"regulation_active", true},
                                                                          {"target_pressure", 2.0},
                                                                          {"display_status", QJsonObject{}}}
                                                           << "Набор давления…"
                                                           << "#ad6800";
        // A nonzero fault in fresh diagnostics reads as a regulator error.
        QTest::newRow("regulator fault")
            << QJsonObject{{"diagnostics", QJsonObject{{"fresh_pressure", true}, {"fault", 3}}}}
            << "Ошибка регулятора"
            << "#cf222e";
        QTest::newRow("zero confirmed")
            << QJsonObject{{"pressure_stable", true},
                           {"target_pressure", 0.0},
                           {"display_status",
                            QJsonObject{
                                {"fresh", true}, {"pressure_valid", true}, {"pressure_stable", true}}}}
            << "Ноль подтверждён"
            << "#238636";
        // A fresh, valid and stable pressure at a nonzero target reads as target reached; at
        // target 0 the same state reads as zero confirmed.
        QTest::newRow("target reached")
            << QJsonObject{{"target_pressure", 1.5},
                           {"display_status",
                            QJsonObject{
                                {"fresh", true}, {"pressure_valid", true}, {"pressure_stable", true}}}}
            << "Цель достигнута"
            << "#238636";
        QTest::newRow("stopped") << QJsonObject{{"stop_state", 2}} << "Управление остановлено"
                                 << "#777777";
        // No overrides: the bench controller's default state reads as off.
        QTest::newRow("off") << QJsonObject{} << "Выключено"
                             << "#777777";
    }

    // Applies the row's fields one by one, then checks text and style after a single refresh.
    void regulation_label() {
        QFETCH(QJsonObject, changes);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        panel p;
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
            // set_automation overrides one field of what the simulated controller reports; the
            // dock reads it on its next refresh.
            p.controller()->set_automation(it.key(), it.value());
        }
        p.dock->refresh();
        auto* label = p.child<QLabel>("regulation_label");
        // The label text is a U+25CF bullet, two spaces, then the state text.
        QCOMPARE(label->text(), QStringLiteral("\u25CF  ") + text);
        QCOMPARE(label->styleSheet(), "color:" + colour + ";");
    }

    // The sensor zero display covers an owned failed procedure with its offset and a cancel
    // button, then a procedure started on the device, then an unknown state.
    void sensor_zero_display() {
        panel p;
        fzm::sim::p307_controller* c = p.controller();
        // owned marks this panel's own procedure; the session_id 77.9 tests how a fractional id is
        // sent back on cancel.
        c->set_automation("sensor_zero", QJsonObject{{"supported", true},
                                                     {"fresh", true},
                                                     {"owned", true},
                                                     {"state", 4},
                                                     {"reference_set", true},
                                                     {"offset", 0.0123456},
                                                     {"session_id", 77.9},
                                                     {"can_cancel", true}});
        p.dock->refresh();
        auto* status = p.child<QLabel>("zero_status");
        // The offset 0.0123456 is shown with six decimals, 0.012346, and the procedure's error is
        // shown in the error colour.
        QCOMPARE(status->text(), QStringLiteral("Ошибка АЦП. Поправка: 0.012346 атм (до перезапуска)"));
        QCOMPARE(status->styleSheet(), QStringLiteral("color:#cf222e;"));
        // For an owned procedure that reports can_cancel, the cancel button is visible and
        // labelled "Назад".
        auto* cancel = p.child<QPushButton>("zero_cancel");
        QCOMPARE(cancel->text(), QStringLiteral("Назад"));
        QVERIFY(!cancel->isHidden());
        cancel->click();
        QCOMPARE(c->writes_of("sensor_zero_cancel").size(), 1);
        // The session id 77.9 goes back as an unsigned integer 77, with the fraction dropped.
        QCOMPARE(c->writes_of("sensor_zero_cancel").first().value.toUInt(), 77u);

        // A procedure started on the device itself: not ours, so no session id and no begin button.
        c->set_automation("sensor_zero",
                          QJsonObject{{"supported", true}, {"fresh", true}, {"state", 2}, {"session_id", 5}});
        // state 2 and a session_id but no "owned": begin and cancel are both hidden, and the text
        // is in the pending colour.
        p.dock->refresh();
        QCOMPARE(status->text(),
                 QStringLiteral("Процедура на приборе: Измерение нуля…. Ноль датчика не установлен"));
        QCOMPARE(status->styleSheet(), QStringLiteral("color:#ad6800;"));
        QVERIFY(p.child<QPushButton>("zero_begin")->isHidden());
        QVERIFY(p.child<QPushButton>("zero_cancel")->isHidden());

        // A state with no known text falls back to "Неизвестное состояние".
        c->set_automation("sensor_zero", QJsonObject{{"supported", true}, {"fresh", true}, {"state", 9}});
        p.dock->refresh();
        QCOMPARE(status->text(),
                 QStringLiteral("Процедура на приборе: Неизвестное состояние. Ноль датчика не установлен"));
    }

    // Diagnostics rows show phase and fault texts with their codes, and a fresh valid pressure
    // shown to three decimals. Stale diagnostics switch everything to dashes in #ad6800, with a
    // tooltip giving the reason.
    void diagnostics_rows() {
        panel p;
        fzm::sim::p307_controller* c = p.controller();
        c->set_automation("diagnostics", QJsonObject{{"supported", true},
                                                     {"fresh", true},
                                                     {"pressure_valid", true},
                                                     {"fresh_pressure", true},
                                                     {"display_pressure", 1.23456},
                                                     {"phase", 0},
                                                     {"fault", 0},
                                                     {"phase_text", "Ожидание"},
                                                     {"fault_text", "Нет"}});
        p.dock->refresh();
        QCOMPARE(p.child<QLabel>("stage_label")->text(), QStringLiteral("Ожидание (код 0)"));
        QCOMPARE(p.child<QLabel>("stage_label")->styleSheet(), QStringLiteral("color:#238636;"));
        QCOMPARE(p.child<QLabel>("fault_label")->text(), QStringLiteral("Нет (код 0)"));
        QCOMPARE(p.child<QLabel>("fault_label")->styleSheet(), QStringLiteral("color:#238636;"));
        QCOMPARE(p.child<QLabel>("diagnostics_label")->text(),
                 QStringLiteral("Измерение давления достоверно и актуально"));
        // The diagnostics reading 1.23456 is what the pressure label shows, rounded to three
        // decimals: 1.235.
        QCOMPARE(p.child<QLabel>("pressure_label")->text(), QStringLiteral("1.235"));

        // fresh false clears stage, fault and pressure together, though "supported" is still true.
        c->set_automation("diagnostics", QJsonObject{{"supported", true}, {"fresh", false}});
        p.dock->refresh();
        QCOMPARE(p.child<QLabel>("stage_label")->text(), QStringLiteral("—"));
        QCOMPARE(p.child<QLabel>("stage_label")->styleSheet(), QStringLiteral("color:#ad6800;"));
        QCOMPARE(p.child<QLabel>("fault_label")->styleSheet(), QStringLiteral("color:#ad6800;"));
        QCOMPARE(p.child<QLabel>("stage_label")->toolTip(), QStringLiteral("Нет свежего ответа диагностики"));
        QCOMPARE(p.child<QLabel>("pressure_label")->text(), QStringLiteral("—"));
    }

    // The valves array is read by position: true is open (#238636), false is closed (#cf222e), and
    // valves with no entry show no fresh data in grey.
    void valve_states() {
        panel p;
        // Only two entries, so valves 3 and 4 have no state.
        p.controller()->set_automation("valves", QJsonArray{true, false});
        p.dock->refresh();
        QCOMPARE(p.child<QLabel>("valve_1_state")->text(), QStringLiteral("\u25CF  Открыт"));
        QCOMPARE(p.child<QLabel>("valve_1_state")->styleSheet(), QStringLiteral("color:#238636;"));
        QCOMPARE(p.child<QLabel>("valve_2_state")->text(), QStringLiteral("\u25CF  Закрыт"));
        QCOMPARE(p.child<QLabel>("valve_2_state")->styleSheet(), QStringLiteral("color:#cf222e;"));
        QCOMPARE(p.child<QLabel>("valve_3_state")->text(), QStringLiteral("\u25CF  Нет свежих данных"));
        QCOMPARE(p.child<QLabel>("valve_4_state")->styleSheet(), QStringLiteral("color:#777777;"));
        QVERIFY(p.child<QPushButton>("valve_1_pulse")->isEnabled());
        // can_punch false disables only valve 1's pulse button; its open button stays enabled, and
        // the pulse tooltip gains an unavailability line.
        p.controller()->set_automation("can_punch", false);
        p.dock->refresh();
        QVERIFY(!p.child<QPushButton>("valve_1_pulse")->isEnabled());
        QVERIFY(p.child<QPushButton>("valve_1_open")->isEnabled());
        QCOMPARE(p.child<QPushButton>("valve_1_pulse")->toolTip(),
                 QStringLiteral("Выполнить импульс заданной длительности.\nКоманда сейчас недоступна."));
    }

    // The status follows the controller's result text only while an action is pending, then it
    // freezes. After the run's stop button the same rule applies to the stop action.
    void command_feedback_follows_the_controller_result() {
        panel p;
        fzm::sim::p307_controller* c = p.controller();
        // The result text is set before the command, so it is shown as soon as send_command
        // returns.
        c->set_automation("result", "Давление сброшено");
        QVERIFY(p.dock->send_command("drop_pressure", true));
        QCOMPARE(p.dock->status_text(), QStringLiteral("Давление сброшено"));
        // Once no action is pending, the panel stops following the result text.
        run_bench(1.0);
        // After a second of bench time the drop has finished; this refresh sees no pending action,
        // so later result texts are ignored.
        p.dock->refresh();
        c->set_automation("result", "Другое");
        p.dock->refresh();
        QCOMPARE(p.dock->status_text(), QStringLiteral("Давление сброшено"));

        // After the stop button of a run, the status follows the result while an action is pending.
        p.dock->set_running(true);
        // The stop request is sent while the simulated controller reports an action pending, so
        // the status follows its result again.
        p.child<QPushButton>("stop_button")->click();
        c->set_automation("action_pending", true);
        c->set_automation("result", "Остановка");
        // Ending the run updates the status straight away, without a refresh.
        p.dock->set_running(false);
        QCOMPARE(p.dock->status_text(), QStringLiteral("Остановка"));
        c->set_automation("action_pending", false);
        c->set_automation("result", "Остановлено");
        // The refresh after the action clears still takes the final result, "Остановлено"; the one
        // after that does not.
        p.dock->refresh();
        QCOMPARE(p.dock->status_text(), QStringLiteral("Остановлено"));
        c->set_automation("result", "Позже");
        p.dock->refresh();
        QCOMPARE(p.dock->status_text(), QStringLiteral("Остановлено"));
    }

    // In demonstration the stop button still works during a run, with its own tooltip, while the
    // valve controls are disabled and marked unused.
    void demonstration_during_a_run() {
        panel p;
        p.options->set_impact_demonstration(true);
        p.dock->set_running(true);
        auto* stop = p.child<QPushButton>("stop_button");
        QVERIFY(stop->isEnabled());
        QCOMPARE(stop->toolTip(), QStringLiteral("Остановить демонстрационный сценарий"));
        QCOMPARE(p.child<QLabel>("valve_note")->text(),
                 QStringLiteral("Эмуляция REF/DUT: команды оборудованию не отправляются."));
        QVERIFY(!p.child<QPushButton>("valve_1_open")->isEnabled());
        QCOMPARE(p.child<QLabel>("valve_1_state")->text(), QStringLiteral("Не используется"));
    }

    // A strike reset takes the controller's current open count as a baseline, so the panel's count
    // is the difference: 6 − 4 = 2.
    void strike_reset_counts_what_was_confirmed() {
        panel p;
        p.dock->refresh();
        // The counter arrives as a decimal string.
        p.controller()->set_automation("strike_open_count", "4");
        p.child<QPushButton>("strike_reset")->click();
        QCOMPARE(p.dock->strike_count(), 0ULL);
        QCOMPARE(p.child<QLabel>("strike_label")->text(), QStringLiteral("0"));
        // Two more openings after the reset make a count of 2.
        p.controller()->set_automation("strike_open_count", "6");
        p.dock->refresh();
        QCOMPARE(p.dock->strike_count(), 2ULL);
    }

    // When the controller has no strike event counter, the panel counts manual openings of valve 1
    // itself, once the controller has accepted the open; closing adds nothing.
    void manual_opening_of_the_strike_valve() {
        panel p;
        fzm::sim::p307_controller* c = p.controller();
        // Turns off the controller's own counter, so the panel has to count.
        c->set_automation("strike_event_counter_supported", false);
        p.dock->refresh();
        p.child<QPushButton>("valve_1_open")->click();
        p.dock->refresh();
        QCOMPARE(p.dock->strike_count(), 0ULL);  // taken, not yet done
        // The valve opens once the controller accepted the command; the next refresh counts it.
        run_bench(0.2);
        // 0.2 s of bench time lets the open go through, and this refresh counts it.
        p.dock->refresh();
        QCOMPARE(p.dock->strike_count(), 1ULL);
        // The close goes through the same wait, and the count stays 1.
        p.child<QPushButton>("valve_1_close")->click();
        run_bench(0.2);
        p.dock->refresh();
        QCOMPARE(p.dock->strike_count(), 1ULL);
    }

    // Settings flow: a summary line, one dialog per panel, save enabled only by a change, a write
    // carrying the old and new values, and the dialog blocked during a run.
    void controller_settings_through_the_panel() {
        panel p;
        fzm::sim::p307_controller* c = p.controller();
        const QJsonObject values{
            {"hysteresis", 0.005}, {"operation_ms", 20}, {"work_ms", 30}, {"protection_ms", 400}};
        // session identifies the settings snapshot, and can_write allows saving.
        c->set_automation("controller_settings",
                          QJsonObject{{"session", "s1"}, {"values", values}, {"can_write", true}});
        p.dock->refresh();
        // Values are joined with U+00A0 before each unit, and the hysteresis is shown with six
        // decimals.
        QCOMPARE(
            p.child<QLabel>("settings_summary")->text(),
            QStringLiteral("Гистерезис: 0.005000\u00A0атм · Срабатывание: 20\u00A0мс · Мин. время работы: "
                           "30\u00A0мс · Защита: 400\u00A0мс"));
        auto* button = p.child<QPushButton>("settings_button");
        QVERIFY(button->isEnabled());
        button->click();
        // The dock keeps a pointer to the dialog it opened. QPointer turns null if that dialog is
        // deleted.
        QPointer<impact::controller_settings_dialog> dialog = p.dock->settings_dialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Настройки контроллера P307 [26001]"));
        // A second click reuses the open dialog: the same pointer, and a single dialog among the
        // dock's children.
        button->click();
        QCOMPARE(p.dock->settings_dialog(), dialog.data());
        QCOMPARE(p.dock->findChildren<impact::controller_settings_dialog*>().size(), 1);

        // Save stays disabled until a value differs from the baseline.
        QVERIFY(!dialog->save_button()->isEnabled());
        dialog->findChild<QSpinBox*>("work_ms")->setValue(31);
        QVERIFY(dialog->save_button()->isEnabled());
        // The controller's own values are not those the dialog started from: the request is refused.
        dialog->save_button()->click();
        QCOMPARE(c->writes_of("save_controller_settings").size(), 1);
        // The write holds the session, the edited values and the original values the dialog
        // started from, for example work_ms 31 against 30.
        const QVariantMap sent = c->writes_of("save_controller_settings").first().value.toMap();
        QCOMPARE(sent.value("session").toString(), QStringLiteral("s1"));
        QCOMPARE(sent.value("values").toMap().value("work_ms").toInt(), 31);
        QCOMPARE(sent.value("original").toMap().value("work_ms").toInt(), 30);
        QCOMPARE(dialog->findChild<QLabel*>("status")->text(),
                 QStringLiteral("Запрос записи отклонён. Сохранение не подтверждено."));
        // After the refusal the dialog no longer waits for a write.
        QVERIFY(!dialog->awaiting_write());

        // During a run the open dialog is blocked.
        p.dock->set_running(true);
        // A run blocks the dialog's save with the "Выполняется опыт" note, and the end of the run
        // re-enables it.
        QCOMPARE(dialog->findChild<QLabel*>("block")->text(), QStringLiteral("Выполняется опыт"));
        QVERIFY(!dialog->save_button()->isEnabled());
        p.dock->set_running(false);
        QVERIFY(dialog->save_button()->isEnabled());
    }

    void controller_settings_dialog_write_cycle() {
        panel p;
        fzm::sim::p307_controller* c = p.controller();
        // The hysteresis 0.0050004 differs from 0.005 only below a millionth.
        const QJsonObject values{
            {"hysteresis", 0.0050004}, {"operation_ms", 20}, {"work_ms", 30}, {"protection_ms", 400}};
        QJsonObject settings{{"session", "s1"}, {"values", values}, {"can_write", true}};
        impact::controller_settings_dialog dialog(c, settings, nullptr);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.refresh(c, settings, QString());
        dialog.show();
        auto* hysteresis = dialog.findChild<QDoubleSpinBox*>("hysteresis");
        hysteresis->setValue(0.005);
        // This is why 0.0050004 and 0.005 count as unchanged.
        QVERIFY(!dialog.save_button()->isEnabled());  // the same in whole millionths
        hysteresis->setValue(0.006);
        QVERIFY(dialog.save_button()->isEnabled());

        // Marks a write as requested; the dialog then waits and keeps the given status until the
        // controller reports.
        dialog.set_write_requested(true, QStringLiteral("Ожидается подтверждение записи от контроллера…"));
        settings["saving"] = true;
        settings["result"] = "Запись…";
        dialog.refresh(c, settings, QString());
        QCOMPARE(dialog.findChild<QLabel*>("status")->text(), QStringLiteral("Запись…"));
        // While a write is awaited, reject does not close the dialog.
        dialog.reject();
        QVERIFY(dialog.isVisible());

        // The controller now reports the new hysteresis with saving cleared.
        QJsonObject written = values;
        written["hysteresis"] = 0.006;
        settings["saving"] = false;
        settings["result"] = "Записано";
        settings["values"] = written;
        // A finished write shows "Последняя запись: " followed by the controller's result.
        dialog.refresh(c, settings, QString());
        QCOMPARE(dialog.findChild<QLabel*>("status")->text(), QStringLiteral("Последняя запись: Записано"));
        QVERIFY(!dialog.awaiting_write());
        QVERIFY(hysteresis->isEnabled());
        QVERIFY(!dialog.save_button()->isEnabled());  // the new values are the baseline now

        // The values change behind the dialog: it refuses to write.
        written["work_ms"] = 99;
        // A change the dialog did not make invalidates its baseline: it is blocked, asks to be
        // reopened, and its inputs are disabled.
        settings["values"] = written;
        dialog.refresh(c, settings, QString());
        QCOMPARE(dialog.findChild<QLabel*>("block")->text(),
                 QStringLiteral("Подключение или настройки изменились. Откройте настройки снова."));
        QVERIFY(!hysteresis->isEnabled());
        // No write is pending now, so reject hides the dialog.
        dialog.reject();
        QVERIFY(!dialog.isVisible());
    }

    // A controller that raises "saving" only after it took the request still shows the outcome of the
    // previous write at first: the dialog waits for the answer to its own write.
    void settings_write_waits_for_its_own_result() {
        // Drives writes through the dock's own dialog on the bench controller, whose replies
        // arrive only as bench time advances.
        panel p;
        p.dock->refresh();
        auto* button = p.child<QPushButton>("settings_button");
        QVERIFY(button->isEnabled());
        button->click();
        QPointer<impact::controller_settings_dialog> dialog = p.dock->settings_dialog();
        QVERIFY(dialog);
        auto* status = dialog->findChild<QLabel*>("status");
        // The Close button of the dialog's button box is disabled while a write is awaited.
        auto* close = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
        // Sets one field, saves, and checks that the dialog now waits, with the waiting text and
        // Close disabled.
        const auto write = [&](const char* field, double value) {
            if (QString::fromLatin1(field) == QLatin1String("hysteresis")) {
                dialog->findChild<QDoubleSpinBox*>(field)->setValue(value);
            } else {
                dialog->findChild<QSpinBox*>(field)->setValue(int(value));
            }
            QVERIFY(dialog->save_button()->isEnabled());
            dialog->save_button()->click();
            QVERIFY(dialog->awaiting_write());
            QCOMPARE(status->text(), QStringLiteral("Ожидается подтверждение записи от контроллера…"));
            QVERIFY(!close->isEnabled());
        };

        // 50 ms is not enough for the write to complete, but after another second the dialog has
        // the result.
        write("work_ms", 41);
        run_bench(0.05);
        p.dock->refresh();
        QVERIFY(dialog->awaiting_write());
        run_bench(1.0);
        p.dock->refresh();
        QVERIFY(!dialog->awaiting_write());
        // The result lists the written values, with the hysteresis to six decimals and the work
        // time in ms.
        const QString first = status->text();
        QVERIFY2(first.startsWith(QStringLiteral("Последняя запись: Записано: гистерезис 0.002000 атм")) &&
                     first.contains(QStringLiteral("мин. время работы 41 мс")),
                 qPrintable(first));

        // The second write: right after the request the controller still reports the first outcome.
        write("hysteresis", 0.003);
        // Right after the second request the controller still reports the first result. The dialog
        // keeps waiting and keeps its waiting text instead of showing that older outcome.
        p.dock->refresh();
        QVERIFY(dialog->awaiting_write());
        QCOMPARE(status->text(), QStringLiteral("Ожидается подтверждение записи от контроллера…"));
        run_bench(1.0);
        p.dock->refresh();
        QVERIFY(!dialog->awaiting_write());
        QVERIFY2(
            status->text().startsWith(QStringLiteral("Последняя запись: Записано: гистерезис 0.003000 атм")),
            qPrintable(status->text()));
        QVERIFY(close->isEnabled());
        // The summary's first part, up to its first non-breaking space, already shows the new
        // hysteresis.
        QCOMPARE(p.child<QLabel>("settings_summary")->text().section(QChar(0x00A0), 0, 0),
                 QStringLiteral("Гистерезис: 0.003000"));
    }

    // A hysteresis outside the writable range is shown unchanged, but save stays disabled and a
    // block note states the range. A controller that disappears blocks the dialog as well.
    void controller_settings_dialog_shows_an_unwritable_hysteresis() {
        panel p;
        fzm::sim::p307_controller* c = p.controller();
        const QJsonObject settings{
            {"session", "s1"},
            {"values",
             QJsonObject{{"hysteresis", 0.02}, {"operation_ms", 20}, {"work_ms", 30}, {"protection_ms", 0}}},
            {"can_write", true}};
        impact::controller_settings_dialog dialog(c, settings, nullptr);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.refresh(c, settings, QString());
        auto* hysteresis = dialog.findChild<QDoubleSpinBox*>("hysteresis");
        // 0.02 is shown as is, not clamped to the 0.01 ceiling.
        QCOMPARE(hysteresis->value(), 0.02);
        QCOMPARE(hysteresis->text(), QStringLiteral("0.020000 атм"));
        QVERIFY(!dialog.save_button()->isEnabled());
        QCOMPARE(dialog.findChild<QLabel*>("block")->text(),
                 QStringLiteral("Допустимый гистерезис от 0,000001 до 0,010000 атм"));
        // 0.01 is within range, so the block lifts and the change enables save.
        hysteresis->setValue(0.01);
        QVERIFY(dialog.save_button()->isEnabled());

        // The controller goes away while the dialog is open.
        p.model.remove_node(c);
        // A refresh with no controller and no settings blocks the dialog and disables its inputs.
        dialog.refresh(nullptr, QJsonObject(), QString());
        QCOMPARE(dialog.findChild<QLabel*>("block")->text(),
                 QStringLiteral("Подключение или настройки изменились. Откройте настройки снова."));
        QVERIFY(!hysteresis->isEnabled());
    }

    // Defaults come from the options: a default pressure of 7 is clamped to the 6 atm limit, and
    // the spacer default 2.5 becomes the text "2.5".
    void defaults_come_from_the_options() {
        fzm::data_model model;
        settings::view::xq options(&model, nullptr);
        // Both defaults are applied before the dock exists, so its constructor reads them.
        options.apply_parameter("impact_default_pressure", 7);
        options.apply_parameter("impact_default_spacer_mm", 2.5);
        impact::dock dock(&model, &options, nullptr);
        QCOMPARE(dock.findChild<QDoubleSpinBox*>("setpoint")->value(), 6.0);
        QCOMPARE(dock.findChild<QLineEdit*>("thickness")->text(), QStringLiteral("2.5"));
    }

    // The layout depends on width measured in digit widths: at 140 digits the groups sit in a row
    // with stretches 4, 5 and 2; at 60 they stack and the stretches go back to 0.
    void wide_panel_puts_the_groups_side_by_side() {
        panel p;
        auto* area = p.child<QScrollArea>("panel_scroll_area");
        // The scroll area's content layout holds the box layout of groups as its first item.
        auto* row = qobject_cast<QBoxLayout*>(area->widget()->layout()->itemAt(0)->layout());
        QVERIFY(row);
        // Widths are given in the width of '0' in the area's font, so the test does not depend on
        // font size.
        const int digit = QFontMetrics(area->font()).horizontalAdvance(QLatin1Char('0'));
        p.dock->resize(140 * digit, 600);
        p.dock->show();
        // QTRY waits until the resize has been processed and the layout has turned.
        QTRY_COMPARE(row->direction(), QBoxLayout::LeftToRight);
        QCOMPARE(row->stretch(0), 4);
        QCOMPARE(row->stretch(1), 5);
        QCOMPARE(row->stretch(2), 2);
        p.dock->resize(60 * digit, 600);
        QTRY_COMPARE(row->direction(), QBoxLayout::TopToBottom);
        QCOMPARE(row->stretch(1), 0);
    }

    // A wheel turn over a spin box scrolls the panel and leaves the value alone until the box is
    // clicked. A click elsewhere, or the box being disabled, returns the wheel to scrolling.
    void wheel_turns_scroll_the_panel_until_a_spin_box_is_clicked() {
        panel p;
        p.dock->resize(500, 250);
        p.dock->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.dock));
        p.dock->activateWindow();
        QApplication::setActiveWindow(p.dock);
        auto* area = p.child<QScrollArea>("panel_scroll_area");
        auto* pulse = p.child<QSpinBox>("valve_1_pulse");
        auto* setpoint = p.child<QDoubleSpinBox>("setpoint");
        QScrollBar* bar = area->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // Sends one wheel event at the widget's centre. Each step is 120 units of angle delta; a
        // positive step scrolls down and a negative one up.
        const auto turn = [](QWidget* target, int steps) {
            const QPoint local = target->rect().center();
            QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120 * steps),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &wheel);
        };

        // The pulse box is brought into view but not clicked.
        area->ensureWidgetVisible(pulse);
        const int before = bar->value();
        turn(pulse, 1);
        QCOMPARE(pulse->value(), 10);
        // Either the view scrolled, or it was already at the bottom and could not.
        QVERIFY(bar->value() != before || bar->value() == bar->maximum());

        // A click plus focus arms the setpoint box, and the wheel now changes its value.
        area->ensureWidgetVisible(setpoint);
        QTest::mouseClick(setpoint, Qt::LeftButton);
        setpoint->setFocus();
        QTRY_VERIFY(setpoint->hasFocus());
        const double value = setpoint->value();
        turn(setpoint, -1);
        QVERIFY(setpoint->value() != value);

        // A left click elsewhere disarms it again.
        QTest::mouseClick(p.child<QLineEdit>("material"), Qt::LeftButton);
        // Clicking the material field disarmed the setpoint, so the wheel leaves the value as it
        // is.
        const double kept = setpoint->value();
        turn(setpoint, -1);
        QCOMPARE(setpoint->value(), kept);

        // An armed spin box that gets disabled lets the panel scroll again.
        QTest::mouseClick(setpoint, Qt::LeftButton);
        // Re-armed, then disabled by starting a run; the wheel must not change the disabled box.
        setpoint->setFocus();
        p.dock->set_running(true);
        turn(setpoint, -1);
        QCOMPARE(setpoint->value(), kept);
    }

    // With no controller, the valve note appears only after the state has stayed the same for a
    // while, within 5 s, in #ad6800.
    void valve_note_settles_before_it_shows() {
        panel p(false);
        auto* note = p.child<QLabel>("valve_note");
        // The refresh timer keeps running; the note appears once it has been steady.
        QTRY_COMPARE_WITH_TIMEOUT(note->text(), QStringLiteral("Управление клапанами: Нет связи с P307."),
                                  5000);
        QVERIFY(!note->isHidden());
        QCOMPARE(note->styleSheet(), QStringLiteral("color:#ad6800;"));
    }

    // A reading that stops being fresh is held briefly with its colour, then replaced by a dash in
    // grey within 5 s. A lost link drops it at once.
    void last_fresh_pressure_is_held_briefly() {
        panel p;
        fzm::sim::p307_controller* c = p.controller();
        // display_status and diagnostics are emptied, so the pressure shown can come only from the
        // "pressure" field.
        c->set_automation("display_status", QJsonObject());
        c->set_automation("diagnostics", QJsonObject());
        c->set_automation("pressure", 1.5);
        p.dock->refresh();
        auto* pressure = p.child<QLabel>("pressure_label");
        QCOMPARE(pressure->text(), QStringLiteral("1.500"));
        // Right after freshness is lost the label keeps 1.500 in the success colour.
        c->set_automation("fresh_pressure", false);
        p.dock->refresh();
        QCOMPARE(pressure->text(), QStringLiteral("1.500"));
        QCOMPARE(pressure->styleSheet(), QStringLiteral("color:#238636;"));
        // The hold ends on its own through the panel's timer, without further refreshes.
        QTRY_COMPARE_WITH_TIMEOUT(pressure->text(), QStringLiteral("—"), 5000);
        QCOMPARE(pressure->styleSheet(), QStringLiteral("color:#777777;"));

        // A lost link drops the held value at once.
        c->set_automation("fresh_pressure", true);
        // A fresh reading first, then stale and disconnected in the same refresh: the dash appears
        // at once.
        p.dock->refresh();
        c->set_automation("fresh_pressure", false);
        c->set_automation("connected", false);
        p.dock->refresh();
        QCOMPARE(pressure->text(), QStringLiteral("—"));
    }

    // pause_remaining takes a start time in milliseconds and a pause in seconds, and returns whole
    // milliseconds left. A start that is not positive, or NaN, gives the full pause; a negative,
    // NaN or very long pause gives 0.
    void pause_remaining() {
        panel p;
        // A start of 0, NaN or a negative value is treated as "no start", so the whole 2000 ms
        // remain.
        QCOMPARE(p.dock->pause_remaining(0.0, 2.0), 2000);
        QCOMPARE(p.dock->pause_remaining(qQNaN(), 2.0), 2000);
        QCOMPARE(p.dock->pause_remaining(-5.0, 2.0), 2000);
        // A pause of 3,000,000 s is refused like a negative one and gives 0.
        QCOMPARE(p.dock->pause_remaining(1.0, -1.0), 0);
        QCOMPARE(p.dock->pause_remaining(1.0, qQNaN()), 0);
        QCOMPARE(p.dock->pause_remaining(1.0, 3000000.0), 0);
        // The bench's clock: the one the measurement stamps the end of a recording with.
        const double now = p.dock->monotonic_time();
        // monotonic_time is the simulation clock in milliseconds: nanoseconds divided by 1e6.
        QCOMPARE(now, fzm::sim::clock::now_ns() / 1e6);
        QCOMPARE(p.dock->pause_remaining(now, 2.0), 2000);
        // 1.5 s later, 500 ms of a 2 s pause remain; after another 1.5 s nothing remains, not a
        // negative value.
        fzm::sim::clock::advance(1.5);
        QCOMPARE(p.dock->monotonic_time(), now + 1500.0);
        QCOMPARE(p.dock->pause_remaining(now, 2.0), 500);
        fzm::sim::clock::advance(1.5);
        QCOMPARE(p.dock->pause_remaining(now, 2.0), 0);
    }

    // prepare_spacer needs an active run and a finite thickness that is not negative. It returns 1
    // when accepted and −1 when refused, with the refusal shown in the status.
    void prepare_spacer() {
        panel p;
        // Not running: refused with a thickness message even though 1.0 is valid.
        QCOMPARE(p.dock->prepare_spacer(1.0), -1);
        QCOMPARE(
            p.dock->status_text(),
            QStringLiteral("Толщина прокладки должна быть явно заданным неотрицательным конечным числом"));
        // Running, 0 is accepted, while −0.1 and infinity are refused.
        p.dock->set_running(true);
        QCOMPARE(p.dock->prepare_spacer(0.0), 1);
        QCOMPARE(p.dock->prepare_spacer(-0.1), -1);
        QCOMPARE(p.dock->prepare_spacer(qInf()), -1);
    }

    // A stored demonstration shot gets its proposed number, a file named P307_DEMO_<n>_ in the
    // capture folder, and a JSON body that copies the record's fields to the top level and adds
    // format, units and source.
    void store_capture_writes_the_record() {
        panel p(false);
        p.options->set_impact_demonstration(true);
        p.dock->set_running(true);
        QJsonObject capture = demo_capture();
        // The proposed number 7 is free and above next number 1, so it is kept, and the next
        // number becomes 8.
        capture["number"] = 7;
        const QJsonObject stored = p.dock->store_capture(capture);
        QCOMPARE(stored.value("number").toInt(), 7);
        QCOMPARE(p.dock->next_capture_number(), 8);
        const QString path = stored.value("file").toString();
        // Demonstration shots carry DEMO in the name; hardware shots do not.
        QVERIFY(QFileInfo(path).fileName().startsWith("P307_DEMO_7_"));
        QCOMPARE(QFileInfo(path).absolutePath(), p.dock->capture_directory());
        const QJsonObject file = read_json(path);
        // The file states its format and its own path, and its timestamp equals the one returned,
        // in UTC with a trailing Z.
        QCOMPARE(file.value("format").toString(), QStringLiteral("fzm-xq-impact/2"));
        QCOMPARE(file.value("file").toString(), path);
        QCOMPARE(file.value("timestamp").toString(), stored.value("timestamp").toString());
        QVERIFY(file.value("timestamp").toString().endsWith('Z'));
        QCOMPARE(file.value("spacer_mm").toDouble(), 2.5);
        QCOMPARE(file.value("spacer_material").toString(), QStringLiteral("сталь"));
        // The capture's spacer_confirmation is replaced by spacer_confirmation_required false.
        QVERIFY(!file.contains("spacer_confirmation"));
        QCOMPARE(file.value("spacer_confirmation_required"), QJsonValue(false));
        // data_source follows the emulation flag: "demonstration" here, "adc" for a hardware shot.
        QCOMPARE(file.value("data_source").toString(), QStringLiteral("demonstration"));
        QCOMPARE(file.value("nexus_ref").toDouble(), 1.0);
        QVERIFY(!file.contains("nexus_dut"));
        QCOMPARE(file.value("reference_pc_per_g").toDouble(), 10.0);
        QCOMPARE(file.value("nexus_dut_unit").toString(), QStringLiteral("мВ/пКл"));
        QCOMPARE(file.value("reference_sensitivity_unit").toString(), QStringLiteral("пКл/g"));
        QCOMPARE(file.value("nexus_applied_to_samples"), QJsonValue(false));
        QCOMPARE(file.value("series_id").toInt(), 3);
        QCOMPARE(p.dock->captures().size(), 1);
        // The workspace's capture list holds exactly what was written to the file.
        QCOMPARE(p.dock->captures().first().toObject(), file);

        // A smaller proposal does not reuse a number.
        capture["number"] = 2;
        // A proposal below the next number is ignored, and the shot takes 8.
        QCOMPARE(p.dock->store_capture(capture).value("number").toInt(), 8);
        // Fractions, zero, negatives, 9007199254740991 and a numeric string are all ignored; each
        // shot takes the current next number.
        for (const QJsonValue proposal : {QJsonValue(2.5), QJsonValue(0), QJsonValue(-1),
                                          QJsonValue(9007199254740991.0), QJsonValue("12")}) {
            capture["number"] = proposal;
            const qint64 expected = p.dock->next_capture_number();
            QCOMPARE(qint64(p.dock->store_capture(capture).value("number").toDouble()), expected);
        }
    }

    // Rows for captures store_capture must refuse, each with the status it must show. A key of the
    // form "record.X" edits the nested record.
    void store_capture_refusals_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("message");
        // Missing spacer or no active run share one message; a source that does not match the
        // run's mode has another; a broken recording a third.
        const QString spacer = "Запись не сохранена: толщина прокладки не задана или опыт не активен.";
        const QString source = "Источник осциллограммы отличается от выполняемого опыта";
        const QString broken = "Некорректная синхронная запись REF/DUT";
        // Not running, with the capture unchanged, is refused with the spacer message.
        QTest::newRow("not running") << QString() << QJsonValue() << false << spacer;
        // A spacer given as text is refused even though it looks numeric.
        QTest::newRow("spacer as text") << "record.spacer_mm" << QJsonValue("2") << true << spacer;
        QTest::newRow("negative spacer") << "record.spacer_mm" << QJsonValue(-1) << true << spacer;
        // In demonstration mode, either flag set to false makes the source disagree with the run.
        QTest::newRow("record not emulated") << "record.is_emulation" << QJsonValue(false) << true << source;
        QTest::newRow("capture not emulated") << "is_emulation" << QJsonValue(false) << true << source;
        // Broken REF/DUT shots: not ok, no rate, a count that differs from the samples, or fewer
        // than two channels.
        QTest::newRow("not ok") << "ok" << QJsonValue(false) << true << broken;
        QTest::newRow("no rate") << "rate" << QJsonValue(0) << true << broken;
        QTest::newRow("count differs") << "sample_count" << QJsonValue(5) << true << broken;
        QTest::newRow("one channel") << "channels" << QJsonValue(QJsonArray{QJsonObject{}}) << true << broken;
        // The capture object and the analysis array make 1 024 levels, one more than the workspace's list
        // of captures reads back.
        QTest::newRow("nested deeper than a workspace reads")
            << "analysis" << QJsonValue(nested(1023)) << true
            << "Запись не сохранена: данные вложены глубже 1023 уровней, которые читаются из файла.";
    }

    // Applies one change to a valid demonstration shot and checks that it is refused with no
    // capture kept and no file added to the folder.
    void store_capture_refusals() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, running);
        QFETCH(QString, message);
        panel p(false);
        p.options->set_impact_demonstration(true);
        p.dock->set_running(running);
        QJsonObject capture = demo_capture();
        // "record.spacer_mm" edits spacer_mm inside the record; mid(7) removes the "record."
        // prefix.
        if (key.startsWith("record.")) {
            QJsonObject record = capture["record"].toObject();
            record[key.mid(7)] = value;
            capture["record"] = record;
        } else if (!key.isEmpty()) {
            capture[key] = value;
        }
        const QDir folder(p.dock->capture_directory());
        // The folder may not exist yet; counting files only when it does lets the comparison cover
        // both cases.
        const qsizetype before = folder.exists() ? folder.entryList(QDir::Files).size() : 0;
        // A refusal returns an empty object.
        QVERIFY(p.dock->store_capture(capture).isEmpty());
        QCOMPARE(p.dock->status_text(), message);
        QVERIFY(p.dock->captures().isEmpty());
        // No file was left behind, not even a partial one.
        QCOMPARE(folder.exists() ? folder.entryList(QDir::Files).size() : 0, before);
    }

    // The run's guard stopped the script while its capture was being written: the script's call ends
    // as it returns, before the shot's row is filed, so the shot is not kept either.
    void a_capture_of_a_run_its_guard_stopped_is_not_kept() {
        // A watchdog whose time limit has already tripped is given to the dock as its script
        // guard; store_capture then refuses the shot, keeps nothing and does not advance the
        // number.
        panel p(false);
        p.options->set_impact_demonstration(true);
        // The watchdog's clock reads a shared atomic counter, so the test decides when time has
        // passed.
        const auto now = std::make_shared<std::atomic<qint64>>(0);
        fzm::scr::watchdog guard;
        // 1000 is the time limit the clock jump below goes past.
        guard.set_limits(1000, 0);
        // The lambda holds a copy of the shared pointer, so the counter stays alive as long as the
        // guard keeps the lambda.
        guard.set_clock([now] { return now->load(); });
        QJSEngine js;
        guard.arm(&js);
        // Opens a code section, so the time limit applies while it is open.
        const fzm::scr::watchdog::code_entry code = guard.begin_code();
        // Jumping 2000 past the 1000 limit makes the guard trip with reason time; QTRY waits up to
        // 30 s for that.
        now->fetch_add(2000);
        QTRY_VERIFY_WITH_TIMEOUT(guard.tripped() == fzm::scr::watchdog::reason::time, 30000);
        // The guard is handed over only after it has tripped, and the run starts afterwards.
        p.dock->set_script_guard(&guard);
        p.dock->set_running(true);

        const QDir folder(p.dock->capture_directory());
        const qsizetype before = folder.exists() ? folder.entryList(QDir::Files).size() : 0;
        // Otherwise a valid shot is refused only because the guard has tripped.
        QVERIFY(p.dock->store_capture(demo_capture()).isEmpty());
        QVERIFY(p.dock->captures().isEmpty());
        QCOMPARE(folder.exists() ? folder.entryList(QDir::Files).size() : 0, before);
        // The number is not used up.
        QCOMPARE(p.dock->next_capture_number(), 1);
        // Closes the code section and releases the engine, in reverse order of arm and begin_code.
        guard.end_code(code);
        guard.disarm();
    }

    // The deepest capture that is stored comes back from the capture file and from the workspace.
    void the_deepest_capture_stored_reads_back() {
        // 1022 nested levels plus the capture object make 1023, the deepest that store_capture
        // keeps. The shot must come back the same from its file and through a workspace save and
        // load.
        panel p(false);
        p.options->set_impact_demonstration(true);
        p.dock->set_running(true);
        QJsonObject capture = demo_capture();
        // One level shallower than the refused row, which used 1023.
        capture["analysis"] = nested(1022);
        const QJsonObject stored = p.dock->store_capture(capture);
        QVERIFY2(!stored.isEmpty(), qPrintable(p.dock->status_text()));
        // The file and the in-memory list hold the same object.
        QCOMPARE(read_json(stored.value("file").toString()), p.dock->captures().at(0).toObject());

        // The capture list goes into the workspace as JSON text and must read back equal.
        QDomDocument document;
        QDomElement element = fresh_element(document);
        p.dock->save(element);
        panel q(false);
        QVERIFY(q.dock->load(element));
        QCOMPARE(q.dock->captures(), p.dock->captures());
    }

    // A shot that is not ok and not complete is kept only when it names a non-empty
    // incomplete_reason.
    void an_incomplete_recording_with_a_reason_is_stored() {
        panel p(false);
        p.options->set_impact_demonstration(true);
        p.dock->set_running(true);
        QJsonObject capture = demo_capture();
        // Both flags false, so the broken-recording rule applies unless a reason is given.
        capture["ok"] = false;
        capture["recording_complete"] = false;
        capture["incomplete_reason"] = "timeout";
        QVERIFY(!p.dock->store_capture(capture).isEmpty());
        // An empty reason counts as none, so this shot is refused.
        capture["incomplete_reason"] = "";
        QVERIFY(p.dock->store_capture(capture).isEmpty());
    }

    // Outside demonstration mode, a shot with both emulation flags false is named P307_<n>_ and
    // records data_source "adc".
    void a_hardware_shot_is_named_without_demo() {
        panel p(false);
        p.dock->set_running(true);
        QJsonObject capture = demo_capture();
        // Both the capture flag and the record flag must be false to match a hardware run.
        capture["is_emulation"] = false;
        QJsonObject record = capture["record"].toObject();
        record["is_emulation"] = false;
        capture["record"] = record;
        const QJsonObject stored = p.dock->store_capture(capture);
        QVERIFY(QFileInfo(stored.value("file").toString()).fileName().startsWith("P307_1_"));
        QCOMPARE(read_json(stored.value("file").toString()).value("data_source").toString(),
                 QStringLiteral("adc"));
    }

    // Files already in the capture folder, whatever run or workspace wrote them, keep their numbers: the
    // next shot is numbered past the highest of them, hardware and demonstration shots alike.
    void numbers_continue_past_the_files_in_the_folder_data() {
        // Rows of file names already in the folder, a proposed number, and the number the first
        // shot must get.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("proposal");
        QTest::addColumn<int>("number");
        // Empty folder and proposal 1: the shot is number 1.
        QTest::newRow("empty folder") << QStringList{} << 1 << 1;
        // The highest number in a matching name is 14, so proposal 3 becomes 15; hardware and
        // demonstration names both count.
        QTest::newRow("a hardware and a demonstration shot")
            << QStringList{"P307_12_a.json", "P307_DEMO_14_b.json"} << 3 << 15;
        QTest::newRow("a proposal above them") << QStringList{"P307_DEMO_14_b.json"} << 20 << 20;
        // Names not counted: no part after the number, a non-digit number, a .txt file, another
        // prefix, an empty number, and the number 9007199254740991. With all of them present the
        // shot is still number 1.
        QTest::newRow("names of other files")
            << QStringList{"P307_40.json",    "P307_x41_c.json",   "P307_42_d.txt",
                           "notes_43_e.json", "P307_DEMO__f.json", "P307_9007199254740991_g.json"}
            << 1 << 1;
    }
    // Creates the given empty files, stores two shots, then reloads the workspace after another
    // file has appeared.
    void numbers_continue_past_the_files_in_the_folder() {
        QFETCH(QStringList, files);
        QFETCH(int, proposal);
        QFETCH(int, number);
        panel p(false);
        // The capture folder does not exist yet in this test's own home, so it is created first.
        QVERIFY(QDir().mkpath(p.dock->capture_directory()));
        for (const QString& name : files) {
            // Opening for writing creates an empty file; only its name matters here.
            QFile file(p.dock->capture_directory() + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        p.options->set_impact_demonstration(true);
        p.dock->set_running(true);
        QJsonObject capture = demo_capture();
        capture["number"] = proposal;
        // The first shot gets the expected number and the second the one after it.
        QCOMPARE(p.dock->store_capture(capture).value("number").toInt(), number);
        QCOMPARE(p.dock->store_capture(capture).value("number").toInt(), number + 1);

        // After a workspace load the folder is looked at again: a file written meanwhile by another
        // program is passed over too.
        QDomDocument document;
        QDomElement element = fresh_element(document);
        p.dock->save(element);
        // Written after save and before load, named five above the first shot's number.
        QFile other(p.dock->capture_directory() + QStringLiteral("/P307_%1_other.json").arg(number + 5));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // load looks at the folder again, so it sees the new file and the next shot is one past
        // it.
        QVERIFY(p.dock->load(element));
        p.dock->set_running(true);
        // The run is started again after the load, and the next shot is number + 6.
        QCOMPARE(p.dock->store_capture(capture).value("number").toInt(), number + 6);
    }

    // A stored capture and the next number survive a save and a load into a panel with an empty
    // model.
    void captures_survive_the_workspace() {
        panel p(false);
        p.options->set_impact_demonstration(true);
        p.dock->set_running(true);
        QJsonObject capture = demo_capture();
        // The proposal 4 is above next number 1, so the shot gets 4 and the next number becomes 5.
        capture["number"] = 4;
        QVERIFY(!p.dock->store_capture(capture).isEmpty());
        QDomDocument document;
        QDomElement element = fresh_element(document);
        p.dock->save(element);
        // save writes the next number, 5, one past the stored capture.
        QCOMPARE(element.attribute("next_number"), QStringLiteral("5"));

        panel q(false);
        QVERIFY(q.dock->load(element));
        QCOMPARE(q.dock->captures(), p.dock->captures());
        // The loaded panel continues from 5, and its captures equal the saved ones.
        QCOMPARE(q.dock->next_capture_number(), 5);
    }
};

// The .moc include is needed because this file declares a Q_OBJECT class of its own; FZM_TEST_MAIN
// supplies main for it.
FZM_TEST_MAIN(tst_impact_dock)
#include "tst_impact_dock.moc"
