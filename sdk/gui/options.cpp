/*
 * Builds the options dialog and two of its pages. The dialog keeps its pages in tab order and
 * restores each options::page from the default settings store as it is added; Apply and OK apply
 * then save every page, and Cancel discards. The scripts page keeps its limits in force apart from
 * its spin boxes, so that discard can put the boxes back. The units page writes the program-wide
 * analog_data::units list on apply and restore.
 */
#include "sdk/gui/options.h"

#include "sdk/core/analog_data.h"
#include "sdk/gui/prompt.h"
#include "sdk/script/watchdog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace fzm::gui::options {

namespace {

// The settings key under which the units page stores the whole unit list as one string list.
const QString units_key = QStringLiteral("sdk/units");

}  // namespace

page::page(QWidget* parent) : QWidget(parent) {}

dialog::dialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
}

// This runs at every show, so add_buttons must do nothing once the box exists. It runs before the
// base call so that the buttons appear with the dialog.
void dialog::setVisible(bool visible) {
    if (visible) {
        add_buttons();
    }
    QDialog::setVisible(visible);
}

// The buttons come when the dialog is first shown: their standard icons take the style a theme lookup,
// which a program that never opens its options need not wait for at start.
void dialog::add_buttons() {
    if (buttons_) {
        return;
    }
    buttons_ =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    layout()->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &dialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &dialog::reject);
    connect(buttons_->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &dialog::apply);
}

void dialog::add_options_widget(const QString& title, QWidget* w) {
    // A null widget, or one already added, is ignored, so a page never gets two tabs or is applied
    // twice.
    if (!w || pages_.contains(w)) {
        return;
    }
    pages_.append(w);
    tabs_->addTab(w, title);
    // Made after the buttons, the page would follow them in the Tab order; set down again, the buttons
    // (and the box that hands its focus to OK) come after the pages, as they do on screen.
    if (buttons_) {
        layout()->removeWidget(buttons_);
        buttons_->setParent(nullptr);
        buttons_->setParent(this);
        layout()->addWidget(buttons_);
        // Taking the parent away hid the box, so a dialog that is already open must show it again.
        if (isVisible()) {
            buttons_->show();
        }
    }
    // A widget that is not an options::page gets a tab but is never restored, applied, discarded
    // or saved.
    if (auto* p = qobject_cast<page*>(w)) {
        QSettings settings;
        p->restore(&settings);
    }
}

// Each page applies before it saves, so the store receives the values just put in force; applied
// is emitted once, after the last page.
void dialog::apply() {
    QSettings settings;
    for (QWidget* w : pages_) {
        if (auto* p = qobject_cast<page*>(w)) {
            p->apply();
            p->save(&settings);
        }
    }
    emit applied();
}

void dialog::discard() {
    for (QWidget* w : pages_) {
        if (auto* p = qobject_cast<page*>(w)) {
            p->discard();
        }
    }
}

void dialog::accept() {
    apply();
    QDialog::accept();
}

// Cancel and the Escape key both come here, so leaving without OK drops the edits.
void dialog::reject() {
    discard();
    QDialog::reject();
}

}  // namespace fzm::gui::options

