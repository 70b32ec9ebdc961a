/*
 * Keeps a result table of rows sorted by ascending numeric id, with column labels whose headers
 * are built from a units snapshot. Rows are written through set_values, which cleans values on
 * entry: non-finite numbers and values nested too deep become null, and long texts are cut. The
 * table keeps its own units_ and follows a settings source. A rescale signal converts the stored
 * numbers through configure_units, while other unit moves are only noted in moved_units_ and
 * applied once the table is empty. Changes to the shape of the table are checked by watch_, which
 * may refuse them. In impact mode rows are grouped into numbered series, and each change
 * recomputes the active series' mean, sd and deviations by a script method run in a fresh
 * QJSEngine under a watchdog, or copies them from the series' first row when there is no method.
 */
#include "result/model.h"

#include "sdk/core/json_nesting.h"
#include "sdk/core/logger.h"
#include "sdk/core/text_cut.h"
#include "sdk/gui/shown_text.h"
#include "sdk/script/engine.h"
#include "sdk/script/script_json.h"
#include "sdk/script/watchdog.h"
#include "settings/units_record.h"
#include "table/column_names.h"
#include "units/unit_algebra.h"

#include <QDateTime>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace result {

namespace {

// The text before the first comma, trimmed: "Level DUT, mV" gives "Level DUT", and a label without
// a comma is trimmed whole.
QString first_section(const QString& label) {
    const qsizetype comma = label.indexOf(QLatin1Char(','));
    return (comma < 0 ? label : label.left(comma)).trimmed();
}

// The label's text from its first comma on, comma included; empty without a comma.
QString comma_part(const QString& label) {
    const qsizetype comma = label.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : label.mid(comma);
}

enum class column_kind { k, frequency, unit, plain };

// K is tested first. Frequency is matched on the first section, ignoring case. Any other label is
// a unit column only when units_key maps it to a key.
column_kind kind_of(const QString& label) {
    if (is_k_column(label)) {
        return column_kind::k;
    }
    if (first_section(label).compare(QLatin1String("Frequency"), Qt::CaseInsensitive) == 0) {
        return column_kind::frequency;
    }
    return model::units_key(label).isEmpty() ? column_kind::plain : column_kind::unit;
}

// A number becomes text through QString::number, so a unit stored as 1 reads "1". A missing, null
// or boolean value gives an empty text, which the callers treat as having no unit.
QString text_of(const QJsonObject& units, const QString& key) {
    const QJsonValue v = units.value(key);
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        return QString::number(v.toDouble());
    }
    return {};
}

// A value that converts to a finite or infinite number the way a variant converts to double.
bool numeric(const QVariant& value, double& x) {
    if (!value.isValid() || value.isNull()) {
        return false;
    }
    bool ok = false;
    x = value.toDouble(&ok);
    return ok;
}

// JSON has no NaN or infinity: such a number (a script can pass one) is null from the moment it enters,
// so the view, `records` and the files all tell the same.
QJsonValue finite_json(const QJsonValue& v) {
    switch (v.type()) {
        case QJsonValue::Double:
            return std::isfinite(v.toDouble()) ? v : QJsonValue(QJsonValue::Null);
        case QJsonValue::Array: {
            QJsonArray out;
            for (const QJsonValue& item : v.toArray()) {
                out.append(finite_json(item));
            }
            return out;
        }
        case QJsonValue::Object: {
            QJsonObject out;
            const QJsonObject object = v.toObject();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                out.insert(it.key(), finite_json(it.value()));
            }
            return out;
        }
        default:
            return v;
    }
}

// The values of a row as the model keeps them. A value nested deeper than a result file reads back (the
// row's own array takes one level) would make the whole file, and the workspace that holds the table,
// unreadable: it enters as null too, and its position goes to *too_deep.
QVariantList to_values(const QJsonArray& array, QList<int>* too_deep) {
    // The depth limit is max_depth - 1 because the row's own array is one level. The index of each
    // refused value is reported so that set_values can log it.
    QVariantList values;
    values.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue v = array.at(i);
        if (fzm::json_nesting::deeper_than(v, fzm::json_nesting::max_depth - 1)) {
            too_deep->append(static_cast<int>(i));
            values.append(QVariant::fromValue(nullptr));
            continue;
        }
        values.append(finite_json(v).toVariant());
    }
    return values;
}

// A text as the table keeps it: within a spreadsheet cell, a longer one cut with a note of the cut.
// *kept becomes how many of its characters stay.
QString kept_text(const QString& text, qsizetype* kept) {
    // The cut text with its note still fits within max_text_length, and *kept counts only the
    // original characters that remain.
    return fzm::cut_text_within(text, model::max_text_length,
                                model::tr(" … [text cut: %1 more characters left out]"), kept);
}

