// The workspace file: every check before anything changes, then the sections in a fixed order.
#include "app/engine.h"
#include "app/main_win.h"
#include "app/osc.h"
#include "calibration/dock.h"
#include "comparison_calibration/dock.h"
#include "config/config_files.h"
#include "config/dock.h"
#include "config/model.h"
#include "impact/dock.h"
#include "reference/dock.h"
#include "result/dock.h"
#include "result/model.h"
#include "result/xml_shape.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/input_file.h"
#include "sdk/core/logger.h"
#include "sdk/core/xml_file.h"
#include "sdk/gui/prompt.h"
#include "sdk/gui/saved_state.h"
#include "sdk/script/plots.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "source/dock.h"
#include "table/dock.h"
#include "table/model.h"
#include "table/size_check.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSettings>
#include <QXmlStreamReader>

#include <limits>

namespace {

const QString last_path_key = QStringLiteral("last_path");

QDomElement child(const QDomElement& parent, const QString& name) {
    return parent.isNull() ? QDomElement() : parent.firstChildElement(name);
}

// The script path as stored: embedded scripts unchanged, files relative to the workspace's folder.
QString stored_script_path(const QString& script, const QString& workspace_path) {
    if (script.isEmpty() || script.startsWith(QLatin1String(":/"))) {
        return script;
    }
    return QFileInfo(workspace_path).absoluteDir().relativeFilePath(script);
}

QString loaded_script_path(const QString& script, const QString& workspace_path) {
    if (script.isEmpty() || script.startsWith(QLatin1String(":/")) || !QDir::isRelativePath(script)) {
        return script;
    }
    return QDir::cleanPath(QFileInfo(workspace_path).absoluteDir().absoluteFilePath(script));
}

void set(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// A name beside the autosave that no file holds yet, for a refused autosave to be kept under.
QString kept_autosave_path(const QString& autosave) {
    const QFileInfo info(autosave);
    const QString stem = info.absolutePath() + QStringLiteral("/") + info.completeBaseName() +
                         QStringLiteral("-refused-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = QStringLiteral(".") + info.suffix();
    QString path = stem + suffix;
    for (int n = 2; QFileInfo::exists(path); ++n) {
        path = stem + QStringLiteral("-") + QString::number(n) + suffix;
    }
    return path;
}

int ordinary_mode_of(const QDomElement& section) {
    bool ok = false;
    const int value = section.attribute(QStringLiteral("ordinary_mode"), QStringLiteral("0")).toInt(&ok);
    return ok && value == 1 ? 1 : 0;
}

}  // namespace

bool main_win::load_workspace(const QString& path, QString* error) {
    if (running_ || busy()) {
        set(error, running_ ? tr("A script is running.") : tr("Another workspace is still being loaded."));
        return false;
    }
    loading_workspace_ = true;
    const auto loaded = qScopeGuard([this] { loading_workspace_ = false; });
    if (const QString refused = fzm::input_file::refusal(path); !refused.isEmpty()) {
        set(error, refused);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        set(error, file.errorString());
        return false;
    }
    // Nesting and size are checked while the file is still a stream, before any tree is built; a table
    // too large for its dock is dropped there, and its dock refuses it below.
    QDomDocument document;
    QString reason;
    fzm::xml_file::limits limit = workspace_limits_;
    table::size_check tables;
    const QString root_name = QStringLiteral("fzm-krel");
    const QString table_name = QStringLiteral("table");
    tables.watch({root_name, QStringLiteral("config"), table_name}, config_->model());
    tables.watch({root_name, QStringLiteral("reference"), table_name}, reference_->model());
    tables.watch({root_name, QStringLiteral("calibration"), table_name}, calibration_->model());
    tables.watch({root_name, QStringLiteral("source"), table_name}, reprod_->model());
    tables.watch({root_name, QStringLiteral("impact"), QStringLiteral("config"), table_name},
                 impact_config_->model());
    const QString result_name = QStringLiteral("result");
    tables.watch({root_name, result_name, table_name}, result::xml_shape());
    tables.watch({root_name, QStringLiteral("impact"), result_name, table_name}, result::xml_shape());
    tables.watch({root_name, QStringLiteral("comparison_calibration"), result_name, table_name},
                 result::xml_shape());
    limit.check_element = tables;
    // The impact captures (nearly all of a large workspace) come straight out of the stream as JSON text,
    // to be parsed once, here, and handed to the panel: never a text of the tree, never parsed twice.
    QByteArray captures_json;
    QStringList open_elements;  // the names of the open elements, the root's first
    bool captures_taken = false;
    const QStringList captures_path{root_name, QStringLiteral("impact"), QStringLiteral("p307"),
                                    QStringLiteral("captures")};
    limit.take_text = [&](const QXmlStreamReader& reader, int depth) -> QByteArray* {
        open_elements.resize(depth - 1);
        open_elements.append(reader.qualifiedName().toString());
        // The first in document order is the one the checks below find (first impact, p307, captures).
        if (captures_taken || open_elements != captures_path) {
            return nullptr;
        }
        captures_taken = true;
        return &captures_json;
    };
    if (!fzm::xml_file::read(file, document, &reason, limit)) {
        set(error, reason);
        return false;
    }
    file.close();
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("fzm-krel")) {
        set(error, tr("The root element is \"%1\", not \"fzm-krel\": this is not a workspace file.")
                       .arg(root.tagName()));
        return false;
    }

    // Everything is checked before the first change.
    const QDomElement comparison_section = child(root, QStringLiteral("comparison_calibration"));
    if (!comparison_->load(comparison_section)) {
        set(error, tr("The comparison calibration section is invalid: it needs version 1 and a profile that "
                      "is a JSON object."));
        return false;
    }
    const QDomElement config_section = child(root, QStringLiteral("config"));
    const QDomElement config_table = child(config_section, QStringLiteral("table"));
    if (!config::check_record_ids(config_table)) {
        set(error, tr("The configuration table has a record id that is not a number or is used twice."));
        return false;
    }
    if (config_table.attribute(QStringLiteral("kind")) == QLatin1String("impact")) {
        set(error, tr("The configuration table of the ordinary modes is an impact configuration."));
        return false;
    }
    const QDomElement impact_section = child(root, QStringLiteral("impact"));
    if (!impact_section.isNull()) {
        const QDomElement impact_table =
            child(child(impact_section, QStringLiteral("config")), QStringLiteral("table"));
        if (!impact_table.hasAttribute(QStringLiteral("kind")) ||
            impact_table.attribute(QStringLiteral("kind")) != QLatin1String("impact")) {
            set(error, tr("The impact section holds no impact configuration table."));
            return false;
        }
        if (!config::check_record_ids(impact_table)) {
            set(error, tr("The impact configuration table has a record id that is not a number or is used "
                          "twice."));
            return false;
        }
    }
    const QDomElement captures =
        child(child(impact_section, QStringLiteral("p307")), QStringLiteral("captures"));
    QJsonArray capture_list;
    if (!captures.isNull()) {
        QJsonParseError parse_error{};
        const QJsonDocument json = QJsonDocument::fromJson(captures_json, &parse_error);
        if (parse_error.error != QJsonParseError::NoError || !json.isArray()) {
            set(error, tr("The list of impact captures is not a JSON array."));
            return false;
        }
        capture_list = json.array();
    }
    captures_json = QByteArray();

    // An owner that refuses its section keeps what it held and says so; which sections those were is kept
    // for the autoload, whose file the exit would otherwise write over without them.
    refused_sections_.clear();
    unreported_problems_.clear();
    // A part that no owner reports (a layout left out) is named in the box of the load.
    const auto unreported = [this](const QString& part, const QString& problem) {
        if (!problem.isEmpty()) {
            const QString named = part + QStringLiteral(" (") + problem + QLatin1Char(')');
            refused_sections_.append(named);
            unreported_problems_.append(named);
        }
    };
    const auto refused = [this](bool loaded, const QString& section) {
        if (!loaded && !refused_sections_.contains(section)) {
            refused_sections_.append(section);
        }
    };
    QList<QMetaObject::Connection> watched;
    const auto watch = [this, &watched, refused](table::dock* owner, const QString& section) {
        watched.append(connect(owner->model(), &table::model::load_error, this,
                               [refused, section] { refused(false, section); }));
    };
    watch(reference_, QStringLiteral("reference"));
    watch(calibration_, QStringLiteral("calibration"));
    watch(reprod_, QStringLiteral("source"));
    watch(config_, QStringLiteral("config"));
    watch(impact_config_, QStringLiteral("impact/config"));

    engine_->plots()->clear();
    comparison_->set_monitoring(false);
    const QDomElement hw = child(root, QStringLiteral("hw"));
    settings_->load(hw);
    // The channels' names, scales and sensitivities live there: a file that kept them must not be
    // written over without a word.
    if (const QString problem = settings_->hardware_problem(); !problem.isEmpty()) {
        refused(false, QStringLiteral("hw/hardware (") + problem + QLatin1Char(')'));
    }

    const int loaded_mode = mode();
    if (loaded_mode == 3 || loaded_mode == 4) {
        last_ordinary_mode_ = ordinary_mode_of(loaded_mode == 3 ? impact_section : comparison_section);
        config_->set_mode(static_cast<settings::view::xq::modes>(last_ordinary_mode_));
    }
    osc_->load(child(root, QStringLiteral("osc")));
    reference_->load(child(root, QStringLiteral("reference")));
    unreported(QStringLiteral("reference/view"), reference_->view_problem());
    calibration_->load(child(root, QStringLiteral("calibration")));
    unreported(QStringLiteral("calibration/view"), calibration_->view_problem());
    reprod_->load(child(root, QStringLiteral("source")));
    unreported(QStringLiteral("source/view"), reprod_->view_problem());

    QDomElement ordinary_config = config_section;
    if (ordinary_config.isNull()) {
        ordinary_config = document.createElement(QStringLiteral("config"));
    }
    // A section without a table empties the configuration, which keeps the units of the units record.
    QDomElement table = ordinary_config.firstChildElement(QStringLiteral("table"));
    if (table.isNull()) {
        table = document.createElement(QStringLiteral("table"));
        ordinary_config.appendChild(table);
    }
    const QDomElement hw_units = child(hw, QStringLiteral("units"));
    if (table.firstChildElement(QStringLiteral("units")).isNull() &&
        hw_units.hasAttribute(QStringLiteral("generator_unit")) &&
        hw_units.hasAttribute(QStringLiteral("quantity_unit")) &&
        hw_units.hasAttribute(QStringLiteral("time_unit")) &&
        hw_units.hasAttribute(QStringLiteral("generator_level_type"))) {
        table.appendChild(hw_units.cloneNode(true));
    }
    config_->load(ordinary_config);
    unreported(QStringLiteral("config/view"), config_->view_problem());

    refused(result_->load(child(root, QStringLiteral("result"))), QStringLiteral("result"));
    result_->result_model()->set_calibration_mode(last_ordinary_mode_ == 1);

    if (impact_section.isNull()) {
        impact_config_->config_model()->clear();
        impact_result_->result_model()->set_columns(QJsonArray());
        impact_result_->result_model()->clear();
        p307_->load(QDomElement());
    } else {
        impact_config_->load(child(impact_section, QStringLiteral("config")));
        unreported(QStringLiteral("impact/config/view"), impact_config_->view_problem());
        refused(impact_result_->load(child(impact_section, QStringLiteral("result"))),
                QStringLiteral("impact/result"));
        p307_->load(child(impact_section, QStringLiteral("p307")), capture_list);
    }

    comparison_->apply_profile(comparison_section);
    refused(comparison_result_->load(child(comparison_section, QStringLiteral("result"))),
            QStringLiteral("comparison_calibration/result"));
    for (const QMetaObject::Connection& connection : std::as_const(watched)) {
        disconnect(connection);
    }

    comparison_script_ = loaded_script_path(
        comparison_section.isNull() ? QString() : comparison_section.attribute(QStringLiteral("script")),
        path);
    set_scripts_files();
    if (mode() == 4 && !comparison_script_.isEmpty()) {
        select_script(comparison_script_);
    }

    restoreGeometry(QByteArray::fromBase64(root.attribute(QStringLiteral("geometry")).toLatin1()));
    // The window takes the counts of a layout as they stand (tool bar lines and items, dock areas): one
    // that does not hold together could loop for hours or reach past its docks, so it is left out.
    const QByteArray state = QByteArray::fromBase64(root.attribute(QStringLiteral("state")).toLatin1());
    if (!state.isEmpty()) {
        const QString problem = fzm::gui::saved_state::window_problem(state, 0);
        if (problem.isEmpty()) {
            restoreState(state, 0);
        } else {
            fzm::logger::error(QStringLiteral("fzm-xq"), QStringLiteral("state: ") + problem);
            unreported(QStringLiteral("state"), problem);
        }
    }
    apply_mode(mode());
    autoload_failed_ = false;
    return true;
}

bool main_win::save_workspace(const QString& path, QString* error, bool readable_only) {
    // Tables stream their rows while the file is written; the tree holds the rest of the workspace.
    fzm::xml_file::deferred_parts deferred;
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("fzm-krel"));
    root.setAttribute(QStringLiteral("version"), QStringLiteral("0.9.0"));
    document.appendChild(root);
    root.setAttribute(QStringLiteral("geometry"), QString::fromLatin1(saveGeometry().toBase64()));
    root.setAttribute(QStringLiteral("state"), QString::fromLatin1(saveState(0).toBase64()));

