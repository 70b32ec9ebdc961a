#include "result/xml_shape.h"

#include "result/model.h"

namespace result {

table::size_check::shape xml_shape() {
    table::size_check::shape shape;
    shape.children = QStringList{QStringLiteral("column"), QStringLiteral("record")};
    shape.row = QStringLiteral("record");
    shape.column = QStringLiteral("column");
    shape.size_problem = [](qint64 rows, qint64) {
        return rows > model::max_records ? model::too_many_rows_text() : QString();
    };
    return shape;
}

fzm::xml_file::limits file_limits() {
    fzm::xml_file::limits limit;
    limit.max_bytes = model::max_file_bytes;
    // A full table's rows take some 3 KB each as a tree besides their texts, which take twice the bytes
    // of the file at most.
    limit.max_tree_bytes = qint64(3) * 512 * 1024 * 1024;
    return limit;
}

}  // namespace result
