// Example stand method for comparison calibration.
//
// A starting point for the lab's own method: copy this file into the scripts folder set in
// "Настройки" → tab "Скрипт", switch the program to comparison calibration (the tool bar button
// "Калибровка методом сравнения"), pick this file in the script chooser ("Скрипт:") and press "Запуск".
// Edit the copy, not the program's files.
//
// The stand works in two stages, chosen in the settings dock (comparison operation):
//   calibration  the external reference sensor, of known sensitivity, calibrates the stand's built-in
//                sensor; an accepted series is kept as the stand calibration point;
//   measurement  the built-in sensor, with that point, is the reference for the sensor under test.
// The program runs one series per "Запуск": it drives the generator, records the repeats (one synchronous
// REF/DUT window each) and writes every record to the records folder (Documents/FZM-XQ/
// comparison_calibration unless this method names another).
//
// The program calls the functions below. Code outside them must not touch `fzm` or the hardware: the
// method is checked in an engine of its own before a series starts. Messages thrown as errors end the
// series and are shown to the operator as they stand, so write them in the operator's language.

// ---------------------------------------------------------------------------------------------------
// The run profile: what the form holds, with this stand's own rules. The program refuses a method
// whose profile does not say stand_workflow = true.
// ---------------------------------------------------------------------------------------------------
function comparison_calibration_profile(p) {
    p.stand_workflow = true;
    // The program drives the generator (the DAC chosen in the operating options) at the frequency and
    // amplitude typed in the form. Set false where the stand's own generator is run by hand.
    p.manage_generator = true;
    // Defaults for what the form leaves empty; a value typed in the form is kept.
    if (p.duration === null || p.duration === undefined)
        p.duration = 1;                 // one record, s
    if (p.frequency_tolerance === null || p.frequency_tolerance === undefined)
        p.frequency_tolerance = 1;      // measured against generator frequency, %
    if (p.sd_tolerance === null || p.sd_tolerance === undefined)
        p.sd_tolerance = 1;             // relative standard deviation of the repeats, %
    // The spread of the repeats is judged only from three of them on.
    if (!(p.repeats >= 3))
        p.repeats = 3;
    // Another records folder, for example on the lab's share:
    // p.directory = "/srv/lab/comparison";
    return p;
}

// ---------------------------------------------------------------------------------------------------
// One repeat: the sensitivity of the DUT side from one REF/DUT window.
// capture: ref_rms, ref_mean, dut_rms, dut_mean, ref_peak, dut_peak in the channels' own units,
// frequency and dut_frequency (Hz, measured on REF and on DUT). p: the run profile above.
// ---------------------------------------------------------------------------------------------------

// Units of the form: the factor to mV or pC and the unit shown in results.
function stand_unit(key) {
    var units = {
        "V": { factor: 1000, unit: "мВ" },
        "mV": { factor: 1, unit: "мВ" },
        "nC": { factor: 1000, unit: "пКл" },
        "pC": { factor: 1, unit: "пКл" }
    };
    if (!Object.prototype.hasOwnProperty.call(units, key))
        throw new Error("Выберите физические единицы REF и DUT");
    return units[key];
}

function stand_present(value) {
    return value !== null && value !== undefined;
}

function stand_positive(value, label) {
    if (typeof value !== "number" || !isFinite(value) || !(value > 0))
        throw new Error(label + ": требуется положительное число");
    return value;
}

// The capture's frequency: none where the estimate found no steady period in the REF window.
function stand_measured_frequency(value) {
    if (value === null || value === undefined)
        throw new Error("Частота: период сигнала не определён (сигнал слабый, зашумлённый или нестабильный)");
    return stand_positive(value, "Измеренная частота");
}

