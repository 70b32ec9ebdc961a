/*
 * Keeps the run configuration table: a list of records that runs parallel to the table rows, shown
 * through fixed columns that the mode and the advanced view choose, while columns past the fixed
 * ones go to table::model. In impact mode, cells read and write JSON parameters in each record's
 * custom object and are checked through cell_problem. In the other modes, cells show numeric
 * fields, and the generator level and the quantity are kept linked through the reproduction curve
 * and the units factor. Channel references are QPointers, and the model stays connected to a
 * channel while any row refers to it; deleting a channel clears it from every row. Signals from
 * the units and options views lead to header updates, value rescaling or a repaint of every cell.
 */
#include "config/model.h"

#include "config/impact_parameters.h"
#include "config/json_text.h"
#include "config/record_ids.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "settings/units_record.h"
#include "source/model.h"

#include <QColor>

#include <cmath>

namespace config {

namespace {

// Background colours: invalid_colour for a cell that fails cell_invalid or has impact problems,
// valid_colour otherwise.
const QColor invalid_colour(255, 0, 0, 128);
const QColor valid_colour(248, 248, 248, 255);

// Kinds drawn as check boxes; flags makes them user-checkable, and outside impact mode data
// answers CheckStateRole for all three.
bool is_check_kind(column_kind kind) {
    return kind == column_kind::enabled_meas || kind == column_kind::enabled_clbr ||
           kind == column_kind::is_base;
}

// Changed means different from the stored value; a stored NaN always counts as different.
bool differs(double stored, double value) {
    // For example, stored 5.0 and value 5.0 give false, so setData refuses an edit that changes
    // nothing and emits no dataChanged.
    return std::isnan(stored) || stored != value;
}

QString number_text(double value, int digits) {
    // Uses the 'g' format with at most digits significant digits; number_text(1234567.0, 6) gives
    // "1.23457e+06" and number_text(2.5, 6) gives "2.5".
    return QString::number(value, 'g', digits);
}

// A check box value: a bool, or a check state (Qt::Checked and Qt::PartiallyChecked count as set).
bool check_value(const QVariant& value) {
    // A string such as "true" fails toInt and falls back to toBool; the integer 2 (Qt::Checked)
    // gives true, and 0 gives false.
    if (value.metaType().id() == QMetaType::Bool) {
        return value.toBool();
    }
    bool ok = false;
    const int state = value.toInt(&ok);
    return ok ? state != Qt::Unchecked : value.toBool();
}

}  // namespace

// The units view also goes to table::model; with no settings dock every units-dependent step below
// is skipped and clamp_generator returns -1.
model::model(fzm::data_model* data_model, source::model* reproduction, settings::dock* settings,
             QObject* parent)
    : table::model(settings ? settings->units_view() : nullptr, parent),
      reproduction_(reproduction),
      data_model_(data_model),
      settings_(settings) {
    // Columns are built first, so fixed_column_count and the headers are ready before any signal
    // can ask for them.
    rebuild_columns();
    if (reproduction) {
        // A new reproduction curve changes k for every frequency, so update_levels derives each
        // generator level again from its quantity.
        connect(reproduction, &source::model::changed, this, &model::update_levels);
    }
    // Each unit change only renames the matching headers; values in the old unit are converted
    // separately by rescale_values, with the factor the units view sends.
    if (settings::view::units* units = units_record()) {
        connect(units, &settings::view::units::generator_unit_changed, this,
                &model::update_generator_headers);
        connect(units, &settings::view::units::quantity_unit_changed, this, &model::update_quantity_header);
        connect(units, &settings::view::units::time_unit_changed, this, &model::update_time_headers);
        connect(units, &settings::view::units::values_rescaled, this, &model::rescale_values);
        // The corrected unit text is ignored; the lambda simply repaints every cell.
        connect(units, &settings::view::units::unit_corrected, this,
                [this](const QString&) { refresh_cells(); });
    }
    if (settings::view::xq* xq = options()) {
        // These options only change what impact rows show (problem tooltips, emulation labels), so
        // a table in another mode skips the repaint.
        const auto refresh_impact = [this] {
            if (impact_mode()) {
                refresh_cells();
            }
        };
        connect(xq, &settings::view::xq::pressure_limit_changed, this, refresh_impact);
        connect(xq, &settings::view::xq::impact_calibration_changed, this, refresh_impact);
        connect(xq, &settings::view::xq::impact_demonstration_changed, this, refresh_impact);
    }
}

model::~model() = default;

settings::view::units* model::units_record() const {
    return settings_ ? settings_->units_view() : nullptr;
}

settings::view::xq* model::options() const {
    return settings_ ? settings_->options_view() : nullptr;
}

bool model::impact_mode() const {
    return mode_ == settings::view::xq::impact;
}

bool model::demonstration() const {
    const settings::view::xq* xq = options();
    return xq && xq->impact_demonstration();
}

QJsonObject model::impact_calibration() const {
    const settings::view::xq* xq = options();
    // Without an options view, the static default calibration is used, so callers always get an
    // object.
    return xq ? xq->impact_calibration() : settings::view::xq::default_impact_calibration();
}

const config::record* model::record_at(int row) const {
    // Returns nullptr for any row outside records_, negative rows included.
    return row >= 0 && row < records_.size() ? &records_.at(row) : nullptr;
}

// ---- columns ----

namespace {

// The fixed columns a mode shows, in order.
QList<column_kind> column_list(int mode, bool advanced) {
    using k = column_kind;
    // The order here is the column order on screen, and column_index depends on it. Measurement,
    // plain: freq, time, generator, quantity, enabled_meas, is_base, ref, dut, run, which is 9
    // columns. The advanced view puts generator_preset after time and adds pause, skip_start and
    // skip_end, which makes 13. Impact has 10 or 15 columns, calibration 10 or 13.
    QList<column_kind> columns;
    if (mode == settings::view::xq::impact) {
        columns = {k::row_number, k::enabled_meas, k::spacer_mm, k::pressure, k::pulse_ms,
                   k::repeats,    k::pause,        k::ref,       k::dut,      k::run};
        if (advanced) {
            columns << k::pressure_tolerance << k::stabilization_time << k::pressure_timeout << k::pre_record
                    << k::hit_timeout;
        }
    } else if (mode == settings::view::xq::calibration) {
        columns = {k::freq,     k::time,         k::generator_preset, k::generator,
                   k::quantity, k::enabled_clbr, k::is_base,          k::ref,
                   k::cal,      k::run};
        if (advanced) {
            columns << k::pause << k::skip_start << k::skip_end;
        }
    } else {
        columns = {k::freq};
        columns << k::time;
        if (advanced) {
            columns << k::generator_preset;
        }
        columns << k::generator << k::quantity << k::enabled_meas << k::is_base << k::ref << k::dut << k::run;
        if (advanced) {
            columns << k::pause << k::skip_start << k::skip_end;
        }
    }
    return columns;
}

}  // namespace

void model::rebuild_columns() {
    watch_.open();
    // A full reset, since the count and meaning of every fixed column may change; views must ask
    // again for all headers and cells.
    beginResetModel();
    columns_ = column_list(mode_, advanced_view_);
    set_fixed_column_count(static_cast<int>(columns_.size()));
    watch_.close();
    endResetModel();
}

// A row counts as many fixed columns as the plain measurement view shows (the plain impact view in the
// impact kind), in every mode and view: the rows cost the same in a file whatever the view, and every
// table that opened in some view before still opens in all of them.
int model::counted_fixed_columns() const {
    // Outside impact this is always the plain measurement list, which has 9 columns, even in the
    // calibration or advanced view; impact counts the plain 10.
    return static_cast<int>(
        column_list(impact_mode() ? settings::view::xq::impact : settings::view::xq::measurement, false)
            .size());
}

void model::set_mode(int mode) {
    // Returns early when nothing changes, which avoids a model reset that would make views drop
    // their state.
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    rebuild_columns();
}

void model::set_advanced_view(bool value) {
    if (value == advanced_view_) {
        return;
    }
    advanced_view_ = value;
    rebuild_columns();
}

int model::column_index(column_kind kind) const {
    // QList::indexOf gives -1 for an absent kind; refresh and header code test for that before
    // building indexes.
    return static_cast<int>(columns_.indexOf(kind));
}

// ---- cells ----

QVariant model::ordinary_cell(const config::record& row, column_kind kind) const {
    // A NaN field marks a missing value and shows as an empty cell rather than the text "nan".
    const auto optional = [](double value, int digits) -> QVariant {
        return std::isnan(value) ? QVariant() : QVariant(number_text(value, digits));
    };
    // -1 is the stored mark for "no level" (clamp_generator and generator_from_quantity write it),
    // so it shows empty.
    const auto level = [](double value) -> QVariant {
        return value == -1.0 ? QVariant() : QVariant(number_text(value, 12));
    };
    const auto channel = [](const fzm::analog_data* ch) -> QVariant {
        return ch ? QVariant(ch->full_name()) : QVariant();
    };
    switch (kind) {
        case column_kind::freq:
            // Frequency is always shown, with six significant digits against twelve for the other
            // numbers.
            return number_text(row.freq, 6);
        case column_kind::time:
            return optional(row.time, 12);
        case column_kind::quantity:
            return optional(row.quantity, 12);
        case column_kind::pause:
            return optional(row.pause, 12);
        case column_kind::skip_start:
            return optional(row.skip_start, 12);
        case column_kind::skip_end:
            return optional(row.skip_end, 12);
        case column_kind::generator_preset:
            return level(row.generator_preset);
        case column_kind::generator:
            return level(row.generator);
        case column_kind::ref:
            return channel(row.ref);
        case column_kind::cal:
            return channel(row.cal);
        case column_kind::dut:
            return channel(row.dut);
        case column_kind::run:
            return row.run;
        default:
            return {};
    }
}

QVariant model::impact_cell(int row, column_kind kind, int role) const {
    const config::record& r = records_.at(row);
    if (kind == column_kind::row_number) {
        // Shown row numbers start at 1, so row 0 displays 1.
        return row + 1;
    }
    if (kind == column_kind::run) {
        return r.run;
    }
    if (kind == column_kind::ref || kind == column_kind::dut) {
        // Only the DisplayRole is replaced in demonstration; EditRole still returns the real
        // channel name, so an editor opens on the actual reference.
        if (role == Qt::DisplayRole && demonstration()) {
            return kind == column_kind::ref ? QStringLiteral("REF (эмуляция)")
                                            : QStringLiteral("DUT (эмуляция)");
        }
        const fzm::analog_data* ch = kind == column_kind::ref ? r.ref.data() : r.dut.data();
        return ch ? QVariant(ch->full_name()) : QVariant();
    }
    // Any other kind with an impact key shows its JSON value from custom; a missing key gives an
    // undefined value and so an empty QVariant.
    const QString key = impact_key(kind);
    if (!key.isEmpty()) {
        return r.custom.value(key).toVariant();
    }
    return {};
}

// The red-background test outside impact mode: NaN numbers, generator levels outside the DAC
// range, and missing channels are invalid.
bool model::cell_invalid(const config::record& row, column_kind kind) const {
    switch (kind) {
        case column_kind::quantity:
            return std::isnan(row.quantity);
        case column_kind::time:
            return std::isnan(row.time);
        case column_kind::pause:
            return std::isnan(row.pause);
        case column_kind::skip_start:
            return std::isnan(row.skip_start);
        case column_kind::skip_end:
            return std::isnan(row.skip_end);
        case column_kind::generator:
            return !generator_valid(row.generator);
        case column_kind::generator_preset:
            return !generator_valid(row.generator_preset);
        case column_kind::ref:
            return !row.ref;
        case column_kind::cal:
            return !row.cal;
        case column_kind::dut:
            return !row.dut;
        default:
            return false;
    }
}

QVariant model::data(const QModelIndex& index, int role) const {
    // Out-of-range rows and negative columns get an empty QVariant rather than reaching
    // records_.at.
    if (!index.isValid() || index.row() < 0 || index.row() >= records_.size() || index.column() < 0) {
        return {};
    }
    // Columns at or past the fixed count are free columns that table::model stores and draws.
    if (index.column() >= fixed_column_count()) {
        return table::model::data(index, role);
    }
    const int row = index.row();
    const config::record& r = records_.at(row);
    const column_kind kind = columns_.at(index.column());
    const bool impact = impact_mode();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (impact) {
                return impact_cell(row, kind, role);
            }
            return ordinary_cell(r, kind);
        case Qt::CheckStateRole:
            // In impact mode only enabled_meas carries a check box; elsewhere all three check
            // kinds do, and the ternary picks the field that matches the kind.
            if ((impact && kind == column_kind::enabled_meas) || (!impact && is_check_kind(kind))) {
                const bool set = kind == column_kind::is_base        ? r.is_base
                                 : kind == column_kind::enabled_clbr ? r.enabled_clbr
                                                                     : r.enabled_meas;
                return static_cast<int>(set ? Qt::Checked : Qt::Unchecked);
            }
            return {};
        case Qt::BackgroundRole:
            // Impact cells are judged by cell_problem text (empty means fine), which also becomes
            // the tooltip below.
            if (impact) {
                return cell_problem(row, kind).isEmpty() ? valid_colour : invalid_colour;
            }
            return cell_invalid(r, kind) ? invalid_colour : valid_colour;
        case Qt::ToolTipRole:
            if (impact) {
                return cell_problem(row, kind);
            }
            return {};
        case start_enabled_role:
            if (kind == column_kind::run) {
                // The Run cell tells delegates whether starting is allowed; this is the inverse of
                // start_disabled_.
                return !start_disabled_;
            }
            return {};
        case ref_channel_role:
            // A channel is passed as the address fzm::data_model gives it; set_channel turns such
            // a number back into a channel through node_from_address.
            return QVariant::fromValue<quint64>(fzm::data_model::address_of(r.ref.data()));
        case dut_channel_role:
            return QVariant::fromValue<quint64>(fzm::data_model::address_of(r.dut.data()));
        case cal_channel_role:
            return QVariant::fromValue<quint64>(fzm::data_model::address_of(r.cal.data()));
        default:
            return {};
    }
}