namespace fzm::gui::options::scr {

namespace {

const QString time_limit_key = QStringLiteral("options/script/time_limit_s");
const QString memory_limit_key = QStringLiteral("options/script/memory_limit_mb");
// Integer division truncates: a default of 2500 ms would show as 2 s.
constexpr int default_time_limit_s = fzm::scr::watchdog::default_time_limit_ms / 1000;
constexpr int default_memory_limit_mb =
    static_cast<int>(fzm::scr::watchdog::default_memory_limit_bytes / (1024 * 1024));

// The boxes start at 0 and show the special-value text there instead of a number, since 0 switches
// a limit off.
QSpinBox* limit_box(int maximum, const QString& suffix, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(0, maximum);
    box->setSuffix(suffix);
    box->setSpecialValueText(QString::fromUtf8("нет предела"));
    return box;
}

}  // namespace

widget::widget(QWidget* parent) : page(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* note = new QLabel(tr("Method scripts are JavaScript files run by the script engine."), this);
    note->setWordWrap(true);
    layout->addWidget(note);

    time_limit_ = limit_box(3600, QString::fromUtf8(" с"), this);
    time_limit_->setObjectName(QStringLiteral("script_time_limit"));
    time_limit_->setToolTip(
        QString::fromUtf8("Скрипт, который дольше занимает программу без паузы, останавливается."));
    memory_limit_ = limit_box(1024 * 1024, QString::fromUtf8(" МБ"), this);
    memory_limit_->setObjectName(QStringLiteral("script_memory_limit"));
    memory_limit_->setToolTip(
        QString::fromUtf8("Прогон, за который память программы выросла больше, останавливается."));
    auto* limits = new QFormLayout;
    limits->addRow(QString::fromUtf8("Предел работы скрипта без паузы"), time_limit_);
    limits->addRow(QString::fromUtf8("Предел роста памяти за прогон"), memory_limit_);
    layout->addLayout(limits);
    layout->addStretch(1);

    // The values in force start at the watchdog defaults, and discard copies them into the boxes;
    // when the dialog adds the page, restore replaces both.
    time_limit_s_ = default_time_limit_s;
    memory_limit_mb_ = default_memory_limit_mb;
    discard();
}

// The box values come into force here; writing them to the store is left to save, which the dialog
// calls next.
void widget::apply() {
    time_limit_s_ = time_limit_->value();
    memory_limit_mb_ = memory_limit_->value();
}

void widget::discard() {
    time_limit_->setValue(time_limit_s_);
    memory_limit_->setValue(memory_limit_mb_);
}

void widget::save(QSettings* settings) {
    if (settings) {
        settings->setValue(time_limit_key, time_limit_s_);
        settings->setValue(memory_limit_key, memory_limit_mb_);
    }
}

void widget::restore(QSettings* settings) {
    if (settings) {
        bool ok = false;
        // A missing key yields the default, and so does a value that is not an integer.
        const int time = settings->value(time_limit_key, default_time_limit_s).toInt(&ok);
        // Stored values outside the box range are clamped: 5000 s becomes 3600, and -3 becomes 0.
        time_limit_s_ = ok ? std::clamp(time, 0, time_limit_->maximum()) : default_time_limit_s;
        const int memory = settings->value(memory_limit_key, default_memory_limit_mb).toInt(&ok);
        memory_limit_mb_ = ok ? std::clamp(memory, 0, memory_limit_->maximum()) : default_memory_limit_mb;
    }
    discard();
}

}  // namespace fzm::gui::options::scr

namespace fzm::gui::options::units {

widget::widget(QWidget* parent) : page(parent) {
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("units_list"));
    layout->addWidget(list_);
    auto* row = new QHBoxLayout;
    auto* add = new QPushButton(tr("Add"), this);
    add->setObjectName(QStringLiteral("add_unit"));
    auto* remove = new QPushButton(tr("Remove"), this);
    remove->setObjectName(QStringLiteral("remove_unit"));
    row->addWidget(add);
    row->addWidget(remove);
    row->addStretch(1);
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, &widget::add_unit);
    connect(remove, &QPushButton::clicked, this, &widget::remove_unit);
    show_list(fzm::analog_data::units);
}

void widget::show_list(const QStringList& names) {
    // The list is rebuilt from scratch, so unapplied edits, additions and removals vanish; each
    // item can be edited in place.
    list_->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, list_);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
}

QStringList widget::shown() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) {
        // One empty name may stay: it stands for channels without a unit.
        const QString name = list_->item(i)->text().trimmed();
        // Names are trimmed before the duplicate test, so " V" and "V" collapse into one "V", kept
        // at the place of the first.
        if (!out.contains(name)) {
            out.append(name);
        }
    }
    return out;
}

void widget::apply() {
    const QStringList names = shown();
    // A list is accepted with two or more names, or with one name that is not empty: ["", "V"]
    // passes, while [""] and an empty list do not.
    if (names.size() > 1 || (names.size() == 1 && !names.first().isEmpty())) {
        fzm::analog_data::units = names;
    } else {
        // The list springs back below; without a word the operator would take the edit as applied.
        fzm::gui::prompt::warning(this, QString::fromUtf8("Единицы измерения"),
                                  QString::fromUtf8("В списке единиц должна остаться хотя бы одна единица. "
                                                    "Оставлен прежний список."),
                                  QMessageBox::Ok);
    }
    // The list in force is shown again either way, so an accepted edit appears trimmed and without
    // repeats.
    show_list(fzm::analog_data::units);
}

void widget::discard() {
    show_list(fzm::analog_data::units);
}

void widget::save(QSettings* settings) {
    if (settings) {
        settings->setValue(units_key, fzm::analog_data::units);
    }
}

void widget::restore(QSettings* settings) {
    // Without a stored list the current one stays; stored names pass the same trimming, duplicate
    // and validity tests as apply, and an invalid list is dropped silently.
    if (settings && settings->contains(units_key)) {
        QStringList names;
        for (const QString& n : settings->value(units_key).toStringList()) {
            if (!names.contains(n.trimmed())) {
                names.append(n.trimmed());
            }
        }
        if (names.size() > 1 || (names.size() == 1 && !names.first().isEmpty())) {
            fzm::analog_data::units = names;
        }
    }
    show_list(fzm::analog_data::units);
}

void widget::add_unit() {
    auto* item = new QListWidgetItem(tr("new unit"), list_);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list_->setCurrentItem(item);
    list_->editItem(item);
}

void widget::remove_unit() {
    delete list_->currentItem();
}

}  // namespace fzm::gui::options::units
