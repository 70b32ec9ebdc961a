// Comparison calibration scenario: starts the generator, waits for stabilisation, takes the repeats one
// synchronous REF/DUT window at a time, stores each repeat and the summary, and ends the run.
// Every step runs in a deferred call and first checks that its run is still the active one.
(function () {
    var panel = fzm.xq.comparison;
    var p = JSON.parse(JSON.stringify(panel.run_profile));
    var token = panel.run_token;
    var repeat = 0;
    var measurements = [];

    function active() {
        return panel.running && panel.run_token === token;
    }

    function fail(error) {
        if (!active())
            return;
        var message = (error && error.message) ? error.message : String(error);
        panel.finish_run("Ошибка: " + message);
        fzm.log.error("Калибровка методом сравнения", message);
        fzm.stop();
    }

    // Runs a step only while the run is active; any error ends the series.
    function step(fn) {
        return function () {
            if (!active())
                return;
            try {
                fn();
            } catch (error) {
                fail(error);
            }
        };
    }

    // The scenario's own words for a refused store, followed by the dock's cause when it gave one.
    function refused(words) {
        return panel.capture_error ? words + ": " + panel.capture_error : words;
    }

    function later(ms, fn) {
        fzm.set_timeout(ms, step(fn));
    }

    function wait(stage, seconds, next) {
        var deadline = panel.monotonic_time() + seconds * 1000;
        function poll() {
            var remaining = Math.max(0, (deadline - panel.monotonic_time()) / 1000);
            panel.show_status(stage + ": " + remaining.toFixed(1) + " с · повтор " + (repeat + 1) + "/" + p.repeats);
            if (remaining <= 0) {
                next();
                return;
            }
            later(Math.min(200, remaining * 1000), poll);
        }
        poll();
    }

    function capture() {
        if (!panel.begin_capture(p.duration))
            throw new Error(panel.capture_error || "Не удалось запустить синхронную запись");
        // The window's wait counts the time the program ran freely. A look that comes long after the one
        // before follows a hold of the program itself (its own work on a long window), in which the
        // samples that came could not be taken in: of that, one look's interval is the device's.
        var limit = (p.duration + p.capture_timeout) * 1000;
        var waited = 0;
        var looked = panel.monotonic_time();
        function poll() {
            var now = panel.monotonic_time();
            var gap = Math.max(0, now - looked);
            looked = now;
            waited += gap > 1000 ? 100 : gap;
            if (panel.capture_error)
                throw new Error(panel.capture_error);
            if (!panel.capture_ready) {
                if (waited >= limit)
                    throw new Error("Тайм-аут поступления данных REF/DUT");
                panel.show_status("Запись · повтор " + (repeat + 1) + "/" + p.repeats);
                later(100, poll);
                return;
            }
            var window = panel.take_capture();
            var result = comparison_calibration_method(window, p);
            // The window goes to its record in a step of its own: between the two the program takes in
            // what the device sent meanwhile, and neither holds it for the whole of a long window's work.
            later(0, function () {
                if (!panel.store_repeat(window, result, repeat + 1))
                    throw new Error(refused("Не удалось сохранить запись повтора"));
                measurements.push(result);
                repeat += 1;
                if (repeat < p.repeats) {
                    wait("Пауза", p.pause, capture);
                } else {
                    later(0, summarise);
                }
            });
        }
        poll();
    }

    function summarise() {
        var summary = comparison_calibration_statistics(measurements, p);
        if (!panel.store_summary(summary))
            throw new Error(refused("Не удалось сохранить итог серии"));
        panel.finish_run("Завершено · " + summary.status);
        fzm.stop();
    }

    later(0, function () {
        if (!panel.start_generator())
            throw new Error(panel.capture_error || "Не удалось настроить генератор");
        wait("Стабилизация", p.stabilization, capture);
    });
})();
