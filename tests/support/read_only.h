#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fzm::test {

// Makes a file or folder read-only for the program under test, and writable again when it goes out of
// scope, so that the test's temporary folder can be removed. Permissions do not stop the superuser, who
// gets the immutable flag instead. made() is false when neither works here.
class read_only final {
public:
    explicit read_only(const QString& path) : path_(path) { made_ = set(true); }
    ~read_only() {
        if (made_) {
            set(false);
        }
    }
    read_only(const read_only&) = delete;
    read_only& operator=(const read_only&) = delete;

    bool made() const { return made_; }

private:
    bool set(bool on) const {
        if (::geteuid() != 0) {
            const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadUser;
            const QFileDevice::Permissions passable = QFileDevice::ExeOwner | QFileDevice::ExeUser;
            const QFileDevice::Permissions writable = QFileDevice::WriteOwner | QFileDevice::WriteUser;
            const bool folder = QFileInfo(path_).isDir();
            return QFile::setPermissions(path_, readable | (folder ? passable : QFileDevice::Permissions()) |
                                                    (on ? QFileDevice::Permissions() : writable));
        }
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    QString path_;
    bool made_ = false;
};

}  // namespace fzm::test
