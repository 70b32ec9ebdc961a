/*
 * Tests how the configuration model selects table rows and turns them into the record objects that
 * scripts receive. `ordinary_bench` fills rows with frequency, quantity, preset and three
 * channels. `logged` captures the logger lines emitted while an action runs, so each case can
 * check both the returned records and the omissions they report. Data-driven cases strip one field
 * from row index 1 per mode. Other cases cover run requests, base-row ordering, ordinary and
 * impact record keys, translated texts, and a script engine that reaches the model through
 * `fzm.xq`.
 */
#include "config/model.h"
#include "sdk/core/logger.h"
#include "sdk/core/sim_clock.h"
#include "sdk/script/engine.h"
#include "tests/config/config_bench.h"

#include <QApplication>
#include <QJSEngine>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTranslator>

#include <cmath>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using config::column_kind;
using fzm::test::config_bench;

namespace {

// Rows of an ordinary table that every mode takes: both enabled, channels, generator and preset set.
struct ordinary_bench : config_bench {
    // without_preset: a row left with its preset unset.
    explicit ordinary_bench(int mode, int rows, int without_preset = -1) : config_bench(mode) {
        model->set_advanced_view(true);
        reprod->set_sensitivity(100.0, 1.0);
        // The loop starts at the index returned by add_rows and runs to the current row count, so
        // only the new rows are filled.
        for (int row = add_rows(rows); row < model->rowCount(); ++row) {
            set(row, column_kind::freq, 100.0);
            set(row, column_kind::quantity, 10.0 + row);
            // The default of -1 matches no row, so every row gets the preset unless a caller names
            // one.
            if (row != without_preset) {
                set(row, column_kind::generator_preset, 5.0);
            }
            // All three channels are set, so a row is complete for both measurement and
            // calibration until a case removes something.
            set_channel(row, config::model::ref_channel_role, channel("ai0"));
            set_channel(row, config::model::dut_channel_role, channel("ai1"));
            set_channel(row, config::model::cal_channel_role, channel("ai2"));
        }
    }
    // Ids are collected in the order records() returns them, so comparisons check both which rows
    // were taken and their order; the call may also log omitted rows.
    QList<double> record_ids() const {
        QList<double> ids;
        for (const QJsonValue& v : model->records()) {
            ids << v.toObject().value("id").toDouble();
        }
        return ids;
    }
};

// The program's log lines written while an action runs.
QStringList logged(const std::function<void()>& action) {
    // The spy is created before the action runs, so only lines emitted during it are collected;
    // each emission's first argument is the line text.
    QSignalSpy lines(fzm::logger::instance(), &fzm::logger::line_added);
    action();
    QStringList out;
    for (const QList<QVariant>& line : lines) {
        out << line.at(0).toString();
    }
    return out;
}

// What a script hands back.
class probe final : public QObject {
    Q_OBJECT
public:
    // Values are appended in call order, and the tests read them back by position.
    QVariantList values;
public slots:
    void record(const QVariant& value) { values << value; }
};

// `fzm.xq` as the program publishes it: here only the configuration and a probe.
class xq_objects final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* config READ config CONSTANT)
    Q_PROPERTY(QObject* probe READ probe CONSTANT)
public:
    // Both pointers are stored without taking ownership; in the tests both objects are stack
    // locals declared before the engine that reads them, so they outlive it.
    xq_objects(QObject* config, QObject* probe) : config_(config), probe_(probe) {}
    QObject* config() const { return config_; }
    QObject* probe() const { return probe_; }

private:
    QObject* config_;
    QObject* probe_;
};

// Exposes its object as the `xq` property; the scripts below reach it as `fzm.xq`.
class xq_engine final : public fzm::scr::engine {
    Q_OBJECT
    Q_PROPERTY(QObject* xq READ xq CONSTANT)
public:
    explicit xq_engine(QObject* xq) : xq_(xq) {}
    QObject* xq() const { return xq_; }

private:
    QObject* xq_;
};

}  // namespace

