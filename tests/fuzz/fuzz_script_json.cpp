// A script value of any shape, as a method hands it to the program: built from the bytes (nesting,
// sharing, cycles, functions, hidden keys, long arrays, typed arrays of every kind, byte buffers and
// views), then read through the one reader of script values, sometimes with its arrays cut. Within a depth
// that Qt's own conversion survives, the reader must give what Qt gives for the same value with every
// typed array a plain array of its numbers (cut as the reader cuts), or refuse exactly the values that
// nest deeper than the program keeps or hold bytes (an ArrayBuffer or a DataView) where numbers belong.
// Keys read through getters are the script's code, which the reader runs as Qt does. The first byte says
// whether the value is made and read by itself, or inside a run of the program's script engine, as a
// slot reads what a script hands it: the engine kept quiet, and a getter read again as the script's code.
#include "sdk/core/json_nesting.h"
#include "sdk/script/engine.h"
#include "sdk/script/script_json.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Far short of the depth at which Qt's recursion runs out of stack, well past the program's limit.
constexpr int deepest = 3 * fzm::json_nesting::max_depth;

// The key that stands in the plain twin of a value for bytes the reader must refuse.
const QString bytes_marker = QStringLiteral("fuzz-bytes-here");

QByteArray text_of(const QJsonValue& v) {
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
}

int depth_of(const QJsonValue& v) {
    int depth = 0;
    while (depth <= deepest && fzm::json_nesting::deeper_than(v, depth)) {
        ++depth;
    }
    return depth;
}

// v with every array cut to its first most entries, as the reader cuts (below 0: none); longest is the
// length of the longest array cut. Entries cut off are not looked into, as the reader does not read them.
QJsonValue cut(const QJsonValue& v, qsizetype most, qsizetype& longest) {
    if (v.isArray()) {
        const QJsonArray array = v.toArray();
        if (most >= 0 && array.size() > most) {
            longest = std::max(longest, array.size());
        }
        QJsonArray out;
        for (qsizetype i = 0; i < array.size() && (most < 0 || i < most); ++i) {
            out.append(cut(array.at(i), most, longest));
        }
        return out;
    }
    if (v.isObject()) {
        QJsonObject out;
        const QJsonObject object = v.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            out.insert(it.key(), cut(it.value(), most, longest));
        }
        return out;
    }
    return v;
}

bool holds_marker(const QJsonValue& v) {
    if (v.isArray()) {
        for (const QJsonValue& item : v.toArray()) {
            if (holds_marker(item)) {
                return true;
            }
        }
    } else if (v.isObject()) {
        const QJsonObject object = v.toObject();
        if (object.contains(bytes_marker)) {
            return true;
        }
        for (const QJsonValue& item : object) {
            if (holds_marker(item)) {
                return true;
            }
        }
    }
    return false;
}

const char* const typed_kinds[] = {"Int8Array",   "Uint8Array",   "Uint8ClampedArray",
                                   "Int16Array",  "Uint16Array",  "Int32Array",
                                   "Uint32Array", "Float32Array", "Float64Array"};

// What a value is to the reader, beside what its plain twin shows.
enum class kind { plain, buffer, view };

