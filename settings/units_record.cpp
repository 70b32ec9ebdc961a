/*
 * Keeps the bench's unit record (eleven unit strings and a generator level type) and the
 * arithmetic that depends on it. Edits made through the view go through apply: it checks the key
 * against snapshot, validates the new text, works out a rescale factor unless only the label is
 * being corrected, stores the value, and emits the matching signals. The K setters for the
 * frequency-response tables skip apply and store their units directly. The load and save pairs
 * move the fields to and from XML attributes, and each load ends by announcing every field it
 * touched. The generator helpers convert levels to and from DAC millivolts.
 */
#include "settings/units_record.h"

#include "units/unit_algebra.h"

#include <QDomElement>

#include <cmath>

namespace settings::view {

namespace {

// Shared by generator_to_dac, generator_from_dac and reprod_factor.
constexpr double sqrt2 = 1.4142135623730951;

// Words that older files stored in place of the generator unit; they all mean millivolts.
bool is_level_word(const QString& text) {
    // The comparison is exact and case-sensitive, so text such as "Peak" is not a level word and
    // is treated as a real unit.
    return text == QLatin1String("peac") || text == QLatin1String("peak") || text == QLatin1String("RMS") ||
           text == QLatin1String("p-p");
}

// A level type as stored in files: a decimal integer from 0 to 2, anything else is peak.
int read_level_type(const QString& text) {
    bool ok = false;
    // Base 10 and a range check against the enum bounds. For example, "5" parses but is out of
    // range, and "x" fails to parse; both give peak.
    const int n = text.toInt(&ok, 10);
    return ok && n >= units::peak && n <= units::p_p ? n : units::peak;
}

}  // namespace

units::units(QWidget* parent) : fzm::gui::view::settings(parent) {
    // With a custom policy, right-clicks raise customContextMenuRequested, which reaches
    // show_unit_menu instead of a default menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &units::show_unit_menu);
}

units::~units() = default;

QString units::generator_unit_in_force() const {
    // The trimmed text is what is returned, so " V " counts as "V". Unlike the time unit,
    // whitespace-only text here also falls back to the default.
    const QString g = generator_unit_.trimmed();
    return g.isEmpty() || is_level_word(g) ? QStringLiteral("mV") : g;
}

QString units::time_unit_in_force() const {
    return time_unit_.isEmpty() ? QStringLiteral("s") : time_unit_;
}

// Its keys are the only ones apply accepts. The generator and time entries give the units in
// force, so a blank or legacy value is treated as mV or s when apply looks up the old unit.
QJsonObject units::snapshot() const {
    QJsonObject s;
    s.insert(QStringLiteral("generator_unit"), generator_unit_in_force());
    s.insert(QStringLiteral("generator_level_type"), generator_level_type_);
    s.insert(QStringLiteral("quantity_unit"), quantity_unit_);
    s.insert(QStringLiteral("time_unit"), time_unit_in_force());
    s.insert(QStringLiteral("ref_output_unit"), ref_output_unit_);
    s.insert(QStringLiteral("ref_input_unit"), ref_input_unit_);
    s.insert(QStringLiteral("cal_output_unit"), cal_output_unit_);
    s.insert(QStringLiteral("cal_input_unit"), cal_input_unit_);
    s.insert(QStringLiteral("reprod_output_unit"), reprod_output_unit_);
    s.insert(QStringLiteral("reprod_input_unit"), reprod_input_unit_);
    s.insert(QStringLiteral("dut_output_unit"), dut_output_unit_);
    s.insert(QStringLiteral("dut_input_unit"), dut_input_unit_);
    return s;
}

// Returns null for generator_level_type and for unknown keys; apply uses the null to route the
// level type into its int field.
QString* units::text_field(const QString& key) {
    if (key == QLatin1String("generator_unit"))
        return &generator_unit_;
    if (key == QLatin1String("quantity_unit"))
        return &quantity_unit_;
    if (key == QLatin1String("time_unit"))
        return &time_unit_;
    if (key == QLatin1String("cal_output_unit"))
        return &cal_output_unit_;
    if (key == QLatin1String("cal_input_unit"))
        return &cal_input_unit_;
    if (key == QLatin1String("ref_output_unit"))
        return &ref_output_unit_;
    if (key == QLatin1String("ref_input_unit"))
        return &ref_input_unit_;
    if (key == QLatin1String("reprod_output_unit"))
        return &reprod_output_unit_;
    if (key == QLatin1String("reprod_input_unit"))
        return &reprod_input_unit_;
    if (key == QLatin1String("dut_output_unit"))
        return &dut_output_unit_;
    if (key == QLatin1String("dut_input_unit"))
        return &dut_input_unit_;
    return nullptr;
}

bool units::apply(const QString& key, const QVariant& value, bool relabel) {
    // Taken before anything changes, so it holds the old unit that the rescale factor is measured
    // from.
    const QJsonObject s = snapshot();
    if (!s.contains(key)) {
        return false;
    }
    double factor = 1.0;
    int level_type = generator_level_type_;
    QString text;
    if (key == QLatin1String("generator_level_type")) {
        bool ok = false;
        level_type = value.toInt(&ok);
        if (!ok || level_type < peak || level_type > p_p) {
            return false;
        }
        if (!relabel) {
            // The ratio of the new level factor to the old one, following the rule in
            // values_rescaled's comment. With relabel set, the factor stays 1 and only the type
            // changes.
            factor =
                ::units::level_type_factor(level_type) / ::units::level_type_factor(generator_level_type_);
        }
    } else {
        // A blank generator or time unit becomes mV or s. Any other key may be cleared: a blank
        // text skips parsing, and it is accepted only if unit_conversion_factor from the old unit
        // gives a finite positive value.
        text = value.toString().trimmed();
        if (text.isEmpty() && key == QLatin1String("generator_unit")) {
            text = QStringLiteral("mV");
        }
        if (text.isEmpty() && key == QLatin1String("time_unit")) {
            text = QStringLiteral("s");
        }
        if (!text.isEmpty() && !::units::parse_unit(text).valid) {
            return false;
        }
        // The generator drives a DAC, so its unit must be a voltage; times must stay times.
        if (key == QLatin1String("generator_unit") &&
            !std::isfinite(::units::unit_conversion_factor(text, QStringLiteral("mV")))) {
            return false;
        }
        if (key == QLatin1String("time_unit") &&
            !std::isfinite(::units::unit_conversion_factor(text, QStringLiteral("s")))) {
            return false;
        }
        if (!relabel) {
            // The old unit comes from the snapshot, so a stored legacy word such as "peak" is
            // rescaled as mV.
            factor = ::units::unit_conversion_factor(s.value(key).toString(), text);
        }
    }
    // Refuses rescaling across dimensions and away from a text that does not parse.
    if (!std::isfinite(factor) || !(factor > 0.0)) {
        return false;
    }

    // The stored text is the trimmed, defaulted one, so a blank generator entry is saved as "mV",
    // not as empty.
    if (QString* field = text_field(key)) {
        *field = text;
    } else {
        generator_level_type_ = level_type;
    }

    // Exactly one of these two signals fires before the field's change signal, so listeners know
    // whether to rescale their numbers.
    if (relabel) {
        emit unit_corrected(key);
    } else {
        emit values_rescaled(key, factor);
    }
    if (key == QLatin1String("generator_unit")) {
        emit generator_unit_changed();
    } else if (key == QLatin1String("generator_level_type")) {
        // The level type announces both the generator and the quantity changes.
        emit generator_unit_changed();
        emit quantity_unit_changed();
    } else if (key == QLatin1String("quantity_unit")) {
        emit quantity_unit_changed();
    } else if (key == QLatin1String("time_unit")) {
        emit time_unit_changed();
    } else if (key.startsWith(QLatin1String("cal_"))) {
        emit k_cal_unit_changed();
    } else if (key.startsWith(QLatin1String("ref_"))) {
        emit k_ref_unit_changed();
    } else if (key.startsWith(QLatin1String("reprod_"))) {
        emit k_reprod_unit_changed();
    } else if (key.startsWith(QLatin1String("dut_"))) {
        emit k_dut_unit_changed();
    }
    return true;
}

bool units::correct_unit(QString field, QVariant value) {
    // A disabled view means a script is running: the units must not move under it.
    if (!isEnabled() || !apply(field, value, true)) {
        return false;
    }
    update_view();
    return true;
}

QString units::k_result_unit() const {
    return k_unit_label(dut_output_unit_, dut_input_unit_);
}

double units::conversion_factor(QString from, QString to) const {
    return ::units::unit_conversion_factor(from, to);
}

double units::level_factor() const {
    return ::units::level_type_factor(generator_level_type_);
}

double units::generator_to_dac(double value) const {
    const double c = ::units::unit_conversion_factor(generator_unit_in_force(), "mV");
    // Converts to mV, multiplies by sqrt2, and divides by the level factor. With c mV per unit and
    // a level factor f, 1 generator unit becomes sqrt2·c/f DAC millivolts.
    return sqrt2 * (c * value) / level_factor();
}

double units::generator_from_dac(double value) const {
    const double c = ::units::unit_conversion_factor(generator_unit_in_force(), "mV");
    // The exact algebraic inverse of generator_to_dac, so a round trip returns the value up to
    // rounding.
    return value / (sqrt2 * c / level_factor());
}

double units::reprod_factor() const {
    // Chains generator-to-reprod-input, the same sqrt2 and level scaling, and
    // reprod-output-to-quantity into one multiplier.
    return sqrt2 * ::units::unit_conversion_factor(generator_unit_in_force(), reprod_input_unit_) /
           level_factor() * ::units::unit_conversion_factor(reprod_output_unit_, quantity_unit_);
}

QString units::k_cal_unit() const {
    return k_unit_label(cal_output_unit_, cal_input_unit_);
}
QString units::k_ref_unit() const {
    return k_unit_label(ref_output_unit_, ref_input_unit_);
}
QString units::k_reprod_unit() const {
    return k_unit_label(reprod_output_unit_, reprod_input_unit_);
}

void units::set_role_units(QString& output_field, QString& input_field, const QString& output_name,
                           const QString& input_name, const QString& output, const QString& input) {
    // No parsing, trimming or rescaling happens here. The editors are updated through
    // update_parameter, and each caller emits its own K signal.
    output_field = output;
    input_field = input;
    update_parameter(output_name, output);
    update_parameter(input_name, input);
}

void units::set_cal_units(const QString& output, const QString& input) {
    set_role_units(cal_output_unit_, cal_input_unit_, QStringLiteral("cal_output_unit"),
                   QStringLiteral("cal_input_unit"), output, input);
    emit k_cal_unit_changed();
}

void units::set_ref_units(const QString& output, const QString& input) {
    set_role_units(ref_output_unit_, ref_input_unit_, QStringLiteral("ref_output_unit"),
                   QStringLiteral("ref_input_unit"), output, input);
    emit k_ref_unit_changed();
}

void units::set_reprod_units(const QString& output, const QString& input) {
    set_role_units(reprod_output_unit_, reprod_input_unit_, QStringLiteral("reprod_output_unit"),
                   QStringLiteral("reprod_input_unit"), output, input);
    emit k_reprod_unit_changed();
}

void units::set_cal_units_label(const QString& label) {
    QString output;
    QString input;
    // A label with no top-level split point leaves the units and the signals untouched.
    if (split_k_unit_label(label, output, input)) {
        set_cal_units(output, input);
    }
}

void units::set_ref_units_label(const QString& label) {
    QString output;
    QString input;
    if (split_k_unit_label(label, output, input)) {
        set_ref_units(output, input);
    }
}

void units::set_reprod_units_label(const QString& label) {
    QString output;
    QString input;
    if (split_k_unit_label(label, output, input)) {
        set_reprod_units(output, input);
    }
}

QString units::generator_header_unit() const {
    QString level;
    switch (generator_level_type_) {
        case rms:
            level = tr("rms");
            break;
        case p_p:
            level = tr("p-p");
            break;
        // Covers peak and any other stored value.
        default:
            level = tr("peak");
            break;
    }
    return QStringLiteral(", ") + generator_unit_in_force() + QStringLiteral(", ") + level;
}

QString units::quantity_header_unit() const {
    if (quantity_unit_.isEmpty()) {
        // A blank quantity unit gives only ", RMS".
        return QStringLiteral(", ") + tr("RMS");
    }
    return QStringLiteral(", ") + quantity_unit_ + QStringLiteral(", ") + tr("RMS");
}

QString units::time_header_unit() const {
    return QStringLiteral(", ") + time_unit_in_force();
}

QString units::k_unit_label(const QString& output, const QString& input) {
    if (output.isEmpty() || input.isEmpty()) {
        return {};
    }
    // Example: output "V/m" and input "Pa" give ", (V/m)/(Pa)". The input is always parenthesised.
    const QString o =
        output.contains(QLatin1Char('/')) ? QStringLiteral("(") + output + QStringLiteral(")") : output;
    return QStringLiteral(", ") + o + QStringLiteral("/(") + input + QStringLiteral(")");
}

bool units::split_k_unit_label(const QString& label, QString& output, QString& input) {
    QString s = label.trimmed();
    // Accepts the leading comma that k_unit_label writes, so a label it produced splits back.
    if (s.startsWith(QLatin1Char(','))) {
        s = s.mid(1).trimmed();
    }
    int depth = 0;
    qsizetype split = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // A closing parenthesis with no opener rejects the label straight away.
            if (--depth < 0) {
                return false;
            }
        } else if (c == QLatin1Char('/') && depth == 0 && split < 0) {
            split = i;
        }
    }
    if (depth != 0 || split < 0) {
        return false;
    }
    output = strip_outer_parentheses(s.left(split));
    input = strip_outer_parentheses(s.mid(split + 1));
    return true;
}

