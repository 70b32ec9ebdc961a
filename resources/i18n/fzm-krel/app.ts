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
        <source>finish</source>
        <translation>Приложение завершено</translation>
    </message>
</context>
</TS>
