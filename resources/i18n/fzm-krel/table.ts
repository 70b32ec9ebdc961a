<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>table::model</name>
    <message>
        <source>New column</source>
        <translation>Новый столбец</translation>
    </message>
    <message>
        <source>frequency column not found</source>
        <translation>Не найден столбец частоты</translation>
    </message>
    <message>
        <source>The table has %1 rows and %2 columns, more than the %3 cells a table can hold. Current data has been preserved.</source>
        <translation>В таблице %1 строк и %2 столбцов — больше %3 ячеек, которые может содержать таблица. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>The table has at least %1 rows and %2 columns, more than the %3 cells a table can hold. Current data has been preserved.</source>
        <translation>В таблице не меньше %1 строк и %2 столбцов — больше %3 ячеек, которые может содержать таблица. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>The table has %1 rows and %2 columns, more than the %3 cells a table can hold: a file of it would not open again, so nothing was saved.</source>
        <translation>В таблице %1 строк и %2 столбцов — больше %3 ячеек, которые может содержать таблица: такой файл не открылся бы снова, поэтому ничего не сохранено.</translation>
    </message>
    <message>
        <source>The cell in row %1, column %2 of the sheet would hold %3 characters, more than the 32767 a spreadsheet cell can hold, so nothing was saved. The XML form keeps such a text.</source>
        <translation>Ячейка в строке %1, столбце %2 листа содержала бы %3 знаков — больше 32767, которые вмещает ячейка электронной таблицы, поэтому ничего не сохранено. Такой текст сохраняет формат XML.</translation>
    </message>
    <message>
        <source>The sheet &quot;%1&quot; would make a table of at least %2 rows and %3 columns, more than the %4 cells a table can hold. Current data has been preserved.</source>
        <translation>Лист «%1» дал бы таблицу не меньше чем из %2 строк и %3 столбцов — больше %4 ячеек, которые может содержать таблица. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>The sheet has more than %1 rows and %2 columns, more than the %3 cells a table can hold. Current data has been preserved.</source>
        <translation>На листе больше %1 строк и %2 столбцов — больше %3 ячеек, которые может содержать таблица. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>Row 2 of the frequency column holds &quot;%1&quot;, not a frequency: the rows of the sheet were not found. Current data has been preserved.</source>
        <translation>Во 2-й строке столбца частоты стоит «%1», а не частота: строки листа не найдены. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>Row %1 of the column &quot;%2&quot; holds a formula without its computed value: recalculate the workbook in a spreadsheet program and save it again. Current data has been preserved.</source>
        <translation>В строке %1 столбца «%2» стоит формула без вычисленного значения: пересчитайте книгу в программе электронных таблиц и сохраните её снова. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>The sheet has no frequency column. Current data has been preserved.</source>
        <translation>На листе нет столбца частоты. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>The table is full: it can hold at most %1 cells.</source>
        <translation>Таблица заполнена: в ней может быть не более %1 ячеек.</translation>
    </message>
</context>
<context>
    <name>table::dock</name>
    <message>
        <source>Remove column</source>
        <translation>Удалить столбец</translation>
    </message>
    <message>
        <source>Add column</source>
        <translation>Добавить столбец</translation>
    </message>
    <message>
        <source>Remove record</source>
        <translation>Удалить строку</translation>
    </message>
    <message>
        <source>Add record</source>
        <translation>Добавить строку</translation>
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
        <source>Clear table</source>
        <translation>Очистить таблицу</translation>
    </message>
    <message>
        <source>FZM-XQ tables (*.fzm-xq-%1)</source>
        <translation>Таблицы FZM-XQ (*.fzm-xq-%1)</translation>
    </message>
    <message>
        <source>Excel files (*.xlsx)</source>
        <translation>Файлы Excel (*.xlsx)</translation>
    </message>
    <message>
        <source>Loading table</source>
        <translation>Загрузка таблицы</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>Выберите файл</translation>
    </message>
    <message>
        <source>Error reading file</source>
        <translation>Ошибка чтения файла</translation>
    </message>
    <message>
        <source>Invalid table file</source>
        <translation>Некорректный файл таблицы</translation>
    </message>
    <message>
        <source>The root element is &lt;%1&gt;, not &lt;%2&gt;: the file holds another table.</source>
        <translation>Корневой элемент — &lt;%1&gt;, а не &lt;%2&gt;: в файле другая таблица.</translation>
    </message>
    <message>
        <source>Saving table</source>
        <translation>Сохранение таблицы</translation>
    </message>
    <message>
        <source>Writing to xlsx</source>
        <translation>Запись в XLSX</translation>
    </message>
    <message>
        <source>Error saving file</source>
        <translation>Ошибка сохранения файла</translation>
    </message>
    <message>
        <source>Ref XQ</source>
        <translation>АЧХ опорного датчика</translation>
    </message>
