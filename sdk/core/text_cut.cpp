#include "sdk/core/text_cut.h"

#include <algorithm>

namespace fzm {

QString cut_text(const QString& text, qsizetype most, const QString& note) {
    if (text.size() <= most) {
        return text;
    }
    qsizetype kept = std::max<qsizetype>(0, most);
    if (kept > 0 && text.at(kept - 1).isHighSurrogate()) {
        --kept;
    }
    return text.left(kept) + QString(note).arg(text.size() - kept);
}

}  // namespace fzm
