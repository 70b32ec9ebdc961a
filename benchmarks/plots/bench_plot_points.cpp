#include "sdk/gui/plot_tabs.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QXYSeries>

#include <algorithm>
#include <cstdio>
#include <vector>

// Times one script call that adds a series of N points to a chart, and the drawing of that chart in its
// tab (the redraw and one paint of the page, as whenever the page is shown or the chart changes), for
// several N; the series keeps at most series::max_points, so sizes past it show what the cut saves. With
// several series a chart, the script adds that many series of N points each to one chart: the drawing is
// what one chart holds the window for, the drawn points how many of them the chart draws.
//
//   bench_plot_points [--runs N] [--points 10000,100000,250000,1000000,3000000] [--series 1,8,40] [--labels]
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
    QList<qint64> series_counts{1};
    const QStringList args = app.arguments();
    const auto numbers = [](const QString& list) {
        QList<qint64> out;
        for (const QString& n : list.split(QLatin1Char(','))) {
            out.append(std::max<qint64>(1, n.toLongLong()));
        }
        return out;
    };
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--runs")) {
            runs = std::max(1, args.at(i + 1).toInt());
        } else if (args.at(i) == QLatin1String("--points")) {
            sizes = numbers(args.at(i + 1));
        } else if (args.at(i) == QLatin1String("--series")) {
            series_counts = numbers(args.at(i + 1));
        }
    }
    std::printf("most points a series keeps: %lld\n",
                static_cast<long long>(fzm::scr::plot::series::max_points));
    std::printf("%8s %10s %12s %12s %10s %10s\n", "series", "points", "call, ms", "drawing, ms", "kept",
                "drawn");
    for (const qint64 count : series_counts) {
        for (const qint64 n : sizes) {
            std::vector<double> call_ms;
            std::vector<double> draw_ms;
            qsizetype kept = 0;
            qsizetype drawn = 0;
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
                        "for (var k = 0; k < %3; ++k)\n"
                        "  c.add(%2 ? { name: 'y' + k, x: x, y: y, labels: l } : { name: 'y' + k, x: x, y: y "
                        "});\n"
                        "fzm.results = { call_ms: Date.now() - t };\n")
                        .arg(n)
                        .arg(labels ? QStringLiteral("true") : QStringLiteral("false"))
                        .arg(count);
                QEventLoop loop;
                QObject::connect(&engine, &fzm::scr::engine::stoped, &loop, &QEventLoop::quit);
                engine.set_limits(0, 0);
                if (engine.evaluate(script)) {
                    loop.exec();
                }
                call_ms.push_back(engine.get_results().value(QStringLiteral("call_ms")).toDouble());
                fzm::scr::plot::chart* chart = engine.plots()->chart(0);
                kept = 0;
                for (int k = 0; chart && k < chart->series_count(); ++k) {
                    kept += chart->get_series(k)->ys().size();
                }
                auto* page = tabs.findChild<fzm::gui::scr::plot::chart_view*>();
                QCoreApplication::processEvents();  // the scheduled redraw and what the run left
                // What the chart holds the window for whenever it is drawn: when shown, when changed.
                QElapsedTimer clock;
                clock.start();
                if (page) {
                    page->redraw();
                    page->grab();  // one paint of what the operator sees
                }
                draw_ms.push_back(static_cast<double>(clock.elapsed()));
                drawn = 0;
                for (QAbstractSeries* s : page ? page->chart()->series() : QList<QAbstractSeries*>()) {
                    drawn += qobject_cast<QXYSeries*>(s)->count();
                }
            }
            std::printf("%8lld %10lld %12.0f %12.0f %10lld %10lld\n", static_cast<long long>(count),
                        static_cast<long long>(n), median(call_ms), median(draw_ms),
                        static_cast<long long>(kept), static_cast<long long>(drawn));
            std::fflush(stdout);
        }
    }
    return 0;
}
