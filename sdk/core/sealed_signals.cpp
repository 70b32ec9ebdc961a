/*
 * Refuses calls that would emit a signal its class has not listed in the script_emitted_signals
 * class info, and reports each refusal to an installed handler or else to the program log.
 */
#include "sdk/core/sealed_signals.h"

#include "sdk/core/logger.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaMethod>

namespace fzm {

namespace {

// Stays null until set_signal_call_refusal installs one.
signal_call_refusal refusal_handler = nullptr;

bool declared_for_scripts(const QMetaObject* meta, const QByteArray& name) {
    const int info = meta->indexOfClassInfo("script_emitted_signals");
    if (info < 0) {
        return false;
    }
    // The list is comma-separated; trimming lets spaces follow the commas.
    const QList<QByteArray> names = QByteArray(meta->classInfo(info).value()).split(',');
    for (const QByteArray& allowed : names) {
        if (allowed.trimmed() == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

void set_signal_call_refusal(signal_call_refusal refusal) {
    refusal_handler = refusal;
}

bool refuse_signal_call(const QObject* object, int method_index) {
    const QMetaObject* meta = object->metaObject();
    const QMetaMethod method = meta->method(method_index);
    // Anything but a signal passes, and so does any listed signal.
    if (method.methodType() != QMetaMethod::Signal || declared_for_scripts(meta, method.name())) {
        return false;
    }
    const QString text =
        QCoreApplication::translate("fzm::sealed_signals",
                                    "%1 is a notice of the program: a script may connect a handler to it "
                                    "but not emit it.")
            .arg(QString::fromLatin1(method.name()));
    // A handler that returns false leaves the refusal to the log.
    if (!refusal_handler || !refusal_handler(text)) {
        logger::error(QStringLiteral("script"), text);
    }
    return true;
}

}  // namespace fzm
