#pragma once

#include "impact/strike_counter.h"
#include "sdk/gui/dock.h"

#include <QElapsedTimer>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>

class QBoxLayout;
class QDomElement;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace fzm {
class data_model;
class device;
}  // namespace fzm

namespace fzm::scr {
class watchdog;
}

namespace settings::view {
class xq;
}

namespace impact {

class controller_settings_dialog;

// The operator panel of the P307 impact machine controller, and the script service `fzm.xq.p307`
// that the impact scenario drives shot by shot.
class dock : public fzm::gui::dock {
    Q_OBJECT
    Q_PROPERTY(QString device_id READ device_id CONSTANT)
    Q_PROPERTY(QString spacer_material READ spacer_material CONSTANT)
    Q_PROPERTY(QJsonArray captures READ captures CONSTANT)
    Q_PROPERTY(QString method_path READ method_path CONSTANT)
    Q_PROPERTY(QString method_hash READ method_hash CONSTANT)
    Q_PROPERTY(bool demonstration READ demonstration)
    Q_PROPERTY(qulonglong run_token READ run_token)

public:
    // Valve operations in the order of the buttons of a valve row.
    enum valve_operation { open_valve = 0, close_valve = 1, pulse_valve = 2 };

    static constexpr const char* default_device_id = "26001";
    // Status colours.
    static constexpr const char* green = "#238636";
    static constexpr const char* amber = "#ad6800";
    static constexpr const char* red = "#cf222e";
    static constexpr const char* grey = "#777777";

    dock(fzm::data_model* model, settings::view::xq* options, QWidget* parent);
    ~dock() override;

    QString device_id() const { return device_id_; }
    bool device_bound() const { return device_bound_; }
    QString spacer_material() const;
    QJsonArray captures() const { return captures_; }
    QString method_path() const { return method_path_; }
    QString method_hash() const { return method_hash_; }
    // Set by the main window before an impact run; no signal.
    void set_method_path(const QString& path) { method_path_ = path; }
    void set_method_hash(const QString& hash) { method_hash_ = hash; }
    bool demonstration() const;
    qulonglong run_token() const { return run_token_; }
    bool running() const { return running_; }
    QString capture_directory() const { return capture_directory_; }
    qint64 next_capture_number() const { return next_number_; }
    quint64 strike_count() const { return strikes_.count(); }
    // The status line's text.
    QString status_text() const;

    // Changes the running state (the run token moves with every change), locks the inputs while running
    // and shows the run-stop button only then.
    void set_running(bool running);
    // The run was stopped from outside the scenario: the status line says so instead of the last stage
    // the scenario reported, with the reason when it was not the operator (or the program closing).
    void report_stopped(const QString& reason = QString());

    // The workspace element `p307`. A null element resets the panel to its defaults; false (nothing
    // changed) when the captures text is not a JSON array.
    bool load(const QDomElement& element);
    // The same with the captures already read from the element's `captures` (the workspace reads them as
    // the file streams, once); the element's own `captures` is then not looked at.
    void load(const QDomElement& element, const QJsonArray& captures);
    // Inside a scope of deferred parts the captures are written straight to the file, one by one.
    void save(QDomElement element) const;

    // The bound controller: the first top-level P307 whose id is device_id; null when there is none.
    fzm::device* controller() const;
    // The one way a command reaches the controller; true when it took it.
    bool send_command(const QString& name, const QVariant& value);
    static QString format_event_time(const QJsonObject& entry, const QString& key);

    // Brings the whole panel up to date from the controller's status (every 100 ms and after changes).
    void refresh();
    void show_last_command(const QJsonObject& automation_status);
    void show_diagnostics(const QJsonObject& automation_status);
    void show_controller_settings(const QJsonObject& automation_status);
    // The open controller settings dialog, or null.
    controller_settings_dialog* settings_dialog() const;
    void update_strike_counter(const QJsonObject& automation_status);
    void reset_strike_counter();
    void valve_button_clicked(int valve, valve_operation operation);
    // Writes text and colour only when they differ from what the label shows.
    static void set_label_state(QLabel* label, const QString& text, const QString& color);