    const auto append = [&document](QDomElement& parent, const QString& name) {
        QDomElement element = document.createElement(name);
        parent.appendChild(element);
        return element;
    };

    QDomElement hw = append(root, QStringLiteral("hw"));
    settings_->save(hw);
    QDomElement osc_section = append(root, QStringLiteral("osc"));
    osc_->save(osc_section);

    // Every category's sections are written, whatever the mode: the frequency-response tables are shown in
    // every mode, and a file of the current category alone would empty the tables, results and profile of
    // the others at the next start.
    QDomElement config_section = append(root, QStringLiteral("config"));
    config_->save(config_section);
    QDomElement reference_section = append(root, QStringLiteral("reference"));
    reference_->save(reference_section);
    QDomElement calibration_section = append(root, QStringLiteral("calibration"));
    calibration_->save(calibration_section);
    QDomElement source_section = append(root, QStringLiteral("source"));
    reprod_->save(source_section);
    QDomElement result_section = append(root, QStringLiteral("result"));
    result_->save(result_section);

    QDomElement impact_section = append(root, QStringLiteral("impact"));
    impact_section.setAttribute(QStringLiteral("ordinary_mode"), last_ordinary_mode_);
    QDomElement impact_config_section = append(impact_section, QStringLiteral("config"));
    impact_config_->save(impact_config_section);
    QDomElement impact_result_section = append(impact_section, QStringLiteral("result"));
    impact_result_->save(impact_result_section);
    QDomElement p307_section = append(impact_section, QStringLiteral("p307"));
    p307_->save(p307_section);