// The rows that scripts receive: selection per mode, logged omissions, the objects and the script road.
class tst_config_records final : public QObject {
    Q_OBJECT

private slots:
    // The simulated clock is switched to manual once, before any case runs.
    void initTestCase() { fzm::sim::clock::set_manual(true); }

    // `change` names what row index 1 loses, `taken` says whether id 1 survives, and `log` is the
    // expected message suffix. For example, calibration (mode 1, calibration_mode 1) keeps a row
    // with no generator, while verification (calibration_mode 2) drops it and no longer needs a
    // preset.
    void rows_per_mode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("calibration_mode");
        QTest::addColumn<QString>("change");  // what row 2 loses
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("log");
        QTest::newRow("measurement") << 0 << 1 << "" << true << "";
        QTest::newRow("measurement, not enabled") << 0 << 1 << "enabled_meas" << false << "";
        QTest::newRow("measurement, no DUT")
            << 0 << 1 << "dut" << false << "undefined dut channel for record 2";
        QTest::newRow("measurement, no generator")
            << 0 << 1 << "generator" << false << "undefined generator for record 2";
        QTest::newRow("measurement, no REF")
            << 0 << 1 << "ref" << false << "undefined ref channel for record 2";
        QTest::newRow("measurement ignores the calibration channel") << 0 << 1 << "cal" << true << "";
        QTest::newRow("calibration") << 1 << 1 << "" << true << "";
        QTest::newRow("calibration, not enabled") << 1 << 1 << "enabled_clbr" << false << "";
        QTest::newRow("calibration ignores measurement flag") << 1 << 1 << "enabled_meas" << true << "";
        QTest::newRow("calibration, no calibration channel")
            << 1 << 1 << "cal" << false << "undefined cal channel for record 2";
        QTest::newRow("calibration, no preset")
            << 1 << 1 << "generator_preset" << false << "undefined generator preset for record 2";
        QTest::newRow("calibration, no generator") << 1 << 1 << "generator" << true << "";
        QTest::newRow("verification, no preset") << 1 << 2 << "generator_preset" << true << "";
        QTest::newRow("verification, no generator")
            << 1 << 2 << "generator" << false << "undefined generator for record 2";
        QTest::newRow("calibration, no REF")
            << 1 << 1 << "ref" << false << "undefined ref channel for record 2";
    }
    void rows_per_mode() {
        QFETCH(int, mode);
        QFETCH(int, calibration_mode);
        QFETCH(QString, change);
        QFETCH(bool, taken);
        QFETCH(QString, log);
        // A missing preset can only be produced while the bench fills rows, so row 1 is passed as
        // the row left without a preset.
        ordinary_bench b(mode, 3, change == "generator_preset" ? 1 : -1);
        // The calibration_mode option is loaded before set_mode, which separates calibration from
        // verification within mode 1.
        b.load_options({{"calibration_mode", QString::number(calibration_mode)}});
        b.model->set_mode(mode);
        // Each enabled flag is unchecked while the model is in the mode that owns that flag, and
        // the model is then returned to the tested mode. This lets "calibration ignores
        // measurement flag" show that a flag from another mode has no effect.
        if (change == "enabled_meas" || change == "enabled_clbr") {
            b.model->set_mode(change == "enabled_meas" ? 0 : 1);
            QVERIFY(b.set(
                1,
                column_kind(change == "enabled_meas" ? column_kind::enabled_meas : column_kind::enabled_clbr),
                Qt::Unchecked, Qt::CheckStateRole));
            b.model->set_mode(mode);
        } else if (change == "generator") {
            QVERIFY(b.set(1, column_kind::freq, 250.0));  // no reproduction row: unset
        } else if (change == "ref" || change == "dut" || change == "cal") {
            const int role = change == "ref"   ? config::model::ref_channel_role
                             : change == "dut" ? config::model::dut_channel_role
                                               : config::model::cal_channel_role;
            // Passing nullptr clears the chosen channel of row 1.
            QVERIFY(b.set_channel(1, role, nullptr));
        }
        QList<double> ids;
        // The ids are read inside the logged action, so `lines` holds only what that records()
        // call logged.
        const QStringList lines = logged([&] { ids = b.record_ids(); });
        // Rows 0 and 2 stay complete in every case; only id 1 is kept or dropped.
        QCOMPARE(ids, taken ? (QList<double>{0, 1, 2}) : (QList<double>{0, 2}));
        if (log.isEmpty()) {
            QCOMPARE(lines, QStringList{});
        } else {
            QCOMPARE(lines.size(), 1);
            // endsWith allows for any prefix the logger adds. The message numbers records from
            // one, so row index 1 appears as "record 2".
            QVERIFY2(lines.first().endsWith("fzm-xq: " + log), qPrintable(lines.first()));
        }
    }

    // A run flag on one row makes run_all false and narrows records() to that row. Clearing its
    // DUT channel then leaves an empty array and a log naming record 3 (index 2 plus one).
    void run_request_takes_one_row() {
        ordinary_bench b(0, 5);
        QVERIFY(b.set(2, column_kind::run, true));
        QVERIFY(!b.model->run_all());
        QCOMPARE(b.record_ids(), QList<double>{2});
        QVERIFY(b.set_channel(2, config::model::dut_channel_role, nullptr));
        QStringList lines;
        QJsonArray records;
        lines = logged([&] { records = b.model->records(); });
        QVERIFY(records.isEmpty());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith("undefined dut channel for record 3"));
    }

    // The base row is moved to the front and the others keep their order: row 2 of four gives {2,
    // 0, 1, 3}.
    void base_row_first() {
        ordinary_bench b(1, 4);
        QVERIFY(b.set(2, column_kind::is_base, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(b.record_ids(), (QList<double>{2, 0, 1, 3}));
        QCOMPARE(b.model->base_record().value("id").toDouble(), 2.0);
        QVERIFY(b.model->base_record().value("is_base").toBool());
    }

    // In measurement mode the object has 12 keys. A cleared calibration channel, the enabled flags
    // and the run flag are left out, and the pause set here is carried through.
    void ordinary_object() {
        ordinary_bench b(0, 2);
        QVERIFY(b.set(1, column_kind::pause, 0.25));
        QVERIFY(b.set_channel(1, config::model::cal_channel_role, nullptr));
        const QJsonObject o = b.model->record_object(1);
        QCOMPARE(o.keys().size(), 12);
        QCOMPARE(o.value("freq").toDouble(), 100.0);
        QCOMPARE(o.value("time").toDouble(), 1.0);
        QCOMPARE(o.value("pause").toDouble(), 0.25);
        QCOMPARE(o.value("generator").toDouble(), 11.0);
        QCOMPARE(o.value("generator_preset").toDouble(), 5.0);
        QCOMPARE(o.value("quantity").toDouble(), 11.0);
        QCOMPARE(o.value("id").toDouble(), 1.0);
        QCOMPARE(o.value("ref").toString(), b.channel("ai0")->path());
        QCOMPARE(o.value("dut").toString(), b.channel("ai1")->path());
        QVERIFY(!o.contains("cal") && !o.contains("enabled_meas") && !o.contains("run"));

        // A free column comes last and replaces a key of the same title.
        b.model->insert_column(b.model->columnCount() - 1);
        // After the insertion, the new free column is the last one.
        const int free = b.model->columnCount() - 1;
        // The free column is titled like a fixed key, so its cell replaces "freq" in both
        // record_object and manual_record.
        QVERIFY(b.model->setHeaderData(free, Qt::Horizontal, QStringLiteral("freq")));
        QVERIFY(b.model->setData(b.model->index(1, free), QStringLiteral("own")));
        QCOMPARE(b.model->record_object(1).value("freq").toString(), QStringLiteral("own"));
        QCOMPARE(b.model->manual_record(1).value("freq").toString(), QStringLiteral("own"));

        // An unset row carries no channel keys; rows outside the table give {}.
        b.add_rows(1);
        // A freshly added row has no channels, so it has no channel keys, and its generator reads
        // -1.
        const QJsonObject bare = b.model->record_object(2);
        QVERIFY(!bare.contains("ref") && !bare.contains("dut") && !bare.contains("cal"));
        QCOMPARE(bare.value("generator").toDouble(), -1.0);
        // Index 3 is one past the three rows and -1 is before them; both give an empty object.
        // base_record is also empty because no row is marked as base here.
        QVERIFY(b.model->manual_record(3).isEmpty());
        QVERIFY(b.model->manual_record(-1).isEmpty());
        QVERIFY(b.model->base_record().isEmpty());
    }

    // Impact mode (3) takes channels from defaults. With rows 0 and 2 disabled, only row 1
    // remains. Then row 2's own run flag selects it alone, and row_number is one-based, so index 2
    // reads 3.
    void impact_rows_taken() {
        config_bench b(3);
        QJsonObject defaults = settings::view::xq::default_impact_defaults();
        defaults.insert("spacer_mm", 1.0);
        defaults.insert("ref", b.channel("ai2")->path());
        defaults.insert("dut", b.channel("ai3")->path());
        b.load_options({{"mode", "3"}}, fzm::test::good_calibration(), defaults);
        b.add_rows(3);
        QVERIFY(b.set(0, column_kind::enabled_meas, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(b.set(2, column_kind::enabled_meas, Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(b.model->records().size(), 1);
        // Its own run flag takes a row whose "Выполнять" is off.
        QVERIFY(b.set(2, column_kind::run, true));
        const QJsonArray records = b.model->records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().toObject().value("row_number").toInt(), 3);
    }

    void impact_object() {
        config_bench b(3);
        QJsonObject defaults = settings::view::xq::default_impact_defaults();
        defaults.insert("spacer_mm", 2.0);
        b.load_options({{"mode", "3"}}, fzm::test::good_calibration(), defaults);
        b.add_rows(2);
        b.model->insert_column(b.model->columnCount() - 1);
        const int free = b.model->columnCount() - 1;
        QVERIFY(b.model->setHeaderData(free, Qt::Horizontal, QStringLiteral("pressure")));
        QVERIFY(b.model->setData(b.model->index(1, free), QStringLiteral("free")));
        QVERIFY(b.set_channel(1, config::model::ref_channel_role, b.channel("ai2")));

        // record_object is computed on each call, so the reads after the demonstration switch
        // below see the new values.
        const QJsonObject o = b.model->record_object(1);
        // Parameters at the top level replace a free column of the same title; "custom" holds the free cells.
        QCOMPARE(o.value("pressure").toDouble(), 0.1);
        QCOMPARE(o.value("custom").toObject(), (QJsonObject{{"pressure", "free"}}));
        QCOMPARE(o.value("spacer_mm").toDouble(), 2.0);
        QCOMPARE(o.value("id").toDouble(), 1.0);
        QCOMPARE(o.value("row_number").toInt(), 2);
        QCOMPARE(o.value("enabled_meas").toBool(), true);
        QCOMPARE(o.value("ref").toString(), b.channel("ai2")->path());
        // Unlike measurement mode, an impact record keeps the "dut" key as an empty string when no
        // channel is set.
        QCOMPARE(o.value("dut").toString(), QString());
        // Completed for acquisition.
        QCOMPARE(o.value("ref_source_unit").toString(), QStringLiteral("pC"));
        QCOMPARE(o.value("ref_unit").toString(), QStringLiteral("пКл"));
        QCOMPARE(o.value("dut_source_unit").toString(), QString());
        // With no DUT channel, the DUT scale reads 0 and its source unit is empty.
        QCOMPARE(o.value("dut_scale").toDouble(), 0.0);
        QCOMPARE(o.value("ref_scale").toDouble(), 1.0);
        QCOMPARE(o.value("data_source").toString(), QStringLiteral("adc"));
        QCOMPARE(o.value("nexus_dut").toDouble(), 0.5);
        QCOMPARE(o.value("ref_to_acceleration").toDouble(), 2.0);
        QCOMPARE(o.value("pre_record").toDouble(), 0.05);
        QCOMPARE(o.value("search_start").toDouble(), -0.05);
        QVERIFY(!o.contains("demo_rate"));

        const QJsonObject first = b.model->record_object(0);
        QCOMPARE(first.value("ref").toString(), QString());
        // Row 0's free cell is empty, so "custom" maps the title to null rather than leaving it
        // out.
        QCOMPARE(first.value("custom").toObject(), (QJsonObject{{"pressure", QJsonValue::Null}}));

        // Demonstration replaces both channels with demo paths and adds demo_rate and
        // is_emulation; data_source switches to "demonstration".
        b.options()->set_impact_demonstration(true);
        const QJsonObject demo = b.model->record_object(1);
        QCOMPARE(demo.value("ref").toString(), QStringLiteral("demo:REF"));
        QCOMPARE(demo.value("dut").toString(), QStringLiteral("demo:DUT"));
        QCOMPARE(demo.value("demo_rate").toInt(), 20000);
        QCOMPARE(demo.value("is_emulation").toBool(), true);
        QCOMPARE(demo.value("data_source").toString(), QStringLiteral("demonstration"));
    }

    // Removing the DUT channel node from the hardware model drops both rows. Two lines are logged,
    // and the second names record 2.
    void deleted_channel_leaves_rows_out() {
        ordinary_bench b(0, 2);
        b.hw.remove_node(b.channel("ai1"));
        QStringList lines;
        QJsonArray records;
        lines = logged([&] { records = b.model->records(); });
        QVERIFY(records.isEmpty());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(1).endsWith("undefined dut channel for record 2"));
    }

    void russian_texts() {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(FZM_CONFIG_QM)));
        // The translator is installed application-wide, so it is removed at the end of the case.
        QCoreApplication::installTranslator(&translator);
        ordinary_bench b(1, 2);
        b.model->set_advanced_view(false);
        QVERIFY(b.set_channel(1, config::model::cal_channel_role, nullptr));
        const QStringList lines = logged([&] { b.model->records(); });
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().endsWith("fzm-xq: Не задан калибровочный канал для записи 2"),
                 qPrintable(lines.first()));
        QStringList headers;
        for (int column = 0; column < b.model->fixed_column_count(); ++column) {
            // Only the text before the first comma of each header is compared, so anything after a
            // comma is ignored.
            headers << b.model->headerData(column, Qt::Horizontal).toString().section(QLatin1Char(','), 0, 0);
        }
        QCOMPARE(headers, (QStringList{"Частота", "Время", "Предустановка генератора", "Генератор",
                                       "Физическая величина", "Включено", "Базовая частота", "Опорный канал",
                                       "Калибровочный канал", "Запустить"}));
        QCoreApplication::removeTranslator(&translator);
    }

    // Row 1 is the base, so r[0].id is 1 and r[1] is row 0 with generator 10. manual_record(7)
    // lies outside the three rows and stringifies to "{}".
    void scripts_read_the_records() {
        ordinary_bench b(0, 3);
        QVERIFY(b.set(1, column_kind::is_base, Qt::Checked, Qt::CheckStateRole));
        probe p;
        xq_objects xq(b.model, &p);
        xq_engine engine(&xq);
        engine.set_project_model(&b.hw);
        QSignalSpy stopped(&engine, &fzm::scr::engine::stoped);
        QSignalSpy errors(&engine, &fzm::scr::engine::error_occured);
        // A real object's address plus an offset gives a number that names no channel, so setData
        // must refuse it.
        const quint64 forged = fzm::data_model::address_of(b.unit) + 8;
        QVERIFY(engine.evaluate(QStringLiteral("var c = fzm.xq.config;"
                                               "var r = c.records;"
                                               "fzm.xq.probe.record(r.length);"
                                               "fzm.xq.probe.record(r[0].id);"
                                               "fzm.xq.probe.record(r[1].generator);"
                                               "fzm.xq.probe.record(c.base_record.freq);"
                                               "fzm.xq.probe.record(c.run_all);"
                                               "fzm.xq.probe.record(JSON.stringify(c.manual_record(7)));"
                                               "fzm.xq.probe.record(c.manual_record(2).ref);"
                                               "fzm.xq.probe.record(c.setData(c.index(0, 0), %1, 258));"
                                               "fzm.xq.probe.record(c.setData(c.index(0, 0), 0, 258));")
                                    .arg(forged)));
        // The script's end is awaited through the stopped signal for up to 2000 ms. On failure,
        // the first error text is printed.
        QVERIFY(stopped.wait(2000));
        QVERIFY2(errors.isEmpty(),
                 qPrintable(errors.isEmpty() ? QString() : errors.first().at(0).toString()));
        QCOMPARE(p.values.size(), 9);
        QCOMPARE(p.values.at(0).toInt(), 3);
        QCOMPARE(p.values.at(1).toDouble(), 1.0);  // the Base row first
        QCOMPARE(p.values.at(2).toDouble(), 10.0);
        QCOMPARE(p.values.at(3).toDouble(), 100.0);
        QCOMPARE(p.values.at(4).toBool(), true);
        QCOMPARE(p.values.at(5).toString(), QStringLiteral("{}"));
        QCOMPARE(p.values.at(6).toString(), b.channel("ai0")->path());
        // A number that is no channel is refused; clearing is allowed.
        QCOMPARE(p.values.at(7).toBool(), false);
        QCOMPARE(p.values.at(8).toBool(), true);
        // Writing 0 through setData cleared row 0's REF channel, as the model itself shows.
        QVERIFY(!b.model->record_at(0)->ref);
    }

    // Validation runs on a copy of the records held by the script. With pressure_limit 5 loaded
    // from the options, a valid record yields no problems, while setting its pressure to 5.5
    // yields one problem naming the parameter and the limit. validate_impact_launch returns an
    // empty string here.
    void scripts_check_impact_records() {
        config_bench b(3);
        QJsonObject defaults = settings::view::xq::default_impact_defaults();
        defaults.insert("spacer_mm", 1.0);
        defaults.insert("ref", b.channel("ai2")->path());
        defaults.insert("dut", b.channel("ai3")->path());
        b.load_options({{"mode", "3"}, {"pressure_limit", "5"}}, fzm::test::good_calibration(), defaults);
        b.add_rows(1);
        probe p;
        xq_objects xq(b.model, &p);
        xq_engine engine(&xq);
        engine.set_project_model(&b.hw);
        QSignalSpy stopped(&engine, &fzm::scr::engine::stoped);
        QVERIFY(engine.evaluate(
            QStringLiteral("var c = fzm.xq.config;"
                           "var frozen = c.records;"
                           "fzm.xq.probe.record(c.validate_impact_record(frozen[0]).length);"
                           "frozen[0].pressure = 5.5;"
                           "var problems = c.validate_impact_record(frozen[0], false);"
                           "fzm.xq.probe.record(problems[0].parameter + ': ' + problems[0].reason);"
                           "fzm.xq.probe.record(c.validate_impact_launch());")));
        QVERIFY(stopped.wait(2000));
        QCOMPARE(p.values.size(), 3);
        QCOMPARE(p.values.at(0).toInt(), 0);
        QCOMPARE(p.values.at(1).toString(),
                 QStringLiteral("Давление, атм: превышен предел давления 5.000 атм из настроек"));
        QCOMPARE(p.values.at(2).toString(), QString());
    }
};

FZM_TEST_MAIN(tst_config_records)
#include "tst_config_records.moc"
