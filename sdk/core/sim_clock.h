#pragma once

#include <QObject>

namespace fzm::sim {

// The simulated bench's monotonic clock; tests switch it to manual mode and advance it by hand.
class clock final : public QObject {
    Q_OBJECT
public:
    static clock* instance();
    // Nanoseconds on the bench clock (monotonic in both modes).
    static qint64 now_ns();
    // Manual mode freezes the clock where it is; only advance() moves it. Leaving manual mode goes on
    // from the manual time, so the clock never steps back.
    static void set_manual(bool manual);
    static bool is_manual();
    // Manual mode only (ignored otherwise): moves the clock on and lets every simulated device take
    // the new samples at once (signals of devices and meters are emitted inside this call).
    static void advance(double seconds);

signals:
    void advanced();

private:
    clock() = default;
};

}  // namespace fzm::sim
