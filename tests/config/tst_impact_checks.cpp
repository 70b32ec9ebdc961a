/*
 * Qt Test suite for impact-record validation. The static checks run on plain JSON records through
 * config::check_impact_parameters, and the model checks run on an impact_bench through
 * validate_impact_record, validate_impact_launch, cell_problem and the run column. Most tests
 * build one valid record, change a single aspect, and compare the problems as "key|reason" strings
 * from lines(). Those strings keep the order the checker reports, so reordering checks breaks the
 * expectations. initTestCase switches the simulated clock to manual once, and every test builds
 * its own bench, so tests share no model state.
 */
#include "config/impact_checks.h"
#include "config/impact_parameters.h"
#include "config/model.h"
#include "sdk/core/sim_clock.h"
#include "tests/config/config_bench.h"

#include <QApplication>
#include <QColor>
#include <QJsonArray>
#include <QSignalSpy>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using config::column_kind;
using fzm::test::config_bench;
using fzm::test::good_calibration;

namespace {

// Compared as exact text, so any change to a checker's wording must be copied here.
const QString explicit_value = QStringLiteral("значение должно быть задано явно");
const QString bad_number = QStringLiteral("ожидается корректное конечное число");
const QString not_whole = QStringLiteral("ожидается положительное целое число");
const QString pressure_step = QStringLiteral("P307 задаёт давление с шагом 0.001 атм");
const QString set_coefficient =
    QStringLiteral("задайте конечное положительное число в «Настройки → Параметры»");
const QString coefficient_changed =
    QStringLiteral("параметр изменился после подготовки опыта; запустите опыт заново");
const QString source_changed =
    QStringLiteral("источник REF/DUT изменился после подготовки опыта; запустите опыт заново");
const QString no_channel = QStringLiteral("не выбран существующий измерительный канал");
const QString not_running = QStringLiteral("АЦП не запущен или недоступен из измерительного сценария");
const QString nothing_to_run = QStringLiteral("В конфигурации нет строк для выполнения");

// The bounds are passed as the text the checker prints, so they compare as strings, e.g.
// "2.14748e+09" for the repeats limit or "без верхнего ограничения" for the spacer.
QString range(const QString& low, const QString& high) {
    return QStringLiteral("значение вне допустимого диапазона [%1; %2]").arg(low, high);
}

// A record whose own values pass every static check.
QJsonObject good_record() {
    // Calibration keys are inserted after the defaults, so they overwrite any default with the
    // same key; spacer_mm is set explicitly to 1.0.
    QJsonObject record = config::impact_record_defaults();
    record.insert("spacer_mm", 1.0);
    const QJsonObject calibration = good_calibration();
    for (auto it = calibration.begin(); it != calibration.end(); ++it) {
        record.insert(it.key(), it.value());
    }
    return record;
}

// Problems as "key|reason" lines, in list order.
QStringList lines(const QJsonArray& problems) {
    // Only key and reason are kept; static_checks checks the "parameter" label separately.
    QStringList out;
    for (const QJsonValue& v : problems) {
        const QJsonObject p = v.toObject();
        out << p.value("key").toString() + "|" + p.value("reason").toString();
    }
    return out;
}

// Same reason for several keys in the given order, e.g. keyed({"ref","dut"}, r) gives {"ref|r",
// "dut|r"}.
QStringList keyed(const QStringList& keys, const QString& reason) {
    QStringList out;
    for (const QString& key : keys) {
        out << key + "|" + reason;
    }
    return out;
}

// An impact configuration on the default bench with REF ai2 and DUT ai3 (both in pC) and working options.
struct impact_bench : config_bench {
    // The defaults carry spacer_mm 1.0 and the REF/DUT channel paths, and the options use mode "3"
    // and the pressure limit. All are loaded before add_rows, so the added rows are checked
    // against them.
    explicit impact_bench(int rows = 1, const QString& pressure_limit = QStringLiteral("6"))
        : config_bench(3) {
        QJsonObject defaults = settings::view::xq::default_impact_defaults();
        defaults.insert("spacer_mm", 1.0);
        defaults.insert("ref", channel("ai2")->path());
        defaults.insert("dut", channel("ai3")->path());
        load_options({{"mode", "3"}, {"pressure_limit", pressure_limit}}, good_calibration(), defaults);
        add_rows(rows);
    }
    // The record is re-read from the model on every call. With running true, a stopped unit is
    // reported as a problem (see running_unit).
    QStringList check(int row, bool running = true) const {
        return lines(model->validate_impact_record(model->record_object(row), running));
    }
};

}  // namespace

