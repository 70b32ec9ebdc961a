// Generator side of the comparison dock: the series DAC and the idle link between the form and the DAC.
#include "comparison_calibration/dock.h"

#include "comparison_calibration/group.h"
#include "comparison_calibration/profile.h"
#include "sdk/core/device.h"
#include "settings/options_view.h"

#include <QLineEdit>

#include <cmath>

namespace comparison_calibration {

namespace {

// True only for a running DAC and an amplitude from 1 up to dac_amplitude_limit; with a limit of
// 3000, for example, 0 and 3001 are refused and 3000 passes.
bool amplitude_allowed(const fzm::device* dac, double amplitude, double level_limit) {
    return dac && dac->is_running() && amplitude >= 1.0 &&
           amplitude <= dock::dac_amplitude_limit(dac, level_limit);
}

bool running_vornix(const fzm::device* dac) {
    return dac && dac->device_type() == QLatin1String("Vornix") && dac->is_running();
}

}  // namespace

// The series DAC as a write begins. Each write announces itself at once (parameter_changed), so a handler
// of the method may end the series in between; after that the DAC is the series' no longer.
class dock::series_writes final {
public:
    // Captures series_dac_ and run_token_ at construction, so every later check compares against
    // the series that was current when the writes began.
    explicit series_writes(const dock& owner)
        : owner_(owner), device_(owner.series_dac_), token_(owner.run_token_) {}

