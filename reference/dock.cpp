/*
 * Docks the reference table: the public constructor builds a reference::model on the units object,
 * titled and named for the reference role, and response_model casts back that model.
 */
#include "reference/dock.h"

#include "reference/model.h"

namespace reference {

dock::dock(QObject* units, QWidget* parent)
    : dock(tr("Ref XQ"), QStringLiteral("reference"), new reference::model(units, parent), parent) {}

dock::dock(const QString& title, const QString& object_name, reference::model* model, QWidget* parent)
    : table::dock(model, parent) {
    setObjectName(object_name);
    set_title(title);
}

dock::~dock() = default;

reference::model* dock::response_model() const {
    return static_cast<reference::model*>(model());
}

}  // namespace reference
