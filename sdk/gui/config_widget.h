#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QDomElement;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeView;

namespace fzm {
class data_model;
class data_model_node;
}  // namespace fzm

namespace fzm::gui::config {

// The hardware tree page: the devices and channels of the data model, the selected node's status, and a
// frame for controller buttons ("p307Controls" with "p307StopButton") that its owner completes.
class widget : public QWidget {
    Q_OBJECT
public:
    // An empty model is filled from the bench description in hw_folder.
    widget(fzm::data_model* model, const QString& hw_folder, QWidget* parent = nullptr);

    fzm::data_model* model() const { return model_; }
    QString hw_folder() const { return hw_folder_; }
    QTreeView* view() const { return view_; }

    // Writes the hardware settings into element (the workspace's `hardware`).
    virtual void save(QDomElement& element) const;
    // Applies saved hardware settings; a null element changes nothing. False (logged, nothing changed)
    // when the element does not fit the hardware present.
    virtual bool load(const QDomElement& element);
    // Why the last load changed nothing, or which saved devices and channels it left out as not on this
    // bench; empty when it applied everything.
    QString load_problem() const { return load_problem_; }

    // How often the shown page reads the selected node's status again: a device's status changes with
    // its work (a generator switched on by a run), and not every change is announced.
    static constexpr int status_refresh_ms = 200;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void show_status();
    void stop_selected();
    void expand_all();

private:
    // A refresh of the shown node's status: only the changed lines are replaced, and the operator keeps
    // the place and the selection.
    void replace_changed_lines(const QString& text);

    fzm::data_model* model_ = nullptr;
    QString load_problem_;
    QString hw_folder_;
    QTreeView* view_ = nullptr;
    QFrame* controls_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPlainTextEdit* status_ = nullptr;
    QTimer* status_timer_ = nullptr;             // runs only while the page is shown
    QPointer<fzm::data_model_node> shown_node_;  // whose status the pane holds
    bool expand_pending_ = false;
};

}  // namespace fzm::gui::config
