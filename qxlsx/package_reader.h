#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class QIODevice;
class QXmlStreamReader;

namespace QXlsx {
class Workbook;
class Worksheet;
}  // namespace QXlsx

namespace QXlsx::detail {

class zip_reader;

// One relationship of a part, its target resolved to a package path.
struct relationship {
    QString id;
    QString type;
    QString target;
    bool external = false;
};

// Resolves a relationship target against the folder of the part that holds it ("xl/" + "../x" -> "x").
QString resolve_part_path(const QString& base_folder, const QString& target);
// The relationships part of a part ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels").
QString relationships_path(const QString& part);
// Reads a relationships part; false when it is malformed.
bool parse_relationships(const QByteArray& xml, const QString& base_folder, QVector<relationship>* out);

// Text of the string item (<si> or <is>) the reader stands on: plain text and rich runs joined, phonetic
// runs left out. Leaves the reader on the item's end tag.
QString string_item_text(QXmlStreamReader& xml);

// Fills a workbook from a package: sheets, cells, strings, styles, active tab and hidden states.
class package_reader final {
public:
    package_reader(const zip_reader& zip, Workbook* workbook) : zip_(zip), workbook_(workbook) {}

    // False for a package that is not a readable workbook; the workbook may then hold partial content.
    bool read();

private:
    bool read_shared_strings(const QString& path);
    bool read_styles(const QString& path);
    bool read_worksheet(const QString& path, Worksheet* sheet);

    const zip_reader& zip_;
    Workbook* workbook_;
    QStringList shared_strings_;
    QVector<quint8> style_kinds_;  // number_kind per cell format index
};

}  // namespace QXlsx::detail
