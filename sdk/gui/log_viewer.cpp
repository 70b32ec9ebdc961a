/*
 * Fills a read-only, unwrapped text view with the logger's recent lines, then appends each
 * line_added line as it comes; only kept_lines blocks stay, and the oldest go first.
 */
#include "sdk/gui/log_viewer.h"

#include "sdk/core/logger.h"

#include <QScrollBar>

namespace fzm::gui {

namespace {
constexpr int kept_lines = 2000;
}

log_viewer::log_viewer(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(kept_lines);
    for (const QString& line : fzm::logger::recent_lines()) {
        appendPlainText(line);
    }
    connect(fzm::logger::instance(), &fzm::logger::line_added, this, &log_viewer::add_line);
}

void log_viewer::add_line(const QString& line) {
    QScrollBar* bar = verticalScrollBar();
    // The view follows new lines only when it was already scrolled to the bottom; a reader
    // scrolled up stays where they are.
    const bool at_end = bar->value() == bar->maximum();
    appendPlainText(line);
    if (at_end) {
        bar->setValue(bar->maximum());
    }
}

}  // namespace fzm::gui
