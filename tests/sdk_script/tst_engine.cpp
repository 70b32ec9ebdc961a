#include "sdk/core/logger.h"
#include "sdk/core/sealed_signals.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"
#include "sdk/script/script_json.h"
#include "sdk/script/watchdog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/test_main.h"

namespace {

// An object of the program whose signals scripts may connect to but not emit, but for one declared
// for them.
class sealed_probe final : public fzm::sealed_signals<QObject> {
    Q_OBJECT
    Q_CLASSINFO("script_emitted_signals", "for_scripts")
signals:
    void notice(int n);
    void for_scripts(int n);
};

// What scripts reach as fzm.xq in these tests: slots of the kinds the program's objects offer.
class probe final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int answer READ answer CONSTANT)
    Q_PROPERTY(QObject* sealed READ sealed CONSTANT)
public:
    int answer() const { return 42; }
    QObject* sealed() { return &sealed_; }
    sealed_probe sealed_;
    QVariantList seen;
    std::function<void()> on_tick;
    std::function<void(const QString&)> on_private;
    fzm::scr::watchdog* guard = nullptr;
    int ticks = 0;

public slots:
    void record(const QVariant& v) { seen.append(v); }
    // A slot that refuses its argument as the program's objects do; false when no script called it.
    bool refuse(const QVariant&) { return !fzm::scr::engine::raise_type_error(QStringLiteral("not taken")); }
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
    // Sets off pinged at once, as a program object announces a change a handler made.
    void ping(int n) { emit pinged(n); }
    // Keeps the event loop turning for ms inside a script call, as a slot that waits on a device does.
    void hold(int ms) { QTest::qWait(ms); }
    // The program's own work inside a script call, as writing a record is.
    void work() { const fzm::scr::watchdog::program_work w(guard); }
    // Work that lasts ms, once or nested in work of its own.
    void work_for(int ms, bool nested = false) {
        const fzm::scr::watchdog::program_work w(guard);
        const std::optional<fzm::scr::watchdog::program_work> inner =
            nested ? std::make_optional<fzm::scr::watchdog::program_work>(guard) : std::nullopt;
        QThread::msleep(static_cast<unsigned long>(ms));
    }
    // Work that announces a change, as filing a result row does: script handlers run inside it.
    void work_ping(int n) {
        const fzm::scr::watchdog::program_work w(guard);
        emit pinged(n);
    }
    // Work that reads what the script handed over, as storing a capture does.
    bool work_reading(const QJSValue& value) {
        const fzm::scr::watchdog::program_work w(guard);
        return fzm::scr::script_json::object_argument(value).has_value();
    }
    // Runs text in a plain engine of its own, as the program runs a method's statistics.
    void run_private(const QString& text) {
        if (on_private) {
            on_private(text);
        }
    }

signals:
    void pinged(int n);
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

// A clock for the guard that only the test moves; it counts the looks of the guard's watching thread
// at the time last set. The waits below never turn the event loop: script code that holds the program
// would not let it turn.
class stepped_clock final {
public:
    fzm::scr::watchdog::time_source source() {
        return [this] {
            const qint64 now = now_.load();
            if (QThread::currentThread() != gui_) {
                const QMutexLocker lock(&mutex_);
                if (now == set_to_) {
                    ++looks_;
                    looked_.wakeAll();
                }
            }
            return now;
        };
    }
    void set(qint64 ms) {
        const QMutexLocker lock(&mutex_);
        now_ = ms;
        set_to_ = ms;
        looks_ = 0;
    }
    // True once the watching thread has looked n times at the time last set.
    bool looked(int n) {
        const QMutexLocker lock(&mutex_);
        const QDeadlineTimer deadline(10000);
        while (looks_ < n && looked_.wait(&mutex_, deadline)) {
        }
        return looks_ >= n;
    }

private:
    QThread* gui_ = QThread::currentThread();
    std::atomic<qint64> now_{1000};
    QMutex mutex_;
    QWaitCondition looked_;
    qint64 set_to_ = 1000;
    int looks_ = 0;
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
        probe_.on_private = nullptr;
        engine_ = std::make_unique<sub_engine>(&probe_);
        probe_.guard = engine_->guard();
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

    void long_delays_are_waited_for_data() {
        QTest::addColumn<QString>("delay");
        QTest::newRow("2^31 ms") << QStringLiteral("2147483648");
        QTest::newRow("2^32 ms") << QStringLiteral("4294967296");
        QTest::newRow("1e12 ms") << QStringLiteral("1e12");
        QTest::newRow("infinite") << QStringLiteral("Infinity");
    }
    // A delay beyond the range of an int still lies in the future: it must not fire at once.
    void long_delays_are_waited_for() {
        QFETCH(QString, delay);
        QVERIFY(engine_->evaluate(
            QStringLiteral("fzm.set_timeout(%1, function () { fzm.xq.record('long'); });"
                           "fzm.set_timeout(-5, function () { fzm.xq.record('negative'); });"
                           "fzm.set_timeout(0 / 0, function () { fzm.xq.record('nan'); });"
                           "fzm.set_timeout(30, function () { fzm.xq.record('short'); fzm.stop(); });")
                .arg(delay)));
        wait_stoped();
        QCOMPARE(probe_.seen,
                 (QVariantList{QStringLiteral("negative"), QStringLiteral("nan"), QStringLiteral("short")}));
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

    // Every uncaught error reaches the log with the file of its part and its line there, however the
    // code was reached: the run's text, a timer, or a handler connected to a C++ signal. (The method's
    // path holds a place marker, which must come out as it is.)
    void uncaught_errors_are_logged_with_file_and_line_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("ping");
        QTest::addColumn<QString>("line");
        QTest::newRow("syntax") << QStringLiteral("var a = 1;\nvar b = (;\n") << false
                                << QStringLiteral("Script error in /m/%2 method.js at line 2: SyntaxError");
        QTest::newRow("top level, thrown text")
            << QStringLiteral("\n\nthrow 'plain';") << false
            << QStringLiteral("Script error in /m/%2 method.js at line 3: plain");
        QTest::newRow("in a timer") << QStringLiteral("fzm.set_timeout(0, function () {\n  null.x = 1;\n});")
                                    << false
                                    << QStringLiteral("Script error in /m/%2 method.js at line 2: TypeError");
        QTest::newRow("in a signal handler")
            << QStringLiteral(
                   "fzm.xq.pinged.connect(function (n) {\n\n  undefined_name(n);\n});"
                   "fzm.set_timeout(60000, function () {});")
            << true << QStringLiteral("Script error in /m/%2 method.js at line 3: ReferenceError");
        QTest::newRow("in the scenario")
            << QStringLiteral("var scenario_fails = true;") << false
            << QStringLiteral("Script error in :/s/scenario.js at line 2: TypeError");
        QTest::newRow("set_timeout's arguments swapped")
            << QStringLiteral(
                   "\nfzm.set_timeout(function () {}, 10);\nfzm.set_timeout(60000, function () {});")
            << false << QStringLiteral("method.js at line 2: TypeError: set_timeout needs a function");
        QTest::newRow("a slot refuses its argument")
            << QStringLiteral("fzm.set_timeout(0, function () {\n\n  fzm.xq.refuse(1);\n});") << false
            << QStringLiteral("method.js at line 3: TypeError: not taken");
    }
    void uncaught_errors_are_logged_with_file_and_line() {
        QFETCH(QString, method);
        QFETCH(bool, ping);
        QFETCH(QString, line);
        const QList<fzm::scr::engine::source> parts{
            {QStringLiteral("/m/%2 method.js"), method},
            {QString(), QStringLiteral("\n;\n")},
            {QStringLiteral(":/s/scenario.js"),
             QStringLiteral("fzm.set_timeout(0, function () {\n"
                            "  if (typeof scenario_fails !== 'undefined') null.y = 2;\n});")}};
        QVERIFY(engine_->evaluate(parts));
        if (ping) {
            QTest::qWait(20);
            QCOMPARE(stoped_->count(), 0);
            emit probe_.pinged(7);
        }
        wait_stoped();
        QCOMPARE(errors_->count(), 1);
        const QStringList lines = fzm::logger::recent_lines();
        QVERIFY2(lines.last().contains(line), qPrintable(lines.last()));
        QVERIFY(lines.last().contains(QStringLiteral("[error] script")));
        // Outside a run the program's own call of such a slot raises nothing.
        QVERIFY(probe_.refuse(1));
    }

