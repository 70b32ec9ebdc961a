/*
 * Parses unit labels into a factor and a map of base-dimension exponents, and converts between
 * labels whose dimension maps are equal. normalize_unit rewrites a label: it trims, replaces micro
 * signs, superscripts, product dots, spaces and omega, then applies a whole-text alias. parse_unit
 * runs a recursive-descent parser over the normalised text; each token between operators is
 * normalised again and resolved by lookup_unit_symbol, with at most one single-character prefix.
 * Parts combine through multiply_unit_quantity, which drops zero exponents and marks the result
 * invalid once any part is invalid or the factor is not finite and positive. The static tables are
 * built on first use.
 */
#include "units/unit_algebra.h"

#include <cmath>
#include <limits>

namespace units {

namespace {

// Exponents after a caret must lie in [-12, 12]; anything outside makes the factor invalid.
constexpr int max_exponent = 12;
// No real unit nests groups this deep; the bound keeps a hostile label from exhausting the stack.
constexpr int max_group_depth = 32;

// Base dimensions; constant-initialised so the tables may be built whenever first asked for.
constexpr QLatin1String length("L");
constexpr QLatin1String mass("M");
constexpr QLatin1String time_dim("T");
constexpr QLatin1String current("I");
constexpr QLatin1String angle("angle");
constexpr QLatin1String flux("flux");
constexpr QLatin1String intensity("intensity");

// Whole-text aliases: labels as operators and older tables write them.
const QHash<QString, QString>& unit_aliases() {
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("В"), QStringLiteral("V")},
        {QStringLiteral("мВ"), QStringLiteral("mV")},
        {QStringLiteral("мкВ"), QStringLiteral("uV")},
        {QStringLiteral("А"), QStringLiteral("A")},
        {QStringLiteral("мА"), QStringLiteral("mA")},
        {QStringLiteral("с"), QStringLiteral("s")},
        {QStringLiteral("мс"), QStringLiteral("ms")},
        {QStringLiteral("мкс"), QStringLiteral("us")},
        {QStringLiteral("Гц"), QStringLiteral("Hz")},
        {QStringLiteral("кГц"), QStringLiteral("kHz")},
        {QStringLiteral("м"), QStringLiteral("m")},
        {QStringLiteral("мм"), QStringLiteral("mm")},
        {QStringLiteral("м/с"), QStringLiteral("m/s")},
        {QStringLiteral("мм/с"), QStringLiteral("mm/s")},
        {QStringLiteral("м/с^2"), QStringLiteral("m/s^2")},
        {QStringLiteral("мм/с^2"), QStringLiteral("mm/s^2")},
        {QStringLiteral("Па"), QStringLiteral("Pa")},
        {QStringLiteral("Ом"), QStringLiteral("Ohm")},
        {QStringLiteral("°"), QStringLiteral("deg")},
        {QStringLiteral("u\u03B5"), QStringLiteral("ustrain")},
        {QStringLiteral("u\u0435"), QStringLiteral("ustrain")},
        {QStringLiteral("\u03B5"), QStringLiteral("strain")},
        {QStringLiteral("sec"), QStringLiteral("s")},
    };
    return aliases;
}

// The failure result: a default quantity, which parse_unit's callers see as not valid.
unit_quantity invalid_quantity() {
    return unit_quantity{};
}

// Characters that end a token; everything else, including digits and signs, becomes part of a
// symbol name.
bool is_operator(QChar c) {
    return c == u'*' || c == u'/' || c == u'(' || c == u')' || c == u'^';
}

// Cursor of the recursive-descent parser.
struct unit_parser {
    // A reference, not a copy: the text must outlive the parser, as the local normalised string in
    // parse_unit does.
    const QString& text;
    qsizetype pos = 0;
    // Number of open parentheses, checked against max_group_depth before each recursion.
    int depth = 0;

    bool at_end() const { return pos >= text.size(); }
    // Returns a null QChar at the end, so every operator comparison fails there instead of reading
    // past the text.
    QChar peek() const { return at_end() ? QChar() : text.at(pos); }
};

// Forward declaration, since a parenthesised factor recurses back into a full expression.
unit_quantity parse_unit_expression(unit_parser& parser);

