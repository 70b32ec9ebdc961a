<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>fzm::scr::engine</name>
    <message>
        <source>set_timeout needs a function</source>
        <translation>set_timeout ожидает функцию</translation>
    </message>
    <message>
        <source>promises are not available to scripts: sequence the steps with fzm.set_timeout</source>
        <translation>промисы в скриптах недоступны: выстраивайте шаги через fzm.set_timeout</translation>
    </message>
    <message>
        <source>Script error at line %1: %2</source>
        <translation>Ошибка скрипта в строке %1: %2</translation>
    </message>
    <message>
        <source>Script error in %1 at line %2: %3</source>
        <translation>Ошибка скрипта в %1, строка %2: %3</translation>
    </message>
    <message>
        <source>Script error: %1</source>
        <translation>Ошибка скрипта: %1</translation>
    </message>
    <message>
        <source>Script error in %1: %2</source>
        <translation>Ошибка скрипта в %1: %2</translation>
    </message>
</context>
<context>
    <name>fzm::scr::watchdog</name>
    <message>
        <source>Script stopped: the program grew by %1 MB during the run, over the limit of %2 MB</source>
        <translation>Скрипт остановлен: память программы за прогон выросла на %1 МБ, больше предела %2 МБ</translation>
    </message>
    <message>
        <source>Script stopped: it held the program for more than %1 s without a pause</source>
        <translation>Скрипт остановлен: он занимал программу больше %1 с без паузы</translation>
    </message>
    <message>
        <source>Script stopped: it called the program's work more than %1 times without a pause; its own code and the calls past the first %1 held the program for more than %2 s</source>
        <translation>Скрипт остановлен: он вызвал работу программы больше %1 раз без паузы; его собственный код и вызовы сверх первых %1 занимали программу больше %2 с</translation>
    </message>
</context>
<context>
    <name>fzm::scr::script_json</name>
    <message>
        <source>the value nests arrays and objects deeper than %1 levels</source>
        <translation>значение вкладывает массивы и объекты глубже %1 уровней</translation>
    </message>
    <message>
        <source>an ArrayBuffer or a DataView holds bytes, not numbers: give the numbers as an array or a typed array such as Float64Array</source>
        <translation>ArrayBuffer и DataView содержат байты, а не числа: передайте числа массивом или типизированным массивом, например Float64Array</translation>
    </message>
    <message>
        <source>the keys of an object could not be listed: %1</source>
        <translation>не удалось перечислить ключи объекта: %1</translation>
    </message>
</context>
<context>
    <name>fzm::scr::handler_calls</name>
    <message>
        <source>signal handlers run %1 levels deep inside one another: a handler keeps setting off its own signal</source>
        <translation>обработчики сигналов вложены друг в друга на %1 уровней: обработчик снова и снова вызывает свой же сигнал</translation>
    </message>
</context>
<context>
    <name>fzm::scr::plot::series</name>
    <message>
        <source>Chart "%1", series "%2": %3 points given, the first %4 are kept</source>
        <translation>График «%1», кривая «%2»: передано точек: %3, сохранены первые %4</translation>
    </message>
    <message>
        <source>Chart "%1", series "%2": %3 labels given, the first %4 are kept</source>
        <translation>График «%1», кривая «%2»: передано подписей: %3, сохранены первые %4</translation>
    </message>
</context>
</TS>
