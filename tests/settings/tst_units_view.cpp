/*
 * Drives the units table view through Qt Test and checks its rows, its label tips, its translated
 * level-type items, accepted edits that rescale, refused edits and the right-click correction that
 * only relabels. answered_units replaces the modal correction menu and dialog with answers the
 * test sets beforehand, and it counts and records each request. watch() turns every signal of the
 * view into a name in names_, in emission order, so that a test can check both the order of the
 * signals and that none were sent. The prompt_recorder singleton collects the warnings the view
 * shows, and init() empties it before each test function.
 */
#include "sdk/core/analog_data.h"
#include "settings/units_record.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTranslator>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using settings::view::units;

namespace {

// The units view with its correction menu and dialog answered by the test.
class answered_units final : public units {
public:
    using units::apply_parameter;

    // The value exec_correction_menu returns: true stands for choosing the menu entry; false
    // stands for a dismissed menu, after which no dialog follows.
    bool menu_answer = true;
    // The dialog's accept or cancel result, handed back with dialog_text as the text the operator
    // entered.
    bool dialog_answer = true;
    QString dialog_text;
    // When set, the view disables itself from inside the dialog, the way a run that starts while
    // the dialog is open would; the correction must then be refused.
    bool disable_while_asking = false;

    // Counters show how far a right-click got. They are never reset, so each test builds a fresh
    // view.
    int menus = 0;
    int dialogs = 0;
    // The arguments of the last dialog, kept so that tests can check the label, items, starting
    // value and editability the view offered.
    QString asked_label;
    QStringList asked_items;
    QString asked_current;
    bool asked_editable = false;

protected:
    // The position is ignored; no menu is shown, and the call is only counted and answered.
    bool exec_correction_menu(const QPoint&) override {
        ++menus;
        return menu_answer;
    }

    // Records the request, then writes dialog_text into text even when the answer is a cancel, so
    // a test can check that a cancelled dialog's text is not applied.
    bool ask_corrected_unit(const QString& label, const QStringList& items, const QString& current,
                            bool editable, QString& text) override {
        ++dialogs;
        asked_label = label;
        asked_items = items;
        asked_current = current;
        asked_editable = editable;
        if (disable_while_asking) {
            setEnabled(false);
        }
        text = dialog_text;
        return dialog_answer;
    }
};

// Finds a row by the "parameter" property of its column-1 editor. Rows without an editor, such as
// group headings, are skipped. Returns -1 when no row matches.
int row_of(const units& view, const QString& parameter) {
    for (int row = 0; row < view.rowCount(); ++row) {
        if (const QWidget* editor = view.cellWidget(row, 1);
            editor && editor->property("parameter").toString() == parameter) {
            return row;
        }
    }
    return -1;
}

// Returns a marker text instead of failing, so a QCOMPARE on a missing row or a non-combo editor
// shows "<no combo box>" as the actual value.
QString editor_text(const units& view, const QString& parameter) {
    const int row = row_of(view, parameter);
    const auto* combo = row >= 0 ? qobject_cast<const QComboBox*>(view.cellWidget(row, 1)) : nullptr;
    return combo ? combo->currentText() : QStringLiteral("<no combo box>");
}

// Emits the context-menu signal directly at the centre of the row's label cell, so the view's
// handler runs before this returns. The view must be shown first for visualRect to give laid-out
// geometry.
void right_click_row(units& view, int row) {
    const QPoint pos = view.visualRect(view.QTableWidget::model()->index(row, 0)).center();
    emit view.customContextMenuRequested(pos);
}

// The twelve fields with editors, in the order they must appear among the rows. Only their labels
// carry the correction tip.
const QStringList fields = {"generator_unit",    "generator_level_type", "quantity_unit",
                            "time_unit",         "cal_output_unit",      "cal_input_unit",
                            "ref_output_unit",   "ref_input_unit",       "reprod_output_unit",
                            "reprod_input_unit", "dut_output_unit",      "dut_input_unit"};

}  // namespace

