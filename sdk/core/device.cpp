/*
 * Base for the tree's devices: it collects its analog_data children as channels, describes itself
 * as type plus id, and by default accepts and ignores saved settings.
 */
#include "sdk/core/device.h"

#include "sdk/core/analog_data.h"

namespace fzm {

device::device(const QString& key, const QString& name) : data_model_node(key, name) {}

device::~device() {
    announce_deleting();
}

QList<analog_data*> device::channels() const {
    QList<analog_data*> out;
    for (data_model_node* c : children()) {
        if (auto* a = qobject_cast<analog_data*>(c)) {
            out.append(a);
        }
    }
    return out;
}

bool device::check_settings(const QJsonObject&, QString*) const {
    return true;
}

void device::restore_settings(const QJsonObject&) {}

QString device::description() const {
    return device_type() + QLatin1Char(' ') + id();
}

}  // namespace fzm
