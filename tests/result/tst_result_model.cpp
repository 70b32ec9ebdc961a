/*
 * Exercises result::model, a Qt item model whose rows are keyed by double ids, through its C++
 * calls, its interface exposed to QJSEngine scripts, its XML files and its impact-series
 * statistics. The helpers in the anonymous namespace build impact rows, impact column labels and
 * XML elements, and read ids, values and log lines back so that expectations can be written as
 * literal arrays. Each private slot is one QtTest case, and each slot ending in _data fills the
 * table for the slot of the same name. The cases cover row order and in-place replacement, unit
 * conversion and refusal, how units follow a settings::view::units record, refusal of row changes
 * made while a change is being announced, series numbering with statistics written back into rows,
 * and XML round trips. Most cases build a model with a nullptr record; a few pass a record so that
 * its changes reach the model.
 */
#include "result/model.h"

#include "sdk/core/logger.h"
#include "settings/units_record.h"
#include "table/change_watch.h"

#include <QApplication>
#include <QDomDocument>
#include <QHeaderView>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableView>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

#include <cmath>
#include <limits>
#include <map>

using result::model;

namespace {

// Collects the "id" member of each object from records(), in the order records() returns them.
// Comparing the result with a literal array therefore checks both which rows exist and the order
// they stand in.
QJsonArray ids_of(const model& m) {
    QJsonArray ids;
    for (const QJsonValue& r : m.records()) {
        ids.append(r.toObject().value("id"));
    }
    return ids;
}

// The const_cast lets this const helper call get_record. For an id with no row, get_record returns
// an empty object, so "values" reads as an empty array.
QJsonArray values_of(const model& m, double id) {
    return const_cast<model&>(m).get_record(id).value("values").toArray();
}

// An impact row of 24 values: shot number, sensitivity at 9, series at 21, emulation at 23.
QJsonArray impact_row(int shot, const QJsonValue& sensitivity, int series, bool emulated = false,
                      int size = 24) {
    // Starts with size nulls so that every column not set below stays null. The size checks let a
    // caller build the shorter rows that older files hold. With size 15, for example, the shot and
    // the sensitivity at 9 are written, and the series at 21 and the emulation flag at 23 are left
    // out.
    QJsonArray row;
    for (int i = 0; i < size; ++i) {
        row.append(QJsonValue::Null);
    }
    row[0] = shot;
    if (size > 9)
        row[9] = sensitivity;
    if (size > 21)
        row[21] = series;
    if (size > 23)
        row[23] = emulated;
    return row;
}

// Gives the 24 impact columns placeholder labels c0 to c23. Column 8 gets a DUT label that carries
// a unit section after its comma.
QJsonArray impact_columns() {
    QJsonArray labels;
    for (int i = 0; i < 24; ++i) {
        labels.append(QStringLiteral("c%1").arg(i));
    }
    labels[8] = QStringLiteral("DUT, пКл");
    return labels;
}

// Mean and SD of the values; each deviation is the value's offset from the mean in percent.
const QString good_method = QStringLiteral(R"(
function impact_method(capture) { return {}; }
function impact_statistics(values) {
    var n = values.length, sum = 0;
    for (var i = 0; i < n; ++i) sum += values[i];
    var mean = n ? sum / n : 1;
    var sq = 0;
    for (var j = 0; j < n; ++j) sq += (values[j] - mean) * (values[j] - mean);
    var sd = n > 1 ? Math.sqrt(sq / (n - 1)) : 0;
    var dev = [];
    for (var k = 0; k < n; ++k) dev.push((values[k] - mean) / mean * 100);
    return { mean: mean, sd: sd, deviations: dev, note: "ok" };
}
)");

// Puts write_xml's output under a new root element named as the model's files are, and returns it
// indented by 2. Two models can then be compared by the exact text of their files.
QString model_xml(const model& m) {
    QDomDocument doc;
    QDomElement root = doc.createElement("fzm-xq-result");
    doc.appendChild(root);
    m.write_xml(root);
    return doc.toString(2);
}

// How many recent log lines end with tail.
int log_count(const QString& tail) {
    // Counts lines from logger::recent_lines() that end with tail. Callers take a count before and
    // after an action, so the difference is the number of new matching lines.
    int n = 0;
    for (const QString& line : fzm::logger::recent_lines()) {
        n += line.endsWith(tail) ? 1 : 0;
    }
    return n;
}

// The result of setContent is ignored. For empty or malformed text the document has no element,
// and documentElement() returns a null QDomElement, which the "null element" case of the
// broken-XML table relies on. Each call replaces doc's content, so callers reuse one doc only for
// one element at a time.
QDomElement element_of(QDomDocument& doc, const QString& text) {
    doc.setContent(text);
    return doc.documentElement();
}

}  // namespace

// QtTest runs the private slots in declaration order. A slot whose name ends in _data supplies the
// rows for the slot of the same name without the suffix, and that slot reads them with QFETCH.
class tst_result_model : public QObject {
    Q_OBJECT

private slots:
    void rows_are_kept_in_id_order_and_replaced_in_place();
    void non_finite_ids_change_nothing();
    void a_full_table_takes_no_new_rows();
    void scripts_write_rows_with_json_values();
    void non_finite_numbers_enter_as_null();
    void values_nested_deeper_than_a_file_reads_enter_as_null();
    void column_labels_are_stored_normalised_data();
    void column_labels_are_stored_normalised();
    void calibration_mode_relabels_level_columns();
    void headers_name_the_units();
    void configure_units_converts_or_refuses_data();
    void configure_units_converts_or_refuses();
    void configure_units_refuses_a_product_past_the_doubles();
    void configure_units_on_empty_table_adopts_anything();
    void units_record_changes_reach_the_model();
    void units_loaded_into_the_record_name_the_next_rows_data();
    void units_loaded_into_the_record_name_the_next_rows();
    void emulated_rows_are_marked_in_impact_use();
    void rows_of_the_shortest_length_take_part();
    void missing_ids_change_nothing();
    void rows_keep_ascending_ids_data();
    void rows_keep_ascending_ids();

    // From here on the cases use impact mode. A row carries a shot number, a sensitivity and a
    // series number, and the model writes each series' statistics back into its rows.
    void series_start_and_reselection();
    void statistics_are_written_back_to_the_active_series();
    void failing_methods_leave_nulls_and_an_error_data();
    void failing_methods_leave_nulls_and_an_error();
    void configure_statistics_refuses_bad_rows_data();
    void configure_statistics_refuses_bad_rows();
    void configure_statistics_accepts_a_method_on_an_empty_series();
    void removing_a_row_of_another_series_recomputes_it();
    void clear_empties_the_series_list();
    void a_new_series_never_takes_the_number_of_rows_in_the_table();
    void handlers_of_an_announcement_change_values_not_rows_data();
    void handlers_of_an_announcement_change_values_not_rows();
    void an_announcement_of_another_leaves_the_table_free();
    void a_handler_that_empties_the_table_leaves_no_stale_series_data();
    void a_handler_that_empties_the_table_leaves_no_stale_series();
    void the_summary_tells_of_the_shots_a_handler_leaves();

    // The last cases check how the model writes and reads its XML files.
    void xml_round_trip_keeps_everything();
    void xml_rows_come_in_id_order_with_their_role();
    void broken_xml_leaves_the_model_as_it_was_data();
    void broken_xml_leaves_the_model_as_it_was();
    void older_files_take_units_from_labels();
};

// Ids 2, 1 and 1.5 are written out of order and must stand as 1, 1.5 and 2.
void tst_result_model::rows_are_kept_in_id_order_and_replaced_in_place() {
    model m(nullptr);
    m.set_columns(QJsonArray{"a", "b"});
    m.set_values(2, QJsonArray{2});
    m.set_values(1, QJsonArray{1});
    m.set_values(1.5, QJsonArray{15});
    QCOMPARE(ids_of(m), (QJsonArray{1, 1.5, 2}));

    // Rewriting the existing id 1.5 must not insert a row. It must emit one dataChanged whose
    // top-left and bottom-right both lie in row 1, the row where 1.5 stands.
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    m.set_values(1.5, QJsonArray{"x", 3});
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
    QCOMPARE(m.rowCount(), 3);
    // The new two-value array fully replaces the earlier single value 15.
    QCOMPARE(values_of(m, 1.5), (QJsonArray{"x", 3}));
    QCOMPARE(m.data(m.index(1, 0)).toString(), QStringLiteral("x"));
    // The model gives no vertical header text, so ids do not appear as row labels.
    QVERIFY(!m.headerData(0, Qt::Vertical).isValid());
}

// NaN, plus infinity and minus infinity are each written once. None of them may create a row or
// emit rowsInserted.
void tst_result_model::non_finite_ids_change_nothing() {
    model m(nullptr);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    m.set_values(std::nan(""), QJsonArray{1});
    m.set_values(std::numeric_limits<double>::infinity(), QJsonArray{1});
    m.set_values(-std::numeric_limits<double>::infinity(), QJsonArray{1});
    QCOMPARE(m.rowCount(), 0);
    QCOMPARE(inserted.count(), 0);
}