    QDomElement comparison_section = append(root, QStringLiteral("comparison_calibration"));
    comparison_->save(comparison_section);
    comparison_section.setAttribute(QStringLiteral("ordinary_mode"), last_ordinary_mode_);
    // Outside the comparison category the chooser holds another category's script; the comparison one is
    // the one remembered when that category was left.
    comparison_section.setAttribute(
        QStringLiteral("script"),
        stored_script_path(mode() == 4 ? current_script_path() : comparison_script_, path));
    QDomElement comparison_result_section = append(comparison_section, QStringLiteral("result"));
    comparison_result_->save(comparison_result_section);

    // Written to a temporary file and committed at once, so a failed save never leaves half a workspace
    // and the old file stays whole.
    fzm::xml_file::limits limit = workspace_limits_;
    if (!readable_only) {
        limit.max_elements = std::numeric_limits<qint64>::max();
        limit.max_bytes = 0;
        limit.max_tree_bytes = 0;
    }
    return fzm::atomic_file::write(
        path,
        [&document, &limit](QIODevice& device, QString* reason) {
            return fzm::xml_file::write(device, document, 0, reason, limit);
        },
        error);
}

void main_win::autoload() {
    if (!QFileInfo::exists(autosave_path_)) {
        return;
    }
    QString reason;
    if (load_workspace(autosave_path_, &reason)) {
        if (!refused_sections_.isEmpty()) {
            keep_partly_loaded_autosave();
        }
        return;
    }
    // The refused file is kept under a name of its own, so the autosave at exit neither overwrites it
    // nor is held back by it.
    const QString kept = kept_autosave_path(autosave_path_);
    autoload_failed_ = !QFile::rename(autosave_path_, kept);
    QString text = tr("The autosave workspace could not be loaded:") + QStringLiteral("\n") + reason +
                   QStringLiteral("\n");
    if (autoload_failed_) {
        text += tr("It could not be kept under another name, so it is left as it is and no autosave will be "
                   "written on exit:") +
                QStringLiteral("\n") + autosave_path_;
    } else {
        text += tr("It has been kept as:") + QStringLiteral("\n") + kept;
    }
    fzm::logger::error(QStringLiteral("fzm-xq"), QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    fzm::gui::prompt::warning(this, tr("Autosave workspace"), text, QMessageBox::Ok);
}

void main_win::keep_partly_loaded_autosave() {
    // A copy, since the file stays the autosave; the exit writes it over without what was refused.
    const QString kept = kept_autosave_path(autosave_path_);
    autoload_failed_ = !QFile::copy(autosave_path_, kept);
    QString text = tr("Parts of the autosave workspace could not be loaded:") + QStringLiteral("\n") +
                   refused_sections_.join(QStringLiteral(", ")) + QStringLiteral("\n");
    if (autoload_failed_) {
        text += tr("It could not be kept under another name, so it is left as it is and no autosave will be "
                   "written on exit:") +
                QStringLiteral("\n") + autosave_path_;
    } else {
        text += tr("It has been kept as:") + QStringLiteral("\n") + kept;
    }
    fzm::logger::error(QStringLiteral("fzm-xq"), QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    fzm::gui::prompt::warning(this, tr("Autosave workspace"), text, QMessageBox::Ok);
}

void main_win::open() {
    if (running_ || busy()) {
        return;
    }
    QSettings settings;
    const QString path = fzm::gui::prompt::open_file_name(this, tr("Select workspace file"),
                                                          settings.value(last_path_key).toString(),
                                                          tr("FZM-XQ workspace files (*.fzm-xq)"));
    if (path.isEmpty()) {
        return;
    }
    QString reason;
    if (load_workspace(path, &reason)) {
        settings.setValue(last_path_key, path);
        // The tables say themselves what they refused; the hardware settings and the layouts have no box
        // of their own.
        QStringList problems = unreported_problems_;
        if (const QString problem = settings_->hardware_problem(); !problem.isEmpty()) {
            problems.prepend(problem);
        }
        if (!problems.isEmpty()) {
            fzm::gui::prompt::warning(this, tr("Open workspace"),
                                      tr("Parts of the workspace could not be loaded:") +
                                          QStringLiteral("\n") + path + QStringLiteral("\n") +
                                          problems.join(QLatin1Char('\n')),
                                      QMessageBox::Ok);
        }
    } else {
        fzm::gui::prompt::warning(
            this, tr("Open workspace"),
            tr("Cannot load workspace.") + QStringLiteral("\n") + path + QStringLiteral("\n") + reason,
            QMessageBox::Ok);
    }
}

void main_win::save_() {
    if (busy()) {
        return;
    }
    QSettings settings;
    const QString path = fzm::gui::prompt::save_file_name(this, tr("Saving workspace file"),
                                                          settings.value(last_path_key).toString(),
                                                          tr("FZM-XQ workspace files (*.fzm-xq)"));
    if (path.isEmpty()) {
        return;
    }
    // A failed save keeps the old file, so the remembered path keeps pointing at what is really there.
    QString error;
    if (save_workspace(path, &error)) {
        settings.setValue(last_path_key, path);
    } else {
        QString text = tr("Cannot save workspace.") + QStringLiteral("\n") + path;
        if (!error.isEmpty()) {
            text += QStringLiteral("\n") + error;
        }
        fzm::gui::prompt::critical(this, tr("Saving workspace file"), text, QMessageBox::Ok);
    }
}
