#include "benchmarks/support/plain_workbook.h"
#include "benchmarks/support/process_run.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/zip_package.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Times reading a worksheet of 1 000 000 cells the way a caller pays for it: a whole process that opens
// the workbook with QXlsx::Document and streams the sheet with read_sheet_sax (shared strings resolved).
// Beside it, in the same run and measured the same way (wall time and peak memory of the process, median
// of several runs, the contenders taking turns): openpyxl's read-only mode, and a bare zlib inflate of the
// sheet part, the floor under any reader. A sheet four times larger shows whether memory grows with it.
// The reader inflates a large part on a second thread while it parses, so its processor time (all
// threads) is shown beside the wall time it is judged by.
//
//   bench_sheet_reader [--runs N] [--dir FOLDER]   the comparison; workbooks are made once and kept
//   bench_sheet_reader --small [--dir FOLDER]       the Document API on a small workbook, timed in process
//
// The modes --stream and --document PATH are measured processes; bench_inflate_part is the floor.
namespace {

constexpr int columns = 10;

QByteArray cell_ref(int row, int column) {
    return QByteArray(1, char('A' + column - 1)) + QByteArray::number(row);
}

// A workbook of one sheet written as the library writes one: shared strings, booleans and numbers, or
// inline strings only.
bool make_workbook(const QString& path, int rows, bool inline_strings) {
    if (QFileInfo::exists(path)) {
        return true;
    }
    QByteArray sheet;
    sheet.reserve(qsizetype(rows) * columns * (inline_strings ? 50 : 34));
    sheet +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<dimension ref=\"A1:J" +
        QByteArray::number(rows) + "\"/><sheetData>";
    for (int r = 1; r <= rows; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 1; c <= columns; ++c) {
            const QByteArray ref = cell_ref(r, c);
            if (inline_strings) {
                sheet += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>r" + QByteArray::number(r) + "c" +
                         QByteArray::number(c) + "</t></is></c>";
            } else if (c == 1) {
                sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(r % 100) + "</v></c>";
            } else if (c == 2) {
                sheet += "<c r=\"" + ref + "\" t=\"b\"><v>" + (r % 2 == 0 ? "1" : "0") + "</v></c>";
            } else {
                sheet += "<c r=\"" + ref + "\"><v>" +
                         QString::number(r * 0.001 + c, 'g', QLocale::FloatingPointShortest).toLatin1() +
                         "</v></c>";
            }
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";

    QByteArray strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    for (int i = 0; i < 100; ++i) {
        strings += "<si><t xml:space=\"preserve\">series " + QByteArray::number(i) + "</t></si>";
    }
    strings += "</sst>";
    return fzm::bench::write_plain_workbook(path, sheet, strings);
}

// ---- the measured processes ----

int stream_mode(int argc, char** argv, const char* path) {
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    QXlsx::Document doc(QString::fromLocal8Bit(path));
    QXlsx::sax_options options;
    options.resolve_shared_strings = true;
    qint64 cells = 0;
    double checksum = 0;
    const bool ok = doc.read_sheet_sax(0, options, [&](const QXlsx::sax_cell& cell) {
        ++cells;
        const QVariant& v = cell.value;
        checksum += v.typeId() == QMetaType::Double ? v.toDouble()
                    : v.typeId() == QMetaType::Bool ? double(v.toBool())
                                                    : double(v.toString().size());
        return true;
    });
    std::printf("%lld %.6f %.1f\n", cells, timer.nsecsElapsed() / 1e9, checksum);
    return ok ? 0 : 1;
}

int document_mode(int argc, char** argv, const char* path) {
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    QXlsx::Document doc(QString::fromLocal8Bit(path));
    if (!doc.isLoadPackage()) {
        return 1;
    }
    const size_t cells = doc.currentWorksheet()->getFullCells(nullptr, nullptr).size();
    std::printf("%zu %.6f\n", cells, timer.nsecsElapsed() / 1e9);
    return 0;
}

quint32 le32(const unsigned char* p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const unsigned char* p) {
    return quint16(p[0] | p[1] << 8);
}

// ---- the driver ----

using fzm::bench::median;
using fzm::bench::run_process;
using sample = fzm::bench::process_sample;

struct contender {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::vector<double> inner;  // time the process measured itself, where it says
    std::vector<double> peak;
    std::string output;
};

quint32 part_size(const QString& path) {
    // The uncompressed size from the directory, read the way inflate_mode finds the entry.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray bytes = file.readAll();
    const QByteArray name = "xl/worksheets/sheet1.xml";
    for (qsizetype at = bytes.lastIndexOf("PK\x01\x02"); at >= 0;
         at = bytes.lastIndexOf("PK\x01\x02", at - 1)) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        if (at + 46 + name.size() <= bytes.size() && le16(p + 28) == name.size() &&
            bytes.mid(at + 46, name.size()) == name) {
            return le32(p + 24);
        }
    }
    return 0;
}

int compare_mode(const std::string& self, const QString& folder, int runs) {
    // The floor is a process of its own that links nothing but zlib.
    const std::string inflater = self.substr(0, self.rfind('/') + 1) + "bench_inflate_part";
    struct workbook {
        const char* title;
        QString file;
        int rows;
        bool inline_strings;
        bool with_openpyxl;
    };
    const std::vector<workbook> books{
        {"shared strings, 100 000 x 10", folder + "/fzm_xq_bench_shared_100k.xlsx", 100000, false, true},
        {"inline strings, 100 000 x 10", folder + "/fzm_xq_bench_inline_100k.xlsx", 100000, true, true},
        {"shared strings, 400 000 x 10", folder + "/fzm_xq_bench_shared_400k.xlsx", 400000, false, false},
    };
    std::printf("%d runs of each process, median; peak = the process's peak resident memory\n\n", runs);
    for (const workbook& book : books) {
        if (!make_workbook(book.file, book.rows, book.inline_strings)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(book.file));
            return 1;
        }
        const std::string file = book.file.toStdString();
        std::vector<contender> contenders{
            {"bare zlib inflate of the part", {inflater, file}, {}, {}, {}, {}, {}},
            {"Document + read_sheet_sax", {self, "--stream", file}, {}, {}, {}, {}, {}},
        };
        if (book.with_openpyxl) {
            contenders.push_back(
                {"openpyxl read-only", {"/usr/bin/python3", FZM_OPENPYXL_SCRIPT, file}, {}, {}, {}, {}, {}});
        }
        if (&book == &books.front()) {
            // For scale: the document API, which builds every cell in memory.
            contenders.push_back(
                {"Document, every cell loaded", {self, "--document", file}, {}, {}, {}, {}, {}});
        }
        for (int run = 0; run < runs; ++run) {
            for (contender& c : contenders) {
                const sample s = run_process(c.arguments);
                if (!s.ok) {
                    std::fprintf(stderr, "%s failed on %s\n", c.name, file.c_str());
                    return 1;
                }
                c.seconds.push_back(s.seconds);
                c.cpu.push_back(s.cpu_seconds);
                c.peak.push_back(s.peak_mb);
                c.output = s.output;
                double count = 0;
                double inner = 0;
                if (std::sscanf(s.output.c_str(), "%lf %lf", &count, &inner) == 2) {
                    c.inner.push_back(inner);
                }
            }
        }
        std::printf("%s: file %.1f MB, sheet part %.1f MB\n", book.title, QFileInfo(book.file).size() / 1e6,
                    part_size(book.file) / 1e6);
        std::printf("  %-32s %10s %8s %12s %10s  %s\n", "process", "median s", "cpu s", "in-process s",
                    "peak MB", "output (cells or bytes)");
        for (const contender& c : contenders) {
            std::string out = c.output;
            out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
            const std::string inner = c.inner.empty() ? "-" : std::to_string(median(c.inner)).substr(0, 6);
            std::printf("  %-32s %10.3f %8.3f %12s %10.1f  %s\n", c.name, median(c.seconds), median(c.cpu),
                        inner.c_str(), median(c.peak), out.substr(0, out.find(' ')).c_str());
        }
        const double inflate = median(contenders[0].seconds);
        const double ours = median(contenders[1].seconds);
        std::printf("  ours / inflate = %.2f (goal <= 3)", ours / inflate);
        if (book.with_openpyxl) {
            std::printf(", openpyxl / ours = %.1f (goal >= 10)", median(contenders[2].seconds) / ours);
        }
        std::printf("\n\n");
    }
    return 0;
}