// A table holding the most rows a workspace loads back takes no new id (the refusal is logged), while
// its rows stay writable and a removed row makes room again.
void tst_result_model::a_full_table_takes_no_new_rows() {
    // Builds a file with max_records records, ids 1 to max_records, each holding a one-value
    // array. read_xml must accept exactly this many rows.
    QString xml = QStringLiteral("<fzm-xq-result><column text=\"Note\"/>");
    for (int id = 1; id <= model::max_records; ++id) {
        xml += QStringLiteral("<record id=\"%1\">[%1]</record>").arg(id);
    }
    xml += QStringLiteral("</fzm-xq-result>");
    QDomDocument doc;
    model m(nullptr);
    QVERIFY(m.read_xml(element_of(doc, xml)));
    QCOMPARE(m.rowCount(), model::max_records);

    // Both an id after the last row and an id before the first are refused while the table is
    // full. The refusal text from full_text() must be the last logged line.
    QVERIFY(!m.set_values(model::max_records + 1.0, QJsonArray{"new"}));
    QVERIFY(!m.set_values(0.5, QJsonArray{"new"}));
    QCOMPARE(m.rowCount(), model::max_records);
    QVERIFY(m.get_record(0.5).isEmpty());
    QVERIFY(fzm::logger::recent_lines().last().contains(model::full_text()));

    // Rewriting an existing id adds no row, so it is still accepted at the limit.
    QVERIFY(m.set_values(7, QJsonArray{"rewritten"}));
    QCOMPARE(values_of(m, 7), (QJsonArray{"rewritten"}));
    // Removing id 3 frees one place. The next new id, 0.5, then enters, and the row count returns
    // to max_records.
    m.remove_record(3);
    QVERIFY(m.set_values(0.5, QJsonArray{"new"}));
    QCOMPARE(m.rowCount(), model::max_records);
    QCOMPARE(values_of(m, 0.5), (QJsonArray{"new"}));
}

void tst_result_model::scripts_write_rows_with_json_values() {
    model m(nullptr);
    QJSEngine engine;
    // CppOwnership keeps the engine's garbage collector from deleting the model, which lives on
    // the stack.
    QJSEngine::setObjectOwnership(&m, QJSEngine::CppOwnership);
    engine.globalObject().setProperty("result", engine.newQObject(&m));
    // The script sets columns, writes two rows and returns all four results as one JSON string.
    // Comparing that string avoids checking QJSValue conversions one by one.
    const QJSValue r = engine.evaluate(R"(
        result.columns = ["Частота, Hz", "Note"];
        result.set_values(3, [12.5, "Итог", null, true, [1, 2], {"k": "v"}]);
        result.set_values(1, []);
        JSON.stringify([result.columns, result.records, result.get_record(3), result.get_record(7)]);
    )");
    QVERIFY2(!r.isError(), qPrintable(r.toString()));
    const QJsonArray all = QJsonDocument::fromJson(r.toString().toUtf8()).array();
    // The frequency label written in another language is stored with its first section in English,
    // and the unit after the comma stays as written.
    QCOMPARE(all.at(0).toArray(), (QJsonArray{"Frequency, Hz", "Note"}));
    const QJsonArray expected{12.5, "Итог",           QJsonValue::Null,
                              true, QJsonArray{1, 2}, QJsonObject{{"k", "v"}}};
    // Two records come back, and id 3 is at index 1 because rows follow id order after the empty
    // row 1. Every value keeps its JSON type, from number, string, null and bool to nested arrays
    // and objects.
    QCOMPARE(all.at(1).toArray().size(), 2);
    QCOMPARE(all.at(1).toArray().at(1).toObject().value("values").toArray(), expected);
    QCOMPARE(all.at(2).toObject().value("id").toDouble(), 3.0);
    // get_record for id 7, which has no row, reaches the script as an empty object.
    QCOMPARE(all.at(3).toObject(), QJsonObject());
}

// JSON has no NaN or infinity: what a script passes as one is null in the view, `records` and the files.
void tst_result_model::non_finite_numbers_enter_as_null() {
    model m(nullptr);
    QJSEngine engine;
    QJSEngine::setObjectOwnership(&m, QJSEngine::CppOwnership);
    engine.globalObject().setProperty("result", engine.newQObject(&m));
    const QJSValue r = engine.evaluate(R"(
        result.columns = ["a", "b", "c", "d", "e"];
        result.set_values(1, [NaN, Infinity, -Infinity, [1, NaN], {"k": Infinity}, 2.5]);
        JSON.stringify(result.records);
    )");
    QVERIFY2(!r.isError(), qPrintable(r.toString()));
    // NaN and infinities become null at the top level and inside nested arrays and objects. The
    // sixth value is kept, even though only five columns are set.
    const QJsonArray expected{QJsonValue::Null,
                              QJsonValue::Null,
                              QJsonValue::Null,
                              QJsonArray{1, QJsonValue::Null},
                              QJsonObject{{"k", QJsonValue::Null}},
                              2.5};
    QCOMPARE(
        QJsonDocument::fromJson(r.toString().toUtf8()).array().at(0).toObject().value("values").toArray(),
        expected);
    QCOMPARE(m.get_record(1).value("values").toArray(), expected);

    // The view's default delegate shows a null as empty text, so the three non-finite values
    // appear blank.
    QTableView view;
    view.setModel(&m);
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view.itemDelegate());
    QVERIFY(delegate);
    for (int column = 0; column < 3; ++column) {
        QCOMPARE(delegate->displayText(m.index(0, column).data(), QLocale::c()), QString());
    }

    QDomDocument doc;
    QDomElement root = doc.createElement("fzm-xq-result");
    doc.appendChild(root);
    m.write_xml(root);
    // The record's XML text is compact JSON, with null in every place where a non-finite number
    // was written.
    QCOMPARE(root.firstChildElement("record").text(),
             QStringLiteral("[null,null,null,[1,null],{\"k\":null},2.5]"));
}

// A value nested deeper than a result file reads back would leave the table's file, and the workspace
// that holds it, unreadable: it enters as null, is logged, and the rest of the row and the file stay good.
void tst_result_model::values_nested_deeper_than_a_file_reads_enter_as_null() {
    model m(nullptr);
    QJSEngine engine;
    QJSEngine::setObjectOwnership(&m, QJSEngine::CppOwnership);
    engine.globalObject().setProperty("result", engine.newQObject(&m));
    // With the row's own array, 1 023 levels of a value make the 1 024 that a JSON reader takes.
    const QJSValue r = engine.evaluate(R"(
        function nested(depth) { var a = []; for (var i = 1; i < depth; i++) { a = [a]; } return a; }
        result.columns = ["a", "b", "c", "d"];
        result.set_values(1, [nested(1023), nested(1024), {"k": nested(1023)}, "kept"]);
    )");
    QVERIFY2(!r.isError(), qPrintable(r.toString()));
    // nested(1023) wraps an empty array 1022 times, giving 1023 levels, and the row's array makes
    // 1024, which is kept. nested(1024) makes 1025 with the row, and {"k": nested(1023)} adds an
    // object level to reach 1025 too, so both of those become null. "kept" is untouched.
    const QJsonArray values = m.get_record(1).value("values").toArray();
    QCOMPARE(values.size(), 4);
    QVERIFY(values.at(0).isArray());
    QCOMPARE(values.at(1), QJsonValue(QJsonValue::Null));
    QCOMPARE(values.at(2), QJsonValue(QJsonValue::Null));
    QCOMPARE(values.at(3), QJsonValue("kept"));
    // The log must hold a line that names value 1 of row 1 and the 1023-level limit.
    const QStringList log = fzm::logger::recent_lines();
    QVERIFY(std::any_of(log.begin(), log.end(), [](const QString& line) {
        return line.contains(QStringLiteral("Значение 1 строки 1 вложено глубже 1023 уровней"));
    }));

    // Writing the file, parsing its text again and reading it into a second model proves that the
    // stored file stays readable and that every record survives.
    QDomDocument doc;
    QDomElement root = doc.createElement("fzm-xq-result");
    doc.appendChild(root);
    m.write_xml(root);
    QDomDocument stored;
    QVERIFY(stored.setContent(doc.toString(2)));
    model back(nullptr);
    QVERIFY(back.read_xml(stored.documentElement()));
    QCOMPARE(back.records(), m.records());
}

// Each row pairs a label with the form set_columns stores. " k , (mV)/(g)" is trimmed to "K" and
// loses its units. For an unknown label, "  Q ,  пКл" only has its first section trimmed, and the
// spaces after the comma remain. "Level DUT, mV, RMS" is stored as given.
void tst_result_model::column_labels_are_stored_normalised_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("stored");
    QTest::newRow("russian frequency") << "Частота, Гц"
                                       << "Frequency, Гц";
    QTest::newRow("k dut alias drops units") << "K испытуемого датчика, mV/g"
                                             << "K DUT";
    QTest::newRow("k with unit") << " k , (mV)/(g)"
                                 << "K";
    QTest::newRow("level dut unchanged") << "Level DUT, mV, RMS"
                                         << "Level DUT, mV, RMS";
    QTest::newRow("unknown trimmed first section") << "  Q ,  пКл"
                                                   << "Q,  пКл";
    QTest::newRow("impact label") << "S, пКл/(м/с²)"
                                  << "S, пКл/(м/с²)";
}

