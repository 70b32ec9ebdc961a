<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>config::model</name>
    <message>
        <source>Frequency, Hz</source>
        <translation>Частота, Гц</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Generator preset</source>
        <translation>Предустановка генератора</translation>
    </message>
    <message>
        <source>Generator</source>
        <translation>Генератор</translation>
    </message>
    <message>
        <source>Quantity</source>
        <translation>Физическая величина</translation>
    </message>
    <message>
        <source>Enabled</source>
        <translation>Включено</translation>
    </message>
    <message>
        <source>Base</source>
        <translation>Базовая частота</translation>
    </message>
    <message>
        <source>Ref channel</source>
        <translation>Опорный канал</translation>
    </message>
    <message>
        <source>Cal channel</source>
        <translation>Калибровочный канал</translation>
    </message>
    <message>
        <source>DUT channel</source>
        <translation>Испытуемый канал</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>Запустить</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Skip start</source>
        <translation>Пропуск в начале</translation>
    </message>
    <message>
        <source>Skip end</source>
        <translation>Пропуск в конце</translation>
    </message>
    <message>
        <source>undefined dut channel for record </source>
        <translation>Не задан испытуемый канал для записи </translation>
    </message>
    <message>
        <source>undefined generator for record </source>
        <translation>Не задан уровень генератора для записи </translation>
    </message>
    <message>
        <source>undefined cal channel for record </source>
        <translation>Не задан калибровочный канал для записи </translation>
    </message>
    <message>
        <source>undefined generator preset for record </source>
        <translation>Не задана предустановка генератора для записи </translation>
    </message>
    <message>
        <source>undefined ref channel for record </source>
        <translation>Не задан опорный канал для записи </translation>
    </message>
</context>
</TS>
