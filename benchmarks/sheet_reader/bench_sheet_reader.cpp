#include "qxlsx/xlsxdocument.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

// Streams a worksheet of 1 000 000 cells (100 000 rows by 10 columns: numbers, shared strings,
// booleans) and reports cells per second. The workbook is made once and kept in the temporary folder;
// openpyxl_read_only.py times openpyxl's read-only mode on the same file.
namespace {

constexpr int rows = 100000;
constexpr int columns = 10;

QString workbook_path() {
    return QDir::temp().filePath(QStringLiteral("fzm_xq_sheet_reader_bench.xlsx"));
}

bool make_workbook(const QString& path) {
    if (QFileInfo::exists(path)) {
        return true;
    }
    QXlsx::Document doc;
    QXlsx::Worksheet* sheet = doc.currentWorksheet();
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            bool ok = true;
            if (c == 1) {
                ok = sheet->writeString(r, c, QStringLiteral("series %1").arg(r % 100));
            } else if (c == 2) {
                ok = sheet->write(r, c, r % 2 == 0);
            } else {
                ok = sheet->write(r, c, r * 0.001 + c);
            }
            if (!ok) {
                return false;
            }
        }
    }
    return doc.saveAs(path);
}

void stream(benchmark::State& state, bool resolve) {
    QXlsx::Document doc(workbook_path());
    if (!doc.isLoadPackage()) {
        state.SkipWithError("workbook did not load");
        return;
    }
    QXlsx::sax_options options;
    options.resolve_shared_strings = resolve;
    qint64 cells = 0;
    for (auto _ : state) {
        const bool ok = doc.read_sheet_sax(0, options, [&](const QXlsx::sax_cell& cell) {
            benchmark::DoNotOptimize(cell.value);
            ++cells;
            return true;
        });
        if (!ok) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.counters["cells/s"] = benchmark::Counter(double(cells), benchmark::Counter::kIsRate);
}

void BM_stream_cells(benchmark::State& state) {
    stream(state, false);
}

void BM_stream_cells_shared_strings(benchmark::State& state) {
    stream(state, true);
}

// The whole document load, for scale: every cell is built in memory.
void BM_load_document(benchmark::State& state) {
    for (auto _ : state) {
        QXlsx::Document doc(workbook_path());
        benchmark::DoNotOptimize(doc.isLoadPackage());
    }
    state.counters["cells/s"] =
        benchmark::Counter(double(rows) * columns * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_stream_cells)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_stream_cells_shared_strings)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_load_document)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!make_workbook(workbook_path())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(workbook_path()));
        return 1;
    }
    std::printf("workbook: %s\n", qPrintable(workbook_path()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
