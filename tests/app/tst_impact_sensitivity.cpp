#include "app/impact_sensitivity.h"
#include "result/model.h"
#include "sdk/script/plots.h"
#include "settings/units_record.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>

#include "tests/support/prompt_recorder.h"
#include "tests/support/test_main.h"

namespace {

// An impact row of 24 values with the acceleration, the sensitivity and the series id in place.
QJsonArray shot(double acceleration, double sensitivity, int series) {
    QJsonArray values;
    for (int i = 0; i < 24; ++i) {
        values.append(i);
    }
    values[7] = acceleration;
    values[9] = sensitivity;
    values[21] = series;
    return values;
}

}  // namespace

// The sensitivity chart follows the impact result table.
class tst_impact_sensitivity final : public QObject {
    Q_OBJECT

private slots:
    void follows_the_impact_results() {
        settings::view::units units;
        result::model model(&units);
        model.set_impact_mode(true);
        fzm::scr::plots plots;
        app::follow_impact_results(&model, &plots);

        model.start_impact_series(QJsonObject{{"is_emulation", true}});
        QCOMPARE(plots.count(), 0);  // no shots yet: no chart
        model.set_values(1, shot(20.0, 0.5, 1));
        model.set_values(2, shot(10.0, 0.7, 1));
        model.set_values(3, shot(10.0, 0.6, 1));

        QCOMPARE(plots.count(), 1);
        fzm::scr::plot::chart* first = plots.chart(0);
        QCOMPARE(first->name(),
                 QString::fromUtf8("Эмуляция — Удар — чувствительность от ускорения — серия 1"));
        QCOMPARE(first->series_count(), 1);
        QCOMPARE(first->get_series(0)->data().value("x").toArray(), QJsonArray({10.0, 10.0, 20.0}));
        QCOMPARE(first->get_series(0)->data().value("y").toArray(), QJsonArray({0.6, 0.7, 0.5}));

        // A removed shot leaves the chart.
        model.remove_record(1);
        QCOMPARE(first->get_series(0)->data().value("x").toArray(), QJsonArray({10.0, 10.0}));

        // The next series draws in its own chart; the earlier one stays.
        model.start_impact_series(QJsonObject{{"is_emulation", false}});
        model.set_values(4, shot(30.0, 0.4, 2));
        QCOMPARE(plots.count(), 2);
        QCOMPARE(plots.chart(1)->name(), QString::fromUtf8("Удар — чувствительность от ускорения — серия 2"));
        QCOMPARE(first->series_count(), 1);

        // Clearing the table takes the series off every chart and keeps the charts.
        model.clear();
        QCOMPARE(plots.count(), 2);
        QCOMPARE(first->series_count(), 0);
        QCOMPARE(plots.chart(1)->series_count(), 0);
    }
};

FZM_TEST_MAIN(tst_impact_sensitivity)
#include "tst_impact_sensitivity.moc"
