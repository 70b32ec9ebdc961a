#pragma once

#include <QPlainTextEdit>

namespace fzm::gui {

// The log view: the logger's recent lines, then every new line as it is written.
class log_viewer final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit log_viewer(QWidget* parent = nullptr);

private slots:
    void add_line(const QString& line);
};

}  // namespace fzm::gui
