/*
 * Runs the comparison-calibration dock. It shows a panel of current values and a status line, and
 * builds a second config dock with a form of channel selectors, unit and axis combos, and line
 * edits. profile_from_form reads the form into a JSON profile, complete_profile adapts it to the
 * selected operation, and validate_profile checks it, returning an error text or an empty string.
 * A profile is saved into and restored from a profile element that holds JSON text.
 * stored_profile_ keeps keys that have no widget, so they survive a load and a later read. A timer
 * calls monitor_tick at a fixed interval from construction on.
 */
#include "comparison_calibration/dock.h"

#include "comparison_calibration/channel_selector.h"
#include "comparison_calibration/group.h"
#include "comparison_calibration/profile.h"
#include "result/model.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/gui/shown_text.h"
#include "sdk/script/plots.h"
#include "settings/options_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDomElement>
#include <QFile>
#include <QFormLayout>
#include <QJSEngine>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>

#include <cmath>

namespace comparison_calibration {

namespace {

// value_keys and value_captions are parallel: entry i of each names and captions the same current
// value, and the constructor's loop of seven walks both.
const char* const value_keys[] = {"ref_rms",     "dut_rms",       "frequency",   "acceleration",
                                  "sensitivity", "sensitivity_g", "bias_voltage"};
const char* const value_captions[] = {"RMS эталона",
                                      "RMS датчика",
                                      "Частота, Гц",
                                      "Ускорение RMS, м/с²",
                                      "Чувствительность S",
                                      "Чувствительность на g",
                                      "Напряжение смещения IEPE, В"};
// Only these keys of form_fields get a line edit. Every other field keeps its stored or default
// value in the profile.
const char* const edit_keys[] = {"sensor_model",
                                 "serial_number",
                                 "reference_model",
                                 "reference_serial",
                                 "reference_sensitivity",
                                 "frequency",
                                 "generator_amplitude",
                                 "acceleration_target",
                                 "stabilization",
                                 "temperature",
                                 "humidity",
                                 "pressure",
                                 "operator",
                                 "comment"};

// Linear search over edit_keys; any key not listed gives false.
bool has_edit(const QString& key) {
    for (const char* k : edit_keys) {
        if (key == QLatin1String(k)) {
            return true;
        }
    }
    return false;
}

// The text an edit shows for a stored value: numbers in their shortest form, null as nothing.
QString edit_text(const QJsonValue& value) {
    if (value.isDouble()) {
        // Plain decimals, never an exponent: the operator reads and edits 100000, not 1e+05.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    }
    if (value.isString()) {
        return value.toString();
    }
    // Null, booleans, arrays and objects all show as an empty edit.
    return {};
}

}  // namespace

// Builds the values panel and the form, connects the options, and starts the clock and the monitor
// timer. The embedded method script is only read as text here.
dock::dock(fzm::data_model* model, settings::view::xq* options, result::model* results,
           fzm::scr::plots* plots, QWidget* parent)
    : fzm::gui::dock(parent), data_model_(model), options_(options), results_(results), plots_(plots) {
    setObjectName(QStringLiteral("comparison_current"));
    set_title(QStringLiteral("Текущие значения [Калибровка методом сравнения]"));

    // Current values.
    auto* panel = new QWidget(this);
    // Base and Text roles with autofill give the panel the colours of an input area instead of the
    // dock's.
    panel->setBackgroundRole(QPalette::Base);
    panel->setForegroundRole(QPalette::Text);
    panel->setAutoFillBackground(true);
    auto* values_layout = new QFormLayout(panel);
    // Seven is the entry count of value_keys and value_captions. Each label and caption is stored
    // under its key, so the later updates find them by name.
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(QStringLiteral("—"), panel);
        label->setObjectName(QStringLiteral("comparison_") + QLatin1String(value_keys[i]));
        label->setStyleSheet(QStringLiteral("font-weight:600;font-size:16px;color:#1767ad;"));
        auto* caption = new QLabel(QString::fromUtf8(value_captions[i]), panel);
        values_layout->addRow(caption, label);
        value_labels_.insert(QLatin1String(value_keys[i]), label);
        value_captions_.insert(QLatin1String(value_keys[i]), caption);
    }
    status_label_ = new QLabel(QStringLiteral("Ожидание настройки REF/DUT"), panel);
    status_label_->setObjectName(QStringLiteral("comparison_status"));
    status_label_->setWordWrap(true);
    values_layout->addRow(status_label_);
    setWidget(panel);

