/*
 * Shows a table::model in a table view with title-bar buttons and a context menu for clear, file,
 * record and column commands. It also moves the table to and from files and the workspace section.
 * open_file picks the XLSX or the XML form by suffix, applies size limits while reading and then
 * hands the parsed document to the model. Saving first asks the model for a problem and writes
 * through a temporary file. The last path used per table kind lives in QSettings under
 * settings_key and seeds both file dialogs. The record commands can be locked together, and their
 * handlers also check the enabled state, so a trigger while greyed does nothing.
 */
#include "table/dock.h"

#include "table/header.h"
#include "table/model.h"
#include "table/size_check.h"
#include "table/text_delegate.h"

#include "qxlsx/xlsxdocument.h"
#include "sdk/core/atomic_file.h"
#include "sdk/core/input_file.h"
#include "sdk/core/logger.h"
#include "sdk/core/xml_file.h"
#include "sdk/gui/editing.h"
#include "sdk/gui/icons.h"
#include "sdk/gui/prompt.h"
#include "sdk/gui/saved_state.h"

#include <QAction>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QXmlStreamReader>

namespace table {

namespace {

// Title-bar index at which every table button is inserted; the clear button goes in last, so it
// ends up first.
constexpr int first_button_position = 4;
// Suffix, without the dot, that selects the Excel form for opening, saving and the dialog's
// preselected filter.
const QString xlsx_suffix = QStringLiteral("xlsx");

}  // namespace

dock::dock(table::model* model, QWidget* parent) : fzm::gui::dock(parent), model_(model) {
    // A null model leaves an empty view. Every method that uses model_ checks it first, and being
    // a QPointer it also reads null once the model is destroyed.
    if (model_) {
        connect(model_, &table::model::load_error, this, &dock::show_load_error);
    }

    view_ = new QTableView(this);
    // The C locale keeps the view's number formatting independent of the system locale.
    view_->setLocale(QLocale::c());
    view_->setSelectionBehavior(QAbstractItemView::SelectItems);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setModel(model_);
    view_->setItemDelegate(new text_delegate(view_));
    header_ = new header::horz(view_);
    view_->setHorizontalHeader(header_);
    // A selection model owned by the dock, over the same model, which first_selected reads.
    selection_ = new QItemSelectionModel(model_, this);
    view_->setSelectionModel(selection_);

    struct action_entry {
        QString text;
        const char* icon;
        void (dock::*slot)();
    };
    const action_entry entries[] = {
        {tr("Remove column"), ":/icons/remove_column", &dock::remove_current_column},
        {tr("Add column"), ":/icons/add_column", &dock::insert_column},
        {tr("Remove record"), ":/icons/remove_row", &dock::remove_current_row},
        {tr("Add record"), ":/icons/add_row", &dock::insert_row},
        {tr("Save table"), ":/icons/save_table", &dock::save_table},
        {tr("Open table"), ":/icons/open_table", &dock::open_table},
    };
    // Each goes in at the same position, so the bar shows them in the reverse order of insertion.
    QList<QAction*> actions;
    for (const action_entry& entry : entries) {
        auto* action = new QAction(fzm::gui::shared_icon(QString::fromLatin1(entry.icon)), entry.text, this);
        connect(action, &QAction::triggered, this, entry.slot);
        title_bar()->insert_button(first_button_position, action);
        // Prepending undoes the reversal, so indexes 0, 2 and 3 below pick Open, Add record and
        // Remove record.
        actions.prepend(action);
    }
    open_action_ = actions.at(0);
    add_record_action_ = actions.at(2);
    remove_record_action_ = actions.at(3);
    clear_action_ =
        new QAction(fzm::gui::shared_icon(QStringLiteral(":/icons/new")), tr("Clear table"), this);
    // Checks the enabled state itself, so a trigger that reaches it while records are locked
    // clears nothing.
    connect(clear_action_, &QAction::triggered, this, [this] {
        if (model_ && clear_action_->isEnabled()) {
            model_->clear();
        }
    });
    title_bar()->insert_button(first_button_position, clear_action_);

    // actions: Open, Save, Add record, Remove record, Add column, Remove column.
    menu_ = new QMenu(this);
    menu_->setToolTipsVisible(true);  // a greyed command says why
    menu_->addAction(clear_action_);
    menu_->addAction(actions.at(0));
    menu_->addAction(actions.at(1));
    menu_->addSeparator();
    menu_->addAction(actions.at(2));
    menu_->addAction(actions.at(3));
    menu_->addSeparator();
    menu_->addAction(actions.at(4));
    menu_->addAction(actions.at(5));
    connect(view_, &QWidget::customContextMenuRequested, this, &dock::show_view_context_menu);

    setWidget(view_);
}

dock::~dock() = default;

table::model* dock::model() const {
    return model_;
}

QString dock::file_suffix() const {
    // Example: an object named "reprod" gives "fzm-xq-reprod", and settings_key then gives
    // "last_path_fzm-xq-reprod".
    return QStringLiteral("fzm-xq-") + objectName();
}

QString dock::filters() const {
    return tr("FZM-XQ tables (*.fzm-xq-%1)").arg(objectName()) + QStringLiteral(";;") +
           tr("Excel files (*.xlsx)");
}

QString dock::settings_key() const {
    return QStringLiteral("last_path_") + file_suffix();
}

QString dock::dialog_start(QString* selected_filter) const {
    const QString last_path = QSettings().value(settings_key()).toString();
    *selected_filter = QFileInfo(last_path).suffix() == xlsx_suffix
                           ? tr("Excel files (*.xlsx)")
                           : tr("FZM-XQ tables (*.fzm-xq-%1)").arg(objectName());
    // Empty when no path was saved, which leaves the dialog to choose its starting folder.
    return last_path.isEmpty() ? QString() : QFileInfo(last_path).absolutePath();
}

QModelIndex dock::first_selected() const {
    const QItemSelection selection = selection_->selection();
    // The selection's first range, not the current index, decides the row or column, and its
    // top-left cell stands for it.
    return selection.isEmpty() ? QModelIndex() : QModelIndex(selection.first().topLeft());
}

void dock::show_load_error(const QString& message) {
    fzm::gui::prompt::warning(this, tr("Loading table"), message);
}

void dock::insert_row() {
    if (!model_ || !add_record_action_->isEnabled()) {
        return;
    }
    const QModelIndex index = first_selected();
    // With nothing selected the record is appended after the last row; otherwise it goes in at the
    // selected row's index.
    const int row = index.isValid() ? index.row() : model_->rowCount();
    if (!model_->insert_record(row)) {
        const QString problem = model_->insert_problem(row);
        // When the model names no specific problem, its full-table text is shown instead.
        fzm::gui::prompt::warning(this, tr("Add record"),
                                  problem.isEmpty() ? table::model::full_text() : problem);
    }
}

void dock::remove_current_row() {
    const QModelIndex index = first_selected();
    if (model_ && index.isValid() && remove_record_action_->isEnabled()) {
        model_->remove_record(index.row());
    }
}

void dock::set_records_locked(bool locked, const QString& reason) {
    // Clear and Open replace rows, so they lock together with the add and remove commands, each
    // tip carrying the reason.
    for (QAction* action : {clear_action_, open_action_, add_record_action_, remove_record_action_}) {
        action->setEnabled(!locked);
        // An empty tip falls back to the command's own text.
        action->setToolTip(locked ? action->text() + QLatin1Char('\n') + reason : QString());
        action->setStatusTip(locked ? action->text() + QStringLiteral(" — ") + reason : QString());
    }
}

void dock::finish_open_edit() {
    fzm::gui::finish_open_edit(view_);
}

void dock::insert_column() {
    finish_open_edit();
    if (model_) {
        const QModelIndex index = first_selected();
        // -1 when nothing is selected leaves the choice of position to the model.
        if (!model_->insert_column(index.isValid() ? index.column() : -1)) {
            fzm::gui::prompt::warning(this, tr("Add column"), table::model::full_text());
        }
    }
}

void dock::remove_current_column() {
    finish_open_edit();
    const QModelIndex index = first_selected();
    if (model_ && index.isValid()) {
        model_->remove_column(index.column());
    }
}

void dock::show_view_context_menu(QPoint pos) {
    menu_->popup(view_->viewport()->mapToGlobal(pos));
}

void dock::open_table() {
    if (!model_ || !open_action_->isEnabled()) {
        return;
    }
    const QString key = settings_key();
    QString selected;
    const QString dir = dialog_start(&selected);
    // selected carries the preselected filter in and the user's choice out.
    const QString path = fzm::gui::prompt::open_file_name(this, tr("Select file"), dir, filters(), &selected);
    if (path.isEmpty()) {
        return;
    }
    // The path is remembered only after a successful read, so a rejected file does not become the
    // next dialog's start.
    if (open_file(path)) {
        QSettings().setValue(key, path);
    }
}

bool dock::open_file(const QString& path) {
    if (!model_) {
        return false;
    }
    const QString read_error = tr("Error reading file") + QLatin1Char(' ') + path;
    // The input file's own refusal is checked before either reader opens the path.
    if (const QString refused = fzm::input_file::refusal(path); !refused.isEmpty()) {
        fzm::gui::prompt::warning(this, tr("Loading table"), read_error + QLatin1Char('\n') + refused);
        return false;
    }
    if (QFileInfo(path).suffix() == xlsx_suffix) {
        QXlsx::Document doc(path);
        // A sheet too large for the table is refused while it is read, before it is held whole.
        QString too_large;
        QXlsx::load_limits limits;
        // The loader calls this with each sheet's size. The model's answer is kept, so the message
        // shown is the model's rather than the loader's.
        limits.sheet_size = [this, &too_large](const QString& sheet, qint64 rows, int columns) {
            too_large = model_->sheet_size_problem(sheet, rows, columns);
            return too_large;
        };
        // Caps the cells of the whole package, apart from any one sheet's size.
        limits.package_cells = model::max_workbook_cells;
        doc.set_load_limits(limits);
        if (!doc.isLoadPackage()) {
            const QString reason = doc.load_error();
            // A size problem wins over the loader's reason; with neither, only the read error with
            // the path is shown.
            fzm::gui::prompt::warning(this, tr("Loading table"),
                                      !too_large.isEmpty() ? too_large
                                      : reason.isEmpty()   ? read_error
                                                           : read_error + QLatin1Char('\n') + reason);
            return false;
        }
        model_->load_xlsx(&doc);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fzm::gui::prompt::warning(this, tr("Loading table"),
                                      read_error + QLatin1Char('\n') + file.errorString());
            return false;
        }
        QDomDocument document;
        QString reason;
        // A table too large for the model, or not of a table's shape, is refused while the file is still a
        // stream.
        table::size_check tables(table::size_check::refuse);
        const QString root_name = file_suffix();
        // Watches elements under the dock's own root name against this model's limits.
        tables.watch({root_name}, model_);
        fzm::xml_file::limits limit = file_limits();
        // Another table's file is refused at its first tag, unread beyond it.
        limit.check_element = [&tables, &root_name](const QXmlStreamReader& reader, int depth) {
            // Depth 1 is the root element; any accepted root and all deeper elements then go on to
            // the size check.
            if (depth == 1 && reader.qualifiedName() != root_name) {
                return fzm::xml_file::verdict{
                    tr("The root element is <%1>, not <%2>: the file holds another table.")
                        .arg(reader.qualifiedName().toString(), root_name),
                    0};
            }
            return tables(reader, depth);
        };
        if (!fzm::xml_file::read(file, document, &reason, limit)) {
            // A size refusal carries its own full message and takes precedence over the parser's
            // reason.
            if (!tables.problem().isEmpty()) {
                fzm::gui::prompt::warning(this, tr("Loading table"), tables.problem());
                return false;
            }
            fzm::gui::prompt::warning(
                this, tr("Loading table"),
                tr("Invalid table file") + QLatin1Char(' ') + path + QLatin1Char('\n') + reason);
            return false;
        }
        // The DOM is complete and checked before the model sees it, so a refused file leaves the
        // current records untouched.
        model_->load(document.documentElement());
    }
    return true;
}

