/*
 * Runs the result docks' Export action. In impact mode it writes the impact protocol into a
 * template the operator picks. Otherwise it writes the table, or in comparison mode a table built
 * from the comparison view, into the .xlsm template set in Settings. export_table checks the save
 * path's suffix and refuses a target equal to the template, then passes the rows and the header
 * fields to the protocol module. The folder of each successful export is kept in QSettings and
 * proposed for the next one. The impact template's path is kept the same way.
 */
#include "config/dock.h"
#include "result/comparison_view.h"
#include "result/dock.h"
#include "result/model.h"
#include "result/protocol.h"
#include "sdk/gui/editing.h"
#include "sdk/gui/prompt.h"
#include "settings/options_view.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSettings>

#include <memory>

// The Export action of the result docks: the impact protocol, or the protocol in the configured template.
namespace result {

namespace {

// template_key remembers the last impact template chosen. export_dir_key remembers the folder of
// the last successful export of either kind.
const QString template_key = QStringLiteral("impact/protocol_template");
const QString export_dir_key = QStringLiteral("table/export_dir");

// Each of the comparison view's columns is copied into an export row after the running number.
// Column 8 is copied as its display text, the others as their Qt::UserRole data.
constexpr int comparison_columns = comparison_table_model::column_count;
constexpr int stamp_column = 8;  // of the comparison view

// Converts through QVariant, so a number becomes its text and a JSON null becomes an empty string.
QString text_of(const QJsonValue& value) {
    return value.toVariant().toString();
}

// The proposed file inside the folder of the last export.
QString proposed_path(const QString& name) {
    // With no folder remembered, the bare name is proposed as it is.
    const QString folder = QSettings().value(export_dir_key).toString();
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

// The comparison ignores case, so "X.XLSM" passes as xlsm.
bool suffix_is(const QString& path, const char* suffix) {
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Without a configuration dock, seven empty strings keep the positions that callers read by index
// with value(n).
QStringList dock::header_fields() const {
    if (!header_source_) {
        return QStringList(7, QString());
    }
    return {header_source_->model_name(), header_source_->serial_number(), header_source_->meas_number(),
            header_source_->channel(),    header_source_->date(),          header_source_->comment(),
            header_source_->user()};
}

void dock::export_table() {
    // The title bar's buttons take no focus: a template path or cell still being typed in the settings is
    // finished first, so the export takes what the operator sees rather than the value before it.
    fzm::gui::finish_open_edit();
    // Impact mode has its own template, chosen each time, and skips the configured template and
    // the comparison table.
    if (impact_mode_) {
        export_impact_protocol();
        return;
    }
    QStringList information = header_fields();
    // comparison_table owns the temporary model until the export returns. exported points either
    // at it or at the dock's own model.
    std::unique_ptr<model> comparison_table;
    const model* exported = model_;
    if (comparison_mode_) {
        comparison_table = std::make_unique<model>(units_source_, nullptr);
        QString error;
        if (!build_comparison_export(comparison_table.get(), information, error)) {
            fzm::gui::prompt::warning(this, tr("Result"), error);
            return;
        }
        exported = comparison_table.get();
    }

    // Read only now, after finish_open_edit, so a path still being typed is already committed.
    const QString template_path = settings::view::xq::template_path;
    if (template_path.isEmpty() || !QFileInfo(template_path).isFile()) {
        fzm::gui::prompt::critical(
            this, tr("Export to excel"),
            tr("Protocol template not found. Check Template path in Settings.") + "\n\n" + template_path);
        return;
    }
    // A comparison export is named by a time stamp. Any other export joins header fields: model
    // "M", serial "S", channel "C", date "D" and measurement "N" give "M S C_D_N". A missing field
    // reads as empty.
    const QString name =
        comparison_mode_ ? QStringLiteral("Протокол сравнения ") +
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
                         : information.value(0) + QLatin1Char(' ') + information.value(1) + QLatin1Char(' ') +
                               information.value(3) + QLatin1Char('_') + information.value(4) +
                               QLatin1Char('_') + information.value(2);
    QString path = fzm::gui::prompt::save_file_name(
        this, tr("Select export file"),
        proposed_path(protocol::clean_file_name(name) + QStringLiteral(".xlsm")),
        tr("Excel macros files (*.xlsm)"));
    if (path.isEmpty()) {
        return;
    }
    // A name typed without a suffix gets .xlsm added by completed_save_path, and an empty answer
    // cancels. Any other suffix is refused outright.
    if (QFileInfo(path).suffix().isEmpty()) {
        path =
            fzm::gui::prompt::completed_save_path(this, tr("Export to excel"), path, QStringLiteral("xlsm"));
        if (path.isEmpty()) {
            return;
        }
    } else if (!suffix_is(path, "xlsm")) {
        fzm::gui::prompt::critical(this, tr("Export to excel"),
                                   tr("Save the protocol with the .xlsm extension."));
        return;
    }
    // The absolute native path is compared with the template so that the export never writes over
    // its own template.
    const QString output = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (protocol::same_file(template_path, output)) {
        fzm::gui::prompt::critical(this, tr("Export to excel"),
                                   tr("Choose a protocol filename different from the template."));
        return;
    }
    QString error;
    if (!protocol::export_protocol(QFileInfo(template_path).absoluteFilePath(), output, *exported,
                                   information, settings::view::xq::cell1,
                                   settings::view::xq::cell1_horizontal, settings::view::xq::cell2, error,
                                   comparison_mode_)) {
        fzm::gui::prompt::critical(this, tr("Export to excel"), tr("Error saving protocol") + "\n\n" + error);
        return;
    }
    // The folder is remembered only after the protocol was written.
    QSettings().setValue(export_dir_key, QFileInfo(output).absolutePath());
}

// The template dialog opens at the last template used. The template and the folder are saved only
// after a successful write, so a failed export leaves both settings as they were.
void dock::export_impact_protocol() {
    QSettings settings;
    const QString template_path =
        fzm::gui::prompt::open_file_name(this, QStringLiteral("Образец индивидуального протокола удара"),
                                         settings.value(template_key).toString(), tr("Excel files (*.xlsx)"));
    if (template_path.isEmpty()) {
        return;
    }
    const QStringList information = header_fields();
    // The serial number is typed by the operator: a slash or colon in it must not lead elsewhere.
    const QString proposed =
        protocol::clean_file_name(QStringLiteral("P307_") + information.value(1) + QStringLiteral(".xlsx"));
    QString output = fzm::gui::prompt::save_file_name(this, QStringLiteral("Сохранение протокола удара"),
                                                      proposed_path(proposed), tr("Excel files (*.xlsx)"));
    if (output.isEmpty()) {
        return;
    }
    // Same suffix rule as the table export, with .xlsx in place of .xlsm.
    if (QFileInfo(output).suffix().isEmpty()) {
        output = fzm::gui::prompt::completed_save_path(this, tr("Result"), output, QStringLiteral("xlsx"));
        if (output.isEmpty()) {
            return;
        }
    } else if (!suffix_is(output, "xlsx")) {
        fzm::gui::prompt::critical(this, tr("Result"),
                                   QStringLiteral("Сохраните протокол с расширением .xlsx."));
        return;
    }
    QString error;
    if (!protocol::export_impact_protocol(template_path, output, *model_, information, error)) {
        fzm::gui::prompt::critical(this, tr("Result"), error);
        return;
    }
    settings.setValue(template_key, template_path);
    settings.setValue(export_dir_key, QFileInfo(output).absolutePath());
}

// Each export row is built from left to right: the running number, then every view column, then
// the text of row_values(row).at(10), then a null. So values.at(k) holds view column k-1, and
// values.at(9) is the stamp column.
bool dock::build_comparison_export(model* target, QStringList& information, QString& error) const {
    const comparison_table_model* view = comparison_view_ ? comparison_view_->table_model() : nullptr;
    if (!view || view->rowCount() == 0) {
        error = QStringLiteral("Нет завершённых измерений для экспорта.");
        return false;
    }
    QJsonArray labels{QStringLiteral("№ п/п")};
    for (int c = 0; c < comparison_columns; ++c) {
        labels.append(view->headerData(c, Qt::Horizontal).toString());
    }
    labels.append(QStringLiteral("Ед. S"));
    labels.append(QStringLiteral("Шум, мкВ"));
    target->set_columns(labels);

    for (int row = 0; row < view->rowCount(); ++row) {
        QJsonArray values{row + 1};
        for (int c = 0; c < comparison_columns; ++c) {
            const QModelIndex index = view->index(row, c);
            values.append(c == stamp_column ? QJsonValue(index.data().toString())
                                            : QJsonValue::fromVariant(index.data(Qt::UserRole)));
        }
        values.append(text_of(view->row_values(row).at(10)));
        values.append(QJsonValue::Null);
        target->set_values(row + 1, values);

        // The measurement number comes from the profile of the row's measurement, not from a table
        // cell.
        const QJsonObject profile = view->row_measurement(row).value(QStringLiteral("profile")).toObject();
        const QString stamp = text_of(values.at(9));
        // Only the stamp's text before its first blank is kept; "A B" gives "A", and a stamp
        // without a blank is kept whole.
        const qsizetype blank = stamp.indexOf(QLatin1Char(' '));
        const QStringList fields{text_of(values.at(1)),
                                 text_of(values.at(2)),
                                 text_of(profile.value(QStringLiteral("measurement_number"))),
                                 text_of(values.at(3)),
                                 blank < 0 ? stamp : stamp.left(blank),
                                 text_of(values.at(14)),
                                 text_of(values.at(13)),
                                 text_of(values.at(10)),
                                 text_of(values.at(11)),
                                 text_of(values.at(12)),
                                 text_of(values.at(8))};
        // The first row sets all fields. Each later row clears a field whose text differs, so a
        // field survives only when every row agrees. With serials "A", "A", "B", the field is
        // emptied at the third row.
        if (row == 0) {
            information = fields;
            continue;
        }
        for (int k = 0; k < fields.size(); ++k) {
            if (information.at(k) != fields.at(k)) {
                information[k].clear();
            }
        }
    }
    return true;
}

}  // namespace result