void tst_result_model::column_labels_are_stored_normalised() {
    QFETCH(QString, label);
    QFETCH(QString, stored);
    model m(nullptr);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    // The second label, the number 5, is not a string and is stored as an empty string.
    // set_columns announces its change as one model reset.
    m.set_columns(QJsonArray{label, 5});
    QCOMPARE(reset.count(), 1);
    QCOMPARE(m.columns(), (QJsonArray{stored, QString()}));
}

void tst_result_model::calibration_mode_relabels_level_columns() {
    model m(nullptr);
    // In calibration mode, columns whose first section is Level DUT, in any letter case, become
    // Level Cal and keep their suffix.
    m.set_columns(QJsonArray{"Level Ref, mV", "Level DUT, mV, RMS", "level dut", "Frequency"});
    m.set_values(0, QJsonArray{1, 2, 3, 4});
    QSignalSpy headers(&m, &QAbstractItemModel::headerDataChanged);
    m.set_calibration_mode(true);
    QCOMPARE(m.columns(), (QJsonArray{"Level Ref, mV", "Level Cal, mV, RMS", "Level Cal", "Frequency"}));
    // One headerDataChanged is emitted for each relabelled column. The spy's argument 1 is the
    // first section, so the two signals name columns 1 and 2.
    QCOMPARE(headers.count(), 2);
    QCOMPARE(headers.at(0).at(1).toInt(), 1);
    QCOMPARE(headers.at(1).at(1).toInt(), 2);
    // Setting the same mode again emits nothing more.
    m.set_calibration_mode(true);
    QCOMPARE(headers.count(), 2);
    m.set_calibration_mode(false);
    // Turning the mode off restores Level DUT in its normalised case, so "level dut" comes back as
    // "Level DUT". The row values are untouched in both directions.
    QCOMPARE(m.columns(), (QJsonArray{"Level Ref, mV", "Level DUT, mV, RMS", "Level DUT", "Frequency"}));
    QCOMPARE(values_of(m, 0), (QJsonArray{1, 2, 3, 4}));
}

void tst_result_model::headers_name_the_units() {
    model m(nullptr);
    m.set_columns(QJsonArray{"K DUT", "Frequency, kHz", "Generator", "Level DUT", "Time", "Note, x"});
    // Units come from configure_units, and the header text appends them to each stored label
    // without changing the label itself.
    QJsonObject u{{"dut_output_unit", "mV"},
                  {"dut_input_unit", "g"},
                  {"generator_unit", "mV"},
                  {"generator_level_type", 1},
                  {"time_unit", "s"}};
    QVERIFY(m.configure_units("dut", u));
    // K DUT shows dut_output_unit over dut_input_unit. The kHz in the Frequency label gives way to
    // Hz. Generator level type 1 shows RMS, Level DUT uses the DUT output unit with RMS, Time
    // takes time_unit, an unknown label keeps its own text, and column 6, past the last column,
    // has no header.
    QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("K DUT, (mV)/(g)"));
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Frequency, Hz"));
    QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Generator, mV, RMS"));
    QCOMPARE(m.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Level DUT, mV, RMS"));
    QCOMPARE(m.headerData(4, Qt::Horizontal).toString(), QStringLiteral("Time, s"));
    QCOMPARE(m.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Note, x"));
    QVERIFY(!m.headerData(6, Qt::Horizontal).isValid());
    // With an empty input unit, K DUT shows no unit at all, and level type 2 is shown as p-p.
    u.insert("dut_input_unit", "");
    u.insert("generator_level_type", 2);
    QVERIFY(m.configure_units("dut", u));
    QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("K DUT"));
    // With an empty output unit, Level DUT still shows RMS, even while the generator shows p-p.
    u.insert("dut_output_unit", "");
    QVERIFY(m.configure_units("dut", u));
    QCOMPARE(m.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Level DUT, RMS"));
    QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Generator, mV, p-p"));
}

void tst_result_model::configure_units_converts_or_refuses_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QJsonObject>("units");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QJsonArray>("row");  // Frequency, Quantity, K DUT, Generator, Note
    // base must match the units the case function configures first, because each row describes a
    // change away from them. Row 0 holds 100 Hz, 9.80665 m/s^2, K of 10 mV/g, a generator level of
    // 1 mV RMS and a note.
    const QJsonObject base{{"quantity_unit", "m/s^2"},
                           {"dut_output_unit", "mV"},
                           {"dut_input_unit", "g"},
                           {"generator_unit", "mV"},
                           {"generator_level_type", 1}};
    QJsonObject g = base;
    g.insert("quantity_unit", "g");
    // 9.80665 m/s^2 in g is 1, written as a quotient so the standard gravity value is visible.
    QTest::newRow("quantity to g") << "dut" << g << true << QJsonArray{100, 9.80665 / 9.80665, 10, 1, "Итог"};
    QJsonObject volt = base;
    volt.insert("quantity_unit", "V");
    // The units table offers no conversion from m/s^2 to V, so the whole change is refused.
    QTest::newRow("other dimension") << "dut" << volt << false << QJsonArray{100, 9.80665, 10, 1, "Итог"};
    QJsonObject k_volt = base;
    k_volt.insert("dut_output_unit", "V");
    // 10 mV/g is 0.01 V/g. Over m/s^2 it is 10 / 9.80665, about 1.0197. A level of 1 mV RMS is
    // sqrt(2), about 1.414, as a peak value.
    QTest::newRow("k mV/g to V/g") << "dut" << k_volt << true << QJsonArray{100, 9.80665, 0.01, 1, "Итог"};
    QJsonObject k_si = base;
    k_si.insert("dut_input_unit", "m/s^2");
    QTest::newRow("k mV/g to mV/(m/s^2)")
        << "dut" << k_si << true << QJsonArray{100, 9.80665, 10 / 9.80665, 1, "Итог"};
    QJsonObject peak = base;
    peak.insert("generator_level_type", 0);
    QTest::newRow("generator rms to peak")
        << "dut" << peak << true << QJsonArray{100, 9.80665, 10, std::sqrt(2.0), "Итог"};
    QJsonObject bad_level = base;
    bad_level.insert("generator_level_type", 7);
    // Level type 7 is unknown, and the role "reprod" is not one configure_units takes, so both are
    // refused.
    QTest::newRow("unknown level type")
        << "dut" << bad_level << false << QJsonArray{100, 9.80665, 10, 1, "Итог"};
    QTest::newRow("bad role") << "reprod" << base << false << QJsonArray{100, 9.80665, 10, 1, "Итог"};
}

void tst_result_model::configure_units_refuses_a_product_past_the_doubles() {
    // 1e306 m/s^2 is a double, 1e309 mm/s^2 is not: nothing may change, not even the other rows.
    model m(nullptr);
    m.set_columns(QJsonArray{"Quantity"});
    const QJsonObject metres{{"quantity_unit", "m/s^2"}};
    QVERIFY(m.configure_units("dut", metres));
    m.set_values(0, QJsonArray{2.0});
    // Converting to mm/s^2 multiplies by 1000. Row 1 would become 1e309, which is past the largest
    // double of about 1.8e308, so the whole change is refused. The units and the already
    // convertible row 0 must also stay as they were.
    m.set_values(1, QJsonArray{1e306});
    QVERIFY(!m.configure_units("dut", QJsonObject{{"quantity_unit", "mm/s^2"}}));
    QCOMPARE(m.units(), metres);
    QCOMPARE(values_of(m, 0), QJsonArray{2.0});
    QCOMPARE(values_of(m, 1), QJsonArray{1e306});
}

void tst_result_model::configure_units_converts_or_refuses() {
    QFETCH(QString, role);
    QFETCH(QJsonObject, units);
    QFETCH(bool, accepted);
    QFETCH(QJsonArray, row);
    model m(nullptr);
    m.set_columns(QJsonArray{"Frequency", "Quantity", "K DUT", "Generator", "Note"});
    const QJsonObject base{{"quantity_unit", "m/s^2"},
                           {"dut_output_unit", "mV"},
                           {"dut_input_unit", "g"},
                           {"generator_unit", "mV"},
                           {"generator_level_type", 1}};
    QVERIFY(m.configure_units("dut", base));
    m.set_values(0, QJsonArray{100, 9.80665, 10, 1, "Итог"});
    // Row 1 holds nulls and text where numbers are converted, and has fewer values than there are
    // columns. It must come through every case unchanged.
    m.set_values(1, QJsonArray{QJsonValue::Null, "text", QJsonValue::Null});
    QCOMPARE(m.configure_units(role, units), accepted);
    // The new units are adopted only when the change is accepted. A refused change leaves base.
    QCOMPARE(m.units(), accepted ? units : base);
    const QJsonArray got = values_of(m, 0);
    QCOMPARE(got.size(), row.size());
    for (int i = 0; i < row.size(); ++i) {
        if (row.at(i).isDouble()) {
            // Numbers are compared with a tolerance of 1e-12 because conversions through factors
            // such as 9.80665 do not give exact binary results. A failure prints the value with 17
            // digits.
            QVERIFY2(std::abs(got.at(i).toDouble() - row.at(i).toDouble()) < 1e-12,
                     qPrintable(QString("value %1: %2").arg(i).arg(got.at(i).toDouble(), 0, 'g', 17)));
        } else {
            QCOMPARE(got.at(i), row.at(i));
        }
    }
    QCOMPARE(values_of(m, 1), (QJsonArray{QJsonValue::Null, "text", QJsonValue::Null}));
}

