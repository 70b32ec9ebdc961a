#pragma once

#include "qxlsx/zip_package.h"

#include <QFile>
#include <QMap>
#include <QString>

// Hand-made workbook packages for tests: a minimal valid set of parts that a test then bends.
namespace fzm::test::xlsx {

using parts = QMap<QString, QByteArray>;

inline QByteArray sheet_xml(const QByteArray& sheet_data, const QByteArray& after = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>" +
           sheet_data + "</sheetData>" + after + "</worksheet>";
}

// One worksheet "Data" at xl/worksheets/sheet1.xml, shared strings when given.
inline parts minimal_parts(const QByteArray& sheet, const QByteArray& shared_strings = {}) {
    parts p;
    p["[Content_Types].xml"] =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    p["_rels/.rels"] =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    p["xl/workbook.xml"] =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    QByteArray rels =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!shared_strings.isEmpty()) {
        rels +=
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        p["xl/sharedStrings.xml"] = shared_strings;
    }
    p["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
    p["xl/worksheets/sheet1.xml"] = sheet;
    return p;
}

inline bool write_package(const QString& path, const parts& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    QXlsx::detail::zip_writer zip(&file);
    for (auto it = content.cbegin(); it != content.cend(); ++it) {
        zip.add(it.key(), it.value());
    }
    return zip.finish();
}

}  // namespace fzm::test::xlsx
