#pragma once

#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxworkbook.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace QXlsx {

// The document's data behind its public class.
class DocumentPrivate final {
public:
    QString file_name_;
    std::unique_ptr<Workbook> workbook_;
    bool loaded_ = false;
    // The sheet list is read when the document opens, the cells on first use (see ensure_loaded).
    bool pending_ = false;
    // A package held in memory; nothing in the library fills it.
    std::shared_ptr<QByteArray> package_bytes;
    load_limits limits_;
    QString load_error_;

    // Reads the whole package on the document's first use; a package that then fails to read leaves a new
    // workbook, as a failed open always has.
    void ensure_loaded();
};

}  // namespace QXlsx
