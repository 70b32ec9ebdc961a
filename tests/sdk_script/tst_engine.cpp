#include "sdk/core/logger.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/test_main.h"

namespace {

// What scripts reach as fzm.xq in these tests: slots of the kinds the program's objects offer.
class probe final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int answer READ answer CONSTANT)
public:
    int answer() const { return 42; }
    QVariantList seen;
    std::function<void()> on_tick;
    int ticks = 0;

public slots:
    void record(const QVariant& v) { seen.append(v); }
    QJsonObject echo(const QJsonObject& o) const {
        QJsonObject r = o;
        r.insert(QStringLiteral("echoed"), true);
        return r;
    }
    QJsonArray echo_array(const QJsonArray& a) const {
        QJsonArray r = a;
        r.append(QStringLiteral("tail"));
        return r;
    }
    qulonglong address() const { return 0xFEDCBA9876ULL; }
    bool same_address(qulonglong value) const { return value == 0xFEDCBA9876ULL; }
    QString kind(int) const { return QStringLiteral("int"); }
    QString kind(const QString&) const { return QStringLiteral("string"); }
    QString kind(const QJsonObject&) const { return QStringLiteral("object"); }
    void tick() {
        ++ticks;
        if (on_tick) {
            on_tick();
        }
    }
};

// An engine as the program subclasses it: a property of its own and an init that adds to `fzm`.
class sub_engine final : public fzm::scr::engine {
    Q_OBJECT
    Q_PROPERTY(QObject* xq READ xq CONSTANT)
public:
    explicit sub_engine(probe* p) : probe_(p) {}
    QObject* xq() const { return probe_; }
    int inits = 0;
    bool base_first = false;

protected:
    void init() override {
        engine::init();
        ++inits;
        QJSValue fzm = qml_engine()->globalObject().property(QStringLiteral("fzm"));
        base_first = fzm.isQObject();
        fzm.property(QStringLiteral("xq")).setProperty(QStringLiteral("extra"), 7);
    }

private:
    probe* probe_;
};

// A measurement object as the impact module makes it.
class fake_measurement final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int configuration_version READ configuration_version CONSTANT)
public:
    int configuration_version() const { return 4; }
public slots:
    bool start() { return true; }
signals:
    void finished(const QJsonObject& capture);
    void failed(const QString& error);
};

}  // namespace

class tst_engine : public QObject {
    Q_OBJECT

private:
    probe probe_;
    std::unique_ptr<sub_engine> engine_;
    std::unique_ptr<QSignalSpy> started_, stoped_, errors_;

    void wait_stoped(int count = 1) { QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), count, 5000); }

