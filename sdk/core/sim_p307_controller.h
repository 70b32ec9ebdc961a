#pragma once

#include "sdk/core/sim_device.h"

#include <QJsonObject>

namespace fzm::sim {

// The simulated impact machine controller ("P307"): status "13_control" and the named commands.
class p307_controller final : public sim_device {
    Q_OBJECT
public:
    explicit p307_controller(const QString& id = QStringLiteral("26001"),
                             const QString& name = QStringLiteral("P307"));

    ~p307_controller() override;

    QJsonObject status() const override;
    QString description() const override;

    // Fault injection and test setup: overrides of "13_control" members and of automation-status keys.
    void set_can_stop_installation(bool can) { can_stop_installation_ = can; }
    void set_automation(const QString& key, const QJsonValue& value);
    QJsonObject automation_status() const { return automation_; }

protected:
    bool apply(const QString& name, const QVariant& value) override;

private:
    void journal(const QString& command, const QString& phase, const QString& detail = QString());

    bool can_stop_installation_ = true;
    QJsonObject automation_;
    qint64 next_request_ = 1;
};

}  // namespace fzm::sim