void tst_result_model::configure_units_on_empty_table_adopts_anything() {
    model m(nullptr);
    m.set_columns(QJsonArray{"Quantity"});
    QSignalSpy headers(&m, &QAbstractItemModel::headerDataChanged);
    const QJsonObject odd{{"quantity_unit", "furlong"}};
    // On an empty table nothing needs converting, so even an unknown unit name is adopted for a
    // known role. The role is recorded, and the headers are announced once.
    QVERIFY(m.configure_units("cal", odd));
    QCOMPARE(m.units(), odd);
    QCOMPARE(m.k_role(), QStringLiteral("cal"));
    QCOMPARE(headers.count(), 1);
    // An unknown role is refused even when the table is empty.
    QVERIFY(!m.configure_units("x", odd));
}

void tst_result_model::units_record_changes_reach_the_model() {
    settings::view::units record;
    QVERIFY(record.apply("quantity_unit", "m/s^2", true));
    // A model built with a record takes the record's snapshot as its units.
    model m(&record);
    QCOMPARE(m.units(), record.snapshot());
    m.set_columns(QJsonArray{"Quantity", "Note"});
    m.set_values(0, QJsonArray{9.80665, 5});

    // Passing false to apply is a change of unit that the model converts its rows for. 9.80665
    // m/s^2 becomes 1 g, and the Note column's 5 is left alone.
    QVERIFY(record.apply("quantity_unit", "g", false));
    QCOMPARE(values_of(m, 0).at(0).toDouble(), 1.0);
    QCOMPARE(values_of(m, 0).at(1).toDouble(), 5.0);
    QCOMPARE(m.units().value("quantity_unit").toString(), QStringLiteral("g"));

    // A correction relabels only.
    QVERIFY(record.apply("quantity_unit", "m/s^2", true));
    QCOMPARE(values_of(m, 0).at(0).toDouble(), 1.0);
    // After the correction the value stays 1, and only the header names m/s^2.
    QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Quantity, m/s^2, RMS"));

    // Values held in another dimension than the record's new unit are kept and the refusal is logged.
    QJsonObject volts = m.units();
    volts.insert("quantity_unit", "V");
    // Clearing empties the table, so configure_units can adopt V without converting anything.
    m.clear();
    QVERIFY(m.configure_units("dut", volts));
    m.set_values(0, QJsonArray{2.0});
    // The record's move to g cannot be converted from V. The row and the units stay, apply still
    // returns true, and the model logs that it kept its values.
    QVERIFY(record.apply("quantity_unit", "g", false));
    QCOMPARE(values_of(m, 0).at(0).toDouble(), 2.0);
    QCOMPARE(m.units().value("quantity_unit").toString(), QStringLiteral("V"));
    QVERIFY(fzm::logger::recent_lines().join('\n').contains(
        "Result units are incompatible; the original Result values and labels have been preserved"));
}

void tst_result_model::units_loaded_into_the_record_name_the_next_rows_data() {
    // The three ways of moving the record's units and the two ways of emptying a table give six
    // rows.
    QTest::addColumn<QString>("how");      // how the record's units move without converting anything
    QTest::addColumn<QString>("empties");  // how a filled table is emptied afterwards
    for (const char* how : {"configuration file", "workspace", "table K setter"}) {
        for (const char* empties : {"clear", "remove"}) {
            QTest::addRow("%s, %s", how, empties) << QString::fromLatin1(how) << QString::fromLatin1(empties);
        }
    }
}

void tst_result_model::units_loaded_into_the_record_name_the_next_rows() {
    QFETCH(QString, how);
    QFETCH(QString, empties);
    // Moves the record's units without converting any rows: through a configuration file, through
    // a workspace, or, for the table K setter, by setting only the calibration K units.
    const auto move = [&how](settings::view::units& record, const QString& generator, int level,
                             const QString& dut_out) {
        QDomDocument doc;
        QDomElement units = doc.createElement("units");
        units.setAttribute("generator_unit", generator);
        units.setAttribute("generator_level_type", level);
        units.setAttribute("quantity_unit", "g");
        units.setAttribute("time_unit", "ms");
        units.setAttribute("k_dut_output_unit", dut_out);
        if (how == "configuration file") {
            record.load_config_units(units);
        } else if (how == "workspace") {
            record.load(units);
        } else {
            record.set_cal_units(dut_out, "g");
        }
    };
    // Only the keys each way of moving is expected to set are compared, so keys that a given way
    // does not touch cannot cause a mismatch.
    const QStringList keys =
        how == "table K setter" ? QStringList{"cal_output_unit", "cal_input_unit"}
        : how == "workspace"
            ? QStringList{"generator_unit", "generator_level_type", "quantity_unit", "time_unit",
                          "dut_output_unit"}
            : QStringList{"generator_unit", "generator_level_type", "quantity_unit", "time_unit"};
    const auto units_of = [&keys](const QJsonObject& units) {
        QJsonObject out;
        for (const QString& key : keys) {
            out.insert(key, units.value(key));
        }
        return out;
    };

    settings::view::units record;
    model m(&record);
    m.set_columns(QJsonArray{"Generator", "Quantity", "Time", "Level DUT", "Level Cal", "K"});
    // The record never sets the K role, so configuring "cal" here shows whether the role survives
    // the record's moves.
    QVERIFY(m.configure_units("cal", m.units()));  // a script's choice the record never moves

    // An empty table names the units its next rows come in.
    move(record, "V", 1, "mV");
    QCOMPARE(units_of(m.units()), units_of(record.snapshot()));
    QCOMPARE(m.k_role(), QStringLiteral("cal"));
    const QStringList loaded_headers{m.header_text(0), m.header_text(1), m.header_text(2),
                                     m.header_text(3), m.header_text(4), m.header_text(5)};
    // The table K setter does not touch the generator unit, so the generator header is checked
    // only for the other two ways.
    if (how != "table K setter") {
        QCOMPARE(m.header_text(0), QStringLiteral("Generator, V, RMS"));
    }

    // Rows written in those units keep them while the record moves on without converting them.
    m.set_values(1, QJsonArray{2.0, 3.0, 4.0, 5.0, 6.0, 7.0});
    const QJsonObject kept = m.units();
    // The second move uses different values. A table holding rows must keep the units those rows
    // were written in, their values and their headers.
    move(record, "mV", 2, "V");
    QCOMPARE(m.units(), kept);
    QCOMPARE(values_of(m, 1), (QJsonArray{2.0, 3.0, 4.0, 5.0, 6.0, 7.0}));
    QCOMPARE(m.header_text(0), loaded_headers.at(0));
    QCOMPARE(m.header_text(5), loaded_headers.at(5));

    // Once those rows are gone, the table names the record's units again.
    if (empties == "clear") {
        m.clear();
    } else {
        // When emptying by removal, a second row is added first. Removing row 1 then leaves row 2,
        // so the kept units must still hold until row 2 goes as well.
        m.set_values(2, QJsonArray{1.0});
        m.remove_record(1);
        QCOMPARE(m.units(), kept);  // a row is still there
        m.remove_record(2);
    }
    QCOMPARE(units_of(m.units()), units_of(record.snapshot()));
    QCOMPARE(m.k_role(), QStringLiteral("cal"));

    // A file's own units describe its rows, whatever the record did before.
    m.set_values(1, QJsonArray{2.0});
    const QJsonObject file_units = m.units();
    const QString file = model_xml(m);
    move(record, "V", 1, "mV");
    QDomDocument doc;
    QVERIFY(m.read_xml(element_of(doc, file)));
    m.clear();
    QCOMPARE(m.units(), file_units);
}

void tst_result_model::rows_of_the_shortest_length_take_part() {
    // Rows of older files end after their sixteenth value and belong to series 0.
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    // A 16-value row takes part and counts once. A 15-value row does not. Neither reaches index
    // 21, so both read as series 0.
    m.set_values(1, impact_row(1, 1.0, 0, false, 16));
    QCOMPARE(m.impact_summary().value("count").toInt(), 1);
    m.set_values(2, impact_row(2, 1.0, 0, false, 15));
    QCOMPARE(m.impact_summary().value("count").toInt(), 1);
}

void tst_result_model::emulated_rows_are_marked_in_impact_use() {
    model m(nullptr);
    m.set_columns(impact_columns());
    // Rows 0 and 2 are written with the emulation flag set. Row 2 has 23 values, so its flag at
    // index 23 is never written and it reads as a normal row.
    m.set_values(0, impact_row(7, 1.0, 0, true));
    m.set_values(1, impact_row(8, 1.0, 0, false));
    m.set_values(2, impact_row(9, 1.0, 0, true, 23));
    // Outside impact mode the shot number is shown plainly.
    QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("7"));
    m.set_impact_mode(true);
    // In impact mode an emulated row's shot column carries a suffix, and its other cells, such as
    // column 5, get a tooltip explaining it. Normal rows get neither.
    QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("7 · Эмуляция"));
    QVERIFY(m.data(m.index(0, 5), Qt::ToolTipRole).toString().startsWith("Эмуляция: демонстрационные"));
    QCOMPARE(m.data(m.index(1, 0)).toString(), QStringLiteral("8"));
    QVERIFY(!m.data(m.index(1, 5), Qt::ToolTipRole).isValid());
    QCOMPARE(m.data(m.index(2, 0)).toString(), QStringLiteral("9"));
}

