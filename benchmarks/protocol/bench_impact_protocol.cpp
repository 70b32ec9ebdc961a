/*
 * Builds impact-mode result models of 100, 1000 and 4000 shots and times exporting each one to a
 * protocol workbook. It compares that time with a floor: reading the template package and writing
 * it back unchanged. A Python generator first writes the template into a temporary folder, and the
 * program returns 1 if that fails. Each model is given the impact columns, then a started series,
 * then one row per shot. Both timings are medians over --runs, printed with their ratio and the
 * export's cost per impact.
 */
#include "result/model.h"
#include "result/protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

// Times the impact protocol export the way the Export action pays for it: the template read, the sheet,
// chart and hidden sheets rewritten, the package written whole. Beside it, the floor: the same template
// read and written back unchanged. Series of growing length show whether the export stays linear.
//
//   bench_impact_protocol [--runs N]
namespace {

constexpr int value_count = 24;

// One shot in the layout the impact scenario writes.
QJsonArray shot(int number, int series) {
    // Each value is the shot number in thousandths plus its index: shot 3 gives 0.003, 1.003,
    // 2.003 and so on, before two slots are overwritten with the capture file name and the series
    // number.
    QJsonArray values;
    for (int i = 0; i < value_count; ++i) {
        values.append(number * 0.001 + i);
    }
    values[15] = QStringLiteral("P307_%1.json").arg(number);
    values[21] = series;
    return values;
}

// Returns -1 as soon as one run fails, dropping the remaining runs. For an even run count the
// sorted middle index picks the upper of the two middle times.
double median_seconds(int runs, const std::function<bool()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!work()) {
            return -1;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e9);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList arguments = app.arguments();
    // The index must be above 0 because argument 0 is the program itself.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--runs"));
        at > 0 && at + 1 < arguments.size()) {
        runs = std::max(1, arguments.at(at + 1).toInt());
    }

    QTemporaryDir dir;
    const QString template_path = dir.filePath(QStringLiteral("template.xlsx"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(FZM_PROTOCOL_GENERATOR), QStringLiteral("impact"), template_path});
    // Waits at most 120 s; a timeout or a nonzero exit code both end the bench with the
    // generator's error output.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        std::fprintf(stderr, "the template generator failed: %s\n",
                     python.readAllStandardError().constData());
        return 1;
    }
    const QString output = dir.filePath(QStringLiteral("protocol.xlsx"));
    const QStringList information{QStringLiteral("AC-21"), QStringLiteral("7"),          QStringLiteral("12"),
                                  QStringLiteral("X"),     QStringLiteral("17.05.2024"), QString(),
                                  QStringLiteral("Иванов")};

    std::printf("%d runs each, median, in process\n\n", runs);
    std::printf("  %-8s %14s %14s %10s %16s\n", "impacts", "export s", "floor s", "ratio",
                "export us/impact");
    for (const int impacts : {100, 1000, 4000}) {
        result::model model(nullptr);
        model.set_impact_mode(true);
        QJsonArray labels;
        labels.append(QStringLiteral("№ удара"));  // the export takes only a table in the impact layout
        for (int i = 1; i < value_count; ++i) {
            labels.append(QStringLiteral("c%1").arg(i));
        }
        model.set_columns(labels);
        // The series must be started before rows are added, since each row is stamped with the
        // model's current series number.
        model.start_impact_series(QJsonObject{{QStringLiteral("method_sha256"), QStringLiteral("a")}});
        for (int n = 1; n <= impacts; ++n) {
            model.set_values(n, shot(n, model.impact_series()));
        }

        QString error;
        // The old output is removed before every run, so each export writes its package from
        // scratch.
        const double exported = median_seconds(runs, [&] {
            QFile::remove(output);
            return result::protocol::export_impact_protocol(template_path, output, model, information, error);
        });
        const double floor = median_seconds(runs, [&] {
            result::protocol::package_parts parts;
            return result::protocol::read_package(template_path, parts).status ==
                       result::protocol::read_status::ok &&
                   result::protocol::write_package(parts, output).status ==
                       result::protocol::write_status::ok;
        });
        // A negative median means some run failed; only the export fills error, so a floor failure
        // prints it empty.
        if (exported < 0 || floor < 0) {
            std::fprintf(stderr, "the export failed: %s\n", qPrintable(error));
            return 1;
        }
        // The last column is the export time per impact in microseconds: 0.5 s over 1000 impacts
        // prints 500.0.
        std::printf("  %-8d %14.4f %14.4f %10.1f %16.1f\n", impacts, exported, floor, exported / floor,
                    exported / impacts * 1e6);
    }
    return 0;
}
