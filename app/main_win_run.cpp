// Script runs: the chooser, Run in each mode category, the lock while a script runs, and Stop.
#include "app/engine.h"
#include "app/main_win.h"
#include "app/scripts_options_widget.h"
#include "calibration/dock.h"
#include "comparison_calibration/dock.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "reference/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "sdk/core/device.h"
#include "sdk/core/input_file.h"
#include "sdk/core/logger.h"
#include "sdk/gui/editing.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/plots.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "settings/units_record.h"
#include "source/dock.h"

#include <QAction>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSettings>
#include <QStringDecoder>

#include <optional>

namespace {

const char* const previous_auto_clear = "impact_previous_auto_clear";

struct builtin_script {
    const char* text;
    const char* path;
};

const builtin_script builtin_scripts[] = {
    {"Удар — базовая методика", ":/impact/method.js"},
    {"Калибровка методом сравнения — базовая методика",
     ":/comparison_calibration/comparison_calibration_method.js"},
};

// The text of a method file; false when the bytes are no well-formed UTF-8: a method saved in another
// encoding would run with its letters replaced, and they would reach results and records so.
bool decode_utf8(const QByteArray& bytes, QString* text) {
    QStringDecoder decoder(QStringConverter::Utf8);
    *text = decoder.decode(bytes);
    return !decoder.hasError();
}

const char* const not_utf8 = "файл не в кодировке UTF-8";

// A method is some kilobytes of text; a file far larger is none, and reading it would hold the window.
constexpr qint64 max_script_bytes = 16LL * 1024 * 1024;

// The text of a chosen method file, or nothing with the reason: a pipe, a device, a file too large or
// not in UTF-8 is not run.
std::optional<QString> read_method(const QString& path, QString* reason) {
    const std::optional<QByteArray> bytes = fzm::input_file::read_all(path, max_script_bytes, reason);
    if (!bytes) {
        return std::nullopt;
    }
    QString text;
    if (!decode_utf8(*bytes, &text)) {
        *reason = QString::fromUtf8(not_utf8);
        return std::nullopt;
    }
    return text;
}

}  // namespace

QString main_win::current_script_path() const {
    return chooser_->count() == 0 ? QString() : chooser_->currentData().toString();
}

