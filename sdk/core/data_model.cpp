/*
 * Keeps the hardware tree as a Qt item model. Each node holds its parent, its children and the
 * model it is attached to. The model keeps the top-level devices in devices_ and every attached
 * node in live_. add_device and add_child wrap an insertion in row-insert signals, and attach
 * registers the whole subtree. Deleting a node first announces deleting() down its subtree; each
 * destructor then calls node_dying, which removes the row and unregisters it. During clear and the
 * model's destructor, resetting_ suppresses the per-row signals. An index carries its node as the
 * internal pointer, and node_role exposes it as a number that only node_from_address turns back.
 */
#include "sdk/core/data_model.h"

#include "sdk/core/analog_data.h"
#include "sdk/core/device.h"

#include <QStringList>

namespace fzm {

namespace {

// Keys never contain the "/" that path() joins with and node(path) splits on; "ai/1" becomes
// "ai_1".
QString clean_key(const QString& key) {
    QString k = key;
    k.replace(QLatin1Char('/'), QLatin1Char('_'));
    return k;
}

}  // namespace

// ---- data_model_node ----

data_model_node::data_model_node(const QString& key, const QString& name)
    : key_(clean_key(key)), name_(name.isEmpty() ? key : name) {}

data_model_node::~data_model_node() {
    // Runs before any child goes, so holders see deleting() while the whole subtree still exists;
    // a node already announced is skipped.
    announce_deleting();
    // Children go first so the model removes the deepest rows first.
    while (!children_.isEmpty()) {
        // Each child's destructor takes itself out of children_ (through node_dying or removeOne);
        // that is what shrinks the list and ends the loop.
        delete children_.last();
    }
    // An attached node lets the model drop its row and list entry; a detached one only leaves its
    // parent's list.
    if (model_) {
        model_->node_dying(this);
    } else if (parent_node_) {
        parent_node_->children_.removeOne(this);
    }
}

void data_model_node::announce_deleting() {
    // The flag makes each node emit once, though remove_node, clear and the destructors all call
    // this.
    if (deleting_sent_) {
        return;
    }
    deleting_sent_ = true;
    // Children emit before their parent.
    for (data_model_node* c : std::as_const(children_)) {
        c->announce_deleting();
    }
    emit deleting();
}

QString data_model_node::path() const {
    // Recursive. Example: device key "VX-1001" with child key "ai0" gives "VX-1001/ai0".
    return parent_node_ ? parent_node_->path() + QLatin1Char('/') + key_ : key_;
}

QString data_model_node::full_name() const {
    return parent_node_ ? parent_node_->full_name() + QLatin1Char('/') + name_ : name_;
}

void data_model_node::set_name(const QString& name) {
    // An unchanged name sends no signals.
    if (name == name_) {
        return;
    }
    name_ = name;
    notify_changed();
    emit name_changed();
}

data_model_node* data_model_node::root() {
    data_model_node* n = this;
    while (n->parent_node_) {
        n = n->parent_node_;
    }
    return n;
}

const data_model_node* data_model_node::root() const {
    const data_model_node* n = this;
    while (n->parent_node_) {
        n = n->parent_node_;
    }
    return n;
}

data_model_node* data_model_node::child(int row) const {
    // An out-of-range row gives null, not an assertion.
    return row >= 0 && row < children_.size() ? children_.at(row) : nullptr;
}

data_model_node* data_model_node::child_by_key(const QString& key) const {
    for (data_model_node* c : children_) {
        if (c->key_ == key) {
            return c;
        }
    }
    return nullptr;
}

int data_model_node::row() const {
    if (parent_node_) {
        // indexOf gives -1 when the parent does not list this node.
        return static_cast<int>(parent_node_->children_.indexOf(const_cast<data_model_node*>(this)));
    }
    // A top-level node has no parent, so its row is its place in the model's devices_.
    if (model_) {
        for (int i = 0; i < model_->devices_.size(); ++i) {
            if (model_->devices_.at(i) == this) {
                return i;
            }
        }
    }
    return -1;
}

// The base node refuses every write.
bool data_model_node::set(const QString&, const QVariant&) {
    return false;
}

void data_model_node::add_child(data_model_node* child) {
    // A node already under a parent is refused, so it never ends up in two child lists.
    if (!child || child->parent_node_) {
        return;
    }
    child->parent_node_ = this;
    // The QObject parent is set too, so Qt's ownership deletes the child with this node.
    child->setParent(this);
    if (model_) {
        // The new row is at the end; attach registers the subtree before end_insert, so views
        // never meet an unregistered node.
        model_->begin_insert(this, static_cast<int>(children_.size()));
        children_.append(child);
        child->attach(model_);
        model_->end_insert();
    } else {
        children_.append(child);
    }
}

void data_model_node::notify_changed() {
    // A detached node changes silently.
    if (model_) {
        model_->node_changed(this);
    }
}

void data_model_node::attach(data_model* model) {
    model_ = model;
    // Registers itself and then, recursively, its whole subtree.
    model->register_node(this);
    for (data_model_node* c : std::as_const(children_)) {
        c->attach(model);
    }
}

void data_model_node::detach_from_model() {
    for (data_model_node* c : std::as_const(children_)) {
        c->detach_from_model();
    }
    if (model_) {
        model_->unregister_node(this);
    }
    model_ = nullptr;
}

// ---- data_model ----

data_model::data_model(QObject* parent) : sealed_signals<QAbstractItemModel>(parent) {
    register_meta_types();
}

data_model::~data_model() {
    // Keeps node_dying from sending row removals while the model itself is going away.
    resetting_ = true;
    for (data_model_node* d : std::as_const(devices_)) {
        d->announce_deleting();
    }
    while (!devices_.isEmpty()) {
        // takeLast removes the entry before the delete, so node_dying finds row -1 and only
        // unregisters the node.
        delete devices_.takeLast();
    }
}

data_model_node* data_model::node(const QString& path) const {
    if (path.isEmpty()) {
        return nullptr;
    }
    // The first key picks a device and each later key a child. "VX-1001/ai0" walks device, then
    // channel; an unknown key makes n null and stops the loop.
    const QStringList keys = path.split(QLatin1Char('/'));
    data_model_node* n = nullptr;
    for (data_model_node* d : devices_) {
        if (d->key() == keys.first()) {
            n = d;
            break;
        }
    }
    for (int i = 1; n && i < keys.size(); ++i) {
        n = n->child_by_key(keys.at(i));
    }
    return n;
}

data_model_node* data_model::node(const QModelIndex& index) const {
    // An index from another model carries a pointer that means nothing here.
    if (!index.isValid() || index.model() != this) {
        return nullptr;
    }
    return static_cast<data_model_node*>(index.internalPointer());
}

QModelIndex data_model::index(const data_model_node* node, int column) const {
    // Also refuses a node of another model and any column outside 0..1.
    if (!node || node->model() != this || column < 0 || column >= columnCount()) {
        return {};
    }
    const int r = node->row();
    // -1 means the node is not found in its parent's list or in devices_.
    if (r < 0) {
        return {};
    }
    return createIndex(r, column, const_cast<data_model_node*>(node));
}

data_model_node* data_model::node_by_full_path(const QString& name) const {
    if (name.isEmpty()) {
        return nullptr;
    }
    // Breadth-first, so when two nodes share a full name, the shallower or earlier one wins.
    QList<data_model_node*> pending(devices_.begin(), devices_.end());
    while (!pending.isEmpty()) {
        data_model_node* n = pending.takeFirst();
        if (n->full_name() == name) {
            return n;
        }
        pending.append(n->children());
    }
    return nullptr;
}

data_model_node* data_model::node_from_address(quint64 address) const {
    // Zero is never the address of a node.
    if (address == 0) {
        return nullptr;
    }
    // Compare numbers first: only a number that is the address of a registered node becomes a pointer.
    for (const data_model_node* n : live_) {
        if (address_of(n) == address) {
            return const_cast<data_model_node*>(n);
        }
    }
    return nullptr;
}

quint64 data_model::address_of(const data_model_node* node) {
    // Converts the pointer to an integer without dereferencing it.
    return static_cast<quint64>(reinterpret_cast<quintptr>(node));
}

QList<device*> data_model::devices() const {
    QList<device*> out;
    for (data_model_node* n : devices_) {
        // Top-level nodes that are not devices are left out.
        if (auto* d = qobject_cast<device*>(n)) {
            out.append(d);
        }
    }
    return out;
}

QList<analog_data*> data_model::channels() const {
    QList<analog_data*> out;
    // Breadth-first over every node, so channels come out in device order.
    QList<data_model_node*> pending(devices_.begin(), devices_.end());
    while (!pending.isEmpty()) {
        data_model_node* n = pending.takeFirst();
        if (auto* a = qobject_cast<analog_data*>(n)) {
            out.append(a);
        }
        pending.append(n->children());
    }
    return out;
}

void data_model::add_device(device* dev) {
    // Refuses null, a device already in a model, and one that is a child of another node.
    if (!dev || dev->model() || dev->parent_node()) {
        return;
    }
    const int r = static_cast<int>(devices_.size());
    beginInsertRows(QModelIndex(), r, r);
    devices_.append(dev);
    // The model owns the device as a QObject; attach then registers it and its subtree.
    dev->setParent(this);
    dev->attach(this);
    endInsertRows();
}

void data_model::remove_node(data_model_node* node) {
    // Only nodes of this model are removed.
    if (!node || node->model() != this) {
        return;
    }
    node->announce_deleting();
    delete node;
}

void data_model::clear() {
    beginResetModel();
    // Set after beginResetModel so the deletions below send no per-row removals; the reset covers
    // them.
    resetting_ = true;
    for (data_model_node* d : std::as_const(devices_)) {
        d->announce_deleting();
    }
    while (!devices_.isEmpty()) {
        // node_dying removes the last entry from devices_, which ends the loop.
        delete devices_.last();
    }
    resetting_ = false;
    endResetModel();
}

void data_model::register_node(data_model_node* node) {
    // live_ holds every attached node; node_from_address trusts nothing else.
    live_.insert(node);
}

void data_model::unregister_node(data_model_node* node) {
    live_.remove(node);
}

void data_model::begin_insert(data_model_node* parent, int row) {
    // The parent's column-0 index; a top-level parent has a valid index too.
    beginInsertRows(index(parent, 0), row, row);
}

void data_model::end_insert() {
    endInsertRows();
}

void data_model::node_dying(data_model_node* node) {
    // Parent and row are read before the node leaves any list.
    data_model_node* parent = node->parent_node_;
    const int r = node->row();
    // Not found in any list (for example taken out by ~data_model): only unregister.
    if (r < 0) {
        unregister_node(node);
        return;
    }
    if (!resetting_) {
        // With no parent the row is top-level, under the invalid root index.
        beginRemoveRows(parent ? index(parent, 0) : QModelIndex(), r, r);
    }
    if (parent) {
        parent->children_.removeAt(r);
    } else {
        devices_.removeAt(r);
    }
    unregister_node(node);
    // From here the node counts as detached; model() returns null.
    node->model_ = nullptr;
    if (!resetting_) {
        endRemoveRows();
    }
}

void data_model::node_changed(data_model_node* node) {
    // Covers both columns; a detached node has no valid index and sends nothing.
    const QModelIndex first = index(node, 0);
    if (first.isValid()) {
        emit dataChanged(first, index(node, columnCount() - 1));
    }
}

QModelIndex data_model::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount()) {
        return {};
    }
    if (!parent.isValid()) {
        // Rows under the invalid root index are devices.
        return row < devices_.size() ? createIndex(row, column, devices_.at(row)) : QModelIndex();
    }
    data_model_node* p = node(parent);
    if (!p || row >= p->child_count()) {
        return {};
    }
    return createIndex(row, column, p->child(row));
}

QModelIndex data_model::parent(const QModelIndex& child) const {
    data_model_node* n = node(child);
    // Top-level nodes have the invalid root as parent.
    if (!n || !n->parent_node()) {
        return {};
    }
    return index(n->parent_node(), 0);
}

int data_model::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return static_cast<int>(devices_.size());
    }
    // Only column 0 has children, as tree views expect.
    if (parent.column() != 0) {
        return 0;
    }
    data_model_node* p = node(parent);
    return p ? p->child_count() : 0;
}

int data_model::columnCount(const QModelIndex&) const {
    // Name and description.
    return 2;
}

QVariant data_model::data(const QModelIndex& index, int role) const {
    data_model_node* n = node(index);
    if (!n) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return index.column() == 0 ? n->name() : n->description();
        case Qt::ToolTipRole:
            return n->full_name();
        case node_role:
            // The node's address as a number; node_from_address turns it back only for a live
            // node.
            return QVariant::fromValue<quint64>(address_of(n));
        case path_role:
            return n->path();
        default:
            return {};
    }
}

QVariant data_model::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display-role headers are given.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == 0 ? tr("Name") : tr("Description");
}

}  // namespace fzm
