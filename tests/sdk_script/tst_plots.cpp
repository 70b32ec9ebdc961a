/*
 * Tests the plotting model that scripts draw into: a plots registry that finds or makes charts by
 * name, charts that hold value axes and series, and series that keep their point data apart from
 * their other keys. Most slots build a plots or a chart directly and check counts, index lookups
 * and emitted signals. The later slots run script text through an engine, wait for its stoped
 * signal, and then read the plots that the engine exposes to scripts as fzm.plots. Each
 * data-driven slot pairs with a _data slot that fills the rows QFETCH reads. Cut series are
 * checked against series::max_points and against the logger's line_added signal.
 */
#include "sdk/core/logger.h"
#include "sdk/script/engine.h"
#include "sdk/script/plots.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/test_main.h"

#include <algorithm>
#include <cmath>
#include <limits>

using fzm::scr::plots;
namespace plot = fzm::scr::plot;

class tst_plots : public QObject {
    Q_OBJECT

private slots:
    // Adding an existing name returns the chart already there and emits no second chart_added.
    // Lookups by an index outside [0, count) give nullptr. Removing an unknown name returns false
    // and emits no chart_removing.
    void add_finds_or_makes_and_remove_drops() {
        plots p;
        QSignalSpy added(&p, &plots::chart_added);
        QSignalSpy removing(&p, &plots::chart_removing);
        plot::chart* waves = p.add(QStringLiteral("waves"));
        QVERIFY(waves);
        // The same pointer comes back, and added stays at 2 below, so finding a chart does not
        // count as making one.
        QCOMPARE(p.add(QStringLiteral("waves")), waves);
        plot::chart* afc = p.add(QStringLiteral("afc"));
        QCOMPARE(p.count(), 2);
        QCOMPARE(p.chart(1), afc);
        QCOMPARE(p.chart(2), nullptr);
        QCOMPARE(p.chart(-1), nullptr);
        QCOMPARE(p.charts().size(), 2);
        QCOMPARE(added.count(), 2);
        QVERIFY(p.remove(QStringLiteral("waves")));
        QVERIFY(!p.remove(QStringLiteral("waves")));
        QCOMPARE(removing.count(), 1);
        // With "waves" gone, "afc" moves down from index 1 to index 0.
        QCOMPARE(p.chart(0), afc);
        p.clear();
        QCOMPARE(p.count(), 0);
    }

    // The x, y and labels keys go into data(); name, axis, tag, color, point and any other key
    // stay in description(), which can still be extended after the series is made.
    void chart_add_splits_data_and_description() {
        plot::chart c(QStringLiteral("waves"));
        QSignalSpy adding(&c, &plot::chart::adding_series);
        QCOMPARE(c.axes_count(), 1);  // a chart starts with its first value axis
        plot::series* s = c.add(QJsonObject{{"name", "REF"},
                                            {"axis", 1},
                                            {"tag", "t1"},
                                            {"color", 0x0077cc},
                                            {"x", QJsonArray{0, 1, 2}},
                                            {"y", QJsonArray{5, 6, 7}},
                                            {"labels", QJsonArray{"a", "", ""}},
                                            {"point", QJsonObject{{"type", 0}, {"size", 6}}},
                                            {"unit_field", "ref_output_unit"}});
        // adding_series fires once per chart::add.
        QCOMPARE(adding.count(), 1);
        QCOMPARE(s->name(), QStringLiteral("REF"));
        QCOMPARE(s->axis_index(), 1);
        QCOMPARE(s->color(), 0x0077cc);
        QCOMPARE(s->tag(), QStringLiteral("t1"));
        // QJsonObject keeps its keys sorted, so the order is labels, x, y whatever order they were
        // given in.
        QCOMPARE(s->data().keys(), (QStringList{"labels", "x", "y"}));
        QVERIFY(!s->description().contains("x"));
        QCOMPARE(s->description().value("unit_field").toString(), QStringLiteral("ref_output_unit"));
        // A description key set after creation lands beside the ones given to add.
        s->set_description_value(QStringLiteral("y_unit"), QStringLiteral("mV"));
        QCOMPARE(s->description().value("y_unit").toString(), QStringLiteral("mV"));
        QCOMPARE(s->labels(), (QStringList{"a", "", ""}));
        QCOMPARE(c.series_count(), 1);
        QCOMPARE(c.get_series(0), s);
        // With one series, index 1 is already out of range.
        QCOMPARE(c.get_series(1), nullptr);
    }

