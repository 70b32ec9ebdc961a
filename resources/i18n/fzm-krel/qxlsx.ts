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
    <message>
        <source>The file is not a readable ZIP package.</source>
        <translation>Файл не является читаемым ZIP-пакетом.</translation>
    </message>
    <message>
        <source>The file cannot be read.</source>
        <translation>Файл не удаётся прочитать.</translation>
    </message>
    <message>
        <source>The ZIP package is split over several volumes, which cannot be read.</source>
        <translation>ZIP-пакет разбит на несколько томов, такой пакет не читается.</translation>
    </message>
    <message>
        <source>The package is in the ZIP64 format, which cannot be read.</source>
        <translation>Пакет записан в формате ZIP64, такой пакет не читается.</translation>
    </message>
    <message>
        <source>the entry is in the ZIP64 format, which cannot be read</source>
        <translation>элемент записан в формате ZIP64, такой элемент не читается</translation>
    </message>
    <message>
        <source>The package holds %1 entries, more than the %2 that are read.</source>
        <translation>Пакет содержит %1 элементов — больше %2, принимаемых при чтении.</translation>
    </message>
    <message>
        <source>the entry's name is no part name: a package names its parts without leading slashes, backslashes, drive letters, empty or dot segments and control characters</source>
        <translation>имя элемента не является именем части пакета: части называются без начальной косой черты, обратной косой черты, буквы диска, пустых сегментов и сегментов с точками, управляющих символов</translation>
    </message>
    <message>
        <source>The directory of the ZIP package is damaged.</source>
        <translation>Каталог ZIP-пакета повреждён.</translation>
    </message>
    <message>
        <source>The ZIP package holds no file.</source>
        <translation>ZIP-пакет не содержит ни одного файла.</translation>
    </message>
    <message>
        <source>the entry is a symbolic link</source>
        <translation>элемент является символической ссылкой</translation>
    </message>
    <message>
        <source>the entry appears twice</source>
        <translation>элемент встречается дважды</translation>
    </message>
    <message>
        <source>the entry is encrypted</source>
        <translation>элемент зашифрован</translation>
    </message>
    <message>
        <source>the entry is compressed by method %1, which cannot be read</source>
        <translation>элемент сжат методом %1, который не поддерживается</translation>
    </message>
    <message>
        <source>the part is larger than %1</source>
        <translation>часть больше %1</translation>
    </message>
    <message>
        <source>the package is larger than %1</source>
        <translation>пакет больше %1</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 МБ</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 ГБ</translation>
    </message>
    <message>
        <source>the entry's header is damaged</source>
        <translation>заголовок элемента повреждён</translation>
    </message>
    <message>
        <source>the entry's data lies outside the package</source>
        <translation>данные элемента выходят за пределы пакета</translation>
    </message>
    <message>
        <source>the package is cut short</source>
        <translation>пакет обрывается</translation>
    </message>
    <message>
        <source>the compressed data is damaged</source>
        <translation>сжатые данные повреждены</translation>
    </message>
    <message>
        <source>the data is not as long as recorded</source>
        <translation>длина данных не совпадает с записанной</translation>
    </message>
    <message>
        <source>the data does not match its checksum</source>
        <translation>данные не совпадают с контрольной суммой</translation>
    </message>
    <message>
        <source>the part is missing from the package</source>
        <translation>часть отсутствует в пакете</translation>
    </message>
    <message>
        <source>the XML cannot be read: %1</source>
        <translation>не удаётся прочитать XML: %1</translation>
    </message>
    <message>
        <source>the XML is damaged: %1 (byte %2)</source>
        <translation>XML повреждён: %1 (байт %2)</translation>
    </message>
    <message>
        <source>the package names no workbook</source>
        <translation>пакет не указывает книгу</translation>
    </message>
    <message>
        <source>The workbook holds no sheet.</source>
        <translation>Книга не содержит ни одного листа.</translation>
    </message>
    <message>
        <source>Sheet &quot;%1&quot; has no part in the package.</source>
        <translation>Для листа «%1» в пакете нет части.</translation>
    </message>
    <message>
        <source>Sheets &quot;%1&quot; and &quot;%2&quot; share one part, %3.</source>
        <translation>Листы «%1» и «%2» ссылаются на одну часть, %3.</translation>
    </message>
    <message>
        <source>Sheets &quot;%1&quot; and &quot;%2&quot; have one name: a workbook names its sheets apart, whatever the case.</source>
        <translation>Листы «%1» и «%2» носят одно имя: листы книги называются по-разному без учёта регистра.</translation>
    </message>
    <message>
        <source>Sheet &quot;%1&quot; is of a kind that cannot be read.</source>
        <translation>Лист «%1» относится к виду, который не читается.</translation>
    </message>
    <message>
        <source>Sheet &quot;%1&quot; holds a row outside the sheet: %2</source>
        <translation>Лист «%1» содержит строку за пределами листа: %2</translation>
    </message>
    <message>
        <source>Sheet &quot;%1&quot; holds a cell outside the sheet: %2</source>
        <translation>Лист «%1» содержит ячейку за пределами листа: %2</translation>
    </message>
    <message>
        <source>Cell %1 of sheet &quot;%2&quot; refers to shared string %3, which the workbook does not hold.</source>
        <translation>Ячейка %1 листа «%2» ссылается на общую строку %3, которой нет в книге.</translation>
    </message>
    <message>
        <source>Cell %1 of sheet &quot;%2&quot; holds a value its type does not allow: %3</source>
        <translation>Ячейка %1 листа «%2» содержит значение, недопустимое для её типа: %3</translation>
    </message>
