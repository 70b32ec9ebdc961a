/*
 * Checks how controller command words become display names, how a journal entry's JSON becomes the
 * two- or three-line text the panel shows, and how event times are formatted. The journal tests
 * build their timestamps on the current date so the expected texts show times alone. Another day's
 * timestamp is expected with its date in front.
 */
#include "impact/command_journal.h"

#include <QDate>
#include <QDateTime>
#include <QTest>

#include "tests/support/test_main.h"

// Names of controller commands and the journal lines the panel shows.
class tst_command_journal final : public QObject {
    Q_OBJECT

private slots:
    // Fixed words map to fixed names. Words carrying numbers (pressure, zero, punch, relay) keep
    // those numbers in the name. Anything not matched, including lower case, comes back unchanged.
    void display_names_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("name");
        QTest::newRow("stop") << "STOP"
                              << "Остановка установки";
        QTest::newRow("arm") << "REMOTE_ARM"
                             << "Разрешение дистанционного управления";
        QTest::newRow("drop") << "PRESSURE_DROP"
                              << "Сброс давления";
        // The digit after SETPRESSURE chooses the case. 1 with the value 2.500 gives a
        // set-pressure name carrying 2.500 atm, while SETPRESSURE0_ turns regulation off and shows
        // no value.
        QTest::newRow("pressure") << "SETPRESSURE1_2.500"
                                  << "Задание давления 2.500 атм";
        QTest::newRow("regulation off") << "SETPRESSURE0_"
                                        << "Выключение регулирования";
        QTest::newRow("service") << "SERVICE_MODE"
                                 << "Вход в сервисный режим";
        QTest::newRow("normal") << "NORMAL_MODE"
                                << "Выход из сервисного режима";
        QTest::newRow("flash") << "FLASH_WRITE"
                               << "Сохранение настроек";
        QTest::newRow("zero begin") << "ZERO_BEGIN"
                                    << "Начало установки нуля";
        QTest::newRow("zero confirm") << "ZERO_CONFIRM 17"
                                      << "Измерение нуля";
        QTest::newRow("zero cancel") << "ZERO_CANCEL 17"
                                     << "Закрытие процедуры нуля";
        // Only the first number, 17, reaches the name; 40 does not appear.
        QTest::newRow("punch") << "PUNCH 17 40"
                               << "Импульс удара №17";
        QTest::newRow("open") << "RELAY_OPEN2"
                              << "Открытие клапана 2";
        QTest::newRow("close") << "RELAY_CLOSE4"
                               << "Закрытие клапана 4";
        // The relay number 3 and the duration 250 both come from the word, giving valve 3 for 250
        // ms.
        QTest::newRow("relay pulse") << "RELAY3_PULSE_250"
                                     << "Импульс клапана 3 на 250 мс";
        QTest::newRow("unknown") << "WHATEVER"
                                 << "WHATEVER";
        QTest::newRow("case matters") << "stop"
                                      << "stop";
        // ZERO_CONFIRM is matched only with its space and argument; bare, it is returned as is.
        QTest::newRow("zero confirm needs its space") << "ZERO_CONFIRM"
                                                      << "ZERO_CONFIRM";
    }

    void display_names() {
        QFETCH(QString, word);
        QFETCH(QString, name);
        QCOMPARE(impact::command_display_name(word), name);
    }

    void journal_text_of_a_completed_request() {
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        const QJsonObject entry{{"id", 42},
                                {"command", "PRESSURE_DROP"},
                                {"phase", "completed"},
                                {"sent_at", day + "T10:15:02.120"},
                                {"accepted_at", day + "T10:15:02.180"},
                                {"result_at", day + "T10:15:03.900"}};
        // The first line is the name and the request number, joined by " · ". The second line
        // joins each recorded phase with its time, using two spaces on each side of the dot.
        QCOMPARE(
            impact::command_journal_text(entry),
            QStringLiteral("Сброс давления · запрос №42\nОтправка 10:15:02.120  ·  Принята 10:15:02.180  ·  "
                           "Выполнена 10:15:03.900"));
    }

    // An entry still in progress ends with what it waits for: sent waits for acceptance, accepted
    // waits for the result. A rejection adds its detail as a third line.
    void journal_text_of_pending_phases_data() {
        QTest::addColumn<QJsonObject>("entry");
        QTest::addColumn<QString>("text");
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        QTest::newRow("sent") << QJsonObject{{"id", 1},
                                             {"command", "STOP"},
                                             {"phase", "sent"},
                                             {"sent_at", day + "T08:00:00.000"}}
                              << "Остановка установки · запрос №1\nОтправка 08:00:00.000  ·  "
                                 "Ожидается подтверждение приёма";
        QTest::newRow("accepted without result")
            << QJsonObject{{"id", 2},
                           {"command", "STOP"},
                           {"phase", "accepted"},
                           {"sent_at", day + "T08:00:00.000"},
                           {"accepted_at", day + "T08:00:00.500"}}
            << "Остановка установки · запрос №2\nОтправка 08:00:00.000  ·  Принята 08:00:00.500  ·  "
               "Ожидается результат";
        // With no id the number shows as 0, and the unknown command X is shown as is. The 2020
        // timestamps are not today's, so the expected text shows them as day.month.year before the
        // time.
        QTest::newRow("rejected with detail")
            << QJsonObject{{"command", "X"},
                           {"phase", "rejected"},
                           {"sent_at", "2020-01-02T03:04:05.006"},
                           {"result_at", "2020-01-02T03:04:05.106"},
                           {"detail", "занято"}}
            << "X · запрос №0\nОтправка 02.01.2020 03:04:05.006  ·  Отклонена контроллером 02.01.2020 "
               "03:04:05.106\nзанято";
    }

    void journal_text_of_pending_phases() {
        QFETCH(QJsonObject, entry);
        QFETCH(QString, text);
        QCOMPARE(impact::command_journal_text(entry), text);
    }

    // The time is shown as written at its own +05:00 offset, 23:59:58.001, not moved to local
    // time. An unparsable value or a missing key gives an empty string.
    void event_time_keeps_its_zone() {
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        QCOMPARE(impact::format_event_time(QJsonObject{{"t", day + "T23:59:58.001+05:00"}}, "t"),
                 QStringLiteral("23:59:58.001"));
        QCOMPARE(impact::format_event_time(QJsonObject{{"t", "nonsense"}}, "t"), QString());
        QCOMPARE(impact::format_event_time(QJsonObject{}, "t"), QString());
    }
};

FZM_TEST_MAIN_CORE(tst_command_journal)
#include "tst_command_journal.moc"