    // Must run before update_operation_labels below, which dereferences the reference edit, the
    // dut_unit combo and the reference caption that build_form creates.
    build_form();

    // options_ may be null; then no operation change ever arrives and calibration_selected stays
    // false.
    if (options_) {
        connect(options_, &settings::view::xq::comparison_operation_changed, this,
                &dock::on_operation_changed);
    }
    update_operation_labels();
    clear_current_values(QStringLiteral("Ожидание данных REF/DUT"));
    clock_.start();
    set_clock({});
    // The timer starts at construction whatever the state of a run, so monitor_tick is called at
    // every interval from now on.
    monitor_timer_.setInterval(monitor_interval_ms);
    connect(&monitor_timer_, &QTimer::timeout, this, &dock::monitor_tick);
    monitor_timer_.start();

    // The embedded default method stays ready for has_run_function until a method is accepted; it is
    // evaluated only when asked, as a second script engine is a good part of the window's start.
    QFile embedded(QStringLiteral(":/comparison_calibration/comparison_calibration_method.js"));
    // A missing resource leaves method_source_ empty and does not stop construction.
    if (embedded.open(QIODevice::ReadOnly)) {
        method_source_ = QString::fromUtf8(embedded.readAll());
    }
}

dock::~dock() {
    // finish_run is called first, while the monitor group, the capture group and the script engine
    // still exist. The timer stops before its group is released.
    finish_run(QStringLiteral("Закрытие приложения"));
    monitor_timer_.stop();
    monitor_group_.reset();
    drop_guards();
    QObject::disconnect(watch_connection_);
    capture_group_.reset();
    method_engine_.reset();
    // Without a main window the form's dock has no other owner.
    if (config_dock_ && !config_dock_->parent()) {
        delete config_dock_.data();
    }
}

void dock::build_form() {
    // The config dock is parented to this dock's parent widget, not to this dock, so it lives
    // beside it. The destructor deletes it only when it ended up with no parent.
    config_dock_ = new fzm::gui::dock(parentWidget());
    config_dock_->setObjectName(QStringLiteral("comparison_config"));
    config_dock_->set_title(QStringLiteral("Config [Калибровка методом сравнения]"));
    auto* scroll = new QScrollArea(config_dock_);
    scroll->setWidgetResizable(true);
    form_ = new QWidget(scroll);
    auto* layout = new QFormLayout(form_);
    // Rows too long for one line put the field below its caption.
    layout->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // In its scroll area before it is filled: a filled form moved there is restyled widget by widget.
    scroll->setWidget(form_);

    // Both selectors watch the same data_model_, so both refill on every model change.
    ref_selector_ = new channel_selector(data_model_, form_);
    ref_selector_->setObjectName(QStringLiteral("comparison_ref"));
    dut_selector_ = new channel_selector(data_model_, form_);
    dut_selector_->setObjectName(QStringLiteral("comparison_dut"));
    layout->addRow(QStringLiteral("Канал встроенного датчика"), ref_selector_);
    layout->addRow(QStringLiteral("Канал внешнего датчика"), dut_selector_);

    stand_label_ = new QLabel(QStringLiteral("Требуется калибровка"), form_);
    stand_label_->setObjectName(QStringLiteral("comparison_stand_calibration"));
    stand_label_->setWordWrap(true);
    layout->addRow(QStringLiteral("Чувствительность встроенного датчика"), stand_label_);
    reset_button_ = new QPushButton(QStringLiteral("Сбросить калибровку"), form_);
    reset_button_->setObjectName(QStringLiteral("comparison_reset_calibration"));
    // Stays disabled until show_stand_calibration finds a stored stand calibration.
    reset_button_->setEnabled(false);
    layout->addRow(QString(), reset_button_);

    connect(reset_button_, &QPushButton::clicked, this, &dock::on_reset_clicked);
    connect(ref_selector_, &QComboBox::currentIndexChanged, this, &dock::show_waiting_status);
    connect(dut_selector_, &QComboBox::currentIndexChanged, this, &dock::show_waiting_status);

    // The unit combos keep a unit code as item data, with an empty code on the placeholder. The
    // axis combo keeps only text. profile_from_form and apply_profile read and find each kind the
    // same way.
    const QList<QPair<QString, QString>> combos{{"ref_unit", "Единица выхода встроенного датчика"},
                                                {"dut_unit", "Единица выхода внешнего датчика"},
                                                {"axis", "Ось"}};
    for (const auto& [key, caption] : combos) {
        auto* box = new QComboBox(form_);
        box->setObjectName(QStringLiteral("comparison_") + key);
        if (key == QLatin1String("axis")) {
            box->addItems({QStringLiteral("Не указана"), QStringLiteral("X"), QStringLiteral("Y"),
                           QStringLiteral("Z")});
        } else {
            // Empty data on the placeholder is what known_unit in validate_profile refuses and
            // what update_operation_labels treats as no unit chosen.
            box->addItem(QStringLiteral("Выберите единицу"), QString());
            box->addItem(QStringLiteral("мВ"), QStringLiteral("mV"));
            box->addItem(QStringLiteral("В"), QStringLiteral("V"));
            box->addItem(QStringLiteral("пКл"), QStringLiteral("pC"));
            box->addItem(QStringLiteral("нКл"), QStringLiteral("nC"));
        }
        field_combos_.insert(key, box);
        layout->addRow(caption, box);
        // A changed unit also changes the reference caption's unit, so the labels are redone along
        // with the status.
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            show_waiting_status();
            update_operation_labels();
        });
    }

    // Never shown, but its state still goes into the profile as manage_generator, and
    // apply_profile restores it.
    use_generator_box_ = new QCheckBox(QStringLiteral("Управлять выбранным в настройках ЦАП"), form_);
    use_generator_box_->setObjectName(QStringLiteral("comparison_use_generator"));
    use_generator_box_->hide();

    // Fields outside edit_keys get no widget; their profile values come from stored_profile_ or
    // their defaults.
    for (const form_field& f : form_fields()) {
        const QString key = QLatin1String(f.key);
        if (!has_edit(key)) {
            continue;
        }
        auto* edit = new QLineEdit(QString::fromUtf8(f.default_text), form_);
        edit->setObjectName(QStringLiteral("comparison_") + key);
        // Numeric edits get a prompt that shows while their text is empty.
        if (f.numeric) {
            edit->setPlaceholderText(QStringLiteral("Введите значение"));
        }
        field_edits_.insert(key, edit);
        auto* caption = new QLabel(QString::fromUtf8(f.label), form_);
        // This caption is kept so update_operation_labels can rename it. Finishing an edit of the
        // reference sensitivity refreshes the status.
        if (key == QLatin1String("reference_sensitivity")) {
            reference_caption_ = caption;
            connect(edit, &QLineEdit::editingFinished, this, &dock::show_waiting_status);
        }
        layout->addRow(caption, edit);
    }
    // Each dac field's form_key is expected to be among edit_keys, since the sender of the
    // connection is looked up in field_edits_.
    for (const dac_field& f : dac_fields()) {
        const QString key = QLatin1String(f.form_key);
        connect(field_edits_.value(key), &QLineEdit::editingFinished, this,
                [this, key] { push_field_to_dac(key); });
    }

    // The scroll area goes into the config dock only after every row exists.
    config_dock_->setWidget(scroll);
}

