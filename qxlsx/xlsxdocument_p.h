#pragma once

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
    // A package held in memory; nothing in the library fills it.
    std::shared_ptr<QByteArray> package_bytes;
};

}  // namespace QXlsx
