/*
 * Keeps the operating options (mode, generator, level and pressure limits, impact defaults and
 * coefficients, script switches and export fields) as members, shows them through its settings
 * base as a JSON table of rows, and takes edits back key by key. row_description turns the current
 * state into rows, and update_view hands them to the base. apply_parameter routes each edited key
 * to its member; several keys are refused while locked. Edits that change which rows exist queue a
 * rebuild, so the table is rebuilt after the reporting editor returns. load reads a workspace
 * element in numbered steps, emitting a change signal per value and rebuilding once at the end;
 * save writes every option whatever the mode.
 */
#include "settings/options_view.h"

#include "config/parameters/impact_parameters.h"
#include "config/parameters/json_text.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"

#include <QDomDocument>
#include <QDomElement>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace settings::view {

namespace parameters = config::parameters;

namespace {

// An edited key with this prefix addresses a member of impact_defaults_ named by the rest of the
// key, e.g. "impact_default_ref" becomes "ref".
const QString impact_default_prefix = QStringLiteral("impact_default_");

QString number_text(double value) {
    // Shortest text that reads back as the same double, so a saved limit survives a save and load
    // unchanged, e.g. 0.1 is written "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString flag_text(bool value) {
    // The "1"/"0" form that integer_flag reads back on load.
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// "1" and "01" count, as an integer reading does; anything else is off.
bool integer_flag(const QString& text) {
    bool ok = false;
    // toInt gives 0 on failure, so only a successful parse to 1 counts; "1.0" or " one" fails the
    // parse and is off.
    return text.toInt(&ok) == 1 && ok;
}

bool in_pressure_range(double value) {
    // NaN and infinities fail isfinite before any comparison; both bounds are inclusive.
    return std::isfinite(value) && value >= xq::pressure_limit_min && value <= xq::pressure_limit_max;
}

// Three decimals, halves away from zero.
double round_pressure(double value) {
    // E.g. 2.3456 becomes 2345.6, rounds to 2346, and comes back as 2.346.
    return std::round(value * 1000.0) / 1000.0;
}

// The row shapes the settings base reads: a group header, a combo box whose items carry text and
// data, and a typed value row.
QJsonObject group_row(const QString& label) {
    return {{QStringLiteral("type"), QStringLiteral("group")}, {QStringLiteral("label"), label}};
}

QJsonObject choice(const QString& text, int data) {
    return {{QStringLiteral("text"), text}, {QStringLiteral("data"), data}};
}

QJsonObject combo_row(const QString& label, int data, const QJsonArray& items) {
    return {{QStringLiteral("type"), QStringLiteral("combobox")},
            {QStringLiteral("label"), label},
            {QStringLiteral("data"), data},
            {QStringLiteral("items"), items}};
}

QJsonObject value_row(const QString& type, const QString& label, const QJsonValue& value) {
    return {
        {QStringLiteral("type"), type}, {QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// An unset coefficient shows as empty text; a number goes through QVariant, so 2.5 shows as "2.5".
QString coefficient_text(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) {
        return {};
    }
    return value.toVariant().toString();
}

}  // namespace

xq::xq(fzm::data_model* model, QWidget* parent)
    : fzm::gui::view::settings(model, parent),
      impact_defaults_(default_impact_defaults()),
      impact_calibration_(default_impact_calibration()) {
    // The defaults are filled in first, so the first table already holds every coefficient key.
    update_view();
}

xq::~xq() = default;

QJsonObject xq::default_impact_defaults() {
    // Straight from the parameter table: a new row keeps the table's pre-record and search start;
    // the capture timing of a run is settled later, when the record is built.
    QJsonObject defaults;
    for (const parameters::impact_parameter& row : parameters::impact_parameters()) {
        defaults.insert(row.key, row.default_value);
    }
    // No spacer is set until one is entered; measurement starts enabled.
    defaults.insert(QStringLiteral("spacer_mm"), QJsonValue::Null);
    defaults.insert(QStringLiteral("enabled_meas"), true);
    return defaults;
}

QJsonObject xq::default_impact_calibration() {
    QJsonObject calibration;
    for (const parameters::impact_parameter& row : parameters::calibration_parameters()) {
        // Every known coefficient starts null. This key set is what makes apply_parameter treat a
        // key as a coefficient and mark_coefficient_editors pick out an editor; a null value is
        // marked invalid.
        calibration.insert(row.key, QJsonValue::Null);
    }
    return calibration;
}

double xq::clamp_level_limit(double value) {
    // NaN would pass through std::clamp unchanged, so it becomes 0 first; infinities and
    // out-of-range values land on the nearer bound.
    if (std::isnan(value)) {
        value = 0.0;
    }
    return std::clamp(value, level_limit_min, level_limit_max);
}

void xq::lock(bool locked) {
    // locked_ gates the edits in apply_parameter and set_mode; disabling the widget also disables
    // its child editors.
    locked_ = locked;
    setEnabled(!locked);
}

void xq::set_mode(int mode) {
    if (locked_) {
        return;
    }
    // Going through apply_parameter keeps the mode validation and the mode_changed signal; the
    // direct update_view then clears rebuild_pending_, so the rebuild queued by apply_parameter
    // does nothing.
    apply_parameter(QStringLiteral("mode"), mode);
    update_view();
}

void xq::set_impact_demonstration(bool value) {
    // No signal on an unchanged value, so listeners such as the dock's panel refresh run only on a
    // real change.
    if (locked_ || value == impact_demonstration_) {
        return;
    }
    impact_demonstration_ = value;
    emit impact_demonstration_changed();
}

QJsonObject xq::row_description() const {
    // QJsonObject keeps its keys sorted, so the numeric prefixes fix the order of the rows; rows
    // that share "08_" belong to different modes and never appear together.
    QJsonObject rows;
    rows.insert(QStringLiteral("00_general_group"), group_row(tr("General")));
    // The generator is offered as its model address; set_dac_address turns the number back into a
    // device.
    rows.insert(QStringLiteral("03_dac"), value_row(QStringLiteral("device"), tr("Generator"),
                                                    static_cast<qint64>(fzm::data_model::address_of(dac()))));
    // Only one limit row is shown per mode, pressure in impact and level otherwise; the hidden
    // limit keeps its value.
    if (mode_ == impact) {
        QJsonObject row =
            value_row(QStringLiteral("double"), QStringLiteral("Предел давления, атм"), pressure_limit_);
        row.insert(QStringLiteral("prec"), 3);
        rows.insert(QStringLiteral("04_pressure_limit"), row);
    } else {
        QJsonObject row = value_row(QStringLiteral("double"), tr("Generator limit, mV, peak"), level_limit_);
        row.insert(QStringLiteral("prec"), 0);
        rows.insert(QStringLiteral("04_level_limit"), row);
    }
    rows.insert(QStringLiteral("07_mode"),
                combo_row(tr("Mode"), mode_,
                          {choice(tr("Measurement"), measurement), choice(tr("Calibration"), calibration),
                           choice(QStringLiteral("Удар"), impact),
                           choice(QStringLiteral("Калибровка методом сравнения"), comparisonCalibration)}));
    if (mode_ == impact) {
        // Each coefficient row is keyed "08_" plus the coefficient key, which
        // mark_coefficient_editors later matches through the editor's parameter property.
        for (const parameters::impact_parameter& row : parameters::calibration_parameters()) {
            rows.insert(QStringLiteral("08_") + row.key,
                        value_row(QStringLiteral("text"), row.label,
                                  coefficient_text(impact_calibration_.value(row.key))));
        }
    }
    if (mode_ == calibration) {
        rows.insert(
            QStringLiteral("08_calibration_mode"),
            combo_row(tr("Calibration mode"), calibration_mode_,
                      {choice(tr("Calibration"), calibration), choice(tr("Verification"), verification)}));
        rows.insert(
            QStringLiteral("09_auto_verify_calibration"),
            value_row(QStringLiteral("checkbox"), tr("Auto verify Calibration"), auto_verify_calibration_));
    }
    if (mode_ == comparisonCalibration) {
        // Data 1 is calibration and 0 is measurement, the only two values apply_parameter accepts
        // for this key.
        rows.insert(QStringLiteral("08_comparison_operation"),
                    combo_row(tr("Calibration mode"), comparison_operation_,
                              {choice(tr("Calibration"), 1), choice(tr("Measurement"), 0)}));
    }
    if (mode_ == measurement || mode_ == calibration || mode_ == verification) {
        rows.insert(
            QStringLiteral("10_auto_update_reprod_xq"),
            value_row(QStringLiteral("checkbox"), tr("Auto update Reprod XQ"), auto_update_reprod_xq_));
    }
    rows.insert(QStringLiteral("11_show_plots"),
                value_row(QStringLiteral("checkbox"), tr("Show plots"), show_plots_));
    rows.insert(QStringLiteral("12_export_group"), group_row(tr("Results export")));
    rows.insert(QStringLiteral("13_export_template_path"),
                value_row(QStringLiteral("text"), tr("Template path"), template_path));
    rows.insert(QStringLiteral("14_export_cell1"), value_row(QStringLiteral("text"), tr("Cell 1"), cell1));
    rows.insert(QStringLiteral("15_export_cell2"), value_row(QStringLiteral("text"), tr("Cell 2"), cell2));
    rows.insert(QStringLiteral("16_export_horizontal"),
                value_row(QStringLiteral("checkbox"), tr("Cell1 horizontal"), cell1_horizontal));
    return rows;
}

void xq::update_view() {
    // Clearing the flag first lets a direct call cancel any queued rebuild, whose lambda checks
    // the flag.
    rebuild_pending_ = false;
    fzm::gui::view::settings::update_view(row_description());
    // Coefficient editors exist only in impact mode, so there is nothing to mark otherwise.
    if (mode_ == impact) {
        mark_coefficient_editors();
    }
}

void xq::mark_coefficient_editors() {
    const QList<QLineEdit*> editors = findChildren<QLineEdit*>();
    for (QLineEdit* editor : editors) {
        // Editors are matched by their "parameter" property; editors of other rows carry keys
        // outside impact_calibration_ and are skipped.
        const QString key = editor->property("parameter").toString();
        if (key.isEmpty() || !impact_calibration_.contains(key)) {
            continue;
        }
        const QJsonValue value = impact_calibration_.value(key);
        // Only a finite positive number is valid; null, text, zero and negatives all get the
        // warning style and tooltip.
        const bool valid = value.isDouble() && std::isfinite(value.toDouble()) && value.toDouble() > 0.0;
        if (valid) {
            editor->setStyleSheet(QString());
            editor->setToolTip(key.startsWith(QLatin1String("nexus_"))
                                   ? QStringLiteral("Сохраняется как условие удара. К готовым отсчётам в пКл "
                                                    "повторно не применяется.")
                                   : QStringLiteral("Ускорение в g = амплитуда REF в пКл / чувствительность "
                                                    "опорного датчика."));
        } else {
            editor->setStyleSheet(QStringLiteral("background-color:#ffe2e2;"));
            editor->setToolTip(
                QStringLiteral("Задайте конечное положительное число. Коэффициенты сохраняются "
                               "с ударом и не применяются к отсчётам в пКл."));
        }
    }
}

void xq::schedule_rebuild() {
    // The rows depend on the mode and on the coefficients' validity; the editor that reported the
    // edit may still be on the stack, so the rows follow once control is back in the event loop.
    if (rebuild_pending_) {
        return;
    }
    rebuild_pending_ = true;
    // Passing this as context drops the call if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // update_view may already have run since the timer was queued, leaving nothing to do.
        if (rebuild_pending_) {
            update_view();
        }
    });
}

void xq::set_dac_address(const QVariant& value) {
    // A number only names a device when it is the address of a live node of our own model.
    fzm::data_model_node* node = model() ? model()->node_from_address(value.toULongLong()) : nullptr;
    // qobject_cast of a null node or of a node that is no device gives null, so an unknown address
    // clears the generator.
    dac_ = qobject_cast<fzm::device*>(node);
}

void xq::apply_parameter(const QString& key, const QVariant& value) {
    // Coefficients are tested first, so a coefficient key never reaches the branches below; the
    // rebuild recolours its editor by the new validity.
    if (impact_calibration_.contains(key)) {
        if (locked_) {
            return;
        }
        impact_calibration_.insert(key, parameters::json_from_text(value));
        emit impact_calibration_changed();
        schedule_rebuild();
        return;
    }
    if (key.startsWith(impact_default_prefix)) {
        if (locked_) {
            return;
        }
        const QString name = key.mid(impact_default_prefix.size());
        // The channels arrive as model addresses but are kept as channel paths; an address that
        // names no analog channel stores an empty path.
        if (name == QLatin1String("ref") || name == QLatin1String("dut")) {
            fzm::data_model_node* node = model() ? model()->node_from_address(value.toULongLong()) : nullptr;
            auto* channel = qobject_cast<fzm::analog_data*>(node);
            impact_defaults_.insert(name, channel ? channel->path() : QString());
        } else if (name == QLatin1String("enabled_meas")) {
            impact_defaults_.insert(name, value.toBool());
        } else {
            impact_defaults_.insert(name, parameters::json_from_text(value));
        }
        // Default edits raise no signal and no rebuild: no shown row depends on them.
        return;
    }
    if (key == QLatin1String("dac")) {
        // The generator is taken even while locked.
        set_dac_address(value);
        return;
    }
    if (key == QLatin1String("pressure_limit")) {
        if (locked_) {
            return;
        }
        bool ok = false;
        const double requested = value.toDouble(&ok);
        // A non-number or out-of-range entry keeps the old limit; an accepted one is rounded, e.g.
        // 3.14159 becomes 3.142, and signalled only if it differs.
        if (ok && in_pressure_range(requested)) {
            const double limit = round_pressure(requested);
            if (limit != pressure_limit_) {
                pressure_limit_ = limit;
                emit pressure_limit_changed(pressure_limit_);
            }
        }
        // The editor shows the limit in force, not a refused or unrounded entry.
        update_parameter(key, pressure_limit_);
        return;
    }
    if (key == QLatin1String("level_limit")) {
        // Emitted on every edit, also when clamping leaves the value as it was; a NaN entry
        // becomes 0 and is then clamped.
        level_limit_ = clamp_level_limit(value.toDouble());
        update_parameter(key, level_limit_);
        emit level_limit_changed(level_limit_);
        return;
    }
    if (key == QLatin1String("mode")) {
        if (locked_) {
            return;
        }
        bool ok = false;
        const int requested = value.toInt(&ok);
        // Only the four selectable modes pass; verification is not accepted through this path.
        if (!ok || (requested != measurement && requested != calibration && requested != impact &&
                    requested != comparisonCalibration)) {
            return;
        }
        if (requested != mode_) {
            mode_ = requested;
            emit mode_changed(mode());
            // The rows differ by mode, so a change queues a rebuild.
            schedule_rebuild();
        }
        return;
    }
    if (key == QLatin1String("calibration_mode")) {
        calibration_mode_ = value.toInt();
        return;
    }
    if (key == QLatin1String("comparison_operation")) {
        // The operation is editable only while the comparison mode is active.
        if (locked_ || mode_ != comparisonCalibration) {
            return;
        }
        bool ok = false;
        const int requested = value.toInt(&ok);
        if (!ok || (requested != 0 && requested != 1)) {
            return;
        }
        if (requested != comparison_operation_) {
            comparison_operation_ = requested;
            emit comparison_operation_changed();
        }
        return;
    }
    // The remaining switches and export fields are stored with no signal or rebuild; an unknown
    // key is ignored.
    if (key == QLatin1String("auto_verify_calibration")) {
        auto_verify_calibration_ = value.toBool();
    } else if (key == QLatin1String("auto_update_reprod_xq")) {
        auto_update_reprod_xq_ = value.toBool();
    } else if (key == QLatin1String("show_plots")) {
        show_plots_ = value.toBool();
    } else if (key == QLatin1String("show_reference_plots")) {
        show_reference_plots_ = value.toBool();
    } else if (key == QLatin1String("export_template_path")) {
        template_path = value.toString();
    } else if (key == QLatin1String("export_cell1")) {
        cell1 = value.toString();
    } else if (key == QLatin1String("export_cell2")) {
        cell2 = value.toString();
    } else if (key == QLatin1String("export_horizontal")) {
        cell1_horizontal = value.toBool();
    }
}

void xq::load(const QDomElement& element) {
    // A null element answers every attribute with its default and has no children.
    const auto attribute = [&element](const QString& name, const QString& fallback) {
        // Each step below emits its signal as it goes; the single update_view at the end builds
        // the rows from the final state.
        return element.isNull() ? fallback : element.attribute(name, fallback);
    };
    const auto child_text = [&element](const QString& name) {
        return element.isNull() ? QString() : element.firstChildElement(name).text();
    };

    // 1. Generator: a device at the stored path, else none.
    const QString dac_path = attribute(QStringLiteral("dac"), QString());
    // The stored form is a path, not an address; a path that names no device leaves dac_ null.
    dac_ = model() ? qobject_cast<fzm::device*>(model()->node(dac_path)) : nullptr;

    // 2. Level limit: held to the same range as an edit; a text that is no number keeps the limit.
    {
        bool ok = false;
        const double loaded =
            attribute(QStringLiteral("level_limit"), QString::number(level_limit_, 'g', 6)).toDouble(&ok);
        if (ok && !std::isnan(loaded)) {
            level_limit_ = clamp_level_limit(loaded);
        }
        emit level_limit_loaded(level_limit_);
    }

    // 3. Pressure limit.
    {
        bool ok = false;
        const double loaded = attribute(QStringLiteral("pressure_limit"), QStringLiteral("6")).toDouble(&ok);
        // An absent attribute reads as "6"; an invalid or out-of-range text sets
        // pressure_limit_max rather than keeping the old limit.
        pressure_limit_ = ok && in_pressure_range(loaded) ? round_pressure(loaded) : pressure_limit_max;
        emit pressure_limit_changed(pressure_limit_);
    }

    // 4. Switches for method scripts.
    auto_verify_calibration_ =
        integer_flag(attribute(QStringLiteral("auto_verify_calibration"), QStringLiteral("0")));
    auto_update_reprod_xq_ =
        integer_flag(attribute(QStringLiteral("auto_update_reprod_xq"), QStringLiteral("0")));
    // Only an integer reading of 1 turns a switch on; absence, "0" or text turns it off.
    show_plots_ = integer_flag(attribute(QStringLiteral("show_plots"), QStringLiteral("0")));
    show_reference_plots_ =
        integer_flag(attribute(QStringLiteral("show_reference_plots"), QStringLiteral("0")));

    // 5. Impact defaults: every stored member is kept, known or not.
    impact_defaults_ = default_impact_defaults();
    {
        const QJsonDocument stored =
            QJsonDocument::fromJson(child_text(QStringLiteral("impact_defaults")).toUtf8());
        const QJsonObject members = stored.object();
        for (auto it = members.begin(); it != members.end(); ++it) {
            // Stored members override the defaults and unknown members are kept, so save writes
            // them back.
            impact_defaults_.insert(it.key(), it.value());
        }
    }

    // 6. Coefficients: only the known keys, each read as a typed value.
    impact_calibration_ = default_impact_calibration();
    {
        const QJsonDocument stored =
            QJsonDocument::fromJson(child_text(QStringLiteral("impact_calibration")).toUtf8());
        const QJsonObject members = stored.object();
        for (const parameters::impact_parameter& row : parameters::calibration_parameters()) {
            const auto found = members.constFind(row.key);
            if (found != members.constEnd()) {
                // Stored members outside the known keys are dropped; each known one goes through
                // the same text-to-JSON reading as an edit.
                impact_calibration_.insert(row.key, parameters::json_from_text(found.value().toVariant()));
            }
        }
        emit impact_calibration_changed();
    }

    // 7. Demonstration switch.
    impact_demonstration_ =
        attribute(QStringLiteral("impact_demonstration"), QStringLiteral("0")) == QLatin1String("1");
    emit impact_demonstration_changed();

    // 8. Comparison operation.
    comparison_operation_ =
        attribute(QStringLiteral("comparison_operation"), QStringLiteral("1")).toInt() != 0 ? 1 : 0;
    emit comparison_operation_changed();

    // 9. Mode: verification comes back too; anything outside the enumeration is measurement.
    {
        const int loaded = attribute(QStringLiteral("mode"), QStringLiteral("0")).toInt();
        // A non-number parses as 0; any value outside the range falls back to measurement.
        mode_ = loaded >= measurement && loaded <= comparisonCalibration ? loaded : measurement;
        emit mode_changed(mode());
    }

    // 10. Calibration mode as stored.
    calibration_mode_ = attribute(QStringLiteral("calibration_mode"), QStringLiteral("1")).toInt();

    // 11. Export block: what the element lacks stays as it is.
    const QDomElement export_element =
        element.isNull() ? QDomElement() : element.firstChildElement(QStringLiteral("export"));
    // Without an export element all four fields stay as they are; a missing attribute keeps its
    // field through the fallback.
    if (!export_element.isNull()) {
        template_path = export_element.attribute(QStringLiteral("template_path"), template_path);
        cell1 = export_element.attribute(QStringLiteral("cell1"), cell1);
        cell1_horizontal = integer_flag(
            export_element.attribute(QStringLiteral("cell1_horizontal"), flag_text(cell1_horizontal)));
        cell2 = export_element.attribute(QStringLiteral("cell2"), cell2);
    }

    // Also clears rebuild_pending_, so rebuilds queued by edits before the load do nothing.
    update_view();
}

void xq::save(QDomElement& element) const {
    QDomDocument document = element.ownerDocument();
    if (fzm::device* generator = dac()) {
        // Without a generator no attribute is written, and the next load finds no device at the
        // empty path.
        element.setAttribute(QStringLiteral("dac"), generator->path());
    }
    // Written in shortest round-trip form, so load's range check sees the exact value.
    element.setAttribute(QStringLiteral("level_limit"), number_text(level_limit_));
    element.setAttribute(QStringLiteral("show_plots"), flag_text(show_plots_));
    element.setAttribute(QStringLiteral("mode"), QString::number(mode_));
    // Every mode's options are written, whatever the mode: the coefficients, impact defaults, calibration
    // mode and comparison operation of the other modes would otherwise fall back on their defaults at the
    // next start.
    element.setAttribute(QStringLiteral("pressure_limit"), number_text(pressure_limit_));
    element.setAttribute(QStringLiteral("impact_demonstration"), flag_text(impact_demonstration_));
    QDomElement defaults = document.createElement(QStringLiteral("impact_defaults"));
    // Kept as compact JSON text in a child element; load parses it back and ignores text that is
    // not an object.
    defaults.appendChild(document.createTextNode(
        QString::fromUtf8(QJsonDocument(impact_defaults_).toJson(QJsonDocument::Compact))));
    element.appendChild(defaults);
    QDomElement calibration = document.createElement(QStringLiteral("impact_calibration"));
    calibration.appendChild(document.createTextNode(
        QString::fromUtf8(QJsonDocument(impact_calibration_).toJson(QJsonDocument::Compact))));
    element.appendChild(calibration);
    // Written whatever the mode, so a comparison operation chosen earlier survives a session spent
    // in another mode.
    element.setAttribute(QStringLiteral("comparison_operation"), QString::number(comparison_operation_));
    element.setAttribute(QStringLiteral("auto_verify_calibration"), flag_text(auto_verify_calibration_));
    element.setAttribute(QStringLiteral("auto_update_reprod_xq"), flag_text(auto_update_reprod_xq_));
    element.setAttribute(QStringLiteral("show_reference_plots"), flag_text(show_reference_plots_));
    element.setAttribute(QStringLiteral("calibration_mode"), QString::number(calibration_mode_));
    // Always written, so a load of this save restores all four export fields.
    QDomElement export_element = document.createElement(QStringLiteral("export"));
    export_element.setAttribute(QStringLiteral("template_path"), template_path);
    export_element.setAttribute(QStringLiteral("cell1"), cell1);
    export_element.setAttribute(QStringLiteral("cell1_horizontal"), flag_text(cell1_horizontal));
    export_element.setAttribute(QStringLiteral("cell2"), cell2);
    element.appendChild(export_element);
}

}  // namespace settings::view
