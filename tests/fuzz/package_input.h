#pragma once

#include "qxlsx/xlsxpackage.h"

#include <QBuffer>
#include <QByteArray>
#include <QMap>
#include <QString>

// The package a fuzz input stands for. Input that starts as a zip package is the package itself; any other
// input lists its parts, each its name, a line feed and its bytes, the parts apart by a zero byte, and is
// packed here with sizes and checksums that hold. Mutations of a listed part so reach the XML reader
// instead of failing at a checksum or in the inflater.
inline QByteArray package_of_input(const QByteArray& input) {
    if (input.startsWith("PK")) {
        return input;
    }
    QMap<QString, QByteArray> parts;
    for (const QByteArray& piece : input.split('\0')) {
        const qsizetype end_of_name = piece.indexOf('\n');
        if (end_of_name > 0) {
            parts.insert(QString::fromUtf8(piece.left(end_of_name)), piece.mid(end_of_name + 1));
        }
    }
    QByteArray package;
    QBuffer device(&package);
    device.open(QIODevice::WriteOnly);
    if (!QXlsx::write_package_entries(&device, parts)) {
        return {};
    }
    return package;
}
