#include "qxlsx/zip_reader.h"

#include <QCoreApplication>
#include <QIODevice>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace QXlsx::detail {

namespace {

constexpr quint32 end_signature = 0x06054b50;
constexpr quint32 locator64_signature = 0x07064b50;
constexpr quint32 directory_signature = 0x02014b50;
constexpr quint32 local_signature = 0x04034b50;
constexpr qint64 end_record_size = 22;
constexpr qint64 max_comment = 0xFFFF;
// A directory beyond this is no package this library writes or reads.
constexpr qint64 max_directory_size = qint64(64) << 20;
constexpr qint64 input_chunk = 64 * 1024;

quint16 u16(const char* p) {
    return quint16(quint8(p[0]) | quint16(quint8(p[1])) << 8);
}

quint32 u32(const char* p) {
    return quint32(u16(p)) | quint32(u16(p + 2)) << 16;
}

// Reads exactly size bytes at offset; false on a short read.
bool read_at(QIODevice* device, qint64 offset, char* data, qint64 size) {
    return device->seek(offset) && device->read(data, size) == size;
}

QString tr(const char* text) {
    return QCoreApplication::translate("QXlsx::Document", text);
}

// "256 MB", "1 GB".
QString size_text(qint64 bytes) {
    constexpr qint64 mb = qint64(1) << 20;
    constexpr qint64 gb = qint64(1) << 30;
    return bytes % gb == 0 ? tr("%1 GB").arg(bytes / gb) : tr("%1 MB").arg(bytes / mb);
}

// A folder, or a file of a system that marks its links, Unix: the top bits of the external attributes
// hold the file's mode.
constexpr int unix_host = 3;
constexpr quint32 mode_type_mask = 0170000;
constexpr quint32 mode_link = 0120000;

// The extra field that carries an entry's sizes and offset in the ZIP64 format.
constexpr quint16 zip64_extra_id = 0x0001;
constexpr quint32 zip64_marker = 0xFFFFFFFFu;

bool has_extra_field(const char* extra, qint64 size, quint16 id) {
    for (qint64 at = 0; at + 4 <= size; at += 4 + u16(extra + at + 2)) {
        if (u16(extra + at) == id) {
            return true;
        }
    }
    return false;
}

// Whether an entry name is a part name a package may hold, as the packaging conventions define them: no
// leading slash, no backslash, no empty segment, no segment of dots alone or ending in a dot, no
// percent-encoded slash or backslash, no control character, no drive letter. Anything else could lead
// an unpacked copy out of its folder or name one file twice; no spreadsheet program writes it.
bool is_part_name(QStringView name) {
    if (name.size() >= 2 && name[0].isLetter() && name[0].unicode() < 0x80 && name[1] == u':') {
        return false;
    }
    if (name.contains(u'\\') || name.contains(u"%2f", Qt::CaseInsensitive) ||
        name.contains(u"%5c", Qt::CaseInsensitive)) {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return false;
        }
    }
    for (const QStringView segment : name.split(u'/')) {
        if (segment.isEmpty() || segment.endsWith(u'.')) {
            return false;
        }
    }
    return true;
}

}  // namespace

QString zip_fault::text() const {
    return entry.isEmpty() ? reason : entry + QStringLiteral(": ") + reason;
}

namespace zip_reason {
QString not_a_package() {
    return tr("The file is not a readable ZIP package.");
}
QString unreadable() {
    return tr("The file cannot be read.");
}
QString several_volumes() {
    return tr("The ZIP package is split over several volumes, which cannot be read.");
}
QString zip64() {
    return tr("The package is in the ZIP64 format, which cannot be read.");
}
QString zip64_entry() {
    return tr("the entry is in the ZIP64 format, which cannot be read");
}
QString too_many_entries(qint64 count, qint64 bound) {
    return tr("The package holds %1 entries, more than the %2 that are read.").arg(count).arg(bound);
}
QString not_a_part_name() {
    return tr(
        "the entry's name is no part name: a package names its parts without leading slashes, "
        "backslashes, drive letters, empty or dot segments and control characters");
}
QString damaged_directory() {
    return tr("The directory of the ZIP package is damaged.");
}
QString no_file() {
    return tr("The ZIP package holds no file.");
}
QString symbolic_link() {
    return tr("the entry is a symbolic link");
}
QString appears_twice() {
    return tr("the entry appears twice");
}
QString encrypted() {
    return tr("the entry is encrypted");
}
QString method(int method) {
    return tr("the entry is compressed by method %1, which cannot be read").arg(method);
}
QString larger_than(qint64 bytes) {
    return tr("the part is larger than %1").arg(size_text(bytes));
}
QString package_larger_than(qint64 bytes) {
    return tr("the package is larger than %1").arg(size_text(bytes));
}
QString damaged_header() {
    return tr("the entry's header is damaged");
}
QString outside_package() {
    return tr("the entry's data lies outside the package");
}
QString cut_short() {
    return tr("the package is cut short");
}
QString damaged_data() {
    return tr("the compressed data is damaged");
}
QString wrong_length() {
    return tr("the data is not as long as recorded");
}
QString wrong_checksum() {
    return tr("the data does not match its checksum");
}
QString missing() {
    return tr("the part is missing from the package");
}
}  // namespace zip_reason

