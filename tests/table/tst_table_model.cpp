/*
 * Checks the base table model through a small subclass that keeps its single fixed numeric column
 * in a plain list. This lets the base's free-column, row, XML, spreadsheet and header-name
 * handling be compared against both the model's cells and that list. Each slot builds its own
 * probe_model, drives it with insert_record, insert_column, setData and the load and save calls,
 * then compares cells, titles, flags, signals and log lines. Each data-driven body is paired with
 * a matching _data slot whose rows it fetches by column name. The announcement slots change the
 * model from inside handlers of its own about-to-change signals and count the refusals in the
 * logger's recent lines.
 */
#include "table/column_names.h"
#include "table/model.h"

#include "sdk/core/logger.h"

#include "qxlsx/xlsxdocument.h"
#include "tests/support/test_main.h"

#include <QColor>
#include <QDomDocument>
#include <QSignalSpy>
#include <QTranslator>

namespace {

// A table with one fixed column of numbers, enough to drive the base's bookkeeping.
class probe_model final : public table::model {
public:
    explicit probe_model(QObject* parent = nullptr) : table::model(nullptr, parent) {
        // One fixed column makes column 0 the fixed one, so every test's free columns start at
        // index 1.
        set_fixed_column_count(1);
    }

    // Column 0 is read from values by row for display and edit; every other column and role, such
    // as the BackgroundRole used by is_red, goes to the base.
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            return values.value(index.row());
        }
        return table::model::data(index, role);
    }

    // The base calls these hooks as rows come and go, which keeps values the same length as the
    // row count; a new row starts at 0.0, hence the trailing 0 in the insertion case's expected
    // {1, 2, 3, 4, 0}.
    void insert_fixed_fields(int row) override { values.insert(row, 0.0); }
    void erase_fixed_fields(int row) override { values.removeAt(row); }
    // Runs the base's clearing first, then empties the fixed list; clear_keeps_titles checks both.
    void clear_records() override {
        table::model::clear_records();
        values.clear();
    }
    // Row 1 holds the headers, so reading starts at row 2 and goes down the given column until
    // read_number fails, appending each number without clearing first. For example, numbers in
    // rows 2 to 6 give five values and a return of 5.
    int load_xlsx_frequencies(int column, QXlsx::Document* doc) override {
        double number = 0;
        for (int row = 2; read_number(doc->read(row, column), &number); ++row) {
            values.append(number);
        }
        return static_cast<int>(values.size());
    }
    bool load_xlsx_column(int, QXlsx::Document*) override { return false; }

    QList<double> values;
};

// A single data() call at the given row, column and role, display by default.
QVariant cell(const table::model& m, int row, int column, int role = Qt::DisplayRole) {
    return m.data(m.index(row, column), role);
}

bool is_red(const table::model& m, int row, int column) {
    // Half-transparent red (alpha 128) is the background the tests expect on an empty free cell,
    // while a cell holding any value, empty text included, is expected not to show it.
    return cell(m, row, column, Qt::BackgroundRole).value<QColor>() == QColor(255, 0, 0, 128);
}

// How many recent log lines end with tail.
int log_count(const QString& tail) {
    // Tests take this count before acting and compare the difference, so matching lines left by
    // earlier tests do not count.
    int n = 0;
    for (const QString& line : fzm::logger::recent_lines()) {
        n += line.endsWith(tail) ? 1 : 0;
    }
    return n;
}

QDomElement parse(QDomDocument& document, const QString& xml) {
    // The caller's document receives the content, so the returned root stays tied to a document
    // that outlives this call.
    document.setContent(xml);
    return document.documentElement();
}

}  // namespace

