// A script value of any shape, as a method hands it to the program: built from the bytes (nesting,
// sharing, cycles, functions, hidden keys, long arrays), then read through the one reader of script
// values. Within a depth that Qt's own conversion survives, the reader must give what Qt gives, or refuse
// exactly the values that nest deeper than the program keeps.
#include "sdk/core/json_nesting.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_script_json";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QJSEngine js;
    const QJSValue keys = js.evaluate(QStringLiteral("Object.keys"));
    const QJSValue hide = js.evaluate(QStringLiteral(
        "(function (o, k, v) { Object.defineProperty(o, k, { value: v, enumerable: false }); })"));
    const QJSValue function = js.evaluate(QStringLiteral("(function () {})"));

    // The values made so far; operations take their operands from its end.
    QList<QJSValue> values{js.newObject()};
    int depth_added = 0;
    // Shared values multiply what a conversion walks: few links keep every walk small.
    int links = 0;
    std::size_t at = 0;
    const auto next = [&]() -> int { return at < size ? data[at++] : 0; };
    const auto pick = [&]() -> QJSValue { return values.at(next() % values.size()); };
    while (at < size && values.size() < 4096) {
        switch (next() % 12) {
            case 0:
                values.append(QJSValue(next() - 128.5));
                break;
            case 1:
                values.append(QJSValue(QString(next() % 8, QLatin1Char('a' + next() % 26))));
                break;
            case 2:
                values.append(QJSValue(next() % 2 == 0 ? QJSValue::NullValue : QJSValue::UndefinedValue));
                break;
            case 3:
                values.append(js.newObject());
                break;
            case 4:
                values.append(js.newArray(static_cast<uint>(next() % 4)));
                break;
            case 5: {  // a value under a key of an object or array, possibly one that holds it
                if (++links > 24) {
                    break;
                }
                QJSValue holder = pick();
                const QJSValue value = pick();
                if (holder.isArray()) {
                    holder.setProperty(static_cast<quint32>(next() % 6), value);
                } else if (holder.isObject()) {
                    holder.setProperty(QString(QLatin1Char('k' + next() % 4)), value);
                }
                break;
            }
            case 6:
                values.append(function);
                break;
            case 7: {  // a value nested under many levels at once
                const int levels = (next() << 4 | next()) % 1100;
                if (depth_added + levels > deepest - 64) {
                    break;
                }
                depth_added += levels;
                QJSValue v = pick();
                const bool arrays = next() % 2 == 0;
                for (int i = 0; i < levels; ++i) {
                    QJSValue outer = arrays ? js.newArray(1) : js.newObject();
                    if (arrays) {
                        outer.setProperty(0, v);
                    } else {
                        outer.setProperty(QStringLiteral("a"), v);
                    }
                    v = outer;
                }
                values.append(v);
                break;
            }
            case 8: {  // a key that Qt's conversion does not read
                const QJSValue holder = pick();
                if (holder.isObject() && !holder.isArray() && !holder.isCallable()) {
                    hide.call({holder, QJSValue(QStringLiteral("h")), pick()});
                }
                break;
            }
            case 9:
                values.append(QJSValue(next() % 2 == 0));
                break;
            case 10:
                values.append(js.evaluate(QStringLiteral("new Date(0)")));
                break;
            default:
                values.append(js.newArray(static_cast<uint>(next() % 64)));  // holes read as null
                break;
        }
    }

    const QJSValue root = values.at(next() % values.size());
    fzm::scr::script_json reader;
    reader.set_engine(&js, keys);
    const std::optional<QJsonValue> read = reader.value(root);
    // Values built this way are at most `deepest` levels deep, which Qt's conversion survives.
    const QJsonValue qt = js.fromScriptValue<QJsonValue>(root);
    if (read) {
        if (text_of(*read) != text_of(qt) || depth_of(*read) > fzm::json_nesting::max_depth) {
            std::abort();
        }
    } else if (reader.error() != fzm::scr::script_json::too_deep_text(fzm::json_nesting::max_depth) ||
               depth_of(qt) <= fzm::json_nesting::max_depth) {
        std::abort();
    }
    return 0;
}
