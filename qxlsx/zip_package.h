#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>

class QIODevice;
class QZipReader;
class QZipWriter;

namespace QXlsx::detail {

// Reads entries of a zip package; the only place besides zip_writer that sees Qt's private zip classes.
class zip_reader final {
public:
    explicit zip_reader(QIODevice* device);
    ~zip_reader();

    // False when the device holds no readable zip directory.
    bool is_valid() const { return valid_; }
    bool contains(const QString& path) const;
    // The entry's bytes; empty with *found false when it is missing or too large to hold.
    QByteArray entry(const QString& path, bool* found = nullptr) const;

private:
    std::unique_ptr<QZipReader> zip_;
    QHash<QString, QString> names_;  // lower-case name -> stored name
    QHash<QString, qint64> sizes_;
    bool valid_ = false;
};

// Writes a zip package into a device, deflating each entry.
class zip_writer final {
public:
    explicit zip_writer(QIODevice* device);
    ~zip_writer();

    void add(const QString& path, const QByteArray& bytes);
    // Writes the directory; false when any write failed.
    bool finish();

private:
    std::unique_ptr<QZipWriter> zip_;
};

}  // namespace QXlsx::detail
