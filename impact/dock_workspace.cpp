// The panel's section of the workspace file.
#include "impact/dock.h"

#include "sdk/core/xml_file.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace impact {

namespace {

// The same bound used when files are numbered: a loaded record numbered at or above it cannot
// raise the next number, so that number stays a whole value a double holds exactly.
constexpr double largest_capture_number = 9007199254740991.0;  // 2^53 - 1

// A stored text read as a number and kept within [low, high]: text that is no number reads as 0,
// NaN as the low end, and anything beyond the range (1e9, 60000.7, the far side of an int) as its end.
double clamped_number(const QString& text, double low, double high) {
    bool ok = false;
    double value = text.trimmed().toDouble(&ok);
    // Text that fails to parse becomes 0 before clamping, so within a range such as [1, …] it
    // reads as 1.
    if (!ok) {
        value = 0.0;
    }
    // std::clamp would pass NaN through unchanged, because every comparison with NaN is false, so
    // it is mapped to the low end here.
    if (std::isnan(value)) {
        return low;
    }
    return std::clamp(value, low, high);
}

// Shortest text that reads back to the same double.
QString number_text(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// Settings go out as attributes and the captures as one child element holding a JSON array.
// "directory" and "selected_row_id" are removed rather than written, because load never reads them
// and always takes the default capture folder.
void dock::save(QDomElement element) const {
    element.setAttribute(QStringLiteral("device_id"), device_id_);
    element.setAttribute(QStringLiteral("device_bound"), device_bound_ ? 1 : 0);
    element.setAttribute(QStringLiteral("next_number"), QString::number(next_number_));
    element.setAttribute(QStringLiteral("strike_count"), QString::number(strikes_.count()));
    element.setAttribute(QStringLiteral("spacer_material"), spacer_material());
    element.setAttribute(QStringLiteral("pressure"), number_text(setpoint_->value()));
    // The thickness is stored exactly as typed, so an empty field loads back as empty rather than
    // as 0.
    element.setAttribute(QStringLiteral("spacer_mm"), thickness_->text());
    for (int i = 0; i < valves_.size(); ++i) {
        element.setAttribute(QStringLiteral("valve_%1_pulse_ms").arg(i + 1), valves_[i].pulse->value());
    }
    element.removeAttribute(QStringLiteral("directory"));
    element.removeAttribute(QStringLiteral("selected_row_id"));
    if (fzm::xml_file::deferred_parts* parts = fzm::xml_file::deferred_parts::current()) {
        // The list is the same compact JSON, but written capture by capture: it never exists whole as
        // one text (hundreds of megabytes) and again as its escaped copy.
        parts->append(element, [captures = captures_](QXmlStreamWriter& writer) {
            fzm::xml_file::write_element(writer, QStringLiteral("captures"), [&writer, &captures] {
                fzm::xml_file::write_text(writer, "[");
                for (qsizetype i = 0; i < captures.size(); ++i) {
                    if (i > 0) {
                        fzm::xml_file::write_text(writer, ",");
                    }
                    const QJsonValue capture = captures.at(i);
                    if (capture.isObject()) {
                        fzm::xml_file::write_text(
                            writer, QJsonDocument(capture.toObject()).toJson(QJsonDocument::Compact));
                    } else {
                        // QJsonDocument serializes only an object or an array, so a non-object
                        // entry is wrapped in a one-element array and the brackets are sliced off:
                        // the string "x" becomes ["x"] and then "x".
                        const QByteArray one =
                            QJsonDocument(QJsonArray{capture}).toJson(QJsonDocument::Compact);
                        fzm::xml_file::write_text(writer, QByteArrayView(one).sliced(1, one.size() - 2));
                    }
                }
                fzm::xml_file::write_text(writer, "]");
            });
        });
        // Returning here keeps the DOM path below from writing the list a second time.
        return;
    }
    QDomDocument document = element.ownerDocument();
    QDomElement list = document.createElement(QStringLiteral("captures"));
    list.appendChild(
        document.createTextNode(QString::fromUtf8(QJsonDocument(captures_).toJson(QJsonDocument::Compact))));
    element.appendChild(list);
}

// A missing captures element loads as an empty list. Only a present element that is not a JSON
// array returns false, and the display state above has already been cleared by then.
bool dock::load(const QDomElement& element) {
    command_feedback_ = false;
    held_display_ = QJsonObject();
    held_display_timer_.invalidate();
    QJsonArray loaded;
    const QDomElement list = element.firstChildElement(QStringLiteral("captures"));
    if (!list.isNull()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(list.text().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            return false;
        }
        loaded = document.array();
    }
    load(element, loaded);
    return true;
}

// This overload clears the same state again because it can be called directly with an already
// parsed list.
void dock::load(const QDomElement& element, const QJsonArray& captures) {
    command_feedback_ = false;
    held_display_ = QJsonObject();
    held_display_timer_.invalidate();

    captures_ = captures;

    // A null element or a missing attribute gives the fallback; an attribute that is present but
    // empty gives empty text.
    const auto attribute = [&element](const char* name, const QString& fallback) {
        return element.isNull() || !element.hasAttribute(QLatin1String(name))
                   ? fallback
                   : element.attribute(QLatin1String(name));
    };
    bool ok = false;
    const QString strike_text = attribute("strike_count", QStringLiteral("0"));
    quint64 strikes = strike_text.toULongLong(&ok, 10);
    // toULongLong rejects "1e3", "-5" or "12.5"; these give 1000, 0 and 12. The double
    // 18446744073709551615.0 is exactly 2^64, and anything at or above it saturates, because
    // casting 2^64 to quint64 is undefined.
    if (!ok) {
        // Written as a number in another form: the count it names, within the counter's range.
        const double count = clamped_number(strike_text, 0.0, 18446744073709551615.0);
        strikes = count >= 18446744073709551615.0 ? std::numeric_limits<quint64>::max()
                                                  : static_cast<quint64>(count);
    }
    // Without this, a baseline left from the previous workspace would add the controller's
    // progress since then to the loaded count.
    strikes_.reset_tracking();
    strikes_.set_count(strikes);
    show_strike_count();

    const QString next_text = attribute("next_number", QStringLiteral("1"));
    qint64 next = next_text.toLongLong(&ok, 10);
    if (!ok) {
        next = static_cast<qint64>(clamped_number(next_text, 1.0, largest_capture_number));
    }
    // Zero and negative numbers both become 1.
    next_number_ = next >= 2 ? next : 1;
    // The next number is raised past every loaded record's number: a record numbered 41.7
    // truncates to 41 and lifts next to at least 42. A record without a number reads 0 and never
    // raises it.
    for (const QJsonValue& c : std::as_const(captures_)) {
        const double n = c.toObject().value(QLatin1String("number")).toDouble(0.0);
        if (std::isfinite(n) && std::trunc(n) + 1.0 > static_cast<double>(next_number_) &&
            n < largest_capture_number) {
            next_number_ = static_cast<qint64>(std::trunc(n)) + 1;
        }
    }

    const bool has_id = !element.isNull() && element.hasAttribute(QStringLiteral("device_id"));
    device_id_ = attribute("device_id", QString::fromLatin1(default_device_id));
    // With no stored flag, the device counts as bound exactly when an id was stored; only the text
    // "1" means bound.
    device_bound_ = attribute("device_bound", has_id ? QStringLiteral("1") : QStringLiteral("0")) == "1";
    capture_directory_ = default_capture_directory();
    // This makes the next stored capture scan the default folder once for higher file numbers.
    folder_numbers_known_ = false;

    QJsonObject defaults = impact_defaults();
    QJsonObject legacy;
    if (!element.isNull() && element.hasAttribute(QStringLiteral("manual"))) {
        // Invalid JSON yields an empty object, so the defaults then stand unchanged.
        legacy = QJsonDocument::fromJson(element.attribute(QStringLiteral("manual")).toUtf8()).object();
        for (auto it = legacy.constBegin(); it != legacy.constEnd(); ++it) {
            defaults.insert(it.key(), it.value());
        }
    }
    material_->setText(
        attribute("spacer_material", legacy.value(QLatin1String("spacer_material")).toString()));
    const auto setpoint_of = [this](const QString& text) {
        return clamped_number(text, setpoint_->minimum(), setpoint_->maximum());
    };
    if (!element.isNull() && element.hasAttribute(QStringLiteral("pressure"))) {
        setpoint_->setValue(setpoint_of(element.attribute(QStringLiteral("pressure"))));
    } else {
        const QJsonValue p = defaults.value(QLatin1String("pressure"));
        // The default number passes through text so that it gets the same clamping as a stored
        // pressure.
        setpoint_->setValue(p.isDouble() ? setpoint_of(number_text(p.toDouble())) : 0.1);
    }
    const QJsonValue spacer = defaults.value(QLatin1String("spacer_mm"));
    thickness_->setText(attribute("spacer_mm", spacer.isDouble()      ? number_text(spacer.toDouble())
                                               : spacer.isUndefined() ? QString()
                                                                      : spacer.toVariant().toString()));
    const QJsonValue pulse = defaults.value(QLatin1String("pulse_ms"));
    for (int i = 0; i < valves_.size(); ++i) {
        QSpinBox* field = valves_[i].pulse;
        // Only valve 1 takes the default pulse; the others fall back to 10.
        const QString fallback =
            (i == 0 && pulse.isDouble()) ? number_text(pulse.toDouble()) : QStringLiteral("10");
        const QByteArray name = QStringLiteral("valve_%1_pulse_ms").arg(i + 1).toLatin1();
        const double value =
            clamped_number(attribute(name.constData(), fallback), field->minimum(), field->maximum());
        // The clamped value is rounded to the nearest whole millisecond, so "12.6" becomes 13.
        field->setValue(static_cast<int>(std::lround(value)));
    }
    refresh();
}

}  // namespace impact
