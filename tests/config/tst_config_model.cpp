/*
 * Checks the configuration table model through a config_bench fixture, which provides the model
 * together with a reproduction table (reprod), unit settings, a settings dock and a hardware data
 * model of channels. Each slot builds a new bench, drives the model through its own calls and
 * through the QAbstractItemModel data, setData, flags and headerData. It then compares stored
 * record fields, displayed values and the signals caught by QSignalSpy. Each data-driven slot has
 * a *_data slot that fills the QTest table, and QFETCH reads those columns by name and type, so
 * the two must match.
 */
#include "config/config_files.h"
#include "config/model.h"
#include "tests/config/config_bench.h"

#include <QApplication>
#include <QColor>
#include <QDomDocument>
#include <QSet>
#include <QSignalSpy>

#include <cmath>
#include <limits>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

using config::column_kind;
using fzm::test::config_bench;

namespace {

// A sentinel: ids_never_collide reads NaN as "no exact last id to check", and the generator tests
// use it as a limit the model must refuse.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
// Used as the direction for std::nextafter, and also as a limit the model must refuse.
constexpr double infinite = std::numeric_limits<double>::infinity();

// Turns a braced list into the exact column type, so it can be streamed into a QTest row declared
// as QList<column_kind>.
QList<column_kind> kinds(std::initializer_list<column_kind> list) {
    return QList<column_kind>(list);
}

}  // namespace

// Lets QList<column_kind> be held in the QVariant cells of the QTest data table and read back by
// QFETCH.
Q_DECLARE_METATYPE(QList<config::column_kind>)

