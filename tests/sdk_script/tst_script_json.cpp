#include "sdk/core/json_nesting.h"
#include "sdk/core/logger.h"
#include "sdk/script/engine.h"
#include "sdk/script/script_json.h"

#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "tests/support/test_main.h"

namespace {

// A script function that makes arrays (kind "array") or objects nested depth levels deep; with back, the
// innermost holds the outermost again, which a conversion gives there as an empty one, the deepest level.
const char* const nest_source =
    "(function nest(kind, depth, back) {"
    "  var inner = kind === 'array' ? [] : {}, v = inner;"
    "  for (var i = 1; i < (back ? depth - 1 : depth); ++i) v = kind === 'array' ? [v] : { a: v };"
    "  if (back) { if (kind === 'array') inner.push(v); else inner.b = v; }"
    "  return v; })";

QString compact(const QJsonValue& v) {
    if (v.isObject()) {
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    if (v.isArray()) {
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    }
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
}

// What fzm.xq is in the run tests below: a slot that takes its argument as the program's objects do.
class taker final : public QObject {
    Q_OBJECT
public:
    QList<QJsonObject> taken;

public slots:
    void take(const QJSValue& value) {
        if (const std::optional<QJsonObject> object = fzm::scr::script_json::object_argument(value)) {
            taken.append(*object);
        }
    }
};

class xq_engine final : public fzm::scr::engine {
    Q_OBJECT
    Q_PROPERTY(QObject* xq READ xq CONSTANT)
public:
    explicit xq_engine(taker* t) : taker_(t) {}
    QObject* xq() const { return taker_; }

private:
    taker* taker_;
};

}  // namespace

// Script values turned into JSON for the program's objects: as Qt turns them, but never nested deeper
// than the program keeps, so a value nested tens of thousands of levels deep cannot exhaust the stack.
class tst_script_json final : public QObject {
    Q_OBJECT

    taker probe_;
    QJSEngine js_;
    QJSValue nest_;
    QJSValue keys_;

    QJSValue nested(const QString& kind, int depth, bool back = false) {
        return nest_.call({QJSValue(kind), QJSValue(depth), QJSValue(back)});
    }

private slots:
    void initTestCase() {
        keys_ = fzm::scr::script_json::object_keys(js_);
        probe_.setObjectName(QStringLiteral("probe"));
        QJSEngine::setObjectOwnership(&probe_, QJSEngine::CppOwnership);
        js_.globalObject().setProperty(QStringLiteral("probe"), js_.newQObject(&probe_));
        nest_ = js_.evaluate(QString::fromLatin1(nest_source));
        QVERIFY(nest_.isCallable());
    }

    // Everything a method may hand over comes out as Qt's own conversion makes it.
    void converts_as_qt_does_data() {
        QTest::addColumn<QString>("expression");
        QTest::newRow("plain values") << QStringLiteral("({ n: 1.5, i: 3, s: 'x', b: true, z: null })");
        QTest::newRow("nested") << QStringLiteral("({ a: [1, [2, { b: [] }]], o: { p: { q: 'r' } } })");
        QTest::newRow("functions and undefined")
            << QStringLiteral("({ f: function () {}, u: undefined, list: [function () {}, undefined, 1] })");
        QTest::newRow("holes") << QStringLiteral("({ list: new Array(3) })");
        QTest::newRow("not a number") << QStringLiteral("({ nan: NaN, inf: Infinity })");
        QTest::newRow("dates and patterns") << QStringLiteral("({ d: new Date(0), r: /x/ })");
        QTest::newRow("a date with keys, holding its holder") << QStringLiteral(
            "(function () { var o = {}; o.l = o; var d = new Date(0); d.l = o; o.k = d; return o; })()");
        QTest::newRow("met again inside itself") << QStringLiteral(
            "(function () { var o = { a: 1 }; o.self = o; o.list = [o, [2]]; return o; })()");
        QTest::newRow("array inside itself")
            << QStringLiteral("(function () { var a = [1]; a.push(a); return { a: a }; })()");
        QTest::newRow("shared, not circular")
            << QStringLiteral("(function () { var s = { k: 1 }; return { a: s, b: [s, s] }; })()");
        QTest::newRow("inherited and hidden keys") << QStringLiteral(
            "(function () { var o = Object.create({ inh: 1 }); o.own = 2;"
            " Object.defineProperty(o, 'hidden', { value: 3, enumerable: false });"
            " return o; })()");
        QTest::newRow("an array") << QStringLiteral("[1, 'two', { three: 3 }]");
        QTest::newRow("a number") << QStringLiteral("5");
        QTest::newRow("a text") << QStringLiteral("'text'");
        QTest::newRow("null") << QStringLiteral("null");
        QTest::newRow("a function") << QStringLiteral("(function () {})");
        QTest::newRow("a program object") << QStringLiteral("({ p: probe, list: [probe] })");
    }
    void converts_as_qt_does() {
        QFETCH(QString, expression);
        const QJSValue v = js_.evaluate(expression);
        QVERIFY2(!v.isError(), qPrintable(v.toString()));
        fzm::scr::script_json reader;
        reader.set_engine(&js_, keys_);
        const std::optional<QJsonValue> value = reader.value(v);
        QVERIFY(value);
        QCOMPARE(compact(*value), compact(js_.fromScriptValue<QJsonValue>(v)));
        const std::optional<QJsonObject> object = reader.object(v);
        QVERIFY(object);
        QCOMPARE(compact(*object), compact(js_.fromScriptValue<QJsonObject>(v)));
        const std::optional<QJsonArray> array = reader.array(v);
        QVERIFY(array);
        QCOMPARE(compact(*array), compact(js_.fromScriptValue<QJsonArray>(v)));
        QCOMPARE(reader.longest_cut(), 0);
    }

