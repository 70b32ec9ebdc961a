#pragma once

#include "sdk/core/device.h"

#include <QList>
#include <QSet>
#include <QVariant>

namespace fzm::sim {

// Common ground of the simulated devices: identity, running state, refusals and a record of writes.
class sim_device : public fzm::device {
    Q_OBJECT
public:
    struct write_record {
        QString name;
        QVariant value;
        bool accepted = false;
    };

    sim_device(const QString& type, const QString& id, const QString& name);

    QString id() const override { return id_; }
    QString device_type() const override { return type_; }
    bool is_running() const override { return running_; }
    // Records the write, applies it unless refused, emits parameter_changed(name) when accepted.
    bool set(const QString& name, const QVariant& value) final;

    // Every write since construction or clear_writes(), in order.
    const QList<write_record>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    QList<write_record> writes_of(const QString& name) const;

    // Fault injection.
    void refuse(const QString& name, bool refused = true);
    void refuse_all(bool refused = true) { refuse_all_ = refused; }
    virtual void start();
    // Stops the device: is_running() false, stopped() emitted.
    virtual void stop();
    // Emits lost_buffer() and data_discontinuity().
    virtual void lose_buffer();

protected:
    // Applies a write that was not refused by fault injection; false when the device refuses it.
    virtual bool apply(const QString& name, const QVariant& value) = 0;
    void set_running(bool running) { running_ = running; }

private:
    QString type_;
    QString id_;
    bool running_ = true;
    QList<write_record> writes_;
    QSet<QString> refused_;
    bool refuse_all_ = false;
};

}  // namespace fzm::sim
