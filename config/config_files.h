#pragma once

#include <QDomElement>
#include <QString>
#include <QStringList>

namespace QXlsx {
class Document;
class Worksheet;
}  // namespace QXlsx

namespace settings::view {
class units;
}

// The units that travel with a configuration file, and the record-id check of configuration elements.
namespace config {

// The hidden sheet that records, per data sheet, the units its numbers are written in.
inline const QString units_sheet_name = QStringLiteral("_fzm_xq_config_units");
inline const QString units_format_id = QStringLiteral("fzm-xq-config-units/1");
inline const QStringList units_fields{QStringLiteral("generator_unit"),
                                      QStringLiteral("generator_level_type"), QStringLiteral("quantity_unit"),
                                      QStringLiteral("time_unit")};

// Every record child has a numeric, finite id that no earlier record has (a missing id is its position).
// The first failure is logged with its 1-based row.
bool check_record_ids(const QDomElement& element);

// The element's units into the units record: its units child, or else the older header-suffix attributes.
void units_from_xml(const QDomElement& element, settings::view::units* units);
// The units record into the element: the header-suffix attributes and the units child.
void units_to_xml(QDomElement& element, settings::view::units* units);
// One unit text (", mV, peak", " m/s²") into the attribute key of a units element; with_level_type takes a
// trailing level word into generator_level_type.
void parse_unit_attribute(QDomElement& units_element, const QString& key, QString text, bool with_level_type);

// The current sheet's units from the workbook (its row of the units sheet, else its header suffixes).
void read_units_metadata(QXlsx::Document* doc, settings::view::units* units);
// The units record into the current sheet's row of the units sheet, adding the hidden sheet when missing.
bool write_units_metadata(QXlsx::Document* doc, settings::view::units* units);
// The units sheet when the workbook has one of that name whose A1 is the format id; null otherwise.
QXlsx::Worksheet* find_units_sheet(QXlsx::Document* doc);
// The row (from 3) that holds sheet_name in column A of a units sheet; 0 when there is none.
int units_sheet_row(QXlsx::Worksheet* sheet, const QString& sheet_name);
// A workbook this program wrote: the units sheet has a row for its current sheet.
bool is_own_workbook(QXlsx::Document* doc);

}  // namespace config
