/*
 * Checks a settings view that builds one row per entry of a JSON description. Keys are taken in
 * sorted order, a leading prefix such as "03_" is dropped from the parameter name, and a row's
 * "type" picks its editor. recording_view stands in for a program's view: update_view always
 * rebuilds from its description field, and apply_parameter, the view's hook for a user edit,
 * records the key and value. Tests set description and call update_view, then drive editors
 * through their signals and read edits. Together they check which editors are built, that edits
 * reach the hook exactly once, that rebuilds keep or replace editors safely, that editors can wait
 * for the first show, and that teardown reports nothing.
 */
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/gui/settings_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

namespace {

// A settings view as the program builds one: its rows from a description, edits recorded.
class recording_view final : public fzm::gui::view::settings {
public:
    using settings::settings;
    // Rows to show; tests change it and call update_view to rebuild.
    QJsonObject description;
    // Every key and value that reached apply_parameter, in the order they arrived.
    QList<QPair<QString, QVariant>> edits;
    // When set, each edit changes the rows and rebuilds from inside the editor's signal.
    bool rebuild_on_edit = false;
    // Also receives the edited keys; outlives the view.
    QStringList* sink = nullptr;

    // Each call rebuilds from the current description, so changes to it take effect only here.
    void update_view() override { settings::update_view(description); }

protected:
    // Called once for each edit the user finishes, never while the view builds or sets rows from
    // update_parameter.
    void apply_parameter(const QString& key, const QVariant& value) override {
        edits.append({key, value});
        if (sink) {
            sink->append(key);
        }
        // The group label carries the edit count, so each edit yields rows different from the ones
        // before.
        if (rebuild_on_edit) {
            // A change of the rows themselves, as a mode change brings: every editor is built anew.
            description.insert(
                "00_general_group",
                QJsonObject{{"type", "group"}, {"label", "General " + QString::number(edits.size())}});
            update_view();
        }
    }
};

// Nine rows given out of order. QJsonObject keeps its keys sorted, so the rows appear by their
// numeric prefix with the group row first. "07_mode" picks its item by "data" (3) rather than by
// index. "08_cal_phase_unit" has no type and is shown as read-only text. "03_dac" holds a device
// address from the model.
QJsonObject sample_rows(quint64 device) {
    return QJsonObject{
        {"00_general_group", QJsonObject{{"type", "group"}, {"label", "General"}}},
        {"03_dac", QJsonObject{{"type", "device"}, {"label", "Generator"}, {"value", qint64(device)}}},
        {"04_level_limit", QJsonObject{{"type", "double"}, {"label", "Limit"}, {"value", 1000}, {"prec", 0}}},
        {"07_mode", QJsonObject{{"type", "combobox"},
                                {"label", "Mode"},
                                {"data", 3},
                                {"items", QJsonArray{QJsonObject{{"text", "Measurement"}, {"data", 0}},
                                                     QJsonObject{{"text", "Удар"}, {"data", 3}}}}}},
        {"01_generator_unit", QJsonObject{{"type", "combobox"},
                                          {"label", "Generator unit"},
                                          {"value", "mV"},
                                          {"editable", true},
                                          {"items", QJsonArray{"V", "mV", "pC"}}}},
        {"02_generator_level_type", QJsonObject{{"type", "combobox"},
                                                {"label", "Level type"},
                                                {"value", 1},
                                                {"items", QJsonArray{"peak", "RMS", "p-p"}}}},
        {"11_show_plots", QJsonObject{{"type", "checkbox"}, {"label", "Show plots"}, {"value", true}}},
        {"13_export_template_path",
         QJsonObject{{"type", "text"}, {"label", "Template"}, {"value", "a.xlsx"}}},
        {"08_cal_phase_unit", QJsonObject{{"label", "Phase"}, {"value", "Not used"}}},
    };
}

}  // namespace

// Shares one default bench across tests; only generator_list_follows_the_devices builds its own
// model, since it renames a device.
class tst_settings_view : public QObject {
    Q_OBJECT

private:
    fzm::data_model model_;
    // Address of a P307 device in model_; if several exist, the last one found is kept. Zero means
    // none was found.
    quint64 p307_ = 0;

private slots:
    void initTestCase() {
        model_.build_default_bench();
        for (fzm::device* d : model_.devices()) {
            if (d->device_type() == QLatin1String("P307")) {
                p307_ = fzm::data_model::address_of(d);
            }
        }
        // The device row of sample_rows needs a real address to select.
        QVERIFY(p307_ != 0);
    }