// Reads up to the next operator and normalises that slice on its own, so aliases and micro signs
// apply per token, then looks it up. An empty slice, as in "/s" or "()", is invalid.
unit_quantity parse_unit_token(unit_parser& parser) {
    const qsizetype start = parser.pos;
    while (!parser.at_end() && !is_operator(parser.peek())) {
        ++parser.pos;
    }
    const QString token = normalize_unit(parser.text.mid(start, parser.pos - start));
    if (token.isEmpty()) {
        return invalid_quantity();
    }
    return lookup_unit_symbol(token);
}

// Grammar: factor = ( '(' expression ')' | token ) [ '^' signed integer ].
unit_quantity parse_unit_factor(unit_parser& parser) {
    unit_quantity base;
    if (parser.peek() == u'(') {
        // Past the depth limit the group is refused without advancing, so deep input fails instead
        // of recursing once per parenthesis.
        if (parser.depth >= max_group_depth) {
            return invalid_quantity();
        }
        ++parser.pos;
        ++parser.depth;
        base = parse_unit_expression(parser);
        --parser.depth;
        // A missing close parenthesis, as in "(m/s", makes the group invalid.
        if (parser.peek() != u')') {
            return invalid_quantity();
        }
        ++parser.pos;
    } else {
        base = parse_unit_token(parser);
    }
    if (parser.peek() != u'^') {
        return base;
    }
    ++parser.pos;
    const qsizetype start = parser.pos;
    // The sign is optional and single; with "+-2" the number text is just "+", which fails to
    // convert.
    if (parser.peek() == u'-' || parser.peek() == u'+') {
        ++parser.pos;
    }
    while (!parser.at_end() && parser.peek() >= u'0' && parser.peek() <= u'9') {
        ++parser.pos;
    }
    bool ok = false;
    // toInt also fails on an empty string and on values beyond int, so "m^" and "m^99999999999"
    // both come back invalid.
    const int exponent = QStringView(parser.text).mid(start, parser.pos - start).toInt(&ok, 10);
    if (!ok || exponent > max_exponent || exponent < -max_exponent) {
        return invalid_quantity();
    }
    // Raising to the power starts from dimensionless 1, so "dm^3" gives 0.1^3 = 0.001 with L^3,
    // and exponent 0 yields factor 1 with every dimension removed.
    return multiply_unit_quantity(make_unit_quantity(1.0), base, exponent);
}

// Grammar: expression = factor { ('*' | '/') factor }, folded left to right, with '/' applied as
// power -1. It stops at any other character, such as ')' or a second '^', and leaves the caller to
// check what follows.
unit_quantity parse_unit_expression(unit_parser& parser) {
    unit_quantity result = parse_unit_factor(parser);
    while (parser.peek() == u'*' || parser.peek() == u'/') {
        const int power = parser.peek() == u'*' ? 1 : -1;
        ++parser.pos;
        result = multiply_unit_quantity(result, parse_unit_factor(parser), power);
    }
    return result;
}

}  // namespace

