#pragma once

#include <QIcon>
#include <QJSValue>
#include <QJsonObject>
#include <QMainWindow>
#include <QStringList>

#include "app/script_chooser.h"
#include "sdk/core/sealed_signals.h"
#include "sdk/core/xml_file.h"

class QAction;
class QComboBox;
class QDomElement;
class QFileSystemModel;
class QProgressBar;

class engine;
class log_view;
class osc;
class plots;
class scripts_options_widget;

namespace fzm {
class data_model;
class device;
}  // namespace fzm
namespace fzm::gui {
class dock;
}
namespace fzm::gui::options {
class dialog;
}
namespace settings {
class dock;
}
namespace settings::view {
class units;
class xq;
}  // namespace settings::view
namespace reference {
class dock;
}
namespace calibration {
class dock;
}
namespace source {
class dock;
class model;
}  // namespace source
namespace config {
class dock;
}
namespace result {
class dock;
}
namespace impact {
class dock;
}
namespace comparison_calibration {
class dock;
}

// The program's main window: owns every part of the running program, switches the mode categories,
// runs and stops scripts, and keeps the workspace.
class main_win final : public fzm::sealed_signals<QMainWindow> {
    Q_OBJECT
    Q_PROPERTY(QObject* options READ options_object CONSTANT)
    Q_PROPERTY(QObject* units READ units_object CONSTANT)
    Q_PROPERTY(QObject* osc READ osc_object CONSTANT)
    Q_PROPERTY(QObject* config READ config_object CONSTANT)
    Q_PROPERTY(QObject* reference READ reference_object CONSTANT)
    Q_PROPERTY(QObject* calibration READ calibration_object CONSTANT)
    Q_PROPERTY(QObject* reprod READ reprod_object CONSTANT)
    Q_PROPERTY(QObject* result READ result_object CONSTANT)
    Q_PROPERTY(QObject* p307 READ p307_object CONSTANT)
    Q_PROPERTY(QObject* comparison READ comparison_object CONSTANT)

public:
    explicit main_win(QWidget* parent = nullptr);
    ~main_win() override;

    // Switches the mode category and the visible docks.
    void apply_mode(int mode);

    // Validates and applies a workspace file; false when it was refused, with nothing changed and the
    // reason in error when given.
    bool load_workspace(const QString& path, QString* error = nullptr);
    // Writes the current state; false when the file could not be written (the old file stays), with the
    // reason in error when given. A workspace that a load would refuse as too large is not written
    // unless readable_only is false.
    bool save_workspace(const QString& path, QString* error = nullptr, bool readable_only = true);
    // What a workspace file may hold, for its reading and its writing alike, so that every workspace
    // saved loads back.
    void set_workspace_limits(const fzm::xml_file::limits& limit) { workspace_limits_ = limit; }
    // The longest workspace a load reads, refused before a byte of it is parsed. Impact captures keep every
    // shot's samples, some 300 KB each, so thousands of shots fit; a load holds about three times the
    // file in memory, and a far longer file would exhaust it.
    static constexpr qint64 max_workspace_bytes = qint64(2) * 1024 * 1024 * 1024;
    // The most memory the tree of a workspace may take (as fzm::xml_file::tree_bytes estimates it): room
    // for three full result tables of the program's own rows and full configuration and frequency tables,
    // where the elements and attributes of a file far smaller than max_workspace_bytes could take tens
    // of gigabytes.
    static constexpr qint64 max_workspace_tree_bytes = qint64(4) * 1024 * 1024 * 1024;

    // The path of the script the chooser shows.
    QString current_script_path() const;

    bool running() const { return running_; }
    bool autoload_failed() const { return autoload_failed_; }
    // True once the window has been shut down (run finished, script stored, autosave written).
    bool is_shut_down() const { return shut_down_; }
    QString autosave_path() const { return autosave_path_; }
    // Closes the window without asking anything: a logout or a termination signal cannot wait for an
    // answer, so an autosave that cannot be written is only logged.
    void close_unattended();
    // Writes the session (the autosave and the chosen script, as the shutdown writes them) for a session
    // manager that may end the program next, or may not: a run, the live monitor and the window go on.
    // False when the autosave could not be written now (the log says why).
    bool save_session();

    // Parts that tests and the wiring reach.
    fzm::data_model* data_model() const { return model_; }
    engine* script_engine() const { return engine_; }
    settings::dock* settings_dock() const { return settings_; }
    config::dock* config_dock() const { return config_; }
    config::dock* impact_config_dock() const { return impact_config_; }
    result::dock* result_dock() const { return result_; }
    result::dock* impact_result_dock() const { return impact_result_; }
    result::dock* comparison_result_dock() const { return comparison_result_; }
    impact::dock* p307_dock() const { return p307_; }
    comparison_calibration::dock* comparison_dock() const { return comparison_; }
    reference::dock* reference_dock() const { return reference_; }
    calibration::dock* calibration_dock() const { return calibration_; }
    source::dock* reprod_dock() const { return reprod_; }
    QComboBox* script_chooser() const { return chooser_; }
    QAction* run_action() const { return run_action_; }
    QAction* stop_action() const { return stop_action_; }
    QAction* comparison_mode_action() const { return comparison_mode_action_; }
    scripts_options_widget* scripts_page() const { return scripts_page_; }
    QProgressBar* progress_bar() const { return progress_; }

