#pragma once

#include "sdk/core/analog_data.h"
#include "sdk/gui/dock.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>

class QDomElement;
class QTimer;

namespace fzm {
class data_model;
}
namespace fzm::gui::osc {
class widget;
}

// The oscilloscope dock: live channel traces; scripts show and hide channels through its slots.
// Requests are queued and handed to the oscilloscope from zero-delay timers, so a script statement
// or signal handler never changes the chart while it runs.
class osc final : public fzm::gui::dock {
    Q_OBJECT
public:
    explicit osc(fzm::data_model* model, QWidget* parent = nullptr);

    fzm::gui::osc::widget* oscilloscope() const { return widget_; }
    // Channels handed to the oscilloscope and not yet taken off, in hand-over order.
    QList<fzm::analog_data*> shown_channels() const;

    // The workspace element `osc`: written and read by the oscilloscope widget itself.
    void save(QDomElement& element) const;
    void load(const QDomElement& element);

public slots:
    void add(fzm::analog_data* ad);
    void remove(fzm::analog_data* ad);
    // Queues every shown channel to be taken off.
    void clear();

private slots:
    void add_ad();
    void remove_ad();

private:
    // Drops a channel from every list the moment the data model announces its deletion.
    void watch(fzm::analog_data* ad);
    void forget(fzm::analog_data* ad);

    fzm::gui::osc::widget* widget_ = nullptr;
    // Guarded as well: a channel gone without notice must not reach the chart either.
    QList<QPointer<fzm::analog_data>> add_queue_;
    QList<QPointer<fzm::analog_data>> remove_queue_;
    QList<QPointer<fzm::analog_data>> shown_;
    QHash<const fzm::analog_data*, QMetaObject::Connection> watched_;
    QTimer* add_timer_ = nullptr;
    QTimer* remove_timer_ = nullptr;
};
