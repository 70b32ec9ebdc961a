#pragma once

#include "sdk/core/data_model.h"

#include <QMetaType>

namespace fzm {

class analog_data;

// A device of the hardware tree: identity, running state, named parameters and commands.
class device : public data_model_node {
    Q_OBJECT
public:
    device(const QString& key, const QString& name);
    ~device() override;

    virtual QString id() const = 0;
    virtual QString device_type() const = 0;
    virtual bool is_running() const = 0;
    // A JSON snapshot of named parameters; each key "NN_name" holds an object with "value" and more.
    QJsonObject status() const override = 0;
    // True when the device took the value; emits parameter_changed(name) when it did.
    bool set(const QString& name, const QVariant& value) override = 0;

    QList<analog_data*> channels() const;
    QString description() const override;

    // Settings kept in the hardware element of a workspace (not written through set(), so they are
    // neither recorded nor announced as writes). check_settings tells whether restore would take them.
    virtual QJsonObject saved_settings() const { return {}; }
    virtual bool check_settings(const QJsonObject& settings, QString* error) const;
    virtual void restore_settings(const QJsonObject& settings);

signals:
    void stopped();
    void lost_buffer();
    void data_discontinuity();
};

}  // namespace fzm

Q_DECLARE_METATYPE(fzm::device*)
