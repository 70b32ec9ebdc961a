#pragma once

#include "table/dock.h"

namespace reference {

class model;

// The reference transducer's frequency-response table in its dock.
class dock : public table::dock {
public:
    explicit dock(QObject* units, QWidget* parent = nullptr);
    ~dock() override;

    reference::model* response_model() const;

protected:
    dock(const QString& title, const QString& object_name, reference::model* model, QWidget* parent);
};

}  // namespace reference
