// JSON records as they come from disk: any bytes, read through the one reader of records, then through
// the readers that check a comparison series record and its capture record before they show them (the
// comparison result table and the plot of a series' signals). The input is a series record, optionally
// followed by a zero byte and the capture record that the series' last attempt names as capture.json.
// What the reader gives is written again as the program writes records, compact and indented, and must
// read back the same.
#include "comparison_calibration/dock.h"
#include "result/comparison_view.h"
#include "result/model.h"
#include "sdk/core/data_model.h"
#include "sdk/core/json_file.h"
#include "sdk/core/json_text.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/plots.h"
#include "settings/options_view.h"
#include "tests/fuzz/widget_app.h"
#include "tests/support/same_json.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct bench {
    QTemporaryDir dir;
    fzm::data_model model;
    QWidget window;
    settings::view::xq* options = nullptr;
    fzm::scr::plots plots;
    result::model results{nullptr};
    comparison_calibration::dock* dock = nullptr;
    result::comparison_table_model table;

    bench() {
        fzm::gui::prompt::set_message_handler(
            [](const fzm::gui::prompt::message&) { return QMessageBox::Ok; });
        model.build_default_bench();
        options = new settings::view::xq(&model, &window);
        dock = new comparison_calibration::dock(&model, options, &results, &plots, &window);
    }
};

bench& the_bench() {
    start_widget_app("fuzz_json_record");
    static bench* b = new bench;  // kept to the end of the process
    return *b;
}

bool write_file(const QString& path, const char* data, qsizetype size) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data, size) == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bench& b = the_bench();
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* split = static_cast<const char*>(memchr(bytes, 0, size));
    const qsizetype series_size = split ? split - bytes : qsizetype(size);
    const QString series_path = b.dir.filePath(QStringLiteral("series.json"));
    const QString capture_path = b.dir.filePath(QStringLiteral("capture.json"));
    if (!write_file(series_path, bytes, series_size) ||
        !write_file(capture_path, split ? split + 1 : bytes,
                    split ? qsizetype(size) - series_size - 1 : qsizetype(size))) {
        return 0;
    }
    const QJsonObject record = fzm::json_file::read_object(series_path);
    const QString key = record.value(QStringLiteral("series_id")).toString();
    for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
        if (!fzm::test::same_json(QJsonDocument::fromJson(fzm::json_text::to_json(record, format)).object(),
                                  record)) {
            std::abort();
        }
    }

    // The comparison result table: a series summary row that names the record.
    (void)result::read_comparison_measurement(series_path, key);
    QJsonArray values;
    for (int i = 0; i < 19; ++i) {
        values.append(QJsonValue::Null);
    }
    values[0] = key;
    values[4] = QStringLiteral("Итог");
    values[10] = record.value(QStringLiteral("profile")).toObject().value(QStringLiteral("dut_unit"));
    values[18] = series_path;
    b.table.build_rows(QJsonArray{QJsonObject{{"id", 1}, {"values", values}}});
    for (int row = 0; row < b.table.rowCount(); ++row) {
        for (int column = 0; column < b.table.columnCount(); ++column) {
            for (int role : {int(Qt::DisplayRole), int(Qt::UserRole), int(Qt::TextAlignmentRole)}) {
                (void)b.table.data(b.table.index(row, column), role);
            }
        }
    }
    for (int column = 0; column < b.table.columnCount(); ++column) {
        (void)b.table.headerData(column, Qt::Horizontal, Qt::DisplayRole);
    }

    // The plot of the series' signals: the series record and its last capture record.
    (void)b.dock->show_result_plots(series_path);
    return 0;
}
