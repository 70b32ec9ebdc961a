#include "sdk/core/sim_p307_controller.h"

#include <QDateTime>
#include <QJsonArray>

#include <cmath>

namespace fzm::sim {

namespace {

QString now_text() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

bool strict_bool(const QVariant& v, bool* out) {
    if (v.typeId() != QMetaType::Bool) {
        return false;
    }
    *out = v.toBool();
    return true;
}

}  // namespace

p307_controller::p307_controller(const QString& id, const QString& name)
    : sim_device(QStringLiteral("P307"), id, name) {
    automation_ = QJsonObject{
        {"connected", true},
        {"fresh_status", true},
        {"fresh_pressure", true},
        {"fresh_valves", true},
        {"panel_control_version", 2},
        {"control_allowed", true},
        {"can_set_pressure", true},
        {"can_disable_regulation", true},
        {"can_drop_pressure", true},
        {"can_control_valves", true},
        {"can_punch", true},
        {"can_set_service_mode", true},
        {"block_reason", ""},
        {"service_mode_block_reason", ""},
        {"result", ""},
        {"action", ""},
        {"action_pending", false},
        {"valve_index", 0},
        {"command_accepted", false},
        {"pressure", 0.0},
        {"target_pressure", 0.0},
        {"regulation_active", false},
        {"pressure_stable", false},
        {"display_status", QJsonObject{{"fresh", true},
                                       {"pressure_valid", true},
                                       {"pressure", 0.0},
                                       {"regulation_active", false},
                                       {"pressure_stable", false}}},
        {"device_menu", 0},
        {"stop_state", -1},
        {"service_mode", false},
        {"errors", 0},
        {"valves", QJsonArray{false, false, false, false}},
        {"strike_event_counter_supported", true},
        {"strike_open_count", "0"},
        {"strike_counter_session", "sim-1"},
        {"punch_id", 0},
        {"punch_state", 0},
        {"status_uptime_ms", 0},
    };
}

p307_controller::~p307_controller() {
    announce_deleting();
}

QJsonObject p307_controller::status() const {
    QJsonObject control{{"can_stop_installation", can_stop_installation_},
                        {"automation_status", automation_}};
    return QJsonObject{{"13_control", control}};
}

QString p307_controller::description() const {
    return device_type() + QLatin1Char(' ') + id();
}

void p307_controller::set_automation(const QString& key, const QJsonValue& value) {
    automation_[key] = value;
}

void p307_controller::journal(const QString& command, const QString& phase, const QString& detail) {
    if (automation_.contains("last_command")) {
        automation_["previous_command"] = automation_.value("last_command");
    }
    const QString t = now_text();
    QJsonObject entry{
        {"id", next_request_++}, {"command", command}, {"phase", phase}, {"sent_at", t}, {"detail", detail}};
    if (phase != QLatin1String("sent")) {
        entry["accepted_at"] = t;
    }
    if (phase == QLatin1String("completed") || phase == QLatin1String("rejected")) {
        entry["result_at"] = t;
    }
    automation_["last_command"] = entry;
}

bool p307_controller::apply(const QString& name, const QVariant& value) {
    bool flag = false;
    if (name == QLatin1String("stop_installation")) {
        if (!can_stop_installation_ || !strict_bool(value, &flag) || !flag) {
            return false;
        }
        automation_["action"] = "stop";
        automation_["action_pending"] = false;
        automation_["regulation_active"] = false;
        automation_["target_pressure"] = 0.0;
        automation_["stop_state"] = 2;
        automation_["valves"] = QJsonArray{false, false, false, false};
        journal(QStringLiteral("STOP"), QStringLiteral("completed"));
        return true;
    }
    if (name == QLatin1String("set_service_mode")) {
        if (!automation_.value("can_set_service_mode").toBool() || !strict_bool(value, &flag)) {
            return false;
        }
        automation_["service_mode"] = flag;
        automation_["action"] = "service_mode";
        automation_["action_pending"] = false;
        journal(flag ? QStringLiteral("SERVICE_ON") : QStringLiteral("SERVICE_OFF"),
                QStringLiteral("completed"));
        return true;
    }
    if (name == QLatin1String("set_target_pressure")) {
        const double p = value.toDouble();
        if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QString || !std::isfinite(p) ||
            p < 0.0 || !automation_.value("can_set_pressure").toBool()) {
            return false;
        }
        automation_["target_pressure"] = p;
        automation_["pressure"] = p;
        automation_["regulation_active"] = true;
        automation_["pressure_stable"] = true;
        automation_["action"] = "set_pressure";
        journal(QStringLiteral("SETPRESSURE1_%1").arg(p), QStringLiteral("completed"));
        return true;
    }
    if (name == QLatin1String("disable_regulation") || name == QLatin1String("drop_pressure")) {
        if (!strict_bool(value, &flag) || !flag) {
            return false;
        }
        automation_["regulation_active"] = false;
        if (name == QLatin1String("drop_pressure")) {
            automation_["pressure"] = 0.0;
            automation_["action"] = "drop_pressure";
        }
        journal(name.toUpper(), QStringLiteral("completed"));
        return true;
    }
    if (name == QLatin1String("valve_control")) {
        const QVariantMap m = value.toMap();
        const int index = m.value("index").toInt();
        const QString op = m.value("operation").toString();
        if (index < 1 || index > 4 || (op != "open" && op != "close" && op != "pulse") ||
            !automation_.value("can_control_valves").toBool()) {
            return false;
        }
        QJsonArray valves = automation_.value("valves").toArray();
        if (op != QLatin1String("pulse") && index - 1 < valves.size()) {
            valves[index - 1] = (op == QLatin1String("open"));
        }
        automation_["valves"] = valves;
        automation_["action"] = "valve";
        automation_["valve_index"] = index;
        journal(QStringLiteral("RELAY%1_%2").arg(index).arg(op.toUpper()), QStringLiteral("completed"));
        return true;
    }
    if (name == QLatin1String("single_punch")) {
        if (value.typeId() == QMetaType::Bool || value.typeId() == QMetaType::QString || value.toInt() <= 0 ||
            !automation_.value("can_punch").toBool()) {
            return false;
        }
        automation_["punch_id"] = automation_.value("punch_id").toDouble() + 1;
        automation_["punch_state"] = 3;
        automation_["strike_open_count"] =
            QString::number(automation_.value("strike_open_count").toString().toULongLong() + 1);
        journal(QStringLiteral("RELAY1_PULSE_%1").arg(value.toInt()), QStringLiteral("completed"));
        return true;
    }
    // Anything else, "dac" included, is not a controller command.
    return false;
}

}  // namespace fzm::sim
