#include "benchmarks/support/process_run.h"
#include "qxlsx/xlsxdocument.h"
#include "result/protocol.h"
#include "tests/qxlsx/package_fixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

// What refusing a hostile workbook costs, each read in a process of its own: the protocol template read
// (as both protocol exports read it) and the document open (as the table and result docks open it). A
// sound workbook gives the floor of a process that reads a package at all.
//
//   bench_package_refusal [--runs N]
namespace {

using fzm::test::xlsx::raw_entry;

QByteArray workbook(const std::function<void(raw_entry&)>& change) {
    QList<raw_entry> entries = fzm::test::xlsx::raw_entries(fzm::test::xlsx::minimal_parts(
        fzm::test::xlsx::sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1.5</v></c></row>")));
    for (raw_entry& e : entries) {
        if (e.name == QLatin1String("xl/worksheets/sheet1.xml") && change) {
            change(e);
        }
    }
    return fzm::test::xlsx::raw_zip(entries);
}

// The child: reads the package one way and prints what it said.
int read_one(const QString& how, const QString& path) {
    QString said;
    if (how == QLatin1String("template")) {
        result::protocol::package_parts parts;
        const result::protocol::read_result read = result::protocol::read_package(path, parts);
        said = read.status == result::protocol::read_status::ok
                   ? QStringLiteral("read")
                   : read.entry + QStringLiteral(": ") + read.reason;
    } else {
        QXlsx::Document document(path);
        said = document.isLoadPackage() ? QStringLiteral("read") : document.load_error();
    }
    std::printf("%s", qPrintable(said));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--one")) {
        return read_one(arguments.at(2), arguments.at(3));
    }
    int runs = 5;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs"));
        at > 0 && at + 1 < arguments.size()) {
        runs = std::max(1, arguments.at(at + 1).toInt());
    }

    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"sound", workbook({})},
        {"compressed size of 2 GiB", workbook([](raw_entry& e) { e.compressed_size = 0x80000000u; })},
        {"bomb: 300 MB declaring 1 KB", workbook([](raw_entry& e) {
             e.run_length = qint64(300) << 20;
             e.size = 1000;
         })},
        {"bomb: 1 GB declaring 1 KB", workbook([](raw_entry& e) {
             e.run_length = qint64(1) << 30;
             e.size = 1000;
         })},
        {"checksum that lies", workbook([](raw_entry& e) { e.crc = 1; })},
    };

    std::printf("%d runs each, median, one process per read\n\n", runs);
    std::printf("  %-30s %-9s %10s %10s %9s  %s\n", "workbook", "read as", "file KB", "wall s", "peak MB",
                "what it said");
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".xlsx");
        if (!fzm::test::xlsx::write_bytes(path, c.bytes)) {
            return 1;
        }
        for (const char* how : {"template", "document"}) {
            std::vector<fzm::bench::process_sample> samples;
            for (int i = 0; i < runs; ++i) {
                samples.push_back(fzm::bench::run_process({argv[0], "--one", how, path.toStdString()}));
                if (!samples.back().ok) {
                    std::fprintf(stderr, "the reader failed on %s\n", c.name);
                    return 1;
                }
            }
            std::sort(samples.begin(), samples.end(),
                      [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
            const fzm::bench::process_sample& median = samples[samples.size() / 2];
            std::printf("  %-30s %-9s %10.1f %10.4f %9.1f  %s\n", c.name, how, c.bytes.size() / 1024.0,
                        median.seconds, median.peak_mb, median.output.c_str());
        }
    }
    return 0;
}
