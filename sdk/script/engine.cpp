#include "sdk/script/engine.h"

#include "sdk/core/data_model.h"
#include "sdk/core/logger.h"
#include "sdk/script/plots.h"
#include "sdk/script/script_json.h"
#include "sdk/script/watchdog.h"

#include <QJSEngine>
#include <QMetaMethod>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace fzm::scr {

namespace {

p307_measurement_factory& factory_slot() {
    static p307_measurement_factory factory;
    return factory;
}

// A measurement that can stop acting at once is told so before it is released; deletion comes later,
// and the machine must get no further command in between.
void abort_measurement(QObject* object) {
    if (object->metaObject()->indexOfMethod("abort()") >= 0) {
        QMetaObject::invokeMethod(object, "abort", Qt::DirectConnection);
    }
}

// A measurement that has not begun (never started, or its start was refused) will report no end, so
// the run must not wait for it. Objects without a state are waited for until they report.
bool never_begun(const QObject* measurement) {
    const QVariant state = measurement->property("state");
    return state.isValid() && state.toString().isEmpty();
}

// Calls f on t with a try/catch around it, so a thrown value of any kind is told apart from a result.
// Reflect.apply is taken before any script code runs, which may replace it or Function.prototype.apply.
const char* const invoker_source =
    "(function (apply) { return function (f, t, a) {"
    "  try { return { ok: true, value: apply(f, t, a) }; } catch (e) { return { ok: false, error: e }; }"
    "}; })(Reflect.apply)";

// Script functions connected to C++ signals (signal.connect(f) or signal.connect(object, f)) are run by
// Qt itself, which would only print their errors; the engine's connect hands Qt one guard function per
// script function instead, which runs it through the engine. disconnect(f) finds the same guard. Every
// builtin the guard calls is taken here, before any script code runs: a script that replaced one (a
// WeakMap.prototype.get that hands back its key, say) would have Qt run the raw function.
const char* const connect_guard_source =
    "(function (calls) {"
    "  var proto = Function.prototype, connect = proto.connect, disconnect = proto.disconnect;"
    "  if (typeof connect !== 'function' || typeof disconnect !== 'function') return;"
    "  var apply = Reflect.apply, slice = Array.prototype.slice;"
    "  var get = WeakMap.prototype.get, set = WeakMap.prototype.set;"
    "  var guards = new WeakMap();"
    "  function guarded(f) {"
    "    if (typeof f !== 'function') return f;"
    "    var g = apply(get, guards, [f]);"
    "    if (!g) {"
    "      g = function () {"
    "        try { return calls.invoke(f, this, apply(slice, arguments, [])); }"
    "        catch (e) { calls.fail(e); }"
    "      };"
    "      apply(set, guards, [f, g]);"
    "    }"
    "    return g;"
    "  }"
    "  function with_guard(args) {"
    "    var a = apply(slice, args, []);"
    "    if (a.length > 0) { var i = a.length > 1 ? 1 : 0; a[i] = guarded(a[i]); }"
    "    return a;"
    "  }"
    "  Object.defineProperty(proto, 'connect', { configurable: true, writable: true,"
    "    value: function () { return apply(connect, this, with_guard(arguments)); } });"
    "  Object.defineProperty(proto, 'disconnect', { configurable: true, writable: true,"
    "    value: function () { return apply(disconnect, this, with_guard(arguments)); } });"
    "})";

// Replaces the intrinsic Promise, its prototype's constructor, then and catch with one function that
// throws: with them gone no script code can reach a way to queue a reaction (the engine has no async
// functions, no dynamic import and no queueMicrotask). The error is moved to the caller's frame, so that
// it names the script's own line. Every builtin it calls is taken here, before any script code runs.
const char* const promise_refusal_source =
    "(function (text) {"
    "  var global = Function('return this')(), define = Object.defineProperty, apply = Reflect.apply;"
    "  var index = String.prototype.indexOf, last = String.prototype.lastIndexOf;"
    "  var slice = String.prototype.slice, TypeError_ = TypeError, proto = Promise.prototype;"
    "  function refused() {"
    "    var e = new TypeError_(text), stack = e.stack;"
    "    if (typeof stack === 'string') {"
    "      var begin = apply(index, stack, ['\\n']);"
    "      if (begin >= 0) {"
    "        var end = apply(index, stack, ['\\n', begin + 1]);"
    "        var frame = apply(slice, stack, [begin + 1, end < 0 ? stack.length : end]);"
    "        var where = apply(slice, frame, [apply(index, frame, ['@']) + 1]);"
    "        var colon = apply(last, where, [':']);"
    "        if (colon > 0) {"
    "          define(e, 'fileName', { value: apply(slice, where, [0, colon]), writable: true,"
    "                                  configurable: true });"
    "          define(e, 'lineNumber', { value: +apply(slice, where, [colon + 1]), writable: true,"
    "                                    configurable: true });"
    "        }"
    "      }"
    "    }"
    "    throw e;"
    "  }"
    "  var names = ['resolve', 'reject', 'all', 'race'];"
    "  for (var i = 0; i < names.length; ++i)"
    "    define(refused, names[i], { value: refused, writable: true, configurable: true });"
    "  define(refused, 'prototype', { value: proto, writable: false });"
    "  var sealed = { value: refused, writable: false, configurable: false };"
    "  define(proto, 'constructor', sealed);"
    "  define(proto, 'then', sealed);"
    "  define(proto, 'catch', sealed);"
    "  define(global, 'Promise', { value: refused, writable: true, configurable: true });"
    "})";

// The engine whose script code is running now, if any.
engine* running_script = nullptr;

// The name the run's text is evaluated under; errors of other code carry other names.
const QString run_file_name = QStringLiteral("fzm-run.js");

// A signal of the program that a script called as a function: an error at the script's line when the
// run's code made the call.
bool raise_signal_call_refusal(const QString& text) {
    return engine::raise_type_error(text);
}

}  // namespace