void tst_result_model::missing_ids_change_nothing() {
    model m(nullptr);
    m.set_values(1, QJsonArray{1});
    QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
    // An id must match exactly to remove a row. 1.0000001 leaves row 1 in place and emits no
    // rowsRemoved, and get_record for an absent id returns an empty object.
    m.remove_record(1.0000001);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(m.get_record(2), QJsonObject());
    m.remove_record(1);
    QCOMPARE(m.rowCount(), 0);
}

// Whatever order the ids come in, the rows stand in ascending order of id, an id written again replaces its
// row in place, and every row is found again by its id; the view hears each change where it happens.
void tst_result_model::rows_keep_ascending_ids_data() {
    QTest::addColumn<QList<double>>("writes");
    QTest::newRow("ascending") << QList<double>{1, 2, 3, 4};
    QTest::newRow("descending") << QList<double>{4, 3, 2, 1};
    QTest::newRow("interleaved") << QList<double>{10, 1, 9, 2, 8, 3, 7, 4, 6, 5};
    QTest::newRow("between existing ones") << QList<double>{1, 2, 1.5, 1.25, 1.75, 1.875};
    QTest::newRow("equal ids replace") << QList<double>{1, 2, 1, 3, 2, 1, 3};
    QTest::newRow("before the first, after the last") << QList<double>{0, -1, 5, -1e300, 1e300, 2};
    // -0.0 compares equal to 0.0, so both writes land on one row, and std::map below keys them as
    // one entry too. Neighbouring doubles, one step apart, are distinct rows.
    QTest::newRow("negative zero is zero") << QList<double>{1, 0.0, -1, -0.0};
    QTest::newRow("neighbouring doubles")
        << QList<double>{1, std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), 1, std::nextafter(1.0, 2.0)};
}

void tst_result_model::rows_keep_ascending_ids() {
    QFETCH(QList<double>, writes);
    model m(nullptr);
    m.set_columns(QJsonArray{"Note"});
    QTableView view;
    view.setModel(&m);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
    // std::map keeps the distinct ids in ascending order, each with the index of its last write.
    // Its size is therefore the expected number of rows.
    std::map<double, int> last;  // id -> the write that holds it
    for (int k = 0; k < writes.size(); ++k) {
        QVERIFY(m.set_values(writes.at(k), QJsonArray{k}));
        last[writes.at(k)] = k;
    }
    // A new id emits exactly one rowsInserted, and a rewrite emits none. The view's row count
    // shows that the view heard each insertion.
    QCOMPARE(inserted.count(), static_cast<qsizetype>(last.size()));
    QCOMPARE(m.rowCount(), static_cast<int>(last.size()));
    QCOMPARE(view.verticalHeader()->count(), static_cast<int>(last.size()));
    int row = 0;
    // Walking the map in ascending order must meet the rows in table order. Each row holds the
    // index of the last write to its id.
    for (const auto& [id, k] : last) {
        QCOMPARE(m.record_list().at(row).id, id);
        QCOMPARE(m.data(m.index(row, 0)).toInt(), k);
        QCOMPARE(values_of(m, id), QJsonArray{k});
        ++row;
    }
    // An id between two rows finds nothing; each id removes its own row.
    for (auto it = last.begin(); std::next(it) != last.end(); ++it) {
        // The midpoint of two neighbouring ids is removed only when it is not itself an id. For 1
        // and the next double after 1, the midpoint rounds to one of them, so the check skips it.
        const double between = it->first + (std::next(it)->first - it->first) / 2;
        if (last.count(between) == 0) {
            m.remove_record(between);
            QVERIFY(m.get_record(between).isEmpty());
        }
    }
    QCOMPARE(m.rowCount(), static_cast<int>(last.size()));
    // Removing from the highest id down proves that each id removes only its own row.
    for (auto it = last.rbegin(); it != last.rend(); ++it) {
        m.remove_record(it->first);
        QVERIFY(m.get_record(it->first).isEmpty());
    }
    QCOMPARE(m.rowCount(), 0);
}

void tst_result_model::series_start_and_reselection() {
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    const QJsonObject a{{"method_sha256", "a"}};
    // Starting a series on an empty table creates series 1 and no series 0. The signature passed
    // in is kept for the active series.
    m.start_impact_series(a);
    QCOMPARE(m.impact_series(), 1);
    QCOMPARE(m.series().size(), 1);  // no series 0 for an empty table
    QCOMPARE(m.impact_signature(), a);

    model old(nullptr);
    old.set_impact_mode(true);
    old.set_columns(impact_columns());
    // A row of series 0 already exists, so starting a series adds a series 0 entry with a fixed
    // created text ahead of the new series 1.
    old.set_values(0, impact_row(1, 1.0, 0));
    old.start_impact_series(a);
    QCOMPARE(old.series().size(), 2);
    QCOMPARE(old.series().at(0).toObject(),
             (QJsonObject{{"id", 0}, {"created", QStringLiteral("Предыдущие результаты")}}));
    QCOMPARE(old.impact_series(), 1);
    // Selecting series 0 makes it active, and its signature is empty. Selecting 5, which does not
    // exist, leaves series 0 active.
    old.select_impact_series(0);
    QCOMPARE(old.impact_series(), 0);
    QCOMPARE(old.impact_signature(), QJsonObject());
    old.select_impact_series(5);
    QCOMPARE(old.impact_series(), 0);
    // impact_records lists the rows of the active series, here the single series-0 row.
    QCOMPARE(old.impact_records().size(), 1);
}

void tst_result_model::statistics_are_written_back_to_the_active_series() {
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    m.start_impact_series(QJsonObject{{"s", 1}});
    QVERIFY(m.configure_impact_statistics(good_method));
    QSignalSpy changed(&m, &model::impact_changed);
    // Shots of 1.0 and 3.0 in series 1 give a mean of 2 and an SD of sqrt(((1-2)^2 + (3-2)^2) / 1)
    // = sqrt(2). Their deviations are (1-2)/2*100 = -50 and +50.
    m.set_values(1, impact_row(1, 1.0, 1));
    m.set_values(2, impact_row(2, 3.0, 1));
    m.set_values(3, impact_row(3, 7.0, 1, false, 15));  // too short to take part
    m.set_values(4, impact_row(4, 100.0, 2));           // another series
    // Each of the four writes emits impact_changed once, including the short row and the row of
    // another series.
    QCOMPARE(changed.count(), 4);
    const QJsonObject summary = m.impact_summary();
    QCOMPARE(summary.value("mean").toDouble(), 2.0);
    QCOMPARE(summary.value("sd").toDouble(), std::sqrt(2.0));
    QCOMPARE(summary.value("count").toInt(), 2);
    QCOMPARE(summary.value("error").toString(), QString());
    QCOMPARE(summary.value("note").toString(), QStringLiteral("ok"));
    QCOMPARE(summary.value("deviations").toArray(), (QJsonArray{-50, 50}));
    // Statistics are written back into each row taking part: deviation at 12, mean at 13 and SD at
    // 14. The short row keeps its 15 values, and series 2's row gets none.
    QCOMPARE(values_of(m, 1).at(12).toDouble(), -50.0);
    QCOMPARE(values_of(m, 2).at(12).toDouble(), 50.0);
    QCOMPARE(values_of(m, 2).at(13).toDouble(), 2.0);
    QCOMPARE(values_of(m, 2).at(14).toDouble(), std::sqrt(2.0));
    QCOMPARE(values_of(m, 3).size(), 15);
    QCOMPARE(values_of(m, 3).at(12), QJsonValue(QJsonValue::Null));
    QCOMPARE(values_of(m, 4).at(13), QJsonValue(QJsonValue::Null));
    // The short row carries no series number, so it belongs to series 0.
    QCOMPARE(m.impact_records().size(), 2);
    // The first series entry is series 1, because an empty table has no series 0. It stores the
    // method source that configure_impact_statistics accepted.
    QCOMPARE(m.series().at(0).toObject().value("method_source").toString(), good_method);
}

void tst_result_model::failing_methods_leave_nulls_and_an_error_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("error");
    // Each row pairs a failing method with the error text the summary must show. A mean of 0 and a
    // negative SD share one message. A thrown string is shown as it is, and a thrown Error as
    // "Error: " followed by its message. Fewer deviations than values, or a deviation that is not
    // a number, each have their own message.
    QTest::newRow("mean zero")
        << "function impact_statistics(v) { return {mean: 0, sd: 0, deviations: v.map(x => 0)}; }"
        << "Методика вернула некорректную среднюю или СКО";
    QTest::newRow("negative sd")
        << "function impact_statistics(v) { return {mean: 1, sd: -1, deviations: v.map(x => 0)}; }"
        << "Методика вернула некорректную среднюю или СКО";
    // These methods throw only for a non-empty input, so configuring them on the empty series
    // still succeeds.
    QTest::newRow("throws text") << "function impact_statistics(v) { if (v.length) throw 'нет данных'; "
                                    "return {deviations: []}; }"
                                 << "нет данных";
    QTest::newRow("throws error") << "function impact_statistics(v) { if (v.length) throw new Error('сбой'); "
                                     "return {deviations: []}; }"
                                  << "Error: сбой";
    QTest::newRow("short deviations")
        << "function impact_statistics(v) { return {mean: 1, sd: 0, deviations: v.slice(1)}; }"
        << "Методика вернула некорректные отклонения";
    QTest::newRow("bad deviation")
        << "function impact_statistics(v) { return {mean: 1, sd: 0, deviations: v.map(x => 'a')}; }"
        << "Методика вернула некорректное отклонение";
}