// Each symbol's factor is relative to the unit with factor 1 of the same dimensions; rad has
// factor 1, so deg, ° and rpm are stated against radians.
const QHash<QString, unit_quantity>& unit_symbols() {
    static const QHash<QString, unit_quantity> symbols = {
        {QStringLiteral("1"), make_unit_quantity(1.0)},
        {QStringLiteral("%"), make_unit_quantity(0.01)},
        {QStringLiteral("strain"), make_unit_quantity(1.0)},
        {QStringLiteral("m"), make_unit_quantity(1.0, {{length, 1}})},
        {QStringLiteral("s"), make_unit_quantity(1.0, {{time_dim, 1}})},
        {QStringLiteral("kg"), make_unit_quantity(1.0, {{mass, 1}})},
        {QStringLiteral("A"), make_unit_quantity(1.0, {{current, 1}})},
        {QStringLiteral("V"),
         make_unit_quantity(1.0, {{mass, 1}, {length, 2}, {time_dim, -3}, {current, -1}})},
        {QStringLiteral("W"), make_unit_quantity(1.0, {{mass, 1}, {length, 2}, {time_dim, -3}})},
        {QStringLiteral("Ohm"),
         make_unit_quantity(1.0, {{mass, 1}, {length, 2}, {time_dim, -3}, {current, -2}})},
        {QStringLiteral("C"), make_unit_quantity(1.0, {{current, 1}, {time_dim, 1}})},
        {QStringLiteral("Hz"), make_unit_quantity(1.0, {{time_dim, -1}})},
        {QStringLiteral("N"), make_unit_quantity(1.0, {{mass, 1}, {length, 1}, {time_dim, -2}})},
        {QStringLiteral("Pa"), make_unit_quantity(1.0, {{mass, 1}, {length, -1}, {time_dim, -2}})},
        {QStringLiteral("T"), make_unit_quantity(1.0, {{mass, 1}, {time_dim, -2}, {current, -1}})},
        {QStringLiteral("Wb"),
         make_unit_quantity(1.0, {{mass, 1}, {length, 2}, {time_dim, -2}, {current, -1}})},
        {QStringLiteral("rad"), make_unit_quantity(1.0, {{angle, 1}})},
        {QStringLiteral("deg"), make_unit_quantity(0.017453292519943295, {{angle, 1}})},
        {QStringLiteral("°"), make_unit_quantity(0.017453292519943295, {{angle, 1}})},
        {QStringLiteral("rpm"), make_unit_quantity(0.10471975511965977, {{angle, 1}, {time_dim, -1}})},
        // Standard acceleration of gravity, not the gram.
        {QStringLiteral("g"), make_unit_quantity(9.80665, {{length, 1}, {time_dim, -2}})},
        {QStringLiteral("Gal"), make_unit_quantity(0.01, {{length, 1}, {time_dim, -2}})},
        {QStringLiteral("kgf"), make_unit_quantity(9.80665, {{mass, 1}, {length, 1}, {time_dim, -2}})},
        {QStringLiteral("bar"), make_unit_quantity(100000.0, {{mass, 1}, {length, -1}, {time_dim, -2}})},
        {QStringLiteral("psi"),
         make_unit_quantity(6894.757293168, {{mass, 1}, {length, -1}, {time_dim, -2}})},
        // Gauss.
        {QStringLiteral("G"), make_unit_quantity(0.0001, {{mass, 1}, {time_dim, -2}, {current, -1}})},
        {QStringLiteral("L"), make_unit_quantity(0.001, {{length, 3}})},
        {QStringLiteral("l"), make_unit_quantity(0.001, {{length, 3}})},
        {QStringLiteral("lm"), make_unit_quantity(1.0, {{flux, 1}})},
        {QStringLiteral("lx"), make_unit_quantity(1.0, {{flux, 1}, {length, -2}})},
        {QStringLiteral("cd"), make_unit_quantity(1.0, {{intensity, 1}})},
        {QStringLiteral("min"), make_unit_quantity(60.0, {{time_dim, 1}})},
        {QStringLiteral("h"), make_unit_quantity(3600.0, {{time_dim, 1}})},
    };
    return symbols;
}

// Single-character prefixes that lookup_unit_symbol tries ahead of a symbol name.
const QHash<QChar, double>& unit_prefixes() {
    static const QHash<QChar, double> prefixes = {
        {u'p', 1e-12}, {u'n', 1e-9},   {u'u', 1e-6},      {u'm', 0.001},        {u'c', 0.01},
        {u'd', 0.1},   {u'k', 1000.0}, {u'M', 1000000.0}, {u'G', 1000000000.0},
    };
    return prefixes;
}

// Order matters: superscripts become "^2"/"^3" and spaces are removed before the alias lookup, so
// "м/с²" and "мм / с" still reach their aliases. The alias must match the whole resulting text.
QString normalize_unit(const QString& text) {
    QString result = text.trimmed();
    result.replace(QChar(0x00B5), u'u');
    result.replace(QChar(0x03BC), u'u');
    result.replace(QChar(0x00B2), QStringLiteral("^2"));
    result.replace(QChar(0x00B3), QStringLiteral("^3"));
    result.replace(QChar(0x00B7), u'*');
    result.replace(QChar(0x22C5), u'*');
    // Removing spaces joins tokens: "m s" becomes "ms" and "N m" becomes "Nm".
    result.remove(u' ');
    result.replace(QChar(0x03A9), QStringLiteral("Ohm"));
    const auto& aliases = unit_aliases();
    const auto alias = aliases.constFind(result);
    return alias == aliases.constEnd() ? result : alias.value();
}