handler_calls::handler_calls(engine* owner) : QObject(owner), owner_(owner) {}

QJSValue handler_calls::invoke(const QJSValue& fn, const QJSValue& self, const QJSValue& args) {
    if (nesting_ >= max_nesting) {
        // Thrown to the guard function, which hands it to fail(): an error thrown further would reach Qt.
        engine::raise_error(QJSValue::RangeError,
                            tr("signal handlers run %1 levels deep inside one another: a handler keeps "
                               "setting off its own signal")
                                .arg(max_nesting));
        return QJSValue(QJSValue::UndefinedValue);
    }
    ++nesting_;
    const QJSValue result = owner_->call_with(fn, self, args);
    --nesting_;
    return result;
}

void handler_calls::fail(const QJSValue& error) {
    owner_->handle_result(true, error);
    owner_->after_unwind();
}

void script_log::error(const QString& source, const QString& text) {
    fzm::logger::error(source, text);
}

void script_log::info(const QString& source, const QString& text) {
    fzm::logger::info(source, text);
}

engine::engine(QObject* parent) : fzm::sealed_signals<QObject>(parent) {
    plots_ = new fzm::scr::plots(this);
    log_ = new script_log(this);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &engine::fire_timers);
    clock_.start();
    js_ = new QJSEngine(this);
    handler_calls_ = new handler_calls(this);
    guard_ = new watchdog(this);
    // Queued: the guard fires from its own thread.
    connect(guard_, &watchdog::fired, this, &engine::on_guard_fired, Qt::QueuedConnection);
    // Scripts never own the objects the program hands them.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(plots_, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(log_, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(handler_calls_, QJSEngine::CppOwnership);
    fzm::set_signal_call_refusal(&raise_signal_call_refusal);
}

engine::~engine() {
    if (running_script == this) {
        running_script = outer_;
    }
    // The guard may touch js_ from its thread until disarmed.
    guard_->disarm();
    // Pending callbacks hold values of js_; drop them before it goes.
    pending_.clear();
}

void engine::set_limits(int time_limit_ms, qint64 memory_limit_bytes) {
    guard_->set_limits(time_limit_ms, memory_limit_bytes);
}

void engine::set_project_model(fzm::data_model* model) {
    model_ = model;
}

