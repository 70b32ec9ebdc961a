#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

namespace fzm {

// Whether a call of an object's method through its meta-call is a signal called as a function, refused
// then. The program emits its signals in C++; only the script engine calls one so (Qt exposes every
// signal to scripts as a callable member), and a script must not announce what never happened. A class
// names the signals it declares for scripts to emit in its class info "script_emitted_signals", a list
// of names separated by commas. A refusal goes to the refusal handler; without one, or when it declines,
// it is logged.
bool refuse_signal_call(const QObject* object, int method_index);

// Takes the text of a refused call; true when it raised the text as an error of the script that made the
// call. Set by the script engine.
using signal_call_refusal = bool (*)(const QString& text);
void set_signal_call_refusal(signal_call_refusal refusal);

// A base whose signals scripts may connect to but not emit: a notice the program's own receivers act on
// (rows removed, a run stopped, a device gone) comes only from the object itself.
template <class Base>
class sealed_signals : public Base {
public:
    using Base::Base;

    int qt_metacall(QMetaObject::Call call, int id, void** args) override {
        if (call == QMetaObject::InvokeMetaMethod && refuse_signal_call(this, id)) {
            return -1;
        }
        return Base::qt_metacall(call, id, args);
    }
};

}  // namespace fzm
