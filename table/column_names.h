#pragma once

#include <QString>

#include <array>

// The vocabulary of column headers: canonical English names with their Russian aliases, so sheets
// written in either language are recognised and stored under one name.
namespace config {

struct column_name {
    const char* canonical;  // marked for translation in the context localized_header uses
    const char* alias;      // UTF-8
};

inline constexpr std::array<column_name, 23> column_names{{
    {QT_TRANSLATE_NOOP("xq_ui", "Frequency"), "Частота"},
    {QT_TRANSLATE_NOOP("xq_ui", "Time"), "Время"},
    {QT_TRANSLATE_NOOP("xq_ui", "Pause"), "Пауза"},
    {QT_TRANSLATE_NOOP("xq_ui", "Skip start"), "Пропуск в начале"},
    {QT_TRANSLATE_NOOP("xq_ui", "Skip end"), "Пропуск в конце"},
    {QT_TRANSLATE_NOOP("xq_ui", "Generator preset"), "Предустановка генератора"},
    {QT_TRANSLATE_NOOP("xq_ui", "Generator"), "Генератор"},
    {QT_TRANSLATE_NOOP("xq_ui", "Quantity"), "Физическая величина"},
    {QT_TRANSLATE_NOOP("xq_ui", "Ref channel"), "Опорный канал"},
    {QT_TRANSLATE_NOOP("xq_ui", "Cal channel"), "Калибровочный канал"},
    {QT_TRANSLATE_NOOP("xq_ui", "DUT channel"), "Испытуемый канал"},
    {QT_TRANSLATE_NOOP("xq_ui", "Enabled"), "Включено"},
    {QT_TRANSLATE_NOOP("xq_ui", "Enabled meas"), "Измерение включено"},
    {QT_TRANSLATE_NOOP("xq_ui", "Enabled clbr"), "Калибровка включена"},
    {QT_TRANSLATE_NOOP("xq_ui", "Base"), "Базовая частота"},
    {QT_TRANSLATE_NOOP("xq_ui", "K"), "K"},
    {QT_TRANSLATE_NOOP("xq_ui", "K DUT"), "K испытуемого датчика"},
    {QT_TRANSLATE_NOOP("xq_ui", "K deviation"), "Отклонение K"},
    {QT_TRANSLATE_NOOP("xq_ui", "K absolute deviation"), "Модуль отклонения K"},
    {QT_TRANSLATE_NOOP("xq_ui", "Level Ref"), "Уровень опорного канала"},
    {QT_TRANSLATE_NOOP("xq_ui", "Level Cal"), "Уровень калибровочного канала"},
    {QT_TRANSLATE_NOOP("xq_ui", "Level DUT"), "Уровень испытуемого канала"},
    {QT_TRANSLATE_NOOP("xq_ui", "Duration"), "Длительность"},
}};

// The canonical English name of a header: its text before the first comma, trimmed, matched without
// regard to case against the canonical names and then the aliases; an unknown name comes back trimmed.
QString canonical_header(const QString& text);

// The display form of a header: the translated canonical name (context "xq_ui") followed by the
// header's own text from its first comma on; a header of no known name comes back unchanged.
QString localized_header(const QString& text);

// The level type of a level word, trimmed and lower-cased: 0 peak ("peak", "амплитуда"), 1 RMS ("rms",
// "скз"), 2 peak-to-peak ("p-p", "размах"); -1 for anything else.
int level_type_from_text(const QString& text);

}  // namespace config