struct entry_stream::inflater {
    z_stream z{};
    bool ready = false;
    ~inflater() {
        if (ready) {
            inflateEnd(&z);
        }
    }
};

// A few inflated pieces kept ready by a thread of their own: the worker fills free slots in ring order
// through the stream's own reading, the caller empties them in the same order. Only the count, the head
// and the end are shared; a slot belongs to whoever the count says. A side is woken only when it waits,
// as a wake is a system call.
struct entry_stream::read_ahead {
    static constexpr int slot_count = 4;
    static constexpr qint64 slot_size = 256 * 1024;

    std::mutex mutex;
    std::condition_variable changed;
    std::array<std::unique_ptr<char[]>, slot_count> pieces;
    std::array<qint64, slot_count> lengths{};
    int head = 0;    // the oldest filled slot; written by the caller only
    int filled = 0;  // filled slots from head on
    bool ended = false;
    qint64 end_result = 0;  // 0 at the end of the entry, -1 on a fault
    bool stopping = false;
    bool worker_waits = false;
    bool caller_waits = false;
    qint64 taken = 0;  // bytes of the head slot already handed out; the caller's alone
    std::thread worker;

    read_ahead() {
        for (std::unique_ptr<char[]>& piece : pieces) {
            piece.reset(new char[size_t(slot_size)]);
        }
    }

    ~read_ahead() {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (worker.joinable()) {
            worker.join();
        }
    }

    void run(entry_stream* stream) {
        for (;;) {
            int slot = 0;
            {
                std::unique_lock lock(mutex);
                while (!stopping && filled == slot_count) {
                    worker_waits = true;
                    changed.wait(lock);
                    worker_waits = false;
                }
                if (stopping) {
                    return;
                }
                slot = (head + filled) % slot_count;
            }
            const qint64 n = stream->read_here(pieces[size_t(slot)].get(), slot_size);
            bool wake = false;
            {
                const std::lock_guard lock(mutex);
                if (n > 0) {
                    lengths[size_t(slot)] = n;
                    ++filled;
                } else {
                    ended = true;
                    end_result = n;
                }
                wake = caller_waits;
            }
            if (wake) {
                changed.notify_all();
            }
            if (n <= 0) {
                return;
            }
        }
    }

    // What the stream's read gives: the pieces in order, then the end or the fault.
    qint64 take(char* data, qint64 max) {
        {
            std::unique_lock lock(mutex);
            while (filled == 0 && !ended) {
                caller_waits = true;
                changed.wait(lock);
                caller_waits = false;
            }
            if (filled == 0) {
                return end_result;
            }
        }
        const size_t slot = size_t(head);
        const qint64 n = std::min(max, lengths[slot] - taken);
        std::memcpy(data, pieces[slot].get() + taken, size_t(n));
        taken += n;
        if (taken == lengths[slot]) {
            taken = 0;
            bool wake = false;
            {
                const std::lock_guard lock(mutex);
                head = (head + 1) % slot_count;
                --filled;
                wake = worker_waits;
            }
            if (wake) {
                changed.notify_all();
            }
        }
        return n;
    }
};

zip_reader::zip_reader(QIODevice* device) : device_(device) {
    valid_ = device_ && device_->isReadable() && read_directory();
}

zip_reader::~zip_reader() = default;

