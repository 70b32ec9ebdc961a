/*
 * Edits the controller's hysteresis and three valve times against a baseline taken from the
 * settings JSON, and follows one write to the controller until it is answered. The owner passes
 * each status update to refresh, which caches its arguments so that a field edit can rerun it
 * through refresh_again. refresh uses the session identity, the saving flag and the current values
 * to decide whether the fields and Save are enabled and which block text is shown. After a write
 * is sent, set_write_requested records the journal and result state, so later refreshes can tell
 * when that write was answered. While the dialog is awaiting an answer, Close and reject are held
 * off.
 */
#include "impact/controller_settings_dialog.h"

#include "sdk/core/device.h"
#include "sdk/gui/decimal_spin_box.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace impact {

namespace {

// These are the writable hysteresis bounds in atmospheres; refresh shows the range message and
// keeps Save off outside them.
constexpr double hysteresis_min = 0.000001;
constexpr double hysteresis_max = 0.01;

// Hysteresis in whole millionths of an atmosphere, halves away from zero.
long long millionths(double value) {
    // Rounding to whole millionths makes the change test ignore noise below the six shown
    // decimals: 0.0010000001 and 0.001 both give 1000.
    return std::llround(value * 1000000.0);
}

// The value is set after the range, so QSpinBox clamps a stored value outside it; a protection
// time of 12000 shows as 9999.
QSpinBox* time_field(int minimum, int maximum, int value) {
    auto* field = new QSpinBox;
    field->setRange(minimum, maximum);
    field->setSuffix(QStringLiteral(" мс"));
    field->setValue(value);
    return field;
}

}  // namespace

controller_settings_dialog::controller_settings_dialog(fzm::device* device, const QJsonObject& settings,
                                                       QWidget* parent)
    : QDialog(parent),
      device_(device),
      identity_(settings.value(QLatin1String("session")).toString()),
      baseline_(settings.value(QLatin1String("values")).toObject()) {
    // Qt deletes the dialog once it is closed, so the owner must not use the pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Настройки контроллера P307 [%1]").arg(device ? device->id() : QString()));
    // A missing hysteresis reads as 0, below the writable minimum. The range below then widens to
    // start at 0, and refresh shows the range message while the field stays there.
    const double h = baseline_.value(QLatin1String("hysteresis")).toDouble(0.0);
    hysteresis_ = new fzm::gui::decimal_spin_box;
    hysteresis_->setObjectName(QStringLiteral("hysteresis"));
    hysteresis_->setDecimals(6);
    hysteresis_->setSingleStep(0.001);
    hysteresis_->setSuffix(QStringLiteral(" атм"));
    // Widened to show a stored value outside the writable range; such a value cannot be written back.
    hysteresis_->setRange(std::min(h, hysteresis_min), std::max(h, hysteresis_max));
    hysteresis_->setValue(h);
    // A time missing from the snapshot reads as 0 and is clamped to the minimum of 1, so it then
    // differs from the baseline.
    operation_ = time_field(1, 999, baseline_.value(QLatin1String("operation_ms")).toInt(0));
    operation_->setObjectName(QStringLiteral("operation_ms"));
    work_ = time_field(1, 999, baseline_.value(QLatin1String("work_ms")).toInt(0));
    work_->setObjectName(QStringLiteral("work_ms"));
    protection_ = time_field(0, 9999, baseline_.value(QLatin1String("protection_ms")).toInt(0));
    protection_->setObjectName(QStringLiteral("protection_ms"));

    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("status"));
    // Plain text, so result strings from the controller are never read as markup.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->hide();
    block_ = new QLabel;
    block_->setObjectName(QStringLiteral("block"));
    block_->setWordWrap(true);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close);
    buttons_->button(QDialogButtonBox::Save)->setText(QStringLiteral("Сохранить в контроллер"));
    buttons_->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    // Only Close is wired here; Save is reached through save_button. Close goes through the
    // overridden reject, so it is refused while a write is awaited.
    connect(buttons_->button(QDialogButtonBox::Close), &QPushButton::clicked, this,
            &controller_settings_dialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Гистерезис"), hysteresis_);
    form->addRow(QStringLiteral("Время срабатывания клапана"), operation_);
    form->addRow(QStringLiteral("Минимальное время работы клапана"), work_);
    form->addRow(QStringLiteral("Время защиты клапана"), protection_);
    layout->addLayout(form);
    layout->addWidget(status_);
    layout->addWidget(block_);
    layout->addWidget(buttons_);

    // Each field edit reruns refresh with the last status, so Save and the range message follow
    // the typed values without a new update from the device.
    connect(hysteresis_, &QDoubleSpinBox::valueChanged, this, &controller_settings_dialog::refresh_again);
    for (QSpinBox* field : {operation_, work_, protection_}) {
        connect(field, &QSpinBox::valueChanged, this, &controller_settings_dialog::refresh_again);
    }
}

