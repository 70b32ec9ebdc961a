/*
 * Base of the simulated devices: set records every write, lets refuse_all and per-name refusals
 * reject it before the subclass's apply sees it, and emits parameter_changed only for accepted
 * writes. The device key joins type and id with an underscore; an empty name becomes type and id.
 */
#include "sdk/core/sim_device.h"

namespace fzm::sim {

sim_device::sim_device(const QString& type, const QString& id, const QString& name)
    : fzm::device(type + QLatin1Char('_') + id, name.isEmpty() ? type + QLatin1Char(' ') + id : name),
      type_(type),
      id_(id) {}

bool sim_device::set(const QString& name, const QVariant& value) {
    // A refused write is recorded as not accepted and never reaches apply.
    const bool accepted = !refuse_all_ && !refused_.contains(name) && apply(name, value);
    writes_.append({name, value, accepted});
    if (accepted) {
        emit parameter_changed(name);
    }
    return accepted;
}

QList<sim_device::write_record> sim_device::writes_of(const QString& name) const {
    QList<write_record> out;
    for (const write_record& w : writes_) {
        if (w.name == name) {
            out.append(w);
        }
    }
    return out;
}

void sim_device::refuse(const QString& name, bool refused) {
    if (refused) {
        refused_.insert(name);
    } else {
        refused_.remove(name);
    }
}

void sim_device::start() {
    running_ = true;
}

void sim_device::stop() {
    if (!running_) {
        return;
    }
    running_ = false;
    emit stopped();
}

void sim_device::lose_buffer() {
    emit lost_buffer();
    emit data_discontinuity();
}

}  // namespace fzm::sim
