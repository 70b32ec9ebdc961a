<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>fzm::xml_file</name>
    <message>
        <source>line %1, column %2</source>
        <translation>строка %1, столбец %2</translation>
    </message>
    <message>
        <source>Elements are nested deeper than %1 levels (%2).</source>
        <translation>Элементы вложены глубже %1 уровней (%2).</translation>
    </message>
    <message>
        <source>The file holds more than %1 elements (%2).</source>
        <translation>Файл содержит больше %1 элементов (%2).</translation>
    </message>
    <message>
        <source>XML error at %1: %2</source>
        <translation>Ошибка XML: %1: %2</translation>
    </message>
    <message>
        <source>A part of the document was no longer available to write.</source>
        <translation>Часть документа больше недоступна для записи.</translation>
    </message>
    <message>
        <source>The XML text could not be written.</source>
        <translation>Не удалось записать текст XML.</translation>
    </message>
    <message>
        <source>The document would nest deeper than %1 levels, more than a read takes back.</source>
        <translation>Документ был бы вложен глубже %1 уровней: столько при чтении не принимается.</translation>
    </message>
    <message>
        <source>The document would hold more than %1 elements, more than a read takes back.</source>
        <translation>Документ содержал бы больше %1 элементов: столько при чтении не принимается.</translation>
    </message>
    <message>
        <source>The file holds %1 bytes, more than the %2 bytes a read takes.</source>
        <translation>Файл занимает %1 байт — больше %2 байт, которые принимаются при чтении.</translation>
    </message>
    <message>
        <source>The document would take more than %1 bytes, more than a read takes back.</source>
        <translation>Документ занял бы больше %1 байт: столько при чтении не принимается.</translation>
    </message>
    <message>
        <source>The document would take more than %1 bytes of memory as a tree (%2).</source>
        <translation>Документ занял бы в памяти в виде дерева больше %1 байт (%2).</translation>
    </message>
    <message>
        <source>The document would take more than %1 bytes of memory as a tree, more than a read takes back.</source>
        <translation>Документ занял бы в памяти в виде дерева больше %1 байт: столько при чтении не принимается.</translation>
    </message>
</context>
</TS>
