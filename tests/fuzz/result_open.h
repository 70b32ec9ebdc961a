#pragma once

#include "result/dock.h"
#include "result/model.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Any bytes saved under file_name and opened through the result dock's own path, which picks the reader
// by the name's ending.
inline int fuzz_result_open(const std::uint8_t* data, std::size_t size, const char* file_name) {
    static int argc = 1;
    static char name[] = "fuzz_result_open";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(file_name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 0;
    }
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    result::model model(nullptr);
    QString reason;
    (void)result::dock::read_file(model, path, &reason);
    return 0;
}
