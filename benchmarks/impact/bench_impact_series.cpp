#include "app/engine.h"
#include "app/main_win.h"
#include "app/scripts_options_widget.h"
#include "benchmarks/support/impact_series.h"
#include "impact/dock.h"
#include "sdk/gui/plot_tabs.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/watchdog.h"
#include "settings/dock.h"
#include "tests/support/freed_memory.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
//   bench_impact_series [--shots N] [--dir FOLDER] [--hidden] [--browse K] [--pace TURNS] [--limit MB]
//                       [--kept KB]
//
// --hidden leaves the window unshown. --browse K looks at every shot chart once every K shots, the way an
// operator wheels through the tabs while the series runs: from every K-th shot on, the next tab is brought
// to the front and painted every --pace turns (10 by default, a tenth of a second on the bench clock)
// until each was, on a window of a real size (1600 x 1000), while the series goes on. It prints the tabs
// looked at and the longest time one tab held the window. --limit sets the run guard's memory limit in MB
// (else the default's), as the Script page of the options does. --kept KB leaves that much memory freed but
// kept by the allocator for every tab looked at, as drawing on a screen was seen to (about 1500 KB a tab),
// which the offscreen platform does not: the allocator reuses what offscreen drawing frees. For who holds
// what: heaptrack bench_impact_series --shots 50, then heaptrack_print --print-leaks (the series is still
// held at exit, as it is in the program).
namespace {

// Bytes malloc hands out now (small blocks in the arenas and the large ones it maps apart).
double malloc_mb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// Bytes malloc keeps free for reuse: freed, and resident until reused.
double malloc_free_mb() {
    const struct mallinfo2 info = mallinfo2();
    return double(info.fordblks) / (1024.0 * 1024.0);  // the small free blocks included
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
    int browse = 0;
    int pace = 10;
    int limit_mb = 0;
    int kept_kb = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--dir" && i + 1 < argc) {
            dir = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--shots" && i + 1 < argc) {
            shots = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (a == "--hidden") {
            shown = false;
        } else if (a == "--browse" && i + 1 < argc) {
            browse = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (a == "--pace" && i + 1 < argc) {
            pace = std::max(1, QByteArray(argv[++i]).toInt());
        } else if (a == "--kept" && i + 1 < argc) {
            kept_kb = std::max(0, QByteArray(argv[++i]).toInt());
        } else if (a == "--limit" && i + 1 < argc) {
            limit_mb = std::max(1, QByteArray(argv[++i]).toInt());
        }
    }
    if (browse > 0 && !shown) {
        std::fprintf(stderr, "--browse needs the window shown\n");
        return 1;
    }
    QDir(dir).removeRecursively();
    fzm::bench::use_own_home(dir);
    QApplication app(argc, argv);
    fzm::bench::prepare_app();

    auto window = std::make_unique<main_win>();
    window->settings_dock()->set_settle_ms(20);
    QTabWidget* chart_tabs = nullptr;
    if (shown) {
        window->resize(1600, 1000);
        window->show();
        if (auto* plots = window->findChild<QWidget*>(QStringLiteral("plots"))) {
            plots->show();
            chart_tabs = plots->findChild<fzm::gui::scr::plot::tabs*>();
        }
    }
    if (browse > 0 && !chart_tabs) {
        std::fprintf(stderr, "the window has no chart tabs\n");
        return 1;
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
    if (limit_mb > 0) {
        // As the operator sets it on the Script page, which every run takes its limits from.
        QSettings settings;
        settings.setValue(QStringLiteral("options/script/memory_limit_mb"), limit_mb);
        window->scripts_page()->restore(&settings);
        window->scripts_page()->apply();
    }
    std::printf("impact series of %d shots, real mode, default settings (memory limit %.0f MB), window %s\n",
                shots, double(window->scripts_page()->memory_limit_bytes()) / (1024.0 * 1024.0),
                shown ? "shown" : "hidden");
    if (browse > 0) {
        std::printf("  every shot chart looked at once every %d shots, a tab every %d turns\n", browse, pace);
        if (kept_kb > 0) {
            std::printf("  each tab looked at leaves %d KB freed but kept by the allocator\n", kept_kb);
        }
    }
    std::printf("  before the run: resident %.1f MB, malloc %.1f MB\n", before_mb, before_malloc);
    std::fflush(stdout);

    QElapsedTimer clock;
    clock.start();
    std::vector<double> at_shot, resident, in_malloc;
    int passes = 0;
    int tabs_shown = 0;
    int next_tab = -1;  // the tab the pass brings to the front next; -1 between passes
    double browse_s = 0;
    qint64 longest_tab_ms = 0;
    // One tab a turn while a pass goes on: the series runs on while the operator wheels through.
    fzm::test::freed_memory kept;
    int turn = 0;
    const auto show_next_tab = [&] {
        if (next_tab < 0 || ++turn % pace != 0) {
            return;
        }
        if (next_tab >= chart_tabs->count()) {
            chart_tabs->setCurrentIndex(chart_tabs->count() - 1);
            next_tab = -1;
            ++passes;
            return;
        }
        QElapsedTimer one;
        one.start();
        chart_tabs->setCurrentIndex(next_tab++);
        QCoreApplication::processEvents();
        chart_tabs->currentWidget()->repaint();
        if (kept_kb > 0) {
            kept.leave(kept_kb);
        }
        longest_tab_ms = std::max(longest_tab_ms, one.elapsed());
        browse_s += double(one.elapsed()) / 1000.0;
        ++tabs_shown;
    };
    const int seen = run_impact_series(
        *window, false,
        [&](int rows) {
            if (browse > 0 && rows % browse == 0 && next_tab < 0) {
                next_tab = 0;
            }
            at_shot.push_back(rows);
            resident.push_back(resident_mb());
            in_malloc.push_back(malloc_mb());
            if (rows % 50 == 0) {
                std::printf(
                    "  after %4d shots: resident %7.1f MB, malloc %7.1f MB, kept free %7.1f MB, %.1f s\n",
                    rows, resident.back(), in_malloc.back(), malloc_free_mb(),
                    double(clock.elapsed()) / 1000.0);
                std::fflush(stdout);
            }
        },
        show_next_tab);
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
    if (browse > 0) {
        std::printf("  looked at %d tabs in %d passes: %.1f s in all, %.0f ms a tab, the longest %lld ms\n",
                    tabs_shown, passes, browse_s, tabs_shown ? browse_s * 1000.0 / tabs_shown : 0.0,
                    static_cast<long long>(longest_tab_ms));
    }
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
