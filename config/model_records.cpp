// The rows as scripts receive them: the rows to run, the Base row and any single row.
#include "config/impact_parameters.h"
#include "config/model.h"
#include "sdk/core/analog_data.h"
#include "sdk/core/logger.h"
#include "settings/dock.h"
#include "settings/options_view.h"

namespace config {

namespace {

QString node_path(const fzm::analog_data* channel) {
    // A channel that is unset or already destroyed reads as an empty path.
    return channel ? channel->path() : QString();
}

}  // namespace

// Ordinary modes build fixed fields and add channel paths only for channels that are set, then let
// record_to_json add to or override them. Impact mode starts from record_to_json, lets the row's
// custom values win, always writes ref and dut, and then enriches the record. In the hardware case
// the enrichment uses the channels' current units and scales, with an empty unit and a scale of
// 0.0 for a missing channel.
QJsonObject model::record_object(int row) const {
    const config::record* r = record_at(row);
    if (!r) {
        return {};
    }
    if (!impact_mode()) {
        QJsonObject object{
            {"freq", r->freq},           {"time", r->time},
            {"pause", r->pause},         {"skip_start", r->skip_start},
            {"skip_end", r->skip_end},   {"generator_preset", r->generator_preset},
            {"generator", r->generator}, {"quantity", r->quantity},
            {"is_base", r->is_base},     {"id", r->id},
        };
        if (r->ref) {
            object.insert("ref", r->ref->path());
        }
        if (r->dut) {
            object.insert("dut", r->dut->path());
        }
        if (r->cal) {
            object.insert("cal", r->cal->path());
        }
        record_to_json(row, object);
        return object;
    }
    QJsonObject object;
    record_to_json(row, object);
    // A snapshot taken before custom is merged; it is stored whole under "custom".
    const QJsonObject free_cells = object;
    for (auto it = r->custom.begin(); it != r->custom.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    object.insert("id", r->id);
    object.insert("row_number", row + 1);
    object.insert("enabled_meas", r->enabled_meas);
    object.insert("ref", node_path(r->ref));
    object.insert("dut", node_path(r->dut));
    object.insert("custom", free_cells);
    if (demonstration()) {
        return enrich_demo_record(object, impact_calibration());
    }
    return enrich_impact_record(object, r->ref ? r->ref->unit() : QString(),
                                r->dut ? r->dut->unit() : QString(), r->ref ? r->ref->scale() : 0.0,
                                r->dut ? r->dut->scale() : 0.0, impact_calibration());
}

// n is only the row number that appears in log messages. In impact mode a row is included when it
// is enabled_meas or run, and its channels are left to validation. The other modes skip disabled
// rows and log, then drop, rows that lack a required channel or generator level.
void model::collect_record(int row, int n, QJsonArray& out) const {
    const config::record* r = record_at(row);
    if (!r) {
        return;
    }
    if (impact_mode()) {
        if (r->enabled_meas || r->run) {
            out.append(record_object(row));
        }
        return;
    }
    const auto left_out = [n](const QString& text) {
        fzm::logger::error(QStringLiteral("fzm-xq"), text + QString::number(n));
    };
    if (mode_ == settings::view::xq::calibration) {
        if (!r->enabled_clbr) {
            return;
        }
        if (!r->cal) {
            left_out(tr("undefined cal channel for record "));
            return;
        }
        const settings::view::xq* xq = options();
        // Without options, the preset rule of the calibration sub-mode applies.
        const int calibration_mode = xq ? xq->calibration_mode() : settings::view::xq::calibration;
        if (calibration_mode == settings::view::xq::calibration && r->generator_preset == -1.0) {
            left_out(tr("undefined generator preset for record "));
            return;
        }
        if (calibration_mode == settings::view::xq::verification && r->generator == -1.0) {
            left_out(tr("undefined generator for record "));
            return;
        }
    } else {
        if (!r->enabled_meas) {
            return;
        }
        if (!r->dut) {
            left_out(tr("undefined dut channel for record "));
            return;
        }
        if (r->generator == -1.0) {
            left_out(tr("undefined generator for record "));
            return;
        }
    }
    if (!r->ref) {
        left_out(tr("undefined ref channel for record "));
        return;
    }
    if (r->is_base) {
        // The base row goes to the front; if several rows are base, the last one collected ends up
        // first.
        out.prepend(record_object(row));
    } else {
        out.append(record_object(row));
    }
}

QJsonArray model::records() const {
    QJsonArray out;
    for (int row = 0; row < records_.size(); ++row) {
        // Only the first row flagged run is collected, and the loop returns even when
        // collect_record filters that row out, leaving an empty array.
        if (records_.at(row).run) {
            collect_record(row, row + 1, out);
            return out;
        }
    }
    for (int row = 0; row < records_.size(); ++row) {
        collect_record(row, row + 1, out);
    }
    return out;
}

QJsonObject model::base_record() const {
    for (int row = 0; row < records_.size(); ++row) {
        if (records_.at(row).is_base) {
            return record_object(row);
        }
    }
    return {};
}

QJsonObject model::manual_record(int row) const {
    return record_object(row);
}

// True when no row is flagged run, including when there are no rows.
bool model::run_all() const {
    for (const config::record& r : records_) {
        if (r.run) {
            return false;
        }
    }
    return true;
}

}  // namespace config
