/*
 * Hosts the result model in a dock: a plain table, joined by a comparison view after
 * create_comparison_view, in one stacked widget. Model resets and impact changes rearrange the
 * impact columns. Resets, insertions, edits and removals rebuild the comparison view, which
 * reports the selected series file through comparison_selected. The configuration dock's record
 * removal and clearing reach the model by signal name. Tables open from and save to the XML result
 * format or Excel workbooks: they are read under size limits and written through atomic
 * replacement. Impact mode shows a fixed column subset and groups shots into series by signature.
 */
#include "result/dock.h"

#include "qxlsx/xlsxdocument.h"
#include "result/comparison_view.h"
#include "result/model.h"
#include "result/workbook_cells.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/input_file.h"
#include "sdk/core/xml_file.h"
#include "sdk/gui/icons.h"
#include "sdk/gui/prompt.h"

#include <QAction>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QSettings>
#include <QStackedWidget>
#include <QTableView>
#include <QXmlStreamReader>

namespace result {

namespace {

// One settings key serves both open and save, so each file dialog starts at the last file handled
// successfully.
const QString last_path_key = QStringLiteral("last_path_fzm-xq-result");
// Root element name of the XML result format; read_file refuses any other root.
const QString result_root = QStringLiteral("fzm-xq-result");

// The visible columns of the impact table, left to right.
constexpr int impact_columns[] = {0, 8, 6, 7, 9, 12};
// Least width of the shot column in emulation. refresh_impact_view widens the column to this width
// but never narrows it.
constexpr int emulated_shot_width = 155;

// The configuration dock is a widget, so its QObject base sits at its own address. Taking the pointer
// this way lets this module depend on the declaration of config::dock alone.
QObject* as_object(config::dock* config) {
    return reinterpret_cast<QObject*>(config);
}

}  // namespace

dock::dock(config::dock* config, settings::view::units* units, QWidget* parent)
    : fzm::gui::dock(parent), header_source_(config), units_source_(units) {
    setObjectName(QStringLiteral("result"));
    set_title(tr("Result"));

    model_ = new model(units, this);

    table_view_ = new QTableView(this);
    table_view_->setModel(model_);
    view_stack_ = new QStackedWidget(this);
    view_stack_->addWidget(table_view_);
    setWidget(view_stack_);

    connect(model_, &model::impact_changed, this, &dock::refresh_impact_view);
    // On a reset the comparison refresh is forced, so the selected file is announced again even
    // when its path is unchanged. Insertions and edits may follow a newly appended series, but
    // removals never do. Each comparison lambda returns early until create_comparison_view has
    // run.
    connect(model_, &QAbstractItemModel::modelReset, this, &dock::refresh_impact_view);
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { refresh_comparison_view(false, true); });
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this] { refresh_comparison_view(true, false); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { refresh_comparison_view(true, false); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this,
            [this] { refresh_comparison_view(false, false); });
    connect(table_view_, &QTableView::clicked, this, &dock::select_clicked_series);

    export_action_ = new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/export")), tr("Export"), this);
    connect(export_action_, &QAction::triggered, this, &dock::export_table);
    save_action_ =
        new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/save_table")), tr("Save table"), this);
    connect(save_action_, &QAction::triggered, this, &dock::save_table);
    open_action_ =
        new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/open_table")), tr("Open table"), this);
    connect(open_action_, &QAction::triggered, this, &dock::open_table);
    clear_action_ = new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/new")), tr("Clear"), this);
    connect(clear_action_, &QAction::triggered, model_, &model::clear);
    remove_action_ = new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/remove_row")),
                                 QStringLiteral("Удалить выбранные удары"), this);
    // Stays hidden until impact or comparison mode gives it rows to remove.
    remove_action_->setVisible(false);
    connect(remove_action_, &QAction::triggered, this, &dock::remove_selected);
    for (QAction* action : {export_action_, save_action_, open_action_, clear_action_, remove_action_}) {
        title_bar()->insert_button(4, action);
    }

    if (config) {
        connect_config(as_object(config));
    }
}