Qt::ItemFlags model::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return table::model::flags(index);
    }
    // This check comes before the fixed-column test, so while a run is active in impact mode every
    // cell is read-only, free columns included.
    if (impact_mode() && start_disabled_) {
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    if (index.column() < 0 || index.column() >= fixed_column_count()) {
        return table::model::flags(index);
    }
    const column_kind kind = columns_.at(index.column());
    const Qt::ItemFlags base = table::model::flags(index);
    if (is_check_kind(kind)) {
        return base | Qt::ItemIsEditable | Qt::ItemIsUserCheckable;
    }
    if (kind == column_kind::run || kind == column_kind::row_number) {
        return base;
    }
    // Relies on column_kind's declaration order: kinds declared up to skip_end are editable. In
    // impact mode any kind with a parameter key is editable as well.
    if (static_cast<int>(kind) <= static_cast<int>(column_kind::skip_end) ||
        (impact_mode() && !impact_key(kind).isEmpty())) {
        return base | Qt::ItemIsEditable;
    }
    return base;
}

QVariant model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (section >= fixed_column_count()) {
        return table::model::headerData(section, orientation, role);
    }
    // Only horizontal display text is produced here; other orientations and roles go to the
    // QAbstractTableModel defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    const column_kind kind = columns_.at(section);
    // Impact headers are fixed labels or the parameter's own label; no unit suffix is appended.
    if (impact_mode()) {
        switch (kind) {
            case column_kind::row_number:
                return QStringLiteral("№");
            case column_kind::enabled_meas:
                return QStringLiteral("Выполнять");
            case column_kind::ref:
                return QStringLiteral("REF");
            case column_kind::dut:
                return QStringLiteral("DUT");
            case column_kind::run:
                return QStringLiteral("Пуск");
            default: {
                const QString key = impact_key(kind);
                return key.isEmpty() ? QVariant() : QVariant(impact_parameter_label(key));
            }
        }
    }
    const settings::view::units* units = units_record();
    // A single time suffix serves the time, pause and skip columns; it is empty without a units
    // record.
    const QString time_suffix = units ? units->time_header_unit() : QString();
    switch (kind) {
        case column_kind::freq:
            return tr("Frequency, Hz");
        case column_kind::time:
            return tr("Time") + time_suffix;
        case column_kind::generator_preset:
            return tr("Generator preset") + (units ? units->generator_header_unit() : QString());
        case column_kind::generator:
            return tr("Generator") + (units ? units->generator_header_unit() : QString());
        case column_kind::quantity:
            return tr("Quantity") + (units ? units->quantity_header_unit() : QString());
        case column_kind::enabled_meas:
        case column_kind::enabled_clbr:
            return tr("Enabled");
        case column_kind::is_base:
            return tr("Base");
        case column_kind::ref:
            return tr("Ref channel");
        case column_kind::cal:
            return tr("Cal channel");
        case column_kind::dut:
            return tr("DUT channel");
        case column_kind::run:
            return tr("Run");
        case column_kind::pause:
            return tr("Pause") + time_suffix;
        case column_kind::skip_start:
            return tr("Skip start") + time_suffix;
        case column_kind::skip_end:
            return tr("Skip end") + time_suffix;
        default:
            return {};
    }
}