    void rows_follow_the_description() {
        recording_view view(&model_, nullptr);
        view.description = sample_rows(p307_);
        view.update_view();
        // One row per key of sample_rows.
        QCOMPARE(view.rowCount(), 9);
        // Rows in key order; the group row spans both columns and has no editor.
        QCOMPARE(view.item(0, 0)->text(), QStringLiteral("General"));
        QVERIFY(!view.cellWidget(0, 1));
        QCOMPARE(view.columnSpan(0, 0), 2);
        QCOMPARE(view.item(1, 0)->text(), QStringLiteral("Generator unit"));
        // Every row below the group has an editor tagged with its parameter name.
        for (int r = 1; r < view.rowCount(); ++r) {
            QVERIFY(view.cellWidget(r, 1));
            // The tagged name must be non-empty, so each editor can be matched back to its
            // parameter.
            QVERIFY(!view.cellWidget(r, 1)->property("parameter").toString().isEmpty());
        }
        auto* unit = qobject_cast<QComboBox*>(view.editor("generator_unit"));
        QVERIFY(unit && unit->isEditable());
        QCOMPARE(unit->currentText(), QStringLiteral("mV"));
        auto* level = qobject_cast<QComboBox*>(view.editor("generator_level_type"));
        QVERIFY(level && !level->isEditable());
        QCOMPARE(level->currentIndex(), 1);
        auto* dac = qobject_cast<QComboBox*>(view.editor("dac"));
        QVERIFY(dac);
        // The device combo selects by the address stored as item data.
        QCOMPARE(dac->currentData().toULongLong(), p307_);
        // One entry more than the model has devices; the data rows show that entry as "None" with
        // address 0.
        QCOMPARE(dac->count(), 1 + static_cast<int>(model_.devices().size()));
        auto* limit = qobject_cast<QDoubleSpinBox*>(view.editor("level_limit"));
        QVERIFY(limit);
        QCOMPARE(limit->decimals(), 0);
        QCOMPARE(limit->value(), 1000.0);
        auto* mode = qobject_cast<QComboBox*>(view.editor("mode"));
        QCOMPARE(mode->currentText(), QStringLiteral("Удар"));
        QVERIFY(qobject_cast<QCheckBox*>(view.editor("show_plots"))->isChecked());
        auto* text = qobject_cast<QLineEdit*>(view.editor("export_template_path"));
        QVERIFY(text && !text->isReadOnly());
        auto* phase = qobject_cast<QLineEdit*>(view.editor("cal_phase_unit"));
        QVERIFY(phase && phase->isReadOnly());
        QCOMPARE(phase->text(), QStringLiteral("Not used"));
        QVERIFY(view.edits.isEmpty());  // building reports nothing
    }

    void edits_reach_apply_parameter() {
        recording_view view(&model_, nullptr);
        view.description = sample_rows(p307_);
        view.update_view();

        auto* mode = qobject_cast<QComboBox*>(view.editor("mode"));
        mode->setCurrentIndex(0);
        // setCurrentIndex alone does not emit activated, so the user's pick is simulated by
        // emitting it after.
        emit mode->activated(0);
        auto* level = qobject_cast<QComboBox*>(view.editor("generator_level_type"));
        level->setCurrentIndex(2);
        emit level->activated(2);
        auto* unit = qobject_cast<QComboBox*>(view.editor("generator_unit"));
        unit->setCurrentIndex(0);
        emit unit->activated(0);
        auto* dac = qobject_cast<QComboBox*>(view.editor("dac"));
        dac->setCurrentIndex(0);
        emit dac->activated(0);
        qobject_cast<QCheckBox*>(view.editor("show_plots"))->click();
        auto* text = qobject_cast<QLineEdit*>(view.editor("export_template_path"));
        text->setText(QStringLiteral("b.xlsx"));
        emit text->editingFinished();
        // The text did not change since the first editingFinished, so no second edit is recorded.
        emit text->editingFinished();  // a focus change after the edit reports nothing more
        auto* limit = qobject_cast<QDoubleSpinBox*>(view.editor("level_limit"));
        // setValue changes the spin box; the edit reaches the view at editingFinished.
        limit->setValue(5);
        emit limit->editingFinished();

        // Index 0 of the unit combo is "V", and index 0 of the device combo is the entry of
        // address 0.
        const QList<QPair<QString, QVariant>> expected{
            {"mode", 0},
            {"generator_level_type", 2},
            {"generator_unit", "V"},
            {"dac", QVariant::fromValue<qulonglong>(0)},
            {"show_plots", false},
            {"export_template_path", "b.xlsx"},
            {"level_limit", 5.0},
        };
        QCOMPARE(view.edits.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(view.edits.at(i).first, expected.at(i).first);
            // Compared as text, so an int against a double or qulonglong with the same value still
            // matches.
            QCOMPARE(view.edits.at(i).second.toString(), expected.at(i).second.toString());
        }
    }

