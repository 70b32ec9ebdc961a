// The controller link: lookup, the one command sender, the command journal, the strike counter and the
// controller settings shown on the panel and written through its dialog.
#include "impact/command_journal.h"
#include "impact/controller_settings_dialog.h"
#include "impact/dock.h"
#include "impact/status_reading.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace impact {

using namespace status_reading;

// Looks up the bound controller again on every call by scanning the model for a device whose type
// is "P307" and whose id equals device_id_. It returns null when there is no model or no match, so
// each caller must handle a missing device rather than keep the pointer.
fzm::device* dock::controller() const {
    if (!model_) {
        return nullptr;
    }
    for (fzm::device* d : model_->devices()) {
        if (d && d->device_type() == QLatin1String("P307") && d->id() == device_id_) {
            return d;
        }
    }
    return nullptr;
}

QString dock::format_event_time(const QJsonObject& entry, const QString& key) {
    return impact::format_event_time(entry, key);
}

// Single path for every controller command. Nothing is sent while an experiment runs or in
// demonstration, and the call then returns false with no message and no refresh.
bool dock::send_command(const QString& name, const QVariant& value) {
    if (running_ || demonstration()) {
        return false;
    }
    if (name == QLatin1String("set_target_pressure")) {
        bool ok = false;
        const double p = value.toDouble(&ok);
        // The test is strict, so a target equal to the limit passes, while a non-numeric, NaN or
        // infinite value fails. Example: with a limit of 10, the value 12.5 shows the limit
        // message and returns false before any device is looked up.
        if (!ok || !std::isfinite(p) || p > pressure_limit()) {
            show_status(QStringLiteral("Превышен предел давления %1 атм из настроек.")
                            .arg(fixed(pressure_limit(), 3)));
            return false;
        }
    }
    fzm::device* device = controller();
    // The status is read before sending, so the strike counter and the manual-opening decision
    // both see the state from before this command.
    const QJsonObject status = device ? automation_of(device->status()) : QJsonObject();
    update_strike_counter(status);
    // Only valve index 1 under valve_control counts as the strike valve. Its manual-opening
    // verdict is computed now but stored only after the device accepts the command.
    const bool strike_valve =
        name == QLatin1String("valve_control") && value.toMap().value(QStringLiteral("index")).toInt() == 1;
    const bool manual_opening =
        strike_valve && strike_counter::is_manual_opening(
                            status, value.toMap().value(QStringLiteral("operation")).toString());
    // With no device, set is never called and the command counts as rejected, so one message
    // covers both a missing controller and a refused command.
    const bool accepted = device && device->set(name, value);
    if (accepted) {
        // Makes refresh echo the controller's result text into the status line until no action is
        // pending.
        command_feedback_ = true;
        if (strike_valve) {
            strikes_.set_manual_opening(manual_opening);
        }
    } else {
        show_status(QStringLiteral("Команда отклонена. Проверьте связь, готовность и причину блокировки."));
    }
    // Runs on both outcomes so labels and buttons reflect the attempt at once.
    refresh();
    return accepted;
}

void dock::valve_button_clicked(int valve, valve_operation operation) {
    // Valves are numbered from 1 while valves_ is indexed from 0, and out-of-range numbers are
    // ignored.
    if (valve < 1 || valve > valves_.size()) {
        return;
    }
    const int pulse = valves_[valve - 1].pulse->value();
    // A pulse on valve 1 is sent as single_punch carrying only the duration. Every other click
    // becomes a valve_control map.
    if (valve == 1 && operation == pulse_valve) {
        send_command(QStringLiteral("single_punch"), pulse);
        return;
    }
    // Indexed by operation, so it relies on the operations being 0, 1 and 2 in the order open,
    // close, pulse. The duration is sent even for open and close.
    const char* names[3] = {"open", "close", "pulse"};
    send_command(QStringLiteral("valve_control"),
                 QVariantMap{{QStringLiteral("index"), valve},
                             {QStringLiteral("operation"), QString::fromLatin1(names[operation])},
                             {QStringLiteral("duration_ms"), pulse}});
}

void dock::show_last_command(const QJsonObject& status) {
    // The journal label is hidden whenever the status has no last_command, including the empty
    // status passed in demonstration.
    const QJsonObject last = object(status, "last_command");
    journal_label_->setVisible(!last.isEmpty());
    if (last.isEmpty()) {
        return;
    }
    const QString journal = command_journal_text(last);
    // Text and style are written only when they change, so each refresh does not reset them
    // needlessly.
    if (journal_label_->text() != journal) {
        journal_label_->setText(journal);
    }
    const QString phase = text(last, "phase");
    // Completed is green, rejected or interrupted is red, and unconfirmed is bold amber. Any other
    // phase leaves the style empty, which returns the label to its default look.
    QString style;
    if (phase == QLatin1String("completed")) {
        style = QStringLiteral("color:#238636;");
    } else if (phase == QLatin1String("rejected") || phase == QLatin1String("interrupted")) {
        style = QStringLiteral("color:#cf222e;");
    } else if (phase == QLatin1String("unconfirmed")) {
        style = QStringLiteral("color:#ad6800; font-weight:bold;");
    }
    if (journal_label_->styleSheet() != style) {
        journal_label_->setStyleSheet(style);
    }
    const QJsonObject previous = object(status, "previous_command");
    journal_label_->setToolTip(previous.isEmpty()
                                   ? QString()
                                   : QStringLiteral("Предыдущая команда\n") + command_journal_text(previous));
}

