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
struct load_limits;
}  // namespace QXlsx

namespace QXlsx::detail {

class entry_stream;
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

// How reading a text ended.
enum class text_read {
    complete,
    broken,    // the part ended or broke first
    too_long,  // the text takes more than max_cell_text_bytes, or decodes to more than max_cell_text
    too_many,  // more shared strings, or characters in them, than a package may hold
};

// The most shared strings a package may hold, and the most characters in all of them: far above any
// workbook a person keeps, far below what a small damaged or hostile package unpacks to.
inline constexpr qsizetype max_shared_strings = qsizetype(1) << 22;
inline constexpr qsizetype max_shared_characters = qsizetype(1) << 28;

// Appends the text of the element the reader stands on, its descendants' text included, and leaves the
// reader on its end tag. A text past max_cell_text_bytes stops the read there: no more of it is taken.
text_read append_element_text(xml_reader& xml, std::string* utf8);
// Appends the text of the string item (<si> or <is>) the reader stands on: plain text and rich runs
// joined, phonetic runs left out, escapes not yet decoded. Leaves the reader on the item's end tag; stops
// as append_element_text does.
text_read append_string_item(xml_reader& xml, std::string* utf8);
// A cell's text with its escapes decoded; too_long (and *out left alone) when it would hold more than a
// cell holds.
text_read cell_text(std::string_view utf8, QString* out);
// The shared strings of a part in order; broken, too_long or too_many stop it (*out then holds the strings
// before). When broken, *error names the part and the fault.
text_read read_shared_strings(const zip_reader& zip, const QString& path, QStringList* out,
                              QString* error = nullptr);
// Why the XML of a part stopped being read: the fault of the part's data when its stream failed, else
// the fault in the XML and where it lies, after the part's path.
QString xml_fault(const QString& path, const xml_reader& xml, const entry_stream* stream);
// Why read_shared_strings gave too_long, for the string at that index (from 0).
QString shared_string_too_long(qsizetype index);
// Why read_shared_strings gave too_many.
QString shared_strings_too_many();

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
    // device holds no readable workbook, or the limits refuse it, with the reason in *error.
    static std::unique_ptr<Workbook> load(QIODevice* device, bool structure_only,
                                          const load_limits* limits = nullptr, QString* error = nullptr);

private:
    bool fail(const QString& reason);
    bool read_styles(const QString& path);
    bool read_worksheet(const QString& path, Worksheet* sheet);

    const zip_reader& zip_;
    Workbook* workbook_;
    const load_limits* limits_ = nullptr;
    QString error_;
    QString shared_strings_path_;
    QString styles_path_;
    QStringList shared_strings_;
    QVector<quint8> style_kinds_;  // number_kind per cell format index
    qint64 package_cells_ = 0;     // cells holding a value or a formula, in every worksheet read so far
};

}  // namespace QXlsx::detail
