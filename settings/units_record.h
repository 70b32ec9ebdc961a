#pragma once

#include "sdk/gui/settings_view.h"

#include <QJsonObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

class QDomElement;

namespace settings::view {

// The record of the units the bench keeps its numbers in, and the settings view that edits it.
class units : public fzm::gui::view::settings {
    Q_OBJECT
    Q_PROPERTY(level_types generator_level_type READ generator_level_type CONSTANT)

public:
    enum level_types { peak = 0, rms = 1, p_p = 2 };
    Q_ENUM(level_types)

    explicit units(QWidget* parent = nullptr);
    ~units() override;

    // The stored fields, unchanged.
    QString generator_unit() const { return generator_unit_; }
    level_types generator_level_type() const { return static_cast<level_types>(generator_level_type_); }
    QString quantity_unit() const { return quantity_unit_; }
    QString time_unit() const { return time_unit_; }
    QString cal_output_unit() const { return cal_output_unit_; }
    QString cal_input_unit() const { return cal_input_unit_; }
    QString ref_output_unit() const { return ref_output_unit_; }
    QString ref_input_unit() const { return ref_input_unit_; }
    QString reprod_output_unit() const { return reprod_output_unit_; }
    QString reprod_input_unit() const { return reprod_input_unit_; }
    QString dut_output_unit() const { return dut_output_unit_; }
    QString dut_input_unit() const { return dut_input_unit_; }

    // K header suffixes of the frequency-response tables.
    QString k_cal_unit() const;
    QString k_ref_unit() const;
    QString k_reprod_unit() const;

    // The tables' K setters: stored as passed, no rescale and no correction announced.
    void set_cal_units(const QString& output, const QString& input);
    void set_ref_units(const QString& output, const QString& input);
    void set_reprod_units(const QString& output, const QString& input);
    void set_cal_units_label(const QString& label);
    void set_ref_units_label(const QString& label);
    void set_reprod_units_label(const QString& label);

    // The generator unit the level arithmetic counts in: millivolts for a blank one or an old level word.
    QString generator_unit_in_force() const;

    // Header suffixes of the configuration table.
    QString generator_header_unit() const;
    QString quantity_header_unit() const;
    QString time_header_unit() const;

    // ", out/(in)" with the output parenthesised when it holds a slash; empty when either side is.
    static QString k_unit_label(const QString& output, const QString& input);
    // The inverse of k_unit_label; false (outputs untouched) when the label holds no split point.
    static bool split_k_unit_label(const QString& label, QString& output, QString& input);
    // Removes one pair of parentheses that encloses the whole trimmed text.
    static QString strip_outer_parentheses(const QString& text);

    // The full XML form (attributes on the given element).
    void load(const QDomElement& element);
    void save(QDomElement& element) const;
    // The four-attribute form of configuration files.
    void load_config_units(const QDomElement& element);
    void save_config_units(QDomElement& element) const;

    // Validates and takes one value: a rescale when relabel is false, a correction when true.
    bool apply(const QString& key, const QVariant& value, bool relabel);

public slots:
    bool correct_unit(QString field, QVariant value);
    QString k_result_unit() const;
    QJsonObject snapshot() const;
    double conversion_factor(QString from, QString to) const;
    double level_factor() const;
    double generator_to_dac(double value) const;
    double generator_from_dac(double value) const;
    double reprod_factor() const;
    void update_view() override;

signals:
    // An accepted edit: numbers in the old unit of field are multiplied by factor (numbers per it divide).
    void values_rescaled(QString field, double factor);
    // An accepted correction: only the label of field changed, numbers stay.
    void unit_corrected(QString field);
    // Then the change signals of the field, in this order of declaration.
    void generator_unit_changed();
    void quantity_unit_changed();
    void time_unit_changed();
    void k_cal_unit_changed();
    void k_ref_unit_changed();
    void k_reprod_unit_changed();
    void k_dut_unit_changed();

protected:
    void apply_parameter(const QString& key, const QVariant& value) override;

    // The correction menu and dialog; tests answer them by overriding.
    virtual bool exec_correction_menu(const QPoint& global_pos);
    virtual bool ask_corrected_unit(const QString& label, const QStringList& items, const QString& current,
                                    bool editable, QString& text);

protected slots:
    void show_unit_menu(const QPoint& pos);

private:
    // Seconds for a blank time unit.
    QString time_unit_in_force() const;
    QString* text_field(const QString& key);
    QJsonObject row_description() const;
    void set_role_units(QString& output_field, QString& input_field, const QString& output_name,
                        const QString& input_name, const QString& output, const QString& input);
    QStringList level_type_items() const;

    QString generator_unit_;
    int generator_level_type_ = peak;
    QString quantity_unit_;
    QString time_unit_;
    QString cal_output_unit_;
    QString cal_input_unit_;
    QString ref_output_unit_;
    QString ref_input_unit_;
    QString reprod_output_unit_;
    QString reprod_input_unit_;
    QString dut_output_unit_;
    QString dut_input_unit_;
};

}  // namespace settings::view