    void rebuild_inside_an_editor_signal_keeps_the_editor_alive() {
        recording_view view(&model_, nullptr);
        view.description = sample_rows(p307_);
        view.rebuild_on_edit = true;
        view.update_view();
        QPointer<QComboBox> mode = qobject_cast<QComboBox*>(view.editor("mode"));
        mode->setCurrentIndex(0);
        emit mode->activated(0);  // rebuilds while the combo box is inside its own signal
        // The combo box whose signal caused the rebuild must stay alive until that signal returns.
        QVERIFY(mode);
        // The rebuild made a new editor for the row.
        QVERIFY(view.editor("mode") != mode.data());
        // Taken from the rebuilt rows. Its own edit rebuilds again, which makes this editor stale
        // at once.
        QPointer<QLineEdit> text = qobject_cast<QLineEdit*>(view.editor("export_template_path"));
        text->setText(QStringLiteral("c.xlsx"));
        emit text->editingFinished();
        QVERIFY(text);
        emit text->editingFinished();  // a stale editor reports nothing
        // One edit from the mode combo and one from the text editor; the stale second emission
        // adds none.
        QCOMPARE(view.edits.size(), 2);
        // Replaced editors are deleted later, not inside their signal, so the test waits for the
        // deletion.
        QTRY_VERIFY(!mode);
        QTRY_VERIFY(!text);
        QCOMPARE(view.rowCount(), 9);
    }