dock::~dock() = default;

// Connecting by signal and slot names needs only a QObject. The pointer is stored before the null
// check, so after a null argument disconnect_config does nothing. With UniqueConnection, a
// repeated call with the same object makes no second connection and Qt reports failure. The result
// is therefore true only when both connections were newly made.
bool dock::connect_config(QObject* config) {
    config_object_ = config;
    if (!config) {
        return false;
    }
    const bool removing = connect(config, SIGNAL(removing_record(double)), model_,
                                  SLOT(remove_record(double)), Qt::UniqueConnection);
    const bool clearing = connect(config, SIGNAL(clearing()), model_, SLOT(clear()), Qt::UniqueConnection);
    return removing && clearing;
}

void dock::disconnect_config() {
    if (!config_object_) {
        return;
    }
    disconnect(config_object_, SIGNAL(removing_record(double)), model_, SLOT(remove_record(double)));
    disconnect(config_object_, SIGNAL(clearing()), model_, SLOT(clear()));
}

// Only opening and clearing are locked; saving, exporting and removing stay available. The reason
// goes into the tooltip on a new line and into the status tip after a dash.
void dock::set_rows_locked(bool locked, const QString& reason) {
    for (QAction* action : {open_action_, clear_action_}) {
        action->setEnabled(!locked);
        // An empty tip falls back to the command's own text.
        action->setToolTip(locked ? action->text() + QLatin1Char('\n') + reason : QString());
        action->setStatusTip(locked ? action->text() + QStringLiteral(" — ") + reason : QString());
    }
}

