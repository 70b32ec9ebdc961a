#include "resources/resources.h"

#include <QtGlobal>

namespace resources {

void init() {
    // The resources are object files linked straight into the user; nothing to register by hand.
}

}  // namespace resources
