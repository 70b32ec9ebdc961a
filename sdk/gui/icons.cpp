#include "sdk/gui/icons.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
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

// Draws its picture for each size asked, once; other modes derive from it as a file icon's do.
class painted_engine final : public QIconEngine {
public:
    painted_engine(QSize size, std::function<void(QPainter&)> paint)
        : size_(size), paint_(std::move(paint)) {}

    QIconEngine* clone() const override { return new painted_engine(size_, paint_); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return size_.scaled(size, Qt::KeepAspectRatio);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {size_}; }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const QSize actual = actualSize(size, mode, state);
        if (actual.isEmpty() || size_.isEmpty()) {
            return QPixmap();
        }
        // Disabled and selected icons are the style's make of the normal one; an active one is the normal.
        const bool derived = mode == QIcon::Disabled || mode == QIcon::Selected;
        const auto key =
            std::make_pair(std::make_pair(actual.width(), actual.height()), derived ? int(mode) : -1);
        const auto found = pixmaps_.constFind(key);
        if (found != pixmaps_.constEnd()) {
            return *found;
        }
        // The picture is drawn in its own coordinates at a whole resolution (painters take no ratio below
        // one), then brought to the size asked, as a file icon's nearest picture is.
        const int ratio = std::max(1, int(std::ceil(qreal(actual.width()) / size_.width())));
        QPixmap drawn(size_ * ratio);
        drawn.setDevicePixelRatio(ratio);
        drawn.fill(Qt::transparent);
        {
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            paint_(painter);
        }
        drawn.setDevicePixelRatio(1.0);
        if (drawn.size() != actual) {
            drawn = drawn.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        if (derived) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        }
        pixmaps_.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        const QSize shown = drawn.deviceIndependentSize().toSize();
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                          (rect.height() - shown.height()) / 2),
                                  shown),
                            drawn);
    }

private:
    QSize size_;
    std::function<void(QPainter&)> paint_;
    QHash<std::pair<std::pair<int, int>, int>, QPixmap> pixmaps_;
};

}  // namespace

QIcon painted_icon(QSize size, std::function<void(QPainter&)> paint) {
    return QIcon(new painted_engine(size, std::move(paint)));
}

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
