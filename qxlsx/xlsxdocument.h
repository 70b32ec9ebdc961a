#pragma once

#include "qxlsx/xlsxabstractsheet.h"
#include "qxlsx/xlsxcell.h"
#include "qxlsx/xlsxcellrange.h"
#include "qxlsx/xlsxformat.h"
#include "qxlsx/xlsxglobal.h"
#include "qxlsx/xlsxworkbook.h"
#include "qxlsx/xlsxworksheet.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace QXlsx {

class DocumentPrivate;

// Options of the streaming sheet reader, filled by the caller.
struct sax_options {
    bool resolve_shared_strings = false;
    bool formula_as_value = false;
    bool stop_after_sheet_data = false;
};

// One cell handed to the streaming reader's cell function; lives only during the call.
struct sax_cell {
    QString text;
    int row = 0;
    int column = 0;
    QVariant value;
};

// What a document opened from a file may take in, checked while its worksheets are read, so a workbook
// beyond it is refused before it is held whole.
struct load_limits {
    // Asked each time a worksheet's cells reach another row below the first that holds a value: rows is
    // the number of such rows so far, columns the largest column holding a value so far. A non-empty
    // answer refuses the package with that reason.
    std::function<QString(const QString& sheet, qint64 rows, int columns)> sheet_size;
    // Asked at the same moments with the number of the worksheet's cells holding a value or a formula so
    // far; for callers whose limit is the cells a sheet holds, whatever its shape.
    std::function<QString(const QString& sheet, qint64 cells)> sheet_cells;
    // The most cells holding a value or a formula that all the worksheets hold together; 0 for no bound.
    // Sheets each within the limits above may still be many, and a small file of them would be built
    // whole; a package past it is refused at its first cell too many.
    qint64 package_cells = 0;
    // Offered each cell of the worksheets once it is read whole (value, formula, number format) and
    // counted by the limits above: true takes it, and its sheet never holds it. A caller that keeps what it
    // needs of a large sheet in a form of its own so never pays for the sheet's cells as well.
    std::function<bool(const QString& sheet, const Cell& cell)> take_cell;
};

// A workbook document: opened from an .xlsx/.xlsm file or made new, edited in memory, saved atomically.
class QXLSX_EXPORT Document : public QObject {
    Q_OBJECT

public:
    // A new workbook; its first worksheet "Sheet1" appears when a sheet is first needed.
    explicit Document(QObject* parent = nullptr);
    // Opens the package at the path; isLoadPackage() tells whether it loaded (else the document is new).
    // Only the sheet list is read here: the cells are read on the document's first use (any call below
    // but read_sheet_sax), so a caller that only streams a sheet never pays for them.
    explicit Document(const QString& xlsxName, QObject* parent = nullptr);
    ~Document() override;

    // Whether the whole package, every worksheet included, was read; a fault anywhere leaves a new document.
    // A text longer than a cell holds is such a fault, found while it is read.
    bool isLoadPackage() const;
    bool load() const { return isLoadPackage(); }
    // Limits for the package's cells; set before the document's first use.
    void set_load_limits(const load_limits& limits);
    // Why the package did not load (the file's error, a damaged part, a text too long for a cell, the
    // limits' reason); empty when it loaded or when the document was made new.
    QString load_error() const;

    // Writes the workbook to the path through a temporary file; a failure leaves an existing file as it was.
    bool saveAs(const QString& xlsxName) const;
    // Writes the workbook (as .xlsx) to an open device.
    bool saveAs(QIODevice* device) const;
    bool save() const;

    // Adds a worksheet at the end and makes it current; false for a name present already (ignoring case),
    // an invalid name or another sheet type. An empty name gives the next free "SheetN".
    bool addSheet(const QString& name = QString(),
                  AbstractSheet::SheetType type = AbstractSheet::ST_WorkSheet);
    bool selectSheet(const QString& name);
    bool selectSheet(int index);
    QStringList sheetNames() const;
    AbstractSheet* sheet(const QString& name) const;
    AbstractSheet* currentSheet() const;
    // The current sheet when it is a worksheet, else null.
    Worksheet* currentWorksheet() const;

    QVariant read(int row, int column) const;
    bool write(int row, int column, const QVariant& value, const Format& format = Format());

    Workbook* workbook() const;

    // Streams the cells of one worksheet from the package file to the cell function, without building
    // the sheet in memory: the part is inflated piece by piece as it is parsed. The function returns false
    // to stop; the result is false when the sheet or package cannot be read, the part is damaged (its
    // CRC-32 or sizes lie) or the sheet's XML is malformed (cells before the fault have been delivered).
    bool read_sheet_sax(const QString& sheet_name, const sax_options& options,
                        const std::function<bool(const sax_cell&)>& on_cell);
    bool read_sheet_sax(int sheet_index, const sax_options& options,
                        const std::function<bool(const sax_cell&)>& on_cell);

private:
    Q_DISABLE_COPY_MOVE(Document)
    std::unique_ptr<DocumentPrivate> d_;
};

}  // namespace QXlsx