fzm::device* dock::options_dac() const {
    return options_ ? options_->dac() : nullptr;
}

double dock::options_level_limit() const {
    // 0 with no options; the value is passed as the user level limit to dac_amplitude_limit.
    return options_ ? options_->level_limit() : 0.0;
}

bool dock::calibration_selected() const {
    // Operation 1 is calibration; any other value, or no options, means measurement.
    return options_ && options_->comparison_operation() == 1;
}

QString dock::status_text() const {
    return status_label_->text();
}

void dock::show_status(const QString& text) {
    status_label_->setText(fzm::gui::status_text(text));
}

QJsonObject dock::profile_from_form() const {
    // Starts from stored_profile_ so keys without a widget keep their loaded values. Edits
    // overwrite their keys, and a key absent from both gets the field default.
    QJsonObject p = stored_profile_;
    for (const form_field& f : form_fields()) {
        const QString key = QLatin1String(f.key);
        if (QLineEdit* edit = field_edits_.value(key)) {
            // Numeric text goes through parse_form_number; validate_profile later accepts its
            // result only as a finite double or null.
            p[key] = f.numeric ? parse_form_number(edit->text()) : QJsonValue(edit->text());
        } else if (!p.contains(key)) {
            p[key] = f.numeric ? parse_form_number(QString::fromUtf8(f.default_text))
                               : QJsonValue(QString::fromUtf8(f.default_text));
        }
    }
    for (auto it = field_combos_.cbegin(); it != field_combos_.cend(); ++it) {
        // axis stores the shown text (Не указана, X, Y or Z), while the unit combos store their
        // code, so an unset unit becomes an empty string.
        p[it.key()] = it.key() == QLatin1String("axis") ? it.value()->currentText()
                                                        : it.value()->currentData().toString();
    }
    fzm::analog_data* ref = ref_selector_->current_channel();
    fzm::analog_data* dut = dut_selector_->current_channel();
    p["ref"] = ref ? ref->path() : QString();
    p["dut"] = dut ? dut->path() : QString();
    p["manage_generator"] = use_generator_box_->isChecked();
    // The directory is rebuilt from the documents location on every read, whatever was loaded;
    // save then blanks it.
    p["directory"] = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                     QStringLiteral("/FZM-XQ/comparison_calibration");
    // unit_factor gets the channel even when it is null; validate_profile later requires each
    // factor to be a number.
    p["ref_factor"] = unit_factor(ref, p.value("ref_unit").toString());
    p["dut_factor"] = unit_factor(dut, p.value("dut_unit").toString());
    fzm::device* dac = options_dac();
    p["generator"] = dac ? dac->path() : QString();
    if (dac) {
        // Written only when a DAC is chosen, so otherwise a generator_id from the stored profile
        // remains.
        p["generator_id"] = dac->id();
    }
    if (ref) {
        p["ref_sdk_settings"] = ref->status();
        p["ref_source_unit"] = ref->unit();
        p["ref_scale"] = ref->scale();
        // ref_device_id is set only when the channel's root is a device; the dut side gets no
        // device id here.
        if (auto* device = qobject_cast<fzm::device*>(ref->root())) {
            p["ref_device_id"] = device->id();
        }
    }
    if (dut) {
        p["dut_sdk_settings"] = dut->status();
        p["dut_source_unit"] = dut->unit();
        p["dut_scale"] = dut->scale();
    }
    // 0 when no DAC is chosen.
    p["generator_limit"] = dac ? dac_amplitude_limit(dac, options_level_limit()) : 0.0;
    return p;
}