    // Nesting up to the limit is taken whole; one level more is refused with the reason, and so is the
    // depth that took the program down.
    void nesting_is_bounded_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("back");
        const int limit = fzm::json_nesting::max_depth;
        for (const QString kind : {QStringLiteral("array"), QStringLiteral("object")}) {
            QTest::addRow("%s at the limit", qPrintable(kind)) << kind << limit << true << false;
            QTest::addRow("%s one level past", qPrintable(kind)) << kind << limit + 1 << false << false;
            QTest::addRow("%s fifty thousand levels", qPrintable(kind)) << kind << 50000 << false << false;
            // The one met again is a level too, though it comes out empty.
            QTest::addRow("%s met again at the limit", qPrintable(kind)) << kind << limit << true << true;
            QTest::addRow("%s met again one level past", qPrintable(kind))
                << kind << limit + 1 << false << true;
        }
    }
    void nesting_is_bounded() {
        QFETCH(QString, kind);
        QFETCH(int, depth);
        QFETCH(bool, taken);
        QFETCH(bool, back);
        fzm::scr::script_json reader;
        const std::optional<QJsonValue> value = reader.value(nested(kind, depth, back));
        QCOMPARE(value.has_value(), taken);
        if (taken) {
            QVERIFY(!fzm::json_nesting::deeper_than(*value, depth));
            QVERIFY(fzm::json_nesting::deeper_than(*value, depth - 1));
            QVERIFY(reader.error().isEmpty());
        } else {
            QCOMPARE(reader.error(), fzm::scr::script_json::too_deep_text(fzm::json_nesting::max_depth));
        }
    }

    // A reader may be given a lower limit; a deep value inside a wide one is found wherever it is.
    void a_lower_limit_holds_everywhere() {
        fzm::scr::script_json reader(3);
        QVERIFY(reader.value(js_.evaluate(QStringLiteral("({ a: [{}], b: [[]] })"))));
        QVERIFY(!reader.value(js_.evaluate(QStringLiteral("({ a: [{}], b: [1, 2, [3, [4]]] })"))));
        QVERIFY(!reader.object(js_.evaluate(QStringLiteral("[1, [2, [3, [4]]]]"))));
        QVERIFY(!reader.array(js_.evaluate(QStringLiteral("[{ a: { b: { c: 1 } } }]"))));
    }

    // Arrays may be cut to their first entries; the reader tells the longest length it cut.
    void long_arrays_are_cut() {
        fzm::scr::script_json reader;
        reader.set_max_items(3);
        const std::optional<QJsonObject> object = reader.object(
            js_.evaluate(QStringLiteral("({ x: [1, 2, 3, 4, 5], y: [1, 2, 3], z: [[1, 2, 3, 4]] })")));
        QVERIFY(object);
        QCOMPARE(compact(*object), QStringLiteral("{\"x\":[1,2,3],\"y\":[1,2,3],\"z\":[[1,2,3]]}"));
        QCOMPARE(reader.longest_cut(), 5);
        QVERIFY(reader.value(js_.evaluate(QStringLiteral("[1, 2, 3]"))));
        QCOMPARE(reader.longest_cut(), 0);
    }

