#pragma once

#include <QString>

#include <string_view>

namespace QXlsx::detail {

// Longest text a cell holds.
inline constexpr qsizetype max_cell_text = 32767;
// Most UTF-8 bytes such a text takes before its _xHHHH_ escapes are decoded: seven a character, as every
// character written as an escape. A longer text is refused while it is read, before it is built.
inline constexpr size_t max_cell_text_bytes = size_t(max_cell_text) * 7;

// True when every character may appear in an XML 1.0 document (paired surrogates included).
bool is_xml_text(const QString& text);
bool is_valid_sheet_name(const QString& name);

// Decodes the _xHHHH_ escapes of a spreadsheet string: "_x000D_" is a carriage return, "_x005F_" an
// underscore, so "_x005F_x0041_" reads as the literal "_x0041_".
QString decode_escapes(const QString& text);
// The reverse: characters XML 1.0 cannot carry become _xHHHH_, and a literal _xHHHH_ in the text is
// protected as _x005F_xHHHH_, so any text reads back as it was written.
QString encode_escapes(const QString& text);

// The text without the XML white space (space, tab, line feed, carriage return) around it.
std::string_view trimmed(std::string_view text);
// Reads a number as QString::toDouble does (point as decimal separator, surrounding spaces allowed);
// false when the text is none.
bool read_number(std::string_view text, double* value);

}  // namespace QXlsx::detail