// ---- editing ----

bool model::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= records_.size()) {
        return false;
    }
    const bool impact = impact_mode();
    // While a run is active in impact mode, every edit is refused, including check boxes and free
    // columns.
    if (impact && start_disabled_) {
        return false;
    }
    const int row = index.row();
    if (index.column() < fixed_column_count()) {
        const column_kind kind = columns_.at(index.column());
        const QString key = impact_key(kind);
        // An impact parameter is stored as the JSON that json_from_text reads from the value. The
        // whole row is signalled, not only the edited cell. Impact kinds without a key (ref, dut,
        // run, enabled_meas) fall through to the shared code below.
        if (impact && role == Qt::EditRole && !key.isEmpty()) {
            records_[row].custom.insert(key, json_from_text(value));
            refresh_row(row);
            return true;
        }
    } else {
        return table::model::setData(index, value, role);
    }
    const column_kind kind = columns_.at(index.column());
    config::record& r = records_[row];
    if (role == Qt::EditRole) {
        double number = 0.0;
        // read_number decides whether the value is numeric; when it is not, number stays 0 and
        // each case refuses the edit.
        const bool is_number = table::model::read_number(value, &number);
        switch (kind) {
            case column_kind::freq:
                if (!is_number || !differs(r.freq, number)) {
                    return false;
                }
                r.freq = number;
                // The reproduction factor k depends on frequency, so the generator level is
                // derived again from the quantity, and the whole row is repainted.
                generator_from_quantity(r);
                refresh_row(row);
                return true;
            case column_kind::time:
            case column_kind::pause:
            case column_kind::skip_start:
            case column_kind::skip_end: {
                double& field = kind == column_kind::time         ? r.time
                                : kind == column_kind::pause      ? r.pause
                                : kind == column_kind::skip_start ? r.skip_start
                                                                  : r.skip_end;
                if (!is_number || !differs(field, number)) {
                    return false;
                }
                field = number;
                // These fields affect no other cell, so only the edited cell is signalled.
                emit dataChanged(index, index);
                return true;
            }
            case column_kind::generator_preset: {
                // A non-number or a level that cannot be clamped gives -1, which is refused. A
                // level above the limit is stored at the limit, not rejected.
                const double level = is_number ? clamp_generator(number) : -1.0;
                if (level < 0 || !differs(r.generator_preset, level)) {
                    return false;
                }
                r.generator_preset = level;
                emit dataChanged(index, index);
                return true;
            }
            case column_kind::generator: {
                const double level = is_number ? clamp_generator(number) : -1.0;
                if (level < 0 || !differs(r.generator, level)) {
                    return false;
                }
                r.generator = level;
                // The quantity follows the new level, so all level columns are repainted, not just
                // this cell.
                quantity_from_generator(r);
                refresh_level_columns();
                return true;
            }
            case column_kind::quantity:
                // A quantity must be positive; a NaN also fails !(number > 0).
                if (!is_number || !(number > 0) || !differs(r.quantity, number)) {
                    return false;
                }
                r.quantity = number;
                generator_from_quantity(r);
                refresh_level_columns();
                return true;
            case column_kind::run:
                // Goes through set_run so that an impact start is validated first.
                return set_run(row, value.toBool());
            default:
                return false;
        }
    }
    if (role == Qt::CheckStateRole) {
        const bool set = check_value(value);
        if (kind == column_kind::is_base) {
            // Keeps at most one base row. It clears the first base row it finds, which can be this
            // same row, then sets this row, so unchecking the base leaves the table with no base.
            for (int other = 0; other < records_.size(); ++other) {
                if (records_.at(other).is_base) {
                    records_[other].is_base = false;
                    const QModelIndex cell = this->index(other, index.column());
                    emit dataChanged(cell, cell, {Qt::CheckStateRole});
                    break;
                }
            }
            r.is_base = set;
        } else if (kind == column_kind::enabled_meas) {
            r.enabled_meas = set;
        } else if (kind == column_kind::enabled_clbr) {
            r.enabled_clbr = set;
        } else {
            return false;
        }
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    if (role == ref_channel_role || role == dut_channel_role || role == cal_channel_role) {
        return set_channel(row, role, value);
    }
    // Other roles get the QAbstractTableModel default, which stores nothing and returns false.
    return QAbstractTableModel::setData(index, value, role);
}

