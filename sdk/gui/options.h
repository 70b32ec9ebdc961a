#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

class QDialogButtonBox;
class QListWidget;
class QSettings;
class QSpinBox;
class QTabWidget;

namespace fzm::gui::options {

// One page of the options dialog: it applies, discards, saves and restores its own values.
class page : public QWidget {
    Q_OBJECT
public:
    explicit page(QWidget* parent = nullptr);

public slots:
    virtual void apply() {}
    virtual void discard() {}
    virtual void save(QSettings* settings) { Q_UNUSED(settings); }
    virtual void restore(QSettings* settings) { Q_UNUSED(settings); }
};

// The modal options dialog: one tab per page; OK and Apply apply and save every page, Cancel discards.
class dialog final : public QDialog {
    Q_OBJECT
public:
    explicit dialog(QWidget* parent = nullptr);

    // Adds a page under title and restores it from the settings store at once.
    void add_options_widget(const QString& title, QWidget* page);
    QList<QWidget*> pages() const { return pages_; }

    void setVisible(bool visible) override;

public slots:
    void apply();
    void discard();
    void accept() override;
    void reject() override;

signals:
    void applied();

private:
    void add_buttons();

    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    QList<QWidget*> pages_;
};

}  // namespace fzm::gui::options

namespace fzm::gui::options::scr {

// Base of the scripts page: a short note and the limits of the script engine's run guard, in a layout
// that a subclass may move elsewhere. A subclass that overrides the slots calls these too.
class widget : public fzm::gui::options::page {
    Q_OBJECT
public:
    explicit widget(QWidget* parent = nullptr);

    // The limits in force (applied or restored), 0 for a limit switched off: seconds that script code
    // may hold the program without a pause, and megabytes the program may grow during one run.
    int time_limit_s() const { return time_limit_s_; }
    int memory_limit_mb() const { return memory_limit_mb_; }
    // The same for the engine: milliseconds and bytes.
    int time_limit_ms() const { return time_limit_s_ * 1000; }
    qint64 memory_limit_bytes() const { return qint64(memory_limit_mb_) * 1024 * 1024; }

public slots:
    void apply() override;
    void discard() override;
    void save(QSettings* settings) override;
    void restore(QSettings* settings) override;

private:
    QSpinBox* time_limit_ = nullptr;
    QSpinBox* memory_limit_ = nullptr;
    int time_limit_s_ = 0;
    int memory_limit_mb_ = 0;
};

}  // namespace fzm::gui::options::scr

namespace fzm::gui::options::units {

// The Units page: edits the list of unit names offered for channels and unit fields.
class widget final : public fzm::gui::options::page {
    Q_OBJECT
public:
    explicit widget(QWidget* parent = nullptr);

    // The names as the page shows them now.
    QStringList shown() const;

public slots:
    // The shown names, trimmed and without repeats (one empty name may stay), become the unit list; a
    // list without a real name is refused and the current list stays.
    void apply() override;
    void discard() override;
    void save(QSettings* settings) override;
    void restore(QSettings* settings) override;
    void add_unit();
    void remove_unit();

private:
    void show_list(const QStringList& names);

    QListWidget* list_ = nullptr;
};

}  // namespace fzm::gui::options::units