void dock::set_impact_mode(bool impact) {
    impact_mode_ = impact;
    // The model switches first, and the refresh below then lays out columns for the new mode. Open
    // is hidden in impact mode, and open_table returns early there as well.
    model_->set_impact_mode(impact);
    set_title(impact ? QStringLiteral("Результаты [Удар]") : tr("Result"));
    open_action_->setVisible(!impact);
    remove_action_->setVisible(impact);
    // selectedRows only reports rows selected in every column, so remove_selected needs whole-row
    // selection. Leaving impact mode keeps this setting.
    if (impact) {
        table_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    refresh_impact_view();
}

void dock::create_comparison_view() {
    // The switch is one-way: a second call returns at once, and nothing here switches back to the
    // plain table.
    if (comparison_mode_) {
        return;
    }
    comparison_mode_ = true;
    setObjectName(QStringLiteral("comparison_result"));
    set_title(QStringLiteral("Результат измерения [Калибровка методом сравнения]"));
    open_action_->setVisible(false);
    comparison_view_ = new comparison_result_view(view_stack_);
    remove_action_->setText(QStringLiteral("Удалить выбранный результат"));
    remove_action_->setToolTip(QStringLiteral("Удалить выбранный результат"));
    remove_action_->setVisible(true);
    view_stack_->addWidget(comparison_view_);
    view_stack_->setCurrentWidget(comparison_view_);
    // The connection is made after the view exists, so its selection model is available. A change
    // of current row announces the series file only when it differs from the last one.
    connect(comparison_view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { update_comparison_selection(false); });
    refresh_comparison_view(false, false);
}

void dock::remove_selected() {
    const QJsonArray records = model_->records();
    // Ids are gathered first and removed afterwards, since each removal changes the records and
    // the row numbers.
    QList<double> ids;
    // In comparison mode every record whose first value, the series id, reads as the current key
    // is removed. The whole series goes, not only its summary row.
    if (comparison_mode_) {
        const QString key = comparison_view_->current_key();
        if (key.isEmpty()) {
            return;
        }
        for (const QJsonValue& entry : records) {
            const QJsonObject r = entry.toObject();
            const QJsonArray values = r.value(QStringLiteral("values")).toArray();
            if (!values.isEmpty() && values.at(0).toVariant().toString() == key) {
                ids.append(r.value(QStringLiteral("id")).toDouble());
            }
        }
    } else {
        // View row numbers index the records list directly.
        for (const QModelIndex& index : table_view_->selectionModel()->selectedRows(0)) {
            ids.append(records.at(index.row()).toObject().value(QStringLiteral("id")).toDouble());
        }
    }
    for (double id : std::as_const(ids)) {
        model_->remove_record(id);
    }
}

void dock::refresh_comparison_view(bool follow_new, bool force) {
    if (!comparison_mode_ || !comparison_view_) {
        return;
    }
    const bool followed = comparison_view_->set_records(model_->records(), follow_new);
    update_comparison_selection(force);
    // When a new series was followed, the dock is shown and raised.
    if (followed) {
        show();
        raise();
    }
}

void dock::update_comparison_selection(bool force) {
    if (!comparison_view_) {
        return;
    }
    remove_action_->setEnabled(!comparison_view_->current_key().isEmpty());
    const QJsonArray values = comparison_view_->current_values();
    // Position 18 of the summary values holds the series record file. Without a current row the
    // path is empty, and that empty path is announced too when it differs.
    const QString file = values.isEmpty() ? QString() : values.at(18).toVariant().toString();
    if (force || file != last_measurement_file_) {
        last_measurement_file_ = file;
        emit comparison_selected(file);
    }
}

void dock::refresh_impact_view() {
    if (!impact_mode_) {
        return;
    }
    const bool emulated = model_->impact_signature().value(QStringLiteral("is_emulation")).toBool();
    set_title(emulated ? QStringLiteral("Результаты [Удар · Эмуляция]")
                       : QStringLiteral("Результаты [Удар]"));
    QHeaderView* header = table_view_->horizontalHeader();
    const int count = model_->columnCount();
    // Every column is hidden first, then the impact columns are unhidden and moved to visual
    // positions in list order. Column 0 stays first, column 8 moves to second and 6 to third.
    // Listed columns the model lacks are skipped without using up a position.
    for (int column = 0; column < count; ++column) {
        table_view_->setColumnHidden(column, true);
    }
    int visual = 0;
    for (int column : impact_columns) {
        if (column >= count) {
            continue;
        }
        table_view_->setColumnHidden(column, false);
        header->moveSection(header->visualIndex(column), visual++);
    }
    if (emulated && count > 0 && table_view_->columnWidth(0) < emulated_shot_width) {
        table_view_->setColumnWidth(0, emulated_shot_width);
    }
}

void dock::select_clicked_series(const QModelIndex& index) {
    // Clicks outside impact mode or beyond the model's rows do nothing.
    if (!impact_mode_ || !index.isValid() || index.row() >= model_->rowCount()) {
        return;
    }
    model_->select_impact_series(model::record_series(model_->record_list().at(index.row())));
}

bool dock::begin_impact_series(const QJsonObject& signature) {
    const QStringList& labels = model_->column_labels();
    // A table that already has rows must have the impact layout: at least 16 columns with a charge
    // label at column 8. Otherwise the series is refused with a warning. An empty table accepts
    // any layout.
    if (model_->rowCount() > 0) {
        const QString label = labels.value(8);
        const bool impact_layout = labels.size() >= 16 && (label == QStringLiteral("Q, пКл") ||
                                                           label == QStringLiteral("DUT, пКл") ||
                                                           label == QStringLiteral("DUT, pC"));
        if (!impact_layout) {
            fzm::gui::prompt::warning(
                this, QStringLiteral("Серия ударов"),
                QStringLiteral("Существующая таблица имеет другие единицы или состав. "
                               "Сохраните её и очистите Result перед началом серии в пКл."));
            return false;
        }
    }
    // The current series continues when its signature equals the new one. The loop stops at the
    // current series' entry either way.
    for (const QJsonValue& entry : model_->series()) {
        const QJsonObject e = entry.toObject();
        if (e.contains(QStringLiteral("id")) &&
            e.value(QStringLiteral("id")).toInt() == model_->impact_series()) {
            if (e.contains(QStringLiteral("signature")) &&
                e.value(QStringLiteral("signature")).toObject() == signature) {
                return true;
            }
            break;
        }
    }
    // Otherwise an earlier series with an equal signature is selected again, so returning to
    // earlier settings adds shots to that series. A new series is started only when none matches.
    for (const QJsonValue& entry : model_->series()) {
        const QJsonObject e = entry.toObject();
        if (e.value(QStringLiteral("signature")).toObject() == signature &&
            e.contains(QStringLiteral("signature"))) {
            model_->select_impact_series(e.value(QStringLiteral("id")).toInt());
            return true;
        }
    }
    model_->start_impact_series(signature);
    return true;
}

bool dock::load(const QDomElement& section) {
    const QDomElement table = section.firstChildElement(QStringLiteral("table"));
    // A section without a table element loads as an empty result with no columns and still counts
    // as success.
    if (table.isNull()) {
        model_->set_columns(QJsonArray());
        model_->clear();
        return true;
    }
    QString reason;
    if (!model_->read_xml(table, &reason)) {
        fzm::gui::prompt::warning(
            this, tr("Result"),
            tr("Error loading result table") + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason));
        return false;
    }
    return true;
}

