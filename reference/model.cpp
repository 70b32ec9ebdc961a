/*
 * Keeps a frequency and a K for each row in pairs_, as two fixed columns ahead of the free columns
 * that table::model handles, and carries them through XML attributes, JSON and xlsx. The prefix
 * picks, through role_for, which fields of the units record give and take the K units, so the cal,
 * reprod and ref tables share one class. In xlsx the K units of each data sheet live in a hidden
 * sheet marked in A1, with one row per data sheet from row 3. load_xlsx sets own_workbook_ and
 * k_column_read_ around table::model::load_xlsx; load_xlsx_column reads them, and both are reset
 * once that call returns.
 */
#include "reference/model.h"

#include "qxlsx/xlsxcellrange.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxworksheet.h"
#include "sdk/core/logger.h"
#include "sdk/script/engine.h"
#include "settings/units_record.h"

#include <QColor>
#include <QLocale>
#include <QScopedValueRollback>

#include <cmath>
#include <limits>
#include <utility>

namespace reference {

// Together with the mark that units_sheet expects in A1, this name identifies the units sheet; a
// sheet that has the name but not the mark is neither read nor written.
const QString model::units_sheet_name = QStringLiteral("_fzm_xq_units");
const QString model::units_sheet_mark = QStringLiteral("fzm-xq-k-units/1");

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Six significant digits, so 1234.5678 is shown as "1234.57"; the edit role gets the same text.
QString display_number(double value) {
    return QString::number(value, 'g', 6);
}

// XML keeps every digit; "nan" stands for a K that holds no value.
QString exact_number(double value) {
    // The shortest text that reads back as the same double, so 0.1 is written as "0.1" and a
    // reload restores the value exactly.
    return std::isnan(value) ? QStringLiteral("nan")
                             : QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A missing attribute falls back to the given text. "nan" in any letter case is taken only when
// allow_nan is set; any other text goes to read_number, and text it refuses becomes 0. For
// example, a record without freq gets the fallback "100" and so 100.
double attribute_number(const QDomElement& element, const QString& name, const QString& fallback,
                        bool allow_nan) {
    const QString text = element.attribute(name, fallback).trimmed();
    if (allow_nan && text.compare(QLatin1String("nan"), Qt::CaseInsensitive) == 0) {
        return nan;
    }
    double value = 0;
    return table::model::read_number(text, &value) ? value : 0.0;
}

// The marked units sheet of a workbook, or null.
QXlsx::Worksheet* units_sheet(QXlsx::Document* doc) {
    // The name is checked before the lookup, and the sheet type before the static_cast below.
    if (!doc || !doc->sheetNames().contains(model::units_sheet_name)) {
        return nullptr;
    }
    QXlsx::AbstractSheet* sheet = doc->sheet(model::units_sheet_name);
    if (!sheet || sheet->sheetType() != QXlsx::AbstractSheet::ST_WorkSheet) {
        return nullptr;
    }
    auto* worksheet = static_cast<QXlsx::Worksheet*>(sheet);
    return worksheet->read(1, 1).toString() == model::units_sheet_mark ? worksheet : nullptr;
}

// The row of a data sheet in the units sheet, or 0.
int units_row(QXlsx::Worksheet* sheet, const QString& data_sheet) {
    if (!sheet) {
        return 0;
    }
    // Rows 1 and 2 hold the mark and the column titles that save_xlsx writes, so the search starts
    // at row 3; the first matching row wins.
    const int last = sheet->dimension().lastRow();
    for (int row = 3; row <= last; ++row) {
        if (sheet->read(row, 1).toString() == data_sheet) {
            return row;
        }
    }
    return 0;
}

QString current_sheet_name(QXlsx::Document* doc) {
    QXlsx::AbstractSheet* sheet = doc ? doc->currentSheet() : nullptr;
    return sheet ? sheet->sheetName() : QString();
}

}  // namespace

model::model(QObject* units, QObject* parent) : model(units, QStringLiteral("ref"), parent) {}

// One role's fields and change signal in the units record.
struct model::role_units {
    using record = settings::view::units;
    // Member pointers into the units record, so each role reaches its own getters, setters and
    // change signal through the same code.
    QString (record::*k_unit)() const;
    QString (record::*output_unit)() const;
    QString (record::*input_unit)() const;
    void (record::*set_units)(const QString&, const QString&);
    void (record::*set_units_label)(const QString&);
    void (record::*k_unit_changed)();
};

// Any prefix other than "cal" or "reprod" gets the ref fields. The three tables are function
// statics, so the reference kept in role_ stays valid for the model's whole life.
const model::role_units& model::role_for(const QString& prefix) {
    using record = settings::view::units;
    static const role_units cal{&record::k_cal_unit,          &record::cal_output_unit,
                                &record::cal_input_unit,      &record::set_cal_units,
                                &record::set_cal_units_label, &record::k_cal_unit_changed};
    static const role_units reprod{&record::k_reprod_unit,          &record::reprod_output_unit,
                                   &record::reprod_input_unit,      &record::set_reprod_units,
                                   &record::set_reprod_units_label, &record::k_reprod_unit_changed};
    static const role_units ref{&record::k_ref_unit,          &record::ref_output_unit,
                                &record::ref_input_unit,      &record::set_ref_units,
                                &record::set_ref_units_label, &record::k_ref_unit_changed};
    if (prefix == QLatin1String("cal")) {
        return cal;
    }
    if (prefix == QLatin1String("reprod")) {
        return reprod;
    }
    return ref;
}

model::model(QObject* units, const QString& prefix, QObject* parent)
    : table::model(units, parent), prefix_(prefix), role_(role_for(prefix)) {
    // Column 0 is the frequency and column 1 is K; the base's columns follow them.
    set_fixed_column_count(2);
    // When units is not a units record, nothing is connected, the unit getters return empty text
    // and the unit setters do nothing.
    if (auto* record = qobject_cast<settings::view::units*>(units)) {
        connect(record, &settings::view::units::values_rescaled, this, &model::rescale_units);
        connect(record, role_.k_unit_changed, this, &model::update_k_header);
    }
}

model::~model() = default;

settings::view::units* model::units_record() const {
    return qobject_cast<settings::view::units*>(units());
}

// A row outside pairs_ gives NaN instead of failing.
double model::frequency(int row) const {
    return row >= 0 && row < pairs_.size() ? pairs_.at(row).first : nan;
}

double model::k(int row) const {
    return row >= 0 && row < pairs_.size() ? pairs_.at(row).second : nan;
}

QString model::k_units_text() const {
    auto* record = units_record();
    return record ? (record->*role_.k_unit)() : QString();
}

void model::set_k_units(const QString& output, const QString& input) {
    if (auto* record = units_record()) {
        (record->*role_.set_units)(output, input);
    }
}

void model::set_k_units_label(const QString& label) {
    if (auto* record = units_record()) {
        (record->*role_.set_units_label)(label);
    }
}

QString model::k_output_unit() const {
    auto* record = units_record();
    return record ? (record->*role_.output_unit)() : QString();
}

QString model::k_input_unit() const {
    auto* record = units_record();
    return record ? (record->*role_.input_unit)() : QString();
}

QVariant model::data(const QModelIndex& index, int role) const {
    // Invalid indexes and columns past the fixed two are left to the base.
    if (!index.isValid() || index.column() >= fixed_column_count()) {
        return table::model::data(index, role);
    }
    if (index.row() >= pairs_.size()) {
        return {};
    }
    const auto& [freq, k] = pairs_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            if (index.column() == 0) {
                return display_number(freq);
            }
            // A K of NaN has no text, so the cell shows empty; the background below marks it in
            // translucent red.
            return std::isnan(k) ? QVariant() : QVariant(display_number(k));
        case Qt::BackgroundRole:
            if (index.column() == 1) {
                return std::isnan(k) ? QColor(255, 0, 0, 128) : QColor(248, 248, 248);
            }
            return {};
        default:
            return {};
    }
}

