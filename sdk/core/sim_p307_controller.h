#pragma once

#include "sdk/core/sim_device.h"

#include <QJsonObject>
#include <QPointer>

#include <memory>

namespace fzm::sim {

class acquisition_unit;

// The simulated impact machine controller ("P307"): a pneumatic machine whose pressure is regulated
// over bench time, its valves, strike valve and striker, sensor zero, settings and command journal,
// published as the status "13_control" and driven by the named commands. Its blows land on the
// anvil channels of an acquisition unit.
class p307_controller final : public sim_device {
    Q_OBJECT
public:
    // Faults a test may switch on; each stays until switched off.
    enum class fault {
        link_lost,           // no link: status stale and disconnected, every command refused
        stale_status,        // linked, but the status stops being refreshed
        no_acknowledgement,  // commands are taken but never confirmed
        rejected_commands,   // commands are taken and then rejected by the controller
        unsettled_pressure,  // the regulator swings around its target and never settles
        no_hit,              // the strike valve opens but the striker never reaches the anvil
    };

    // description: "id", "name", "pressure_offset" (atm, error of the uncorrected pressure sensor),
    // "seed".
    explicit p307_controller(const QString& id = QStringLiteral("26001"),
                             const QString& name = QStringLiteral("P307"),
                             const QJsonObject& description = QJsonObject());
    ~p307_controller() override;

    // The status of the controller at the current bench time.
    QJsonObject status() const override;
    QString description() const override;

    // The acquisition unit whose anvil channels (shock sensitivity) take the machine's blows.
    void set_anvil(acquisition_unit* unit);
    acquisition_unit* anvil() const;

    void set_fault(fault which, bool on = true);
    bool has_fault(fault which) const;

    // Test setup: overrides of "13_control" members and of automation-status keys, laid over what
    // the controller itself reports until cleared.
    void set_can_stop_installation(bool can);
    void set_automation(const QString& key, const QJsonValue& value);
    void clear_automation(const QString& key);
    QJsonObject automation_status() const;

    // The machine itself.
    double true_pressure() const;
    // Nominal peak anvil acceleration (m/s^2) of a blow struck at this pressure (atm).
    static double blow_peak(double pressure);
    // Blows that reached the anvil since construction.
    int blows() const;

protected:
    bool apply(const QString& name, const QVariant& value) override;

private:
    struct machine;
    std::unique_ptr<machine> m_;
};

}  // namespace fzm::sim
