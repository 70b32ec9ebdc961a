#pragma once

#include "qxlsx/xlsxglobal.h"

#include <QString>

namespace QXlsx {

// A part of the package; knows the path under which it is stored.
class QXLSX_EXPORT AbstractOOXmlFile {
public:
    virtual ~AbstractOOXmlFile();

    // The part's path inside the package, as a zip entry name ("xl/worksheets/sheet1.xml").
    QString filePath() const { return file_path_; }

protected:
    AbstractOOXmlFile() = default;
    Q_DISABLE_COPY_MOVE(AbstractOOXmlFile)

    QString file_path_;
};

}  // namespace QXlsx
