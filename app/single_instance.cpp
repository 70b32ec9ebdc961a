#include "app/single_instance.h"

#include "sdk/gui/prompt.h"

#include <QDebug>
#include <QDir>

namespace app {

single_instance::single_instance(const QString& folder)
    : folder_(folder), lock_(folder + QLatin1Char('/') + file_name) {
    // The lock lasts as long as the program: only a holder that is gone makes it stale, never its age.
    lock_.setStaleLockTime(0);
}

bool single_instance::acquire() {
    QDir().mkpath(folder_);
    if (lock_.tryLock(closing_wait_ms)) {
        return true;
    }
    if (lock_.error() != QLockFile::LockFailedError) {
        // A folder where no lock can be made cannot keep an autosave either; the program still runs.
        qWarning().noquote() << "Cannot lock the configuration folder:" << folder_;
        return true;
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

}  // namespace app
