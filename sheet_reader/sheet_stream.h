#pragma once

#include "qxlsx/xlsxdocument.h"

#include <QStringList>
#include <functional>

namespace QXlsx {

namespace detail {
class byte_source;
class zip_reader;
}  // namespace detail

// The shared strings of a package in order, from the part the workbook's relationships name; an empty
// list when there is none, the strings read so far when it is damaged.
QStringList read_shared_strings(const detail::zip_reader& package);

// Streams the cells of one worksheet part to the cell function; see Document::read_sheet_sax.
bool stream_sheet_cells(detail::byte_source& part, const sax_options& options,
                        const QStringList* shared_strings,
                        const std::function<bool(const sax_cell&)>& on_cell);

}  // namespace QXlsx
