#include "benchmarks/support/process_run.h"
#include "sdk/core/logger.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Times one script call that hands the program n numbers, in a plain Array and in a Float64Array, and
// measures the memory it takes: the peak resident size during the call, and what stays resident once the
// call returned and once the run ended and its engine was let go. The run guard is off unless asked for,
// so that every size is measured to its end. Each case runs in a process of its own, so no case inherits
// another's heap.
//
//   bench_script_values [--runs N] [--values 100000,1000000,25000000] [--paths chart,results] [--guard]
//
// --guard runs each case under the run guard's default limits, as a method meets it: a call it stops
// shows its time and memory up to the stop.
// chart: a series' y given to a chart's add, cut to the most points a series keeps;
// results: fzm.results = { y: values }, kept whole.
namespace {

// A field of /proc/self/status in MB (VmRSS, VmHWM); 0 where it is not told.
double status_mb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

// Starts the peak resident size afresh (Linux), so VmHWM tells the call's own peak.
void reset_peak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) {
        refs.write("5");
    }
}

// One case in this process: prints "call_ms before_mb peak_mb after_mb ended_mb outcome".
int one_case(const QString& path, bool typed, qint64 n, bool guard) {
    auto engine = std::make_unique<fzm::scr::engine>();
    double call_ms = -1;
    double before_mb = 0;
    double peak_mb = 0;
    double after_mb = 0;
    QString outcome = QStringLiteral("kept");
    QElapsedTimer clock;
    const auto call_ended = [&] {
        if (call_ms < 0 && clock.isValid()) {
            call_ms = static_cast<double>(clock.elapsed());
            peak_mb = status_mb("VmHWM");
            after_mb = status_mb("VmRSS");
        }
    };
    // The script tells the program when its numbers are made and when the call returned; a run the
    // guard stopped ends the call at its stop.
    QObject::connect(fzm::logger::instance(), &fzm::logger::line_added, [&](const QString& line) {
        if (line.contains(QLatin1String("bench: made"))) {
            before_mb = status_mb("VmRSS");
            reset_peak();
            clock.start();
        } else if (line.contains(QLatin1String("bench: returned"))) {
            call_ended();
        } else if (line.contains(QLatin1String("[error]"))) {
            call_ended();
            outcome = QStringLiteral("stopped");
        }
    });
    const QString call = path == QLatin1String("chart")
                             ? QStringLiteral("fzm.plots.add('bench').add({ name: 'y', y: v });")
                             : QStringLiteral("fzm.results = { y: v };");
    const QString script =
        QStringLiteral(
            "var n = %1, v = %2.fill(0.5);\n"
            "fzm.log.info('bench', 'made');\n"
            "%3\n"
            "fzm.log.info('bench', 'returned');\n")
            .arg(n)
            .arg(typed ? QStringLiteral("new Float64Array(n)") : QStringLiteral("new Array(n)"))
            .arg(call);
    QEventLoop loop;
    QObject::connect(engine.get(), &fzm::scr::engine::stoped, &loop, &QEventLoop::quit);
    if (!guard) {
        engine->set_limits(0, 0);
    }
    if (engine->evaluate(script)) {
        loop.exec();
    }
    call_ended();
    if (path == QLatin1String("chart") && outcome == QLatin1String("kept")) {
        fzm::scr::plot::chart* chart = engine->plots()->chart(0);
        const qsizetype kept = chart && chart->series_count() > 0 ? chart->get_series(0)->ys().size() : 0;
        outcome = QStringLiteral("kept %1").arg(kept);
    } else if (outcome == QLatin1String("kept")) {
        outcome =
            QStringLiteral("kept %1").arg(engine->get_results().value(QStringLiteral("y")).toArray().size());
    }
    engine.reset();
    const double ended_mb = status_mb("VmRSS");
    std::printf("%.0f %.0f %.0f %.0f %.0f %s\n", call_ms, before_mb, peak_mb, after_mb, ended_mb,
                qPrintable(outcome.replace(QLatin1Char(' '), QLatin1Char('_'))));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("--one")) {
        return one_case(args.at(2), args.at(3) == QLatin1String("typed"), args.at(4).toLongLong(),
                        args.at(5) == QLatin1String("guarded"));
    }
    const bool guard = args.contains(QStringLiteral("--guard"));
    int runs = 3;
    QList<qint64> sizes{100000, 1000000, 25000000};
    QStringList paths{QStringLiteral("chart"), QStringLiteral("results")};
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs")) {
            runs = std::max(1, args.at(i + 1).toInt());
        } else if (args.at(i) == QLatin1String("--values")) {
            sizes.clear();
            for (const QString& n : args.at(i + 1).split(QLatin1Char(','))) {
                sizes.append(n.toLongLong());
            }
        } else if (args.at(i) == QLatin1String("--paths")) {
            paths = args.at(i + 1).split(QLatin1Char(','));
        }
    }
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::printf(
        "median of %d runs; memory in MB: resident before the call, peak during it, resident after\n"
        "it and after the run's end\n",
        runs);
    std::printf("%8s %6s %10s %9s %7s %7s %7s %7s  %s\n", "path", "kind", "values", "call, ms", "before",
                "peak", "after", "ended", "outcome");
    for (const QString& path : paths) {
        for (const qint64 n : sizes) {
            for (const bool typed : {false, true}) {
                std::vector<double> figures[5];
                std::string outcome;
                for (int r = 0; r < runs; ++r) {
                    const fzm::bench::process_sample s =
                        fzm::bench::run_process({self, "--one", path.toStdString(), typed ? "typed" : "plain",
                                                 std::to_string(n), guard ? "guarded" : "unguarded"});
                    double f[5] = {};
                    char text[64] = {};
                    if (!s.ok || std::sscanf(s.output.c_str(), "%lf %lf %lf %lf %lf %63s", &f[0], &f[1],
                                             &f[2], &f[3], &f[4], text) != 6) {
                        outcome = "failed";
                        continue;
                    }
                    for (int k = 0; k < 5; ++k) {
                        figures[k].push_back(f[k]);
                    }
                    outcome = text;
                }
                std::printf("%8s %6s %10lld %9.0f %7.0f %7.0f %7.0f %7.0f  %s\n", qPrintable(path),
                            typed ? "typed" : "plain", static_cast<long long>(n),
                            fzm::bench::median(figures[0]), fzm::bench::median(figures[1]),
                            fzm::bench::median(figures[2]), fzm::bench::median(figures[3]),
                            fzm::bench::median(figures[4]), outcome.c_str());
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
