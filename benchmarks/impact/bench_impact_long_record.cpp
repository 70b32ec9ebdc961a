#include "app/engine.h"
#include "app/main_win.h"
#include "benchmarks/support/impact_series.h"
#include "benchmarks/support/text_floor.h"
#include "impact/dock.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/script/watchdog.h"
#include "settings/dock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// One real-mode impact shot with the longest pre-record the measurement takes (60 s: two channels of
// about 1.5 million samples each at 25.6 kHz), on the simulated bench, run with the main window's Run
// through the embedded method and scenario. It prints how long each long pass of the event loop held the
// window (the shot's record handed to the method, stored, plotted and filed as a row), beside the floor:
// the same number of samples written to a file as text with std::to_chars. --hidden leaves the window
// unshown, so that the charts' drawing stays out of the figures.
//
//   bench_impact_long_record [--pre-record S] [--limit-s S] [--dir FOLDER] [--hidden]
int main(int argc, char** argv) {
    using namespace fzm::bench;
    QString dir = QDir::tempPath() + QStringLiteral("/fzm-xq-bench-long-record");
    double pre_record = 60.0;
    int limit_s = fzm::scr::watchdog::default_time_limit_ms / 1000;
    bool shown = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--dir" && i + 1 < argc) {
            dir = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--pre-record" && i + 1 < argc) {
            pre_record = std::clamp(QByteArray(argv[++i]).toDouble(), 0.05, 60.0);
        } else if (a == "--limit-s" && i + 1 < argc) {
            limit_s = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (a == "--hidden") {
            shown = false;
        }
    }
    QDir(dir).removeRecursively();
    use_own_home(dir);
    QApplication app(argc, argv);
    prepare_app();
    QSettings().setValue(QStringLiteral("options/script/time_limit_s"), limit_s);

    auto window = make_bench_window(shown);
    if (!prepare_impact_series(*window, 1, false, {{QStringLiteral("pre_record"), pre_record}})) {
        std::fprintf(stderr, "the shot could not be prepared\n");
        return 1;
    }
    settle_events();
    window->run_action()->trigger();
    if (!window->running()) {
        std::fprintf(stderr, "the run did not start: %s\n", qPrintable(window->p307_dock()->status_text()));
        return 1;
    }
    std::vector<double> long_passes;
    QElapsedTimer wall;
    wall.start();
    while (window->running()) {
        fzm::sim::clock::advance(0.01);
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents();
        window->p307_dock()->refresh();
        const double ms = static_cast<double>(pass.nsecsElapsed()) / 1e6;
        if (ms > 100.0) {
            long_passes.push_back(ms);
        }
    }
    const QJsonArray captures = window->p307_dock()->captures();
    const qint64 samples =
        captures.isEmpty() ? 0 : captures.last().toObject().value(QStringLiteral("sample_count")).toInteger();
    fzm::sim::acquisition_unit* unit = acquisition_unit_of(*window);
    std::vector<double> both;
    QVector<double> read;
    for (const char* key : {"ai2", "ai3"}) {
        unit->sim_channel(QLatin1String(key))->read(0, samples, &read);
        both.insert(both.end(), read.begin(), read.end());
    }
    const double floor_ms = to_chars_floor_ms(both, dir + QStringLiteral("/floor.txt"));
    const fzm::scr::watchdog* guard = window->script_engine()->guard();
    std::printf("impact shot with a %.1f s pre-record, run guard time limit %d s, window %s\n", pre_record,
                limit_s, shown ? "shown" : "hidden");
    std::printf(
        "  recorded %lld samples a channel; floor: both channels written as text with "
        "std::to_chars: %.0f ms\n",
        static_cast<long long>(samples), floor_ms);
    double longest = 0.0;
    for (double ms : long_passes) {
        std::printf("  a pass of the event loop held the window %.0f ms (%.2f x floor)\n", ms, ms / floor_ms);
        longest = std::max(longest, ms);
    }
    std::printf("  longest pass %.0f ms = %.2f x floor; %.1f s in all\n", longest, longest / floor_ms,
                double(wall.elapsed()) / 1000.0);
    std::printf("  status: \"%s\"\n", qPrintable(window->p307_dock()->status_text()));
    if (guard->tripped() != fzm::scr::watchdog::reason::none) {
        std::printf("  STOPPED BY THE RUN GUARD: %s\n", qPrintable(guard->message()));
    }
    std::fflush(stdout);
    std::_Exit(guard->tripped() == fzm::scr::watchdog::reason::none ? 0 : 2);  // no autosave of the bench
}
