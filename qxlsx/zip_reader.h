#pragma once

#include "qxlsx/xml_reader.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

class QIODevice;

namespace QXlsx::detail {

// One file of a zip directory.
struct zip_entry {
    QString name;
    quint64 header_offset = 0;
    quint32 compressed_size = 0;
    quint32 size = 0;
    quint32 crc = 0;
    quint16 method = 0;
    quint16 flags = 0;
};

// What is wrong with a package: the entry at fault (empty when the package as a whole is) and why,
// in the reader's language.
struct zip_fault {
    QString entry;
    QString reason;
    // "entry: reason", or the reason alone.
    QString text() const;
};

// The reasons of the package reader, one text per fault, shared by every reader of packages.
namespace zip_reason {
QString not_a_package();
QString unreadable();
QString several_volumes();
QString zip64();
QString zip64_entry();
QString too_many_entries(qint64 count, qint64 bound);
QString not_a_part_name();
QString damaged_directory();
QString no_file();
QString symbolic_link();
QString appears_twice();
QString encrypted();
QString method(int method);
QString larger_than(qint64 bytes);
QString package_larger_than(qint64 bytes);
QString damaged_header();
QString outside_package();
QString cut_short();
QString damaged_data();
QString wrong_length();
QString wrong_checksum();
QString missing();
}  // namespace zip_reason

class entry_stream;

// Reads the entries of a zip package from a device that stays open while the reader is used. Entries are
// inflated in bounded pieces, never beyond their declared size nor the cap on one part, and their CRC-32
// is checked at the end; a damaged entry is refused, never handed out changed.
class zip_reader final {
public:
    // Parts that inflate beyond this are refused.
    static constexpr quint32 max_entry_size = quint32(1) << 30;
    // A directory of more records than this is refused before any of them is read: far above the parts of
    // any workbook a person keeps, far below the 65,535 the zip format counts without ZIP64.
    static constexpr qint64 max_entries = 16384;

    explicit zip_reader(QIODevice* device);
    ~zip_reader();

    // False when the device holds no readable zip directory, or the directory itself is refused: more
    // records than max_entries, an entry that is a symbolic link, is in the ZIP64 format or whose name is
    // no part name, or two entries naming one part.
    bool is_valid() const { return valid_; }
    QString error() const { return fault_.text(); }
    const zip_fault& fault() const { return fault_; }
    // The file entries in the directory's order, folders left out.
    const std::vector<zip_entry>& entries() const { return entries_; }
    // Entry names ignore case, as part names do.
    bool contains(const QString& path) const;
    // The whole entry; empty with *found false when it is missing, damaged or too large.
    QByteArray entry(const QString& path, bool* found = nullptr) const;
    // The whole entry when it declares at most max_size bytes and inflates to exactly what it declares;
    // false with the fault otherwise. Memory grows with the data read, never with what the entry claims.
    bool read_entry(const QString& path, qint64 max_size, QByteArray* bytes, zip_fault* fault) const;
    // The entry as a stream of bytes; null (with the reason in *error) when it is missing or unreadable.
    std::unique_ptr<entry_stream> open(const QString& path, QString* error = nullptr) const;
    std::unique_ptr<entry_stream> open(const QString& path, zip_fault* fault,
                                       qint64 max_size = max_entry_size) const;
    // The same for a large part read once from start to end: a deflated entry of at least min_size
    // bytes is inflated ahead on a thread of its own while the caller works on what came before, so
    // inflating and parsing overlap. Nothing else may use the device while such a stream lives.
    static constexpr quint32 read_ahead_min_size = quint32(1) << 20;
    std::unique_ptr<entry_stream> open_read_ahead(const QString& path, QString* error = nullptr,
                                                  quint32 min_size = read_ahead_min_size) const;

private:
    bool read_directory();

    QIODevice* device_;
    qint64 directory_offset_ = 0;
    std::vector<zip_entry> entries_;
    QHash<QString, qsizetype> index_;  // lower-case name -> entry
    bool valid_ = false;
    zip_fault fault_;
};

// The bytes of one entry, inflated piece by piece as they are read.
class entry_stream final : public byte_source {
public:
    ~entry_stream() override;
    qint64 read(char* data, qint64 max) override;
    QString error() const override { return fault_.text(); }
    const zip_fault& fault() const { return fault_; }
    // The size the directory declares.
    quint32 size() const { return entry_.size; }

private:
    friend class zip_reader;
    entry_stream(QIODevice* device, const zip_entry& entry, qint64 data_offset);
    qint64 fail(const QString& reason);
    qint64 read_input();
    // Inflates and checks the next piece here, on the calling thread.
    qint64 read_here(char* data, qint64 max);
    bool start_read_ahead();

    struct inflater;
    struct read_ahead;
    QIODevice* device_;
    zip_entry entry_;
    qint64 next_input_;  // file offset of the next compressed byte
    quint32 input_left_;
    quint32 produced_ = 0;
    quint32 crc_ = 0;
    bool finished_ = false;
    bool failed_ = false;
    std::unique_ptr<inflater> inflater_;
    QByteArray input_;
    zip_fault fault_;
    // Declared last so that its thread is stopped before anything it uses goes.
    std::unique_ptr<read_ahead> read_ahead_;
};

}  // namespace QXlsx::detail