// The AC part of a signal from its total RMS and its mean.
function stand_ac(total, mean) {
    if (typeof total !== "number" || typeof mean !== "number" || !isFinite(total) || !isFinite(mean) || total < 0)
        throw new Error("Некорректный RMS или среднее канала");
    var variance = total * total - mean * mean;
    if (variance < -1e-9 * Math.max(total * total, 1e-30))
        throw new Error("RMS и среднее относятся к разным окнам");
    return Math.sqrt(Math.max(0, variance));
}

function stand_limit(limit, name) {
    if (typeof limit !== "number" || !isFinite(limit) || limit < 0)
        throw new Error("Некорректный допуск " + name);
    return limit;
}

function stand_status(checks) {
    for (var i = 0; i < checks.length; ++i) {
        if (!checks[i].passed)
            return "Не соответствует";
    }
    return checks.length > 0 ? "Соответствует" : "Соответствие не оценено";
}

function comparison_calibration_method(capture, p) {
    var ref_unit = stand_unit(p.ref_unit);
    var dut_unit = stand_unit(p.dut_unit);
    var rf = stand_positive(p.ref_factor, "Коэффициент REF") * ref_unit.factor;
    var df = stand_positive(p.dut_factor, "Коэффициент DUT") * dut_unit.factor;

    var ref = stand_positive(stand_ac(capture.ref_rms, capture.ref_mean) * rf, "Сигнал REF");
    var dut = stand_positive(stand_ac(capture.dut_rms, capture.dut_mean) * df, "Сигнал DUT");
    // The reference's sensitivity turns its signal into the acceleration both sensors felt.
    var reference = stand_positive(p.reference_sensitivity, "Чувствительность эталона") * ref_unit.factor;
    var acceleration = ref / reference;
    var g = stand_positive(p.g_constant, "Коэффициент g");
    var measured = stand_measured_frequency(capture.frequency);

    var result = {
        ref_rms: ref,
        dut_rms: dut,
        ref_unit: ref_unit.unit,
        dut_unit: dut_unit.unit,
        acceleration: acceleration,           // RMS, m/s²
        sensitivity: dut / acceleration,      // DUT unit per m/s²
        sensitivity_g: dut / acceleration * g,
        frequency: measured,
        bias_voltage: null,
        ref_dc: capture.ref_mean * rf,
        dut_dc: capture.dut_mean * df
    };
    if (!isFinite(result.acceleration) || !isFinite(result.sensitivity) || !isFinite(result.sensitivity_g))
        throw new Error("Некорректный результат сравнения");

    // Checks of the repeat; each is made only when its tolerance is set.
    var checks = [];
    if (stand_present(p.frequency_tolerance)) {
        var name = "Частота, %";
        var limit = stand_limit(p.frequency_tolerance, name);
        var actual = 100 * Math.abs(measured - p.frequency) / p.frequency;
        checks.push({ name: name, actual: actual, limit: limit, passed: actual <= limit });
        // The DUT must follow the exciter too: a sensor whose cable is off gives noise of a steady
        // level, which would pass every other check and make a sensitivity (or a stand calibration
        // point) of nothing.
        var dut_name = "Частота DUT, %";
        var dut_measured = capture.dut_frequency;
        var dut_actual = (typeof dut_measured === "number" && isFinite(dut_measured))
            ? 100 * Math.abs(dut_measured - p.frequency) / p.frequency : null;
        checks.push({ name: dut_name, actual: dut_actual, limit: limit,
                      passed: dut_actual !== null && dut_actual <= limit });
    }
    if (stand_present(p.acceleration_target) && stand_present(p.acceleration_tolerance)) {
        var target = stand_positive(p.acceleration_target, "Заданное ускорение");
        var acc_name = "Ускорение, %";
        var acc_limit = stand_limit(p.acceleration_tolerance, acc_name);
        var acc_actual = 100 * Math.abs(acceleration - target) / target;
        checks.push({ name: acc_name, actual: acc_actual, limit: acc_limit, passed: acc_actual <= acc_limit });
    }

    // An overloaded channel makes the window worthless: the series stops.
    if (stand_present(p.ref_peak_limit) && capture.ref_peak >= stand_positive(p.ref_peak_limit, "Предел REF"))
        throw new Error("Перегрузка REF: достигнут заданный предел канала");
    if (stand_present(p.dut_peak_limit) && capture.dut_peak >= stand_positive(p.dut_peak_limit, "Предел DUT"))
        throw new Error("Перегрузка DUT: достигнут заданный предел канала");

    result.checks = checks;
    result.status = stand_status(checks);
    return result;
}