QPushButton* controller_settings_dialog::save_button() const {
    return buttons_->button(QDialogButtonBox::Save);
}

QVariantMap controller_settings_dialog::values() const {
    // Beside the edited values, the map carries the session identity and the baseline under
    // "original", so one map tells which connection and which prior state a write starts from.
    return QVariantMap{
        {QStringLiteral("session"), identity_},
        {QStringLiteral("original"), baseline_.toVariantMap()},
        {QStringLiteral("values"), QVariantMap{{QStringLiteral("hysteresis"), hysteresis_->value()},
                                               {QStringLiteral("operation_ms"), operation_->value()},
                                               {QStringLiteral("work_ms"), work_->value()},
                                               {QStringLiteral("protection_ms"), protection_->value()}}}};
}

void controller_settings_dialog::set_status(const QString& text) {
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
}

void controller_settings_dialog::set_write_requested(bool accepted, const QString& status,
                                                     const QJsonObject& before) {
    // accepted decides whether a wait begins. The last journal command id before the write (-1
    // when there is none) and the result text are kept for write_answered to compare against.
    // written_ is a snapshot of the fields as written.
    awaiting_ = accepted;
    request_before_ =
        before.value(QLatin1String("last_command")).toObject().value(QLatin1String("id")).toInteger(-1);
    result_before_ = before.value(QLatin1String("controller_settings"))
                         .toObject()
                         .value(QLatin1String("result"))
                         .toString();
    written_ = QJsonObject::fromVariantMap(values().value(QStringLiteral("values")).toMap());
    // Cleared so that a saving flag seen for an earlier write cannot end this wait.
    seen_saving_ = false;
    set_status(status);
}

void controller_settings_dialog::refresh_again() {
    refresh(last_device_, last_settings_, last_reason_, last_automation_);
}

bool controller_settings_dialog::write_answered(const QJsonObject& settings,
                                                const QJsonObject& automation_status) const {
    // Once saving has been seen for this write, the first refresh without saving is taken as the
    // answer.
    if (seen_saving_) {
        return true;
    }
    // A controller that raises "saving" only some time after it took the request still shows the
    // outcome of the previous write meanwhile; only a journal entry of this request ends the wait.
    bool journal = false;
    // A FLASH_WRITE entry newer than the recorded id and past the sent and accepted phases answers
    // the write. With request_before_ at 41, entry 42 completed or rejected ends the wait; entry
    // 42 still accepted does not.
    for (const char* key : {"last_command", "previous_command"}) {
        const QJsonObject entry = automation_status.value(QLatin1String(key)).toObject();
        if (entry.isEmpty()) {
            continue;
        }
        journal = true;
        const QString phase = entry.value(QLatin1String("phase")).toString();
        if (entry.value(QLatin1String("command")).toString() == QLatin1String("FLASH_WRITE") &&
            entry.value(QLatin1String("id")).toInteger(-1) > request_before_ &&
            phase != QLatin1String("sent") && phase != QLatin1String("accepted")) {
            return true;
        }
    }
    // When any journal entry exists, only a matching entry counts, because the result text may
    // still be the previous write's.
    if (journal) {
        return false;
    }
    // Without a journal: a new outcome text, or the written values in place.
    const QJsonObject current = settings.value(QLatin1String("values")).toObject();
    return settings.value(QLatin1String("result")).toString() != result_before_ ||
           (!current.isEmpty() && current == written_);
}

