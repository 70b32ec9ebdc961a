<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>main_win</name>
    <message>
        <source>Open workspace</source>
        <translation>Открытие рабочего пространства</translation>
    </message>
    <message>
        <source>Cannot load workspace.</source>
        <translation>Не удалось загрузить рабочее пространство.</translation>
    </message>
    <message>
        <source>A script is running.</source>
        <translation>Выполняется скрипт.</translation>
    </message>
    <message>
        <source>Another workspace is still being loaded.</source>
        <translation>Ещё загружается другое рабочее пространство.</translation>
    </message>
    <message>
        <source>The root element is &quot;%1&quot;, not &quot;fzm-krel&quot;: this is not a workspace file.</source>
        <translation>Корневой элемент — «%1», а не «fzm-krel»: это не файл рабочего пространства.</translation>
    </message>
    <message>
        <source>The comparison calibration section is invalid: it needs version 1 and a profile that is a JSON object.</source>
        <translation>Раздел калибровки методом сравнения некорректен: нужны версия 1 и профиль в виде объекта JSON.</translation>
    </message>
    <message>
        <source>The configuration table has a record id that is not a number or is used twice.</source>
        <translation>В таблице конфигурации есть идентификатор записи, который не является числом или повторяется.</translation>
    </message>
    <message>
        <source>The configuration table of the ordinary modes is an impact configuration.</source>
        <translation>Таблица конфигурации обычных режимов является конфигурацией удара.</translation>
    </message>
    <message>
        <source>The impact section holds no impact configuration table.</source>
        <translation>Раздел удара не содержит таблицы конфигурации удара.</translation>
    </message>
    <message>
        <source>The impact configuration table has a record id that is not a number or is used twice.</source>
        <translation>В таблице конфигурации удара есть идентификатор записи, который не является числом или повторяется.</translation>
    </message>
    <message>
        <source>The list of impact captures is not a JSON array.</source>
        <translation>Список осциллограмм удара не является массивом JSON.</translation>
    </message>
    <message>
        <source>Autosave workspace</source>
        <translation>Автосохранение рабочего пространства</translation>
    </message>
    <message>
        <source>The workspace could not be saved:</source>
        <translation>Не удалось сохранить рабочее пространство:</translation>
    </message>
    <message>
        <source>Close the program without saving it? No keeps the window open: free some space, or save the workspace elsewhere with Save.</source>
        <translation>Закрыть программу без сохранения? «Нет» оставит окно открытым: освободите место или сохраните рабочее пространство в другом месте кнопкой «Сохранить».</translation>
    </message>
    <message>
        <source>The autosave workspace could not be loaded:</source>
        <translation>Не удалось загрузить автосохранённое рабочее пространство:</translation>
    </message>
    <message>
        <source>Parts of the workspace could not be loaded:</source>
        <translation>Часть рабочего пространства не удалось загрузить:</translation>
    </message>
    <message>
        <source>Parts of the autosave workspace could not be loaded:</source>
        <translation>Часть автосохранённого рабочего пространства не удалось загрузить:</translation>
    </message>
    <message>
        <source>It has been kept as:</source>
        <translation>Оно сохранено под именем:</translation>
    </message>
    <message>
        <source>It could not be kept under another name, so it is left as it is and no autosave will be written on exit:</source>
        <translation>Его не удалось сохранить под другим именем, поэтому оно оставлено как есть и при выходе автосохранение записано не будет:</translation>
    </message>
</context>
</TS>
