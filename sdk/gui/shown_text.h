#pragma once

#include <QString>

namespace fzm::gui {

// Texts that scripts hand to the window, bounded: a label or a chart laid out ten million characters for
// seconds, and a text that long says nothing more.

// The most characters a status line shows.
inline constexpr qsizetype max_status_length = 1000;
// The most characters of a name that a chart shows: its tab, its title, an axis title, a legend entry.
inline constexpr qsizetype max_title_length = 200;

// The most characters a table cell or a column header shows: a cell lays out its whole text at every paint,
// and twenty cells of a spreadsheet cell's 32,767 characters took a second each time.
inline constexpr qsizetype max_cell_length = 1000;

// text as a status line shows it: cut to max_status_length characters, with a note of what was left out.
QString status_text(const QString& text);
// text as a table cell or a column header shows it: cut to max_cell_length characters, with a note of what
// was left out.
QString cell_text(const QString& text);
// A name as a chart shows it: cut to max_title_length characters, ending in an ellipsis.
QString title_text(const QString& text);

}  // namespace fzm::gui
