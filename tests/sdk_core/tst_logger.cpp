#include "sdk/core/logger.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/test_main.h"

class tst_logger : public QObject {
    Q_OBJECT

private slots:
    void lines_reach_file_and_feed();
    void feed_keeps_the_latest();
    void unusable_folder();
};

void tst_logger::lines_reach_file_and_feed() {
    const QString dir = fzm::test::scratch_dir(QStringLiteral("logs")) + "/nested/logs";
    QVERIFY(fzm::logger::init(dir, 10, 2, 100));
    QSignalSpy added(fzm::logger::instance(), &fzm::logger::line_added);
    fzm::logger::info(QStringLiteral("fzm-xq"), QStringLiteral("start"));
    fzm::logger::warning(QStringLiteral("prompt"), QStringLiteral("asked"));
    fzm::logger::error(QStringLiteral("reading xlsx"), QStringLiteral("Не удалось прочитать файл"));
    QCOMPARE(added.count(), 3);
    const QString last = added.at(2).at(0).toString();
    QVERIFY(last.contains(QStringLiteral("[error] reading xlsx: Не удалось прочитать файл")));
    QCOMPARE(fzm::logger::recent_lines().last(), last);
    fzm::logger::flush();
    QFile f(fzm::logger::file_name());
    QVERIFY(f.fileName().startsWith(dir));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.contains(QStringLiteral("[info] fzm-xq: start")));
    // Each line names its own level: a warning read as an error (or the reverse) misleads whoever reads
    // the log after a run.
    QVERIFY(text.contains(QStringLiteral("[warning] prompt: asked")));
    QVERIFY(text.contains(last));
}

void tst_logger::feed_keeps_the_latest() {
    QVERIFY(fzm::logger::init(fzm::test::scratch_dir(QStringLiteral("feed")), 10, 2, 5));
    for (int i = 0; i < 12; ++i) {
        fzm::logger::info(QStringLiteral("t"), QString::number(i));
    }
    const QStringList lines = fzm::logger::recent_lines();
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.first().endsWith(QStringLiteral("t: 7")));
    QVERIFY(lines.last().endsWith(QStringLiteral("t: 11")));
}

void tst_logger::unusable_folder() {
    const QString dir = fzm::test::scratch_dir(QStringLiteral("blocked"));
    QFile blocker(dir + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!fzm::logger::init(dir + "/file/logs", 10, 2, 100));
    QVERIFY(fzm::logger::file_name().isEmpty());
    fzm::logger::error(QStringLiteral("units"), QStringLiteral("still in the feed"));
    QVERIFY(fzm::logger::recent_lines().last().endsWith(QStringLiteral("units: still in the feed")));
}

FZM_TEST_MAIN_CORE(tst_logger)
#include "tst_logger.moc"
