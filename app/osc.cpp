/*
 * Wraps the oscilloscope widget in a dock and turns show and hide requests into queued hand-overs.
 * add and remove each append to a queue and start a zero-interval single-shot timer. Its timeout
 * drains that queue into the chart and keeps shown_ in step. Each channel passed in is watched
 * once, and its deletion signal makes forget drop it from both queues and shown_. The workspace
 * element goes straight to the widget on save and load.
 */
#include "app/osc.h"

#include "sdk/core/logger.h"
#include "sdk/gui/osc_widget.h"

#include <QAction>
#include <QTimer>
#include <QToolButton>

namespace {

// Restarting a pending zero-interval timer coalesces many requests into one drain, run once
// control returns to the event loop.
QTimer* make_flush_timer(QObject* parent) {
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(0);
    return timer;
}

QToolButton* make_title_button(QAction* action) {
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(20, 20);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

osc::osc(fzm::data_model* model, QWidget* parent) : fzm::gui::dock(parent) {
    qRegisterMetaType<fzm::analog_data*>("fzm::analog_data*");
    setObjectName(QStringLiteral("osc"));
    set_title(tr("Oscillograph"));

    widget_ = new fzm::gui::osc::widget(model, this);
    setWidget(widget_);

    add_timer_ = make_flush_timer(this);
    remove_timer_ = make_flush_timer(this);
    connect(add_timer_, &QTimer::timeout, this, &osc::add_ad);
    connect(remove_timer_, &QTimer::timeout, this, &osc::remove_ad);

    // The three buttons go in at title-bar positions 4, 5 and 6, in list order.
    int position = 4;
    for (QAction* action :
         {widget_->cyclic_action(), widget_->updating_action(), widget_->settings_action()}) {
        title_bar()->insert_widget(position++, make_title_button(action));
    }
}

QList<fzm::analog_data*> osc::shown_channels() const {
    QList<fzm::analog_data*> result;
    // Guarded pointers emptied since hand-over are skipped, so the result can be shorter than
    // shown_.
    for (const QPointer<fzm::analog_data>& ad : shown_) {
        if (ad) {
            result.append(ad);
        }
    }
    return result;
}

void osc::save(QDomElement& element) const {
    widget_->save(element);
}

void osc::load(const QDomElement& element) {
    widget_->load(element);
}

void osc::add(fzm::analog_data* ad) {
    if (!ad) {
        fzm::logger::error(QStringLiteral("osc"), tr("error add series"));
        return;
    }
    watch(ad);
    add_queue_.append(ad);
    add_timer_->start();
}

void osc::remove(fzm::analog_data* ad) {
    if (!ad) {
        fzm::logger::error(QStringLiteral("osc"), tr("error remove series"));
        return;
    }
    watch(ad);
    remove_queue_.append(ad);
    remove_timer_->start();
}

void osc::clear() {
    // Replaces any pending removals; channels still in the add queue are not in shown_ yet and are
    // left untouched.
    remove_queue_ = shown_;
    remove_timer_->start();
}

void osc::add_ad() {
    while (!add_queue_.isEmpty()) {
        const QPointer<fzm::analog_data> ad = add_queue_.takeFirst();
        if (!ad) {
            continue;
        }
        widget_->chart()->add(ad);
        shown_.append(ad);
    }
}

void osc::remove_ad() {
    while (!remove_queue_.isEmpty()) {
        const QPointer<fzm::analog_data> ad = remove_queue_.takeFirst();
        if (!ad) {
            continue;
        }
        widget_->chart()->remove(ad);
        // A channel added twice sits in shown_ twice; removeAll takes every copy at once.
        shown_.removeAll(ad);
    }
}

void osc::watch(fzm::analog_data* ad) {
    // One connection per channel, however often it is added or removed.
    if (watched_.contains(ad)) {
        return;
    }
    // The pointer is only compared once the channel is announced as going, never dereferenced.
    watched_.insert(ad, connect(ad, &fzm::data_model_node::deleting, this, [this, ad] { forget(ad); }));
}

void osc::forget(fzm::analog_data* ad) {
    // Entries already null are dropped in the same pass.
    const auto same = [ad](const QPointer<fzm::analog_data>& p) { return p.data() == ad || p.isNull(); };
    add_queue_.removeIf(same);
    remove_queue_.removeIf(same);
    shown_.removeIf(same);
    // take erases the hash entry, so a later watch on the same address connects afresh.
    disconnect(watched_.take(ad));
}
