/*
 * Builds the configuration dock: a table of records beside a form of header fields (model, serial,
 * meas number, channel, date, comment, user). The table's model is created before the base table
 * dock so the base can show it. The model's launch, removal, clearing and rejection signals are
 * passed on as the dock's own. update_delegates picks each column's delegate again whenever the
 * mode, the advanced view or the model's columns change. Row locking ties the model's start
 * buttons to the base dock's record lock, both during script runs and while a workspace loads.
 * save and load keep the base table state, the splitter layout, the advanced flag and the header
 * fields in one XML element.
 */
#include "config/dock.h"

#include "config/delegates.h"
#include "config/model.h"
#include "sdk/gui/icons.h"
#include "sdk/gui/prompt.h"
#include "sdk/gui/saved_state.h"
#include "sdk/gui/source_delegate.h"
#include "settings/dock.h"

#include <QAction>
#include <QDate>
#include <QDateEdit>
#include <QFormLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>

namespace config {

namespace {

// Object name by which update_delegates finds the dock's one impact delegate among its direct
// children, instead of making a new one on every call.
const QString impact_numbers_name = QStringLiteral("impact_numbers");

// Editor of the impact parameter cells: the stored value in full, handed back as typed text so the model
// reads it as a number, a flag or a text.
class impact_number_delegate final : public QStyledItemDelegate {
public:
    explicit impact_number_delegate(QObject* parent) : QStyledItemDelegate(parent) {
        setObjectName(impact_numbers_name);
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        return new QLineEdit(parent);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line || !index.model()) {
            return;
        }
        const QVariant value = index.data(Qt::EditRole);
        // Doubles are written with 17 significant digits, so 0.1 shows as 0.10000000000000001 and
        // the editor holds the stored value in full. Other types show their plain text.
        line->setText(value.metaType().id() == QMetaType::Double ? QString::number(value.toDouble(), 'g', 17)
                                                                 : value.toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && model) {
            model->setData(index, QVariant(line->text()), Qt::EditRole);
        }
    }
};

// The model is made first so the table dock around it can show it; the main window is its parent.
config::model* make_model(fzm::data_model* data_model, source::model* reproduction, settings::dock* settings,
                          QWidget* parent) {
    return new config::model(data_model, reproduction, settings, parent);
}

}  // namespace

dock::dock(fzm::data_model* data_model, source::model* reproduction, settings::dock* settings,
           QWidget* parent)
    : table::dock(make_model(data_model, reproduction, settings, parent), parent) {
    // The base dock hands the model back as its generic type. The static cast holds only because
    // this constructor gave it the config::model from make_model.
    config_model_ = static_cast<config::model*>(table::dock::model());
    if (!config_model_->parent()) {
        config_model_->setParent(this);  // without a window nothing else would free it
    }
    setObjectName(QStringLiteral("config"));

    // Passes on the view's current row; row() is -1 when the current index becomes invalid.
    connect(
        view()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current, const QModelIndex&) { emit current_row_changed(current.row()); });
    connect(config_model_, &config::model::launch, this, &dock::launch);
    connect(config_model_, &config::model::removing_record, this, &dock::removing_record);
    connect(config_model_, &config::model::clearing, this, &dock::clearing);
    connect(config_model_, &config::model::launch_rejected, this, &dock::show_launch_rejected);
    // Free columns come and go with edits and loads; each gets the view's own delegate.
    connect(config_model_, &QAbstractItemModel::columnsInserted, this, &dock::update_delegates);
    connect(config_model_, &QAbstractItemModel::columnsRemoved, this, &dock::update_delegates);
    connect(config_model_, &QAbstractItemModel::modelReset, this, &dock::update_delegates);
    if (settings) {
        // Events are served while a workspace settles; a row must not start a run on a half-loaded bench.
        connect(settings, &settings::dock::loading_changed, this, [this](bool loading) {
            loading ? lock_rows(tr("Unavailable while a workspace is being loaded.")) : unlock_rows();
        });
    }

    launch_delegate_ = new delegate::launch(this);
    // One source picker per channel column. Each reads and writes its own model role, so the ref,
    // DUT and cal columns choose channels independently.
    ref_picker_ = new fzm::gui::view::delegate::source(data_model, config::model::ref_channel_role, this);
    dut_picker_ = new fzm::gui::view::delegate::source(data_model, config::model::dut_channel_role, this);
    cal_picker_ = new fzm::gui::view::delegate::source(data_model, config::model::cal_channel_role, this);

    // Every trigger opens an editor, so a single click on a picker or number cell starts editing
    // at once.
    view()->setEditTriggers(QAbstractItemView::AllEditTriggers);

    advanced_action_ = new QAction(tr("Advanced view"), this);
    advanced_action_->setCheckable(true);
    QIcon icon;
    // The checkable action shows advanced_mode_on while checked and the plain advanced_mode icon
    // while unchecked.
    icon.addFile(fzm::gui::icon_file(QStringLiteral(":/icons/advanced_mode_on")), QSize(), QIcon::Normal,
                 QIcon::On);
    icon.addFile(fzm::gui::icon_file(QStringLiteral(":/icons/advanced_mode")), QSize(), QIcon::Normal,
                 QIcon::Off);
    advanced_action_->setIcon(icon);
    advanced_action_->setVisible(false);  // shown once the dock has a mode
    connect(advanced_action_, &QAction::toggled, this, &dock::set_advanced_view);
    title_bar()->insert_button(4, advanced_action_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    auto* form = new QWidget(splitter_);
    auto* layout = new QFormLayout(form);
    model_edit_ = new QLineEdit(form);
    serial_edit_ = new QLineEdit(form);
    meas_edit_ = new QLineEdit(form);
    channel_edit_ = new QLineEdit(form);
    date_edit_ = new QDateEdit(QDate::currentDate(), form);
    // The date is shown as the interface's language writes dates, whatever the system's locale: the
    // interface's translation names that language's locale here.
    const QLocale date_locale(tr("C", "locale whose short date format the Date field shows"));
    date_edit_->setLocale(date_locale);
    // The edit's display format is that locale's short date format, so format and locale follow
    // the same translation.
    date_edit_->setDisplayFormat(date_locale.dateFormat(QLocale::ShortFormat));
    comment_edit_ = new QLineEdit(form);
    user_edit_ = new QLineEdit(form);
    layout->addRow(tr("Model"), model_edit_);
    layout->addRow(tr("Serial number"), serial_edit_);
    layout->addRow(tr("Meas number"), meas_edit_);
    layout->addRow(tr("Channel"), channel_edit_);
    layout->addRow(tr("Date"), date_edit_);
    layout->addRow(tr("Comment"), comment_edit_);
    layout->addRow(tr("User"), user_edit_);
    // Adding the view to the splitter moves it out of the dock into the splitter's left pane,
    // beside the form.
    splitter_->addWidget(view());
    splitter_->addWidget(form);
    setWidget(splitter_);
    view()->show();  // the dock hides the widget it held before the splitter
}

