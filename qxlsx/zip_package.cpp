#include "qxlsx/zip_package.h"

#include <QtGui/private/qzipreader_p.h>
#include <QtGui/private/qzipwriter_p.h>

namespace QXlsx::detail {

namespace {
// Parts beyond this are refused rather than inflated into memory.
constexpr qint64 max_entry_size = qint64(1) << 30;
}  // namespace

zip_reader::zip_reader(QIODevice* device) : zip_(std::make_unique<QZipReader>(device)) {
    if (!zip_->isReadable() || zip_->status() != QZipReader::NoError) {
        return;
    }
    const QList<QZipReader::FileInfo> files = zip_->fileInfoList();
    for (const QZipReader::FileInfo& info : files) {
        if (info.isFile) {
            names_.insert(info.filePath.toLower(), info.filePath);
            sizes_.insert(info.filePath, info.size);
        }
    }
    valid_ = !names_.isEmpty();
}

zip_reader::~zip_reader() = default;

bool zip_reader::contains(const QString& path) const {
    return names_.contains(path.toLower());
}

QByteArray zip_reader::entry(const QString& path, bool* found) const {
    if (found) {
        *found = false;
    }
    const auto it = names_.constFind(path.toLower());
    if (!valid_ || it == names_.constEnd() || sizes_.value(*it) > max_entry_size) {
        return {};
    }
    QByteArray bytes = zip_->fileData(*it);
    if (found) {
        *found = zip_->status() == QZipReader::NoError && bytes.size() == sizes_.value(*it);
    }
    return bytes;
}

zip_writer::zip_writer(QIODevice* device) : zip_(std::make_unique<QZipWriter>(device)) {
    zip_->setCompressionPolicy(QZipWriter::AlwaysCompress);
}

zip_writer::~zip_writer() = default;

void zip_writer::add(const QString& path, const QByteArray& bytes) {
    zip_->addFile(path, bytes);
}

bool zip_writer::finish() {
    zip_->close();
    return zip_->status() == QZipWriter::NoError;
}

}  // namespace QXlsx::detail
