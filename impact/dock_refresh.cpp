// The periodic refresh: every text, colour, enabled state, visibility and tooltip of the panel from
// one reading of the controller's status, and its automatic binding to the project's only P307.
#include "impact/dock.h"
#include "impact/status_reading.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"

#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace impact {

using namespace status_reading;

// Writes text and style only when they differ, so calls made on every refresh do not repaint
// unchanged labels. An empty colour clears the style sheet, and "#cf222e" becomes
// "color:#cf222e;".
void dock::set_label_state(QLabel* label, const QString& text_value, const QString& color) {
    if (label->text() != text_value) {
        label->setText(text_value);
    }
    const QString style = color.isEmpty() ? QString() : QStringLiteral("color:%1;").arg(color);
    if (label->styleSheet() != style) {
        label->setStyleSheet(style);
    }
}

void dock::show_diagnostics(const QJsonObject& status) {
    const QJsonObject d = object(status, "diagnostics");
    // Each flag implies the previous one. fresh needs a connection, diagnostics support and a
    // fresh answer; valid adds pressure_valid; pressure_fresh adds fresh_pressure.
    const bool fresh = flag(status, "connected") && flag(d, "supported") && flag(d, "fresh");
    const bool valid = fresh && flag(d, "pressure_valid");
    const bool pressure_fresh = valid && flag(d, "fresh_pressure");
    QString problem;
    // The first failing condition names the problem. When none fails, problem stays empty and the
    // shown text comes from the pressure flags instead.
    if (demonstration()) {
        problem = QStringLiteral("В эмуляции диагностика недоступна");
    } else if (!flag(status, "connected")) {
        problem = QStringLiteral("Нет связи с прибором");
    } else if (!flag(d, "supported")) {
        problem = QStringLiteral("Обновите модуль P307 для просмотра диагностики");
    } else if (!fresh) {
        problem = QStringLiteral("Нет свежего ответа диагностики");
    }
    QString shown = problem;
    if (shown.isEmpty()) {
        shown = pressure_fresh ? QStringLiteral("Измерение давления достоверно и актуально")
                : valid ? QStringLiteral("Ответ получен; измерение давления устарело")
                        : QStringLiteral("Контроллер сообщает о недостоверном измерении давления");
    }
    // Green only for a valid and fresh pressure. Amber when diagnostics are stale, or when the
    // pressure is valid but old. Red when a fresh answer reports an invalid pressure. Example:
    // fresh true and pressure_valid false give valid false, so the middle test fails and the label
    // turns red.
    const QString colour = (valid && pressure_fresh) ? green : (!fresh || valid) ? amber : red;
    set_label_state(diagnostics_label_, shown, colour);

    double phase = 0.0;
    // The code is shown only when phase parses as a number in a fresh answer. The colour is green
    // only for a fresh phase code of 0.
    const bool has_phase = fresh && number(d, "phase", &phase);
    set_label_state(stage_label_,
                    has_phase
                        ? QStringLiteral("%1 (код %2)").arg(text(d, "phase_text")).arg(integer(d, "phase", 0))
                        : no_value,
                    (fresh && integer(d, "phase", 0) == 0) ? green : amber);
    double fault = 0.0;
    const bool has_fault = fresh && number(d, "fault", &fault);
    const int fault_code = integer(d, "fault", 0);
    // Stale diagnostics colour the fault amber whatever the code. A fresh non-zero code is red and
    // a fresh zero is green.
    set_label_state(
        fault_label_,
        has_fault ? QStringLiteral("%1 (код %2)").arg(text(d, "fault_text")).arg(fault_code) : no_value,
        fresh ? (fault_code != 0 ? red : green) : amber);
    // Both tooltips carry the problem text and are cleared when there is none.
    stage_label_->setToolTip(problem);
    fault_label_->setToolTip(problem);
}

