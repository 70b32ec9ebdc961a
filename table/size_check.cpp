#include "table/size_check.h"

#include "table/model.h"

#include <QXmlStreamReader>

namespace table {

size_check::size_check(action on_too_large) : on_too_large_(on_too_large) {}

void size_check::watch(const QStringList& path, const table::model* model) {
    if (!path.isEmpty() && model) {
        tables_.append({path, model});
    }
}

fzm::xml_file::verdict size_check::operator()(const QXmlStreamReader& reader, int depth) {
    const QStringView name = reader.qualifiedName();
    open_.resize(depth - 1);
    open_.append(name.toString());
    for (watched& table : tables_) {
        const int table_depth = static_cast<int>(table.path.size());
        if (depth <= table_depth) {
            // Another element at the table's level or above: whatever table was open has ended.
            table.inside = depth == table_depth && name == table.path.last() && open_ == table.path;
            table.rows = 0;
            table.columns = 0;
            continue;
        }
        if (!table.inside) {
            continue;
        }
        // Titles and cells are attributes, read with their start tag: a text too long is refused before
        // the tree keeps it.
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            if (const qsizetype length = attribute.value().size(); length > model::max_text) {
                table.inside = false;
                *too_large_ = model::text_problem(length);
                return {*too_large_, on_too_large_ == refuse ? 0 : table_depth};
            }
        }
        if (depth != table_depth + 1) {
            continue;
        }
        if (name == QLatin1String("record")) {
            ++table.rows;
        } else if (name == QLatin1String("column")) {
            ++table.columns;
        } else {
            continue;
        }
        if (QString problem = table.model->size_problem(table.rows, table.columns, true);
            !problem.isEmpty()) {
            table.inside = false;
            *too_large_ = problem;
            return {problem, on_too_large_ == refuse ? 0 : table_depth};
        }
    }
    return {};
}

fzm::xml_file::limits file_limits() {
    fzm::xml_file::limits limit;
    // A table within max_cells writes at most one element a row, a free column and a cell, with the
    // root and the units beside them.
    limit.max_elements = 4 * model::max_cells;
    // Far beyond such a table with texts of any usual length, and what a tree is built from in a moment.
    limit.max_bytes = 64 * 1024 * 1024;
    return limit;
}

}  // namespace table