bool zip_reader::read_directory() {
    const auto refuse = [this](const QString& reason, const QString& entry = {}) {
        fault_ = {entry, reason};
        return false;
    };
    const qint64 file_size = device_->size();
    if (file_size < end_record_size) {
        return refuse(zip_reason::not_a_package());
    }
    const qint64 tail_size = std::min(file_size, end_record_size + max_comment);
    QByteArray tail(tail_size, Qt::Uninitialized);
    if (!read_at(device_, file_size - tail_size, tail.data(), tail_size)) {
        return refuse(zip_reason::unreadable());
    }
    qint64 end_at = -1;
    for (qint64 i = tail_size - end_record_size; i >= 0; --i) {
        const char* p = tail.constData() + i;
        if (u32(p) == end_signature && i + end_record_size + u16(p + 20) <= tail_size) {
            end_at = i;
            break;
        }
    }
    if (end_at < 0) {
        return refuse(zip_reason::not_a_package());
    }
    const char* end_record = tail.constData() + end_at;
    const qint64 end_offset = file_size - tail_size + end_at;
    const quint16 disk = u16(end_record + 4);
    const quint16 directory_disk = u16(end_record + 6);
    const quint16 entries_here = u16(end_record + 8);
    const quint16 entry_count = u16(end_record + 10);
    const quint32 directory_size = u32(end_record + 12);
    const quint32 directory_offset = u32(end_record + 16);
    if (disk != 0 || directory_disk != 0 || entries_here != entry_count) {
        return refuse(zip_reason::several_volumes());
    }
    if (end_at >= 20 && u32(end_record - 20) == locator64_signature) {
        return refuse(zip_reason::zip64());
    }
    // Counted before any record is read, so a package of many empty entries costs nothing.
    if (entry_count > max_entries) {
        return refuse(zip_reason::too_many_entries(entry_count, max_entries));
    }
    if (qint64(directory_offset) + directory_size > end_offset || directory_size > max_directory_size) {
        return refuse(zip_reason::damaged_directory());
    }
    directory_offset_ = directory_offset;
    QByteArray directory(directory_size, Qt::Uninitialized);
    if (!read_at(device_, directory_offset, directory.data(), directory_size)) {
        return refuse(zip_reason::unreadable());
    }
    qint64 at = 0;
    for (int n = 0; n < entry_count; ++n) {
        const char* p = directory.constData() + at;
        if (at + 46 > directory_size || u32(p) != directory_signature) {
            return refuse(zip_reason::damaged_directory());
        }
        const quint16 name_size = u16(p + 28);
        const quint16 extra_size = u16(p + 30);
        const quint16 comment_size = u16(p + 32);
        if (at + 46 + name_size + extra_size + comment_size > directory_size) {
            return refuse(zip_reason::damaged_directory());
        }
        zip_entry entry;
        entry.flags = u16(p + 8);
        entry.method = u16(p + 10);
        entry.crc = u32(p + 16);
        entry.compressed_size = u32(p + 20);
        entry.size = u32(p + 24);
        entry.header_offset = u32(p + 42);
        entry.name = QString::fromUtf8(p + 46, name_size);
        const int host = quint8(p[5]);
        const quint32 mode = u32(p + 38) >> 16;
        // A size or offset that stands for the one in a ZIP64 field is not what the entry holds.
        const bool zip64 = (entry.compressed_size == zip64_marker || entry.size == zip64_marker ||
                            entry.header_offset == zip64_marker) &&
                           has_extra_field(p + 46 + name_size, extra_size, zip64_extra_id);
        at += 46 + name_size + extra_size + comment_size;
        if (entry.name.isEmpty() || entry.name.endsWith(u'/')) {
            continue;  // a folder
        }
        // A link's data is a path, which a reader that follows it would leave the package by.
        if (host == unix_host && (mode & mode_type_mask) == mode_link) {
            return refuse(zip_reason::symbolic_link(), entry.name);
        }
        if (zip64) {
            return refuse(zip_reason::zip64_entry(), entry.name);
        }
        // Entries are passed on by name (a protocol writes its template's parts again): a name that is no
        // part name is refused here, for every reader.
        if (!is_part_name(entry.name)) {
            return refuse(zip_reason::not_a_part_name(), entry.name);
        }
        // Part names are one name whatever their case; two entries of one name leave it open which is meant.
        const QString key = entry.name.toLower();
        if (index_.contains(key)) {
            return refuse(zip_reason::appears_twice(), entry.name);
        }
        index_.insert(key, qsizetype(entries_.size()));
        entries_.push_back(std::move(entry));
    }
    // More records after the counted ones: a count that wrapped past 65,535, as a writer that does not
    // know ZIP64 leaves it. The true count tells.
    if (at + 46 <= directory_size && u32(directory.constData() + at) == directory_signature) {
        qint64 count = entry_count;
        while (at + 46 <= directory_size && u32(directory.constData() + at) == directory_signature) {
            const char* p = directory.constData() + at;
            at += 46 + u16(p + 28) + u16(p + 30) + u16(p + 32);
            ++count;
        }
        return refuse(count > max_entries ? zip_reason::too_many_entries(count, max_entries)
                                          : zip_reason::damaged_directory());
    }
    if (entries_.empty()) {
        return refuse(zip_reason::no_file());
    }
    return true;
}