    // The engine's own connect keeps what Qt's gives: the receiver as this, disconnect of the same
    // function, and handlers that run in order and end with the run.
    void signal_handlers_behave_as_connected() {
        QVERIFY(engine_->evaluate(QStringLiteral(
            "var target = { tag: 't' };"
            "function first(n) { fzm.xq.record('first ' + n + ' ' + this.tag); }"
            "function dropped(n) { fzm.xq.record('dropped'); }"
            "fzm.xq.pinged.connect(target, first);"
            "fzm.xq.pinged.connect(dropped);"
            "fzm.xq.pinged.disconnect(dropped);"
            "fzm.xq.pinged.connect(function (n) { fzm.xq.record('second ' + n); if (n === 2) fzm.stop(); });"
            "fzm.set_timeout(60000, function () {});")));
        emit probe_.pinged(1);
        emit probe_.pinged(2);
        wait_stoped();
        emit probe_.pinged(3);  // the run is over: its handlers do not run
        QCOMPARE(probe_.seen, (QVariantList{QStringLiteral("first 1 t"), QStringLiteral("second 1"),
                                            QStringLiteral("first 2 t"), QStringLiteral("second 2")}));
        QCOMPARE(errors_->count(), 0);
    }

    // A script that replaces a builtin before it connects a handler still has the handler run through the
    // engine: a handler that throws, or one that sets off its own signal until the nesting bound, ends
    // the run with the error at the handler's line, not a line on stderr with the run going on.
    void handlers_stay_guarded_when_builtins_are_replaced_data() {
        QTest::addColumn<QString>("replace");
        const QList<std::pair<const char*, QString>> builtins{
            {"WeakMap.prototype.get", QStringLiteral("WeakMap.prototype.get = function (k) { return k; };")},
            {"WeakMap.prototype.set",
             QStringLiteral("WeakMap.prototype.set = function () { throw new Error('no set'); };")},
            // Arguments whose handler the guard cannot put its own function in place of.
            {"Array.prototype.slice",
             QStringLiteral("Array.prototype.slice = function () { return pinned(handler); };")},
            // Called by the guard itself, outside the run's calls, where nothing would stop a loop.
            {"Array.prototype.slice, throwing",
             QStringLiteral("Array.prototype.slice = function () { throw new Error('slice replaced'); };")},
            // Handed the real connect as this, it connects the raw handler.
            {"Function.prototype.apply", QStringLiteral("Function.prototype.apply = function (self) {"
                                                        " return this.call(self, handler); };")},
            {"Function.prototype.call",
             QStringLiteral("Function.prototype.call = function () { return pinned(handler); };")},
            {"Reflect.apply", QStringLiteral("Reflect.apply = function () { return undefined; };")},
            {"Reflect", QStringLiteral("Reflect = { apply: function () { return undefined; } };")},
        };
        for (const auto& [name, replace] : builtins) {
            QTest::addRow("%s, a throwing handler", name) << replace;
        }
        // The replacements hold for the handler's recursion too.
        for (const auto& [name, replace] : builtins) {
            QTest::addRow("%s, a recursing handler", name) << replace + QStringLiteral(" recurse = true;");
        }
    }
    void handlers_stay_guarded_when_builtins_are_replaced() {
        QFETCH(QString, replace);
        const bool recurse = QByteArray(QTest::currentDataTag()).endsWith("recursing handler");
        QVERIFY(engine_->evaluate(
            QStringLiteral(
                "var recurse = false;\n"
                "function handler(n) {\n"
                "  if (recurse) fzm.xq.ping(n + 1); else throw new Error('handler failed');\n"
                "}\n"
                "function pinned(f) { return { length: 1, get 0() { return f; }, set 0(v) {} }; }\n") +
            replace +
            QStringLiteral("\nfzm.xq.pinged.connect(handler);\nfzm.set_timeout(60000, function () {});")));
        QCOMPARE(stoped_->count(), 0);
        emit probe_.pinged(1);
        wait_stoped();
        QCOMPARE(errors_->count(), 1);
        const QString expected =
            recurse ? QStringLiteral("Script error at line 3: RangeError: signal handlers run %1 levels deep")
                          .arg(fzm::scr::handler_calls::max_nesting)
                    : QStringLiteral("Script error at line 3: Error: handler failed");
        QVERIFY2(fzm::logger::recent_lines().last().contains(expected),
                 qPrintable(fzm::logger::recent_lines().last()));
    }