void dock::save(QDomElement& section) const {
    QDomElement table = section.ownerDocument().createElement(QStringLiteral("table"));
    section.appendChild(table);
    model_->write_xml(table);
}

void dock::open_table() {
    if (impact_mode_) {
        return;
    }
    QSettings settings;
    const QString path = fzm::gui::prompt::open_file_name(
        this, tr("Select file"), settings.value(last_path_key).toString(),
        tr("Result files (*.fzm-xq-result)") + QStringLiteral(";;") + tr("Excel files (*.xlsx *.xlsm)"));
    if (path.isEmpty()) {
        return;
    }
    QString reason;
    if (!read_file(*model_, path, &reason)) {
        fzm::gui::prompt::critical(
            this, tr("Result"),
            tr("Error loading result table. For XLSM, use a protocol exported with Result metadata.") + "\n" +
                path + (reason.isEmpty() ? QString() : QLatin1Char('\n') + reason));
        return;
    }
    settings.setValue(last_path_key, path);
}

bool dock::read_file(model& target, const QString& path, QString* reason) {
    // Any text returned by input_file::refusal ends the read and becomes the reason.
    if (*reason = fzm::input_file::refusal(path); !reason->isEmpty()) {
        return false;  // neither form is read from a pipe or a device
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm")) {
        QXlsx::Document workbook(path);
        // A sheet holding more than any result table is refused while it is read, before it is held whole;
        // the cells are kept once, as the reader walks them, and never as the workbook's own.
        QString too_large;
        QXlsx::load_limits limits;
        // The sheet_cells callback keeps the model's problem text for an oversized sheet and
        // returns it to the reader; package_cells caps the whole workbook. workbook_cells is
        // attached before loading, so it collects cells as they are read.
        limits.sheet_cells = [&too_large](const QString& sheet, qint64 cells) {
            too_large = model::sheet_cells_problem(sheet, cells);
            return too_large;
        };
        limits.package_cells = model::max_workbook_cells();
        workbook_cells cells;
        cells.take_while_loading(limits);
        workbook.set_load_limits(limits);
        if (!workbook.isLoadPackage()) {
            // The reader names the damaged part and its fault, in the words every dock uses.
            *reason = !too_large.isEmpty() ? too_large : workbook.load_error();
            return false;
        }
        // A macro workbook opens only as an exported protocol that carries the result metadata.
        return (suffix == QLatin1String("xlsx") || workbook.sheetNames().contains(metadata_sheet_name())) &&
               target.read_xlsx(workbook, cells, reason);
    }
    QDomDocument document;
    // A file of more rows than a result table holds is refused at the first row too many, unread beyond.
    // The rows are taken out of the stream as their id and JSON text, so the tree holds only the columns.
    fzm::xml_file::limits limit;
    limit.max_bytes = model::max_file_bytes;
    QList<taken_record> rows;
    // Only record elements at depth 2 are intercepted. Each gets an entry holding its unescaped
    // id, and verdict.take points the reader at that entry's values, so the element's content is
    // stored there instead of in the DOM tree. The record past max_records sets a reason instead.
    limit.check_element = [&rows](const QXmlStreamReader& reader, int depth) {
        fzm::xml_file::verdict verdict;
        if (depth != 2 || reader.qualifiedName() != QLatin1String("record")) {
            return verdict;
        }
        if (rows.size() >= model::max_records) {
            verdict.reason = model::too_many_rows_text();
            return verdict;
        }
        rows.append({fzm::xml_file::unescape(reader.attributes().value(QLatin1String("id")).toString()),
                     QByteArray()});
        verdict.take = &rows.last().values;
        return verdict;
    };
    if (!fzm::xml_file::read_file(path, document, reason, limit)) {
        return false;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != result_root) {
        *reason = QStringLiteral("Корневой элемент файла — «%1», а не «%2»: это не файл результатов.")
                      .arg(root.tagName().left(80), result_root);
        return false;
    }
    return target.read_xml(root, rows, reason);
}

