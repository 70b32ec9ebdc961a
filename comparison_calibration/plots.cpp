// Result plots of the comparison dock: the last repeat of a finished series drawn from its records.
#include "comparison_calibration/dock.h"

#include "comparison_calibration/profile.h"
#include "sdk/core/json_file.h"
#include "sdk/script/plots.h"
#include "sdk/script/watchdog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace comparison_calibration {

namespace {

// The signals chart is found, cleared or removed by this exact title.
const QString signals_title = QStringLiteral("Калибровка методом сравнения — сигналы");

// Unlike window_signal, a missing factor counts as 1 and an unknown unit as ×1, so a plot needs
// only the raw samples. For example, factor 2 with unit "nC" gives 2000.
double plot_scale(const QJsonObject& profile, const QString& side) {
    const QJsonValue factor = profile.value(side + QStringLiteral("_factor"));
    const double f = factor.isDouble() ? factor.toDouble() : 1.0;
    const QString unit = profile.value(side + QStringLiteral("_unit")).toString();
    return f * ((unit == QLatin1String("V") || unit == QLatin1String("nC")) ? 1000.0 : 1.0);
}

// axis_index is 0 for REF and 1 for DUT. When that axis is absent, the series is still added, only
// without an axis title or fit. The legend shows the stored RMS, or "—" when it is not a finite
// number.
void add_signal_series(fzm::scr::plot::chart* chart, const QJsonArray& times, int axis_index,
                       const QString& label, const QString& unit, const QJsonArray& values,
                       const QJsonValue& rms) {
    fzm::scr::plot::axis* axis = chart->axis_at(axis_index);
    if (axis) {
        axis->set_title(unit);
    }
    const QString name = label + QStringLiteral(" · RMS ") + value_text(rms) + QLatin1Char(' ') + unit;
    chart->add(
        QJsonObject{{"name", name}, {"axis", axis_index}, {"x", times}, {"y", values}, {"color", 1533869}});
    if (axis) {
        axis->fit();
    }
}

}  // namespace

