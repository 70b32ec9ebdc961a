#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <span>

namespace fzm {
class analog_data;
}

namespace comparison_calibration {

// One row of the comparison profile form: key, caption, default text and whether it holds a number.
struct form_field {
    const char* key;
    const char* label;
    const char* default_text;
    bool numeric;
};

// The 31 profile fields in form order.
const QList<form_field>& form_fields();

// One generator field of the form and where it lives on the DAC.
struct dac_field {
    const char* form_key;
    const char* parameter;
    const char* settings_key;
};

// The amplitude and the frequency rows, in this order.
const QList<dac_field>& dac_fields();

// The caption of a profile key; the key itself when the form has no such row.
QString field_label(const QString& key);

// One typed numeric field: null when blank, a number when it reads as one (a decimal comma allowed),
// otherwise the text itself, which the profile check then refuses with the field's caption.
QJsonValue parse_form_number(const QString& text);

// What an output unit measures and its factor to mV or pC; an empty quantity with factor 0 otherwise.
struct unit_kind_t {
    QString quantity;
    double factor = 0.0;
};
unit_kind_t unit_kind(const QString& unit);

// The factor that turns a channel's values into unit; null when there is none.
QJsonValue unit_factor(const fzm::analog_data* channel, const QString& unit);

// What a calibration point of one side of a profile depends on ("ref" or "dut").
QJsonObject channel_descriptor(const QJsonObject& profile, const QString& side);

// The profile's stand calibration point when it still fits the profile, else an empty object.
QJsonObject stand_calibration_matches(const QJsonObject& profile);

// A finite number with seven significant digits, anything else "—".
QString value_text(const QJsonValue& value);

// Frequency of a sampled signal, or null where no sine stands clearly above the rest of it (noise, no
// signal, a wander of the baseline), where the window holds less than a period and a half, and at or
// above 0.42 of the rate. The strongest line of the spectrum gives a first frequency; the phases of the
// sines of short stretches of whole periods, on a line that leaves out the stretches thrown off it (a
// step of the baseline, a glitch), time it; a sine fitted to each stretch on its own judges it, so that a
// slow drift of the frequency or of the baseline cannot cancel it. The extremes set the scale: a sample
// beyond them counts at the extreme.
QJsonValue estimate_frequency(const QJsonArray& samples, double rate, double minimum, double maximum);
// The same of samples held as numbers, as the meters hold them (a sample that is no number counts at the
// middle).
QJsonValue estimate_frequency(std::span<const double> samples, double rate, double minimum, double maximum);

// The highest frequency a run may name at a sampling rate, 0.4 of it (10240 Hz at 25.6 kHz): the estimate
// reads every phase of a sine up to 0.42 of the rate and nothing above, where at under 2.4 samples a
// period it no longer reads them all; the gap leaves room for readings a little above the named one.
double highest_run_frequency(double rate);

// Compact JSON text whose numbers are plain decimals in their shortest exact form (100000, 0.00001),
// never exponents, so a stored profile reads as the form shows it.
QString plain_json(const QJsonValue& value);

// Local time stamp with milliseconds and no zone, the form of every record.
QString time_stamp();

}  // namespace comparison_calibration
