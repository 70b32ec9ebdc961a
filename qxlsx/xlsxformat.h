#pragma once

#include "qxlsx/xlsxglobal.h"

namespace QXlsx {

// A cell format; only the default format is offered, dates get their number format from the writer.
class QXLSX_EXPORT Format final {
public:
    Format() = default;

    bool isValid() const { return false; }
    bool operator==(const Format&) const { return true; }
};

}  // namespace QXlsx