// Draws the last repeat of a series from its files on disk. Returns true only when both series
// were added.
bool dock::show_result_plots(const QString& measurementFile) {
    const fzm::scr::watchdog::program_work work(script_guard_);
    if (!plots_) {
        return false;
    }
    // Charts under these titles are removed on every call, whatever the outcome.
    for (const char* old : {"Калибровка методом сравнения — эталон", "Калибровка методом сравнения — датчик",
                            "Сравнительная калибровка — сигналы", "Сравнительная калибровка — повторы"}) {
        plots_->remove(QString::fromUtf8(old));
    }
    if (measurementFile.isEmpty()) {
        plots_->remove(signals_title);
        return false;
    }
    // The chart is emptied before any file is read, so a later failure leaves it blank instead of
    // showing an earlier series.
    for (fzm::scr::plot::chart* chart : plots_->chart_list()) {
        if (chart->name() == signals_title) {
            chart->clear();
        }
    }
    const QJsonObject series = fzm::json_file::read_object(measurementFile);
    const QJsonArray attempts = series.value("attempts").toArray();
    // Only a complete series in this format with at least one attempt is drawn, and its last
    // attempt is used.
    if (series.value("format").toString() != QLatin1String("fzm-xq-comparison/1") ||
        series.value("state").toString() != QLatin1String("complete") || attempts.isEmpty()) {
        return false;
    }
    QString path = attempts.last().toObject().value("capture_path").toString();
    // A relative capture path is resolved against the series file's folder.
    if (QFileInfo(path).isRelative()) {
        path = QFileInfo(measurementFile).dir().filePath(path);
    }
    const QJsonObject record = fzm::json_file::read_object(path);
    // The capture file must carry the series' own id, so a capture record from another series is
    // not drawn.
    if (record.value("series_id") != series.value("series_id")) {
        return false;
    }
    const QJsonObject capture = record.value("capture").toObject();
    const QJsonObject result = record.value("result").toObject();
    const QJsonArray ref = capture.value("ref_samples").toArray();
    const QJsonArray dut = capture.value("dut_samples").toArray();
    const double rate = capture.value("rate").toDouble(0.0);
    // Both sides must have the same length, at least 2 and at most 2,000,000 samples, and the rate
    // must be positive.
    if (ref.size() <= 1 || dut.size() != ref.size() || ref.size() > 2000000 || !std::isfinite(rate) ||
        rate <= 0.0) {
        return false;
    }
    const QJsonObject profile = series.value("profile").toObject();
    const double ref_scale = plot_scale(profile, QStringLiteral("ref"));
    const double dut_scale = plot_scale(profile, QStringLiteral("dut"));
    // The means are subtracted so the plot shows the AC part. A missing mean reads as 0.
    const double ref_mean = capture.value("ref_mean").toDouble(0.0);
    const double dut_mean = capture.value("dut_mean").toDouble(0.0);
    if (!std::isfinite(ref_scale) || !std::isfinite(dut_scale) || !std::isfinite(ref_mean) ||
        !std::isfinite(dut_mean)) {
        return false;
    }
    // At most 5000 buckets, each keeping the extremes of both signals.
    const qsizetype n = ref.size();
    // Each bucket has at least one sample. For example, 2,000,000 samples give 400 per bucket;
    // 3000 samples give 1.
    const qsizetype bucket = std::max<qsizetype>(1, (n + 4999) / 5000);
    QJsonArray times;
    QJsonArray ref_values;
    QJsonArray dut_values;
    for (qsizetype first = 0; first < n; first += bucket) {
        const qsizetype end = std::min(n, first + bucket);
        // Indexes are kept rather than values, so each extreme is plotted at its own time.
        qsizetype ref_min = first, ref_max = first, dut_min = first, dut_max = first;
        for (qsizetype k = first; k < end; ++k) {
            const QJsonValue r = ref.at(k);
            const QJsonValue d = dut.at(k);
            // One non-numeric or non-finite sample anywhere refuses the whole plot.
            if (!r.isDouble() || !std::isfinite(r.toDouble()) || !d.isDouble() ||
                !std::isfinite(d.toDouble())) {
                return false;
            }
            if (r.toDouble() < ref.at(ref_min).toDouble()) {
                ref_min = k;
            }
            if (r.toDouble() > ref.at(ref_max).toDouble()) {
                ref_max = k;
            }
            if (d.toDouble() < dut.at(dut_min).toDouble()) {
                dut_min = k;
            }
            if (d.toDouble() > dut.at(dut_max).toDouble()) {
                dut_max = k;
            }
        }
        // Sorting keeps the times rising, and unique drops an index that is the extreme of more
        // than one signal. Each bucket adds one to four points.
        QList<qsizetype> picks{ref_min, ref_max, dut_min, dut_max};
        std::sort(picks.begin(), picks.end());
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (qsizetype k : picks) {
            const double rv = (ref.at(k).toDouble() - ref_mean) * ref_scale;
            const double dv = (dut.at(k).toDouble() - dut_mean) * dut_scale;
            if (!std::isfinite(rv) || !std::isfinite(dv)) {
                return false;
            }
            times.append(static_cast<double>(k) / rate);
            ref_values.append(rv);
            dut_values.append(dv);
        }
    }
    fzm::scr::plot::chart* chart = plots_->add(signals_title);
    chart->set_x_title(QStringLiteral("Время, с"));
    // A second axis is added only when missing, so REF and DUT each have their own axis.
    if (chart->axes_count() < 2) {
        chart->add_axis(QJsonObject());
    }
    add_signal_series(chart, times, 0, QStringLiteral("Эталон"), result.value("ref_unit").toString(),
                      ref_values, result.value("ref_rms"));
    add_signal_series(chart, times, 1, QStringLiteral("Датчик"), result.value("dut_unit").toString(),
                      dut_values, result.value("dut_rms"));
    return true;
}

}  // namespace comparison_calibration
