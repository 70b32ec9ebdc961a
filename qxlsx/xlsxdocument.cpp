#include "qxlsx/xlsxdocument.h"

#include "qxlsx/package_reader.h"
#include "qxlsx/package_writer.h"
#include "qxlsx/xlsxdocument_p.h"
#include "qxlsx/zip_package.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace QXlsx {

Document::Document(QObject* parent) : QObject(parent), d_(std::make_unique<DocumentPrivate>()) {
    d_->workbook_.reset(new Workbook);
}

Document::Document(const QString& xlsxName, QObject* parent) : Document(parent) {
    d_->file_name_ = xlsxName;
    QFile file(xlsxName);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const detail::zip_reader zip(&file);
    if (!zip.is_valid()) {
        return;
    }
    std::unique_ptr<Workbook> loaded(new Workbook);
    if (detail::package_reader(zip, loaded.get()).read()) {
        d_->workbook_ = std::move(loaded);
        d_->loaded_ = true;
    }
}

Document::~Document() = default;

bool Document::isLoadPackage() const {
    return d_->loaded_;
}

bool Document::save() const {
    return !d_->file_name_.isEmpty() && saveAs(d_->file_name_);
}

namespace {

// The zip writer closes its device when done, so the package is built in memory first.
bool build_package(const Workbook& workbook, bool macro_enabled, QByteArray* bytes) {
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    return detail::package_writer(workbook, macro_enabled).write(&buffer);
}

}  // namespace

bool Document::saveAs(const QString& xlsxName) const {
    if (xlsxName.isEmpty()) {
        return false;
    }
    static_cast<void>(currentSheet());
    QByteArray bytes;
    const bool macro_enabled = QFileInfo(xlsxName).suffix().compare(u"xlsm", Qt::CaseInsensitive) == 0;
    if (!build_package(*d_->workbook_, macro_enabled, &bytes)) {
        return false;
    }
    QSaveFile file(xlsxName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // commit() does not fail when its own final flush does (a full disk), so flush and check first:
    // otherwise the old file would be replaced by an empty one.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool Document::saveAs(QIODevice* device) const {
    if (!device || !device->isWritable()) {
        return false;
    }
    static_cast<void>(currentSheet());
    QByteArray bytes;
    return build_package(*d_->workbook_, false, &bytes) && device->write(bytes) == bytes.size();
}

bool Document::addSheet(const QString& name, AbstractSheet::SheetType type) {
    if (type != AbstractSheet::ST_WorkSheet) {
        return false;
    }
    Workbook* book = d_->workbook_.get();
    if (!book->add_sheet(name.isEmpty() ? book->free_sheet_name() : name, type)) {
        return false;
    }
    book->active_ = book->sheetCount() - 1;
    return true;
}

bool Document::selectSheet(const QString& name) {
    return d_->workbook_->setActiveSheet(d_->workbook_->index_of(name));
}

bool Document::selectSheet(int index) {
    return d_->workbook_->setActiveSheet(index);
}

QStringList Document::sheetNames() const {
    return d_->workbook_->worksheetNames();
}

AbstractSheet* Document::sheet(const QString& name) const {
    return d_->workbook_->sheet(d_->workbook_->index_of(name));
}

AbstractSheet* Document::currentSheet() const {
    Workbook* book = d_->workbook_.get();
    if (book->sheetCount() == 0) {
        book->add_sheet(book->free_sheet_name(), AbstractSheet::ST_WorkSheet);
        book->active_ = 0;
    }
    return book->activeSheet();
}

Worksheet* Document::currentWorksheet() const {
    AbstractSheet* sheet = currentSheet();
    return sheet && sheet->sheetType() == AbstractSheet::ST_WorkSheet ? static_cast<Worksheet*>(sheet)
                                                                      : nullptr;
}

QVariant Document::read(int row, int column) const {
    const AbstractSheet* sheet = d_->workbook_->activeSheet();
    return sheet && sheet->sheetType() == AbstractSheet::ST_WorkSheet
               ? static_cast<const Worksheet*>(sheet)->read(row, column)
               : QVariant();
}

bool Document::write(int row, int column, const QVariant& value, const Format& format) {
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->write(row, column, value, format);
}

Workbook* Document::workbook() const {
    return d_->workbook_.get();
}

}  // namespace QXlsx
