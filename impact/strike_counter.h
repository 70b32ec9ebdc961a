#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

namespace impact {

// Counts the strike-valve openings that the controller confirmed, from its event counter, from its
// single punches, or from a manual opening sent by the panel; saturates at the largest 64-bit value.
class strike_counter final {
public:
    quint64 count() const { return count_; }
    // Sets the shown count (a reset or a workspace load); baselines stay.
    void set_count(quint64 count) { count_ = count; }
    // Forgets every baseline, so that the next status only sets new ones.
    void reset_tracking();

    // Takes one automation status of the controller; true when the count may have to be shown anew.
    bool update(const QJsonObject& status);

    // Whether an accepted "open" of valve 1 would have to be counted by us: the controller has no
    // counter of its own and reports the strike valve closed right now.
    static bool is_manual_opening(const QJsonObject& status, const QString& operation);
    void set_manual_opening(bool pending) { manual_opening_ = pending; }
    bool manual_opening() const { return manual_opening_; }

private:
    void add(quint64 n);

    quint64 count_ = 0;
    QString counter_identity_;
    quint64 counter_value_ = 0;
    bool punch_tracking_ = false;
    quint32 last_punch_id_ = 0;
    quint32 last_uptime_ = 0;
    bool manual_opening_ = false;
};

}  // namespace impact
