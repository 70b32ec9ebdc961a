// Shared driver of an impact series: for every configuration row and repeat it prepares one shot,
// records REF and DUT (or synthesises them in demonstration), runs the chosen method, stores the
// capture, writes one result row and plots the waveforms. Runs after the method's text, so
// impact_method and impact_statistics are the method's globals.
(function () {
    "use strict";

    var xq = fzm.xq;
    var p307 = xq.p307;

    if (xq.options.mode !== xq.mode.impact) {
        throw new Error("Сценарий P307 требует режима «Удар»");
    }
    if (typeof impact_method !== "function" || typeof impact_statistics !== "function") {
        throw new Error("Выберите методику удара: нужны impact_method и impact_statistics");
    }

    var demonstration = p307.demonstration === true;
    var token = p307.run_token;

    function active() {
        return p307.run_token === token;
    }

    function deepFreeze(value) {
        if (value !== null && typeof value === "object" && !Object.isFrozen(value)) {
            Object.getOwnPropertyNames(value).forEach(function (key) {
                deepFreeze(value[key]);
            });
            Object.freeze(value);
        }
        return value;
    }

    function copy(value) {
        return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
    }

    // Launch snapshot: nothing during the series can change the conditions of a shot.
    var records = copy(xq.config.records) || [];
    var material = p307.spacer_material;
    var seriesId = xq.result.impact_series;
    var signature = xq.result.impact_signature || {};
    records.forEach(function (record) {
        record.spacer_material = material;
        record.series_id = seriesId;
        record.subject = signature.subject !== undefined ? copy(signature.subject) : {};
        record.is_emulation = demonstration;
        deepFreeze(record);
    });
    deepFreeze(records);

    var deviceId = p307.device_id;
    if ((!demonstration && !deviceId) || records.length === 0) {
        throw new Error("Не заданы P307 или строки конфигурации");
    }

    var highestNumber = 0;
    (xq.result.records || []).forEach(function (row) {
        var id = row.id;
        if (typeof id !== "number" || !isFinite(id) || Math.floor(id) !== id || id < 1) {
            throw new Error("Некорректный номер удара в результатах");
        }
        highestNumber = Math.max(highestNumber, id);
    });

    var total = 0;
    records.forEach(function (record) {
        var problems = xq.config.validate_impact_record(record, true);
        if (problems && problems.length > 0) {
            throw new Error("Строка " + record.row_number + " — " + problems[0].parameter + ": " +
                problems[0].reason);
        }
        total += record.repeats;
    });

    xq.result.columns = [
        "№ удара", "Строка конфигурации", "Повтор", "Давление, атм", "Прокладка, мм",
        "Импульс клапана, мс", "A, g", "A, м/с²", "Q, пКл", "S, пКл/(м/с²)", "REF 10%, мс",
        "DUT 10%, мс", "δ, %", "Средняя S, пКл/(м/с²)", "СКО S, пКл/(м/с²)", "Осциллограмма",
        "Материал прокладки", "Коэффициент REF, мВ/пКл", "Коэффициент DUT, мВ/пКл",
        "Чувствительность REF, пКл/g", "Запуск", "Серия", "Сохранено, UTC", "Эмуляция"
    ];

    var stageTexts = {
        stabilizing: "Подготовка и стабилизация давления",
        preparing_recording: "Подготовка синхронной записи REF/DUT и предзапись",
        capturing: "Импульс клапана и запись REF/DUT",
        processing: "Подготовка осциллограмм",
        completed: "Запись завершена",
        failed: "Ошибка измерения"
    };

    var next;  // one step of the series, defined below
    var row = 0;
    var repeat = 0;
    var completed = 0;
    var cycle = null;

    function current() {
        return row < records.length ? records[row] : null;
    }

    function report(stage) {
        if (!active()) {
            return;
        }
        var r = current();
        var last = records[records.length - 1];
        var text = (demonstration ? "Эмуляция — " : "") + stage;
        if (r) {
            p307.report_execution(text, r.row_number, repeat + 1, completed, total, r.spacer_mm);
        } else {
            p307.report_execution(text, last.row_number, last.repeats, completed, total, last.spacer_mm);
        }
    }

    function messageOf(error) {
        if (error && typeof error === "object" && error.message !== undefined) {
            return String(error.message);
        }
        return String(error);
    }

    function fail(error) {
        if (!active()) {
            return;
        }
        var r = current();
        var text = r ? "Строка " + r.row_number + " — " + messageOf(error) : "Удар — " + messageOf(error);
        report(text);
        fzm.log.error("Удар", text);
        fzm.stop();
    }

    // Runs a step of the series only while the run is current; any error stops the series.
    function guarded(step) {
        return function () {
            if (!active()) {
                return;
            }
            try {
                step.apply(null, arguments);
            } catch (error) {
                fail(error);
            }
        };
    }

    function recordingFailure(capture) {
        var reason = capture.incomplete_reason ? String(capture.incomplete_reason) : "Запись не завершена";
        if (Array.isArray(capture.signal_detected) && capture.signal_detected.length === 2) {
            return reason;
        }
        if (capture.signal_hit_detected === false) {
            return "В записи не обнаружен ударный сигнал REF. " + reason;
        }
        return reason;
    }

    // The most points a chart series keeps: the plots cut what goes beyond.
    var seriesPoints = 250000;

    // Plots the capture, then calls then(). A recording may hold two million samples per channel: its
    // time axis is built in portions and each channel is added in a turn of its own, so that no call
    // holds the program for the whole record. A record longer than a series keeps is drawn from the lowest
    // and the highest sample of each bucket of consecutive samples, in their order, so that the whole
    // record and the pulse's peak are drawn; the capture keeps every sample.
    function plot(capture, number, then) {
        var incomplete = capture.recording_complete !== true || capture.processing_error !== undefined;
        var reason = capture.recording_complete !== true ? recordingFailure(capture) : capture.processing_error;
        var title = (capture.is_emulation ? "Эмуляция — " : "") + "Удар №" + number + " — осциллограммы" +
            (incomplete ? " — результат не рассчитан: " + reason : "");
        var chart = fzm.plots.add(title);
        var rate = capture.rate;
        var triggered = typeof capture.signal_trigger_sample === "number" && isFinite(capture.signal_trigger_sample);
        var origin = triggered ? capture.signal_trigger_sample : capture.request_sample;
        chart.x_title = capture.is_emulation ? "Время от начала эмулированного импульса, с"
            : triggered ? "Время от обнаружения удара, с" : "Время от команды клапану, с";
        function time(k) {
            return (k - origin) / rate;
        }
        var count = capture.sample_count;
        var axes = [chart.axis_at(0), chart.add_axis({ title: "DUT" })];
        var prefixes = ["REF", "DUT"];
        var colours = [0x0077cc, 0xcc5500];
        var markers = capture.analysis && capture.analysis.pulse_markers;
        var thinned = count > seriesPoints;
        // Whole numbers kept as such (| 0): an index the engine holds as a double reads an array slowly.
        var bucket = thinned ? Math.ceil(count / (seriesPoints / 2)) | 0 : 1;
        var portionSize = Math.max(1, Math.floor(65536 / bucket)) * bucket | 0;
        // Whole: one time axis for both channels; thinned: the kept points of each channel.
        var xs = thinned ? [[], []] : new Array(count);
        var ys = [[], []];
        var k = 0;

        // Keeps the lowest and the highest finite sample of channel i in [from, to), in their order.
        function keepExtremes(i, from, to) {
            var samples = capture.channels[i].samples;
            var low = -1;
            var high = -1;
            for (var j = from; j < to; ++j) {
                var y = samples[j];
                if (!finite(y)) {
                    continue;
                }
                if (low < 0 || y < samples[low]) {
                    low = j;
                }
                if (high < 0 || y > samples[high]) {
                    high = j;
                }
            }
            if (low < 0) {
                return;
            }
            var first = Math.min(low, high);
            var last = Math.max(low, high);
            xs[i].push(time(first));
            ys[i].push(samples[first]);
            if (last !== first) {
                xs[i].push(time(last));
                ys[i].push(samples[last]);
            }
        }

        function addChannel(i) {
            var channel = capture.channels[i];
            var name = prefixes[i] + ", " + channel.unit;
            axes[i].set_title(name);
            chart.add({ name: name, axis: i, tag: "impact-wave-" + number, color: colours[i],
                x: thinned ? xs[i] : xs, y: thinned ? ys[i] : channel.samples });
            var m = markers && markers[i];
            if (!m) {
                return;
            }
            var tag = "impact-markers-" + number;
            var p = prefixes[i];
            chart.add({ name: p + " +10%", axis: i, tag: tag, color: 0x808080, x: [time(0), time(count - 1)],
                y: [m.positive_level, m.positive_level], labels: [p + " +10%", ""] });
            chart.add({ name: p + " \u221210%", axis: i, tag: tag, color: 0x808080,
                x: [time(0), time(count - 1)], y: [m.negative_level, m.negative_level],
                labels: [p + " \u221210%", ""] });
            chart.add({ name: p + " — максимум", axis: i, tag: tag, color: 0xa00000,
                point: { type: 0, size: 8 }, x: [time(m.peak_sample)], y: [m.peak_value],
                labels: [p + " max: " + m.peak.toPrecision(6) + " пКл"] });
            chart.add({ name: p + " — длительность 10%", axis: i, tag: tag, color: 0x008040,
                point: { type: 0, size: 7 }, x: [time(m.start_sample), time(m.end_sample)],
                y: [m.crossing_level, m.crossing_level],
                labels: [p + " 10%: " + m.duration.toFixed(3) + " мс", "Конец 10%"] });
        }

        var dut = guarded(function () {
            addChannel(1);
            axes[0].fit();
            axes[1].fit();
            then();
        });
        var portion = guarded(function () {
            var end = Math.min(count, k + portionSize) | 0;
            if (thinned) {
                for (; k < end; k += bucket) {
                    keepExtremes(0, k, Math.min(end, k + bucket));
                    keepExtremes(1, k, Math.min(end, k + bucket));
                }
                k = end;
            } else {
                for (; k < end; ++k) {
                    xs[k] = time(k);
                }
            }
            if (k < count) {
                fzm.set_timeout(0, portion);
                return;
            }
            addChannel(0);
            fzm.set_timeout(0, dut);
        });
        portion();
    }

    function finite(value) {
        return typeof value === "number" && isFinite(value);
    }

    function checkAnalysis(analysis, capture) {
        ["acceleration_g", "acceleration", "amplitude", "sensitivity", "ref_duration_ms",
            "dut_duration_ms"].forEach(function (key) {
            if (!analysis || !finite(analysis[key]) || !(analysis[key] > 0)) {
                throw new Error("Методика вернула недопустимый результат");
            }
        });
        if (analysis.output_unit !== "пКл" || !Array.isArray(analysis.pulse_markers) ||
            analysis.pulse_markers.length !== 2) {
            throw new Error("Методика должна вернуть заряд в пКл и разметку pulse_markers для REF и DUT");
        }
        analysis.pulse_markers.forEach(function (m) {
            ["peak", "baseline", "peak_sample", "peak_value", "positive_level", "negative_level",
                "crossing_level", "start_sample", "end_sample", "duration"].forEach(function (key) {
                if (!m || !finite(m[key])) {
                    throw new Error("Некорректная разметка импульса");
                }
            });
            if (!(m.start_sample >= 0 && m.start_sample < m.end_sample && m.end_sample < capture.sample_count &&
                m.start_sample <= m.peak_sample && m.peak_sample <= m.end_sample && m.peak > 0 &&
                m.duration > 0)) {
                throw new Error("Маркеры импульса находятся вне записи");
            }
        });
    }

    var received = guarded(function (capture) {
        var r = current();
        var thickness = r.spacer_mm;
        capture.record = copy(r);
        capture.manual = false;
        capture.method = { path: p307.method_path, sha256: p307.method_hash };
        capture.number = highestNumber + 1;
        var channels = capture.channels;
        if (Array.isArray(channels) && channels.length === 2) {
            [["ref_source_unit", "ref_unit"], ["dut_source_unit", "dut_unit"]].forEach(function (keys, i) {
                var channel = channels[i];
                channel.source_unit = channel.unit;
                if (channel.unit === r[keys[0]]) {
                    channel.unit = r[keys[1]];
                }
            });
        }
        report("Обработка выбранным скриптом методики");

        var analysis;
        var processingError;
        try {
            if (capture.recording_complete !== true) {
                throw new Error("Результат не рассчитан: " + recordingFailure(capture));
            }
            if (!Array.isArray(channels) || channels.length !== 2 ||
                channels[0].source_unit !== r.ref_source_unit || channels[1].source_unit !== r.dut_source_unit ||
                channels[0].unit !== r.ref_unit || channels[1].unit !== r.dut_unit) {
                throw new Error("Единицы REF/DUT в записи отличаются от параметров опыта");
            }
            analysis = impact_method(capture, copy(r));
            checkAnalysis(analysis, capture);
        } catch (error) {
            processingError = String(error);
            analysis = undefined;
        }

        capture.record = copy(r);
        capture.spacer_mm = thickness;
        capture.is_emulation = demonstration;
        capture.data_source = demonstration ? "demonstration" : "adc";
        if (analysis !== undefined) {
            capture.analysis = analysis;
        }
        if (processingError !== undefined) {
            capture.processing_error = processingError;
        }

        report("Сохранение осциллограмм REF/DUT");
        var stored = p307.store_capture(capture);
        if (!stored || !stored.file) {
            throw new Error("Сохранение осциллограмм не выполнено. Последовательность остановлена.");
        }
        highestNumber = stored.number;
        // The row is filed in this same call, before the plot takes turns of the event loop: whatever
        // ends the run after this, a stored capture has its row.
        var summaryError;
        if (processingError === undefined) {
            xq.result.set_values(stored.number, [
                stored.number, r.id, repeat + 1, capture.pressure, r.spacer_mm, r.pulse_ms,
                analysis.acceleration_g, analysis.acceleration, analysis.amplitude, analysis.sensitivity,
                analysis.ref_duration_ms, analysis.dut_duration_ms, null, null, null, stored.file,
                r.spacer_material, r.nexus_ref, r.nexus_dut, r.reference_pc_per_g,
                (demonstration ? "Эмуляция — " : "") + "Конфигурация", r.series_id, stored.timestamp,
                demonstration
            ]);
            var summary = xq.result.impact_summary;
            if (summary && summary.error) {
                summaryError = String(summary.error);
            } else {
                completed += 1;
                fzm.progress = completed / total;
            }
        }
        plot(capture, stored.number, guarded(function () {
            recorded(capture, r, processingError, summaryError);
        }));
    });

    // The rest of a shot once its capture is stored, its row filed and its waveforms plotted: the error
    // that stops the series, or the next step.
    function recorded(capture, r, processingError, summaryError) {
        if (processingError !== undefined) {
            // The shot is on disk and on screen; the series stops without a result row.
            throw new Error(processingError.replace(/^Error: /, ""));
        }
        if (summaryError !== undefined) {
            throw new Error("Расчёт итогов серии: " + summaryError);
        }
        report("Результат и осциллограммы сохранены");

        repeat += 1;
        if (repeat >= r.repeats) {
            repeat = 0;
            row += 1;
        }
        if (row < records.length) {
            if (!finite(capture.recording_finished_monotonic_ms)) {
                throw new Error("В записи отсутствует отметка завершения для выдержки паузы");
            }
            var finished = capture.recording_finished_monotonic_ms;
            var pause = r.pause;
            var afterPause = guarded(function () {
                var delay = p307.pause_remaining(finished, pause);
                if (delay > 0) {
                    report("Пауза перед следующим ударом: " + (delay / 1000).toFixed(3) + " с");
                    fzm.set_timeout(delay, afterPause);
                } else {
                    next();
                }
            });
            fzm.set_timeout(0, afterPause);
        } else {
            fzm.set_timeout(0, next);
        }
    }

    // A half-sine pulse with a short decaying ring, sampled in portions so the interface stays live.
    function synthesise(r, number) {
        var rate = r.demo_rate;
        var pre = Math.ceil(r.pre_record * rate);
        var post = Math.ceil(Math.max(0.35, r.pulse_ms / 1000 + 0.2) * rate);
        var count = pre + post;
        var onset = pre + Math.floor(0.03 * rate + 0.5);
        var width = Math.max(0.002, Math.min(0.02, r.pulse_ms / 1000 * 0.15));
        var dutWidth = 1.12 * width;
        var g = 50 + 100 * r.pressure + 0.5 * ((number - 1) % 5);
        var sensitivity = 1.1 * (1 + 0.002 * Math.sin(number));
        var refPeak = g * r.reference_pc_per_g;
        var dutPeak = g * 9.8 * sensitivity;
        if (!finite(count) || count < 3 || count > 2000000 || post > rate * 60 || !finite(refPeak) ||
            !(refPeak > 0) || !finite(dutPeak) || !(dutPeak > 0)) {
            throw new Error("Недопустимые параметры демонстрационных импульсов");
        }
        function shape(t, d) {
            if (t < 0) {
                return 0;
            }
            if (t <= d) {
                return Math.sin(Math.PI * t / d);
            }
            var tau = t - d;
            return 0.025 * Math.exp(-tau / 0.02) * Math.sin(2 * Math.PI * 400 * tau);
        }
        report("Формирование синхронных импульсов REF/DUT в пКл");
        var ref = new Array(count);
        var dut = new Array(count);
        var k = 0;
        var portion = guarded(function () {
            var end = Math.min(count, k + 4096);
            for (; k < end; ++k) {
                var t = (k - onset) / rate;
                ref[k] = 0.02 + refPeak * shape(t, width);
                dut[k] = -0.015 + dutPeak * shape(t, dutWidth);
            }
            if (k < count) {
                fzm.set_timeout(0, portion);
                return;
            }
            received({
                ok: true,
                auto_capture: true,
                recording_complete: true,
                is_emulation: true,
                pressure_is_emulated: true,
                signal_hit_detected: true,
                physical_hit_confirmed: false,
                controller_acknowledged: false,
                data_source: "demonstration",
                device_id: "DEMO",
                pressure: r.pressure,
                pulse_ms: r.pulse_ms,
                rate: rate,
                sample_count: count,
                duration: count / rate,
                pre_record_duration: pre / rate,
                post_ack_duration: post / rate,
                request_sample: pre,
                ack_sample: pre,
                signal_trigger_sample: onset,
                signal_detected: [true, true],
                recording_anchor: "demonstration",
                trigger_event: "emulated_ref_signal",
                recording_finished_monotonic_ms: p307.monotonic_time(),
                baseline: [0.02, -0.015],
                noise_rms: [0, 0],
                plot_first_sample: 0,
                plot_last_sample: count - 1,
                channels: [
                    { name: "REF (эмуляция)", path: r.ref, unit: "пКл", samples: ref },
                    { name: "DUT (эмуляция)", path: r.dut, unit: "пКл", samples: dut }
                ],
                emulation_model: {
                    version: "half-sine-ring/1",
                    nominal_acceleration_g: g,
                    nominal_sensitivity: sensitivity,
                    ref_width_s: width,
                    dut_width_s: dutWidth
                }
            });
        });
        fzm.set_timeout(0, portion);
    }

    next = guarded(function () {
        if (cycle) {
            fzm.free(cycle);
            cycle = null;
        }
        if (row >= records.length) {
            report("Серия завершена");
            fzm.stop();
            return;
        }
        var r = current();
        if (p307.prepare_spacer(r.spacer_mm) !== 1) {
            throw new Error("Толщина прокладки не задана или опыт не активен");
        }
        // Conditions may have changed during the previous shot or pause.
        var problems = xq.config.validate_impact_record(r, true);
        if (problems && problems.length > 0) {
            throw new Error(problems[0].parameter + ": " + problems[0].reason);
        }
        if (demonstration) {
            synthesise(r, highestNumber + 1);
            return;
        }
        var ms = function (seconds) {
            return Math.ceil(seconds * 1000);
        };
        cycle = fzm.create_p307_measurement({
            device_id: deviceId,
            pressure: r.pressure,
            pulse_ms: r.pulse_ms,
            auto_capture: true,
            pressure_tolerance: r.pressure_tolerance,
            stabilization_ms: ms(r.stabilization_time),
            pressure_timeout_ms: ms(r.pressure_timeout),
            pre_record: r.pre_record,
            hit_timeout_ms: ms(r.hit_timeout),
            ack_timeout_ms: ms(r.hit_timeout),
            sources: [xq.analog_input(r.ref), xq.analog_input(r.dut)]
        });
        if (!cycle) {
            throw new Error("Не удалось подготовить автоматическую запись REF/DUT. Требуется обновлённая " +
                "fzm_script.dll; подробности в журнале.");
        }
        if (cycle.configuration_version !== 4) {
            throw new Error("SDK не поддерживает автоматическую запись до затухания REF/DUT. Требуется " +
                "обновить fzm_script вместе с FZM-XQ.");
        }
        var measurement = cycle;
        measurement.state_changed.connect(guarded(function () {
            var state = measurement.state;
            report(stageTexts.hasOwnProperty(state) ? stageTexts[state] : String(state));
        }));
        measurement.failed.connect(function (error) {
            fail(error);
        });
        measurement.finished.connect(received);
        if (measurement.start() !== true) {
            throw new Error(measurement.error ? String(measurement.error) : "Удар не запущен");
        }
    });

    fzm.set_timeout(0, next);
})();