void dock::refresh_demonstration() {
    // Empty statuses drive the three sections into their unavailable states. The pressure, zero,
    // strike and valve controls are disabled, and stop stays enabled only while the demonstration
    // runs.
    show_diagnostics({});
    show_last_command({});
    show_controller_settings({});
    stop_button_->setEnabled(running_);
    stop_button_->setToolTip(QStringLiteral("Остановить демонстрационный сценарий"));
    target_label_->setText(no_value);
    drop_button_->setEnabled(false);
    reach_button_->setEnabled(false);
    disable_button_->setEnabled(false);
    // A zero session of 0 is also what refresh stores when no owned session exists.
    zero_session_ = 0;
    zero_status_->setText(QStringLiteral("В эмуляции установка нуля недоступна"));
    zero_begin_->setVisible(true);
    zero_begin_->setEnabled(false);
    for (QPushButton* b : {zero_confirm_, zero_cancel_, zero_finish_}) {
        b->setVisible(false);
        b->setEnabled(false);
    }
    strike_reset_->setEnabled(false);
    pressure_label_->setText(QStringLiteral("Эмуляция"));
    regulation_label_->setText(QStringLiteral("Оборудование не используется"));
    for (QLabel* l : {pressure_label_, regulation_label_, zero_status_, valve_note_}) {
        // Styles are cleared only when set, which skips needless writes.
        if (!l->styleSheet().isEmpty()) {
            l->setStyleSheet(QString());
        }
    }
    valve_note_->setText(QStringLiteral("Эмуляция REF/DUT: команды оборудованию не отправляются."));
    valve_note_->setVisible(true);
    for (valve_row& row : valves_) {
        row.state->setText(QStringLiteral("Не используется"));
        if (!row.state->styleSheet().isEmpty()) {
            row.state->setStyleSheet(QString());
        }
        row.pulse->setEnabled(false);
        for (QPushButton* b : row.buttons) {
            b->setEnabled(false);
        }
    }
}

QJsonObject dock::current_status() {
    fzm::device* device = controller();
    // Automatic binding runs only when no controller resolves, none was bound before, no
    // experiment runs and a model exists. With zero P307 devices, or with several, nothing is
    // bound.
    if (!device && !device_bound_ && !running_ && model_) {
        // Bind to the project's only P307 when none is chosen yet.
        fzm::device* only = nullptr;
        int found = 0;
        for (fzm::device* d : model_->devices()) {
            if (d && d->device_type() == QLatin1String("P307")) {
                only = d;
                ++found;
            }
        }
        if (found == 1) {
            device_id_ = only->id();
            device = only;
        }
    }
    if (!device) {
        return {};
    }
    // Once any controller resolves, this stays true and nothing here clears it. So if the bound
    // device later vanishes, no other P307 is picked automatically and the status stays empty.
    device_bound_ = true;
    return automation_of(device->status());
}

