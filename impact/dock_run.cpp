// The script service of impact runs: running state and run token, spacer check, monotonic clock and
// pause arithmetic, stage display and the capture files.
#include "impact/calibration_parameters.h"
#include "impact/dock.h"
#include "impact/status_reading.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/json_nesting.h"
#include "sdk/core/json_text.h"
#include "sdk/core/logger.h"
#include "sdk/core/sim_clock.h"
#include "sdk/gui/shown_text.h"
#include "sdk/script/script_json.h"
#include "sdk/script/watchdog.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QUuid>

#include <cmath>

namespace impact {

using namespace status_reading;

namespace {

// 2^53 - 1: the largest whole number a JSON number keeps exactly.
constexpr qint64 largest_capture_number = 9007199254740991;

}  // namespace

QString dock::default_capture_directory() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/FZM-XQ/P307");
}

qint64 dock::highest_capture_number(const QString& folder) {
    // One pass over the folder's capture files by name, nothing read: cheap for thousands of shots.
    qint64 highest = 0;
    QDirIterator files(folder, {QStringLiteral("P307_*.json")}, QDir::Files);
    while (files.hasNext()) {
        files.next();
        const QString name = files.fileName();
        QStringView rest = QStringView(name).mid(5);  // after "P307_"
        if (rest.startsWith(u"DEMO_")) {
            rest = rest.mid(5);
        }
        const qsizetype end = rest.indexOf(u'_');
        bool ok = false;
        const qint64 number = end > 0 ? rest.left(end).toLongLong(&ok) : 0;
        if (ok && number > highest && number < largest_capture_number) {
            highest = number;
        }
    }
    return highest;
}

QString dock::spacer_material() const {
    return material_->text().trimmed();
}

QString dock::status_text() const {
    return status_line_->text();
}

void dock::show_status(const QString& text) {
    status_line_->setText(fzm::gui::status_text(text));
}

double dock::monotonic_time() const {
    // The bench's monotonic clock: the one the measurement stamps the end of a recording with.
    return static_cast<double>(fzm::sim::clock::now_ns()) / 1e6;
}

int dock::pause_remaining(double completed_monotonic_ms, double seconds) const {
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 2147483.0) {
        return 0;
    }
    double elapsed = 0.0;
    if (std::isfinite(completed_monotonic_ms) && completed_monotonic_ms > 0.0) {
        elapsed = std::max(0.0, monotonic_time() - completed_monotonic_ms);
    }
    return static_cast<int>(std::max(0.0, std::ceil(seconds * 1000.0 - elapsed)));
}

int dock::prepare_spacer(double thickness) {
    if (running_ && std::isfinite(thickness) && thickness >= 0.0) {
        return 1;
    }
    show_status(
        QStringLiteral("Толщина прокладки должна быть явно заданным неотрицательным конечным числом"));
    return -1;
}

void dock::report_execution(const QString& stage, int, int, double, double, double) {
    show_status(stage);
}

void dock::set_script_guard(fzm::scr::watchdog* guard) {
    script_guard_ = guard;
}

QJsonObject dock::store_capture(const QJSValue& capture) {
    // Reading the script's value is the script's time: a getter in it is the script's code.
    const std::optional<QJsonObject> record = fzm::scr::script_json::object_argument(capture);
    return record ? store_capture(*record) : QJsonObject();
}