QJsonObject dock::complete_profile(const QJsonObject& profile) const {
    // In calibration the built-in sensor takes the DUT role. The ref and dut keys and their
    // suffixed keys are exchanged, so the form's ref channel becomes the profile's dut.
    QJsonObject p = profile;
    if (calibration_selected()) {
        // Handles a key present on one side only by moving it, never by writing null. For example,
        // ref_scale 2 with no dut_scale ends as dut_scale 2 with no ref_scale.
        auto swap = [&p](const QString& a, const QString& b) {
            const bool has_a = p.contains(a);
            const bool has_b = p.contains(b);
            const QJsonValue va = p.value(a);
            const QJsonValue vb = p.value(b);
            p.remove(a);
            p.remove(b);
            if (has_b) {
                p[a] = vb;
            }
            if (has_a) {
                p[b] = va;
            }
        };
        swap(QStringLiteral("ref"), QStringLiteral("dut"));
        for (const char* suffix : {"_unit", "_factor", "_sdk_settings", "_source_unit", "_scale"}) {
            swap(QStringLiteral("ref") + QLatin1String(suffix),
                 QStringLiteral("dut") + QLatin1String(suffix));
        }
        // Any old dut_device_id is dropped first, so only the moved ref id can remain under that
        // key.
        p.remove(QStringLiteral("dut_device_id"));
        if (p.contains(QStringLiteral("ref_device_id"))) {
            p["dut_device_id"] = p.take(QStringLiteral("ref_device_id"));
        }
        p["comparison_operation"] = QStringLiteral("calibration");
        p["sensor_model"] = QStringLiteral("Встроенный датчик");
        p["serial_number"] = QString();
        // These are set to null rather than removed, because validate_profile's numeric loop
        // refuses an absent key but accepts null.
        p["nominal_sensitivity"] = QJsonValue::Null;
        p["sensitivity_tolerance"] = QJsonValue::Null;
        return p;
    }
    p["comparison_operation"] = QStringLiteral("measurement");
    // In measurement the reference sensitivity comes only from a matching stand calibration. With
    // no match it is null, which validate_profile refuses for a run. A match also replaces the
    // generator amplitude.
    const QJsonObject point = stand_calibration_matches(p);
    p["reference_sensitivity"] = point.isEmpty() ? QJsonValue(QJsonValue::Null) : point.value("sensitivity");
    if (!point.isEmpty()) {
        p["generator_amplitude"] = point.value("generator_amplitude");
    }
    return p;
}

