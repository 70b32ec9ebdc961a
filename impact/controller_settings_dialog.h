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

    // Brings the dialog up to date; reason, when not empty, forbids editing and is shown.
    void refresh(fzm::device* device, const QJsonObject& controller_settings, const QString& reason);
    // The argument of the command save_controller_settings.
    QVariantMap values() const;
    // After a write request: awaiting is what the controller answered, status what to show.
    void set_write_requested(bool accepted, const QString& status);
    bool awaiting_write() const { return awaiting_; }
    QPushButton* save_button() const;

public slots:
    // Closes the dialog unless a write is awaited.
    void reject() override;

private:
    void set_status(const QString& text);
    void refresh_again();

    QPointer<fzm::device> device_;
    QString identity_;
    QJsonObject baseline_;
    bool awaiting_ = false;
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
};

}  // namespace impact
