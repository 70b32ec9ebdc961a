// A workspace file through the real main window's load: any bytes, every check before anything changes,
// then every section handed to its owner and the layouts restored. One window serves every input. A
// workspace that loads is saved, and what the save writes loads again.
#include "app/main_win.h"
#include "sdk/gui/prompt.h"
#include "settings/dock.h"
#include "tests/fuzz/widget_app.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct bench {
    QTemporaryDir dir;
    main_win* window = nullptr;

    bench() {
        QCoreApplication::setOrganizationName(QStringLiteral("Quandor"));
        QCoreApplication::setApplicationName(QStringLiteral("fzm-xq-fuzz-workspace"));
        fzm::gui::prompt::set_message_handler(
            [](const fzm::gui::prompt::message&) { return QMessageBox::Ok; });
        window = new main_win;  // kept to the end of the process, never closed: no autosave is written
        window->settings_dock()->set_settle_ms(0);
        // Small bounds, so that the fuzzer meets them.
        fzm::xml_file::limits limit;
        limit.max_bytes = 1 << 20;
        limit.max_elements = 4000;
        limit.max_tree_bytes = qint64(64) * 1024 * 1024;
        window->set_workspace_limits(limit);
    }
};

bench& the_bench() {
    start_widget_app("fuzz_workspace");
    static bench* b = new bench;
    return *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bench& b = the_bench();
    const QString path = b.dir.filePath(QStringLiteral("input.fzm-xq"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    if (!b.window->load_workspace(path)) {
        return 0;
    }
    const QString saved = b.dir.filePath(QStringLiteral("saved.fzm-xq"));
    if (!b.window->save_workspace(saved)) {
        return 0;  // refused as larger than a load takes, or unwritable
    }
    QString error;
    if (!b.window->load_workspace(saved, &error)) {
        std::abort();
    }
    return 0;
}
