#include "app/engine.h"

#include "sdk/script/p307_measurement.h"
#include "settings/options_view.h"
#include "settings/units_record.h"

#include <QJSEngine>

engine::engine(QObject* parent) : fzm::scr::engine(parent) {
    // Script charts survive from one run to the next unless a script clears them.
    plots()->set_auto_clear(false);
    // The program runs on the simulated bench: impact shots are recorded by the bench's own measurement.
    set_own_p307_measurement_factory(&fzm::scr::make_p307_measurement);
}

void engine::init() {
    fzm::scr::engine::init();
    QJSEngine* js = qml_engine();
    QJSValue xq = js->globalObject().property(QStringLiteral("fzm")).property(QStringLiteral("xq"));
    if (!xq.isObject()) {
        return;  // no window above the engine (as in some tests)
    }
    // Scripts compare modes and level types by name: fzm.xq.mode.impact, fzm.xq.level_type.p_p.
    xq.setProperty(QStringLiteral("mode"), js->newQMetaObject(&settings::view::xq::staticMetaObject));
    xq.setProperty(QStringLiteral("level_type"),
                   js->newQMetaObject(&settings::view::units::staticMetaObject));
}
