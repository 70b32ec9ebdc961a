<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>fzm::scr::engine</name>
    <message>
        <source>set_timeout needs a function</source>
        <translation>set_timeout ожидает функцию</translation>
    </message>
</context>
</TS>