QJsonObject dock::store_capture(QJsonObject capture) {
    // The scenario then stops the series with its own words on the status line; the log keeps the cause.
    const auto refuse = [this](const QString& message) {
        show_status(message);
        fzm::logger::error(QStringLiteral("Удар"), message);
        return QJsonObject();
    };
    const QJsonObject record = capture.value(QLatin1String("record")).toObject();
    const QJsonValue spacer = record.value(QLatin1String("spacer_mm"));
    if (!spacer.isDouble() || !std::isfinite(spacer.toDouble()) || spacer.toDouble() < 0.0 || !running_) {
        return refuse(
            QStringLiteral("Запись не сохранена: толщина прокладки не задана или опыт не активен."));
    }
    capture.insert(QLatin1String("spacer_mm"), spacer.toDouble());
    capture.insert(QLatin1String("spacer_material"),
                   record.value(QLatin1String("spacer_material")).toString());
    capture.remove(QLatin1String("spacer_confirmation"));
    capture.insert(QLatin1String("spacer_confirmation_required"), false);

    const bool emulated = record.value(QLatin1String("is_emulation")).toBool();
    if (emulated != demonstration() || emulated != capture.value(QLatin1String("is_emulation")).toBool()) {
        return refuse(QStringLiteral("Источник осциллограммы отличается от выполняемого опыта"));
    }
    capture.insert(QLatin1String("is_emulation"), emulated);
    capture.insert(QLatin1String("data_source"),
                   emulated ? QStringLiteral("demonstration") : QStringLiteral("adc"));
    for (const config::parameters::impact_parameter& p : calibration_parameters()) {
        if (record.contains(p.key)) {
            capture.insert(p.key, record.value(p.key));
        } else {
            capture.remove(p.key);
        }
    }
    capture.insert(QLatin1String("nexus_ref_unit"), QStringLiteral("мВ/пКл"));
    capture.insert(QLatin1String("nexus_dut_unit"), QStringLiteral("мВ/пКл"));
    capture.insert(QLatin1String("reference_sensitivity_unit"), QStringLiteral("пКл/g"));
    capture.insert(QLatin1String("nexus_applied_to_samples"), false);
    capture.insert(QLatin1String("series_id"), record.value(QLatin1String("series_id")));

    // An automatic recording cut short keeps its raw signals on disk even though it is not "ok".
    const QJsonValue complete = capture.value(QLatin1String("recording_complete"));
    const bool incomplete_with_reason = flag(capture, "auto_capture") && complete.isBool() &&
                                        !complete.toBool() && !text(capture, "incomplete_reason").isEmpty();
    const QJsonArray channels = capture.value(QLatin1String("channels")).toArray();
    double rate = 0.0;
    const bool rate_ok = number(capture, "rate", &rate) && std::isfinite(rate) && rate > 0.0;
    const qint64 count = capture.value(QLatin1String("sample_count")).toInteger(0);
    const auto samples_of = [&channels](int i) {
        return channels.at(i).toObject().value(QLatin1String("samples")).toArray().size();
    };
    if ((!flag(capture, "ok") && !incomplete_with_reason) || channels.size() != 2 || !rate_ok || count < 1 ||
        samples_of(0) != count || samples_of(1) != count) {
        return refuse(QStringLiteral("Некорректная синхронная запись REF/DUT"));
    }

    // Walking, writing and syncing a long recording (two channels of up to two million samples) takes
    // seconds on a slow machine: the program's own work, not the script holding it. A refusal above is no
    // such work.
    const fzm::scr::watchdog::program_work work(script_guard_);
    // The record is kept in the workspace's list of captures, one level down: nested deeper than its
    // reader takes, it would make that workspace unreadable as a whole.
    if (fzm::json_nesting::deeper_than(capture, fzm::json_nesting::max_depth - 1)) {
        return refuse(QStringLiteral("Запись не сохранена: данные вложены глубже %1 уровней, которые "
                                     "читаются из файла.")
                          .arg(fzm::json_nesting::max_depth - 1));
    }

    const QString folder = capture_directory_.trimmed();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return refuse(QStringLiteral("Не удалось создать папку осциллограмм"));
    }
    // A workspace saved part way through a series knows nothing of the shots stored after it was saved;
    // their files are in the folder, and their numbers are never given again.
    if (!folder_numbers_known_) {
        next_number_ = std::max(next_number_, highest_capture_number(folder) + 1);
        folder_numbers_known_ = true;
    }
    double proposal = static_cast<double>(next_number_);
    number(capture, "number", &proposal);
    if (std::isfinite(proposal) && proposal >= 1.0 && proposal < largest_capture_number &&
        std::floor(proposal) == proposal) {
        next_number_ = std::max(next_number_, static_cast<qint64>(proposal));
    }
    capture.insert(QLatin1String("format"), QStringLiteral("fzm-xq-impact/2"));
    capture.insert(QLatin1String("number"), static_cast<double>(next_number_));
    const QString stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    capture.insert(QLatin1String("timestamp"), stamp);
    const QString name = QStringLiteral("%1_%2_%3.json")
                             .arg(emulated ? QStringLiteral("P307_DEMO") : QStringLiteral("P307"))
                             .arg(next_number_)
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString path = QDir(folder).absoluteFilePath(name);
    capture.insert(QLatin1String("file"), path);

    QString error;
    // The reason of a failed write is the file's own, told by the atomic write.
    const auto produce = [&capture](QIODevice& device, QString*) {
        return fzm::json_text::write(device, capture, QJsonDocument::Compact);
    };
    if (!fzm::atomic_file::write(path, produce, &error)) {
        return refuse(QStringLiteral("Не удалось сохранить осциллограммы: ") + error);
    }
    // A guard that stopped the run while the record was written ends the scenario's call as it returns,
    // before the shot's result row is filed: the shot goes whole rather than stay without its row.
    if (script_guard_ && script_guard_->tripped() != fzm::scr::watchdog::reason::none) {
        QFile::remove(path);
        return refuse(QStringLiteral("Запись не сохранена: скрипт остановлен во время записи."));
    }
    captures_.append(capture);
    const double stored = static_cast<double>(next_number_);
    ++next_number_;
    return QJsonObject{{"number", stored}, {"file", path}, {"timestamp", stamp}};
}

void dock::set_running(bool running) {
    if (running != running_) {
        ++run_token_;
    }
    running_ = running;
    stop_button_->setVisible(running);
    if (running) {
        command_feedback_ = false;
    }
    for (QWidget* w : {static_cast<QWidget*>(setpoint_), static_cast<QWidget*>(thickness_),
                       static_cast<QWidget*>(material_), static_cast<QWidget*>(strike_reset_)}) {
        w->setEnabled(!running);
    }
    refresh();
}

void dock::report_stopped(const QString& reason) {
    if (running_) {
        show_status(reason.isEmpty() ? QStringLiteral("Серия остановлена оператором") : reason);
    }
}

}  // namespace impact