void tst_result_model::failing_methods_leave_nulls_and_an_error() {
    QFETCH(QString, method);
    QFETCH(QString, error);
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    m.start_impact_series(QJsonObject{{"s", 1}});
    QVERIFY(m.configure_impact_statistics(method));  // passes on an empty series
    QJsonArray row = impact_row(1, 2.0, 1);
    // Indices 12 to 14 are prefilled so that the failure must overwrite them with null rather than
    // leave earlier values behind.
    row[12] = 1;
    row[13] = 2;
    row[14] = 3;
    QSignalSpy changed(&m, &model::impact_changed);
    m.set_values(1, row);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m.impact_summary().value("error").toString(), error);
    // The shot still counts, while the summary carries no mean.
    QCOMPARE(m.impact_summary().value("count").toInt(), 1);
    QVERIFY(!m.impact_summary().contains("mean"));
    for (int i : {12, 13, 14}) {
        QCOMPARE(values_of(m, 1).at(i), QJsonValue(QJsonValue::Null));
    }
    QString direct_error;
    // run_impact_statistics applied directly to the same values returns an empty object and sets
    // the same error text.
    QCOMPARE(result::run_impact_statistics(method, {2.0}, direct_error), QJsonObject());
    QCOMPARE(direct_error, error);
}

void tst_result_model::configure_statistics_refuses_bad_rows_data() {
    QTest::addColumn<QJsonValue>("sensitivity");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    // Configuring a method runs it over the rows the series already holds. A sensitivity must be a
    // positive number, so null, text, zero and a negative value are each refused. A 22-value row
    // has a series number at 21 but no emulation flag, and it is accepted.
    QTest::newRow("good") << QJsonValue(2.5) << 24 << true;
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 24 << false;
    QTest::newRow("text") << QJsonValue("2.5") << 24 << false;
    QTest::newRow("zero") << QJsonValue(0) << 24 << false;
    QTest::newRow("negative") << QJsonValue(-1) << 24 << false;
    QTest::newRow("row without the emulation flag") << QJsonValue(2.5) << 22 << true;
}

void tst_result_model::configure_statistics_refuses_bad_rows() {
    QFETCH(QJsonValue, sensitivity);
    QFETCH(int, size);
    QFETCH(bool, accepted);
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    m.start_impact_series(QJsonObject{{"s", 1}});
    m.set_values(1, impact_row(1, sensitivity, 1, false, size));
    QCOMPARE(m.configure_impact_statistics(good_method), accepted);
    // A refused method leaves the series entry without method_source.
    QCOMPARE(m.series().at(0).toObject().contains("method_source"), accepted);
}

void tst_result_model::configure_statistics_accepts_a_method_on_an_empty_series() {
    model m(nullptr);
    m.set_impact_mode(true);
    // With no series started there is no entry to hold a method, so configuration fails.
    QVERIFY(!m.configure_impact_statistics(good_method));  // no series entry yet
    m.start_impact_series(QJsonObject{{"s", 1}});
    // Each of these is refused: a script that logs an error while loading, one with no
    // impact_statistics, a result without deviations, a syntax error, and a top-level throw.
    QVERIFY(!m.configure_impact_statistics("fzm.log.error('x'); function impact_statistics(v) {}"));
    QVERIFY(!m.configure_impact_statistics("function impact_method(c) { return {}; }"));
    QVERIFY(!m.configure_impact_statistics("function impact_statistics(v) { return {mean: 1, sd: 0}; }"));
    QVERIFY(!m.configure_impact_statistics("function impact_statistics(v { "));
    QVERIFY(!m.configure_impact_statistics("throw 'no hardware'; function impact_statistics(v) {}"));
    // A promise's reaction would run later, outside every guard: refused at its first use.
    QVERIFY(!m.configure_impact_statistics(QStringLiteral("Promise.resolve().then(function () {});\n") +
                                           good_method));
    QVERIFY(!m.series().at(0).toObject().contains("method_source"));
    // Strict methods declare their functions globally too.
    QVERIFY(m.configure_impact_statistics("'use strict';\n" + good_method));
    // On an empty series good_method takes its n == 0 branches, so the mean is 1, the SD is 0 and
    // the deviations are empty. The summary adds a count of 0 and an empty error.
    QVERIFY(m.configure_impact_statistics(good_method));
    QCOMPARE(m.impact_summary(), (QJsonObject{{"mean", 1},
                                              {"sd", 0},
                                              {"deviations", QJsonArray()},
                                              {"note", "ok"},
                                              {"count", 0},
                                              {"error", ""}}));
}

void tst_result_model::removing_a_row_of_another_series_recomputes_it() {
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    // Shots of 1, 3 and 6 give series 1 a mean of 10/3. Series 2 is then started and becomes the
    // active series.
    m.start_impact_series(QJsonObject{{"s", 1}});
    QVERIFY(m.configure_impact_statistics(good_method));
    m.set_values(1, impact_row(1, 1.0, 1));
    m.set_values(2, impact_row(2, 3.0, 1));
    m.set_values(3, impact_row(3, 6.0, 1));
    m.start_impact_series(QJsonObject{{"s", 2}});
    QCOMPARE(m.impact_series(), 2);
    QSignalSpy changed(&m, &model::impact_changed);
    // Removing row 3 recomputes series 1 from 1 and 3, so row 1's mean at 13 becomes 2.
    // impact_changed is emitted twice, the active series stays 2, and the summary of the still
    // empty series 2 counts 0.
    m.remove_record(3);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(m.impact_series(), 2);
    QCOMPARE(values_of(m, 1).at(13).toDouble(), 2.0);
    QCOMPARE(m.impact_summary().value("count").toInt(), 0);
}

void tst_result_model::clear_empties_the_series_list() {
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    m.start_impact_series(QJsonObject{{"s", 1}});
    m.set_values(1, impact_row(1, 1.0, 1));
    QSignalSpy changed(&m, &model::impact_changed);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    // Clearing resets the model once and emits impact_changed once. It keeps the 24 columns but
    // empties the rows and the series list, and no series stays active.
    m.clear();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m.rowCount(), 0);
    QCOMPARE(m.columnCount(), 24);
    QVERIFY(m.series().isEmpty());
    QCOMPARE(m.impact_series(), 0);
}

// The operator may clear the table while a series runs: its later shots still carry that series'
// number. A series opened afterwards must not take the same number, or those shots would count in its
// statistics and its protocol.
void tst_result_model::a_new_series_never_takes_the_number_of_rows_in_the_table() {
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    m.start_impact_series(QJsonObject{{"s", 1}});
    QVERIFY(m.configure_impact_statistics(good_method));
    m.set_values(1, impact_row(1, 1.0, 1));
    m.clear();
    // These shots still carry series 1, as the running series' later shots would after a clear.
    m.set_values(2, impact_row(2, 5.0, 1));  // the running series' next shot
    m.set_values(3, impact_row(3, 5.0, 1));

    m.start_impact_series(QJsonObject{{"s", 2}});
    // The new series must take a number above 1, so the two earlier shots do not join it.
    QVERIFY(m.impact_series() > 1);
    QVERIFY(m.impact_records().isEmpty());
    QVERIFY(m.configure_impact_statistics(good_method));
    // Shots of 2.0 and 4.0 in the new series give a mean of 3 and a count of 2.
    m.set_values(4, impact_row(4, 2.0, m.impact_series()));
    m.set_values(5, impact_row(5, 4.0, m.impact_series()));
    QCOMPARE(m.impact_records().size(), 2);
    QCOMPARE(m.impact_summary().value("count").toInt(), 2);
    QCOMPARE(m.impact_summary().value("mean").toDouble(), 3.0);
    // QJsonValue() is null, so row 2's mean column stays empty.
    QCOMPARE(values_of(m, 2).at(13), QJsonValue());  // the earlier run's shot is left alone
}

