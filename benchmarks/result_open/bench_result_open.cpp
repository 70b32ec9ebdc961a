#include "benchmarks/support/plain_workbook.h"
#include "benchmarks/support/process_run.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/zip_package.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/xml_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Times opening large result tables the way the operator pays for it: a whole process that reads the file
// through the result dock's own path (result::dock::read_file) into a result table. Beside it, in the same
// run and measured the same way (wall time and peak memory of the process, median of several runs, the
// contenders taking turns), openpyxl's read-only mode holding the same rows, and for the result file a
// Python reader of its rows. The tables are 200 000 rows of 8 values: numbers, the same numbers as texts,
// a workbook the program saved (with its hidden result sheet) and the program's own result file. A sheet
// of 2000 x 2000 numbers, far more than a result table holds, shows how soon it is refused.
//
//   bench_result_open [--runs N] [--dir FOLDER]   the comparison; the files are made once and kept
//
// The mode --open PATH is one measured process; --make-saved PATH [ROWS] and --make-file PATH [ROWS] write
// the program's own forms, --make-plain PATH ROWS a plain sheet.
namespace {

constexpr int rows = 200000;
constexpr int columns = 8;

double value(int row, int column) {
    return row * 0.001 + column;
}

QByteArray column_letters(int column) {
    QByteArray letters;
    for (int c = column; c > 0; c = (c - 1) / 26) {
        letters.prepend(char('A' + (c - 1) % 26));
    }
    return letters;
}

// A plain workbook of one sheet as spreadsheet programs write one: the header and any texts as shared
// strings, numbers as they are.
bool make_plain(const QString& path, int row_count, int column_count, bool texts) {
    if (QFileInfo::exists(path)) {
        return true;
    }
    QByteArray sheet;
    QByteArray strings;
    int string_count = 0;
    const auto shared = [&](const QByteArray& text) {
        strings += "<si><t>" + text + "</t></si>";
        return string_count++;
    };
    sheet.reserve(qsizetype(row_count) * column_count * 32);
    sheet +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= row_count + 1; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 1; c <= column_count; ++c) {
            const QByteArray ref = column_letters(c) + QByteArray::number(r);
            if (r == 1) {
                sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" +
                         QByteArray::number(shared("Value " + QByteArray::number(c))) + "</v></c>";
                continue;
            }
            const QByteArray number = QByteArray::number(value(r - 1, c), 'g', 17);
            if (texts) {
                sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(shared(number)) + "</v></c>";
            } else {
                sheet += "<c r=\"" + ref + "\"><v>" + number + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
              QByteArray::number(string_count) + "\" uniqueCount=\"" + QByteArray::number(string_count) +
              "\">" + strings + "</sst>";
    return fzm::bench::write_plain_workbook(path, sheet, strings);
}

// The result table the program's own forms hold: rows of 8 numbers (and a text in the last, when few).
void fill(result::model& model, int row_count) {
    QJsonArray labels;
    for (int c = 1; c <= columns; ++c) {
        labels.append(QStringLiteral("Value %1").arg(c));
    }
    model.set_columns(labels);
    for (int r = 1; r <= row_count; ++r) {
        QJsonArray values;
        for (int c = 1; c <= columns; ++c) {
            values.append(value(r, c));
        }
        if (row_count < 10) {
            values[columns - 1] = QStringLiteral("точка %1").arg(r);
        }
        model.set_values(r, values);
    }
}

// ---- the processes ----

// The workbook Save table writes; a process of its own, since the workbook is built in memory first.
int make_saved_mode(const QString& path, int row_count) {
    result::model model(nullptr);
    fill(model, row_count);
    QXlsx::Document workbook;
    QString error;
    if (!model.write_xlsx(workbook, &error) || !workbook.saveAs(path)) {
        std::fprintf(stderr, "the workbook was not written: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// The result file Save table writes.
int make_file_mode(const QString& path, int row_count) {
    result::model model(nullptr);
    fill(model, row_count);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("fzm-xq-result"));
    document.appendChild(root);
    model.write_xml(root);
    QFile file(path);
    QString error;
    fzm::xml_file::limits limit;
    limit.max_bytes = result::model::max_file_bytes;
    if (!file.open(QIODevice::WriteOnly) || !fzm::xml_file::write(file, document, 2, &error, limit)) {
        std::fprintf(stderr, "the result file was not written: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// One measured open: prints the rows read (or "refused") and the seconds the read took in the process.
int open_mode(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    result::model model(nullptr);
    QString reason;
    const bool ok = result::dock::read_file(model, path, &reason);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (ok) {
        std::printf("%d %.6f\n", model.rowCount(), seconds);
    } else {
        std::printf("refused %.6f %s\n", seconds, qPrintable(reason.left(60)));
    }
    return 0;
}

// ---- the driver ----

using fzm::bench::median;
using fzm::bench::run_process;

struct contender {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<double> seconds;
    std::vector<double> peak;
    std::string output;
};

bool run_maker(const std::string& self, const char* mode, const QString& path) {
    if (QFileInfo::exists(path)) {
        return true;
    }
    const fzm::bench::process_sample s = run_process({self, mode, path.toStdString()});
    return s.ok && QFileInfo::exists(path);
}

int compare_mode(const std::string& self, const QString& folder, int runs) {
    struct table_file {
        const char* title;
        QString path;
        bool xml;
    };
    const QString own = folder + "/fzm_xq_bench_result_saved.xlsx";
    const QString xml = folder + "/fzm_xq_bench_result.fzm-xq-result";
    const std::vector<table_file> files{
        {"plain sheet, 200 000 x 8 numbers", folder + "/fzm_xq_bench_result_numbers.xlsx", false},
        {"plain sheet, 200 000 x 8 texts", folder + "/fzm_xq_bench_result_texts.xlsx", false},
        {"saved result workbook, 200 000 x 8", own, false},
        {"result file, 200 000 x 8", xml, true},
        {"plain sheet, 2000 x 2000 (refused)", folder + "/fzm_xq_bench_result_wide.xlsx", false},
    };
    if (!make_plain(files[0].path, rows, columns, false) || !make_plain(files[1].path, rows, columns, true) ||
        !make_plain(files[4].path, 2000, 2000, false) || !run_maker(self, "--make-saved", own) ||
        !run_maker(self, "--make-file", xml)) {
        std::fprintf(stderr, "cannot write the tables into %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("%d runs of each process, median; peak = the process's peak resident memory\n\n", runs);
    for (const table_file& f : files) {
        const std::string path = f.path.toStdString();
        std::vector<contender> contenders{
            {"result dock's read", {self, "--open", path}, {}, {}, {}},
            {f.xml ? "Python ElementTree + json" : "openpyxl read-only",
             f.xml ? std::vector<std::string>{"/usr/bin/python3", FZM_OPENPYXL_READ, "--xml", path}
                   : std::vector<std::string>{"/usr/bin/python3", FZM_OPENPYXL_READ, path},
             {},
             {},
             {}},
        };
        for (int run = 0; run < runs; ++run) {
            for (contender& c : contenders) {
                const fzm::bench::process_sample s = run_process(c.arguments);
                if (!s.ok) {
                    std::fprintf(stderr, "%s failed on %s\n", c.name, path.c_str());
                    return 1;
                }
                c.seconds.push_back(s.seconds);
                c.peak.push_back(s.peak_mb);
                c.output = s.output;
            }
        }
        std::printf("%s: file %.1f MB\n", f.title, QFileInfo(f.path).size() / 1e6);
        std::printf("  %-28s %10s %10s  %s\n", "process", "median s", "peak MB", "output");
        for (const contender& c : contenders) {
            std::string out = c.output;
            out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
            std::printf("  %-28s %10.3f %10.1f  %s\n", c.name, median(c.seconds), median(c.peak),
                        out.c_str());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) {
        QCoreApplication app(argc, argv);
        return open_mode(QString::fromLocal8Bit(argv[2]));
    }
    // The program's own forms, also small ones (the seeds of the fuzz targets are made so).
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--make-saved") == 0) {
        QCoreApplication app(argc, argv);
        return make_saved_mode(QString::fromLocal8Bit(argv[2]), argc == 4 ? std::atoi(argv[3]) : rows);
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--make-file") == 0) {
        QCoreApplication app(argc, argv);
        return make_file_mode(QString::fromLocal8Bit(argv[2]), argc == 4 ? std::atoi(argv[3]) : rows);
    }
    if (argc == 4 && std::strcmp(argv[1], "--make-plain") == 0) {
        QCoreApplication app(argc, argv);
        return make_plain(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), columns, false) ? 0 : 1;
    }
    int runs = 3;
    QString folder = QDir::tempPath();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            folder = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--dir FOLDER] | --open PATH\n", argv[0]);
            return 2;
        }
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return 1;
    }
    self[n] = 0;
    return compare_mode(self, folder, runs);
}
