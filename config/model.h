#pragma once

#include "config/column_kind.h"
#include "config/record.h"
#include "table/model.h"

#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

namespace fzm {
class data_model;
class analog_data;
}  // namespace fzm

namespace source {
class model;
}

namespace settings {
class dock;
namespace view {
class units;
class xq;
}  // namespace view
}  // namespace settings

namespace config {

// The run configuration table: one row per frequency point or impact series, with the generator level
// kept consistent with the wanted quantity, channel references watched, and the rows handed to scripts.
class model : public table::model {
    Q_OBJECT
    // Declared for scripts, which may emit it for their own handlers; the program neither emits nor hears it.
    Q_CLASSINFO("script_emitted_signals", "result_columns_changed")
    Q_PROPERTY(QJsonObject base_record READ base_record CONSTANT)
    Q_PROPERTY(bool run_all READ run_all)

public:
    using column_kind = config::column_kind;

    enum roles {
        // On the Run column: whether a run may be started now.
        start_enabled_role = Qt::UserRole + 1,
        // A row's channels as the channel object's address (quint64, 0 for none), read and written.
        ref_channel_role = Qt::UserRole + 2,
        dut_channel_role = Qt::UserRole + 3,
        cal_channel_role = Qt::UserRole + 4,
    };

    model(fzm::data_model* data_model, source::model* reproduction, settings::dock* settings,
          QObject* parent = nullptr);
    ~model() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A new row needs an id of its own (see new_record_id).
    QString insert_problem(int row) const override;
    void insert_fixed_fields(int row) override;
    void erase_fixed_fields(int row) override;
    void clear_records() override;
    QJsonArray records() const override;

    // Configuration files: the XML element of both kinds and the spreadsheet forms (config_files.cpp).
    QString save_xlsx(QXlsx::Document* doc) override;
    void save(QDomElement& element) override;
    void load_xlsx(QXlsx::Document* doc) override;
    void load(const QDomElement& element) override;
    void load_record(const QDomElement& record) override;
    void save_record(QDomElement record, int row) override;
    // The units the frequency kind writes beside its records.
    QStringList xml_extra_children() const override { return {QStringLiteral("units")}; }
    int load_xlsx_frequencies(int column, QXlsx::Document* doc) override;
    bool load_xlsx_column(int column, QXlsx::Document* doc) override;
    int counted_fixed_columns() const override;
    int sheet_own_columns() const override;
    QString sheet_fixed_name(const QString& header) const override;

    // Impact parameter key shown by a column kind; empty for kinds that show no parameter.
    static QString impact_key(column_kind kind) { return config::impact_key(kind); }

    int mode() const { return mode_; }
    void set_mode(int mode);
    bool advanced_view() const { return advanced_view_; }
    void set_advanced_view(bool value);
    bool start_disabled() const { return start_disabled_; }
    void set_start_disabled(bool value);
    double level_limit() const { return level_limit_; }

    const QList<column_kind>& columns() const { return columns_; }
    // Position of a kind among the fixed columns; -1 when the mode does not show it.
    int column_index(column_kind kind) const;

    // The rows, parallel to the table's rows.
    const QList<config::record>& record_list() const { return records_; }
    const config::record* record_at(int row) const;

    // What scripts receive for a row: the ordinary object, or the completed impact record.
    QJsonObject record_object(int row) const;
    // Adds row's object to out when the mode takes the row (n is its position from 1), else logs why not.
    void collect_record(int row, int n, QJsonArray& out) const;
    QJsonObject base_record() const;
    bool run_all() const;

    // A generator level brought to a whole DAC value from 1 to the level limit; -1 when impossible.
    double clamp_generator(double level) const;
    bool generator_valid(double level) const;
    // Derives and stores the generator level of a row from its quantity (-1 when it cannot).
    double generator_from_quantity(config::record& row) const;

    void watch_channel(QObject* channel);
    void unwatch_channel(QObject* channel);

    // Problems of one impact cell, one reason a line; empty when the cell is fine or shows no parameter.
    QString cell_problem(int row, column_kind kind) const;
    QString cell_problem(const config::record& row, column_kind kind) const;

    void refresh_level_columns();
    // Every cell repainted: unit labels or options the cells depend on changed.
    void refresh_cells();
    // Numbers held in the old unit of field follow an accepted unit edit.
    void rescale_values(const QString& field, double factor);

    QJsonArray validate_impact_record(QJsonObject values, bool require_running = true) const;

public slots:
    QJsonObject manual_record(int row) const;
    // The script's form: a record nested too deep is refused with a script error (no problems come back).
    QJsonArray validate_impact_record(const QJSValue& values, bool require_running = true) const;
    QString validate_impact_launch() const;
    void set_level_limit(double value);
    void restore_level_limit(double value);
    void update_levels();

signals:
    void launch_rejected(QString message);
    // Declared for scripts; the model never emits it.
    void result_columns_changed();
    void launch(bool value);
    void removing_record(double id);
    void clearing();

private slots:
    void remove_ad();
    void update_ad();
    void update_generator_headers();
    void update_quantity_header();
    void update_time_headers();

private:
    settings::view::units* units_record() const;
    settings::view::xq* options() const;
    bool impact_mode() const;
    bool demonstration() const;
    QJsonObject impact_calibration() const;
    void rebuild_columns();
    void quantity_from_generator(config::record& row) const;
    bool set_run(int row, bool value);
    bool set_channel(int row, int role, const QVariant& value);
    void refresh_row(int row);
    void refresh_column(column_kind kind);
    QList<QModelIndex> channel_cells(const fzm::analog_data* channel) const;
    bool refers_to(const QObject* channel) const;
    QVariant ordinary_cell(const config::record& row, column_kind kind) const;
    QVariant impact_cell(int row, column_kind kind, int role) const;
    bool cell_invalid(const config::record& row, column_kind kind) const;
    QList<double> record_ids() const;

    QList<config::record> records_;
    bool start_disabled_ = false;
    double level_limit_ = 1000.0;
    QPointer<source::model> reproduction_;
    int mode_ = 0;
    bool advanced_view_ = false;
    QPointer<fzm::data_model> data_model_;
    QList<column_kind> columns_;
    QPointer<settings::dock> settings_;
    // Fixed columns already read in the spreadsheet being loaded: a later column of the same name is a
    // free column that bears a fixed column's title.
    QSet<QString> xlsx_columns_read_;
};

}  // namespace config