bool zip_reader::contains(const QString& path) const {
    return valid_ && index_.contains(path.toLower());
}

std::unique_ptr<entry_stream> zip_reader::open(const QString& path, QString* error) const {
    zip_fault fault;
    std::unique_ptr<entry_stream> stream = open(path, &fault);
    if (!stream && error) {
        *error = fault.text();
    }
    return stream;
}

std::unique_ptr<entry_stream> zip_reader::open(const QString& path, zip_fault* fault, qint64 max_size) const {
    auto refuse = [&](const QString& reason) {
        if (fault) {
            *fault = {path, reason};
        }
        return std::unique_ptr<entry_stream>();
    };
    const auto it = index_.constFind(path.toLower());
    if (!valid_ || it == index_.constEnd()) {
        return refuse(zip_reason::missing());
    }
    const zip_entry& entry = entries_[size_t(*it)];
    if (entry.flags & 0x1) {
        return refuse(zip_reason::encrypted());
    }
    if (entry.method != 0 && entry.method != 8) {
        return refuse(zip_reason::method(entry.method));
    }
    max_size = std::min<qint64>(max_size, max_entry_size);
    if (entry.size > max_size) {
        return refuse(zip_reason::larger_than(max_size));
    }
    if (entry.method == 0 && entry.compressed_size != entry.size) {
        return refuse(zip_reason::wrong_length());
    }
    char header[30];
    if (qint64(entry.header_offset) + 30 > directory_offset_ ||
        !read_at(device_, qint64(entry.header_offset), header, 30) || u32(header) != local_signature) {
        return refuse(zip_reason::damaged_header());
    }
    const qint64 data_offset = qint64(entry.header_offset) + 30 + u16(header + 26) + u16(header + 28);
    // The sizes come from the directory; data that would run past it is a lie, refused before any read.
    if (data_offset + qint64(entry.compressed_size) > directory_offset_) {
        return refuse(zip_reason::outside_package());
    }
    std::unique_ptr<entry_stream> stream(new entry_stream(device_, entry, data_offset));
    if (stream->failed_) {
        return refuse(stream->fault_.reason);
    }
    return stream;
}

std::unique_ptr<entry_stream> zip_reader::open_read_ahead(const QString& path, QString* error,
                                                          quint32 min_size) const {
    std::unique_ptr<entry_stream> stream = open(path, error);
    // A small or stored entry costs less than a thread does; should no thread start, reading stays here.
    if (stream && stream->entry_.method == 8 && stream->entry_.size >= min_size) {
        stream->start_read_ahead();
    }
    return stream;
}

QByteArray zip_reader::entry(const QString& path, bool* found) const {
    QByteArray bytes;
    const bool read = read_entry(path, max_entry_size, &bytes, nullptr);
    if (found) {
        *found = read;
    }
    return bytes;
}

bool zip_reader::read_entry(const QString& path, qint64 max_size, QByteArray* bytes, zip_fault* fault) const {
    bytes->clear();
    const std::unique_ptr<entry_stream> stream = open(path, fault, max_size);
    if (!stream) {
        return false;
    }
    // Grown as the data comes, so a size that lies costs nothing up front; never past the declared size,
    // which the stream holds the data to, so a small entry kept by the caller takes no more than it holds.
    const qint64 declared = stream->size();
    bytes->reserve(qsizetype(std::min<qint64>(declared, 4 << 20)));
    for (;;) {
        const qsizetype at = bytes->size();
        char end_probe = 0;
        const qint64 wanted = std::min<qint64>(input_chunk, declared - at);
        if (wanted > 0) {
            bytes->resize(at + wanted);
        }
        // At the declared size one more read tells the end from data that runs on (a fault).
        const qint64 n = wanted > 0 ? stream->read(bytes->data() + at, wanted) : stream->read(&end_probe, 1);
        if (n < 0) {
            bytes->clear();
            if (fault) {
                *fault = stream->fault();
            }
            return false;
        }
        bytes->resize(at + (wanted > 0 ? n : 0));
        if (n == 0) {
            break;
        }
    }
    return true;
}

