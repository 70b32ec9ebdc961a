/*
 * Out-of-line special members of the part and sheet bases; the sheet constructor only stores the
 * name, kind and workbook it is given.
 */
#include "qxlsx/xlsxabstractsheet.h"

namespace QXlsx {

AbstractOOXmlFile::~AbstractOOXmlFile() = default;

AbstractSheet::AbstractSheet(const QString& name, SheetType type, Workbook* workbook)
    : name_(name), type_(type), workbook_(workbook) {}

AbstractSheet::~AbstractSheet() = default;

}  // namespace QXlsx
