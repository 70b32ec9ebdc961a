#include "sdk/script/script_json.h"

#include "sdk/core/logger.h"
#include "sdk/script/engine.h"
#include "sdk/script/watchdog.h"

#include <QJSEngine>
#include <QJSValueIterator>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace fzm::scr {

namespace {

// How many values are converted between two looks at the engine's interruption.
constexpr int interruption_stride = 4096;
// How many values a conversion reads as the script's time before the rest is the program's work.
constexpr qsizetype work_from_values = 4096;

// The key lister (see script_json::object_keys). A typed array is told by its name, which only a typed
// array has whatever its prototype, and measured by the length getter, which no own property hides; a
// DataView is the other kind of view. An ArrayBuffer shows only in that its byteLength getter takes it,
// which costs a thrown error for anything else, so only objects without keys are asked: a buffer the
// script gave keys of its own reads as the object of those keys, as any object does. What a Proxy's trap
// throws comes back wrapped ({thrown: value}), so that no thrown value passes for a length or for keys.
const char* const key_lister_source =
    "(function () {"
    "  var keys = Object.keys, apply = Reflect.apply, is_view = ArrayBuffer.isView;"
    "  var described = Object.getOwnPropertyDescriptor;"
    "  var typed = Object.getPrototypeOf(Int8Array.prototype);"
    "  var name = described(typed, Symbol.toStringTag).get, length = described(typed, 'length').get;"
    "  var buffers = [described(ArrayBuffer.prototype, 'byteLength').get];"
    "  if (typeof SharedArrayBuffer === 'function')"
    "    buffers.push(described(SharedArrayBuffer.prototype, 'byteLength').get);"
    "  function is_buffer(v) {"
    "    for (var i = 0; i < buffers.length; ++i) {"
    "      try { apply(buffers[i], v, []); return true; } catch (e) {}"
    "    }"
    "    return false;"
    "  }"
    "  return function (v) {"
    "    if (is_view(v)) return apply(name, v, []) === undefined ? null : apply(length, v, []);"
    "    var k;"
    "    try { k = keys(v); } catch (e) { return { thrown: e }; }"
    "    return k.length === 0 && is_buffer(v) ? null : k;"
    "  };"
    "})()";

// An array or object being converted: its own values so far and where the walk through it stands.
struct container {
    QJSValue source;
    bool is_array = false;
    quint32 length = 0;  // arrays: how many entries are converted; objects: how many keys
    quint32 next = 0;    // the next entry or key
    QJSValue keys;       // objects read by their key list
    std::unique_ptr<QJSValueIterator> properties;  // objects read without one
    QJsonArray array;
    QJsonObject object;
    QString key;  // where it goes in the object that holds it
};

bool is_container(const QJSValue& v) {
    return v.isObject() && !v.isCallable();
}

QJsonValue plain(const QJSValue& v) {
    if (v.isBool()) {
        return v.toBool();
    }
    if (v.isNumber()) {
        return v.toNumber();
    }
    if (v.isString()) {
        return v.toString();
    }
    if (v.isUndefined()) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return QJsonValue(QJsonValue::Null);
}

// The running engine kept quiet while a conversion reads its values (see engine::set_quiet), and let run
// while script code that the conversion meets runs; nothing when off.
class quiet_engine final {
public:
    explicit quiet_engine(bool on) : on_(on) {
        if (on_) {
            engine::set_quiet(true);
        }
    }
    ~quiet_engine() {
        if (on_) {
            engine::set_quiet(false);
        }
    }
    quiet_engine(const quiet_engine&) = delete;
    quiet_engine& operator=(const quiet_engine&) = delete;

    void louder() {
        if (on_ && loud_++ == 0) {
            engine::set_quiet(false);
        }
    }
    void quieter() {
        if (on_ && --loud_ == 0) {
            engine::set_quiet(true);
        }
    }

private:
    bool on_;
    int loud_ = 0;  // script code under way
};

// Script code that a conversion runs while it lives: counted as the script's time, the engine free to run.
class script_turn final {
public:
    script_turn(watchdog* guard, quiet_engine& engine_state) : counted_(guard), engine_state_(engine_state) {
        engine_state_.louder();
    }
    ~script_turn() { engine_state_.quieter(); }
    script_turn(const script_turn&) = delete;
    script_turn& operator=(const script_turn&) = delete;

private:
    watchdog::script_code counted_;
    quiet_engine& engine_state_;
};

}  // namespace