bool model::set_channel(int row, int role, const QVariant& value) {
    // Scripts reach this too: only a number that names a channel of the data model now becomes a
    // reference; any other number is refused rather than turned into a pointer.
    bool ok = false;
    // The value must convert to an integer; 0 clears the reference, and any other number must name
    // an analog_data node.
    const quint64 address = value.toULongLong(&ok);
    if (!ok) {
        return false;
    }
    fzm::analog_data* channel = nullptr;
    if (address != 0) {
        fzm::data_model_node* node = data_model_ ? data_model_->node_from_address(address) : nullptr;
        channel = qobject_cast<fzm::analog_data*>(node);
        if (!channel) {
            return false;
        }
    }
    config::record& r = records_[row];
    // setData calls this only for the three channel roles, so anything other than ref or dut means
    // cal.
    QPointer<fzm::analog_data>& field = role == ref_channel_role   ? r.ref
                                        : role == dut_channel_role ? r.dut
                                                                   : r.cal;
    if (field.data() != channel) {
        fzm::analog_data* old = field.data();
        // The new channel is watched before the field changes, and the old one is unwatched after.
        // This way refers_to no longer counts this row's old reference, while connections stay for
        // a channel other rows still use.
        watch_channel(channel);
        field = channel;
        unwatch_channel(old);
    }
    // The row is repainted even when the channel is the same one.
    refresh_row(row);
    return true;
}