QJsonArray to_json(const QVariantList& values) {
    QJsonArray array;
    for (const QVariant& v : values) {
        array.append(QJsonValue::fromVariant(v));
    }
    return array;
}

// The only three roles whose _output_unit and _input_unit keys the K header and the K conversion
// read.
bool valid_role(const QString& role) {
    return role == QLatin1String("ref") || role == QLatin1String("cal") || role == QLatin1String("dut");
}

bool finite_positive(double x) {
    return std::isfinite(x) && x > 0.0;
}

}  // namespace

// Matches "K" or "K DUT" before any comma, ignoring case, so "k dut, x" is a K column.
bool is_k_column(const QString& label) {
    const QString t = first_section(label);
    return t.compare(QLatin1String("K"), Qt::CaseInsensitive) == 0 ||
           t.compare(QLatin1String("K DUT"), Qt::CaseInsensitive) == 0;
}

// Returns the method's object only when "deviations" is an array as long as values. For non-empty
// values, "mean" must also be a finite positive number, "sd" a finite non-negative number and
// every deviation a finite number. On any failure the result is an empty object and error says
// why.
QJsonObject run_impact_statistics(const QString& method_source, const QVariantList& values, QString& error,
                                  fzm::scr::watchdog* guard) {
    error.clear();
    // A fresh engine for every run: nothing of the program and nothing of an earlier run is reachable.
    QJSEngine engine;
    fzm::scr::engine::refuse_promises(engine);
    // The method's code may hold the program or eat its memory like any script: the guard stops it.
    const fzm::scr::watchdog::call guarded(guard, engine,
                                           QStringLiteral("Методика удара, impact_statistics"));
    // Called after every step that can run script code. When the watchdog has stopped the script,
    // its message replaces whatever error was set.
    const auto stopped = [&guarded, &error] {
        if (guarded.tripped() == fzm::scr::watchdog::reason::none) {
            return false;
        }
        error = guarded.message();
        return true;
    };
    // Taken before the method's code can replace it: what the returned value is read with.
    const QJSValue object_keys = fzm::scr::script_json::object_keys(engine);
    // A non-empty trace tells a thrown value of any kind (not only Error objects) from a plain result.
    QStringList trace;
    // The source runs once and is expected to define a global impact_statistics.
    const QJSValue evaluated = engine.evaluate(method_source, QString(), 1, &trace);
    if (stopped()) {
        return {};
    }
    // toString may run script code, so the watchdog is checked again and its message wins over the
    // thrown text.
    if (evaluated.isError() || !trace.isEmpty()) {
        error = evaluated.toString();  // a thrown object's own toString may run here
        stopped();
        return {};
    }
    // Even reading the function may run the method's code (a getter).
    QJSValue function = engine.globalObject().property(QStringLiteral("impact_statistics"));
    if (stopped()) {
        return {};
    }
    if (!function.isCallable()) {
        error = QStringLiteral("Некорректная функция impact_statistics");
        return {};
    }
    // The values go into a new script array, converted one by one by the engine.
    QJSValue argument = engine.newArray(static_cast<uint>(values.size()));
    for (qsizetype i = 0; i < values.size(); ++i) {
        argument.setProperty(static_cast<quint32>(i), engine.toScriptValue(values.at(i)));
    }
    // Called through a script wrapper, which sees thrown values of any kind.
    const QJSValue call = engine.evaluate(
        QStringLiteral("(function (f, values) { try { return { ok: true, value: f(values) }; }"
                       " catch (e) { return { ok: false, error: String(e) }; } })"));
    // The wrapper turns any throw into { ok: false, error }, so outcome is always read as an
    // object here.
    const QJSValue outcome = call.call({function, argument});
    if (stopped()) {
        return {};
    }
    if (!outcome.property(QStringLiteral("ok")).toBool()) {
        error = outcome.property(QStringLiteral("error")).toString();
        return {};
    }
    const QJSValue returned = outcome.property(QStringLiteral("value"));
    QJsonObject result;
    // A returned array, function or primitive leaves result empty, and the deviations check below
    // then rejects it.
    if (returned.isObject() && !returned.isArray() && !returned.isCallable()) {
        // Reading the object back may run the method's own getters.
        fzm::scr::script_json reader;
        reader.set_engine(&engine, object_keys);
        const std::optional<QJsonObject> read = reader.object(returned);
        if (stopped()) {
            return {};
        }
        if (!read) {
            error = reader.thrown_text();
            return {};
        }
        result = *read;
    }
    const QJsonValue deviations = result.value(QStringLiteral("deviations"));
    if (!deviations.isArray() || deviations.toArray().size() != values.size()) {
        error = QStringLiteral("Методика вернула некорректные отклонения");
        return {};
    }
    // With no values, an empty deviations array is all that is required, so no mean or sd needs to
    // be present.
    if (values.isEmpty()) {
        return result;
    }
    const QJsonValue mean = result.value(QStringLiteral("mean"));
    const QJsonValue sd = result.value(QStringLiteral("sd"));
    if (!mean.isDouble() || !finite_positive(mean.toDouble()) || !sd.isDouble() ||
        !std::isfinite(sd.toDouble()) || sd.toDouble() < 0.0) {
        error = QStringLiteral("Методика вернула некорректную среднюю или СКО");
        return {};
    }
    for (const QJsonValue& d : deviations.toArray()) {
        if (!d.isDouble() || !std::isfinite(d.toDouble())) {
            error = QStringLiteral("Методика вернула некорректное отклонение");
            return {};
        }
    }
    return result;
}

