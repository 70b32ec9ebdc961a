#pragma once

#include <QAbstractTableModel>
#include <QDomElement>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "table/change_watch.h"

class QXmlStreamWriter;

namespace QXlsx {
class Document;
}

namespace table {

// Base of every editable table: the subclass's fixed columns on the left, operator-titled free columns
// on the right, with the XML and spreadsheet bodies of table files.
class model : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(QJsonArray records READ records CONSTANT)

public:
    explicit model(QObject* units, QObject* parent = nullptr);
    ~model() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The table's own operations; subclasses extend them and call the base for free columns and rows.
    // save_xlsx returns why the workbook would not hold the table (the first cell it refused), or empty.
    virtual QString save_xlsx(QXlsx::Document* doc);
    virtual void save(QDomElement& element);
    virtual void load_xlsx(QXlsx::Document* doc);
    virtual void load(const QDomElement& element);
    // False, with the reason logged, when one more row would take the table past max_cells or
    // insert_problem names a reason.
    virtual bool insert_record(int row);
    virtual void load_record(const QDomElement& record);
    virtual void save_record(QDomElement record, int row);
    virtual void erase_fixed_fields(int row) = 0;
    virtual void insert_fixed_fields(int row) = 0;
    virtual void record_to_json(int row, QJsonObject& object) const;
    virtual void clear_records();
    virtual QJsonArray records() const;
    // The name of the fixed column a sheet's header (other than the frequency's) stands for, or empty for
    // a free column; of several columns of one name only the first is the fixed one.
    virtual QString sheet_fixed_name(const QString& header) const;
    // Creates the subclass's rows from the frequency column (from row 2 down) and returns their number.
    virtual int load_xlsx_frequencies(int column, QXlsx::Document* doc) = 0;
    // Reads a column that belongs to the subclass and returns true, or returns false for a free column.
    virtual bool load_xlsx_column(int column, QXlsx::Document* doc) = 0;
    // Why a row cannot go in at row (0 .. rowCount()) although the table has room; empty when it can.
    virtual QString insert_problem(int row) const;

    // False, with the reason logged, when one more column would take the table past max_cells.
    bool insert_column(int column);
    void remove_column(int column);
    void remove_record(int row);
    void load_xlsx_free_column(int column, QXlsx::Document* doc);
    QString save_xlsx_free_columns(int first_column, QXlsx::Document* doc);
    // Writes one cell of a table's workbook. A workbook refuses only a text longer than a cell holds;
    // refused keeps the first such cell's reason, since a blank cell in its place would lose the text
    // without a word.
    static void write_cell(QXlsx::Document* doc, int row, int column, const QVariant& value, QString* refused,
                           bool inline_text = false);
    int fixed_column_count() const { return fixed_column_count_; }

    QStringList free_titles() const { return titles_; }
    QObject* units() const { return units_; }

    // The most cells (rows times columns, fixed and free) a table holds. A table file or workspace of it
    // still loads in seconds and a few hundred megabytes as a document tree; larger ones are refused at
    // load, so the program never holds a table it could not write and read back. The fixed columns are
    // counted as counted_fixed_columns gives them, whatever a view shows.
    static constexpr qint64 max_cells = 100000;
    // The most cells holding a value that all sheets of a workbook opened as a table hold together. Its
    // own workbook is the table's sheet and a small units sheet; one from elsewhere may keep other sheets
    // besides, each held to a table's size while read, but never so many that they are built whole.
    static constexpr qint64 max_workbook_cells = 10 * max_cells;
    // The longest title or cell text a table file or section may hold. An editor takes at most 32767
    // characters and so does a spreadsheet cell, so twice that is more than the program ever writes; a
    // far longer text (a hand-made file) takes a view seconds to draw at every paint, or crashes it.
    static constexpr qsizetype max_text = 65536;
    // Why a table file or section was refused for a text of that many characters.
    static QString text_problem(qsizetype length);
    // The children a table element of this model holds besides its columns and records; a file with any
    // other is refused as it is read.
    virtual QStringList xml_extra_children() const { return {}; }
    // The fixed columns a row counts toward max_cells. The file forms do not change with the view, so a
    // subclass whose views show more or fewer fixed columns counts one number for all of them.
    virtual int counted_fixed_columns() const { return fixed_column_count_; }
    // The most columns of a sheet that the subclass reads as its own (the frequency column included);
    // every further column is a free column.
    virtual int sheet_own_columns() const { return fixed_column_count_; }
    // Why a table of that many rows and free columns cannot be held; empty when it can. at_least: the
    // counts are those found so far in a file still being read.
    QString size_problem(qint64 rows, qint64 free_columns, bool at_least = false) const;
    // The same for the table as it stands (a save of it would not open again).
    QString save_problem() const;
    // Why an insert was refused: the table holds as many cells as a load takes back.
    static QString full_text();
    // The same for the body of a table file or section, counted without reading it; the reason a read
    // gave when it dropped the body as too large.
    QString size_problem(const QDomElement& element) const;
    // For a workbook while it is read: why a sheet with rows (below the first) and columns holding values
    // so far would make a table larger than max_cells; empty while it would not.
    QString sheet_size_problem(const QString& sheet, qint64 rows, int columns) const;
    // False, with load_error emitted, when the current sheet's header row ends at a formula saved without
    // its result, has no frequency column or its table would exceed max_cells; counted from the header
    // row and the frequency column before anything is read.
    bool check_xlsx_size(QXlsx::Document* doc);
    // False, with load_error emitted, when a cell the load would read holds a formula saved without its
    // result; rows are those the frequency column gives.
    bool check_formula_results(QXlsx::Document* doc, int frequency_column, qint64 rows);

    // A spreadsheet cell that holds nothing: no value, or text that is blank.
    static bool is_blank(const QVariant& value);
    // A finite number from a cell: a number, or text that reads wholly as one with a dot for decimals.
    static bool read_number(const QVariant& value, double* out);

public slots:
    void clear();

signals:
    void load_error(QString message);

protected:
    void set_fixed_column_count(int count) { fixed_column_count_ = count; }
    // Whether blank cells of a spreadsheet repeat the value above them. Sheets from elsewhere are filled
    // that way; a subclass turns it off while it reads a file of the program's own, where a blank cell
    // is a cell that held nothing.
    void set_fill_blanks(bool fill) { fill_blanks_ = fill; }
    bool fill_blanks() const { return fill_blanks_; }
    bool is_free_column(int column) const;

private:
    bool refuse_growth(qint64 rows, qint64 free_columns);
    // The rows of a table being written to a file, one record element at a time.
    void write_records(QXmlStreamWriter& writer);

    int fixed_column_count_ = 0;
    QStringList titles_;
    QPointer<QObject> units_;
    QList<QVariantList> rows_;
    bool fill_blanks_ = true;
    // Made with the model, before any view or script connects: hears the table's announcements first.
    change_watch watch_{this};
};

}  // namespace table