void main_win::set_scripts_files() {
    if (running_) {
        return;  // rebuilt when the run ends
    }
    const QString previous = current_script_path();
    const QSignalBlocker block(chooser_);

    const QString folder = scripts_page_->scripts_path();
    if (!folder.isEmpty()) {
        scripts_folder_->setRootPath(folder);
    }
    chooser_->clear();
    if (!folder.isEmpty()) {
        const QDir dir(folder);
        QStringList names = dir.entryList({QStringLiteral("*.js")}, QDir::Files, QDir::NoSort);
        names.sort(Qt::CaseSensitive);
        for (const QString& name : names) {
            chooser_->addItem(name, dir.absoluteFilePath(name));
        }
    }
    for (const builtin_script& script : builtin_scripts) {
        chooser_->addItem(QString::fromUtf8(script.text), QString::fromLatin1(script.path));
    }
    if (!comparison_script_.isEmpty() &&
        chooser_->findData(comparison_script_, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        if (QFileInfo(comparison_script_).isFile()) {
            chooser_->addItem(QFileInfo(comparison_script_).fileName(), comparison_script_);
        } else {
            chooser_->add_missing(comparison_script_);
        }
    }
    // A chosen script that is gone stays chosen, shown as missing: falling back to the first item would
    // have Run drive the bench with a method nobody picked.
    select_script(!previous.isEmpty()
                      ? previous
                      : QSettings().value(QStringLiteral("options/current_script")).toString());
    update_chooser_tool_tip();
}

void main_win::select_script(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    int index = chooser_->findData(path, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        chooser_->add_missing(path);
        index = chooser_->count() - 1;
    }
    chooser_->setCurrentIndex(index);
}

QString main_win::missing_script_text() const {
    if (!chooser_->current_missing()) {
        return QString();
    }
    return QString::fromUtf8("Выбранного скрипта нет в папке скриптов: %1\nВыберите скрипт в списке.")
        .arg(QDir::toNativeSeparators(current_script_path()));
}

void main_win::generator_off() {
    if (mode() != 3 && mode() != 4 && !busy()) {
        settings_->stop_dac();
    }
}

void main_win::refuse(const QString& title, const QString& text, bool ordinary_config, bool impact_config) {
    if (ordinary_config) {
        config_->enable_start_buttons();
    }
    if (impact_config) {
        impact_config_->enable_start_buttons();
    }
    fzm::gui::prompt::warning(this, title, text, QMessageBox::Ok);
}

void main_win::evalute_script() {
    if (running_ || busy()) {
        return;
    }
    // The Run button takes no focus: a value still being typed in a table cell or a settings field is
    // finished first, so the run reads what the operator sees and files its results under it.
    fzm::gui::finish_open_edit(this);
    // The folder's watch tells of files that go, not of the whole folder renamed or moved away with them:
    // a chosen file whose folder is gone has the list read again, so the chooser shows it missing and Run
    // refuses it.
    if (const QString chosen = current_script_path();
        !chosen.isEmpty() && !chosen.startsWith(QLatin1String(":/")) && !chooser_->current_missing() &&
        !QFileInfo(chosen).absoluteDir().exists()) {
        set_scripts_files();
    }
    // The launch checks already run the method's code.
    apply_run_limits();
    const int current_mode = mode();
    if (current_mode == 4) {
        start_comparison_run();
        return;
    }
    if (const QString missing = missing_script_text(); !missing.isEmpty()) {
        fzm::logger::warning(QStringLiteral("fzm-xq"),
                             QString(missing).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        if (current_mode == 3) {
            p307_->show_status(missing);
        }
        refuse(tr("Script"), missing, true, true);
        return;
    }
    const QString path = current_script_path();
    if (path.startsWith(QLatin1String(":/comparison_calibration/"))) {
        refuse(tr("Script"),
               QString::fromUtf8("Методика сравнения доступна в режиме «Калибровка методом сравнения»."),
               true, true);
        return;
    }
    if (current_mode != 3 && path.startsWith(QLatin1String(":/impact/"))) {
        refuse(tr("Script"), QString::fromUtf8("Методика удара доступна в режиме «Удар»."), true, false);
        return;
    }
    if (current_mode == 3) {
        const QString problem = impact_config_->config_model()->validate_impact_launch();
        if (!problem.isEmpty()) {
            p307_->show_status(problem);
            refuse(QString::fromUtf8("Запуск удара"), problem, false, true);
            return;
        }
    }
    QString unread;
    const std::optional<QString> read = read_method(path, &unread);
    if (!read) {
        refuse(tr("Script"), QString::fromUtf8("Не удалось прочитать выбранный скрипт: ") + unread, true,
               true);
        return;
    }
    const QString method = *read;

    QList<fzm::scr::engine::source> text{{path, method}};
    if (current_mode == 3) {
        static const QRegularExpression method_declaration(
            QStringLiteral("\\bfunction\\s+impact_method\\s*\\("));
        static const QRegularExpression statistics_declaration(
            QStringLiteral("\\bfunction\\s+impact_statistics\\s*\\("));
        if (!method_declaration.match(method).hasMatch() ||
            !statistics_declaration.match(method).hasMatch()) {
            refuse(
                tr("Script"),
                QString::fromUtf8("Выберите методику удара с функциями impact_method и impact_statistics."),
                false, true);
            return;
        }
        const QString hash = QString::fromLatin1(
            QCryptographicHash::hash(method.toUtf8(), QCryptographicHash::Sha256).toHex());
        p307_->set_method_path(path);
        p307_->set_method_hash(hash);

        if (!impact_result_->begin_impact_series(impact_signature(hash))) {
            impact_config_->enable_start_buttons();
            return;
        }
        if (!impact_result_->result_model()->configure_impact_statistics(method)) {
            refuse(QString::fromUtf8("Методика удара"),
                   QString::fromUtf8(
                       "Методика должна объявлять impact_statistics(values), возвращающую mean, sd и "
                       "deviations. Код вне функций должен работать без обращения к оборудованию и "
                       "объекту fzm."),
                   false, true);
            return;
        }
        QFile scenario(QStringLiteral(":/impact/scenario.js"));
        if (!scenario.open(QIODevice::ReadOnly)) {
            refuse(tr("Script"), QString::fromUtf8("Не найден общий сценарий P307."), false, true);
            return;
        }
        text.append({QString(), QStringLiteral("\n;\n")});
        text.append({scenario.fileName(), QString::fromUtf8(scenario.readAll())});
    }

    fzm::scr::plots* charts = engine_->plots();
    const QVariant saved = charts->property(previous_auto_clear);
    if (current_mode == 3) {
        if (!saved.isValid()) {
            charts->setProperty(previous_auto_clear, charts->auto_clear());
        }
        charts->set_auto_clear(false);
    } else if (saved.isValid()) {
        charts->set_auto_clear(saved.toBool());
        charts->setProperty(previous_auto_clear, QVariant());
    }

    lock_for_run();
    if (!engine_->evaluate(text)) {
        enable_start_button();
    }
}

void main_win::apply_run_limits() {
    engine_->set_limits(scripts_page_->time_limit_ms(), scripts_page_->memory_limit_bytes());
}

QJsonObject main_win::impact_signature(const QString& hash) const {
    QJsonObject signature = options_view()->impact_calibration();
    signature.insert(QStringLiteral("method_sha256"), hash);
    signature.insert(QStringLiteral("schema"), QStringLiteral("charge-pc/2"));
    if (p307_->demonstration()) {
        signature.insert(QStringLiteral("is_emulation"), true);
        signature.insert(QStringLiteral("data_source"), QStringLiteral("demonstration"));
        signature.insert(QStringLiteral("emulation_model"), QStringLiteral("half-sine-ring/1"));
    }
    signature.insert(QStringLiteral("subject"),
                     QJsonObject{{QStringLiteral("model"), impact_config_->model_name()},
                                 {QStringLiteral("serial_number"), impact_config_->serial_number()},
                                 {QStringLiteral("axis"), impact_config_->channel()},
                                 {QStringLiteral("measurement_number"), impact_config_->meas_number()},
                                 {QStringLiteral("date"), impact_config_->date()},
                                 {QStringLiteral("operator"), impact_config_->user()},
                                 {QStringLiteral("comment"), impact_config_->comment()}});
    return signature;
}

void main_win::lock_for_run() {
    apply_run_limits();
    running_ = true;
    options_view()->lock(true);
    units_record()->setEnabled(false);
    chooser_->setEnabled(false);
    run_action_->setEnabled(false);
    p307_->set_running(true);
    impact_config_->setEnabled(false);
    impact_result_->setEnabled(false);
}

void main_win::start_comparison_run() {
    const QString path = current_script_path();
    QString error;
    QString method;
    QList<fzm::scr::engine::source> text;
    QString unread;
    if (const QString missing = missing_script_text(); !missing.isEmpty()) {
        error = missing;
        fzm::logger::warning(QStringLiteral("fzm-xq"),
                             QString(missing).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    } else if (const std::optional<QString> read = read_method(path, &unread)) {
        method = *read;
        error = comparison_->prepare_run(method, path);
    } else {
        error = QString::fromUtf8("Не удалось прочитать методику сравнения: ") + path + QStringLiteral(" (") +
                unread + QStringLiteral(")");
    }
    if (error.isEmpty()) {
        text.append({path, method});
        if (comparison_->has_run_function()) {
            text.append({QString(), QStringLiteral("\n;\ncomparison_calibration_run(fzm);\n")});
        } else {
            QFile scenario(QStringLiteral(":/comparison_calibration/comparison_calibration_scenario.js"));
            if (scenario.open(QIODevice::ReadOnly)) {
                text.append({QString(), QStringLiteral("\n;\n")});
                text.append({scenario.fileName(), QString::fromUtf8(scenario.readAll())});
            } else {
                error = QString::fromUtf8("Не удалось прочитать сценарий сравнения");
            }
        }
    }
    if (error.isEmpty()) {
        // The engine's started signal logs the run and locks the rest, so it is logged once.
        lock_for_run();
        if (!engine_->evaluate(text)) {
            enable_start_button();
        }
        return;
    }
    if (comparison_->running()) {
        comparison_->finish_run(error);
    }
    comparison_->show_status(error);
    config_->enable_start_buttons();
    impact_config_->enable_start_buttons();
    fzm::gui::prompt::warning(this, QString::fromUtf8("Калибровка методом сравнения"), error,
                              QMessageBox::Ok);
}

void main_win::lock_tables_for_run(bool locked) {
    // A run reads and writes these tables by their rows and ids: none may be replaced or cleared under it.
    result_->set_rows_locked(
        locked,
        locked ? tr("Unavailable while a script runs: the run files its results in this table.") : QString());
    const QString reason =
        locked ? tr("Unavailable while a script runs: the run reads and writes this table.") : QString();
    for (table::dock* table : {static_cast<table::dock*>(reference_), static_cast<table::dock*>(calibration_),
                               static_cast<table::dock*>(reprod_)}) {
        table->set_records_locked(locked, reason);
    }
}

void main_win::disable_start_button() {
    if (!engine_->running()) {
        return;
    }
    fzm::logger::info(QStringLiteral("fzm-xq"), tr("scirpt started"));
    lock_tables_for_run(true);
    running_ = true;
    options_view()->lock(true);
    units_record()->setEnabled(false);
    config_->disable_start_buttons();
    impact_config_->disable_start_buttons();
    chooser_->setEnabled(false);
    p307_->set_running(true);
    impact_config_->setEnabled(false);
    impact_result_->setEnabled(false);
    comparison_result_->setEnabled(false);
    comparison_mode_action_->setEnabled(false);
    run_action_->setEnabled(false);
    progress_->setValue(static_cast<int>(engine_->progress() * progress_->maximum()));
    progress_action_->setVisible(true);
}

void main_win::enable_start_button() {
    if (engine_->running()) {
        return;  // a run goes on, or another one has started since
    }
    if (comparison_->running()) {
        comparison_->finish_run(QString::fromUtf8("Прервано оператором"));
    }
    // No code of the run is left to answer it now.
    comparison_->switch_off_ended_series_dac();
    fzm::logger::info(QStringLiteral("fzm-xq"), tr("scirpt stoped"));
    running_ = false;
    options_view()->lock(false);
    lock_tables_for_run(false);
    units_record()->setEnabled(true);
    chooser_->setEnabled(true);
    p307_->set_running(false);
    impact_config_->setEnabled(true);
    impact_result_->setEnabled(true);
    comparison_result_->setEnabled(true);
    comparison_mode_action_->setEnabled(true);
    run_action_->setEnabled(true);
    config_->enable_start_buttons();
    impact_config_->enable_start_buttons();
    progress_action_->setVisible(false);
    set_scripts_files();
}

void main_win::start_script(bool value) {
    if (value) {
        evalute_script();
    } else {
        stop_path();
    }
}

void main_win::stop_path(const QString& reason) {
    // The engine first: from then on no handler of the script runs, so none can answer what Stop does
    // next (a parameter_changed handler would answer the generator going off by switching it on again).
    engine_->stop();
    const int current_mode = mode();
    // Only an impact run is a series of the panel; a run of another mode would leave it saying so.
    if (current_mode == 3) {
        p307_->report_stopped(reason);
    }
    if (current_mode == 3 && !p307_->demonstration()) {
        if (fzm::device* controller = p307_->controller()) {
            const QJsonObject control = controller->status().value(QStringLiteral("13_control")).toObject();
            if (control.value(QStringLiteral("can_stop_installation")).toBool(false)) {
                controller->set(QStringLiteral("stop_installation"), true);
            }
        }
    }
    // The series switches its generator off and writes its record as interrupted.
    if (comparison_->running()) {
        comparison_->finish_run(reason.isEmpty() ? QString::fromUtf8("Прервано оператором") : reason);
    }
    if (current_mode != 3 && current_mode != 4) {
        settings_->stop_dac();
    }
}

void main_win::controller_stop(fzm::device* device) {
    if (running_ && mode() == 3 && !p307_->demonstration() && device && device->id() == p307_->device_id()) {
        p307_->report_stopped();
        engine_->stop();
    }
}

void main_win::script_error(const QJSValue& error) {
    if (!engine_->stopping()) {
        return;  // the engine ends the run before it tells of its error: no run ended with this one
    }
    if (comparison_->running()) {
        engine_->stop();
        comparison_->finish_run(QString::fromUtf8("Ошибка скрипта: ") + error.toString());
        return;
    }
    // An ordinary run that failed must not leave the exciter driven.
    const int current_mode = mode();
    if (running_ && current_mode != 3 && current_mode != 4) {
        settings_->stop_dac();
    }
}
