/*
 * Converts the configuration table to and from its XML element and XLSX workbooks, for both the
 * frequency kind and the impact kind. model::save and model::load wrap the table base class: save
 * adds the kind attribute and the units, and load first checks the kind, the record ids and the
 * size, so on any failure the current records stay as they are. save_record and load_record
 * convert one record. Both XML units and XLSX units go through a scratch <units> element handed to
 * load_config_units or save_config_units. XLSX frequency-kind files carry their units in a hidden
 * sheet keyed by data-sheet name, and load_xlsx clears xlsx_columns_read_ so that load_xlsx_column
 * fills each fixed column once per load.
 */
#include "config/config_files.h"

#include "config/impact_parameters.h"
#include "config/impact_xlsx.h"
#include "config/json_text.h"
#include "config/model.h"
#include "config/xlsx_import.h"
#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxformat.h"
#include "qxlsx/xlsxworksheet.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/logger.h"
#include "settings/options_view.h"
#include "settings/units_record.h"
#include "source/model.h"
#include "table/column_names.h"
#include "units/unit_algebra.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QLocale>
#include <QSet>

#include <cmath>

// The configuration table's file forms: the XML element of both kinds, the spreadsheet of the
// frequency kind and the units that travel with them.
namespace config {

namespace {

// Shortest text that reads back to the same double.
QString number_text(double value) {
    // For example, 0.1 is written as "0.1" instead of seventeen digits, and it still parses back
    // to the same double.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A missing attribute takes the fallback text. Any text that does not parse, whether the
// attribute's or the fallback's, gives 0.0 rather than the fallback: freq="abc" reads as 0, not
// 100.
double read_double(const QDomElement& element, const QString& name, const QString& fallback) {
    bool ok = false;
    const double value = element.attribute(name, fallback).toDouble(&ok);
    return ok ? value : 0.0;
}

// Only an integer value of exactly 1 is true. Values such as "true" or "2", and a missing
// attribute, all read as false.
bool read_flag(const QDomElement& element, const QString& name) {
    bool ok = false;
    return element.attribute(name, QStringLiteral("0")).toInt(&ok) == 1 && ok;
}

// Returns null for a null data model, and also for a node that is not analog_data, because
// qobject_cast returns null on a type mismatch.
fzm::analog_data* channel_at_path(fzm::data_model* data_model, const QString& path) {
    return data_model ? qobject_cast<fzm::analog_data*>(data_model->node(path)) : nullptr;
}

// Resolves a channel by its full name, which is what the XLSX cells hold. The XML attributes hold
// the path instead, resolved by channel_at_path.
fzm::analog_data* channel_named(fzm::data_model* data_model, const QString& full_name) {
    return data_model ? qobject_cast<fzm::analog_data*>(data_model->node_by_full_path(full_name)) : nullptr;
}

// For "Generator, mV" this returns " mV", untrimmed. A header with no comma gives an empty string.
QString after_first_comma(const QString& text) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    return comma < 0 ? QString() : text.mid(comma + 1);
}

// The quantity unit of a header tail: the text before its next comma, an RMS word meaning none.
QString quantity_unit_of(const QString& tail) {
    // Only the first comma-separated part is examined. If that part is itself the level word
    // (level type 1), the quantity has no unit and the result is empty.
    QString unit = tail.section(QLatin1Char(','), 0, 0).trimmed();
    return level_type_from_text(unit) == 1 ? QString() : unit;
}

// The fixed columns of a frequency-kind sheet other than the frequency, as the table reads them.
const QSet<QString>& xlsx_column_names() {
    // The names are lower case and carry no unit suffix, matching the normalization done by
    // sheet_fixed_name. "freq" is not in the set, so sheet_own_columns adds one for it.
    static const QSet<QString> names{QStringLiteral("time"),         QStringLiteral("generator preset"),
                                     QStringLiteral("generator"),    QStringLiteral("quantity"),
                                     QStringLiteral("enabled meas"), QStringLiteral("enabled clbr"),
                                     QStringLiteral("base"),         QStringLiteral("pause"),
                                     QStringLiteral("skip start"),   QStringLiteral("skip end"),
                                     QStringLiteral("ref channel"),  QStringLiteral("dut channel"),
                                     QStringLiteral("cal channel")};
    return names;
}

// Uses the config::model translation context, so these free functions share the model's translated
// strings.
QString tr_model(const char* text) {
    return QCoreApplication::translate("config::model", text);
}

// The units the reproduction table's K counts in while its own K units are empty.
struct level_units {
    QString generator;
    QString quantity;
};

// A null units record gives two empty strings, which reexpress_reproduction then compares like any
// other unit text.
level_units level_units_of(const settings::view::units* units) {
    return units ? level_units{units->generator_unit_in_force(), units->quantity_unit()} : level_units{};
}

// A configuration file brings its own generator and quantity units without rescaling anything. The
// reproduction table's K with empty K units counts in those units, so it is re-expressed as an edit of them
// re-expresses it; else the levels recomputed later (a reproduction edit, a limit change) would take the
// old unit's numbers in the new one (a thousand times the level after mV became V).
void reexpress_reproduction(source::model* reproduction, const settings::view::units* units,
                            const level_units& before) {
    // Without a reproduction table or a units record there is nothing to rescale.
    if (!reproduction || !units) {
        return;
    }
    const level_units now = level_units_of(units);
    // Only a finite, positive factor other than 1 is applied. Equal units, and unit pairs the
    // conversion cannot relate (NaN, infinity or zero), leave K untouched.
    const auto follow = [reproduction](const QString& field, const QString& from, const QString& to) {
        const double factor = ::units::unit_conversion_factor(from, to);
        if (std::isfinite(factor) && factor > 0 && factor != 1) {
            reproduction->follow_unit(field, factor);
        }
    };
    follow(QStringLiteral("generator_unit"), before.generator, now.generator);
    follow(QStringLiteral("quantity_unit"), before.quantity, now.quantity);
}

}  // namespace

// ---- free functions ----

bool check_record_ids(const QDomElement& element) {
    // Ids are compared as doubles. A record without an id attribute takes its zero-based index as
    // its id, so implicit and explicit ids can collide: a first record with id="1" and a second
    // record with no id both count as 1.
    QSet<double> seen;
    int i = 0;
    for (QDomElement record = element.firstChildElement(QStringLiteral("record")); !record.isNull();
         record = record.nextSiblingElement(QStringLiteral("record")), ++i) {
        bool ok = false;
        double id = record.attribute(QStringLiteral("id"), QString::number(i)).toDouble(&ok);
        id = id == 0 ? 0.0 : id;  // -0 and 0 are one id
        // A non-numeric, NaN, infinite or repeated id rejects the whole file at the first offence.
        // The row in the message is one-based.
        if (!ok || !std::isfinite(id) || seen.contains(id)) {
            fzm::logger::error(
                QStringLiteral("reading config"),
                tr_model(QT_TRANSLATE_NOOP("config::model", "invalid or duplicate record id at row ")) +
                    QString::number(i + 1));
            return false;
        }
        seen.insert(id);
    }
    return true;
}

// Puts one unit into units_element. A leading comma, as in header suffixes, is dropped. For the
// generator, a trailing recognized level word goes into generator_level_type. For the quantity, a
// bare level word is cleared. Example: "mV, <level word>" with with_level_type sets the level type
// and stores "mV".
void parse_unit_attribute(QDomElement& units_element, const QString& key, QString text,
                          bool with_level_type) {
    text = text.trimmed();
    if (text.startsWith(QLatin1Char(','))) {
        text = text.mid(1).trimmed();  // a header suffix as the units record writes it
    }
    if (with_level_type) {
        // The last comma is used so that only the final part is tried as a level. If that part is
        // not recognized (negative result), the whole text stays as the unit.
        const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
        if (comma >= 0) {
            const int level = level_type_from_text(text.mid(comma + 1));
            if (level >= 0) {
                units_element.setAttribute(QStringLiteral("generator_level_type"), QString::number(level));
                text = text.left(comma).trimmed();
            }
        }
    }
    // A quantity written only as the level word has no unit of its own, the same rule
    // quantity_unit_of applies.
    if (key == QLatin1String("quantity_unit") && level_type_from_text(text) == 1) {
        text.clear();
    }
    units_element.setAttribute(key, text);
}

// The <units> child wins when present. Otherwise the flat attributes are gathered into a scratch
// element, so load_config_units always receives the same element shape.
void units_from_xml(const QDomElement& element, settings::view::units* units) {
    if (!units) {
        return;
    }
    const QDomElement child = element.firstChildElement(QStringLiteral("units"));
    if (!child.isNull()) {
        units->load_config_units(child);
        return;
    }
    QDomDocument scratch_document;
    QDomElement scratch = scratch_document.createElement(QStringLiteral("units"));
    for (const QString& name :
         {QStringLiteral("generator_unit"), QStringLiteral("quantity_unit"), QStringLiteral("time_unit")}) {
        QString text = element.attribute(name).trimmed();
        if (text.startsWith(QLatin1Char(','))) {
            text.remove(0, 1);
        }
        if (name == QLatin1String("quantity_unit")) {
            // For the quantity only the part before the first comma is kept, which drops any level
            // suffix before parsing.
            text = text.section(QLatin1Char(','), 0, 0);
        }
        parse_unit_attribute(scratch, name, text, name == QLatin1String("generator_unit"));
    }
    units->load_config_units(scratch);
}

// Writes the header-style units as flat attributes and the full record into a <units> child,
// reusing an existing child. units_from_xml prefers that child when reading back.
void units_to_xml(QDomElement& element, settings::view::units* units) {
    if (!units) {
        return;
    }
    element.setAttribute(QStringLiteral("generator_unit"), units->generator_header_unit());
    element.setAttribute(QStringLiteral("quantity_unit"), units->quantity_header_unit());
    element.setAttribute(QStringLiteral("time_unit"), units->time_header_unit());
    QDomElement child = element.firstChildElement(QStringLiteral("units"));
    if (child.isNull()) {
        child = element.ownerDocument().createElement(QStringLiteral("units"));
        element.appendChild(child);
    }
    units->save_config_units(child);
}

// A sheet counts only if it is a worksheet whose A1 cell holds units_format_id. A sheet with the
// same name but without that id is ignored.
QXlsx::Worksheet* find_units_sheet(QXlsx::Document* doc) {
    QXlsx::AbstractSheet* sheet = doc ? doc->sheet(units_sheet_name) : nullptr;
    if (!sheet || sheet->sheetType() != QXlsx::AbstractSheet::ST_WorkSheet) {
        return nullptr;
    }
    auto* worksheet = static_cast<QXlsx::Worksheet*>(sheet);
    return worksheet->read(1, 1).toString() == units_format_id ? worksheet : nullptr;
}

// Row 1 holds the format id and row 2 the titles, so the search starts at row 3. The return value
// 0 means not found, because rows are one-based.
int units_sheet_row(QXlsx::Worksheet* sheet, const QString& sheet_name) {
    if (!sheet) {
        return 0;
    }
    const QXlsx::CellRange used = sheet->dimension();
    const int last_row = used.isValid() ? used.lastRow() : 0;
    for (int r = 3; r <= last_row; ++r) {
        if (sheet->read(r, 1).toString() == sheet_name) {
            return r;
        }
    }
    return 0;
}

// A workbook is ours only when its units sheet has a row for the name of the current sheet.
bool is_own_workbook(QXlsx::Document* doc) {
    QXlsx::Worksheet* current = doc ? doc->currentWorksheet() : nullptr;
    return current && units_sheet_row(find_units_sheet(doc), current->sheetName()) != 0;
}

// Takes the units from the units-sheet row for the current sheet, column i+2 for units_fields[i].
// Without such a row it falls back to the row-1 headers that contain a comma. In that case a later
// header overwrites an earlier one for the same key, for example the time unit of "Pause"
// overrides that of "Time". The scratch element is loaded even when it is empty.
void read_units_metadata(QXlsx::Document* doc, settings::view::units* units) {
    if (!units) {
        return;
    }
    QDomDocument scratch_document;
    QDomElement scratch = scratch_document.createElement(QStringLiteral("units"));
    QXlsx::Worksheet* current = doc ? doc->currentWorksheet() : nullptr;
    QXlsx::Worksheet* units_sheet = find_units_sheet(doc);
    const int row = current ? units_sheet_row(units_sheet, current->sheetName()) : 0;
    if (row != 0) {
        for (int i = 0; i < units_fields.size(); ++i) {
            scratch.setAttribute(units_fields.at(i), units_sheet->read(row, i + 2).toString());
        }
    } else if (current) {
        const QXlsx::CellRange used = current->dimension();
        const int last_column = used.isValid() ? used.lastColumn() : 0;
        for (int c = 1; c <= last_column; ++c) {
            const QString h = current->read(1, c).toString();
            // A header without a comma carries no unit.
            if (!h.contains(QLatin1Char(','))) {
                continue;
            }
            const QString name = canonical_header(h).toLower();
            const QString tail = after_first_comma(h);
            if (name == QLatin1String("generator") || name == QLatin1String("generator preset")) {
                parse_unit_attribute(scratch, QStringLiteral("generator_unit"), tail, true);
            } else if (name == QLatin1String("quantity")) {
                scratch.setAttribute(QStringLiteral("quantity_unit"), quantity_unit_of(tail));
            } else if (name == QLatin1String("time") || name == QLatin1String("pause") ||
                       name == QLatin1String("skip start") || name == QLatin1String("skip end")) {
                // Example: "Time, s" gives the tail " s", which is stored as time_unit "s".
                scratch.setAttribute(QStringLiteral("time_unit"), tail.trimmed());
            }
        }
    }
    units->load_config_units(scratch);
}

// Returns false without writing anything when there is no current sheet or units record, or when
// the current sheet is the units sheet itself.
bool write_units_metadata(QXlsx::Document* doc, settings::view::units* units) {
    QXlsx::Worksheet* current = doc ? doc->currentWorksheet() : nullptr;
    if (!current || !units || current->sheetName() == units_sheet_name) {
        return false;
    }
    const QString name = current->sheetName();
    QXlsx::Worksheet* sheet = find_units_sheet(doc);
    if (!sheet) {
        // An existing sheet with this name that failed find_units_sheet is left alone, and the
        // write fails rather than overwriting it.
        if (doc->sheet(units_sheet_name) || !doc->addSheet(units_sheet_name)) {
            return false;
        }
        // The added sheet is taken as the current worksheet. The data sheet is then selected
        // again, so the workbook's current sheet is still the data sheet afterwards.
        sheet = doc->currentWorksheet();
        if (!sheet || !doc->selectSheet(name)) {
            return false;
        }
        sheet->setHidden(true);
        // The titles are "sheet" followed by units_fields, so column i+2 lines up with the column
        // read_units_metadata reads.
        const QStringList titles = QStringList{QStringLiteral("sheet")} + units_fields;
        if (!sheet->writeInlineString(1, 1, units_format_id, QXlsx::Format())) {
            return false;
        }
        for (int i = 0; i < titles.size(); ++i) {
            if (!sheet->writeInlineString(2, i + 1, titles.at(i), QXlsx::Format())) {
                return false;
            }
        }
    }
    int row = units_sheet_row(sheet, name);
    // A sheet name not yet listed gets the row after the last used row. A listed name is
    // overwritten in place, which keeps one row per sheet.
    if (row == 0) {
        const QXlsx::CellRange used = sheet->dimension();
        row = (used.isValid() ? used.lastRow() : 0) + 1;
    }
    QDomDocument scratch_document;
    QDomElement scratch = scratch_document.createElement(QStringLiteral("units"));
    // The values come from the attributes that save_config_units writes, in units_fields order, so
    // reading and writing share that order.
    units->save_config_units(scratch);
    if (!sheet->writeInlineString(row, 1, name, QXlsx::Format())) {
        return false;
    }
    for (int i = 0; i < units_fields.size(); ++i) {
        if (!sheet->writeInlineString(row, i + 2, scratch.attribute(units_fields.at(i)), QXlsx::Format())) {
            return false;
        }
    }
    return true;
}

// ---- the model's file operations ----

void model::save(QDomElement& element) {
    // The kind attribute is written only in impact mode. load compares it against the current
    // mode.
    if (impact_mode()) {
        element.setAttribute(QStringLiteral("kind"), QStringLiteral("impact"));
    }
    table::model::save(element);
    // Only the frequency kind carries units in the XML.
    if (!impact_mode()) {
        units_to_xml(element, units_record());
    }
}

void model::save_record(QDomElement record, int row) {
    table::model::save_record(record, row);
    const config::record* r = record_at(row);
    if (!r) {
        return;
    }
    // Seventeen significant digits let any double id round-trip exactly.
    record.setAttribute(QStringLiteral("id"), QString::number(r->id, 'g', 17));
    // A missing channel writes no attribute. load_record then resolves an empty path for it.
    const auto set_channel = [&record](const QString& name, const fzm::analog_data* channel) {
        if (channel) {
            record.setAttribute(name, channel->path());
        }
    };
    if (impact_mode()) {
        for (const impact_parameter& p : impact_parameters()) {
            const QJsonValue value = r->custom.value(p.key);
            // Numbers are written with seventeen digits and other JSON values as their variant
            // text. load_record parses them back with json_from_text.
            record.setAttribute(p.key, value.isDouble() ? QString::number(value.toDouble(), 'g', 17)
                                                        : value.toVariant().toString());
        }
        // Impact records keep only enabled_meas and the ref and dut channels. There is no cal
        // channel and none of the frequency-kind fields.
        record.setAttribute(QStringLiteral("enabled_meas"), r->enabled_meas ? 1 : 0);
        set_channel(QStringLiteral("ref_channel"), r->ref);
        set_channel(QStringLiteral("dut_channel"), r->dut);
        return;
    }
    record.setAttribute(QStringLiteral("freq"), number_text(r->freq));
    record.setAttribute(QStringLiteral("time"), number_text(r->time));
    record.setAttribute(QStringLiteral("pause"), number_text(r->pause));
    record.setAttribute(QStringLiteral("skip_start"), number_text(r->skip_start));
    record.setAttribute(QStringLiteral("skip_end"), number_text(r->skip_end));
    record.setAttribute(QStringLiteral("generator_preset"), number_text(r->generator_preset));
    record.setAttribute(QStringLiteral("generator"), number_text(r->generator));
    record.setAttribute(QStringLiteral("quantity"), number_text(r->quantity));
    record.setAttribute(QStringLiteral("base"), r->is_base ? 1 : 0);
    record.setAttribute(QStringLiteral("enabled_meas"), r->enabled_meas ? 1 : 0);
    record.setAttribute(QStringLiteral("enabled_clbr"), r->enabled_clbr ? 1 : 0);
    set_channel(QStringLiteral("ref_channel"), r->ref);
    set_channel(QStringLiteral("dut_channel"), r->dut);
    set_channel(QStringLiteral("cal_channel"), r->cal);
}

void model::load(const QDomElement& element) {
    // A file of the other kind is refused before anything changes. The id and size checks that
    // follow also return before any state is touched.
    const bool impact_file = element.attribute(QStringLiteral("kind")) == QLatin1String("impact");
    if (impact_file != impact_mode()) {
        emit load_error(QStringLiteral("Тип таблицы не соответствует выбранному режиму. Данные сохранены."));
        return;
    }
    if (element.isNull() || !check_record_ids(element)) {
        emit load_error(tr("Invalid Config file or record IDs. Current data has been preserved."));
        return;
    }
    if (const QString problem = size_problem(element); !problem.isEmpty()) {
        emit load_error(problem);
        return;
    }
    if (!impact_mode()) {
        // The old units are captured before units_from_xml replaces them, so the reproduction K
        // can be converted from the old unit to the new one.
        const level_units before = level_units_of(units_record());
        units_from_xml(element, units_record());
        reexpress_reproduction(reproduction_, units_record(), before);
    }
    table::model::load(element);
}

void model::load_record(const QDomElement& element) {
    table::model::load_record(element);
    config::record r;
    // A missing id falls back to the number of records already appended.
    r.id = read_double(element, QStringLiteral("id"), QString::number(records_.size()));
    r.freq = read_double(element, QStringLiteral("freq"), QStringLiteral("100"));
    r.time = read_double(element, QStringLiteral("time"), QStringLiteral("1"));
    r.pause = read_double(element, QStringLiteral("pause"), QStringLiteral("0"));
    r.skip_start = read_double(element, QStringLiteral("skip_start"), QStringLiteral("0"));
    r.skip_end = read_double(element, QStringLiteral("skip_end"), QStringLiteral("0"));
    if (impact_mode()) {
        // In impact mode, defaults are filled in first and then each parameter key present in the
        // element overrides its default. When search_end is absent it copies the record's time
        // parameter, which may itself be a default.
        r.custom = impact_record_defaults();
        for (const impact_parameter& p : impact_parameters()) {
            if (element.hasAttribute(p.key)) {
                r.custom.insert(p.key, json_from_text(element.attribute(p.key)));
            }
        }
        if (!element.hasAttribute(QStringLiteral("search_end"))) {
            r.custom.insert(QStringLiteral("search_end"), r.custom.value(QStringLiteral("time")));
        }
    }
    bool ok = false;
    const double preset = element.attribute(QStringLiteral("generator_preset")).toDouble(&ok);
    // An absent or non-numeric preset becomes -1, the unset level. save_xlsx writes negative
    // levels as blank cells.
    r.generator_preset = ok ? preset : -1.0;
    r.quantity = read_double(element, QStringLiteral("quantity"), QStringLiteral("0"));
    r.generator = read_double(element, QStringLiteral("generator"), QStringLiteral("-1"));
    // The generator defaults to -1. When the attribute is absent and the quantity is finite,
    // generator_from_quantity derives the generator from the quantity instead.
    if (!element.hasAttribute(QStringLiteral("generator")) && std::isfinite(r.quantity)) {
        generator_from_quantity(r);
    }
    r.is_base = read_flag(element, QStringLiteral("base"));
    r.enabled_meas = read_flag(element, QStringLiteral("enabled_meas"));
    r.enabled_clbr = read_flag(element, QStringLiteral("enabled_clbr"));
    r.ref = channel_at_path(data_model_, element.attribute(QStringLiteral("ref_channel")));
    r.dut = channel_at_path(data_model_, element.attribute(QStringLiteral("dut_channel")));
    r.cal = channel_at_path(data_model_, element.attribute(QStringLiteral("cal_channel")));
    watch_channel(r.ref);
    watch_channel(r.dut);
    watch_channel(r.cal);
    records_.append(r);
}

// The frequency-kind sheet has 14 fixed columns in this header order; the free columns start at
// 15. Unit header texts are appended directly, so they include their own separator, which is the
// leading comma parse_unit_attribute strips.
QString model::save_xlsx(QXlsx::Document* doc) {
    if (impact_mode()) {
        return write_impact_xlsx(this, doc);
    }
    if (!doc) {
        return {};
    }
    QString refused;
    const settings::view::units* units = units_record();
    const QString generator_unit = units ? units->generator_header_unit() : QString();
    const QString quantity_unit = units ? units->quantity_header_unit() : QString();
    const QString time_unit = units ? units->time_header_unit() : QString();
    const QStringList headers{tr("Frequency, Hz"),
                              tr("Time") + time_unit,
                              tr("Generator preset") + generator_unit,
                              tr("Generator") + generator_unit,
                              tr("Quantity") + quantity_unit,
                              tr("Enabled meas"),
                              tr("Enabled clbr"),
                              tr("Base"),
                              tr("Ref channel"),
                              tr("Dut channel"),
                              tr("Cal channel"),
                              tr("Pause") + time_unit,
                              tr("Skip start") + time_unit,
                              tr("Skip end") + time_unit};
    for (int c = 0; c < headers.size(); ++c) {
        // write_cell records refusals in refused, which becomes part of the returned text.
        write_cell(doc, 1, c + 1, headers.at(c), &refused);
    }
    // An unset level, a quantity that cannot be derived and a missing channel stay blank cells: the
    // import reads blanks of our own workbooks back as exactly that.
    const auto level = [](double value) { return value >= 0 ? QVariant(value) : QVariant(); };
    const auto number = [](double value) { return std::isfinite(value) ? QVariant(value) : QVariant(); };
    const auto channel = [](const fzm::analog_data* c) { return c ? QVariant(c->full_name()) : QVariant(); };
    for (int k = 0; k < records_.size(); ++k) {
        const config::record& r = records_.at(k);
        // The order must match headers. Boolean flags are always written, while levels, numbers
        // and channels may be left blank.
        const QVariantList cells{number(r.freq),       number(r.time),     level(r.generator_preset),
                                 level(r.generator),   number(r.quantity), r.enabled_meas,
                                 r.enabled_clbr,       r.is_base,          channel(r.ref),
                                 channel(r.dut),       channel(r.cal),     number(r.pause),
                                 number(r.skip_start), number(r.skip_end)};
        for (int c = 0; c < cells.size(); ++c) {
            if (cells.at(c).isValid()) {
                write_cell(doc, k + 2, c + 1, cells.at(c), &refused);
            }
        }
    }
    // Column 15 is the first column after the 14 fixed ones.
    const QString free_refused = save_xlsx_free_columns(15, doc);
    if (!write_units_metadata(doc, units_record())) {
        fzm::logger::error(QStringLiteral("writing xlsx"), tr("cannot save Config units metadata"));
    }
    // Refusals from the fixed columns take precedence over refusals from the free columns in the
    // result.
    return refused.isEmpty() ? free_refused : refused;
}

void model::load_xlsx(QXlsx::Document* doc) {
    if (impact_mode()) {
        read_impact_xlsx(this, doc);
        return;
    }
    const settings::view::xq* xq = options();
    xlsx_import_options wanted;
    wanted.calibration = mode_ == settings::view::xq::calibration;
    // A preset is required only when the table is in calibration mode and the options' calibration
    // mode is also calibration.
    wanted.preset_required =
        wanted.calibration && xq && xq->calibration_mode() == settings::view::xq::calibration;
    // The QPointer becomes null if the data model is destroyed, and channel_named returns null for
    // a null model, so the lambda never dereferences a dead model.
    QPointer<fzm::data_model> data_model = data_model_;
    wanted.channel_exists = [data_model](const QString& name) {
        return channel_named(data_model, name) != nullptr;
    };
    wanted.own_workbook = is_own_workbook(doc);
    wanted.size_problem = [this](qint64 rows, qint64 free_columns) {
        return size_problem(rows, free_columns);
    };
    {
        // The limit in the workbook's own generator unit and level type.
        settings::view::units file_units;
        read_units_metadata(doc, &file_units);
        // The limit is converted with a temporary units object read from the workbook, leaving the
        // table's own units unchanged at this point.
        wanted.generator_limit = file_units.generator_from_dac(level_limit_);
    }
    QXlsx::Document copy;
    QString error;
    if (!normalize_xlsx(doc, &copy, wanted, &error)) {
        fzm::logger::error(QStringLiteral("reading xlsx"), error);
        emit load_error(error);
        return;
    }
    if (!check_xlsx_size(&copy)) {
        return;
    }
    // Blank filling is turned off only for our own workbooks, whose blanks mean unset. It is
    // switched back on once the base load returns.
    set_fill_blanks(!wanted.own_workbook);
    // Clearing this set lets each fixed column be read once per load; a second column with the
    // same header is declined.
    xlsx_columns_read_.clear();
    table::model::load_xlsx(&copy);
    set_fill_blanks(true);
    for (const config::record& r : std::as_const(records_)) {
        watch_channel(r.ref);
        watch_channel(r.dut);
        watch_channel(r.cal);
    }
    const level_units before = level_units_of(units_record());
    // The units are read from the given workbook rather than the normalized copy. The old units
    // were captured just before, so K can follow the change.
    read_units_metadata(doc, units_record());
    reexpress_reproduction(reproduction_, units_record(), before);
}

// The fixed columns of the workbooks: 14 of the frequency kind, "enabled_meas", the parameter keys and the
// two channels of the impact kind.
int model::sheet_own_columns() const {
    // The frequency kind has 13 named columns plus frequency, giving 14. The impact kind has
    // enabled_meas, the two channels and one column per parameter.
    return impact_mode() ? 3 + int(impact_parameters().size()) : int(xlsx_column_names().size()) + 1;
}

QString model::sheet_fixed_name(const QString& header) const {
    // "Skip start, s" becomes "skip start". Any other header gives an empty string, which
    // load_xlsx_column declines.
    const QString name = header.section(QLatin1Char(','), 0, 0).trimmed().toLower();
    return xlsx_column_names().contains(name) ? name : QString();
}

int model::load_xlsx_frequencies(int column, QXlsx::Document* doc) {
    if (!doc) {
        return 0;
    }
    // Reads from row 2 down to the first blank or non-numeric cell. A blank cell leaves ok false
    // and so ends the loop. Each new record's id is its index, and the return value counts all
    // records, including any that were already present.
    for (int r = 2;; ++r) {
        const QVariant value = doc->read(r, column);
        bool ok = false;
        const double freq = value.isNull() ? 0.0 : value.toDouble(&ok);
        if (!ok) {
            break;
        }
        config::record rec;
        rec.id = records_.size();
        rec.freq = freq;
        records_.append(rec);
    }
    return records_.size();
}

bool model::load_xlsx_column(int column, QXlsx::Document* doc) {
    if (!doc) {
        return false;
    }
    const QString name = sheet_fixed_name(doc->read(1, column).toString());
    // Unknown headers and repeated fixed headers return false, so only the first column with a
    // given name is read.
    if (name.isEmpty() || xlsx_columns_read_.contains(name)) {
        return false;
    }
    xlsx_columns_read_.insert(name);
    for (int i = 0; i < records_.size(); ++i) {
        config::record& r = records_[i];
        const QVariant value = doc->read(i + 2, column);
        // A blank cell keeps the record's current value. The exception is the quantity, which
        // becomes NaN, meaning it cannot be derived; save_xlsx writes NaN back as a blank.
        if (value.isNull()) {
            if (name == QLatin1String("quantity")) {
                r.quantity = std::nan("");
            }
            continue;
        }
        if (name == QLatin1String("time")) {
            r.time = value.toDouble();
        } else if (name == QLatin1String("generator preset")) {
            r.generator_preset = value.toDouble();
        } else if (name == QLatin1String("generator")) {
            r.generator = value.toDouble();
        } else if (name == QLatin1String("quantity")) {
            r.quantity = value.toDouble();
        } else if (name == QLatin1String("pause")) {
            r.pause = value.toDouble();
        } else if (name == QLatin1String("skip start")) {
            r.skip_start = value.toDouble();
        } else if (name == QLatin1String("skip end")) {
            r.skip_end = value.toDouble();
        } else if (name == QLatin1String("enabled meas")) {
            r.enabled_meas = value.toBool();
        } else if (name == QLatin1String("enabled clbr")) {
            r.enabled_clbr = value.toBool();
        } else if (name == QLatin1String("base")) {
            r.is_base = value.toBool();
        } else if (name == QLatin1String("ref channel")) {
            r.ref = channel_named(data_model_, value.toString());
        } else if (name == QLatin1String("dut channel")) {
            r.dut = channel_named(data_model_, value.toString());
        } else {
            r.cal = channel_named(data_model_, value.toString());
        }
    }
    return true;
}

}  // namespace config
