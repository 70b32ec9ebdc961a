<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>main_win</name>
    <message>
        <source>FZM-XQ %1.%2.%3 build %4</source>
        <translation>FZM-XQ %1.%2.%3 сборка %4</translation>
    </message>
    <message>
        <source>start</source>
        <translation>Приложение запущено</translation>
    </message>
    <message>
        <source>Unavailable while a script runs: the run files its results in this table.</source>
        <translation>Недоступно, пока выполняется скрипт: он записывает результаты в эту таблицу.</translation>
    </message>
    <message>
        <source>Unavailable while a script runs: the run reads and writes this table.</source>
        <translation>Недоступно, пока выполняется скрипт: он читает и записывает эту таблицу.</translation>
    </message>
    <message>
        <source>finish</source>
        <translation>Приложение завершено</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Script</source>
        <translation>Скрипт</translation>
    </message>
    <message>
        <source>Units</source>
        <translation>Единицы</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Запуск</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Hard</source>
        <translation>Оборудование</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Журнал</translation>
    </message>
    <message>
        <source>Oscillogpaph</source>
        <translation>Осциллограф</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>Конфигурация</translation>
    </message>
    <message>
        <source>Ref XQ</source>
        <translation>АЧХ опорного датчика</translation>
    </message>
    <message>
        <source>Cal XQ</source>
        <translation>АЧХ калибровочного датчика</translation>
    </message>
    <message>
        <source>Reprod XQ</source>
        <translation>АЧХ воспроизводящего тракта</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Результаты</translation>
    </message>
    <message>
        <source>Plots</source>
        <translation>Графики</translation>
    </message>
    <message>
        <source>scirpt started</source>
        <translation>Скрипт запущен</translation>
    </message>
    <message>
        <source>scirpt stoped</source>
        <translation>Скрипт остановлен</translation>
    </message>
    <message>
        <source>Select workspace file</source>
        <translation>Выберите файл рабочего пространства</translation>
    </message>
    <message>
        <source>FZM-XQ workspace files (*.fzm-xq)</source>
        <translation>Рабочие пространства FZM-XQ (*.fzm-xq)</translation>
    </message>
    <message>
        <source>Saving workspace file</source>
        <translation>Сохранение рабочего пространства</translation>
    </message>
    <message>
        <source>Cannot save workspace.</source>
        <translation>Не удалось сохранить рабочее пространство.</translation>
    </message>
</context>
<context>
    <name>scripts_options_widget</name>
    <message>
        <source>Select scripts directory</source>
        <translation>Выберите папку скриптов</translation>
    </message>
</context>
</TS>