unit_quantity lookup_unit_symbol(const QString& token) {
    const auto& symbols = unit_symbols();
    const auto exact = symbols.constFind(token);
    if (exact != symbols.constEnd()) {
        return exact.value();
    }
    if (token.size() >= 2) {
        const auto& prefixes = unit_prefixes();
        const auto prefix = prefixes.constFind(token.front());
        const auto symbol = symbols.constFind(token.mid(1));
        if (prefix != prefixes.constEnd() && symbol != symbols.constEnd()) {
            unit_quantity result = symbol.value();
            result.factor *= prefix.value();
            return result;
        }
    }
    return invalid_quantity();
}

// Zero exponents are left out, so the map keeps only nonzero entries; this lets
// unit_conversion_factor compare maps with plain equality.
unit_quantity make_unit_quantity(double factor, std::initializer_list<std::pair<QString, int>> dims) {
    unit_quantity result;
    result.factor = factor;
    result.valid = true;
    for (const auto& [name, exponent] : dims) {
        if (exponent == 0) {
            result.dims.remove(name);
        } else {
            result.dims.insert(name, exponent);
        }
    }
    return result;
}

// Computes base times other raised to power. The factor is base.factor * other.factor^power, and
// each exponent of other, times power, is added to base's. Any exponent that reaches zero is
// removed, so "m/m" ends dimensionless.
unit_quantity multiply_unit_quantity(const unit_quantity& base, const unit_quantity& other, int power) {
    unit_quantity result = base;
    result.valid = base.valid && other.valid;
    result.factor = base.factor * std::pow(other.factor, power);
    for (auto it = other.dims.constBegin(); it != other.dims.constEnd(); ++it) {
        const int exponent = result.dims.value(it.key(), 0) + power * it.value();
        if (exponent == 0) {
            result.dims.remove(it.key());
        } else {
            result.dims.insert(it.key(), exponent);
        }
    }
    // An invalid operand, an infinite factor or one that has underflowed to zero makes the result
    // invalid; this is how "(km^12)^12" and "(pm^12)^12" are rejected.
    result.valid = result.valid && std::isfinite(result.factor) && result.factor > 0.0;
    return result;
}

unit_quantity parse_unit(const QString& text) {
    const QString normalized = normalize_unit(text);
    // "g" alone is gravity; grams per second is the one flow label the bench writes.
    if (normalized == QLatin1String("g/s")) {
        return make_unit_quantity(0.001, {{mass, 1}, {time_dim, -1}});
    }
    unit_parser parser{normalized};
    const unit_quantity result = parse_unit_expression(parser);
    // Text left after the expression, such as a stray ")" or a second "^", makes the whole label
    // invalid.
    return parser.at_end() ? result : invalid_quantity();
}

double unit_conversion_factor(const QString& from, const QString& to) {
    const QString a = normalize_unit(from);
    const QString b = normalize_unit(to);
    // An empty label on either side, after normalisation, means no conversion, so 1.0 is returned
    // without looking at the other side.
    if (a.isEmpty() || b.isEmpty()) {
        return 1.0;
    }
    const unit_quantity qa = parse_unit(a);
    const unit_quantity qb = parse_unit(b);
    // Dimension maps must match exactly. rpm against Hz fails because of the angle entry, and any
    // parse failure also gives NaN.
    if (!qa.valid || !qb.valid || qa.dims != qb.dims) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return qa.factor / qb.factor;
}

double level_type_factor(int level_type) {
    // Level type 0 gives sqrt(2), 1 gives 1 and 2 gives 2*sqrt(2); every other value, negative
    // ones included, gives NaN.
    switch (level_type) {
        case 0:
            return std::sqrt(2.0);
        case 1:
            return 1.0;
        case 2:
            return 2.0 * std::sqrt(2.0);
        default:
            return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace units
