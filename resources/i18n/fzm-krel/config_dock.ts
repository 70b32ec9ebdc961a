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
    <message>
        <source>No record was added: the record ids of this table reach both ends of the number range, so no unused id is left for a row here. Current data has been preserved.</source>
        <translation>Строка не добавлена: идентификаторы записей этой таблицы доходят до обоих концов диапазона чисел, и свободного идентификатора для строки здесь не осталось. Текущие данные сохранены.</translation>
    </message>
</context>
<context>
    <name>config::dock</name>
    <message>
        <source>Advanced view</source>
        <translation>Расширенный вид</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Модель</translation>
    </message>
    <message>
        <source>Serial number</source>
        <translation>Серийный номер</translation>
    </message>
    <message>
        <source>Meas number</source>
        <translation>Номер измерения</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Канал</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Дата</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Комментарий</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Оператор</translation>
    </message>
    <message>
        <source>Config [%1]</source>
        <translation>Конфигурация [%1]</translation>
    </message>
    <message>
        <source>Measurement</source>
        <translation>Измерение</translation>
    </message>
    <message>
        <source>Calibration</source>
        <translation>Калибровка</translation>
    </message>
    <message>
        <source>C</source>
        <comment>locale whose short date format the Date field shows</comment>
        <translation>ru_RU</translation>
    </message>
    <message>
        <source>Unavailable while a script runs: the run files its results under these records.</source>
        <translation>Недоступно, пока выполняется скрипт: он записывает результаты по этим строкам.</translation>
    </message>
    <message>
        <source>Unavailable while a workspace is being loaded.</source>
        <translation>Недоступно, пока загружается рабочее пространство.</translation>
    </message>
</context>
</TS>
