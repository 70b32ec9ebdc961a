#include "sdk/script/engine.h"

#include "sdk/core/data_model.h"
#include "sdk/core/logger.h"
#include "sdk/script/plots.h"

#include <QJSEngine>
#include <QMetaMethod>
#include <QTimer>

#include <algorithm>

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

// Calls f with a try/catch around it, so a thrown value of any kind is told apart from a result.
const char* const invoker_source =
    "(function (f, a) { try { return { ok: true, value: f.apply(undefined, a) }; }"
    " catch (e) { return { ok: false, error: e }; } })";

}  // namespace

void script_log::error(const QString& source, const QString& text) {
    fzm::logger::error(source, text);
}

void script_log::info(const QString& source, const QString& text) {
    fzm::logger::info(source, text);
}

engine::engine(QObject* parent) : QObject(parent) {
    plots_ = new fzm::scr::plots(this);
    log_ = new script_log(this);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &engine::fire_timers);
    clock_.start();
    js_ = new QJSEngine(this);
    // Scripts never own the objects the program hands them.
    QJSEngine::setObjectOwnership(this, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(plots_, QJSEngine::CppOwnership);
    QJSEngine::setObjectOwnership(log_, QJSEngine::CppOwnership);
}

engine::~engine() {
    // Pending callbacks hold values of js_; drop them before it goes.
    pending_.clear();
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

bool engine::evaluate(const QString& text) {
    if (active_) {
        return false;
    }
    // A fresh context per run: no global, function or timer of the last run survives. No code of the
    // old context is running now, because a run only ends from the event loop.
    pending_.clear();
    timer_->stop();
    invoker_ = QJSValue();
    delete js_;
    js_ = new QJSEngine(this);
    js_->installExtensions(QJSEngine::ConsoleExtension);

    active_ = true;
    ending_ = false;
    finish_after_unwind_ = false;
    text_ = text;
    ++run_;
    set_progress(0.0);
    if (plots_->auto_clear()) {
        plots_->clear();
    }
    init();
    emit started();
    if (ending_) {  // a handler of started stopped the run
        return true;
    }

    QStringList trace;
    ++depth_;
    const QJSValue result = js_->evaluate(text, QString(), 1, &trace);
    --depth_;
    handle_result(result.isError() || !trace.isEmpty(), result);
    after_unwind();
    return true;
}

void engine::init() {
    invoker_ = js_->evaluate(QString::fromLatin1(invoker_source));
    js_->globalObject().setProperty(QStringLiteral("fzm"), js_->newQObject(this));
}

QJSValue engine::call(QJSValue fn, const QJSValueList& args) {
    if (!active_ || ending_ || !fn.isCallable() || !invoker_.isCallable()) {
        return QJSValue(QJSValue::UndefinedValue);
    }
    QJSValue array = js_->newArray(static_cast<uint>(args.size()));
    for (int i = 0; i < args.size(); ++i) {
        array.setProperty(static_cast<quint32>(i), args.at(i));
    }
    ++depth_;
    const QJSValue outcome = invoker_.call({fn, array});
    --depth_;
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

void engine::handle_result(bool failed, const QJSValue& value) {
    if (!failed || !active_) {
        return;
    }
    if (ending_) {
        return;  // the interruption of a stop, not a fault of the script
    }
    end_run();
    emit error_occured(value);
}

void engine::after_unwind() {
    if (depth_ > 0) {
        return;
    }
    if (js_ && js_->isInterrupted()) {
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

void engine::end_run() {
    ending_ = true;
    pending_.clear();
    timer_->stop();
    release_measurements();
    if (depth_ > 0) {
        js_->setInterrupted(true);
    }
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
    emit stoped();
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
        if (m && !done_.contains(m.data())) {
            return;
        }
    }
    end_run();
}

void engine::set_timeout(int ms, const QJSValue& fn) {
    if (!active_ || ending_) {
        return;
    }
    if (!fn.isCallable()) {
        fzm::logger::error(QStringLiteral("script"), tr("set_timeout needs a function"));
        return;
    }
    pending_call entry;
    entry.due = clock_.elapsed() + std::max(ms, 0);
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
    if (!active_ || ending_ || !factory) {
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
