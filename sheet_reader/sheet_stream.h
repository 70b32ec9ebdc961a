#pragma once

#include "qxlsx/xlsxdocument.h"

#include <QStringList>
#include <functional>

namespace QXlsx {

namespace detail {
class byte_source;
class zip_reader;
}  // namespace detail

// The shared strings of a package in order, from the part the workbook's relationships name, into
// *strings: none when there is no such part, the strings read so far when it is damaged. False when a
// string is longer than a cell holds: such a workbook is refused.
bool read_shared_strings(const detail::zip_reader& package, QStringList* strings);

// Streams the cells of one worksheet part to the cell function; see Document::read_sheet_sax. Dates
// written as such are given as serials of the workbook's date system.
bool stream_sheet_cells(detail::byte_source& part, const sax_options& options,
                        const QStringList* shared_strings, bool date1904,
                        const std::function<bool(const sax_cell&)>& on_cell);

}  // namespace QXlsx
