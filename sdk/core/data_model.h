#pragma once

#include <QAbstractItemModel>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include "sdk/core/sealed_signals.h"

class QDomElement;

namespace fzm {

class data_model;
class device;
class analog_data;

// One node of the hardware tree: a device at the top level, its channels below it.
class data_model_node : public sealed_signals<QObject> {
    Q_OBJECT
public:
    // key: the node's part of its persisted path; it never changes after construction.
    explicit data_model_node(const QString& key, const QString& name = QString());
    ~data_model_node() override;

    // Persisted key: the keys from the top-level node down, joined by "/".
    QString path() const;
    // Display name: the device's name, then the channel's, joined by "/".
    QString full_name() const;
    QString key() const { return key_; }
    QString name() const { return name_; }
    void set_name(const QString& name);

    // The top-level node (a channel's device; a device is its own root).
    data_model_node* root();
    const data_model_node* root() const;
    data_model_node* parent_node() const { return parent_node_; }
    data_model* model() const { return model_; }

    int child_count() const { return static_cast<int>(children_.size()); }
    data_model_node* child(int row) const;
    const QList<data_model_node*>& children() const { return children_; }
    data_model_node* child_by_key(const QString& key) const;
    // Position among the parent's children (or among the model's devices), -1 when detached.
    int row() const;

    // Named parameters as a snapshot: each key "NN_name" holds an object with "value" and more.
    // Both are script-callable: method scripts drive the generator and read devices through them.
    Q_INVOKABLE virtual QJsonObject status() const { return {}; }
    // Writes one named parameter or command; true when the node took it.
    Q_INVOKABLE virtual bool set(const QString& name, const QVariant& value);
    // Text for the model's second column.
    virtual QString description() const { return {}; }

signals:
    // The node is about to go: holders drop their references now.
    void deleting();
    void name_changed();
    void parameter_changed(const QString& name);

protected:
    // Takes ownership of child and shows it in the model (rows inserted).
    void add_child(data_model_node* child);
    // Tells the model that the node's name or description changed.
    void notify_changed();
    // Emits deleting() once for this node and its children, before any of them goes.
    void announce_deleting();

private:
    friend class data_model;
    void attach(data_model* model);
    void detach_from_model();

    QString key_;
    QString name_;
    data_model_node* parent_node_ = nullptr;
    data_model* model_ = nullptr;
    QList<data_model_node*> children_;
    bool deleting_sent_ = false;
};

// The hardware and channel tree as an item model; top-level rows are devices.
class data_model final : public sealed_signals<QAbstractItemModel> {
    Q_OBJECT
public:
    enum roles {
        // quint64 address of the node; turn it back only through node_from_address.
        node_role = Qt::UserRole + 1,
        // the node's persisted path
        path_role,
    };

    explicit data_model(QObject* parent = nullptr);
    ~data_model() override;

    // The node under a persisted path; null for an empty or unknown path.
    data_model_node* node(const QString& path) const;
    data_model_node* node(const QModelIndex& index) const;
    QModelIndex index(const data_model_node* node, int column = 0) const;
    // The node whose full_name() equals name; null when none.
    data_model_node* node_by_full_path(const QString& name) const;
    // The only way from a number to a node: null unless it is the address of a live node of this model.
    data_model_node* node_from_address(quint64 address) const;
    static quint64 address_of(const data_model_node* node);

    QList<device*> devices() const;
    QList<analog_data*> channels() const;

    // Takes ownership; the device appears as a new top-level row.
    void add_device(device* dev);
    // Removes and deletes a node and its children (emits deleting, rows removed).
    void remove_node(data_model_node* node);
    // Removes every device (model reset).
    void clear();

    // Builds the tree from a bench description file; false with a message when the file is unusable
    // (the current tree then stays as it was).
    bool load_bench(const QString& file_name, QString* error = nullptr);
    // Builds the tree from a bench description already parsed.
    bool load_bench_json(const QJsonObject& bench, QString* error = nullptr);
    // The built-in bench used when no description file exists.
    void build_default_bench();
    static QJsonObject default_bench();
    // load_bench of <folder>/bench.json when present, else the default bench (a broken file is logged
    // and the default bench is built).
    void load_bench_folder(const QString& folder);

    // Saves the settings of every device and channel into element (tag "hardware").
    void save_hardware(QDomElement& element) const;
    // Applies saved settings to the nodes present; checks everything first and changes nothing on error.
    // The paths of saved devices and channels that are not present go to skipped.
    bool load_hardware(const QDomElement& element, QString* error = nullptr, QStringList* skipped = nullptr);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    friend class data_model_node;
    void register_node(data_model_node* node);
    void unregister_node(data_model_node* node);
    void begin_insert(data_model_node* parent, int row);
    void end_insert();
    void node_dying(data_model_node* node);
    void node_changed(data_model_node* node);

    QList<data_model_node*> devices_;
    QSet<const data_model_node*> live_;
    bool resetting_ = false;
};

}  // namespace fzm
