/*
 * Opening a package reads only its sheet list, and the first later call of any public method here
 * except set_load_limits runs ensure_loaded, which reads the whole package again under the
 * caller's limits or falls back to a new workbook. Edits go to the workbook held in the private
 * data. Saving serialises that workbook into a memory buffer first, then writes the bytes either
 * to the path through QSaveFile or to a device. Sheet access goes through the workbook's active
 * index, and a workbook with no sheets gains one when a sheet is first needed.
 */
#include "qxlsx/xlsxdocument.h"

#include "qxlsx/package_reader.h"
#include "qxlsx/package_writer.h"
#include "qxlsx/xlsxdocument_p.h"
#include "qxlsx/zip_package.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace QXlsx {

// The workbook's constructor is private and Document is its friend, so it is made here with new
// rather than make_unique.
Document::Document(QObject* parent) : QObject(parent), d_(std::make_unique<DocumentPrivate>()) {
    d_->workbook_.reset(new Workbook);
}

namespace {

// A pipe would wait for a writer and a device such as /dev/zero never ends: neither is opened as a package.
bool special_file(const QString& path, QString* error) {
    const QFileInfo info(path);
    // A missing path, a regular file or a directory is left for the normal open to report;
    // anything else that exists counts as special.
    if (!info.exists() || info.isFile() || info.isDir()) {
        return false;
    }
    *error =
        QCoreApplication::translate("QXlsx::Document", "%1 is a pipe or a device, not a file.").arg(path);
    return true;
}

}  // namespace

Document::Document(const QString& xlsxName, QObject* parent) : Document(parent) {
    d_->file_name_ = xlsxName;
    // The path is forgotten, so a later save() fails instead of writing to it, and pending_ stays
    // false, so no full load is tried.
    if (special_file(xlsxName, &d_->load_error_)) {
        d_->file_name_.clear();
        return;
    }
    // Only the sheet list is read now: a caller that streams one sheet never pays for every cell.
    QFile file(xlsxName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        d_->load_error_ = file.errorString();
        return;
    }
    // true asks for the structure only, with no limits at this stage. On failure the new workbook
    // from the delegated constructor stays and pending_ stays false, so ensure_loaded never tries
    // again.
    if (std::unique_ptr<Workbook> structure =
            detail::package_reader::load(&file, true, nullptr, &d_->load_error_)) {
        d_->workbook_ = std::move(structure);
        d_->pending_ = true;
    }
}

void DocumentPrivate::ensure_loaded() {
    if (!pending_) {
        return;
    }
    // Cleared before the read, so a failed load is never retried.
    pending_ = false;
    // The package is read afresh: the document is what the file holds at its first use.
    QFile file(file_name_);
    std::unique_ptr<Workbook> loaded;
    if (special_file(file_name_, &load_error_)) {
        // Replaced since the sheet list was read.
    } else if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        loaded = detail::package_reader::load(&file, false, &limits_, &load_error_);
    } else {
        load_error_ = file.errorString();
    }
    if (loaded) {
        workbook_ = std::move(loaded);
        loaded_ = true;
    } else {
        // Any failure also discards the sheet list read at open, so the document is new and
        // load_error_ says why.
        workbook_.reset(new Workbook);
    }
}

Document::~Document() = default;

bool Document::isLoadPackage() const {
    d_->ensure_loaded();
    return d_->loaded_;
}

void Document::set_load_limits(const load_limits& limits) {
    d_->limits_ = limits;
}

QString Document::load_error() const {
    d_->ensure_loaded();
    // A successful load reports an empty text, whatever load_error_ holds.
    return d_->loaded_ ? QString() : d_->load_error_;
}

bool Document::save() const {
    d_->ensure_loaded();
    // A document made new, or opened from a special path, has no file name, so save() returns
    // false.
    return !d_->file_name_.isEmpty() && saveAs(d_->file_name_);
}

namespace {

// The package is built in memory first, so a failure never leaves half a file behind.
bool build_package(const Workbook& workbook, bool macro_enabled, QByteArray* bytes) {
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    return detail::package_writer(workbook, macro_enabled).write(&buffer);
}

}  // namespace

