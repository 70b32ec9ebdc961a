#pragma once

#include "sdk/gui/dock.h"

#include <QDomElement>
#include <QPointer>

class QAction;
class QItemSelectionModel;
class QMenu;
class QTableView;

namespace table {

class model;

namespace header {
class horz;
}

// Dock that shows one table with its editing commands and keeps its table files and workspace section.
class dock : public fzm::gui::dock {
    Q_OBJECT

public:
    explicit dock(table::model* model, QWidget* parent = nullptr);
    ~dock() override;

    // The workspace section: the table and the header layout. A layout that does not fit the table is
    // left out, and view_problem says why.
    virtual void save(QDomElement& element);
    virtual void load(const QDomElement& element);
    // Why the last load left the saved layout out; empty when it restored it or there was none.
    QString view_problem() const { return view_problem_; }

    // Reads a table file into the model as Open table does, with its messages; true when it was read.
    bool open_file(const QString& path);

    table::model* model() const;
    QTableView* view() const { return view_; }
    header::horz* header() const { return header_; }

    // "fzm-xq-" + the object name: the XML root element, the file suffix and the settings key's tail.
    QString file_suffix() const;

    // Opening a table file replaces every record; a caller whose records are in use switches it off.
    QAction* open_action() const { return open_action_; }
    QAction* clear_action() const { return clear_action_; }
    QAction* add_record_action() const { return add_record_action_; }
    QAction* remove_record_action() const { return remove_record_action_; }
    // While the rows are in use elsewhere (a run files its results under their ids and positions), the
    // commands that replace, drop or insert rows are greyed, each telling the reason in its tips.
    void set_records_locked(bool locked, const QString& reason = QString());

protected:
    // Records why a saved layout of the section was left out (a subclass adds its own).
    void add_view_problem(const QString& problem);

    // The title bar's buttons take no focus: a cell value or column title still being typed is applied
    // before a command changes the columns under its editor.
    void finish_open_edit();

private slots:
    void insert_row();
    void remove_current_row();
    void insert_column();
    void remove_current_column();
    void show_view_context_menu(QPoint pos);
    void open_table();
    void save_table();

private:
    QModelIndex first_selected() const;
    QString filters() const;
    QString settings_key() const;
    // The folder of the last table file, with the filter of its form preselected.
    QString dialog_start(QString* selected_filter) const;
    void show_load_error(const QString& message);

    QPointer<table::model> model_;
    QTableView* view_ = nullptr;
    QItemSelectionModel* selection_ = nullptr;
    header::horz* header_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* open_action_ = nullptr;
    QAction* clear_action_ = nullptr;
    QAction* add_record_action_ = nullptr;
    QAction* remove_record_action_ = nullptr;
    QString view_problem_;
};

}  // namespace table
