#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The one door to modal message boxes and file dialogs, so tests can answer them without a screen.
namespace fzm::gui::prompt {

enum class message_kind { information, warning, critical, question };

struct message {
    message_kind kind = message_kind::information;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // The button Enter presses; none: the box's own choice.
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

enum class file_kind { open, save, directory };

struct file_request {
    file_kind kind = file_kind::open;
    QString caption;
    QString dir;
    QString filter;
};

struct file_answer {
    QString path;  // empty: cancelled
    QString selected_filter;
};

using message_handler = std::function<QMessageBox::StandardButton(const message&)>;
using file_handler = std::function<file_answer(const file_request&)>;

// An empty handler restores the real dialogs.
void set_message_handler(message_handler handler);
void set_file_handler(file_handler handler);

// While on, no message box is shown: the program is ending with nobody to answer (a termination signal,
// a logout), and a box would hold the end up until it is killed, with its work unsaved. Each message is
// logged and answered as a box closed without a choice (Cancel or No where it has them), before any
// handler.
// Returns the state before.
bool set_unattended(bool on);

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton default_button = QMessageBox::NoButton);
QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Ok);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                            QMessageBox::No);

QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                       QString* selected_filter = nullptr);
QString save_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                       QString* selected_filter = nullptr);
QString existing_directory(QWidget* parent, const QString& caption, const QString& dir);

// A save dialog's answer with ".suffix" added when the operator typed no suffix. The dialog asked about
// replacing only the name as typed, so a file already under the completed name is asked about here, in
// the dialog's own words. Empty: the operator keeps that file.
QString completed_save_path(QWidget* parent, const QString& title, const QString& path,
                            const QString& suffix);

}  // namespace fzm::gui::prompt
