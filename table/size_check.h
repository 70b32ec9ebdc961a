#pragma once

#include "sdk/core/xml_file.h"

#include <QList>
#include <QStringList>

#include <memory>

class QXmlStreamReader;

namespace table {

class model;

// Counts the free columns and rows of table elements and measures their texts while a file is still a
// stream, and stops at the first table its model could not hold, so that the table is never built as a tree.
class size_check final {
public:
    enum action {
        drop,    // the table is built empty and its model refuses it; the rest of the file is read
        refuse,  // the whole file is refused at once
    };
    explicit size_check(action on_too_large = drop);

    // Watches the table elements at that path of element names, from the root's, for the model; the
    // model must outlive the read.
    void watch(const QStringList& path, const table::model* model);

    fzm::xml_file::verdict operator()(const QXmlStreamReader& reader, int depth);

    // The model's reason for the last table found too large, shared by the copies the read makes; empty
    // when none was.
    QString too_large() const { return *too_large_; }

private:
    struct watched {
        QStringList path;
        const table::model* model = nullptr;
        bool inside = false;
        qint64 rows = 0;
        qint64 columns = 0;
    };
    action on_too_large_;
    QList<watched> tables_;
    QStringList open_;  // the names of the open elements, the root's first
    std::shared_ptr<QString> too_large_ = std::make_shared<QString>();
};

// What a table file is read with (its table checked by a size_check besides): the elements and the bytes of
// any file that a table within max_cells makes. Saving is held to the same, so no file is written that a
// read refuses.
fzm::xml_file::limits file_limits();

}  // namespace table