QJSValue number_array(QJSEngine& js, const QVector<double>& values) {
    QVariantList list;
    list.reserve(values.size());
    for (const double v : values) {
        list.append(v);
    }
    return js.toScriptValue(list);
}

script_json::script_json(int max_depth) : max_depth_(max_depth) {}

void script_json::set_engine(QJSEngine* js, const QJSValue& object_keys) {
    js_ = js;
    object_keys_ = object_keys.isCallable() ? object_keys : QJSValue();
}

QString script_json::too_deep_text(int levels) {
    return tr("the value nests arrays and objects deeper than %1 levels").arg(levels);
}

QString script_json::bytes_text() {
    return tr(
        "an ArrayBuffer or a DataView holds bytes, not numbers: give the numbers as an array or a "
        "typed array such as Float64Array");
}

QJSValue script_json::listed(const QJSValue& v) const {
    return object_keys_.isCallable() ? object_keys_.call({v}) : QJSValue();
}

void script_json::clear_outcome() {
    error_.clear();
    longest_cut_ = 0;
    root_cuts_.clear();
}

std::optional<QJsonValue> script_json::value(const QJSValue& root) {
    clear_outcome();
    if (root.isCallable()) {
        return QJsonObject();  // as Qt converts a function given for a value
    }
    if (!is_container(root)) {
        return plain(root);
    }
    // Converting a large value of the running script is the program's work, however large: its
    // properties are read with the engine quiet, so that none of the script's code can run unseen, and
    // past the first values the time is the program's. What may run the script's code (listing an
    // object's keys, a getter or a proxy's trap that a read met) runs as the script's code, and its time
    // is the script's. A small value stays the script's time, so that a loop of small calls is the
    // script's own loop. A value of another engine is read the old way, all of it counted as the
    // script's time: it cannot be kept quiet.
    watchdog* const guard = engine::running_guard();
    const bool quiet = guard && js_ && js_ == engine::running_js() && object_keys_.isCallable();
    const watchdog::script_code counted(guard);
    std::optional<watchdog::program_work> work;
    qsizetype handled = 0;
    quiet_engine engine_state(quiet);
    // Stopped by the guard, or the run ended (by code the conversion ran).
    const auto stopped = [&] {
        return quiet ? guard->tripped() != watchdog::reason::none || engine::running_js() != js_
                     : js_ && js_->isInterrupted();
    };
    // A read that gave nothing may have met a getter or a trap the quiet engine did not run.
    const auto missed = [](const QJSValue& v) { return v.isUndefined() || v.isError(); };

    // The containers from the root down to the one being filled; an explicit stack, so the program's
    // stack stays flat however deep the limit is set.
    std::vector<std::unique_ptr<container>> path;
    // The script code under way for the container on top whose reads met some: the rest of its reads
    // are the script's time too, rather than a turn each.
    std::optional<script_turn> open_turn;
    // False, with the reason, when a container under the current one would nest too deep.
    const auto room_below = [&]() -> bool {
        if (static_cast<int>(path.size()) >= max_depth_) {
            error_ = too_deep_text(max_depth_);
            error_type_ = QJSValue::RangeError;
            return false;
        }
        return true;
    };
    const auto open = [&](const QJSValue& v, const QString& key) -> bool {
        if (!room_below()) {
            return false;
        }
        auto c = std::make_unique<container>();
        c->source = v;
        c->key = key;
        c->is_array = v.isArray();
        if (c->is_array) {
            c->length = v.property(QStringLiteral("length")).toUInt();
        } else if (object_keys_.isCallable()) {
            {
                const script_turn listing(guard, engine_state);
                c->keys = listed(v);
            }
            if (c->keys.isError() || (c->keys.isObject() && !c->keys.isArray())) {
                // An object whose keys cannot be listed (a proxy that throws); none when interrupted.
                if (!stopped()) {
                    const QJSValue thrown =
                        c->keys.isError() ? c->keys : c->keys.property(QStringLiteral("thrown"));
                    const QJSValue message =
                        thrown.isError() ? thrown.property(QStringLiteral("message")) : QJSValue();
                    error_ = message.isString()
                                 ? message.toString()
                                 : tr("the keys of an object could not be listed: %1").arg(thrown.toString());
                    error_type_ = QJSValue::TypeError;
                }
                return false;
            }
            if (c->keys.isNull()) {
                error_ = bytes_text();
                error_type_ = QJSValue::TypeError;
                return false;
            }
            if (c->keys.isNumber()) {
                // A typed array: its numbers, read by index as a plain array's.
                c->is_array = true;
                c->length = c->keys.toUInt();
                c->keys = QJSValue();
            } else {
                c->length = c->keys.isArray() ? c->keys.property(QStringLiteral("length")).toUInt() : 0;
            }
        } else {
            c->properties = std::make_unique<QJSValueIterator>(v);
        }
        if (c->is_array && max_items_ >= 0 && static_cast<qsizetype>(c->length) > max_items_) {
            longest_cut_ = std::max<qsizetype>(longest_cut_, c->length);
            if (path.size() == 1 && !path.front()->is_array) {
                root_cuts_.insert(key, c->length);
            }
            c->length = static_cast<quint32>(max_items_);
        }
        open_turn.reset();  // the new container's reads are quiet until they meet script code
        path.push_back(std::move(c));
        return true;
    };
    // Reads with the engine quiet; one that may have met the script's code is read again as the
    // script's code, and so is the rest of that container.
    const auto read = [&](const auto& name) {
        if (!open_turn) {
            QJSValue v = path.back()->source.property(name);
            if (!quiet || v.isNumber() || !missed(v)) {
                return v;
            }
            open_turn.emplace(guard, engine_state);
        }
        return path.back()->source.property(name);
    };
    // Qt gives an object met again inside itself as an empty one, and so does this.
    const auto on_path = [&](const QJSValue& v) {
        for (const auto& c : path) {
            if (c->source.strictlyEquals(v)) {
                return true;
            }
        }
        return false;
    };

    if (!open(root, QString())) {
        return std::nullopt;
    }
    int countdown = interruption_stride;
    while (true) {
        if (--countdown == 0) {
            countdown = interruption_stride;
            if (stopped()) {
                return std::nullopt;
            }
        }
        if (quiet && !work && ++handled == work_from_values) {
            // Script code under way began as part of the script's time, before the work: it ends here, so
            // that what the reads run from now on counts inside the work.
            open_turn.reset();
            work.emplace(guard);
        }
        container& top = *path.back();
        QJSValue item;
        QString key;
        bool have = false;
        if (top.is_array) {
            if (top.next < top.length) {
                item = read(top.next++);
                if (item.isNumber()) {
                    top.array.append(item.toNumber());  // the bulk of a long array, asked no more
                    continue;
                }
                if (item.isCallable() || item.isUndefined()) {
                    item = QJSValue(QJSValue::NullValue);  // as Qt keeps them in an array
                }
                have = true;
            }
        } else {
            while (!have) {
                if (top.properties) {
                    // Read without a key lister: each step may run the script's code.
                    const script_turn stepping(guard, engine_state);
                    if (!top.properties->hasNext()) {
                        break;
                    }
                    top.properties->next();
                    key = top.properties->name();
                    item = top.properties->value();
                } else {
                    if (top.next >= top.length) {
                        break;
                    }
                    key = top.keys.property(top.next++).toString();
                    item = read(key);
                }
                have = !item.isCallable() && !item.isUndefined();  // neither is kept in an object
            }
        }
        if (!have) {
            // The container is complete: it goes into the one that holds it, or it is the result.
            open_turn.reset();
            std::unique_ptr<container> done = std::move(path.back());
            path.pop_back();
            const QJsonValue converted =
                done->is_array ? QJsonValue(std::move(done->array)) : QJsonValue(std::move(done->object));
            if (path.empty()) {
                return stopped() ? std::nullopt : std::optional<QJsonValue>(converted);
            }
            container& holder = *path.back();
            if (holder.is_array) {
                holder.array.append(converted);
            } else {
                holder.object.insert(done->key, converted);
            }
            continue;
        }
        QJsonValue converted;
        if (is_container(item)) {
            if (!on_path(item)) {
                if (!open(item, key)) {
                    return std::nullopt;
                }
                continue;
            }
            // Empty, but a level all the same: the program reads it back within the same limit.
            if (!room_below()) {
                return std::nullopt;
            }
            converted = item.isArray() ? QJsonValue(QJsonArray()) : QJsonValue(QJsonObject());
        } else {
            converted = plain(item);
        }
        if (top.is_array) {
            top.array.append(converted);
        } else {
            top.object.insert(key, converted);
        }
    }
}