QObject* engine::hw_object() const {
    return model_;
}

void engine::set_results(const QJsonObject& results) {
    results_ = results;
    emit results_changed();
}

QJSValue engine::script_results() const {
    return js_->toScriptValue(results_);
}

void engine::set_script_results(const QJSValue& results) {
    if (const std::optional<QJsonObject> object = script_json::object_argument(results)) {
        set_results(*object);
    }
}

void engine::set_progress(double value) {
    if (!(value >= 0.0)) {  // NaN and negatives
        value = 0.0;
    }
    value = std::min(value, 1.0);
    if (value == progress_) {
        return;
    }
    progress_ = value;
    emit progress_changed();
}

void engine::set_p307_measurement_factory(p307_measurement_factory factory) {
    factory_slot() = std::move(factory);
}

void engine::set_own_p307_measurement_factory(p307_measurement_factory factory) {
    own_factory_ = std::move(factory);
}

bool engine::evaluate(const QList<source>& parts) {
    QString text;
    QList<part_lines> lines;
    int line = 1;
    for (const source& part : parts) {
        const int breaks = static_cast<int>(part.text.count(QLatin1Char('\n')));
        const bool ends_line = part.text.endsWith(QLatin1Char('\n'));
        lines.append({part.file, line, line + breaks - (ends_line ? 1 : 0)});
        text += part.text;
        line += breaks;
    }
    next_parts_ = lines;
    const bool started = evaluate(text);
    next_parts_.clear();
    return started;
}

bool engine::evaluate(const QString& text) {
    if (active_) {
        return false;
    }
    // A fresh context per run: no global, function or timer of the last run survives (the last run's
    // engine went when it ended).
    guard_->disarm();
    pending_.clear();
    timer_->stop();
    if (!js_fresh_) {
        renew_js();
    }
    js_fresh_ = false;
    js_->installExtensions(QJSEngine::ConsoleExtension);
    parts_ = next_parts_.isEmpty() ? QList<part_lines>{{QString(), 1, std::numeric_limits<int>::max()}}
                                   : next_parts_;

    active_ = true;
    ending_ = false;
    closing_ = false;
    finish_after_unwind_ = false;
    text_ = text;
    ++run_;
    set_progress(0.0);
    if (plots_->auto_clear()) {
        plots_->clear();
    }
    init();
    guard_->arm(js_);
    emit started();
    if (ending_) {  // a handler of started stopped the run
        return true;
    }

    QStringList trace;
    enter_script();
    const QJSValue result = js_->evaluate(text, run_file_name, 1, &trace);
    leave_script();
    handle_result(result.isError() || !trace.isEmpty(), result, trace);
    after_unwind();
    return true;
}

QString engine::promises_refused_text() {
    return tr("promises are not available to scripts: sequence the steps with fzm.set_timeout");
}

void engine::refuse_promises(QJSEngine& js) {
    const QJSValue refusal = js.evaluate(QString::fromLatin1(promise_refusal_source));
    if (refusal.isCallable()) {
        refusal.call({QJSValue(promises_refused_text())});
    }
}

void engine::init() {
    refuse_promises(*js_);
    invoker_ = js_->evaluate(QString::fromLatin1(invoker_source));
    object_keys_ = script_json::object_keys(*js_);
    js_->globalObject().setProperty(QStringLiteral("fzm"), js_->newQObject(this));
    const QJSValue guard_connections = js_->evaluate(QString::fromLatin1(connect_guard_source));
    if (guard_connections.isCallable()) {
        guard_connections.call({js_->newQObject(handler_calls_)});
    }
}

QJSValue engine::call(QJSValue fn, const QJSValueList& args) {
    if (!active_ || ending_) {
        return QJSValue(QJSValue::UndefinedValue);
    }
    QJSValue array = js_->newArray(static_cast<uint>(args.size()));
    for (int i = 0; i < args.size(); ++i) {
        array.setProperty(static_cast<quint32>(i), args.at(i));
    }
    return call_with(fn, QJSValue(QJSValue::UndefinedValue), array);
}