void controller_settings_dialog::refresh(fzm::device* device, const QJsonObject& settings,
                                         const QString& reason, const QJsonObject& automation_status) {
    // Cached so that refresh_again can rerun this after a field edit.
    last_device_ = device;
    last_settings_ = settings;
    last_reason_ = reason;
    last_automation_ = automation_status;
    // same holds only for the device and session the dialog was opened with. An empty identity
    // never matches, and a new session text ends any wait.
    const bool same = device_ && device_ == device && !identity_.isEmpty() &&
                      settings.value(QLatin1String("session")).toString() == identity_;
    const bool saving = settings.value(QLatin1String("saving")).toBool();
    const QJsonObject current = settings.value(QLatin1String("values")).toObject();
    const QString result = settings.value(QLatin1String("result")).toString();

    // While awaiting: a lost session ends the wait unconfirmed. A saving flag marks progress and
    // shows its result text. An answered write shows the outcome and takes the device's current
    // values as the new baseline, so the written fields stop counting as changed.
    if (awaiting_) {
        if (!same) {
            set_status(QStringLiteral("Исходный сеанс связи недоступен. Сохранение не подтверждено."));
            awaiting_ = false;
        } else if (saving) {
            seen_saving_ = true;
            if (!result.isEmpty()) {
                set_status(result);
            }
        } else if (write_answered(settings, automation_status)) {
            set_status(result.isEmpty() ? QStringLiteral("Сохранение не подтверждено.")
                                        : QStringLiteral("Последняя запись: %1").arg(result));
            if (!current.isEmpty()) {
                baseline_ = current;
            }
            awaiting_ = false;
        }
    }

    // While saving, differing values are not treated as drift; only a lost session is. Otherwise
    // any difference from the baseline locks the dialog until it is reopened.
    const bool drifted = !same || (!saving && current != baseline_);
    // The device's own block_reason applies only when drift, the owner's reason and the hysteresis
    // range message all give nothing; they override it in that order.
    QString block = settings.value(QLatin1String("block_reason")).toString();
    if (drifted) {
        block = QStringLiteral("Подключение или настройки изменились. Откройте настройки снова.");
    } else if (!reason.isEmpty()) {
        block = reason;
    } else if (!saving && (hysteresis_->value() < hysteresis_min || hysteresis_->value() > hysteresis_max)) {
        block = QStringLiteral("Допустимый гистерезис от 0,000001 до 0,010000 атм");
    }

    // Awaiting alone does not lock the fields. They unlock only for the same session with no
    // reason, no saving and values equal to the baseline.
    const bool editable = same && reason.isEmpty() && !saving && current == baseline_;
    for (QWidget* field : {static_cast<QWidget*>(hysteresis_), static_cast<QWidget*>(operation_),
                           static_cast<QWidget*>(work_), static_cast<QWidget*>(protection_)}) {
        field->setEnabled(editable);
    }
    // Hysteresis is compared in millionths and the times exactly: a field at 0.0050000004 against
    // a baseline of 0.005 counts as unchanged.
    const bool changed = millionths(hysteresis_->value()) !=
                             millionths(baseline_.value(QLatin1String("hysteresis")).toDouble(0.0)) ||
                         operation_->value() != baseline_.value(QLatin1String("operation_ms")).toInt(0) ||
                         work_->value() != baseline_.value(QLatin1String("work_ms")).toInt(0) ||
                         protection_->value() != baseline_.value(QLatin1String("protection_ms")).toInt(0);
    // Save also needs the device's can_write flag.
    save_button()->setEnabled(editable && changed && block.isEmpty() &&
                              settings.value(QLatin1String("can_write")).toBool());
    buttons_->button(QDialogButtonBox::Close)->setEnabled(!awaiting_);
    status_->setVisible(!status_->text().isEmpty());
    block_->setText(block);
    // The block text is hidden while a write is awaited, so only the status line speaks then.
    block_->setVisible(!block.isEmpty() && !awaiting_);
}

void controller_settings_dialog::reject() {
    // Escape and the window's close button also go through reject, so refusing here keeps the
    // dialog open until the write is answered.
    if (awaiting_) {
        return;
    }
    QDialog::reject();
}

}  // namespace impact
