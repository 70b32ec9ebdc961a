/*
 * Keeps a second copy of the program off one configuration folder by holding a lock file inside
 * it. acquire makes the folder, then retries the lock every 50 ms until it is taken, the folder
 * proves unlockable, or the closing wait runs out. Only a timeout ends in a warning box and false.
 * An unlockable folder is stored as a reason and the start goes on; log_unguarded writes that
 * reason once called, so it belongs after acquire.
 */
#include "app/single_instance.h"

#include "sdk/core/logger.h"
#include "sdk/gui/prompt.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QThread>

namespace app {

single_instance::single_instance(const QString& folder)
    : folder_(folder), lock_(folder + QLatin1Char('/') + file_name) {}

bool single_instance::acquire() {
    QDir().mkpath(folder_);
    // Started before the first try, so the whole wait is 5000 ms, about 100 tries 50 ms apart.
    const QDeadlineTimer deadline(closing_wait_ms);
    for (;;) {
        const process_lock::outcome outcome = lock_.try_lock();
        if (outcome == process_lock::outcome::locked) {
            return true;
        }
        if (outcome == process_lock::outcome::unavailable) {
            // A folder where no lock can be made (read-only, gone) cannot keep an autosave either; refusing
            // the start would keep the operator from the bench for nothing, so the program runs unguarded.
            unguarded_reason_ = QStringLiteral(
                                    "Cannot lock the configuration folder, a second copy of the "
                                    "program is not kept out: ") +
                                QDir::toNativeSeparators(lock_.path()) + QStringLiteral(": ") +
                                lock_.error_string();
            qWarning().noquote() << unguarded_reason_;
            return true;
        }
        // Checked after a failed try, so at least one try always happens.
        if (deadline.hasExpired()) {
            break;
        }
        QThread::msleep(50);
    }
    const QString text =
        QString::fromUtf8(
            "Программа уже запущена с этой папкой настроек или ещё сохраняет рабочее пространство при "
            "закрытии:\n%1\n\nДождитесь, пока она закроется, или перейдите в её окно. Вторая копия "
            "программы не запускается, чтобы не записать рабочее пространство поверх чужого.")
            .arg(QDir::toNativeSeparators(folder_));
    qWarning().noquote() << text;
    fzm::gui::prompt::warning(nullptr, QString::fromUtf8("Программа уже запущена"), text, QMessageBox::Ok);
    return false;
}

void single_instance::log_unguarded() const {
    // Empty when the lock was taken or acquire has not run.
    if (!unguarded_reason_.isEmpty()) {
        fzm::logger::warning(QStringLiteral("fzm-xq"), unguarded_reason_);
    }
}

}  // namespace app