    bool configure_plot_units(QJsonObject units);

public slots:
    // A data-model node as a script object, or null.
    QJSValue analog_input(QString path);
    // Relabels the script charts and rescales their values to the given units (the script's form: units
    // nested too deep are refused with a script error).
    bool configure_plot_units(const QJSValue& units);

protected:
    // Closing the window shuts the program down while the window is still on screen.
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void set_scripts_files();
    void evalute_script();
    void proc_engine();
    void open();
    void save_();
    void disable_start_button();
    void enable_start_button();
    void start_script(bool value);

private:
    QObject* options_object() const;
    QObject* units_object() const;
    QObject* osc_object() const;
    QObject* config_object() const;
    QObject* reference_object() const;
    QObject* calibration_object() const;
    QObject* reprod_object() const;
    QObject* result_object() const;
    QObject* p307_object() const;
    QObject* comparison_object() const;

    settings::view::xq* options_view() const;
    settings::view::units* units_record() const;
    source::model* reprod_model() const;
    int mode() const;
    // The current mode when it is an ordinary one, else the ordinary mode to return to.
    int ordinary_mode() const;
    // True while the settings dock restores a workspace section: actions must not touch half-loaded state.
    bool busy() const;
    // Loads the autosave at start-up; a refused one is kept under another name and reported.
    void autoload();
    // Keeps a copy of an autosave that loaded with sections refused, and says where.
    void keep_partly_loaded_autosave();
    // The shutdown, in its order; note: show that the workspace is being written. Returns why the
    // autosave could not be written, or empty.
    QString shut_down(bool note);
    // The shutdown's autosave, also written on the session's request; note as for shut_down. Returns why
    // it could not be written, or empty.
    QString write_autosave(bool note);
    // Asks whether to close although the autosave could not be written; false keeps the window.
    bool close_without_autosave(const QString& reason);
    // Keeps the window within the available area of its screen, in size and in place.
    void fit_to_screen();
    // The same once the events now waiting have been handled (docks settled, a frame added).
    void fit_to_screen_later();

    QAction* add_dock(fzm::gui::dock* dock, const QString& icon, const QString& tool_tip, bool on_tool_bar);
    // Sets the comparison mode action's icon and returns the comparison dock's toggle icon.
    QIcon build_composite_icons();
    void toggle_comparison(bool checked);
    void store_current_script(bool impact, bool comparison);
    // Makes the item with that path current; a path that no item carries is shown as missing and chosen,
    // so that Run refuses it rather than running another script. An empty path changes nothing.
    void select_script(const QString& path);
    // Why Run must not start the chosen script because it is gone, else empty.
    QString missing_script_text() const;
    void show_comparison_plots(const QString& measurement_file);
    void update_chooser_tool_tip();
    void generator_off();
    // reason: why a run is stopped other than by the operator (shown on the P307 panel), else empty.
    void stop_path(const QString& reason = QString());
    void controller_stop(fzm::device* device);
    void script_error(const QJSValue& error);
    void start_comparison_run();
    void refuse(const QString& title, const QString& text, bool ordinary_config, bool impact_config);
    // Greys (or frees) the result table's Open and Clear and the response tables' row commands.
    void lock_tables_for_run(bool locked);
    void lock_for_run();
    // The run guard's limits as the scripts page holds them, for the run about to start.
    void apply_run_limits();
    QJsonObject impact_signature(const QString& hash) const;

    fzm::data_model* model_ = nullptr;
    engine* engine_ = nullptr;
    fzm::gui::options::dialog* options_dialog_ = nullptr;
    scripts_options_widget* scripts_page_ = nullptr;

    settings::dock* settings_ = nullptr;
    log_view* log_ = nullptr;
    osc* osc_ = nullptr;
    plots* plots_ = nullptr;
    source::dock* reprod_ = nullptr;
    reference::dock* reference_ = nullptr;
    calibration::dock* calibration_ = nullptr;
    config::dock* config_ = nullptr;
    config::dock* impact_config_ = nullptr;
    result::dock* result_ = nullptr;
    result::dock* impact_result_ = nullptr;
    result::dock* comparison_result_ = nullptr;
    impact::dock* p307_ = nullptr;
    comparison_calibration::dock* comparison_ = nullptr;
    settings::view::units* impact_units_ = nullptr;
    settings::view::units* comparison_units_ = nullptr;

    app::script_chooser* chooser_ = nullptr;
    QFileSystemModel* scripts_folder_ = nullptr;

    QAction* config_toggle_ = nullptr;
    QAction* result_toggle_ = nullptr;
    QAction* impact_config_toggle_ = nullptr;
    QAction* impact_result_toggle_ = nullptr;
    QAction* p307_toggle_ = nullptr;
    QAction* comparison_config_toggle_ = nullptr;
    QAction* comparison_toggle_ = nullptr;
    QAction* comparison_result_toggle_ = nullptr;
    QAction* comparison_mode_action_ = nullptr;
    QAction* run_action_ = nullptr;
    QAction* stop_action_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QAction* progress_action_ = nullptr;

    bool running_ = false;
    int last_ordinary_mode_ = 0;
    bool impact_category_ = false;
    bool comparison_category_ = false;
    QString comparison_script_;
    QString autosave_path_;
    bool autoload_failed_ = false;
    // True while a workspace is being loaded, boxes about refused tables included.
    bool loading_workspace_ = false;
    bool shut_down_ = false;
    bool unattended_close_ = false;
    bool fit_pending_ = false;
    // The frame around the window when it was last fitted.
    QSize fitted_frame_;
    fzm::xml_file::limits workspace_limits_ = [] {
        fzm::xml_file::limits limit;
        limit.max_bytes = max_workspace_bytes;
        limit.max_tree_bytes = max_workspace_tree_bytes;
        return limit;
    }();
    // Sections of the last workspace load that their owners refused, in the file's words.
    QStringList refused_sections_;
    // Those of them that no owner reported in a box of its own (the layouts left out), with the reason.
    QStringList unreported_problems_;
};