entry_stream::entry_stream(QIODevice* device, const zip_entry& entry, qint64 data_offset)
    : device_(device),
      entry_(entry),
      next_input_(data_offset),
      input_left_(entry.compressed_size),
      crc_(0),
      inflater_(std::make_unique<inflater>()) {
    if (entry_.method == 8) {
        if (inflateInit2(&inflater_->z, -MAX_WBITS) != Z_OK) {
            fail(zip_reason::damaged_data());
            return;
        }
        inflater_->ready = true;
    }
}

entry_stream::~entry_stream() = default;

bool entry_stream::start_read_ahead() {
    auto ahead = std::make_unique<read_ahead>();
    try {
        ahead->worker = std::thread(&read_ahead::run, ahead.get(), this);
    } catch (const std::system_error&) {
        return false;
    }
    read_ahead_ = std::move(ahead);
    return true;
}

qint64 entry_stream::fail(const QString& reason) {
    if (!failed_) {
        fault_ = {entry_.name, reason};
    }
    failed_ = true;
    return -1;
}

qint64 entry_stream::read_input() {
    const qint64 n = std::min<qint64>(input_chunk, input_left_);
    input_.resize(n);
    if (!read_at(device_, next_input_, input_.data(), n)) {
        return fail(zip_reason::cut_short());
    }
    next_input_ += n;
    input_left_ -= quint32(n);
    inflater_->z.next_in = reinterpret_cast<Bytef*>(input_.data());
    inflater_->z.avail_in = uInt(n);
    return n;
}

qint64 entry_stream::read(char* data, qint64 max) {
    if (read_ahead_) {
        return max <= 0 ? 0 : read_ahead_->take(data, max);
    }
    return read_here(data, max);
}

qint64 entry_stream::read_here(char* data, qint64 max) {
    if (failed_) {
        return -1;
    }
    if (finished_ || max <= 0) {
        return 0;
    }
    const quint32 remaining = entry_.size - produced_;
    if (entry_.method == 0) {
        const qint64 n = std::min<qint64>(max, remaining);
        if (n > 0) {
            if (!read_at(device_, next_input_, data, n)) {
                return fail(zip_reason::cut_short());
            }
            next_input_ += n;
            input_left_ -= quint32(n);
            crc_ = quint32(libdeflate_crc32(crc_, data, size_t(n)));
            produced_ += quint32(n);
            return n;
        }
        if (crc_ != entry_.crc) {
            return fail(zip_reason::wrong_checksum());
        }
        finished_ = true;
        return 0;
    }

    // Inflates into the caller's piece, never more than the declared size; past it, one more byte
    // shows whether the data lies about its size.
    z_stream& z = inflater_->z;
    char spare[1];
    const bool probing = remaining == 0;
    z.next_out = reinterpret_cast<Bytef*>(probing ? spare : data);
    z.avail_out = uInt(probing ? 1 : std::min<qint64>({max, remaining, qint64(1) << 30}));
    const uInt wanted = z.avail_out;
    bool ended = false;
    while (z.avail_out > 0) {
        if (z.avail_in == 0 && input_left_ > 0 && read_input() < 0) {
            return -1;
        }
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (result == Z_BUF_ERROR && z.avail_in == 0 && input_left_ == 0) {
            return fail(zip_reason::damaged_data());
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            return fail(zip_reason::damaged_data());
        }
    }
    const quint32 n = wanted - z.avail_out;
    if (probing && n > 0) {
        return fail(zip_reason::wrong_length());
    }
    if (!probing) {
        crc_ = quint32(libdeflate_crc32(crc_, data, n));
        produced_ += n;
    }
    if (ended) {
        if (produced_ != entry_.size) {
            return fail(zip_reason::wrong_length());
        }
        if (crc_ != entry_.crc) {
            return fail(zip_reason::wrong_checksum());
        }
        finished_ = true;
    }
    return probing ? 0 : qint64(n);
}

}  // namespace QXlsx::detail