bool model::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole) {
        return false;
    }
    if (!index.isValid() || index.column() >= fixed_column_count()) {
        return table::model::setData(index, value, role);
    }
    double number = 0;
    // A row beyond pairs_ or a value read_number refuses leaves the pair unchanged, and true is
    // still returned.
    if (index.row() < pairs_.size() && read_number(value, &number)) {
        auto& pair = pairs_[index.row()];
        (index.column() == 0 ? pair.first : pair.second) = number;
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::BackgroundRole});
    }
    return true;
}

QVariant model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0) {
            return tr("Frequency, Hz");
        }
        if (section == 1) {
            // "K" is followed directly by the role's K unit text, and update_k_header refreshes
            // this section whenever that text changes.
            return tr("K") + k_units_text();
        }
    }
    return table::model::headerData(section, orientation, role);
}

Qt::ItemFlags model::flags(const QModelIndex& index) const {
    return table::model::flags(index) | Qt::ItemIsEditable;
}

void model::insert_fixed_fields(int row) {
    // std::exchange hands over the staged pair and resets it to {0, 0}, so a row inserted without
    // one from set_sensitivity starts at 0 Hz with a K of 0.
    pairs_.insert(row, std::exchange(new_pair_, {0.0, 0.0}));
}

void model::erase_fixed_fields(int row) {
    if (row >= 0 && row < pairs_.size()) {
        pairs_.removeAt(row);
    }
}