</context>
<context>
    <name>calibration::dock</name>
    <message>
        <source>Cal XQ</source>
        <translation>АЧХ калибровочного датчика</translation>
    </message>
</context>
<context>
    <name>source::dock</name>
    <message>
        <source>Reprod XQ</source>
        <translation>АЧХ воспроизводящего тракта</translation>
    </message>
</context>
<context>
    <name>reference::model</name>
    <message>
        <source>set_sensitivity needs a finite frequency</source>
        <translation>set_sensitivity ожидает конечную частоту</translation>
    </message>
    <message>
        <source>Frequency, Hz</source>
        <translation>Частота, Гц</translation>
    </message>
    <message>
        <source>K</source>
        <translation>K</translation>
    </message>
    <message>
        <source>The first value in column %1 is empty</source>
        <translation>Первое значение в столбце «%1» не заполнено</translation>
    </message>
    <message>
        <source>Invalid value in column %1, row %2</source>
        <translation>Некорректное значение в столбце «%1», строка %2</translation>
    </message>
    <message>
        <source>cannot create K units metadata sheet</source>
        <translation>Не удалось создать лист метаданных единиц K</translation>
    </message>
</context>
<context>
    <name>source::model</name>
    <message>
        <source>Reprod XQ: output RMS / generator peak. Generator display type is converted before applying this coefficient.</source>
        <translation>АЧХ воспроизводящего тракта: СКЗ выходного сигнала / амплитуда генератора. Перед применением коэффициента уровень генератора пересчитывается в амплитуду.</translation>
    </message>
</context>
<context>
    <name>xq_ui</name>
    <message>
        <source>Frequency</source>
        <translation>Частота</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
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
        <source>Enabled</source>
        <translation>Включено</translation>
    </message>
    <message>
        <source>Enabled meas</source>
        <translation>Измерение включено</translation>
    </message>
    <message>
        <source>Enabled clbr</source>
        <translation>Калибровка включена</translation>
    </message>
    <message>
        <source>Base</source>
        <translation>Базовая частота</translation>
    </message>
    <message>
        <source>K</source>
        <translation>K</translation>
    </message>
    <message>
        <source>K DUT</source>
        <translation>K испытуемого датчика</translation>
    </message>
    <message>
        <source>K deviation</source>
        <translation>Отклонение K</translation>
    </message>
    <message>
        <source>K absolute deviation</source>
        <translation>Модуль отклонения K</translation>
    </message>
    <message>
        <source>Level Ref</source>
        <translation>Уровень опорного канала</translation>
    </message>
    <message>
        <source>Level Cal</source>
        <translation>Уровень калибровочного канала</translation>
    </message>
    <message>
        <source>Level DUT</source>
        <translation>Уровень испытуемого канала</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Длительность</translation>
    </message>
</context>
<context>
    <name>table::size_check</name>
    <message>
        <source>The table holds an element &lt;%1&gt; (line %2) that a table does not have. Current data has been preserved.</source>
        <translation>Таблица содержит элемент &lt;%1&gt; (строка %2), которого в таблице быть не может. Текущие данные сохранены.</translation>
    </message>
</context>
<context>
    <name>table::change_watch</name>
    <message>
        <source>The table takes no new row, loses no row, is not cleared and keeps its columns while it announces a change of its own: a handler of rowsAboutToBeInserted, rowsAboutToBeRemoved or modelAboutToBeReset still sees the table as it was. Make the change from rowsInserted, rowsRemoved or modelReset.</source>
        <translation>Таблица не принимает и не теряет строк, не очищается и не меняет столбцов, пока сообщает о предстоящем изменении: обработчик rowsAboutToBeInserted, rowsAboutToBeRemoved или modelAboutToBeReset ещё видит таблицу прежней. Внесите изменение в обработчике rowsInserted, rowsRemoved или modelReset.</translation>
    </message>
</context>
</TS>
