// A protocol template as it comes from disk: any bytes, read as an impact series' single-sheet template or
// as a macro-enabled template of ordinary or comparison results, and the protocol written from it. Input
// that is no zip package lists the template's parts, packed here. A protocol that is written is a package
// the program reads back whole.
#include "result/model.h"
#include "result/protocol.h"
#include "tests/fuzz/package_input.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// A few rows of results: impact shots when impact, else ordinary rows with a frequency.
void fill(result::model& model, bool impact) {
    model.set_impact_mode(impact);
    QJsonArray labels;
    for (int i = 0; i < 24; ++i) {
        labels.append(QStringLiteral("c%1").arg(i));
    }
    labels[0] = impact ? QStringLiteral("№ удара") : QStringLiteral("Frequency, Hz");
    labels[9] = QStringLiteral("S, пКл/(м/с²)");
    model.set_columns(labels);
    for (int shot = 1; shot <= 3; ++shot) {
        QJsonArray row;
        for (int i = 0; i < 24; ++i) {
            row.append(QJsonValue::Null);
        }
        row[0] = impact ? shot : 80 * shot;
        row[7] = 100.0 * shot;
        row[9] = 1.0 + shot / 10.0;
        row[12] = 1.5;
        row[13] = QStringLiteral("note");
        row[23] = false;
        model.set_values(shot, row);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_protocol_template";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    if (size < 1) {
        return 0;
    }
    const int kind = data[0] % 3;  // impact, ordinary, comparison
    const QString template_path =
        dir.filePath(kind == 0 ? QStringLiteral("template.xlsx") : QStringLiteral("template.xlsm"));
    const QString output =
        dir.filePath(kind == 0 ? QStringLiteral("protocol.xlsx") : QStringLiteral("protocol.xlsm"));
    {
        QFile file(template_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(
            package_of_input(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))));
    }
    QFile::remove(output);
    result::model model(nullptr);
    fill(model, kind == 0);
    const QStringList information{QStringLiteral("AC-21"), QStringLiteral("1234"),
                                  QStringLiteral("2024-02-29"), QStringLiteral("Operator"),
                                  QStringLiteral("x")};
    QString error;
    const bool written =
        kind == 0 ? result::protocol::export_impact_protocol(template_path, output, model, information, error)
                  : result::protocol::export_protocol(template_path, output, model, information,
                                                      QStringLiteral("A1"), false, QStringLiteral("A8"),
                                                      error, kind == 2);
    if (!written) {
        return 0;
    }
    result::protocol::package_parts parts;
    const result::protocol::read_result back = result::protocol::read_package(output, parts);
    if (back.status != result::protocol::read_status::ok) {
        std::fprintf(stderr, "the written protocol does not read back: %s %s\n", qPrintable(back.entry),
                     qPrintable(back.reason));
        std::abort();
    }
    return 0;
}
