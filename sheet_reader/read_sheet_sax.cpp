#include "qxlsx/xlsxdocument.h"
#include "qxlsx/xlsxdocument_p.h"
#include "qxlsx/zip_reader.h"
#include "sheet_reader/sheet_stream.h"

#include <QBuffer>
#include <QFile>
#include <memory>

namespace QXlsx {

bool Document::read_sheet_sax(const QString& sheet_name, const sax_options& options,
                              const std::function<bool(const sax_cell&)>& on_cell) {
    // The sheet list as the package gave it; reading it does not load the sheets into memory.
    const Workbook* book = d_->workbook_.get();
    if (!book) {
        return false;
    }
    const int index = book->worksheetNames().indexOf(sheet_name);
    return index >= 0 && read_sheet_sax(index, options, on_cell);
}

bool Document::read_sheet_sax(int sheet_index, const sax_options& options,
                              const std::function<bool(const sax_cell&)>& on_cell) {
    const Workbook* book = d_->workbook_.get();
    if (!book) {
        return false;
    }
    // The package is read afresh from its source; edits made in memory are not seen.
    std::unique_ptr<QIODevice> device;
    if (!d_->file_name_.isEmpty()) {
        device = std::make_unique<QFile>(d_->file_name_);
    } else if (d_->package_bytes && !d_->package_bytes->isEmpty()) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(*d_->package_bytes);
        device = std::move(buffer);
    } else {
        return false;
    }
    if (!device->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const detail::zip_reader zip(device.get());
    QStringList shared_strings;
    if (options.resolve_shared_strings && !read_shared_strings(zip, &shared_strings)) {
        return false;
    }
    const AbstractSheet* sheet = book->sheet(sheet_index);
    if (!sheet) {
        return false;
    }
    // The part is inflated piece by piece, a large one a few pieces ahead of the parser; the device is
    // this call's own, so nothing else reads it meanwhile.
    const std::unique_ptr<detail::entry_stream> part = zip.open_read_ahead(sheet->filePath());
    if (!part || part->size() == 0) {
        return false;
    }
    return stream_sheet_cells(*part, options, options.resolve_shared_strings ? &shared_strings : nullptr,
                              book->isDate1904(), on_cell);
}

}  // namespace QXlsx