// Impact record checks: static ranges and rules, options, demonstration, channels, devices and buffer.
class tst_impact_checks final : public QObject {
    Q_OBJECT

private slots:
    // Set once before any test, so every bench in the suite runs on the manual simulated clock.
    void initTestCase() { fzm::sim::clock::set_manual(true); }

    // Each row gives values inserted over good_record, keys then removed, and the expected
    // problems in report order. The pressure rows show the step check is strict: 0.123 passes, but
    // 0.1234 and 2.0000001 (off by 1e-7) fail. pause passes at 2147483 and fails at 2147484.
    void static_checks_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("problems");
        const QStringList none;
        QTest::newRow("good") << QJsonObject{} << none << QStringList{};
        QTest::newRow("spacer null") << QJsonObject{{"spacer_mm", QJsonValue::Null}} << none
                                     << QStringList{"spacer_mm|" + explicit_value};
        QTest::newRow("pressure absent")
            << QJsonObject{} << QStringList{"pressure"} << QStringList{"pressure|" + explicit_value};
        QTest::newRow("spacer as text")
            << QJsonObject{{"spacer_mm", "1"}} << none << QStringList{"spacer_mm|" + bad_number};
        QTest::newRow("spacer of half a millimetre")
            << QJsonObject{{"spacer_mm", 0.5}} << none << QStringList{};
        QTest::newRow("negative spacer")
            << QJsonObject{{"spacer_mm", -1}} << none
            << QStringList{"spacer_mm|" + range("0", "без верхнего ограничения")};
        QTest::newRow("pressure above range")
            << QJsonObject{{"pressure", 7}} << none << QStringList{"pressure|" + range("0", "6")};
        QTest::newRow("pressure off the step")
            << QJsonObject{{"pressure", 0.1234}} << none << QStringList{"pressure|" + pressure_step};
        QTest::newRow("pressure on the step") << QJsonObject{{"pressure", 0.123}} << none << QStringList{};
        QTest::newRow("pressure a ten-thousandth of a step off")
            << QJsonObject{{"pressure", 2.0000001}} << none << QStringList{"pressure|" + pressure_step};
        QTest::newRow("no repeats") << QJsonObject{{"repeats", 0}} << none
                                    << QStringList{"repeats|" + range("1", "2.14748e+09")};
        QTest::newRow("half repeat") << QJsonObject{{"repeats", 2.5}} << none
                                     << QStringList{"repeats|" + not_whole};
        QTest::newRow("half millisecond")
            << QJsonObject{{"pulse_ms", 10.5}} << none << QStringList{"pulse_ms|" + not_whole};
        QTest::newRow("pulse above range")
            << QJsonObject{{"pulse_ms", 60001}} << none << QStringList{"pulse_ms|" + range("1", "60000")};
        QTest::newRow("longest pause") << QJsonObject{{"pause", 2147483}} << none << QStringList{};
        QTest::newRow("pause past its limit")
            << QJsonObject{{"pause", 2147484}} << none << QStringList{"pause|" + range("0", "2.14748e+06")};
        // Tolerance must be strictly positive and strictly below 1 atm: 0 and 1 get their own
        // reasons, while 1.5 falls outside the range check [0; 1] instead.
        QTest::newRow("zero tolerance")
            << QJsonObject{{"pressure_tolerance", 0}} << none
            << QStringList{"pressure_tolerance|значение должно быть положительным"};
        QTest::newRow("tolerance 1") << QJsonObject{{"pressure_tolerance", 1}} << none
                                     << QStringList{"pressure_tolerance|допуск должен быть меньше 1 атм"};
        QTest::newRow("tolerance 1.5") << QJsonObject{{"pressure_tolerance", 1.5}} << none
                                       << QStringList{"pressure_tolerance|" + range("0", "1")};
        QTest::newRow("timeout 0.05") << QJsonObject{{"pressure_timeout", 0.05}} << none
                                      << QStringList{"pressure_timeout|" + range("0.1", "300")};
        // Settling is compared with the timeout at 1 ms timer resolution: 29.9999 s against 30 s
        // counts as not shorter, while 29.998 s, 2 ms shorter, passes.
        const QString settle = QStringLiteral(
            "stabilization_time|выдержка должна быть меньше тайм-аута подготовки давления с учётом шага "
            "таймера 1 мс");
        QTest::newRow("settling equals timeout in ms")
            << QJsonObject{{"stabilization_time", 29.9999}, {"pressure_timeout", 30}} << none
            << QStringList{settle};
        QTest::newRow("settling shorter")
            << QJsonObject{{"stabilization_time", 29.998}, {"pressure_timeout", 30}} << none << QStringList{};
        // When stabilization_time already fails its own range (301 > 300), the comparison with
        // pressure_timeout is not also reported.
        QTest::newRow("pair not compared with its own problem")
            << QJsonObject{{"stabilization_time", 301}, {"pressure_timeout", 30}} << none
            << QStringList{"stabilization_time|" + range("0", "300")};
        QTest::newRow("hit timeout 0.1") << QJsonObject{{"hit_timeout", 0.1}} << none << QStringList{};
        QTest::newRow("hit timeout 0.05") << QJsonObject{{"hit_timeout", 0.05}} << none
                                          << QStringList{"hit_timeout|" + range("0.1", "300")};
        // hit_timeout is in seconds and pulse_ms in milliseconds: 0.5 s against a 600 ms pulse
        // fails, and 0.6 s, exactly equal, passes.
        QTest::newRow("hit shorter than pulse")
            << QJsonObject{{"hit_timeout", 0.5}, {"pulse_ms", 600}} << none
            << QStringList{"hit_timeout|тайм-аут должен быть не короче импульса клапана"};
        QTest::newRow("hit as long as pulse")
            << QJsonObject{{"hit_timeout", 0.6}, {"pulse_ms", 600}} << none << QStringList{};
        // A negative pre-record gives two problems in this order: its range problem, then the
        // window problem filed under search_end.
        QTest::newRow("pre-record -60") << QJsonObject{{"pre_record", -60}} << none
                                        << QStringList{"pre_record|" + range("0", "60"),
                                                       "search_end|конец окна должен быть позже начала"};
        // Non-numeric time, a far search_start and a null search_end produce no problem, so these
        // keys are not validated as given.
        QTest::newRow("window and time are normalised")
            << QJsonObject{{"time", "x"}, {"search_start", 99}, {"search_end", QJsonValue::Null}} << none
            << QStringList{};
        QTest::newRow("own reference sensitivity never examined")
            << QJsonObject{{"ref_sensitivity", "x"}} << none << QStringList{};
        // Zero, text and absent coefficients each get set_coefficient, reported in the order
        // nexus_ref, nexus_dut, reference_pc_per_g.
        QTest::newRow("coefficients")
            << QJsonObject{{"nexus_ref", 0}, {"nexus_dut", "1"}} << QStringList{"reference_pc_per_g"}
            << keyed({"nexus_ref", "nexus_dut", "reference_pc_per_g"}, set_coefficient);
    }
    // Changes are applied before removals, so a key present in both ends up removed.
    void static_checks() {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, problems);
        QJsonObject record = good_record();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            record.insert(it.key(), it.value());
        }
        for (const QString& key : removed) {
            record.remove(key);
        }
        const QJsonArray found = config::check_impact_parameters(record);
        QCOMPARE(lines(found), problems);
        // Every problem names its parameter by label.
        for (const QJsonValue& v : found) {
            const QJsonObject p = v.toObject();
            QCOMPARE(p.value("parameter").toString(),
                     config::impact_parameter_label(p.value("key").toString()));
        }
    }

    // Whole-object equality: a problem holds exactly key, parameter label and reason, with no
    // other fields.
    void labels_of_problems() {
        QJsonObject record = good_record();
        record.insert("spacer_mm", QJsonValue::Null);
        const QJsonObject p = config::check_impact_parameters(record).first().toObject();
        QCOMPARE(p, (QJsonObject{{"key", "spacer_mm"},
                                 {"parameter", "Толщина прокладки, мм"},
                                 {"reason", explicit_value}}));
    }

    // A freshly added bench row passes every check, so each failing case in the other tests comes
    // only from the change it makes.
    void fresh_record_passes() {
        impact_bench b;
        QCOMPARE(b.check(0), QStringList{});
        // An ordinary model checks nothing at launch.
        config_bench ordinary;
        QCOMPARE(ordinary.model->validate_impact_launch(), QString());
    }

    // With a limit of "5", 5.5 fails and exactly 5.0 passes. The message prints the limit with
    // three decimals.
    void pressure_limit_data() {
        QTest::addColumn<double>("pressure");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("above") << 5.5
                               << QStringList{"pressure|превышен предел давления 5.000 атм из настроек"};
        QTest::newRow("at") << 5.0 << QStringList{};
    }
    void pressure_limit() {
        QFETCH(double, pressure);
        QFETCH(QStringList, problems);
        impact_bench b(1, "5");
        QVERIFY(b.set(0, column_kind::pressure, pressure));
        QCOMPARE(b.check(0), problems);
    }

    // A record taken before the options change keeps the old coefficient, and after nexus_ref
    // becomes 2.0 it gets coefficient_changed. A row re-read afterwards passes, because it
    // reflects the current options.
    void coefficients_after_preparation() {
        impact_bench b;
        const QJsonObject frozen = b.model->record_object(0);
        QJsonObject changed = good_calibration();
        changed.insert("nexus_ref", 2.0);
        b.load_options({{"mode", "3"}}, changed);
        QCOMPARE(lines(b.model->validate_impact_record(frozen)),
                 QStringList{"nexus_ref|" + coefficient_changed});
        QCOMPARE(b.check(0), QStringList{});

        // A coefficient missing in both the record and the options is only asked for.
        QJsonObject missing = good_calibration();
        missing.remove("reference_pc_per_g");
        b.load_options({{"mode", "3"}}, missing);
        QCOMPARE(b.check(0), QStringList{"reference_pc_per_g|" + set_coefficient});
    }

    // The REF/DUT source is fixed when the record is taken. A record from acquisition mode fails
    // once demonstration is on. A demonstration record passes in demonstration mode and fails
    // again after switching back.
    void demonstration_switched_after_preparation() {
        impact_bench b;
        const QJsonObject acquisition = b.model->record_object(0);
        b.options()->set_impact_demonstration(true);
        QCOMPARE(lines(b.model->validate_impact_record(acquisition)), QStringList{"ref|" + source_changed});
        const QJsonObject demo = b.model->record_object(0);
        QCOMPARE(lines(b.model->validate_impact_record(demo)), QStringList{});
        b.options()->set_impact_demonstration(false);
        QCOMPARE(lines(b.model->validate_impact_record(demo)), QStringList{"ref|" + source_changed});
    }

    // The volume rows use pulse_ms 59900 with hit_timeout 60. The same pulse with the default hit
    // timeout instead gives only the static hit-timeout problem, showing the volume check is
    // skipped while a static problem exists.
    void demonstration_records_data() {
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QStringList>("problems");
        const QString volume = QStringLiteral(
            "pre_record|демонстрационная запись превышает предел времени или объёма; уменьшите предзапись "
            "или "
            "импульс клапана");
        const QString bad_source = QStringLiteral("ref|некорректный демонстрационный источник REF/DUT");
        QTest::newRow("tail over 60 s")
            << QJsonObject{{"pulse_ms", 59900}, {"hit_timeout", 60}} << QStringList{volume};
        QTest::newRow("long pre-record fits")
            << QJsonObject{{"pre_record", 60}, {"pulse_ms", 10}} << QStringList{};
        // A hardware channel path as source is rejected in demonstration mode, and so is a
        // demo_rate of 10000.
        QTest::newRow("hardware channel")
            << QJsonObject{{"ref", "Vornix_VX-1001/ai2"}} << QStringList{bad_source};
        QTest::newRow("other rate") << QJsonObject{{"demo_rate", 10000}} << QStringList{bad_source};
        QTest::newRow("volume not checked with a static problem")
            << QJsonObject{{"pulse_ms", 59900}}
            << QStringList{"hit_timeout|тайм-аут должен быть не короче импульса клапана"};
    }
    // changes are applied to a copy of the row object, not written to the model, so only
    // validate_impact_record sees them.
    void demonstration_records() {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, problems);
        impact_bench b;
        b.options()->set_impact_demonstration(true);
        // The demonstration skips every channel check: a missing channel does not matter.
        QVERIFY(b.set_channel(0, config::model::dut_channel_role, nullptr));
        QJsonObject record = b.model->record_object(0);
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            record.insert(it.key(), it.value());
        }
        QCOMPARE(lines(b.model->validate_impact_record(record)), problems);
    }

    // ai0 is a mV channel, so it fails as REF. ai4 has no unit yet is accepted as DUT, so the unit
    // rule here covers only REF. Missing channels are reported as ref then dut.
    void channels_data() {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<QString>("dut");
        QTest::addColumn<QStringList>("problems");
        const QString same = QStringLiteral("REF и DUT должны быть разными каналами");
        QTest::newRow("no REF") << ""
                                << "ai3" << QStringList{"ref|" + no_channel};
        QTest::newRow("neither") << ""
                                 << "" << QStringList{"ref|" + no_channel, "dut|" + no_channel};
        QTest::newRow("REF in mV")
            << "ai0"
            << "ai3"
            << QStringList{
                   "ref|канал REF должен выдавать заряд в пКл (pC); коэффициенты повторно не применяются"};
        QTest::newRow("DUT without unit") << "ai2"
                                          << "ai4" << QStringList{};
        QTest::newRow("same channel") << "ai2"
                                      << "ai2" << keyed({"ref", "dut"}, same);
    }
    void channels() {
        QFETCH(QString, ref);
        QFETCH(QString, dut);
        QFETCH(QStringList, problems);
        impact_bench b;
        // An empty name maps to nullptr, which clears that role on the row.
        QVERIFY(b.set_channel(0, config::model::ref_channel_role, ref.isEmpty() ? nullptr : b.channel(ref)));
        QVERIFY(b.set_channel(0, config::model::dut_channel_role, dut.isEmpty() ? nullptr : b.channel(dut)));
        QCOMPARE(b.check(0), problems);
    }

    // The frozen record is checked against channels changed afterwards. REF now in mV gets both
    // the pC problem and the changed-units problem, and DUT gets a changed-scale problem from
    // set_scale(2.0).
    void channel_changes_after_preparation() {
        impact_bench b;
        const QJsonObject frozen = b.model->record_object(0);
        QVERIFY(b.channel("ai2")->set_unit(QStringLiteral("mV")));
        QVERIFY(b.channel("ai3")->set_scale(2.0));
        QCOMPARE(
            lines(b.model->validate_impact_record(frozen)),
            (QStringList{
                "ref|канал REF должен выдавать заряд в пКл (pC); коэффициенты повторно не применяются",
                "ref|единицы или масштаб REF изменились после подготовки опыта; запустите опыт заново",
                "dut|единицы или масштаб DUT изменились после подготовки опыта; запустите опыт заново"}));
        // A rate that differs ends the checks there.
        QVERIFY(b.channel("ai3")->set_rate(12800));
        // ai2 goes back to pC, so in the fresh row only the mismatched rate (ai3 at 12800) is left
        // to report, on both keys.
        QVERIFY(b.channel("ai2")->set_unit(QStringLiteral("pC")));
        QCOMPARE(b.check(0),
                 keyed({"ref", "dut"},
                       QStringLiteral("нужна положительная одинаковая частота дискретизации REF и DUT")));
    }

    // Builds a second unit by copying the first device of default_bench with a new id, name and
    // rate 12800, then reloads the hardware from that JSON.
    void two_acquisition_units() {
        impact_bench b;
        QJsonObject bench = fzm::data_model::default_bench();
        QJsonArray devices = bench.value("devices").toArray();
        QJsonObject second = devices.first().toObject();
        second.insert("id", "VX-2002");
        second.insert("name", "Vornix VX-2002");
        second.insert("rate", 12800);
        devices.append(second);
        bench.insert("devices", devices);
        QVERIFY(b.hw.load_bench_json(bench));
        fzm::analog_data* ref = nullptr;
        fzm::analog_data* dut = nullptr;
        // REF is the first ai2 found. DUT is an ai3 found only after REF, whose root differs from
        // REF's, so it comes from the other unit.
        for (fzm::analog_data* ch : b.hw.channels()) {
            if (ch->key() == QLatin1String("ai2") && !ref) {
                ref = ch;
            } else if (ch->key() == QLatin1String("ai3") && ref && ch->root() != ref->root()) {
                dut = ch;
            }
        }
        QVERIFY(ref && dut);
        QVERIFY(b.set_channel(0, config::model::ref_channel_role, ref));
        QVERIFY(b.set_channel(0, config::model::dut_channel_role, dut));
        // The rates differ too, but the checks end at the foreign unit.
        QCOMPARE(b.check(0),
                 keyed({"ref", "dut"},
                       QStringLiteral("REF и DUT должны принадлежать одному АЦП текущего проекта")));
    }

    // A stopped unit is accepted when running is false and reported on both keys when true. The
    // REF cell still shows no problem, so cell texts do not require a running unit.
    void running_unit() {
        impact_bench b;
        b.unit->stop();
        QCOMPARE(b.check(0, false), QStringList{});
        QCOMPARE(b.check(0, true), keyed({"ref", "dut"}, not_running));
        QCOMPARE(b.model->cell_problem(0, column_kind::ref), QString());
        b.unit->start();
        QCOMPARE(b.check(0, true), QStringList{});
    }

    // Each row gives unit rate in Hz, pre-record in seconds, valve pulse in ms, and whether the
    // REF/DUT buffer holds them.
    void buffer_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("pre_record");
        QTest::addColumn<double>("pulse_ms");
        QTest::addColumn<bool>("fits");
        QTest::newRow("25 kHz") << 25000.0 << 0.05 << 10.0 << true;
        QTest::newRow("40 kHz, pre-record 60 s") << 40000.0 << 60.0 << 10.0 << false;
        QTest::newRow("25 kHz, long pulse") << 25000.0 << 0.05 << 60000.0 << false;
    }
    // hit_timeout is set to 100 s, longer than the 60000 ms (60 s) pulse, so the only problem
    // expected is the buffer one, reported on pre_record and pulse_ms.
    void buffer() {
        QFETCH(double, rate);
        QFETCH(double, pre_record);
        QFETCH(double, pulse_ms);
        QFETCH(bool, fits);
        impact_bench b;
        QVERIFY(b.unit->set_rate(rate));
        QVERIFY(b.set(0, column_kind::pressure, 0.1));
        b.model->set_advanced_view(true);
        QVERIFY(b.set(0, column_kind::pre_record, pre_record));
        QVERIFY(b.set(0, column_kind::pulse_ms, pulse_ms));
        QVERIFY(b.set(0, column_kind::hit_timeout, 100));
        // arg(double) prints the rate as the checker does, e.g. 25000 becomes "25000".
        const QString reason =
            QStringLiteral(
                "буфер REF/DUT не вмещает предзапись, импульс клапана и затухание при %1 Гц; "
                "уменьшите предзапись, импульс клапана или частоту АЦП")
                .arg(rate);
        QCOMPARE(b.check(0), fits ? QStringList{} : keyed({"pre_record", "pulse_ms"}, reason));
    }

    // Launch messages name the 1-based row and the parameter label, and report a single first
    // problem.
    void launch_messages() {
        impact_bench b(4, "5");
        QCOMPARE(b.model->validate_impact_launch(), QString());
        // The Run click of row 3 is taken while the row is sound; its pressure goes wrong afterwards.
        QVERIFY(b.set(2, column_kind::run, true));
        QVERIFY(b.set(2, column_kind::pressure, 5.5));
        // spacer_mm is cleared on row 1 to make it fail; row 1 is not reported while row 3 alone
        // runs.
        QVERIFY(b.set(0, column_kind::spacer_mm, QString()));  // not examined: row 3 alone runs
        QCOMPARE(b.model->validate_impact_launch(),
                 QStringLiteral("Строка 3 — Давление, атм: превышен предел давления 5.000 атм из настроек"));
        // Without a run flag every enabled row runs, in table order.
        b.model->set_start_disabled(false);
        // Row 1 is now reported first, ahead of row 3, because rows are checked in table order.
        QCOMPARE(b.model->validate_impact_launch(),
                 QStringLiteral("Строка 1 — Толщина прокладки, мм: значение должно быть задано явно"));
        // Unchecking enabled_meas on all four rows leaves nothing to run, and an emptied model
        // gives the same message.
        for (int row = 0; row < 4; ++row) {
            QVERIFY(b.set(row, column_kind::enabled_meas, Qt::Unchecked, Qt::CheckStateRole));
        }
        QCOMPARE(b.model->validate_impact_launch(), nothing_to_run);
        b.model->clear();
        QCOMPARE(b.model->validate_impact_launch(), nothing_to_run);
    }

    // Row 2 has an off-step pressure. Its run click returns false, emits launch_rejected once with
    // the row message, leaves run false and emits no launch. A run click on the sound row 1 then
    // emits launch once.
    void run_click_refused() {
        impact_bench b(2);
        QVERIFY(b.set(1, column_kind::pressure, 0.1234));
        QSignalSpy rejected(b.model, &config::model::launch_rejected);
        QSignalSpy launch(b.model, &config::model::launch);
        QVERIFY(!b.set(1, column_kind::run, true));
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(rejected.first().at(0).toString(),
                 QStringLiteral("Строка 2 — Давление, атм: P307 задаёт давление с шагом 0.001 атм"));
        QVERIFY(!b.model->record_at(1)->run);
        QVERIFY(launch.isEmpty());
        QVERIFY(b.set(0, column_kind::run, true));
        QCOMPARE(launch.count(), 1);
    }

    // With limit 5, pressure 5.1234 breaks both the step and the limit. The cell text joins both
    // with a newline, step first.
    void cell_texts() {
        impact_bench b(1, "5");
        QVERIFY(b.set(0, column_kind::pressure, 5.1234));
        const QString expected = pressure_step + "\nпревышен предел давления 5.000 атм из настроек";
        QCOMPARE(b.model->cell_problem(0, column_kind::pressure), expected);
        // The record overload, the tooltip role and the row-index overload must all give the same
        // text.
        QCOMPARE(b.model->cell_problem(*b.model->record_at(0), column_kind::pressure), expected);
        QCOMPARE(b.model->data(b.cell(0, column_kind::pressure), Qt::ToolTipRole).toString(), expected);
        // A cell with a problem gets translucent red; a cell without one, like spacer_mm, gets the
        // light grey shown.
        QCOMPARE(b.model->data(b.cell(0, column_kind::pressure), Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 0, 0, 128));
        QCOMPARE(b.model->data(b.cell(0, column_kind::spacer_mm), Qt::BackgroundRole).value<QColor>(),
                 QColor(248, 248, 248, 255));
        QCOMPARE(b.model->cell_problem(0, column_kind::row_number), QString());

        // The REF column shows every problem keyed "ref".
        QVERIFY(b.set_channel(0, config::model::ref_channel_role, b.channel("ai3")));
        QCOMPARE(b.model->cell_problem(0, column_kind::ref),
                 QStringLiteral("REF и DUT должны быть разными каналами"));
        // Cleared REF shows no_channel in the REF column, while the DUT column stays empty because
        // that problem is keyed "ref".
        QVERIFY(b.set_channel(0, config::model::ref_channel_role, nullptr));
        QCOMPARE(b.model->cell_problem(0, column_kind::ref), no_channel);
        QCOMPARE(b.model->cell_problem(0, column_kind::dut), QString());

        // Options that the cells depend on repaint them.
        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        // Raising the limit to 6 emits dataChanged and leaves only the step problem on the
        // pressure cell.
        b.load_options({{"mode", "3"}, {"pressure_limit", "6"}}, good_calibration());
        QVERIFY(!changed.isEmpty());
        QCOMPARE(b.model->cell_problem(0, column_kind::pressure), pressure_step);
    }
};

// The test class is declared with Q_OBJECT in this .cpp, so the moc output included on the next
// line is needed for it to build.
FZM_TEST_MAIN(tst_impact_checks)
#include "tst_impact_checks.moc"
