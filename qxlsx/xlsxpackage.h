#pragma once

#include "qxlsx/xlsxglobal.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

class QIODevice;

namespace QXlsx {

// Limits on a package read whole into memory: each part and all of them together, as they declare
// themselves; a part is refused before it is inflated, and data that is not as long as declared is
// refused at the first byte that shows it.
struct package_limits {
    qint64 max_part_bytes = qint64(256) << 20;
    qint64 max_package_bytes = qint64(1) << 30;
    // File entries, counted before any is read; never more than the package reader takes of any package.
    qint64 max_entries = 16384;
};

// What is wrong with a package: the entry at fault (empty when the package as a whole is) and why,
// in the program's language; the same texts a document's load_error() gives.
struct package_fault {
    QString entry;
    QString reason;
};

// Reads every file entry of the zip package in the device (open for reading), folders left out, and hands
// each to keep in the directory's order, checked against its size and checksum. More entries than the
// limit refuse the package before any is read. A symbolic link, two entries of one name, a name that is
// no part name, an entry over the limits, damaged or lying data refuse the package at that entry: false
// with the fault, after the good entries before it were handed on.
QXLSX_EXPORT bool read_package_entries(QIODevice* device, const package_limits& limits,
                                       const std::function<void(const QString&, const QByteArray&)>& keep,
                                       package_fault* fault);

// Writes the parts as a new zip package into the device (open for writing), in the map's order: deflated
// where that makes them smaller, stored otherwise. False when a write fails or the package would
// outgrow the zip format's 32-bit sizes.
QXLSX_EXPORT bool write_package_entries(QIODevice* device, const QMap<QString, QByteArray>& parts);

}  // namespace QXlsx
