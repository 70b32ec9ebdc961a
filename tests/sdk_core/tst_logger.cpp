#include "sdk/core/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "tests/support/test_main.h"

namespace {

const QRegularExpression count_pattern(
    QStringLiteral("\\[the entry above came (\\d+) more times and was not written again\\]$"));

// The lines of one repeated entry as its reader sees them: runs of it written, and the counts between.
QStringList runs(const QSignalSpy& added) {
    QStringList found;
    int written = 0;
    for (const QList<QVariant>& line : added) {
        const QRegularExpressionMatch m = count_pattern.match(line.at(0).toString());
        if (!m.hasMatch()) {
            ++written;
            continue;
        }
        if (written > 0) {
            found << QStringLiteral("%1 written").arg(written);
            written = 0;
        }
        found << m.captured(1) + QStringLiteral(" left out");
    }
    if (written > 0) {
        found << QStringLiteral("%1 written").arg(written);
    }
    return found;
}

QStringList file_lines() {
    QFile f(fzm::logger::file_name());
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class tst_logger : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void lines_reach_file_and_feed();
    void feed_keeps_the_latest();
    void unusable_folder();
    void an_entry_repeated_in_a_loop_is_counted();
    void the_count_comes_once_the_repeats_stop();
    void an_entry_repeated_across_turns_of_the_event_loop_is_counted();
    void the_count_waits_for_the_rest_of_the_second();
    void a_count_pending_at_exit_reaches_the_file();
    void another_entry_is_not_counted_with_the_repeats_data();
    void another_entry_is_not_counted_with_the_repeats();
    void the_next_second_writes_the_entry_again();
    void a_second_holds_the_limit_and_flush_writes_the_count_data();
    void a_second_holds_the_limit_and_flush_writes_the_count();

private:
    // Stops the clock of the repeats at now_ms_, so a test passes the second without waiting for it.
    void freeze_clock() {
        now_ms_ = 0;
        fzm::logger::set_clock([this] { return now_ms_; });
    }

    qint64 now_ms_ = 0;
};

void tst_logger::cleanup() {
    fzm::logger::set_clock({});
    // A count a test left pending would land in the next test's file.
    fzm::logger::flush();
}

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

// A loop that stops and leaves the program quiet: the count reaches the file and the viewer within the
// second, not with whatever entry comes next (maybe none before a crash), and tells when it was written.
void tst_logger::the_count_comes_once_the_repeats_stop() {
    QVERIFY(fzm::logger::init(fzm::test::scratch_dir(QStringLiteral("quiet")), 10, 2, 1000));
    QSignalSpy added(fzm::logger::instance(), &fzm::logger::line_added);
    for (int i = 0; i < 5000; ++i) {
        fzm::logger::error(QStringLiteral("Калибровка методом сравнения"),
                           QStringLiteral("Генератор не отвечает"));
    }
    const QDateTime loop_end = QDateTime::currentDateTime();
    QCOMPARE(added.count(), fzm::logger::repeats_per_second);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), fzm::logger::repeats_per_second + 1, 10000);
    const QString count_line = added.last().at(0).toString();
    QVERIFY2(count_line.endsWith(QStringLiteral(
                 "[error] Калибровка методом сравнения: [the entry above came 4900 more times and was not "
                 "written again]")),
             qPrintable(count_line));
    const QDateTime written =
        QDateTime::fromString(count_line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
    QVERIFY2(written >= loop_end && written <= QDateTime::currentDateTime(), qPrintable(count_line));
    QCOMPARE(fzm::logger::recent_lines().last(), count_line);
    const QStringList lines = file_lines();
    QCOMPARE(lines.size(), fzm::logger::repeats_per_second + 1);
    QCOMPARE(lines.last(), count_line);
}

// An entry that comes once per turn of the event loop (a device's signal, a chain of timers) is held to
// the limit as one from a tight loop is: the count's timer waits for the rest of the second, and the
// repeats between its turns are counted, not written.
void tst_logger::an_entry_repeated_across_turns_of_the_event_loop_is_counted() {
    QVERIFY(fzm::logger::init(fzm::test::scratch_dir(QStringLiteral("turns")), 10, 2, 1000));
    freeze_clock();
    QSignalSpy added(fzm::logger::instance(), &fzm::logger::line_added);
    QTimer chain;
    int turns = 0;
    connect(&chain, &QTimer::timeout, this, [&chain, &turns] {
        fzm::logger::warning(QStringLiteral("P307"), QStringLiteral("Команда отклонена"));
        if (++turns == 300) {
            chain.stop();
        }
    });
    chain.start(0);
    QTRY_VERIFY(!chain.isActive());
    fzm::logger::flush();
    QCOMPARE(runs(added), (QStringList{QStringLiteral("100 written"), QStringLiteral("200 left out")}));
}

// Repeats left out late in their second: their count is due when the second ends, not a second later.
void tst_logger::the_count_waits_for_the_rest_of_the_second() {
    QVERIFY(fzm::logger::init(fzm::test::scratch_dir(QStringLiteral("rest")), 10, 2, 1000));
    freeze_clock();
    for (int i = 0; i < fzm::logger::repeats_per_second; ++i) {
        fzm::logger::error(QStringLiteral("script"), QStringLiteral("Канал не найден"));
    }
    now_ms_ = 900;
    fzm::logger::error(QStringLiteral("script"), QStringLiteral("Канал не найден"));
    const QTimer* count = fzm::logger::instance()->findChild<QTimer*>();
    QVERIFY(count && count->isActive());
    QVERIFY2(count->interval() <= 100, qPrintable(QString::number(count->interval())));
}

