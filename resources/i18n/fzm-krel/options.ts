<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>settings::view::xq</name>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>Generator</source>
        <translation>Генератор</translation>
    </message>
    <message>
        <source>Generator limit, mV, peak</source>
        <translation>Предел генератора, мВ, амплитуда</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Режим</translation>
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
        <source>Calibration mode</source>
        <translation>Режим калибровки</translation>
    </message>
    <message>
        <source>Verification</source>
        <translation>Проверка</translation>
    </message>
    <message>
        <source>Auto verify Calibration</source>
        <translation>Автоматически проверять калибровку</translation>
    </message>
    <message>
        <source>Auto update Reprod XQ</source>
        <translation>Автоматически обновлять АЧХ воспроизводящего тракта</translation>
    </message>
    <message>
        <source>Show plots</source>
        <translation>Показывать графики</translation>
    </message>
    <message>
        <source>Results export</source>
        <translation>Экспорт результатов</translation>
    </message>
    <message>
        <source>Template path</source>
        <translation>Путь к шаблону</translation>
    </message>
    <message>
        <source>Cell 1</source>
        <translation>Ячейка 1</translation>
    </message>
    <message>
        <source>Cell 2</source>
        <translation>Ячейка 2</translation>
    </message>
    <message>
        <source>Cell1 horizontal</source>
        <translation>Заполнять от ячейки 1 по горизонтали</translation>
    </message>
</context>
<context>
    <name>settings::dock</name>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>Оборудование</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Параметры</translation>
    </message>
    <message>
        <source>Units</source>
        <translation>Единицы измерения</translation>
    </message>
</context>
</TS>
