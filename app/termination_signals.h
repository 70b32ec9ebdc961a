#pragma once

#include <QObject>

class QSocketNotifier;

namespace app {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so that a logout, a shutdown or
// Ctrl+C ends the program in order instead of killing it with the workspace unsaved. One at a time.
class termination_signals final : public QObject {
    Q_OBJECT

public:
    explicit termination_signals(QObject* parent = nullptr);
    ~termination_signals() override;

    // True once a signal has arrived, also when nobody was connected yet.
    bool was_requested() const { return requested_; }

signals:
    void requested(int signal_number);

private:
    void read_signals();

    QSocketNotifier* notifier_ = nullptr;
    bool requested_ = false;
};

}  // namespace app