QString dock::validate_profile(const QJsonObject& profile, bool run) const {
    // Returns the message of the first rule that fails, or an empty string. With run false, only
    // the channels, the device, the rate and the monitor window are checked.
    auto channel_at = [this](const QJsonValue& path) -> fzm::analog_data* {
        return data_model_ ? qobject_cast<fzm::analog_data*>(data_model_->node(path.toString())) : nullptr;
    };
    fzm::analog_data* ref = channel_at(profile.value("ref"));
    fzm::analog_data* dut = channel_at(profile.value("dut"));
    // ref == dut catches one channel chosen for both roles.
    if (!ref || !dut || ref == dut) {
        return QStringLiteral("Выберите разные существующие каналы REF и DUT");
    }
    auto* unit = qobject_cast<fzm::device*>(ref->root());
    // Both channels must hang from the same root device, and it must be of type Vornix.
    if (!unit || dut->root() != unit || unit->device_type() != QLatin1String("Vornix")) {
        return QStringLiteral("REF и DUT должны принадлежать одному синхронному Vornix");
    }
    if (!unit->is_running()) {
        return QStringLiteral("Vornix не запущен");
    }
    const double rate = ref->get_rate();
    // isfinite rejects NaN and infinities; the two rates must be exactly equal.
    if (!std::isfinite(rate) || rate <= 0.0 || rate != dut->get_rate()) {
        return QStringLiteral("Некорректные или разные частоты дискретизации REF/DUT");
    }
    const QJsonValue monitor_time = profile.value("monitor_time");
    if (!monitor_time.isDouble() || !std::isfinite(monitor_time.toDouble()) ||
        monitor_time.toDouble() <= 0.0) {
        return QStringLiteral("Задайте положительное окно текущих значений");
    }
    // Example: a window of 0.5 s at 25600 Hz gives 12800 samples, which lies within 10 to 2000000.
    const double monitor_samples = monitor_time.toDouble() * rate;
    if (monitor_samples < 10.0 || monitor_samples > 2000000.0) {
        return QStringLiteral("Окно текущих значений должно содержать от 10 до 2 000 000 отсчётов");
    }
    if (!run) {
        return {};
    }

    auto known_unit = [](const QJsonValue& v) {
        const QString u = v.toString();
        return u == QLatin1String("mV") || u == QLatin1String("V") || u == QLatin1String("pC") ||
               u == QLatin1String("nC");
    };
    if (!known_unit(profile.value("ref_unit")) || !known_unit(profile.value("dut_unit"))) {
        return QStringLiteral("Укажите физические единицы REF/DUT");
    }
    for (const form_field& f : form_fields()) {
        if (!f.numeric) {
            continue;
        }
        const QString key = QLatin1String(f.key);
        const QJsonValue v = profile.value(key);
        // A numeric field passes when it is null or a finite number. The key must still be
        // present, so an absent key fails.
        const bool fine = v.isNull() || (v.isDouble() && std::isfinite(v.toDouble()));
        if (!profile.contains(key) || !fine) {
            return field_label(key) + QStringLiteral(": некорректное число");
        }
    }
    if (!profile.value("ref_factor").isDouble()) {
        return QStringLiteral(
            "Эталон: проверьте единицу выхода и единицы выбранного канала в настройках платы");
    }
    if (!profile.value("dut_factor").isDouble()) {
        return QStringLiteral(
            "Датчик: проверьте единицу выхода и единицы выбранного канала в настройках платы");
    }
    if (profile.value("comparison_operation").toString() == QLatin1String("measurement") &&
        profile.value("reference_sensitivity").isNull()) {
        return QStringLiteral(
            "Сначала откалибруйте встроенный датчик для выбранного канала, генератора и частоты.");
    }
    for (const char* key :
         {"reference_sensitivity", "monitor_time", "g_constant", "duration", "repeats", "capture_timeout"}) {
        const QJsonValue v = profile.value(QLatin1String(key));
        // Writing !(x > 0) also rejects NaN, which a plain x <= 0 would let through.
        if (!v.isDouble() || !(v.toDouble() > 0.0)) {
            return field_label(QLatin1String(key)) + QStringLiteral(": задайте положительное число");
        }
    }
    for (const char* key : {"stabilization", "pause"}) {
        const QJsonValue v = profile.value(QLatin1String(key));
        if (!v.isDouble() || v.toDouble() < 0.0) {
            return field_label(QLatin1String(key)) + QStringLiteral(": задайте неотрицательное число");
        }
    }
    auto number = [&profile](const char* key) { return profile.value(QLatin1String(key)).toDouble(0.0); };
    for (const char* key : {"stabilization", "pause", "capture_timeout"}) {
        if (number(key) > 86400.0) {
            return field_label(QLatin1String(key)) + QStringLiteral(": значение не должно превышать 86400 с");
        }
    }
    const double repeats = number("repeats");
    // Non-integers fail; since repeats was already required to be positive, the smallest accepted
    // value is 1.
    if (repeats != std::floor(repeats) || repeats > 100000.0) {
        return QStringLiteral("Количество повторов должно быть целым от 1 до 100000");
    }
    const double duration = number("duration");
    // Example: 25600 Hz for 0.5 s rounds to 12800 samples.
    const double record_samples = std::round(rate * duration);
    if (record_samples < 10.0 || record_samples > 2000000.0) {
        return QStringLiteral("Одна запись должна содержать от 10 до 2 000 000 отсчётов");
    }
    const QJsonValue frequency_value = profile.value("frequency");
    if (!frequency_value.isNull()) {
        const double f = number("frequency");
        // Example: at 25600 Hz and 0.5 s, f must be above 0, below 12800 Hz and at least 4 Hz so
        // that the record spans two periods.
        if (!(f > 0.0) || !(f < rate / 2.0) || !(duration * f >= 2.0)) {
            return QStringLiteral(
                "Частота должна быть положительной, ниже Найквиста, запись — не короче двух периодов");
        }
        // The band below the Nyquist frequency where a record's frequency can no longer be read.
        const double highest = highest_run_frequency(rate);
        if (!(f < highest)) {
            return QStringLiteral(
                       "Частоты от %1 Гц до Найквиста (%2 Гц) по записи не измеряются: задайте "
                       "частоту ниже %1 Гц")
                .arg(QString::number(highest, 'g', 7), QString::number(rate / 2.0, 'g', 7));
        }
    }
    const bool manage_generator = profile.value("manage_generator").toBool(false);
    // A null frequency skips the frequency checks above. Generator control and a frequency
    // tolerance both need a numeric one.
    if ((manage_generator || !profile.value("frequency_tolerance").isNull()) && !frequency_value.isDouble()) {
        return QStringLiteral("Для управления ЦАП или допуска частоты задайте частоту");
    }
    for (const char* key : {"sensitivity_tolerance", "sd_tolerance", "repeat_tolerance",
                            "frequency_tolerance", "acceleration_tolerance"}) {
        // Tolerances are optional: a null tolerance is not checked.
        if (!profile.value(QLatin1String(key)).isNull() && number(key) < 0.0) {
            return field_label(QLatin1String(key)) + QStringLiteral(": допуск должен быть неотрицательным");
        }
    }
    for (const char* key :
         {"nominal_sensitivity", "acceleration_target", "ref_peak_limit", "dut_peak_limit"}) {
        if (!profile.value(QLatin1String(key)).isNull() && !(number(key) > 0.0)) {
            return field_label(QLatin1String(key)) + QStringLiteral(": значение должно быть положительным");
        }
    }
    // A tolerance needs the value it applies to; the same rule holds for acceleration just below.
    if (!profile.value("sensitivity_tolerance").isNull() && profile.value("nominal_sensitivity").isNull()) {
        return QStringLiteral("Для допуска S задайте номинальную чувствительность");
    }
    if (!profile.value("acceleration_tolerance").isNull() && profile.value("acceleration_target").isNull()) {
        return QStringLiteral("Для допуска ускорения задайте целевое ускорение");
    }
    // An SD check needs at least two repeats.
    if (!profile.value("sd_tolerance").isNull() && repeats < 2.0) {
        return QStringLiteral("Для оценки СКО нужны минимум два повтора");
    }
    if (profile.value("directory").toString().trimmed().isEmpty()) {
        return QStringLiteral("Выберите каталог исходных записей");
    }
    // Without generator control the DAC is not consulted at all.
    if (!manage_generator) {
        return {};
    }
    fzm::device* dac = options_dac();
    if (!dac || dac->device_type() != QLatin1String("Vornix") || !dac->is_running()) {
        return QStringLiteral("Выберите запущенный ЦАП Vornix в настройках");
    }
    const QJsonObject settings = dac->status();
    // The DAC's status must hold both keys checked here.
    if (!settings.contains("12_ampl") || !settings.contains("13_freq")) {
        return QStringLiteral("Выбранный Vornix не предоставляет настройки ЦАП");
    }
    // The fallback of -1 makes a missing amplitude fail the positive check. The amplitude must be
    // a whole number up to the hardware and user limit.
    const double amplitude = profile.value("generator_amplitude").toDouble(-1.0);
    if (!std::isfinite(amplitude) || amplitude <= 0.0 ||
        amplitude > dac_amplitude_limit(dac, options_level_limit()) || amplitude != std::floor(amplitude)) {
        return QStringLiteral(
            "Амплитуда ЦАП: целое число мВ, больше 0 и не выше аппаратного/пользовательского предела");
    }
    const double f = number("frequency");
    // The frequency must lie on a 0.1 Hz grid: 12.3 gives 123 steps and passes, while 12.34 gives
    // 123.4 and fails. The 1e-7 margin absorbs binary rounding of decimal values.
    const double steps = 10.0 * f;
    if (std::abs(steps - std::round(steps)) > 1e-7 || f < 0.1 || f > 100000.0) {
        return QStringLiteral("Частота ЦАП: 0.1–100000 Гц с шагом 0.1 Гц");
    }
    return {};
}