// Makes a value of js from the bytes, reads it with reader and checks what it read against Qt's reading of
// the value's plain twin; aborts on a difference.
void check(QJSEngine& js, fzm::scr::script_json& reader, const std::uint8_t* data, std::size_t size) {
    const QJSValue hide = js.evaluate(QStringLiteral(
        "(function (o, k, v) { Object.defineProperty(o, k, { value: v, enumerable: false }); })"));
    const QJSValue function = js.evaluate(QStringLiteral("(function () {})"));
    // The twin of a typed array: the plain array of its numbers.
    const QJSValue plain_of =
        js.evaluate(QStringLiteral("(function (t) { return Array.prototype.slice.call(t); })"));
    const QJSValue buffer_of = js.evaluate(
        QStringLiteral("(function (t) { return ArrayBuffer.isView(t) ? t.buffer : undefined; })"));
    const QJSValue view_on = js.evaluate(QStringLiteral("(function (b) { return new DataView(b); })"));
    // A key of an object or an array read through a getter (and set through a setter, as a plain key
    // is); false where none can be defined.
    const QJSValue getter_on = js.evaluate(QStringLiteral(
        "(function (o, k, v) { if (ArrayBuffer.isView(o)) return false;"
        " try { Object.defineProperty(o, k, { get: function () { return v; },"
        " set: function (x) { v = x; }, enumerable: true, configurable: true }); return true; }"
        " catch (e) { return false; } })"));

    // The values made so far, each with its plain twin and what it is to the reader; operations take
    // their operands from its end.
    QList<QJSValue> values{js.newObject()};
    QList<QJSValue> twins{js.newObject()};
    QList<kind> kinds{kind::plain};
    int depth_added = 0;
    // Shared values multiply what a conversion walks: few links keep every walk small.
    int links = 0;
    std::size_t at = 0;
    const auto next = [&]() -> int { return at < size ? data[at++] : 0; };
    const auto pick = [&]() -> qsizetype { return next() % values.size(); };
    const auto add = [&](const QJSValue& v, const QJSValue& twin, kind k = kind::plain) {
        values.append(v);
        twins.append(twin);
        kinds.append(k);
    };
    const auto add_same = [&](const QJSValue& v) { add(v, v); };
    // Bytes where numbers belong: an object the reader must refuse, a marker in its twin.
    const auto add_bytes = [&](const QJSValue& v, kind k) {
        QJSValue twin = js.newObject();
        twin.setProperty(bytes_marker, true);
        add(v, twin, k);
    };
    while (at < size && values.size() < 4096) {
        switch (next() % 16) {
            case 0:
                add_same(QJSValue(next() - 128.5));
                break;
            case 1:
                add_same(QJSValue(QString(next() % 8, QLatin1Char('a' + next() % 26))));
                break;
            case 2:
                add_same(QJSValue(next() % 2 == 0 ? QJSValue::NullValue : QJSValue::UndefinedValue));
                break;
            case 3:
                add(js.newObject(), js.newObject());
                break;
            case 4: {
                const uint n = static_cast<uint>(next() % 4);
                add(js.newArray(n), js.newArray(n));
                break;
            }
            case 5: {  // a value under a key of an object or array, possibly one that holds it
                if (++links > 24) {
                    break;
                }
                const qsizetype h = pick();
                const qsizetype v = pick();
                QJSValue holder = values.at(h);
                QJSValue holder_twin = twins.at(h);
                if (holder.isArray()) {
                    const quint32 i = static_cast<quint32>(next() % 6);
                    holder.setProperty(i, values.at(v));
                    holder_twin.setProperty(i, twins.at(v));
                } else if (holder.isObject()) {
                    // A key of its own makes a buffer an object like any other; a typed array keeps to
                    // its numbers, as its twin, an array, does, and a view stays bytes.
                    const QString key(QLatin1Char('k' + next() % 4));
                    holder.setProperty(key, values.at(v));
                    if (kinds.at(h) == kind::buffer) {
                        kinds[h] = kind::plain;
                        holder_twin.deleteProperty(bytes_marker);
                    }
                    holder_twin.setProperty(key, twins.at(v));
                }
                break;
            }
            case 6:
                add_same(function);
                break;
            case 7: {  // a value nested under many levels at once
                const int levels = (next() << 4 | next()) % 1100;
                if (depth_added + levels > deepest - 64) {
                    break;
                }
                depth_added += levels;
                const qsizetype p = pick();
                QJSValue v = values.at(p);
                QJSValue twin = twins.at(p);
                const bool arrays = next() % 2 == 0;
                for (int i = 0; i < levels; ++i) {
                    QJSValue outer = arrays ? js.newArray(1) : js.newObject();
                    QJSValue outer_twin = arrays ? js.newArray(1) : js.newObject();
                    if (arrays) {
                        outer.setProperty(0, v);
                        outer_twin.setProperty(0, twin);
                    } else {
                        outer.setProperty(QStringLiteral("a"), v);
                        outer_twin.setProperty(QStringLiteral("a"), twin);
                    }
                    v = outer;
                    twin = outer_twin;
                }
                add(v, twin);
                break;
            }
            case 8: {  // a key that Qt's conversion does not read
                const qsizetype h = pick();
                const QJSValue holder = values.at(h);
                if (holder.isObject() && !holder.isArray() && !holder.isCallable()) {
                    const qsizetype v = pick();
                    hide.call({holder, QJSValue(QStringLiteral("h")), values.at(v)});
                    if (twins.at(h).isObject() && !twins.at(h).isArray()) {
                        hide.call({twins.at(h), QJSValue(QStringLiteral("h")), twins.at(v)});
                    }
                }
                break;
            }
            case 9:
                add_same(QJSValue(next() % 2 == 0));
                break;
            case 10:  // an object of its own in each graph: keys linked into one must not reach the other
                add(js.evaluate(QStringLiteral("new Date(0)")), js.evaluate(QStringLiteral("new Date(0)")));
                break;
            case 11: {
                const uint n = static_cast<uint>(next() % 64);
                add(js.newArray(n), js.newArray(n));  // holes read as null
                break;
            }
            case 12: {  // a typed array of any kind, of numbers from the bytes
                const char* kind_name = typed_kinds[next() % std::size(typed_kinds)];
                const int n = next() % 4 == 0 ? next() * 4 : next() % 16;
                QJSValue list = js.newArray(static_cast<uint>(n));
                for (int i = 0; i < n; ++i) {
                    list.setProperty(static_cast<quint32>(i), QJSValue((next() - 128) * 1.25e3));
                }
                const QJSValue typed =
                    js.globalObject().property(QString::fromLatin1(kind_name)).callAsConstructor({list});
                if (!typed.isError()) {
                    add(typed, plain_of.call({typed}));
                }
                break;
            }
            case 13: {  // the buffer under a typed array
                const QJSValue holder = values.at(pick());
                const QJSValue buffer = buffer_of.call({holder});
                if (buffer.isObject()) {
                    add_bytes(buffer, kind::buffer);
                }
                break;
            }
            case 14: {  // a key read through a getter, in an object or an array
                if (++links > 24) {
                    break;
                }
                const qsizetype h = pick();
                const qsizetype v = pick();
                QJSValue holder_twin = twins.at(h);
                if (kinds.at(h) != kind::plain || !values.at(h).isObject() || values.at(h).isCallable() ||
                    !holder_twin.isObject()) {
                    break;
                }
                const bool array = values.at(h).isArray();
                const quint32 i = static_cast<quint32>(next() % 6);
                const QString key = array ? QString::number(i) : QString(QLatin1Char('k' + next() % 4));
                if (getter_on.call({values.at(h), QJSValue(key), values.at(v)}).toBool()) {
                    if (array) {
                        holder_twin.setProperty(i, twins.at(v));
                    } else {
                        holder_twin.setProperty(key, twins.at(v));
                    }
                }
                break;
            }
            default: {  // a view of bytes
                const QJSValue holder = values.at(pick());
                const QJSValue buffer = buffer_of.call({holder});
                if (buffer.isObject()) {
                    add_bytes(view_on.call({buffer}), kind::view);
                }
                break;
            }
        }
    }

    const qsizetype root = next() % values.size();
    const qsizetype most = next() % 4 == 0 ? next() % 8 : -1;
    reader.set_max_items(most);
    const std::optional<QJsonValue> read = reader.value(values.at(root));
    // Values built this way are at most `deepest` levels deep, which Qt's conversion survives.
    qsizetype longest = 0;
    const QJsonValue qt = cut(js.fromScriptValue<QJsonValue>(twins.at(root)), most, longest);
    const bool too_deep = depth_of(qt) > fzm::json_nesting::max_depth;
    const bool bytes = holds_marker(qt);
    if (read) {
        if (too_deep || bytes || text_of(*read) != text_of(qt) || reader.longest_cut() != longest) {
            std::abort();
        }
    } else {
        // Either refusal may come first where the value holds both faults.
        const bool said_bytes = reader.error() == fzm::scr::script_json::bytes_text();
        const bool said_deep =
            reader.error() == fzm::scr::script_json::too_deep_text(fzm::json_nesting::max_depth);
        if (!(said_bytes && bytes) && !(said_deep && too_deep)) {
            std::abort();
        }
    }
}

