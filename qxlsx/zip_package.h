#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

namespace QXlsx::detail {

// Writes a zip package into a device, deflating each entry as it is added (storing one that does not shrink).
class zip_writer final {
public:
    explicit zip_writer(QIODevice* device);

    void add(const QString& path, const QByteArray& bytes);
    // Writes the directory; false when any write failed. The device stays open.
    bool finish();

private:
    struct written {
        QByteArray name;
        quint32 crc;
        quint32 compressed_size;
        quint32 size;
        quint32 offset;
        quint16 method;
    };
    bool put(const QByteArray& bytes);

    QIODevice* device_;
    QList<written> entries_;
    quint64 offset_ = 0;
    quint16 dos_time_ = 0;
    quint16 dos_date_ = 0;
    bool ok_ = true;
};

}  // namespace QXlsx::detail
