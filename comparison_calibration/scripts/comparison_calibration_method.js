// Default comparison calibration method: the arithmetic of one repeat and of the series summary.
// Top-level code only defines functions, so the method can be checked without hardware or `fzm`.

function comparison_calibration_unit(key) {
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

function comparison_calibration_present(value) {
    return value !== null && value !== undefined;
}

function comparison_calibration_positive(value, label) {
    if (typeof value !== "number" || !isFinite(value) || !(value > 0))
        throw new Error(label + ": требуется положительное число");
    return value;
}

// The capture's frequency: none where the estimate found no steady period in the REF window.
function comparison_calibration_measured_frequency(value) {
    if (value === null || value === undefined)
        throw new Error("Частота: период сигнала не определён (сигнал слабый, зашумлённый или нестабильный)");
    return comparison_calibration_positive(value, "Измеренная частота");
}

function comparison_calibration_ac(total, mean) {
    if (typeof total !== "number" || typeof mean !== "number" || !isFinite(total) || !isFinite(mean) || total < 0)
        throw new Error("Некорректный RMS или среднее канала");
    var variance = total * total - mean * mean;
    if (variance < -1e-9 * Math.max(total * total, 1e-30))
        throw new Error("RMS и среднее относятся к разным окнам");
    return Math.sqrt(Math.max(0, variance));
}

function comparison_calibration_limit(limit, name) {
    if (typeof limit !== "number" || !isFinite(limit) || limit < 0)
        throw new Error("Некорректный допуск " + name);
    return limit;
}

function comparison_calibration_status(checks) {
    for (var i = 0; i < checks.length; ++i) {
        if (!checks[i].passed)
            return "Не соответствует";
    }
    return checks.length > 0 ? "Соответствует" : "Соответствие не оценено";
}

function comparison_calibration_method(capture, p) {
    var ref_unit = comparison_calibration_unit(p.ref_unit);
    var dut_unit = comparison_calibration_unit(p.dut_unit);
    var rf = comparison_calibration_positive(p.ref_factor, "Коэффициент REF") * ref_unit.factor;
    var df = comparison_calibration_positive(p.dut_factor, "Коэффициент DUT") * dut_unit.factor;

    var ref = comparison_calibration_positive(
        comparison_calibration_ac(capture.ref_rms, capture.ref_mean) * rf, "Сигнал REF");
    var dut = comparison_calibration_positive(
        comparison_calibration_ac(capture.dut_rms, capture.dut_mean) * df, "Сигнал DUT");
    var reference = comparison_calibration_positive(p.reference_sensitivity, "Чувствительность эталона")
        * ref_unit.factor;
    var acceleration = ref / reference;
    var g = comparison_calibration_positive(p.g_constant, "Коэффициент g");
    var measured = comparison_calibration_measured_frequency(capture.frequency);

    var result = {
        ref_rms: ref,
        dut_rms: dut,
        ref_unit: ref_unit.unit,
        dut_unit: dut_unit.unit,
        acceleration: acceleration,
        sensitivity: dut / acceleration,
        sensitivity_g: dut / acceleration * g,
        frequency: measured,
        bias_voltage: null,
        ref_dc: capture.ref_mean * rf,
        dut_dc: capture.dut_mean * df
    };
    if (!isFinite(result.acceleration) || !isFinite(result.sensitivity) || !isFinite(result.sensitivity_g))
        throw new Error("Некорректный результат сравнения");

    var checks = [];
    if (comparison_calibration_present(p.frequency_tolerance)) {
        var name = "Частота, %";
        var limit = comparison_calibration_limit(p.frequency_tolerance, name);
        var actual = 100 * Math.abs(measured - p.frequency) / p.frequency;
        checks.push({ name: name, actual: actual, limit: limit, passed: actual <= limit });
    }
    if (comparison_calibration_present(p.acceleration_target)
        && comparison_calibration_present(p.acceleration_tolerance)) {
        var target = comparison_calibration_positive(p.acceleration_target, "Заданное ускорение");
        var acc_name = "Ускорение, %";
        var acc_limit = comparison_calibration_limit(p.acceleration_tolerance, acc_name);
        var acc_actual = 100 * Math.abs(acceleration - target) / target;
        checks.push({ name: acc_name, actual: acc_actual, limit: acc_limit, passed: acc_actual <= acc_limit });
    }

    if (comparison_calibration_present(p.ref_peak_limit)
        && capture.ref_peak >= comparison_calibration_positive(p.ref_peak_limit, "Предел REF"))
        throw new Error("Перегрузка REF: достигнут заданный предел канала");
    if (comparison_calibration_present(p.dut_peak_limit)
        && capture.dut_peak >= comparison_calibration_positive(p.dut_peak_limit, "Предел DUT"))
        throw new Error("Перегрузка DUT: достигнут заданный предел канала");

    result.checks = checks;
    result.status = comparison_calibration_status(checks);
    return result;
}

function comparison_calibration_statistics(measurements, p) {
    if (!measurements || measurements.length === 0)
        throw new Error("Нет завершённых повторов");
    var n = measurements.length;
    var mean = 0;
    var m2 = 0;
    for (var i = 0; i < n; ++i) {
        var s = measurements[i].sensitivity;
        if (typeof s !== "number" || !isFinite(s))
            throw new Error("Некорректная чувствительность повтора");
        var delta = s - mean;
        mean += delta / (i + 1);
        m2 += delta * (s - mean);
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
    var nominal_deviation = comparison_calibration_present(nominal) ? 100 * (mean - nominal) / nominal : null;

    var checks = [];
    var rules = [
        ["Чувствительность, %", nominal_deviation, p.sensitivity_tolerance],
        ["Относительное СКО, %", relative_sd, p.sd_tolerance],
        ["Разброс повторов, %", maximum_deviation, p.repeat_tolerance]
    ];
    for (var r = 0; r < rules.length; ++r) {
        if (!comparison_calibration_present(rules[r][2]))
            continue;
        var limit = comparison_calibration_limit(rules[r][2], rules[r][0]);
        var actual = rules[r][1];
        checks.push({ name: rules[r][0], actual: actual, limit: limit,
                      passed: actual !== null && Math.abs(actual) <= limit });
    }
    for (var m = 0; m < n; ++m) {
        var own = measurements[m].checks || [];
        for (var c = 0; c < own.length; ++c)
            checks.push(own[c]);
    }
    return {
        count: n,
        mean: mean,
        sd: sd,
        relative_sd: relative_sd,
        deviations: deviations,
        maximum_deviation: maximum_deviation,
        nominal_deviation: nominal_deviation,
        checks: checks,
        status: comparison_calibration_status(checks)
    };
}
