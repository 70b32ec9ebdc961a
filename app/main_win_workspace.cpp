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
#include "sdk/core/atomic_file.h"
#include "sdk/core/logger.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/plots.h"
#include "settings/dock.h"
#include "settings/options_view.h"
#include "source/dock.h"

#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTextStream>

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

int ordinary_mode_of(const QDomElement& section) {
    bool ok = false;
    const int value = section.attribute(QStringLiteral("ordinary_mode"), QStringLiteral("0")).toInt(&ok);
    return ok && value == 1 ? 1 : 0;
}

}  // namespace

bool main_win::load_workspace(const QString& path) {
    if (running_ || busy()) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QDomDocument document;
    if (!document.setContent(&file)) {
        return false;
    }
    file.close();
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("fzm-krel")) {
        return false;
    }

    // Everything is checked before the first change.
    const QDomElement comparison_section = child(root, QStringLiteral("comparison_calibration"));
    if (!comparison_->load(comparison_section)) {
        return false;
    }
    const QDomElement config_section = child(root, QStringLiteral("config"));
    const QDomElement config_table = child(config_section, QStringLiteral("table"));
    if (!config::check_record_ids(config_table)) {
        return false;
    }
    if (config_table.attribute(QStringLiteral("kind")) == QLatin1String("impact")) {
        return false;
    }
    const QDomElement impact_section = child(root, QStringLiteral("impact"));
    if (!impact_section.isNull()) {
        const QDomElement impact_table =
            child(child(impact_section, QStringLiteral("config")), QStringLiteral("table"));
        if (!impact_table.hasAttribute(QStringLiteral("kind")) ||
            impact_table.attribute(QStringLiteral("kind")) != QLatin1String("impact") ||
            !config::check_record_ids(impact_table)) {
            return false;
        }
    }
    const QDomElement captures =
        child(child(impact_section, QStringLiteral("p307")), QStringLiteral("captures"));
    if (!captures.isNull()) {
        QJsonParseError error{};
        const QJsonDocument json = QJsonDocument::fromJson(captures.text().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !json.isArray()) {
            return false;
        }
    }

    engine_->plots()->clear();
    comparison_->set_monitoring(false);
    const QDomElement hw = child(root, QStringLiteral("hw"));
    settings_->load(hw);

    const int loaded_mode = mode();
    if (loaded_mode == 3 || loaded_mode == 4) {
        last_ordinary_mode_ = ordinary_mode_of(loaded_mode == 3 ? impact_section : comparison_section);
        config_->set_mode(static_cast<settings::view::xq::modes>(last_ordinary_mode_));
    }
    osc_->load(child(root, QStringLiteral("osc")));
    reference_->load(child(root, QStringLiteral("reference")));
    calibration_->load(child(root, QStringLiteral("calibration")));
    reprod_->load(child(root, QStringLiteral("source")));

    QDomElement ordinary_config = config_section;
    if (ordinary_config.isNull()) {
        ordinary_config = document.createElement(QStringLiteral("config"));
        ordinary_config.appendChild(document.createElement(QStringLiteral("table")));
    }
    QDomElement table = ordinary_config.firstChildElement(QStringLiteral("table"));
    const QDomElement hw_units = child(hw, QStringLiteral("units"));
    if (!table.isNull() && table.firstChildElement(QStringLiteral("units")).isNull() &&
        hw_units.hasAttribute(QStringLiteral("generator_unit")) &&
        hw_units.hasAttribute(QStringLiteral("quantity_unit")) &&
        hw_units.hasAttribute(QStringLiteral("time_unit")) &&
        hw_units.hasAttribute(QStringLiteral("generator_level_type"))) {
        table.appendChild(hw_units.cloneNode(true));
    }
    config_->load(ordinary_config);

    result_->load(child(root, QStringLiteral("result")));
    result_->result_model()->set_calibration_mode(last_ordinary_mode_ == 1);

    if (impact_section.isNull()) {
        impact_config_->config_model()->clear();
        impact_result_->result_model()->set_columns(QJsonArray());
        impact_result_->result_model()->clear();
        p307_->load(QDomElement());
    } else {
        impact_config_->load(child(impact_section, QStringLiteral("config")));
        impact_result_->load(child(impact_section, QStringLiteral("result")));
        p307_->load(child(impact_section, QStringLiteral("p307")));
    }

    comparison_->apply_profile(comparison_section);
    comparison_result_->load(child(comparison_section, QStringLiteral("result")));

    comparison_script_ = loaded_script_path(
        comparison_section.isNull() ? QString() : comparison_section.attribute(QStringLiteral("script")),
        path);
    set_scripts_files();
    if (mode() == 4 && !comparison_script_.isEmpty()) {
        select_script(comparison_script_);
    }

    restoreGeometry(QByteArray::fromBase64(root.attribute(QStringLiteral("geometry")).toLatin1()));
    restoreState(QByteArray::fromBase64(root.attribute(QStringLiteral("state")).toLatin1()), 0);
    apply_mode(mode());
    autoload_failed_ = false;
    return true;
}

bool main_win::save_workspace(const QString& path, QString* error) {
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

    const int current_mode = mode();
    if (current_mode == 3) {
        QDomElement impact_section = append(root, QStringLiteral("impact"));
        impact_section.setAttribute(QStringLiteral("ordinary_mode"), last_ordinary_mode_);
        QDomElement config_section = append(impact_section, QStringLiteral("config"));
        impact_config_->save(config_section);
        QDomElement result_section = append(impact_section, QStringLiteral("result"));
        impact_result_->save(result_section);
        QDomElement p307_section = append(impact_section, QStringLiteral("p307"));
        p307_->save(p307_section);
    } else if (current_mode == 4) {
        QDomElement comparison_section = append(root, QStringLiteral("comparison_calibration"));
        comparison_->save(comparison_section);
        comparison_section.setAttribute(QStringLiteral("ordinary_mode"), last_ordinary_mode_);
        comparison_section.setAttribute(QStringLiteral("script"),
                                        stored_script_path(current_script_path(), path));
        QDomElement result_section = append(comparison_section, QStringLiteral("result"));
        comparison_result_->save(result_section);
    } else {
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
    }

    // Written to a temporary file and committed at once, so a failed save never leaves half a workspace
    // and the old file stays whole.
    return fzm::atomic_file::write(
        path,
        [&document](QIODevice& device, QString*) {
            QTextStream stream(&device);
            stream.setEncoding(QStringConverter::Utf8);
            // The document carries no declaration, so the stream's UTF-8 is used and none is written.
            document.save(stream, 0, QDomNode::EncodingFromDocument);
            stream.flush();
            return stream.status() == QTextStream::Ok;
        },
        error);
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
    if (load_workspace(path)) {
        settings.setValue(last_path_key, path);
    } else {
        fzm::gui::prompt::warning(this, tr("Open workspace"),
                                  tr("Cannot load workspace.") + QStringLiteral("\n") + path,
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