// The base table: free columns, rows, XML and spreadsheet bodies, and the column-name vocabulary.
class tst_table_model final : public QObject {
    Q_OBJECT

private slots:
    // existing_free is the number of free columns already present, column is the index passed to
    // insert_column, and expected is where "New column" must land. For example, with two free
    // columns a selection on column 1 inserts at 2, a selection on the fixed column 0 inserts at
    // 1, and -1 or an index past the end (40) appends at 3.
    void insert_column_lands_after_fixed_data() {
        QTest::addColumn<int>("existing_free");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("expected");
        QTest::newRow("no free columns, no selection") << 0 << -1 << 1;
        QTest::newRow("selection on the fixed column") << 2 << 0 << 1;
        QTest::newRow("selection on a free column") << 2 << 1 << 2;
        QTest::newRow("no selection appends") << 2 << -1 << 3;
        QTest::newRow("beyond the table appends") << 2 << 40 << 3;
    }
    void insert_column_lands_after_fixed() {
        QFETCH(int, existing_free);
        QFETCH(int, column);
        QFETCH(int, expected);
        probe_model m;
        // Two rows so that the per-row checks below cover more than one row.
        m.insert_record(-1);
        m.insert_record(-1);
        for (int k = 0; k < existing_free; ++k) {
            m.insert_column(-1);
            // Renaming the earlier columns leaves the new column as the only one titled "New
            // column".
            m.setHeaderData(m.columnCount() - 1, Qt::Horizontal, QString("old %1").arg(k));
        }
        m.insert_column(column);
        // One fixed column, the existing free ones and the one just added.
        QCOMPARE(m.columnCount(), 1 + existing_free + 1);
        QCOMPARE(m.headerData(expected, Qt::Horizontal).toString(), QStringLiteral("New column"));
        for (int row = 0; row < m.rowCount(); ++row) {
            // The new column's cells must be empty, shown red and editable, while the fixed column
            // stays read-only.
            QVERIFY(!cell(m, row, expected).isValid());
            QVERIFY(is_red(m, row, expected));
            QVERIFY(m.flags(m.index(row, expected)).testFlag(Qt::ItemIsEditable));
        }
        QVERIFY(!m.flags(m.index(0, 0)).testFlag(Qt::ItemIsEditable));
    }