    // A typed array of any kind reads as the plain array of its numbers: the same JSON, cut at the same
    // bound and counted as cut the same, wherever it sits; what the script added to it (keys, a length of
    // its own, another prototype) is not among its numbers.
    void typed_arrays_read_as_their_numbers_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("plain");  // the same numbers in plain arrays
        QTest::addColumn<qsizetype>("cut");
        QTest::newRow("Float64Array") << "new Float64Array([1.5, -2, 1e300])"
                                      << "[1.5, -2, 1e300]" << qsizetype(0);
        QTest::newRow("Float32Array") << "new Float32Array([0.25, -3, 7])"
                                      << "[0.25, -3, 7]" << qsizetype(0);
        QTest::newRow("Int8Array") << "new Int8Array([-128, 127, 128])"
                                   << "[-128, 127, -128]" << qsizetype(0);
        QTest::newRow("Uint8Array") << "new Uint8Array([0, 255, 256])"
                                    << "[0, 255, 0]" << qsizetype(0);
        QTest::newRow("Uint8ClampedArray") << "new Uint8ClampedArray([-1, 255, 300])"
                                           << "[0, 255, 255]" << qsizetype(0);
        QTest::newRow("Int16Array") << "new Int16Array([-32768, 1])"
                                    << "[-32768, 1]" << qsizetype(0);
        QTest::newRow("Uint16Array") << "new Uint16Array([65535])"
                                     << "[65535]" << qsizetype(0);
        QTest::newRow("Int32Array") << "new Int32Array([-2147483648, 0, 7])"
                                    << "[-2147483648, 0, 7]" << qsizetype(0);
        QTest::newRow("Uint32Array") << "new Uint32Array([4294967295])"
                                     << "[4294967295]" << qsizetype(0);
        QTest::newRow("not numbers") << "new Float64Array([NaN, Infinity, -0])"
                                     << "[NaN, Infinity, -0]" << qsizetype(0);
        QTest::newRow("empty") << "new Float64Array(0)"
                               << "[]" << qsizetype(0);
        QTest::newRow("at the bound") << "new Float64Array([1, 2, 3])"
                                      << "[1, 2, 3]" << qsizetype(0);
        QTest::newRow("past the bound") << "new Float64Array([1, 2, 3, 4])"
                                        << "[1, 2, 3, 4]" << qsizetype(4);
        QTest::newRow("a view on part of a buffer")
            << "new Int16Array(new Int16Array([9, 8, 7, 6, 5]).buffer, 2, 3)"
            << "[8, 7, 6]" << qsizetype(0);
        QTest::newRow("nested in an object")
            << "({ x: new Int16Array([1, 2, 3, 4, 5]), y: { z: new Uint8Array([1]) }, n: 'a' })"
            << "({ x: [1, 2, 3, 4, 5], y: { z: [1] }, n: 'a' })" << qsizetype(5);
        QTest::newRow("nested in an array") << "[new Float32Array([0.5]), [new Float64Array(2)], 3]"
                                            << "[[0.5], [[0, 0]], 3]" << qsizetype(0);
        QTest::newRow("keys, length and prototype of its own")
            << "(function () { var t = new Float64Array([1, 2]); t.extra = 5;"
               " Object.defineProperty(t, 'length', { value: 1e9 });"
               " Object.setPrototypeOf(t, Object.prototype); return t; })()"
            << "[1, 2]" << qsizetype(0);
    }
    void typed_arrays_read_as_their_numbers() {
        QFETCH(QString, expression);
        QFETCH(QString, plain);
        QFETCH(qsizetype, cut);
        const QJSValue typed = js_.evaluate(expression);
        const QJSValue numbers = js_.evaluate(plain);
        QVERIFY2(!typed.isError() && !numbers.isError(), qPrintable(typed.toString() + numbers.toString()));
        fzm::scr::script_json reader;
        reader.set_engine(&js_, keys_);
        reader.set_max_items(3);
        const std::optional<QJsonValue> expected = reader.value(numbers);
        QVERIFY(expected);
        QCOMPARE(reader.longest_cut(), cut);
        const std::optional<QJsonValue> value = reader.value(typed);
        QVERIFY(value);
        QCOMPARE(compact(*value), compact(*expected));
        QCOMPARE(reader.longest_cut(), cut);
        const std::optional<QJsonArray> array = reader.array(typed);
        QVERIFY(array);
        QCOMPARE(compact(*array), compact(*reader.array(numbers)));
        const std::optional<QJsonObject> object = reader.object(typed);
        QVERIFY(object);
        QCOMPARE(compact(*object), compact(*reader.object(numbers)));
    }

    // Bytes where numbers are expected are refused, wherever they sit, with a TypeError that says so.
    void buffers_are_refused_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("object");  // an object, which array() reads as no array at all
        QTest::newRow("ArrayBuffer") << "new ArrayBuffer(16)" << false;
        QTest::newRow("SharedArrayBuffer") << "new SharedArrayBuffer(16)" << false;
        QTest::newRow("DataView") << "new DataView(new ArrayBuffer(16))" << false;
        QTest::newRow("ArrayBuffer with another prototype")
            << "(function () { var b = new ArrayBuffer(8); Object.setPrototypeOf(b, Object.prototype);"
               " return b; })()"
            << false;
        QTest::newRow("a typed array's buffer in an object") << "({ y: new Float64Array(4).buffer })" << true;
        QTest::newRow("DataView in an array") << "[1, [new DataView(new ArrayBuffer(2))]]" << false;
    }
    void buffers_are_refused() {
        QFETCH(QString, expression);
        QFETCH(bool, object);
        const QJSValue v = js_.evaluate(expression);
        QVERIFY2(!v.isError(), qPrintable(v.toString()));
        fzm::scr::script_json reader;
        reader.set_engine(&js_, keys_);
        QVERIFY(!reader.value(v));
        QCOMPARE(reader.thrown_text(), QStringLiteral("TypeError: ") + fzm::scr::script_json::bytes_text());
        QVERIFY(!reader.object(v));
        QCOMPARE(reader.error(), fzm::scr::script_json::bytes_text());
        const std::optional<QJsonArray> array = reader.array(v);
        QCOMPARE(array.has_value(), object);
        QCOMPARE(reader.error(), object ? QString() : fzm::scr::script_json::bytes_text());
    }

    // A conversion stops once the engine is interrupted (the run guard's stop): nothing comes back and
    // no refusal is told, the guard tells why.
    void an_interrupted_conversion_gives_nothing() {
        QJSEngine js;
        const QJSValue big =
            js.evaluate(QStringLiteral("var a = []; for (var i = 0; i < 10000; ++i) a.push(i); a"));
        fzm::scr::script_json reader;
        reader.set_engine(&js);
        QVERIFY(reader.value(big));
        js.setInterrupted(true);
        QVERIFY(!reader.value(big));
        QVERIFY(reader.error().isEmpty());
        js.setInterrupted(false);
    }

    // A script that replaces a builtin the reader calls changes nothing of what its values are read as.
    void replaced_builtins_are_not_used_data() {
        QTest::addColumn<QString>("replace");
        QTest::newRow("Object.keys") << "Object.keys = function () { while (true) {} };";
        QTest::newRow("ArrayBuffer.isView") << "ArrayBuffer.isView = function () { return false; };";
        QTest::newRow("Reflect.apply") << "Reflect.apply = function () { return 1e9; };";
        QTest::newRow("a typed array's name")
            << "Object.defineProperty(Object.getPrototypeOf(Int8Array.prototype), Symbol.toStringTag,"
               " { get: function () { return undefined; } });";
        QTest::newRow("a typed array's length")
            << "Object.defineProperty(Object.getPrototypeOf(Int8Array.prototype), 'length',"
               " { get: function () { return 1e9; } });";
        QTest::newRow("an ArrayBuffer's byteLength")
            << "Object.defineProperty(ArrayBuffer.prototype, 'byteLength',"
               " { get: function () { throw new Error('no buffer'); } });";
    }
    void replaced_builtins_are_not_used() {
        QFETCH(QString, replace);
        taker t;
        xq_engine e(&t);
        QSignalSpy stopped(&e, &fzm::scr::engine::stoped);
        QVERIFY(e.evaluate(replace + QStringLiteral("\nfzm.xq.take({ a: 1, b: { c: [2] }, t: new "
                                                    "Float64Array([3, 4]) });\n"
                                                    "try { fzm.xq.take({ bytes: new ArrayBuffer(8) }); }"
                                                    " catch (e) { fzm.xq.take({ refused: e.message }); }")));
        QVERIFY(stopped.count() == 1 || stopped.wait(5000));
        QCOMPARE(t.taken,
                 (QList<QJsonObject>{
                     QJsonObject{{"a", 1}, {"b", QJsonObject{{"c", QJsonArray{2}}}}, {"t", QJsonArray{3, 4}}},
                     QJsonObject{{"refused", fzm::scr::script_json::bytes_text()}}}));
    }

    // An object whose keys cannot be listed (a proxy that throws), or bytes where numbers are expected,
    // is refused with the reason at the script's line; nothing is taken.
    void a_value_without_keys_or_numbers_is_refused_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a proxy that throws")
            << "new Proxy({}, { ownKeys: function () { throw new Error('no keys here'); } })"
            << "no keys here";
        // What a trap throws is no typed array's length, however much it looks like one.
        QTest::newRow("a proxy that throws the largest length")
            << "new Proxy({}, { ownKeys: function () { throw 4294967295; }, get: function () { return 1; } })"
            << "the keys of an object could not be listed: 4294967295";
        QTest::newRow("a proxy that throws a small number")
            << "new Proxy({}, { ownKeys: function () { throw 3; }, get: function () { return 7; } })"
            << "the keys of an object could not be listed: 3";
        QTest::newRow("an ArrayBuffer")
            << "new Float64Array(4).buffer" << fzm::scr::script_json::bytes_text();
        QTest::newRow("a DataView") << "new DataView(new ArrayBuffer(8))"
                                    << fzm::scr::script_json::bytes_text();
    }
    void a_value_without_keys_or_numbers_is_refused() {
        QFETCH(QString, value);
        QFETCH(QString, reason);
        taker t;
        xq_engine e(&t);
        QSignalSpy stopped(&e, &fzm::scr::engine::stoped);
        QVERIFY(
            e.evaluate(QStringLiteral("var p = %1;\nfzm.xq.take({ a: 1, p: p });\nfzm.xq.take({ after: 1 });")
                           .arg(value)));
        QVERIFY(stopped.count() == 1 || stopped.wait(5000));
        QVERIFY(t.taken.isEmpty());
        QVERIFY2(fzm::logger::recent_lines().last().endsWith(
                     QStringLiteral("Script error at line 2: TypeError: ") + reason),
                 qPrintable(fzm::logger::recent_lines().last()));
    }

    // In a run, a slot given a value nested too deep raises a RangeError at the script's line: the script
    // may catch it as it catches JSON.stringify's, else the run ends with it in the log.
    void a_slot_raises_a_range_error_in_the_run_data() {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("taken");
        QTest::addColumn<bool>("error");
        QTest::newRow("caught") << QStringLiteral(
                                       "try { fzm.xq.take(deep); } catch (e) {"
                                       " fzm.xq.take({ caught: e instanceof RangeError }); }\n")
                                << 1 << false;
        QTest::newRow("uncaught") << QStringLiteral("fzm.xq.take(deep);\nfzm.xq.take({ after: true });\n")
                                  << 0 << true;
    }
    void a_slot_raises_a_range_error_in_the_run() {
        QFETCH(QString, tail);
        QFETCH(int, taken);
        QFETCH(bool, error);
        taker t;
        xq_engine e(&t);
        QSignalSpy errors(&e, &fzm::scr::engine::error_occured);
        QSignalSpy stopped(&e, &fzm::scr::engine::stoped);
        QVERIFY(e.evaluate(QStringLiteral("var deep = %1('object', %2);\n")
                               .arg(QString::fromLatin1(nest_source))
                               .arg(fzm::json_nesting::max_depth + 1) +
                           tail));
        QVERIFY(stopped.count() == 1 || stopped.wait(5000));
        QCOMPARE(t.taken.size(), taken);
        QCOMPARE(errors.count(), error ? 1 : 0);
        if (error) {
            const QString expected = QStringLiteral("Script error at line 2: RangeError: ") +
                                     fzm::scr::script_json::too_deep_text(fzm::json_nesting::max_depth);
            QVERIFY2(fzm::logger::recent_lines().last().endsWith(expected),
                     qPrintable(fzm::logger::recent_lines().last()));
        } else {
            QCOMPARE(t.taken.at(0).value(QStringLiteral("caught")).toBool(), true);
        }
        // Outside a run the program's own call is refused in the log.
        t.take(nested(QStringLiteral("array"), fzm::json_nesting::max_depth + 1));
        QCOMPARE(t.taken.size(), taken);
        QVERIFY(fzm::logger::recent_lines().last().endsWith(
            fzm::scr::script_json::too_deep_text(fzm::json_nesting::max_depth)));
    }
};

FZM_TEST_MAIN_CORE(tst_script_json)
#include "tst_script_json.moc"
