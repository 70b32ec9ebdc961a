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

qsizetype cut_length(const QString& text, qsizetype most) {
    qsizetype kept = std::clamp<qsizetype>(most, 0, text.size());
    if (kept > 0 && kept < text.size() && text.at(kept - 1).isHighSurrogate()) {
        --kept;
    }
    return kept;
}

}  // namespace fzm
