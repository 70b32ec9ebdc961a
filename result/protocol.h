#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <map>
#include <unordered_map>
#include <vector>

namespace result {
class model;
}

// Spreadsheet protocols written by editing a template package part by part: the package is read into
// memory, only the parts that change are parsed and rewritten, and every other part passes through
// byte for byte.
namespace result::protocol {

// Part path (the ZIP entry name as stored) to part bytes; QString's ordering is the case-sensitive
// UTF-16 order, which is also the order in which the parts are written back.
using package_parts = QMap<QString, QByteArray>;

// Rows of cell values, the first list being row 1 and its first value column A.
using sheet_table = QList<QVariantList>;

// ECMA-376 Transitional names.
QString spreadsheet_namespace();
QString relationships_namespace();
QString worksheet_relationship_type();
QString worksheet_content_type();

inline constexpr int max_row = 1048576;
inline constexpr int max_column = 16384;
// A template is outside input: parts and packages beyond these sizes are refused before they are inflated.
inline constexpr qint64 max_part_bytes = qint64(256) * 1024 * 1024;
inline constexpr qint64 max_package_bytes = qint64(1024) * 1024 * 1024;
// A template's part is a form of some thousand cells, while its tree costs a kilobyte and more a node: a part
// of more elements, attributes and texts than this (a small package that unpacks to millions of empty cells)
// is refused while it is parsed, before its tree runs the program out of memory.
inline constexpr qint64 max_part_nodes = 500000;
// A protocol holds no more parts than the package reader takes, so that Open reads it again; a template
// holds fewer by the most parts a protocol adds to it.
inline constexpr qsizetype max_protocol_entries = 16384;
inline constexpr qsizetype max_added_parts = 2;

// A cell address counted from 1; column 0, row 0 stands for no valid address.
struct cell_address {
    int column = 0;
    int row = 0;
    bool valid() const { return column > 0 && row > 0; }
};

enum class read_status { ok, bad_entry, unreadable };

struct read_result {
    read_status status = read_status::ok;
    QString entry;   // the refused entry's path (bad entry)
    QString reason;  // why it was refused, translated; for an unreadable package, what is wrong with it
};

// Reads every entry of the package except directories, through the spreadsheet library's package reader.
// A symbolic link, two entries of one name, an entry over the size limits, or data that differs from its
// recorded size or checksum refuses the package as a bad entry; a file that holds no zip package, or one
// without a single file, is unreadable.
read_result read_package(const QString& path, package_parts& parts);

enum class write_status { ok, buffer, zip, save };

struct write_result {
    write_status status = write_status::ok;
    QString reason;  // the file's error text (save); why the package cannot be made (zip), when known
};

// Writes every part in the map's order into a new ZIP package, then commits it to the output whole or
// not at all. More parts than max_protocol_entries are refused, as Open would refuse the package.
write_result write_package(const package_parts& parts, const QString& output_path);

// Parses XML without namespace processing, keeping every text node (whitespace-only text included) and
// the XML declaration; a part with a document type declaration is refused, as packages must not carry one.
bool parse_xml(const QByteArray& bytes, QDomDocument& document, QString* error = nullptr);
// The tree as part bytes: nothing added, not even line breaks; attributes in a fixed order.
QByteArray serialize(const QDomDocument& document);
// The part parsed into document; false with error "Invalid or missing XML part in template: " + path,
// followed by why the part does not parse, in brackets.
bool read_part(const package_parts& parts, const QString& path, QDomDocument& document, QString& error);

cell_address parse_cell_address(const QString& text);
// "B7" for row 7, column 2; column 0 gives the row alone.
QString cell_reference(int row, int column);

// The part of a tag after its last ':'.
QString local_name(const QString& tag);
// The first child element with that local name, or a null element.
QDomElement child_element(const QDomElement& parent, const QString& local);
// The Override of the workbook part in a package's content types, which says what kind of workbook it is
// (plain, macro-enabled, template); a null element when there is none.
QDomElement workbook_type_override(const QDomDocument& content_types);
// A new, unattached element named with the prefix of the element it will be placed under.
QDomElement create_element(const QDomElement& parent, const QString& local);
// The worksheet part of a workbook `sheet` entry, or empty when its relationship leads to none.
QString sheet_part_path(const QDomElement& sheet, const QDomElement& relationships);

void update_dimension(QDomDocument& worksheet);
// Writes one value (text, boolean or finite number; invalid or null empties the cell).
bool write_cell(QDomDocument& worksheet, int row, int column, const QVariant& value, QString& error);
// write_cell, then the style index when it is not empty.
bool set_cell(QDomDocument& worksheet, const QDomElement& sheet_data, QString& error, int row, int column,
              const QVariant& value, const QString& style);
// Writes cells into one worksheet as write_cell and set_cell write them into its tree, at a cost per cell
// that does not grow with the sheet: merged ranges are filed by rows once, rows are found through an
// index, and rows the template does not have are kept outside the tree in a compact form until the
// sheet is printed or committed (a tree node per cell made a long protocol slow and hundreds of
// megabytes large). Rows and merged ranges must not be added or removed behind its back while in use.
class sheet_writer final {
public:
    explicit sheet_writer(QDomDocument& worksheet);