// ---------------------------------------------------------------------------------------------------
// The series summary from the repeats' results, in repeat order.
// In calibration the program keeps a stand calibration point only when `verification.accepted` is
// true and `mean` is a positive number; `frequency` and `mean_acceleration` go with that point and
// into the measurement's summary row.
// ---------------------------------------------------------------------------------------------------
function comparison_calibration_statistics(measurements, p) {
    if (!measurements || measurements.length === 0)
        throw new Error("Нет завершённых повторов");
    var n = measurements.length;
    // Mean and spread by a running update, steady for any number of repeats.
    var mean = 0;
    var m2 = 0;
    var frequency = 0;
    var acceleration = 0;
    for (var i = 0; i < n; ++i) {
        var s = measurements[i].sensitivity;
        if (typeof s !== "number" || !isFinite(s))
            throw new Error("Некорректная чувствительность повтора");
        var delta = s - mean;
        mean += delta / (i + 1);
        m2 += delta * (s - mean);
        frequency += measurements[i].frequency / n;
        acceleration += measurements[i].acceleration / n;
    }
    var sd = n > 1 ? Math.sqrt(Math.max(0, m2 / (n - 1))) : null;
    var relative_sd = (sd === null || mean === 0) ? null : 100 * sd / Math.abs(mean);
    var deviations = [];
    var maximum_deviation = mean === 0 ? null : 0;
    for (var k = 0; k < n; ++k) {
        if (mean === 0) {
            deviations.push(null);
        } else {
            var deviation = 100 * (measurements[k].sensitivity - mean) / Math.abs(mean);
            deviations.push(deviation);
            maximum_deviation = Math.max(maximum_deviation, Math.abs(deviation));
        }
    }
    var nominal = p.nominal_sensitivity;
    var nominal_deviation = stand_present(nominal) ? 100 * (mean - nominal) / nominal : null;

    // Checks of the series, then every repeat's own.
    var checks = [];
    var rules = [
        ["Чувствительность, %", nominal_deviation, p.sensitivity_tolerance],
        ["Относительное СКО, %", relative_sd, p.sd_tolerance],
        ["Разброс повторов, %", maximum_deviation, p.repeat_tolerance]
    ];
    for (var r = 0; r < rules.length; ++r) {
        if (!stand_present(rules[r][2]))
            continue;
        var limit = stand_limit(rules[r][2], rules[r][0]);
        var actual = rules[r][1];
        checks.push({ name: rules[r][0], actual: actual, limit: limit,
                      passed: actual !== null && Math.abs(actual) <= limit });
    }
    for (var m = 0; m < n; ++m) {
        var own = measurements[m].checks || [];
        for (var c = 0; c < own.length; ++c)
            checks.push(own[c]);
    }
    var status = stand_status(checks);
    return {
        count: n,
        mean: mean,
        sd: sd,
        relative_sd: relative_sd,
        deviations: deviations,
        maximum_deviation: maximum_deviation,
        nominal_deviation: nominal_deviation,
        frequency: frequency,
        mean_acceleration: acceleration,
        bias_voltage: null,
        checks: checks,
        status: status,
        // The stand's rule for a calibration point: every check of the series passed. Tighten it here
        // (a nominal sensitivity with its tolerance, more repeats) to the lab's procedure.
        verification: {
            accepted: status === "Соответствует",
            rule: "все проверки серии пройдены"
        }
    };
}