    fzm::device* device() const { return device_; }
    // True once the DAC object is gone, the run has stopped, a new run has begun (the token
    // changed) or another DAC became the series DAC. Callers check it after each set, because set
    // can run handlers that end the series.
    bool series_ended() const {
        return !device_ || !owner_.running_ || owner_.run_token_ != token_ || owner_.series_dac_ != device_;
    }

private:
    const dock& owner_;
    const QPointer<fzm::device> device_;
    const qulonglong token_;
};

// The lower of level_limit and the max the DAC reports under "12_ampl". A missing entry reads as
// 0: a level of 5000 and a max of 3000 give 3000, and no status gives 0, which amplitude_allowed
// refuses.
double dock::dac_amplitude_limit(const fzm::device* device, double level_limit) {
    if (!device) {
        return 0.0;
    }
    const double max = device->status().value("12_ampl").toObject().value("max").toDouble(0.0);
    return std::min(level_limit, max);
}

// Returns true with nothing written when the profile leaves the generator unmanaged. Otherwise the
// options DAC becomes the series DAC only if its path and id match the profile and the profile
// amplitude is allowed; each refusal clears series_dac_ and sets error_.
bool dock::start_generator() {
    if (!running_) {
        return false;
    }
    if (!run_profile_.value("manage_generator").toBool(false)) {
        return true;
    }
    series_dac_ = options_dac();
    if (!series_dac_ || series_dac_->path() != run_profile_.value("generator").toString() ||
        series_dac_->id() != run_profile_.value("generator_id").toString()) {
        series_dac_.clear();
        error_ = QStringLiteral("Выбранный для серии ЦАП недоступен");
        return false;
    }
    const int amplitude = run_profile_.value("generator_amplitude").toInt(0);
    if (!amplitude_allowed(series_dac_, amplitude, options_level_limit())) {
        series_dac_.clear();
        error_ = QStringLiteral("Проверьте доступность ЦАП и предел начальной амплитуды");
        return false;
    }
    // The output goes off before it is reconfigured and on only as the last step.
    const QList<QPair<QString, QVariant>> writes{
        {QStringLiteral("dac"), false},
        {QStringLiteral("stay_on"), false},
        {QStringLiteral("mode"), 0},
        {QStringLiteral("freq"), run_profile_.value("frequency").toDouble(0.0)},
        {QStringLiteral("ampl"), amplitude},
        {QStringLiteral("dac"), true},
    };
    const series_writes dac(*this);
    for (const auto& [name, value] : writes) {
        const bool accepted = dac.device()->set(name, value);
        if (dac.series_ended()) {
            return false;  // the series' end switched the output off; nothing more is written
        }
        // A refused command switches the output off, and error_ is set only if that switch-off did
        // not itself end the series.
        if (!accepted) {
            dac.device()->set(QStringLiteral("dac"), false);
            if (!dac.series_ended()) {
                error_ = QStringLiteral("ЦАП отклонил команду настройки");
            }
            return false;
        }
    }
    // The amplitude is stored and shown only after all six writes were accepted.
    dac_amplitude_ = amplitude;
    field_edits_.value("generator_amplitude")->setText(QString::number(amplitude));
    return true;
}

// Refused while no series DAC is set, an error is pending or the capture window is still filling.
// The output is switched on again only if the amplitude write was accepted.
bool dock::set_generator_amplitude(int millivolts) {
    if (!running_ || !series_dac_ || !error_.isEmpty() || (capture_group_ && !capture_group_->complete())) {
        return false;
    }
    if (!amplitude_allowed(series_dac_, millivolts, options_level_limit())) {
        error_ = QStringLiteral("ЦАП недоступен или новая амплитуда превышает предел");
        return false;
    }
    const series_writes dac(*this);
    bool accepted = dac.device()->set(QStringLiteral("ampl"), millivolts);
    if (accepted && !dac.series_ended()) {
        accepted = dac.device()->set(QStringLiteral("dac"), true);
    }
    if (dac.series_ended()) {
        return false;  // the series' end switched the output off; nothing more is written
    }
    if (!accepted) {
        error_ = QStringLiteral("ЦАП отклонил запуск с новой амплитудой");
        return false;
    }
    // A new amplitude discards both windows and the shown values, so measuring restarts from a
    // fresh window.
    dac_amplitude_ = millivolts;
    field_edits_.value("generator_amplitude")->setText(QString::number(millivolts));
    capture_group_.reset();
    monitor_group_.reset();
    clear_current_values(QStringLiteral("Ожидание нового окна после изменения амплитуды ЦАП"));
    return true;
}

// Acts only for a running Vornix DAC chosen in the options, and moves the parameter_changed link
// to it when the choice changes. A pending sync pushes each form field when the stored profile
// names this DAC (same path, stored id empty or equal) and pulls every field that was not pushed.
// Without a pending sync, a new watch pulls all fields.
void dock::refresh_generator() {
    fzm::device* dac = options_dac();
    if (!running_vornix(dac)) {
        return;
    }
    bool watch_changed = false;
    if (watched_dac_ != dac) {
        QObject::disconnect(watch_connection_);
        watched_dac_ = dac;
        watch_connection_ =
            connect(dac, &fzm::data_model_node::parameter_changed, this, &dock::on_dac_parameter_changed);
        watch_changed = true;
    }
    if (dac_sync_pending_) {
        const QString stored_id = stored_profile_.value("generator_id").toString();
        const bool matches = dac->path() == stored_profile_.value("generator").toString() &&
                             (stored_id.isEmpty() || stored_id == dac->id());
        for (const dac_field& f : dac_fields()) {
            const bool pushed = matches && push_field_to_dac(QLatin1String(f.form_key));
            if (!pushed) {
                pull_field_from_dac(QLatin1String(f.parameter));
            }
        }
        // Cleared after one pass even if pushes failed, so each request syncs once.
        dac_sync_pending_ = false;
    } else if (watch_changed) {
        pull_field_from_dac(QString());
    }
}

// Writes one form field only between series. The value must lie within the min and max the DAC
// reports for that field, and the amplitude must also stay within the level limit. Any failed
// check, or a field not in dac_fields, returns false without a write.
bool dock::push_field_to_dac(const QString& form_field) {
    fzm::device* dac = options_dac();
    if (running_ || !running_vornix(dac)) {
        return false;
    }
    const QJsonObject settings = dac->status();
    QLineEdit* edit = field_edits_.value(form_field);
    if (!edit) {
        return false;
    }
    // Text that is no finite number counts as -1.
    const QJsonValue number = parse_form_number(edit->text());
    const double v = number.isDouble() ? number.toDouble() : -1.0;
    for (const dac_field& f : dac_fields()) {
        if (form_field != QLatin1String(f.form_key)) {
            continue;
        }
        const QJsonObject limits = settings.value(QLatin1String(f.settings_key)).toObject();
        if (limits.isEmpty() || v < limits.value("min").toDouble(0.0) ||
            v > limits.value("max").toDouble(0.0)) {
            return false;
        }
        const bool amplitude = form_field == QLatin1String("generator_amplitude");
        // Scaling by ten lets one test require a whole amplitude and at most one decimal for other
        // fields: 1000.3 gives 10003 and passes, while 1000.25 gives 10002.5 and is refused.
        const double h = amplitude ? v : 10.0 * v;
        if (std::abs(h - std::round(h)) > 1e-7) {
            return false;
        }
        if (amplitude && v > options_level_limit()) {
            return false;
        }
        // The flag makes on_dac_parameter_changed ignore the echo of this write. The earlier value
        // is restored rather than cleared, so an enclosing write keeps its flag.
        const bool previous = dac_write_in_progress_;
        dac_write_in_progress_ = true;
        const bool accepted = dac->set(QLatin1String(f.parameter), v);
        dac_write_in_progress_ = previous;
        return accepted;
    }
    return false;
}

// An empty parameter refreshes every field. A value that is not a number leaves its edit
// unchanged, and numbers are shown with up to 12 significant digits.
void dock::pull_field_from_dac(const QString& parameter) {
    if (!watched_dac_) {
        return;
    }
    const QJsonObject settings = watched_dac_->status();
    for (const dac_field& f : dac_fields()) {
        if (!parameter.isEmpty() && parameter != QLatin1String(f.parameter)) {
            continue;
        }
        const QJsonValue value = settings.value(QLatin1String(f.settings_key)).toObject().value("value");
        if (value.isDouble()) {
            field_edits_.value(QLatin1String(f.form_key))
                ->setText(QString::number(value.toDouble(), 'g', 12));
        }
    }
}

// Copies DAC changes into the form only while monitoring and between series, with no own write or
// sync pending, and only for the DAC still chosen in the options. A mode change re-reads the
// frequency field, and "streamer_info" re-reads all fields.
void dock::on_dac_parameter_changed(const QString& name) {
    if (!monitor_active_ || running_ || dac_write_in_progress_ || dac_sync_pending_ || !watched_dac_ ||
        watched_dac_ != options_dac()) {
        return;
    }
    if (name == QLatin1String("ampl") || name == QLatin1String("freq")) {
        pull_field_from_dac(name);
    } else if (name == QLatin1String("mode")) {
        pull_field_from_dac(QStringLiteral("freq"));
    } else if (name == QLatin1String("streamer_info")) {
        pull_field_from_dac(QString());
    }
}

}  // namespace comparison_calibration