bool model::set_run(int row, bool value) {
    if (impact_mode() && value) {
        // Only a start in impact mode is checked; only the first problem is reported. For example,
        // row index 2 produces a message that begins with row number 3.
        const QJsonArray problems = validate_impact_record(record_object(row), true);
        if (!problems.isEmpty()) {
            const QJsonObject first = problems.first().toObject();
            emit launch_rejected(QStringLiteral("Строка %1 — %2: %3")
                                     .arg(QString::number(row + 1), first.value("parameter").toString(),
                                          first.value("reason").toString()));
            return false;
        }
    }
    // Stopping, and starting outside impact mode, are never checked; launch carries the new value.
    records_[row].run = value;
    refresh_column(column_kind::run);
    emit launch(value);
    return true;
}

// ---- rows ----

QList<double> model::record_ids() const {
    // Ids in row order, which new_record_id needs to pick an id for a given position.
    QList<double> ids;
    ids.reserve(records_.size());
    for (const config::record& existing : records_) {
        ids.append(existing.id);
    }
    return ids;
}

QString model::insert_problem(int row) const {
    // Any out-of-range position is checked as an append at the end.
    if (row < 0 || row > records_.size()) {
        row = static_cast<int>(records_.size());
    }
    // A non-finite id from new_record_id is taken to mean no unused id fits at this position.
    if (std::isfinite(new_record_id(record_ids(), row))) {
        return {};
    }
    return tr(
        "No record was added: the record ids of this table reach both ends of the number range, so "
        "no unused id is left for a row here. Current data has been preserved.");
}

