#pragma once

#include <QString>

namespace fzm {

// text when it holds at most most characters; else its first characters (never half of one) followed by
// note, whose %1 becomes how many characters were left out. Bounds what one text handed in from outside
// can make the window lay out.
QString cut_text(const QString& text, qsizetype most, const QString& note);

// The same, but the whole, note included, holds at most most characters: for a text that must fit a
// place of fixed size (a spreadsheet cell). *kept, when given, becomes how many of text's characters stay.
QString cut_text_within(const QString& text, qsizetype most, const QString& note, qsizetype* kept = nullptr);

// How many of text's first characters a cut to most keeps: most (at least 0), one fewer where the last
// would be half of a character.
qsizetype cut_length(const QString& text, qsizetype most);

}  // namespace fzm
