#include "qxlsx/text_rules.h"
#include "tests/support/test_main.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <clocale>
#include <cstdlib>
#include <cstring>

using QXlsx::detail::read_number;

namespace {

// The number a cell's text holds as QString::toDouble reads it, and whether it reads at all.
struct reading {
    // True only when the whole text was read as a number; same() looks at value only then.
    bool ok = false;
    double value = 0;
};

reading qt_reading(const QByteArray& text) {
    reading r;
    // The bytes are decoded as UTF-8 first, so multi-byte texts in the data reach Qt as the
    // characters they encode.
    r.value = QString::fromUtf8(text).toDouble(&r.ok);
    return r;
}

reading our_reading(const QByteArray& text) {
    reading r;
    // The view is built from the byte count, so read_number sees exactly the array's bytes and
    // needs no terminating null.
    r.ok = read_number(std::string_view(text.constData(), size_t(text.size())), &r.value);
    return r;
}

// The same bits: -0 differs from 0 here, as it does in a cell.
bool same(const reading& a, const reading& b) {
    // Compares the stored bytes rather than using ==, so 0 and -0 count as different, and a NaN
    // matches a NaN with the same bits; two failed readings match whatever their values are.
    return a.ok == b.ok && (!a.ok || std::memcmp(&a.value, &b.value, sizeof a.value) == 0);
}

}  // namespace

// Numbers in cell texts: the fast reading gives what QString::toDouble gives, bit for bit, and plain
// decimals what the C library's correctly rounded strtod gives.
class tst_text_rules final : public QObject {
    Q_OBJECT

private slots:
    void reads_numbers_as_qt_does_data() {
        QTest::addColumn<QByteArray>("text");
        // Adjacent string literals are joined into one element; splitting the hex escape from the
        // following "1" stops the escape from taking that digit into itself.
        const char* const texts[] = {"0",
                                     "-0",
                                     "0.0",
                                     "-0.0",
                                     ".5",
                                     "5.",
                                     "-.5",
                                     "007",
                                     "1e5",
                                     "1E-5",
                                     "1e+5",
                                     "-1.5e3",
                                     "123456789012345",
                                     "1234567890123456",
                                     "123456789012345678901",
                                     "9007199254740993",
                                     "0.1",
                                     "0.2",
                                     "0.3",
                                     "0.30000000000000004",
                                     "3.0029999999999997",
                                     "53.099000000000004",
                                     "99999999999999.9",
                                     "999999999999999.9",
                                     "0.000000000000001",
                                     "0.0000000000000001",
                                     "2.2250738585072011e-308",
                                     "2.2250738585072014e-308",
                                     "4.9e-324",
                                     "2.4e-324",
                                     "1e-400",
                                     "1e400",
                                     "1.7976931348623157e308",
                                     "1.7976931348623159e308",
                                     "00000000000000000001",
                                     "0.000000000000000000001",
                                     "123.456e-2",
                                     " 7",
                                     "7 ",
                                     "\t7\n",
                                     "+7",
                                     "1,5",
                                     "",
                                     "-",
                                     ".",
                                     "-.",
                                     "e5",
                                     "1e",
                                     "1e+",
                                     "inf",
                                     "-inf",
                                     "nan",
                                     "Infinity",
                                     "0x10",
                                     "1.2.3",
                                     "--1",
                                     "1e5.5",
                                     "1_000",
                                     "\xC2\xA0"
                                     "1",
                                     "١",
                                     "12\xC3\xA9"};
        for (const char* text : texts) {
            // Each text also names its row, so a failing row shows the input that failed.
            QTest::newRow(text) << QByteArray(text);
        }
    }

    void reads_numbers_as_qt_does() {
        QFETCH(QByteArray, text);
        const reading qt = qt_reading(text);
        const reading ours = our_reading(text);
        // On failure this prints each reader's ok flag and value, with 17 significant digits, so
        // two different doubles never print alike.
        QVERIFY2(same(ours, qt), qPrintable(QStringLiteral("%1 / %2 against %3 / %4")
                                                .arg(ours.ok)
                                                .arg(ours.value, 0, 'g', 17)
                                                .arg(qt.ok)
                                                .arg(qt.value, 0, 'g', 17)));
    }

    void random_numbers_read_as_qt_and_strtod_do() {
        // A fixed seed keeps a failure reproducible.
        QRandomGenerator random(20);
        // A locale object for the C locale lets strtod_l read '.' as the decimal point whatever
        // the process locale is; the guard frees it on every exit, including the early return of a
        // failed QVERIFY.
        const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        QVERIFY(c_locale);
        const auto release = qScopeGuard([&] { freelocale(c_locale); });
        const auto digits = [&](int count) {
            QByteArray out;
            for (int k = 0; k < count; ++k) {
                out += char('0' + random.bounded(10));
            }
            return out;
        };
        // Each text has a '-' one time in four and 0 to 20 integer digits. Two times in three it
        // has a fraction of 0 to 20 digits. One time in five it has an exponent of 1 to 3 digits,
        // a third of them negative. Texts such as "", "-" or "." can come up, so refusals are
        // compared too.
        for (int n = 0; n < 100000; ++n) {
            QByteArray text;
            if (random.bounded(4) == 0) {
                text += '-';
            }
            text += digits(random.bounded(21));
            if (random.bounded(3) != 0) {
                text += '.' + digits(random.bounded(21));
            }
            if (random.bounded(5) == 0) {
                text += (random.bounded(2) ? "e" : "E") + QByteArray(random.bounded(3) == 0 ? "-" : "") +
                        digits(1 + random.bounded(3));
            }
            const reading ours = our_reading(text);
            QVERIFY2(same(ours, qt_reading(text)), text.constData());
            // Where both read it whole, the C library agrees (in its own locale, whatever the user's).
            char* end = nullptr;
            const double c_value = strtod_l(text.constData(), &end, c_locale);
            // strtod_l reads only a prefix, so end shows whether it used every byte; its value is
            // compared only then, and only when our reader accepted the text.
            if (ours.ok && end == text.constData() + text.size()) {
                QVERIFY2(std::memcmp(&ours.value, &c_value, sizeof c_value) == 0, text.constData());
            }
        }
    }
};

FZM_TEST_MAIN_CORE(tst_text_rules)
#include "tst_text_rules.moc"