// The Document API on a workbook like the program's own tables: open, check, read every cell.
int small_mode(int argc, char** argv, const QString& folder) {
    QCoreApplication app(argc, argv);
    const QString path = folder + "/fzm_xq_bench_small.xlsx";
    {
        QXlsx::Document doc;
        doc.addSheet(QStringLiteral("config"));
        for (int r = 1; r <= 60; ++r) {
            for (int c = 1; c <= 12; ++c) {
                if (r == 1) {
                    doc.write(r, c, QStringLiteral("Column %1").arg(c));
                } else if (c % 3 == 0) {
                    doc.write(r, c, QStringLiteral("text %1").arg(r * c));
                } else {
                    doc.write(r, c, r * 0.5 + c);
                }
            }
        }
        doc.addSheet(QStringLiteral("_fzm_xq_units"));
        for (int c = 1; c <= 8; ++c) {
            doc.currentWorksheet()->writeInlineString(1, c, QStringLiteral("unit %1").arg(c));
        }
        if (!doc.saveAs(path)) {
            return 1;
        }
    }
    std::vector<double> times;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer timer;
        timer.start();
        QXlsx::Document doc(path);
        if (!doc.isLoadPackage() || !doc.selectSheet(QStringLiteral("config"))) {
            return 1;
        }
        int present = 0;
        for (int r = 1; r <= 60; ++r) {
            for (int c = 1; c <= 12; ++c) {
                present += doc.read(r, c).isValid();
            }
        }
        times.push_back(timer.nsecsElapsed() / 1e3);
        if (present != 720) {
            return 1;
        }
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "small workbook (60 x 12 and a units sheet), open + isLoadPackage + read every cell:\n"
        "  median %.1f us, 10th percentile %.1f us over %zu runs\n",
        times[times.size() / 2], times[times.size() / 10], times.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--stream") == 0) {
        return stream_mode(1, argv, argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--document") == 0) {
        return document_mode(1, argv, argv[2]);
    }
    int runs = 5;
    bool small = false;
    QString folder = QDir::tempPath();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            folder = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--small") == 0) {
            small = true;
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] [--dir FOLDER] | --small [--dir FOLDER]\n", argv[0]);
            return 2;
        }
    }
    if (small) {
        return small_mode(1, argv, folder);
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return 1;
    }
    self[n] = 0;
    return compare_mode(self, folder, runs);
}
