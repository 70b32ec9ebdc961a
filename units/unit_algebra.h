#pragma once

#include <QHash>
#include <QMap>
#include <QString>

#include <initializer_list>
#include <utility>

// Reads unit labels ("mV", "pC/(m/s^2)", "мм/с") into an SI factor with base dimensions and
// answers whether, and by what factor, a number changes when its unit label changes.
namespace units {

// One unit: its value in SI, its base dimensions with nonzero integer exponents, and whether it parsed.
struct unit_quantity {
    double factor = 1.0;
    // Base dimension ("L", "M", "T", "I", "angle", "flux", "intensity") to exponent; never holds 0.
    QMap<QString, int> dims;
    bool valid = false;

    friend bool operator==(const unit_quantity&, const unit_quantity&) = default;
};

// Canonical Latin spelling of a unit label: trimmed, spaces removed, micro signs, superscripts and
// dot operators spelled in ASCII, and whole-text Russian aliases replaced. Idempotent.
QString normalize_unit(const QString& text);

// Reads a whole unit text (normalised first); an unreadable text gives an invalid quantity.
unit_quantity parse_unit(const QString& text);

// Factor by which a number in unit `from` is multiplied to be in unit `to`: 1 when either label is
// empty after normalising, NaN when either does not parse or their dimensions differ.
double unit_conversion_factor(const QString& from, const QString& to);

// Amplitude of a sine of the given level type relative to its RMS: 0 peak, 1 RMS, 2 peak-to-peak;
// NaN for anything else.
double level_type_factor(int level_type);

// The read-only tables behind the parser, built once on first use.
const QHash<QString, unit_quantity>& unit_symbols();
const QHash<QChar, double>& unit_prefixes();

// One symbol with at most one prefix; an exact symbol wins over a prefixed reading ("kg").
unit_quantity lookup_unit_symbol(const QString& token);

// A valid quantity; a later pair of the same dimension replaces an earlier one; zero exponents are dropped.
unit_quantity make_unit_quantity(double factor, std::initializer_list<std::pair<QString, int>> dims = {});

// base × other^power; invalid when either is invalid or the factor leaves the finite positive range.
unit_quantity multiply_unit_quantity(const unit_quantity& base, const unit_quantity& other, int power);

}  // namespace units