// The configuration table: ids, columns, cells, generator arithmetic, Base, Run and channels.
class tst_config_model final : public QObject {
    Q_OBJECT

private slots:
    // Starts from ids 0 and 1. Inserting at position 0 gives one below the first id (-1), at 1 the
    // midpoint (0 + 1) / 2 = 0.5, and at 2, past the end, the last id plus one (2).
    void ids_follow_the_midpoint_rule_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("id");
        QTest::newRow("above") << 0 << -1.0;
        QTest::newRow("between") << 1 << 0.5;
        QTest::newRow("below") << 2 << 2.0;
    }
    void ids_follow_the_midpoint_rule() {
        QFETCH(int, position);
        QFETCH(double, id);
        config_bench b;
        // The first row of an empty table gets id 0, and appending the second gives 0 + 1.
        b.model->insert_record(0);
        QCOMPARE(b.model->record_at(0)->id, 0.0);
        b.model->insert_record(1);
        QCOMPARE(b.model->record_at(1)->id, 1.0);
        // Inserting shifts the later rows down, so the new record is read back at the same
        // position it was inserted at.
        b.model->insert_record(position);
        QCOMPARE(b.model->record_at(position)->id, id);
        // Ids stay ascending and are never renumbered.
        for (int row = 1; row < b.model->rowCount(); ++row) {
            QVERIFY(b.model->record_at(row - 1)->id < b.model->record_at(row)->id);
        }
    }

    // Each row loads the given ids in table order, inserts at each position in turn, and names the
    // id expected at the last position, or NaN to skip that check.
    void ids_never_collide_data() {
        QTest::addColumn<QList<double>>("loaded");
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<double>("last_id");
        // A selected row moves down as rows go in above it, so each press lands nearer to it.
        QList<int> following;
        // Starting from {0, 1}, each press at i lands between the row just inserted and the
        // original 1. The gap halves each time: 0.5, 0.75, 0.875 and so on. Doubles below 1 are
        // 2^-53 apart, so about 53 presses use up the gap, and 60 goes past that point.
        for (int i = 1; i <= 60; ++i) {
            following.append(i);
        }
        QTest::newRow("presses following a selected row") << QList<double>{0, 1} << following << not_a_number;
        // Position 3 appends after the id 2, but 2 + 1 = 3 is already taken; the expected 4 is one
        // above the largest id.
        QTest::newRow("append after 3, 1, 2") << QList<double>{3, 1, 2} << QList<int>{3} << 4.0;
        // 3 - 1 = 2 is taken, so the expected 0 is one below the smallest id, 1.
        QTest::newRow("top above 3, 1, 2") << QList<double>{3, 1, 2} << QList<int>{0} << 0.0;
        // The midpoint of 3 and 1 is 2, which is taken; the expected 1.5 is free.
        QTest::newRow("between 3 and 1") << QList<double>{3, 1, 2} << QList<int>{1} << 1.5;
        // The midpoint of 0 and 2 is 1, which the third row holds, so the expected value is 0.5.
        QTest::newRow("between 0 and 2 with 1 below") << QList<double>{0, 2, 1} << QList<int>{1} << 0.5;
        // No double lies strictly between 1 and the next double above it, so the expected id is
        // one above the largest, 5 + 1.
        QTest::newRow("neighbours with nothing between")
            << QList<double>{1, std::nextafter(1.0, 2.0), 5} << QList<int>{1} << 6.0;
        // At 1e300, adding 1 rounds back to 1e300, so the expected id is the next representable
        // double above it.
        QTest::newRow("append where + 1 changes nothing")
            << QList<double>{1e300} << QList<int>{1} << std::nextafter(1e300, infinite);
        // The same case at the top of the table: 1e300 minus 1 is still 1e300, so the expected id
        // steps one representable double down.
        QTest::newRow("top where - 1 changes nothing")
            << QList<double>{-1e300} << QList<int>{0} << std::nextafter(-1e300, -infinite);
        // Rows {0, 1}: inserting at 1 gives 0.5, inserting at 0 gives -1, and with four rows,
        // position 4 appends 1 + 1 = 2.
        QTest::newRow("rule still holds") << QList<double>{0, 1} << QList<int>{1, 0, 4} << 2.0;
    }

    // Whatever the ids already held, a new row never takes one of them, and the rule holds while it can.
    void ids_never_collide() {
        QFETCH(QList<double>, loaded);
        QFETCH(QList<int>, positions);
        QFETCH(double, last_id);
        config_bench b;
        // Builds a table element with one record per id. Each id is written to 17 significant
        // digits so that every double reads back exactly; nextafter(1, 2) must stay distinct from
        // 1.
        QDomDocument document;
        QDomElement table = document.createElement(QStringLiteral("table"));
        for (const double id : loaded) {
            QDomElement record = document.createElement(QStringLiteral("record"));
            record.setAttribute(QStringLiteral("id"), QString::number(id, 'g', 17));
            table.appendChild(record);
        }
        b.model->load(table);
        QCOMPARE(b.model->rowCount(), loaded.size());
        for (const int position : positions) {
            b.model->insert_record(position);
            // A QSet drops duplicates, so it matches rowCount only if no two rows share an id.
            QSet<double> ids;
            for (const config::record& r : b.model->record_list()) {
                ids.insert(r.id);
            }
            QCOMPARE(ids.size(), b.model->rowCount());
        }
        // NaN never equals itself, so rows that name no exact id skip the comparison.
        if (!std::isnan(last_id)) {
            QCOMPARE(b.model->record_at(positions.last())->id, last_id);
        }
        // The table saves as a configuration the program reads back.
        QDomElement saved = document.createElement(QStringLiteral("table"));
        // Saves into a fresh element, then lets the configuration file checker confirm that the
        // ids it reads back are acceptable.
        b.model->save(saved);
        QVERIFY(config::check_record_ids(saved));
    }

    void new_row_defaults() {
        config_bench b;
        b.add_rows(1);
        const config::record& r = *b.model->record_at(0);
        QCOMPARE(r.freq, 0.0);
        // -1 marks a level that has not been set; both the generator and its preset start unset.
        QCOMPARE(r.generator, -1.0);
        QCOMPARE(r.generator_preset, -1.0);
        QCOMPARE(r.quantity, 0.0);
        QCOMPARE(r.time, 1.0);
        QVERIFY(r.enabled_meas && r.enabled_clbr && !r.is_base && !r.run);
        QVERIFY(!r.ref && !r.dut && !r.cal);
        // Unset levels and missing channels show empty on red.
        QCOMPARE(b.model->data(b.cell(0, column_kind::generator)), QVariant());
        // Half-transparent red, QColor(255, 0, 0, 128), marks a cell whose value is still missing.
        QCOMPARE(b.model->data(b.cell(0, column_kind::generator), Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 0, 0, 128));
        QCOMPARE(b.model->data(b.cell(0, column_kind::ref), Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 0, 0, 128));
        // A filled cell gets the light background (248, 248, 248) instead.
        QCOMPARE(b.model->data(b.cell(0, column_kind::time), Qt::BackgroundRole).value<QColor>(),
                 QColor(248, 248, 248, 255));
        // A time of 1.0 is shown without a fractional part.
        QCOMPARE(b.model->data(b.cell(0, column_kind::time)).toString(), QStringLiteral("1"));
    }

    // Gives, for each mode and view, the fixed columns in display order. Advanced view appends
    // extra columns after the plain set.
    void column_sets_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<QList<column_kind>>("columns");
        using k = column_kind;
        QTest::newRow("measurement") << 0 << false
                                     << kinds({k::freq, k::time, k::generator, k::quantity, k::enabled_meas,
                                               k::is_base, k::ref, k::dut, k::run});
        QTest::newRow("measurement advanced")
            << 0 << true
            << kinds({k::freq, k::time, k::generator_preset, k::generator, k::quantity, k::enabled_meas,
                      k::is_base, k::ref, k::dut, k::run, k::pause, k::skip_start, k::skip_end});
        QTest::newRow("calibration") << 1 << false
                                     << kinds({k::freq, k::time, k::generator_preset, k::generator,
                                               k::quantity, k::enabled_clbr, k::is_base, k::ref, k::cal,
                                               k::run});
        QTest::newRow("calibration advanced")
            << 1 << true
            << kinds({k::freq, k::time, k::generator_preset, k::generator, k::quantity, k::enabled_clbr,
                      k::is_base, k::ref, k::cal, k::run, k::pause, k::skip_start, k::skip_end});
        QTest::newRow("impact") << 3 << false
                                << kinds({k::row_number, k::enabled_meas, k::spacer_mm, k::pressure,
                                          k::pulse_ms, k::repeats, k::pause, k::ref, k::dut, k::run});
        QTest::newRow("impact advanced")
            << 3 << true
            << kinds({k::row_number, k::enabled_meas, k::spacer_mm, k::pressure, k::pulse_ms, k::repeats,
                      k::pause, k::ref, k::dut, k::run, k::pressure_tolerance, k::stabilization_time,
                      k::pressure_timeout, k::pre_record, k::hit_timeout});
    }
    void column_sets() {
        QFETCH(int, mode);
        QFETCH(bool, advanced);
        QFETCH(QList<column_kind>, columns);
        config_bench b;
        b.add_rows(2);
        // Adds one free column. It is written through the last index here, and after the mode
        // change it must still be found right after the fixed columns.
        b.model->insert_column(0);
        b.model->setData(b.model->index(0, b.model->columnCount() - 1), QStringLiteral("note"));
        // The spy is attached after setup, so it counts only the resets caused by set_mode and
        // set_advanced_view.
        QSignalSpy reset(b.model, &QAbstractItemModel::modelReset);
        b.model->set_mode(mode);
        b.model->set_advanced_view(advanced);
        QCOMPARE(b.model->columns(), columns);
        QCOMPARE(b.model->fixed_column_count(), columns.size());
        QCOMPARE(b.model->columnCount(), columns.size() + 1);
        // The free column follows the fixed ones; the rows stay.
        QCOMPARE(b.model->data(b.model->index(0, columns.size())).toString(), QStringLiteral("note"));
        QCOMPARE(b.model->rowCount(), 2);
        // The expected count treats mode 0 and plain view as the bench's starting state: each
        // setting that differs from it resets once. For example, "calibration advanced" expects 1
        // + 1 = 2.
        QCOMPARE(reset.count(), (mode != 0 ? 1 : 0) + (advanced ? 1 : 0));
        // Setting the same values again changes nothing.
        b.model->set_mode(mode);
        b.model->set_advanced_view(advanced);
        QCOMPARE(reset.count(), (mode != 0 ? 1 : 0) + (advanced ? 1 : 0));
    }

    void headers() {
        config_bench b;
        b.model->set_advanced_view(true);
        const auto header = [&](column_kind kind) {
            // column_index maps a kind to its position in the current column set, so the lambda
            // keeps working after set_mode changes the columns.
            return b.model->headerData(b.model->column_index(kind), Qt::Horizontal).toString();
        };
        QCOMPARE(header(column_kind::freq), QStringLiteral("Frequency, Hz"));
        // Unit-bearing headers end with a suffix taken from the unit settings, so the test builds
        // the expected text from the same units object.
        QCOMPARE(header(column_kind::time), QStringLiteral("Time") + b.units()->time_header_unit());
        QCOMPARE(header(column_kind::generator),
                 QStringLiteral("Generator") + b.units()->generator_header_unit());
        QCOMPARE(header(column_kind::quantity),
                 QStringLiteral("Quantity") + b.units()->quantity_header_unit());
        QCOMPARE(header(column_kind::skip_end), QStringLiteral("Skip end") + b.units()->time_header_unit());

        QSignalSpy headers(b.model, &QAbstractItemModel::headerDataChanged);
        // Passing true is the relabel-only path, as unit_rescale shows: stored numbers stay, and
        // only the headers that carry the time unit change.
        QVERIFY(b.units()->apply(QStringLiteral("time_unit"), QStringLiteral("ms"), true));
        QCOMPARE(header(column_kind::pause), QStringLiteral("Pause, ms"));
        QCOMPARE(headers.count(), 4);  // time, pause, skip start, skip end
        headers.clear();
        QVERIFY(b.units()->apply(QStringLiteral("generator_unit"), QStringLiteral("V"), true));
        QCOMPARE(headers.count(), 2);  // generator and its preset

        // Mode 3 replaces the whole column set and uses fixed header strings.
        b.model->set_mode(3);
        QCOMPARE(header(column_kind::row_number), QStringLiteral("№"));
        QCOMPARE(header(column_kind::enabled_meas), QStringLiteral("Выполнять"));
        QCOMPARE(header(column_kind::pressure), QStringLiteral("Давление, атм"));
        QCOMPARE(header(column_kind::ref), QStringLiteral("REF"));
        QCOMPARE(header(column_kind::run), QStringLiteral("Пуск"));
        // The vertical header numbers rows from 1, so row 0 shows 1.
        QCOMPARE(b.model->headerData(0, Qt::Vertical).toInt(), 1);
    }

    void flags_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<int>("flags");
        // The flag sets build on each other: sel, then base adds ItemNeverHasChildren, edit adds
        // editable, and check adds user-checkable.
        const int sel = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        const int base = sel | Qt::ItemNeverHasChildren;
        const int edit = base | Qt::ItemIsEditable;
        const int check = edit | Qt::ItemIsUserCheckable;
        QTest::newRow("freq") << 0 << int(column_kind::freq) << false << edit;
        QTest::newRow("base") << 0 << int(column_kind::is_base) << false << check;
        // The run column is never plain-editable; it is changed through setData with its own rules
        // (see run_flag_and_start_lock).
        QTest::newRow("run") << 0 << int(column_kind::run) << false << base;
        // In measurement mode the start lock leaves channel cells editable.
        QTest::newRow("ref while running") << 0 << int(column_kind::ref) << true << edit;
        QTest::newRow("impact number") << 3 << int(column_kind::row_number) << false << base;
        QTest::newRow("impact pressure") << 3 << int(column_kind::pressure) << false << edit;
        QTest::newRow("impact enabled") << 3 << int(column_kind::enabled_meas) << false << check;
        // In impact mode the start lock removes editing and ItemNeverHasChildren, leaving only
        // selectable and enabled.
        QTest::newRow("impact while running") << 3 << int(column_kind::pressure) << true << sel;
    }
    void flags() {
        QFETCH(int, mode);
        QFETCH(int, kind);
        QFETCH(bool, disabled);
        QFETCH(int, flags);
        // The bench is built directly in the given mode, so the column set is the right one before
        // the row is added.
        config_bench b(mode);
        b.add_rows(1);
        b.model->set_start_disabled(disabled);
        // The kind is carried in the table as an int and cast back to column_kind here.
        QCOMPARE(int(b.model->flags(b.cell(0, column_kind(kind)))), flags);
    }

    // Default units: millivolts peak, so a generator level is its DAC value.
    void generator_levels_are_clamped_data() {
        QTest::addColumn<double>("limit");
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<double>("stored");  // -1: refused
        // The limit 1000.7 allows whole levels up to 1000, so 5000 is clamped to 1000 rather than
        // refused.
        QTest::newRow("above the limit") << 1000.7 << QVariant(5000.0) << 1000.0;
        // 1000.4 rounds to 1000, which is inside the limit.
        QTest::newRow("at the limit") << 1000.7 << QVariant(1000.4) << 1000.0;
        // Zero is raised to 1, the smallest level accepted.
        QTest::newRow("zero") << 1000.7 << QVariant(0.0) << 1.0;
        // Levels are rounded to whole DAC units: 12.4 becomes 12 here, and the text "12.6" below
        // becomes 13.
        QTest::newRow("rounded") << 1000.7 << QVariant(12.4) << 12.0;
        QTest::newRow("text with a point") << 1000.7 << QVariant(QStringLiteral("12.6")) << 13.0;
        // A negative input is refused and the level stays -1. Here -1 is both the unset level and
        // the table's "refused" marker.
        QTest::newRow("negative") << 1000.7 << QVariant(-1.0) << -1.0;
        QTest::newRow("no number") << 1000.7 << QVariant(QStringLiteral("abc")) << -1.0;
        // A limit below 1 leaves no whole level that can be accepted, and NaN or infinite limits
        // are refused the same way.
        QTest::newRow("limit below 1") << 0.9 << QVariant(10.0) << -1.0;
        QTest::newRow("limit NaN") << not_a_number << QVariant(10.0) << -1.0;
        QTest::newRow("limit infinite") << infinite << QVariant(10.0) << -1.0;
    }
    void generator_levels_are_clamped() {
        QFETCH(double, limit);
        QFETCH(QVariant, typed);
        QFETCH(double, stored);
        config_bench b;
        b.model->set_advanced_view(true);
        b.add_rows(1);
        // restore_level_limit only sets the limit; level_limit shows that it leaves stored levels
        // untouched.
        b.model->restore_level_limit(limit);
        // Advanced view is on so that the generator_preset column exists; both level columns must
        // follow the same rules.
        for (column_kind kind : {column_kind::generator, column_kind::generator_preset}) {
            QCOMPARE(b.set(0, kind, typed), stored >= 0);
        }
        QCOMPARE(b.model->record_at(0)->generator, stored);
        QCOMPARE(b.model->record_at(0)->generator_preset, stored);
        // The same value again is no change.
        if (stored >= 0) {
            // Writing the level it already holds makes setData return false.
            QVERIFY(!b.set(0, column_kind::generator, stored));
        }
    }

    void generator_in_volts_rms() {
        config_bench b;
        b.add_rows(1);
        // Passing false makes this a unit edit rather than a relabel, but no level is stored yet,
        // so nothing is rescaled.
        QVERIFY(b.units()->apply(QStringLiteral("generator_unit"), QStringLiteral("V"), false));
        // 0.0124 V peak is 12.4 DAC units: stored as the level of 12.
        QVERIFY(b.set(0, column_kind::generator, 0.0124));
        // Compared with a tolerance, because 0.012 has no exact binary value.
        QVERIFY(std::abs(b.model->record_at(0)->generator - 0.012) < 1e-12);
        QVERIFY(b.model->generator_valid(b.model->record_at(0)->generator));
        QVERIFY(!b.model->generator_valid(0.0004));  // below half a DAC unit
        QVERIFY(!b.model->generator_valid(1.0006));  // rounds to 1001 above the limit of 1000
        // 1.0004 V is 1000.4 units, which rounds to 1000 and sits at the limit.
        QVERIFY(b.model->generator_valid(1.0004));
    }

    void generator_follows_quantity_data() {
        QTest::addColumn<double>("freq");
        QTest::addColumn<QVariant>("quantity");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<double>("generator");
        // K 2 at 100 Hz, reproduction factor 1: the generator is quantity / 2.
        QTest::newRow("derived") << 100.0 << QVariant(50.0) << true << 25.0;
        // A frequency 5e-7 Hz away from 100 still matches the 100 Hz reproduction row.
        QTest::newRow("within 1e-6 Hz") << 100.0000005 << QVariant(50.0) << true << 25.0;
        // 1e6 / 2 = 5e5 is above the default limit, so the derived level is clamped to 1000.
        QTest::newRow("clamped to the limit") << 100.0 << QVariant(1e6) << true << 1000.0;
        // The quantity is accepted, but with no row at 101 Hz the generator cannot be derived and
        // stays -1.
        QTest::newRow("no reproduction row") << 101.0 << QVariant(50.0) << true << -1.0;
        QTest::newRow("zero refused") << 100.0 << QVariant(0.0) << false << -1.0;
        QTest::newRow("negative refused") << 100.0 << QVariant(-5.0) << false << -1.0;
        QTest::newRow("text refused") << 100.0 << QVariant(QStringLiteral("x")) << false << -1.0;
    }
    void generator_follows_quantity() {
        QFETCH(double, freq);
        QFETCH(QVariant, quantity);
        QFETCH(bool, taken);
        QFETCH(double, generator);
        config_bench b;
        b.reprod->set_sensitivity(100.0, 2.0);
        b.add_rows(1);
        // The frequency is set first, so the quantity edit looks up K at that frequency.
        QVERIFY(b.set(0, column_kind::freq, freq));
        // The spy starts after the frequency edit, so only the quantity edit is counted.
        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        QCOMPARE(b.set(0, column_kind::quantity, quantity), taken);
        QCOMPARE(b.model->record_at(0)->generator, generator);
        QCOMPARE(changed.isEmpty(), !taken);
        QCOMPARE(b.model->record_at(0)->generator_preset, -1.0);  // never derived
    }

    void quantity_follows_generator() {
        config_bench b;
        b.reprod->set_sensitivity(100.0, 2.0);
        b.add_rows(2);
        QVERIFY(b.set(0, column_kind::freq, 100.0));
        QVERIFY(b.set(0, column_kind::generator, 30.0));
        // The quantity is derived the other way round: 30 × K 2 = 60.
        QCOMPARE(b.model->record_at(0)->quantity, 60.0);
        QCOMPARE(b.model->data(b.cell(0, column_kind::quantity)).toString(), QStringLiteral("60"));
        // Without a reproduction row the quantity cannot be derived: NaN, empty on red.
        QVERIFY(b.set(1, column_kind::freq, 101.0));
        QVERIFY(b.set(1, column_kind::generator, 30.0));
        QVERIFY(std::isnan(b.model->record_at(1)->quantity));
        QCOMPARE(b.model->data(b.cell(1, column_kind::quantity)), QVariant());
        QCOMPARE(b.model->data(b.cell(1, column_kind::quantity), Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 0, 0, 128));
        // The frequency edit rederives the generator from the (NaN) quantity: unset.
        QVERIFY(b.set(1, column_kind::freq, 100.0));
        QCOMPARE(b.model->record_at(1)->generator, -1.0);
        // A reproduction table change recomputes every level.
        QVERIFY(b.set(1, column_kind::quantity, 10.0));
        // The quantity 10 / K 2 gives a generator level of 5.
        QCOMPARE(b.model->record_at(1)->generator, 5.0);
        // With K now 0.5, row 0 becomes 60 / 0.5 = 120 and row 1 becomes 10 / 0.5 = 20. Both
        // follow without any cell edit.
        b.reprod->set_sensitivity(100.0, 0.5);
        QCOMPARE(b.model->record_at(0)->generator, 120.0);
        QCOMPARE(b.model->record_at(1)->generator, 20.0);
    }

    // K is output RMS per generator peak in the K units, and each side converts to the unit it stands for.
    // Worked by hand: 0.8 V peak-to-peak is 400 mV peak, times 0.02 (m/s^2)/mV is 8 m/s^2, 8 / 9.80665 g;
    // 70.71 mV RMS is taken as the DAC's 100 mV peak, times K 0.5 in the table's own units is 50;
    // 0.6 V peak times 250 (mm/s^2)/V is 150 mm/s^2, 0.15 m/s^2.
    void levels_in_units_data() {
        QTest::addColumn<QString>("generator_unit");
        QTest::addColumn<int>("level_type");
        QTest::addColumn<QString>("k_output");
        QTest::addColumn<QString>("k_input");
        QTest::addColumn<QString>("quantity_unit");
        QTest::addColumn<double>("k");
        QTest::addColumn<double>("typed_generator");
        QTest::addColumn<double>("generator");
        QTest::addColumn<double>("quantity");
        // Each row sets the generator unit, the level type (0 peak, 1 RMS, 2 peak-to-peak, going
        // by the worked cases above), the K units, the quantity unit, K, the typed level, and the
        // expected level and quantity.
        QTest::newRow("V p-p, K per mV, g") << "V" << 2 << "m/s^2"
                                            << "mV"
                                            << "g" << 0.02 << 0.8 << 0.8 << 8 / 9.80665;
        // The stored level is 100 / √2, not the typed 70.71, because the typed value is snapped to
        // the DAC's whole 100 mV peak.
        QTest::newRow("mV RMS, empty K units") << "mV" << 1 << ""
                                               << ""
                                               << "" << 0.5 << 70.71 << 100 / std::sqrt(2.0) << 50.0;
        QTest::newRow("V peak, K in mm/s^2 per V") << "V" << 0 << "mm/s^2"
                                                   << "V"
                                                   << "m/s^2" << 250.0 << 0.6 << 0.6 << 0.15;
    }
    void levels_in_units() {
        QFETCH(QString, generator_unit);
        QFETCH(int, level_type);
        QFETCH(QString, k_output);
        QFETCH(QString, k_input);
        QFETCH(QString, quantity_unit);
        QFETCH(double, k);
        QFETCH(double, typed_generator);
        QFETCH(double, generator);
        QFETCH(double, quantity);
        config_bench b;
        settings::view::units* u = b.units();
        QVERIFY(u->apply(QStringLiteral("generator_unit"), generator_unit, true));
        QVERIFY(u->apply(QStringLiteral("generator_level_type"), level_type, true));
        QVERIFY(u->apply(QStringLiteral("quantity_unit"), quantity_unit, true));
        // Sets the output and input units that K is expressed in.
        u->set_reprod_units(k_output, k_input);
        b.reprod->set_sensitivity(100.0, k);
        b.add_rows(2);
        // Both rows sit at 100 Hz, so both use the same K.
        QVERIFY(b.set(0, column_kind::freq, 100.0));
        QVERIFY(b.set(1, column_kind::freq, 100.0));
        // The quantity the typed level reproduces, and the level that reproduces a typed quantity.
        QVERIFY(b.set(0, column_kind::generator, typed_generator));
        // qFuzzyCompare is relative and fails at zero; every value compared here is nonzero.
        QVERIFY(qFuzzyCompare(b.model->record_at(0)->generator, generator));
        QVERIFY2(qFuzzyCompare(b.model->record_at(0)->quantity, quantity),
                 qPrintable(QString::number(b.model->record_at(0)->quantity, 'g', 17)));
        // Row 1 goes the opposite way: typing the expected quantity must give back the same level.
        QVERIFY(b.set(1, column_kind::quantity, quantity));
        QVERIFY2(qFuzzyCompare(b.model->record_at(1)->generator, generator),
                 qPrintable(QString::number(b.model->record_at(1)->generator, 'g', 17)));
    }

    void level_limit() {
        config_bench b;
        // With K 1 the level equals the quantity. 800 is below the default limit, which accepted
        // 1000 in earlier tests.
        b.reprod->set_sensitivity(100.0, 1.0);
        b.add_rows(1);
        QVERIFY(b.set(0, column_kind::freq, 100.0));
        QVERIFY(b.set(0, column_kind::quantity, 800.0));
        QCOMPARE(b.model->record_at(0)->generator, 800.0);
        // Restoring a limit touches no stored level.
        b.model->restore_level_limit(500.0);
        QCOMPARE(b.model->record_at(0)->generator, 800.0);
        // generator_valid already checks against the restored limit, even though the stored level
        // was not clamped.
        QVERIFY(!b.model->generator_valid(800.0));
        // Setting it recomputes every level from its quantity.
        b.model->set_level_limit(500.0);
        // The quantity 800 is recomputed and clamped to the new limit of 500.
        QCOMPARE(b.model->record_at(0)->generator, 500.0);
        b.model->set_level_limit(0.5);
        // A limit below 1 leaves no valid level, so the derived level becomes unset and even 1.0
        // is refused.
        QCOMPARE(b.model->record_at(0)->generator, -1.0);
        QVERIFY(!b.set(0, column_kind::generator, 1.0));
        // The settings dock's signals reach the model in the program; here the slots are called as wired.
        QObject::connect(b.dock, &settings::dock::level_limit_changed, b.model,
                         &config::model::set_level_limit);
        // The parameter travels through the dock's level_limit_changed signal to set_level_limit.
        // This clamps the quantity 800 to 600.
        b.options()->apply_parameter(QStringLiteral("level_limit"), 600.0);
        QCOMPARE(b.model->level_limit(), 600.0);
        QCOMPARE(b.model->record_at(0)->generator, 600.0);
    }

    void one_base_row() {
        config_bench b;
        b.add_rows(3);
        // Base is set through CheckStateRole, the same role the view's check box uses.
        QVERIFY(b.set(0, column_kind::is_base, Qt::Checked, Qt::CheckStateRole));
        // The spy starts after the first Base row is set, so the first change it catches belongs
        // to the second check.
        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        QVERIFY(b.set(2, column_kind::is_base, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(!b.model->record_at(0)->is_base);
        QVERIFY(b.model->record_at(2)->is_base);
        QCOMPARE(b.model->data(b.cell(0, column_kind::is_base), Qt::CheckStateRole).toInt(),
                 int(Qt::Unchecked));
        QCOMPARE(b.model->data(b.cell(2, column_kind::is_base), Qt::CheckStateRole).toInt(),
                 int(Qt::Checked));
        // The old Base cell is reported first, so the view repaints the row that lost the flag.
        QCOMPARE(changed.first().at(0).toModelIndex(), b.cell(0, column_kind::is_base));
        // Unchecking leaves no Base row.
        QVERIFY(b.set(2, column_kind::is_base, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(b.model->base_record().isEmpty());
        // Enabled flags.
        QVERIFY(b.set(1, column_kind::enabled_meas, Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(!b.model->record_at(1)->enabled_meas);
        // CheckStateRole on a column that has no check box is refused.
        QVERIFY(!b.set(1, column_kind::freq, Qt::Checked, Qt::CheckStateRole));
    }

    void run_flag_and_start_lock() {
        config_bench b;
        b.add_rows(3);
        QSignalSpy launch(b.model, &config::model::launch);
        // run_all is expected to be true while no row carries the run flag, and false once one
        // does.
        QVERIFY(b.model->run_all());
        // Setting run emits launch once, carrying true.
        QVERIFY(b.set(1, column_kind::run, true));
        QCOMPARE(launch.count(), 1);
        QCOMPARE(launch.first().at(0).toBool(), true);
        QVERIFY(!b.model->run_all());
        QCOMPARE(b.model->data(b.cell(1, column_kind::run)).toBool(), true);
        QCOMPARE(b.model->data(b.cell(1, column_kind::run), config::model::start_enabled_role).toBool(),
                 true);
        // start_enabled_role answers only on the run column; other cells give a null QVariant.
        QCOMPARE(b.model->data(b.cell(1, column_kind::freq), config::model::start_enabled_role), QVariant());

        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        // Disabling start is one dataChanged covering the run cells. The run flag itself stays
        // set.
        b.model->set_start_disabled(true);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(b.model->data(b.cell(1, column_kind::run), config::model::start_enabled_role).toBool(),
                 false);
        QVERIFY(b.model->record_at(1)->run);  // kept for the run
        // The Stop click of the running row clears the flag in the ordinary modes.
        QVERIFY(b.set(1, column_kind::run, false));
        QCOMPARE(launch.last().at(0).toBool(), false);
        QVERIFY(b.set(2, column_kind::run, true));
        b.model->set_start_disabled(false);
        // Enabling start again clears row 2's flag, so run_all is true again.
        QVERIFY(b.model->run_all());  // freeing clears every run flag
        changed.clear();
        // Setting the same state again emits nothing.
        b.model->set_start_disabled(false);
        QCOMPARE(changed.count(), 0);
    }

    void channel_roles() {
        config_bench b;
        // Calibration mode is used so that the cal column exists alongside ref.
        b.model->set_mode(1);
        b.add_rows(2);
        fzm::analog_data* ai0 = b.channel("ai0");
        fzm::analog_data* ai2 = b.channel("ai2");
        // Channels are set through the model's channel roles on a row; the bench sends them
        // through setData.
        QVERIFY(b.set_channel(0, config::model::ref_channel_role, ai0));
        QVERIFY(b.set_channel(0, config::model::cal_channel_role, ai2));
        QVERIFY(b.set_channel(1, config::model::dut_channel_role, ai2));
        // Channel roles read the same from any column of the row, here columns 0 and 5. The value
        // is the channel's address as a quint64.
        QCOMPARE(b.model->data(b.model->index(0, 0), config::model::ref_channel_role).value<quint64>(),
                 config_bench::address(ai0));
        QCOMPARE(b.model->data(b.model->index(0, 5), config::model::cal_channel_role).value<quint64>(),
                 config_bench::address(ai2));
        // A row with no reference reads as 0.
        QCOMPARE(b.model->data(b.model->index(1, 0), config::model::ref_channel_role).value<quint64>(), 0u);
        QCOMPARE(b.model->data(b.cell(0, column_kind::ref)).toString(), ai0->full_name());
        QCOMPARE(b.model->data(b.cell(0, column_kind::cal)).toString(), ai2->full_name());
        // 0 clears a reference.
        QVERIFY(b.set_channel(1, config::model::dut_channel_role, nullptr));
        QVERIFY(!b.model->record_at(1)->dut);
    }

    // A number that is no channel of the data model now must never become a channel reference.
    void channel_roles_refuse_foreign_numbers_data() {
        QTest::addColumn<int>("which");
        QTest::newRow("arbitrary number") << 0;
        QTest::newRow("device") << 1;
        QTest::newRow("deleted channel") << 2;
        QTest::newRow("channel of another model") << 3;
        QTest::newRow("text") << 4;
        QTest::newRow("negative") << 5;
    }
    void channel_roles_refuse_foreign_numbers() {
        QFETCH(int, which);
        config_bench b;
        b.add_rows(1);
        fzm::analog_data* ai0 = b.channel("ai0");
        QVERIFY(b.set_channel(0, config::model::ref_channel_role, ai0));
        // A second data model with its own default bench supplies channels that belong to another
        // model.
        fzm::data_model other;
        other.build_default_bench();
        QVariant value;
        switch (which) {
            case 0:
                // Each case sets a value that is not a live channel of b's data model: a plain
                // number, the device node, a removed channel, another model's channel, text, or a
                // negative int.
                value = QVariant::fromValue<quint64>(0x12345678);
                break;
            case 1:
                value = QVariant::fromValue<quint64>(config_bench::address(b.unit));
                break;
            case 2: {
                // The address is captured before removal, so after remove_node it points at a node
                // the data model no longer holds.
                fzm::analog_data* ai4 = b.channel("ai4");
                const quint64 gone = config_bench::address(ai4);
                b.hw.remove_node(ai4);
                value = QVariant::fromValue<quint64>(gone);
                break;
            }
            case 3:
                value = QVariant::fromValue<quint64>(config_bench::address(other.channels().first()));
                break;
            case 4:
                value = QStringLiteral("abc");
                break;
            default:
                value = -1;
                break;
        }
        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        // The model must refuse the value, keep ai0 as the reference, and emit no dataChanged.
        QVERIFY(!b.model->setData(b.model->index(0, 0), value, config::model::ref_channel_role));
        QCOMPARE(b.model->record_at(0)->ref.data(), ai0);
        QVERIFY(changed.isEmpty());
    }

    void channel_deletion_and_changes() {
        config_bench b;  // measurement: REF and DUT shown
        b.add_rows(3);
        fzm::analog_data* ai2 = b.channel("ai2");
        fzm::analog_data* ai3 = b.channel("ai3");
        QVERIFY(b.set_channel(0, config::model::ref_channel_role, ai2));
        QVERIFY(b.set_channel(1, config::model::dut_channel_role, ai2));
        QVERIFY(b.set_channel(2, config::model::ref_channel_role, ai3));

        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        // ai2 is shown in two cells, row 0's ref and row 1's dut, so one change to it emits one
        // dataChanged per cell.
        QVERIFY(ai2->set_unit(QStringLiteral("mV")));
        QCOMPARE(changed.count(), 2);  // the two cells that show it
        changed.clear();
        ai2->set_name(QStringLiteral("renamed"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(b.model->data(b.cell(0, column_kind::ref)).toString(), ai2->full_name());

        changed.clear();
        // Removing the channel clears every reference to it and repaints those two cells, while
        // row 2's reference to ai3 is kept.
        b.hw.remove_node(ai2);
        QVERIFY(!b.model->record_at(0)->ref);
        QVERIFY(!b.model->record_at(1)->dut);
        QCOMPARE(b.model->record_at(2)->ref.data(), ai3);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(b.model->data(b.cell(0, column_kind::ref)), QVariant());
        QCOMPARE(b.model->data(b.cell(0, column_kind::ref), Qt::BackgroundRole).value<QColor>(),
                 QColor(255, 0, 0, 128));

        // A channel no row refers to any more is no longer watched.
        QVERIFY(b.set_channel(2, config::model::ref_channel_role, nullptr));
        changed.clear();
        QVERIFY(ai3->set_unit(QStringLiteral("mV")));
        QVERIFY(changed.isEmpty());
    }

    void removing_and_clearing() {
        config_bench b;
        b.add_rows(3);
        // Gives row 1 a channel reference before it is removed.
        QVERIFY(b.set_channel(1, config::model::ref_channel_role, b.channel("ai0")));
        QSignalSpy removing(b.model, &config::model::removing_record);
        QSignalSpy clearing(b.model, &config::model::clearing);
        // removing_record carries the id of the removed row; with ids 0, 1, 2 that is 1.0.
        b.model->remove_record(1);
        QCOMPARE(removing.count(), 1);
        QCOMPARE(removing.first().at(0).toDouble(), 1.0);
        QCOMPARE(b.model->rowCount(), 2);
        QCOMPARE(b.model->record_list().size(), 2);
        b.model->clear();
        QCOMPARE(clearing.count(), 1);
        QCOMPARE(b.model->rowCount(), 0);
        QVERIFY(b.model->record_list().isEmpty());
        // After clear, ids start again from 0.
        b.add_rows(1);
        QCOMPARE(b.model->record_at(0)->id, 0.0);
    }

    void unit_rescale() {
        config_bench b;
        b.model->set_advanced_view(true);
        b.reprod->set_sensitivity(100.0, 1.0);
        b.add_rows(2);
        QVERIFY(b.set(0, column_kind::freq, 100.0));
        QVERIFY(b.set(0, column_kind::quantity, 5.0));
        QVERIFY(b.set(0, column_kind::pause, 2.0));
        QVERIFY(b.set(0, column_kind::skip_start, 3.0));
        QVERIFY(b.set(0, column_kind::skip_end, 4.0));
        // values_rescaled is emitted directly with a factor of 1000. Row 0's level (K 1, quantity
        // 5) becomes 5000. The unset -1 preset and row 1's unset level stay -1 and are not scaled.
        emit b.units()->values_rescaled(QStringLiteral("generator_unit"), 1000.0);
        QCOMPARE(b.model->record_at(0)->generator, 5000.0);
        QCOMPARE(b.model->record_at(0)->generator_preset, -1.0);
        QCOMPARE(b.model->record_at(1)->generator, -1.0);

        // An operator's edit of the time unit re-expresses every time.
        QVERIFY(b.units()->apply(QStringLiteral("time_unit"), QStringLiteral("ms"), false));
        QCOMPARE(b.model->record_at(0)->time, 1000.0);
        QCOMPARE(b.model->record_at(0)->pause, 2000.0);
        QCOMPARE(b.model->record_at(0)->skip_start, 3000.0);
        QCOMPARE(b.model->record_at(0)->skip_end, 4000.0);
        // The first call only relabels to m/s^2. The second is an edit to mm/s^2 that scales the
        // quantity 5 to 5000.
        QVERIFY(b.units()->apply(QStringLiteral("quantity_unit"), QStringLiteral("m/s^2"), true));
        QVERIFY(b.units()->apply(QStringLiteral("quantity_unit"), QStringLiteral("mm/s^2"), false));
        QCOMPARE(b.model->record_at(0)->quantity, 5000.0);

        // A correction only relabels, and every cell repaints.
        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        // The relabel back to s leaves time at 1000 and emits one dataChanged whose bottom-right
        // index is the last cell of the table.
        QVERIFY(b.units()->apply(QStringLiteral("time_unit"), QStringLiteral("s"), true));
        QCOMPARE(b.model->record_at(0)->time, 1000.0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(1).toModelIndex(), b.model->index(1, b.model->columnCount() - 1));

        // Impact rows carry their own units.
        b.model->set_mode(3);
        emit b.units()->values_rescaled(QStringLiteral("time_unit"), 1000.0);
        QCOMPARE(b.model->record_at(0)->time, 1000.0);
    }

    void levels_survive_a_unit_edit_data() {
        QTest::addColumn<QString>("reprod_output");
        QTest::addColumn<QString>("reprod_input");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("k");
        // Empty K units stand for the generator and quantity units: K is re-expressed with them.
        QTest::newRow("generator unit, empty K units") << ""
                                                       << ""
                                                       << "generator_unit"
                                                       << "V" << 2000.0;
        // 2 in m/s^2 is 2 / 9.80665 ≈ 0.2039 in g.
        QTest::newRow("quantity unit, empty K units") << ""
                                                      << ""
                                                      << "quantity_unit"
                                                      << "g" << 0.20394324259558566;
        // K units of their own convert in the factor instead: K stays.
        QTest::newRow("generator unit, K units set") << "m/s^2"
                                                     << "mV"
                                                     << "generator_unit"
                                                     << "V" << 2.0;
        QTest::newRow("quantity unit, K units set") << "m/s^2"
                                                    << "mV"
                                                    << "quantity_unit"
                                                    << "g" << 2.0;
    }

    // An operator's unit edit re-expresses the numbers; the generator levels recomputed afterwards (the
    // reproduction table edited, the limit changed) must still drive the generator as before.
    void levels_survive_a_unit_edit() {
        QFETCH(QString, reprod_output);
        QFETCH(QString, reprod_input);
        QFETCH(QString, field);
        QFETCH(QString, unit);
        QFETCH(double, k);
        config_bench b;
        settings::view::units* units = b.units();
        // level_row sets up row 0 with the given K units and returns its DAC value. That value
        // must sit strictly inside 1 to 1000, so neither end of the range hides a wrong result.
        const double dac = b.level_row(reprod_output, reprod_input);
        QVERIFY(dac > 1.0 && dac < 1000.0);

        // Passing false makes this a real unit edit, so numbers are re-expressed rather than
        // relabelled.
        QVERIFY(units->apply(field, unit, false));
        QVERIFY(qFuzzyCompare(b.reprod->k(0), k));
        b.model->update_levels();
        // The recomputed level, converted back to DAC units, must match the value from before the
        // edit.
        QVERIFY(qFuzzyCompare(units->generator_to_dac(b.model->record_at(0)->generator), dac));
    }

    void impact_rows() {
        config_bench b(3);
        // Impact defaults name channels by path and set the pressure and enabled_meas of each new
        // row.
        QJsonObject defaults;
        defaults.insert("ref", b.channel("ai2")->path());
        defaults.insert("dut", b.channel("ai3")->path());
        defaults.insert("pressure", 2.5);
        defaults.insert("enabled_meas", false);
        // Loads mode 3 together with these row defaults, before any row exists.
        b.load_options({{"mode", "3"}}, {}, defaults);
        b.add_rows(1);
        const config::record& r = *b.model->record_at(0);
        // Impact parameters are kept in the record's custom JSON object, not in fixed fields.
        QCOMPARE(r.custom.value("pressure").toDouble(), 2.5);
        QVERIFY(!r.enabled_meas);
        QCOMPARE(r.ref.data(), b.channel("ai2"));
        QCOMPARE(r.dut.data(), b.channel("ai3"));
        QCOMPARE(b.model->data(b.cell(0, column_kind::row_number)).toInt(), 1);
        QCOMPARE(b.model->data(b.cell(0, column_kind::pressure)).toDouble(), 2.5);
        // A parameter with no default reads as null.
        QVERIFY(b.model->data(b.cell(0, column_kind::spacer_mm)).isNull());
        QCOMPARE(b.model->data(b.cell(0, column_kind::ref)).toString(), b.channel("ai2")->full_name());

        // A typed parameter is kept as its JSON value; the whole row repaints.
        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        // A comma decimal separator is accepted, so "1,5" is stored as 1.5.
        QVERIFY(b.set(0, column_kind::spacer_mm, QStringLiteral("1,5")));
        QCOMPARE(b.model->record_at(0)->custom.value("spacer_mm").toDouble(), 1.5);
        // The first change starts at column 0 because the whole row repaints.
        QCOMPARE(changed.first().at(0).toModelIndex(), b.model->index(0, 0));
        // Text that is not a number is kept as a JSON string.
        QVERIFY(b.set(0, column_kind::pause, QStringLiteral("soon")));
        QCOMPARE(b.model->record_at(0)->custom.value("pause").toString(), QStringLiteral("soon"));

        // Demonstration names the synthesised sources in the channel cells.
        b.options()->set_impact_demonstration(true);
        QCOMPARE(b.model->data(b.cell(0, column_kind::ref)).toString(), QStringLiteral("REF (эмуляция)"));
        QCOMPARE(b.model->data(b.cell(0, column_kind::dut)).toString(), QStringLiteral("DUT (эмуляция)"));
        // EditRole still gives the real channel, so the editor shows what is stored.
        QCOMPARE(b.model->data(b.cell(0, column_kind::ref), Qt::EditRole).toString(),
                 b.channel("ai2")->full_name());

        // While a script runs nothing changes.
        b.model->set_start_disabled(true);
        QVERIFY(!b.set(0, column_kind::pressure, 1.0));
        QVERIFY(!b.set(0, column_kind::enabled_meas, Qt::Checked, Qt::CheckStateRole));
        QVERIFY(!b.set_channel(0, config::model::ref_channel_role, nullptr));
        QVERIFY(!b.set(0, column_kind::run, false));
    }

    void impact_cells_follow_the_options() {
        config_bench b(3);
        b.add_rows(1);
        QSignalSpy changed(b.model, &QAbstractItemModel::dataChanged);
        // In mode 3 the demonstration toggle repaints once.
        b.options()->set_impact_demonstration(true);
        QCOMPARE(changed.count(), 1);
        // After switching to mode 0, the same option emits no change.
        b.model->set_mode(0);
        b.options()->set_impact_demonstration(false);
        QCOMPARE(changed.count(), 1);
    }
};

FZM_TEST_MAIN(tst_config_model)
#include "tst_config_model.moc"
