/*
 * Builds a simulated comparison-calibration bench for tests: a data model with the default
 * hardware, an options view and the comparison dock, all parented to one plain widget, plus
 * helpers that read embedded files and build workspace XML. Tests construct a bench, then fill the
 * form, pick the generator and select the measurement mode before applying profiles.
 * install_stand_point runs these steps in that order. Profiles reach the dock only as DOM
 * sections, built either by comparison_section or by section below.
 */
#pragma once

// The simulated bench with options, a result table and the comparison dock, shared by the comparison tests.
#include "comparison_calibration/channel_selector.h"
#include "comparison_calibration/dock.h"
#include "comparison_calibration/profile.h"
#include "result/model.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_clock.h"
#include "sdk/script/plots.h"
#include "settings/options_view.h"
#include "tests/support/comparison_section.h"

#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

namespace comparison_test {

inline const QString ref_path =
    QStringLiteral("Vornix_VX-1001/ai0");  // the bench's built-in sensor, 10 mV/(m/s²)
inline const QString dut_path = QStringLiteral("Vornix_VX-1001/ai1");  // a mounted sensor of 2.5 pC/(m/s²)

// A calibration profile on the simulated bench that drives the generator at 160 Hz, 1000 mV.
inline QJsonObject generator_profile() {
    return QJsonObject{{"manage_generator", true},
                       {"frequency", 160},
                       {"generator_amplitude", 1000},
                       {"ref", ref_path},
                       {"dut", dut_path},
                       {"ref_unit", "mV"},
                       {"dut_unit", "pC"},
                       {"reference_sensitivity", 2.5},
                       {"generator", "Vornix_VX-1001"},
                       {"generator_id", "VX-1001"}};
}

// Returns an empty string when the file cannot be opened, so a wrong resource path shows up as an
// empty method rather than an error.
inline QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Gives an empty object both when the file cannot be opened and when its contents are not a JSON
// object.
inline QJsonObject read_json(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The embedded default method with a two-stage profile function added, as a stand's own method would have.
inline QString stand_method(const QString& directory, const QString& extra = QString()) {
    // The profile function is appended after the embedded text and extra after that; in JavaScript
    // a later function declaration with the same name wins, so extra can replace anything defined
    // earlier.
    return read_text(QStringLiteral(":/comparison_calibration/comparison_calibration_method.js")) +
           QStringLiteral(
               "\nfunction comparison_calibration_profile(p) {"
               " p.stand_workflow = true; p.duration = 0.5; p.repeats = 3; p.stabilization = 0;"
               " p.directory = \"%1\"; return p; }\n")
               .arg(directory) +
           extra;
}

// The hardware, the options, a window for the docks and the comparison dock itself.
struct bench {
    // The members are constructed in declaration order, so the model and window exist before
    // options and dock receive pointers to them. The dock is declared last, so it is destroyed
    // first, while those pointers are still valid.
    fzm::data_model model;
    QWidget window;
    settings::view::xq* options = nullptr;
    fzm::scr::plots plots;
    result::model results{nullptr};
    std::unique_ptr<comparison_calibration::dock> dock;

    bench() {
        // The bench hardware must be built before the views are created, because they take the
        // model at construction.
        model.build_default_bench();
        options = new settings::view::xq(&model, &window);
        dock = std::make_unique<comparison_calibration::dock>(&model, options, &results, &plots, &window);
    }

    fzm::sim::acquisition_unit* unit() const {
        // Null when no node has this path or when the node is not an acquisition unit.
        return qobject_cast<fzm::sim::acquisition_unit*>(model.node(QStringLiteral("Vornix_VX-1001")));
    }
    QLineEdit* edit(const char* key) const {
        // Widgets are found by object name "comparison_" plus the key; for example,
        // edit("reference_sensitivity") finds "comparison_reference_sensitivity". The result is
        // null when no such widget exists.
        return dock->config_dock()->findChild<QLineEdit*>(QStringLiteral("comparison_") + QLatin1String(key));
    }
    QComboBox* combo(const char* key) const {
        return dock->config_dock()->findChild<QComboBox*>(QStringLiteral("comparison_") + QLatin1String(key));
    }
    comparison_calibration::channel_selector* selector(const char* key) const {
        return dock->config_dock()->findChild<comparison_calibration::channel_selector*>(
            QStringLiteral("comparison_") + QLatin1String(key));
    }
    // Built-in sensor in mV, external sensor in pC.
    void fill_form(const QString& reference_sensitivity = QStringLiteral("2.5")) {
        // Fills the same channels, units and sensitivity that generator_profile names.
        selector("ref")->select(model.node(ref_path));
        selector("dut")->select(model.node(dut_path));
        combo("ref_unit")->setCurrentIndex(combo("ref_unit")->findData(QStringLiteral("mV")));
        combo("dut_unit")->setCurrentIndex(combo("dut_unit")->findData(QStringLiteral("pC")));
        edit("reference_sensitivity")->setText(reference_sensitivity);
    }
    void use_generator() {
        options->apply_parameter(QStringLiteral("dac"), fzm::data_model::address_of(unit()));
    }
    void select_measurement() {
        options->set_mode(settings::view::xq::comparisonCalibration);
        options->apply_parameter(QStringLiteral("comparison_operation"), 0);
    }
    // Measurement with a stand calibration point of the built-in sensor at 160 Hz and 1000 mV, as a
    // calibration series leaves it in the workspace.
    void install_stand_point() {
        fill_form();
        use_generator();
        select_measurement();
        QJsonObject stored{{"manage_generator", true},
                           {"frequency", 160},
                           {"ref", ref_path},
                           {"dut", dut_path},
                           {"ref_unit", "mV"},
                           {"dut_unit", "pC"},
                           {"generator", "Vornix_VX-1001"},
                           {"generator_id", "VX-1001"}};
        // Applies the profile without the stand point first, so the dock sets up its form. The
        // generator fields read back below then come from the dock itself.
        apply(stored);
        const QJsonObject form = dock->profile_from_form();
        // The stand point copies generator and generator_id from the form, so it describes the
        // same generator the dock resolved.
        stored["stand_calibration"] =
            QJsonObject{{"sensitivity", 10.0},
                        {"frequency", 160},
                        {"generator", form.value("generator")},
                        {"generator_id", form.value("generator_id")},
                        {"generator_amplitude", 1000},
                        {"channel", comparison_calibration::channel_descriptor(form, QStringLiteral("ref"))}};
        // Applies the profile a second time, now carrying the stand calibration.
        apply(stored);
    }
    QWidget* config_reset_button() const {
        return dock->config_dock()->findChild<QWidget*>(QStringLiteral("comparison_reset_calibration"));
    }
    bool apply(const QJsonObject& profile) {
        QDomDocument doc;
        return dock->apply_profile(fzm::test::comparison_section(doc, profile));
    }
};

// A null version or a null profile_text leaves out the attribute or the child element. This lets
// tests build sections that lack either one. An empty but non-null string is still written, so
// section(doc, "", "") yields an empty version attribute and an empty profile element.
inline QDomElement section(QDomDocument& doc, const QString& version, const QString& profile_text) {
    QDomElement element = doc.createElement(QStringLiteral("comparison_calibration"));
    doc.appendChild(element);
    if (!version.isNull()) {
        element.setAttribute(QStringLiteral("version"), version);
    }
    if (!profile_text.isNull()) {
        QDomElement profile = doc.createElement(QStringLiteral("profile"));
        profile.appendChild(doc.createTextNode(profile_text));
        element.appendChild(profile);
    }
    return element;
}

}  // namespace comparison_test