</context>
<context>
    <name>QXlsx::xml</name>
    <message>
        <source>'--' inside a comment</source>
        <translation>«--» внутри комментария</translation>
    </message>
    <message>
        <source>']]&gt;' in text</source>
        <translation>«]]&gt;» в тексте</translation>
    </message>
    <message>
        <source>a second root element</source>
        <translation>второй корневой элемент</translation>
    </message>
    <message>
        <source>attribute value without quotes</source>
        <translation>значение атрибута без кавычек</translation>
    </message>
    <message>
        <source>attribute without a value</source>
        <translation>атрибут без значения</translation>
    </message>
    <message>
        <source>document type declarations are not accepted</source>
        <translation>объявления типа документа не допускаются</translation>
    </message>
    <message>
        <source>duplicate attribute</source>
        <translation>повторяющийся атрибут</translation>
    </message>
    <message>
        <source>elements nested too deeply</source>
        <translation>слишком глубокая вложенность элементов</translation>
    </message>
    <message>
        <source>end tag does not match its start tag</source>
        <translation>закрывающий тег не соответствует открывающему</translation>
    </message>
    <message>
        <source>end tag without a start tag</source>
        <translation>закрывающий тег без открывающего</translation>
    </message>
    <message>
        <source>invalid character</source>
        <translation>недопустимый символ</translation>
    </message>
    <message>
        <source>invalid namespace declaration</source>
        <translation>некорректное объявление пространства имён</translation>
    </message>
    <message>
        <source>malformed XML declaration</source>
        <translation>некорректное объявление XML</translation>
    </message>
    <message>
        <source>malformed attribute name</source>
        <translation>некорректное имя атрибута</translation>
    </message>
    <message>
        <source>malformed element name</source>
        <translation>некорректное имя элемента</translation>
    </message>
    <message>
        <source>malformed end tag</source>
        <translation>некорректный закрывающий тег</translation>
    </message>
    <message>
        <source>malformed markup</source>
        <translation>некорректная разметка</translation>
    </message>
    <message>
        <source>malformed processing instruction</source>
        <translation>некорректная инструкция обработки</translation>
    </message>
    <message>
        <source>malformed reference</source>
        <translation>некорректная ссылка на символ</translation>
    </message>
    <message>
        <source>malformed tag</source>
        <translation>некорректный тег</translation>
    </message>
    <message>
        <source>more than 64 namespace declarations in scope</source>
        <translation>больше 64 объявлений пространств имён в области видимости</translation>
    </message>
    <message>
        <source>more than 256 attributes on one element</source>
        <translation>больше 256 атрибутов у одного элемента</translation>
    </message>
    <message>
        <source>text outside the root element</source>
        <translation>текст вне корневого элемента</translation>
    </message>
    <message>
        <source>undeclared namespace prefix</source>
        <translation>необъявленный префикс пространства имён</translation>
    </message>
    <message>
        <source>unexpected end of the part</source>
        <translation>неожиданный конец части</translation>
    </message>
    <message>
        <source>unreadable document</source>
        <translation>нечитаемый документ</translation>
    </message>
    <message>
        <source>unsupported encoding</source>
        <translation>неподдерживаемая кодировка</translation>
    </message>
    <message>
        <source>unterminated markup</source>
        <translation>незавершённая разметка</translation>
    </message>
</context>
</TS>
