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
    return text.left(fzm::cut_length(text, max_title_length - 1)) + QChar(0x2026);
}

}  // namespace fzm::gui
