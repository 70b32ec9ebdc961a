#include "app/process_lock.h"
#include "app/single_instance.h"
#include "sdk/core/logger.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <latch>
#include <thread>
#include <vector>

#include "tests/support/prompt_recorder.h"
#include "tests/support/read_only.h"
#include "tests/support/test_main.h"

using namespace fzm::test;

namespace {

using outcome = app::process_lock::outcome;

QString lock_path(const QString& folder) {
    return folder + QLatin1Char('/') + app::single_instance::file_name;
}

void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray holder_line() {
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n';
}

}  // namespace

// The lock that keeps a second copy of the program out: a file left behind by a copy that is gone never
// counts, a live holder always does, and a folder that cannot hold a lock does not stop the start.
class tst_single_instance final : public QObject {
    Q_OBJECT

private slots:
    void init() { prompt_recorder::instance().reset(); }

    void left_file_is_taken_over_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no file") << false << QByteArray();
        QTest::newRow("empty") << true << QByteArray();
        QTest::newRow("another host") << true << QByteArray("999999\nfzm-xq\nanother-host\n");
        QTest::newRow("a process gone, this host")
            << true << QByteArray("4194303\nfzm-xq\n") + QSysInfo::machineHostName().toUtf8() + '\n';
        QTest::newRow("not a lock at all") << true << QByteArray("\x00\xff\x01garbage", 10);
    }

    // Whatever the file holds, nobody holds it: it is taken, names its holder, and goes with the lock.
    void left_file_is_taken_over() {
        QFETCH(bool, present);
        QFETCH(QByteArray, content);
        const QString path = lock_path(scratch_dir(QStringLiteral("left")));
        if (present) {
            write_bytes(path, content);
        }
        app::process_lock lock(path);
        QCOMPARE(lock.try_lock(), outcome::locked);
        QVERIFY(lock.is_locked());
        QVERIFY(read_bytes(path).startsWith(holder_line()));
        lock.unlock();
        QVERIFY(!lock.is_locked());
        QVERIFY(!QFile::exists(path));
    }

    // A live holder keeps every other out, also one in the same process, until it lets go.
    void live_holder_keeps_others_out() {
        const QString path = lock_path(scratch_dir(QStringLiteral("held")));
        app::process_lock first(path);
        app::process_lock second(path);
        QCOMPARE(first.try_lock(), outcome::locked);
        QCOMPARE(second.try_lock(), outcome::held_elsewhere);
        QVERIFY(!second.is_locked());
        QVERIFY(read_bytes(path).startsWith(holder_line()));
        first.unlock();
        QCOMPARE(second.try_lock(), outcome::locked);
    }

    // A lock file removed from outside while its copy runs (a cleaning tool, a person) lets the next copy
    // lock a new one; the first copy's orderly end leaves that one alone, so a third is still kept out.
    void lock_removed_from_outside_stays_with_the_next_holder() {
        const QString path = lock_path(scratch_dir(QStringLiteral("removed")));
        app::process_lock first(path);
        QCOMPARE(first.try_lock(), outcome::locked);
        QVERIFY(QFile::remove(path));
        app::process_lock second(path);
        QCOMPARE(second.try_lock(), outcome::locked);

        first.unlock();
        QVERIFY(QFile::exists(path));
        app::process_lock third(path);
        QCOMPARE(third.try_lock(), outcome::held_elsewhere);
        second.unlock();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(third.try_lock(), outcome::locked);
    }

    void start_opening_as_the_holder_ends_data() {
        QTest::addColumn<bool>("another_starts");
        QTest::newRow("another start takes the new file") << true;
        QTest::newRow("nobody else starts") << false;
    }

    // The moment the race below only hits by chance, made to happen: a start opens the file, its holder
    // ends (removing it) and maybe another start locks a new one, and only then does the first start lock
    // what it opened. It must not hold that removed file; whoever holds, holds the file at the path.
    void start_opening_as_the_holder_ends() {
        QFETCH(bool, another_starts);
        const QString path = lock_path(scratch_dir(QStringLiteral("opened")));
        app::process_lock holder(path);
        app::process_lock starter(path);
        app::process_lock other(path);
        QCOMPARE(holder.try_lock(), outcome::locked);
        bool ended = false;
        outcome others = outcome::unavailable;
        app::process_lock::run_once_after_open([&] {
            ended = true;
            holder.unlock();
            if (another_starts) {
                others = other.try_lock();
            }
        });
        const outcome starts = starter.try_lock();
        QVERIFY(ended);
        if (another_starts) {
            QCOMPARE(others, outcome::locked);
        }
        QCOMPARE(starts, another_starts ? outcome::held_elsewhere : outcome::locked);
        QCOMPARE(starter.is_locked(), !another_starts);
        QVERIFY(QFile::exists(path));
        app::process_lock newcomer(path);
        QCOMPARE(newcomer.try_lock(), outcome::held_elsewhere);
    }

    // Copies that start and end on one path at the same moments: a start that opened the file just
    // before its holder removed it must not go on holding that removed file while another start locks
    // the new one at the path. Never two holders at once.
    void starts_racing_an_ending_holder_never_hold_together() {
        const QString path = lock_path(scratch_dir(QStringLiteral("race")));
        constexpr int copies = 4;
        // Each copy takes the lock this often; a copy kept out past the bound of tries gives up, so the
        // test ends whatever the machine's load.
        constexpr int takes = 100;
        constexpr int most_tries = 1000000;
        std::atomic<int> holders{0};
        std::atomic<int> most{0};
        std::vector<int> taken(copies, 0);
        std::latch ready(copies);
        std::vector<std::thread> threads;
        for (int c = 0; c < copies; ++c) {
            threads.emplace_back([&, c] {
                app::process_lock lock(path);
                ready.arrive_and_wait();
                for (int tries = 0; taken[c] < takes && tries < most_tries; ++tries) {
                    if (lock.try_lock() != outcome::locked) {
                        std::this_thread::yield();
                        continue;
                    }
                    ++taken[c];
                    const int now = holders.fetch_add(1) + 1;
                    int seen = most.load();
                    while (now > seen && !most.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::yield();
                    holders.fetch_sub(1);
                    lock.unlock();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        QCOMPARE(most.load(), 1);
        QCOMPARE(taken, std::vector<int>(copies, takes));
    }

    // A program the holder starts does not inherit the lock: it would keep it after the holder ended.
    void started_programs_do_not_inherit_the_lock() {
        const QString path = lock_path(scratch_dir(QStringLiteral("inherit")));
        app::process_lock lock(path);
        QCOMPARE(lock.try_lock(), outcome::locked);
        QProcess child;
        child.start(QStringLiteral("/bin/ls"), {QStringLiteral("-l"), QStringLiteral("/proc/self/fd")});
        QVERIFY(child.waitForFinished(10000));
        const QString open_files = QString::fromLocal8Bit(child.readAllStandardOutput());
        QVERIFY(open_files.contains(QStringLiteral("/proc/")));
        QVERIFY2(!open_files.contains(app::single_instance::file_name), qPrintable(open_files));
    }

    void read_only_places_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("folder") << QStringLiteral("folder") << true;
        QTest::newRow("file") << QStringLiteral("file") << false;
    }

    // A lock file left in a folder, or as a file, that has since become read-only is taken over all the
    // same, and still keeps a second holder out; it stays behind, which blocks nobody.
    void read_only_places() {
        QFETCH(QString, what);
        QFETCH(bool, rewritten);
        const QString folder = scratch_dir(QStringLiteral("read-only ") + what);
        const QString path = lock_path(folder);
        const QByteArray left("999999\nfzm-xq\nanother-host\n");
        write_bytes(path, left);
        const read_only closed(what == QLatin1String("folder") ? folder : path);
        if (!closed.made()) {
            QSKIP("Nothing can be made read-only here");
        }
        app::process_lock first(path);
        app::process_lock second(path);
        QCOMPARE(first.try_lock(), outcome::locked);
        QCOMPARE(second.try_lock(), outcome::held_elsewhere);
        QCOMPARE(read_bytes(path).startsWith(holder_line()), rewritten);
        first.unlock();
        QVERIFY(QFile::exists(path));
        QCOMPARE(second.try_lock(), outcome::locked);
    }

    // A read-only folder that holds no lock file yet cannot take one: the program starts unguarded, says
    // so in its log and shows no box.
    void read_only_folder_without_a_lock_starts_unguarded() {
        const QString folder = scratch_dir(QStringLiteral("unguarded"));
        const read_only closed(folder);
        if (!closed.made()) {
            QSKIP("Nothing can be made read-only here");
        }
        app::single_instance instance(folder);
        QVERIFY(instance.acquire());
        QVERIFY(prompt_recorder::instance().messages().isEmpty());
        const QString reason = instance.unguarded_reason();
        // Why the file cannot be made, not that there is none.
        QCOMPARE(reason,
                 QStringLiteral("Cannot lock the configuration folder, a second copy of the program is not "
                                "kept out: ") +
                     lock_path(folder) + QStringLiteral(": ") +
                     qt_error_string(::geteuid() == 0 ? EPERM : EACCES));
        instance.log_unguarded();
        const QStringList lines = fzm::logger::recent_lines();
        QVERIFY(!lines.isEmpty() && lines.last().endsWith(reason));
    }

    // A folder that can hold the lock gives no such line.
    void guarded_start_logs_nothing() {
        const QString folder = scratch_dir(QStringLiteral("guarded"));
        app::single_instance instance(folder);
        QVERIFY(instance.acquire());
        QVERIFY(instance.unguarded_reason().isEmpty());
        const QStringList before = fzm::logger::recent_lines();
        instance.log_unguarded();
        QCOMPARE(fzm::logger::recent_lines(), before);
        QVERIFY(QFile::exists(lock_path(folder)));
        app::process_lock other(lock_path(folder));
        QCOMPARE(other.try_lock(), outcome::held_elsewhere);
    }
};

FZM_TEST_MAIN(tst_single_instance)
#include "tst_single_instance.moc"
