#pragma once

#include "sdk/gui/options.h"

class QLineEdit;
class QSettings;

// The Script page of the options dialog: the folder the script chooser lists.
class scripts_options_widget final : public fzm::gui::options::scr::widget {
    Q_OBJECT

public:
    explicit scripts_options_widget(QWidget* parent = nullptr);

    // The folder in force: restored or applied, never an edit the dialog has not applied.
    QString scripts_path() const { return applied_path_; }

public slots:
    void apply() override;
    void discard() override;
    void save(QSettings* settings) override;
    void restore(QSettings* settings) override;

signals:
    void script_path_changed();

private slots:
    void set_scripts_path();

private:
    QLineEdit* path_ = nullptr;
    QString applied_path_;
};
