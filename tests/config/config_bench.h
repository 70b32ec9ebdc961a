#pragma once

#include "config/model.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "settings/units_record.h"
#include "source/model.h"

#include <QDomDocument>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace fzm::test {

// The configuration model as the program builds it: the default simulated bench, a settings dock and an
// empty reproduction table.
struct config_bench {
    fzm::data_model hw;
    settings::dock* dock = nullptr;
    source::model* reprod = nullptr;
    config::model* model = nullptr;
    fzm::sim::acquisition_unit* unit = nullptr;

    explicit config_bench(int mode = 0) {
        hw.build_default_bench();
        dock = new settings::dock(&hw, nullptr);
        dock->set_settle_ms(0);
        reprod = new source::model(dock->units_view());
        model = new config::model(&hw, reprod, dock);
        model->set_mode(mode);
        for (fzm::device* d : hw.devices()) {
            if (auto* u = qobject_cast<fzm::sim::acquisition_unit*>(d)) {
                unit = u;
            }
        }
    }
    ~config_bench() {
        delete model;
        delete reprod;
        delete dock;
    }
    config_bench(const config_bench&) = delete;
    config_bench& operator=(const config_bench&) = delete;

    settings::view::xq* options() const { return dock->options_view(); }
    settings::view::units* units() const { return dock->units_view(); }

    // A channel of the acquisition unit by its key ("ai0" .. "ai4").
    fzm::analog_data* channel(const QString& key) const {
        for (fzm::analog_data* ch : hw.channels()) {
            if (ch->key() == key) {
                return ch;
            }
        }
        return nullptr;
    }
    static quint64 address(const fzm::data_model_node* node) { return fzm::data_model::address_of(node); }

    // Appends n rows and returns the index of the first new one.
    int add_rows(int n) {
        const int first = model->rowCount();
        for (int i = 0; i < n; ++i) {
            model->insert_record(model->rowCount());
        }
        return first;
    }
    QModelIndex cell(int row, config::column_kind kind) const {
        return model->index(row, model->column_index(kind));
    }
    bool set(int row, config::column_kind kind, const QVariant& value, int role = Qt::EditRole) {
        return model->setData(cell(row, kind), value, role);
    }
    // One row of 100 m/s^2 at 100 Hz whose generator level the reproduction table's K of 2 gives, in the
    // reproduction units named; returns that level on the DAC's scale, NaN when the row could not be made.
    double level_row(const QString& reprod_output, const QString& reprod_input) {
        settings::view::units* u = units();
        if (!u->apply(QStringLiteral("quantity_unit"), QStringLiteral("m/s^2"), true)) {
            return std::nan("");
        }
        u->set_reprod_units(reprod_output, reprod_input);
        reprod->set_sensitivity(100.0, 2.0);
        const int row = add_rows(1);
        if (!set(row, config::column_kind::freq, 100.0) || !set(row, config::column_kind::quantity, 100.0)) {
            return std::nan("");
        }
        return u->generator_to_dac(model->record_at(row)->generator);
    }
    bool set_channel(int row, int role, const fzm::data_model_node* node) {
        return model->setData(model->index(row, 0), QVariant::fromValue<quint64>(address(node)), role);
    }

    // The operating options as a workspace would bring them: mode, limits, switches and impact objects.
    void load_options(const QMap<QString, QString>& attributes, const QJsonObject& calibration = {},
                      const QJsonObject& defaults = {}) {
        QDomDocument doc;
        QDomElement options = doc.createElement(QStringLiteral("options"));
        doc.appendChild(options);
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            options.setAttribute(it.key(), it.value());
        }
        const auto child = [&](const char* name, const QJsonObject& object) {
            if (object.isEmpty()) {
                return;
            }
            QDomElement e = doc.createElement(QLatin1String(name));
            e.appendChild(
                doc.createTextNode(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))));
            options.appendChild(e);
        };
        child("impact_calibration", calibration);
        child("impact_defaults", defaults);
        options_view_load(options);
    }

private:
    void options_view_load(const QDomElement& e) { dock->options_view()->load(e); }
};

// Coefficients that pass every check.
inline QJsonObject good_calibration() {
    return {{"nexus_ref", 1.0}, {"nexus_dut", 0.5}, {"reference_pc_per_g", 4.9}};
}

}  // namespace fzm::test
