#include "sdk/core/json_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "tests/support/test_main.h"

// A record named by a path from outside is read only from a regular file within the bound, and what is
// not one is refused at once: a pipe would wait for a writer, a device never end.
class tst_json_file final : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void read_only_from_a_bounded_regular_file_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("room");  // bytes allowed beyond the record's own
        QTest::addColumn<bool>("read");
        QTest::newRow("record at the bound") << QStringLiteral("file") << qint64(0) << true;
        QTest::newRow("record one byte past") << QStringLiteral("file") << qint64(-1) << false;
        QTest::newRow("pipe") << QStringLiteral("pipe") << qint64(1000) << false;
        QTest::newRow("endless device") << QStringLiteral("/dev/zero") << qint64(1000) << false;
        QTest::newRow("folder") << QStringLiteral("folder") << qint64(1000) << false;
    }
    void read_only_from_a_bounded_regular_file() {
        QFETCH(QString, kind);
        QFETCH(qint64, room);
        QFETCH(bool, read);
        const QByteArray record = R"({"series_id":"s1","summary":{"frequency":160}})";
        QString path = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()));
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(record);
        } else if (kind == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            path = kind;
        }
        const QJsonObject object = fzm::json_file::read_object(path, record.size() + room);
        QCOMPARE(object.value(QStringLiteral("series_id")).toString(),
                 read ? QStringLiteral("s1") : QString());
    }
};

FZM_TEST_MAIN_CORE(tst_json_file)
#include "tst_json_file.moc"
