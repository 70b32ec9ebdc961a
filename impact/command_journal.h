#pragma once

#include <QJsonObject>
#include <QString>

namespace impact {

// The Russian name under which a controller command word is shown; unknown words come back unchanged.
QString command_display_name(const QString& command);

// The time of entry[key] for display: "HH:mm:ss.zzz" when it is today, else with the date in front;
// empty when the key is missing or unreadable. The zone the text carries is kept.
QString format_event_time(const QJsonObject& entry, const QString& key);

// Two or more lines describing one journal entry of the controller: name and request number, then the
// times of sending, acceptance and result, then the detail when there is one.
QString command_journal_text(const QJsonObject& entry);

}  // namespace impact