    // write_cell.
    bool write(int row, int column, const QVariant& value, QString& error);
    // set_cell.
    bool set(int row, int column, const QVariant& value, const QString& style, QString& error);
    // Puts the rows kept outside the tree into it, as write_cell would have made them.
    void commit();
    // update_dimension and the serialised sheet with every row in its place, leaving the tree as it is.
    QByteArray finish();

private:
    struct merged_range {
        cell_address first;
        cell_address last;
    };
    // A cell of a row kept outside the tree: its column, style index, and value as the cell holds it.
    struct new_cell {
        int column = 0;
        QString style;
        char16_t type = 0;  // 0: no value; u's': inline text; u'b': boolean; u'n': number
        QString text;       // the text to print, character codes applied, or the value element's text
    };
    using new_row = std::vector<new_cell>;  // in column order

    bool put(int row, int column, const QVariant& value, const QString* style, QString& error);
    bool put_new(new_row& cells, int column, const QString& reference, const QVariant& value,
                 const QString* style, QString& error);
    bool inside_merge(int row, int column) const;
    QDomElement unordered_row(int row);
    void index_rows();
    QDomElement make_row(int row, const new_row& cells);

    QDomDocument& worksheet_;
    QDomElement sheet_data_;
    QString prefix_;  // of the elements made under sheetData
    std::vector<merged_range> merges_;
    // Merged ranges by block of rows; a range over very many rows is kept aside and tried for every cell.
    std::unordered_map<int, std::vector<int>> merge_blocks_;
    std::vector<int> tall_merges_;
    // Row number to row element, while the template's rows stand in strictly ascending order (as every
    // spreadsheet program writes them); otherwise rows are sought by walking the tree, and made in it.
    std::map<int, QDomElement> rows_;
    bool rows_indexed_ = false;
    bool rows_ascending_ = true;
    // Rows the tree does not have, made by writes while its rows ascend.
    std::map<int, new_row> new_rows_;
};

// Adds a hidden worksheet at part_path with sheetId number and relationship id "fzmImpact" + number.
bool add_hidden_sheet(package_parts& parts, QDomDocument& workbook, QDomElement sheets,
                      QDomDocument& relationships, QDomDocument& content_types, QString& error,
                      const QString& name, const sheet_table& table, const QString& part_path, int number);
// The same with the sheet id and relationship id chosen by the caller; refuses an id already in use.
bool add_hidden_worksheet(package_parts& parts, QDomElement sheets, QDomDocument& relationships,
                          QDomDocument& content_types, QString& error, const QString& name,
                          const sheet_table& table, const QString& part_path, int sheet_id,
                          const QString& relationship_id);

// Template and output name one file: absolute paths equal ignoring case, or, when the output exists,
// canonical paths equal ignoring case.
bool same_file(const QString& template_path, const QString& output_path);
// Every character that a file name cannot hold (< > : / \ | ? * " and control characters) becomes '_'.
QString clean_file_name(const QString& name);

// The individual protocol of the active impact series from a single-sheet .xlsx template.
bool export_impact_protocol(const QString& template_path, const QString& output_path,
                            const result::model& model, const QStringList& information, QString& error);

struct chart_rewrite {
    QString error;  // not empty: the export fails with it
    int rewritten = 0;
};

// Points the first scatter series of every chart at the impact table and moves the chart frames below it.
chart_rewrite rewrite_impact_charts(package_parts& parts, const QString& quoted_sheet_name, int last_data_row,
                                    const QString& s_title, const QJsonArray& impact_rows);

// The protocol of the ordinary or comparison results in a macro-enabled template: information from cell1,
// results from cell2, the comparison form sheet, and the hidden result metadata sheet.
bool export_protocol(const QString& template_path, const QString& output_path, const result::model& model,
                     const QStringList& information, const QString& cell1, bool cell1_horizontal,
                     const QString& cell2, QString& error, bool comparison);

}  // namespace result::protocol
