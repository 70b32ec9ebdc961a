// A workbook package as it comes from disk: any bytes, read through the one package reader as a document
// (its sheet list, then every cell), as a streamed sheet, and whole, entry by entry, as a protocol's
// template. Input that is no zip package lists the package's parts, packed here.
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxpackage.h"
#include "tests/fuzz/package_input.h"

#include <QBuffer>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    static const QString path = dir.filePath("package.xlsx");
    QByteArray bytes = package_of_input(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(bytes);
    }

    {
        QXlsx::Document doc(path);
        // Limits as the docks set them, so a small input cannot build a sheet of millions of cells.
        QXlsx::load_limits limits;
        limits.package_cells = 100000;
        doc.set_load_limits(limits);
        if (doc.isLoadPackage()) {
            for (const QString& name : doc.sheetNames()) {
                if (doc.selectSheet(name)) {
                    (void)doc.read(1, 1);
                }
            }
        } else {
            (void)doc.load_error();
        }
    }
    {
        QXlsx::Document streaming(path);
        QXlsx::sax_options options;
        options.resolve_shared_strings = true;
        qint64 cells = 0;
        (void)streaming.read_sheet_sax(0, options,
                                       [&cells](const QXlsx::sax_cell&) { return ++cells < 100000; });
    }
    {
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        // Smaller limits than a template's, the same code: an input of a few KB stays within the fuzzer's
        // memory.
        QXlsx::package_limits limits;
        limits.max_part_bytes = qint64(16) << 20;
        limits.max_package_bytes = qint64(64) << 20;
        QMap<QString, QByteArray> parts;
        QXlsx::package_fault fault;
        if (QXlsx::read_package_entries(
                &device, limits,
                [&parts](const QString& entry, const QByteArray& part) { parts.insert(entry, part); },
                &fault)) {
            // What the writer makes of the parts reads back as the same parts.
            QByteArray written;
            QBuffer out(&written);
            out.open(QIODevice::WriteOnly);
            if (!QXlsx::write_package_entries(&out, parts)) {
                std::abort();
            }
            out.close();
            QBuffer in(&written);
            in.open(QIODevice::ReadOnly);
            QMap<QString, QByteArray> back;
            if (!QXlsx::read_package_entries(
                    &in, limits,
                    [&back](const QString& entry, const QByteArray& part) { back.insert(entry, part); },
                    &fault) ||
                back != parts) {
                std::abort();
            }
        }
    }
    return 0;
}
