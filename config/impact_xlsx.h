#pragma once

#include <QString>

namespace QXlsx {
class Document;
}

namespace config {

class model;

// Writes the impact configuration into the current sheet: enabled_meas, the fourteen parameter keys,
// ref_channel and dut_channel as headers, one row per record, free columns from column 18.
QString write_impact_xlsx(config::model* model, QXlsx::Document* doc);

// Reads such a sheet through the model's XML load, so the XML form's defaults and checks apply; a sheet
// that cannot be read is reported through the model's load_error and leaves the table as it was.
void read_impact_xlsx(config::model* model, QXlsx::Document* doc);

}  // namespace config
