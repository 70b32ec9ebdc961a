#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "sdk/core/sealed_signals.h"
#include "table/change_watch.h"

class QDomElement;

namespace QXlsx {
class Document;
}

namespace settings::view {
class units;
}

namespace fzm::scr {
class watchdog;
}

namespace result {

class workbook_cells;

// One result row: a unique finite id and its positional values (JSON values held as variants).
struct record {
    double id = 0.0;
    QVariantList values;
};

// A row of a result element taken out of the tree while its file was read: the id attribute and the text.
struct taken_record {
    QString id;
    QByteArray values;
};

// Positions of the impact row that the model reads and writes.
namespace impact_value {
inline constexpr int shot = 0;
inline constexpr int sensitivity = 9;
inline constexpr int deviation = 12;
inline constexpr int mean = 13;
inline constexpr int sd = 14;
inline constexpr int series = 21;
inline constexpr int emulation = 23;
// A row takes part in the series statistics only with at least this many values.
inline constexpr int min_count = 16;
}  // namespace impact_value

// Name of the hidden sheet that lets a workbook be reopened as a result table, and its format id in A1.
QString metadata_sheet_name();
QString result_format_id();

// Whether a label names a K column ("K" or "K DUT" before its first comma, any case).
bool is_k_column(const QString& label);

// Runs a method's impact_statistics(values) in a fresh engine of its own, held to the limits of guard
// when there is one; the result object, or an empty object with error set to the reason.
QJsonObject run_impact_statistics(const QString& method_source, const QVariantList& values, QString& error,
                                  fzm::scr::watchdog* guard = nullptr);

// The result table: labelled columns, rows of positional values under double ids, the units the values
// are kept in, and in impact use the shot series with their statistics.
class model : public fzm::sealed_signals<QAbstractTableModel> {
    Q_OBJECT
    // A variant, so that a script's array arrives unconverted and is read within the nesting the program
    // keeps.
    Q_PROPERTY(QVariant columns READ columns_variant WRITE set_columns_variant)
    Q_PROPERTY(QJsonArray records READ records CONSTANT)
    Q_PROPERTY(int impact_series READ impact_series NOTIFY impact_changed)
    Q_PROPERTY(QJsonArray impact_records READ impact_records NOTIFY impact_changed)
    Q_PROPERTY(QJsonObject impact_signature READ impact_signature NOTIFY impact_changed)
    Q_PROPERTY(QJsonObject impact_summary READ impact_summary NOTIFY impact_changed)

public:
    explicit model(settings::view::units* units_source, QObject* parent = nullptr);
    ~model() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Columns: the stored labels.
    QJsonArray columns() const;
    const QStringList& column_labels() const { return columns_; }
    void set_columns(const QJsonArray& labels);
    QVariant columns_variant() const { return columns(); }
    void set_columns_variant(const QVariant& labels);
    bool configure_units(QString k_role, QJsonObject units);
    // The stored form of a label: the canonical name of its first section and its own comma part;
    // a K column keeps the canonical name alone.
    static QString normalize_column_label(const QString& label);
    // Units key of a unit column ("quantity_unit", "time_unit", "generator_unit", "*_output_unit");
    // empty for K, frequency and plain columns.
    static QString units_key(const QString& label);
    QString header_text(int section) const;

    // Rows.
    QJsonArray records() const;
    // The most rows set_values makes. Three result tables this full stay well within what a workspace
    // load reads back, with room left for the configuration and frequency tables.
    static constexpr int max_records = 200000;
    // The longest result file Open reads and Save writes: a full table of the program's own rows takes
    // well under half of it, and a longer file (a hand-made or foreign one) is refused before it is read.
    static constexpr qint64 max_file_bytes = qint64(256) * 1024 * 1024;
    // The longest text a row's value or a column label keeps, its note included: what one spreadsheet cell
    // holds, so that a saved table opens again. A longer text handed in is cut, ending in a note of how
    // much was left out, and the cut is logged.
    static constexpr qsizetype max_text_length = 32767;
    // Why a new row was refused: the table holds max_records rows.
    static QString full_text();
    // Why a table file or section was refused: it holds more than max_records rows.
    static QString too_many_rows_text();
    // Writes one row; a non-finite id changes nothing, and a new id is refused (false, logged) while the
    // table holds max_records rows, or while it announces a change of its rows (see table::change_watch).
    bool set_values(double record_id, const QJsonArray& values);
    const QList<record>& record_list() const { return records_; }
    static QJsonObject record_json(const record& r);

    // Units of the stored values and the K role ("ref", "cal" or "dut").
    QJsonObject units() const { return units_; }
    QString k_role() const { return k_role_; }
    settings::view::units* units_source() const;

