#pragma once

#include "sdk/gui/dock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDomElement;
class QJSEngine;
class QLabel;
class QLineEdit;
class QPushButton;

namespace fzm {
class analog_data;
class data_model;
class device;
namespace scr {
class plots;
class watchdog;
}  // namespace scr
}  // namespace fzm

namespace result {
class model;
}

namespace settings::view {
class xq;
}

namespace comparison_calibration {

class channel_selector;

// The comparison calibration dock: current REF/DUT values, the profile form in a second dock, and the
// service that comparison scripts drive as `fzm.xq.comparison` (runs, generator, captures, records).
class dock : public fzm::gui::dock {
    Q_OBJECT
    Q_PROPERTY(QJsonObject run_profile READ run_profile)
    Q_PROPERTY(qulonglong run_token READ run_token)
    Q_PROPERTY(bool running READ running)
    Q_PROPERTY(bool capture_ready READ capture_ready)
    Q_PROPERTY(QString capture_error READ capture_error)

public:
    // One synchronous REF/DUT window: four meters started together (group.h).
    struct group;

    // The panel's values computed from one monitor window, with what kept a value from being shown.
    struct current_values_record {
        QJsonObject values;
        QStringList problems;
    };

    dock(fzm::data_model* model, settings::view::xq* options, result::model* results, fzm::scr::plots* plots,
         QWidget* parent);
    ~dock() override;

    // The profile form's dock; the main window places, pins and toggles it.
    fzm::gui::dock* config_dock() const { return config_dock_.data(); }

    QJsonObject run_profile() const { return run_profile_; }
    qulonglong run_token() const { return run_token_; }
    bool running() const { return running_; }
    bool capture_ready() const;
    QString capture_error() const { return error_; }

    // Accepts and starts a series for the method text, or returns why not.
    QString prepare_run(const QString& method_source, const QString& method_path);
    // The guard that holds the method's code in the private engine to the script limits; none: unguarded.
    void set_script_guard(fzm::scr::watchdog* guard);
    // True when the last accepted method defines a callable comparison_calibration_run.
    bool has_run_function() const;
    // Ends the running series because of a hardware or monitor failure and asks for the engine to stop.
    void abort_run(const QString& message);
    // The live monitor on or off; off also drops the DAC watch and shows the waiting state.
    void set_monitoring(bool on);
    bool monitoring() const { return monitor_active_; }
    void show_waiting_status();

    // The profile that the form shows, laid over the stored profile.
    QJsonObject profile_from_form() const;
    // The working profile of the operation chosen in the options.
    QJsonObject complete_profile(const QJsonObject& profile) const;
    // The first failed check as a sentence, empty when the profile passes; run false checks channels only.
    QString validate_profile(const QJsonObject& profile, bool run) const;
    void show_stand_calibration(const QJsonObject& profile);
    void update_operation_labels();

    // Workspace section: the check pass, the apply pass and the save.
    static bool load(const QDomElement& element);
    bool apply_profile(const QDomElement& element);
    void save(QDomElement& element) const;

    QJsonObject stored_profile() const { return stored_profile_; }
    QString status_text() const;
    QString final_status() const { return final_status_; }
    QString series_id() const { return series_id_; }
    QString series_file() const { return series_file_; }
    QString method_source() const { return method_source_; }
    QString method_path() const { return method_path_; }
    QString method_sha256() const { return method_sha256_; }
    int dac_amplitude() const { return dac_amplitude_; }

    // Generator link of the idle form and the series.
    void refresh_generator();
    bool push_field_to_dac(const QString& form_field);
    void pull_field_from_dac(const QString& parameter);
    // The largest amplitude in mV that may be sent to device.
    static double dac_amplitude_limit(const fzm::device* device, double level_limit);

    static current_values_record current_values(const QJsonObject& capture, const QJsonObject& profile);
    void clear_current_values(const QString& reason);

    // The current window with its samples, as JSON; an empty object when none is ready.
    QJsonObject capture() const;
    QString save_rejected_capture(const QJsonObject& capture, const QString& reason);
    bool store_repeat(const QJsonObject& capture, const QJsonObject& result, int repeat);
    bool store_summary(const QJsonObject& summary);