void model::insert_fixed_fields(int row) {
    // A negative row inserts first, and a row past the end appends.
    row = std::clamp(row, 0, static_cast<int>(records_.size()));
    config::record r;
    r.id = new_record_id(record_ids(), row);
    if (impact_mode()) {
        const settings::view::xq* xq = options();
        // New impact rows start from the options' defaults; enabled_meas is true unless the
        // defaults hold that key.
        r.custom = xq ? xq->impact_defaults() : settings::view::xq::default_impact_defaults();
        const QJsonValue enabled = r.custom.value(QStringLiteral("enabled_meas"));
        r.enabled_meas = enabled.isUndefined() ? true : enabled.toVariant().toBool();
        if (data_model_) {
            // Channels are found by the names stored under ref and dut; an unknown name or a
            // non-analog node leaves the pointer null.
            r.ref = qobject_cast<fzm::analog_data*>(
                data_model_->node(r.custom.value(QStringLiteral("ref")).toString()));
            r.dut = qobject_cast<fzm::analog_data*>(
                data_model_->node(r.custom.value(QStringLiteral("dut")).toString()));
        }
        // watch_channel ignores null, so a row without channels connects nothing.
        watch_channel(r.ref);
        watch_channel(r.dut);
    } else {
        // Outside impact mode, the new row's generator is derived from its default quantity at its
        // default frequency.
        generator_from_quantity(r);
    }
    records_.insert(row, r);
}

void model::erase_fixed_fields(int row) {
    if (row < 0 || row >= records_.size()) {
        return;
    }
    // Emitted while the record is still in records_, so handlers can still read it by id.
    emit removing_record(records_.at(row).id);
    const config::record r = records_.takeAt(row);
    // The record is already out of records_, so refers_to counts only the remaining rows, and a
    // channel they no longer use is disconnected.
    unwatch_channel(r.ref);
    unwatch_channel(r.cal);
    unwatch_channel(r.dut);
}

void model::clear_records() {
    // std::exchange empties records_ before the loop, so refers_to finds no references and every
    // channel is disconnected.
    emit clearing();
    table::model::clear_records();
    const QList<config::record> dropped = std::exchange(records_, {});
    for (const config::record& r : dropped) {
        unwatch_channel(r.ref);
        unwatch_channel(r.cal);
        unwatch_channel(r.dut);
    }
}

// ---- generator arithmetic ----

double model::clamp_generator(double level) const {
    // Works in DAC steps. For example, with level_limit_ 1000, a DAC value of 1234.4 drops to 1000
    // and 0.3 rises to 1; 37.6 rounds to 38, which is converted back to a level. A negative level,
    // a non-finite DAC value, or a limit below 1 or NaN gives -1.
    const settings::view::units* units = units_record();
    if (!units) {
        return -1.0;
    }
    double dac = units->generator_to_dac(level);
    if (!std::isfinite(dac) || level < 0) {
        return -1.0;
    }
    if (!std::isfinite(level_limit_) || level_limit_ < 1) {
        return -1.0;
    }
    dac = std::min(dac, std::floor(level_limit_));
    dac = std::max(dac, 1.0);
    return units->generator_from_dac(std::round(dac));
}

