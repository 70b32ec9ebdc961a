#pragma once

#include <QList>

namespace config {

// The id of a row inserted at position row (clamped) among rows holding ids, in row order: 0 in an
// empty table, the first id - 1 at the top, the last + 1 at the bottom, the mean of its neighbours
// between two rows. It is never an id already in use: when that rule meets one (ids loaded out of order,
// or neighbours so close that no double lies between their mean and them), a free id between the
// neighbours is searched from their mean outwards, then one below every id at the top or above every id
// anywhere else; the result table's rows follow the ids, so the row keeps its place there as far as the
// ids allow. NaN when no finite id is left that way: the ids reach both ends of the double range.
double new_record_id(const QList<double>& ids, int row);

}  // namespace config
