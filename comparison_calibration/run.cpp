// Run control of the comparison dock: preparing, guarding and ending a series, and its records.
#include "comparison_calibration/dock.h"

#include "comparison_calibration/channel_selector.h"
#include "comparison_calibration/group.h"
#include "comparison_calibration/profile.h"
#include "result/model.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/core/json_text.h"
#include "sdk/core/logger.h"
#include "sdk/script/engine.h"
#include "sdk/script/script_json.h"
#include "sdk/script/watchdog.h"
#include "settings/options_view.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QUuid>

#include <cmath>

namespace comparison_calibration {

namespace {

bool write_json_atomically(const QString& path, const QJsonObject& object, QJsonDocument::JsonFormat format,
                           QString* reason = nullptr) {
    return fzm::atomic_file::write(
        path, [&](QIODevice& device, QString*) { return fzm::json_text::write(device, object, format); },
        reason);
}

// A failed write's words, followed by the system's cause (a full disk, a folder taken away) when known.
QString with_cause(const QString& words, const QString& cause) {
    return cause.isEmpty() ? words : words + QStringLiteral(": ") + cause;
}

}  // namespace

double dock::monotonic_time() const {
    return static_cast<double>(now_());
}

void dock::set_clock(std::function<qint64()> now) {
    now_ = now ? std::move(now) : std::function<qint64()>([this] { return clock_.elapsed(); });
    monitor_looked_ms_ = -1;  // a time of the old clock means nothing on the new one
}

bool dock::has_run_function() const {
    if (!method_engine_ && !method_source_.isEmpty()) {
        method_engine_ = std::make_unique<QJSEngine>();
        fzm::scr::engine::refuse_promises(*method_engine_);
        method_engine_->evaluate(method_source_, QString(), 1);
        run_function_ = method_engine_->globalObject().property("comparison_calibration_run").isCallable();
    }
    return method_engine_ && run_function_;
}

void dock::set_script_guard(fzm::scr::watchdog* guard) {
    script_guard_ = guard;
}

QString dock::run_method_checks(QJSEngine& engine, const QString& method_source,
                                fzm::analog_data* rate_channel, QJsonObject& profile, bool& run_function) {
    // The operator's code runs here before any run exists: it is held to the script limits all the same.
    // Even reading a global may run the method's code (a getter), so every step is looked at.
    const fzm::scr::watchdog::call guarded(script_guard_, engine, QStringLiteral("Методика сравнения"));
    const auto stopped = [&guarded] { return guarded.tripped() != fzm::scr::watchdog::reason::none; };
    // Taken before the method's code can replace it: what the returned profile is read with.
    const QJSValue object_keys = fzm::scr::script_json::object_keys(engine);
    QStringList stack;
    const QJSValue evaluated = engine.evaluate(method_source, QString(), 1, &stack);
    const QJSValue global = engine.globalObject();
    if (evaluated.isError() || !stack.isEmpty()) {
        // The refusal names only what a method must hold; where its code failed goes to the log.
        int line = evaluated.isError() ? evaluated.property(QStringLiteral("lineNumber")).toInt() : 0;
        if (line <= 0 && !stack.isEmpty()) {
            line = stack.first().section(QLatin1Char(':'), 1, 1).toInt();  // function:line:column:file
        }
        fzm::logger::error(QStringLiteral("script"),
                           line > 0 ? QStringLiteral("Методика сравнения, строка %1: %2")
                                          .arg(QString::number(line), evaluated.toString())
                                    : QStringLiteral("Методика сравнения: ") + evaluated.toString());
    }
    const bool functions = !evaluated.isError() && stack.isEmpty() &&
                           global.property("comparison_calibration_method").isCallable() &&
                           global.property("comparison_calibration_statistics").isCallable();
    if (stopped()) {
        return guarded.message();
    }
    if (!functions) {
        return QStringLiteral(
            "Методика должна содержать чистые функции comparison_calibration_method и "
            "comparison_calibration_statistics");
    }
    if (rate_channel) {
        profile["rate"] = rate_channel->get_rate();
    }
    const QJSValue profile_function = global.property("comparison_calibration_profile");
    if (stopped()) {
        return guarded.message();
    }
    if (profile_function.isCallable()) {
        // Called through a catching wrapper so that a thrown value of any kind is reported as thrown.
        const QJSValue invoker =
            engine.evaluate(QStringLiteral("(function (f, p) { try { return { ok: true, value: f(p) }; } "
                                           "catch (e) { return { ok: false, error: e }; } })"));
        const QJSValue outcome = invoker.call({profile_function, engine.toScriptValue(profile)});
        QString thrown_text;
        const bool thrown = outcome.isError() || !outcome.property(QStringLiteral("ok")).toBool();
        if (thrown) {
            // The text of a thrown object may come from its own toString.
            thrown_text =
                (outcome.isError() ? outcome : outcome.property(QStringLiteral("error"))).toString();
        }
        if (stopped()) {
            return QStringLiteral("Профиль методики: ") + guarded.message();
        }
        if (thrown) {
            return QStringLiteral("Профиль методики: ") + thrown_text;
        }
        const QJSValue returned = outcome.property(QStringLiteral("value"));
        if (!returned.isObject() || returned.isArray() || returned.isCallable()) {
            return QStringLiteral("Методика вернула некорректный профиль");
        }
        // Reading the object back may run the method's own getters.
        fzm::scr::script_json reader;
        reader.set_engine(&engine, object_keys);
        const std::optional<QJsonObject> replaced = reader.object(returned);
        if (stopped()) {
            return QStringLiteral("Профиль методики: ") + guarded.message();
        }
        if (!replaced) {
            return QStringLiteral("Профиль методики: ") + reader.thrown_text();
        }
        profile = *replaced;
    }
    run_function = global.property("comparison_calibration_run").isCallable();
    if (stopped()) {
        return guarded.message();
    }
    return {};
}

QString dock::prepare_run(const QString& method_source, const QString& method_path) {
    if (running_) {
        return QStringLiteral("Измерение уже выполняется");
    }
    refresh_generator();
    QJsonObject profile = complete_profile(profile_from_form());

    auto engine = std::make_unique<QJSEngine>();
    fzm::scr::engine::refuse_promises(*engine);
    fzm::analog_data* rate_channel = ref_selector_->current_channel();
    bool run_function = false;
    const QString refusal = run_method_checks(*engine, method_source, rate_channel, profile, run_function);
    if (!refusal.isEmpty()) {
        return refusal;
    }
    if (profile.value("stand_workflow") != QJsonValue(true)) {
        return QStringLiteral("Выберите скрипт fzm_xq_23_hkr.js с двухэтапной методикой стенда.");
    }
    if (profile.value("comparison_operation").toString() == QLatin1String("calibration")) {
        profile["minimum_repeats"] = profile.value("repeats");
    }
    const QString problem = validate_profile(profile, true);
    if (!problem.isEmpty()) {
        return problem;
    }

    method_engine_ = std::move(engine);
    run_function_ = run_function;
    method_source_ = method_source;
    method_path_ = method_path;
    method_sha256_ = QString::fromLatin1(
        QCryptographicHash::hash(method_source.toUtf8(), QCryptographicHash::Sha256).toHex());
    run_profile_ = profile;
    if (rate_channel) {
        run_profile_["rate"] = rate_channel->get_rate();
    }
    run_profile_["started_at"] = time_stamp();
    series_id_ = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // Result rows and plots find the records again from other folders, so every record path is
    // absolute, whatever working directory a relative `directory` of the method was meant against.
    const QString directory = QDir::cleanPath(QDir(profile.value("directory").toString()).absolutePath());
    if (!QDir().mkpath(directory)) {
        return QStringLiteral("Не удалось создать каталог записей");
    }
    series_file_ = QDir(directory).filePath(series_id_ + QStringLiteral(".json"));

    attempts_ = QJsonArray();
    diagnostics_ = QJsonArray();
    error_.clear();
    final_status_.clear();
    complete_ = false;
    ended_series_dac_.clear();
    record_state_.clear();
    record_summary_ = QJsonObject();
    ++run_token_;
    running_ = true;
    if (form_) {
        form_->setEnabled(false);
    }
    capture_group_.reset();
    monitor_group_.reset();
    arm_run_guards();

    if (profile.value("sequence").toString() == QLatin1String("hkr-v7")) {
        clear_current_values(QStringLiteral("Подготовка нового окна REF/DUT"));
    } else if (profile.value("manage_generator").toBool(false)) {
        value_labels_.value("frequency")->setText(QStringLiteral("—"));
    }
    QString cause;
    if (!write_series_record(QStringLiteral("running"), QJsonObject(), &cause)) {
        finish_run(with_cause(QStringLiteral("Не удалось создать протокол серии"), cause));
        return error_;
    }
    show_status(QStringLiteral("Подготовка измерения"));
    return {};
}

void dock::drop_guards() {
    for (const QMetaObject::Connection& c : std::as_const(guard_connections_)) {
        QObject::disconnect(c);
    }
    guard_connections_.clear();
}

void dock::arm_run_guards() {
    drop_guards();
    fzm::analog_data* ref = ref_selector_->current_channel();
    fzm::analog_data* dut = dut_selector_->current_channel();
    // Queued: a guard acts on a later pass of the event loop, and only on the run it was armed for.
    const quint64 token = run_token_;
    auto guard = [this, token](auto* sender, auto signal, const QString& message) {
        guard_connections_.append(connect(
            sender, signal, this,
            [this, token, message] {
                if (run_token_ == token) {
                    abort_run(message);
                }
            },
            Qt::QueuedConnection));
    };
    for (fzm::analog_data* channel : {ref, dut}) {
        if (!channel) {
            continue;
        }
        guard(channel, &fzm::data_model_node::deleting, QStringLiteral("Удалён измерительный канал"));
        guard(channel, &fzm::data_model_node::parameter_changed,
              QStringLiteral("Настройки измерительного канала изменились"));
        guard(channel, &fzm::analog_data::rate_changed, QStringLiteral("Изменилась частота дискретизации"));
        guard(channel, &fzm::analog_data::scale_changed, QStringLiteral("Изменился масштаб канала"));
        guard(channel, &fzm::analog_data::unit_changed, QStringLiteral("Изменились единицы канала"));
    }
    auto* unit = ref ? qobject_cast<fzm::device*>(ref->root()) : nullptr;
    if (unit) {
        guard(unit, &fzm::device::lost_buffer, QStringLiteral("Потеря буфера Vornix"));
        guard(unit, &fzm::device::data_discontinuity, QStringLiteral("Нарушена непрерывность данных Vornix"));
        guard(unit, &fzm::device::stopped, QStringLiteral("Vornix остановлен"));
    }
    fzm::device* dac = options_dac();
    if (dac && dac != unit) {
        guard(dac, &fzm::device::stopped, QStringLiteral("ЦАП остановлен"));
        guard(dac, &fzm::data_model_node::deleting, QStringLiteral("ЦАП отключён"));
    }
}

void dock::abort_run(const QString& message) {
    if (!running_) {
        return;
    }
    error_ = message;
    // The script engine stops first (the window's answer), so no handler of the method answers the
    // generator going off or the row filed; the window then finishes the series with this error, and
    // so does this call when no window heard the request.
    emit stop_requested();
    finish_run(QStringLiteral("Ошибка: ") + message);
    // The live monitor soon replaces the status line with what it finds wrong now (a unit that stopped,
    // a channel gone), and a calibration series files no row: the log keeps why the series ended, as it
    // does for a step of the scenario that failed.
    fzm::logger::error(QStringLiteral("Калибровка методом сравнения"), message);
}

void dock::finish_run() {
    finish_run(QString());
}

void dock::finish_run(const QString& reason_text) {
    QString reason = reason_text;
    const bool calibration =
        run_profile_.value("comparison_operation").toString() == QLatin1String("calibration");
    if (running_ || series_dac_) {
        // The script run is closed first, whoever ends the series (the scenario's own end included): a
        // handler of the method would otherwise answer the switch-off below by switching it on again.
        emit series_ending();
    }
    if (series_dac_) {
        if (!series_dac_->set(QStringLiteral("dac"), false)) {
            reason += QStringLiteral(" · ЦАП не подтвердил команду отключения");
        }
        ended_series_dac_ = series_dac_;
    }
    series_dac_.clear();
    if (!running_) {
        return;
    }
    if (run_profile_.value("manage_generator").toBool(false)) {
        value_labels_.value("frequency")->setText(QStringLiteral("—"));
    }
    running_ = false;
    ++run_token_;
    capture_group_.reset();
    monitor_group_.reset();
    drop_guards();
    if (form_) {
        form_->setEnabled(true);
    }
    // A series whose summary record is written complete is complete, whatever ended the run after
    // that (a handler of the summary row that failed): no interrupted row contradicts its record.
    if (!complete_ && !series_closed()) {
        if (error_.isEmpty()) {
            error_ = reason.isEmpty() ? QStringLiteral("Прервано оператором") : reason;
        }
        QString cause;
        if (!write_series_record(QStringLiteral("interrupted"), QJsonObject(), &cause)) {
            reason += with_cause(QStringLiteral(" · ошибка сохранения протокола"), cause);
        }
        if (!calibration) {
            append_result_row(interrupted_row());
        }
    }
    dac_amplitude_ = 0;
    final_status_ = reason.isEmpty() ? QStringLiteral("Остановлено") : reason;
    show_status(final_status_);
}

void dock::switch_off_ended_series_dac() {
    const QPointer<fzm::device> dac = ended_series_dac_;
    ended_series_dac_.clear();
    // Written only when the unit reports its output on (or does not tell): the end switched it off.
    if (!dac || dac->status().value("11_dac").toObject().value("value") == QJsonValue(false)) {
        return;
    }
    if (!dac->set(QStringLiteral("dac"), false)) {
        fzm::logger::error(QStringLiteral("Калибровка методом сравнения"),
                           QStringLiteral("ЦАП не подтвердил команду отключения: ") + dac->full_name());
    }
}

void dock::set_monitoring(bool on) {
    monitor_active_ = on;
    if (on) {
        return;
    }
    QObject::disconnect(watch_connection_);
    watch_connection_ = {};
    watched_dac_.clear();
    show_waiting_status();
}

void dock::show_waiting_status() {
    if (running_) {
        return;
    }
    monitor_group_.reset();
    clear_current_values(QStringLiteral("Ожидание данных REF/DUT"));
    if (monitor_active_) {
        show_status(QStringLiteral("Ожидание нового окна REF/DUT"));
    }
}

bool dock::series_closed() const {
    return record_state_ == QLatin1String("complete");
}

bool dock::write_series_record(const QString& state_in, const QJsonObject& summary_in, QString* reason) {
    if (series_file_.isEmpty()) {
        return false;
    }
    // The state only moves forward: a complete record keeps its state and summary when it is rewritten.
    const QString state = series_closed() ? record_state_ : state_in;
    const QJsonObject summary = series_closed() ? record_summary_ : summary_in;
    const QJsonObject record{{"format", "fzm-xq-comparison/1"},
                             {"series_id", series_id_},
                             {"state", state},
                             {"profile", run_profile_},
                             {"method_source", method_source_},
                             {"method_path", method_path_},
                             {"method_sha256", method_sha256_},
                             {"attempts", attempts_},
                             {"diagnostics", diagnostics_},
                             {"summary", summary},
                             {"error", error_}};
    if (!write_json_atomically(series_file_, record, QJsonDocument::Indented, reason)) {
        return false;
    }
    record_state_ = state;
    record_summary_ = summary;
    return true;
}

bool dock::store_repeat(const QJSValue& capture, const QJSValue& result, int repeat) {
    const std::optional<QJsonObject> c = fzm::scr::script_json::object_argument(capture);
    if (!c) {
        return false;
    }
    const std::optional<QJsonObject> r = fzm::scr::script_json::object_argument(result);
    return r && store_repeat(*c, *r, repeat);
}

bool dock::store_summary(const QJSValue& summary) {
    const std::optional<QJsonObject> s = fzm::scr::script_json::object_argument(summary);
    return s && store_summary(*s);
}

QString dock::save_rejected_capture(const QJSValue& capture, const QString& reason) {
    const std::optional<QJsonObject> c = fzm::scr::script_json::object_argument(capture);
    return c ? save_rejected_capture(*c, reason) : QString();
}

bool dock::store_repeat(const QJsonObject& capture, const QJsonObject& result, int repeat) {
    // A stored summary closes the series: its repeats are the ones the summary was made from.
    if (!running_ || series_closed() || !error_.isEmpty() || !capture_ready() || capture.isEmpty() ||
        repeat != attempts_.size() + 1) {
        return false;
    }
    // A window of millions of samples takes seconds to write; that is the program's time, not the method's.
    const fzm::scr::watchdog::program_work work(script_guard_);
    // The record must belong to the window that is actually complete (and whole: a window with a sample
    // that is no number gives no capture).
    const qsizetype count = capture_group_->valid_sample_count();
    if (count < 0 || static_cast<double>(count) != capture.value("sample_count").toDouble() ||
        capture_group_->sample_rate != capture.value("rate").toDouble()) {
        return false;
    }
    const QString path =
        QFileInfo(series_file_)
            .dir()
            .filePath(series_id_ + QStringLiteral("_") + QString::number(repeat) + QStringLiteral(".json"));
    const QJsonObject record{{"format", "fzm-xq-comparison-capture/1"},
                             {"series_id", series_id_},
                             {"repeat", repeat},
                             {"profile", run_profile_},
                             {"capture", capture},
                             {"result", result},
                             {"method_source", method_source_},
                             {"method_sha256", method_sha256_}};
    QString cause;
    if (!write_json_atomically(path, record, QJsonDocument::Compact, &cause)) {
        error_ = with_cause(QStringLiteral("Не удалось сохранить исходную запись: ") + path, cause);
        return false;
    }
    const QString stamp = time_stamp();
    attempts_.append(
        QJsonObject{{"repeat", repeat}, {"capture_path", path}, {"result", result}, {"time", stamp}});
    if (!write_series_record(QStringLiteral("running"), QJsonObject(), &cause)) {
        error_ = with_cause(QStringLiteral("Не удалось обновить протокол серии"), cause);
        return false;
    }
    if (run_profile_.value("comparison_operation").toString() == QLatin1String("calibration")) {
        return true;
    }
    auto v = [&result](const char* key) { return result.value(QLatin1String(key)); };
    const QJsonValue null_value(QJsonValue::Null);
    append_result_row(QJsonArray{
        series_id_, run_profile_.value("sensor_model"), run_profile_.value("serial_number"),
        run_profile_.value("axis"), repeat, v("frequency"), v("ref_rms"), v("dut_rms"), v("acceleration"),
        v("sensitivity"), v("dut_unit").toString() + QStringLiteral("/(м/с²)"), v("sensitivity_g"),
        null_value, null_value, null_value, null_value, v("status"), stamp, path});
    return error_.isEmpty();
}

bool dock::store_summary(const QJsonObject& summary_in) {
    const int repeats = run_profile_.value("repeats").toInt(0);
    const int minimum = run_profile_.value("minimum_repeats").toInt(repeats);
    // NaN and the infinities pass as doubles but are no JSON numbers: the record would hold null.
    if (!running_ || series_closed() || attempts_.size() < std::max(1, minimum) ||
        attempts_.size() > repeats || !summary_in.value("mean").isDouble() ||
        !std::isfinite(summary_in.value("mean").toDouble())) {
        return false;
    }
    // The summary row brings the result view to draw the series from its records, however large.
    const fzm::scr::watchdog::program_work work(script_guard_);
    QJsonObject summary = summary_in;
    summary["generator_amplitude"] = dac_amplitude_;
    if (run_profile_.value("comparison_operation").toString() == QLatin1String("calibration")) {
        const double factor = unit_kind(run_profile_.value("dut_unit").toString()).factor;
        const double mean = summary.value("mean").toDouble();
        if (summary.value("verification").toObject().value("accepted") != QJsonValue(true) ||
            !capture_ready() || !std::isfinite(mean) || mean <= 0.0 || factor <= 0.0 || dac_amplitude_ < 1) {
            error_ = QStringLiteral("Нет принятой контрольной записи для калибровки встроенного датчика");
            return false;
        }
        const QJsonObject point{{"series_id", series_id_},
                                {"series_file", series_file_},
                                {"sensitivity", mean / factor},
                                {"frequency", run_profile_.value("frequency")},
                                {"measured_frequency", summary.value("frequency")},
                                {"acceleration", summary.value("mean_acceleration")},
                                {"generator", run_profile_.value("generator")},
                                {"generator_id", run_profile_.value("generator_id")},
                                {"generator_amplitude", dac_amplitude_},
                                {"channel", channel_descriptor(run_profile_, QStringLiteral("dut"))},
                                {"accepted_at", time_stamp()}};
        summary["stand_calibration"] = point;
        QString cause;
        if (!write_series_record(QStringLiteral("complete"), summary, &cause)) {
            error_ = with_cause(QStringLiteral("Не удалось сохранить калибровочную точку"), cause);
            return false;
        }
        stored_profile_["stand_calibration"] = point;
        complete_ = true;
        show_stand_calibration(profile_from_form());
        return true;
    }
    QString cause;
    if (!write_series_record(QStringLiteral("complete"), summary, &cause)) {
        error_ = with_cause(QStringLiteral("Не удалось записать итог серии"), cause);
        return false;
    }
    const QJsonObject last = attempts_.last().toObject().value("result").toObject();
    auto s = [&summary](const char* key) { return summary.value(QLatin1String(key)); };
    const QJsonValue null_value(QJsonValue::Null);
    const double g = run_profile_.value("g_constant").toDouble(0.0);
    append_result_row(QJsonArray{
        series_id_, run_profile_.value("sensor_model"), run_profile_.value("serial_number"),
        run_profile_.value("axis"), QStringLiteral("Итог"), s("frequency"), null_value, null_value,
        s("mean_acceleration"), s("mean"), last.value("dut_unit").toString() + QStringLiteral("/(м/с²)"),
        g * s("mean").toDouble(), s("sd"), s("relative_sd"), s("maximum_deviation"), s("nominal_deviation"),
        s("status"), time_stamp(), series_file_});
    complete_ = error_.isEmpty();
    return complete_;
}

QJsonArray dock::interrupted_row() const {
    const QJsonValue null_value(QJsonValue::Null);
    QJsonArray row{series_id_, run_profile_.value("sensor_model"), run_profile_.value("serial_number"),
                   run_profile_.value("axis"), QStringLiteral("Серия")};
    for (int i = 5; i < 16; ++i) {
        row.append(null_value);
    }
    row.append(QStringLiteral("Прервана: ") + error_);
    row.append(time_stamp());
    row.append(series_file_);
    return row;
}

QString dock::save_rejected_capture(const QJsonObject& capture, const QString& reason) {
    if (!running_ || !capture_ready() || series_file_.isEmpty()) {
        return {};
    }
    const fzm::scr::watchdog::program_work work(script_guard_);
    const QJsonArray ref = capture.value("ref_samples").toArray();
    const QJsonArray dut = capture.value("dut_samples").toArray();
    if (ref.isEmpty() || ref.size() != dut.size() || ref.size() > 2000000) {
        return {};
    }
    const QString path = QFileInfo(series_file_)
                             .dir()
                             .filePath(series_id_ + QStringLiteral("_rejected_") +
                                       QString::number(diagnostics_.size() + 1) + QStringLiteral(".json"));
    const QJsonObject record{{"format", "fzm-xq-comparison-rejected/1"},
                             {"series_id", series_id_},
                             {"profile", run_profile_},
                             {"method_sha256", method_sha256_},
                             {"capture", capture},
                             {"reason", reason},
                             {"recorded_at", time_stamp()}};
    if (!write_json_atomically(path, record, QJsonDocument::Indented)) {
        return {};
    }
    diagnostics_.append(QJsonObject{{"capture_path", path}, {"reason", reason}});
    // A path is returned only when the series record lists the file; the entry stays for the next rewrite.
    QString cause;
    if (!write_series_record(QStringLiteral("running"), QJsonObject(), &cause)) {
        error_ = with_cause(QStringLiteral("Не удалось обновить протокол серии"), cause);
        return {};
    }
    return path;
}

void dock::append_result_row(const QJsonArray& values) {
    if (!results_) {
        return;
    }
    static const QJsonArray titles{"Серия",
                                   "Датчик",
                                   "Зав. №",
                                   "Ось",
                                   "Повтор",
                                   "f, Гц",
                                   "RMS REF",
                                   "RMS DUT",
                                   "a, м/с²",
                                   "S",
                                   "Единица S",
                                   "S/g",
                                   "СКО (M−1)",
                                   "Отн. СКО, %",
                                   "Макс. отклонение, %",
                                   "Отклонение от номинала, %",
                                   "Статус",
                                   "Дата/время",
                                   "Протокол JSON"};
    if (results_->columns() != titles) {
        if (!results_->record_list().isEmpty()) {
            error_ = QStringLiteral("Result содержит таблицу другого формата");
            return;
        }
        results_->set_columns(titles);
    }
    double id = 0.0;
    for (const result::record& r : results_->record_list()) {
        id = std::max(id, r.id);
    }
    // From 2^53 on, + 1 no longer moves the id and would write over that row; the next double up does.
    const double next = id + 1.0 != id ? id + 1.0 : std::nextafter(id, HUGE_VAL);
    if (!std::isfinite(next)) {
        error_ = QStringLiteral("Result: не осталось идентификатора строки больше наибольшего");
        return;
    }
    if (!results_->set_values(next, values)) {
        error_ = result::model::full_text();
    }
}

}  // namespace comparison_calibration