void model::clear_records() {
    table::model::clear_records();
    pairs_.clear();
}

void model::load_record(const QDomElement& record) {
    table::model::load_record(record);
    // A missing freq becomes 100 and a missing sensitivity becomes 0; only the sensitivity may be
    // "nan".
    pairs_.append({attribute_number(record, QStringLiteral("freq"), QStringLiteral("100"), false),
                   attribute_number(record, QStringLiteral("sensitivity"), QStringLiteral("0"), true)});
}

void model::save_record(QDomElement record, int row) {
    table::model::save_record(record, row);
    // exact_number keeps every digit and writes a K of NaN as "nan", which load_record accepts for
    // sensitivity.
    record.setAttribute(QStringLiteral("freq"), exact_number(frequency(row)));
    record.setAttribute(QStringLiteral("sensitivity"), exact_number(k(row)));
}

void model::record_to_json(int row, QJsonObject& object) const {
    table::model::record_to_json(row, object);
    object[QStringLiteral("freq")] = frequency(row);
    object[QStringLiteral("sensitivity")] = k(row);
}

void model::save(QDomElement& element) {
    table::model::save(element);
    // The combined text and both units are all written; load prefers the two units and falls back
    // to the combined text as a label.
    element.setAttribute(QStringLiteral("k_units"), k_units_text());
    element.setAttribute(QStringLiteral("k_output_unit"), k_output_unit());
    element.setAttribute(QStringLiteral("k_input_unit"), k_input_unit());
}

void model::load(const QDomElement& element) {
    if (const QString problem = size_problem(element); !problem.isEmpty()) {
        emit load_error(problem);  // refused before anything, the K units included, changes
        return;
    }
    table::model::load(element);
    // If either unit attribute is present, the pair is applied, and an absent one reads as empty
    // text; otherwise the units are cleared and only the k_units text is kept as a label.
    if (element.hasAttribute(QStringLiteral("k_output_unit")) ||
        element.hasAttribute(QStringLiteral("k_input_unit"))) {
        set_k_units(element.attribute(QStringLiteral("k_output_unit")),
                    element.attribute(QStringLiteral("k_input_unit")));
    } else {
        set_k_units(QString(), QString());
        set_k_units_label(element.attribute(QStringLiteral("k_units")));
    }
}

