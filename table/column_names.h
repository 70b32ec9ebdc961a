#pragma once

#include <QString>

#include <array>

// The vocabulary of column headers: canonical English names with their Russian aliases, so sheets
// written in either language are recognised and stored under one name.
namespace config {

struct column_name {
    const char* canonical;
    const char* alias;  // UTF-8
};

inline constexpr std::array<column_name, 23> column_names{{
    {"Frequency", "Частота"},
    {"Time", "Время"},
    {"Pause", "Пауза"},
    {"Skip start", "Пропуск в начале"},
    {"Skip end", "Пропуск в конце"},
    {"Generator preset", "Предустановка генератора"},
    {"Generator", "Генератор"},
    {"Quantity", "Физическая величина"},
    {"Ref channel", "Опорный канал"},
    {"Cal channel", "Калибровочный канал"},
    {"DUT channel", "Испытуемый канал"},
    {"Enabled", "Включено"},
    {"Enabled meas", "Измерение включено"},
    {"Enabled clbr", "Калибровка включена"},
    {"Base", "Базовая частота"},
    {"K", "K"},
    {"K DUT", "K испытуемого датчика"},
    {"K deviation", "Отклонение K"},
    {"K absolute deviation", "Модуль отклонения K"},
    {"Level Ref", "Уровень опорного канала"},
    {"Level Cal", "Уровень калибровочного канала"},
    {"Level DUT", "Уровень испытуемого канала"},
    {"Duration", "Длительность"},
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