void dock::save_table() {
    QSettings settings;
    QString filter = tr("Result files (*.fzm-xq-result)");
    QString path =
        fzm::gui::prompt::save_file_name(this, tr("Saving table"), settings.value(last_path_key).toString(),
                                         filter + QStringLiteral(";;") + tr("Excel files (*.xlsx)"), &filter);
    if (path.isEmpty()) {
        return;
    }
    path = fzm::gui::prompt::completed_save_path(
        this, tr("Saving table"), path,
        filter.contains(QLatin1String("*.xlsx")) ? QStringLiteral("xlsx") : QStringLiteral("fzm-xq-result"));
    if (path.isEmpty()) {
        return;
    }
    // Open reads an .xlsm name only as an exported protocol, so neither form written under it would open
    // again, and an earlier protocol of that name would be lost.
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsm"), Qt::CaseInsensitive) == 0) {
        fzm::gui::prompt::critical(
            this, tr("Result"),
            QStringLiteral("Таблица результатов сохраняется с расширением .fzm-xq-result или .xlsx: файл "
                           ".xlsm открывается только как протокол, выгруженный в образец.\n") +
                path);
        return;
    }
    // Either form is written whole or not at all: the old file stays until every byte is on disk.
    bool ok = false;
    QString reason;
    // The suffix, not the chosen filter, picks the format. For .xlsx the model fills the workbook
    // first, and nothing is written when that fails.
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0) {
        QXlsx::Document workbook;
        ok =
            model_->write_xlsx(workbook, &reason) &&
            fzm::atomic_file::write(
                path, [&workbook](QIODevice& device, QString*) { return workbook.saveAs(&device); }, &reason);
    } else {
        QDomDocument document;
        QDomElement root = document.createElement(result_root);
        document.appendChild(root);
        model_->write_xml(root);
        fzm::xml_file::limits limit;
        // The byte limit used for reading is passed to the writer too.
        limit.max_bytes = model::max_file_bytes;
        const auto produce = [&document, &limit](QIODevice& device, QString* error) {
            return fzm::xml_file::write(device, document, 2, error, limit);
        };
        ok = fzm::atomic_file::write(path, produce, &reason);
    }
    if (!ok) {
        QString text = tr("Error saving file") + QLatin1Char(' ') + path;
        if (!reason.isEmpty()) {
            text += QLatin1Char('\n') + reason;
        }
        fzm::gui::prompt::critical(this, tr("Result"), text);
        return;
    }
    // The path is remembered only after a successful write.
    settings.setValue(last_path_key, path);
}

}  // namespace result
