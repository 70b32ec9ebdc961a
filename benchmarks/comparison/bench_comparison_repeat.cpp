#include "app/engine.h"
#include "app/main_win.h"
#include "app/scripts_options_widget.h"
#include "benchmarks/support/impact_series.h"
#include "benchmarks/support/text_floor.h"
#include "comparison_calibration/channel_selector.h"
#include "comparison_calibration/dock.h"
#include "comparison_calibration/profile.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/script/watchdog.h"
#include "tests/support/comparison_section.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// A measurement series of the example stand method (examples/fzm_xq_23_hkr.js) on the simulated bench,
// run with the main window's Run as the operator runs it, at the longest window the profile allows: 78 s
// at 25.6 kHz, two channels of 1 996 800 samples. The bench clock is advanced by hand, so only the
// program's own work takes time. For each repeat it prints how long the window held the program in the
// two passes of the event loop a repeat takes (the window taken and handed to the method; the window
// stored, recorded and filed as a row), and for the summary with its plots, beside the floor: the same
// samples written to a file as text with std::to_chars. The live monitor runs beside it, as in the
// program; the run guard has the options' limit.
//
//   bench_comparison_repeat [--seconds S] [--repeats N] [--limit-s S] [--dir FOLDER]
namespace {

void apply_profile(main_win& window, const QJsonObject& profile) {
    QDomDocument doc;
    window.comparison_dock()->apply_profile(fzm::test::comparison_section(doc, profile));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace fzm::bench;
    QString dir = QDir::tempPath() + QStringLiteral("/fzm-xq-bench-comparison");
    double seconds = 78.0;
    int repeats = 3;
    int limit_s = fzm::scr::watchdog::default_time_limit_ms / 1000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--dir" && i + 1 < argc) {
            dir = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::clamp(QByteArray(argv[++i]).toDouble(), 0.1, 78.0);
        } else if (a == "--repeats" && i + 1 < argc) {
            repeats = std::clamp(QByteArray(argv[++i]).toInt(), 3, 20);
        } else if (a == "--limit-s" && i + 1 < argc) {
            limit_s = std::max(1, QByteArray(argv[++i]).toInt());
        }
    }
    QDir(dir).removeRecursively();
    use_own_home(dir);
    QApplication app(argc, argv);
    prepare_app();
    QSettings().setValue(QStringLiteral("options/script/time_limit_s"), limit_s);
    const QString scripts = dir + QStringLiteral("/scripts");
    QDir().mkpath(scripts);
    const QString method = scripts + QStringLiteral("/fzm_xq_23_hkr.js");
    if (!QFile::copy(QStringLiteral(FZM_EXAMPLES_DIR "/fzm_xq_23_hkr.js"), method)) {
        std::fprintf(stderr, "the example method could not be copied\n");
        return 1;
    }
    QSettings().setValue(QStringLiteral("options/script/path"), scripts);

    auto window = std::make_unique<main_win>();
    window->settings_dock()->set_settle_ms(20);
    window->show();
    fzm::sim::acquisition_unit* unit = acquisition_unit_of(*window);
    settings::view::xq* options = window->settings_dock()->options_view();
    options->apply_parameter(QStringLiteral("dac"), fzm::data_model::address_of(unit));
    {
        QSettings settings;
        window->scripts_page()->restore(&settings);
        window->scripts_page()->apply();
    }
    comparison_calibration::dock* dock = window->comparison_dock();
    const auto find = [dock](const char* key) {
        return dock->config_dock()->findChild<QWidget*>(QStringLiteral("comparison_") + QLatin1String(key));
    };
    qobject_cast<comparison_calibration::channel_selector*>(find("ref"))
        ->select(window->data_model()->node(QStringLiteral("Vornix_VX-1001/ai0")));
    qobject_cast<comparison_calibration::channel_selector*>(find("dut"))
        ->select(window->data_model()->node(QStringLiteral("Vornix_VX-1001/ai1")));
    auto* ref_unit = qobject_cast<QComboBox*>(find("ref_unit"));
    ref_unit->setCurrentIndex(ref_unit->findData(QStringLiteral("mV")));
    auto* dut_unit = qobject_cast<QComboBox*>(find("dut_unit"));
    dut_unit->setCurrentIndex(dut_unit->findData(QStringLiteral("pC")));
    qobject_cast<QLineEdit*>(find("reference_sensitivity"))->setText(QStringLiteral("2.5"));
    window->comparison_mode_action()->trigger();
    // Measurement with the built-in sensor's calibration point, as a calibration series leaves it.
    options->apply_parameter(QStringLiteral("comparison_operation"), 0);
    QJsonObject stored = dock->profile_from_form();
    stored["manage_generator"] = true;
    stored["frequency"] = 160;
    stored["generator_amplitude"] = 1000;
    stored["duration"] = seconds;
    stored["repeats"] = repeats;
    stored["stabilization"] = 0;
    stored["pause"] = 0;
    apply_profile(*window, stored);
    const QJsonObject form = dock->profile_from_form();
    stored["stand_calibration"] =
        QJsonObject{{"sensitivity", 10.0},
                    {"frequency", 160},
                    {"generator", form.value("generator")},
                    {"generator_id", form.value("generator_id")},
                    {"generator_amplitude", 1000},
                    {"channel", comparison_calibration::channel_descriptor(form, QStringLiteral("ref"))}};
    apply_profile(*window, stored);
    const int index = window->script_chooser()->findData(method);
    if (index < 0) {
        std::fprintf(stderr, "the example method is not offered\n");
        return 1;
    }
    window->script_chooser()->setCurrentIndex(index);
    settle_events();

    window->run_action()->trigger();
    if (!window->running()) {
        std::fprintf(stderr, "the series did not start: %s\n", qPrintable(dock->status_text()));
        return 1;
    }
    result::model* results = window->comparison_result_dock()->result_model();
    struct pass {
        double ms;
        int rows_before;
        int rows_after;
    };
    std::vector<pass> passes;
    QElapsedTimer wall;
    wall.start();
    while (window->running()) {
        fzm::sim::clock::advance(0.05);
        const int before = results->rowCount();
        QElapsedTimer one;
        one.start();
        QCoreApplication::processEvents();
        passes.push_back({static_cast<double>(one.nsecsElapsed()) / 1e6, before, results->rowCount()});
    }
    const qint64 samples = std::llround(seconds * unit->rate());
    std::vector<double> both;
    QVector<double> read;
    for (const char* key : {"ai0", "ai1"}) {
        unit->sim_channel(QLatin1String(key))->read(0, samples, &read);
        both.insert(both.end(), read.begin(), read.end());
    }
    const double floor_ms = to_chars_floor_ms(both, dir + QStringLiteral("/floor.txt"));

    const fzm::scr::watchdog* guard = window->script_engine()->guard();
    std::printf(
        "comparison measurement series, example method, %d repeats of %.1f s windows "
        "(%lld samples a channel), run guard limit %d s\n",
        repeats, seconds, static_cast<long long>(samples), limit_s);
    std::printf("  floor: both channels written as text with std::to_chars: %.0f ms\n", floor_ms);
    // A repeat is the pass that files its row and the long pass before it (the window taken and
    // handed to the method); the summary is the pass that files the last row.
    double longest = 0.0;
    double longest_repeat = 0.0;
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const pass& p = passes[i];
        longest = std::max(longest, p.ms);
        if (p.rows_after <= p.rows_before) {
            continue;
        }
        if (p.rows_after > repeats) {
            std::printf("  summary: one pass of %.0f ms (%.2f x floor)\n", p.ms, p.ms / floor_ms);
            continue;
        }
        double take = 0.0;
        for (std::size_t j = i;
             j-- > 0 && passes[j].rows_before == p.rows_before && passes[j].rows_after == p.rows_before;) {
            take = std::max(take, passes[j].ms);
        }
        longest_repeat = std::max(longest_repeat, take + p.ms);
        std::printf(
            "  repeat %d: take and method %.0f ms (%.2f x floor), store and row %.0f ms (%.2f x floor), "
            "together %.0f ms (%.2f x floor)\n",
            p.rows_after, take, take / floor_ms, p.ms, p.ms / floor_ms, take + p.ms,
            (take + p.ms) / floor_ms);
    }
    std::printf(
        "  longest pass %.0f ms = %.2f x floor; longest repeat together %.0f ms = %.2f x floor; %.1f s in "
        "all\n",
        longest, longest / floor_ms, longest_repeat, longest_repeat / floor_ms,
        double(wall.elapsed()) / 1000.0);
    std::printf("  status: \"%s\", rows %d\n", qPrintable(dock->status_text()), results->rowCount());
    if (guard->tripped() != fzm::scr::watchdog::reason::none) {
        std::printf("  STOPPED BY THE RUN GUARD: %s\n", qPrintable(guard->message()));
    }
    std::fflush(stdout);
    std::_Exit(0);  // no autosave of the bench
}