// A script engine whose run hands the bytes to check, as a slot a script calls reads its argument. One run
// stays open for all inputs (a timer far off keeps it), without limits: an input is checked, not timed.
class run_engine final : public fzm::scr::engine {
    Q_OBJECT
public:
    run_engine() { set_limits(0, 0); }

    // Whether the input was checked within a run.
    bool check_input(const std::uint8_t* data, std::size_t size) {
        if (!running()) {
            if (!evaluate(QStringLiteral(
                    "fzm.set_timeout(1e12, function () {}); function go() { fzm.check_in_run(); }"))) {
                return false;
            }
            go_ = qml_engine()->globalObject().property(QStringLiteral("go"));
        }
        data_ = data;
        size_ = size;
        checked_ = false;
        call(go_);
        return checked_;
    }

    Q_INVOKABLE void check_in_run() {
        fzm::scr::script_json reader = fzm::scr::script_json::for_script();
        check(*qml_engine(), reader, data_, size_);
        checked_ = true;
    }

private:
    QJSValue go_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool checked_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_script_json";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size == 0) {
        return 0;
    }
    if (data[0] % 2 == 0) {
        QJSEngine js;
        fzm::scr::script_json reader;
        reader.set_engine(&js, fzm::scr::script_json::object_keys(js));
        check(js, reader, data + 1, size - 1);
        return 0;
    }
    // One for the whole process, gone with it before the leak check looks.
    static run_engine* engine = [] {
        std::atexit([] { delete engine; });
        return new run_engine;
    }();
    if (!engine->check_input(data + 1, size - 1)) {
        std::abort();
    }
    return 0;
}

#include "fuzz_script_json.moc"