std::optional<QJsonObject> script_json::object(const QJSValue& v) {
    if (!is_container(v)) {
        clear_outcome();
        return QJsonObject();
    }
    const std::optional<QJsonValue> converted = value(v);
    if (!converted) {
        return std::nullopt;
    }
    if (!converted->isArray()) {
        return converted->toObject();
    }
    // Qt reads an array given for an object by its keys, the indexes.
    QJsonObject out;
    const QJsonArray items = converted->toArray();
    for (qsizetype i = 0; i < items.size(); ++i) {
        out.insert(QString::number(i), items.at(i));
    }
    return out;
}

std::optional<QJsonArray> script_json::array(const QJSValue& v) {
    if (!v.isArray()) {
        clear_outcome();
        QJSValue kind;
        if (is_container(v)) {
            // The lister may meet the script's code (a proxy's trap).
            const watchdog::script_code counted(engine::running_guard());
            kind = listed(v);
        }
        if (kind.isNull()) {
            error_ = bytes_text();
            error_type_ = QJSValue::TypeError;
            return std::nullopt;
        }
        if (!kind.isNumber()) {
            return QJsonArray();
        }
    }
    const std::optional<QJsonValue> converted = value(v);
    if (!converted) {
        return std::nullopt;
    }
    return converted->toArray();
}

