// A script's calls on the result table in any order, with handlers of the table's own signals that change
// it again: the rows stay in ascending order of unique ids, each id is found at its row, a handler sees
// the rows a view sees, and the count a view keeps from the signals is the table's. Without handlers the
// table holds exactly what the calls wrote.
#include "result/model.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

namespace {

// Ids a script may well write: equal, neighbouring, of either sign, far apart.
const double ids[16] = {0.0,
                        -0.0,
                        1.0,
                        -1.0,
                        0.5,
                        1.5,
                        2.0,
                        3.0,
                        1e300,
                        -1e300,
                        std::nextafter(1.0, 2.0),
                        std::nextafter(1.0, 0.0),
                        4.0,
                        5.0,
                        6.0,
                        7.0};

// Cursor over the fuzz bytes. next yields 0 once they run out, so a short input still sets up the
// impact mode and all six handlers.
struct input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

// Aborting makes the fuzzer keep the input that broke a rule.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// count is no action. It is the modulus that picks one of the five others, and act ignores it as
// it does none.
enum class action : std::uint8_t { none, clear, remove, write, columns, count };

struct handler {
    action what = action::none;
    double id = 0.0;
};

// Changes the table from inside a signal handler, while the table may be partway through its own
// change.
void act(result::model& m, const handler& h) {
    switch (h.what) {
        case action::clear:
            m.clear();
            break;
        case action::remove:
            m.remove_record(h.id);
            break;
        case action::write:
            m.set_values(h.id, QJsonArray{h.id, QStringLiteral("handler")});
            break;
        case action::columns:
            m.set_columns(QJsonArray{"a", "b"});
            break;
        case action::none:
        case action::count:
            break;
    }
}

// Checked after every step. The list matches rowCount, ids are finite and strictly ascending,
// which also makes them unique, and get_record finds each id by its own value. get_record needs
// the non-const model, hence the cast.
void check_rows(const result::model& m) {
    const QList<result::record>& rows = m.record_list();
    require(rows.size() == m.rowCount());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        require(std::isfinite(rows.at(i).id));
        require(i == 0 || rows.at(i - 1).id < rows.at(i).id);
        require(const_cast<result::model&>(m).get_record(rows.at(i).id).value("id").toDouble() ==
                rows.at(i).id);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_result_rows";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    input in{data, size};
    result::model m(nullptr);
    m.set_columns(QJsonArray{"a", "b"});
    // The first byte sets impact mode. The next six set one handler each, and every later byte is
    // one call.
    const bool impact = in.next() & 1;
    m.set_impact_mode(impact);

    // One handler per signal, each acting once at a time (no endless chains of its own making).
    handler handlers[6];
    bool any_handler = false;
    for (handler& h : handlers) {
        const std::uint8_t b = in.next();
        // b % 5 picks the action and bits 3 to 6 the id. For b = 43, 43 % 5 = 3 gives write and
        // (43 >> 3) & 15 = 5 gives id 1.5.
        h.what = static_cast<action>(b % static_cast<std::uint8_t>(action::count));
        h.id = ids[(b >> 3) & 15];
        any_handler = any_handler || h.what != action::none;
    }
    // While a handler acts, busy turns every other handler into a no-op, so one change cannot
    // start an endless chain. The counting lambdas still run.
    bool busy = false;
    const auto run = [&](const handler& h) {
        if (busy || h.what == action::none) {
            return;
        }
        busy = true;
        act(m, h);
        busy = false;
    };

    // What a view knows of the table from its signals alone.
    int view_rows = 0;
    using qm = QAbstractItemModel;
    // Rows go in one at a time. Whatever a handler changes before the insertion must reach
    // view_rows through its own signals, or the second check fails.
    QObject::connect(&m, &qm::rowsAboutToBeInserted, &m, [&](const QModelIndex&, int first, int last) {
        require(m.rowCount() == view_rows && first >= 0 && first <= view_rows && last == first);
        run(handlers[0]);
        require(m.rowCount() == view_rows);
    });
    QObject::connect(&m, &qm::rowsInserted, &m, [&](const QModelIndex&, int first, int last) {
        view_rows += last - first + 1;
        require(m.rowCount() == view_rows);
        run(handlers[1]);
    });
    // The removed range must lie within the rows the view knows.
    QObject::connect(&m, &qm::rowsAboutToBeRemoved, &m, [&](const QModelIndex&, int first, int last) {
        require(m.rowCount() == view_rows && first >= 0 && last < view_rows);
        run(handlers[2]);
        require(m.rowCount() == view_rows);
    });
    QObject::connect(&m, &qm::rowsRemoved, &m, [&](const QModelIndex&, int first, int last) {
        view_rows -= last - first + 1;
        require(m.rowCount() == view_rows);
        run(handlers[3]);
    });
    QObject::connect(&m, &qm::modelAboutToBeReset, &m, [&] { run(handlers[4]); });
    // A reset is the one signal after which the view takes the count from the table itself.
    QObject::connect(&m, &qm::modelReset, &m, [&] { view_rows = m.rowCount(); });
    // Changed rows must be valid, in order and within the view's rows.
    QObject::connect(&m, &qm::dataChanged, &m, [&](const QModelIndex& from, const QModelIndex& to) {
        require(from.isValid() && to.isValid() && to.row() < view_rows && from.row() <= to.row());
        run(handlers[5]);
    });

    // std::map gives the ascending order the rows must have. 0.0 and -0.0 are one key, as they
    // must be one row.
    std::map<double, int> written;  // id -> the write that holds it, while no handler acts
    int step = 0;
    // The cap of 4000 steps bounds the time of one input.
    while (in.more() && step < 4000) {
        const std::uint8_t b = in.next();
        const double id = ids[(b >> 3) & 15];
        // Bits 0 to 2 pick the call. Writes take three of the eight cases, so the table tends to
        // grow.
        switch (b & 7) {
            case 0:
            case 1:
            case 2:
                m.set_values(id, QJsonArray{step, QStringLiteral("row")});
                written[id] = step;
                break;
            case 3:
                m.remove_record(id);
                written.erase(id);
                break;
            case 4:
                // (b >> 3) == 0 only for b = 4, so clear is rare. Every other case-4 byte writes a
                // one-value row.
                if ((b >> 3) == 0) {
                    m.clear();
                    written.clear();
                } else {
                    m.set_values(id, QJsonArray{step});
                    written[id] = step;
                }
                break;
            case 5:
                // Series calls are made only in impact mode. Without handlers, the check below
                // requires that they leave the written rows as they were.
                if (impact) {
                    m.start_impact_series(QJsonObject{{"s", int(b >> 3)}});
                }
                break;
            case 6:
                if (impact) {
                    m.select_impact_series(int(b >> 3) % 4);
                }
                break;
            case 7:
                m.set_columns(QJsonArray{"a", "b", "c"});
                break;
        }
        ++step;
        check_rows(m);
        require(view_rows == m.rowCount());
        // Handlers write rows the map does not track, so the exact contents are compared only when
        // no handler acts.
        if (!any_handler) {
            require(m.rowCount() == int(written.size()));
            int row = 0;
            for (const auto& [wid, k] : written) {
                require(m.record_list().at(row).id == wid);
                // The first value of each row is the step that wrote it, so an older write left in
                // place would show here.
                require(m.record_list().at(row).values.value(0).toInt() == k);
                ++row;
            }
        }
        if (impact) {
            require(m.impact_summary().value("count").toInt() >= 0);
        }
    }
    return 0;
}
