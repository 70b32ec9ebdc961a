#pragma once

#include <QByteArray>
#include <QString>

// Checks of the layouts that widgets save (a header's columns, a splitter's panes, a main window's docks
// and tool bars) before they are restored from a file. The widgets trust these bytes: a count read from
// them is taken as it stands, so a few hostile bytes make a restore allocate gigabytes, loop for hours
// or index past its docks. Each check reads the whole state as the widget would, without allocating by
// any count in it, and names why the state must not be restored; empty when it may.
namespace fzm::gui::saved_state {

// The widest pane, and the longest side of a dock, that a check lets through, in pixels.
inline constexpr int max_extent = 1 << 20;
// The widest column: a header keeps a section's size in 20 bits, and refuses a state whose sizes it cut.
inline constexpr int max_section_size = (1 << 20) - 1;

// A horizontal or vertical header's state (QHeaderView::saveState) for a header of that many sections.
QString header_problem(const QByteArray& state, int sections);
// A splitter's state (QSplitter::saveState) for a splitter of that many widgets.
QString splitter_problem(const QByteArray& state, int widgets);
// A main window's dock and tool bar layout (QMainWindow::saveState) saved with that version.
QString window_problem(const QByteArray& state, int version = 0);

}  // namespace fzm::gui::saved_state
