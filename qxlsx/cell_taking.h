#pragma once

#include "qxlsx/xlsxcell.h"

#include <QString>
#include <functional>

namespace QXlsx::detail {

using take_cell_function = std::function<bool(const QString& sheet, const Cell& cell)>;

// Hands a document's cell taker to the workbook its load makes: while one lives on a thread, the first
// workbook made there takes the function, and its worksheets offer it every cell read.
class cell_taking_scope final {
public:
    explicit cell_taking_scope(const take_cell_function* take);
    ~cell_taking_scope();
    cell_taking_scope(const cell_taking_scope&) = delete;
    cell_taking_scope& operator=(const cell_taking_scope&) = delete;

    // The function of the innermost scope of the calling thread, once: a later workbook made while the
    // first reads (inside the function, say) keeps its own cells.
    static const take_cell_function* claim();

private:
    const take_cell_function* outer_ = nullptr;
};

}  // namespace QXlsx::detail
