#pragma once

#include "qxlsx/xlsxglobal.h"

#include <memory>

namespace QXlsx {

class Cell;

// One present cell with its position, as listed by Worksheet::getFullCells.
struct CellLocation {
    int row = -1;
    int col = -1;
    std::shared_ptr<Cell> cell;
};

}  // namespace QXlsx
