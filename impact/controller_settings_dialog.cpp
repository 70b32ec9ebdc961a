#include "impact/controller_settings_dialog.h"

#include "sdk/core/device.h"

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

constexpr double hysteresis_min = 0.000001;
constexpr double hysteresis_max = 0.01;

// Hysteresis in whole millionths of an atmosphere, halves away from zero.
long long millionths(double value) {
    return std::llround(value * 1000000.0);
}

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
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Настройки контроллера P307 [%1]").arg(device ? device->id() : QString()));
    const double h = baseline_.value(QLatin1String("hysteresis")).toDouble(0.0);
    hysteresis_ = new QDoubleSpinBox;
    hysteresis_->setObjectName(QStringLiteral("hysteresis"));
    hysteresis_->setDecimals(6);
    hysteresis_->setSingleStep(0.001);
    hysteresis_->setSuffix(QStringLiteral(" атм"));
    // Widened to show a stored value outside the writable range; such a value cannot be written back.
    hysteresis_->setRange(std::min(h, hysteresis_min), std::max(h, hysteresis_max));
    hysteresis_->setValue(h);
    operation_ = time_field(1, 999, baseline_.value(QLatin1String("operation_ms")).toInt(0));
    operation_->setObjectName(QStringLiteral("operation_ms"));
    work_ = time_field(1, 999, baseline_.value(QLatin1String("work_ms")).toInt(0));
    work_->setObjectName(QStringLiteral("work_ms"));
    protection_ = time_field(0, 9999, baseline_.value(QLatin1String("protection_ms")).toInt(0));
    protection_->setObjectName(QStringLiteral("protection_ms"));

    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->hide();
    block_ = new QLabel;
    block_->setObjectName(QStringLiteral("block"));
    block_->setWordWrap(true);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close);
    buttons_->button(QDialogButtonBox::Save)->setText(QStringLiteral("Сохранить в контроллер"));
    buttons_->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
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

    connect(hysteresis_, &QDoubleSpinBox::valueChanged, this, &controller_settings_dialog::refresh_again);
    for (QSpinBox* field : {operation_, work_, protection_}) {
        connect(field, &QSpinBox::valueChanged, this, &controller_settings_dialog::refresh_again);
    }
}

QPushButton* controller_settings_dialog::save_button() const {
    return buttons_->button(QDialogButtonBox::Save);
}

QVariantMap controller_settings_dialog::values() const {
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

void controller_settings_dialog::set_write_requested(bool accepted, const QString& status) {
    awaiting_ = accepted;
    set_status(status);
}

void controller_settings_dialog::refresh_again() {
    refresh(last_device_, last_settings_, last_reason_);
}

void controller_settings_dialog::refresh(fzm::device* device, const QJsonObject& settings,
                                         const QString& reason) {
    last_device_ = device;
    last_settings_ = settings;
    last_reason_ = reason;
    const bool same = device_ && device_ == device && !identity_.isEmpty() &&
                      settings.value(QLatin1String("session")).toString() == identity_;
    const bool saving = settings.value(QLatin1String("saving")).toBool();
    const QJsonObject current = settings.value(QLatin1String("values")).toObject();
    const QString result = settings.value(QLatin1String("result")).toString();

    if (awaiting_) {
        if (!same) {
            set_status(QStringLiteral("Исходный сеанс связи недоступен. Сохранение не подтверждено."));
            awaiting_ = false;
        } else if (!saving) {
            set_status(result.isEmpty() ? QStringLiteral("Сохранение не подтверждено.")
                                        : QStringLiteral("Последняя запись: %1").arg(result));
            if (!current.isEmpty()) {
                baseline_ = current;
            }
            awaiting_ = false;
        } else if (!result.isEmpty()) {
            set_status(result);
        }
    }

    const bool drifted = !same || (!saving && current != baseline_);
    QString block = settings.value(QLatin1String("block_reason")).toString();
    if (drifted) {
        block = QStringLiteral("Подключение или настройки изменились. Откройте настройки снова.");
    } else if (!reason.isEmpty()) {
        block = reason;
    } else if (!saving && (hysteresis_->value() < hysteresis_min || hysteresis_->value() > hysteresis_max)) {
        block = QStringLiteral("Допустимый гистерезис от 0,000001 до 0,010000 атм");
    }

    const bool editable = same && reason.isEmpty() && !saving && current == baseline_;
    for (QWidget* field : {static_cast<QWidget*>(hysteresis_), static_cast<QWidget*>(operation_),
                           static_cast<QWidget*>(work_), static_cast<QWidget*>(protection_)}) {
        field->setEnabled(editable);
    }
    const bool changed = millionths(hysteresis_->value()) !=
                             millionths(baseline_.value(QLatin1String("hysteresis")).toDouble(0.0)) ||
                         operation_->value() != baseline_.value(QLatin1String("operation_ms")).toInt(0) ||
                         work_->value() != baseline_.value(QLatin1String("work_ms")).toInt(0) ||
                         protection_->value() != baseline_.value(QLatin1String("protection_ms")).toInt(0);
    save_button()->setEnabled(editable && changed && block.isEmpty() &&
                              settings.value(QLatin1String("can_write")).toBool());
    buttons_->button(QDialogButtonBox::Close)->setEnabled(!awaiting_);
    status_->setVisible(!status_->text().isEmpty());
    block_->setText(block);
    block_->setVisible(!block.isEmpty() && !awaiting_);
}

void controller_settings_dialog::reject() {
    if (awaiting_) {
        return;
    }
    QDialog::reject();
}

}  // namespace impact
