/*
 * Checks that fzm::json_text writes records which parse back to the values Qt's own writer would
 * give, in both compact and indented layouts, and byte for byte where a row says so. The text_of
 * helper builds strings from raw UTF-16 units, so lone surrogates can be tested. filling_device
 * refuses any write past its room, like a full disk. The streaming test first writes a long record
 * to a QBuffer to learn its size, then writes it again to devices with one byte too few and with
 * exactly enough room.
 */
#include "sdk/core/json_text.h"

#include <QBuffer>
#include <QJsonArray>
#include <QTest>

#include <cmath>
#include <limits>

#include "tests/support/same_json.h"
#include "tests/support/test_main.h"

namespace {

// A device that takes only so many bytes, as a full disk does.
class filling_device final : public QIODevice {
public:
    // The device opens itself write-only as it is built, so a write can start at once; readData
    // always fails.
    explicit filling_device(qint64 room) : room_(room) { open(QIODevice::WriteOnly); }
    qint64 written() const { return written_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        // A write is all or nothing: with room 10, 8 written and 3 more asked, 11 > 10 refuses the
        // whole piece, and written_ stays 8.
        if (written_ + size > room_) {
            setErrorString(QStringLiteral("no room"));
            return -1;
        }
        written_ += size;
        return size;
    }

private:
    qint64 room_;
    // Counts only accepted bytes, so after a successful write it equals the length of the whole
    // text.
    qint64 written_ = 0;
};

QString text_of(std::initializer_list<char16_t> units) {
    QString s;
    // Each unit goes in as its own QChar, so an unpaired 0xd800 or a reversed pair stays as given.
    for (char16_t u : units) {
        s.append(QChar(u));
    }
    return s;
}

}  // namespace