    // Impact use.
    bool impact_mode() const { return impact_mode_; }
    void set_impact_mode(bool on);
    int impact_series() const { return impact_series_; }
    const QJsonArray& series() const { return series_; }
    QJsonArray impact_records() const;
    QJsonObject impact_signature() const;
    QJsonObject impact_summary() const { return impact_summary_; }
    QJsonObject impact_state() const;
    static int record_series(const record& r);
    // Opens a new series with the signature and makes it active.
    void start_impact_series(const QJsonObject& signature);
    // Makes an existing series active; an unknown number changes nothing.
    void select_impact_series(int series);
    // Recomputes the active series; does nothing outside impact use.
    void update_impact_statistics();
    // The guard that holds the method's statistics to the script limits; none: unguarded.
    void set_script_guard(fzm::scr::watchdog* guard);

    // The result element of files and workspace sections. read_xml refuses a bad element and then
    // leaves the model exactly as it was, with the reason in *error.
    void write_xml(QDomElement& element) const;
    bool read_xml(const QDomElement& element, QString* error = nullptr);
    // The same for an element whose rows were taken out of the tree as its file was read (they follow any
    // rows it still holds).
    bool read_xml(const QDomElement& element, const QList<taken_record>& taken, QString* error = nullptr);
    // The workbook form: the shown table on the current worksheet plus the hidden metadata sheet.
    // read_xlsx also takes a plain sheet (labels in row 1, values below). A refusal leaves its reason
    // in *error (for the write: the row, the column and why the value does not fit a cell).
    bool write_xlsx(QXlsx::Document& document, QString* error = nullptr) const;
    // Why the table cannot go into a workbook (a result workbook or a protocol) that read_xlsx takes back:
    // it holds more values than a workbook read takes; empty when it fits.
    QString workbook_size_problem() const;
    bool read_xlsx(QXlsx::Document& document, QString* error = nullptr);
    // The same from the cells taken while the document loaded (workbook_cells), which its sheets then
    // no longer hold.
    bool read_xlsx(const QXlsx::Document& document, const workbook_cells& cells, QString* error = nullptr);
    // Why a worksheet of a workbook being read is refused once that many of its cells hold a value: more
    // than any result table, its header row and a protocol template's own cells come to; empty before.
    static QString sheet_cells_problem(const QString& sheet, qint64 cells);
    // The most cells holding a value that all worksheets of such a workbook hold together: its data sheet
    // and its metadata sheet, each within a sheet's limit, and a protocol template's few others.
    static qint64 max_workbook_cells();
    // Rows of the hidden sheet, for a data table at the given sheet, row and column.
    QList<QVariantList> metadata_rows(const QString& data_sheet, int data_row, int data_column) const;

signals:
    void impact_changed();

private slots:
    void update_k_header();

public slots:
    bool configure_impact_statistics(QString method_source);
    // The script's form: units nested too deep are refused with a script error and change nothing.
    bool configure_units(QString k_role, const QJSValue& units);
    void set_calibration_mode(bool calibration);
    // The script's form: a value that is no array (nor typed array), or an id that is no finite number, is
    // refused with a script error and changes nothing, where it would otherwise empty the row or drop it
    // unseen.
    void set_values(double record_id, const QJSValue& values);
    void remove_record(double id);
    void clear();
    QJsonObject get_record(double id);

private slots:
    void on_values_rescaled(QString field, double factor);
    void on_unit_corrected(QString field);

private:
    struct read_table;
    // Checks what a reader took and, when it is sound, makes it the model's content.
    bool adopt(read_table& table, QString* error);
    // Row of the record with exactly this id, or -1; ids ascend, so the search halves.
    int find_record(double id) const;
    // Row of the first record whose id is not less than id: where a record of that id is or would go.
    int lower_row(double id) const;
    // Recomputes the statistics of a series and writes them back into its rows; the summary is
    // replaced only for the active series. Announces impact_changed when done.
    void recompute_series(int series);
    QJsonObject source_snapshot() const;
    void announce_headers();
    // A units record load or a table's unit setter moved the source's units without converting
    // anything: an empty table takes them at once, a filled one when it is emptied, because its
    // rows are still in the units it names.
    void follow_source_units(const QStringList& keys);
    void take_moved_units();
    double column_factor(int column, const QString& new_role, const QJsonObject& new_units) const;

    QStringList columns_;
    QList<record> records_;
    QPointer<settings::view::units> units_source_;
    QJsonObject units_;
    // The source's units as last seen, and the keys in which the source has moved away from them
    // while the table held rows.
    QJsonObject source_seen_;
    QSet<QString> moved_units_;
    QString k_role_ = QStringLiteral("dut");
    bool impact_mode_ = false;
    int impact_series_ = 0;
    QJsonArray series_;
    QJsonObject impact_summary_;
    QPointer<fzm::scr::watchdog> script_guard_;
    // Made with the model, before any view or script connects: hears the table's announcements first.
    table::change_watch watch_;
};

}  // namespace result
