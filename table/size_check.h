#pragma once

#include "sdk/core/xml_file.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class QXmlStreamReader;

namespace table {

class model;

// Holds table elements to their shape and counts their free columns and rows and measures their texts
// while a file is still a stream, and stops at the first element a table does not have and at the first
// table its model could not hold, so that such a table is never built as a tree.
class size_check final {
public:
    enum action {
        drop,    // the table is built empty and its model refuses it; the rest of the file is read
        refuse,  // the whole file is refused at once
    };

    // What a table element holds.
    struct shape {
        // The names of its children; every other child, and anything below them but the row children,
        // is not a table's.
        QStringList children;
        QString row;               // the child that is a row
        QString column;            // the child that is a free column
        QStringList row_children;  // what a row holds
        // The longest attribute value within the table; -1 for no bound.
        qsizetype max_text = -1;
        // Why a table of at least that many rows and columns cannot be held; empty while it can.
        std::function<QString(qint64 rows, qint64 columns)> size_problem;
    };
    // The shape of the table elements of a model: columns, records of fields, and what the model adds.
    static shape shape_of(const table::model* model);

    explicit size_check(action on_too_large = drop);

    // Watches the table elements at that path of element names, from the root's, for the model; the
    // model must outlive the read.
    void watch(const QStringList& path, const table::model* model);
    void watch(const QStringList& path, const shape& table_shape);

    fzm::xml_file::verdict operator()(const QXmlStreamReader& reader, int depth);

    // The reason for the last table refused for its shape or size, shared by the copies the read makes;
    // empty when none was.
    QString problem() const { return *problem_; }

    // Why a table was refused for an element that is not a table's.
    static QString shape_text(const QString& name, qint64 line);

private:
    struct watched {
        QStringList path;
        shape table_shape;
        bool inside = false;
        qint64 rows = 0;
        qint64 columns = 0;
    };
    fzm::xml_file::verdict refused(watched& table, const QString& reason);

    action on_too_large_;
    QList<watched> tables_;
    QStringList open_;  // the names of the open elements, the root's first
    std::shared_ptr<QString> problem_ = std::make_shared<QString>();
};

// What a table file is read with (its table checked by a size_check besides): the elements, the bytes
// and the tree of any file that a table within max_cells makes. Saving is held to the same, so no file is
// written that a read refuses.
fzm::xml_file::limits file_limits();

}  // namespace table
