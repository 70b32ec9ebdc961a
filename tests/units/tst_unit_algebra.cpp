/*
 * Drives the unit algebra through Qt Test data-driven slots. Each *_data slot fills a table of
 * rows, and the matching slot fetches one row at a time and checks it against normalize_unit,
 * parse_unit, lookup_unit_symbol, unit_conversion_factor or level_type_factor. Expected dimensions
 * are written as short text such as "L T^-2" and turned into maps by dims_from_text. Factors are
 * compared with a relative tolerance by same_factor. The NaN constant no_factor marks rows where a
 * conversion or level factor must fail, and same_factor lets NaN match only NaN.
 */
#include "units/unit_algebra.h"

#include "tests/support/test_main.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Expected factor for rows that must fail; since NaN never equals itself, same_factor checks it
// with isnan instead of arithmetic.
const double no_factor = std::numeric_limits<double>::quiet_NaN();

// "L T^-2" -> {L: 1, T: -2}; the empty text is dimensionless.
QMap<QString, int> dims_from_text(const QString& text) {
    QMap<QString, int> dims;
    for (const QString& part : text.split(u' ', Qt::SkipEmptyParts)) {
        const qsizetype caret = part.indexOf(u'^');
        // A part without a caret gets exponent 1, and anything after a caret goes through toInt,
        // so a "^0" part would be stored as a zero entry. The code under test drops zero
        // exponents, which is why expected strings list only nonzero powers.
        if (caret < 0) {
            dims.insert(part, 1);
        } else {
            dims.insert(part.left(caret), part.mid(caret + 1).toInt());
        }
    }
    return dims;
}

// Relative comparison: the allowed gap is 1e-12 times the expected value, so for 9.80665 the
// actual value may differ by about 9.8e-12; an expected 0 would require exact equality.
bool same_factor(double actual, double expected) {
    // A NaN expectation matches only a NaN result, which is how the failure rows are checked.
    if (std::isnan(expected)) {
        return std::isnan(actual);
    }
    return std::abs(actual - expected) <= 1e-12 * std::abs(expected);
}

}  // namespace

