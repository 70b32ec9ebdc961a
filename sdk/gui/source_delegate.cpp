#include "sdk/gui/source_delegate.h"

#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace fzm::gui::view::delegate {

namespace {

// The picker of the current cell stays open while the operator scrolls the table: a wheel turn over it
// scrolls the table, as over any other cell, instead of choosing another channel at once. So do the keys
// that move through the table: a closed picker would take them as the choice of the next channel and
// hand it over, so the arrows that leave a cell would change its channel. The open list still takes them.
class wheel_to_table final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* picker = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Wheel) {
            if (QWidget* table = picker->parentWidget()) {
                QCoreApplication::sendEvent(table, event);
            }
            return true;
        }
        if (event->type() != QEvent::KeyPress || !moves_through_table(static_cast<QKeyEvent*>(event))) {
            return false;
        }
        QWidget* view = picker->parentWidget();
        while (view && !qobject_cast<QAbstractItemView*>(view)) {
            view = view->parentWidget();
        }
        if (!view) {
            return false;
        }
        QCoreApplication::sendEvent(view, event);
        return true;
    }

private:
    static bool moves_through_table(const QKeyEvent* key) {
        if (key->modifiers() & Qt::AltModifier) {
            return false;  // Alt with an arrow opens the list
        }
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                return true;
            default:
                return false;
        }
    }
};

}  // namespace

source::source(fzm::data_model* model, int role, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), role_(role) {}

QWidget* source::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* combo = new QComboBox(parent);
    combo->installEventFilter(new wheel_to_table(combo));
    combo->addItem(QStringLiteral("—"), QVariant::fromValue<qulonglong>(0));
    if (model_) {
        for (fzm::analog_data* channel : model_->channels()) {
            combo->addItem(channel->full_name(),
                           QVariant::fromValue<qulonglong>(fzm::data_model::address_of(channel)));
        }
    }
    // A choice is a complete edit: hand it over at once.
    connect(combo, &QComboBox::activated, this, [this, combo] {
        auto* self = const_cast<source*>(this);
        emit self->commitData(combo);
        emit self->closeEditor(combo);
    });
    return combo;
}

void source::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        return;
    }
    const qulonglong address = index.data(role_).toULongLong();
    const int found = combo->findData(QVariant::fromValue<qulonglong>(address));
    combo->setCurrentIndex(found >= 0 ? found : 0);
}

void source::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo || !model) {
        return;
    }
    qulonglong address = combo->currentData().toULongLong();
    // The channel may have gone while the editor was open.
    if (address != 0 && (!model_ || !model_->node_from_address(address))) {
        address = 0;
    }
    model->setData(index, QVariant::fromValue<qulonglong>(address), role_);
}

}  // namespace fzm::gui::view::delegate
