<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>result::model</name>
    <message>
        <source>The table holds more than the %1 rows a result table can hold. Current data has been preserved.</source>
        <translation>В таблице больше %1 строк, которые может содержать таблица результатов. Текущие данные сохранены.</translation>
    </message>
    <message>
        <source>The result table is full: it holds at most %1 rows, as many as a workspace can load back. Save the table and clear it to go on.</source>
        <translation>Таблица результатов заполнена: в ней не более %1 строк, столько рабочее пространство может загрузить обратно. Сохраните таблицу и очистите её, чтобы продолжить.</translation>
    </message>
    <message>
        <source> … [text cut: %1 more characters left out]</source>
        <translation> … [текст сокращён, не показано символов: %1]</translation>
    </message>
    <message>
        <source>Result column %1: a label of %2 characters given, the first %3 are kept</source>
        <translation>Столбец результатов %1: передана подпись из %2 символов, сохранены первые %3</translation>
    </message>
    <message>
        <source>Result row %1, value %2: a text of %3 characters given, the first %4 are kept</source>
        <translation>Строка результатов %1, значение %2: передан текст из %3 символов, сохранены первые %4</translation>
    </message>
    <message>
        <source>set_values needs an array of values</source>
        <translation>set_values ожидает массив значений</translation>
    </message>
    <message>
        <source>set_values needs a finite record id</source>
        <translation>set_values ожидает конечный номер записи</translation>
    </message>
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
    <message>
        <source>Export to excel</source>
        <translation>Экспорт в Excel</translation>
    </message>
    <message>
        <source>Protocol template not found. Check Template path in Settings.</source>
        <translation>Шаблон протокола не найден. Проверьте путь к шаблону в настройках.</translation>
    </message>
    <message>
        <source>Select export file</source>
        <translation>Выберите файл для экспорта</translation>
    </message>
    <message>
        <source>Excel macros files (*.xlsm)</source>
        <translation>Файлы Excel с макросами (*.xlsm)</translation>
    </message>
    <message>
        <source>Save the protocol with the .xlsm extension.</source>
        <translation>Сохраните протокол с расширением .xlsm.</translation>
    </message>
    <message>
        <source>Choose a protocol filename different from the template.</source>
        <translation>Выберите имя файла протокола, отличающееся от имени шаблона.</translation>
    </message>
    <message>
        <source>Error saving protocol</source>
        <translation>Ошибка сохранения протокола</translation>
    </message>
</context>
<context>
    <name>result::protocol</name>
    <message>
        <source>Invalid or missing XML part in template: </source>
        <translation>Отсутствует или повреждена часть XML в шаблоне: </translation>
    </message>
    <message>
        <source>more than %1 elements, attributes and texts</source>
        <translation>больше %1 элементов, атрибутов и текстов</translation>
    </message>
    <message>
        <source>a document type declaration</source>
        <translation>объявление типа документа</translation>
    </message>
    <message>
        <source>elements nested too deeply</source>
        <translation>слишком глубокая вложенность элементов</translation>
    </message>
    <message>
        <source>undeclared entity </source>
        <translation>необъявленная сущность </translation>
    </message>
    <message>
        <source>no root element</source>
        <translation>нет корневого элемента</translation>
    </message>
    <message>
        <source>the package would hold %1 parts, more than the %2 a package read takes</source>
        <translation>пакет содержал бы %1 частей — больше %2, принимаемых при чтении пакета</translation>
    </message>
    <message>
        <source>The template holds two sheets named &quot;%1&quot;</source>
        <translation>В шаблоне два листа с именем «%1»</translation>
    </message>
    <message>
        <source>The template worksheet has no sheetData</source>
        <translation>На листе шаблона отсутствует раздел sheetData</translation>
    </message>
    <message>
        <source>Cannot write into a merged cell: </source>
        <translation>Невозможно записать в объединённую ячейку: </translation>
    </message>
    <message>
        <source>Export cell contains a template formula: </source>
        <translation>Ячейка для экспорта содержит формулу шаблона: </translation>
    </message>
    <message>
        <source>Text exceeds the Excel cell limit: </source>
        <translation>Текст превышает допустимую длину ячейки Excel: </translation>
    </message>
    <message>
        <source>Invalid number in cell </source>
        <translation>Некорректное число в ячейке </translation>
    </message>
    <message>
        <source>The template already uses the relationship id </source>
        <translation>Шаблон уже содержит связь с идентификатором </translation>
    </message>
    <message>
        <source>The output file must differ from the template</source>
        <translation>Файл протокола должен отличаться от шаблона</translation>
    </message>
    <message>
        <source>Invalid export cell address or table exceeds Excel worksheet limits</source>
        <translation>Некорректный адрес ячейки экспорта, или таблица выходит за пределы листа Excel</translation>
    </message>
    <message>
        <source>Protocol information and Result cell ranges overlap</source>
        <translation>Диапазоны сведений протокола и результатов пересекаются</translation>
    </message>
    <message>
        <source>Invalid template ZIP entry: </source>
        <translation>Некорректный элемент ZIP шаблона: </translation>
    </message>
    <message>
        <source>Cannot read the template as an XLSM/OOXML ZIP file</source>
        <translation>Не удалось прочитать шаблон как файл ZIP XLSM/OOXML</translation>
    </message>
    <message>
        <source>Unsupported workbook XML namespace</source>
        <translation>Неподдерживаемое пространство имён XML книги</translation>
    </message>
    <message>
        <source>Cannot find the protocol data worksheet</source>
        <translation>Не найден лист данных протокола</translation>
    </message>
    <message>
        <source>The template already contains Result metadata. Select the original protocol template.</source>
        <translation>Шаблон уже содержит метаданные результатов. Выберите исходный шаблон протокола.</translation>
    </message>
    <message>
        <source>Result metadata exceeds Excel worksheet limits</source>
        <translation>Метаданные результатов выходят за пределы листа Excel</translation>
    </message>
    <message>
        <source>Cannot prepare the protocol package</source>
        <translation>Не удалось подготовить пакет протокола</translation>
    </message>
    <message>
        <source>Cannot create the protocol ZIP package</source>
        <translation>Не удалось создать ZIP-пакет протокола</translation>
    </message>
    <message>
        <source>Cannot save protocol: </source>
        <translation>Не удалось сохранить протокол: </translation>
    </message>
</context>
</TS>
