// A table file as Open table reads it, into the reference table or a configuration of either kind: any
// bytes, with the program's bounds and shape checks. A table that loads is saved as Save table writes it,
// and that file opens again without a word: no save is reported that Open would refuse.
#include "config/dock.h"
#include "config/model.h"
#include "reference/dock.h"
#include "reference/model.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/data_model.h"
#include "sdk/core/xml_file.h"
#include "sdk/gui/prompt.h"
#include "settings/dock.h"
#include "settings/units_record.h"
#include "source/model.h"
#include "table/size_check.h"
#include "tests/fuzz/widget_app.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct bench {
    QTemporaryDir dir;
    fzm::data_model hw;
    settings::dock* settings = nullptr;
    source::model* reprod = nullptr;
    reference::dock* reference = nullptr;
    config::dock* frequency = nullptr;
    config::dock* impact = nullptr;
    int messages = 0;

    bench() {
        hw.build_default_bench();
        settings = new settings::dock(&hw, nullptr);
        settings->set_settle_ms(0);
        reprod = new source::model(settings->units_view());
        reference = new reference::dock(settings->units_view());
        frequency = new config::dock(&hw, reprod, settings, nullptr);
        frequency->set_mode(settings::view::xq::measurement);
        impact = new config::dock(&hw, reprod, settings, nullptr);
        impact->set_mode(settings::view::xq::impact);
        fzm::gui::prompt::set_message_handler([this](const fzm::gui::prompt::message&) {
            ++messages;
            return QMessageBox::Ok;
        });
    }
};

bench& the_bench() {
    start_widget_app("fuzz_table_file");
    static bench* b = new bench;  // kept to the end of the process: no teardown between inputs
    return *b;
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    bench& b = the_bench();
    table::dock* dock = data[0] % 3 == 0   ? static_cast<table::dock*>(b.reference)
                        : data[0] % 3 == 1 ? static_cast<table::dock*>(b.frequency)
                                           : static_cast<table::dock*>(b.impact);
    const QString path = b.dir.filePath(QStringLiteral("input.") + dock->file_suffix());
    if (!write_file(path, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)))) {
        return 0;
    }
    b.messages = 0;
    if (!dock->open_file(path) || b.messages != 0) {
        return 0;
    }
    // Save table: refused while the table could not be read back, else written within the read's bounds.
    table::model* model = dock->model();
    if (!model->save_problem().isEmpty()) {
        return 0;
    }
    const QString saved = b.dir.filePath(QStringLiteral("saved.") + dock->file_suffix());
    {
        fzm::xml_file::deferred_parts deferred;
        QDomDocument document;
        QDomElement root = document.createElement(dock->file_suffix());
        document.appendChild(root);
        model->save(root);
        const fzm::xml_file::limits limit = table::file_limits();
        if (!fzm::atomic_file::write(saved, [&](QIODevice& device, QString* error) {
                return fzm::xml_file::write(device, document, 0, error, limit);
            })) {
            return 0;
        }
    }
    if (!dock->open_file(saved) || b.messages != 0) {
        std::abort();
    }
    return 0;
}
