#pragma once

#include <QDialog>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace fzm {
class device;
}

namespace impact {

// Edits the four valve-control settings of a P307 controller and waits for the controller to confirm
// their write; bound to the settings identity the controller gave when the dialog opened.
class controller_settings_dialog final : public QDialog {
    Q_OBJECT
public:
    controller_settings_dialog(fzm::device* device, const QJsonObject& controller_settings, QWidget* parent);

    // Brings the dialog up to date; reason, when not empty, forbids editing and is shown. The
    // controller's automation status, when given, carries the command journal that tells the answer
    // to this dialog's write from an older one.
    void refresh(fzm::device* device, const QJsonObject& controller_settings, const QString& reason,
                 const QJsonObject& automation_status = QJsonObject());
    // The argument of the command save_controller_settings.
    QVariantMap values() const;
    // After a write request: awaiting is what the controller answered, status what to show, before the
    // controller's automation status just before the request was sent.
    void set_write_requested(bool accepted, const QString& status, const QJsonObject& before = QJsonObject());
    bool awaiting_write() const { return awaiting_; }
    QPushButton* save_button() const;

public slots:
    // Closes the dialog unless a write is awaited.
    void reject() override;

private:
    void set_status(const QString& text);
    void refresh_again();
    // Whether the controller has answered the awaited write, rather than still showing the outcome of
    // an earlier one.
    bool write_answered(const QJsonObject& settings, const QJsonObject& automation_status) const;

    QPointer<fzm::device> device_;
    QString identity_;
    QJsonObject baseline_;
    bool awaiting_ = false;
    // What the controller showed when the awaited write was sent.
    qint64 request_before_ = -1;
    QString result_before_;
    QJsonObject written_;
    bool seen_saving_ = false;
    QDoubleSpinBox* hysteresis_ = nullptr;
    QSpinBox* operation_ = nullptr;
    QSpinBox* work_ = nullptr;
    QSpinBox* protection_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* block_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    // What the last refresh was given, so that an edit can re-judge the Save button at once.
    QPointer<fzm::device> last_device_;
    QJsonObject last_settings_;
    QString last_reason_;
    QJsonObject last_automation_;
};

}  // namespace impact
