#pragma once

#include <QStyledItemDelegate>

namespace table {

// Edits a table's text and number cells as text: a number shows all its digits, and the cell changes
// only when the operator typed. Qt's own editor for a number is a spin box of two decimals, which rounded
// a cell the operator merely passed through; and an editor handing back the shown text unasked would
// store a rounded value in place of the whole one.
class text_delegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace table
