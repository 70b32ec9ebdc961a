#pragma once

#include <QLockFile>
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
    // returns false; the caller then exits without touching anything. A lock left by a copy that died is
    // taken over.
    bool acquire();

private:
    QString folder_;
    QLockFile lock_;
};

}  // namespace app