// units_ holds the units the stored values are in, and source_seen_ holds the source's state as
// last observed. follow_source_units compares against both. Rescales convert the values,
// corrections only relabel, and the signals in the followed list defer the new units until the
// table is empty.
model::model(settings::view::units* units_source, QObject* parent)
    : fzm::sealed_signals<QAbstractTableModel>(parent), units_source_(units_source) {
    units_ = source_snapshot();
    source_seen_ = units_;
    if (units_source) {
        using source = settings::view::units;
        connect(units_source, &source::values_rescaled, this, &model::on_values_rescaled);
        connect(units_source, &source::unit_corrected, this, &model::on_unit_corrected);
        // A units record load or a table's unit setter moves these keys without converting anything.
        struct moved_keys {
            void (source::*signal)();
            QStringList keys;  // held by each connection, so owned, not a view
        };
        const moved_keys followed[] = {
            {&source::generator_unit_changed, {"generator_unit", "generator_level_type"}},
            {&source::quantity_unit_changed, {"quantity_unit"}},
            {&source::time_unit_changed, {"time_unit"}},
            {&source::k_cal_unit_changed, {"cal_output_unit", "cal_input_unit"}},
            {&source::k_ref_unit_changed, {"ref_output_unit", "ref_input_unit"}},
            {&source::k_reprod_unit_changed, {"reprod_output_unit", "reprod_input_unit"}},
            {&source::k_dut_unit_changed, {"dut_output_unit", "dut_input_unit"}},
        };
        // Each lambda captures its keys by value, so the table of entries can go out of scope
        // after the constructor.
        for (const moved_keys& entry : followed) {
            connect(units_source, entry.signal, this,
                    [this, keys = entry.keys] { follow_source_units(keys); });
        }
    }
}

model::~model() = default;

settings::view::units* model::units_source() const {
    return units_source_.data();
}

// Without a source the snapshot is empty, so every unit key then reads as absent.
QJsonObject model::source_snapshot() const {
    return units_source_ ? units_source_->snapshot() : QJsonObject();
}

int model::rowCount(const QModelIndex&) const {
    return static_cast<int>(records_.size());
}

int model::columnCount(const QModelIndex&) const {
    return static_cast<int>(columns_.size());
}

// A row whose emulation value is true gets an explanatory tooltip on every cell and a suffix on
// its shot cell. Apart from that, only DisplayRole is served. A cell beyond the row's values shows
// nothing, and long texts are cut for display only while the stored value stays whole.
QVariant model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= records_.size() || index.column() >= columns_.size()) {
        return {};
    }
    const QVariantList& values = records_.at(index.row()).values;
    if (impact_mode_ && values.size() > impact_value::emulation &&
        values.at(impact_value::emulation).toBool()) {
        if (role == Qt::ToolTipRole) {
            return QStringLiteral(
                "Эмуляция: демонстрационные REF/DUT в пКл. Результат не является измерением "
                "на установке.");
        }
        if (role == Qt::DisplayRole && index.column() == impact_value::shot) {
            return fzm::gui::cell_text(values.value(impact_value::shot).toString() +
                                       QStringLiteral(" · Эмуляция"));
        }
    }
    if (role != Qt::DisplayRole || index.column() >= values.size()) {
        return {};
    }
    // A cell lays out its whole text at every paint: a long one is shown cut.
    const QVariant& value = values.at(index.column());
    if (value.typeId() == QMetaType::QString && value.toString().size() > fzm::gui::max_cell_length) {
        return fzm::gui::cell_text(value.toString());
    }
    return value;
}

// Only horizontal display headers come from the model; the vertical header gets nothing.
QVariant model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columns_.size()) {
        return {};
    }
    return fzm::gui::cell_text(header_text(section));
}

