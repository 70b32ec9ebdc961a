<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>fzm::gui::dock_title</name>
    <message>
        <source>Pin</source>
        <translation>Закрепить</translation>
    </message>
    <message>
        <source>Float</source>
        <translation>Открепить</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>fzm::gui::options::scr::widget</name>
    <message>
        <source>Method scripts are JavaScript files run by the script engine.</source>
        <translation>Скрипты методик — файлы JavaScript, которые выполняет обработчик скриптов.</translation>
    </message>
</context>
<context>
    <name>fzm::gui::options::units::widget</name>
    <message>
        <source>Add</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>new unit</source>
        <translation>новая единица</translation>
    </message>
</context>
<context>
    <name>fzm::gui::config::widget</name>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Saved devices that are not on this bench were left out: %1</source>
        <translation>Сохранённые устройства, которых нет на этом стенде, пропущены: %1</translation>
    </message>
    <message>
        <source>Saved channels that are not on this bench were left out: %1</source>
        <translation>Сохранённые каналы, которых нет на этом стенде, пропущены: %1</translation>
    </message>
</context>
<context>
    <name>fzm::gui::view::settings</name>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
</context>
<context>
    <name>fzm::gui::osc::chart</name>
    <message>
        <source>Time, s</source>
        <translation>Время, с</translation>
    </message>
</context>
<context>
    <name>fzm::gui::osc::widget</name>
    <message>
        <source> ms</source>
        <translation> мс</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Окно</translation>
    </message>
    <message>
        <source>Cyclic</source>
        <translation>Циклический режим</translation>
    </message>
    <message>
        <source>Sweep from the start of each window</source>
        <translation>Развёртка от начала каждого окна</translation>
    </message>
    <message>
        <source>Updating</source>
        <translation>Обновление</translation>
    </message>
    <message>
        <source>Update the traces continuously</source>
        <translation>Непрерывно обновлять кривые</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>Oscilloscope settings</source>
        <translation>Настройки осциллографа</translation>
    </message>
</context>
<context>
    <name>fzm::gui::saved_state</name>
    <message>
        <source>The saved layout is damaged.</source>
        <translation>Сохранённое расположение повреждено.</translation>
    </message>
    <message>
        <source>The saved layout has %1 columns, the table %2.</source>
        <translation>В сохранённом расположении %1 столбцов, в таблице %2.</translation>
    </message>
    <message>
        <source>The saved layout makes a column %1 pixels wide, more than %2.</source>
        <translation>Сохранённое расположение задаёт столбцу ширину %1 пикселей — больше %2.</translation>
    </message>
    <message>
        <source>The saved layout has %1 panes, the dock %2.</source>
        <translation>В сохранённом расположении %1 панелей, в окне %2.</translation>
    </message>
    <message>
        <source>The saved layout makes a pane %1 pixels wide, more than %2.</source>
        <translation>Сохранённое расположение задаёт панели размер %1 пикселей — больше %2.</translation>
    </message>
    <message>
        <source>The saved layout holds more than %1 docks and tool bars.</source>
        <translation>В сохранённом расположении больше %1 окон и панелей инструментов.</translation>
    </message>
</context>
<context>
    <name>fzm::gui::scr::plot::chart_view</name>
    <message>
        <source>%1 (first %2 of %3 points shown)</source>
        <translation>%1 (показаны первые %2 из %3 точек)</translation>
    </message>
    <message>
        <source>%1 (labels of the first %2 of %3 points shown)</source>
        <translation>%1 (подписи показаны у первых %2 из %3 точек)</translation>
    </message>
</context>
<context>
    <name>fzm::gui::status_text</name>
    <message>
        <source> … [text cut: %1 more characters left out]</source>
        <translation> … [текст сокращён, не показано символов: %1]</translation>
    </message>
</context>
</TS>