QString units::strip_outer_parentheses(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('(')) || !t.endsWith(QLatin1Char(')'))) {
        return t;
    }
    // The first parenthesis must close at the very end, or '(a)/(b)' would lose its outer pair.
    int depth = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) == QLatin1Char('(')) {
            ++depth;
        } else if (t.at(i) == QLatin1Char(')')) {
            --depth;
            if (depth == 0) {
                // Only one pair is removed: "((a))" gives "(a)".
                return i == t.size() - 1 ? t.mid(1, t.size() - 2).trimmed() : t;
            }
        }
    }
    return t;
}

void units::save(QDomElement& element) const {
    // Writes the raw fields, not the units in force, so blank stays blank. The role attributes
    // carry a "k_" prefix that the snapshot keys do not.
    element.setAttribute(QStringLiteral("generator_unit"), generator_unit_);
    element.setAttribute(QStringLiteral("generator_level_type"), QString::number(generator_level_type_));
    element.setAttribute(QStringLiteral("quantity_unit"), quantity_unit_);
    element.setAttribute(QStringLiteral("time_unit"), time_unit_);
    element.setAttribute(QStringLiteral("k_cal_input_unit"), cal_input_unit_);
    element.setAttribute(QStringLiteral("k_cal_output_unit"), cal_output_unit_);
    element.setAttribute(QStringLiteral("k_ref_input_unit"), ref_input_unit_);
    element.setAttribute(QStringLiteral("k_ref_output_unit"), ref_output_unit_);
    element.setAttribute(QStringLiteral("k_reprod_input_unit"), reprod_input_unit_);
    element.setAttribute(QStringLiteral("k_reprod_output_unit"), reprod_output_unit_);
    element.setAttribute(QStringLiteral("k_dut_input_unit"), dut_input_unit_);
    element.setAttribute(QStringLiteral("k_dut_output_unit"), dut_output_unit_);
}

