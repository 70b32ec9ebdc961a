/*
 * Checks the script engine and the scripts page of the options dialog. The helper `run` evaluates
 * a script, waits up to five seconds for the engine's `stoped` signal, then reads what the script
 * put in `fzm.results`. The engine tests check the values the script sees under `fzm.xq` and that
 * the tree and plots carry over between runs. The page tests check that an edited folder only
 * takes effect on apply. A discard restores the last applied folder, and an apply emits
 * `script_path_changed` once.
 */
#include "app/engine.h"
#include "app/scripts_options_widget.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

// The script object tree below `fzm` and the scripts page of the options dialog.
class tst_script_tree final : public QObject {
    Q_OBJECT

private:
    // Runs text to its end and returns what it put in fzm.results.
    static QJsonObject run(engine& e, const QString& text) {
        // The spy exists before evaluate, so a stop emitted during evaluate itself is still
        // recorded and no wait follows.
        QSignalSpy stopped(&e, &engine::stoped);
        // A script the engine refuses yields an empty object, which the callers' comparisons then
        // reject.
        if (!e.evaluate(text)) {
            return {};
        }
        // Waits only if no stop has been seen yet; a timeout also yields an empty object.
        if (stopped.isEmpty() && !stopped.wait(5000)) {
            return {};
        }
        return e.get_results();
    }

private slots:
    void enumerations_reach_scripts() {
        QObject window;
        window.setObjectName(QStringLiteral("window"));
        // The window is the engine's parent; the check of `name` expects `fzm.xq.objectName` to
        // report this parent's name.
        engine e(&window);
        const QJsonObject results =
            run(e, QStringLiteral(
                       "fzm.results = { impact: fzm.xq.mode.impact, cc: fzm.xq.mode.comparisonCalibration,"
                       " meas: fzm.xq.mode.measurement, p_p: fzm.xq.level_type.p_p,"
                       " rms: fzm.xq.level_type.rms, name: fzm.xq.objectName };"));
        QCOMPARE(results.value("impact").toInt(), 3);
        QCOMPARE(results.value("cc").toInt(), 4);
        QCOMPARE(results.value("meas").toInt(), 0);
        QCOMPARE(results.value("p_p").toInt(), 2);
        QCOMPARE(results.value("rms").toInt(), 1);
        QCOMPARE(results.value("name").toString(), QStringLiteral("window"));
    }

    void each_run_gets_the_tree_again() {
        QObject window;
        engine e(&window);
        // A non-empty result shows the first run completed before the second one starts.
        QVERIFY(!run(e, QStringLiteral("fzm.results = { a: fzm.xq.mode.impact };")).isEmpty());
        QCOMPARE(run(e, QStringLiteral("fzm.results = { b: fzm.xq.level_type.peak };")).value("b").toInt(),
                 0);
    }

    void plots_keep_their_charts_between_runs() {
        QObject window;
        engine e(&window);
        // Precondition: with auto clearing off, the chart added in the first run survives, so the
        // second run counts 1.
        QVERIFY(!e.plots()->auto_clear());
        run(e, QStringLiteral("fzm.plots.add('waves'); fzm.results = { n: 1 };"));
        const QJsonObject second = run(e, QStringLiteral("fzm.results = { n: fzm.plots.charts().length };"));
        QCOMPARE(second.value("n").toInt(), 1);
    }

    void scripts_page_stores_the_folder() {
        scripts_options_widget page;
        auto* editor = page.findChild<QLineEdit*>();
        QVERIFY(editor);
        QSettings settings;
        settings.setValue(QStringLiteral("options/script/path"), QStringLiteral("/tmp/scripts"));
        // Restore loads the stored key into both the applied path and the editor.
        page.restore(&settings);
        QCOMPARE(page.scripts_path(), QStringLiteral("/tmp/scripts"));
        QCOMPARE(editor->text(), QStringLiteral("/tmp/scripts"));

        // An edit is not in force until applied; a cancelled one springs back.
        editor->setText(QStringLiteral("/tmp/cancelled"));
        // The spy starts after the edit, so it counts only what discard and apply emit.
        QSignalSpy changed(&page, &scripts_options_widget::script_path_changed);
        QCOMPARE(page.scripts_path(), QStringLiteral("/tmp/scripts"));
        page.discard();
        QCOMPARE(editor->text(), QStringLiteral("/tmp/scripts"));
        QCOMPARE(page.scripts_path(), QStringLiteral("/tmp/scripts"));
        QCOMPARE(changed.count(), 0);
        editor->setText(QStringLiteral("/tmp/other"));
        // Apply adopts the editor text and emits the change exactly once.
        page.apply();
        QCOMPARE(page.scripts_path(), QStringLiteral("/tmp/other"));
        QCOMPARE(changed.count(), 1);
        page.save(&settings);
        QCOMPARE(settings.value(QStringLiteral("options/script/path")).toString(),
                 QStringLiteral("/tmp/other"));
    }

    void folder_dialog_fills_the_editor_only_when_answered() {
        // The recorder is a singleton, so it is reset here; with no answer queued, the first
        // dialog behaves as cancelled.
        auto& prompts = fzm::test::prompt_recorder::instance();
        prompts.reset();
        scripts_options_widget page;
        page.findChild<QLineEdit*>()->setText(QStringLiteral("/start"));
        QMetaObject::invokeMethod(&page, "set_scripts_path");
        QCOMPARE(page.findChild<QLineEdit*>()->text(), QStringLiteral("/start"));  // cancelled
        QCOMPARE(prompts.file_requests().size(), 1);
        // The dialog opens at the folder currently in the editor.
        QCOMPARE(prompts.file_requests().first().dir, QStringLiteral("/start"));
        prompts.answer_file(QStringLiteral("/chosen"));
        QMetaObject::invokeMethod(&page, "set_scripts_path");
        QCOMPARE(page.findChild<QLineEdit*>()->text(), QStringLiteral("/chosen"));
        // The path stays empty because this page was never restored or applied.
        QCOMPARE(page.scripts_path(), QString());  // chosen, not applied
    }
};

FZM_TEST_MAIN(tst_script_tree)
#include "tst_script_tree.moc"
