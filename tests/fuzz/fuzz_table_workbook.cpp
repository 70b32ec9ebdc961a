// A workbook as Open table reads it into the reference, calibration or reproduction table or a
// configuration of either kind: any bytes, with the program's bounds and checks. Input that is no zip
// package lists the workbook's parts, packed here. A table that loads is saved as Save table writes a
// workbook, and that workbook opens again without a word as a table of the same size.
#include "calibration/dock.h"
#include "config/dock.h"
#include "qxlsx/xlsxdocument.h"
#include "reference/dock.h"
#include "sdk/core/data_model.h"
#include "sdk/gui/prompt.h"
#include "settings/dock.h"
#include "settings/units_record.h"
#include "source/dock.h"
#include "source/model.h"
#include "table/model.h"
#include "tests/fuzz/package_input.h"
#include "tests/fuzz/widget_app.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct bench {
    QTemporaryDir dir;
    fzm::data_model hw;
    settings::dock* settings = nullptr;
    source::model* reprod = nullptr;
    QList<table::dock*> docks;
    QStringList messages;

    bench() {
        hw.build_default_bench();
        settings = new settings::dock(&hw, nullptr);
        settings->set_settle_ms(0);
        reprod = new source::model(settings->units_view());
        docks << new reference::dock(settings->units_view()) << new calibration::dock(settings->units_view())
              << new source::dock(settings->units_view());
        auto* frequency = new config::dock(&hw, reprod, settings, nullptr);
        frequency->set_mode(settings::view::xq::measurement);
        auto* impact = new config::dock(&hw, reprod, settings, nullptr);
        impact->set_mode(settings::view::xq::impact);
        docks << frequency << impact;
        fzm::gui::prompt::set_message_handler([this](const fzm::gui::prompt::message& message) {
            messages << message.text;
            return QMessageBox::Ok;
        });
    }
};

bench& the_bench() {
    start_widget_app("fuzz_table_workbook");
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
    table::dock* dock = b.docks.at(data[0] % b.docks.size());
    const QString path = b.dir.filePath(QStringLiteral("input.xlsx"));
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (!write_file(path, package_of_input(input))) {
        return 0;
    }
    b.messages.clear();
    if (!dock->open_file(path) || !b.messages.isEmpty()) {
        return 0;
    }
    // Save table: refused while the table could not be read back, else written as its dock writes it.
    table::model* model = dock->model();
    if (!model->save_problem().isEmpty()) {
        return 0;
    }
    const int rows = model->rowCount();
    const int columns = model->columnCount();
    const QString saved = b.dir.filePath(QStringLiteral("saved.xlsx"));
    {
        QXlsx::Document doc;
        doc.addSheet(dock->objectName());
        if (!model->save_xlsx(&doc).isEmpty() || !doc.saveAs(saved)) {
            return 0;
        }
    }
    if (!dock->open_file(saved) || !b.messages.isEmpty()) {
        std::fprintf(stderr, "the saved table does not open: %s\n", qPrintable(b.messages.join('\n')));
        std::abort();
    }
    if (model->rowCount() != rows || model->columnCount() != columns) {
        std::fprintf(stderr, "%d rows and %d columns saved, %d and %d opened\n", rows, columns,
                     model->rowCount(), model->columnCount());
        std::abort();
    }
    return 0;
}
