#include "sdk/core/input_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/test_main.h"
#include "tests/support/unblocked_fifo.h"

// A file named from outside is read only when it is a regular file within the bound; a pipe or a device is
// refused before it is opened, a file too large before a byte is read.
class tst_input_file final : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void only_bounded_regular_files_are_read_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("room");     // bytes allowed beyond the file's own
        QTest::addColumn<QString>("reason");  // of the refusal before opening; "open": the opening's own
        QTest::newRow("file at the bound") << "file" << qint64(0) << "";
        QTest::newRow("file one byte past")
            << "file" << qint64(-1) << "The file holds 20 bytes, more than the 19 bytes a read takes.";
        // The buffer follows the file, not the bound: a bound far past any memory still reads a small file.
        QTest::newRow("file far within the bound") << "file" << (qint64(1) << 50) << "";
        QTest::newRow("link to a file") << "link" << qint64(0) << "";
        QTest::newRow("pipe") << "pipe" << qint64(1000) << "%1 is a pipe or a device, not a file.";
        QTest::newRow("endless device")
            << "/dev/zero" << qint64(1000) << "%1 is a pipe or a device, not a file.";
        QTest::newRow("link to a device")
            << "device link" << qint64(1000) << "%1 is a pipe or a device, not a file.";
        QTest::newRow("folder") << "folder" << qint64(1000) << "open";
        QTest::newRow("missing") << "missing" << qint64(1000) << "open";
    }
    void only_bounded_regular_files_are_read() {
        QFETCH(QString, kind);
        QFETCH(qint64, room);
        QFETCH(QString, reason);
        const QByteArray content = "twenty bytes of text";
        QString path = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()));
        std::unique_ptr<fzm::test::unblocked_fifo> pipe;
        if (kind == "file" || kind == "link") {
            const QString target = kind == "file" ? path : path + " target";
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            if (kind == "link") {
                QVERIFY(QFile::link(target, path));
            }
        } else if (kind == "pipe") {
            pipe = std::make_unique<fzm::test::unblocked_fifo>(path);
            QVERIFY(pipe->made());
        } else if (kind == "device link") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind != "missing") {
            path = kind;
        }
        const qint64 bound = content.size() + room;
        const QString expected = reason == "open" ? QString() : reason.arg(path);
        QCOMPARE(fzm::input_file::refusal(path, bound), expected);

        QString why;
        const std::optional<QByteArray> read = fzm::input_file::read_all(path, bound, &why);
        QCOMPARE(read.has_value(), reason.isEmpty());
        if (read) {
            QCOMPARE(*read, content);
        } else if (reason == "open") {
            QVERIFY(!why.isEmpty());
        } else {
            QCOMPARE(why, expected);
        }
        if (pipe) {
            QCOMPARE(pipe->readers(), 0);
        }
    }

    void content_past_the_stated_size_data() {
        QTest::addColumn<qint64>("room");  // bytes allowed beyond the content
        QTest::newRow("content at the bound") << qint64(0);
        QTest::newRow("content one byte past the bound") << qint64(-1);
        QTest::newRow("content far within the bound") << (qint64(1) << 40);
    }
    // A file that holds more than its stated size (a procfs file states none; a file may grow after its
    // size is checked) is read whole within the bound and refused past it, never cut to the bound.
    void content_past_the_stated_size() {
        QFETCH(qint64, room);
        const QString path = QStringLiteral("/proc/self/cmdline");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            QSKIP("no procfs here");
        }
        const QByteArray content = file.readAll();
        QVERIFY(QFileInfo(path).size() < content.size());
        const qint64 bound = content.size() + room;
        QCOMPARE(fzm::input_file::refusal(path, bound), QString());  // the stated size fits
        QString why;
        const std::optional<QByteArray> read = fzm::input_file::read_all(path, bound, &why);
        QCOMPARE(read.has_value(), room >= 0);
        if (read) {
            QCOMPARE(*read, content);
        } else {
            QCOMPARE(why, QStringLiteral("The file holds %1 bytes, more than the %2 bytes a read takes.")
                              .arg(bound + 1)
                              .arg(bound));
        }
    }
};

FZM_TEST_MAIN_CORE(tst_input_file)
#include "tst_input_file.moc"
