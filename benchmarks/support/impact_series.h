#pragma once

#include "app/main_win.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/watchdog.h"
#include "settings/dock.h"
#include "settings/options_view.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>
#include <functional>
#include <memory>

// What the benchmarks that run impact series share: a series of one configuration row on the simulated
// bench, run with the main window's Run through the embedded method and scenario, and the process's
// memory figures.
namespace fzm::bench {

// A home of its own under dir: fresh settings (so the default script limits), no autosave of another run,
// the capture files in its documents folder; offscreen unless a platform is named.
inline void use_own_home(const QString& dir) {
    QDir().mkpath(dir + QStringLiteral("/home"));
    qputenv("HOME", QFile::encodeName(dir + QStringLiteral("/home")));
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) {
        qunsetenv(name);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

// What each benchmark sets once its application exists: test-mode paths and names, message boxes printed
// instead of waiting for a click, and the bench's clock stepped by the run, not by the wall.
inline void prepare_app() {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Quandor"));
    QCoreApplication::setApplicationName(QStringLiteral("fzm-xq-bench"));
    fzm::gui::prompt::set_message_handler([](const fzm::gui::prompt::message& m) {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(m.title), qPrintable(m.text));
        return QMessageBox::Ok;
    });
    fzm::sim::clock::set_manual(true);
}

// The main window as the benchmarks of one shot run it: a short settling wait after the hardware is
// restored, and when shown, on screen with its plots dock open.
inline std::unique_ptr<main_win> make_bench_window(bool shown) {
    auto window = std::make_unique<main_win>();
    window->settings_dock()->set_settle_ms(20);
    if (shown) {
        window->show();
        if (auto* plots = window->findChild<QWidget*>(QStringLiteral("plots"))) {
            plots->show();
        }
    }
    return window;
}

inline long status_kib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field)) {
                return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
            }
        }
    }
    return -1;
}

inline double resident_mb() {
    return double(fzm::scr::watchdog::resident_bytes()) / (1024.0 * 1024.0);
}

// The kernel's high-water mark of this process image.
inline double peak_resident_mb() {
    return double(status_kib("VmHWM:")) / 1024.0;
}

inline fzm::sim::acquisition_unit* acquisition_unit_of(const main_win& window) {
    for (fzm::device* d : window.data_model()->devices()) {
        if (auto* unit = qobject_cast<fzm::sim::acquisition_unit*>(d)) {
            return unit;
        }
    }
    return nullptr;
}

// Impact mode (real or demonstration), one configuration row of the default parameters repeated shots
// times, the embedded method chosen; beyond the defaults a launch needs the spacer, the channels and the
// coefficients (the reference's own sensitivity, so the results are the bench's). parameters replace
// defaults of the row. False when the window lacks the simulated unit or the method.
inline bool prepare_impact_series(main_win& window, int shots, bool demonstration,
                                  const QJsonObject& parameters = {}) {
    fzm::sim::acquisition_unit* unit = acquisition_unit_of(window);
    if (!unit) {
        return false;
    }
    QJsonObject defaults = settings::view::xq::default_impact_defaults();
    defaults.insert(QStringLiteral("spacer_mm"), 1.0);
    defaults.insert(QStringLiteral("ref"), QStringLiteral("Vornix_VX-1001/ai2"));
    defaults.insert(QStringLiteral("dut"), QStringLiteral("Vornix_VX-1001/ai3"));
    defaults.insert(QStringLiteral("repeats"), shots);
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        defaults.insert(it.key(), it.value());
    }
    const double reference = unit->sim_channel(QStringLiteral("ai2"))->shock_sensitivity() * 9.8;
    const QJsonObject calibration{{QStringLiteral("nexus_ref"), 1.0},
                                  {QStringLiteral("nexus_dut"), 1.0},
                                  {QStringLiteral("reference_pc_per_g"), reference}};
    QDomDocument doc;
    QDomElement options = doc.createElement(QStringLiteral("options"));
    doc.appendChild(options);
    options.setAttribute(QStringLiteral("mode"), 3);
    options.setAttribute(QStringLiteral("dac"), unit->path());
    options.setAttribute(QStringLiteral("impact_demonstration"), demonstration ? 1 : 0);
    for (const auto& [name, object] :
         {std::pair{"impact_calibration", calibration}, std::pair{"impact_defaults", defaults}}) {
        QDomElement e = doc.createElement(QLatin1String(name));
        e.appendChild(
            doc.createTextNode(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))));
        options.appendChild(e);
    }
    settings::view::xq* view = window.settings_dock()->options_view();
    view->load(options);
    view->set_impact_demonstration(demonstration);
    config::model* model = window.impact_config_dock()->config_model();
    model->insert_record(model->rowCount());
    const int method = window.script_chooser()->findData(QStringLiteral(":/impact/method.js"));
    if (method < 0) {
        return false;
    }
    window.script_chooser()->setCurrentIndex(method);
    return true;
}

// Runs the prepared series to its end: on the bench clock advanced by hand in 10 ms steps (the event
// loop and the panel's refresh after each, as the program lives it; the clock must be in manual mode),
// or, with real_time, on the ordinary clock. each(rows) is called whenever the result table has a new
// number of rows, and step() after every turn. Returns the rows written; -1 when the run did not start.
inline int run_impact_series(main_win& window, bool real_time, const std::function<void(int rows)>& each = {},
                             const std::function<void()>& step = {}) {
    window.run_action()->trigger();
    if (!window.running()) {
        return -1;
    }
    result::model* results = window.impact_result_dock()->result_model();
    int seen = 0;
    while (window.running()) {
        if (real_time) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        } else {
            fzm::sim::clock::advance(0.01);
            QCoreApplication::processEvents();
            window.p307_dock()->refresh();
        }
        const int rows = results->rowCount();
        if (rows != seen) {
            seen = rows;
            if (each) {
                each(rows);
            }
        }
        if (step) {
            step();
        }
    }
    return seen;
}

// Lets deferred deletions and queued work finish.
inline void settle_events() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

}  // namespace fzm::bench
