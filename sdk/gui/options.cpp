#include "sdk/gui/options.h"

#include "sdk/core/analog_data.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

namespace fzm::gui::options {

namespace {

const QString units_key = QStringLiteral("sdk/units");

}  // namespace

page::page(QWidget* parent) : QWidget(parent) {}

dialog::dialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Apply | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &dialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &dialog::reject);
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &dialog::apply);
}

void dialog::add_options_widget(const QString& title, QWidget* w) {
    if (!w || pages_.contains(w)) {
        return;
    }
    pages_.append(w);
    tabs_->addTab(w, title);
    if (auto* p = qobject_cast<page*>(w)) {
        QSettings settings;
        p->restore(&settings);
    }
}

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

void dialog::reject() {
    discard();
    QDialog::reject();
}

}  // namespace fzm::gui::options

namespace fzm::gui::options::scr {

widget::widget(QWidget* parent) : page(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* note = new QLabel(tr("Method scripts are JavaScript files run by the script engine."), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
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
        if (!out.contains(name)) {
            out.append(name);
        }
    }
    return out;
}

void widget::apply() {
    const QStringList names = shown();
    if (names.size() > 1 || (names.size() == 1 && !names.first().isEmpty())) {
        fzm::analog_data::units = names;
    }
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
