#pragma once

#include "qxlsx/xlsxdocument.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

namespace QXlsx {

namespace detail {
class zip_reader;
}

// The shared strings of a package in order; an empty list when the part is missing, the strings read so far
// when it is malformed.
QStringList read_shared_strings(const detail::zip_reader& package);

// Streams the cells of one worksheet part to the cell function; see Document::read_sheet_sax.
bool stream_sheet_cells(const QByteArray& part, const sax_options& options, const QStringList* shared_strings,
                        const std::function<bool(const sax_cell&)>& on_cell);

}  // namespace QXlsx
