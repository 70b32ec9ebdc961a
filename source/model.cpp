/*
 * Adapts the reference table model to the reproduction coefficient and adds a changed signal for
 * listeners that depend on K. Whole-table loads and sensitivity updates set batch_ for their
 * duration with a scoped rollback. Row hooks that run inside such a batch therefore stay silent,
 * and one signal follows the batch. Outside a batch, each edit, row insertion, removal or clear
 * signals on its own.
 */
#include "source/model.h"

#include <QScopedValueRollback>

#include <cmath>
#include <limits>

namespace source {

model::model(QObject* units, QObject* parent) : reference::model(units, QStringLiteral("reprod"), parent) {}

model::~model() = default;

void model::notify() {
    if (!batch_) {
        emit changed();
    }
}

QVariant model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == 1) {
        return tr(
            "Reprod XQ: output RMS / generator peak. Generator display type is converted before "
            "applying this coefficient.");
    }
    return reference::model::headerData(section, orientation, role);
}

bool model::setData(const QModelIndex& index, const QVariant& value, int role) {
    const bool done = reference::model::setData(index, value, role);
    // Emits for every EditRole call, including one the base rejected, so listeners may recompute
    // from unchanged data.
    if (role == Qt::EditRole) {
        emit changed();
    }
    return done;
}

void model::load_xlsx(QXlsx::Document* doc) {
    {
        // Row hooks reached during the base load see batch_ set and call notify() in vain. The
        // rollback restores the previous value, so a batch nested in another leaves the outer one
        // set.
        const QScopedValueRollback batch(batch_, true);
        reference::model::load_xlsx(doc);
    }
    emit changed();
}

void model::load(const QDomElement& element) {
    {
        const QScopedValueRollback batch(batch_, true);
        reference::model::load(element);
    }
    emit changed();
}

void model::follow_unit(const QString& field, double factor) {
    // Forwards to the base rescaling and emits nothing itself.
    rescale_units(field, factor);
}

void model::set_sensitivity(double freq, double value) {
    {
        const QScopedValueRollback batch(batch_, true);
        reference::model::set_sensitivity(freq, value);
    }
    emit changed();
}

void model::erase_fixed_fields(int row) {
    reference::model::erase_fixed_fields(row);
    notify();
}

void model::insert_fixed_fields(int row) {
    reference::model::insert_fixed_fields(row);
    notify();
}

void model::clear_records() {
    reference::model::clear_records();
    notify();
}

double model::value_at(double frequency) const {
    // Zero, negative, infinite and NaN frequencies never reach the row scan.
    if (!std::isfinite(frequency) || frequency <= 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    for (int row = 0; row < rowCount(); ++row) {
        if (std::abs(this->frequency(row) - frequency) < 1e-6) {
            return k(row);
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace source
