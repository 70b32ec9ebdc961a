#pragma once

#include <QElapsedTimer>
#include <QJSValue>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "sdk/core/sealed_signals.h"
#include "sdk/script/plots.h"
#include "sdk/script/watchdog.h"

#include <functional>
#include <memory>

class QJSEngine;
class QTimer;

namespace fzm {
class data_model;
}

namespace fzm::scr {

class engine;

// `fzm.log` in scripts: entries in the program log.
class script_log final : public fzm::sealed_signals<QObject> {
    Q_OBJECT
public:
    using sealed_signals::sealed_signals;

public slots:
    void error(const QString& source, const QString& text);
    void info(const QString& source, const QString& text);
};

// What handlers that scripts connect to C++ signals run through, so that their errors and their time
// count like those of every other script call. Reached only from the engine's own setup code.
class handler_calls final : public QObject {
    Q_OBJECT
public:
    // How deep handlers may run inside one another: a handler whose work sets off its own signal again
    // would recurse until the script stack runs out, and Qt, which calls the handler, would only print
    // that error. Far deeper than any handler chain a method needs, far short of the stack's end.
    static constexpr int max_nesting = 32;

    explicit handler_calls(engine* owner);

    Q_INVOKABLE QJSValue invoke(const QJSValue& fn, const QJSValue& self, const QJSValue& args);
    // An error thrown out of invoke: the run ends with it, as with any uncaught error.
    Q_INVOKABLE void fail(const QJSValue& error);

private:
    engine* owner_;
    int nesting_ = 0;
};

// Makes the object behind `fzm.create_p307_measurement(configuration)`; null when it cannot.
// The engine keeps the run alive while the object exists and has not emitted finished or failed.
using p307_measurement_factory = std::function<QObject*(const QJSValue& configuration, engine& owner)>;

// The script engine: runs one script at a time with the global `fzm` (this object), its timers and plots.
// An uncaught error ends the run and is logged with its file and line; a guard (watchdog) stops a run
// whose code holds the program or whose memory grows past the limits.
class engine : public fzm::sealed_signals<QObject> {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE set_progress NOTIFY progress_changed)
    Q_PROPERTY(fzm::scr::plots* plots READ plots CONSTANT)
    Q_PROPERTY(QObject* log READ log CONSTANT)
    Q_PROPERTY(QObject* hw READ hw_object CONSTANT)
    // Taken from scripts as a script value: the engine turns it into JSON within the nesting the program
    // keeps, where Qt's own conversion would exhaust the stack on a value nested deep enough.
    Q_PROPERTY(QJSValue results READ script_results WRITE set_script_results NOTIFY results_changed)
public:
    // The folder of the hardware descriptions; the main window makes it absolute at start.
    inline static QString hw_path = QStringLiteral("./hw");

    explicit engine(QObject* parent = nullptr);
    ~engine() override;

    void set_project_model(fzm::data_model* model);
    fzm::data_model* hw() const { return model_; }
    fzm::scr::plots* plots() const { return plots_; }
    // The script engine of the current run; a new one is made for every run, and the one of a run that
    // ended is gone with what the run held (a fresh one stands in until the next run).
    QJSEngine* qml_engine() const { return js_; }
    QJsonObject get_results() const { return results_; }
    void set_results(const QJsonObject& results);
    double progress() const { return progress_; }
    void set_progress(double value);
    QObject* log() const { return log_; }

    bool running() const { return active_; }
    // Between the end of a run (by stop, an error or the guard) and its `stoped`.
    bool stopping() const { return active_ && ending_; }
    // The text handed to the current (or last) run that started.
    QString script_text() const { return text_; }

    // One part of a run's text and the file it came from.
    struct source {
        QString file;
        QString text;
    };

    // Ends the run once the script code running now has returned: the code runs to its end (what it
    // logs and the results it sets are kept), but no handler, timer or measurement of the run runs from
    // here on. With no script code running, the run ends as stop() ends it. Not for scripts: a slot
    // would be.
    void close_run();

    // Starts a run of text in a fresh script context; false when it did not start (a run is active).
    virtual bool evaluate(const QString& text);
    // Runs the parts joined in order, as evaluate(text) runs one text; an error is then reported with the
    // file of the part it lies in and its line within that part.
    bool evaluate(const QList<source>& parts);

    // Limits of the run guard, taken at the start of each run; 0 switches one off. Time: how long script
    // code may hold the event loop; memory: how much the program may grow during a run.
    void set_limits(int time_limit_ms, qint64 memory_limit_bytes);
    watchdog* guard() const { return guard_; }

