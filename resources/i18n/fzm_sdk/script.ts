<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>fzm::scr::engine</name>
    <message>
        <source>set_timeout needs a function</source>
        <translation>set_timeout ожидает функцию</translation>
    </message>
    <message>
        <source>Script error at line %1: %2</source>
        <translation>Ошибка скрипта в строке %1: %2</translation>
    </message>
    <message>
        <source>Script error in %1 at line %2: %3</source>
        <translation>Ошибка скрипта в %1, строка %2: %3</translation>
    </message>
    <message>
        <source>Script error: %1</source>
        <translation>Ошибка скрипта: %1</translation>
    </message>
    <message>
        <source>Script error in %1: %2</source>
        <translation>Ошибка скрипта в %1: %2</translation>
    </message>
</context>
<context>
    <name>fzm::scr::watchdog</name>
    <message>
        <source>Script stopped: the program grew by %1 MB during the run, over the limit of %2 MB</source>
        <translation>Скрипт остановлен: память программы за прогон выросла на %1 МБ, больше предела %2 МБ</translation>
    </message>
    <message>
        <source>Script stopped: it held the program for more than %1 s without a pause</source>
        <translation>Скрипт остановлен: он занимал программу больше %1 с без паузы</translation>
    </message>
</context>
</TS>