// With k_role_ "ref", ref_output_unit "mV" and ref_input_unit "g", a K column shows its localized
// name followed by ", (mV)/(g)", or the name alone when either unit is missing. A unit column
// shows the name and unit; a generator column adds peak, RMS or p-p for level type 0, 1 or any
// other value, and quantity and level columns add RMS.
QString model::header_text(int section) const {
    const QString label = columns_.value(section);
    const QString t = first_section(label);
    switch (kind_of(label)) {
        case column_kind::k: {
            const QString out = text_of(units_, k_role_ + QStringLiteral("_output_unit"));
            const QString in = text_of(units_, k_role_ + QStringLiteral("_input_unit"));
            const QString name = config::localized_header(t);
            if (out.isEmpty() || in.isEmpty()) {
                return name;
            }
            return name + QStringLiteral(", (") + out + QStringLiteral(")/(") + in + QLatin1Char(')');
        }
        case column_kind::frequency:
            return tr("Frequency, Hz");
        case column_kind::plain:
            return config::localized_header(label);
        case column_kind::unit:
            break;
    }
    const QString key = units_key(label);
    QString header = config::localized_header(t);
    const QString unit = text_of(units_, key);
    if (!unit.isEmpty()) {
        header += QStringLiteral(", ") + unit;
    }
    if (key == QLatin1String("generator_unit")) {
        const int level = units_.value(QStringLiteral("generator_level_type")).toVariant().toInt();
        header += QStringLiteral(", ") + (level == 0 ? tr("peak") : level == 1 ? tr("RMS") : tr("p-p"));
    } else if (key == QLatin1String("quantity_unit") || key.endsWith(QLatin1String("_output_unit"))) {
        header += QStringLiteral(", ") + tr("RMS");
    }
    return header;
}

// Maps the lowercased first section to a units key: "Level DUT, mV" gives "dut_output_unit", and
// "Time" and "Duration" share "time_unit". K columns and unknown labels give an empty key.
QString model::units_key(const QString& label) {
    if (is_k_column(label)) {
        return {};
    }
    const QString t = first_section(label).toLower();
    if (t == QLatin1String("quantity"))
        return QStringLiteral("quantity_unit");
    if (t == QLatin1String("time") || t == QLatin1String("duration"))
        return QStringLiteral("time_unit");
    if (t == QLatin1String("generator"))
        return QStringLiteral("generator_unit");
    if (t == QLatin1String("level ref"))
        return QStringLiteral("ref_output_unit");
    if (t == QLatin1String("level cal"))
        return QStringLiteral("cal_output_unit");
    if (t == QLatin1String("level dut"))
        return QStringLiteral("dut_output_unit");
    return {};
}

// The whole label is made canonical. A K column drops its comma part, while any other column gets
// back the comma part of the label as it was given.
QString model::normalize_column_label(const QString& label) {
    const QString canonical = config::canonical_header(label);
    if (is_k_column(canonical)) {
        return canonical;
    }
    return canonical + comma_part(label);
}

QJsonArray model::columns() const {
    return QJsonArray::fromStringList(columns_);
}

// A script array is converted with array_argument, and when that fails the columns stay as they
// were. Any other variant goes through toJsonArray.
void model::set_columns_variant(const QVariant& labels) {
    if (labels.metaType() == QMetaType::fromType<QJSValue>()) {
        if (const std::optional<QJsonArray> array =
                fzm::scr::script_json::array_argument(labels.value<QJSValue>())) {
            set_columns(*array);
        }
        return;
    }
    set_columns(labels.toJsonArray());
}

// A refusal by watch_ leaves the columns unchanged. A non-string label becomes an empty label
// before normalization. The rows are not touched, so their values keep their positions under the
// new labels.
void model::set_columns(const QJsonArray& labels) {
    if (watch_.refuse(QStringLiteral("result"))) {
        return;
    }
    QStringList kept;
    kept.reserve(labels.size());
    for (const QJsonValue& v : labels) {
        const QString label = normalize_column_label(v.isString() ? v.toString() : QString());
        qsizetype length = 0;
        kept.append(kept_text(label, &length));
        if (length < label.size()) {
            fzm::logger::warning(QStringLiteral("result"),
                                 tr("Result column %1: a label of %2 characters given, the first %3 are kept")
                                     .arg(kept.size() - 1)
                                     .arg(label.size())
                                     .arg(length));
        }
    }
    watch_.open();
    beginResetModel();
    columns_ = std::move(kept);
    watch_.close();
    endResetModel();
}

QJsonObject model::record_json(const record& r) {
    return QJsonObject{{QStringLiteral("id"), r.id}, {QStringLiteral("values"), to_json(r.values)}};
}

QJsonArray model::records() const {
    QJsonArray array;
    for (const record& r : records_) {
        array.append(record_json(r));
    }
    return array;
}

// Returns the insertion point that keeps the ids ascending. With ids 1, 3, 5, id 4 gives 2, and id
// 6 gives 3 through the quick path for appending.
int model::lower_row(double id) const {
    // Rows are filed in ascending order, most often after the last one.
    if (records_.isEmpty() || records_.last().id < id) {
        return static_cast<int>(records_.size());
    }
    const auto at = std::lower_bound(records_.cbegin(), records_.cend(), id,
                                     [](const record& r, double value) { return r.id < value; });
    return static_cast<int>(at - records_.cbegin());
}