    // Throws a TypeError with message into the script code that is running now, so the run ends with an
    // error at the script's own line; false when no script code runs (a call from the program itself).
    // A program object whose slot refuses an argument calls it and then returns without a change.
    static bool raise_type_error(const QString& message);
    // The same with an error of the given type (a RangeError for a value too large or too deep to take).
    static bool raise_error(QJSValue::ErrorType type, const QString& message);
    // The script engine whose code is running now; null when no script code runs.
    static QJSEngine* running_js();
    // The guard of the run whose code is running now; null when no script code runs.
    static watchdog* running_guard();
    // Object.keys of that engine as it was before the run's code could replace it; undefined when no
    // script code runs.
    static QJSValue running_object_keys();
    // While quiet is on, the engine whose code is running now runs none of it, as when it is interrupted:
    // a getter or a proxy's trap that the program's own reading of a value meets gives undefined at once
    // instead of running. Off, the engine runs again, unless the run was stopped meanwhile. False, doing
    // nothing, when no script code runs.
    static bool set_quiet(bool quiet);

    // Takes promises away from the code js will run, before any of it runs: Qt runs a promise's reactions
    // from the event loop, outside every call the run's bookkeeping (guards, Stop, errors, the run's end)
    // sees. Making a promise, or calling then or catch, throws a TypeError at the script's line that says
    // to sequence the steps with fzm.set_timeout. Every engine that runs a method's code calls it.
    static void refuse_promises(QJSEngine& js);
    // The text of that TypeError.
    static QString promises_refused_text();

    static void set_p307_measurement_factory(p307_measurement_factory factory);
    // The factory of this engine alone, used while no factory is set for every engine.
    void set_own_p307_measurement_factory(p307_measurement_factory factory);

public slots:
    // Ends the current run: interrupts running script code and cancels every pending timer and
    // measurement; `stoped` follows from the event loop. Nothing happens when idle.
    virtual void stop();

    // Calls fn once after ms milliseconds on this thread; calls due together keep their order. A delay
    // that is no number or negative means at once; any longer one is waited for in full.
    void set_timeout(double ms, const QJSValue& fn);
    // Releases an object that the engine made for the script (a measurement); others are left alone.
    void free(const QJSValue& object);
    // The impact measurement object for a configuration, or null.
    QJSValue create_p307_measurement(const QJSValue& configuration);

signals:
    void started();
    void stoped();
    // An uncaught script error ended the run; it is in the log already, with its file and line. The
    // value is the error's text (a plain string, bound to no engine); for a stop by the guard, the
    // guard's text.
    void error_occured(const QJSValue& error);
    // The guard stopped the run (after error_occured with the same text, also logged): whatever the run
    // drove must be brought to rest.
    void limit_exceeded(const QString& message);
    void results_changed();
    void progress_changed();

protected:
    // Builds the global `fzm` in the run's fresh context; an override calls this first.
    virtual void init();

    // Runs fn with the run's bookkeeping (errors end the run, idle runs end).
    QJSValue call(QJSValue fn, const QJSValueList& args = {});

private:
    friend class handler_calls;

    // The lines of the whole run's text that a part holds (the first is line 1). A part that does not end
    // its last line shares that line with the next part; the line counts as the earlier part's.
    struct part_lines {
        QString file;
        int first = 1;
        int last = 1;
    };

    struct pending_call {
        qint64 due = 0;
        quint64 seq = 0;
        QJSValue fn;
    };

    QObject* hw_object() const;
    QJSValue script_results() const;
    void set_script_results(const QJSValue& results);
    void schedule_next_timer();
    void fire_timers();
    QJSValue call_with(const QJSValue& fn, const QJSValue& self, const QJSValue& args);
    void enter_script();
    void leave_script();
    void handle_result(bool failed, const QJSValue& value, const QStringList& trace = {});
    QString error_text(const QJSValue& error, const QString& message, const QStringList& trace) const;
    void stop_for_limit();
    void on_guard_fired();
    void after_unwind();
    void end_run();
    void queue_finish();
    void finish();
    // Replaces the script engine with a fresh one; the old one goes with everything it holds.
    void renew_js();
    void request_idle_check();
    void idle_check();
    void release_measurements();

private slots:
    void on_measurement_ended();

private:
    fzm::data_model* model_ = nullptr;
    fzm::scr::plots* plots_ = nullptr;
    script_log* log_ = nullptr;
    QJSEngine* js_ = nullptr;
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
    QList<pending_call> pending_;
    QJSValue invoker_;
    QJSValue object_keys_;
    p307_measurement_factory own_factory_;
    handler_calls* handler_calls_ = nullptr;
    watchdog* guard_ = nullptr;
    QList<part_lines> parts_;
    QList<part_lines> next_parts_;
    // Whether js_ has run no code yet: made when the last run ended, or with this object.
    bool js_fresh_ = true;
    QList<QPointer<QObject>> measurements_;
    QSet<QObject*> done_;
    QJsonObject results_;
    QString text_;
    double progress_ = 0.0;
    quint64 seq_ = 0;
    quint64 run_ = 0;
    int depth_ = 0;
    // Where each level of script code entered the guard's stretch, outermost first.
    QList<watchdog::code_entry> code_entries_;
    bool active_ = false;
    bool ending_ = false;
    // close_run() came while script code ran: the run ends once it has returned.
    bool closing_ = false;
    bool idle_check_queued_ = false;
    bool finish_after_unwind_ = false;
    // The engine whose script code ran when this one's began (nested engines restore it).
    engine* outer_ = nullptr;
};

}  // namespace fzm::scr
