#pragma once

#include "qxlsx/xlsxabstractooxmlfile.h"
#include "qxlsx/xlsxabstractsheet.h"

#include <QStringList>
#include <memory>
#include <vector>

namespace QXlsx {

class Document;
class DocumentPrivate;
namespace detail {
class package_reader;
class package_writer;
}  // namespace detail

// The sheets of a document in workbook order, the active sheet and the date system.
class QXLSX_EXPORT Workbook final : public AbstractOOXmlFile {
public:
    ~Workbook() override;

    // Names of all sheets in workbook order.
    QStringList worksheetNames() const;
    int sheetCount() const { return int(sheets_.size()); }
    // The sheet at a position, null outside the list.
    AbstractSheet* sheet(int index) const;
    AbstractSheet* activeSheet() const { return sheet(active_); }
    int activeSheetIndex() const { return active_; }
    bool setActiveSheet(int index);
    bool isDate1904() const { return date1904_; }

private:
    friend class Document;
    friend class DocumentPrivate;
    friend class detail::package_reader;
    friend class detail::package_writer;
    Workbook();

    int index_of(const QString& name) const;
    // Adds a sheet at the end; null for an invalid name or one already present, ignoring case.
    AbstractSheet* add_sheet(const QString& name, AbstractSheet::SheetType type, const QString& part = {});
    QString free_part_path() const;
    QString free_sheet_name() const;

    std::vector<std::unique_ptr<AbstractSheet>> sheets_;
    int active_ = 0;
    bool date1904_ = false;
};

}  // namespace QXlsx
