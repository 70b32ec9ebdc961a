#include "tests/comparison_calibration/comparison_bench.h"

#include "sdk/math/instant.h"
#include "sdk/script/plots.h"

#include <QApplication>

#include <algorithm>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using namespace comparison_test;

namespace {

// Moves the bench clock on until cond holds (at most about `seconds` of bench time).
template <typename F>
bool run_bench_until(F cond, double seconds = 5.0) {
    for (double t = 0.0; t < seconds; t += 0.05) {
        if (cond()) {
            return true;
        }
        fzm::sim::clock::advance(0.05);
        QTest::qWait(5);
    }
    return cond();
}

// A calibration series with generator_profile and extra on top.
void prepare_generator_run(bench& b, const QString& dir, const QJsonObject& extra = {}) {
    b.fill_form();
    b.use_generator();
    QJsonObject stored = generator_profile();
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it) {
        stored[it.key()] = it.value();
    }
    QVERIFY(b.apply(stored));
    QCOMPARE(b.dock->prepare_run(stand_method(dir), QStringLiteral("/stand.js")), QString());
}

// Records a window of 0.5 s in the running series and runs the bench until it is complete.
bool record_window(bench& b) {
    return b.dock->begin_capture(0.5) && run_bench_until([&] { return b.dock->capture_ready(); });
}

// A measurement series of one repeat with the stand point in place, up to its first capture taken.
QJsonObject capture_one_repeat_series(bench& b, const QString& dir) {
    b.install_stand_point();
    const QString method =
        stand_method(dir).replace(QStringLiteral("p.repeats = 3;"), QStringLiteral("p.repeats = 1;"));
    if (b.dock->prepare_run(method, QString()).isEmpty() && b.dock->start_generator() && record_window(b)) {
        return b.dock->capture();
    }
    return {};
}

// A finished series of one repeat written as the dock writes it: n samples at 1000 Hz, REF in volts.
QString write_series(const QString& dir, int n, const QString& state = QStringLiteral("complete"),
                     const QString& capture_series = QStringLiteral("s1"), bool with_ref_rms = true) {
    QJsonArray ref;
    QJsonArray dut;
    for (int i = 0; i < n; ++i) {
        ref.append(0.5 + 0.001 * std::sin(i * 0.1));
        dut.append(std::cos(i * 0.1));
    }
    QJsonObject result{{"ref_unit", "мВ"}, {"dut_rms", 0.7071}, {"dut_unit", "пКл"}};
    if (with_ref_rms) {
        result["ref_rms"] = 1.5;
    }
    const QJsonObject capture{
        {"format", "fzm-xq-comparison-capture/1"},
        {"series_id", capture_series},
        {"capture",
         QJsonObject{
             {"ref_samples", ref}, {"dut_samples", dut}, {"rate", 1000}, {"ref_mean", 0.5}, {"dut_mean", 0}}},
        {"result", result}};
    QFile c(dir + "/s1_1.json");
    c.open(QIODevice::WriteOnly);
    c.write(QJsonDocument(capture).toJson());
    const QJsonObject series{
        {"format", "fzm-xq-comparison/1"},
        {"series_id", "s1"},
        {"state", state},
        {"attempts", QJsonArray{QJsonObject{{"repeat", 1}, {"capture_path", "s1_1.json"}}}},
        {"profile",
         QJsonObject{{"ref_unit", "V"}, {"ref_factor", 2}, {"dut_unit", "pC"}, {"dut_factor", 1}}}};
    QFile f(dir + "/s1.json");
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(series).toJson());
    return dir + "/s1.json";
}

// The dock's clock, moved by hand; each look of the dock at it is counted.
struct hand_clock {
    qint64 now = 0;
    int looks = 0;

    explicit hand_clock(comparison_calibration::dock& dock) {
        dock.set_clock([this] {
            ++looks;
            return now;
        });
    }
    hand_clock(const hand_clock&) = delete;
    hand_clock& operator=(const hand_clock&) = delete;

    // Waits for the dock's next look at the clock.
    bool next_look() {
        const int seen = looks;
        return QTest::qWaitFor([&] { return looks > seen; });
    }
};

const QString signals_chart = QStringLiteral("Калибровка методом сравнения — сигналы");

}  // namespace

class tst_comparison_capture : public QObject {
    Q_OBJECT

private slots:
    void init() { fzm::sim::clock::set_manual(true); }
    void cleanup() {
        fzm::sim::clock::set_manual(false);
        fzm::math::instant::value::reset_faults();
    }

    void start_generator_programs_the_dac_in_order() {
        bench b;
        prepare_generator_run(b, fzm::test::scratch_dir(QStringLiteral("order")));
        b.unit()->clear_writes();
        QVERIFY(b.dock->start_generator());
        QStringList names;
        for (const auto& w : b.unit()->writes()) {
            names << w.name;
        }
        QCOMPARE(names, (QStringList{"dac", "stay_on", "mode", "freq", "ampl", "dac"}));
        QVERIFY(b.unit()->dac_on());
        QCOMPARE(b.unit()->dac_freq(), 160.0);
        QCOMPARE(b.dock->dac_amplitude(), 1000);
        b.dock->finish_run();
        QVERIFY(!b.unit()->dac_on());
        QCOMPARE(b.dock->dac_amplitude(), 0);
    }

