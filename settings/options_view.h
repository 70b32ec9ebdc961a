#pragma once

#include "sdk/core/device.h"
#include "sdk/gui/settings_view.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QDomElement;

namespace fzm {
class data_model;
}

namespace settings::view {

// The operating options of the bench: generator, limits, mode, impact defaults and switches, export block.
class xq : public fzm::gui::view::settings {
    Q_OBJECT
    Q_PROPERTY(QObject* dac READ dac CONSTANT)
    Q_PROPERTY(QJsonObject impact_defaults READ impact_defaults CONSTANT)
    Q_PROPERTY(QJsonObject impact_calibration READ impact_calibration NOTIFY impact_calibration_changed)
    Q_PROPERTY(bool impact_demonstration READ impact_demonstration NOTIFY impact_demonstration_changed)
    Q_PROPERTY(double level_limit READ level_limit CONSTANT)
    Q_PROPERTY(double pressure_limit READ pressure_limit NOTIFY pressure_limit_changed)
    Q_PROPERTY(modes mode READ mode CONSTANT)
    Q_PROPERTY(modes calibration_mode READ calibration_mode CONSTANT)
    Q_PROPERTY(bool auto_verify_calibration READ auto_verify_calibration CONSTANT)
    Q_PROPERTY(bool auto_update_reprod_xq READ auto_update_reprod_xq CONSTANT)
    Q_PROPERTY(bool show_plots READ show_plots CONSTANT)
    Q_PROPERTY(bool show_reference_plots READ show_reference_plots CONSTANT)

public:
    enum modes { measurement = 0, calibration = 1, verification = 2, impact = 3, comparisonCalibration = 4 };
    Q_ENUM(modes)

    // Limits of the generator level (mV peak) and of the impact pressure (atm).
    static constexpr double level_limit_min = 10.0;
    static constexpr double level_limit_max = 10000.0;
    static constexpr double pressure_limit_min = 0.001;
    static constexpr double pressure_limit_max = 6.0;

    // The protocol export block: one set of values for the whole program.
    static inline QString template_path;
    static inline QString cell1;
    static inline bool cell1_horizontal = false;
    static inline QString cell2;

    xq(fzm::data_model* model, QWidget* parent);
    ~xq() override;

    fzm::device* dac() const { return dac_.data(); }
    double level_limit() const { return level_limit_; }
    double pressure_limit() const { return pressure_limit_; }
    modes mode() const { return static_cast<modes>(mode_); }
    modes calibration_mode() const { return static_cast<modes>(calibration_mode_); }
    int comparison_operation() const { return comparison_operation_; }
    QJsonObject impact_defaults() const { return impact_defaults_; }
    QJsonObject impact_calibration() const { return impact_calibration_; }
    bool impact_demonstration() const { return impact_demonstration_; }
    bool auto_verify_calibration() const { return auto_verify_calibration_; }
    bool auto_update_reprod_xq() const { return auto_update_reprod_xq_; }
    bool show_plots() const { return show_plots_; }
    bool show_reference_plots() const { return show_reference_plots_; }
    bool locked() const { return locked_; }

    // The built-in values of impact_defaults and impact_calibration.
    static QJsonObject default_impact_defaults();
    static QJsonObject default_impact_calibration();
    // A level limit brought into its range; NaN reads as 0 and so becomes the lower bound.
    static double clamp_level_limit(double value);

    // Disables the view and refuses guarded changes while a script runs.
    void lock(bool locked);
    // The comparison toggle's way to switch modes: the handler's rules, then the rows follow the mode.
    void set_mode(int mode);
    void set_impact_demonstration(bool value);

    // The workspace element `options`; a null element reads as one without attributes or children.
    void load(const QDomElement& element);
    void save(QDomElement& element) const;

    void update_view() override;
    // The new-value handler; public so that configuration code can set impact defaults through it.
    void apply_parameter(const QString& key, const QVariant& value) override;

signals:
    void level_limit_changed(double value);
    void level_limit_loaded(double value);
    void pressure_limit_changed(double value);
    void impact_calibration_changed();
    void impact_demonstration_changed();
    void mode_changed(modes mode);
    void comparison_operation_changed();

private:
    QJsonObject row_description() const;
    void mark_coefficient_editors();
    void schedule_rebuild();
    void set_dac_address(const QVariant& value);

    QPointer<fzm::device> dac_;
    double level_limit_ = 1000.0;
    double pressure_limit_ = 6.0;
    int mode_ = measurement;
    int calibration_mode_ = calibration;
    int comparison_operation_ = 1;
    bool auto_verify_calibration_ = false;
    bool auto_update_reprod_xq_ = false;
    bool locked_ = false;
    bool impact_demonstration_ = false;
    QJsonObject impact_defaults_;
    QJsonObject impact_calibration_;
    bool show_plots_ = false;
    bool show_reference_plots_ = false;
    bool rebuild_pending_ = false;
};

}  // namespace settings::view
