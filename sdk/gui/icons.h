#pragma once

#include <QIcon>
#include <QStyle>

class QString;

namespace fzm::gui {

// The icon of an image file, read once and then shared: a new QIcon of a file reads it, works out its
// type from its content and parses it, and the docks and tool bars ask for the same few icons many times.
QIcon shared_icon(const QString& path);

// A standard icon of the style, asked of that style once: the style decodes its images at every request.
QIcon shared_standard_icon(const QStyle* style, QStyle::StandardPixmap which);

}  // namespace fzm::gui
