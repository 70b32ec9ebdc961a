#pragma once

#include "app/main_win.h"
#include "app/scripts_options_widget.h"
#include "config/dock.h"
#include "config/model.h"
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_p307_controller.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "tests/app/main_win_fixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QJsonDocument>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

// Helpers of the whole-window tests: the simulated devices, script files, options and script selection.
namespace fzm::test {

inline const QString ref_channel_path = QStringLiteral("Vornix_VX-1001/ai2");
inline const QString dut_channel_path = QStringLiteral("Vornix_VX-1001/ai3");
inline const QString impact_method = QStringLiteral(":/impact/method.js");
inline const QString comparison_method =
    QStringLiteral(":/comparison_calibration/comparison_calibration_method.js");

// The program's Russian texts, installed once for the whole test.
inline void install_russian() {
    static QTranslator* russian = nullptr;
    if (!russian) {
        russian = new QTranslator(QCoreApplication::instance());
        if (russian->load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm"))) {
            QCoreApplication::installTranslator(russian);
        }
    }
}

// Where the window keeps its autosave file (the same standard location it uses).
inline QString autosave_file() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/workspace.fzm-krel");
}

// A fresh start: no autosave, no stored settings.
inline void fresh_start() {
    QFile::remove(autosave_file());
    QSettings().clear();
}

inline fzm::sim::acquisition_unit* vornix(const main_win& window) {
    for (fzm::device* d : window.data_model()->devices()) {
        if (auto* unit = qobject_cast<fzm::sim::acquisition_unit*>(d)) {
            return unit;
        }
    }
    return nullptr;
}

inline fzm::sim::p307_controller* controller(const main_win& window) {
    for (fzm::device* d : window.data_model()->devices()) {
        if (auto* c = qobject_cast<fzm::sim::p307_controller*>(d)) {
            return c;
        }
    }
    return nullptr;
}

inline settings::view::xq* options(const main_win& window) {
    return window.settings_dock()->options_view();
}

// The acquisition unit becomes the generator of the operating options.
inline void use_generator(const main_win& window) {
    options(window)->apply_parameter(QStringLiteral("dac"), fzm::data_model::address_of(vornix(window)));
}

// The values of the "dac" writes to the generator, in order.
inline QList<bool> dac_writes(const main_win& window) {
    QList<bool> out;
    for (const auto& w : vornix(window)->writes_of(QStringLiteral("dac"))) {
        out << w.value.toBool();
    }
    return out;
}

inline QString write_file(const QString& folder, const QString& name, const QString& text) {
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.toUtf8());
    }
    return path;
}

inline QString read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The embedded impact method whose statistics run body first when condition holds.
inline QString impact_method_with(const QString& condition, const QString& body) {
    QString text = read_file(impact_method);
    text.replace(QStringLiteral("function impact_statistics(values) {"),
                 QStringLiteral("function base_statistics(values) {"));
    return text + QStringLiteral(
                      "\nfunction impact_statistics(values) {\n  if (%1) {\n    %2\n  }\n"
                      "  return base_statistics(values);\n}\n")
                      .arg(condition, body);
}

// The scripts folder as the options dialog hands it to the page: restored from the settings, then applied.
inline void use_scripts_folder(main_win& window, const QString& folder) {
    QSettings settings;
    settings.setValue(QStringLiteral("options/script/path"), folder);
    window.scripts_page()->restore(&settings);
    window.scripts_page()->apply();
}

// Makes the chooser item with that path current; false when the chooser has none.
inline bool choose(main_win& window, const QString& path) {
    const int index = window.script_chooser()->findData(path);
    if (index < 0) {
        return false;
    }
    window.script_chooser()->setCurrentIndex(index);
    return window.current_script_path() == path;
}

// The operating options as a workspace brings them (mode, generator, coefficients, impact defaults).
inline void load_options(main_win& window, const QMap<QString, QString>& attributes,
                         const QJsonObject& calibration = {}, const QJsonObject& defaults = {}) {
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("options"));
    doc.appendChild(element);
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        element.setAttribute(it.key(), it.value());
    }
    const auto child = [&](const char* name, const QJsonObject& object) {
        if (object.isEmpty()) {
            return;
        }
        QDomElement e = doc.createElement(QLatin1String(name));
        e.appendChild(
            doc.createTextNode(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))));
        element.appendChild(e);
    };
    child("impact_calibration", calibration);
    child("impact_defaults", defaults);
    options(window)->load(element);
}

// Impact mode with one configuration row that passes the launch checks on the simulated bench.
inline void prepare_impact(main_win& window, bool demonstration = false) {
    QJsonObject defaults = settings::view::xq::default_impact_defaults();
    defaults.insert(QStringLiteral("spacer_mm"), 1.0);
    defaults.insert(QStringLiteral("ref"), ref_channel_path);
    defaults.insert(QStringLiteral("dut"), dut_channel_path);
    load_options(
        window,
        {{QStringLiteral("mode"), QStringLiteral("3")},
         {QStringLiteral("dac"), vornix(window)->path()},
         {QStringLiteral("impact_demonstration"), demonstration ? QStringLiteral("1") : QStringLiteral("0")}},
        {{QStringLiteral("nexus_ref"), 1.0},
         {QStringLiteral("nexus_dut"), 0.5},
         {QStringLiteral("reference_pc_per_g"), 4.9}},
        defaults);
    options(window)->set_impact_demonstration(demonstration);
    config::model* model = window.impact_config_dock()->config_model();
    model->insert_record(model->rowCount());
}

}  // namespace fzm::test
