#pragma once

#include <QDockWidget>
#include <QString>

#include "sdk/core/sealed_signals.h"

class QAction;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace fzm::gui {

class dock;

// The title bar of a dock: its title, the buttons and widgets its owner inserts, and pin, float and close.
class dock_title final : public QWidget {
    Q_OBJECT
public:
    explicit dock_title(dock* owner);

    void set_title(const QString& title);
    QString title() const;
    // A tool button that follows the action's state (visibility included), placed at position in the bar
    // (clamped to the bar); the items from position on move right.
    QToolButton* insert_button(int position, QAction* action);
    void insert_widget(int position, QWidget* widget);
    QAction* pin_action() const { return pin_action_; }
    // Shows the pin state: the float button goes while pinned.
    void set_pinned(bool value);

    // Gives the buttons the style's icons; the dock does so when it is first shown, since a dock that
    // stays closed never needs them and the first request makes the style look through the icon theme.
    void show_icons();

private:
    int clamp(int position) const;

    QHBoxLayout* layout_ = nullptr;
    QLabel* label_ = nullptr;
    QAction* pin_action_ = nullptr;
    QToolButton* float_button_ = nullptr;
    QToolButton* close_button_ = nullptr;
    bool icons_set_ = false;
};

// Base of every dock: a titled QDockWidget with its own title bar and a pin that holds it in place. Its
// signals (a stop asked for, the title, floating) are the program's: scripts that reach a dock connect
// to them but do not emit them.
class dock : public fzm::sealed_signals<QDockWidget> {
    Q_OBJECT
public:
    explicit dock(QWidget* parent = nullptr);

    void set_title(const QString& title);
    dock_title* title_bar() const { return title_; }
    bool pinned() const { return pinned_; }

    // Lets the dock shrink below what its content needs, so that many docks share one window without
    // being drawn over one another: content that scrolls by itself only takes a small minimum height,
    // any other content scrolls in a frameless scroll area that becomes the dock's widget. The scroll
    // area comes when the dock is first shown: moving built content into it restyles every widget of
    // it, which a dock that stays closed need not pay for.
    void fit_small();
    // The content the dock was built with (widget() unless fit_small put it into a scroll area).
    QWidget* content() const;

    // The smallest content height a dock keeps after fit_small: a few lines of a table.
    static constexpr int small_content_height = 40;
    static constexpr int small_content_width = 120;

    void setVisible(bool visible) override;

public slots:
    // Pinned: the dock stays in its area and cannot float; unpinned: it moves and floats freely.
    virtual void pin(bool value);

private:
    void place_in_scroll_area();

    dock_title* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool scroll_wanted_ = false;
    bool pinned_ = false;
};

}  // namespace fzm::gui
