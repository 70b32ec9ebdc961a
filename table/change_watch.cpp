/*
 * Counts nested open() calls so a model can tell it is inside its own begin/end change
 * notifications. It can then refuse a row change, reporting why to the calling script or to the
 * log.
 */
#include "table/change_watch.h"

#include "sdk/core/logger.h"
#include "sdk/script/engine.h"

#include <QCoreApplication>

namespace table {

void change_watch::close() {
    // Clamped at zero, so a close without a matching open leaves the watch inactive rather than
    // negative.
    if (depth_ > 0) {
        --depth_;
    }
}

bool change_watch::refuse(const QString& source) const {
    if (!active()) {
        return false;
    }
    // When no script error could be raised, the text goes to the log under source instead.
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
