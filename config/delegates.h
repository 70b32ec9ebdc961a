#pragma once

#include <QStyledItemDelegate>

namespace config::delegate {

// The Run column: a flat play or stop button drawn in the cell; a press on it starts or stops the row.
class launch final : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit launch(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The 18 × 18 square around the cell's centre that takes the press.
    static QRect button_square(const QRect& cell);
};

}  // namespace config::delegate
