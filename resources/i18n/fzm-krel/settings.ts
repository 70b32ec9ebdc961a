<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>settings::view::units</name>
    <message>
        <source>peak</source>
        <translation>амплитуда</translation>
    </message>
    <message>
        <source>rms</source>
        <translation>СКЗ</translation>
    </message>
    <message>
        <source>RMS</source>
        <translation>СКЗ</translation>
    </message>
    <message>
        <source>p-p</source>
        <translation>размах</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>Конфигурация</translation>
    </message>
    <message>
        <source>Generator unit</source>
        <translation>Единица уровня генератора</translation>
    </message>
    <message>
        <source>Generator level type</source>
        <translation>Тип уровня генератора</translation>
    </message>
    <message>
        <source>Quantity unit</source>
        <translation>Единица физической величины</translation>
    </message>
    <message>
        <source>Time unit</source>
        <translation>Единица времени</translation>
    </message>
    <message>
        <source>Cal XQ</source>
        <translation>АЧХ калибровочного датчика</translation>
    </message>
    <message>
        <source>K cal output</source>
        <translation>Единица выхода калибровочного датчика</translation>
    </message>
    <message>
        <source>K cal input</source>
        <translation>Единица входа калибровочного датчика</translation>
    </message>
    <message>
        <source>Not used</source>
        <translation>Не используется</translation>
    </message>
    <message>
        <source>Phase</source>
        <translation>Фаза</translation>
    </message>
    <message>
        <source>Ref XQ</source>
        <translation>АЧХ опорного датчика</translation>
    </message>
    <message>
        <source>K ref output</source>
        <translation>Единица выхода опорного датчика</translation>
    </message>
    <message>
        <source>K ref input</source>
        <translation>Единица входа опорного датчика</translation>
    </message>
    <message>
        <source>Reprod XQ</source>
        <translation>АЧХ воспроизводящего тракта</translation>
    </message>
    <message>
        <source>K reprod output</source>
        <translation>Единица выхода воспроизводящего тракта</translation>
    </message>
    <message>
        <source>K reprod input</source>
        <translation>Единица входа воспроизводящего тракта</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Результаты</translation>
    </message>
    <message>
        <source>K DUT output</source>
        <translation>Единица выхода испытуемого датчика</translation>
    </message>
    <message>
        <source>K DUT input</source>
        <translation>Единица входа испытуемого датчика</translation>
    </message>
    <message>
        <source>Right-click the field name to correct its unit without recalculating values.</source>
        <translation>Нажмите правой кнопкой на название поля, чтобы исправить единицу без пересчёта значений.</translation>
    </message>
    <message>
        <source>Units</source>
        <translation>Единицы измерения</translation>
    </message>
    <message>
        <source>Cannot convert these units. If the old label is wrong, right-click the field name and choose Correct unit without recalculation.</source>
        <translation>Невозможно пересчитать эти единицы. Если старая подпись ошибочна, нажмите правой кнопкой на название поля и выберите «Исправить единицу без пересчёта».</translation>
    </message>
    <message>
        <source>Correct unit without recalculation...</source>
        <translation>Исправить единицу без пересчёта...</translation>
    </message>
    <message>
        <source>Correct unit without recalculation</source>
        <translation>Исправить единицу без пересчёта</translation>
    </message>
    <message>
        <source>Field: %1
Only its unit label will change in tables and plots.
All stored numbers will remain unchanged.</source>
        <translation>Поле: %1
Изменится только его единица в таблицах и графиках.
Все сохранённые числа останутся прежними.</translation>
    </message>
    <message>
        <source>Choose a supported linear unit. Generator requires voltage; Time requires a time unit.</source>
        <translation>Выберите поддерживаемую линейную единицу. Для генератора нужна единица напряжения, для времени — единица времени.</translation>
    </message>
</context>
</TS>