    // Script code that holds the event loop past the limit is interrupted wherever it was entered; the
    // run ends once, with the reason in the log and limit_exceeded for the caller's own stop path.
    void busy_script_is_stopped_by_the_guard_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("ping");
        QTest::newRow("run text") << QStringLiteral("while (true) {}") << false;
        QTest::newRow("caught inside")
            << QStringLiteral("while (true) { try { while (true) {} } catch (e) {} }") << false;
        QTest::newRow("timer") << QStringLiteral("fzm.set_timeout(10, function () { for (;;) {} });")
                               << false;
        // Turned into the error's text once the code has returned, still as code of the run.
        QTest::newRow("a thrown value's text")
            << QStringLiteral("throw { toString: function () { while (true) {} } };") << false;
        QTest::newRow("a thrown error's file name")
            << QStringLiteral(
                   "var e = new Error('x');"
                   "Object.defineProperty(e, 'fileName', { get: function () { while (true) {} } });"
                   "throw e;")
            << false;
        // A handler that ran inside the code leaves the code's own entry open. Bounded, so that a loop
        // the guard misses fails instead of hanging the suite.
        QTest::newRow("a loop after a handler inside the code")
            << QStringLiteral(
                   "fzm.xq.pinged.connect(function () {}); fzm.xq.ping(1);"
                   "var t0 = Date.now(); while (Date.now() - t0 < 10000) {}")
            << false;
        QTest::newRow("signal handler") << QStringLiteral(
                                               "fzm.xq.pinged.connect(function () { while (true) {} });"
                                               "fzm.set_timeout(60000, function () {});")
                                        << true;
    }
    void busy_script_is_stopped_by_the_guard() {
        QFETCH(QString, script);
        QFETCH(bool, ping);
        QSignalSpy limits(engine_.get(), &fzm::scr::engine::limit_exceeded);
        engine_->set_limits(300, 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(engine_->evaluate(script));
        if (ping) {
            QTest::qWait(20);
            emit probe_.pinged(1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 20000);
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(limits.count(), 1);
        QCOMPARE(errors_->count(), 1);
        const QString message = limits.at(0).at(0).toString();
        QCOMPARE(errors_->at(0).at(0).value<QJSValue>().toString(), message);
        QCOMPARE(message,
                 QStringLiteral("Script stopped: it held the program for more than 0.3 s without a pause"));
        QVERIFY(fzm::logger::recent_lines().last().endsWith(message));

        // The next run is neither interrupted nor stopped.
        QVERIFY(engine_->evaluate(QStringLiteral("for (var i = 0; i < 3; ++i) fzm.xq.tick();")));
        wait_stoped(2);
        QCOMPARE(probe_.ticks, 3);
        QCOMPARE(limits.count(), 1);
    }

    // Script code is stopped once it has held the program past the limit, and not before: on a clock
    // that the test moves, just under the limit it runs on; past it by one look of the guard, it stops.
    void guard_keeps_to_its_time_limit() {
        QJSEngine js;
        fzm::scr::watchdog guard;
        stepped_clock clock;
        guard.set_clock(clock.source());
        guard.set_limits(1000, 0);
        guard.arm(&js);
        const fzm::scr::watchdog::code_entry code =
            guard.begin_code();  // script code holds the program from 1000 ms on
        clock.set(1999);
        const bool looked = clock.looked(2);  // the first look with the new time has been judged
        QCOMPARE(guard.tripped(), fzm::scr::watchdog::reason::none);
        QVERIFY(looked);
        QVERIFY(!js.isInterrupted());

        clock.set(2000 + fzm::scr::watchdog::poll_ms);
        QVERIFY(clock.looked(1));
        for (int i = 0; i < 10000 && guard.tripped() == fzm::scr::watchdog::reason::none; ++i) {
            QThread::usleep(1000);  // the look that read the time has yet to judge it
        }
        QCOMPARE(guard.tripped(), fzm::scr::watchdog::reason::time);
        QCOMPARE(guard.tripped_value(), 1000 + fzm::scr::watchdog::poll_ms);
        QVERIFY(js.isInterrupted());
        QCOMPARE(guard.message(),
                 QStringLiteral("Script stopped: it held the program for more than 1 s without a pause"));
        guard.end_code(code);
        guard.disarm();
    }

    // The program's own work inside a call is not the script's time, but it does not wipe out the time
    // the script held the program before it either: a loop that keeps calling such a slot is stopped.
    void program_work_leaves_the_scripts_time_counting() {
        QSignalSpy limits(engine_.get(), &fzm::scr::engine::limit_exceeded);
        engine_->set_limits(300, 0);
        QVERIFY(
            engine_->evaluate(QStringLiteral("var t0 = Date.now();\n"
                                             "while (Date.now() - t0 < 20000) fzm.xq.work();\n"
                                             "fzm.xq.record('not stopped');\n")));
        QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 30000);
        QCOMPARE(limits.count(), 1);
        QVERIFY(probe_.seen.isEmpty());
    }

    // Script code that runs inside the program's work is the script's time: a handler of a signal the
    // work emits, a getter or a proxy trap the work reads, a handler's thrown value turned into text.
    void script_code_inside_program_work_is_guarded_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("a handler the work sets off")
            << QStringLiteral("fzm.xq.pinged.connect(function () { for (;;) {} }); fzm.xq.work_ping(1);");
        QTest::newRow("a getter the work reads")
            << QStringLiteral("fzm.xq.work_reading({ get record() { for (;;) {} } });");
        QTest::newRow("a proxy's trap the work sets off") << QStringLiteral(
            "fzm.xq.work_reading(new Proxy({}, { ownKeys: function () { for (;;) {} } }));");
        QTest::newRow("a handler's thrown value") << QStringLiteral(
            "fzm.xq.pinged.connect(function () {"
            " throw { toString: function () { for (;;) {} } }; });"
            "fzm.xq.work_ping(1);");
        QTest::newRow("a handler in work nested in a handler's work") << QStringLiteral(
            "fzm.xq.pinged.connect(function (n) {"
            " if (n === 1) fzm.xq.work_ping(2); else for (;;) {} });"
            "fzm.xq.work_ping(1);");
    }
    void script_code_inside_program_work_is_guarded() {
        QFETCH(QString, script);
        QSignalSpy limits(engine_.get(), &fzm::scr::engine::limit_exceeded);
        engine_->set_limits(300, 0);
        QVERIFY(engine_->evaluate(script + QStringLiteral("fzm.xq.record('not stopped');")));
        QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 20000);
        QCOMPARE(limits.count(), 1);
        QVERIFY(probe_.seen.isEmpty());
    }

    // The program's own work is not the script's time, however long one piece of it takes: nested in
    // other work, or begun from the event loop while a run waits. A handler inside work begun outside
    // script code is still the script's time.
    void program_work_alone_is_not_the_scripts_time() {
        QSignalSpy limits(engine_.get(), &fzm::scr::engine::limit_exceeded);
        engine_->set_limits(300, 0);
        QVERIFY(engine_->evaluate(QStringLiteral(
            "fzm.xq.work_for(1000); fzm.xq.record('single');"
            "fzm.set_timeout(0, function () { fzm.xq.work_for(1000, true); fzm.xq.record('nested'); });"
            "fzm.set_timeout(60000, function () {});")));
        QTRY_COMPARE_WITH_TIMEOUT(probe_.seen.size(), 2, 20000);
        QCOMPARE(probe_.seen, (QVariantList{QStringLiteral("single"), QStringLiteral("nested")}));
        {
            const fzm::scr::watchdog::program_work outside(engine_->guard());
            QThread::msleep(1000);
        }
        QTest::qWait(2 * fzm::scr::watchdog::poll_ms);
        QCOMPARE(limits.count(), 0);
        QCOMPARE(stoped_->count(), 0);

        QVERIFY(engine_->qml_engine()
                    ->evaluate(QStringLiteral("fzm.xq.pinged.connect(function () { for (;;) {} });"))
                    .isUndefined());
        {
            const fzm::scr::watchdog::program_work outside(engine_->guard());
            emit probe_.pinged(1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 20000);
        QCOMPARE(limits.count(), 1);
    }

    // A loop that keeps calling the program is stopped though each call is the program's work, caught
    // or not: past the first few pieces of work in a stretch, the work is the script's time.
    void a_loop_over_program_work_is_stopped_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("plain") << QStringLiteral("while (true) fzm.xq.work_for(5);");
        QTest::newRow("caught") << QStringLiteral(
            "while (true) { try { fzm.xq.work_for(5); } catch (e) {} }");
        QTest::newRow("nested work") << QStringLiteral("while (true) fzm.xq.work_for(5, true);");
    }
    void a_loop_over_program_work_is_stopped() {
        QFETCH(QString, script);
        QSignalSpy limits(engine_.get(), &fzm::scr::engine::limit_exceeded);
        engine_->set_limits(300, 0);
        QVERIFY(engine_->evaluate(script));
        QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 20000);
        QCOMPARE(limits.count(), 1);
        QCOMPARE(limits.at(0).at(0).toString(),
                 QStringLiteral("Script stopped: it called the program's work more than 10 times without a "
                                "pause; its own code and the calls past the first 10 held the program for "
                                "more than 0.3 s"));
    }

    // The stretch's arithmetic on a clock the test moves, at the limit of 1 s and on either side of it,
    // judged where the steps end: inside script code, inside work or after it. Steps: +N moves the clock
    // N ms on, W begins the program's work, S script code inside it, ) ends the last one begun, T is a
    // turn of the event loop. The stretch opens at 1000 ms with script code. A slow PC is work that
    // lasts seconds.
    void stretch_limits_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<qint64>("tripped_at");
        QTest::addColumn<bool>("calls");  // the stop names the calls of the program's work
        const auto pieces = [](int n, const char* piece) { return QString::fromLatin1(piece).repeated(n); };
        QTest::newRow("script at the limit") << QStringLiteral("+1000") << qint64(0) << false;
        QTest::newRow("script past the limit") << QStringLiteral("+1001") << qint64(1001) << false;
        QTest::newRow("script around long work")
            << QStringLiteral("+400 W +9000 ) +600") << qint64(0) << false;
        QTest::newRow("script around long work, past")
            << QStringLiteral("+400 W +9000 ) +601") << qint64(1001) << false;
        // A handler after long work counts from its own start, not from the work's.
        QTest::newRow("a short handler after long work")
            << QStringLiteral("+400 W +9000 S +600") << qint64(0) << false;
        QTest::newRow("script inside work") << QStringLiteral("+400 W +9000 S +601") << qint64(1001) << false;
        QTest::newRow("script inside work nested in work")
            << QStringLiteral("+400 W +50 S W +50 S +601") << qint64(1001) << false;
        // The outer work's earlier time stays the program's once the inner work has ended.
        QTest::newRow("inside work after work nested in it")
            << QStringLiteral("+400 W +5000 W +5000 ) +5000") << qint64(0) << false;
        QTest::newRow("after work with work nested in it")
            << QStringLiteral("+400 W +5000 W +5000 ) +5000 ) +600") << qint64(0) << false;
        QTest::newRow("a turn of the loop ends the script's time")
            << QStringLiteral("+900 T +900") << qint64(0) << false;
        QTest::newRow("inside work after a turn")
            << QStringLiteral("+900 W +9000 T +5000") << qint64(0) << false;
        QTest::newRow("a turn inside work")
            << QStringLiteral("+900 W +9000 T +100 ) +900") << qint64(0) << false;
        QTest::newRow("a turn inside script code inside work")
            << QStringLiteral("+900 W +5000 S +900 T +900") << qint64(0) << false;
        QTest::newRow("after a turn inside script code inside work")
            << QStringLiteral("+900 W +5000 S +900 T +900 ) +5000 ) +100") << qint64(0) << false;
        QTest::newRow("after a turn inside script code inside work, past")
            << QStringLiteral("+900 W +5000 S +900 T +900 ) +5000 ) +101") << qint64(1001) << false;
        // Script code inside one work does not split it into more pieces.
        QTest::newRow("one work around script code")
            << QStringLiteral("W +3000 S +10 ) +3000 ) +10") << qint64(0) << false;
        // A step of a method on a slow PC: a few slots that each work for seconds.
        QTest::newRow("the exempt pieces of long work")
            << QStringLiteral("+90 ") + pieces(10, "W +20000 ) +90 ") << qint64(0) << false;
        QTest::newRow("the exempt pieces, script past the limit")
            << QStringLiteral("+91 ") + pieces(10, "W +20000 ) +91 ") << qint64(1001) << false;
        QTest::newRow("a piece past the exempt ones is the script's time")
            << pieces(10, "W +20000 ) ") + QStringLiteral("W +1000 )") << qint64(0) << false;
        QTest::newRow("a piece past the exempt ones, past the limit")
            << pieces(10, "W +20000 ) ") + QStringLiteral("W +1001 )") << qint64(1001) << true;
        QTest::newRow("inside a piece past the exempt ones")
            << pieces(11, "W +100 ) ") + QStringLiteral("+800 W +101") << qint64(1001) << true;
        // A turn of the loop starts the count of pieces again.
        QTest::newRow("exempt pieces again after a turn")
            << pieces(10, "W +100 ) ") + QStringLiteral("T ") + pieces(10, "W +5000 ) ") << qint64(0)
            << false;
    }
    void stretch_limits() {
        QFETCH(QString, steps);
        QFETCH(qint64, tripped_at);
        QFETCH(bool, calls);
        QJSEngine js;
        fzm::scr::watchdog guard;
        stepped_clock clock;
        guard.set_clock(clock.source());
        guard.set_limits(1000, 0);
        guard.arm(&js);
        const fzm::scr::watchdog::code_entry code = guard.begin_code();
        qint64 now = 1000;
        std::vector<std::unique_ptr<fzm::scr::watchdog::program_work>> works;
        std::vector<std::unique_ptr<fzm::scr::watchdog::script_code>> codes;
        QString open;  // what each ) ends
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            if (step.startsWith(QLatin1Char('+'))) {
                now += step.mid(1).toLongLong();
                clock.set(now);
            } else if (step == QLatin1String("W")) {
                works.push_back(std::make_unique<fzm::scr::watchdog::program_work>(&guard));
                open += QLatin1Char('W');
            } else if (step == QLatin1String("S")) {
                codes.push_back(std::make_unique<fzm::scr::watchdog::script_code>(&guard));
                open += QLatin1Char('S');
            } else if (step == QLatin1String("T")) {
                guard.set_clock(clock.source());  // what a turn of the event loop does to the stretch
            } else if (step == QLatin1String(")")) {
                (open.back() == QLatin1Char('W') ? static_cast<void>(works.pop_back())
                                                 : static_cast<void>(codes.pop_back()));
                open.chop(1);
            }
        }
        if (tripped_at > 0) {
            // A guard that has tripped looks no more.
            for (int i = 0; i < 10000 && guard.tripped() == fzm::scr::watchdog::reason::none; ++i) {
                QThread::usleep(1000);
            }
        } else {
            QVERIFY(clock.looked(2));  // the first look with the last time has been judged
        }
        QCOMPARE(guard.tripped(),
                 tripped_at > 0 ? fzm::scr::watchdog::reason::time : fzm::scr::watchdog::reason::none);
        QCOMPARE(guard.tripped_value(), tripped_at);
        if (tripped_at > 0) {
            QCOMPARE(guard.message(),
                     calls ? QStringLiteral("Script stopped: it called the program's work more than 10 times "
                                            "without a pause; its own code and the calls past the first 10 "
                                            "held the program for more than 1 s")
                           : QStringLiteral("Script stopped: it held the program for more than 1 s without a "
                                            "pause"));
        }
        while (!open.isEmpty()) {
            (open.back() == QLatin1Char('W') ? static_cast<void>(works.pop_back())
                                             : static_cast<void>(codes.pop_back()));
            open.chop(1);
        }
        guard.end_code(code);
        guard.disarm();
    }

    // Time inside a call that keeps the event loop turning (a nested loop) is no holding.
    void nested_event_loop_is_not_holding() {
        QSignalSpy limits(engine_.get(), &fzm::scr::engine::limit_exceeded);
        engine_->set_limits(200, 0);
        QVERIFY(engine_->evaluate(QStringLiteral("fzm.xq.hold(700); fzm.xq.record('done');")));
        wait_stoped();
        QCOMPARE(limits.count(), 0);
        QCOMPARE(errors_->count(), 0);
        QCOMPARE(probe_.seen, QVariantList{QStringLiteral("done")});
    }

    // A run whose memory grows past the limit is stopped, whether its code holds the loop or not; the
    // memory goes with the run's engine.
    void growing_script_is_stopped_by_the_guard_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("array grown forever")
            << QStringLiteral("var a = []; while (true) a.push({n: a.length});");
        QTest::newRow("string doubled")
            << QStringLiteral("var s = 'xy'; while (true) { s = s + s; s.charCodeAt(1); }");
        QTest::newRow("in timer slices") << QStringLiteral(
            "var keep = [];"
            "function grow() { for (var i = 0; i < 20000; ++i) keep.push([i]);"
            "  fzm.set_timeout(0, grow); }"
            "grow();");
    }
    void growing_script_is_stopped_by_the_guard() {
        QFETCH(QString, script);
        if (fzm::scr::watchdog::resident_bytes() == 0) {
            QSKIP("this platform does not tell the program's memory");
        }
        QSignalSpy limits(engine_.get(), &fzm::scr::engine::limit_exceeded);
        constexpr qint64 limit = qint64(64) * 1024 * 1024;
        engine_->set_limits(0, limit);
        QVERIFY(engine_->evaluate(script));
        QJSEngine* grown = engine_->qml_engine();
        QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 60000);
        QCOMPARE(limits.count(), 1);
        const QString message = limits.at(0).at(0).toString();
        QVERIFY2(message.startsWith(QStringLiteral("Script stopped: the program grew by ")),
                 qPrintable(message));
        QVERIFY(message.endsWith(QStringLiteral("over the limit of 64 MB")));
        QVERIFY(fzm::logger::recent_lines().last().endsWith(message));
        QVERIFY(engine_->qml_engine() != grown);  // what the run piled up went with its engine
    }

    // Memory that the allocator keeps free when a run starts is no room of the run's: the run is stopped
    // once what the program holds has grown by the limit, counted from what it held at the start.
    void memory_kept_free_before_a_run_is_no_room_for_it() {
        if (fzm::scr::watchdog::resident_bytes() == 0) {
            QSKIP("this platform does not tell the program's memory");
        }
        // Blocks freed between kept ones cannot merge and go back to the system: they stay resident.
        constexpr int pairs = 500000;
        constexpr qint64 kept_free = qint64(pairs) * 320;
        std::vector<void*> kept(pairs);
        {
            std::vector<void*> freed(pairs);
            for (int i = 0; i < pairs; ++i) {
                freed[i] = std::malloc(312);
                std::memset(freed[i], 1, 312);
                kept[i] = std::malloc(8);
                std::memset(kept[i], 1, 8);
            }
            for (void* p : freed) {
                std::free(p);
            }
        }
        constexpr qint64 limit = qint64(64) * 1024 * 1024;
        qint64 held_at_stop = 0;
        connect(engine_.get(), &fzm::scr::engine::limit_exceeded, this,
                [&held_at_stop] { held_at_stop = fzm::scr::watchdog::held_bytes(); });
        const qint64 before = fzm::scr::watchdog::held_bytes();
        engine_->set_limits(0, limit);
        QVERIFY(engine_->evaluate(QStringLiteral("var a = []; while (true) a.push({n: a.length});")));
        QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 60000);
        for (void* p : kept) {
            std::free(p);
        }
        QVERIFY(held_at_stop > 0);
        // The margin is the growth between two looks of the guard, far below what was kept free.
        const qint64 margin = kept_free / 2;
        QVERIFY2(held_at_stop - before < limit + margin,
                 qPrintable(QStringLiteral("grew by %1 MB over a limit of 64 MB")
                                .arg((held_at_stop - before) / (1024 * 1024))));
    }

    // Memory freed in small blocks, which the allocator keeps resident for reuse, is no longer held: what
    // the guard counts stays where it was, neither grown nor shrunk by what was freed.
    void freed_small_blocks_leave_what_is_held() {
        if (fzm::scr::watchdog::resident_bytes() == 0) {
            QSKIP("this platform does not tell the program's memory");
        }
        constexpr int count = 200000;
        constexpr qint64 freed = qint64(count) * 64;
        const qint64 before = fzm::scr::watchdog::held_bytes();
        // On a thread of its own, whose allocator arena asks for no large block after the frees, so the
        // small free blocks stay as they are when the count is read.
        std::thread([] {
            std::vector<void*> blocks(count);
            for (void*& p : blocks) {
                p = std::malloc(48);
                std::memset(p, 1, 48);
            }
            for (void* p : blocks) {
                std::free(p);
            }
        }).join();
        const qint64 after = fzm::scr::watchdog::held_bytes();
        QVERIFY2(std::abs(after - before) < freed / 2,
                 qPrintable(QStringLiteral("held %1 bytes, then %2").arg(before).arg(after)));
    }

    // Code in a plain engine of the program's own is held to the same limits for one call: alone it is
    // stopped and logged under the name of what was called; inside a run the run stops with it and
    // reports the stop itself. The engine works again after the call.
    void private_engine_calls_are_guarded_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("in_run");
        QTest::addColumn<bool>("memory");
        QTest::newRow("alone, endless loop") << QStringLiteral("while (true) {}") << false << false;
        QTest::newRow("alone, array grown forever")
            << QStringLiteral("var a = []; while (true) a.push({n: a.length});") << false << true;
        QTest::newRow("in a run, endless loop") << QStringLiteral("while (true) {}") << true << false;
        QTest::newRow("in a run, array grown forever")
            << QStringLiteral("var a = []; while (true) a.push({n: a.length});") << true << true;
    }
    void private_engine_calls_are_guarded() {
        QFETCH(QString, text);
        QFETCH(bool, in_run);
        QFETCH(bool, memory);
        if (memory && fzm::scr::watchdog::resident_bytes() == 0) {
            QSKIP("this platform does not tell the program's memory");
        }
        fzm::scr::watchdog* guard = engine_->guard();
        engine_->set_limits(memory ? 0 : 300, memory ? qint64(64) * 1024 * 1024 : 0);
        QSignalSpy limits(engine_.get(), &fzm::scr::engine::limit_exceeded);
        QString message;
        bool within_run = false;
        QJSValue again;
        probe_.on_private = [&](const QString& code) {
            QJSEngine plain;
            {
                const fzm::scr::watchdog::call guarded(guard, plain, QStringLiteral("statistics"));
                plain.evaluate(code);
                message = guarded.message();
                within_run = guarded.within_run();
            }
            again = plain.evaluate(QStringLiteral("6 * 7"));
        };
        QElapsedTimer clock;
        clock.start();
        if (in_run) {
            // The texts hold no quote, so they pass as a string literal.
            QVERIFY(engine_->evaluate(QStringLiteral("fzm.set_timeout(10, function () {"
                                                     " fzm.xq.run_private('%1'); fzm.xq.record('after'); });"
                                                     "fzm.set_timeout(60000, function () {});")
                                          .arg(text)));
            QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 60000);
        } else {
            probe_.run_private(text);
        }
        QVERIFY(clock.elapsed() < 60000);  // only a hang comes near this
        QCOMPARE(again.toInt(), 42);
        QCOMPARE(within_run, in_run);
        QVERIFY2(message.startsWith(memory ? QStringLiteral("Script stopped: the program grew by ")
                                           : QStringLiteral("Script stopped: it held the program")),
                 qPrintable(message));
        const QString last_log = fzm::logger::recent_lines().last();
        if (in_run) {
            // The run ends once, by the guard, without running on after the call.
            QCOMPARE(limits.count(), 1);
            QCOMPARE(limits.at(0).at(0).toString(), message);
            QVERIFY(probe_.seen.isEmpty());
            QVERIFY(last_log.endsWith(QStringLiteral("] script: ") + message));
        } else {
            QCOMPARE(limits.count(), 0);
            QVERIFY2(last_log.endsWith(QStringLiteral("statistics: ") + message), qPrintable(last_log));
        }

        // A call that ends in time is not stopped, and the next run goes as usual.
        probe_.run_private(QStringLiteral("var x = 1;"));
        QVERIFY(message.isEmpty());
        QVERIFY(
            engine_->evaluate(QStringLiteral("fzm.xq.run_private('var y = 2;'); fzm.xq.record('done');")));
        wait_stoped(in_run ? 2 : 1);
        QVERIFY(message.isEmpty());
        QCOMPARE(probe_.seen, QVariantList{QStringLiteral("done")});
        QCOMPARE(limits.count(), in_run ? 1 : 0);
    }

    // A call stopped inside another call into the same engine leaves the outer call's code stopped as
    // well; the engine works again once both have ended.
    void a_stopped_inner_call_keeps_the_outer_one_stopped() {
        QJSEngine plain;
        engine_->set_limits(300, 0);
        QString message;
        QJSValue outcome;
        {
            const fzm::scr::watchdog::call outer(engine_->guard(), plain, QStringLiteral("statistics"));
            {
                const fzm::scr::watchdog::call inner(engine_->guard(), plain, QStringLiteral("statistics"));
                plain.evaluate(QStringLiteral("while (true) {}"));
            }
            // Bounded, so that an outer call left running fails here instead of hanging the suite.
            outcome = plain.evaluate(
                QStringLiteral("var t0 = Date.now(); while (Date.now() - t0 < 10000) {} 'ran to its end'"));
            message = outer.message();
        }
        QVERIFY2(outcome.isError(), qPrintable(outcome.toString()));
        QCOMPARE(message,
                 QStringLiteral("Script stopped: it held the program for more than 0.3 s without a pause"));
        QCOMPARE(plain.evaluate(QStringLiteral("6 * 7")).toInt(), 42);
    }

    // Without a guard a call runs unguarded and reports nothing.
    void private_engine_call_without_a_guard() {
        QJSEngine plain;
        const fzm::scr::watchdog::call guarded(nullptr, plain, QStringLiteral("statistics"));
        QCOMPARE(plain.evaluate(QStringLiteral("6 * 7")).toInt(), 42);
        QCOMPARE(guarded.tripped(), fzm::scr::watchdog::reason::none);
        QVERIFY(guarded.message().isEmpty());
        QVERIFY(!guarded.within_run());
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

    void measurement_keeps_run_alive_until_it_ends_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("finished") << false;
        QTest::newRow("failed") << true;
    }
    // A pending measurement holds the run until it reports its end, a failure as well as a capture.
    void measurement_keeps_run_alive_until_it_ends() {
        QFETCH(bool, fails);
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
                           "m.failed.connect(function (error) { fzm.xq.record(error); });"
                           "m.start();")));
        QVERIFY(made);
        QCOMPARE(seen_configuration.value(QStringLiteral("device_id")).toString(), QStringLiteral("26001"));
        QTest::qWait(50);
        QCOMPARE(stoped_->count(), 0);  // the measurement is pending
        if (fails) {
            emit made->failed(QStringLiteral("P307 отклонил импульс клапана"));
        } else {
            emit made->finished(QJsonObject{{QStringLiteral("n"), 3}});
        }
        wait_stoped();
        QCOMPARE(errors_->count(), 0);
        QCOMPARE(probe_.seen,
                 (QVariantList{
                     4, fails ? QVariant(QStringLiteral("P307 отклонил импульс клапана")) : QVariant(3)}));
        QTRY_VERIFY(!made);  // released with the run
    }

    // Qt runs a promise's reactions from the event loop, outside every call of the run: promises are
    // refused at their first use with an error at the script's line, so no reaction is ever queued. A
    // script that catches the refusal goes on.
    void promises_are_refused_data() {
        QTest::addColumn<QString>("use");
        QTest::addColumn<int>("line");
        QTest::newRow("new Promise") << "new Promise(function (r) { r(1); }).then(react);" << 2;
        QTest::newRow("Promise.resolve") << "Promise.resolve(1).then(react);" << 2;
        QTest::newRow("Promise.reject") << "Promise.reject(new Error('x')).catch(react);" << 2;
        QTest::newRow("Promise.all") << "Promise.all([]).then(react);" << 2;
        QTest::newRow("Promise.race") << "Promise.race([1]).then(react);" << 2;
        QTest::newRow("the prototype's constructor")
            << "var P = Promise.prototype.constructor; P.resolve(1).then(react);" << 2;
        QTest::newRow("new on the prototype's constructor")
            << "new Promise.prototype.constructor(function (r) { r({ then: react }); });" << 2;
        QTest::newRow("the prototype's then") << "Promise.prototype.then.call({}, react);" << 2;
        QTest::newRow("the prototype's catch")
            << "Promise.prototype.catch.call({ then: react }, react);" << 2;
        QTest::newRow("in a timer") << "fzm.set_timeout(0, function () {\n"
                                       "  Promise.resolve(1).then(react);\n});"
                                    << 3;
        QTest::newRow("in a signal handler") << "fzm.xq.pinged.connect(function () {\n"
                                                "  Promise.resolve(1).then(react);\n});\n"
                                                "fzm.xq.ping(1);"
                                             << 3;
        QTest::newRow("caught") << "try { Promise.resolve(1).then(react); }"
                                   " catch (e) { fzm.xq.record(e instanceof TypeError); }"
                                << 0;
    }
    void promises_are_refused() {
        QFETCH(QString, use);
        QFETCH(int, line);
        QVERIFY(engine_->evaluate(QStringLiteral("function react() { fzm.xq.record('reacted'); }\n") + use +
                                  QStringLiteral("\nfzm.set_timeout(100, function () {"
                                                 " fzm.xq.record('went on'); });")));
        wait_stoped();
        if (line == 0) {
            QCOMPARE(errors_->count(), 0);
            QCOMPARE(probe_.seen, (QVariantList{true, QStringLiteral("went on")}));
            return;
        }
        QCOMPARE(errors_->count(), 1);
        const QString expected = QStringLiteral("Script error at line %1: TypeError: ").arg(line) +
                                 fzm::scr::engine::promises_refused_text();
        QVERIFY2(fzm::logger::recent_lines().last().endsWith(expected),
                 qPrintable(fzm::logger::recent_lines().last()));
        QVERIFY(probe_.seen.isEmpty());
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

    void a_run_lets_its_engine_go_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("program_stop");
        QTest::addColumn<int>("errors");
        QTest::newRow("its code ends") << QString() << false << 0;
        QTest::newRow("fzm.stop") << QStringLiteral("fzm.stop();") << false << 0;
        QTest::newRow("the program's stop")
            << QStringLiteral("fzm.set_timeout(60000, function () {});") << true << 0;
        QTest::newRow("an error") << QStringLiteral("throw new Error('boom');") << false << 1;
        QTest::newRow("the time guard") << QStringLiteral("while (true) {}") << false << 1;
    }
    // Whatever a run holds (here a buffer in a global) goes with its engine when the run ends, however it
    // ends, not only when the next run starts.
    void a_run_lets_its_engine_go() {
        QFETCH(QString, end);
        QFETCH(bool, program_stop);
        QFETCH(int, errors);
        engine_->set_limits(300, 0);
        QVERIFY(engine_->evaluate(QStringLiteral("var kept = new Array(100000).fill(1.5);\n") + end));
        const QPointer<QJSEngine> run_engine = engine_->qml_engine();
        QVERIFY(run_engine);
        if (program_stop) {
            engine_->stop();
        }
        QTRY_COMPARE_WITH_TIMEOUT(stoped_->count(), 1, 20000);
        QCOMPARE(errors_->count(), errors);
        QVERIFY(!run_engine);
        QVERIFY(engine_->qml_engine()->globalObject().property(QStringLiteral("kept")).isUndefined());
    }

    void no_code_of_a_run_runs_after_its_end_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("fzm.stop") << QStringLiteral("fzm.stop();");
        QTest::newRow("the program's stop") << QStringLiteral("fzm.xq.tick();");
        QTest::newRow("an error") << QStringLiteral("throw new Error('boom');");
    }
    // Nothing a run left behind runs after its end: neither a handler of the program's signal nor a
    // timer, and no promise's reaction (promises are refused, their reactions would run outside the
    // run's calls).
    void no_code_of_a_run_runs_after_its_end() {
        QFETCH(QString, end);
        probe_.on_tick = [this] { engine_->stop(); };
        QVERIFY(engine_->evaluate(
            QStringLiteral("fzm.set_timeout(0, function () {\n"
                           "    fzm.xq.pinged.connect(function () { fzm.xq.record('handler'); });\n"
                           "    fzm.set_timeout(0, function () { fzm.xq.record('timer'); });\n"
                           "    try { Promise.resolve().then(function () { fzm.xq.record('reaction'); }); }\n"
                           "    catch (e) {}\n"
                           "    %1\n"
                           "});\n")
                .arg(end)));
        wait_stoped();
        emit probe_.pinged(1);
        QCoreApplication::processEvents();
        QVERIFY2(probe_.seen.isEmpty(), qPrintable(probe_.seen.value(0).toString()));
    }

    void signals_are_not_emitted_by_scripts_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("name");
        QTest::newRow("the engine's stoped") << QStringLiteral("fzm.stoped();") << QStringLiteral("stoped");
        QTest::newRow("the engine's started")
            << QStringLiteral("fzm.started();") << QStringLiteral("started");
        QTest::newRow("the engine's error")
            << QStringLiteral("fzm.error_occured('forged');") << QStringLiteral("error_occured");
        QTest::newRow("a notice of the program's object")
            << QStringLiteral("fzm.xq.sealed.notice(1);") << QStringLiteral("notice");
        QTest::newRow("a plots signal") << QStringLiteral("fzm.plots.chart_removing(fzm.plots.add('c'));")
                                        << QStringLiteral("chart_removing");
        QTest::newRow("a signal declared for scripts")
            << QStringLiteral("fzm.xq.sealed.for_scripts(1);") << QString();
    }
    // Qt lets a script call any signal as a function: a notice that the program's receivers act on is
    // refused with an error at the script's line, and nobody hears it; a signal a class declares for
    // scripts is emitted.
    void signals_are_not_emitted_by_scripts() {
        QFETCH(QString, call);
        QFETCH(QString, name);
        QSignalSpy notices(&probe_.sealed_, &sealed_probe::notice);
        QSignalSpy for_scripts(&probe_.sealed_, &sealed_probe::for_scripts);
        QSignalSpy removing(engine_->plots(), &fzm::scr::plots::chart_removing);
        QVERIFY(engine_->evaluate(QStringLiteral("fzm.xq.record('before');\n") + call +
                                  QStringLiteral("\nfzm.xq.record('after');\n")));
        wait_stoped();
        QCOMPARE(started_->count(), 1);
        QCOMPARE(stoped_->count(), 1);
        QCOMPARE(notices.count(), 0);
        QCOMPARE(removing.count(), 0);
        if (name.isEmpty()) {
            QCOMPARE(errors_->count(), 0);
            QCOMPARE(for_scripts.count(), 1);
            QCOMPARE(probe_.seen, (QVariantList{QStringLiteral("before"), QStringLiteral("after")}));
            return;
        }
        QCOMPARE(errors_->count(), 1);
        const QString refusal =
            name + QStringLiteral(
                       " is a notice of the program: a script may connect a handler to it but not emit it.");
        QCOMPARE(errors_->at(0).at(0).value<QJSValue>().toString(), QStringLiteral("TypeError: ") + refusal);
        QVERIFY2(fzm::logger::recent_lines().last().endsWith(
                     QStringLiteral("Script error at line 2: TypeError: ") + refusal),
                 qPrintable(fzm::logger::recent_lines().last()));
        QCOMPARE(probe_.seen, QVariantList{QStringLiteral("before")});
    }

    // A notice called by name where no script call can take an error (from outside every run) is refused
    // too, and the refusal is logged.
    void a_notice_called_outside_the_run_calls_is_refused() {
        QSignalSpy notices(&probe_.sealed_, &sealed_probe::notice);
        QVERIFY(engine_->evaluate(QStringLiteral("fzm.set_timeout(60000, function () {});")));
        // As the script engine calls a method: through the object's meta-call.
        const auto call = [](QObject* object, const char* signature, void** args) {
            const int index = object->metaObject()->indexOfMethod(signature);
            QVERIFY(index >= 0);
            QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, index, args);
        };
        void* no_args[] = {nullptr};
        call(engine_.get(), "stoped()", no_args);
        QVERIFY(fzm::logger::recent_lines().last().endsWith(
            QStringLiteral("script: stoped is a notice of the program: a script may connect a handler to it "
                           "but not emit it.")));
        int n = 1;
        void* int_args[] = {nullptr, &n};
        call(&probe_.sealed_, "notice(int)", int_args);
        QVERIFY(fzm::logger::recent_lines().last().endsWith(
            QStringLiteral("script: notice is a notice of the program: a script may connect a handler to it "
                           "but not emit it.")));
        QCOMPARE(notices.count(), 0);
        QCOMPARE(stoped_->count(), 0);
        QVERIFY(engine_->running());
        engine_->stop();
        wait_stoped();
    }

    void measurement_is_null_without_factory() {
        QVERIFY(
            engine_->evaluate(QStringLiteral("fzm.xq.record(fzm.create_p307_measurement({}) === null);")));
        wait_stoped();
        QCOMPARE(probe_.seen, QVariantList{true});
    }

    // A run closed while its code runs (a series the code ended) lets the code finish its step, but
    // starts no measurement of the bench for it.
    void a_closed_run_starts_no_measurement() {
        int made = 0;
        fzm::scr::engine::set_p307_measurement_factory(
            [&made](const QJSValue&, fzm::scr::engine&) -> QObject* {
                ++made;
                return new fake_measurement;
            });
        probe_.on_tick = [this] { engine_->close_run(); };
        QVERIFY(engine_->evaluate(
            QStringLiteral("fzm.xq.tick(); fzm.xq.record(fzm.create_p307_measurement({}) === null);")));
        wait_stoped();
        QCOMPARE(probe_.seen, QVariantList{true});
        QCOMPARE(made, 0);
    }
};

FZM_TEST_MAIN_CORE(tst_engine)
#include "tst_engine.moc"
