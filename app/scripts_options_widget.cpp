#include "app/scripts_options_widget.h"

#include "sdk/gui/prompt.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString path_key = QStringLiteral("options/script/path");

}  // namespace

scripts_options_widget::scripts_options_widget(QWidget* parent) : fzm::gui::options::scr::widget(parent) {
    // What the base page built moves into a child, below the folder row. The child has no parent until
    // it is placed, so its fields come after the folder row in the Tab order, as on screen.
    auto* base_content = new QWidget;
    if (QLayout* base_layout = layout()) {
        auto* moved = new QVBoxLayout(base_content);
        moved->setContentsMargins(base_layout->contentsMargins());
        moved->setSpacing(base_layout->spacing());
        while (QLayoutItem* item = base_layout->takeAt(0)) {
            if (QWidget* child = item->widget()) {
                child->setParent(base_content);
                moved->addWidget(child);
                delete item;
            } else if (QLayout* sub = item->layout()) {
                sub->setParent(nullptr);
                moved->addLayout(sub);
            } else {
                moved->addItem(item);
            }
        }
        delete base_layout;
    }

    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("script_folder"));
    path_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    path_->setFixedHeight(22);
    auto* browse = new QToolButton(this);
    browse->setFixedSize(22, 22);
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, &scripts_options_widget::set_scripts_path);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(path_);
    row->addWidget(browse);

    auto* page_layout = new QVBoxLayout(this);
    page_layout->setContentsMargins(1, 1, 1, 1);
    page_layout->addLayout(row);
    page_layout->addWidget(base_content);
}

void scripts_options_widget::set_scripts_path() {
    const QString folder =
        fzm::gui::prompt::existing_directory(this, tr("Select scripts directory"), path_->text());
    if (!folder.isEmpty()) {
        path_->setText(folder);
    }
}

void scripts_options_widget::apply() {
    fzm::gui::options::scr::widget::apply();
    applied_path_ = path_->text();
    emit script_path_changed();
}

void scripts_options_widget::discard() {
    fzm::gui::options::scr::widget::discard();
    // A cancelled folder would otherwise come into force at the chooser's next refresh, or with the next
    // OK pressed for another reason; the limits spring back the same way.
    path_->setText(applied_path_);
}

void scripts_options_widget::save(QSettings* settings) {
    if (settings) {
        settings->setValue(path_key, applied_path_);
    }
    fzm::gui::options::scr::widget::save(settings);
}

void scripts_options_widget::restore(QSettings* settings) {
    if (settings) {
        applied_path_ = settings->value(path_key).toString();
        path_->setText(applied_path_);
    }
    fzm::gui::options::scr::widget::restore(settings);
}