QJSValue engine::call_with(const QJSValue& fn, const QJSValue& self, const QJSValue& args) {
    if (!active_ || ending_ || closing_ || !fn.isCallable() || !invoker_.isCallable()) {
        return QJSValue(QJSValue::UndefinedValue);
    }
    enter_script();
    const QJSValue outcome = invoker_.call({fn, self, args});
    leave_script();
    QJSValue value;
    bool failed = true;
    if (outcome.isObject() && !outcome.isError() && outcome.hasOwnProperty(QStringLiteral("ok"))) {
        failed = !outcome.property(QStringLiteral("ok")).toBool();
        value = outcome.property(failed ? QStringLiteral("error") : QStringLiteral("value"));
    } else {
        value = outcome;  // interrupted or broken beyond the try
    }
    handle_result(failed, value);
    after_unwind();
    return failed ? QJSValue(QJSValue::UndefinedValue) : value;
}

void engine::enter_script() {
    if (depth_++ == 0) {
        outer_ = running_script;
        running_script = this;
    }
    // A handler that the program's own work sets off (a row it files, a chart it adds) is script code
    // all the same: its time counts.
    code_entries_.append(guard_->begin_code());
}

void engine::leave_script() {
    guard_->end_code(code_entries_.takeLast());
    if (--depth_ == 0) {
        running_script = outer_;
        outer_ = nullptr;
    }
}

bool engine::raise_type_error(const QString& message) {
    return raise_error(QJSValue::TypeError, message);
}

bool engine::raise_error(QJSValue::ErrorType type, const QString& message) {
    QJSEngine* js = running_js();
    if (!js) {
        return false;
    }
    js->throwError(type, message);
    return true;
}

watchdog* engine::running_guard() {
    return running_js() ? running_script->guard_ : nullptr;
}

QJSValue engine::running_object_keys() {
    return running_js() ? running_script->object_keys_ : QJSValue();
}

bool engine::set_quiet(bool quiet) {
    if (!running_js()) {
        return false;
    }
    running_script->guard_->set_interrupted(running_script->js_, quiet || running_script->ending_);
    return true;
}

QJSEngine* engine::running_js() {
    engine* current = running_script;
    if (!current || !current->js_ || !current->active_ || current->ending_) {
        return nullptr;
    }
    return current->js_;
}

void engine::handle_result(bool failed, const QJSValue& value, const QStringList& trace) {
    if (!active_ || ending_) {
        return;  // after a stop its interruption is no fault of the script
    }
    if (guard_->tripped() != watchdog::reason::none) {
        stop_for_limit();
        return;
    }
    if (!failed) {
        return;
    }
    // Taken as text once, while the run goes: a thrown object's own toString and its getters are code
    // of the run, counted by the guard like any other. The signal carries the text, a value bound to no
    // engine, so it outlives the run's engine and makes no receiver run the script's code.
    enter_script();
    const QString message = value.toString();
    const QString text = error_text(value, message, trace);
    leave_script();
    if (guard_->tripped() != watchdog::reason::none) {
        stop_for_limit();
        return;
    }
    fzm::logger::error(QStringLiteral("script"), text);
    end_run();
    emit error_occured(QJSValue(message));
}

