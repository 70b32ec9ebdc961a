#pragma once

#include "app/process_lock.h"

#include <QString>

namespace app {

// Keeps one running program per configuration folder: two copies would load and write the same
// autosave, and the one that exits last would write the other's session over.
class single_instance final {
public:
    // The lock file inside the configuration folder.
    static inline const QString file_name = QStringLiteral("fzm-xq.lock");
    // How long a start waits for a copy that is still closing (writing its autosave).
    static constexpr int closing_wait_ms = 5000;

    explicit single_instance(const QString& folder);

    // Takes the folder for this program. When another copy holds it past the wait, says so in a box and
    // returns false; the caller then exits without touching anything. A lock file left by a copy that is
    // gone is taken over, whatever it holds. A folder where no lock can be made does not stop the start:
    // the program runs unguarded.
    bool acquire();
    // Why the program runs without the guard, or empty.
    QString unguarded_reason() const { return unguarded_reason_; }
    // Puts that reason in the program's log once the log is set up.
    void log_unguarded() const;

private:
    QString folder_;
    process_lock lock_;
    QString unguarded_reason_;
};

}  // namespace app
