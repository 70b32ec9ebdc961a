// A workbook as it comes from disk, streamed one sheet at a time: any bytes. Input that starts as a zip
// package is the workbook; any other input is the worksheet part, and after a zero byte the shared
// strings part, of a workbook made around it, so that the parser is reached with every byte it is given.
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/zip_package.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray workbook_around(const QByteArray& input) {
    const qsizetype zero = input.indexOf('\0');
    const QByteArray sheet = zero < 0 ? input : input.left(zero);
    const QByteArray strings = zero < 0 ? QByteArray() : input.mid(zero + 1);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXlsx::detail::zip_writer zip(&buffer);
    zip.add(QStringLiteral("[Content_Types].xml"),
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
            "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
    zip.add(QStringLiteral("_rels/.rels"),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    zip.add(QStringLiteral("xl/workbook.xml"),
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
            "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
            "Target=\"sharedStrings.xml\"/></Relationships>");
    zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    zip.add(QStringLiteral("xl/sharedStrings.xml"), strings);
    zip.finish();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    static const QString path = dir.filePath("book.xlsx");
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray package = input.startsWith("PK") ? input : workbook_around(input);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(package);
    }
    QXlsx::Document doc(path);
    // The options and where the cell function stops follow from the input's length, so that mutations
    // reach each of them without a byte of the workbook being spent on them.
    QXlsx::sax_options options;
    options.resolve_shared_strings = (size & 1) != 0;
    options.formula_as_value = (size & 2) != 0;
    options.stop_after_sheet_data = (size & 4) != 0;
    const std::size_t stop_at = (size >> 3) & 7;  // 0: never
    // Every cell handed over is looked at, so a value made of freed or stale bytes shows.
    std::size_t cells = 0;
    std::size_t characters = 0;
    const auto look = [&](const QXlsx::sax_cell& cell) {
        characters += std::size_t(cell.value.toString().size()) + std::size_t(cell.row + cell.column);
        return ++cells != stop_at;
    };
    if ((size & 64) != 0) {
        (void)doc.read_sheet_sax(QStringLiteral("Data"), options, look);
    } else {
        (void)doc.read_sheet_sax(0, options, look);
    }
    static volatile std::size_t seen = 0;
    seen = seen + characters;
    return 0;
}
