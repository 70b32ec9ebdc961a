/*
 * Builds a ZIP package in one pass. Each add() deflates an entry with zlib, or stores it when
 * deflating does not shrink it, writes its local header and data at once, and keeps its name, CRC,
 * sizes and offset. finish() writes the central directory and the end record from those records,
 * so every add() must come before it. put() counts each byte toward offset_ even after a write
 * fails, and a failure clears ok_ for good, so later writes are skipped.
 */
#include "qxlsx/zip_package.h"

#include <QDateTime>
#include <QIODevice>

#include <zlib.h>

#include <algorithm>

namespace QXlsx::detail {

namespace {

// ZIP fields are little-endian, so the low byte goes first; only the low 16 bits of v are written.
void put16(QByteArray* out, quint32 v) {
    out->append(char(v & 0xFF));
    out->append(char((v >> 8) & 0xFF));
}

void put32(QByteArray* out, quint32 v) {
    // Low half then high half: 0x04034b50 goes out as the bytes 50 4B 03 04.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Raw deflate of a whole entry; empty with *ok false when zlib fails.
QByteArray deflated(const QByteArray& bytes, bool* ok) {
    z_stream z{};
    *ok = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!*ok) {
        return {};
    }
    // deflateBound sizes the buffer so that the single Z_FINISH call below can finish; if it
    // cannot, the result is not Z_STREAM_END and *ok turns false.
    QByteArray out(qsizetype(deflateBound(&z, uLong(bytes.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    *ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

}  // namespace

zip_writer::zip_writer(QIODevice* device) : device_(device) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    // DOS time counts seconds in two-second steps: 14:30:45 packs as 14<<11 | 30<<5 | 22.
    dos_time_ = quint16(time.hour() << 11 | time.minute() << 5 | time.second() / 2);
    // The year is counted from 1980 in the top seven bits; a clock set earlier clamps it to 0.
    dos_date_ = quint16(std::max(date.year() - 1980, 0) << 9 | date.month() << 5 | date.day());
    ok_ = device_ && device_->isWritable();
}

bool zip_writer::put(const QByteArray& bytes) {
    // Once ok_ is false nothing more is written, yet offset_ still advances.
    if (ok_ && device_->write(bytes) != bytes.size()) {
        ok_ = false;
    }
    offset_ += quint64(bytes.size());
    return ok_;
}

void zip_writer::add(const QString& path, const QByteArray& bytes) {
    bool deflate_ok = false;
    QByteArray data = deflated(bytes, &deflate_ok);
    // Data that does not shrink (a picture, say) is stored as it is.
    const bool stored = deflate_ok && data.size() >= bytes.size();
    if (stored) {
        data = bytes;
    }
    written entry;
    entry.name = path.toUtf8();
    // Sizes and offsets must fit the directory's 32-bit fields, a name its 16-bit one; larger packages are
    // not written.
    if (!deflate_ok || offset_ + quint64(data.size()) + quint64(entry.name.size()) + 1024 > 0xFFFFFFFFu ||
        entry.name.isEmpty() || entry.name.size() > 0xFFFF) {
        ok_ = false;
        return;
    }
    entry.method = stored ? 0 : 8;
    // crc32(0, nullptr, 0) is zlib's starting value; the checksum is always of the uncompressed
    // bytes, stored or not.
    entry.crc = quint32(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
    entry.compressed_size = quint32(data.size());
    entry.size = quint32(bytes.size());
    // The offset of this local header, which the directory entry points back to.
    entry.offset = quint32(offset_);
    QByteArray header;
    put32(&header, 0x04034b50);
    put16(&header, 20);       // version needed: deflate
    put16(&header, 1 << 11);  // names are UTF-8
    put16(&header, entry.method);
    put16(&header, dos_time_);
    put16(&header, dos_date_);
    put32(&header, entry.crc);
    put32(&header, entry.compressed_size);
    put32(&header, entry.size);
    put16(&header, quint32(entry.name.size()));
    put16(&header, 0);
    header += entry.name;
    // An entry is recorded only when both of its writes succeed.
    if (put(header) && put(data)) {
        entries_.append(entry);
    }
}

bool zip_writer::finish() {
    // The directory begins right after the last entry's data.
    const quint64 directory_offset = offset_;
    QByteArray directory;
    for (const written& entry : entries_) {
        put32(&directory, 0x02014b50);
        put16(&directory, 20);  // made by: version 2.0
        put16(&directory, 20);
        put16(&directory, 1 << 11);
        put16(&directory, entry.method);
        put16(&directory, dos_time_);
        put16(&directory, dos_date_);
        put32(&directory, entry.crc);
        put32(&directory, entry.compressed_size);
        put32(&directory, entry.size);
        put16(&directory, quint32(entry.name.size()));
        put16(&directory, 0);  // extra
        put16(&directory, 0);  // comment
        put16(&directory, 0);  // disk
        put16(&directory, 0);  // internal attributes
        put32(&directory, 0);  // external attributes
        put32(&directory, entry.offset);
        directory += entry.name;
    }
    QByteArray end;
    put32(&end, 0x06054b50);
    put16(&end, 0);
    put16(&end, 0);
    put16(&end, quint32(entries_.size()));
    put16(&end, quint32(entries_.size()));
    put32(&end, quint32(directory.size()));
    put32(&end, quint32(directory_offset));
    put16(&end, 0);
    // Clearing ok_ here makes put() skip the directory and the end record, so finish() returns
    // false.
    if (entries_.size() > 0xFFFF || directory_offset + quint64(directory.size()) > 0xFFFFFFFFu) {
        ok_ = false;
    }
    return put(directory) && put(end) && ok_;
}

}  // namespace QXlsx::detail
