#include "sdk/gui/shown_text.h"

#include "sdk/core/text_cut.h"

#include <QCoreApplication>

namespace fzm::gui {

QString status_text(const QString& text) {
    if (text.size() <= max_status_length) {
        return text;
    }
    return fzm::cut_text(
        text, max_status_length,
        QCoreApplication::translate("fzm::gui::status_text", " … [text cut: %1 more characters left out]"));
}

QString title_text(const QString& text) {
    if (text.size() <= max_title_length) {
        return text;
    }
    qsizetype kept = max_title_length - 1;
    if (text.at(kept - 1).isHighSurrogate()) {
        --kept;
    }
    return text.left(kept) + QChar(0x2026);
}

}  // namespace fzm::gui