// The units view: its rows, a refused edit explained afterwards, and the correction without recalculation.
class tst_units_view final : public QObject {
    Q_OBJECT

private:
    // Names of the signals the view sent since the last watch(), with the field appended for
    // values_rescaled and unit_corrected.
    QStringList names_;
    // Clears the log and connects to the view. Tests call it after their setup (correct_unit,
    // show) so that setup signals are not recorded.
    void watch(units& view) {
        names_.clear();
        connect(&view, &units::values_rescaled, this,
                [this](const QString& f, double) { names_ << "values_rescaled:" + f; });
        connect(&view, &units::unit_corrected, this,
                [this](const QString& f) { names_ << "unit_corrected:" + f; });
        connect(&view, &units::k_cal_unit_changed, this, [this] { names_ << "k_cal_unit_changed"; });
        connect(&view, &units::generator_unit_changed, this, [this] { names_ << "generator_unit_changed"; });
        connect(&view, &units::quantity_unit_changed, this, [this] { names_ << "quantity_unit_changed"; });
        connect(&view, &units::time_unit_changed, this, [this] { names_ << "time_unit_changed"; });
    }

    // Rebuilds the rows and waits until the window is exposed, so that geometry and any editors
    // built at the first show exist before a right-click.
    void show(units& view) {
        view.resize(500, 900);
        view.update_view();
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

private slots:
    // Qt Test runs init() before every test function, so message counts start at zero in each
    // test.
    void init() { fzm::test::prompt_recorder::instance().reset(); }

    // Runs the row test twice: once with the editors built by update_view, and once with them
    // built at the first show.
    void rows_in_order_with_tooltips_data() {
        QTest::addColumn<bool>("editors_when_shown");
        QTest::newRow("editors at once") << false;
        QTest::newRow("editors at the first show") << true;
    }
    void rows_in_order_with_tooltips() {
        QFETCH(bool, editors_when_shown);
        answered_units view;
        view.set_editors_when_shown(editors_when_shown);
        // No rows exist until update_view; after it there are 21 rows, only twelve of which are
        // fields with editors.
        QCOMPARE(view.rowCount(), 0);
        view.update_view();
        QCOMPARE(view.rowCount(), 21);
        if (editors_when_shown) {
            // The labels and their tips come with the rows; the editors with the show.
            view.resize(500, 900);
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
        }
        QStringList parameters;
        const QString tip =
            QStringLiteral("Right-click the field name to correct its unit without recalculating values.");
        for (int row = 0; row < view.rowCount(); ++row) {
            const QWidget* editor = view.cellWidget(row, 1);
            const QString parameter = editor ? editor->property("parameter").toString() : QString();
            const QTableWidgetItem* label = view.item(row, 0);
            // A row whose parameter is not one of the fields, including a row without an editor,
            // must have no tip. Its label item may be absent.
            if (fields.contains(parameter)) {
                parameters << parameter;
                QVERIFY(label);
                QCOMPARE(label->toolTip(), tip);
            } else if (label) {
                QVERIFY2(label->toolTip().isEmpty(), qPrintable(label->text()));
            }
        }
        QCOMPARE(parameters, fields);
        // Labels differ from parameter names; for example, cal_output_unit is shown as "K cal
        // output".
        QCOMPARE(view.item(row_of(view, "cal_output_unit"), 0)->text(), QStringLiteral("K cal output"));
        // Defaults of a new view: mV for the generator, s for time and peak for the level type.
        QCOMPARE(editor_text(view, "generator_unit"), QStringLiteral("mV"));
        QCOMPARE(editor_text(view, "time_unit"), QStringLiteral("s"));
        QCOMPARE(editor_text(view, "generator_level_type"), QStringLiteral("peak"));
        const auto* level =
            qobject_cast<QComboBox*>(view.cellWidget(row_of(view, "generator_level_type"), 1));
        QVERIFY(level);
        // The level items in index order are peak, RMS and p-p, matching the enum values peak, rms
        // and p_p; index 1 gives rms below.
        QCOMPARE(level->count(), 3);
        QCOMPARE(level->itemText(1), QStringLiteral("RMS"));
        QCOMPARE(level->itemText(2), QStringLiteral("p-p"));

        // The K setters of the tables show their values in the rows.
        view.set_cal_units("pC", "g");
        // set_cal_units changes the editors at once, without another update_view.
        QCOMPARE(editor_text(view, "cal_output_unit"), QStringLiteral("pC"));
        QCOMPARE(editor_text(view, "cal_input_unit"), QStringLiteral("g"));
    }

    // The translator is installed before the view is built, so the item texts come out translated.
    // The stored level type stays the enum value peak.
    void russian_level_type_items() {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(FZM_SETTINGS_QM)));
        QCoreApplication::installTranslator(&translator);
        answered_units view;
        view.update_view();
        const auto* level =
            qobject_cast<QComboBox*>(view.cellWidget(row_of(view, "generator_level_type"), 1));
        QVERIFY(level);
        QCOMPARE(level->itemText(0), QString::fromUtf8("амплитуда"));
        QCOMPARE(level->itemText(1), QString::fromUtf8("СКЗ"));
        QCOMPARE(level->itemText(2), QString::fromUtf8("размах"));
        QCOMPARE(view.quantity_header_unit(), QString::fromUtf8(", СКЗ"));
        QCOMPARE(view.generator_level_type(), units::peak);
        QCoreApplication::removeTranslator(&translator);
    }

    // apply_parameter (made public by the subclass) bypasses the editors. Each accepted edit sends
    // values_rescaled first, then its changed signal. The level type also sends
    // quantity_unit_changed.
    void accepted_edit_rescales_quietly() {
        answered_units view;
        view.update_view();
        watch(view);
        view.apply_parameter("generator_unit", "V");
        view.apply_parameter("generator_level_type", 1);
        QCOMPARE(names_, (QStringList{"values_rescaled:generator_unit", "generator_unit_changed",
                                      "values_rescaled:generator_level_type", "generator_unit_changed",
                                      "quantity_unit_changed"}));
        // Lets any deferred prompt run, so the empty list shows that no warning was queued.
        QCoreApplication::processEvents();
        QVERIFY(fzm::test::prompt_recorder::instance().messages().isEmpty());
        QCOMPARE(view.generator_unit(), QStringLiteral("V"));
        QCOMPARE(view.generator_level_type(), units::rms);
    }

    void operator_edits_through_the_row_editors() {
        answered_units view;
        show(view);
        watch(view);
        auto* generator = qobject_cast<QComboBox*>(view.cellWidget(row_of(view, "generator_unit"), 1));
        QVERIFY(generator && generator->isEditable());
        // Typing followed by editingFinished is how the generator row's editable combo hands the
        // view an edit.
        generator->lineEdit()->setText("V");
        emit generator->lineEdit()->editingFinished();
        QCOMPARE(names_, (QStringList{"values_rescaled:generator_unit", "generator_unit_changed"}));

        // Refused from inside the editor's own signal: the rows are rebuilt only afterwards.
        names_.clear();
        // pC is a charge unit, so converting the voltage generator to it is refused.
        generator->lineEdit()->setText("pC");
        emit generator->lineEdit()->editingFinished();
        QVERIFY(names_.isEmpty());
        auto& prompts = fzm::test::prompt_recorder::instance();
        // QTRY_COMPARE spins the event loop until the deferred warning arrives or the timeout
        // fails the test.
        QTRY_COMPARE(prompts.messages().size(), 1);
        QCOMPARE(editor_text(view, "generator_unit"), QStringLiteral("V"));
        QCOMPARE(view.generator_unit(), QStringLiteral("V"));

        auto* level = qobject_cast<QComboBox*>(view.cellWidget(row_of(view, "generator_level_type"), 1));
        QVERIFY(level && !level->isEditable());
        // Setting the index alone is not treated as an edit; activated is what the view reacts to,
        // as with a real choice.
        level->setCurrentIndex(2);
        emit level->activated(2);
        QCOMPARE(names_, (QStringList{"values_rescaled:generator_level_type", "generator_unit_changed",
                                      "quantity_unit_changed"}));
        QCOMPARE(view.generator_level_type(), units::p_p);
    }

    // Three conversions across dimensions: voltage to charge, time to frequency, and a K output
    // from voltage to charge.
    void refused_edit_restores_the_row_and_explains_later_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("old_value");
        QTest::addColumn<QString>("new_value");
        QTest::newRow("generator to pC") << "generator_unit"
                                         << "V"
                                         << "pC";
        QTest::newRow("time to Hz") << "time_unit"
                                    << "ms"
                                    << "Hz";
        QTest::newRow("K output across dimensions") << "cal_output_unit"
                                                    << "mV"
                                                    << "pC";
    }

    void refused_edit_restores_the_row_and_explains_later() {
        QFETCH(QString, field);
        QFETCH(QString, old_value);
        QFETCH(QString, new_value);
        answered_units view;
        // correct_unit first relabels the field to old_value without rescaling and returns true on
        // success. The test relies on the rows existing afterwards.
        QVERIFY(view.correct_unit(field, old_value));
        auto* combo = qobject_cast<QComboBox*>(view.cellWidget(row_of(view, field), 1));
        QVERIFY(combo);
        // The combo is left showing the refused text so that the later check proves the row was
        // rebuilt.
        combo->setCurrentText(new_value);  // what the operator typed
        watch(view);

        // Right after the refused edit nothing has been emitted, the stored value is unchanged and
        // no prompt has appeared yet.
        view.apply_parameter(field, new_value);
        QVERIFY(names_.isEmpty());
        QCOMPARE(view.snapshot().value(field).toString(), old_value);
        // Nothing modal inside the view's own edit handler.
        auto& prompts = fzm::test::prompt_recorder::instance();
        QVERIFY(prompts.messages().isEmpty());

        QTRY_COMPARE(prompts.messages().size(), 1);
        QCOMPARE(prompts.messages().at(0).kind, fzm::gui::prompt::message_kind::warning);
        QCOMPARE(prompts.last_title(), QStringLiteral("Units"));
        QCOMPARE(prompts.last_text(),
                 QStringLiteral(
                     "Cannot convert these units. If the old label is wrong, right-click the field name "
                     "and choose Correct unit without recalculation."));
        // The row shows the old value again once the warning has been handled.
        QCOMPARE(editor_text(view, field), old_value);
        QVERIFY(names_.isEmpty());
    }

    void correction_menu_relabels_without_rescaling() {
        answered_units view;
        QVERIFY(view.correct_unit("cal_output_unit", "mV"));
        show(view);
        watch(view);
        // The spaces around the answer must be trimmed: the stored unit is expected to be "pC".
        view.dialog_text = QStringLiteral(" pC ");
        right_click_row(view, row_of(view, "cal_output_unit"));
        QCOMPARE(view.menus, 1);
        QCOMPARE(view.dialogs, 1);
        QCOMPARE(view.asked_label,
                 QStringLiteral("Field: K cal output\nOnly its unit label will change in tables and plots.\n"
                                "All stored numbers will remain unchanged."));
        // The offered items are the analog_data unit list, in an editable combo, so units outside
        // the list can be typed.
        QCOMPARE(view.asked_items, fzm::analog_data::units);
        QVERIFY(view.asked_editable);
        QCOMPARE(view.asked_current, QStringLiteral("mV"));
        // A correction sends unit_corrected and the field's changed signal, but never
        // values_rescaled.
        QCOMPARE(names_, (QStringList{"unit_corrected:cal_output_unit", "k_cal_unit_changed"}));
        QCOMPARE(view.cal_output_unit(), QStringLiteral("pC"));
        QCOMPARE(editor_text(view, "cal_output_unit"), QStringLiteral("pC"));
        QVERIFY(fzm::test::prompt_recorder::instance().messages().isEmpty());
    }

    // The dialog is cancelled each time, so its starting value is the stored default (mV, then s)
    // and nothing changes between the two calls.
    void correction_menu_starts_from_the_snapshot_value() {
        answered_units view;
        show(view);
        view.dialog_answer = false;
        right_click_row(view, row_of(view, "generator_unit"));
        QCOMPARE(view.asked_current, QStringLiteral("mV"));
        right_click_row(view, row_of(view, "time_unit"));
        QCOMPARE(view.asked_current, QStringLiteral("s"));
    }

    void level_type_correction_offers_three_fixed_items() {
        answered_units view;
        // An integer index sets the level type; 1 is RMS, which becomes the dialog's starting
        // value.
        QVERIFY(view.correct_unit("generator_level_type", 1));
        show(view);
        watch(view);
        view.dialog_text = QStringLiteral("RMS");
        right_click_row(view, row_of(view, "generator_level_type"));
        // The level type offers a fixed, non-editable list, unlike unit fields.
        QCOMPARE(view.asked_items, (QStringList{"peak", "RMS", "p-p"}));
        QVERIFY(!view.asked_editable);
        QCOMPARE(view.asked_current, QStringLiteral("RMS"));
        QCOMPARE(names_, (QStringList{"unit_corrected:generator_level_type", "generator_unit_changed",
                                      "quantity_unit_changed"}));
        QCOMPARE(view.generator_level_type(), units::rms);

        names_.clear();
        view.dialog_text = QStringLiteral("p-p");
        right_click_row(view, row_of(view, "generator_level_type"));
        QCOMPARE(view.generator_level_type(), units::p_p);
        QCOMPARE(editor_text(view, "generator_level_type"), QStringLiteral("p-p"));
    }

    // Refused answers: a unit from the wrong dimension, a text the view cannot read as a unit,
    // "rms" in lower case (only "RMS" is offered), and a valid g when the view is disabled while
    // the dialog is open.
    void refused_correction_warns_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("disable_while_asking");
        QTest::newRow("generator to pC") << "generator_unit"
                                         << "pC" << false;
        QTest::newRow("time to Hz") << "time_unit"
                                    << "Hz" << false;
        QTest::newRow("unreadable quantity") << "quantity_unit"
                                             << "пКл" << false;
        QTest::newRow("level text not offered") << "generator_level_type"
                                                << "rms" << false;
        QTest::newRow("run started while asking") << "quantity_unit"
                                                  << "g" << true;
    }

    void refused_correction_warns() {
        QFETCH(QString, field);
        QFETCH(QString, answer);
        QFETCH(bool, disable_while_asking);
        answered_units view;
        show(view);
        watch(view);
        // The whole snapshot is compared afterwards, so no field may change.
        const QJsonObject before = view.snapshot();
        view.dialog_text = answer;
        view.disable_while_asking = disable_while_asking;
        right_click_row(view, row_of(view, field));
        QCOMPARE(view.dialogs, 1);
        QCOMPARE(view.snapshot(), before);
        QVERIFY(names_.isEmpty());
        auto& prompts = fzm::test::prompt_recorder::instance();
        // Unlike a refused edit, this warning is already there when the right-click returns. It is
        // the same text for every row.
        QCOMPARE(prompts.messages().size(), 1);
        QCOMPARE(prompts.last_title(), QStringLiteral("Units"));
        QCOMPARE(prompts.last_text(),
                 QStringLiteral("Choose a supported linear unit. Generator requires voltage; "
                                "Time requires a time unit."));
    }

    // Right-clicks on the "Cal XQ" group heading, the first "Phase" row and a point below the last
    // row must open no menu.
    void no_correction_menu_outside_unit_rows() {
        answered_units view;
        show(view);
        int group_row = -1;
        int phase_row = -1;
        for (int row = 0; row < view.rowCount(); ++row) {
            const QTableWidgetItem* label = view.item(row, 0);
            if (label && label->text() == QLatin1String("Cal XQ"))
                group_row = row;
            if (label && label->text() == QLatin1String("Phase") && phase_row < 0)
                phase_row = row;
        }
        QVERIFY(group_row >= 0);
        QVERIFY(phase_row >= 0);
        right_click_row(view, group_row);
        right_click_row(view, phase_row);
        emit view.customContextMenuRequested(QPoint(5, view.viewport()->height() + 50));
        QCOMPARE(view.menus, 0);

        // While a script runs the view is disabled: no menu, and scripts are refused too.
        view.setEnabled(false);
        // A disabled view opens no menu, and correct_unit returns false.
        right_click_row(view, row_of(view, "quantity_unit"));
        QCOMPARE(view.menus, 0);
        QVERIFY(!view.correct_unit("quantity_unit", "g"));
        view.setEnabled(true);

        // A dismissed menu or a cancelled dialog changes nothing.
        watch(view);
        // A dismissed menu means the dialog is never asked for.
        view.menu_answer = false;
        right_click_row(view, row_of(view, "quantity_unit"));
        QCOMPARE(view.menus, 1);
        QCOMPARE(view.dialogs, 0);
        view.menu_answer = true;
        // A cancelled dialog with a valid answer still changes nothing; the quantity unit starts
        // out empty.
        view.dialog_answer = false;
        view.dialog_text = QStringLiteral("g");
        right_click_row(view, row_of(view, "quantity_unit"));
        QCOMPARE(view.dialogs, 1);
        QVERIFY(view.quantity_unit().isEmpty());
        QVERIFY(names_.isEmpty());
        QVERIFY(fzm::test::prompt_recorder::instance().messages().isEmpty());
    }
};

FZM_TEST_MAIN(tst_units_view)
#include "tst_units_view.moc"
