<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>fzm::gui::dock</name>
    <message>
        <source>Pin</source>
        <translation>Закрепить</translation>
    </message>
</context>
</TS>
