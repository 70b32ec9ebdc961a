// A workbook as it comes from disk, streamed one sheet at a time: any bytes. Input that starts as a zip
// package is the workbook; any other input is the worksheet part, and after a zero byte the shared
// strings part, of a workbook made around it, so that the parser is reached with every byte it is given.
// Where the whole document reads the workbook, the stream reads the same sheet and gives the same cells.
#include "qxlsx/xlsxcell.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxworksheet.h"
#include "qxlsx/zip_package.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QByteArray workbook_around(const QByteArray& input) {
    const qsizetype zero = input.indexOf('\0');
    const QByteArray sheet = zero < 0 ? input : input.left(zero);
    // Without a zero byte the workbook has no shared strings: an empty list, so the document reads it.
    const QByteArray strings =
        zero < 0 ? QByteArray("<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>")
                 : input.mid(zero + 1);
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

// A cell that holds nothing: the stream gives such a cell as empty text, the document keeps none.
bool holds_nothing(const QVariant& value) {
    return !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

// The cells of the sheet as the stream gives them with shared strings resolved and formulas left to their
// results, a later cell of one reference in place of an earlier one; false when the stream refuses.
bool streamed_cells(QXlsx::Document& doc, bool by_name, QMap<QPair<int, int>, QVariant>* cells) {
    QXlsx::sax_options options;
    options.resolve_shared_strings = true;
    const auto take = [cells](const QXlsx::sax_cell& cell) {
        cells->insert({cell.row, cell.column}, cell.value);
        return true;
    };
    return by_name ? doc.read_sheet_sax(QStringLiteral("Data"), options, take)
                   : doc.read_sheet_sax(0, options, take);
}

[[noreturn]] void disagree(int row, int column, const QVariant& streamed, const QVariant& whole) {
    std::fprintf(stderr, "row %d column %d: streamed %s \"%s\", the document %s \"%s\"\n", row, column,
                 streamed.typeName(), qPrintable(streamed.toString()), whole.typeName(),
                 qPrintable(whole.toString()));
    std::abort();
}

// The stream and the whole document agree on the sheet, or the document refuses the package.
void compare_with_document(QXlsx::Document& doc, bool by_name) {
    if (!doc.isLoadPackage() || !(by_name ? doc.selectSheet(QStringLiteral("Data")) : doc.selectSheet(0))) {
        return;
    }
    const QXlsx::Worksheet* sheet = doc.currentWorksheet();
    QMap<QPair<int, int>, QVariant> streamed;
    if (!streamed_cells(doc, by_name, &streamed)) {
        std::fprintf(stderr, "the stream refuses a sheet the document reads\n");
        std::abort();
    }
    QMap<QPair<int, int>, QVariant> whole;
    if (sheet) {
        int rows = 0;
        int columns = 0;
        for (const QXlsx::CellLocation& location : sheet->getFullCells(&rows, &columns)) {
            whole.insert({location.row, location.col}, location.cell->value());
        }
    }
    for (auto it = streamed.cbegin(); it != streamed.cend(); ++it) {
        const QVariant other = whole.value(it.key());
        if (holds_nothing(it.value()) ? !holds_nothing(other) : it.value() != other) {
            disagree(it.key().first, it.key().second, it.value(), other);
        }
    }
    for (auto it = whole.cbegin(); it != whole.cend(); ++it) {
        if (!holds_nothing(it.value()) && !streamed.contains(it.key())) {
            disagree(it.key().first, it.key().second, QVariant(), it.value());
        }
    }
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
    compare_with_document(doc, (size & 64) != 0);
    return 0;
}
