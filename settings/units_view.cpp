/*
 * Builds the unit settings page as a JSON row description for the SDK settings view, and turns
 * edits into calls to apply(). The rows show values from snapshot() and from this class's unit
 * fields. A normal edit calls apply() with false. If that fails, the view is rebuilt and a warning
 * is shown. A right-click on a field label opens a menu and then a dialog, and the chosen label
 * goes to apply() with true, which keeps the stored numbers.
 */
#include "sdk/core/analog_data.h"
#include "sdk/gui/prompt.h"
#include "settings/units_record.h"

#include <QInputDialog>
#include <QJsonArray>
#include <QMenu>
#include <QTableWidgetItem>
#include <QTimer>

namespace settings::view {

namespace {

// The SDK's list of unit names, read anew at every rebuild so edits on the options page show up.
QJsonArray unit_items() {
    // The list is read from fzm::analog_data::units on each call, never cached.
    return QJsonArray::fromStringList(fzm::analog_data::units);
}

QJsonObject group_row(const QString& label) {
    return {{QStringLiteral("type"), QStringLiteral("group")}, {QStringLiteral("label"), label}};
}

// Editable, so the user can type a unit that is not in the list.
QJsonObject unit_row(const QString& label, const QString& value, const QJsonArray& items) {
    return {{QStringLiteral("type"), QStringLiteral("combobox")},
            {QStringLiteral("value"), value},
            {QStringLiteral("editable"), true},
            {QStringLiteral("label"), label},
            {QStringLiteral("items"), items}};
}

// Carries no "type" key, unlike the other rows; its value is the translated "Not used" text.
QJsonObject phase_row(const QString& not_used, const QString& label) {
    return {{QStringLiteral("value"), not_used}, {QStringLiteral("label"), label}};
}

}  // namespace

QStringList units::level_type_items() const {
    return {tr("peak"), tr("RMS"), tr("p-p")};
}

QJsonObject units::row_description() const {
    const QJsonObject s = snapshot();
    const QJsonArray items = unit_items();
    const QString not_used = tr("Not used");
    const QString phase = tr("Phase");

    // QJsonObject keeps its keys sorted, so the two-digit prefixes alone decide the row order.
    // They also keep the repeated cal_label group keys distinct.
    QJsonObject rows;
    rows.insert(QStringLiteral("00_config_label"), group_row(tr("Config")));
    rows.insert(QStringLiteral("01_generator_unit"),
                unit_row(tr("Generator unit"), s.value(QLatin1String("generator_unit")).toString(), items));
    // Not editable, and its value is an int index rather than a unit name.
    rows.insert(QStringLiteral("02_generator_level_type"),
                QJsonObject{{QStringLiteral("type"), QStringLiteral("combobox")},
                            {QStringLiteral("value"), generator_level_type_},
                            {QStringLiteral("label"), tr("Generator level type")},
                            {QStringLiteral("items"), QJsonArray::fromStringList(level_type_items())}});
    rows.insert(QStringLiteral("03_quantity_unit"), unit_row(tr("Quantity unit"), quantity_unit_, items));
    rows.insert(QStringLiteral("04_time_unit"),
                unit_row(tr("Time unit"), s.value(QLatin1String("time_unit")).toString(), items));
    rows.insert(QStringLiteral("05_cal_label"), group_row(tr("Cal XQ")));
    rows.insert(QStringLiteral("06_cal_output_unit"), unit_row(tr("K cal output"), cal_output_unit_, items));
    rows.insert(QStringLiteral("07_cal_input_unit"), unit_row(tr("K cal input"), cal_input_unit_, items));
    rows.insert(QStringLiteral("08_cal_phase_unit"), phase_row(not_used, phase));
    // The Ref and Reprod captions share the cal_label suffix; only the number orders them.
    rows.insert(QStringLiteral("09_cal_label"), group_row(tr("Ref XQ")));
    rows.insert(QStringLiteral("10_ref_output_unit"), unit_row(tr("K ref output"), ref_output_unit_, items));
    rows.insert(QStringLiteral("11_ref_input_unit"), unit_row(tr("K ref input"), ref_input_unit_, items));
    rows.insert(QStringLiteral("12_ref_phase_unit"), phase_row(not_used, phase));
    rows.insert(QStringLiteral("13_cal_label"), group_row(tr("Reprod XQ")));
    rows.insert(QStringLiteral("14_reprod_output_unit"),
                unit_row(tr("K reprod output"), reprod_output_unit_, items));
    rows.insert(QStringLiteral("15_reprod_input_unit"),
                unit_row(tr("K reprod input"), reprod_input_unit_, items));
    rows.insert(QStringLiteral("16_reprod_phase_unit"), phase_row(not_used, phase));
    rows.insert(QStringLiteral("17_dut_label"), group_row(tr("Result")));
    rows.insert(QStringLiteral("18_dut_output_unit"), unit_row(tr("K DUT output"), dut_output_unit_, items));
    rows.insert(QStringLiteral("19_dut_input_unit"), unit_row(tr("K DUT input"), dut_input_unit_, items));
    rows.insert(QStringLiteral("20_dut_phase_unit"), phase_row(not_used, phase));
    return rows;
}

void units::update_view() {
    fzm::gui::view::settings::update_view(row_description());
    const QJsonObject s = snapshot();
    const QString tip = tr("Right-click the field name to correct its unit without recalculating values.");
    // Tooltips go only on rows whose parameter is in the snapshot. These are the same rows
    // show_unit_menu accepts.
    for (int row = 0; row < rowCount(); ++row) {
        QTableWidgetItem* label = item(row, 0);
        if (label && s.contains(parameter_at(row))) {
            label->setToolTip(tip);
        }
    }
}

void units::apply_parameter(const QString& key, const QVariant& value) {
    // A true result means the edit was taken and nothing more is done.
    if (apply(key, value, false)) {
        return;
    }
    // Out of the view's own edit handler first: rebuilding rows and a modal box do not belong there.
    QTimer::singleShot(0, this, [this] {
        // Rebuilds every row from the current values, so the rejected text does not stay in the
        // cell.
        update_view();
        fzm::gui::prompt::warning(this, tr("Units"),
                                  tr("Cannot convert these units. If the old label is wrong, right-click the "
                                     "field name and choose Correct unit without recalculation."));
    });
}

bool units::exec_correction_menu(const QPoint& global_pos) {
    QMenu menu(this);
    QAction* correct = menu.addAction(tr("Correct unit without recalculation..."));
    // exec() returns null when the menu is dismissed, which compares unequal to the action and so
    // gives false.
    return menu.exec(global_pos) == correct;
}

bool units::ask_corrected_unit(const QString& label, const QStringList& items, const QString& current,
                               bool editable, QString& text) {
    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Correct unit without recalculation"));
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(editable);
    dialog.setTextValue(current);
    // On cancel, text is left untouched and the caller stops.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    text = dialog.textValue();
    return true;
}

void units::show_unit_menu(const QPoint& pos) {
    if (!isEnabled()) {
        return;
    }
    const int row = rowAt(pos.y());
    const QString field = parameter_at(row);
    // Rows without a parameter, and parameters missing from the snapshot, get no menu. This
    // matches the tooltip rule in update_view.
    if (field.isEmpty() || !snapshot().contains(field)) {
        return;
    }
    if (!exec_correction_menu(viewport()->mapToGlobal(pos))) {
        return;
    }

    const QTableWidgetItem* label_item = item(row, 0);
    const QString label =
        tr("Field: %1\nOnly its unit label will change in tables and plots.\nAll stored numbers will remain "
           "unchanged.")
            .arg(label_item ? label_item->text() : QString());
    // The generator level type is stored as an index into level_type_items(); every other field
    // holds a unit name.
    const bool level = field == QLatin1String("generator_level_type");
    const QStringList items = level ? level_type_items() : fzm::analog_data::units;
    // QStringList::value returns an empty string when the stored index is out of range, so the
    // dialog opens blank.
    const QString current =
        level ? items.value(generator_level_type_) : snapshot().value(field).toVariant().toString();
    QString text;
    // The combo box is editable for units but not for the level type, which must be one of the
    // three list entries.
    if (!ask_corrected_unit(label, items, current, !level, text)) {
        return;
    }
    text = text.trimmed();
    // The text becomes an index for the level type, so "p-p" gives 2. Text not in the list gives
    // -1, which is passed to apply() as it is.
    const QVariant value = level ? QVariant(int(items.indexOf(text))) : QVariant(text);

    // The dialog ran an event loop: a script may have started meanwhile and disabled the view.
    if (isEnabled() && apply(field, value, true)) {
        update_view();
        return;
    }
    // Reached both when apply() refuses the value and when the view was disabled while the dialog
    // was open.
    fzm::gui::prompt::warning(
        this, tr("Units"),
        tr("Choose a supported linear unit. Generator requires voltage; Time requires a time unit."));
}

}  // namespace settings::view
