#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <string>

class QIODevice;

namespace QXlsx {
class Workbook;
class Worksheet;
}  // namespace QXlsx

namespace QXlsx::detail {

class xml_reader;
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

// Appends the text of the element the reader stands on, its descendants' text included, and leaves the
// reader on its end tag; false when the part ends or breaks first.
bool append_element_text(xml_reader& xml, std::string* utf8);
// Appends the text of the string item (<si> or <is>) the reader stands on: plain text and rich runs
// joined, phonetic runs left out, escapes not yet decoded. Leaves the reader on the item's end tag.
bool append_string_item(xml_reader& xml, std::string* utf8);
// The shared strings of a part in order; false when the part is damaged (*out then holds the strings read
// before the fault).
bool read_shared_strings(const zip_reader& zip, const QString& path, QStringList* out);

// Fills a workbook from a package: sheets, cells, strings, styles, active tab and hidden states.
class package_reader final {
public:
    package_reader(const zip_reader& zip, Workbook* workbook) : zip_(zip), workbook_(workbook) {}

    // Reads the sheet list, the parts behind it and the date system, no sheet's content; false for a
    // package that is no readable workbook.
    bool read_structure();
    // The structure, then the strings, styles and every worksheet; false for a package that is not a
    // readable workbook (the workbook may then hold partial content).
    bool read();
    // The shared strings part the workbook names; empty when it names none.
    QString shared_strings_path() const { return shared_strings_path_; }

    // A workbook read from the package in a device: its structure only, or all of it; null when the
    // device holds no readable workbook.
    static std::unique_ptr<Workbook> load(QIODevice* device, bool structure_only);

private:
    bool read_styles(const QString& path);
    bool read_worksheet(const QString& path, Worksheet* sheet);

    const zip_reader& zip_;
    Workbook* workbook_;
    QString shared_strings_path_;
    QString styles_path_;
    QStringList shared_strings_;
    QVector<quint8> style_kinds_;  // number_kind per cell format index
};

}  // namespace QXlsx::detail