void model::load_xlsx(QXlsx::Document* doc) {
    if (!check_xlsx_size(doc)) {
        return;  // refused before anything, the K units included, changes
    }
    // The units are cleared first, so a workbook without a units row keeps at most the label taken
    // from the K header.
    set_k_units(QString(), QString());
    QXlsx::Worksheet* sheet = units_sheet(doc);
    // The row is looked up under the current sheet's name before loading.
    const int row = units_row(sheet, current_sheet_name(doc));
    // A sheet the program wrote itself keeps blank cells blank: they were values that held nothing.
    own_workbook_ = row > 0;
    set_fill_blanks(!own_workbook_);
    k_column_read_ = false;
    table::model::load_xlsx(doc);
    set_fill_blanks(true);
    own_workbook_ = false;
    // Units recorded in the units sheet are applied last, so they replace any label taken from the
    // K header.
    if (row > 0) {
        set_k_units(sheet->read(row, 2).toString(), sheet->read(row, 3).toString());
    }
}

int model::load_xlsx_frequencies(int column, QXlsx::Document* doc) {
    int count = 0;
    // Reads from row 2 down and stops at the first cell read_number refuses, so a blank or text
    // cell ends the column; each frequency gets a K of 0 until the K column is read.
    for (int row = 2;; ++row) {
        double freq = 0;
        if (!read_number(doc->read(row, column), &freq)) {
            break;
        }
        pairs_.append({freq, 0.0});
        ++count;
    }
    return count;
}

QString model::sheet_fixed_name(const QString& header) const {
    // "K, mV/Pa" gives "k"; any other name gives empty text.
    const QString name = header.section(QLatin1Char(','), 0, 0).trimmed().toLower();
    return name == QLatin1String("k") ? name : QString();
}

bool model::load_xlsx_column(int column, QXlsx::Document* doc) {
    const QString header = doc->read(1, column).toString();
    const qsizetype comma = header.indexOf(QLatin1Char(','));
    // The header is split at its first comma, into the name before it and the label after it: "K,
    // mV/Pa" gives "K" and " mV/Pa", with the leading space kept. A false return leaves the column
    // to the base as a free column.
    const QString name = (comma < 0 ? header : header.left(comma)).trimmed();
    // As with the frequency, the first K column is the table's; a later one is a free column of that
    // title (one the operator named so), which must not overwrite K.
    if (name.toLower() != QLatin1String("k") || k_column_read_) {
        return false;
    }
    k_column_read_ = true;
    if (!own_workbook_) {
        set_k_units_label(comma < 0 ? QString() : header.mid(comma + 1));
    }
    // Only rows that a frequency created are read: sheet row r + 2 holds pair r.
    for (int r = 0; r < pairs_.size(); ++r) {
        const QVariant value = doc->read(r + 2, column);
        double number = 0;
        if (is_blank(value)) {
            // In a workbook the program wrote, a blank is NaN. In any other workbook it repeats
            // the K above, so 2, blank, blank reads as 2, 2, 2; a blank first row becomes NaN and
            // is logged.
            if (own_workbook_) {
                number = nan;
            } else if (r > 0) {
                number = pairs_.at(r - 1).second;
            } else {
                number = nan;
                fzm::logger::error(QStringLiteral("reading xlsx"),
                                   tr("The first value in column %1 is empty").arg(name));
            }
        } else if (!read_number(value, &number)) {
            number = nan;
            fzm::logger::error(QStringLiteral("reading xlsx"),
                               tr("Invalid value in column %1, row %2").arg(name).arg(r + 1));
        }
        pairs_[r].second = number;
    }
    return true;
}

