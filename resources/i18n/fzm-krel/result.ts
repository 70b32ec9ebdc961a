<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>result::model</name>
    <message>
        <source>Frequency, Hz</source>
        <translation>Частота, Гц</translation>
    </message>
    <message>
        <source>peak</source>
        <translation>амплитуда</translation>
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
        <source>Result units are incompatible; the original Result values and labels have been preserved</source>
        <translation>Несовместимые единицы результатов; исходные значения и подписи сохранены</translation>
    </message>
</context>
<context>
    <name>result::dock</name>
    <message>
        <source>Result</source>
        <translation>Результаты</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспортировать</translation>
    </message>
    <message>
        <source>Save table</source>
        <translation>Сохранить таблицу</translation>
    </message>
    <message>
        <source>Open table</source>
        <translation>Открыть таблицу</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>Error loading result table</source>
        <translation>Ошибка загрузки таблицы результатов</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>Выберите файл</translation>
    </message>
    <message>
        <source>Result files (*.fzm-xq-result)</source>
        <translation>Таблицы результатов (*.fzm-xq-result)</translation>
    </message>
    <message>
        <source>Excel files (*.xlsx *.xlsm)</source>
        <translation>Файлы Excel (*.xlsx *.xlsm)</translation>
    </message>
    <message>
        <source>Excel files (*.xlsx)</source>
        <translation>Файлы Excel (*.xlsx)</translation>
    </message>
    <message>
        <source>Error loading result table. For XLSM, use a protocol exported with Result metadata.</source>
        <translation>Ошибка загрузки таблицы результатов. Для XLSM используйте протокол, экспортированный с метаданными результатов.</translation>
    </message>
    <message>
        <source>Saving table</source>
        <translation>Сохранение таблицы</translation>
    </message>
    <message>
        <source>Error saving file</source>
        <translation>Ошибка сохранения файла</translation>
    </message>
</context>
</TS>
