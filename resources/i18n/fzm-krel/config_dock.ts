<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>config::model</name>
    <message>
        <source>Enabled meas</source>
        <translation>Измерение включено</translation>
    </message>
    <message>
        <source>Enabled clbr</source>
        <translation>Калибровка включена</translation>
    </message>
    <message>
        <source>Dut channel</source>
        <translation>Испытуемый канал</translation>
    </message>
    <message>
        <source>Invalid Config file or record IDs. Current data has been preserved.</source>
        <translation>Некорректный файл конфигурации или идентификаторы записей. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>invalid or duplicate record id at row </source>
        <translation>Некорректный или повторяющийся идентификатор записи в строке </translation>
    </message>
    <message>
        <source>cannot save Config units metadata</source>
        <translation>Не удалось сохранить метаданные единиц конфигурации</translation>
    </message>
</context>
</TS>
