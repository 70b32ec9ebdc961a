#include "sdk/gui/icons.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <iterator>

namespace fzm::gui {

namespace {

struct standard_icons {
    QPointer<const QStyle> style;
    QHash<int, QIcon> icons;
};

// The caches go with the application object: icons held past it would outlive their image plugins.
struct caches {
    QHash<QString, QIcon> files;
    QList<standard_icons> standard;
};

caches*& instance() {
    static caches* held = nullptr;
    return held;
}

void drop_caches() {
    delete instance();
    instance() = nullptr;
}

caches& cache() {
    caches*& held = instance();
    if (!held) {
        held = new caches;
        qAddPostRoutine(drop_caches);
    }
    return *held;
}

}  // namespace

QIcon shared_icon(const QString& path) {
    QHash<QString, QIcon>& files = cache().files;
    const auto found = files.constFind(path);
    if (found != files.constEnd()) {
        return *found;
    }
    const QIcon icon(icon_file(path));
    files.insert(path, icon);
    return icon;
}

QString icon_file(const QString& path) {
    if (path.startsWith(QLatin1String(":/")) && QFileInfo(path).suffix().isEmpty()) {
        const QString typed = path + QStringLiteral(".svg");
        if (QFile::exists(typed)) {
            return typed;
        }
    }
    return path;
}

QIcon shared_standard_icon(const QStyle* style, QStyle::StandardPixmap which) {
    if (!style) {
        return QIcon();
    }
    QList<standard_icons>& standard = cache().standard;
    // A style that is gone takes its icons with it; its address may serve a new style.
    standard.removeIf([](const standard_icons& entry) { return entry.style.isNull(); });
    auto entry = std::find_if(standard.begin(), standard.end(),
                              [style](const standard_icons& e) { return e.style == style; });
    if (entry == standard.end()) {
        standard.append(standard_icons{style, {}});
        entry = std::prev(standard.end());
    }
    const auto found = entry->icons.constFind(which);
    if (found != entry->icons.constEnd()) {
        return *found;
    }
    const QIcon icon = style->standardIcon(which);
    entry->icons.insert(which, icon);
    return icon;
}

}  // namespace fzm::gui
