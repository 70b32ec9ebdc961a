<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>fzm::atomic_file</name>
    <message>
        <source>The file could not be written completely</source>
        <translation>Файл не удалось записать полностью</translation>
    </message>
</context>
<context>
    <name>fzm::input_file</name>
    <message>
        <source>The file holds %1 bytes, more than the %2 bytes a read takes.</source>
        <translation>Файл занимает %1 байт — больше %2 байт, которые принимаются при чтении.</translation>
    </message>
    <message>
        <source>%1 is a pipe or a device, not a file.</source>
        <translation>%1 — канал или устройство, а не файл.</translation>
    </message>
</context>
<context>
    <name>fzm::sealed_signals</name>
    <message>
        <source>%1 is a notice of the program: a script may connect a handler to it but not emit it.</source>
        <translation>%1 — сигнал программы: скрипт может подключить к нему обработчик, но не вызывать его.</translation>
    </message>
</context>
<context>
    <name>fzm::data_model</name>
    <message>
        <source>Cannot read the bench file %1: %2</source>
        <translation>Не удалось прочитать файл стенда %1: %2</translation>
    </message>
    <message>
        <source>The bench file %1 is not a JSON object: %2</source>
        <translation>Файл стенда %1 не является объектом JSON: %2</translation>
    </message>
    <message>
        <source>Unknown bench format "%1"</source>
        <translation>Неизвестный формат стенда «%1»</translation>
    </message>
    <message>
        <source>Device %1: unknown type "%2"</source>
        <translation>Устройство %1: неизвестный тип «%2»</translation>
    </message>
    <message>
        <source>Device %1: the id must be a text without "/"</source>
        <translation>Устройство %1: идентификатор должен быть текстом без «/»</translation>
    </message>
    <message>
        <source>Device %1: %2 %3 appears twice</source>
        <translation>Устройство %1: %2 %3 указано дважды</translation>
    </message>
    <message>
        <source>Device %1: the rate must be a positive number</source>
        <translation>Устройство %1: частота дискретизации должна быть положительным числом</translation>
    </message>
    <message>
        <source>Device %1, channel %2: the name must be a unique text without "/"</source>
        <translation>Устройство %1, канал %2: имя должно быть уникальным текстом без «/»</translation>
    </message>
    <message>
        <source>Device %1, channel %2: "%3" must be a number</source>
        <translation>Устройство %1, канал %2: «%3» должно быть числом</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>The hardware section is missing</source>
        <translation>Раздел оборудования отсутствует</translation>
    </message>
    <message>
        <source>%1: unreadable device settings</source>
        <translation>%1: не удаётся прочитать настройки устройства</translation>
    </message>
    <message>
        <source>%1: invalid channel settings</source>
        <translation>%1: недопустимые настройки канала</translation>
    </message>
</context>
<context>
    <name>fzm::sim::acquisition_unit</name>
    <message>
        <source>%1: frequency out of range</source>
        <translation>%1: частота вне допустимого диапазона</translation>
    </message>
    <message>
        <source>%1: amplitude out of range</source>
        <translation>%1: амплитуда вне допустимого диапазона</translation>
    </message>
    <message>
        <source>%1: unknown generator mode</source>
        <translation>%1: неизвестный режим генератора</translation>
    </message>
</context>
<context>
    <name>fzm::logger</name>
    <message>
        <source> … [entry cut: %1 more characters left out]</source>
        <translation> … [запись сокращена, не показано символов: %1]</translation>
    </message>
    <message>
        <source>[the entry above came %1 more times and was not written again]</source>
        <translation>[запись выше повторилась ещё %1 раз и больше не записывалась]</translation>
    </message>
</context>
</TS>
