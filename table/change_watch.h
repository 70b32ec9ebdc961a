#pragma once

#include <QString>

class QAbstractItemModel;

namespace table {

// Tells whether an item model is between announcing a change of its rows or columns and making it.
// Handlers of the announcement (rowsAboutToBeRemoved and the like) see the rows as they were, and the
// model goes on to change the very rows it announced: a row added, removed or cleared from such a handler
// would shift them under it (a crash, or another row removed than the one asked for), so the model
// refuses such a change while the watch is active. Values may still change: no row moves.
class change_watch final {
public:
    // Made in the model's constructor, so it hears each announcement before any other receiver.
    explicit change_watch(QAbstractItemModel* model);

    bool active() const { return depth_ > 0; }
    // When active: refuses the change, a script that asked for it learning why at its own line and a
    // call of the program's own finding it in the log under source; true then.
    bool refuse(const QString& source) const;
    static QString refusal_text();

private:
    int depth_ = 0;
};

}  // namespace table