    // Free columns 1 and 2 hold "a" and "b" in row 0 and "d" in row 1. Removing column 1 must
    // shift the old column 2 left with its cells. Inserting a row at 0 must push "b" down and add
    // a fixed value. Removing a row out of range (-1 or 3) must do nothing.
    void columns_and_rows_keep_cells_in_step() {
        probe_model m;
        m.insert_column(-1);
        m.insert_column(-1);
        m.insert_record(-1);
        m.insert_record(-1);
        m.setData(m.index(0, 1), "a");
        m.setData(m.index(0, 2), "b");
        m.setData(m.index(1, 2), "d");
        // With free columns at 1 and 2, index 3 is one past the last column.
        m.remove_column(0);  // fixed: ignored
        m.remove_column(3);  // outside: ignored
        QCOMPARE(m.columnCount(), 3);
        m.remove_column(1);
        QCOMPARE(m.columnCount(), 2);
        QCOMPARE(cell(m, 0, 1).toString(), QStringLiteral("b"));
        QCOMPARE(cell(m, 1, 1).toString(), QStringLiteral("d"));
        // Row 0 is now a new empty row, so "b" moves to row 1 and values grows to three entries.
        m.insert_record(0);
        QCOMPARE(m.values.size(), 3);
        QVERIFY(!cell(m, 0, 1).isValid());
        QCOMPARE(cell(m, 1, 1).toString(), QStringLiteral("b"));
        m.remove_record(-1);
        m.remove_record(3);
        QCOMPARE(m.rowCount(), 3);
        m.remove_record(0);
        QCOMPARE(m.rowCount(), 2);
        QCOMPARE(m.values.size(), 2);
        QCOMPARE(cell(m, 0, 1).toString(), QStringLiteral("b"));
        // The fixed column's title cannot be changed, and setData with DisplayRole is expected to
        // be refused even on a free column.
        QVERIFY(!m.setHeaderData(0, Qt::Horizontal, "fixed"));
        QVERIFY(m.setHeaderData(1, Qt::Horizontal, "renamed"));
        QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QStringLiteral("renamed"));
        QVERIFY(!m.setData(m.index(0, 1), "x", Qt::DisplayRole));
    }

    // Every announcement kind is paired with each of the five structural changes, all expected to
    // be refused and logged once. Only insertion and removal get "sets a cell", which is not
    // refused. The expected values trace the announced change alone: appending row 4 to 1..4 gives
    // {1, 2, 3, 4, 0}, removing row 1 gives {1, 3, 4}, and a reset empties the list.
    void handlers_of_an_announcement_change_values_not_rows_data() {
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<bool>("refused");
        const QList<double> inserted{1, 2, 3, 4, 0};
        const QList<double> removed{1, 3, 4};
        for (const char* change :
             {"adds a row", "removes a row", "clears", "adds a column", "completes the change itself"}) {
            QTest::addRow("insertion, %s", change) << "insertion" << change << inserted << true;
            QTest::addRow("removal, %s", change) << "removal" << change << removed << true;
            QTest::addRow("reset, %s", change) << "reset" << change << QList<double>() << true;
        }
        QTest::newRow("insertion, sets a cell") << "insertion"
                                                << "sets a cell" << inserted << false;
        QTest::newRow("removal, sets a cell") << "removal"
                                              << "sets a cell" << removed << false;
    }
    // A handler of the table's announcement of a change still sees the table as it was, and the table
    // goes on to make the change announced: a row or column added or dropped from there is refused, and
    // a refusal of the program's own call is logged. A value changes there and shows. The watch follows
    // the table's own calls: a completion emitted by another does not end it.
    void handlers_of_an_announcement_change_values_not_rows() {
        QFETCH(QString, announced);
        QFETCH(QString, change);
        QFETCH(QList<double>, values);
        QFETCH(bool, refused);
        probe_model m;
        m.insert_column(-1);
        // Fixed values 1 to 4 make it visible afterwards which row was added or dropped.
        for (int row = 0; row < 4; ++row) {
            QVERIFY(m.insert_record(row));
            m.values[row] = row + 1;
        }
        const QModelIndex first_cell = m.index(0, 1);
        // Refusals are logged with a "table: " prefix, and the count before the act is kept so
        // that only new ones are measured.
        const QString refusal = QStringLiteral("table: ") + table::change_watch::refusal_text();
        const int refusals = log_count(refusal);
        // The handler acts only on its first call, so an announcement set off by its own call
        // cannot re-enter it.
        bool once = true;
        const auto handler = [&] {
            if (!once) {
                return;
            }
            once = false;
            if (change == QLatin1String("adds a row")) {
                QVERIFY(!m.insert_record(0));
            } else if (change == QLatin1String("removes a row")) {
                // No check on the result here; a refusal shows in values and in the log count
                // instead.
                m.remove_record(0);
            } else if (change == QLatin1String("clears")) {
                m.clear();
            } else if (change == QLatin1String("adds a column")) {
                QVERIFY(!m.insert_column(-1));
            } else if (change == QLatin1String("sets a cell")) {
                QVERIFY(m.setData(first_cell, QStringLiteral("rewritten")));
            } else {
                // Picks the completion signal that matches the announcement and emits it by name
                // through the meta-object, as another sender would. The following clear must still
                // be refused because the table's own change is unfinished.
                const char* completion = announced == QLatin1String("insertion") ? "rowsInserted"
                                         : announced == QLatin1String("removal") ? "rowsRemoved"
                                                                                 : "modelReset";
                if (announced == QLatin1String("reset")) {
                    // modelReset takes no arguments, while the row completions take a parent, a
                    // first row and a last row.
                    QVERIFY(QMetaObject::invokeMethod(&m, completion));
                } else {
                    QVERIFY(QMetaObject::invokeMethod(&m, completion, Q_ARG(QModelIndex, QModelIndex()),
                                                      Q_ARG(int, 0), Q_ARG(int, 0)));
                }
                m.clear();
            }
        };
        using qm = QAbstractItemModel;
        // The announced change is an append at row 4, a removal of row 1 or a clear, each made
        // through the table's own calls so that its watch is active.
        if (announced == QLatin1String("insertion")) {
            connect(&m, &qm::rowsAboutToBeInserted, &m, handler);
            QVERIFY(m.insert_record(4));
        } else if (announced == QLatin1String("removal")) {
            connect(&m, &qm::rowsAboutToBeRemoved, &m, handler);
            m.remove_record(1);
        } else {
            connect(&m, &qm::modelAboutToBeReset, &m, handler);
            m.clear();
        }
        // The handler must have run, otherwise the checks below would pass without testing
        // anything.
        QVERIFY(!once);
        QCOMPARE(m.values, values);
        QCOMPARE(m.rowCount(), static_cast<int>(values.size()));
        // The structural refusals include adding a column, so the fixed column and the one free
        // column remain.
        QCOMPARE(m.columnCount(), 2);
        // Exactly one new refusal line per refused case, and none when only a cell was rewritten.
        QCOMPARE(log_count(refusal) - refusals, refused ? 1 : 0);
        if (change == QLatin1String("sets a cell")) {
            QCOMPARE(cell(m, 0, 1).toString(), QStringLiteral("rewritten"));
        }
        // Once the change is complete the table takes rows again.
        QVERIFY(m.insert_record(0));
    }

    // An announcement that the table did not make (emitted by another) leaves its rows free to change.
    void an_announcement_of_another_leaves_the_table_free() {
        probe_model m;
        // Emitting the announcements by name does not start a change of the table's own, so rows
        // and columns can still be added and cleared afterwards.
        QVERIFY(QMetaObject::invokeMethod(&m, "rowsAboutToBeInserted", Q_ARG(QModelIndex, QModelIndex()),
                                          Q_ARG(int, 0), Q_ARG(int, 0)));
        QVERIFY(QMetaObject::invokeMethod(&m, "modelAboutToBeReset"));
        QVERIFY(m.insert_record(0));
        QVERIFY(m.insert_column(-1));
        m.clear();
        QCOMPARE(m.rowCount(), 0);
    }

    void clear_keeps_titles() {
        probe_model m;
        m.insert_column(-1);
        m.insert_record(-1);
        // The spy is attached after setup, so only the clear itself is counted.
        QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
        m.clear();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(m.rowCount(), 0);
        // The fixed column and the free column survive the clear; only rows and the fixed list go.
        QCOMPARE(m.columnCount(), 2);
        QVERIFY(m.values.isEmpty());
    }

    // The records property is expected to give one JSON object per row, keyed by free-column
    // title. The fixed column is left out. A duplicate title ("same") keeps the later column's
    // value "second", so row 0 has two keys. An untouched row's "note" reads as null.
    void records_give_json_per_row() {
        probe_model m;
        m.insert_column(-1);
        m.insert_column(-1);
        m.insert_column(-1);
        m.setHeaderData(1, Qt::Horizontal, "note");
        m.setHeaderData(2, Qt::Horizontal, "same");
        m.setHeaderData(3, Qt::Horizontal, "same");
        m.insert_record(-1);
        m.setData(m.index(0, 1), 12.5);
        m.setData(m.index(0, 2), "first");
        m.setData(m.index(0, 3), "second");
        m.insert_record(-1);
        const QJsonArray records = m.property("records").toJsonArray();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.at(0).toObject().value("note").toDouble(), 12.5);
        QCOMPARE(records.at(0).toObject().value("same").toString(), QStringLiteral("second"));
        QCOMPARE(records.at(0).toObject().size(), 2);
        QVERIFY(records.at(1).toObject().value("note").isNull());
    }

    void xml_round_trip() {
        probe_model m;
        m.insert_column(-1);
        m.insert_column(-1);
        m.setHeaderData(1, Qt::Horizontal, "note");
        m.setHeaderData(2, Qt::Horizontal, "Примечание");
        m.insert_record(-1);
        m.insert_record(-1);
        m.setData(m.index(0, 1), "a & <b>");
        m.setData(m.index(1, 2), "текст");
        QDomDocument document;
        // Saving writes the titles and rows as children of this root.
        QDomElement root = document.createElement("fzm-xq-probe");
        document.appendChild(root);
        m.save(root);

        probe_model back;
        QDomDocument read;
        // The document is re-read from its serialized bytes (indent 0), so escaping of "a & <b>"
        // and the Cyrillic text are tested through real XML.
        QVERIFY(read.setContent(document.toByteArray(0)));
        back.load(read.documentElement());
        // Column (0, 2) was never set, so its round trip checks how an absent value comes back.
        QCOMPARE(back.free_titles(), (QStringList{"note", "Примечание"}));
        QCOMPARE(back.rowCount(), 2);
        QCOMPARE(cell(back, 0, 1).toString(), QStringLiteral("a & <b>"));
        QCOMPARE(cell(back, 1, 2).toString(), QStringLiteral("текст"));
        // Cells from XML are text, empty text included, so nothing shows red.
        QVERIFY(cell(back, 0, 2).isValid());
        QVERIFY(!is_red(back, 0, 2));
    }

    void xml_short_record_reads_empty_text() {
        QDomDocument document;
        // Three column elements, one with no text attribute, give three titles, the last of them
        // empty. The unrelated element is skipped, and the record supplies only the first field.
        const QDomElement root = parse(document,
                                       "<t><column text='a'/><column text='b'/><column/><other/>"
                                       "<record><field value='1'/></record></t>");
        probe_model m;
        m.insert_column(-1);
        m.insert_record(-1);
        // The load replaces the model's earlier free column and row rather than adding to them.
        m.load(root);
        QCOMPARE(m.free_titles(), (QStringList{"a", "b", ""}));
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(cell(m, 0, 1).toString(), QStringLiteral("1"));
        for (int column = 1; column <= 3; ++column) {
            QVERIFY(cell(m, 0, column).isValid());
            QVERIFY(!is_red(m, 0, column));
        }
        // Fields missing from a short record read as empty text, which counts as a value and so is
        // not shown red.
        QCOMPARE(cell(m, 0, 3).toString(), QString());
    }

    // Headers go in sheet row 1 with numbers in rows 2 and 3, so an accepted sheet gives two rows.
    // The frequency column feeds the fixed list, and the other headers become lowercased free
    // titles ("NOTE" gives "note"). An empty first header, a gap before the frequency header, or
    // no frequency header at all must emit load_error once and leave the model's one row and "New
    // column" untouched.
    void xlsx_headers_data() {
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<bool>("refused");
        QTest::newRow("english") << QStringList{"Frequency, Hz", "Note"} << 2 << QStringList{"note"} << false;
        QTest::newRow("russian") << QStringList{"Примечание", "Частота, Гц"} << 2 << QStringList{"примечание"}
                                 << false;
        QTest::newRow("capitals") << QStringList{"ЧАСТОТА, ГЦ", "NOTE"} << 2 << QStringList{"note"} << false;
        QTest::newRow("english capitals") << QStringList{"FREQUENCY, Hz"} << 2 << QStringList{} << false;
        // Without a frequency column the sheet is refused and the table keeps its row and column.
        const QStringList kept{"New column"};
        QTest::newRow("first header empty") << QStringList{"", "Frequency"} << 1 << kept << true;
        QTest::newRow("gap ends the scan") << QStringList{"Note", "", "Frequency"} << 1 << kept << true;
        QTest::newRow("no frequency") << QStringList{"Time", "Note"} << 1 << kept << true;
    }
    void xlsx_headers() {
        QFETCH(QStringList, headers);
        QFETCH(int, rows);
        QFETCH(QStringList, titles);
        QFETCH(bool, refused);
        QXlsx::Document doc;
        for (int c = 0; c < headers.size(); ++c) {
            // An empty header is left unwritten so that the sheet cell is truly blank.
            if (!headers.at(c).isEmpty()) {
                doc.write(1, c + 1, headers.at(c));
            }
            // Each column gets distinct numbers, 10 and 20 times its position, so any numeric
            // column can be read as frequencies.
            doc.write(2, c + 1, 10.0 * (c + 1));
            doc.write(3, c + 1, 20.0 * (c + 1));
        }
        probe_model m;
        m.insert_column(-1);
        m.insert_record(-1);
        QSignalSpy load_error(&m, &table::model::load_error);
        m.load_xlsx(&doc);
        QCOMPARE(load_error.size(), refused ? 1 : 0);
        QCOMPARE(m.rowCount(), rows);
        QCOMPARE(m.free_titles(), titles);
        QCOMPARE(m.values.size(), rows);
    }

    void xlsx_free_column_fills_blanks_from_above() {
        QXlsx::Document doc;
        // Frequencies in rows 2 to 6 give five rows. "Note" becomes model column 1 and "Other"
        // column 2.
        doc.write(1, 1, "Frequency");
        doc.write(1, 2, "Note");
        doc.write(1, 3, "Other");
        for (int row = 2; row <= 6; ++row) {
            doc.write(row, 1, row * 10.0);
        }
        doc.write(2, 2, "a");
        doc.write(5, 2, "b");
        doc.write(3, 3, 7.0);
        probe_model m;
        m.load_xlsx(&doc);
        QCOMPARE(m.rowCount(), 5);
        // "a" at sheet row 2 and "b" at row 5 repeat into the blank rows under them.
        const QVariantList note{"a", "a", "a", "b", "b"};
        for (int row = 0; row < 5; ++row) {
            QCOMPARE(cell(m, row, 1), note.at(row));
        }
        // A blank first data cell stays empty and shows red; blanks below repeat the value above.
        QVERIFY(!cell(m, 0, 2).isValid());
        QVERIFY(is_red(m, 0, 2));
        QCOMPARE(cell(m, 1, 2).toDouble(), 7.0);
        QCOMPARE(cell(m, 4, 2).toDouble(), 7.0);
    }

    // save_xlsx is expected to write the title to row 1 of sheet column 2 and turn numeric text
    // into numbers ("12.5" becomes the double 12.5). Text that does not parse, such as "n/a",
    // "1,000" and "nan", stays text. A null or empty value leaves no cell, and true and 3 come out
    // as 1.0 and 3.0.
    void xlsx_save_turns_numeric_text_into_numbers() {
        probe_model m;
        m.insert_column(-1);
        m.setHeaderData(1, Qt::Horizontal, "note");
        for (const QVariant& value : {QVariant("12.5"), QVariant("n/a"), QVariant(), QVariant(""),
                                      QVariant("1,000"), QVariant("nan"), QVariant(true), QVariant(3)}) {
            m.insert_record(-1);
            m.setData(m.index(m.rowCount() - 1, 1), value);
        }
        QXlsx::Document doc;
        m.save_xlsx(&doc);
        QCOMPARE(doc.read(1, 2).toString(), QStringLiteral("note"));
        QCOMPARE(doc.read(2, 2).metaType().id(), QMetaType::Double);
        QCOMPARE(doc.read(2, 2).toDouble(), 12.5);
        QCOMPARE(doc.read(3, 2).toString(), QStringLiteral("n/a"));
        QVERIFY(!doc.read(4, 2).isValid());
        QVERIFY(!doc.read(5, 2).isValid());
        QCOMPARE(doc.read(6, 2).toString(), QStringLiteral("1,000"));
        QCOMPARE(doc.read(7, 2).toString(), QStringLiteral("nan"));
        QCOMPARE(doc.read(8, 2).toDouble(), 1.0);
        QCOMPARE(doc.read(9, 2).toDouble(), 3.0);

        QXlsx::Document free_only;
        // Free columns are written from sheet column 4 with their values as they are, so "12.5"
        // stays text and true stays a bool.
        m.save_xlsx_free_columns(4, &free_only);
        QCOMPARE(free_only.read(1, 4).toString(), QStringLiteral("note"));
        QCOMPARE(free_only.read(2, 4).toString(), QStringLiteral("12.5"));
        QCOMPARE(free_only.read(8, 4).toBool(), true);
    }

    // canonical_header is expected to drop the unit after a comma and the surrounding spaces,
    // match English or Russian names in any case, and return the canonical spelling. For example,
    // "  K DUT , mV/g" becomes "K DUT". An unknown name keeps its text before the comma, and empty
    // input stays empty.
    void canonical_header_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("russian with unit") << "Частота, Гц"
                                           << "Frequency";
        QTest::newRow("russian lower") << "частота"
                                       << "Frequency";
        QTest::newRow("english capitals") << "FREQUENCY, Hz"
                                          << "Frequency";
        QTest::newRow("dut channel") << "dut channel"
                                     << "DUT channel";
        QTest::newRow("spaces") << "  K DUT , mV/g"
                                << "K DUT";
        QTest::newRow("level dut") << "Level dut"
                                   << "Level DUT";
        QTest::newRow("russian K DUT") << "k ИСПЫТУЕМОГО датчика"
                                       << "K DUT";
        QTest::newRow("unknown") << "Note, x"
                                 << "Note";
        QTest::newRow("empty") << ""
                               << "";
    }
    void canonical_header() {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QCOMPARE(config::canonical_header(text), canonical);
    }

    void localized_header_without_translation() {
        // With no translator installed, a known name takes its canonical spelling and keeps its
        // unit suffix, and leading spaces are dropped. An unknown header comes back unchanged,
        // spaces included. The vocabulary is expected to hold 23 entries.
        QCOMPARE(config::localized_header("частота, Гц"), QStringLiteral("Frequency, Гц"));
        QCOMPARE(config::localized_header(" ref channel"), QStringLiteral("Ref channel"));
        QCOMPARE(config::localized_header(" Note, x"), QStringLiteral(" Note, x"));
        QCOMPARE(config::column_names.size(), std::size_t(23));
    }

    void localized_header_in_russian() {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(":/i18n/fzm-krel_ru_RU.qm")));
        // The translator is installed on the application as a whole, so it is removed at the end
        // to keep later slots untranslated.
        QCoreApplication::installTranslator(&translator);
        // Each canonical name must localize to its Russian alias, and a unit suffix must pass
        // through unchanged.
        for (const config::column_name& row : config::column_names) {
            QCOMPARE(config::localized_header(QString::fromUtf8(row.canonical)),
                     QString::fromUtf8(row.alias));
        }
        QCOMPARE(config::localized_header("Frequency, Hz"), QStringLiteral("Частота, Hz"));
        QCOMPARE(config::localized_header("ref channel"), QStringLiteral("Опорный канал"));
        QCOMPARE(config::localized_header("Level DUT, mV"), QStringLiteral("Уровень испытуемого канала, mV"));
        QCOMPARE(config::localized_header("Note, x"), QStringLiteral("Note, x"));
        QCOMPARE(table::model::tr("New column"), QStringLiteral("Новый столбец"));
        QCoreApplication::removeTranslator(&translator);
    }
};

FZM_TEST_MAIN_CORE(tst_table_model)
#include "tst_table_model.moc"
