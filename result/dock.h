#pragma once

#include "sdk/gui/dock.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAction;
class QDomElement;
class QModelIndex;
class QStackedWidget;
class QTableView;

namespace config {
class dock;
}

namespace settings::view {
class units;
}

namespace result {

class model;
class comparison_result_view;

// The dock of one result table with the operator's result commands; one class serves the ordinary,
// impact and comparison result docks.
class dock : public fzm::gui::dock {
    Q_OBJECT

public:
    dock(config::dock* config, settings::view::units* units, QWidget* parent = nullptr);
    ~dock() override;

    model* result_model() const { return model_; }
    QTableView* table_view() const { return table_view_; }
    comparison_result_view* comparison_view() const { return comparison_view_; }
    QAction* export_action() const { return export_action_; }
    QAction* open_action() const { return open_action_; }
    QAction* save_action() const { return save_action_; }
    QAction* clear_action() const { return clear_action_; }
    QAction* remove_action() const { return remove_action_; }
    bool impact_mode() const { return impact_mode_; }
    bool comparison_mode() const { return comparison_mode_; }

    void set_impact_mode(bool impact);
    // Reads a result file (.fzm-xq-result, .xlsx, or .xlsm with the result metadata) into target as Open
    // does; false, with the reason in *reason when there is one, leaves target as it was.
    static bool read_file(model& target, const QString& path, QString* reason);
    // While a run files its results into the table, Open and Clear would drop them or put another file's
    // rows under the ids it writes: they are greyed, with the reason in their tips.
    void set_rows_locked(bool locked, const QString& reason = QString());
    // Turns the dock into the comparison result dock; a second call does nothing.
    void create_comparison_view();
    // Selects the series of an equal signature or opens a new one; false (after a warning) when the
    // table holds rows of another layout.
    bool begin_impact_series(const QJsonObject& signature);

    // Workspace section: the child `table`. False when the table was refused (after a warning), which
    // leaves the model as it was.
    bool load(const QDomElement& section);
    void save(QDomElement& section) const;

    // Fills target with the comparison export table (one row per completed series) and replaces
    // information by the 11 comparison fields, a field emptied where the series differ; false with
    // error when there is no completed series.
    bool build_comparison_export(model* target, QStringList& information, QString& error) const;

    // The configuration dock's row removal and clearing reach the model. Connected by signal name, so
    // this module needs only the configuration dock's declaration; disconnect_config undoes exactly
    // these two connections (a disconnect by member pointers would not match them).
    bool connect_config(QObject* config);
    void disconnect_config();

signals:
    void comparison_selected(QString measurementFile);

private slots:
    void export_table();
    void open_table();
    void save_table();
    void refresh_impact_view();

private:
    // The seven header fields of the configuration dock: model, serial number, measurement number,
    // channel, date, comment, operator.
    QStringList header_fields() const;
    void export_impact_protocol();
    void remove_selected();
    void select_clicked_series(const QModelIndex& index);
    void refresh_comparison_view(bool follow_new, bool force);
    void update_comparison_selection(bool force);

    model* model_ = nullptr;
    config::dock* header_source_ = nullptr;
    QPointer<QObject> config_object_;
    settings::view::units* units_source_ = nullptr;
    bool impact_mode_ = false;
    bool comparison_mode_ = false;
    QTableView* table_view_ = nullptr;
    QStackedWidget* view_stack_ = nullptr;
    comparison_result_view* comparison_view_ = nullptr;
    QString last_measurement_file_;
    QAction* export_action_ = nullptr;
    QAction* save_action_ = nullptr;
    QAction* open_action_ = nullptr;
    QAction* clear_action_ = nullptr;
    QAction* remove_action_ = nullptr;
};

}  // namespace result
