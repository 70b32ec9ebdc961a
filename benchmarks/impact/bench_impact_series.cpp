#include "app/engine.h"
#include "app/main_win.h"
#include "benchmarks/support/impact_series.h"
#include "impact/dock.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/watchdog.h"
#include "settings/dock.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QStandardPaths>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <vector>

// An impact series in real mode on the simulated bench, the way the operator runs it: the simulated P307
// controller and acquisition unit, the embedded method and scenario started with the main window's Run,
// the default options, script limits and impact parameters (one configuration row repeated N times, the
// window on screen with the plots dock open). The bench clock is advanced by hand in 10 ms steps, so a
// series of hundreds of shots takes well under a minute. It prints the resident size before, during and
// after the series, the growth per shot beside the shot's capture file on disk, the malloc heap beside
// the rest (the script engine's garbage-collected heap lies outside malloc), whether the run guard
// stopped the series, and the time.
//
//   bench_impact_series [--shots N] [--dir FOLDER] [--hidden]
//
// --hidden leaves the window unshown. For who holds what: heaptrack bench_impact_series --shots 50, then
// heaptrack_print --print-leaks (the series is still held at exit, as it is in the program).
namespace {

// Bytes malloc hands out now (small blocks in the arenas and the large ones it maps apart).
double malloc_mb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

struct capture_files {
    int count = 0;
    double mb = 0;
};

capture_files captures_on_disk(const QString& folder) {
    capture_files out;
    QDirIterator files(folder, {QStringLiteral("P307_*.json")}, QDir::Files);
    while (files.hasNext()) {
        files.next();
        ++out.count;
        out.mb += double(files.fileInfo().size()) / (1024.0 * 1024.0);
    }
    return out;
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = std::min(x.size(), y.size());
    if (n < 2) {
        return 0;
    }
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxy = 0, sxx = 0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fzm::bench;
    QString dir = QDir::tempPath() + QStringLiteral("/fzm-xq-bench-impact");
    int shots = 300;
    bool shown = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--dir" && i + 1 < argc) {
            dir = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--shots" && i + 1 < argc) {
            shots = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (a == "--hidden") {
            shown = false;
        }
    }
    QDir(dir).removeRecursively();
    fzm::bench::use_own_home(dir);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Quandor"));
    QCoreApplication::setApplicationName(QStringLiteral("fzm-xq-bench"));
    fzm::gui::prompt::set_message_handler([](const fzm::gui::prompt::message& m) {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(m.title), qPrintable(m.text));
        return QMessageBox::Ok;
    });
    fzm::sim::clock::set_manual(true);

    auto window = std::make_unique<main_win>();
    window->settings_dock()->set_settle_ms(20);
    if (shown) {
        window->show();
        if (auto* plots = window->findChild<QWidget*>(QStringLiteral("plots"))) {
            plots->show();
        }
    }
    if (!prepare_impact_series(*window, shots, false)) {
        std::fprintf(stderr, "the series could not be prepared\n");
        return 1;
    }
    settle_events();
    const QString capture_folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/FZM-XQ/P307");
    const double before_mb = resident_mb();
    const double before_malloc = malloc_mb();
    fzm::scr::watchdog* guard = window->script_engine()->guard();
    std::printf("impact series of %d shots, real mode, default settings (memory limit %.0f MB), window %s\n",
                shots, double(guard->memory_limit_bytes()) / (1024.0 * 1024.0), shown ? "shown" : "hidden");
    std::printf("  before the run: resident %.1f MB, malloc %.1f MB\n", before_mb, before_malloc);
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    std::vector<double> at_shot, resident, in_malloc;
    const int seen = run_impact_series(*window, false, [&](int rows) {
        at_shot.push_back(rows);
        resident.push_back(resident_mb());
        in_malloc.push_back(malloc_mb());
        if (rows % 50 == 0) {
            std::printf("  after %4d shots: resident %7.1f MB, malloc %7.1f MB, %.1f s\n", rows,
                        resident.back(), in_malloc.back(), double(clock.elapsed()) / 1000.0);
            std::fflush(stdout);
        }
    });
    if (seen < 0) {
        std::fprintf(stderr, "the run did not start: %s\n", qPrintable(window->p307_dock()->status_text()));
        return 1;
    }
    const double wall_s = double(clock.elapsed()) / 1000.0;
    settle_events();
    const double end_mb = resident_mb();
    const double end_malloc = malloc_mb();
    const capture_files files = captures_on_disk(capture_folder);

    std::printf("  series: %d of %d shots, \"%s\"; %.1f s (%.1f ms per shot)\n", seen, shots,
                qPrintable(window->p307_dock()->status_text()), wall_s, seen ? wall_s * 1000.0 / seen : 0.0);
    if (guard->tripped() != fzm::scr::watchdog::reason::none) {
        std::printf("  STOPPED BY THE RUN GUARD: %s\n", qPrintable(guard->message()));
    }
    std::printf("  peak resident %.1f MB; held after the series %.1f MB (%.1f MB over the start)\n",
                peak_resident_mb(), end_mb, end_mb - before_mb);
    const double per_shot = slope(at_shot, resident);
    const double per_shot_malloc = slope(at_shot, in_malloc);
    const double file_mb = files.count ? files.mb / files.count : 0.0;
    std::printf(
        "  growth per shot: resident %.3f MB, malloc %.3f MB, rest (script heap and others) %.3f MB\n",
        per_shot, per_shot_malloc, per_shot - per_shot_malloc);
    std::printf("  capture file per shot on disk: %.3f MB (%d files); resident growth per shot is %.2fx it\n",
                file_mb, files.count, file_mb > 0 ? per_shot / file_mb : 0.0);
    std::printf("  malloc held after the series: %.1f MB over the start; %d charts\n",
                end_malloc - before_malloc, window->script_engine()->plots()->count());
    // What the script engine gives back once its garbage is collected.
    if (QJSEngine* js = window->script_engine()->qml_engine()) {
        js->collectGarbage();
        settle_events();
        std::printf("  after a script garbage collection: resident %.1f MB\n", resident_mb());
    }
    std::fflush(stdout);
    std::_Exit(seen == shots ? 0 : 2);  // the window's own exit would write an autosave
}
