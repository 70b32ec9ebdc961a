/*
 * Builds a dock's own title bar and the dock that shows it. The title bar holds a label and pin,
 * float and close buttons, and places its owner's extra buttons or widgets always before those
 * three. Pinning docks a floating dock, turns off moving and floating, and keeps the dock in the
 * area it is in. Content asked to fit small is wrapped in a scroll area, at once while shown or
 * else when next made visible, and content() reaches past that wrapper.
 */
#include "sdk/gui/dock.h"

#include "sdk/gui/icons.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>

namespace fzm::gui {

namespace {

// Layout items before the owner's insertions: margin, title, stretch, gap; pin, float and close follow.
constexpr int fixed_tail = 3;

// Each title button looks this way: flat until the pointer is over it, with 16 by 16 icons.
QToolButton* make_tool_button(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    return b;
}

}  // namespace

dock_title::dock_title(dock* owner) : QWidget(owner) {
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(4, 1, 2, 1);
    layout_->setSpacing(2);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("dock_title_label"));
    layout_->addSpacing(2);
    layout_->addWidget(label_);
    layout_->addStretch(1);
    layout_->addSpacing(4);

    // The pin is a checkable action, so set_pinned can check it without calling pin again, since
    // setChecked does not emit triggered.
    pin_action_ = new QAction(this);
    pin_action_->setCheckable(true);
    pin_action_->setText(tr("Pin"));
    pin_action_->setToolTip(tr("Pin"));
    QToolButton* pin_button = make_tool_button(this);
    pin_button->setObjectName(QStringLiteral("dock_pin_button"));
    pin_button->setDefaultAction(pin_action_);
    layout_->addWidget(pin_button);
    connect(pin_action_, &QAction::triggered, owner, [owner](bool checked) { owner->pin(checked); });

    float_button_ = make_tool_button(this);
    float_button_->setObjectName(QStringLiteral("dock_float_button"));
    float_button_->setToolTip(tr("Float"));
    layout_->addWidget(float_button_);
    connect(float_button_, &QToolButton::clicked, owner,
            [owner] { owner->setFloating(!owner->isFloating()); });

    close_button_ = make_tool_button(this);
    close_button_->setObjectName(QStringLiteral("dock_close_button"));
    close_button_->setToolTip(tr("Close"));
    layout_->addWidget(close_button_);
    connect(close_button_, &QToolButton::clicked, owner, &QDockWidget::close);
}

// Icons are looked up once, on the dock's first showing through dock::setVisible, so a dock never
// shown asks its style for none.
void dock_title::show_icons() {
    if (icons_set_) {
        return;
    }
    icons_set_ = true;
    pin_action_->setIcon(shared_standard_icon(style(), QStyle::SP_DialogApplyButton));
    float_button_->setIcon(shared_standard_icon(style(), QStyle::SP_TitleBarNormalButton));
    close_button_->setIcon(shared_standard_icon(style(), QStyle::SP_TitleBarCloseButton));
}

void dock_title::set_pinned(bool value) {
    pin_action_->setChecked(value);
    float_button_->setVisible(!value);
}

void dock_title::set_title(const QString& title) {
    label_->setText(title);
}

QString dock_title::title() const {
    return label_->text();
}

// Keeps an insertion before the last three items, which are the pin, float and close buttons: with
// the seven items the constructor adds, a position above 4 becomes 4, just left of the pin.
int dock_title::clamp(int position) const {
    return std::clamp(position, 0, layout_->count() - fixed_tail);
}

QToolButton* dock_title::insert_button(int position, QAction* action) {
    QToolButton* b = make_tool_button(this);
    b->setDefaultAction(action);
    layout_->insertWidget(clamp(position), b);
    if (action) {
        // A default action gives the button its text, icon and enabled state, but not its visibility:
        // a hidden action must not leave a button that still triggers it.
        b->setVisible(action->isVisible());
        connect(action, &QAction::visibleChanged, b, [b, action] { b->setVisible(action->isVisible()); });
    }
    return b;
}

// Showing is needed here, because a widget given a new parent with setParent is hidden.
void dock_title::insert_widget(int position, QWidget* widget) {
    if (!widget) {
        return;
    }
    widget->setParent(this);
    layout_->insertWidget(clamp(position), widget);
    widget->show();
}

// The dock's window title and the label are kept in step, so a title set on the dock directly
// still shows in its own bar.
dock::dock(QWidget* parent) : fzm::sealed_signals<QDockWidget>(parent) {
    title_ = new dock_title(this);
    setTitleBarWidget(title_);
    connect(this, &QDockWidget::windowTitleChanged, title_, &dock_title::set_title);
    // A floating dock can come from outside the pin (a restored window layout): it shows as unpinned, so
    // that its float button is there to dock it again.
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        if (floating && pinned_) {
            pin(false);
        }
    });
}

void dock::set_title(const QString& title) {
    setWindowTitle(title);
    title_->set_title(title);
}

// Content that scrolls by itself only gets the small minimum size. Other content is wrapped in a
// scroll area now if the dock is not hidden, or later, when setVisible shows it.
void dock::fit_small() {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget()); area && area != scroll_) {
        area->setMinimumSize(small_content_width, small_content_height);
        return;
    }
    scroll_wanted_ = true;
    if (!isHidden()) {
        place_in_scroll_area();
    }
}

// The icons and a deferred wrap are set up before the dock is shown.
void dock::setVisible(bool visible) {
    if (visible) {
        title_->show_icons();
        if (scroll_wanted_) {
            place_in_scroll_area();
        }
    }
    QDockWidget::setVisible(visible);
}

void dock::place_in_scroll_area() {
    // The request is cleared first, so a later showing does not try the wrap again.
    scroll_wanted_ = false;
    QWidget* inner = widget();
    if (!inner || (scroll_ && inner == scroll_)) {
        return;
    }
    if (auto* area = qobject_cast<QAbstractScrollArea*>(inner)) {
        area->setMinimumSize(small_content_width, small_content_height);
        return;
    }
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("dock_scroll_area"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setMinimumSize(small_content_width, small_content_height);
    setWidget(scroll_);  // takes the old content out of the dock without deleting it
    scroll_->setWidget(inner);
    // Moving inner into the scroll area leaves it hidden, so it is shown again.
    inner->show();
}

QWidget* dock::content() const {
    return scroll_ && widget() == scroll_ ? scroll_->widget() : widget();
}

void dock::pin(bool value) {
    pinned_ = value;
    title_->set_pinned(value);
    // Docking happens first, so that the area read below is the one the dock now lies in.
    if (value && isFloating()) {
        setFloating(false);
    }
    QDockWidget::DockWidgetFeatures f = features();
    f.setFlag(QDockWidget::DockWidgetMovable, !value);
    f.setFlag(QDockWidget::DockWidgetFloatable, !value);
    setFeatures(f);
    // A pinned dock inside a main window is kept to its current area. An unpinned dock, or one
    // with no main window or no area, may go to any area.
    Qt::DockWidgetAreas areas = Qt::AllDockWidgetAreas;
    if (value) {
        if (auto* window = qobject_cast<QMainWindow*>(parentWidget())) {
            const Qt::DockWidgetArea area = window->dockWidgetArea(this);
            if (area != Qt::NoDockWidgetArea) {
                areas = area;
            }
        }
    }
    setAllowedAreas(areas);
}

}  // namespace fzm::gui
