#pragma once

#include "sdk/core/xml_file.h"
#include "table/size_check.h"

// What the result element of files and workspace sections may hold, for the reads that build it.
namespace result {

// Columns and records of JSON text, no more records than a result table holds.
table::size_check::shape xml_shape();

// What a result file is read and written with (its element held to xml_shape besides): its bytes, and
// the tree of a full table of the program's own rows.
fzm::xml_file::limits file_limits();

}  // namespace result
