// Saving and restoring the settings of the hardware tree as the element "hardware".
#include "sdk/core/analog_data.h"
#include "sdk/core/data_model.h"
#include "sdk/core/device.h"

#include <QDomDocument>
#include <QDomElement>
#include <QJsonDocument>

#include <cmath>

namespace fzm {

namespace {

// Numbers are written with 17 significant digits so a double reads back as the same value; inverse
// becomes "1" or "0".
void save_channel(QDomElement& parent, const analog_data* a) {
    QDomElement e = parent.ownerDocument().createElement(QStringLiteral("channel"));
    e.setAttribute("key", a->key());
    e.setAttribute("name", a->name());
    e.setAttribute("unit", a->unit());
    e.setAttribute("scale", QString::number(a->scale(), 'g', 17));
    e.setAttribute("sensitivity", QString::number(a->sensitivity(), 'g', 17));
    e.setAttribute("gain", QString::number(a->gain(), 'g', 17));
    e.setAttribute("offset", QString::number(a->offset(), 'g', 17));
    e.setAttribute("inverse", a->inverse() ? "1" : "0");
    e.setAttribute("coupling", a->coupling());
    parent.appendChild(e);
}

// An absent attribute leaves *out at the current value and succeeds; a present one must parse and
// be finite, so "nan", "inf" or "abc" fail.
bool number_attribute(const QDomElement& e, const char* name, double* out) {
    if (!e.hasAttribute(name)) {
        return true;
    }
    bool ok = false;
    *out = e.attribute(name).toDouble(&ok);
    return ok && std::isfinite(*out);
}

// One channel's values, collected while checking and applied only once every check has passed;
// coupling is a double so number_attribute can read it.
struct channel_settings {
    analog_data* channel = nullptr;
    QString name;
    QString unit;
    double scale, sensitivity, gain, offset, coupling;
    bool inverse;
};

// One device's new name and parsed settings, held until the apply stage.
struct device_settings {
    device* dev = nullptr;
    QString name;
    QJsonObject settings;
};

}  // namespace

void data_model::save_hardware(QDomElement& element) const {
    element.setAttribute("format", "1");
    for (device* d : devices()) {
        QDomElement de = element.ownerDocument().createElement(QStringLiteral("device"));
        de.setAttribute("path", d->path());
        de.setAttribute("type", d->device_type());
        de.setAttribute("id", d->id());
        de.setAttribute("name", d->name());
        const QJsonObject s = d->saved_settings();
        // A device with no settings gets no settings element.
        if (!s.isEmpty()) {
            QDomElement se = element.ownerDocument().createElement(QStringLiteral("settings"));
            // Settings are stored as compact JSON text inside the element.
            se.appendChild(element.ownerDocument().createTextNode(
                QString::fromUtf8(QJsonDocument(s).toJson(QJsonDocument::Compact))));
            de.appendChild(se);
        }
        for (const analog_data* a : d->channels()) {
            save_channel(de, a);
        }
        element.appendChild(de);
    }
}

bool data_model::load_hardware(const QDomElement& element, QString* error, QStringList* skipped) {
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (element.isNull()) {
        return fail(tr("The hardware section is missing"));
    }
    QList<device_settings> devs;
    QList<channel_settings> chans;
    for (QDomElement de = element.firstChildElement("device"); !de.isNull();
         de = de.nextSiblingElement("device")) {
        // Devices that are not on this bench are skipped: the file may come from another bench.
        auto* d = qobject_cast<device*>(node(de.attribute("path")));
        if (!d) {
            if (skipped) {
                skipped->append(de.attribute("path"));
            }
            continue;
        }
        // Without a "name" attribute the current name is kept.
        device_settings ds{d, de.attribute("name", d->name()), {}};
        const QDomElement se = de.firstChildElement("settings");
        if (!se.isNull()) {
            QJsonParseError pe;
            const QJsonDocument doc = QJsonDocument::fromJson(se.text().toUtf8(), &pe);
            if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
                return fail(tr("%1: unreadable device settings").arg(d->full_name()));
            }
            ds.settings = doc.object();
            QString why;
            // The device's own check decides, and its message is passed on unchanged.
            if (!d->check_settings(ds.settings, &why)) {
                return fail(why);
            }
        }
        devs.append(ds);
        for (QDomElement ce = de.firstChildElement("channel"); !ce.isNull();
             ce = ce.nextSiblingElement("channel")) {
            // Channels are matched by key within this device.
            auto* a = qobject_cast<analog_data*>(d->child_by_key(ce.attribute("key")));
            if (!a) {
                // A channel this unit no longer has: said like a missing device, since rows that used it
                // lose it now and the next save would drop its settings.
                if (skipped) {
                    skipped->append(d->path() + QLatin1Char('/') + ce.attribute("key"));
                }
                continue;
            }
            // Starting from the current values means any absent attribute keeps what the channel
            // has.
            channel_settings cs{a,
                                ce.attribute("name", a->name()),
                                ce.attribute("unit", a->unit()),
                                a->scale(),
                                a->sensitivity(),
                                a->gain(),
                                a->offset(),
                                static_cast<double>(a->coupling()),
                                a->inverse()};
            // Scale may have any sign but not 0; sensitivity and gain must be above 0; coupling
            // must be a whole index into analog_data::couplings, so "1.5" or -1 fail. Any failure
            // returns before anything is changed.
            if (!number_attribute(ce, "scale", &cs.scale) || cs.scale == 0.0 ||
                !number_attribute(ce, "sensitivity", &cs.sensitivity) || cs.sensitivity <= 0.0 ||
                !number_attribute(ce, "gain", &cs.gain) || cs.gain <= 0.0 ||
                !number_attribute(ce, "offset", &cs.offset) ||
                !number_attribute(ce, "coupling", &cs.coupling) || cs.coupling < 0 ||
                cs.coupling >= analog_data::couplings.size() || cs.coupling != std::floor(cs.coupling)) {
                return fail(tr("%1: invalid channel settings").arg(a->full_name()));
            }
            // Any value other than "1" reads as false.
            cs.inverse = ce.attribute("inverse", a->inverse() ? "1" : "0") == QLatin1String("1");
            chans.append(cs);
        }
    }
    // Everything checked: apply.
    for (const device_settings& ds : devs) {
        ds.dev->set_name(ds.name);
        if (!ds.settings.isEmpty()) {
            ds.dev->restore_settings(ds.settings);
        }
    }
    for (const channel_settings& cs : chans) {
        analog_data* a = cs.channel;
        a->set_name(cs.name);
        a->set_unit(cs.unit);
        a->set_scale(cs.scale);
        a->set(QStringLiteral("sensitivity"), cs.sensitivity);
        a->set(QStringLiteral("gain"), cs.gain);
        a->set(QStringLiteral("offset"), cs.offset);
        a->set(QStringLiteral("inverse"), cs.inverse);
        // Coupling was checked as a whole number above, so the cast does not drop a fraction.
        a->set(QStringLiteral("coupling"), static_cast<int>(cs.coupling));
    }
    return true;
}

}  // namespace fzm
