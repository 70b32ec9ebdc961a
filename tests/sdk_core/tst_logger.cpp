#include "sdk/core/logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/test_main.h"

class tst_logger : public QObject {
    Q_OBJECT

private slots:
    void lines_reach_file_and_feed();
    void feed_keeps_the_latest();
    void unusable_folder();
    void an_entry_repeated_in_a_loop_is_counted();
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

// A refusal repeated in a tight loop is written a limited number of times a second, then counted: the
// count follows with the next other entry, so the log still tells how often it came.
void tst_logger::an_entry_repeated_in_a_loop_is_counted() {
    QVERIFY(fzm::logger::init(fzm::test::scratch_dir(QStringLiteral("repeats")), 10, 2, 1000));
    QSignalSpy added(fzm::logger::instance(), &fzm::logger::line_added);
    const int repeats = fzm::logger::repeats_per_second * 10;
    for (int i = 0; i < repeats; ++i) {
        fzm::logger::error(QStringLiteral("Удар"), QStringLiteral("Запись не сохранена"));
    }
    fzm::logger::info(QStringLiteral("Удар"), QStringLiteral("Запись не сохранена"));  // another level
    fzm::logger::flush();
    const int written = static_cast<int>(added.count());
    QVERIFY2(written < repeats / 2, qPrintable(QString::number(written)));
    qint64 left_out = 0;
    int full = 0;
    for (const QList<QVariant>& line : std::as_const(added)) {
        const QString text = line.at(0).toString();
        full += text.endsWith(QStringLiteral("[error] Удар: Запись не сохранена")) ? 1 : 0;
        static const QRegularExpression count(QStringLiteral("came (\\d+) more times"));
        const QRegularExpressionMatch m = count.match(text);
        if (m.hasMatch()) {
            QVERIFY(text.contains(QStringLiteral("[error] Удар: ")));
            left_out += m.captured(1).toLongLong();
        }
    }
    QCOMPARE(full + left_out, repeats);
    QVERIFY(added.last().at(0).toString().endsWith(QStringLiteral("[info] Удар: Запись не сохранена")));
}

FZM_TEST_MAIN_CORE(tst_logger)
#include "tst_logger.moc"
