<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>log_view</name>
    <message>
        <source>Log</source>
        <translation>Журнал</translation>
    </message>
</context>
<context>
    <name>osc</name>
    <message>
        <source>Oscillograph</source>
        <translation>Осциллограф</translation>
    </message>
    <message>
        <source>error add series</source>
        <translation>Ошибка добавления кривой</translation>
    </message>
    <message>
        <source>error remove series</source>
        <translation>Ошибка удаления кривой</translation>
    </message>
</context>
<context>
    <name>plots</name>
    <message>
        <source>Plots</source>
        <translation>Графики</translation>
    </message>
    <message>
        <source>Clear plots</source>
        <translation>Очистить графики</translation>
    </message>
    <message>
        <source>Delete all plots and their data</source>
        <translation>Удалить все графики и их данные</translation>
    </message>
    <message>
        <source>Signals</source>
        <translation>Сигналы</translation>
    </message>
    <message>
        <source>Frequency response</source>
        <translation>АЧХ</translation>
    </message>
    <message>
        <source>Reference channel</source>
        <translation>Опорный канал</translation>
    </message>
    <message>
        <source>Calibration channel</source>
        <translation>Калибровочный канал</translation>
    </message>
    <message>
        <source>Sensor under test</source>
        <translation>Испытуемый канал</translation>
    </message>
    <message>
        <source>Input RMS</source>
        <translation>СКЗ входов</translation>
    </message>
</context>
<context>
    <name>main_win</name>
    <message>
        <source>Plot units are incompatible; the original plot data and labels have been preserved</source>
        <translation>Несовместимые единицы графиков; исходные данные и подписи сохранены</translation>
    </message>
</context>
</TS>