// Records written for speed must read back as the values they hold, in the layout Qt gives them.
class tst_json_text final : public QObject {
    Q_OBJECT

private slots:
    void reads_back_as_written_data() {
        QTest::addColumn<QJsonObject>("object");
        // Whether Qt's writer gives the same bytes: only the spelling of some doubles may differ.
        QTest::addColumn<bool>("same_bytes");
        QString controls;
        // All 32 control characters, U+0000 to U+001F, each of which JSON must escape.
        for (char16_t c = 0; c < 0x20; ++c) {
            controls.append(QChar(c));
        }
        QTest::newRow("empty") << QJsonObject() << true;
        QTest::newRow("escapes") << QJsonObject{{"s", QStringLiteral("q\"\\/ é ☃ 😀") + controls},
                                                {"key \"\n", 1}}
                                 << true;
        QTest::newRow("surrogates without their pair") << QJsonObject{{"high", text_of({0xd800, u'x'})},
                                                                      {"low", text_of({u'x', 0xdc00})},
                                                                      {"reversed", text_of({0xdc00, 0xd800})},
                                                                      {"pair", text_of({0xd83d, 0xde00})}}
                                                       << true;
        QTest::newRow("nesting") << QJsonObject{{"a", QJsonArray{}},
                                                {"b", QJsonObject{}},
                                                {"c", QJsonArray{1, QJsonArray{}, QJsonObject{{"x", true}}}},
                                                {"d", QJsonValue::Null},
                                                {"e", false}}
                                 << true;
        // 9007199254740993 is 2^53 + 1, which no double holds exactly, so it reads back right only
        // if kept as a qint64.
        QTest::newRow("integers") << QJsonObject{{"big", qint64(9007199254740993LL)},
                                                 {"least", std::numeric_limits<qint64>::min()},
                                                 {"most", std::numeric_limits<qint64>::max()},
                                                 {"zero", 0}}
                                  << true;
        QTest::newRow("doubles as Qt spells them")
            << QJsonObject{{"a", 0.1},         {"b", 1.0 / 3.0},
                           {"c", 25600.0},     {"d", 1.25e-7},
                           {"e", -1234.5e-10}, {"f", 12345.678},
                           {"g", 1e+100},      {"h", 1.7976931348623157e308},
                           {"i", 5e-324}}
            << true;
        // Here the writer may spell these doubles differently from Qt, so only the values read
        // back are compared, not the bytes.
        QTest::newRow("doubles spelt otherwise") << QJsonObject{{"a", 100000.0},
                                                                {"b", 1e15},
                                                                {"c", 123456789012345678.0},
                                                                {"d", 0.000123},
                                                                {"e", -0.0}}
                                                 << false;
        // Long arrays of numbers are spelt in pieces on several threads; one that holds other values goes
        // on the ordinary way from the first of them.
        QJsonArray whole;
        QJsonArray mixed;
        // With 70000 items, every seventh item of whole is NaN. mixed turns into a string at index
        // 50000 and into objects past 60000.
        for (int i = 0; i < 70000; ++i) {
            whole.append(i % 7 == 0 ? QJsonValue(std::nan("")) : QJsonValue(i * 37 - 1000000));
            mixed.append(i == 50000  ? QJsonValue(QStringLiteral("x"))
                         : i > 60000 ? QJsonValue(QJsonObject{{"n", i}})
                                     : QJsonValue(i));
        }
        QTest::newRow("a long array of whole numbers")
            << QJsonObject{{"a", whole}, {"b", QJsonArray{whole}}} << true;
        QTest::newRow("a long array with other values") << QJsonObject{{"a", mixed}} << true;
        QTest::newRow("no number in JSON")
            << QJsonObject{{"nan", std::nan("")},
                           {"inf", std::numeric_limits<double>::infinity()},
                           {"list", QJsonArray{-std::numeric_limits<double>::infinity()}}}
            << true;
    }
    void reads_back_as_written() {
        QFETCH(QJsonObject, object);
        QFETCH(bool, same_bytes);
        // Each row is checked in both layouts, since each has its own spacing and line breaks.
        for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
            const QByteArray text = fzm::json_text::to_json(object, format);
            QJsonParseError error;
            const QJsonDocument back = QJsonDocument::fromJson(text, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + ": " + text));
            // What Qt's own text of the record reads back as.
            const QJsonObject expected =
                QJsonDocument::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact)).object();
            // The text is compared with what Qt's own text reads back as, not with object itself,
            // so NaN and the infinities are judged the way Qt's writer treats them.
            QVERIFY2(fzm::test::same_json(back.object(), expected), text.constData());
            if (same_bytes) {
                // The bytes are compared only where the row allows it.
                QCOMPARE(text, QJsonDocument(object).toJson(format));
            }
        }
    }

    // Past the size handed to the device at once the text goes on in pieces, and a device that stops
    // taking bytes (a full disk) makes the write fail with its reason.
    void long_records_stream_and_fail_with_the_device() {
        QJsonArray samples;
        for (int i = 0; i < 200000; ++i) {
            samples.append(std::sin(i * 0.01) * 123.456);
        }
        // Text longer than a piece, and short strings and escapes that fall across the pieces' ends.
        QJsonArray words;
        for (int i = 0; i < 100000; ++i) {
            // The tab and the quote give each short string escapes, which can fall across the ends
            // of the pieces.
            words.append(QStringLiteral("ключ\t%1\"").arg(i));
        }
        const QJsonObject record{{"format", "x"},
                                 {"samples", samples},
                                 {"words", words},
                                 {QString(300000, QChar(u'й')), QString(700000, QChar(u'\n'))}};
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(fzm::json_text::write(buffer, record, QJsonDocument::Compact));
        // More than 2 MiB of text, long enough that the write must go on in pieces.
        QVERIFY(bytes.size() > 2 * (1 << 20));
        QVERIFY(fzm::test::same_json(QJsonDocument::fromJson(bytes).object(), record));

        // One byte short of the whole text: the write must fail and leave the device's own error
        // string.
        filling_device full(bytes.size() - 1);
        QVERIFY(!fzm::json_text::write(full, record, QJsonDocument::Compact));
        QCOMPARE(full.errorString(), QStringLiteral("no room"));
        filling_device room(bytes.size());
        // With exactly enough room the write succeeds, and the count shows that no byte was
        // written twice or dropped.
        QVERIFY(fzm::json_text::write(room, record, QJsonDocument::Compact));
        QCOMPARE(room.written(), bytes.size());
    }
};

FZM_TEST_MAIN_CORE(tst_json_text)
#include "tst_json_text.moc"