    // A view hidden at start builds its editors when it is first shown, from the rows as they are by then;
    // asking for an editor before builds them as a shown view has them.
    void editors_wait_for_the_first_show() {
        QWidget window;
        auto* view = new recording_view(&model_, &window);
        // Editors are built on first show, not by update_view.
        view->set_editors_when_shown(true);
        view->description = sample_rows(p307_);
        view->update_view();
        QCOMPARE(view->rowCount(), 9);
        for (int r = 0; r < view->rowCount(); ++r) {
            QVERIFY(!view->cellWidget(r, 1));
        }
        // Rows and their parameters exist before any editor does.
        QCOMPARE(view->parameter_at(4), QStringLiteral("level_limit"));
        // Values set while editors are absent are kept in the rows, and the editors built later
        // show them.
        view->update_parameter(QStringLiteral("generator_unit"), QStringLiteral("pC"));
        view->update_parameter(QStringLiteral("level_limit"), 250);
        view->update_parameter(QStringLiteral("mode"), 0);
        // Setting values programmatically never counts as an edit.
        QVERIFY(view->edits.isEmpty());

        window.resize(400, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* unit = qobject_cast<QComboBox*>(view->cellWidget(1, 1));
        QVERIFY(unit);
        QCOMPARE(unit->property("parameter").toString(), QStringLiteral("generator_unit"));
        QCOMPARE(unit->currentText(), QStringLiteral("pC"));
        QVERIFY(unit->isVisible());
        auto* limit = qobject_cast<QDoubleSpinBox*>(view->cellWidget(4, 1));
        QVERIFY(limit);
        QCOMPARE(limit->value(), 250.0);
        QCOMPARE(qobject_cast<QComboBox*>(view->editor(QStringLiteral("mode")))->currentData().toInt(), 0);
        // Rows built before their editors must still grow tall enough for them.
        QVERIFY(view->rowHeight(1) >= unit->minimumSizeHint().height());
        unit->lineEdit()->setText(QStringLiteral("V"));
        // The edit goes through the combo's line edit, as typing in an editable combo does.
        emit unit->lineEdit()->editingFinished();
        QCOMPARE(view->edits.size(), 1);
        QCOMPARE(view->edits.first().first, QStringLiteral("generator_unit"));
        QCOMPARE(view->edits.first().second.toString(), QStringLiteral("V"));

        // Hidden again, new rows wait again; an editor asked for is built with the rows' values.
        window.hide();
        view->description.insert(
            "04_level_limit",
            QJsonObject{{"type", "double"}, {"label", "Limit, mV"}, {"value", 40}, {"prec", 0}});
        view->update_view();
        // Asking for an editor while hidden builds it from the current rows rather than waiting
        // for the next show.
        auto* mode = qobject_cast<QComboBox*>(view->editor(QStringLiteral("mode")));
        QVERIFY(mode);
        QCOMPARE(mode->currentText(), QStringLiteral("Удар"));
        // The replaced row's value of 40 is shown, not the 250 set earlier.
        limit = qobject_cast<QDoubleSpinBox*>(view->editor(QStringLiteral("level_limit")));
        QVERIFY(limit);
        QCOMPARE(limit->value(), 40.0);
        QCOMPARE(view->item(4, 0)->text(), QStringLiteral("Limit, mV"));
    }

    void same_rows_keep_their_editors_data() {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("editable combo") << "generator_unit"
                                        << "01_generator_unit" << QJsonValue("pC") << "pC";
        // An editable combo shows a text that is none of its items.
        QTest::newRow("editable combo, text of no item") << "generator_unit"
                                                         << "01_generator_unit" << QJsonValue("kV") << "kV";
        QTest::newRow("combo by index") << "generator_level_type"
                                        << "02_generator_level_type" << QJsonValue(2) << "p-p";
        QTest::newRow("combo by data") << "mode"
                                       << "07_mode" << QJsonValue(0) << "Measurement";
        // The spin box has no decimals ("prec" 0), so 250 is shown as "250".
        QTest::newRow("number") << "level_limit"
                                << "04_level_limit" << QJsonValue(250) << "250";
        QTest::newRow("text") << "export_template_path"
                              << "13_export_template_path" << QJsonValue("b.xlsx") << "b.xlsx";
        QTest::newRow("check box") << "show_plots"
                                   << "11_show_plots" << QJsonValue(false) << "false";
        // Address 0 selects the device combo's "None" entry.
        QTest::newRow("generator") << "dac"
                                   << "03_dac" << QJsonValue(0) << "None";
    }

    // Rows laid out as before keep their editors, which show the new value; an edit the view did not
    // take is undone the same way.
    void same_rows_keep_their_editors() {
        QFETCH(QString, parameter);
        QFETCH(QString, row);
        QFETCH(QJsonValue, value);
        QFETCH(QString, shown);
        recording_view view(&model_, nullptr);
        view.description = sample_rows(p307_);
        view.update_view();
        const QPointer<QWidget> editor = view.editor(parameter);
        const auto text_of = [](QWidget* w) {
            if (auto* combo = qobject_cast<QComboBox*>(w)) {
                return combo->currentText();
            }
            if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
                return spin->text();
            }
            if (auto* box = qobject_cast<QCheckBox*>(w)) {
                return QString(box->isChecked() ? "true" : "false");
            }
            return qobject_cast<QLineEdit*>(w)->text();
        };
        const QString before = text_of(editor);

        QJsonObject changed = view.description.value(row).toObject();
        // Rows that choose their item by "data" get the new value there; all others get it in
        // "value".
        changed.insert(changed.contains("data") ? "data" : "value", value);
        view.description.insert(row, changed);
        view.update_view();
        // Only the value changed, so the existing editor is kept and updated in place.
        QCOMPARE(view.editor(parameter), editor.data());
        QCOMPARE(text_of(editor), shown);
        QCOMPARE(view.rowCount(), 9);

        // Typed but not taken: showing the same rows again puts the row's value back.
        if (auto* combo = qobject_cast<QComboBox*>(editor.data()); combo && combo->isEditable()) {
            combo->setEditText(QStringLiteral("typed"));
        } else if (auto* line = qobject_cast<QLineEdit*>(editor.data())) {
            line->setText(QStringLiteral("typed"));
        }
        // Rows unchanged since the last update_view still put their value back into the editor.
        view.update_view();
        QCOMPARE(text_of(editor), shown);

        view.description = sample_rows(p307_);
        view.update_view();
        QCOMPARE(view.editor(parameter), editor.data());
        // Going back to the first rows restores the first text in the same editor.
        QCOMPARE(text_of(editor), before);
        // Neither rebuilding nor undoing typed text reports an edit.
        QVERIFY(view.edits.isEmpty());
    }