void dock::refresh() {
    // Demonstration cuts the whole refresh short, so no controller status is read.
    if (demonstration()) {
        refresh_demonstration();
        return;
    }
    strike_reset_->setEnabled(!running_);
    const QJsonObject s = current_status();
    show_diagnostics(s);
    show_last_command(s);
    show_controller_settings(s);
    // The strike counter sees the same status as the labels, read once per refresh.
    update_strike_counter(s);

    // Status flags.
    const bool connected = flag(s, "connected");
    const bool fresh = flag(s, "fresh_status");
    // panel_control_version 1 unlocks panel commands and version 2 unlocks the valve button logic.
    // A missing field reads as 0 and disables both.
    const int version = integer(s, "panel_control_version", 0);
    const bool version_ok = version >= 1;
    const bool valve_version_ok = version >= 2;
    const bool pending = flag(s, "action_pending");
    // control needs a fresh status, a fresh pressure and the controller's permission. The reach,
    // drop and valve commands all reuse it.
    const bool control = fresh && flag(s, "fresh_pressure") && flag(s, "control_allowed");
    const bool may_set_pressure = fresh && version_ok && flag(s, "can_set_pressure");
    const QJsonObject zero = object(s, "sensor_zero");
    const bool zero_supported = flag(zero, "supported");
    const bool zero_fresh = connected && flag(zero, "fresh");
    const bool zero_owned = zero_fresh && flag(zero, "owned");
    // zero_state is -1 without fresh sensor-zero data, which falls outside every state test below.
    const int zero_state = zero_fresh ? integer(zero, "state", -1) : -1;
    // Device menu 14 counts as a zero procedure in progress. So does a remote procedure, or any
    // state above 0 in fresh data, whoever owns it.
    const bool zero_in_progress = (fresh && integer(s, "device_menu", 0) == 14) ||
                                  (zero_fresh && (flag(zero, "remote_active") || zero_state > 0));
    const bool zero_ready =
        zero_owned && zero_state == 3 && flag(zero, "pressure_valid") && flag(zero, "reference_set");

    // Sensor zero.
    double session = 0.0;
    // The JSON number is truncated toward zero through qint64, then narrowed to quint32, so values
    // wrap modulo 2^32. For example, 4294967301.7 becomes 4294967301 and then 5, and -1 becomes
    // 4294967295. Non-finite values and magnitudes of 9e18 or more yield 0, which keeps the qint64
    // cast in range; so do an unowned or absent session.
    zero_session_ = (zero_owned && number(zero, "session_id", &session) && std::isfinite(session) &&
                     std::fabs(session) < 9.0e18)
                        ? static_cast<quint32>(static_cast<qint64>(std::trunc(session)))
                        : 0;
    // Begin is hidden during any zero procedure. Confirm appears only for an owned session in
    // state 1, cancel for an owned session not yet ready, and finish only when ready.
    zero_begin_->setVisible(!zero_in_progress);
    zero_begin_->setEnabled(!running_ && zero_supported && flag(zero, "can_begin"));
    zero_begin_->setToolTip(zero_supported ? text(zero, "block_reason")
                                           : QStringLiteral("Обновите модуль P307 для установки нуля"));
    zero_confirm_->setVisible(zero_owned && zero_state == 1);
    zero_confirm_->setEnabled(!running_ && flag(zero, "can_confirm"));
    zero_cancel_->setVisible(zero_owned && !zero_ready);
    zero_cancel_->setEnabled(!running_ && flag(zero, "can_cancel"));
    // States 4 and above use the back caption; lower states use cancel.
    const QString cancel_caption = zero_state < 4 ? QStringLiteral("Отмена") : QStringLiteral("Назад");
    if (zero_cancel_->text() != cancel_caption) {
        zero_cancel_->setText(cancel_caption);
    }
    zero_finish_->setVisible(zero_ready);
    zero_finish_->setEnabled(!running_ && flag(zero, "can_finish"));
    // Indexed directly by zero_state, so the order of these eight texts must follow the state
    // codes. State 5, for instance, asks to close valves 1–3.
    static const QStringList zero_states = {QStringLiteral("Процедура не запущена"),
                                            QStringLiteral("Ожидается подтверждение атмосферного давления"),
                                            QStringLiteral("Измерение нуля…"),
                                            QStringLiteral("Ноль установлен"),
                                            QStringLiteral("Ошибка АЦП"),
                                            QStringLiteral("Закройте клапаны 1–3"),
                                            QStringLiteral("Давление нестабильно"),
                                            QStringLiteral("Поправка вне допустимого диапазона")};
    QString zero_text;
    if (zero_supported) {
        // A stale reading, a negative state or a code of 8 or more each get their own text instead
        // of indexing out of range.
        zero_text = !zero_fresh ? QStringLiteral("Нет свежих данных")
                    : (zero_state >= 0 && zero_state < zero_states.size())
                        ? zero_states.at(zero_state)
                        : QStringLiteral("Неизвестное состояние");
    } else {
        zero_text = QStringLiteral("Требуется обновление модуля P307");
    }
    // A procedure running without this panel owning it gets a prefix showing that it belongs to
    // the device.
    if (zero_in_progress && !zero_owned) {
        zero_text.prepend(QStringLiteral("Процедура на приборе: "));
    }
    if (zero_fresh) {
        if (flag(zero, "reference_set")) {
            double offset = 0.0;
            number(zero, "offset", &offset);
            // The offset is shown with six decimals and marked as lasting until restart.
            zero_text += QStringLiteral(". Поправка: %1 атм (до перезапуска)").arg(fixed(offset, 6));
        } else {
            zero_text += QStringLiteral(". Ноль датчика не установлен");
        }
    }
    QString zero_colour = grey;
    // Grey without fresh data. Red for states 4 and above, amber for 1 and 2, and otherwise green
    // only when a reference is set.
    if (zero_fresh) {
        if (zero_state >= 4) {
            zero_colour = red;
        } else if (zero_state == 1 || zero_state == 2) {
            zero_colour = amber;
        } else if (flag(zero, "reference_set")) {
            zero_colour = green;
        }
    }
    set_label_state(zero_status_, zero_text, zero_colour);

    // Block text, result text and the command summary.
    const bool present = controller() != nullptr;
    // The first failing check, down to a pending command, supplies the block text. Only when all
    // pass does the controller's own block_reason apply.
    QString block;
    if (!present) {
        block = QStringLiteral("Выбранный P307 отсутствует в проекте");
    } else if (!connected) {
        block = QStringLiteral("Нет связи с прибором");
    } else if (!fresh) {
        block = QStringLiteral("Нет свежих данных");
    } else if (!version_ok) {
        block = QStringLiteral("Обновите драйвер P307: управление панелью не поддерживается");
    } else if (pending) {
        block = QStringLiteral("Предыдущая команда ожидает подтверждения завершения");
    } else {
        block = text(s, "block_reason");
    }
    QString result = text(s, "result");
    // The prefix is added only when no last_command exists; when one exists, the journal label
    // shows the command instead.
    if (pending && !s.contains(QLatin1String("last_command"))) {
        result.prepend(QStringLiteral("Ожидание подтверждения: "));
    }
    // A stale status overrides the result but keeps the last message after it.
    if (!fresh) {
        result = result.isEmpty() ? QStringLiteral("Нет свежих данных")
                                  : QStringLiteral("Нет свежих данных. Последнее сообщение: ") + result;
    }
    // Two lines: the device id with its connection state, then the result or a no-command note. It
    // is used in the stop and drop tooltips.
    const QString summary =
        QStringLiteral("P307 [%1]: %2\n%3")
            .arg(device_id_, connected ? QStringLiteral("Подключено") : QStringLiteral("Нет связи"),
                 result.isEmpty() ? QStringLiteral("Нет выполняемой команды") : result);

    // Feedback of an accepted command.
    if (command_feedback_ && !running_) {
        // Echoes the result into the status line after an accepted command until no action is
        // pending. During a run nothing is echoed, and the flag is kept.
        show_status(result);
        if (!pending) {
            command_feedback_ = false;
        }
    }

    // Display values with the short hold of the last fresh pressure.
    QJsonObject display = object(s, "display_status");
    // A disconnect drops the held reading at once, so it is never shown without a connection.
    if (!connected) {
        held_display_ = QJsonObject();
        held_display_timer_.invalidate();
    }
    // Without a display_status from the controller, each fresh reading is copied and timed, and
    // for 500 ms that copy stands in for a stale status. Example: with fresh data at 0 ms, stale
    // polls at 300 ms still show the held pressure. At 600 ms the live stale status takes over and
    // the pressure goes blank.
    if (display.isEmpty()) {
        if (fresh && flag(s, "fresh_pressure")) {
            held_display_ = QJsonObject{{"fresh", true},
                                        {"pressure_valid", true},
                                        {"pressure", s.value(QLatin1String("pressure"))},
                                        {"regulation_active", s.value(QLatin1String("regulation_active"))},
                                        {"pressure_stable", s.value(QLatin1String("pressure_stable"))}};
            held_display_timer_.start();
        }
        if (connected && held_display_timer_.isValid() && held_display_timer_.elapsed() < 500) {
            display = held_display_;
        }
    }
    const QJsonObject& source = display.isEmpty() ? s : display;
    // With no display object, the live fresh_pressure decides validity. Otherwise the display's
    // own pressure_valid does.
    const bool pressure_valid =
        display.isEmpty() ? flag(s, "fresh_pressure") : flag(display, "pressure_valid");
    const bool regulation_active = flag(source, "regulation_active");
    const bool pressure_stable = pressure_valid && flag(source, "pressure_stable");

    // Pressure, target and regulation.
    const QJsonObject diagnostics = object(s, "diagnostics");
    double pressure = 0.0;
    bool pressure_shown = false;
    // With diagnostics support, the pressure comes from display_pressure and needs a fresh status
    // plus both fresh_pressure flags. The 500 ms hold is not used on this path.
    if (flag(diagnostics, "supported")) {
        pressure_shown = number(diagnostics, "display_pressure", &pressure) && fresh &&
                         flag(s, "fresh_pressure") && flag(diagnostics, "fresh_pressure");
    } else {
        pressure_shown = number(source, "pressure", &pressure) && pressure_valid;
    }
    set_label_state(pressure_label_, pressure_shown ? fixed(pressure, 3) : no_value,
                    pressure_shown ? green : grey);
    double target = 0.0;
    const bool has_target = number(s, "target_pressure", &target);
    // The target is shown only with a fresh status, even when the field is present.
    const QString target_text = (fresh && has_target) ? fixed(target, 3) : no_value;
    if (target_label_->text() != target_text) {
        target_label_->setText(target_text);
    }

    const QJsonObject last = object(s, "last_command");
    const QString last_word = text(last, "command");
    const QString action = text(s, "action");
    const int menu = integer(s, "device_menu", 0);
    const int stop_state = integer(s, "stop_state", -1);
    QString regulation;
    QString regulation_colour = grey;
    // A priority chain in which the first matching branch sets text and colour. Later branches
    // assume every earlier one failed, so reordering them changes what is shown.
    if (!connected) {
        regulation = QStringLiteral("Нет связи");
    } else if (!fresh) {
        regulation = QStringLiteral("Нет свежих данных");
    } else if (menu == 14) {
        regulation = QStringLiteral("Установка нуля датчика");
    } else if (flag(s, "service_mode") || stop_state == 4) {
        regulation = QStringLiteral("Локальное управление");
    } else if (integer(s, "errors", 0) != 0 || (menu >= 7 && menu <= 13) || stop_state == 3) {
        regulation = QStringLiteral("Ошибка — цель не подтверждена");
        regulation_colour = red;
    } else if ((last_word == QLatin1String("STOP") || last_word == QLatin1String("PRESSURE_DROP") ||
                last_word.startsWith(QLatin1String("SETPRESSURE1_"))) &&
               text(last, "phase") == QLatin1String("unconfirmed")) {
        regulation = QStringLiteral("Результат не подтверждён");
        regulation_colour = red;
    } else if (!flag(s, "fresh_pressure")) {
        regulation = QStringLiteral("Нет свежих данных");
    } else if (pending &&
               (action == QLatin1String("set_pressure") || action == QLatin1String("stop") ||
                action == QLatin1String("drop_pressure")) &&
               !flag(s, "command_accepted")) {
        regulation = QStringLiteral("Ожидание приёма команды");
        regulation_colour = amber;
    } else if (stop_state == 1 || action == QLatin1String("stop") ||
               action == QLatin1String("drop_pressure")) {
        regulation = QStringLiteral("Сброс давления…");
        regulation_colour = amber;
    } else if (regulation_active) {
        // With a target of exactly 0, active regulation reads as dropping pressure, and a stable
        // pressure reads as a confirmed zero.
        regulation = (has_target && target == 0.0) ? QStringLiteral("Сброс давления…")
                                                   : QStringLiteral("Набор давления…");
        regulation_colour = amber;
    } else if (action == QLatin1String("set_pressure")) {
        regulation = QStringLiteral("Набор давления…");
        regulation_colour = amber;
    } else if (flag(diagnostics, "fresh_pressure") && integer(diagnostics, "fault", 0) != 0) {
        regulation = QStringLiteral("Ошибка регулятора");
        regulation_colour = red;
    } else if (pressure_stable) {
        regulation = (has_target && target == 0.0) ? QStringLiteral("Ноль подтверждён")
                                                   : QStringLiteral("Цель достигнута");
        regulation_colour = green;
    } else if (stop_state == 2) {
        regulation = QStringLiteral("Управление остановлено");
    } else {
        regulation = QStringLiteral("Выключено");
    }
    set_label_state(regulation_label_, bullet + regulation, regulation_colour);

    // Pressure buttons and the run-stop button.
    const double limit = pressure_limit();
    const double setpoint = setpoint_->value();
    // Reach needs a setpoint above 0 and not above the limit. Example: with a limit of 6, a
    // setpoint of 6.5 disables it and shows the limit tooltip. A setpoint of 0 disables it and
    // points to the pressure-drop button.
    reach_button_->setEnabled(!running_ && may_set_pressure && control && setpoint <= limit &&
                              setpoint > 0.0);
    reach_button_->setToolTip(
        setpoint > limit ? QStringLiteral("Превышен предел давления %1 атм из настроек").arg(fixed(limit, 3))
        : setpoint == 0.0 ? QStringLiteral("Для нулевой цели нажмите «Сброс давления»")
                          : QString());
    disable_button_->setEnabled(!running_ && version_ok && flag(s, "can_disable_regulation"));
    stop_button_->setEnabled(running_);
    // Stop serves only the running experiment, so it is enabled exactly while running_.
    stop_button_->setToolTip(QStringLiteral("Остановить опыт и сбросить давление. Для дальнейшей работы "
                                            "потребуется возобновить управление.\n") +
                             summary);
    drop_button_->setEnabled(!running_ && control && version_ok && flag(s, "can_drop_pressure"));
    // The drop tooltip appends the block text when there is one.
    drop_button_->setToolTip(
        QStringLiteral("Сбросить давление до нуля с сохранением дистанционного управления.\n") + summary +
        (block.isEmpty() ? QString() : QStringLiteral("\n") + block));

    // Valve note: a candidate first, shown only once it stayed the same long enough.
    const bool display_fresh = display.isEmpty() ? fresh : flag(display, "fresh");
    // freshness_only marks a gap where the display is fresh but the status is stale, or blocked
    // only for freshness. It keeps the block and permission messages from appearing during such
    // short gaps.
    const bool freshness_only =
        display_fresh &&
        (!fresh || text(s, "block_reason") == QLatin1String("Требуется свежее состояние установки"));
    QString candidate;
    if (running_) {
        candidate = QStringLiteral("Выполняется опыт. Для прерывания нажмите «Остановить опыт».");
    } else if (!present || !connected) {
        candidate = QStringLiteral("Нет связи с P307.");
    } else if (!valve_version_ok) {
        candidate = QStringLiteral(
            "Требуется обновление модуля P307: загруженный драйвер не поддерживает новую логику кнопок.");
    } else if (!block.isEmpty() && !freshness_only) {
        candidate = block;
    } else if (!flag(s, "fresh_valves")) {
        candidate = QStringLiteral("Нет свежих данных");
    } else if (!flag(s, "can_control_valves") && !freshness_only) {
        candidate = QStringLiteral("Контроллер пока не разрешает управление клапанами.");
    }
    // A new candidate restarts the pending timer, so a note that keeps changing is never shown.
    if (!pending_valve_note_timer_.isValid() || candidate != pending_valve_note_) {
        pending_valve_note_ = candidate;
        pending_valve_note_timer_.start();
    }
    // A pending note is shown once it has stayed unchanged for 500 ms, and the shown note changes
    // at most once per 1500 ms. Example: a note pending since 0 ms appears at 500 ms if the last
    // change was at least 1500 ms ago; otherwise it waits for that gap.
    if (shown_valve_note_ != pending_valve_note_ && pending_valve_note_timer_.elapsed() >= 500 &&
        (!shown_valve_note_timer_.isValid() || shown_valve_note_timer_.elapsed() >= 1500)) {
        shown_valve_note_ = pending_valve_note_;
        shown_valve_note_timer_.start();
    }
    set_label_state(valve_note_,
                    shown_valve_note_.isEmpty()
                        ? QString()
                        : QStringLiteral("Управление клапанами: ") + shown_valve_note_,
                    amber);
    valve_note_->setVisible(!shown_valve_note_.isEmpty());

    // Valve rows.
    const QJsonArray valve_states = s.value(QLatin1String("valves")).toArray();
    const bool valves_fresh = flag(s, "fresh_valves");
    // Valve commands need no run, control, driver version 2 and can_control_valves.
    const bool valve_commands = !running_ && control && valve_version_ok && flag(s, "can_control_valves");
    static const QString base_tips[3] = {
        QStringLiteral("Открыть клапан до команды закрытия."),
        QStringLiteral("Закрыть клапан. Дистанционное управление сохраняется."),
        QStringLiteral("Выполнить импульс заданной длительности.")};
    for (int n = 0; n < valves_.size(); ++n) {
        valve_row& row = valves_[n];
        // States are matched to rows by position. A missing, non-boolean or stale entry shows no
        // fresh data in grey.
        const QJsonValue v = n < valve_states.size() ? valve_states.at(n) : QJsonValue();
        if (valves_fresh && v.isBool()) {
            set_label_state(row.state,
                            bullet + (v.toBool() ? QStringLiteral("Открыт") : QStringLiteral("Закрыт")),
                            v.toBool() ? green : red);
        } else {
            set_label_state(row.state, bullet + QStringLiteral("Нет свежих данных"), grey);
        }
        row.pulse->setEnabled(!running_);
        for (int op = 0; op < 3; ++op) {
            // The first row's pulse button also needs can_punch, matching valve_button_clicked,
            // which sends single_punch for valve 1.
            const bool enabled = valve_commands && (n != 0 || op != pulse_valve || flag(s, "can_punch"));
            row.buttons[op]->setEnabled(enabled);
            QString tip = base_tips[op];
            // Tooltips use the candidate rather than the shown note, so they follow the current
            // reason without the display delay.
            if (!candidate.isEmpty()) {
                tip += QLatin1Char('\n') + candidate;
            } else if (!enabled) {
                tip += QStringLiteral("\nКоманда сейчас недоступна.");
            }
            if (row.buttons[op]->toolTip() != tip) {
                row.buttons[op]->setToolTip(tip);
            }
        }
    }
}

}  // namespace impact
