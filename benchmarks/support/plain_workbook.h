/*
 * Packs the caller's sheet and shared-strings XML into a minimal spreadsheet package with its
 * fixed content types, relationships and workbook, so readers can be timed without a spreadsheet
 * writer. Returns false only when the file cannot be opened; otherwise returns finish's result.
 */
#pragma once

#include "qxlsx/zip_package.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace fzm::bench {

// Writes a workbook of one sheet "data" with shared strings, straight from its parts' XML: the benchmarks
// time readers on tables far larger than a writer would be quick to make.
inline bool write_plain_workbook(const QString& path, const QByteArray& sheet, const QByteArray& strings) {
    // Common prefix of the relationship type URIs; each relationship below appends officeDocument,
    // worksheet or sharedStrings to it.
    const QByteArray rel_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QXlsx::detail::zip_writer zip(&file);
    // Each Override part name must match a path added below, or a reader will not know the part's
    // type.
    zip.add(QStringLiteral("[Content_Types].xml"),
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" "
            "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
            "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>");
    zip.add(QStringLiteral("_rels/.rels"),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
                rel_type + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    // This r:id is looked up in xl/_rels/workbook.xml.rels, not in the package's root _rels/.rels,
    // so the two rId1 entries are separate.
    zip.add(QStringLiteral("xl/workbook.xml"),
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"" +
                rel_type +
                "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"" +
                rel_type + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    // Both parts are stored verbatim and unchecked; the sheet's shared-string cells index into
    // strings.
    zip.add(QStringLiteral("xl/sharedStrings.xml"), strings);
    zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    // Only finish's result is returned; the add calls above return nothing that is checked here.
    return zip.finish();
}

}  // namespace fzm::bench