void dock::show_stand_calibration(const QJsonObject& profile) {
    // Shows the stand calibration point matching the profile, or the request to calibrate. The
    // reset button is enabled whenever any stand calibration is stored, matching or not.
    const QJsonObject point = stand_calibration_matches(profile);
    QString text = QStringLiteral("Требуется калибровка");
    if (!point.isEmpty()) {
        text = QStringLiteral("%1 %2/(м/с²) при %3 Гц")
                   .arg(value_text(point.value("sensitivity")),
                        field_combos_.value("ref_unit")->currentText(), value_text(point.value("frequency")));
    }
    if (stand_label_->text() != text) {
        stand_label_->setText(text);
    }
    const QJsonValue stored = profile.value("stand_calibration");
    reset_button_->setEnabled(stored.isObject() && !stored.toObject().isEmpty());
}

void dock::update_operation_labels() {
    // In calibration the operator types the reference sensitivity. In measurement the edit is
    // read-only, since complete_profile takes the value from the stand calibration.
    const bool calibration = calibration_selected();
    QLineEdit* reference = field_edits_.value("reference_sensitivity");
    reference->setReadOnly(!calibration);
    QComboBox* dut_unit = field_combos_.value("dut_unit");
    QString caption = QStringLiteral("Чувствительность внешнего эталона");
    // The unit is appended only in calibration and once a dut unit is chosen, giving for example
    // Чувствительность внешнего эталона, мВ/(м/с²).
    if (calibration && !dut_unit->currentData().toString().isEmpty()) {
        caption += QStringLiteral(", ") + dut_unit->currentText() + QStringLiteral("/(м/с²)");
    }
    reference_caption_->setText(caption);

    value_captions_.value("ref_rms")->setText(QStringLiteral("RMS внешнего эталона"));
    // The REF RMS row is shown only in calibration.
    value_captions_.value("ref_rms")->setVisible(calibration);
    value_labels_.value("ref_rms")->setVisible(calibration);
    value_captions_.value("dut_rms")->setText(calibration ? QStringLiteral("RMS встроенного датчика")
                                                          : QStringLiteral("RMS внешнего датчика"));
    value_captions_.value("frequency")
        ->setText(calibration ? QStringLiteral("Частота, Гц")
                              : QStringLiteral("Частота внешнего датчика, Гц"));
    value_captions_.value("acceleration")
        ->setText(calibration ? QStringLiteral("Ускорение RMS, м/с²")
                              : QStringLiteral("Ускорение RMS по опоре, м/с²"));
    value_captions_.value("sensitivity")
        ->setText(calibration ? QStringLiteral("Чувствительность встроенного датчика")
                              : QStringLiteral("Чувствительность внешнего датчика"));
}