    // Switches the DAC of the series that ended off once more, when the script run has ended: a run's
    // code could have switched it on after the series had ended, and none is left to do so now.
    void switch_off_ended_series_dac();

signals:
    void stop_requested();
    // A series ends, its generator not yet off: whoever runs the script engine closes the run now, so
    // that no handler of the method answers the switch-off (or anything else the end does) by driving it
    // again; the code that ended the series may still run to its end.
    void series_ending();

public slots:
    bool show_result_plots(const QString& measurementFile);
    bool start_generator();
    bool set_generator_amplitude(int millivolts);
    bool begin_capture(double seconds);
    // The current window for the running script: its samples go to the script as arrays of numbers, the
    // program's work however long the window.
    QJSValue take_capture() const;
    // The script's forms of the three below: a value nested too deep is refused with a script error, and
    // nothing is stored.
    QString save_rejected_capture(const QJSValue& capture, const QString& reason);
    bool store_repeat(const QJSValue& capture, const QJSValue& result, int repeat);
    bool store_summary(const QJSValue& summary);
    void show_status(const QString& text);
    void finish_run(const QString& reason);
    void finish_run();
    double monotonic_time() const;

public:
    // The dock's clock in milliseconds from now on (an empty one restores its own): the time base of
    // monotonic_time and of the live monitor's wait. Tests move it by hand.
    void set_clock(std::function<qint64()> now);
    // A look of the monitor that comes this much later than the one before follows a hold of the program
    // (its own work on a long window, a method's long step): the device's samples could not be taken in
    // meanwhile, so the wait counts only one interval of it.
    static constexpr qint64 monitor_hold_ms = 1000;
    static constexpr int monitor_interval_ms = 100;

private:
    class series_writes;

    void build_form();
    // Evaluates the method in its private engine and lets its profile function replace profile; the
    // refusal text, empty when the method passes, and whether it defines comparison_calibration_run.
    QString run_method_checks(QJSEngine& engine, const QString& method_source, fzm::analog_data* rate_channel,
                              QJsonObject& profile, bool& run_function);
    void arm_run_guards();
    void drop_guards();
    void monitor_tick();
    void on_dac_parameter_changed(const QString& name);
    void on_reset_clicked();
    void on_operation_changed();
    // False with the write's cause in *reason (when given) when the record could not be written.
    bool write_series_record(const QString& state, const QJsonObject& summary, QString* reason = nullptr);
    // The complete series record is on disk: the series takes no further repeat or summary.
    bool series_closed() const;
    void append_result_row(const QJsonArray& values);
    QJsonArray interrupted_row() const;
    void show_value(const QString& key, const QString& text, const QString& tool_tip);
    fzm::device* options_dac() const;
    double options_level_limit() const;
    bool calibration_selected() const;

    // The main window may delete the model and the result table before this dock.
    QPointer<fzm::data_model> data_model_;
    QPointer<settings::view::xq> options_;
    QPointer<result::model> results_;
    QPointer<fzm::scr::plots> plots_;
    QPointer<fzm::scr::watchdog> script_guard_;

    QPointer<fzm::gui::dock> config_dock_;
    QPointer<QWidget> form_;
    channel_selector* ref_selector_ = nullptr;
    channel_selector* dut_selector_ = nullptr;
    QHash<QString, QLineEdit*> field_edits_;
    QHash<QString, QComboBox*> field_combos_;
    QCheckBox* use_generator_box_ = nullptr;
    QHash<QString, QLabel*> value_labels_;
    QHash<QString, QLabel*> value_captions_;
    QLabel* status_label_ = nullptr;
    QLabel* stand_label_ = nullptr;
    QLabel* reference_caption_ = nullptr;
    QPushButton* reset_button_ = nullptr;
    QTimer monitor_timer_;
    QJsonObject stored_profile_;
    bool dac_sync_pending_ = false;

    QJsonObject run_profile_;
    // The embedded method's engine is made at the first question, hence mutable.
    mutable std::unique_ptr<QJSEngine> method_engine_;
    // Whether method_engine_ defines a callable comparison_calibration_run, read once under the guard.
    mutable bool run_function_ = false;
    QString method_source_;
    QString method_path_;
    QString method_sha256_;
    QString series_id_;
    QString series_file_;
    QJsonArray attempts_;
    QJsonArray diagnostics_;
    QString error_;
    QString final_status_;
    quint64 run_token_ = 0;
    bool running_ = false;
    bool complete_ = false;
    // State and summary of the series record on disk. A complete record stays complete with its
    // summary: later rewrites (a rejected capture's entry) keep both, and nothing makes it interrupted.
    QString record_state_;
    QJsonObject record_summary_;
    bool monitor_active_ = false;
    QPointer<fzm::device> series_dac_;
    // The DAC that the last series switched off as it ended, until the script run has ended too.
    QPointer<fzm::device> ended_series_dac_;
    int dac_amplitude_ = 0;
    QList<QMetaObject::Connection> guard_connections_;
    QElapsedTimer clock_;
    // Milliseconds on clock_, or on the clock a test set.
    std::function<qint64()> now_;
    std::unique_ptr<group> capture_group_;
    std::unique_ptr<group> monitor_group_;
    // How long monitor_group_ has waited for its window while the program ran freely, and when the
    // monitor last looked (-1: not since it was switched on).
    qint64 monitor_waited_ms_ = 0;
    qint64 monitor_looked_ms_ = -1;

    QPointer<fzm::device> watched_dac_;
    QMetaObject::Connection watch_connection_;
    bool dac_write_in_progress_ = false;
};

}  // namespace comparison_calibration