    // Checks, completes and writes one capture record; {number, file, timestamp} or an empty object.
    QJsonObject store_capture(QJsonObject capture);
    // The run guard: the time the program takes to write a record the script hands it is not counted
    // as the script holding the program. None: nothing is exempted.
    void set_script_guard(fzm::scr::watchdog* guard);

public slots:
    // The script's form of store_capture: a record nested too deep is refused with a script error.
    QJsonObject store_capture(const QJSValue& capture);
    void show_status(const QString& text);
    // Milliseconds still to wait until seconds have passed since a monotonic_time() reading.
    int pause_remaining(double completed_monotonic_ms, double seconds) const;
    double monotonic_time() const;
    // 1 when a shot may use this spacer thickness, else -1 with a message.
    int prepare_spacer(double thickness);
    void report_execution(const QString& stage, int row, int repeat, double completed, double total,
                          double thickness);
    // The base behaviour, then the panel may go to every dock area again.
    void pin(bool value) override;

signals:
    void stop_requested();

private slots:
    // Follows the demonstration switch of the operating options (connected by name).
    void update_demonstration_view();

private:
    struct valve_row {
        QLabel* name = nullptr;
        QLabel* state = nullptr;
        QSpinBox* pulse = nullptr;
        QPushButton* buttons[3] = {nullptr, nullptr, nullptr};
    };

    QWidget* build_pressure_group();
    QWidget* build_zero_group();
    QWidget* build_settings_group();
    QWidget* build_spacer_group();
    QWidget* build_valve_group();
    void stop_clicked();
    void open_controller_settings();
    void request_settings_write();
    void refresh_demonstration();
    static QString default_capture_directory();
    // The highest number of a "P307_N_*.json" or "P307_DEMO_N_*.json" file in folder; 0 when none.
    static qint64 highest_capture_number(const QString& folder);
    QJsonObject current_status();
    double pressure_limit() const;
    QJsonObject impact_defaults() const;
    void show_strike_count();

    fzm::data_model* model_ = nullptr;
    settings::view::xq* options_ = nullptr;
    QString device_id_ = QString::fromLatin1(default_device_id);
    bool device_bound_ = false;
    QString capture_directory_;

    QPushButton* stop_button_ = nullptr;
    QLabel* journal_label_ = nullptr;
    QLabel* status_line_ = nullptr;
    QBoxLayout* box_row_ = nullptr;
    QLabel* pressure_label_ = nullptr;
    QLabel* target_label_ = nullptr;
    QDoubleSpinBox* setpoint_ = nullptr;
    QLabel* regulation_label_ = nullptr;
    QLabel* stage_label_ = nullptr;
    QLabel* fault_label_ = nullptr;
    QLabel* diagnostics_label_ = nullptr;
    QPushButton* reach_button_ = nullptr;
    QPushButton* disable_button_ = nullptr;
    QPushButton* drop_button_ = nullptr;
    QLabel* zero_status_ = nullptr;
    QPushButton* zero_begin_ = nullptr;
    QPushButton* zero_confirm_ = nullptr;
    QPushButton* zero_cancel_ = nullptr;
    QPushButton* zero_finish_ = nullptr;
    QLabel* settings_summary_ = nullptr;
    QPushButton* settings_button_ = nullptr;
    QLabel* settings_result_ = nullptr;
    QLineEdit* thickness_ = nullptr;
    QLineEdit* material_ = nullptr;
    QLabel* strike_label_ = nullptr;
    QPushButton* strike_reset_ = nullptr;
    QList<valve_row> valves_;
    QLabel* valve_note_ = nullptr;
    QTimer* refresh_timer_ = nullptr;
    QPointer<controller_settings_dialog> settings_dialog_;
    QPointer<fzm::scr::watchdog> script_guard_;

    quint32 zero_session_ = 0;
    QJsonArray captures_;
    qint64 next_number_ = 1;
    // Whether next_number_ has been raised past the capture files already in the folder since the
    // construction or the last workspace load.
    bool folder_numbers_known_ = false;
    strike_counter strikes_;
    QJsonObject held_display_;
    QElapsedTimer held_display_timer_;
    QString pending_valve_note_;
    QString shown_valve_note_;
    QElapsedTimer pending_valve_note_timer_;
    QElapsedTimer shown_valve_note_timer_;
    QString method_path_;
    QString method_hash_;
    bool running_ = false;
    qulonglong run_token_ = 0;
    bool command_feedback_ = false;
};

}  // namespace impact