bool model::generator_valid(double level) const {
    const settings::view::units* units = units_record();
    if (!units) {
        return false;
    }
    const double dac = units->generator_to_dac(level);
    return std::isfinite(dac) && std::isfinite(level_limit_) && dac >= 0.5 &&
           std::round(dac) <= std::floor(level_limit_);
}

double model::generator_from_quantity(config::record& row) const {
    const settings::view::units* units = units_record();
    // The inverse of quantity_from_generator: generator = quantity / (f * k). For example,
    // quantity 2, f 0.5 and k 4 give level 1, which clamp_generator then brings to a whole DAC
    // step. Any missing or non-positive factor stores -1.
    const double k = reproduction_ ? reproduction_->value_at(row.freq) : std::nan("");
    const double f = units ? units->reprod_factor() : std::nan("");
    const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    if (positive(k) && positive(f) && positive(row.quantity)) {
        row.generator = clamp_generator(row.quantity / (f * k));
    } else {
        row.generator = -1.0;
    }
    return row.generator;
}

void model::quantity_from_generator(config::record& row) const {
    const settings::view::units* units = units_record();
    const double k = reproduction_ ? reproduction_->value_at(row.freq) : std::nan("");
    // quantity = f * k * generator; an invalid level makes the quantity NaN, which shows as an
    // empty red cell.
    if (units && std::isfinite(k) && k > 0 && generator_valid(row.generator)) {
        row.quantity = units->reprod_factor() * (k * row.generator);
    } else {
        row.quantity = std::nan("");
    }
}

void model::set_level_limit(double value) {
    // A new limit can make stored levels too high, so non-impact levels are derived again from
    // their quantities; restore_level_limit keeps stored levels as they are.
    level_limit_ = value;
    if (!impact_mode()) {
        for (config::record& r : records_) {
            generator_from_quantity(r);
        }
    }
    refresh_level_columns();
}

void model::restore_level_limit(double value) {
    level_limit_ = value;
    refresh_level_columns();
}

void model::update_levels() {
    // Impact rows carry no derived generator level, so a new curve leaves them alone.
    if (impact_mode()) {
        return;
    }
    for (config::record& r : records_) {
        generator_from_quantity(r);
    }
    refresh_level_columns();
}

// ---- refreshing ----