    void start_generator_without_generator_control() {
        bench b;
        b.fill_form();
        QVERIFY(!b.dock->start_generator());  // no run
        QCOMPARE(b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("none"))), QString()),
                 QString());
        b.unit()->clear_writes();
        QVERIFY(b.dock->start_generator());
        QVERIFY(b.unit()->writes().isEmpty());
    }

    void start_generator_refusals() {
        bench b;
        prepare_generator_run(b, fzm::test::scratch_dir(QStringLiteral("refused")));
        b.unit()->refuse(QStringLiteral("freq"));
        b.unit()->clear_writes();
        QVERIFY(!b.dock->start_generator());
        QCOMPARE(b.dock->capture_error(), QStringLiteral("ЦАП отклонил команду настройки"));
        QStringList names;
        for (const auto& w : b.unit()->writes()) {
            names << w.name;
        }
        QCOMPARE(names, (QStringList{"dac", "stay_on", "mode", "freq", "dac"}));
        QVERIFY(!b.unit()->dac_on());

        bench lowered;
        prepare_generator_run(lowered, fzm::test::scratch_dir(QStringLiteral("limit")));
        lowered.options->apply_parameter(QStringLiteral("level_limit"), 500.0);
        QVERIFY(!lowered.dock->start_generator());
        QCOMPARE(lowered.dock->capture_error(),
                 QStringLiteral("Проверьте доступность ЦАП и предел начальной амплитуды"));
        QVERIFY(!lowered.unit()->dac_on());
    }

    // Each write to the generator announces itself at once, so a method's handler may end the series
    // between two writes (a stand method that ends the series when the output goes off). The series then
    // ends with the handler's reason, the output off, and nothing more is written to the generator.
    void a_handler_that_ends_the_series_between_writes_data() {
        QTest::addColumn<bool>("amplitude");  // set_generator_amplitude, else start_generator
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("ending");  // the write whose announcement ends the series
        QTest::addColumn<int>("nth");         // which write of that name
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("start, the output switched off first")
            << false << QString() << "dac" << 1 << QStringList{"dac", "dac"};
        QTest::newRow("start, the frequency")
            << false << QString() << "freq" << 1 << QStringList{"dac", "stay_on", "mode", "freq", "dac"};
        QTest::newRow("start, the output switched on last")
            << false << QString() << "dac" << 2
            << QStringList{"dac", "stay_on", "mode", "freq", "ampl", "dac", "dac"};
        QTest::newRow("start, the switch-off after a refusal")
            << false << "mode"
            << "dac" << 2 << QStringList{"dac", "stay_on", "mode", "dac", "dac"};
        QTest::newRow("a new amplitude") << true << QString() << "ampl" << 1 << QStringList{"ampl", "dac"};
    }
    void a_handler_that_ends_the_series_between_writes() {
        QFETCH(bool, amplitude);
        QFETCH(QString, refused);
        QFETCH(QString, ending);
        QFETCH(int, nth);
        QFETCH(QStringList, writes);
        bench b;
        prepare_generator_run(b, fzm::test::scratch_dir(QStringLiteral("handler_ends")));
        if (amplitude) {
            QVERIFY(b.dock->start_generator());
        }
        if (!refused.isEmpty()) {
            b.unit()->refuse(refused);
        }
        const QString reason = QStringLiteral("Ошибка: генератор отключился");
        int seen = 0;
        QObject context;
        connect(b.unit(), &fzm::data_model_node::parameter_changed, &context, [&](const QString& name) {
            if (name == ending && ++seen == nth) {
                b.dock->finish_run(reason);
            }
        });
        b.unit()->clear_writes();
        QVERIFY(!(amplitude ? b.dock->set_generator_amplitude(800) : b.dock->start_generator()));
        QStringList names;
        for (const auto& w : b.unit()->writes()) {
            names << w.name;
        }
        QCOMPARE(names, writes);
        QCOMPARE(b.unit()->writes().last().value, QVariant(false));
        QVERIFY(!b.unit()->dac_on());
        QVERIFY(!b.dock->running());
        QCOMPARE(b.dock->final_status(), reason);
        QCOMPARE(b.dock->capture_error(), reason);
    }

    void idle_edits_reach_the_dac_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pushed");
        QTest::newRow("amplitude with a comma") << "generator_amplitude"
                                                << "250,0" << true;
        QTest::newRow("fractional amplitude") << "generator_amplitude"
                                              << "250.5" << false;
        QTest::newRow("amplitude above the level limit") << "generator_amplitude"
                                                         << "1500" << false;
        QTest::newRow("amplitude above the DAC") << "generator_amplitude"
                                                 << "6000" << false;
        QTest::newRow("frequency on the grid") << "frequency"
                                               << "159.2" << true;
        QTest::newRow("frequency off the grid") << "frequency"
                                                << "159.25" << false;
        QTest::newRow("not a number") << "frequency"
                                      << "abc" << false;
    }

    void idle_edits_reach_the_dac() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, pushed);
        bench b;
        b.use_generator();
        b.edit(field.toLatin1().constData())->setText(text);
        b.unit()->clear_writes();
        QCOMPARE(b.dock->push_field_to_dac(field), pushed);
        QCOMPARE(b.unit()->writes().size(), pushed ? 1 : 0);
        if (pushed) {
            QCOMPARE(b.unit()->writes().first().value.toDouble(),
                     field == QLatin1String("frequency") ? 159.2 : 250.0);
        }
    }

    void dac_changes_come_back_to_the_form() {
        bench b;
        b.use_generator();
        b.dock->set_monitoring(true);
        b.dock->refresh_generator();
        QCOMPARE(b.edit("frequency")->text(), QStringLiteral("160"));  // the DAC's own value on first watch
        QVERIFY(b.unit()->set(QStringLiteral("freq"), 200.0));
        QCOMPARE(b.edit("frequency")->text(), QStringLiteral("200"));
        QVERIFY(b.unit()->set(QStringLiteral("ampl"), 125.0));
        QCOMPARE(b.edit("generator_amplitude")->text(), QStringLiteral("125"));
        // The dock's own push does not come back as a pull.
        b.edit("generator_amplitude")->setText(QStringLiteral("300,0"));
        QVERIFY(b.dock->push_field_to_dac(QStringLiteral("generator_amplitude")));
        QCOMPARE(b.edit("generator_amplitude")->text(), QStringLiteral("300,0"));
        // With the monitor off the form is left alone.
        b.dock->set_monitoring(false);
        QVERIFY(b.unit()->set(QStringLiteral("freq"), 210.0));
        QCOMPARE(b.edit("frequency")->text(), QStringLiteral("200"));
    }

    void a_workspace_profile_is_pushed_to_its_dac() {
        bench b;
        b.use_generator();
        QVERIFY(b.apply(QJsonObject{{"frequency", 80},
                                    {"generator_amplitude", 300},
                                    {"generator", "Vornix_VX-1001"},
                                    {"generator_id", "VX-1001"}}));
        b.dock->refresh_generator();
        QCOMPARE(b.unit()->dac_freq(), 80.0);
        QCOMPARE(b.unit()->dac_ampl(), 300.0);

        // Another DAC in the profile: the form shows what the DAC holds instead.
        QVERIFY(b.apply(
            QJsonObject{{"frequency", 90}, {"generator_amplitude", 400}, {"generator", "elsewhere"}}));
        b.dock->refresh_generator();
        QCOMPARE(b.unit()->dac_freq(), 80.0);
        QCOMPARE(b.edit("frequency")->text(), QStringLiteral("80"));
        QCOMPARE(b.edit("generator_amplitude")->text(), QStringLiteral("300"));
    }

    void capture_refusals() {
        bench b;
        b.fill_form();
        QVERIFY(!b.dock->begin_capture(0.5));  // no run
        QCOMPARE(
            b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("refusals"))), QString()),
            QString());
        for (double seconds : {0.0, -1.0, std::nan(""), qInf(), 79.0}) {
            QVERIFY(!b.dock->begin_capture(seconds));
            QVERIFY(b.dock->capture_error().isEmpty());
        }
        QVERIFY(b.dock->begin_capture(0.5));
        QVERIFY(!b.dock->capture_ready());
        QVERIFY(b.dock->capture().isEmpty());
        QVERIFY(!b.dock->begin_capture(0.5));
        QCOMPARE(b.dock->capture_error(), QStringLiteral("Предыдущая запись ещё не завершена"));
        QVERIFY(!b.dock->begin_capture(0.5));  // a pending error blocks further windows
    }

    void the_sdk_may_refuse_a_window() {
        bench b;
        b.fill_form();
        QCOMPARE(b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("sdk"))), QString()),
                 QString());
        fzm::math::instant::value::refuse_next_starts(1);
        QVERIFY(!b.dock->begin_capture(0.5));
        QCOMPARE(b.dock->capture_error(),
                 QStringLiteral("SDK не смог синхронно запустить измерители REF/DUT"));
    }

    void a_peak_counts_swings_below_zero() {
        // A signal riding on a negative offset: its peak is its largest swing either way, so the peak
        // limits see an overload on that side too.
        bench b;
        prepare_generator_run(b, fzm::test::scratch_dir(QStringLiteral("negative")));
        for (const char* key : {"ai0", "ai1"}) {
            QVERIFY(b.unit()->sim_channel(QLatin1String(key)));
            b.unit()->sim_channel(QLatin1String(key))->set_signal_offset(-1000.0);
        }
        QVERIFY(b.dock->start_generator());
        QVERIFY(record_window(b));
        const QJsonObject capture = b.dock->capture();
        for (const char* side : {"ref", "dut"}) {
            const double peak = capture.value(QLatin1String(side) + "_peak").toDouble();
            const double mean = capture.value(QLatin1String(side) + "_mean").toDouble();
            QVERIFY2(
                mean < 0.0 && peak > -mean,
                qPrintable(
                    QStringLiteral("%1: peak %2, mean %3").arg(QLatin1String(side)).arg(peak).arg(mean)));
        }
    }

    void a_window_and_its_records() {
        bench b;
        const QString dir = fzm::test::scratch_dir(QStringLiteral("records"));
        prepare_generator_run(b, dir);
        QVERIFY(b.dock->start_generator());
        QVERIFY(record_window(b));
        const QJsonObject capture = b.dock->capture();
        QCOMPARE(capture.value("sample_count").toInt(), 12800);
        QCOMPARE(capture.value("rate").toDouble(), 25600.0);
        QCOMPARE(capture.value("duration").toDouble(), 0.5);
        QVERIFY(std::abs(capture.value("frequency").toDouble() - 160.0) < 0.1);
        QCOMPARE(capture.value("ref_samples").toArray().size(), 12800);
        // Calibration: REF is the external sensor (25 pC peak), DUT the built-in one (100 mV peak).
        QVERIFY(std::abs(capture.value("ref_peak").toDouble() - 25.0) < 0.1);
        QVERIFY(std::abs(capture.value("dut_peak").toDouble() - 100.0) < 0.1);
        QVERIFY(b.dock->capture_ready());  // taking does not consume the window

        const QJsonObject result{{"sensitivity", 10.0}, {"frequency", 160.0}};
        QVERIFY(!b.dock->store_repeat(capture, result, 2));
        QVERIFY(!QFile::exists(dir + "/" + b.dock->series_id() + "_2.json"));
        QJsonObject other = capture;
        other["sample_count"] = 12799;
        QVERIFY(!b.dock->store_repeat(other, result, 1));
        QVERIFY(b.dock->capture_error().isEmpty());
        QVERIFY(b.dock->store_repeat(capture, result, 1));
        QVERIFY(QFile::exists(dir + "/" + b.dock->series_id() + "_1.json"));

        // Rejected windows get their own numbered records.
        QCOMPARE(b.dock->save_rejected_capture(capture, QStringLiteral("шум")),
                 dir + "/" + b.dock->series_id() + "_rejected_1.json");
        QCOMPARE(b.dock->save_rejected_capture(capture, QStringLiteral("шум")),
                 dir + "/" + b.dock->series_id() + "_rejected_2.json");
        QVERIFY(
            b.dock->save_rejected_capture(QJsonObject{{"ref_samples", QJsonArray{1}}}, QString()).isEmpty());
        const QJsonObject rejected = read_json(dir + "/" + b.dock->series_id() + "_rejected_1.json");
        QCOMPARE(rejected.value("format").toString(), QStringLiteral("fzm-xq-comparison-rejected/1"));
        QCOMPARE(rejected.value("reason").toString(), QStringLiteral("шум"));
        QJsonObject series = read_json(b.dock->series_file());
        QCOMPARE(series.value("state").toString(), QStringLiteral("running"));
        QCOMPARE(series.value("diagnostics").toArray().size(), 2);
        QCOMPARE(series.value("attempts").toArray().size(), 1);

        // Summaries: too few repeats, a mean that is no number, a calibration without a verified record.
        QVERIFY(!b.dock->store_summary(
            QJsonObject{{"mean", 10}, {"verification", QJsonObject{{"accepted", true}}}}));
        QVERIFY(b.dock->capture_error().isEmpty());
        for (int repeat = 2; repeat <= 3; ++repeat) {
            QVERIFY(b.dock->store_repeat(capture, result, repeat));
        }
        QVERIFY(!b.dock->store_summary(QJsonObject{{"mean", "10"}}));
        QVERIFY(b.dock->capture_error().isEmpty());
        QVERIFY(!b.dock->store_summary(QJsonObject{{"mean", 10}}));
        QCOMPARE(b.dock->capture_error(),
                 QStringLiteral("Нет принятой контрольной записи для калибровки встроенного датчика"));
        QCOMPARE(read_json(b.dock->series_file()).value("state").toString(), QStringLiteral("running"));
    }

    // A window with a sample that is no number, on either channel, is no repeat: its record would hold
    // null there. The capture handed in is a whole one of an earlier window; the same call stores it once
    // the window is whole again.
    void a_window_with_a_sample_that_is_no_number_is_not_stored_data() {
        QTest::addColumn<QString>("side");
        QTest::newRow("REF") << QStringLiteral("ref");
        QTest::newRow("DUT") << QStringLiteral("dut");
    }
    void a_window_with_a_sample_that_is_no_number_is_not_stored() {
        QFETCH(QString, side);
        bench b;
        const QString dir = fzm::test::scratch_dir(QStringLiteral("no_number_window"));
        prepare_generator_run(b, dir);
        QVERIFY(b.dock->start_generator());
        QVERIFY(record_window(b));
        const QJsonObject whole = b.dock->capture();
        QVERIFY(!whole.isEmpty());

        auto* channel = b.unit()->sim_channel(b.dock->run_profile().value(side).toString().section('/', -1));
        QVERIFY(channel);
        channel->inject_nan(channel->sample_position() + 100, 1);
        QVERIFY(record_window(b));
        QVERIFY(b.dock->capture().isEmpty());
        QVERIFY(!b.dock->store_repeat(whole, QJsonObject{{"sensitivity", 10.0}}, 1));
        QVERIFY(b.dock->capture_error().isEmpty());
        const QString repeat_file = dir + "/" + b.dock->series_id() + "_1.json";
        QVERIFY(!QFile::exists(repeat_file));
        QCOMPARE(read_json(b.dock->series_file()).value("attempts").toArray().size(), 0);

        channel->clear_nan();
        QVERIFY(record_window(b));
        QVERIFY(b.dock->store_repeat(whole, QJsonObject{{"sensitivity", 10.0}}, 1));
        QVERIFY(QFile::exists(repeat_file));
    }

    // A rejected window counts as kept only when the series record lists it.
    void a_rejected_window_the_record_cannot_list() {
        bench b;
        const QString dir = fzm::test::scratch_dir(QStringLiteral("rejected_unlisted"));
        prepare_generator_run(b, dir);
        QVERIFY(b.dock->start_generator());
        QVERIFY(record_window(b));
        const QJsonObject capture = b.dock->capture();
        // A folder in the record's place: the record cannot be rewritten, the rejected file can.
        const QString series_file = b.dock->series_file();
        QVERIFY(QFile::remove(series_file));
        QVERIFY(QDir().mkdir(series_file));

        QCOMPARE(b.dock->save_rejected_capture(capture, QStringLiteral("шум")), QString());
        const QString error = QStringLiteral("Не удалось обновить протокол серии: ") +
                              QCoreApplication::translate("QSaveFile", "Filename refers to a directory");
        QCOMPARE(b.dock->capture_error(), error);
        QVERIFY(!b.dock->store_repeat(capture, QJsonObject{{"sensitivity", 10.0}}, 1));

        // The entry is kept for the record's next write, here the interrupted one.
        QVERIFY(QDir().rmdir(series_file));
        b.dock->finish_run(QString());
        const QJsonObject record = read_json(series_file);
        QCOMPARE(record.value("state").toString(), QStringLiteral("interrupted"));
        QCOMPARE(record.value("error").toString(), error);
        const QJsonArray diagnostics = record.value("diagnostics").toArray();
        QCOMPARE(diagnostics.size(), 1);
        QVERIFY(QFile::exists(diagnostics.at(0).toObject().value("capture_path").toString()));
    }

    void a_calibration_summary_leaves_a_stand_point() {
        bench b;
        const QString dir = fzm::test::scratch_dir(QStringLiteral("point"));
        prepare_generator_run(b, dir, QJsonObject{{"dut_unit", "pC"}, {"ref_unit", "V"}});
        // The built-in sensor side (DUT after the swap) is in volts: the point keeps V per m/s².
        QCOMPARE(b.dock->run_profile().value("dut_unit").toString(), QStringLiteral("V"));
        QVERIFY(b.dock->start_generator());
        QVERIFY(record_window(b));
        const QJsonObject capture = b.dock->capture();
        for (int repeat = 1; repeat <= 3; ++repeat) {
            QVERIFY(b.dock->store_repeat(capture, QJsonObject{{"sensitivity", 5.0}}, repeat));
        }
        QVERIFY(b.dock->store_summary(QJsonObject{{"mean", 5.0},
                                                  {"frequency", 160.1},
                                                  {"mean_acceleration", 7.07},
                                                  {"verification", QJsonObject{{"accepted", true}}}}));
        const QJsonObject point = b.dock->stored_profile().value("stand_calibration").toObject();
        QCOMPARE(point.value("sensitivity").toDouble(), 0.005);
        QCOMPARE(point.value("generator_amplitude").toInt(), 1000);
        QCOMPARE(point.value("frequency").toDouble(), 160.0);
        QCOMPARE(point.value("measured_frequency").toDouble(), 160.1);
        QCOMPARE(point.value("channel").toObject().value("path").toString(), ref_path);
        const QJsonObject series = read_json(b.dock->series_file());
        QCOMPARE(series.value("state").toString(), QStringLiteral("complete"));
        QCOMPARE(series.value("summary").toObject().value("stand_calibration").toObject(), point);
        b.dock->finish_run(QStringLiteral("Завершено · Соответствие не оценено"));
        QCOMPARE(read_json(b.dock->series_file()).value("state").toString(), QStringLiteral("complete"));
        QVERIFY(b.config_reset_button()->isEnabled());
    }

    // A summary whose mean a record cannot hold as a number (NaN, an infinity) is refused: the series is
    // not recorded as complete with an empty result.
    void a_summary_mean_that_is_no_number_is_refused() {
        bench b;
        const QJsonObject capture =
            capture_one_repeat_series(b, fzm::test::scratch_dir(QStringLiteral("no_number")));
        QVERIFY(!capture.isEmpty());
        QVERIFY(b.dock->store_repeat(capture, QJsonObject{{"sensitivity", 2.5}}, 1));
        for (const double mean : {qQNaN(), qInf(), -qInf()}) {
            QVERIFY(!b.dock->store_summary(QJsonObject{{"mean", mean}}));
        }
        QCOMPARE(read_json(b.dock->series_file()).value("state").toString(), QStringLiteral("running"));
        QVERIFY(b.dock->store_summary(QJsonObject{{"mean", 2.5}}));
        QCOMPARE(read_json(b.dock->series_file()).value("state").toString(), QStringLiteral("complete"));
    }

    void a_complete_record_survives_a_refused_row() {
        bench b;
        b.results.set_columns(QJsonArray{QStringLiteral("Frequency")});
        b.results.set_values(0, QJsonArray{160});
        const QJsonObject capture =
            capture_one_repeat_series(b, fzm::test::scratch_dir(QStringLiteral("refused_row")));
        QVERIFY(!capture.isEmpty());
        QVERIFY(!b.dock->store_repeat(capture, QJsonObject{{"sensitivity", 2.5}}, 1));
        QCOMPARE(b.dock->capture_error(), QStringLiteral("Result содержит таблицу другого формата"));
        QVERIFY(!b.dock->store_summary(QJsonObject{{"mean", 2.5}}));
        b.dock->finish_run(QStringLiteral("Ошибка: Не удалось сохранить итог серии"));
        // The summary on disk stays; only the status tells of the refused row.
        const QJsonObject record = read_json(b.dock->series_file());
        QCOMPARE(record.value("state").toString(), QStringLiteral("complete"));
        QCOMPARE(record.value("summary").toObject().value("mean").toDouble(), 2.5);
        QCOMPARE(b.dock->status_text(), QStringLiteral("Ошибка: Не удалось сохранить итог серии"));
        QCOMPARE(b.results.records().size(), 1);
    }

    void result_plots_draw_the_last_repeat() {
        bench b;
        const QString dir = fzm::test::scratch_dir(QStringLiteral("plots"));
        b.plots.add(QStringLiteral("Сравнительная калибровка — сигналы"));
        QVERIFY(b.dock->show_result_plots(write_series(dir, 12000)));
        QCOMPARE(b.plots.count(), 1);  // the old chart went
        fzm::scr::plot::chart* chart = b.plots.chart(0);
        QCOMPARE(chart->name(), signals_chart);
        QCOMPARE(chart->x_title(), QStringLiteral("Время, с"));
        QCOMPARE(chart->axes_count(), 2);
        QCOMPARE(chart->axis_at(0)->title(), QStringLiteral("мВ"));
        QCOMPARE(chart->axis_at(1)->title(), QStringLiteral("пКл"));
        QCOMPARE(chart->series_count(), 2);
        fzm::scr::plot::series* ref = chart->get_series(0);
        QCOMPARE(ref->name(), QStringLiteral("Эталон · RMS 1.5 мВ"));
        QCOMPARE(ref->axis_index(), 0);
        QCOMPARE(ref->color(), 0x1767AD);
        // 12 000 samples: 4000 buckets of three, two to four points each, extremes kept.
        const QList<double> ys = ref->ys();
        QVERIFY(ys.size() >= 8000 && ys.size() <= 16000);
        QCOMPARE(ref->xs().size(), ys.size());
        QVERIFY(std::abs(*std::max_element(ys.begin(), ys.end()) - 2.0) < 1e-3);  // (0.001 V) x 2 x 1000
        QCOMPARE(chart->get_series(1)->axis_index(), 1);

        // 5000 samples: each drawn once; a missing RMS reads "—".
        QVERIFY(b.dock->show_result_plots(write_series(dir, 5000, "complete", "s1", false)));
        QCOMPARE(chart->series_count(), 2);
        QCOMPARE(chart->get_series(0)->ys().size(), 5000);
        QCOMPARE(chart->get_series(0)->name(), QStringLiteral("Эталон · RMS — мВ"));
    }

    void result_plots_refusals() {
        bench b;
        const QString dir = fzm::test::scratch_dir(QStringLiteral("plots_refused"));
        QVERIFY(b.dock->show_result_plots(write_series(dir, 100)));
        QVERIFY(!b.dock->show_result_plots(write_series(dir, 100, "interrupted")));
        QCOMPARE(b.plots.count(), 1);
        QCOMPARE(b.plots.chart(0)->series_count(), 0);  // cleared, not removed
        QVERIFY(!b.dock->show_result_plots(write_series(dir, 100, "complete", "another")));
        QVERIFY(!b.dock->show_result_plots(dir + "/missing.json"));
        QVERIFY(!b.dock->show_result_plots(QString()));
        QCOMPARE(b.plots.count(), 0);
    }

    void set_generator_amplitude_waits_for_the_window() {
        bench b;
        prepare_generator_run(b, fzm::test::scratch_dir(QStringLiteral("amplitude")));
        QVERIFY(!b.dock->set_generator_amplitude(500));  // no series DAC yet
        QVERIFY(b.dock->start_generator());
        QVERIFY(b.dock->begin_capture(0.5));
        QVERIFY(!b.dock->set_generator_amplitude(500));
        QVERIFY(b.dock->capture_error().isEmpty());
        QVERIFY(run_bench_until([&] { return b.dock->capture_ready(); }));
        QVERIFY(b.dock->set_generator_amplitude(500));
        QVERIFY(!b.dock->capture_ready());
        QCOMPARE(b.unit()->dac_ampl(), 500.0);
        QCOMPARE(b.dock->dac_amplitude(), 500);
        QCOMPARE(b.edit("generator_amplitude")->text(), QStringLiteral("500"));
        QVERIFY(!b.dock->set_generator_amplitude(1001));
        QCOMPARE(b.dock->capture_error(),
                 QStringLiteral("ЦАП недоступен или новая амплитуда превышает предел"));
    }

    void the_monitor_shows_current_values() {
        bench b;
        b.fill_form();
        QVERIFY(b.unit()->set(QStringLiteral("freq"), 160.0));
        QVERIFY(b.unit()->set(QStringLiteral("ampl"), 1000.0));
        QVERIFY(b.unit()->set(QStringLiteral("dac"), true));
        auto* sensitivity = b.dock->findChild<QLabel*>(QStringLiteral("comparison_sensitivity"));
        auto* bias = b.dock->findChild<QLabel*>(QStringLiteral("comparison_bias_voltage"));
        QCOMPARE(sensitivity->text(), QStringLiteral("—"));
        QCOMPARE(bias->text(), QStringLiteral("Недоступно"));
        run_bench_until([] { return false; }, 0.5);
        QCOMPARE(sensitivity->text(), QStringLiteral("—"));  // the monitor is off

        b.dock->set_monitoring(true);
        QVERIFY(run_bench_until([&] { return sensitivity->text() != QStringLiteral("—"); }));
        // Calibration: the built-in sensor (10 mV per m/s²) against the external reference of 2.5 pC per
        // m/s².
        QVERIFY2(sensitivity->text().endsWith(QStringLiteral(" мВ/(м/с²)")), qPrintable(sensitivity->text()));
        QVERIFY(std::abs(sensitivity->text().section(' ', 0, 0).toDouble() - 10.0) < 0.05);
        QCOMPARE(b.dock->status_text(), QStringLiteral("Непрерывный контроль · предварительные значения"));
        QCOMPARE(bias->text(), QStringLiteral("Недоступно"));

        // An invalid form is shown on the status line.
        b.selector("dut")->select(b.model.node(ref_path));
        QVERIFY(run_bench_until([&] {
            return b.dock->status_text() == QStringLiteral("Выберите разные существующие каналы REF и DUT");
        }));
        QCOMPARE(sensitivity->text(), QStringLiteral("—"));

        b.dock->set_monitoring(false);
        QCOMPARE(sensitivity->toolTip(), QStringLiteral("Ожидание данных REF/DUT"));
    }

    // With the generator off the sensors give noise alone: the panel shows no frequency and names the
    // problem on its status line, as it names the others; once the generator runs, both go.
    void the_monitor_shows_no_frequency_without_a_signal() {
        bench b;
        b.fill_form();
        QVERIFY(!b.unit()->dac_on());
        auto* frequency = b.dock->findChild<QLabel*>(QStringLiteral("comparison_frequency"));
        auto* ref_rms = b.dock->findChild<QLabel*>(QStringLiteral("comparison_ref_rms"));
        const QString no_frequency = QStringLiteral("Частота: период сигнала не определён");
        b.dock->set_monitoring(true);
        QVERIFY(run_bench_until([&] { return ref_rms->text() != QStringLiteral("—"); }));
        QCOMPARE(frequency->text(), QStringLiteral("—"));
        QVERIFY2(b.dock->status_text().contains(no_frequency), qPrintable(b.dock->status_text()));
        QVERIFY(frequency->toolTip().contains(no_frequency));

        QVERIFY(b.unit()->set(QStringLiteral("freq"), 160.0));
        QVERIFY(b.unit()->set(QStringLiteral("ampl"), 1000.0));
        QVERIFY(b.unit()->set(QStringLiteral("dac"), true));
        QVERIFY(run_bench_until([&] { return frequency->text() != QStringLiteral("—"); }));
        QVERIFY2(std::abs(frequency->text().toDouble() - 160.0) < 0.1, qPrintable(frequency->text()));
        QVERIFY(!b.dock->status_text().contains(no_frequency));
    }

    // A slow sine with noise of a tenth of its amplitude on both channels: noise near the mean now and then
    // fires the trigger a second time, mid-period. The frequency the panel shows must stay within 1.5 %
    // in every window.
    void the_monitor_reads_a_slow_sine_under_noise() {
        bench b;
        b.fill_form();
        QJsonObject p = b.dock->profile_from_form();
        p["monitor_time"] = 1;
        QVERIFY(b.apply(p));
        // 1000 mV on the DAC give 10 m/s² peak: 25 pC on the external sensor, 100 mV on the built-in one.
        b.unit()->sim_channel(QStringLiteral("ai1"))->set_noise(2.5);
        b.unit()->sim_channel(QStringLiteral("ai0"))->set_noise(10.0);
        QVERIFY(b.unit()->set(QStringLiteral("freq"), 10.0));
        QVERIFY(b.unit()->set(QStringLiteral("ampl"), 1000.0));
        QVERIFY(b.unit()->set(QStringLiteral("dac"), true));
        auto* frequency = b.dock->findChild<QLabel*>(QStringLiteral("comparison_frequency"));
        b.dock->set_monitoring(true);
        QTest::qWait(250);  // the monitor's first tick starts its first window
        QStringList shown;
        double worst = 0.0;
        for (int window = 0; window < 6; ++window) {
            // A whole window of bench time at once: the next tick shows it and starts the next one there.
            const QString before = frequency->text();
            for (int tries = 0; tries < 5 && frequency->text() == before; ++tries) {
                fzm::sim::clock::advance(1.0);
                for (int wait = 0; wait < 100 && frequency->text() == before; ++wait) {
                    QTest::qWait(10);
                }
            }
            QVERIFY2(frequency->text() != before, qPrintable(b.dock->status_text()));
            shown.append(frequency->text());
            worst = std::max(worst, std::abs(frequency->text().toDouble() / 10.0 - 1.0));
        }
        QVERIFY2(worst < 0.015, qPrintable(shown.join(QStringLiteral(", "))));
    }

    // The live monitor's wait for a window counts the time the program ran freely: after a hold of the
    // program itself (its own work on a long window) the device is judged on the looks that follow, while
    // a device that stops delivering as the program runs freely still ends the series after the window
    // and 5 s. The dock's clock is moved by hand; the bench delivers nothing while it is judged.
    void the_monitor_blames_the_device_not_a_hold_data() {
        QTest::addColumn<bool>("hold");
        QTest::newRow("the program held for a minute") << true;
        QTest::newRow("the device went silent") << false;
    }
    void the_monitor_blames_the_device_not_a_hold() {
        QFETCH(bool, hold);
        bench b;
        b.fill_form();
        hand_clock clock(*b.dock);
        QCOMPARE(b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("monitor_hold"))),
                                     QString()),
                 QString());
        QSignalSpy stop(b.dock.get(), &comparison_calibration::dock::stop_requested);
        auto* ref_rms = b.dock->findChild<QLabel*>(QStringLiteral("comparison_ref_rms"));
        b.dock->set_monitoring(true);
        // A first window of the monitor's 0.2 s comes and is shown.
        QVERIFY(run_bench_until([&] { return ref_rms->text() != QStringLiteral("—"); }));
        QVERIFY(clock.next_look());
        if (hold) {
            clock.now += 60000;
            for (int i = 0; i < 3; ++i) {
                QVERIFY(clock.next_look());
            }
            QVERIFY(b.dock->running());
            // The samples come once the program runs again: the next window is shown.
            ref_rms->setText(QStringLiteral("—"));
            QVERIFY(run_bench_until([&] { return ref_rms->text() != QStringLiteral("—"); }));
            QVERIFY(b.dock->running());
            QCOMPARE(stop.count(), 0);
        } else {
            // Looks 0.9 s apart: the program runs freely, and nothing comes.
            for (int i = 0; i < 20 && b.dock->running(); ++i) {
                clock.now += 900;
                QVERIFY(clock.next_look());
            }
            QVERIFY(!b.dock->running());
            QCOMPARE(stop.count(), 1);
            QCOMPARE(b.dock->final_status(), QStringLiteral("Ошибка: Нет новых данных Vornix"));
            QVERIFY2(clock.now > 5200, qPrintable(QString::number(clock.now)));
        }
    }

    // The monitor's wait starts again with each window: with the device delivering, windows go on being
    // shown for many times the window and 5 s of the monitor's clock, idle and during a series. Looks are
    // 0.5 s apart with 0.1 s of samples between them, so a 0.2 s window waits through looks of its own.
    void the_monitor_goes_on_while_windows_come() {
        bench b;
        b.fill_form();
        hand_clock clock(*b.dock);
        QSignalSpy stop(b.dock.get(), &comparison_calibration::dock::stop_requested);
        auto* ref_rms = b.dock->findChild<QLabel*>(QStringLiteral("comparison_ref_rms"));
        const QString stale = QStringLiteral("Нет новых данных Vornix");
        b.dock->set_monitoring(true);
        QVERIFY(run_bench_until([&] { return ref_rms->text() != QStringLiteral("—"); }));
        for (const bool series : {false, true}) {
            if (series) {
                QCOMPARE(
                    b.dock->prepare_run(
                        stand_method(fzm::test::scratch_dir(QStringLiteral("monitor_flowing"))), QString()),
                    QString());
            }
            ref_rms->setText(QStringLiteral("—"));
            for (int i = 0; i < 30; ++i) {  // 15 s
                clock.now += 500;
                fzm::sim::clock::advance(0.1);
                QVERIFY(clock.next_look());
                QVERIFY2(!b.dock->status_text().contains(stale), qPrintable(b.dock->status_text()));
                QVERIFY2(ref_rms->toolTip() != stale, qPrintable(QString::number(clock.now)));
            }
            QVERIFY2(ref_rms->text() != QStringLiteral("—"), qPrintable(ref_rms->toolTip()));
            QCOMPARE(b.dock->running(), series);
            QCOMPARE(stop.count(), 0);
        }
    }

    void the_monitor_aborts_a_run_that_loses_its_channels() {
        bench b;
        b.fill_form();
        QCOMPARE(
            b.dock->prepare_run(stand_method(fzm::test::scratch_dir(QStringLiteral("monitor"))), QString()),
            QString());
        b.dock->set_monitoring(true);
        QSignalSpy stop(b.dock.get(), &comparison_calibration::dock::stop_requested);
        // The channel goes; whichever notices first, the guard or the monitor, ends the run once.
        b.model.remove_node(b.model.node(dut_path));
        QVERIFY(run_bench_until([&] { return !b.dock->running(); }));
        QCOMPARE(stop.count(), 1);
        QCOMPARE(b.dock->final_status(), QStringLiteral("Ошибка: ") + b.dock->capture_error());
        QCOMPARE(b.selector("dut")->currentIndex(), 0);  // fell back without the channel
    }
};

FZM_TEST_MAIN(tst_comparison_capture)
#include "tst_comparison_capture.moc"