// Ids are compared for exact double equality; -1 means no row has that id.
int model::find_record(double id) const {
    const int row = lower_row(id);
    return row < records_.size() && records_.at(row).id == id ? row : -1;
}

QJsonObject model::get_record(double id) {
    const int row = find_record(id);
    return row < 0 ? QJsonObject() : record_json(records_.at(row));
}

// Raises a script TypeError for a non-list, a non-finite id, or a new id when the table is full.
// When array_argument fails, nothing is written.
void model::set_values(double record_id, const QJSValue& values) {
    if (!fzm::scr::script_json::is_list(values)) {  // an array, or a typed array of numbers
        fzm::scr::engine::raise_type_error(tr("set_values needs an array of values"));
        return;
    }
    if (!std::isfinite(record_id)) {
        fzm::scr::engine::raise_type_error(tr("set_values needs a finite record id"));
        return;
    }
    if (records_.size() >= max_records && find_record(record_id) < 0) {
        fzm::scr::engine::raise_type_error(full_text());
        return;
    }
    // The row's own array and values as deep as a result file reads (deeper ones enter as null).
    if (const std::optional<QJsonArray> row =
            fzm::scr::script_json::array_argument(values, fzm::json_nesting::max_depth + 1)) {
        set_values(record_id, *row);
    }
}

QString model::full_text() {
    return tr("The result table is full: it holds at most %1 rows, as many as a workspace can load back. "
              "Save the table and clear it to go on.")
        .arg(max_records);
}

QString model::too_many_rows_text() {
    return tr("The table holds more than the %1 rows a result table can hold. Current data has been "
              "preserved.")
        .arg(max_records);
}

// Returns false for a non-finite id, for a new row in a full table (logged), or when watch_
// refuses an insert. Replacing an existing row moves no row and so does not consult watch_. An
// insert goes to lower_row's position, which keeps the ids sorted.
bool model::set_values(double record_id, const QJsonArray& values) {
    if (!std::isfinite(record_id)) {
        return false;
    }
    const int at = lower_row(record_id);
    const int row = at < records_.size() && records_.at(at).id == record_id ? at : -1;
    if (row < 0 && records_.size() >= max_records) {
        fzm::logger::error(QStringLiteral("result"), full_text());
        return false;
    }
    if (row < 0 && watch_.refuse(QStringLiteral("result"))) {
        return false;
    }
    QList<int> too_deep;
    QVariantList list = to_values(values, &too_deep);
    // Only texts longer than max_text_length are cut. The id is logged with 17 significant digits
    // so that it reads back as the same double.
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).typeId() != QMetaType::QString || list.at(i).toString().size() <= max_text_length) {
            continue;
        }
        const QString text = list.at(i).toString();
        qsizetype length = 0;
        list[i] = kept_text(text, &length);
        fzm::logger::warning(
            QStringLiteral("result"),
            tr("Result row %1, value %2: a text of %3 characters given, the first %4 are kept")
                .arg(record_id, 0, 'g', 17)
                .arg(i)
                .arg(text.size())
                .arg(length));
    }
    for (int position : std::as_const(too_deep)) {
        fzm::logger::error(
            QStringLiteral("result"),
            QStringLiteral("Значение %1 строки %2 вложено глубже %3 уровней, которые читает файл "
                           "результатов, и записано пустым.")
                .arg(position)
                .arg(record_id, 0, 'g', 17)
                .arg(fzm::json_nesting::max_depth - 1));
    }
    if (row >= 0) {
        records_[row].values = std::move(list);
        if (!columns_.isEmpty()) {
            emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole});
        }
    } else {
        watch_.open();
        beginInsertRows(QModelIndex(), at, at);
        records_.insert(at, record{record_id, std::move(list)});
        watch_.close();
        endInsertRows();
    }
    // Every write, whether a replacement or an insert, recomputes the active impact series;
    // outside impact mode this returns at once.
    update_impact_statistics();
    return true;
}

void model::remove_record(double id) {
    const int row = find_record(id);
    if (row < 0 || watch_.refuse(QStringLiteral("result"))) {
        return;
    }
    // The series is read before the row goes, because the row is needed to tell which series to
    // recompute.
    const int removed_series = record_series(records_.at(row));
    // Handlers of the announcement may rewrite values but move no row, so the row is still the record.
    watch_.open();
    beginRemoveRows(QModelIndex(), row, row);
    records_.removeAt(row);
    watch_.close();
    endRemoveRows();
    // Once the last row is gone, unit moves that were put off can be applied without misreading
    // any value.
    if (records_.isEmpty()) {
        take_moved_units();
    }
    // A series other than the active one loses a row here, so its remaining rows get fresh
    // deviations. The summary stays that of the active series.
    if (impact_mode_ && removed_series != impact_series_) {
        recompute_series(removed_series);
    }
    update_impact_statistics();
}