void model::refresh_row(int row) {
    if (columnCount() > 0) {
        // Covers every column of the row, free columns included.
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

void model::refresh_column(column_kind kind) {
    const int column = column_index(kind);
    if (column >= 0 && !records_.isEmpty()) {
        // Only the displayed text is announced as changed.
        emit dataChanged(index(0, column), index(static_cast<int>(records_.size()) - 1, column),
                         {Qt::DisplayRole});
    }
}

void model::refresh_level_columns() {
    if (records_.isEmpty()) {
        return;
    }
    for (column_kind kind : {column_kind::generator_preset, column_kind::generator, column_kind::quantity}) {
        const int column = column_index(kind);
        // Columns the current mode does not show are skipped.
        if (column >= 0) {
            emit dataChanged(index(0, column), index(static_cast<int>(records_.size()) - 1, column));
        }
    }
}

void model::refresh_cells() {
    if (rowCount() > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

void model::rescale_values(const QString& field, double factor) {
    // Impact parameters live in custom JSON and are not rescaled.
    if (impact_mode()) {
        return;
    }
    for (config::record& r : records_) {
        if (field == QLatin1String("generator_unit") || field == QLatin1String("generator_level_type")) {
            // -1 marks "no level" and must stay -1; NaN quantities and times stay NaN when
            // multiplied.
            if (r.generator >= 0) {
                r.generator *= factor;
            }
            if (r.generator_preset >= 0) {
                r.generator_preset *= factor;
            }
        } else if (field == QLatin1String("quantity_unit")) {
            r.quantity *= factor;
        } else if (field == QLatin1String("time_unit")) {
            r.time *= factor;
            r.pause *= factor;
            r.skip_start *= factor;
            r.skip_end *= factor;
        }
    }
    refresh_cells();
}

void model::update_generator_headers() {
    for (column_kind kind : {column_kind::generator, column_kind::generator_preset}) {
        const int column = column_index(kind);
        if (column >= 0) {
            emit headerDataChanged(Qt::Horizontal, column, column);
        }
    }
}

void model::update_quantity_header() {
    const int column = column_index(column_kind::quantity);
    if (column >= 0) {
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
}

void model::update_time_headers() {
    for (column_kind kind :
         {column_kind::time, column_kind::pause, column_kind::skip_start, column_kind::skip_end}) {
        const int column = column_index(kind);
        if (column >= 0) {
            emit headerDataChanged(Qt::Horizontal, column, column);
        }
    }
}

void model::set_start_disabled(bool value) {
    // Returns early only if the flag is unchanged and either start is disabled or no row is
    // running. Re-enabling with a row still marked running clears the Run flags and repaints the
    // column, even though the flag itself does not change.
    bool any_run = false;
    for (const config::record& r : records_) {
        any_run = any_run || r.run;
    }
    if (value == start_disabled_ && (value || !any_run)) {
        return;
    }
    start_disabled_ = value;
    if (!value) {
        for (config::record& r : records_) {
            r.run = false;
        }
    }
    refresh_column(column_kind::run);
}

// ---- channels ----

bool model::refers_to(const QObject* channel) const {
    // Checks all three references of every row; unwatch_channel relies on this to keep connections
    // while any row still uses the channel.
    for (const config::record& r : records_) {
        if (r.ref.data() == channel || r.cal.data() == channel || r.dut.data() == channel) {
            return true;
        }
    }
    return false;
}

void model::watch_channel(QObject* channel) {
    auto* ch = qobject_cast<fzm::analog_data*>(channel);
    if (!ch) {
        return;
    }
    // UniqueConnection means a channel shared by several rows is connected only once.
    connect(ch, &fzm::data_model_node::deleting, this, &model::remove_ad, Qt::UniqueConnection);
    connect(ch, &fzm::data_model_node::name_changed, this, &model::update_ad, Qt::UniqueConnection);
    connect(ch, &fzm::analog_data::unit_changed, this, &model::update_ad, Qt::UniqueConnection);
}

void model::unwatch_channel(QObject* channel) {
    auto* ch = qobject_cast<fzm::analog_data*>(channel);
    // A channel another row still refers to stays connected.
    if (!ch || refers_to(ch)) {
        return;
    }
    disconnect(ch, &fzm::data_model_node::deleting, this, &model::remove_ad);
    disconnect(ch, &fzm::data_model_node::name_changed, this, &model::update_ad);
    disconnect(ch, &fzm::analog_data::unit_changed, this, &model::update_ad);
}

QList<QModelIndex> model::channel_cells(const fzm::analog_data* channel) const {
    // The cells that show the channel: REF always, DUT where the mode shows it, calibration in calibration.
    const int ref_column = column_index(column_kind::ref);
    const int dut_column = column_index(column_kind::dut);
    const int cal_column = column_index(column_kind::cal);
    // DUT cells are matched only in measurement and impact modes, calibration cells only in
    // calibration mode, and columns absent from the mode are skipped.
    const bool dut_shown = mode_ == settings::view::xq::measurement || impact_mode();
    const bool cal_shown = mode_ == settings::view::xq::calibration;
    QList<QModelIndex> cells;
    for (int row = 0; row < records_.size(); ++row) {
        const config::record& r = records_.at(row);
        if (r.ref.data() == channel && ref_column >= 0) {
            cells << index(row, ref_column);
        }
        if (r.dut.data() == channel && dut_shown && dut_column >= 0) {
            cells << index(row, dut_column);
        }
        if (r.cal.data() == channel && cal_shown && cal_column >= 0) {
            cells << index(row, cal_column);
        }
    }
    return cells;
}

void model::remove_ad() {
    // Only works as a slot: sender() is the channel being deleted.
    auto* channel = qobject_cast<fzm::analog_data*>(sender());
    if (!channel) {
        return;
    }
    // Cells are collected before the pointers are cleared, because channel_cells matches rows by
    // pointer and would find nothing afterwards.
    const QList<QModelIndex> cells = channel_cells(channel);
    for (config::record& r : records_) {
        if (r.ref.data() == channel) {
            r.ref = nullptr;
        }
        if (r.dut.data() == channel) {
            r.dut = nullptr;
        }
        if (r.cal.data() == channel) {
            r.cal = nullptr;
        }
    }
    // No row refers to the channel any more, so it is disconnected.
    unwatch_channel(channel);
    for (const QModelIndex& cell : cells) {
        emit dataChanged(cell, cell);
    }
}

void model::update_ad() {
    // A rename or a unit change repaints every cell that shows the channel.
    if (auto* channel = qobject_cast<fzm::analog_data*>(sender())) {
        for (const QModelIndex& cell : channel_cells(channel)) {
            emit dataChanged(cell, cell);
        }
    }
}

}  // namespace config
