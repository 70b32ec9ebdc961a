<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>QXlsx::Document</name>
    <message>
        <source>Cell %1 of sheet &quot;%2&quot; holds more than the %3 characters a cell can hold.</source>
        <translation>Ячейка %1 листа «%2» содержит больше %3 символов, которые может содержать ячейка.</translation>
    </message>
    <message>
        <source>Shared string %1 holds more than the %2 characters a cell can hold.</source>
        <translation>Общая строка %1 содержит больше %2 символов, которые может содержать ячейка.</translation>
    </message>
    <message>
        <source>The workbook holds more than %1 shared strings or more than %2 characters in them, more than a read takes.</source>
        <translation>Книга содержит больше %1 общих строк или больше %2 символов в них — больше, чем принимается при чтении.</translation>
    </message>
    <message>
        <source>The workbook holds more than %1 cells with values in all its sheets together, more than a read takes.</source>
        <translation>Книга содержит больше %1 ячеек со значениями на всех листах вместе — больше, чем принимается при чтении.</translation>
    </message>
    <message>
        <source>%1 is a pipe or a device, not a file.</source>
        <translation>%1 — канал или устройство, а не файл.</translation>
    </message>
    <message>
        <source>The file is no workbook that can be read: a part of it is missing or damaged.</source>
        <translation>Файл не является читаемой книгой Excel: часть его отсутствует или повреждена.</translation>
    </message>
</context>
</TS>