dock::~dock() = default;

config::model* dock::config_model() const {
    return config_model_;
}

QString dock::model_name() const {
    return model_edit_->text();
}

QString dock::serial_number() const {
    return serial_edit_->text();
}

QString dock::meas_number() const {
    return meas_edit_->text();
}

QString dock::channel() const {
    return channel_edit_->text();
}

QString dock::date() const {
    // A fixed, zero-padded day.month.year text, independent of the edit's locale-driven display
    // format and of the ISO form that save writes.
    return date_edit_->date().toString(QStringLiteral("dd.MM.yyyy"));
}

QString dock::comment() const {
    return comment_edit_->text();
}

QString dock::user() const {
    return user_edit_->text();
}

// A run has read the rows and files its results under their ids (and reads rows by position): while it
// goes, no command may drop or replace them or hand their ids to new rows, nor shift them by an insert.
// Editing a cell stays open; its value is the operator's to change.
void dock::disable_start_buttons() {
    lock_rows(tr("Unavailable while a script runs: the run files its results under these records."));
}

void dock::enable_start_buttons() {
    unlock_rows();
}

// Two locks are set: the model's start buttons are disabled, and the base dock's record lock takes
// the reason text.
void dock::lock_rows(const QString& reason) {
    if (config_model_) {
        config_model_->set_start_disabled(true);
    }
    set_records_locked(true, reason);
}

void dock::unlock_rows() {
    if (config_model_) {
        config_model_->set_start_disabled(false);
    }
    set_records_locked(false);
}

void dock::set_mode(settings::view::xq::modes mode) {
    // The advanced toggle only appears once a mode is set. A mode outside the three cases leaves
    // the title as "Config []".
    advanced_action_->setVisible(true);
    QString name;
    switch (mode) {
        case settings::view::xq::measurement:
            name = tr("Measurement");
            break;
        case settings::view::xq::calibration:
            name = tr("Calibration");
            break;
        case settings::view::xq::impact:
            name = QStringLiteral("Удар");
            break;
        default:
            break;
    }
    set_title(tr("Config [%1]").arg(name));
    if (config_model_) {
        // Delegates are reassigned after the model switches mode, since the column list and
        // whether parameter cells get the number editor both depend on the mode.
        config_model_->set_mode(mode);
    }
    update_delegates();
}

void dock::set_advanced_view(bool value) {
    // Rebuilding the columns would drop an open cell editor with its value.
    finish_open_edit();
    if (config_model_) {
        config_model_->set_advanced_view(value);
    }
    update_delegates();
}

void dock::show_launch_rejected(const QString& message) {
    fzm::gui::prompt::warning(this, QStringLiteral("Запуск удара"), message, QMessageBox::Ok);
}