// The program ends right after the repeats: the count still pending reaches the file as the application
// object goes, with no event loop left to write it.
void tst_logger::a_count_pending_at_exit_reaches_the_file() {
    const QString dir = fzm::test::scratch_dir(QStringLiteral("exit"));
    QProcess helper;
    helper.start(QStringLiteral(FZM_LOGGER_EXIT_HELPER), {dir});
    QVERIFY2(helper.waitForFinished(60000), qPrintable(helper.errorString()));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 0);
    QFile f(dir + QStringLiteral("/fzm.log"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), fzm::logger::repeats_per_second + 1);
    QVERIFY2(lines.last().endsWith(QStringLiteral(
                 "[error] bench: [the entry above came 50 more times and was not written again]")),
             qPrintable(lines.last()));
}

void tst_logger::another_entry_is_not_counted_with_the_repeats_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("another source") << static_cast<int>(fzm::logger::level::error) << QStringLiteral("units")
                                    << QStringLiteral("[error] units: Значение вне диапазона");
    QTest::newRow("another level") << static_cast<int>(fzm::logger::level::warning) << QStringLiteral("table")
                                   << QStringLiteral("[warning] table: Значение вне диапазона");
}

// The same text from elsewhere is news of its own: counted with the repeats it would never be seen.
void tst_logger::another_entry_is_not_counted_with_the_repeats() {
    QFETCH(int, level);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QVERIFY(fzm::logger::init(fzm::test::scratch_dir(QStringLiteral("others")), 10, 2, 1000));
    freeze_clock();
    const QString text = QStringLiteral("Значение вне диапазона");
    for (int i = 0; i < 150; ++i) {
        fzm::logger::error(QStringLiteral("table"), text);
    }
    fzm::logger::write(static_cast<fzm::logger::level>(level), source, text);
    fzm::logger::write(static_cast<fzm::logger::level>(level), source, text);
    const QStringList lines = file_lines();
    QCOMPARE(lines.size(), 103);
    QVERIFY2(lines.at(100).endsWith(QStringLiteral(
                 "[error] table: [the entry above came 50 more times and was not written again]")),
             qPrintable(lines.at(100)));
    QVERIFY2(lines.at(101).endsWith(expected), qPrintable(lines.at(101)));
    QVERIFY2(lines.at(102).endsWith(expected), qPrintable(lines.at(102)));
    QCOMPARE(fzm::logger::recent_lines().last(3), lines.mid(100));
}

// An entry that keeps coming past its second is written in full again each second, with the count of
// the second before ahead of it.
void tst_logger::the_next_second_writes_the_entry_again() {
    QVERIFY(fzm::logger::init(fzm::test::scratch_dir(QStringLiteral("seconds")), 10, 2, 1000));
    freeze_clock();
    QSignalSpy added(fzm::logger::instance(), &fzm::logger::line_added);
    const auto repeat = [](int times) {
        for (int i = 0; i < times; ++i) {
            fzm::logger::error(QStringLiteral("script"), QStringLiteral("Превышено время"));
        }
    };
    repeat(150);
    now_ms_ = 999;
    repeat(1);
    now_ms_ = 1000;
    repeat(150);
    fzm::logger::flush();
    const QStringList expected = {QStringLiteral("100 written"), QStringLiteral("51 left out"),
                                  QStringLiteral("100 written"), QStringLiteral("50 left out")};
    QCOMPARE(runs(added), expected);
    QCOMPARE(file_lines().size(), 202);
}

void tst_logger::a_second_holds_the_limit_and_flush_writes_the_count_data() {
    QTest::addColumn<int>("times");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("at the limit") << 100 << QStringList{QStringLiteral("100 written")};
    QTest::newRow("one past") << 101
                              << QStringList{QStringLiteral("100 written"), QStringLiteral("1 left out")};
    QTest::newRow("many past") << 5000
                               << QStringList{QStringLiteral("100 written"), QStringLiteral("4900 left out")};
}

// Within its second an entry is written as often as the limit says and no more; the count of the rest
// reaches the file on a flush, without waiting for the second to pass.
void tst_logger::a_second_holds_the_limit_and_flush_writes_the_count() {
    QFETCH(int, times);
    QFETCH(QStringList, expected);
    QVERIFY(fzm::logger::init(fzm::test::scratch_dir(QStringLiteral("limit")), 10, 2, 1000));
    freeze_clock();
    QSignalSpy added(fzm::logger::instance(), &fzm::logger::line_added);
    // An entry of the row's own: the row before may not lend it its second.
    const QString text = QStringLiteral("Нет отклика датчика, ") + QLatin1String(QTest::currentDataTag());
    for (int i = 0; i < times; ++i) {
        fzm::logger::warning(QStringLiteral("result"), text);
    }
    fzm::logger::flush();
    QCOMPARE(runs(added), expected);
    QCOMPARE(file_lines().size(), added.count());
    QCOMPARE(file_lines().last(), added.last().at(0).toString());
}

FZM_TEST_MAIN_CORE(tst_logger)
#include "tst_logger.moc"
