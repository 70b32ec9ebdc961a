/*
 * Keeps a combo box of the analog channels of a data model, where each item stores a persistent
 * index to its node as user data. Any row insertion, removal, model reset or data change calls
 * refill. refill rebuilds the list depth first and then restores the previous choice through
 * select. current_channel turns the stored index back into a channel, or null when no valid
 * channel is chosen.
 */
#include "comparison_calibration/channel_selector.h"

#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"

#include <QPersistentModelIndex>

#include <functional>

namespace comparison_calibration {

channel_selector::channel_selector(fzm::data_model* model, QWidget* parent)
    : QComboBox(parent), model_(model) {
    // With no model, no connections are made and the box only ever holds the placeholder item.
    if (model_) {
        connect(model_, &QAbstractItemModel::rowsInserted, this, &channel_selector::refill);
        connect(model_, &QAbstractItemModel::rowsRemoved, this, &channel_selector::refill);
        connect(model_, &QAbstractItemModel::modelReset, this, &channel_selector::refill);
        // Refilling on dataChanged shows changed channel names, and each change rebuilds the whole
        // list.
        connect(model_, &QAbstractItemModel::dataChanged, this, &channel_selector::refill);
    }
    // The first fill happens here, so item 0 exists before any model signal arrives.
    refill();
}

fzm::analog_data* channel_selector::current_channel() const {
    if (!model_) {
        return nullptr;
    }
    // Item 0 has no user data, so choosing the placeholder yields null at the next check.
    const QVariant data = currentData(Qt::UserRole);
    if (!data.canConvert<QPersistentModelIndex>()) {
        return nullptr;
    }
    const QPersistentModelIndex index = data.value<QPersistentModelIndex>();
    // A persistent index turns invalid when its row is removed, so a channel deleted since the
    // last refill also yields null.
    if (!index.isValid()) {
        return nullptr;
    }
    return qobject_cast<fzm::analog_data*>(model_->node(QModelIndex(index)));
}

void channel_selector::select(const fzm::data_model_node* node) {
    const QModelIndex wanted = (model_ && node) ? model_->index(node) : QModelIndex();
    int found = 0;
    if (wanted.isValid()) {
        // Starts at 1 to skip the placeholder; when nothing matches, found stays 0 and the
        // placeholder is selected.
        for (int i = 1; i < count(); ++i) {
            const QPersistentModelIndex index = itemData(i, Qt::UserRole).value<QPersistentModelIndex>();
            if (index.isValid() && QModelIndex(index) == wanted) {
                found = i;
                break;
            }
        }
    }
    setCurrentIndex(found);
}

void channel_selector::refill() {
    // Read before clear, because clearing drops the items that hold the persistent indexes.
    fzm::analog_data* remembered = current_channel();
    // Blocking signals keeps clear and the re-adding from emitting currentIndexChanged, even when
    // the remembered channel is gone and item 0 ends up selected.
    const bool was_blocked = blockSignals(true);
    clear();
    addItem(QStringLiteral("Выберите канал"));
    if (model_) {
        // Depth first: a channel comes before the channels below it.
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model_->rowCount(parent); ++row) {
                const QModelIndex index = model_->index(row, 0, parent);
                if (auto* channel = qobject_cast<fzm::analog_data*>(model_->node(index))) {
                    addItem(channel->full_name(), QVariant::fromValue(QPersistentModelIndex(index)));
                }
                walk(index);
            }
        };
        walk(QModelIndex());
    }
    // remembered is null when nothing was chosen or its node vanished, and select then picks the
    // placeholder.
    select(remembered);
    blockSignals(was_blocked);
}

}  // namespace comparison_calibration