void dock::save_table() {
    if (!model_) {
        return;
    }
    // A table a file could not bring back is not written at all; a file already there stays as it was.
    if (const QString problem = model_->save_problem(); !problem.isEmpty()) {
        fzm::gui::prompt::critical(this, tr("Saving table"), problem);
        return;
    }
    const QString key = settings_key();
    QString selected;
    const QString dir = dialog_start(&selected);
    const QString path =
        fzm::gui::prompt::save_file_name(this, tr("Saving table"), dir, filters(), &selected);
    if (path.isEmpty()) {
        return;
    }
    // Both forms go through a temporary file, so a failed write neither goes unnoticed nor spoils the
    // file that was there.
    QString reason;
    // Reads reason when called, so it holds whatever the failed write stored there.
    const auto save_error = [&] {
        return tr("Error saving file") + QLatin1Char(' ') + path + QLatin1Char('\n') + reason;
    };
    if (QFileInfo(path).suffix() == xlsx_suffix) {
        QXlsx::Document doc;
        // One sheet named after the dock's object name, for save_xlsx to fill.
        doc.addSheet(objectName());
        // A refusal of the xlsx form is reported before any file is touched.
        if (const QString refused = model_->save_xlsx(&doc); !refused.isEmpty()) {
            fzm::gui::prompt::critical(
                this, tr("Writing to xlsx"),
                tr("Error saving file") + QLatin1Char(' ') + path + QLatin1Char('\n') + refused);
            return;
        }
        if (!fzm::atomic_file::write(
                path, [&doc](QIODevice& device, QString*) { return doc.saveAs(&device); }, &reason)) {
            fzm::gui::prompt::critical(this, tr("Writing to xlsx"), save_error());
            return;
        }
    } else {
        // The rows are streamed while the file is written instead of being built as a tree first.
        fzm::xml_file::deferred_parts deferred;
        QDomDocument document;
        QDomElement root = document.createElement(file_suffix());
        document.appendChild(root);
        model_->save(root);
        const fzm::xml_file::limits limit = file_limits();
        // Writes with the same file_limits that open_file applies when reading.
        const auto produce = [&document, &limit](QIODevice& device, QString* error) {
            return fzm::xml_file::write(device, document, 0, error, limit);
        };
        if (!fzm::atomic_file::write(path, produce, &reason)) {
            fzm::gui::prompt::critical(this, tr("Saving table"), save_error());
            return;
        }
    }
    // Remembered only after a successful write of either form.
    QSettings().setValue(key, path);
}