    void single_x_is_the_step_of_an_array_y_data() {
        QTest::addColumn<QJsonValue>("x");
        QTest::addColumn<QList<double>>("expected");
        // A number x with an array y acts as a step: point i gets x = i * step, so 0.5 over three
        // y values gives 0, 0.5, 1.0.
        QTest::newRow("step") << QJsonValue(0.5) << QList<double>{0, 0.5, 1.0};
        // A step of 0 is taken as 1, so three points get 0, 1, 2 rather than all collapsing onto
        // 0.
        QTest::newRow("zero counts as one") << QJsonValue(0) << QList<double>{0, 1, 2};
        QTest::newRow("array") << QJsonValue(QJsonArray{3, 4, 5}) << QList<double>{3, 4, 5};
    }
    void single_x_is_the_step_of_an_array_y() {
        QFETCH(QJsonValue, x);
        QFETCH(QList<double>, expected);
        plot::chart c(QStringLiteral("waves"));
        // Only the x given varies; y always holds three numbers, so the step rows yield three xs.
        plot::series* s = c.add(QJsonObject{{"x", x}, {"y", QJsonArray{1, 2, 3}}});
        QCOMPARE(s->xs(), expected);
    }

    void data_comes_back_as_it_was_set_data() {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QList<double>>("xs");
        QTest::addColumn<QList<double>>("ys");
        // Expected NaN marks an entry that cannot be read as a number.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("numbers") << QJsonObject{{"x", QJsonArray{-0.25, 0, 1e-9, 3}},
                                                {"y", QJsonArray{2.5, -7, 1e300, 4}},
                                                {"labels", QJsonArray{"a", "", "", "d"}}}
                                 << QList<double>{-0.25, 0, 1e-9, 3} << QList<double>{2.5, -7, 1e300, 4};
        // A text and a null inside y both read as NaN, yet data() still gives back the original
        // mixed array.
        QTest::newRow("a text among the numbers")
            << QJsonObject{{"x", QJsonArray{0, 1, 2}}, {"y", QJsonArray{1, "two", QJsonValue()}}}
            << QList<double>{0, 1, 2} << QList<double>{1, nan, nan};
        QTest::newRow("single x") << QJsonObject{{"x", 0.5}, {"y", QJsonArray{1, 2}}} << QList<double>{0, 0.5}
                                  << QList<double>{1, 2};
        // Step 2 over two y values gives xs 0 and 2, and the boolean in y reads as NaN.
        QTest::newRow("single x before a mixed y") << QJsonObject{{"x", 2}, {"y", QJsonArray{1, true}}}
                                                   << QList<double>{0, 2} << QList<double>{1, nan};
        QTest::newRow("empty arrays")
            << QJsonObject{{"x", QJsonArray{}}, {"y", QJsonArray{}}} << QList<double>{} << QList<double>{};
        // When y is a single number too, x is a point rather than a step, so there is one point.
        QTest::newRow("single numbers")
            << QJsonObject{{"x", 1}, {"y", 2}} << QList<double>{1} << QList<double>{2};
        // Without y, ys is empty while xs still comes from the x array.
        QTest::newRow("no y") << QJsonObject{{"x", QJsonArray{1, 2}}} << QList<double>{1, 2}
                              << QList<double>{};
        // An array inside x is no number and reads as NaN.
        QTest::newRow("nested x") << QJsonObject{{"x", QJsonArray{QJsonArray{1}}}, {"y", QJsonArray{1}}}
                                  << QList<double>{nan} << QList<double>{1};
    }
    // A series hands its data back exactly as it was given, whatever form it takes inside, and reads
    // its points from it the same way.
    void data_comes_back_as_it_was_set() {
        QFETCH(QJsonObject, data);
        QFETCH(QList<double>, xs);
        QFETCH(QList<double>, ys);
        // NaN never equals itself, so the comparison counts two NaNs at the same place as equal.
        const auto same = [](const QList<double>& a, const QList<double>& b) {
            if (a.size() != b.size()) {
                return false;
            }
            for (qsizetype i = 0; i < a.size(); ++i) {
                if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) {
                    return false;
                }
            }
            return true;
        };
        plot::chart c(QStringLiteral("waves"));
        QJsonObject added = data;
        // The name is added only to the object passed to add; the checks below show it lands in
        // description() and not in data().
        added.insert(QStringLiteral("name"), QStringLiteral("REF"));
        plot::series* s = c.add(added);
        QCOMPARE(s->data(), data);
        QVERIFY(same(s->xs(), xs));
        QVERIFY(same(s->ys(), ys));
        QCOMPARE(s->description(), (QJsonObject{{"name", "REF"}}));

        // This series starts with other data, including an extra key z, so the checks after
        // set_data show the new object replaces the old data as a whole.
        plot::series* other = c.add(QJsonObject{{"x", QJsonArray{9}}, {"y", QJsonArray{9}}, {"z", 1}});
        QSignalSpy changed(other, &plot::series::data_changed);
        other->set_data(data);
        // set_data emits data_changed exactly once per call.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(other->data(), data);
        QVERIFY(same(other->xs(), xs));
        QVERIFY(same(other->ys(), ys));
    }

    // clear_by_tag removes matching series from every chart and returns how many it removed, here
    // one from each chart. Charts, series with another tag and untagged series all stay.
    void clear_by_tag_keeps_charts_and_other_series() {
        plots p;
        plot::chart* a = p.add(QStringLiteral("a"));
        plot::chart* b = p.add(QStringLiteral("b"));
        a->add(QJsonObject{{"tag", "impact-sensitivity"}});
        a->add(QJsonObject{{"tag", "other"}});
        b->add(QJsonObject{{"tag", "impact-sensitivity"}});
        b->add(QJsonObject{{"name", "untagged"}});
        QCOMPARE(p.clear_by_tag(QStringLiteral("impact-sensitivity")), 2);
        QCOMPARE(p.count(), 2);
        QCOMPARE(a->series_count(), 1);
        QCOMPARE(a->get_series(0)->tag(), QStringLiteral("other"));
        QCOMPARE(b->series_count(), 1);
        a->clear();
        QCOMPARE(a->series_count(), 0);
        // chart::clear drops the series but keeps the first value axis.
        QCOMPARE(a->axes_count(), 1);
    }

    // A series is bound to an axis by its axis index, and fit on an axis looks only at that axis's
    // series.
    void axis_fit_uses_its_own_series() {
        plot::chart c(QStringLiteral("x"));
        plot::axis* second = c.add_axis(QJsonObject{});
        QCOMPARE(c.axes_count(), 2);
        QCOMPARE(c.axis_at(1), second);
        QCOMPARE(c.axis_at(2), nullptr);
        c.add(QJsonObject{{"y", QJsonArray{1, 3}}});
        // The null entry in this y must not break the fit of the second axis.
        c.add(QJsonObject{{"axis", 1}, {"y", QJsonArray{-100, 100, QJsonValue()}}});
        c.axis_at(0)->fit();
        second->fit();
        // Axis 0 covers 1..3 and stays well below 50, so the second axis's ±100 series did not
        // stretch it.
        QVERIFY(c.axis_at(0)->min() <= 1 && c.axis_at(0)->max() >= 3 && c.axis_at(0)->max() < 50);
        QVERIFY(second->min() <= -100 && second->max() >= 100);
        // A non-ASCII title is stored and returned unchanged.
        second->set_title(QStringLiteral("DUT, пКл"));
        QCOMPARE(second->title(), QStringLiteral("DUT, пКл"));
    }

    void axis_fit_stays_within_the_doubles_data() {
        QTest::addColumn<QJsonArray>("ys");
        constexpr double largest = std::numeric_limits<double>::max();
        QTest::newRow("the widest values") << QJsonArray{-largest, 1.7e308, largest};
        // Even when every value is the same, and that value is the largest double, the fit must
        // still give min < max.
        QTest::newRow("one value, the largest") << QJsonArray{largest, largest};
        QTest::newRow("one value, the lowest") << QJsonArray{-largest};
    }

    // A fitted range holds its values with a margin, but stops at the largest double rather than overflow.
    void axis_fit_stays_within_the_doubles() {
        QFETCH(QJsonArray, ys);
        plot::chart c(QStringLiteral("x"));
        c.add(QJsonObject{{"y", ys}});
        c.axis_at(0)->fit();
        const double min = c.axis_at(0)->min();
        const double max = c.axis_at(0)->max();
        // On failure, the message prints the fitted bounds.
        QVERIFY2(std::isfinite(min) && std::isfinite(max) && min < max,
                 qPrintable(QStringLiteral("%1 %2").arg(min).arg(max)));
        for (const QJsonValue& y : ys) {
            QVERIFY(min <= y.toDouble() && y.toDouble() <= max);
        }
    }

    // Scripts reach the same plots object through fzm.plots. Charts, axes and series made from
    // script text are then read back from C++.
    void scripts_draw_through_fzm_plots() {
        fzm::scr::engine e;
        QSignalSpy stoped(&e, &fzm::scr::engine::stoped);
        // A dynamic property set from C++ before the runs is checked at the end, to show that
        // clearing does not drop it.
        e.plots()->setProperty("impact_previous_auto_clear", true);
        QVERIFY(e.evaluate(QStringLiteral(
            "var c = fzm.plots.add('Удар №1 — осциллограммы');"
            "c.x_title = 'Время, с';"
            "if (c.axes_count() < 2) c.add_axis({});"
            "c.axis_at(1).title = 'DUT';"
            "var s = c.add({name: c.name() + ' REF', axis: 0, tag: 'impact-wave-1', color: 0x0077cc,"
            "               x: [0, 0.001], y: [1, 2], labels: ['a', ''], point: {type: 0, size: 7}});"
            "c.axis_at(0).fit();"
            "fzm.plots.add('other');"
            "fzm.plots.remove('other');"
            "if (fzm.plots.chart(0).series_count() !== 1 || fzm.plots.charts().length !== 1) throw "
            "'count';")));
        // The checks below read the plots only after the run has ended with stoped.
        QTRY_COMPARE(stoped.count(), 1);
        QCOMPARE(e.plots()->count(), 1);
        plot::chart* c = e.plots()->chart(0);
        QCOMPARE(c->x_title(), QStringLiteral("Время, с"));
        QCOMPARE(c->axis_at(1)->title(), QStringLiteral("DUT"));
        QCOMPARE(c->get_series(0)->name(), QStringLiteral("Удар №1 — осциллограммы REF"));
        // Auto-clear empties the plots at the next run; dynamic properties stay.
        QVERIFY(e.plots()->auto_clear());
        // Even an empty script starts a run, and with auto_clear on the charts are already gone
        // when evaluate returns, before stoped fires.
        QVERIFY(e.evaluate(QString()));
        QCOMPARE(e.plots()->count(), 0);
        QTRY_COMPARE(stoped.count(), 2);
        e.plots()->set_auto_clear(false);
        // With auto_clear off, a chart made from C++ between runs survives the next run.
        e.plots()->add(QStringLiteral("kept"));
        QVERIFY(e.evaluate(QString()));
        QTRY_COMPARE(stoped.count(), 3);
        QCOMPARE(e.plots()->count(), 1);
        QCOMPARE(e.plots()->property("impact_previous_auto_clear").toBool(), true);
    }
    // What a script's series says was cut counts only its own points and labels: a long array under
    // another key, or many labels on a few points, is not a count of points given. Points past the bound
    // are cut and logged whether they come as x and y or as y alone, in plain or typed arrays; a series
    // of exactly the bound is whole and not noted as cut.
    void a_series_counts_what_was_cut_of_it_data() {
        // The data keys of the series: long holds the bound + 1 numbers, exact the bound, typed_long and
        // typed_exact the same in Float64Arrays.
        QTest::addColumn<QString>("data");
        // Number of points kept; in these rows it is either max_points or the three given.
        QTest::addColumn<qsizetype>("points");  // kept
        // Points given before the cut, or 0 when nothing was cut.
        QTest::addColumn<qsizetype>("points_given");
        QTest::addColumn<qsizetype>("labels_given");
        // long holds max_points + 1 numbers, so a cut series reports n as given while keeping
        // max_points.
        const qsizetype most = plot::series::max_points;
        const qsizetype n = most + 1;
        QTest::newRow("points past the bound") << "x: long, y: long" << most << n << qsizetype(0);
        QTest::newRow("only y, past the bound") << "y: long" << most << n << qsizetype(0);
        // A series of exactly max_points is whole, so points_given is 0.
        QTest::newRow("only y, at the bound") << "y: exact" << most << qsizetype(0) << qsizetype(0);
        QTest::newRow("x and y at the bound") << "x: exact, y: exact" << most << qsizetype(0) << qsizetype(0);
        // A step x does not change the cut: y alone sets how many points there are.
        QTest::newRow("a step for x, y past the bound") << "x: 0.5, y: long" << most << n << qsizetype(0);
        QTest::newRow("Float64Array, only y, past the bound") << "y: typed_long" << most << n << qsizetype(0);
        QTest::newRow("Float64Array, only y, at the bound")
            << "y: typed_exact" << most << qsizetype(0) << qsizetype(0);
        QTest::newRow("Float64Array x past the bound, plain y")
            << "x: typed_long, y: exact" << most << n << qsizetype(0);
        // Long labels on three points are counted as labels given, not as points given, and
        // nothing is logged.
        QTest::newRow("few points, labels past the points' bound")
            << "y: [0, 1, 2], labels: long" << qsizetype(3) << qsizetype(0) << n;
        // A long array under a key other than x, y or labels counts for nothing.
        QTest::newRow("few points, another key past the bound")
            << "y: [0, 1, 2], extra: long" << qsizetype(3) << qsizetype(0) << qsizetype(0);
    }

    void a_series_counts_what_was_cut_of_it() {
        QFETCH(QString, data);
        QFETCH(qsizetype, points);
        QFETCH(qsizetype, points_given);
        QFETCH(qsizetype, labels_given);
        fzm::scr::engine e;
        QSignalSpy stoped(&e, &fzm::scr::engine::stoped);
        QSignalSpy lines(fzm::logger::instance(), &fzm::logger::line_added);
        // long holds 0..max_points, so each entry equals its index. exact is its first max_points
        // entries, and the typed versions copy both. One series gets the data through add and
        // another through set_data, and both must behave the same.
        QVERIFY(e.evaluate(QStringLiteral("var long = new Array(%1);"
                                          "for (var i = 0; i < long.length; ++i) long[i] = i;"
                                          "var exact = long.slice(0, %1 - 1);"
                                          "var typed_long = new Float64Array(long), typed_exact = "
                                          "new Float64Array(exact);"
                                          "var c = fzm.plots.add('c');"
                                          "c.add({name: 'added', %2});"
                                          "c.add({name: 'set'}).set_data({%2});")
                               .arg(plot::series::max_points + 1)
                               .arg(data)));
        QTRY_COMPARE(stoped.count(), 1);
        plot::chart* c = e.plots()->chart(0);
        QVERIFY(c && c->series_count() == 2);
        // Index 0 is the series made by add and index 1 the one filled by set_data.
        for (int i = 0; i < 2; ++i) {
            plot::series* s = c->get_series(i);
            QCOMPARE(s->ys().size(), points);
            QCOMPARE(s->xs().size(), points);
            // Because each y equals its index, the last kept y is points - 1: 3 points end at 2,
            // and a cut series ends at max_points - 1.
            QCOMPARE(s->ys().last(), double(points - 1));
            QCOMPARE(s->points_given(), points_given);
            QCOMPARE(s->labels_given(), labels_given);
            const QString cut_line =
                QStringLiteral("Chart \"c\", series \"%1\": %2 points given, the first %3 are kept")
                    .arg(s->name())
                    .arg(points_given)
                    .arg(plot::series::max_points);
            // Lines are matched by their ending, so whatever the logger puts before the message
            // does not matter.
            const bool logged = std::any_of(lines.begin(), lines.end(), [&](const QList<QVariant>& l) {
                return l.at(0).toString().endsWith(cut_line);
            });
            // The cut is logged exactly when points were cut; labels past the bound alone do not
            // log it.
            QCOMPARE(logged, points_given > 0);
        }
    }
};

FZM_TEST_MAIN_CORE(tst_plots)
#include "tst_plots.moc"