void units::load(const QDomElement& element) {
    // A missing attribute keeps the current value; units are taken as the file holds them.
    generator_unit_ = element.attribute(QStringLiteral("generator_unit"), generator_unit_);
    // The current type is passed as a numeric default, so a missing attribute keeps it, while a
    // malformed one falls back to peak.
    generator_level_type_ = read_level_type(
        element.attribute(QStringLiteral("generator_level_type"), QString::number(generator_level_type_)));
    quantity_unit_ = element.attribute(QStringLiteral("quantity_unit"), quantity_unit_);
    time_unit_ = element.attribute(QStringLiteral("time_unit"), time_unit_);
    cal_input_unit_ = element.attribute(QStringLiteral("k_cal_input_unit"), cal_input_unit_);
    cal_output_unit_ = element.attribute(QStringLiteral("k_cal_output_unit"), cal_output_unit_);
    ref_input_unit_ = element.attribute(QStringLiteral("k_ref_input_unit"), ref_input_unit_);
    ref_output_unit_ = element.attribute(QStringLiteral("k_ref_output_unit"), ref_output_unit_);
    reprod_input_unit_ = element.attribute(QStringLiteral("k_reprod_input_unit"), reprod_input_unit_);
    reprod_output_unit_ = element.attribute(QStringLiteral("k_reprod_output_unit"), reprod_output_unit_);
    dut_input_unit_ = element.attribute(QStringLiteral("k_dut_input_unit"), dut_input_unit_);
    dut_output_unit_ = element.attribute(QStringLiteral("k_dut_output_unit"), dut_output_unit_);
    // Values are taken without rescaling or a values_rescaled signal. Listeners learn of them only
    // through the seven change signals.
    update_view();
    emit generator_unit_changed();
    emit quantity_unit_changed();
    emit time_unit_changed();
    emit k_cal_unit_changed();
    emit k_ref_unit_changed();
    emit k_reprod_unit_changed();
    emit k_dut_unit_changed();
}

void units::save_config_units(QDomElement& element) const {
    // Only the generator, level type, quantity and time attributes are written; the role units are
    // left out.
    element.setAttribute(QStringLiteral("generator_unit"), generator_unit_);
    element.setAttribute(QStringLiteral("generator_level_type"), QString::number(generator_level_type_));
    element.setAttribute(QStringLiteral("quantity_unit"), quantity_unit_);
    element.setAttribute(QStringLiteral("time_unit"), time_unit_);
}

void units::load_config_units(const QDomElement& element) {
    // A configuration file carries its own units: a missing one is an empty one.
    generator_unit_ = element.attribute(QStringLiteral("generator_unit"));
    // A missing attribute reads as empty and so becomes peak. The blank units then read as mV and
    // s through the in-force getters.
    generator_level_type_ = read_level_type(element.attribute(QStringLiteral("generator_level_type")));
    quantity_unit_ = element.attribute(QStringLiteral("quantity_unit"));
    time_unit_ = element.attribute(QStringLiteral("time_unit"));
    update_view();
    emit generator_unit_changed();
    emit quantity_unit_changed();
    // Only the three signals for the fields this form carries are emitted; the K units stay as
    // they were.
    emit time_unit_changed();
}

}  // namespace settings::view