void dock::update_delegates() {
    auto* numbers = findChild<QStyledItemDelegate*>(impact_numbers_name, Qt::FindDirectChildrenOnly);
    if (!numbers) {
        numbers = new impact_number_delegate(this);
    }
    // The number delegate is created even without a model, so later calls find it by name.
    if (!config_model_) {
        return;
    }
    const bool impact = config_model_->mode() == settings::view::xq::impact;
    const QList<column_kind>& kinds = config_model_->columns();
    const int count = config_model_->columnCount();
    // Columns beyond the new count that earlier calls gave a delegate are reset. Shrinking from 12
    // to 9 columns, for example, clears 9, 10 and 11.
    for (int c = count; c < delegated_columns_; ++c) {
        view()->setItemDelegateForColumn(c, nullptr);
    }
    delegated_columns_ = count;
    for (int c = 0; c < count; ++c) {
        QAbstractItemDelegate* chosen = nullptr;
        // A column that the kinds list does not cover keeps no delegate and uses the view's
        // default.
        if (c < kinds.size()) {
            const column_kind kind = kinds.at(c);
            if (kind == column_kind::run) {
                chosen = launch_delegate_;
            } else if (kind == column_kind::ref) {
                chosen = ref_picker_;
            } else if (kind == column_kind::dut) {
                chosen = dut_picker_;
            } else if (kind == column_kind::cal) {
                chosen = cal_picker_;
            } else if (impact && !config::model::impact_key(kind).isEmpty()) {
                chosen = numbers;
            }
        }
        // Every column is set, even to null, so a column whose kind changed drops its earlier
        // delegate.
        view()->setItemDelegateForColumn(c, chosen);
    }
}

void dock::save(QDomElement& element) {
    table::dock::save(element);
    // The splitter layout goes into its own child element as Base64 of saveState, beside the base
    // dock's saved content.
    QDomElement splitter = element.ownerDocument().createElement(QStringLiteral("splitter"));
    splitter.setAttribute(QStringLiteral("state"), QString::fromLatin1(splitter_->saveState().toBase64()));
    element.appendChild(splitter);
    // Written as 1 or 0; load counts only 1 as on.
    element.setAttribute(QStringLiteral("advanced_view"), advanced_action_->isChecked() ? 1 : 0);
    element.setAttribute(QStringLiteral("model"), model_edit_->text());
    element.setAttribute(QStringLiteral("sn"), serial_edit_->text());
    element.setAttribute(QStringLiteral("mn"), meas_edit_->text());
    element.setAttribute(QStringLiteral("channel"), channel_edit_->text());
    element.setAttribute(QStringLiteral("comment"), comment_edit_->text());
    element.setAttribute(QStringLiteral("user"), user_edit_->text());
    // ISO form, which load parses back. date() gives the dotted form instead.
    element.setAttribute(QStringLiteral("date"), date_edit_->date().toString(Qt::ISODate));
}

void dock::load(const QDomElement& element) {
    // The view first: its columns are those the saved header layout was made for.
    bool ok = false;
    // A missing or unreadable attribute, or any value but 1, leaves the view plain. A change of
    // check state runs set_advanced_view through toggled, so the columns are rebuilt before
    // table::dock::load.
    const int advanced = element.attribute(QStringLiteral("advanced_view"), QStringLiteral("0")).toInt(&ok);
    advanced_action_->setChecked(ok && advanced == 1);
    table::dock::load(element);
    const QString state =
        element.firstChildElement(QStringLiteral("splitter")).attribute(QStringLiteral("state"));
    const auto decoded =
        QByteArray::fromBase64Encoding(state.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!state.isEmpty() && decoded) {
        // The saved bytes are checked against the splitter's two panes. A mismatch is recorded as
        // a view problem and the current sizes stay.
        if (const QString problem = fzm::gui::saved_state::splitter_problem(*decoded, splitter_->count());
            problem.isEmpty()) {
            splitter_->restoreState(*decoded);
        } else {
            add_view_problem(problem);
        }
    }
    // A missing attribute leaves its field empty.
    model_edit_->setText(element.attribute(QStringLiteral("model")));
    serial_edit_->setText(element.attribute(QStringLiteral("sn")));
    meas_edit_->setText(element.attribute(QStringLiteral("mn")));
    channel_edit_->setText(element.attribute(QStringLiteral("channel")));
    comment_edit_->setText(element.attribute(QStringLiteral("comment")));
    user_edit_->setText(element.attribute(QStringLiteral("user")));
    const QDate date = QDate::fromString(element.attribute(QStringLiteral("date")), Qt::ISODate);
    // A missing or unreadable date falls back to today, as in the constructor.
    date_edit_->setDate(date.isValid() ? date : QDate::currentDate());
}

}  // namespace config
