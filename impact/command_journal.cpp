/*
 * Turns controller journal entries into Russian display text. An entry is a JSON object with a
 * command word, a request id, a phase, an optional detail and ISO timestamps. command_journal_text
 * builds the caption from command_display_name and the id, then stamps each event through
 * format_event_time. An unknown command word is shown as it stands, and an unknown phase adds no
 * status part.
 */
#include "impact/command_journal.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

namespace impact {

QString command_display_name(const QString& command) {
    if (command == QLatin1String("STOP")) {
        return QStringLiteral("Остановка установки");
    }
    if (command == QLatin1String("REMOTE_ARM")) {
        return QStringLiteral("Разрешение дистанционного управления");
    }
    if (command == QLatin1String("PRESSURE_DROP")) {
        return QStringLiteral("Сброс давления");
    }
    // Matched by prefix, so the pressure is the text after the last underscore: "SETPRESSURE1_2.5"
    // shows as pressure 2.5 атм.
    if (command.startsWith(QLatin1String("SETPRESSURE1_"))) {
        return QStringLiteral("Задание давления %1 атм").arg(command.mid(command.lastIndexOf('_') + 1));
    }
    if (command == QLatin1String("SETPRESSURE0_")) {
        return QStringLiteral("Выключение регулирования");
    }
    if (command == QLatin1String("SERVICE_MODE")) {
        return QStringLiteral("Вход в сервисный режим");
    }
    if (command == QLatin1String("NORMAL_MODE")) {
        return QStringLiteral("Выход из сервисного режима");
    }
    if (command == QLatin1String("FLASH_WRITE")) {
        return QStringLiteral("Сохранение настроек");
    }
    if (command == QLatin1String("ZERO_BEGIN")) {
        return QStringLiteral("Начало установки нуля");
    }
    if (command.startsWith(QLatin1String("ZERO_CONFIRM "))) {
        return QStringLiteral("Измерение нуля");
    }
    if (command.startsWith(QLatin1String("ZERO_CANCEL "))) {
        return QStringLiteral("Закрытие процедуры нуля");
    }
    // section(' ', 1, 1) takes the second space-separated word, so "PUNCH 3" shows as impulse №3
    // and any later words are dropped.
    if (command.startsWith(QLatin1String("PUNCH "))) {
        return QStringLiteral("Импульс удара №%1").arg(command.section(' ', 1, 1));
    }
    // The valve is taken as the last character of the word, so "RELAY_OPEN2" shows valve 2.
    if (command.startsWith(QLatin1String("RELAY_OPEN"))) {
        return QStringLiteral("Открытие клапана %1").arg(command.right(1));
    }
    if (command.startsWith(QLatin1String("RELAY_CLOSE"))) {
        return QStringLiteral("Закрытие клапана %1").arg(command.right(1));
    }
    // Open and close words are caught by the checks above and never reach this one. The valve is
    // the single character at index 5, right after "RELAY", and the duration is the text after the
    // last underscore: "RELAY3_PULSE_250" shows valve 3 for 250 ms.
    if (command.startsWith(QLatin1String("RELAY")) && command.contains(QLatin1String("_PULSE_"))) {
        return QStringLiteral("Импульс клапана %1 на %2 мс")
            .arg(command.mid(5, 1), command.mid(command.lastIndexOf('_') + 1));
    }
    return command;
}

QString format_event_time(const QJsonObject& entry, const QString& key) {
    const QDateTime t = QDateTime::fromString(entry.value(key).toString(), Qt::ISODateWithMs);
    if (!t.isValid()) {
        return {};
    }
    // The date is taken in the time's own zone and compared with the local date today, so a time
    // from any other day is shown with its date.
    const bool today = t.date() == QDate::currentDate();
    return t.toString(today ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
}

QString command_journal_text(const QJsonObject& entry) {
    // The sending part always comes first, even when sent_at is missing or unreadable; the time
    // then formats as empty text after the word.
    QStringList parts{QStringLiteral("Отправка %1").arg(format_event_time(entry, QStringLiteral("sent_at")))};
    if (entry.contains(QLatin1String("accepted_at"))) {
        parts << QStringLiteral("Принята %1").arg(format_event_time(entry, QStringLiteral("accepted_at")));
    }
    // A finished phase gets a word followed by its result time. The two waiting phases get a note
    // instead. Any other phase adds no third part.
    const QString phase = entry.value(QLatin1String("phase")).toString();
    QString word;
    if (phase == QLatin1String("completed")) {
        word = QStringLiteral("Выполнена");
    } else if (phase == QLatin1String("unconfirmed")) {
        word = QStringLiteral("Результат не подтверждён");
    } else if (phase == QLatin1String("rejected")) {
        word = QStringLiteral("Отклонена контроллером");
    } else if (phase == QLatin1String("interrupted")) {
        word = QStringLiteral("Прервана");
    }
    if (!word.isEmpty()) {
        parts << word + QLatin1Char(' ') + format_event_time(entry, QStringLiteral("result_at"));
    } else if (phase == QLatin1String("sent")) {
        parts << QStringLiteral("Ожидается подтверждение приёма");
    } else if (phase == QLatin1String("accepted")) {
        parts << QStringLiteral("Ожидается результат");
    }
    // toInteger reads the id as a 64-bit integer, giving 0 when it is missing. The parts are
    // joined with a spaced middle dot, e.g. "Отправка 12:00:00.000  ·  Принята 12:00:00.100".
    QString text = QStringLiteral("%1 · запрос №%2\n%3")
                       .arg(command_display_name(entry.value(QLatin1String("command")).toString()))
                       .arg(entry.value(QLatin1String("id")).toInteger())
                       .arg(parts.join(QStringLiteral("  ·  ")));
    // A non-empty detail is appended as one more line, exactly as it came.
    const QString detail = entry.value(QLatin1String("detail")).toString();
    if (!detail.isEmpty()) {
        text += QLatin1Char('\n') + detail;
    }
    return text;
}

}  // namespace impact