QString engine::error_text(const QJSValue& error, const QString& message, const QStringList& trace) const {
    // Error objects carry their line; for other thrown values the top frame of the trace tells it.
    int line = 0;
    if (error.isError() && error.property(QStringLiteral("fileName")).toString().endsWith(run_file_name)) {
        line = error.property(QStringLiteral("lineNumber")).toInt();
    }
    if (line <= 0 && !trace.isEmpty()) {
        const QStringList frame = trace.first().split(QLatin1Char(':'));  // function:line:column:file
        if (frame.size() > 3 && frame.mid(3).join(QLatin1Char(':')).endsWith(run_file_name)) {
            line = frame.at(1).toInt();
        }
    }
    if (line <= 0 && error.isError()) {
        // An error raised in the program's own glue (the handler guard) names the run's text further up
        // its stack, one frame a line: function@file:line.
        const QStringList frames =
            error.property(QStringLiteral("stack")).toString().split(QLatin1Char('\n'));
        for (const QString& frame : frames) {
            const QString where = frame.mid(frame.indexOf(QLatin1Char('@')) + 1);
            const qsizetype colon = where.lastIndexOf(QLatin1Char(':'));
            if (colon > 0 && where.left(colon).endsWith(run_file_name)) {
                line = where.mid(colon + 1).toInt();
                break;
            }
        }
    }
    QString file;
    int local = line;
    if (line > 0) {
        for (const part_lines& part : parts_) {
            if (line >= part.first && line <= part.last) {
                file = part.file;
                local = line - part.first + 1;
                break;
            }
        }
    } else if (parts_.size() == 1) {
        file = parts_.first().file;
    }
    // One arg() call each, so that a marker inside a path or a message is never filled in.
    if (line > 0) {
        return file.isEmpty()
                   ? tr("Script error at line %1: %2").arg(QString::number(local), message)
                   : tr("Script error in %1 at line %2: %3").arg(file, QString::number(local), message);
    }
    return file.isEmpty() ? tr("Script error: %1").arg(message)
                          : tr("Script error in %1: %2").arg(file, message);
}

void engine::stop_for_limit() {
    if (!active_ || ending_) {
        return;
    }
    const QString message = guard_->message();
    fzm::logger::error(QStringLiteral("script"), message);
    end_run();
    // A plain value, not bound to js_, which may be dropped before the receivers let go of it.
    emit error_occured(QJSValue(message));
    emit limit_exceeded(message);
}

void engine::on_guard_fired() {
    // Script code that was running has noticed the interruption itself; this covers a run that was
    // between calls, waiting on a timer or a measurement.
    if (depth_ == 0 && guard_->tripped() != watchdog::reason::none) {
        stop_for_limit();
    }
}

void engine::after_unwind() {
    if (depth_ > 0) {
        return;
    }
    if (active_ && !ending_ && guard_->tripped() != watchdog::reason::none) {
        stop_for_limit();  // the interruption came as the code was returning anyway
    }
    if (active_ && !ending_ && closing_) {
        end_run();  // the code that was running when the run was closed has returned
    }
    // A run that ends keeps its engine interrupted until the engine goes.
    if (js_ && js_->isInterrupted() && !ending_) {
        js_->setInterrupted(false);
    }
    if (finish_after_unwind_) {
        finish_after_unwind_ = false;
        queue_finish();
    }
    request_idle_check();
}

void engine::stop() {
    if (!active_ || ending_) {
        return;
    }
    end_run();
}

void engine::close_run() {
    if (!active_ || ending_) {
        return;
    }
    if (depth_ == 0) {
        end_run();
        return;
    }
    closing_ = true;
    pending_.clear();
    timer_->stop();
    release_measurements();
}

void engine::end_run() {
    closing_ = false;
    ending_ = true;
    pending_.clear();
    timer_->stop();
    release_measurements();
    // Interrupts the code that runs now and any that would start before the engine goes: a promise's
    // reaction runs from the event loop, outside the run's calls, and must not run after the end.
    js_->setInterrupted(true);
    queue_finish();
}

void engine::queue_finish() {
    QMetaObject::invokeMethod(
        this,
        [this, run = run_] {
            if (run == run_) {
                finish();
            }
        },
        Qt::QueuedConnection);
}

void engine::finish() {
    if (!active_ || !ending_) {
        return;
    }
    if (depth_ > 0) {
        // Reached from a nested event loop inside script code: wait until that code has returned.
        finish_after_unwind_ = true;
        return;
    }
    active_ = false;
    ending_ = false;
    guard_->disarm();
    // Whatever the run piled up (globals, closures, connections to the program's signals) lives in its
    // engine, which goes now rather than when the next run starts.
    renew_js();
    emit stoped();
}

void engine::renew_js() {
    invoker_ = QJSValue();
    object_keys_ = QJSValue();
    delete js_;
    js_ = new QJSEngine(this);
    js_fresh_ = true;
}

void engine::request_idle_check() {
    if (!active_ || ending_ || idle_check_queued_) {
        return;
    }
    idle_check_queued_ = true;
    QMetaObject::invokeMethod(this, &engine::idle_check, Qt::QueuedConnection);
}

