#pragma once

#include <QIcon>
#include <QSize>
#include <QStyle>

#include <functional>

class QPainter;
class QString;

namespace fzm::gui {

// The icon of an image file, read once and then shared: a new QIcon of a file reads it, works out its
// type from its content and parses it, and the docks and tool bars ask for the same few icons many times.
QIcon shared_icon(const QString& path);

// The file to read for an icon path: a resource named without its type (":/icons/open") is read from its
// twin named with it (":/icons/open.svg") where there is one. A file without a type is told apart by its
// content through the MIME database, and loading that database is a large part of the start-up.
QString icon_file(const QString& path);

// A standard icon of the style, asked of that style once: the style decodes its images at every request.
QIcon shared_standard_icon(const QStyle* style, QStyle::StandardPixmap which);

// An icon drawn by paint (in the coordinates of size) at the size and resolution a view asks for, when it
// asks: drawing a composite picture for every resolution up front is paid at start-up, seen or not.
QIcon painted_icon(QSize size, std::function<void(QPainter&)> paint);

}  // namespace fzm::gui