void tst_result_model::xml_rows_come_in_id_order_with_their_role() {
    // A file written by hand or by another program may hold its rows in any order.
    model m(nullptr);
    QDomDocument doc;
    // Records given as 2, -1 and 1 are stored as -1, 1 and 2, and k_role is read from its
    // attribute.
    QVERIFY(m.read_xml(element_of(doc, R"x(<fzm-xq-result k_role="cal" value_units="{}"><column text="A"/>
        <record id="2">[2]</record><record id="-1">[-1]</record><record id="1">[1]</record></fzm-xq-result>)x")));
    QCOMPARE(m.k_role(), QStringLiteral("cal"));
    QCOMPARE(m.records(), (QJsonArray{QJsonObject{{"id", -1}, {"values", QJsonArray{-1}}},
                                      QJsonObject{{"id", 1}, {"values", QJsonArray{1}}},
                                      QJsonObject{{"id", 2}, {"values", QJsonArray{2}}}}));
    QCOMPARE(m.data(m.index(2, 0)).toDouble(), 2.0);
    // One id twice, however far apart, is refused and leaves the table as it was.
    QVERIFY(!m.read_xml(element_of(doc, R"x(<fzm-xq-result><column text="A"/>
        <record id="1">[1]</record><record id="2">[2]</record><record id="1">[3]</record></fzm-xq-result>)x")));
    QCOMPARE(m.rowCount(), 3);
}

void tst_result_model::handlers_of_an_announcement_change_values_not_rows_data() {
    QTest::addColumn<QString>("announced");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<double>>("ids");
    QTest::addColumn<bool>("refused");
    // Rows 1 to 5 exist before the change. An insertion adds 30, and a removal takes 3 away. Each
    // of the five forbidden changes is crossed with all three announcements, and every one is
    // refused and logged once. Rewriting an existing row is allowed, but only checked for
    // insertion and removal.
    const QList<double> inserted{1, 2, 3, 4, 5, 30};
    const QList<double> removed{1, 2, 4, 5};
    for (const char* change :
         {"adds a row", "removes another", "clears", "sets the columns", "completes the change itself"}) {
        QTest::addRow("insertion, %s", change) << "insertion" << change << inserted << true;
        QTest::addRow("removal, %s", change) << "removal" << change << removed << true;
        QTest::addRow("clearing, %s", change) << "clearing" << change << QList<double>() << true;
    }
    QTest::newRow("insertion, rewrites a row") << "insertion"
                                               << "rewrites a row" << inserted << false;
    QTest::newRow("removal, rewrites a row") << "removal"
                                             << "rewrites a row" << removed << false;
}

// A handler of the table's announcement of a change (a script's or the program's) still sees the rows
// as they were, and the table goes on to change the row it announced: a row added, removed or cleared
// from there, or new columns, are refused, and a refusal of the program's own call is logged. An
// existing row's values may change there, and the view shows them. The watch follows the table's own
// calls: a completion emitted by another does not end it.
void tst_result_model::handlers_of_an_announcement_change_values_not_rows() {
    QFETCH(QString, announced);
    QFETCH(QString, change);
    QFETCH(QList<double>, ids);
    QFETCH(bool, refused);
    model m(nullptr);
    m.set_columns(QJsonArray{"Note"});
    for (int id = 1; id <= 5; ++id) {
        m.set_values(id, QJsonArray{QStringLiteral("row %1").arg(id)});
    }
    // A view that hears a completion emitted by another is misled by it: only the model is looked at then.
    const bool forged = change == QLatin1String("completes the change itself");
    QTableView view;
    if (!forged) {
        view.setModel(&m);
    }
    // Refusals are logged with a "result: " prefix, and the count taken before lets the case count
    // only new ones.
    const QString refusal = QStringLiteral("result: ") + table::change_watch::refusal_text();
    const int refusals = log_count(refusal);
    // The handler acts only on the first announcement, so the announcements its own calls might
    // cause do not run it again.
    bool once = true;
    const auto handler = [&] {
        if (!once) {
            return;
        }
        once = false;
        if (change == QLatin1String("adds a row")) {
            QVERIFY(!m.set_values(0.5, QJsonArray{"row 0.5"}));
        } else if (change == QLatin1String("removes another")) {
            m.remove_record(2);
        } else if (change == QLatin1String("clears")) {
            m.clear();
        } else if (change == QLatin1String("sets the columns")) {
            m.set_columns(QJsonArray{"Other"});
        } else if (change == QLatin1String("rewrites a row")) {
            QVERIFY(m.set_values(2, QJsonArray{"rewritten"}));
        } else {
            // Emits the completion signal by name from outside the model's own calls. modelReset
            // takes no arguments, while rowsInserted and rowsRemoved take a parent and a first and
            // last row. The clear that follows must still be refused.
            const char* completion = announced == QLatin1String("insertion") ? "rowsInserted"
                                     : announced == QLatin1String("removal") ? "rowsRemoved"
                                                                             : "modelReset";
            if (announced == QLatin1String("clearing")) {
                QVERIFY(QMetaObject::invokeMethod(&m, completion));
            } else {
                QVERIFY(QMetaObject::invokeMethod(&m, completion, Q_ARG(QModelIndex, QModelIndex()),
                                                  Q_ARG(int, 0), Q_ARG(int, 0)));
            }
            m.clear();
        }
    };
    using qm = QAbstractItemModel;
    // The model is both sender and context in one thread, so the connection is direct and the
    // handler runs inside the announcement, before the table changes.
    if (announced == QLatin1String("insertion")) {
        connect(&m, &qm::rowsAboutToBeInserted, &m, handler);
        QVERIFY(m.set_values(30, QJsonArray{"row 30"}));
    } else if (announced == QLatin1String("removal")) {
        connect(&m, &qm::rowsAboutToBeRemoved, &m, handler);
        m.remove_record(3);
    } else {
        connect(&m, &qm::modelAboutToBeReset, &m, handler);
        m.clear();
    }
    // This proves the announcement was emitted and the handler ran.
    QVERIFY(!once);
    QJsonArray expected;
    for (double id : ids) {
        expected.append(id);
    }
    QCOMPARE(ids_of(m), expected);
    QCOMPARE(m.columns(), QJsonArray{"Note"});
    // A refused change must add exactly one log line, and an allowed rewrite must add none.
    QCOMPARE(log_count(refusal) - refusals, refused ? 1 : 0);
    // The view is checked only when it was attached. It must hold one row per remaining id and
    // show the rewritten text in row 2.
    for (int row = 0; row < ids.size() && !forged; ++row) {
        QCOMPARE(view.verticalHeader()->count(), static_cast<int>(ids.size()));
        const QString text = change == QLatin1String("rewrites a row") && ids.at(row) == 2
                                 ? QStringLiteral("rewritten")
                                 : QStringLiteral("row %1").arg(ids.at(row));
        QCOMPARE(view.model()->index(row, 0).data().toString(), text);
    }
    // Once the change is complete the table takes rows again.
    QVERIFY(m.set_values(40, QJsonArray{"row 40"}));
}

// An announcement that the table did not make (emitted by another) leaves its rows free to change.
void tst_result_model::an_announcement_of_another_leaves_the_table_free() {
    model m(nullptr);
    // The about-to signals are emitted by name without any model call. The row changes that follow
    // must still go through.
    QVERIFY(QMetaObject::invokeMethod(&m, "rowsAboutToBeInserted", Q_ARG(QModelIndex, QModelIndex()),
                                      Q_ARG(int, 0), Q_ARG(int, 0)));
    QVERIFY(QMetaObject::invokeMethod(&m, "modelAboutToBeReset"));
    QVERIFY(m.set_values(1, QJsonArray{"row 1"}));
    m.remove_record(1);
    QCOMPARE(m.rowCount(), 0);
    QVERIFY(m.set_values(2, QJsonArray{"row 2"}));
    m.clear();
    QCOMPARE(m.rowCount(), 0);
}

// A handler of the table's announcements that empties the table leaves an empty table behind: no series
// from before, no summary of rows that are gone, whatever the announcement was part of.
void tst_result_model::a_handler_that_empties_the_table_leaves_no_stale_series_data() {
    QTest::addColumn<QString>("change");
    // The first row clears the table from impact_changed while a row of an inactive series is
    // removed. The second clears it from the statistics' dataChanged after a new shot.
    QTest::newRow("impact_changed while a row of another series goes") << QStringLiteral("remove");
    QTest::newRow("statistics written back after a shot") << QStringLiteral("shot");
}

void tst_result_model::a_handler_that_empties_the_table_leaves_no_stale_series() {
    QFETCH(QString, change);
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    m.start_impact_series(QJsonObject{{"s", 1}});
    QVERIFY(m.configure_impact_statistics(good_method));
    // Series 1 holds rows 1 and 2, and series 2 is active with row 3, so both cases start with two
    // series.
    m.set_values(1, impact_row(1, 1.0, 1));
    m.set_values(2, impact_row(2, 3.0, 1));
    m.start_impact_series(QJsonObject{{"s", 2}});
    QVERIFY(m.configure_impact_statistics(good_method));
    m.set_values(3, impact_row(1, 2.0, 2));
    QCOMPARE(m.impact_series(), 2);

    bool once = true;
    const auto empty_once = [&m, &once] {
        if (once) {
            once = false;
            m.clear();
        }
    };
    if (change == QLatin1String("remove")) {
        connect(&m, &model::impact_changed, &m, empty_once);
        m.remove_record(1);
    } else {
        // Only the statistics' own announcement: the row's change comes first.
        connect(&m, &QAbstractItemModel::dataChanged, &m, [&](const QModelIndex& from) {
            if (from.column() == result::impact_value::deviation) {
                empty_once();
            }
        });
        m.set_values(4, impact_row(2, 2.5, 2));
    }
    QVERIFY(!once);
    // After the handler's clear, nothing from before may remain: no rows, no series, no active
    // series and no summary count.
    QCOMPARE(m.rowCount(), 0);
    QVERIFY(m.series().isEmpty());
    QCOMPARE(m.impact_series(), 0);
    QCOMPARE(m.impact_summary().value("count").toInt(), 0);
    QCOMPARE(m.impact_records(), QJsonArray());
}

// A handler of the statistics' announcement that removes a shot: the summary and the rows tell of the
// shots that stay, not of those the announcement was about.
void tst_result_model::the_summary_tells_of_the_shots_a_handler_leaves() {
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    m.start_impact_series(QJsonObject{{"s", 1}});
    QVERIFY(m.configure_impact_statistics(good_method));
    // Before the handler runs, shots 1.0, 3.0 and 2.0 would give a mean of 2.
    m.set_values(1, impact_row(1, 1.0, 1));
    m.set_values(2, impact_row(2, 3.0, 1));
    bool once = true;
    connect(&m, &QAbstractItemModel::dataChanged, &m, [&](const QModelIndex& from) {
        if (once && from.column() == result::impact_value::deviation) {
            once = false;
            // Removing row 1 during the statistics' announcement leaves 3.0 and 2.0. The summary
            // must report 2 shots with a mean of 2.5, and rows 2 and 3 must hold that mean at the
            // mean index.
            m.remove_record(1);
        }
    });
    m.set_values(3, impact_row(3, 2.0, 1));
    QVERIFY(!once);
    QCOMPARE(m.rowCount(), 2);
    QCOMPARE(m.impact_summary().value("count").toInt(), 2);
    QCOMPARE(m.impact_summary().value("mean").toDouble(), 2.5);
    QCOMPARE(values_of(m, 2).at(result::impact_value::mean).toDouble(), 2.5);
    QCOMPARE(values_of(m, 3).at(result::impact_value::mean).toDouble(), 2.5);
}

void tst_result_model::xml_round_trip_keeps_everything() {
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    // Units for the ref role, a started series and a configured method give the file units, a K
    // role, series and method state to carry.
    const QJsonObject u{{"quantity_unit", "g"}, {"ref_output_unit", "pC"}, {"ref_input_unit", "g"}};
    QVERIFY(m.configure_units("ref", u));
    m.start_impact_series(QJsonObject{{"is_emulation", true}});
    QVERIFY(m.configure_impact_statistics(good_method));
    // 0.1 + 0.2 is 0.30000000000000004 as a double. The file text must hold all 17 significant
    // digits so that the id reads back equal.
    const double odd_id = 0.1 + 0.2;
    m.set_values(odd_id, impact_row(1, 2.0, 1));
    // A row at id -1 holds text, null and an object, and it sorts before the impact row.
    m.set_values(-1, QJsonArray{"text", QJsonValue::Null, QJsonObject{{"a", 1}}});

    const QString text = model_xml(m);
    QVERIFY(text.contains("0.30000000000000004"));
    model copy(nullptr);
    // The copy is put in impact mode before reading, as the original was.
    copy.set_impact_mode(true);
    QDomDocument doc;
    QSignalSpy reset(&copy, &QAbstractItemModel::modelReset);
    QVERIFY(copy.read_xml(element_of(doc, text)));
    // read_xml announces the whole load as one model reset.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(copy.columns(), m.columns());
    QCOMPARE(copy.records(), m.records());
    QCOMPARE(copy.get_record(odd_id).value("id").toDouble(), odd_id);
    QCOMPARE(copy.units(), u);
    QCOMPARE(copy.k_role(), QStringLiteral("ref"));
    QCOMPARE(copy.series(), m.series());
    QCOMPARE(copy.impact_series(), 1);
    QCOMPARE(copy.impact_summary(), m.impact_summary());
    // Writing the copy again must give the same text, so nothing is lost or reordered on the way
    // through.
    QCOMPARE(model_xml(copy), text);

    // Outside impact use no impact state is written, and a file without one loads with no series.
    model plain(nullptr);
    plain.set_values(1, QJsonArray{1});
    QVERIFY(!model_xml(plain).contains("impact_state"));
    // Reading a file with no impact state clears the copy's series, and no series stays active.
    QVERIFY(copy.read_xml(element_of(doc, model_xml(plain))));
    QVERIFY(copy.series().isEmpty());
    QCOMPARE(copy.impact_series(), 0);

    // The format member plays no part.
    QDomElement e = element_of(doc, text);
    // A format member holding another value is ignored. An active series of 1 with an empty series
    // list is still taken as series 1.
    e.setAttribute("impact_state", R"({"format":"other","active":1,"series":[]})");
    QVERIFY(copy.read_xml(e));
    QCOMPARE(copy.impact_series(), 1);
}

void tst_result_model::broken_xml_leaves_the_model_as_it_was_data() {
    QTest::addColumn<QString>("xml");
    // Each row is a document that read_xml must refuse: a duplicate id, an id that is not a finite
    // number, values that are not a JSON array, an empty or unparsable impact state, and empty
    // text, which element_of turns into a null element.
    QTest::newRow("duplicate ids") << R"(<fzm-xq-result><column text="a"/><record id="1">[1]</record>)"
                                      R"(<record id="1">[2]</record></fzm-xq-result>)";
    QTest::newRow("id not a number") << R"(<fzm-xq-result><record id="x">[1]</record></fzm-xq-result>)";
    QTest::newRow("id infinite") << R"(<fzm-xq-result><record id="inf">[1]</record></fzm-xq-result>)";
    QTest::newRow("id nan") << R"(<fzm-xq-result><record id="nan">[1]</record></fzm-xq-result>)";
    QTest::newRow("values not an array")
        << R"(<fzm-xq-result><record id="1">{"a":1}</record></fzm-xq-result>)";
    QTest::newRow("values not json") << R"(<fzm-xq-result><record id="1">[1,</record></fzm-xq-result>)";
    QTest::newRow("impact state empty") << R"(<fzm-xq-result impact_state="{}"/>)";
    QTest::newRow("impact state unparsable") << R"(<fzm-xq-result impact_state="{"/>)";
    QTest::newRow("null element") << QString();
}

void tst_result_model::broken_xml_leaves_the_model_as_it_was() {
    QFETCH(QString, xml);
    model m(nullptr);
    m.set_impact_mode(true);
    m.set_columns(impact_columns());
    m.start_impact_series(QJsonObject{{"s", 1}});
    m.set_values(5, impact_row(1, 2.0, 1));
    // The file text taken before the read covers columns, rows, units and series. The refused read
    // must emit no reset and leave that text the same.
    const QString before = model_xml(m);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QDomDocument doc;
    QVERIFY(!m.read_xml(element_of(doc, xml)));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model_xml(m), before);
}

void tst_result_model::older_files_take_units_from_labels() {
    settings::view::units record;
    // The record's time unit of ms must reach the model, because the file has no Time column to
    // name one.
    QVERIFY(record.apply("time_unit", "ms", true));
    model m(&record);
    QDomDocument doc;
    QVERIFY(m.read_xml(element_of(doc, R"(<fzm-xq-result>
        <column text="Generator, RMS"/><column text="K, mV/g"/><column text="Quantity, g, RMS"/>
        <column text="Level DUT"/></fzm-xq-result>)")));
    // The file has no unit attributes, so units come from the labels. "Generator, RMS" gives level
    // type 1, "K, mV/g" gives output mV over input g, and "Quantity, g, RMS" gives g.
    const QJsonObject u = m.units();
    QCOMPARE(u.value("generator_unit").toString(), QStringLiteral("mV"));
    QCOMPARE(u.value("generator_level_type").toInt(), 1);
    QCOMPARE(u.value("dut_output_unit").toString(), QStringLiteral("mV"));
    QCOMPARE(u.value("dut_input_unit").toString(), QStringLiteral("g"));
    QCOMPARE(u.value("quantity_unit").toString(), QStringLiteral("g"));
    QCOMPARE(u.value("time_unit").toString(), QStringLiteral("ms"));
    // The K label is stored without its units, and the other labels are stored as written.
    QCOMPARE(m.columns(), (QJsonArray{"Generator, RMS", "K", "Quantity, g, RMS", "Level DUT"}));

    // Explicit attributes win over the legacy K text; an unknown role reads as dut.
    QVERIFY(m.read_xml(element_of(doc, R"x(<fzm-xq-result k_units="V/(m/s^2)" k_output_unit="pC" k_role="x">
        <column text="Generator, V, peak"/></fzm-xq-result>)x")));
    // An unknown K role reads as dut. k_output_unit's pC replaces the output half of k_units,
    // while the input half m/s^2 is kept. "Generator, V, peak" gives V with level type 0.
    QCOMPARE(m.k_role(), QStringLiteral("dut"));
    QCOMPARE(m.units().value("dut_output_unit").toString(), QStringLiteral("pC"));
    QCOMPARE(m.units().value("dut_input_unit").toString(), QStringLiteral("m/s^2"));
    QCOMPARE(m.units().value("generator_unit").toString(), QStringLiteral("V"));
    QCOMPARE(m.units().value("generator_level_type").toInt(), 0);
}

FZM_TEST_MAIN(tst_result_model)
#include "tst_result_model.moc"