void engine::idle_check() {
    idle_check_queued_ = false;
    if (!active_ || ending_ || depth_ > 0) {
        return;
    }
    if (!pending_.isEmpty()) {
        return;
    }
    for (const auto& m : measurements_) {
        if (m && !done_.contains(m.data()) && !never_begun(m.data())) {
            return;
        }
    }
    end_run();
}

void engine::set_timeout(double ms, const QJSValue& fn) {
    if (!active_ || ending_ || closing_) {
        return;
    }
    if (!fn.isCallable()) {
        // A call in the wrong order would otherwise leave the run waiting for nothing.
        raise_type_error(tr("set_timeout needs a function"));
        return;
    }
    pending_call entry;
    // Taken as a double: an int argument would wrap a delay of 2^31 ms or more into one due at once.
    constexpr double longest_ms = 1e15;  // tens of thousands of years, far from overflowing the clock
    const double wait = ms > 0.0 ? std::min(ms, longest_ms) : 0.0;  // NaN compares false
    entry.due = clock_.elapsed() + static_cast<qint64>(wait);
    entry.seq = ++seq_;
    entry.fn = fn;
    // After every entry due no later, so calls due together run in the order they were made.
    auto at = std::upper_bound(pending_.begin(), pending_.end(), entry.due,
                               [](qint64 due, const pending_call& e) { return due < e.due; });
    pending_.insert(at, entry);
    schedule_next_timer();
}

void engine::schedule_next_timer() {
    if (pending_.isEmpty()) {
        timer_->stop();
        return;
    }
    const qint64 wait = std::max<qint64>(0, pending_.first().due - clock_.elapsed());
    timer_->start(static_cast<int>(std::min<qint64>(wait, 24LL * 3600 * 1000)));
}

void engine::fire_timers() {
    // One callback per timer turn, so the event loop runs between callbacks.
    if (pending_.isEmpty() || !active_ || ending_) {
        return;
    }
    if (pending_.first().due > clock_.elapsed()) {
        schedule_next_timer();
        return;
    }
    const pending_call entry = pending_.takeFirst();
    schedule_next_timer();
    call(entry.fn);
}

void engine::free(const QJSValue& object) {
    QObject* o = object.toQObject();
    if (!o) {
        return;
    }
    for (int i = 0; i < measurements_.size(); ++i) {
        if (measurements_.at(i).data() == o) {
            measurements_.removeAt(i);
            done_.remove(o);
            abort_measurement(o);
            o->deleteLater();
            request_idle_check();
            return;
        }
    }
}

QJSValue engine::create_p307_measurement(const QJSValue& configuration) {
    const p307_measurement_factory& factory = factory_slot() ? factory_slot() : own_factory_;
    if (!active_ || ending_ || closing_ || !factory) {
        return QJSValue(QJSValue::NullValue);
    }
    QObject* object = factory(configuration, *this);
    if (!object) {
        return QJSValue(QJSValue::NullValue);
    }
    QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    if (!object->parent()) {
        object->setParent(this);
    }
    measurements_.append(QPointer<QObject>(object));
    // The run waits for the object until it reports its end (queued: the script's own handlers first).
    const QMetaObject* meta = object->metaObject();
    const int slot = metaObject()->indexOfSlot("on_measurement_ended()");
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() == QMetaMethod::Signal && (m.name() == "finished" || m.name() == "failed")) {
            QMetaObject::connect(object, i, this, slot, Qt::QueuedConnection);
        }
    }
    connect(object, &QObject::destroyed, this, [this](QObject* gone) {
        done_.remove(gone);
        request_idle_check();
    });
    return js_->newQObject(object);
}

void engine::on_measurement_ended() {
    if (QObject* s = sender()) {
        done_.insert(s);
    }
    request_idle_check();
}

void engine::release_measurements() {
    for (const auto& m : measurements_) {
        if (m) {
            abort_measurement(m);
            m->deleteLater();
        }
    }
    measurements_.clear();
    done_.clear();
}

}  // namespace fzm::scr