void dock::on_operation_changed() {
    final_status_.clear();
    update_operation_labels();
    show_waiting_status();
}

void dock::on_reset_clicked() {
    // Once the stored stand calibration is removed, the profile read from the form lacks it too,
    // so the label asks for calibration and the reset button turns disabled.
    stored_profile_.remove(QStringLiteral("stand_calibration"));
    final_status_.clear();
    show_stand_calibration(profile_from_form());
    show_waiting_status();
}

bool dock::load(const QDomElement& element) {
    // Checks the element without applying anything. A null element is accepted as nothing to load.
    // A version other than 1, or profile text that is not a JSON object, is refused.
    if (element.isNull()) {
        return true;
    }
    if (element.attribute(QStringLiteral("version")) != QLatin1String("1")) {
        return false;
    }
    const QDomElement profile = element.firstChildElement(QStringLiteral("profile"));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(profile.text().toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isObject();
}

bool dock::apply_profile(const QDomElement& element) {
    // Refused during a run or when load refuses. The JSON is parsed a second time because load
    // keeps nothing.
    if (running_ || !load(element)) {
        return false;
    }
    QJsonObject profile =
        QJsonDocument::fromJson(element.firstChildElement(QStringLiteral("profile")).text().toUtf8())
            .object();
    // A profile from the hkr-v7 sequence that carries hkr_counter loses both its stabilization and
    // its counter, so the stabilization edit falls back to its default text.
    if (profile.value("sequence").toString() == QLatin1String("hkr-v7") && profile.contains("hkr_counter")) {
        profile.remove(QStringLiteral("stabilization"));
        profile.remove(QStringLiteral("hkr_counter"));
    }
    stored_profile_ = profile;
    dac_sync_pending_ = true;
    run_profile_ = QJsonObject();
    for (const form_field& f : form_fields()) {
        const QString key = QLatin1String(f.key);
        if (QLineEdit* edit = field_edits_.value(key)) {
            // A missing key restores the field default instead of keeping the edit's current text.
            edit->setText(profile.contains(key) ? edit_text(profile.value(key))
                                                : QString::fromUtf8(f.default_text));
        }
    }
    for (auto it = field_combos_.cbegin(); it != field_combos_.cend(); ++it) {
        const QString wanted = profile.value(it.key()).toString();
        // Not found gives -1, which falls back to item 0, the unit placeholder or Не указана.
        const int index = it.key() == QLatin1String("axis") ? it.value()->findText(wanted, Qt::MatchExactly)
                                                            : it.value()->findData(wanted);
        it.value()->setCurrentIndex(index < 0 ? 0 : index);
    }
    use_generator_box_->setChecked(profile.value("manage_generator").toBool(false));
    // Only analog channel nodes are passed on; any other path selects the placeholder.
    auto node_at = [this](const QString& path) -> fzm::data_model_node* {
        if (!data_model_) {
            return nullptr;
        }
        fzm::data_model_node* node = data_model_->node(path);
        return qobject_cast<fzm::analog_data*>(node) ? node : nullptr;
    };
    ref_selector_->select(node_at(profile.value("ref").toString()));
    dut_selector_->select(node_at(profile.value("dut").toString()));
    // Runs only after the combos and selectors are set, since the labels and profile_from_form
    // read them.
    update_operation_labels();
    show_stand_calibration(profile_from_form());
    final_status_.clear();
    show_waiting_status();
    return true;
}

void dock::save(QDomElement& element) const {
    // Writes version 1 and the form's profile as JSON text, the format that load and apply_profile
    // read. The directory is blanked because profile_from_form rebuilds it on every read.
    element.setAttribute(QStringLiteral("version"), 1);
    QDomDocument document = element.ownerDocument();
    QDomElement child = document.createElement(QStringLiteral("profile"));
    element.appendChild(child);
    QJsonObject profile = profile_from_form();
    profile["directory"] = QString();
    child.appendChild(document.createTextNode(plain_json(profile)));
}

}  // namespace comparison_calibration
