/*
 * Routes message boxes and file dialogs through one place. While unattended mode is on, a message
 * is logged as a warning and answered as if its box had been closed. Otherwise an installed
 * message handler answers it, and only without one does a Qt message box appear. File requests go
 * to an installed file handler when there is one, else to the matching QFileDialog; unattended
 * mode does not affect them. The handlers and the mode live in function-local statics, written by
 * the set_ functions and read on every call.
 */
#include "sdk/gui/prompt.h"

#include "sdk/core/logger.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <utility>

namespace fzm::gui::prompt {

namespace {

// An empty handler, the state before any is set, means the standard Qt box is shown.
message_handler& installed_message_handler() {
    static message_handler handler;
    return handler;
}

file_handler& installed_file_handler() {
    static file_handler handler;
    return handler;
}

bool& unattended() {
    static bool on = false;
    return on;
}

// What a box closed without a choice returns: its way out when it has one, else its only answer.
QMessageBox::StandardButton closed_answer(const message& m) {
    // The ways out are tried in this order: Yes | No answers No, and Yes | No | Cancel answers
    // Cancel.
    for (const QMessageBox::StandardButton out :
         {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Close, QMessageBox::Abort}) {
        if (m.buttons.testFlag(out)) {
            return out;
        }
    }
    // Without a way out, the default button answers.
    if (m.default_button != QMessageBox::NoButton) {
        return m.default_button;
    }
    // Failing that, the lowest set bit of buttons answers: Ok alone answers Ok, and no buttons at
    // all answers NoButton.
    for (int bit = 0; bit < 32; ++bit) {
        const auto button = static_cast<QMessageBox::StandardButton>(1u << bit);
        if (m.buttons.testFlag(button)) {
            return button;
        }
    }
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton show(QWidget* parent, const message& m) {
    // Checked before the handler, so unattended mode wins even when a handler is installed, and
    // the message still reaches the log.
    if (unattended()) {
        fzm::logger::warning(QStringLiteral("prompt"), m.title + QStringLiteral(": ") + m.text);
        return closed_answer(m);
    }
    // The handler replaces the box entirely and is not given the parent.
    if (const auto& handler = installed_message_handler()) {
        return handler(m);
    }
    switch (m.kind) {
        case message_kind::information:
            return QMessageBox::information(parent, m.title, m.text, m.buttons, m.default_button);
        case message_kind::warning:
            return QMessageBox::warning(parent, m.title, m.text, m.buttons, m.default_button);
        case message_kind::critical:
            return QMessageBox::critical(parent, m.title, m.text, m.buttons, m.default_button);
        case message_kind::question:
            return QMessageBox::question(parent, m.title, m.text, m.buttons, m.default_button);
    }
    return QMessageBox::NoButton;
}

QString ask_file(QWidget* parent, const file_request& request, QString* selected_filter) {
    // The handler's filter is written back only when the caller passed a pointer for it.
    if (const auto& handler = installed_file_handler()) {
        const file_answer answer = handler(request);
        if (selected_filter) {
            *selected_filter = answer.selected_filter;
        }
        return answer.path;
    }
    switch (request.kind) {
        case file_kind::open:
            return QFileDialog::getOpenFileName(parent, request.caption, request.dir, request.filter,
                                                selected_filter);
        case file_kind::save:
            return QFileDialog::getSaveFileName(parent, request.caption, request.dir, request.filter,
                                                selected_filter);
        case file_kind::directory:
            // A directory request has no filter, so selected_filter is left as it was.
            return QFileDialog::getExistingDirectory(parent, request.caption, request.dir);
    }
    return {};
}

}  // namespace

void set_message_handler(message_handler handler) {
    installed_message_handler() = std::move(handler);
}

void set_file_handler(file_handler handler) {
    installed_file_handler() = std::move(handler);
}

bool set_unattended(bool on) {
    // Returns the previous mode, so a caller can restore it afterwards.
    return std::exchange(unattended(), on);
}

QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
    return show(parent, {message_kind::information, title, text, buttons});
}

QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton default_button) {
    return show(parent, {message_kind::warning, title, text, buttons, default_button});
}

QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons) {
    return show(parent, {message_kind::critical, title, text, buttons});
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons) {
    return show(parent, {message_kind::question, title, text, buttons});
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                       QString* selected_filter) {
    return ask_file(parent, {file_kind::open, caption, dir, filter}, selected_filter);
}

QString save_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                       QString* selected_filter) {
    return ask_file(parent, {file_kind::save, caption, dir, filter}, selected_filter);
}

QString existing_directory(QWidget* parent, const QString& caption, const QString& dir) {
    return ask_file(parent, {file_kind::directory, caption, dir, {}}, nullptr);
}

QString completed_save_path(QWidget* parent, const QString& title, const QString& path,
                            const QString& suffix) {
    // An empty path, or one whose file name already has a suffix, is returned unchanged: "log.txt"
    // stays as it is, while "log" with suffix "txt" becomes "log.txt".
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    const QString completed = path + QLatin1Char('.') + suffix;
    // The file that will be written is not the path that was chosen, so replacing it is confirmed
    // here. No is the default, and any answer but Yes gives an empty path, including the No that
    // unattended mode answers.
    if (QFileInfo::exists(completed)) {
        // Translated in the QFileDialog context, so Qt's own translation of this text applies when
        // one is installed.
        const QString text =
            QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?")
                .arg(QFileInfo(completed).fileName());
        if (warning(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
            QMessageBox::Yes) {
            return QString();
        }
    }
    return completed;
}

}  // namespace fzm::gui::prompt
