#include "table/change_watch.h"

#include "sdk/core/logger.h"
#include "sdk/script/engine.h"

#include <QAbstractItemModel>
#include <QCoreApplication>

#include <algorithm>

namespace table {

change_watch::change_watch(QAbstractItemModel* model) {
    using m = QAbstractItemModel;
    const auto open = [this] { ++depth_; };
    // The completion is heard first too, so its other receivers may change the rows again.
    const auto close = [this] { depth_ = std::max(0, depth_ - 1); };
    QObject::connect(model, &m::rowsAboutToBeInserted, model, open);
    QObject::connect(model, &m::rowsInserted, model, close);
    QObject::connect(model, &m::rowsAboutToBeRemoved, model, open);
    QObject::connect(model, &m::rowsRemoved, model, close);
    QObject::connect(model, &m::rowsAboutToBeMoved, model, open);
    QObject::connect(model, &m::rowsMoved, model, close);
    QObject::connect(model, &m::columnsAboutToBeInserted, model, open);
    QObject::connect(model, &m::columnsInserted, model, close);
    QObject::connect(model, &m::columnsAboutToBeRemoved, model, open);
    QObject::connect(model, &m::columnsRemoved, model, close);
    QObject::connect(model, &m::columnsAboutToBeMoved, model, open);
    QObject::connect(model, &m::columnsMoved, model, close);
    QObject::connect(model, &m::modelAboutToBeReset, model, open);
    QObject::connect(model, &m::modelReset, model, close);
    QObject::connect(model, &m::layoutAboutToBeChanged, model, open);
    QObject::connect(model, &m::layoutChanged, model, close);
}

bool change_watch::refuse(const QString& source) const {
    if (!active()) {
        return false;
    }
    if (!fzm::scr::engine::raise_type_error(refusal_text())) {
        fzm::logger::error(source, refusal_text());
    }
    return true;
}

QString change_watch::refusal_text() {
    return QCoreApplication::translate(
        "table::change_watch",
        "The table takes no new row, loses no row, is not cleared and keeps its columns while it "
        "announces a change of its own: a handler of rowsAboutToBeInserted, rowsAboutToBeRemoved or "
        "modelAboutToBeReset still sees the table as it was. Make the change from rowsInserted, "
        "rowsRemoved or modelReset.");
}

}  // namespace table
