/*
 * Replaces the prompt module's message and file handlers with functions that log each request into
 * one process-wide recorder and return the answers tests queued, oldest first. When no answer is
 * queued, a message gets a default button and a file request gets a default-constructed answer.
 * Tests queue answers before the code under test asks, read the logs afterwards, and call reset()
 * between tests.
 */
#pragma once

#include "sdk/gui/prompt.h"

#include <QList>
#include <QQueue>

// Answers message boxes and file dialogs in tests and keeps what was shown.
namespace fzm::test {

class prompt_recorder final {
public:
    static prompt_recorder& instance() {
        static prompt_recorder recorder;
        return recorder;
    }

    static void install_default() {
        // The handlers capture nothing and reach the singleton through instance(), so the recorder
        // they use is the one tests read.
        fzm::gui::prompt::set_message_handler([](const fzm::gui::prompt::message& m) {
            auto& self = instance();
            self.messages_.append(m);
            if (!self.message_answers_.isEmpty()) {
                // A queued answer is returned whatever buttons the message offers.
                return self.message_answers_.dequeue();
            }
            // Unanswered questions take the safe side.
            if (m.buttons.testFlag(QMessageBox::Ok)) return QMessageBox::Ok;
            // The Ok check above comes first, so Ok|Cancel gets Ok, while a Yes|No question gets
            // No.
            if (m.buttons.testFlag(QMessageBox::No)) return QMessageBox::No;
            if (m.buttons.testFlag(QMessageBox::Cancel)) return QMessageBox::Cancel;
            return QMessageBox::NoButton;
        });
        fzm::gui::prompt::set_file_handler([](const fzm::gui::prompt::file_request& r) {
            auto& self = instance();
            self.file_requests_.append(r);
            if (!self.file_answers_.isEmpty()) {
                return self.file_answers_.dequeue();
            }
            return fzm::gui::prompt::file_answer{};
        });
    }

    // Also drops unused queued answers, so they cannot answer a later test's prompts.
    void reset() {
        messages_.clear();
        file_requests_.clear();
        message_answers_.clear();
        file_answers_.clear();
    }

    void answer_message(QMessageBox::StandardButton button) { message_answers_.enqueue(button); }
    void answer_file(const QString& path, const QString& filter = {}) { file_answers_.enqueue({path, filter}); }

    const QList<fzm::gui::prompt::message>& messages() const { return messages_; }
    const QList<fzm::gui::prompt::file_request>& file_requests() const { return file_requests_; }

    QString last_text() const { return messages_.isEmpty() ? QString() : messages_.last().text; }
    QString last_title() const { return messages_.isEmpty() ? QString() : messages_.last().title; }

private:
    QList<fzm::gui::prompt::message> messages_;
    QList<fzm::gui::prompt::file_request> file_requests_;
    QQueue<QMessageBox::StandardButton> message_answers_;
    QQueue<fzm::gui::prompt::file_answer> file_answers_;
};

}  // namespace fzm::test
