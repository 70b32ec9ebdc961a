#include "sdk/gui/plot_tabs.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

// Times one script call that adds a series of N points to a chart, and the drawing of that chart in its
// tab afterwards (the redraw and one paint of the page), for several N; the series keeps at most
// series::max_points, so sizes past it show what the cut saves.
//
//   bench_plot_points [--runs N] [--points 10000,100000,250000,1000000,3000000] [--labels]
//
// --labels gives every point a label, the most a series can ask the chart to write.
namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.at(v.size() / 2);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int runs = 3;
    const bool labels = app.arguments().contains(QStringLiteral("--labels"));
    QList<qint64> sizes{10000, 100000, 250000, 1000000, 3000000};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs")) {
            runs = std::max(1, args.at(i + 1).toInt());
        } else if (args.at(i) == QLatin1String("--points")) {
            sizes.clear();
            for (const QString& n : args.at(i + 1).split(QLatin1Char(','))) {
                sizes.append(n.toLongLong());
            }
        }
    }
    std::printf("most points a series keeps: %lld\n",
                static_cast<long long>(fzm::scr::plot::series::max_points));
    std::printf("%10s %12s %12s %10s\n", "points", "call, ms", "drawing, ms", "kept");
    for (const qint64 n : sizes) {
        std::vector<double> call_ms;
        std::vector<double> draw_ms;
        qsizetype kept = 0;
        for (int r = 0; r < runs; ++r) {
            fzm::scr::engine engine;
            fzm::gui::scr::plot::tabs tabs(&engine);
            tabs.resize(800, 600);
            tabs.show();
            QCoreApplication::processEvents();
            // The arrays are made first; the call alone is timed in the script, as the guard counts it.
            const QString script =
                QStringLiteral(
                    "var n = %1, x = new Array(n), y = new Array(n), l = new Array(n);\n"
                    "for (var i = 0; i < n; ++i) { x[i] = i; y[i] = Math.sin(i / 50);"
                    " l[i] = 'p' + i; }\n"
                    "var c = fzm.plots.add('bench');\n"
                    "var t = Date.now();\n"
                    "c.add(%2 ? { name: 'y', x: x, y: y, labels: l } : { name: 'y', x: x, y: y });\n"
                    "fzm.results = { call_ms: Date.now() - t };\n")
                    .arg(n)
                    .arg(labels ? QStringLiteral("true") : QStringLiteral("false"));
            QEventLoop loop;
            QObject::connect(&engine, &fzm::scr::engine::stoped, &loop, &QEventLoop::quit);
            engine.set_limits(0, 0);
            if (engine.evaluate(script)) {
                loop.exec();
            }
            call_ms.push_back(engine.get_results().value(QStringLiteral("call_ms")).toDouble());
            fzm::scr::plot::chart* chart = engine.plots()->chart(0);
            kept = chart && chart->series_count() > 0 ? chart->get_series(0)->ys().size() : 0;
            QElapsedTimer clock;
            clock.start();
            auto* page = tabs.findChild<fzm::gui::scr::plot::chart_view*>();
            QCoreApplication::processEvents();  // the scheduled redraw
            if (page) {
                page->grab();  // one paint of what the operator sees
            }
            draw_ms.push_back(static_cast<double>(clock.elapsed()));
        }
        std::printf("%10lld %12.0f %12.0f %10lld\n", static_cast<long long>(n), median(call_ms),
                    median(draw_ms), static_cast<long long>(kept));
        std::fflush(stdout);
    }
    return 0;
}
