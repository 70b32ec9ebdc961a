#pragma once

#include "sdk/gui/dock.h"
#include "settings/options_view.h"

#include <QPointer>

class QCheckBox;
class QDomElement;
class QFrame;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeView;

namespace fzm {
class data_model;
class device;
}  // namespace fzm

namespace fzm::gui::config {
class widget;
}

namespace settings::view {
class units;
}

namespace settings {

// The settings window: hardware tree with the P307 controller panel, operating options and units record.
class dock : public fzm::gui::dock {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loading_changed)

public:
    // Shortest pause after the hardware is restored and every generator switched off, when one was on.
    static constexpr int default_settle_ms = 1000;

    dock(fzm::data_model* model, QWidget* parent);
    ~dock() override;

    view::xq* options_view() const { return options_; }
    view::units* units_view() const { return units_; }
    fzm::gui::config::widget* hardware_page() const { return hardware_; }

    // True for the whole of a section load, the settling wait included. Events are served during the
    // wait, so whatever could act on a half-loaded workspace (Run, a configuration launch, Open, Save,
    // a mode change) must check this first and do nothing while it is true.
    bool loading() const { return loading_; }

    // The wait after the hardware is restored; never below zero. Tests shorten it. The wait is made only
    // when a top-level device's generator was on before or after the restore, or a device took the
    // switch-off without reporting its generator's state: with every generator known to be off there is
    // nothing to settle.
    int settle_ms() const { return settle_ms_; }
    void set_settle_ms(int ms);

    // The P307 controller selected in the hardware tree, or null.
    fzm::device* selected_controller() const;

    // The workspace section `hw`. Load refuses (false, nothing changed) while another load is under way.
    bool load(const QDomElement& hw);
    // Why the last load left the hardware settings, or some saved devices, unapplied; empty when it did not.
    QString hardware_problem() const { return hardware_problem_; }
    void save(QDomElement& hw) const;

    // The folder of the controller's own log files.
    static QString controller_log_folder();

public slots:
    void stop_dac();

signals:
    void p307_stop_clicked(fzm::device* device);
    void level_limit_changed(double value);
    void level_limit_loaded(double value);
    void mode_changed(settings::view::xq::modes mode);
    void loading_changed(bool loading);

private:
    void build_controller_panel();
    void refresh_panel();
    bool service_switch_allowed() const;
    void switch_service_mode(bool checked);
    void open_log_folder();
    void set_loading(bool loading);
    void hold_pages(bool held);

    fzm::gui::config::widget* hardware_ = nullptr;
    QString hardware_problem_;
    view::xq* options_ = nullptr;
    view::units* units_ = nullptr;
    fzm::data_model* model_ = nullptr;

    QTabWidget* tabs_ = nullptr;
    // The pages that hold the options and the units; disabled while a load settles.
    QWidget* options_page_ = nullptr;
    QWidget* units_page_ = nullptr;

    // The controller panel (absent when the hardware page offers no frame for it).
    QFrame* frame_ = nullptr;
    QTreeView* tree_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* service_button_ = nullptr;
    QPushButton* log_button_ = nullptr;
    QCheckBox* demo_box_ = nullptr;
    QTimer* timer_ = nullptr;

    bool loading_ = false;
    bool pages_held_ = false;
    int settle_ms_ = default_settle_ms;
};

}  // namespace settings
