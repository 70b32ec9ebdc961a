#include "sdk/core/text_cut.h"

#include <algorithm>

namespace fzm {

QString cut_text(const QString& text, qsizetype most, const QString& note) {
    if (text.size() <= most) {
        return text;
    }
    const qsizetype kept = cut_length(text, most);
    return text.left(kept) + QString(note).arg(text.size() - kept);
}

QString cut_text_within(const QString& text, qsizetype most, const QString& note, qsizetype* kept) {
    if (text.size() <= most) {
        if (kept) {
            *kept = text.size();
        }
        return text;
    }
    // The count left out is at most the text's length, so its note is never longer than this one.
    const qsizetype length = cut_length(text, most - QString(note).arg(text.size()).size());
    if (kept) {
        *kept = length;
    }
    return text.left(length) + QString(note).arg(text.size() - length);
}

qsizetype cut_length(const QString& text, qsizetype most) {
    qsizetype kept = std::clamp<qsizetype>(most, 0, text.size());
    if (kept > 0 && kept < text.size() && text.at(kept - 1).isHighSurrogate()) {
        --kept;
    }
    return kept;
}

}  // namespace fzm
