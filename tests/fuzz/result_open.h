#pragma once

#include "result/dock.h"
#include "result/model.h"
#include "result/xml_shape.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/xml_file.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Any bytes saved under file_name and opened through the result dock's own path, which picks the reader
// by the name's ending. A result file that opens is saved as Save table writes it, and what it writes
// opens again as the same table.
inline int fuzz_result_open(const QByteArray& bytes, const char* file_name) {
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
    file.write(bytes);
    file.close();
    result::model model(nullptr);
    QString reason;
    if (!result::dock::read_file(model, path, &reason) || !path.endsWith(QLatin1String(".fzm-xq-result"))) {
        return 0;
    }
    const QString saved = dir.filePath(QStringLiteral("saved.fzm-xq-result"));
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("fzm-xq-result"));
    document.appendChild(root);
    model.write_xml(root);
    const fzm::xml_file::limits limit = result::file_limits();
    if (!fzm::atomic_file::write(saved, [&document, &limit](QIODevice& device, QString* error) {
            return fzm::xml_file::write(device, document, 2, error, limit);
        })) {
        return 0;
    }
    result::model again(nullptr);
    if (!result::dock::read_file(again, saved, &reason)) {
        std::fprintf(stderr, "the saved table does not open: %s\n", qPrintable(reason));
        std::abort();
    }
    if (again.columns() != model.columns() || again.records() != model.records()) {
        std::fprintf(stderr, "the saved table opens as another\n");
        std::abort();
    }
    return 0;
}