// Outside impact mode the series list is kept. In impact mode it is emptied and the active number
// goes back to 0.
void model::clear() {
    if (watch_.refuse(QStringLiteral("result"))) {
        return;
    }
    watch_.open();
    beginResetModel();
    records_.clear();
    if (impact_mode_) {
        series_ = QJsonArray();
        impact_series_ = 0;
    }
    watch_.close();
    endResetModel();
    take_moved_units();
    update_impact_statistics();
}

// Renames Level Cal and Level DUT columns to the given mode and keeps the comma part: "Level DUT,
// mV" becomes "Level Cal, mV" in calibration mode. Values are not touched, and only columns whose
// label changed are announced.
void model::set_calibration_mode(bool calibration) {
    for (int c = 0; c < columns_.size(); ++c) {
        const QString t = first_section(columns_.at(c));
        if (t.compare(QLatin1String("Level Cal"), Qt::CaseInsensitive) != 0 &&
            t.compare(QLatin1String("Level DUT"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString label = (calibration ? QStringLiteral("Level Cal") : QStringLiteral("Level DUT")) +
                              comma_part(columns_.at(c));
        if (label != columns_.at(c)) {
            columns_[c] = label;
            emit headerDataChanged(Qt::Horizontal, c, c);
        }
    }
}

void model::announce_headers() {
    if (!columns_.isEmpty()) {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    }
}

void model::update_k_header() {
    for (int c = 0; c < columns_.size(); ++c) {
        if (is_k_column(columns_.at(c))) {
            emit headerDataChanged(Qt::Horizontal, c, c);
        }
    }
}

// The factor that takes a stored value of this column from units_ to new_units. For a K column it
// is the output factor divided by the input factor, so output 1000 and input 1 give 1000. A
// generator column also takes the ratio of the two level-type factors. Frequency and plain columns
// get 1.
double model::column_factor(int column, const QString& new_role, const QJsonObject& new_units) const {
    const QString label = columns_.at(column);
    switch (kind_of(label)) {
        case column_kind::k: {
            const double out = ::units::unit_conversion_factor(
                text_of(units_, k_role_ + QStringLiteral("_output_unit")),
                text_of(new_units, new_role + QStringLiteral("_output_unit")));
            const double in =
                ::units::unit_conversion_factor(text_of(units_, k_role_ + QStringLiteral("_input_unit")),
                                                text_of(new_units, new_role + QStringLiteral("_input_unit")));
            return out / in;
        }
        case column_kind::unit: {
            const QString key = units_key(label);
            double f = ::units::unit_conversion_factor(text_of(units_, key), text_of(new_units, key));
            if (key == QLatin1String("generator_unit")) {
                const QString level = QStringLiteral("generator_level_type");
                f *= ::units::level_type_factor(new_units.value(level).toVariant().toInt()) /
                     ::units::level_type_factor(units_.value(level).toVariant().toInt());
            }
            return f;
        }
        case column_kind::frequency:
        case column_kind::plain:
            break;
    }
    return 1.0;
}

// A script argument that is not an object gives false and changes nothing.
bool model::configure_units(QString k_role, const QJSValue& units) {
    const std::optional<QJsonObject> object = fzm::scr::script_json::object_argument(units);
    return object && configure_units(std::move(k_role), *object);
}

// An unknown role is refused. An empty table takes the new units and role without converting
// anything. Otherwise every column's factor must be finite and positive, and no finite value may
// overflow when scaled; the first failure returns false with nothing changed.
bool model::configure_units(QString k_role, QJsonObject units) {
    if (!valid_role(k_role)) {
        return false;
    }
    if (records_.isEmpty()) {
        units_ = units;
        k_role_ = k_role;
        announce_headers();
        return true;
    }
    // Every factor and every product is checked before anything changes.
    QList<double> factors;
    for (int c = 0; c < columns_.size(); ++c) {
        const double f = column_factor(c, k_role, units);
        if (!std::isfinite(f) || f <= 0.0) {
            return false;
        }
        for (const record& r : records_) {
            double x = 0.0;
            if (c < r.values.size() && numeric(r.values.at(c), x) && std::isfinite(x) &&
                !std::isfinite(x * f)) {
                return false;
            }
        }
        factors.append(f);
    }
    // Values past the last column, non-numeric values and columns with factor 1 stay exactly as
    // stored.
    for (record& r : records_) {
        const qsizetype n = std::min(r.values.size(), factors.size());
        for (qsizetype c = 0; c < n; ++c) {
            double x = 0.0;
            if (factors.at(c) != 1.0 && numeric(r.values.at(c), x)) {
                r.values[c] = x * factors.at(c);
            }
        }
    }
    units_ = units;
    k_role_ = k_role;
    announce_headers();
    // A handler of the header announcement may have emptied the table.
    if (!columns_.isEmpty() && !records_.isEmpty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
    return true;
}

// Only the named field is taken from the source, and the other units stay. When the conversion is
// refused, values, labels and any pending move of the field are kept; on success the field is no
// longer pending.
void model::on_values_rescaled(QString field, double) {
    QJsonObject copy = units_;
    copy.insert(field, source_snapshot().value(field));
    if (!configure_units(k_role_, copy)) {
        fzm::logger::error(
            QStringLiteral("units"),
            tr("Result units are incompatible; the original Result values and labels have been preserved"));
        return;
    }
    moved_units_.remove(field);
}

// A correction relabels without converting, because the numbers were already in the corrected
// unit.
void model::on_unit_corrected(QString field) {
    units_.insert(field, source_snapshot().value(field));
    moved_units_.remove(field);
    announce_headers();
}

// A key is marked moved only when the source changed it since it was last seen and the table does
// not already have the new value. With the table in mV and the source going from mV to V,
// "time_unit" or any other followed key is marked. An empty table takes the moves at once.
void model::follow_source_units(const QStringList& keys) {
    const QJsonObject source = source_snapshot();
    for (const QString& key : keys) {
        const QJsonValue value = source.value(key);
        // An edit or a correction has already brought the table along; a key the source did not
        // move keeps what a script configured.
        if (value != source_seen_.value(key) && value != units_.value(key)) {
            moved_units_.insert(key);
        }
        source_seen_.insert(key, value);
    }
    if (records_.isEmpty()) {
        take_moved_units();
    }
}

// Copies the source's values for pending keys without converting any number. Each call in this
// file comes when the table has no rows.
void model::take_moved_units() {
    if (moved_units_.isEmpty()) {
        return;
    }
    const QJsonObject source = source_snapshot();
    for (const QString& key : std::as_const(moved_units_)) {
        units_.insert(key, source.value(key));
    }
    moved_units_.clear();
    announce_headers();
}

// ---- impact series ----------------------------------------------------------------------------------

void model::set_impact_mode(bool on) {
    impact_mode_ = on;
}

// A row too short to hold a series number counts as series 0.
int model::record_series(const record& r) {
    return r.values.size() > impact_value::series ? r.values.at(impact_value::series).toInt() : 0;
}

// Outside impact mode every row is returned.
QJsonArray model::impact_records() const {
    QJsonArray array;
    for (const record& r : records_) {
        if (!impact_mode_ || record_series(r) == impact_series_) {
            array.append(record_json(r));
        }
    }
    return array;
}

// Entries without an id are skipped, so a missing id does not pass for series 0. An unknown active
// series gives an empty object.
QJsonObject model::impact_signature() const {
    for (const QJsonValue& entry : series_) {
        const QJsonObject e = entry.toObject();
        if (e.value(QStringLiteral("id")).toInt() == impact_series_ && e.contains(QStringLiteral("id"))) {
            return e.value(QStringLiteral("signature")).toObject();
        }
    }
    return {};
}

QJsonObject model::impact_state() const {
    return QJsonObject{{QStringLiteral("format"), QStringLiteral("fzm-xq-impact-result/2")},
                       {QStringLiteral("active"), impact_series_},
                       {QStringLiteral("series"), series_}};
}

// The new number is one above the highest in the list and in the rows: list ids 1 and 2 with rows
// of series 5 give 6. Row numbers are capped at INT_MAX - 1, so adding one cannot overflow.
void model::start_impact_series(const QJsonObject& signature) {
    int m = 0;
    for (const QJsonValue& entry : series_) {
        m = std::max(m, entry.toObject().value(QStringLiteral("id")).toInt());
    }
    // Rows may carry a number the list no longer holds (shots of a series that ran on after the table
    // was cleared); a new series above them keeps those shots out of its statistics and protocol.
    for (const record& r : std::as_const(records_)) {
        m = std::max(m, std::min(record_series(r), std::numeric_limits<int>::max() - 1));
    }
    // Rows that exist before any series was started get an entry with id 0, so they can still be
    // selected.
    if (!records_.isEmpty() && series_.isEmpty()) {
        series_.append(QJsonObject{{QStringLiteral("id"), 0},
                                   {QStringLiteral("created"), QStringLiteral("Предыдущие результаты")}});
    }
    impact_series_ = m + 1;
    series_.append(
        QJsonObject{{QStringLiteral("id"), impact_series_},
                    {QStringLiteral("signature"), signature},
                    {QStringLiteral("created"), QDateTime::currentDateTime().toString(Qt::ISODate)}});
    update_impact_statistics();
}

// A number with no entry in the list is ignored, and the active series stays.
void model::select_impact_series(int series) {
    for (const QJsonValue& entry : series_) {
        const QJsonObject e = entry.toObject();
        if (e.contains(QStringLiteral("id")) && e.value(QStringLiteral("id")).toInt() == series) {
            impact_series_ = series;
            update_impact_statistics();
            return;
        }
    }
}

void model::update_impact_statistics() {
    if (!impact_mode_) {
        return;
    }
    recompute_series(impact_series_);
}

// Takes the rows of the series that hold at least min_count values, in row order; k-th deviation
// belongs to k-th of these rows. If several entries carry the number, the method of the last one
// is used.
void model::recompute_series(int series) {
    QList<int> rows;
    QVariantList values;
    for (int row = 0; row < records_.size(); ++row) {
        const record& r = records_.at(row);
        if (record_series(r) == series && r.values.size() >= impact_value::min_count) {
            rows.append(row);
            values.append(r.values.at(impact_value::sensitivity));
        }
    }
    QString method;
    for (const QJsonValue& entry : series_) {
        const QJsonObject e = entry.toObject();
        if (e.contains(QStringLiteral("id")) && e.value(QStringLiteral("id")).toInt() == series) {
            method = e.value(QStringLiteral("method_source")).toString();
        }
    }
    QJsonObject summary;
    QString error;
    bool written = false;
    // Without a method, mean and sd are copied from the series' first row into the summary and no
    // row is rewritten.
    if (method.isEmpty()) {
        if (!rows.isEmpty()) {
            const QVariantList& first = records_.at(rows.first()).values;
            summary.insert(QStringLiteral("mean"), QJsonValue::fromVariant(first.at(impact_value::mean)));
            summary.insert(QStringLiteral("sd"), QJsonValue::fromVariant(first.at(impact_value::sd)));
        }
    } else {
        summary = run_impact_statistics(method, values, error, script_guard_);
        const QJsonArray deviations = summary.value(QStringLiteral("deviations")).toArray();
        const QVariant mean = summary.value(QStringLiteral("mean")).toVariant();
        const QVariant sd = summary.value(QStringLiteral("sd")).toVariant();
        const bool ok = error.isEmpty();
        for (qsizetype k = 0; k < rows.size(); ++k) {
            QVariantList& v = records_[rows.at(k)].values;
            // A failed method writes null into every row's deviation, mean and sd, so no stale
            // statistics remain.
            v[impact_value::deviation] = ok ? deviations.at(k).toVariant() : QVariant::fromValue(nullptr);
            v[impact_value::mean] = ok ? mean : QVariant::fromValue(nullptr);
            v[impact_value::sd] = ok ? sd : QVariant::fromValue(nullptr);
        }
        written = !rows.isEmpty();
    }
    // count and error are always present, so readers of the summary can tell an empty series from
    // a failed one.
    summary.insert(QStringLiteral("count"), static_cast<int>(rows.size()));
    summary.insert(QStringLiteral("error"), error);
    // In place before anything is announced: a handler that changes the table recomputes it anew, and
    // nothing of this run may overwrite that afterwards. A series recomputed because one of its rows
    // went keeps the summary, which tells of the active series alone.
    if (series == impact_series_) {
        impact_summary_ = summary;
    }
    // The announcement stays inside the table even when it has fewer columns than the row has values.
    const int last_column = std::min(impact_value::sd, columnCount() - 1);
    if (written && last_column >= impact_value::deviation) {
        emit dataChanged(index(rows.first(), impact_value::deviation), index(rows.last(), last_column));
    }
    emit impact_changed();
}

void model::set_script_guard(fzm::scr::watchdog* guard) {
    script_guard_ = guard;
}

// Tries the method on the active series' rows (all rows outside impact mode), and every
// sensitivity must be a finite positive number. The trial's result is dropped. The method is
// stored and applied only when an entry of the active series exists; otherwise the result is false
// and nothing is stored.
bool model::configure_impact_statistics(QString method_source) {
    QVariantList values;
    for (const QJsonValue& entry : impact_records()) {
        const QJsonArray v = entry.toObject().value(QStringLiteral("values")).toArray();
        if (v.size() < impact_value::min_count) {
            return false;
        }
        const QJsonValue s = v.at(impact_value::sensitivity);
        if (!s.isDouble() || !finite_positive(s.toDouble())) {
            return false;
        }
        values.append(s.toDouble());
    }
    QString error;
    run_impact_statistics(method_source, values, error, script_guard_);
    if (!error.isEmpty()) {
        // The launch refusal names only what a method must hold; why this one failed goes to the log.
        fzm::logger::error(QStringLiteral("script"), QStringLiteral("Методика удара: ") + error);
        return false;
    }
    for (qsizetype i = 0; i < series_.size(); ++i) {
        QJsonObject e = series_.at(i).toObject();
        if (e.contains(QStringLiteral("id")) && e.value(QStringLiteral("id")).toInt() == impact_series_) {
            e.insert(QStringLiteral("method_source"), method_source);
            series_[i] = e;
            update_impact_statistics();
            return true;
        }
    }
    return false;
}

}  // namespace result
