#pragma once

#include "sdk/core/json_nesting.h"

#include <QCoreApplication>
#include <QHash>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

#include <optional>

class QJSEngine;

namespace fzm::scr {

// Turns script values into JSON for the program's objects. Qt's own conversion follows the nesting of a
// value without any bound, so an object nested some ten thousand levels deep exhausts the stack and takes
// the program down; this one converts the same way (functions left out of objects and null in arrays,
// undefined left out of objects, an object met again inside itself empty) without recursion, and refuses a
// value whose arrays and objects nest deeper than its limit, by default the deepest the program reads back.
// Where Qt reads a typed array (a Float64Array, say) as an object keyed by index, slowly and past every
// bound, this one reads it as the array of its numbers, as fast as a plain array and cut as one is; an
// ArrayBuffer or a DataView, bytes where numbers are expected, is refused. Both need the engine's own key
// lister (see set_engine); without it a typed array is read by its keys, as Qt reads it.
//
// Converting a value of the running script is the program's work for the run guard, however large the
// value (a window of millions of samples): its properties are read with the engine quiet (see
// engine::set_quiet), so that no getter or proxy trap runs unseen, and what does run the script's code
// (listing keys, a read the quiet engine gave nothing for, read again) is the script's time.
// The numbers as an array of js, made straight from them without a JSON array between: how the program
// hands a window of millions of samples to a script.
QJSValue number_array(QJSEngine& js, const QVector<double>& values);

class script_json final {
    Q_DECLARE_TR_FUNCTIONS(fzm::scr::script_json)
public:
    explicit script_json(int max_depth = fzm::json_nesting::max_depth);

    // Arrays keep at most their first items entries; a longer one is cut (see longest_cut). Below 0: no cut.
    void set_max_items(qsizetype items) { max_items_ = items; }
    // The engine the values belong to, with its key lister (object_keys) taken before any script code
    // ran (a script may replace the builtins it calls). Its keys are the object keys that Qt converts, the
    // own enumerable ones; without it every own key is read. A conversion stops, giving nothing, once js
    // is interrupted (the run guard's stop), so a value too large to convert in time does not hold the
    // program past the guard.
    void set_engine(QJSEngine* js, const QJSValue& object_keys = QJSValue());
    // js's key lister, built from its builtins as they are now: of an object it gives Object.keys, of a
    // typed array its length (a number), of an ArrayBuffer or a DataView null. Taken before script code
    // runs, so the code cannot replace what it calls.
    static QJSValue object_keys(QJSEngine& js);
    // Whether value is a list the running script's array() reads as one: an array, or a typed array.
    static bool is_list(const QJSValue& value);

    // The value as JSON; nothing when it nests too deep, holds bytes (an ArrayBuffer or a DataView) or the
    // conversion was interrupted (see error).
    std::optional<QJsonValue> value(const QJSValue& value);
    // The forms a slot takes: a value that is no object gives an empty object, no array (nor typed array)
    // an empty array.
    std::optional<QJsonObject> object(const QJSValue& value);
    std::optional<QJsonArray> array(const QJSValue& value);

    // Why the last conversion gave nothing; empty when it was interrupted.
    QString error() const { return error_; }
    // The same as the script sees the error raised for it: its type, a colon and the text.
    QString thrown_text() const;
    // The length of the longest array that the last conversion cut; 0 when none was cut.
    qsizetype longest_cut() const { return longest_cut_; }
    // The length the array under key of the root object had when the last conversion cut it; else 0.
    qsizetype cut_of(const QString& key) const { return root_cuts_.value(key); }

    // The refusal of a value nested deeper than levels.
    static QString too_deep_text(int levels);
    // The refusal of an ArrayBuffer or a DataView where numbers are expected.
    static QString bytes_text();
    // Tells of the last conversion's refusal as a slot called by script code does: an error raised in the
    // running script (a RangeError for a value too deep, a TypeError for bytes), or outside script code a
    // log line. Nothing for an interrupted conversion.
    void report_refusal() const;

    // A reader for the values of the script code running now (see set_engine).
    static script_json for_script(int max_depth = fzm::json_nesting::max_depth);

    // For a slot that script code calls: the argument as JSON. A value nested too deep raises a RangeError
    // in the running script (one holding bytes a TypeError), whose run then ends with the error at the
    // script's line, and nothing comes back (outside script code the refusal is logged instead); so does
    // an interrupted conversion, silently.
    static std::optional<QJsonValue> value_argument(const QJSValue& value,
                                                    int max_depth = fzm::json_nesting::max_depth);
    static std::optional<QJsonObject> object_argument(const QJSValue& value,
                                                      int max_depth = fzm::json_nesting::max_depth);
    static std::optional<QJsonArray> array_argument(const QJSValue& value,
                                                    int max_depth = fzm::json_nesting::max_depth);

private:
    int max_depth_;
    qsizetype max_items_ = -1;
    QJSEngine* js_ = nullptr;
    QJSValue object_keys_;
    QString error_;
    QJSValue::ErrorType error_type_ = QJSValue::RangeError;
    qsizetype longest_cut_ = 0;
    QHash<QString, qsizetype> root_cuts_;

    void clear_outcome();
    // What the key lister gives for a value that is an object: its keys (an array), a typed array's
    // length or null; when the keys cannot be listed (a proxy that throws) an object holding what was
    // thrown under "thrown", or an error when interrupted; undefined without a lister.
    QJSValue listed(const QJSValue& value) const;
};

}  // namespace fzm::scr
