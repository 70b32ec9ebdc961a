#pragma once

#include <QStyledItemDelegate>

namespace fzm {
class data_model;
}

namespace fzm::gui::view::delegate {

// The channel picker: a combo box of the data model's channels that reads and writes the channel's address
// (qulonglong, 0 for none) under one item data role.
class source final : public QStyledItemDelegate {
    Q_OBJECT
public:
    source(fzm::data_model* model, int role, QObject* parent = nullptr);

    int role() const { return role_; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    fzm::data_model* model_ = nullptr;
    int role_ = Qt::UserRole;
};

}  // namespace fzm::gui::view::delegate
