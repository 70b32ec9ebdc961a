#include "benchmarks/support/process_run.h"
#include "result/model.h"
#include "result/protocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Times both protocol exports the way an operator pays for them, beside openpyxl filling the same template
// with the same values (openpyxl_fill.py): each contender is a whole process that opens the template,
// fills it and writes the file, the contenders taking turns, the median of several runs. The impact
// protocol is filled with 4 000 impacts; the template protocol with 5 000, 10 000 and 20 000 rows of 10
// values, which also shows whether it grows linearly.
//
//   bench_protocol_export [--runs N]                the comparison
//   bench_protocol_export --impact N TEMPLATE OUT   one measured export (also to compare outputs)
//   bench_protocol_export --table N TEMPLATE OUT
namespace {

constexpr int impact_values = 24;
constexpr int table_columns = 10;

// The values of impact n in the layout the impact scenario writes; openpyxl_fill.py makes the same.
QJsonArray shot(int n) {
    QJsonArray values;
    for (int i = 0; i < impact_values; ++i) {
        values.append(n * 0.001 + i);
    }
    values[15] = QStringLiteral("P307_%1.json").arg(n);
    values[21] = 1;
    return values;
}

// Result row n of the template protocol; openpyxl_fill.py makes the same.
QJsonArray table_row(int n) {
    QJsonArray values{n};
    for (int c = 1; c < table_columns - 1; ++c) {
        values.append(n * 0.001 + c);
    }
    values.append(QStringLiteral("точка %1").arg(n));
    return values;
}

const QStringList information{QStringLiteral("AC-21"), QStringLiteral("7"),          QStringLiteral("12"),
                              QStringLiteral("X"),     QStringLiteral("17.05.2024"), QString(),
                              QStringLiteral("Иванов")};

// One measured export as a process of its own; prints the seconds the export itself took, then those the
// result table took to fill (which the operator's program has already paid).
int export_mode(int argc, char** argv, bool impact, int count, const QString& template_path,
                const QString& output) {
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    result::model model(nullptr);
    QJsonArray labels;
    if (impact) {
        model.set_impact_mode(true);
        labels.append(QStringLiteral("№ удара"));
        for (int i = 1; i < impact_values; ++i) {
            labels.append(QStringLiteral("c%1").arg(i));
        }
        model.set_columns(labels);
        model.start_impact_series(QJsonObject{{QStringLiteral("method_sha256"), QStringLiteral("a")}});
        // The series statistics once at the end, not after every shot as a run updates them.
        model.set_impact_mode(false);
        for (int n = 1; n <= count; ++n) {
            model.set_values(n, shot(n));
        }
        model.set_impact_mode(true);
        model.select_impact_series(model.impact_series());
    } else {
        // Read as from a result file: row by row, each write looks its id up among the rows before it.
        QDomDocument document;
        QDomElement table = document.createElement(QStringLiteral("result"));
        table.setAttribute(QStringLiteral("value_units"), QStringLiteral("{}"));
        document.appendChild(table);
        for (int c = 1; c <= table_columns; ++c) {
            QDomElement column = document.createElement(QStringLiteral("column"));
            column.setAttribute(QStringLiteral("text"), QStringLiteral("c%1").arg(c));
            table.appendChild(column);
        }
        for (int n = 1; n <= count; ++n) {
            QDomElement record = document.createElement(QStringLiteral("record"));
            record.setAttribute(QStringLiteral("id"), n);
            record.appendChild(document.createTextNode(
                QString::fromUtf8(QJsonDocument(table_row(n)).toJson(QJsonDocument::Compact))));
            table.appendChild(record);
        }
        if (!model.read_xml(table)) {
            std::fprintf(stderr, "the result table was not read\n");
            return 1;
        }
    }
    QFile::remove(output);
    const qint64 built = timer.nsecsElapsed();
    QString error;
    const bool ok =
        impact ? result::protocol::export_impact_protocol(template_path, output, model, information, error)
               : result::protocol::export_protocol(template_path, output, model, information,
                                                   QStringLiteral("D2"), false, QStringLiteral("A12"), error,
                                                   false);
    if (!ok) {
        std::fprintf(stderr, "the export failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%.6f %.6f\n", (timer.nsecsElapsed() - built) / 1e9, built / 1e9);
    return 0;
}

struct sample {
    double seconds = 0;
    double inner = -1;  // what the process measured itself, where it says: the export
    double fill = 0;    // and the result table's filling
    bool ok = false;
};

sample run_export(const std::vector<std::string>& arguments) {
    const fzm::bench::process_sample run = fzm::bench::run_process(arguments);
    sample s;
    s.seconds = run.seconds;
    s.ok = run.ok;
    std::sscanf(run.output.c_str(), "%lf %lf", &s.inner, &s.fill);
    return s;
}

double median(const std::vector<double>& values) {
    return fzm::bench::median(values, -1);
}

bool run_python(const QStringList& arguments) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!python.waitForFinished(300000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        std::fprintf(stderr, "python failed: %s\n", python.readAllStandardError().constData());
        return false;
    }
    return true;
}

int compare_mode(int argc, char** argv, const std::string& self, int runs) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString impact_template = dir.filePath(QStringLiteral("impact.xlsx"));
    const QString table_template = dir.filePath(QStringLiteral("table.xlsm"));
    if (!run_python({QStringLiteral(FZM_PROTOCOL_GENERATOR), QStringLiteral("impact"), impact_template}) ||
        !run_python({QStringLiteral(FZM_OPENPYXL_FILL), QStringLiteral("template"), table_template})) {
        return 1;
    }
    struct job {
        const char* title;
        const char* mode;
        int count;
        QString template_path;
        QString suffix;
    };
    const std::vector<job> jobs{
        {"impact protocol, 4 000 impacts", "impact", 4000, impact_template, QStringLiteral(".xlsx")},
        {"template protocol, 5 000 rows x 10", "table", 5000, table_template, QStringLiteral(".xlsm")},
        {"template protocol, 10 000 rows x 10", "table", 10000, table_template, QStringLiteral(".xlsm")},
        {"template protocol, 20 000 rows x 10", "table", 20000, table_template, QStringLiteral(".xlsm")},
    };
    std::printf("%d runs of each process, median wall time of the whole process\n\n", runs);
    std::printf("  %-38s %9s %9s %9s %11s %7s %12s\n", "", "ours s", "export s", "fill s", "openpyxl s",
                "ratio", "export us/row");
    for (const job& j : jobs) {
        const std::string count = std::to_string(j.count);
        const std::string source = j.template_path.toStdString();
        const std::string ours_out = dir.filePath(QStringLiteral("ours") + j.suffix).toStdString();
        const std::string peer_out = dir.filePath(QStringLiteral("peer") + j.suffix).toStdString();
        const std::string mode = std::string("--") + j.mode;
        std::vector<double> ours;
        std::vector<double> inner;
        std::vector<double> fill;
        std::vector<double> peer;
        for (int run = 0; run < runs; ++run) {
            const sample a = run_export({self, mode, count, source, ours_out});
            const sample b =
                run_export({"/usr/bin/python3", FZM_OPENPYXL_FILL, j.mode, count, source, peer_out});
            if (!a.ok || !b.ok) {
                std::fprintf(stderr, "%s failed\n", a.ok ? "openpyxl" : "our export");
                return 1;
            }
            ours.push_back(a.seconds);
            inner.push_back(a.inner);
            fill.push_back(a.fill);
            peer.push_back(b.seconds);
        }
        const double o = median(ours);
        const double p = median(peer);
        std::printf("  %-38s %9.3f %9.3f %9.3f %11.3f %7.2f %12.1f\n", j.title, o, median(inner),
                    median(fill), p, p / o, median(inner) / j.count * 1e6);
        std::fflush(stdout);
    }
    std::printf(
        "\n  ours = our whole process, of which export = the export call and fill = filling the result\n"
        "  table it exports; ratio = openpyxl / ours (goal >= 2)\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && (std::strcmp(argv[1], "--impact") == 0 || std::strcmp(argv[1], "--table") == 0)) {
        return export_mode(1, argv, std::strcmp(argv[1], "--impact") == 0, std::atoi(argv[2]),
                           QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N] | --impact N TEMPLATE OUT | --table N TEMPLATE OUT\n",
                         argv[0]);
            return 2;
        }
    }
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return 1;
    }
    self[n] = 0;
    return compare_mode(1, argv, self, runs);
}
