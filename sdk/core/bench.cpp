// Building the hardware tree from a bench description, and the default bench.
#include "sdk/core/data_model.h"

#include "sdk/core/device.h"
#include "sdk/core/logger.h"
#include "sdk/core/sim_acquisition_unit.h"
#include "sdk/core/sim_p307_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <cmath>

namespace fzm {

namespace {

// Stores text in *error only when the caller passed a pointer, and returns false so a check can
// end in one `return fail(...)`.
bool fail(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
    return false;
}

// The largest quint32 value; a seed checked against it survives the later cast to quint32
// unchanged.
constexpr double max_seed = 4294967295.0;

// One number of a bench description and the range in which the simulation stays sound.
struct number_rule {
    // JSON key looked up in the object being checked.
    const char* key;
    // Inclusive lower bound.
    double minimum;
    // Inclusive upper bound.
    double maximum;
    // When true the value must also have no fractional part.
    bool whole;
};

// Every number a bench description may carry, by the object that holds it ("bench" for the top level,
// a device type, "channel", "mounted"). A rate of 1e12 would have the oscilloscope ask for 10^11
// samples, a seed outside 32 bits is no seed: out of range refuses the description. New keys go here.
const QHash<QString, QList<number_rule>>& number_rules() {
    // Built once, on the first call, and shared by every later call; a kind missing here gets an
    // empty list from value(), so its object passes unchecked.
    static const QHash<QString, QList<number_rule>> rules{
        {QStringLiteral("bench"), {{"seed", 0, max_seed, true}}},
        {QStringLiteral("Vornix"),
         {{"seed", 0, max_seed, true},
          {"rate", 1, 1e6, false},
          {"exciter_gain", 0, 1e3, false},
          {"ampl_max", 1e-3, 1e6, false},
          {"freq_min", 0, 1e6, false},
          {"freq_max", 0, 1e6, false}}},
        {QStringLiteral("P307"), {{"seed", 0, max_seed, true}, {"pressure_offset", -10, 10, false}}},
        {QStringLiteral("channel"),
         {{"sensitivity", -1e6, 1e6, false},
          {"noise", 0, 1e6, false},
          {"offset", -1e6, 1e6, false},
          {"shock_sensitivity", -1e6, 1e6, false}}},
        {QStringLiteral("mounted"), {{"sensitivity", -1e6, 1e6, false}}},
    };
    return rules;
}

// The first number of object outside its range, as a sentence; empty when every number is sound.
QString number_problem(const QJsonObject& object, const QString& kind) {
    for (const number_rule& rule : number_rules().value(kind)) {
        const QString key = QLatin1String(rule.key);
        // An absent key is not a problem; the reader of the object falls back to its own default.
        if (!object.contains(key)) {
            continue;
        }
        const QJsonValue value = object.value(key);
        // A string, bool or null becomes NaN, so "rate": "fast" is refused like an out-of-range
        // number.
        const double x = value.isDouble() ? value.toDouble() : std::nan("");
        // Written as a negation so NaN fails it. Example: rate 0 fails 0 >= 1; seed 3.5 is in
        // range but 3.5 != floor(3.5) = 3, so it is refused.
        if (!(x >= rule.minimum && x <= rule.maximum) || (rule.whole && x != std::floor(x))) {
            // Bounds are printed with 12 significant digits so 4294967295 appears in full rather
            // than in exponent form.
            return QCoreApplication::translate("fzm::data_model", "\"%1\" must be %2 from %3 to %4")
                .arg(key,
                     rule.whole ? QCoreApplication::translate("fzm::data_model", "a whole number")
                                : QCoreApplication::translate("fzm::data_model", "a number"),
                     QString::number(rule.minimum, 'g', 12), QString::number(rule.maximum, 'g', 12));
        }
    }
    return {};
}

}  // namespace

QJsonObject data_model::default_bench() {
    // Builds a channel object with the four keys every default channel carries.
    auto ch = [](const char* name, const char* unit, double sensitivity, double noise) {
        return QJsonObject{{"name", name}, {"unit", unit}, {"sensitivity", sensitivity}, {"noise", noise}};
    };
    QJsonObject dut = ch("ai1", "pC", 1.0, 0.0005);
    // The nested object is checked under the "mounted" rules, not the "channel" ones.
    dut["mounted"] = QJsonObject{{"sensitivity", 2.5}};
    // ai2 and ai3 also carry the reference and the test accelerometer on the impact machine's anvil.
    QJsonObject anvil_ref = ch("ai2", "pC", 1.0, 0.0005);
    anvil_ref["shock_sensitivity"] = 0.4;
    anvil_ref["offset"] = 0.02;
    QJsonObject anvil_dut = ch("ai3", "pC", 1.0, 0.0005);
    anvil_dut["shock_sensitivity"] = 0.27;
    anvil_dut["offset"] = -0.015;
    // Five channels in all; ai4 has an empty unit.
    const QJsonArray channels{ch("ai0", "mV", 10.0, 0.002), dut, anvil_ref, anvil_dut,
                              ch("ai4", "", 0.1, 0.0001)};
    const QJsonObject vornix{{"type", "Vornix"},    {"id", "VX-1001"}, {"name", "Vornix VX-1001"},
                             {"running", true},     {"rate", 25600},   {"exciter_gain", 0.01},
                             {"ampl_max", 5000},    {"freq_min", 1},   {"freq_max", 10000},
                             {"channels", channels}};
    // "anvil" names the Vornix id, so load_bench_json attaches this machine to that unit.
    const QJsonObject p307{{"type", "P307"}, {"id", "26001"}, {"name", "P307 26001"}, {"anvil", "VX-1001"}};
    // The format must match the string load_bench_json demands; with seed 20240 the two devices,
    // which carry no seed of their own, get 20240 and 20241.
    return QJsonObject{{"format", "fzm-sim-bench/1"}, {"seed", 20240}, {"devices", QJsonArray{vornix, p307}}};
}

bool data_model::load_bench(const QString& file_name, QString* error) {
    QFile f(file_name);
    if (!f.open(QIODevice::ReadOnly)) {
        return fail(error, tr("Cannot read the bench file %1: %2").arg(file_name, f.errorString()));
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    // Refuses both a parse error and valid JSON whose top level is not an object, such as an
    // array.
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        return fail(error, tr("The bench file %1 is not a JSON object: %2").arg(file_name, pe.errorString()));
    }
    return load_bench_json(doc.object(), error);
}

bool data_model::load_bench_json(const QJsonObject& bench, QString* error) {
    // A missing "format" reads as an empty string and is refused too.
    if (bench.value("format").toString() != QLatin1String("fzm-sim-bench/1")) {
        return fail(error, tr("Unknown bench format \"%1\"").arg(bench.value("format").toString()));
    }
    if (const QString problem = number_problem(bench, QStringLiteral("bench")); !problem.isEmpty()) {
        return fail(error, problem);
    }
    const QJsonArray devs = bench.value("devices").toArray();
    // The seed is already checked as a whole number in range, so the cast is exact; without a
    // "seed" key it is 1.
    const auto seed = static_cast<quint32>(bench.value("seed").toDouble(1));
    // Check everything before the current tree goes.
    QSet<QString> keys;
    for (int i = 0; i < devs.size(); ++i) {
        const QJsonObject d = devs.at(i).toObject();
        const QString type = d.value("type").toString();
        const QString id = d.value("id").toString();
        if (type != QLatin1String("Vornix") && type != QLatin1String("P307")) {
            return fail(error, tr("Device %1: unknown type \"%2\"").arg(i + 1).arg(type));
        }
        if (id.isEmpty() || id.contains(QLatin1Char('/'))) {
            return fail(error, tr("Device %1: the id must be a text without \"/\"").arg(i + 1));
        }
        if (keys.contains(type + '_' + id)) {
            return fail(error, tr("Device %1: %2 %3 appears twice").arg(i + 1).arg(type, id));
        }
        keys.insert(type + '_' + id);
        // A missing anvil is allowed (the first unit is used), but a present one must be a string.
        if (type == QLatin1String("P307") && d.contains("anvil") && !d.value("anvil").isString()) {
            return fail(error, tr("Device %1: the anvil must name an acquisition unit").arg(i + 1));
        }
        if (const QString problem = number_problem(d, type); !problem.isEmpty()) {
            return fail(error, tr("Device %1: %2").arg(i + 1).arg(problem));
        }
        if (type == QLatin1String("Vornix")) {
            // The defaults stand in for absent keys. Example: freq_min 20000 with no freq_max
            // compares 20000 > 10000 and is refused.
            if (d.value("freq_min").toDouble(1.0) > d.value("freq_max").toDouble(10000.0)) {
                return fail(error, tr("Device %1: \"freq_min\" must not exceed \"freq_max\"").arg(i + 1));
            }
            // Channel names must be unique only within one unit; two units may each have an "ai0".
            QSet<QString> names;
            const QJsonArray chans = d.value("channels").toArray();
            for (int c = 0; c < chans.size(); ++c) {
                const QJsonObject ch = chans.at(c).toObject();
                const QString name = ch.value("name").toString();
                if (name.isEmpty() || name.contains(QLatin1Char('/')) || names.contains(name)) {
                    return fail(error,
                                tr("Device %1, channel %2: the name must be a unique text without \"/\"")
                                    .arg(i + 1)
                                    .arg(c + 1));
                }
                names.insert(name);
                QString problem = number_problem(ch, QStringLiteral("channel"));
                if (problem.isEmpty()) {
                    // An absent "mounted" gives an empty object, which has no keys to fail.
                    problem = number_problem(ch.value("mounted").toObject(), QStringLiteral("mounted"));
                }
                if (!problem.isEmpty()) {
                    return fail(error, tr("Device %1, channel %2: %3").arg(i + 1).arg(c + 1).arg(problem));
                }
            }
        }
    }
    // Reached only when every device passed, so any earlier failure leaves the current tree
    // untouched.
    clear();
    QList<QPair<sim::p307_controller*, QString>> machines;
    QList<sim::acquisition_unit*> units;
    for (int i = 0; i < devs.size(); ++i) {
        QJsonObject d = devs.at(i).toObject();
        if (!d.contains("seed")) {
            // Unsigned arithmetic: the bench's last seed wraps around instead of overflowing.
            d["seed"] = static_cast<double>(static_cast<quint32>(seed + static_cast<quint32>(i)));
        }
        if (d.value("type").toString() == QLatin1String("Vornix")) {
            auto* unit = new sim::acquisition_unit(d);
            units.append(unit);
            add_device(unit);
        } else {
            auto* machine = new sim::p307_controller(d.value("id").toString(), d.value("name").toString(), d);
            // The anvil is linked only after the loop, because a P307 may come before the unit it
            // names.
            machines.append({machine, d.value("anvil").toString()});
            add_device(machine);
        }
    }
    // Each impact machine strikes the anvil of the unit it names, else of the first unit.
    for (const auto& [machine, anvil] : machines) {
        for (sim::acquisition_unit* unit : units) {
            // An empty anvil takes the first unit. A name matching no unit, or a bench with no
            // units, leaves set_anvil uncalled.
            if (anvil.isEmpty() || unit->id() == anvil) {
                machine->set_anvil(unit);
                break;
            }
        }
    }
    return true;
}

void data_model::build_default_bench() {
    // The built-in description passes its own checks, so the result is not looked at.
    load_bench_json(default_bench());
}

void data_model::load_bench_folder(const QString& folder) {
    const QString file = QDir(folder).filePath(QStringLiteral("bench.json"));
    // A missing file is not an error and is not logged.
    if (!QFileInfo::exists(file)) {
        build_default_bench();
        return;
    }
    QString error;
    // A failed load has not cleared anything yet; the default bench then replaces the old tree.
    if (!load_bench(file, &error)) {
        // A broken description must not leave the program without hardware.
        logger::error(QStringLiteral("hardware"), error);
        build_default_bench();
    }
}

}  // namespace fzm
