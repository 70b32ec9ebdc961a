#pragma once

#include "settings/options_view.h"
#include "table/dock.h"

#include <QPointer>

class QAction;
class QDateEdit;
class QLineEdit;
class QSplitter;

namespace fzm {
class data_model;
}

namespace fzm::gui::view::delegate {
class source;
}

namespace settings {
class dock;
}

namespace source {
class model;
}

namespace config {

class model;

namespace delegate {
class launch;
}

// The run configuration's dock: its table beside a form describing the measured object, the column
// delegates, the relayed run, remove and clear signals, and its workspace section.
class dock : public table::dock {
    Q_OBJECT

public:
    dock(fzm::data_model* data_model, source::model* reproduction, settings::dock* settings,
         QWidget* parent = nullptr);
    ~dock() override;

    config::model* config_model() const;

    // The header form, as typed; the date as "dd.MM.yyyy".
    QString model_name() const;
    QString serial_number() const;
    QString meas_number() const;
    QString channel() const;
    QString date() const;
    QString comment() const;
    QString user() const;

    // The workspace section: the table, the splitter, the Advanced view switch and the header form.
    void save(QDomElement& element) override;
    void load(const QDomElement& element) override;

    QAction* advanced_view_action() const { return advanced_action_; }
    QSplitter* splitter() const { return splitter_; }

signals:
    void launch(bool value);
    void removing_record(double id);
    void clearing();
    void current_row_changed(int row);

public slots:
    void disable_start_buttons();
    void enable_start_buttons();
    void set_mode(settings::view::xq::modes mode);
    // A refused impact run request, shown to the operator.
    void show_launch_rejected(const QString& message);

private slots:
    void set_advanced_view(bool value);

private:
    void update_delegates();
    // Run buttons and the commands that drop, replace or insert rows, greyed with the reason, and back.
    void lock_rows(const QString& reason);
    void unlock_rows();

    QSplitter* splitter_ = nullptr;
    QLineEdit* model_edit_ = nullptr;
    QLineEdit* serial_edit_ = nullptr;
    QLineEdit* meas_edit_ = nullptr;
    QDateEdit* date_edit_ = nullptr;
    QLineEdit* channel_edit_ = nullptr;
    QLineEdit* comment_edit_ = nullptr;
    QLineEdit* user_edit_ = nullptr;
    delegate::launch* launch_delegate_ = nullptr;
    // How many columns the last assignment covered: a delegate left beyond today's columns would land on
    // a free column added later.
    int delegated_columns_ = 0;
    fzm::gui::view::delegate::source* ref_picker_ = nullptr;
    fzm::gui::view::delegate::source* dut_picker_ = nullptr;
    fzm::gui::view::delegate::source* cal_picker_ = nullptr;
    QAction* advanced_action_ = nullptr;
    QPointer<config::model> config_model_;
};

}  // namespace config
