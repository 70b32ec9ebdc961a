// Default impact method: peak acceleration, DUT sensitivity and pulse markers of one shot, and the
// statistics of a series. REF and DUT samples are charge in pC; one g is 9.8 m/s² here.
// Nothing outside the two functions touches the hardware or the fzm object.

function impact_method(capture, record) {
    "use strict";

    function fail(message) {
        throw new Error(message);
    }

    function finite(value) {
        return typeof value === "number" && isFinite(value);
    }

    if (capture.auto_capture === true && capture.recording_complete !== true) {
        fail("Импульс записан не полностью");
    }
    if (record.ref_conversion !== "charge_pc" || !finite(record.reference_pc_per_g) ||
        record.reference_pc_per_g <= 0) {
        fail("Не задана чувствительность опорного датчика в пКл/g");
    }
    var channels = capture.channels;
    if (!Array.isArray(channels) || channels.length !== 2 || channels[0].unit !== record.ref_unit ||
        channels[1].unit !== record.dut_unit) {
        fail("Единицы REF/DUT в записи отличаются от параметров опыта");
    }

    var automatic = capture.auto_capture === true;
    var rate = capture.rate;

    function mark(y) {
        if (!y || y.length < 3) {
            fail("Слишком короткая осциллограмма");
        }
        var length = y.length;
        if (!finite(capture.ack_sample)) {
            fail("В записи нет привязки события запуска");
        }
        var first = 0;
        var last = length - 1;
        if (!automatic) {
            // The tolerance keeps a boundary that falls exactly on a sample inside the window.
            first = Math.max(0, Math.ceil(capture.ack_sample + record.search_start * rate - 1e-9));
            last = Math.min(length - 1, Math.floor(capture.ack_sample + record.search_end * rate + 1e-9));
        }
        var baseline = 0;
        // An automatic capture's pre-record opens its search window: its extremes are kept as its
        // baseline is made, so the search reads the pre-record (most of a long recording) only once.
        var scanned = first;
        var high = 0;
        var low = 0;
        if (automatic) {
            var pre = capture.request_sample;
            if (typeof pre !== "number" || Math.floor(pre) !== pre || pre < 3 || pre > length) {
                fail("Недостаточная предзапись для определения фонового уровня");
            }
            // A finite number is tested in line (a number less itself is 0): a call a sample costs more
            // than the arithmetic over a recording of millions of samples.
            high = low = y[0];
            for (var k = 0; k < pre; ++k) {
                var v = y[k];
                if (typeof v !== "number" || v - v !== 0) {
                    fail("Нечисловой отсчёт в предзаписи");
                }
                baseline += (v - baseline) / (k + 1);
                if (v > high) {
                    high = v;
                } else if (v < low) {
                    low = v;
                }
            }
            scanned = pre;
        }
        if (!finite(baseline)) {
            fail("Не задан фоновый уровень канала");
        }
        if (!(last - first + 1 >= 3)) {
            fail("В окне поиска удара меньше трёх отсчётов");
        }
        var peak = 0;
        var peakIndex = first;
        if (scanned > first) {
            // A sample's distance from the baseline, rounded as it is, grows as the sample moves away from
            // it: the pre-record's largest lies at one of its extremes. Where it is is found below, only
            // when nothing after the pre-record goes further.
            var up = high - baseline;
            var down = low - baseline;
            up = up < 0 ? -up : up;
            down = down < 0 ? -down : down;
            peak = up > down ? up : down;
            peakIndex = -1;
        }
        for (var i = scanned; i <= last; ++i) {
            var x = y[i];
            if (typeof x !== "number" || x - x !== 0) {
                fail("Нечисловой отсчёт сигнала");
            }
            var deviation = x - baseline;
            if (deviation < 0) {
                deviation = -deviation;
            }
            if (deviation > peak) {
                peak = deviation;
                peakIndex = i;
            }
        }
        if (peakIndex < 0) {
            // The first sample of the pre-record that far from the baseline, as a search from the start
            // finds it.
            for (var j = first; peakIndex < 0; ++j) {
                var distance = y[j] - baseline;
                if ((distance < 0 ? -distance : distance) === peak) {
                    peakIndex = j;
                }
            }
        }
        if (!(peak > 0)) {
            fail("В записи отсутствует ненулевой импульс");
        }
        var polarity = y[peakIndex] >= baseline ? 1 : -1;
        var threshold = 0.1 * peak;
        function s(index) {
            return polarity * (y[index] - baseline);
        }
        var left = peakIndex;
        while (left > 0 && s(left) >= threshold) {
            --left;
        }
        var right = peakIndex;
        while (right < length - 1 && s(right) >= threshold) {
            ++right;
        }
        if (s(left) >= threshold || s(right) >= threshold) {
            fail("Импульс обрезан границей записи на уровне 10%");
        }
        var start = left + (threshold - s(left)) / (s(left + 1) - s(left));
        var end = right - 1 + (s(right - 1) - threshold) / (s(right - 1) - s(right));
        return {
            peak: peak,
            baseline: baseline,
            peak_sample: peakIndex,
            peak_value: y[peakIndex],
            positive_level: baseline + threshold,
            negative_level: baseline - threshold,
            crossing_level: baseline + polarity * threshold,
            start_sample: start,
            end_sample: end,
            duration: (end - start) * 1000 / rate
        };
    }

    var ref = mark(channels[0].samples);
    var dut = mark(channels[1].samples);
    var accelerationG = ref.peak / record.reference_pc_per_g;
    var acceleration = accelerationG * 9.8;
    var sensitivity = dut.peak / acceleration;
    if (!finite(sensitivity) || !(sensitivity > 0) || !finite(acceleration)) {
        fail("Некорректная чувствительность или ускорение");
    }
    return {
        acceleration_g: accelerationG,
        acceleration: acceleration,
        amplitude: dut.peak,
        sensitivity: sensitivity,
        ref_duration_ms: ref.duration,
        dut_duration_ms: dut.duration,
        output_unit: "пКл",
        pulse_markers: [ref, dut]
    };
}

// Mean, population standard deviation (as STDEV.P) and deviations in percent of the mean.
function impact_statistics(values) {
    "use strict";
    if (!values || values.length === 0) {
        return { mean: null, sd: null, deviations: [] };
    }
    var mean = 0;
    var m2 = 0;
    for (var i = 0; i < values.length; ++i) {
        var x = values[i];
        if (typeof x !== "number" || !isFinite(x)) {
            throw new Error("Некорректная чувствительность в результатах");
        }
        var delta = x - mean;
        mean += delta / (i + 1);
        m2 += delta * (x - mean);
    }
    var sd = Math.sqrt(Math.max(0, m2 / values.length));
    var deviations = [];
    for (var j = 0; j < values.length; ++j) {
        deviations.push(mean === 0 ? null : (values[j] - mean) / mean * 100);
    }
    return { mean: mean, sd: sd, deviations: deviations };
}