bool Document::saveAs(const QString& xlsxName) const {
    d_->ensure_loaded();
    if (xlsxName.isEmpty()) {
        return false;
    }
    // Called for its side effect: an empty workbook gains a sheet before it is written.
    static_cast<void>(currentSheet());
    QByteArray bytes;
    // The suffix, in any case, picks a macro-enabled package: "Book.XLSM" is macro-enabled and
    // "Book.xlsx" is not.
    const bool macro_enabled = QFileInfo(xlsxName).suffix().compare(u"xlsm", Qt::CaseInsensitive) == 0;
    if (!build_package(*d_->workbook_, macro_enabled, &bytes)) {
        return false;
    }
    QSaveFile file(xlsxName);
    // A short write counts as a failure, and cancelWriting discards the temporary file so the
    // target stays as it was.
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
    d_->ensure_loaded();
    if (!device || !device->isWritable()) {
        return false;
    }
    static_cast<void>(currentSheet());
    QByteArray bytes;
    // A device always gets a plain .xlsx package, written in one call; a short write is a failure,
    // and the device is neither flushed nor closed here.
    return build_package(*d_->workbook_, false, &bytes) && device->write(bytes) == bytes.size();
}

bool Document::addSheet(const QString& name, AbstractSheet::SheetType type) {
    d_->ensure_loaded();
    if (type != AbstractSheet::ST_WorkSheet) {
        return false;
    }
    Workbook* book = d_->workbook_.get();
    if (!book->add_sheet(name.isEmpty() ? book->free_sheet_name() : name, type)) {
        return false;
    }
    // The new sheet is last, so with two sheets present it becomes index 2.
    book->active_ = book->sheetCount() - 1;
    return true;
}

bool Document::selectSheet(const QString& name) {
    d_->ensure_loaded();
    // The name must match exactly, case included; an unknown name gives -1, which setActiveSheet
    // refuses, leaving the current sheet as it was.
    return d_->workbook_->setActiveSheet(d_->workbook_->index_of(name));
}

bool Document::selectSheet(int index) {
    d_->ensure_loaded();
    return d_->workbook_->setActiveSheet(index);
}

QStringList Document::sheetNames() const {
    d_->ensure_loaded();
    return d_->workbook_->worksheetNames();
}

AbstractSheet* Document::sheet(const QString& name) const {
    d_->ensure_loaded();
    return d_->workbook_->sheet(d_->workbook_->index_of(name));
}

AbstractSheet* Document::currentSheet() const {
    d_->ensure_loaded();
    Workbook* book = d_->workbook_.get();
    // An empty workbook gains the first free name, "Sheet1" since the count is zero, and that
    // sheet becomes active.
    if (book->sheetCount() == 0) {
        book->add_sheet(book->free_sheet_name(), AbstractSheet::ST_WorkSheet);
        book->active_ = 0;
    }
    return book->activeSheet();
}

Worksheet* Document::currentWorksheet() const {
    d_->ensure_loaded();
    AbstractSheet* sheet = currentSheet();
    return sheet && sheet->sheetType() == AbstractSheet::ST_WorkSheet ? static_cast<Worksheet*>(sheet)
                                                                      : nullptr;
}

QVariant Document::read(int row, int column) const {
    d_->ensure_loaded();
    // Unlike write, reading uses activeSheet directly, so it never adds a sheet; an empty workbook
    // or a non-worksheet gives an invalid QVariant.
    const AbstractSheet* sheet = d_->workbook_->activeSheet();
    return sheet && sheet->sheetType() == AbstractSheet::ST_WorkSheet
               ? static_cast<const Worksheet*>(sheet)->read(row, column)
               : QVariant();
}

bool Document::write(int row, int column, const QVariant& value, const Format& format) {
    d_->ensure_loaded();
    // Goes through currentWorksheet, which may create the first sheet; an active sheet of another
    // kind makes the write fail.
    Worksheet* sheet = currentWorksheet();
    return sheet && sheet->write(row, column, value, format);
}

Workbook* Document::workbook() const {
    d_->ensure_loaded();
    return d_->workbook_.get();
}

}  // namespace QXlsx