// ---- strike counter

void dock::update_strike_counter(const QJsonObject& status) {
    // The label is repainted only when update reports true.
    if (strikes_.update(status)) {
        show_strike_count();
    }
}

void dock::show_strike_count() {
    const QString shown = QString::number(strikes_.count());
    if (strike_label_->text() != shown) {
        strike_label_->setText(shown);
    }
}

void dock::reset_strike_counter() {
    // Ignored while an experiment runs. Refreshing first lets the counter take in the latest
    // status before it is zeroed. The label is then set directly because show_strike_count runs
    // only when update reports a change.
    if (running_) {
        return;
    }
    refresh();
    strikes_.set_count(0);
    strike_label_->setText(QStringLiteral("0"));
}

// ---- controller settings

controller_settings_dialog* dock::settings_dialog() const {
    // May return null when no settings dialog exists.
    return settings_dialog_.data();
}

void dock::request_settings_write() {
    // Refreshes first so the save button's enabled state reflects the current status before it
    // gates the write.
    refresh();
    if (!settings_dialog_ || !settings_dialog_->save_button()->isEnabled()) {
        return;
    }
    fzm::device* device = controller();
    // Status snapshot taken before the write and handed to the dialog together with the outcome.
    const QJsonObject before = device ? automation_of(device->status()) : QJsonObject();
    const bool accepted =
        send_command(QStringLiteral("save_controller_settings"), settings_dialog_->values());
    // The dialog is tested again after send_command, which itself runs a refresh.
    if (settings_dialog_) {
        settings_dialog_->set_write_requested(
            accepted,
            accepted ? QStringLiteral("Ожидается подтверждение записи от контроллера…")
                     : QStringLiteral("Запрос записи отклонён. Сохранение не подтверждено."),
            before);
    }
    // Repaints the panel after the dialog has been told the outcome.
    refresh();
}

void dock::show_controller_settings(const QJsonObject& status) {
    const QJsonObject settings = object(status, "controller_settings");
    const QJsonObject values = object(settings, "values");
    // The panel's own checks are taken in order: demonstration, no connection, no settings object,
    // running. The controller's block_reason is kept only when none of them applies.
    QString block = text(settings, "block_reason");
    if (demonstration()) {
        block = QStringLiteral("Настройки недоступны в эмуляции");
    } else if (!flag(status, "connected")) {
        block = QStringLiteral("Нет связи с контроллером");
    } else if (settings.isEmpty()) {
        block = QStringLiteral("Обновите модуль P307 для доступа к настройкам");
    } else if (running_) {
        block = QStringLiteral("Выполняется опыт");
    }
    settings_summary_->setVisible(!values.isEmpty());
    if (!values.isEmpty()) {
        // Fills the %5 placeholder after each number so a value and its unit never wrap onto
        // separate lines.
        const QString nbsp = QStringLiteral("\u00A0");
        double hysteresis = 0.0;
        number(values, "hysteresis", &hysteresis);
        const QString summary =
            QStringLiteral(
                "Гистерезис: %1%5атм · Срабатывание: %2%5мс · Мин. время работы: %3%5мс · Защита: %4%5мс")
                .arg(fixed(hysteresis, 6))
                .arg(integer(values, "operation_ms", 0))
                .arg(integer(values, "work_ms", 0))
                .arg(integer(values, "protection_ms", 0))
                .arg(nbsp);
        if (settings_summary_->text() != summary) {
            settings_summary_->setText(summary);
        }
    }
    if (settings_dialog_) {
        QJsonObject dialog_status = status;
        fzm::device* device = controller();
        if (demonstration()) {
            // The panel reads no status in demonstration; the dialog still follows its controller.
            dialog_status = device ? automation_of(device->status()) : QJsonObject();
        }
        // The dialog receives the block text only while running or in demonstration. Otherwise it
        // gets an empty string.
        settings_dialog_->refresh(device, object(dialog_status, "controller_settings"),
                                  (running_ || demonstration()) ? block : QString(), dialog_status);
    }
    // An existing dialog keeps the button enabled in every state. Without one, the button needs no
    // run, no demonstration and can_write.
    settings_button_->setEnabled(settings_dialog_ ||
                                 (!running_ && !demonstration() && flag(settings, "can_write")));
    settings_button_->setToolTip(block);
    QStringList lines;
    const QString result = text(settings, "result");
    if (!result.isEmpty()) {
        lines << result;
    }
    // The block line is skipped when it repeats the result or while a save is in progress, so the
    // result label never shows the same text twice.
    if (!block.isEmpty() && block != result && !flag(settings, "saving")) {
        lines << block;
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    if (settings_result_->text() != joined) {
        settings_result_->setText(joined);
    }
    settings_result_->setVisible(!lines.isEmpty());
}

}  // namespace impact
