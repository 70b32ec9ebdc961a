#include "table/size_check.h"

#include "table/model.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

namespace table {

size_check::shape size_check::shape_of(const table::model* model) {
    shape table_shape;
    table_shape.children = QStringList{QStringLiteral("column"), QStringLiteral("record")};
    if (model) {
        table_shape.children += model->xml_extra_children();
    }
    table_shape.row = QStringLiteral("record");
    table_shape.column = QStringLiteral("column");
    table_shape.row_children = QStringList{QStringLiteral("field")};
    table_shape.max_text = model::max_text;
    table_shape.size_problem = [model](qint64 rows, qint64 columns) {
        return model ? model->size_problem(rows, columns, true) : QString();
    };
    return table_shape;
}

size_check::size_check(action on_too_large) : on_too_large_(on_too_large) {}

void size_check::watch(const QStringList& path, const table::model* model) {
    if (model) {
        watch(path, shape_of(model));
    }
}

void size_check::watch(const QStringList& path, const shape& table_shape) {
    if (!path.isEmpty()) {
        tables_.append({path, table_shape});
    }
}

QString size_check::shape_text(const QString& name, qint64 line) {
    return QCoreApplication::translate(
               "table::size_check",
               "The table holds an element <%1> (line %2) that a table does not have. "
               "Current data has been preserved.")
        .arg(name)
        .arg(line);
}

fzm::xml_file::verdict size_check::refused(watched& table, const QString& reason) {
    table.inside = false;
    *problem_ = reason;
    return {reason, on_too_large_ == refuse ? 0 : static_cast<int>(table.path.size())};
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
        const shape& expected = table.table_shape;
        // A table holds its children and a row its own, nothing else: a table wrapped in another element,
        // or rows under the wrong parent, are refused at their first tag, before they are counted or built.
        const bool known = depth == table_depth + 1
                               ? expected.children.contains(name)
                               : depth == table_depth + 2 && open_.at(table_depth) == expected.row &&
                                     expected.row_children.contains(name);
        if (!known) {
            return refused(table, shape_text(name.toString(), reader.lineNumber()));
        }
        // Titles and cells are attributes, read with their start tag: a text too long is refused before
        // the tree keeps it.
        if (expected.max_text >= 0) {
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                if (const qsizetype length = attribute.value().size(); length > expected.max_text) {
                    return refused(table, model::text_problem(length));
                }
            }
        }
        if (depth != table_depth + 1) {
            continue;
        }
        if (name == expected.row) {
            ++table.rows;
        } else if (name == expected.column) {
            ++table.columns;
        } else {
            continue;
        }
        if (!expected.size_problem) {
            continue;
        }
        if (QString problem = expected.size_problem(table.rows, table.columns); !problem.isEmpty()) {
            return refused(table, problem);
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
    // Such a table with every cell a free one (an element and an attribute each) and texts filling the
    // bytes above takes some 450 MB as a tree.
    limit.max_tree_bytes = qint64(512) * 1024 * 1024;
    return limit;
}

}  // namespace table
