/*
 * Constructs the reference dock over a fresh source::model, giving it the "reprod" name and
 * translated title.
 */
#include "source/dock.h"

#include "source/model.h"

namespace source {

dock::dock(QObject* units, QWidget* parent)
    : reference::dock(tr("Reprod XQ"), QStringLiteral("reprod"), new source::model(units, parent), parent) {}

dock::~dock() = default;

}  // namespace source