// The unit algebra: normalising labels, parsing them, and converting between them.
class tst_unit_algebra final : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs raw label text with its normalised form; the rows cover trimming, space
    // removal, micro and Greek signs, superscripts, product dots, the omega sign and the
    // whole-text alias table.
    void normalize_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trim and inner spaces") << "  m V \t"
                                               << "mV";
        QTest::newRow("micro sign") << "\u00B5m"
                                    << "um";
        QTest::newRow("greek mu") << "\u03BCm"
                                  << "um";
        QTest::newRow("superscripts") << "m\u00B2/s\u00B3"
                                      << "m^2/s^3";
        QTest::newRow("middle dot") << "N\u00B7m"
                                    << "N*m";
        QTest::newRow("dot operator") << "N \u22C5 m"
                                      << "N*m";
        QTest::newRow("omega") << "k\u03A9"
                               << "kOhm";
        QTest::newRow("cyrillic millivolt") << "мВ"
                                            << "mV";
        // The superscript is rewritten to "^2" before the alias lookup, so "м/с²" becomes "м/с^2",
        // which the alias table maps to "m/s^2".
        QTest::newRow("alias after superscript") << "м/с\u00B2"
                                                 << "m/s^2";
        // Spaces are removed before the alias lookup, so "мм / с" reaches the table as "мм/с".
        QTest::newRow("alias after space removal") << "мм / с"
                                                   << "mm/s";
        QTest::newRow("degree sign") << "\u00B0"
                                     << "deg";
        QTest::newRow("microstrain greek") << "\u00B5\u03B5"
                                           << "ustrain";
        QTest::newRow("microstrain cyrillic") << "u\u0435"
                                              << "ustrain";
        QTest::newRow("strain") << "\u03B5"
                                << "strain";
        QTest::newRow("sec") << "sec"
                             << "s";
        // Aliases match only the whole normalised text, so a Cyrillic token inside a longer label
        // is left as is here; parse_unit still resolves it token by token.
        QTest::newRow("alias only as whole text") << "мВ/g"
                                                  << "мВ/g";
        // Trimming strips the outer whitespace, but only the space character is removed inside the
        // text, so an inner tab stays.
        QTest::newRow("tab inside stays") << "m\ts"
                                          << "m\ts";
        QTest::newRow("aliases are case-sensitive") << "SEC"
                                                    << "SEC";
        QTest::newRow("blank") << "   "
                               << "";
    }

    void normalize() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(units::normalize_unit(text), expected);
        // Normalising the expected output again must not change it. This matters because
        // unit_conversion_factor normalises labels and parse_unit then normalises them a second
        // time.
        QCOMPARE(units::normalize_unit(expected), expected);
    }

    // Expected dimensions use the dims_from_text syntax, with an empty string meaning
    // dimensionless.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("dims");
        QTest::newRow("mm/s") << "mm/s" << 0.001 << "L T^-1";
        // Spaces are removed before tokenising, so "m s" reads as the single token "ms": the milli
        // prefix on seconds, 0.001 of dimension T.
        QTest::newRow("spaces make a millisecond") << "m s" << 0.001 << "T";
        // No symbol "mg" exists, so the lookup splits off the m prefix and scales gravity: 0.001 *
        // 9.80665 = 0.00980665.
        QTest::newRow("milli-gravity") << "mg" << 0.00980665 << "L T^-2";
        QTest::newRow("micro-gravity") << "ug" << 9.80665e-6 << "L T^-2";
        QTest::newRow("kilogram is not kilo-gravity") << "kg" << 1.0 << "M";
        QTest::newRow("kgf") << "kgf" << 9.80665 << "M L T^-2";
        QTest::newRow("grams per second") << "g/s" << 0.001 << "M T^-1";
        // Only the exact label "g/s" is read as grams per second. With "^2" the grammar applies
        // and g is gravity, so L T^-2 divided by T^2 gives L T^-4.
        QTest::newRow("g/s^2 by the grammar") << "g/s^2" << 9.80665 << "L T^-4";
        // mV is M L^2 T^-3 I^-1 and g is L T^-2, so the quotient is M L T^-1 I^-1 with factor
        // 0.001 / 9.80665.
        QTest::newRow("russian tokens inside") << "мВ/g" << 0.001 / 9.80665 << "M L T^-1 I^-1";
        QTest::newRow("micrometre sign") << "\u00B5m" << 1e-6 << "L";
        QTest::newRow("micrometre mu") << "\u03BCm" << 1e-6 << "L";
        QTest::newRow("micrometre u") << "um" << 1e-6 << "L";
        QTest::newRow("microstrain u-epsilon") << "u\u03B5" << 1e-6 << "";
        QTest::newRow("microstrain sign-epsilon") << "\u00B5\u03B5" << 1e-6 << "";
        QTest::newRow("microstrain mu-epsilon") << "\u03BC\u03B5" << 1e-6 << "";
        QTest::newRow("microstrain u-cyrillic") << "u\u0435" << 1e-6 << "";
        QTest::newRow("percent") << "%" << 0.01 << "";
        QTest::newRow("exponent 12") << "m^12" << 1.0 << "L^12";
        QTest::newRow("explicit plus") << "s^+2" << 1.0 << "T^2";
        QTest::newRow("negative exponent") << "s^-2" << 1.0 << "T^-2";
        QTest::newRow("exponent 0") << "m^0" << 1.0 << "";
        QTest::newRow("prefix before power") << "dm^3" << 0.001 << "L^3";
        QTest::newRow("centimetre per second squared") << "cm/s^2" << 0.01 << "L T^-2";
        QTest::newRow("group power") << "(m/s)^2" << 1.0 << "L^2 T^-2";
        // Operators bind left to right, so this is (m/s)*kg and kg lands in the numerator.
        QTest::newRow("left to right") << "m/s*kg" << 1.0 << "L T^-1 M";
        // pC is 1e-12 of I T, and dividing by L T^-2 adds T^2 and L^-1, giving I T^3 L^-1.
        QTest::newRow("charge sensitivity") << "pC/(m/s^2)" << 1e-12 << "I T^3 L^-1";
        QTest::newRow("per minute") << "1/min" << 1.0 / 60.0 << "T^-1";
        QTest::newRow("rpm") << "rpm" << 0.10471975511965977 << "angle T^-1";
        QTest::newRow("degree") << "\u00B0" << 0.017453292519943295 << "angle";
        QTest::newRow("kilo-ohm from omega") << "k\u03A9" << 1000.0 << "M L^2 T^-3 I^-2";
        QTest::newRow("ohm alias") << "Ом" << 1.0 << "M L^2 T^-3 I^-2";
        QTest::newRow("dotted product") << "N \u00B7 m" << 1.0 << "M L^2 T^-2";
        QTest::newRow("psi") << "psi" << 6894.757293168 << "M L^-1 T^-2";
        QTest::newRow("gauss") << "G" << 0.0001 << "M T^-2 I^-1";
        QTest::newRow("candela, not centi-day") << "cd" << 1.0 << "intensity";
        QTest::newRow("lux") << "lx" << 1.0 << "flux L^-2";
        QTest::newRow("minute, not milli-inch") << "min" << 60.0 << "T";
        QTest::newRow("litre") << "l" << 0.001 << "L^3";
        QTest::newRow("kilohertz alias") << "кГц" << 1000.0 << "T^-1";
        QTest::newRow("millivolt") << "mV" << 0.001 << "M L^2 T^-3 I^-1";
        QTest::newRow("gravity squared") << "g^2" << 9.80665 * 9.80665 << "L^2 T^-4";
    }

    // Every row must parse as valid. On a factor mismatch the message prints the actual factor
    // with 17 significant digits, so it can be told apart from the expected double.
    void parse() {
        QFETCH(QString, text);
        QFETCH(double, factor);
        QFETCH(QString, dims);
        const units::unit_quantity quantity = units::parse_unit(text);
        QVERIFY(quantity.valid);
        QVERIFY2(same_factor(quantity.factor, factor), qPrintable(QString::number(quantity.factor, 'g', 17)));
        QCOMPARE(quantity.dims, dims_from_text(dims));
    }

    // Each label here must come back with valid false, whether it fails in a token, the exponent,
    // the grouping or the factor range.
    void invalid_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        // Space removal turns "N m" into "Nm", and N is not a prefix, so the token is unknown.
        QTest::newRow("N m joins into Nm") << "N m";
        QTest::newRow("picocoulomb in russian") << "пКл";
        QTest::newRow("unknown symbol") << "mol";
        QTest::newRow("no kelvin") << "K";
        QTest::newRow("no decibel") << "dB";
        // Only one leading character is tried as a prefix, so after "k" the rest "km" must be an
        // exact symbol, and it is not.
        QTest::newRow("two prefixes") << "kkm";
        QTest::newRow("lone micro") << "\u00B5";
        QTest::newRow("exponent 13") << "m^13";
        QTest::newRow("exponent -13") << "m^-13";
        QTest::newRow("huge exponent") << "m^99999999999";
        QTest::newRow("missing exponent") << "m^";
        QTest::newRow("letter exponent") << "m^x";
        QTest::newRow("two signs") << "m^+-2";
        // The parser stops at the second caret and leaves text unread, which parse_unit rejects.
        QTest::newRow("double power") << "m^2^2";
        QTest::newRow("open group") << "(m/s";
        QTest::newRow("stray close") << "m)";
        QTest::newRow("empty group") << "()";
        QTest::newRow("leading slash") << "/s";
        QTest::newRow("double star") << "m**s";
        QTest::newRow("trailing slash") << "m/";
        // km^12 is 1e36, and its 12th power would be 1e432, past the double range, so the factor
        // becomes infinite and is rejected.
        QTest::newRow("overflow through powers") << "(km^12)^12";
        // pm^12 is 1e-144, and its 12th power underflows to zero, which fails the positive-factor
        // check.
        QTest::newRow("underflow through powers") << "(pm^12)^12";
        // The dimensions would cancel, but an invalid token keeps the whole product invalid.
        QTest::newRow("invalid inside a product") << "m*x/m*x";
    }

    void invalid() {
        QFETCH(QString, text);
        const units::unit_quantity quantity = units::parse_unit(text);
        QVERIFY(!quantity.valid);
    }

    void nested_groups() {
        // Four levels of nesting stay within the parser's group depth limit.
        QVERIFY(units::parse_unit("((((m))))/((s))").valid);
        // A label from a damaged file must not exhaust the stack.
        const QString deep = QString(100000, u'(') + "m" + QString(100000, u')');
        // The parser refuses to open a group past its depth limit, so the label is invalid and any
        // conversion involving it returns NaN.
        QVERIFY(!units::parse_unit(deep).valid);
        QVERIFY(std::isnan(units::unit_conversion_factor(deep, "m")));
    }

    // Checks every prefix against every symbol through lookup_unit_symbol. Each combination must
    // be valid. Unless the combined text is itself a symbol, its factor must be the symbol factor
    // times the prefix factor, with the symbol's dimensions unchanged.
    void every_prefix_on_every_symbol() {
        const auto& symbols = units::unit_symbols();
        const auto& prefixes = units::unit_prefixes();
        for (auto symbol = symbols.constBegin(); symbol != symbols.constEnd(); ++symbol) {
            for (auto prefix = prefixes.constBegin(); prefix != prefixes.constEnd(); ++prefix) {
                const QString token = QString(prefix.key()) + symbol.key();
                const units::unit_quantity quantity = units::lookup_unit_symbol(token);
                QVERIFY2(quantity.valid, qPrintable(token));
                // An exact symbol ("kg") wins over the prefixed reading.
                const units::unit_quantity expected =
                    symbols.contains(token) ? symbols.value(token)
                                            : units::make_unit_quantity(symbol->factor * prefix.value());
                QVERIFY2(same_factor(quantity.factor, expected.factor), qPrintable(token));
                QCOMPARE(quantity.dims, symbols.contains(token) ? expected.dims : symbol->dims);
            }
        }
    }

    // Each row gives the factor that turns a value in "from" into one in "to"; no_factor marks
    // pairs whose dimensions differ or that do not parse.
    void conversion_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<double>("factor");
        QTest::newRow("gravity to m/s^2") << "g"
                                          << "m/s^2" << 9.80665;
        QTest::newRow("m/s^2 to gravity") << "m/s^2"
                                          << "g" << 1.0 / 9.80665;
        QTest::newRow("mV to V") << "mV"
                                 << "V" << 0.001;
        QTest::newRow("russian volt to mV") << "В"
                                            << "mV" << 1000.0;
        QTest::newRow("russian m/s2 to mm/s^2") << "м/с\u00B2"
                                                << "mm/s^2" << 1000.0;
        QTest::newRow("rpm to rad/s") << "rpm"
                                      << "rad/s" << 0.10471975511965977;
        QTest::newRow("percent to one") << "%"
                                        << "1" << 0.01;
        QTest::newRow("microstrain to percent") << "\u00B5\u03B5"
                                                << "%" << 1e-4;
        QTest::newRow("per minute to Hz") << "1/min"
                                          << "Hz" << 1.0 / 60.0;
        QTest::newRow("grams per second to kg/s") << "g/s"
                                                  << "kg/s" << 0.001;
        // Both sides are pressures, so the factor is the ratio of the two symbol factors, 100000 /
        // 6894.757293168.
        QTest::newRow("bar to psi") << "bar"
                                    << "psi" << 100000.0 / 6894.757293168;
        QTest::newRow("kgf to N") << "kgf"
                                  << "N" << 9.80665;
        QTest::newRow("degree sign to deg") << "\u00B0"
                                            << "deg" << 1.0;
        QTest::newRow("hour to minutes") << "h"
                                         << "min" << 60.0;
        QTest::newRow("litre to dm^3") << "L"
                                       << "dm^3" << 1.0;
        // g is 9.80665 m/s^2, so a per-g sensitivity is 1/9.80665 of the per-(m/s^2) value.
        QTest::newRow("sensitivity per g") << "mV/g"
                                           << "mV/(m/s^2)" << 1.0 / 9.80665;
        // An empty or blank label on either side yields 1.0 before any parsing, even against text
        // that would not parse.
        QTest::newRow("empty from") << ""
                                    << "mV" << 1.0;
        QTest::newRow("empty to") << "mV"
                                  << "" << 1.0;
        QTest::newRow("blank against garbage") << "   "
                                               << "xyz" << 1.0;
        QTest::newRow("charge to voltage") << "pC"
                                           << "mV" << no_factor;
        QTest::newRow("russian picocoulomb") << "пКл"
                                             << "pC" << no_factor;
        // rpm carries the angle dimension and Hz does not, so the dimension maps differ and the
        // result is NaN.
        QTest::newRow("rpm is not Hz") << "rpm"
                                       << "Hz" << no_factor;
        QTest::newRow("rad/s is not Hz") << "rad/s"
                                         << "Hz" << no_factor;
        QTest::newRow("lumen is not candela") << "lm"
                                              << "cd" << no_factor;
        QTest::newRow("voltage to length") << "mV"
                                           << "mm" << no_factor;
        QTest::newRow("unparsable target") << "m"
                                           << "m)" << no_factor;
    }

    void conversion() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(double, factor);
        const double actual = units::unit_conversion_factor(from, to);
        QVERIFY2(same_factor(actual, factor), qPrintable(QString::number(actual, 'g', 17)));
    }

    // Level types 0, 1 and 2 map to sqrt(2), 1 and 2*sqrt(2); any other integer must give NaN.
    void level_type_data() {
        QTest::addColumn<int>("level_type");
        QTest::addColumn<double>("factor");
        QTest::newRow("peak") << 0 << 1.4142135623730951;
        QTest::newRow("rms") << 1 << 1.0;
        QTest::newRow("peak-to-peak") << 2 << 2.8284271247461903;
        QTest::newRow("above range") << 3 << no_factor;
        QTest::newRow("negative") << -1 << no_factor;
    }

    void level_type() {
        QFETCH(int, level_type);
        QFETCH(double, factor);
        const double actual = units::level_type_factor(level_type);
        // NaN rows are checked with isnan, since NaN compares unequal to itself.
        if (std::isnan(factor)) {
            QVERIFY(std::isnan(actual));
        } else {
            QCOMPARE(actual, factor);
        }
    }
};

FZM_TEST_MAIN_CORE(tst_unit_algebra)
#include "tst_unit_algebra.moc"
