#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace fzm::test {

// A named pipe nobody writes to: a read that opens it would wait for good. A helper thread opens it for
// writing whenever a reader waits and closes it at once, so such a read ends with nothing, and a test of
// code that should never open the pipe fails instead of hanging. readers() tells how often that happened.
class unblocked_fifo final {
public:
    explicit unblocked_fifo(const QString& path) : path_(QFile::encodeName(path)) {
        made_ = ::mkfifo(path_.constData(), 0600) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                // Without a reader a non-blocking open for writing fails at once.
                if (const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                    ++readers_;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~unblocked_fifo() {
        stop_ = true;
        thread_.join();
        ::unlink(path_.constData());
    }
    unblocked_fifo(const unblocked_fifo&) = delete;
    unblocked_fifo& operator=(const unblocked_fifo&) = delete;

    bool made() const { return made_; }
    int readers() const { return readers_; }

private:
    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> readers_{0};
    std::thread thread_;
};

}  // namespace fzm::test