void dock::save(QDomElement& element) {
    // ownerDocument shares the tree with element, so the children created here land in the
    // caller's document.
    QDomDocument document = element.ownerDocument();
    QDomElement table_element = document.createElement(QStringLiteral("table"));
    element.appendChild(table_element);
    if (model_) {
        model_->save(table_element);
    }
    QDomElement view_element = document.createElement(QStringLiteral("view"));
    // The header layout is stored as Base64 text, which load decodes strictly.
    view_element.setAttribute(QStringLiteral("state"), QString::fromLatin1(header_->saveState().toBase64()));
    element.appendChild(view_element);
}

void dock::load(const QDomElement& element) {
    if (model_) {
        QDomElement table = element.firstChildElement(QStringLiteral("table"));
        // A section without a table empties the table.
        QDomDocument scratch;
        if (table.isNull()) {
            table = scratch.createElement(QStringLiteral("table"));
        }
        model_->load(table);
    }
    // Cleared before any early return, so view_problem reports only this load.
    view_problem_.clear();
    const QString state =
        element.firstChildElement(QStringLiteral("view")).attribute(QStringLiteral("state"));
    const auto decoded =
        QByteArray::fromBase64Encoding(state.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // No state, or state that is not valid Base64, keeps the current layout and records no
    // problem.
    if (state.isEmpty() || !decoded) {
        return;
    }
    // The header would take the counts in the state as they stand; one that does not fit the table
    // could make it allocate without bound.
    if (const QString problem = fzm::gui::saved_state::header_problem(*decoded, header_->count());
        !problem.isEmpty()) {
        add_view_problem(problem);
        return;
    }
    header_->restoreState(*decoded);
}

void dock::add_view_problem(const QString& problem) {
    // Each problem is also logged under "table", prefixed with the dock's object name.
    fzm::logger::error(QStringLiteral("table"), objectName() + QStringLiteral(": ") + problem);
    // Problems of one load are joined with a space, so "A." and then "B." give "A. B.".
    view_problem_ = view_problem_.isEmpty() ? problem : view_problem_ + QLatin1Char(' ') + problem;
}

}  // namespace table
