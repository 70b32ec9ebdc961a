/*
 * Draws the Run column as a flat push button and turns a press inside its central square into a
 * start or stop request through the model. The cell's display value says whether the row runs
 * (stop icon), and start_enabled_role says whether an idle row may start (black play icon) or not
 * (gray play icon). editorEvent tests the same two values in the same order, so a press does what
 * the painted icon shows.
 */
#include "config/delegates.h"

#include "config/model.h"
#include "sdk/gui/icons.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace config::delegate {

launch::launch(QObject* parent) : QStyledItemDelegate(parent) {}

QRect launch::button_square(const QRect& cell) {
    const QPoint centre = cell.center();
    // For a cell centred at (50, 20) this gives corners (41, 11) and (58, 28): 18 pixels each way,
    // because QRect's bottom-right corner is inclusive.
    return QRect(centre - QPoint(9, 9), centre + QPoint(8, 8));
}

void launch::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The base delegate's painting is never called, so the cell's background role is filled by
    // hand before the button goes on top.
    painter->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
    QStyleOptionButton button;
    button.state = QStyle::State_Enabled;
    button.features = QStyleOptionButton::Flat;
    button.iconSize = QSize(16, 16);
    if (index.data(Qt::DisplayRole).toBool()) {
        button.icon = fzm::gui::shared_icon(QStringLiteral(":/icons/stop_black"));
    } else if (index.data(config::model::start_enabled_role).toBool()) {
        button.icon = fzm::gui::shared_icon(QStringLiteral(":/icons/play_black"));
    } else {
        button.icon = fzm::gui::shared_icon(QStringLiteral(":/icons/play_gray"));
    }
    button.rect = option.rect.adjusted(1, 1, -1, -1);
    QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, nullptr);
}

bool launch::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                         const QModelIndex& index) {
    if (event && event->type() == QEvent::MouseButtonPress && model) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // Presses outside the square go to the base delegate, like presses on any other cell.
        if (button_square(option.rect).contains(press->position().toPoint())) {
            if (index.data(Qt::DisplayRole).toBool()) {
                // A running row gets false (stop) and an idle row that may start gets true. An
                // idle row that may not start is left unchanged, yet the press is still consumed.
                model->setData(index, false, Qt::EditRole);
            } else if (index.data(config::model::start_enabled_role).toBool()) {
                model->setData(index, true, Qt::EditRole);
            }
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace config::delegate