QString script_json::thrown_text() const {
    return (error_type_ == QJSValue::RangeError ? QStringLiteral("RangeError: ")
                                                : QStringLiteral("TypeError: ")) +
           error_;
}

QJSValue script_json::object_keys(QJSEngine& js) {
    return js.evaluate(QString::fromLatin1(key_lister_source));
}

bool script_json::is_list(const QJSValue& v) {
    if (v.isArray()) {
        return true;
    }
    const QJSValue lister = engine::running_object_keys();
    const watchdog::script_code counted(engine::running_guard());
    return is_container(v) && lister.isCallable() && lister.call({v}).isNumber();
}

script_json script_json::for_script(int max_depth) {
    script_json reader(max_depth);
    reader.set_engine(engine::running_js(), engine::running_object_keys());
    return reader;
}

void script_json::report_refusal() const {
    if (error_.isEmpty()) {
        return;  // interrupted: the guard tells why
    }
    if (!engine::raise_error(error_type_, error_)) {
        fzm::logger::error(QStringLiteral("script"), error_);
    }
}

std::optional<QJsonValue> script_json::value_argument(const QJSValue& v, int max_depth) {
    script_json reader = for_script(max_depth);
    std::optional<QJsonValue> out = reader.value(v);
    if (!out) {
        reader.report_refusal();
    }
    return out;
}

std::optional<QJsonObject> script_json::object_argument(const QJSValue& v, int max_depth) {
    script_json reader = for_script(max_depth);
    std::optional<QJsonObject> out = reader.object(v);
    if (!out) {
        reader.report_refusal();
    }
    return out;
}

std::optional<QJsonArray> script_json::array_argument(const QJSValue& v, int max_depth) {
    script_json reader = for_script(max_depth);
    std::optional<QJsonArray> out = reader.array(v);
    if (!out) {
        reader.report_refusal();
    }
    return out;
}

}  // namespace fzm::scr
