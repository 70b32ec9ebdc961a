/*
 * Bounds the texts scripts hand to the window. Status lines and table cells share one cutter,
 * which appends a translated note of how many characters were left out, while chart names end in a
 * single ellipsis.
 */
#include "sdk/gui/shown_text.h"

#include "sdk/core/text_cut.h"

#include <QCoreApplication>

namespace fzm::gui {

namespace {

QString cut_with_note(const QString& text, qsizetype most) {
    if (text.size() <= most) {
        return text;
    }
    return fzm::cut_text(
        text, most,
        QCoreApplication::translate("fzm::gui::status_text", " … [text cut: %1 more characters left out]"));
}

}  // namespace

QString status_text(const QString& text) {
    return cut_with_note(text, max_status_length);
}

QString cell_text(const QString& text) {
    return cut_with_note(text, max_cell_length);
}

QString title_text(const QString& text) {
    if (text.size() <= max_title_length) {
        return text;
    }
    // One character is kept free for the ellipsis.
    return text.left(fzm::cut_length(text, max_title_length - 1)) + QChar(0x2026);
}

}  // namespace fzm::gui
