#pragma once

#include <QString>

namespace QXlsx::detail {

// Longest text a cell holds.
inline constexpr qsizetype max_cell_text = 32767;

// True when every character may appear in an XML 1.0 document (paired surrogates included).
bool is_xml_text(const QString& text);
bool is_valid_sheet_name(const QString& name);

}  // namespace QXlsx::detail