    // A generator list follows the model's devices: a device renamed or added rebuilds the rows.
    void generator_list_follows_the_devices() {
        // Its own model, so renaming a device leaves model_ untouched for other tests.
        fzm::data_model model;
        model.build_default_bench();
        recording_view view(&model, nullptr);
        view.description = sample_rows(fzm::data_model::address_of(model.devices().first()));
        view.update_view();
        model.devices().first()->set_name(QStringLiteral("Renamed"));
        // The description is unchanged; only the device name differs, and that must still refresh
        // the list.
        view.update_view();
        auto* dac = qobject_cast<QComboBox*>(view.editor("dac"));
        // Index 0 is the entry without a device, so the first device is item 1.
        QCOMPARE(dac->itemText(1), model.devices().first()->full_name());
        // After the refresh the same device stays selected.
        QCOMPARE(dac->currentIndex(), 1);
    }

    void update_parameter_shows_without_reporting() {
        recording_view view(&model_, nullptr);
        view.description = sample_rows(p307_);
        view.update_view();
        view.update_parameter(QStringLiteral("generator_unit"), QStringLiteral("pC"));
        view.update_parameter(QStringLiteral("mode"), 0);
        view.update_parameter(QStringLiteral("export_template_path"), QStringLiteral("z.xlsx"));
        QCOMPARE(qobject_cast<QComboBox*>(view.editor("generator_unit"))->currentText(),
                 QStringLiteral("pC"));
        QCOMPARE(qobject_cast<QComboBox*>(view.editor("mode"))->currentData().toInt(), 0);
        QCOMPARE(qobject_cast<QLineEdit*>(view.editor("export_template_path"))->text(),
                 QStringLiteral("z.xlsx"));
        QVERIFY(view.edits.isEmpty());
        // update_parameter also writes the value into the rows the view holds.
        QCOMPARE(view.rows().value("01_generator_unit").toObject().value("value").toString(),
                 QStringLiteral("pC"));
    }

    // A view torn down while an editor holds an unfinished edit: hiding the window finishes the edit when
    // the view is already half destroyed, and that must not reach the view (a sanitizer build shows the
    // call on the half-destroyed object; without one it may crash or pass silently).
    void teardown_during_an_edit_reports_nothing_data() {
        QTest::addColumn<QString>("parameter");
        QTest::newRow("editable combo") << QStringLiteral("generator_unit");
        QTest::newRow("text") << QStringLiteral("export_template_path");
    }
    void teardown_during_an_edit_reports_nothing() {
        QFETCH(QString, parameter);
        // On the heap and a top-level window, so deleting it is the teardown under test.
        auto* view = new recording_view(&model_, nullptr);
        view->description = sample_rows(p307_);
        view->update_view();
        view->resize(400, 500);
        view->show();
        view->activateWindow();
        // The window must be active for the line edit to take focus and receive the typed keys.
        QVERIFY(QTest::qWaitForWindowActive(view));

        QWidget* editor = view->editor(parameter);
        auto* combo = qobject_cast<QComboBox*>(editor);
        QLineEdit* line = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(editor);
        QVERIFY(line);
        line->setFocus();
        QTRY_VERIFY(line->hasFocus());
        QTest::keyClicks(line, QStringLiteral("zz"));
        // Typing alone reports nothing until the edit is finished.
        QVERIFY(view->edits.isEmpty());

        QStringList reported;
        // The sink is set only now, so it catches only what the teardown reports. `reported`
        // outlives the view.
        view->sink = &reported;
        delete view;
        // Lets any event queued by the teardown run before checking.
        QTest::qWait(10);
        QVERIFY(reported.isEmpty());
    }

    void locked_rows_do_not_edit() {
        recording_view view(&model_, nullptr);
        view.description = QJsonObject{
            {"01_a", QJsonObject{{"type", "text"}, {"label", "A"}, {"value", "x"}, {"editable", false}}},
            {"02_b",
             QJsonObject{{"type", "checkbox"}, {"label", "B"}, {"value", false}, {"editable", false}}},
        };
        view.update_view();
        // "editable": false makes a text row read-only and a check box row disabled.
        QVERIFY(qobject_cast<QLineEdit*>(view.editor("a"))->isReadOnly());
        QVERIFY(!view.editor("b")->isEnabled());
    }
};

FZM_TEST_MAIN(tst_settings_view)
#include "tst_settings_view.moc"
