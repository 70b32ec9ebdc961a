/*
 * Checks the charge-amplifier calibration rows that impact::calibration_parameters returns:
 * exactly three, in a fixed order of keys and labels, each defaulting to zero with zero as its
 * lower bound, no upper bound and not integer-only. It also checks that every call returns the
 * same list object.
 */
#include "impact/calibration_parameters.h"

#include "tests/support/test_main.h"

#include <QTest>

#include <cmath>

// The charge-amplifier calibration rows that options, records and checks share.
class tst_calibration_parameters final : public QObject {
    Q_OBJECT

private slots:
    void rows() {
        const QList<config::parameters::impact_parameter>& rows = impact::calibration_parameters();
        QCOMPARE(rows.size(), 3);
        const QStringList keys = {"nexus_ref", "nexus_dut", "reference_pc_per_g"};
        const QStringList labels = {"Коэффициент REF, мВ/пКл", "Коэффициент DUT, мВ/пКл",
                                    "Чувствительность опорного датчика, пКл/g"};
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].key, keys[i]);
            QCOMPARE(rows[i].label, labels[i]);
            QCOMPARE(rows[i].default_value, 0.0);
            QCOMPARE(rows[i].minimum, 0.0);
            // isinf alone would also pass negative infinity, so the sign test pins the maximum to
            // positive infinity, meaning no upper bound.
            QVERIFY(std::isinf(rows[i].maximum) && rows[i].maximum > 0);
            QVERIFY(!rows[i].integer);
        }
    }

    // Compares addresses rather than contents, so two calls returning equal lists built separately
    // would fail; the list must be one object.
    void built_once() { QCOMPARE(&impact::calibration_parameters(), &impact::calibration_parameters()); }
};

FZM_TEST_MAIN_CORE(tst_calibration_parameters)
#include "tst_calibration_parameters.moc"