private slots:
    void init() {
        probe_.seen.clear();
        probe_.ticks = 0;
        probe_.on_tick = nullptr;
        engine_ = std::make_unique<sub_engine>(&probe_);
        started_ = std::make_unique<QSignalSpy>(engine_.get(), &fzm::scr::engine::started);
        stoped_ = std::make_unique<QSignalSpy>(engine_.get(), &fzm::scr::engine::stoped);
        errors_ = std::make_unique<QSignalSpy>(engine_.get(), &fzm::scr::engine::error_occured);
    }
    void cleanup() {
        fzm::scr::engine::set_p307_measurement_factory({});
        started_.reset();
        stoped_.reset();
        errors_.reset();
        engine_.reset();
    }

    void plain_run_starts_and_stops_once() {
        int stoped_inside = -1;
        connect(engine_.get(), &fzm::scr::engine::started, this, [&] { stoped_inside = stoped_->count(); });
        QVERIFY(engine_->evaluate(QStringLiteral("fzm.xq.record(fzm.xq.answer + fzm.xq.extra);")));
        QCOMPARE(started_->count(), 1);
        QCOMPARE(stoped_->count(), 0);  // never from inside evaluate
        QCOMPARE(stoped_inside, 0);
        wait_stoped();
        QTest::qWait(20);
        QCOMPARE(started_->count(), 1);
        QCOMPARE(stoped_->count(), 1);
        QCOMPARE(errors_->count(), 0);
        QCOMPARE(probe_.seen, QVariantList{49});
        QCOMPARE(engine_->inits, 1);
        QVERIFY(engine_->base_first);
    }

    void evaluate_refused_while_running() {
        QVERIFY(engine_->evaluate(QStringLiteral("fzm.set_timeout(50, function () {});")));
        QVERIFY(!engine_->evaluate(QStringLiteral("fzm.xq.record(1);")));
        wait_stoped();
        QCOMPARE(started_->count(), 1);
        QVERIFY(probe_.seen.isEmpty());
        QVERIFY(engine_->evaluate(QStringLiteral("fzm.xq.record(2);")));
        wait_stoped(2);
        QCOMPARE(probe_.seen, QVariantList{2});
    }

    void timeouts_run_in_order_then_idle_end() {
        QVERIFY(
            engine_->evaluate(QStringLiteral("fzm.set_timeout(30, function () { fzm.xq.record('late'); });"
                                             "fzm.set_timeout(0, function () {"
                                             "  fzm.xq.record('a');"
                                             "  fzm.set_timeout(0, function () { fzm.xq.record('c'); });"
                                             "});"
                                             "fzm.set_timeout(0, function () { fzm.xq.record('b'); });"
                                             "fzm.xq.record('top');")));
        QCOMPARE(probe_.seen, QVariantList{QStringLiteral("top")});
        wait_stoped();
        QCOMPARE(probe_.seen, (QVariantList{QStringLiteral("top"), QStringLiteral("a"), QStringLiteral("b"),
                                            QStringLiteral("c"), QStringLiteral("late")}));
        QCOMPARE(errors_->count(), 0);
    }

    void stop_cancels_timers() {
        QVERIFY(engine_->evaluate(
            QStringLiteral("fzm.set_timeout(0, function () { fzm.xq.record('first'); });"
                           "fzm.set_timeout(40, function () { fzm.xq.record('never'); });")));
        QTRY_COMPARE(probe_.seen.size(), 1);
        engine_->stop();
        engine_->stop();  // twice is once
        QCOMPARE(stoped_->count(), 0);
        wait_stoped();
        QTest::qWait(100);
        QCOMPARE(stoped_->count(), 1);
        QCOMPARE(probe_.seen, QVariantList{QStringLiteral("first")});
        QCOMPARE(errors_->count(), 0);
    }

    void stop_when_idle_does_nothing() {
        engine_->stop();
        QTest::qWait(20);
        QCOMPARE(stoped_->count(), 0);
        QCOMPARE(started_->count(), 0);
    }

    void script_stop_ends_run_without_error() {
        QVERIFY(engine_->evaluate(
            QStringLiteral("fzm.set_timeout(0, function () { fzm.xq.record('never'); });"
                           "fzm.xq.record('before'); fzm.stop(); fzm.xq.record('after');")));
        QCOMPARE(stoped_->count(), 0);
        wait_stoped();
        QTest::qWait(20);
        QCOMPARE(stoped_->count(), 1);
        QCOMPARE(errors_->count(), 0);
        QCOMPARE(probe_.seen, QVariantList{QStringLiteral("before")});
    }

    void stop_interrupts_running_code() {
        probe_.on_tick = [this] {
            if (probe_.ticks == 3) {
                engine_->stop();
            }
        };
        QVERIFY(engine_->evaluate(QStringLiteral("while (true) { fzm.xq.tick(); }")));
        QCOMPARE(probe_.ticks, 3);
        wait_stoped();
        QCOMPARE(errors_->count(), 0);
        // The next run is not interrupted.
        QVERIFY(engine_->evaluate(QStringLiteral("for (var i = 0; i < 5; ++i) fzm.xq.tick();")));
        wait_stoped(2);
        QCOMPARE(probe_.ticks, 8);
    }

    void uncaught_errors_report_then_end_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("seen");
        QTest::newRow("top level") << QStringLiteral(
                                          "fzm.xq.record(1); throw new Error('boom'); fzm.xq.record(2);")
                                   << QStringLiteral("Error: boom") << QVariantList{1};
        QTest::newRow("thrown text") << QStringLiteral("throw 'plain';") << QStringLiteral("plain")
                                     << QVariantList{};
        QTest::newRow("syntax") << QStringLiteral("fzm.xq.record(;") << QStringLiteral("SyntaxError")
                                << QVariantList{};
        QTest::newRow("in timeout") << QStringLiteral(
                                           "fzm.set_timeout(0, function () { null.x = 1; });"
                                           "fzm.set_timeout(0, function () { fzm.xq.record('next'); });")
                                    << QStringLiteral("TypeError") << QVariantList{};
    }
    void uncaught_errors_report_then_end() {
        QFETCH(QString, script);
        QFETCH(QString, text);
        QFETCH(QVariantList, seen);
        // The program's error handler stops the engine from inside the signal; that must stay one stop.
        connect(engine_.get(), &fzm::scr::engine::error_occured, engine_.get(), &fzm::scr::engine::stop);
        QVERIFY(engine_->evaluate(script));
        wait_stoped();
        QTest::qWait(30);
        QCOMPARE(errors_->count(), 1);
        QCOMPARE(stoped_->count(), 1);
        const QJSValue error = errors_->at(0).at(0).value<QJSValue>();
        QVERIFY2(error.toString().contains(text), qPrintable(error.toString()));
        QCOMPARE(probe_.seen, seen);
    }

    void nothing_leaks_between_runs() {
        QVERIFY(engine_->evaluate(
            QStringLiteral("var left_over = 5; function helper() { return 1; }"
                           "fzm.set_timeout(10000, function () { fzm.xq.record('old timer'); });")));
        engine_->stop();
        wait_stoped();
        QVERIFY(
            engine_->evaluate(QStringLiteral("fzm.xq.record(typeof left_over); fzm.xq.record(typeof helper);"
                                             "fzm.set_timeout(20, function () { fzm.xq.record('new'); });")));
        wait_stoped(2);
        QCOMPARE(probe_.seen, (QVariantList{QStringLiteral("undefined"), QStringLiteral("undefined"),
                                            QStringLiteral("new")}));
        QCOMPARE(engine_->inits, 2);
    }

    void values_cross_into_scripts() {
        QVERIFY(engine_->evaluate(QStringLiteral(
            "var o = fzm.xq.echo({a: 1, b: [1, 2], c: {d: 'x'}});"
            "fzm.xq.record(o.echoed && o.a === 1 && o.b[1] === 2 && o.c.d === 'x');"
            "var a = fzm.xq.echo_array([1, 'two']);"
            "fzm.xq.record(a.length === 3 && a[1] === 'two' && a[2] === 'tail');"
            "var addr = fzm.xq.address();"
            "fzm.xq.record(addr === 0xFEDCBA9876 && fzm.xq.same_address(addr));"
            "fzm.xq.record(fzm.xq.kind(3) + ',' + fzm.xq.kind('t') + ',' + fzm.xq.kind({k: 1}));")));
        wait_stoped();
        QCOMPARE(errors_->count(), 0);
        QCOMPARE(probe_.seen, (QVariantList{true, true, true, QStringLiteral("int,string,object")}));
    }

    void progress_and_results() {
        QSignalSpy results(engine_.get(), &fzm::scr::engine::results_changed);
        QVERIFY(engine_->evaluate(QStringLiteral(
            "fzm.progress = 0.5; fzm.xq.record(fzm.progress); fzm.progress = 7; fzm.xq.record(fzm.progress);"
            "fzm.results = {done: true};")));
        wait_stoped();
        QCOMPARE(probe_.seen, (QVariantList{0.5, 1.0}));
        QCOMPARE(results.count(), 1);
        QCOMPARE(engine_->get_results().value(QStringLiteral("done")).toBool(), true);
        QVERIFY(engine_->evaluate(QStringLiteral("fzm.xq.record(fzm.progress);")));
        wait_stoped(2);
        QCOMPARE(probe_.seen.last().toDouble(), 0.0);
    }

    void log_error_reaches_the_logger() {
        QVERIFY(engine_->evaluate(QStringLiteral("fzm.log.error('Удар', 'строка проверки');")));
        wait_stoped();
        QVERIFY(fzm::logger::recent_lines().join('\n').contains(QStringLiteral("строка проверки")));
    }

    void measurement_keeps_run_alive_until_it_ends() {
        QPointer<fake_measurement> made;
        QJsonObject seen_configuration;
        fzm::scr::engine::set_p307_measurement_factory(
            [&](const QJSValue& configuration, fzm::scr::engine&) -> QObject* {
                seen_configuration = configuration.toVariant().toJsonObject();
                made = new fake_measurement;
                return made.data();
            });
        QVERIFY(engine_->evaluate(
            QStringLiteral("var m = fzm.create_p307_measurement({device_id: '26001', pressure: 2});"
                           "fzm.xq.record(m.configuration_version);"
                           "m.finished.connect(function (capture) { fzm.xq.record(capture.n); });"
                           "m.start();")));
        QVERIFY(made);
        QCOMPARE(seen_configuration.value(QStringLiteral("device_id")).toString(), QStringLiteral("26001"));
        QTest::qWait(50);
        QCOMPARE(stoped_->count(), 0);  // the measurement is pending
        emit made->finished(QJsonObject{{QStringLiteral("n"), 3}});
        wait_stoped();
        QCOMPARE(probe_.seen, (QVariantList{4, 3}));
        QTRY_VERIFY(!made);  // released with the run
    }

    void free_releases_only_engine_objects() {
        QPointer<fake_measurement> made;
        fzm::scr::engine::set_p307_measurement_factory([&](const QJSValue&, fzm::scr::engine&) -> QObject* {
            made = new fake_measurement;
            return made.data();
        });
        QVERIFY(engine_->evaluate(
            QStringLiteral("var m = fzm.create_p307_measurement({});"
                           "fzm.free(fzm.xq); fzm.free(fzm.plots); fzm.free(null); fzm.free(m);")));
        wait_stoped();
        QTRY_VERIFY(!made);
        QVERIFY(engine_->plots());
        QCOMPARE(probe_.answer(), 42);
    }

    void measurement_is_null_without_factory() {
        QVERIFY(
            engine_->evaluate(QStringLiteral("fzm.xq.record(fzm.create_p307_measurement({}) === null);")));
        wait_stoped();
        QCOMPARE(probe_.seen, QVariantList{true});
    }
};

FZM_TEST_MAIN_CORE(tst_engine)
#include "tst_engine.moc"
