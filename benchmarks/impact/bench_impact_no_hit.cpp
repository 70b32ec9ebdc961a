#include "app/engine.h"
#include "app/main_win.h"
#include "benchmarks/support/impact_series.h"
#include "impact/dock.h"
#include "sdk/core/sim_p307_controller.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/watchdog.h"
#include "settings/dock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <memory>

// One real-mode impact shot in which the striker never reaches the anvil, on the simulated bench, run
// with the main window's Run through the embedded method and scenario: the recording goes on until the
// hit timeout (at most the 60 s buffer, two channels of about 1.5 million samples each at 25.6 kHz), and
// the scenario stores and plots it whole. It prints the samples recorded, the longest single pass of the
// event loop (how long the window was held at once, the program's own work included) and whether the
// run guard, at the time limit given, stopped the shot instead of the no-hit status. The built-in
// scenario must stay far below the default limit of 5 s on a slow machine: run it under load, or with a
// small --limit-s (the options take whole seconds), to see the margin. --hidden leaves the window unshown, so
// that the charts' drawing stays out of the figures.
//
//   bench_impact_no_hit [--hit-timeout S] [--limit-s S] [--dir FOLDER] [--hidden]
int main(int argc, char** argv) {
    using namespace fzm::bench;
    QString dir = QDir::tempPath() + QStringLiteral("/fzm-xq-bench-no-hit");
    double hit_timeout = 10.0;
    int limit_s = fzm::scr::watchdog::default_time_limit_ms / 1000;
    bool shown = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--dir" && i + 1 < argc) {
            dir = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--hit-timeout" && i + 1 < argc) {
            hit_timeout = std::clamp(QByteArray(argv[++i]).toDouble(), 0.1, 300.0);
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
    // As the operator sets it on the options' scripts page; a run takes it when it starts.
    QSettings().setValue(QStringLiteral("options/script/time_limit_s"), limit_s);

    auto window = make_bench_window(shown);
    if (!prepare_impact_series(*window, 1, false, {{QStringLiteral("hit_timeout"), hit_timeout}})) {
        std::fprintf(stderr, "the shot could not be prepared\n");
        return 1;
    }
    fzm::sim::p307_controller* machine = nullptr;
    for (fzm::device* d : window->data_model()->devices()) {
        machine = machine ? machine : qobject_cast<fzm::sim::p307_controller*>(d);
    }
    if (!machine) {
        std::fprintf(stderr, "no simulated P307 controller\n");
        return 1;
    }
    machine->set_fault(fzm::sim::p307_controller::fault::no_hit);
    settle_events();

    window->run_action()->trigger();
    if (!window->running()) {
        std::fprintf(stderr, "the run did not start: %s\n", qPrintable(window->p307_dock()->status_text()));
        return 1;
    }
    QElapsedTimer wall;
    wall.start();
    qint64 longest_pass_ms = 0;
    while (window->running()) {
        fzm::sim::clock::advance(0.01);
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents();
        window->p307_dock()->refresh();
        longest_pass_ms = std::max(longest_pass_ms, pass.elapsed());
    }
    const QJsonArray captures = window->p307_dock()->captures();
    const qint64 samples =
        captures.isEmpty() ? 0 : captures.last().toObject().value(QStringLiteral("sample_count")).toInteger();
    const fzm::scr::watchdog* guard = window->script_engine()->guard();
    std::printf("impact shot without a hit, hit timeout %.1f s, run guard time limit %d s, window %s\n",
                hit_timeout, limit_s, shown ? "shown" : "hidden");
    std::printf("  recorded %lld samples per channel; %.1f s in all\n", static_cast<long long>(samples),
                double(wall.elapsed()) / 1000.0);
    std::printf("  longest single pass of the event loop: %lld ms\n",
                static_cast<long long>(longest_pass_ms));
    std::printf("  status: \"%s\"\n", qPrintable(window->p307_dock()->status_text()));
    if (guard->tripped() != fzm::scr::watchdog::reason::none) {
        std::printf("  STOPPED BY THE RUN GUARD: %s\n", qPrintable(guard->message()));
    }
    std::fflush(stdout);
    std::_Exit(guard->tripped() == fzm::scr::watchdog::reason::none ? 0 : 2);  // no autosave of the bench
}
