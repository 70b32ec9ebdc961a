#pragma once

#include <QString>

namespace table {

// Tells whether an item model is between announcing a change of its rows or columns and making it.
// Handlers of the announcement (rowsAboutToBeRemoved and the like) see the rows as they were, and the
// model goes on to change the very rows it announced: a row added, removed or cleared from such a handler
// would shift them under it (a crash, or another row removed than the one asked for), so the model
// refuses such a change while the watch is active. Values may still change: no row moves.
class change_watch final {
public:
    // The model's own calls, not the signals they emit, open and close the watch (a signal can be
    // emitted by others): open() just before each begin…() call, close() just before the matching
    // end…() call, so the receivers of the completion may change the rows again.
    void open() { ++depth_; }
    void close();

    bool active() const { return depth_ > 0; }
    // When active: refuses the change, a script that asked for it learning why at its own line and a
    // call of the program's own finding it in the log under source; true then.
    bool refuse(const QString& source) const;
    static QString refusal_text();

private:
    int depth_ = 0;
};

}  // namespace table
