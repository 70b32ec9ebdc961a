#include "app/termination_signals.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <iterator>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

namespace app {

#if defined(Q_OS_UNIX)

namespace {

// [0] is written by the handler, [1] is read on the GUI thread.
int signal_socket[2] = {-1, -1};

constexpr int watched_signals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction previous_actions[std::size(watched_signals)];

// Only async-signal-safe work here: the number goes down the socket and the GUI thread does the rest.
extern "C" void on_termination_signal(int number) {
    const int saved_errno = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signal_socket[0], &byte, 1);
    errno = saved_errno;
}

}  // namespace

termination_signals::termination_signals(QObject* parent) : QObject(parent) {
    Q_ASSERT(signal_socket[0] < 0);
    // Non-blocking: a flood of signals never blocks the handler, and the reader stops at an empty socket.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signal_socket) != 0) {
        qWarning("Cannot watch termination signals: socketpair failed");
        signal_socket[0] = signal_socket[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(signal_socket[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &termination_signals::read_signals);
    for (std::size_t i = 0; i < std::size(watched_signals); ++i) {
        const int number = watched_signals[i];
        sigaction(number, nullptr, &previous_actions[i]);
        // A program started with nohup keeps ignoring the hang-up.
        if (number == SIGHUP && previous_actions[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = on_termination_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
}

termination_signals::~termination_signals() {
    if (signal_socket[0] < 0) {
        return;
    }
    for (std::size_t i = 0; i < std::size(watched_signals); ++i) {
        sigaction(watched_signals[i], &previous_actions[i], nullptr);
    }
    delete notifier_;
    ::close(signal_socket[0]);
    ::close(signal_socket[1]);
    signal_socket[0] = signal_socket[1] = -1;
}

void termination_signals::read_signals() {
    char bytes[16];
    int last = 0;
    for (ssize_t n; (n = ::read(signal_socket[1], bytes, sizeof bytes)) > 0;) {
        last = bytes[n - 1];
    }
    if (last == 0) {
        return;
    }
    requested_ = true;
    emit requested(last);
}

#else

termination_signals::termination_signals(QObject* parent) : QObject(parent) {}
termination_signals::~termination_signals() = default;
void termination_signals::read_signals() {}

#endif

}  // namespace app