QString model::save_xlsx(QXlsx::Document* doc) {
    if (!doc) {
        return {};
    }
    // The base writes first, and its refusal text is passed back unchanged on every path.
    const QString refused = table::model::save_xlsx(doc);
    // The data sheet's name is taken before addSheet changes the current sheet; every path that
    // adds the units sheet reselects the data sheet by this name.
    const QString data_sheet = current_sheet_name(doc);
    QXlsx::Worksheet* sheet = units_sheet(doc);
    if (!sheet) {
        if (!doc->addSheet(units_sheet_name)) {
            fzm::logger::error(QStringLiteral("writing xlsx"), tr("cannot create K units metadata sheet"));
            return refused;
        }
        sheet = doc->currentWorksheet();
        if (!sheet || sheet->sheetName() != units_sheet_name) {
            fzm::logger::error(QStringLiteral("writing xlsx"), tr("cannot create K units metadata sheet"));
            doc->selectSheet(data_sheet);
            return refused;
        }
        sheet->writeString(1, 1, units_sheet_mark);
        sheet->writeString(2, 1, QStringLiteral("sheet"));
        sheet->writeString(2, 2, QStringLiteral("k_output_unit"));
        sheet->writeString(2, 3, QStringLiteral("k_input_unit"));
        doc->selectSheet(data_sheet);
        sheet->setHidden(true);
    }
    int row = units_row(sheet, data_sheet);
    if (row == 0) {
        // Appends after the last used row but never before row 3; a fresh sheet, whose last row is
        // 2, gets row 3.
        row = std::max(2, sheet->dimension().lastRow()) + 1;
    }
    sheet->writeInlineString(row, 1, data_sheet);
    sheet->writeInlineString(row, 2, k_output_unit());
    sheet->writeInlineString(row, 3, k_input_unit());
    return refused;
}

void model::update_k_header() {
    emit headerDataChanged(Qt::Horizontal, 1, 1);
}

void model::rescale_units(QString field, double factor) {
    // The reproduction table's K turns quantities into generator levels, and an empty K unit stands there
    // for the generator unit (input) or the quantity unit (output): such a K is re-expressed with that
    // unit, or the levels recomputed after the edit would be the old unit's numbers (a thousand times the
    // level after mV became V).
    const bool reprod = prefix_ == QLatin1String("reprod");
    double multiplier = 0;
    // An input unit divides K by the factor and an output unit multiplies it: with factor 1000 a K
    // of 5 becomes 0.005 or 5000. Any other field is left alone.
    if (field == prefix_ + QLatin1String("_input_unit") ||
        (reprod && field == QLatin1String("generator_unit") && k_input_unit().isEmpty())) {
        multiplier = 1.0 / factor;
    } else if (field == prefix_ + QLatin1String("_output_unit") ||
               (reprod && field == QLatin1String("quantity_unit") && k_output_unit().isEmpty())) {
        multiplier = factor;
    } else {
        return;
    }
    // A factor of zero, a negative factor or one that gives an infinite multiplier changes
    // nothing; a K of NaN stays NaN.
    if (!std::isfinite(multiplier) || multiplier <= 0) {
        return;
    }
    for (auto& pair : pairs_) {
        pair.second *= multiplier;
    }
    if (!pairs_.isEmpty()) {
        // Only the K column is announced as changed.
        emit dataChanged(index(0, 1), index(static_cast<int>(pairs_.size()) - 1, 1));
    }
}

void model::set_sensitivity(double freq, double value) {
    // A frequency that is no number could never be found again and would end the frequency
    // column of a saved workbook early, losing the rows below it.
    if (!std::isfinite(freq)) {
        // A script that passed one learns it at its own line instead of losing the value unseen.
        fzm::scr::engine::raise_type_error(tr("set_sensitivity needs a finite frequency"));
        return;
    }
    // An infinite K (a division by zero in a script) is no value, as NaN is: shown empty and red, and kept
    // so by both file forms, which could only write it as 0.
    if (!std::isfinite(value)) {
        value = nan;
    }
    for (int row = 0; row < pairs_.size(); ++row) {
        // Frequencies match only when they are exactly equal, so 1000 and 1000.0000001 are
        // separate rows; only the first match is updated.
        if (pairs_.at(row).first == freq) {
            pairs_[row].second = value;
            const QModelIndex cell = index(row, 1);
            emit dataChanged(cell, cell, {Qt::DisplayRole});
            return;
        }
    }
    // A handler of the insertion's announcement may ask for a row of its own: it leaves this pair as it
    // found it, and a refused insert leaves no pair behind.
    const QScopedValueRollback pending(new_pair_, std::pair{freq, value});
    // The staged pair reaches the new row through insert_fixed_fields.
    insert_record(-1);
}

}  // namespace reference
