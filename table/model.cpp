/*
 * A table model whose columns are the subclass's fixed columns followed by free columns, each free
 * column having one title in titles_. rows_ holds only free-column cells, and index 0 of a row is
 * the first free column. A row list may be shorter than titles_: reads treat a missing cell as
 * invalid, and writes pad the list with invalid cells. Inserts, removals and clear first let
 * watch_.refuse veto them, then run between watch_.open and watch_.close around their begin/end
 * pair. Growth is checked through size_problem against max_cells, the same limit a load applies.
 */
#include "table/model.h"

#include "sdk/core/logger.h"
#include "sdk/core/xml_file.h"

#include <QColor>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace table {

model::model(QObject* units, QObject* parent)
    : fzm::sealed_signals<QAbstractTableModel>(parent), units_(units) {}

model::~model() = default;

int model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int model::columnCount(const QModelIndex& parent) const {
    // The column count comes from the titles alone; how long the row lists are has no effect on
    // it.
    return parent.isValid() ? 0 : fixed_column_count_ + static_cast<int>(titles_.size());
}

bool model::is_free_column(int column) const {
    return column >= fixed_column_count_ && column < columnCount();
}

QVariant model::data(const QModelIndex& index, int role) const {
    // The base class returns nothing for fixed columns.
    if (!index.isValid() || index.row() >= rows_.size() || !is_free_column(index.column())) {
        return {};
    }
    const QVariantList& cells = rows_.at(index.row());
    const int k = index.column() - fixed_column_count_;
    // A cell past the end of its row list reads as invalid, the same as a cell that was never set.
    const QVariant cell = k < cells.size() ? cells.at(k) : QVariant();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return cell;
        case Qt::BackgroundRole:
            // An invalid cell gets a translucent red background, but a cell holding empty text is
            // valid and stays unmarked. Loaded fields are always text, so the mark shows on cells
            // of inserted rows and columns.
            return cell.isValid() ? QVariant() : QVariant(QColor(255, 0, 0, 128));
        default:
            return {};
    }
}

bool model::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rows_.size() ||
        !is_free_column(index.column())) {
        return false;
    }
    QVariantList& cells = rows_[index.row()];
    const int k = index.column() - fixed_column_count_;
    // Pads the row with invalid cells up to k. For example, a row of 1 cell written at k = 3 grows
    // to 4 cells, with cells 1 and 2 invalid.
    while (cells.size() <= k) {
        cells.append(QVariant());
    }
    cells[k] = value;
    // BackgroundRole is listed because setting a cell can remove its red mark.
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole, Qt::BackgroundRole});
    return true;
}

QVariant model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && is_free_column(section)) {
        // Vertical headers, other roles and fixed sections go to the base class.
        return titles_.at(section - fixed_column_count_);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool model::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) {
    if (role == Qt::EditRole && orientation == Qt::Horizontal && is_free_column(section)) {
        // Any text is stored here, blank included; the header editor is the part that skips blank
        // titles.
        titles_[section - fixed_column_count_] = value.toString();
        emit headerDataChanged(orientation, section, section);
        return true;
    }
    return QAbstractTableModel::setHeaderData(section, orientation, value, role);
}

Qt::ItemFlags model::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && is_free_column(index.column())) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

void model::clear() {
    // When the watch refuses under the tag "table", nothing is cleared and no reset is signalled.
    if (watch_.refuse(QStringLiteral("table"))) {
        return;
    }
    watch_.open();
    beginResetModel();
    clear_records();
    watch_.close();
    endResetModel();
}

void model::clear_records() {
    // Only the rows go; the free titles stay.
    rows_.clear();
}

QJsonArray model::records() const {
    QJsonArray result;
    for (int row = 0; row < rows_.size(); ++row) {
        QJsonObject object;
        // record_to_json is virtual, so a subclass can add its fixed fields to each object.
        record_to_json(row, object);
        result.append(object);
    }
    return result;
}

void model::record_to_json(int row, QJsonObject& object) const {
    if (row < 0 || row >= rows_.size()) {
        return;
    }
    const QVariantList& cells = rows_.at(row);
    for (int k = 0; k < titles_.size(); ++k) {
        const QVariant cell = k < cells.size() ? cells.at(k) : QVariant();
        // Keys are the titles, so when two free columns share a title, the later column's value is
        // the one left in the object. An invalid cell becomes JSON null.
        object[titles_.at(k)] = cell.isValid() ? QJsonValue::fromVariant(cell) : QJsonValue(QJsonValue::Null);
    }
}

// A table is kept within what a load takes back, so that no save writes a workspace or file that cannot be
// opened again.
bool model::refuse_growth(qint64 rows, qint64 free_columns) {
    // Passes without the at_least wording; an empty text means the table fits.
    if (size_problem(rows, free_columns).isEmpty()) {
        return false;
    }
    fzm::logger::error(QStringLiteral("table"), full_text());
    return true;
}

QString model::full_text() {
    return tr("The table is full: it can hold at most %1 cells.").arg(max_cells);
}

bool model::insert_column(int column) {
    if (watch_.refuse(QStringLiteral("table"))) {
        return false;
    }
    // Checked with one more free column. For example, with 4 counted fixed columns, 2 free columns
    // and 10000 rows, the width becomes 7; 100000 / 7 = 14285 and 10000 ≤ 14285, so the column
    // goes in.
    if (refuse_growth(rows_.size(), qint64(titles_.size()) + 1)) {
        return false;
    }
    const int count = columnCount();
    // A column out of range means "after the last column".
    if (column < 0 || column >= count) {
        column = count - 1;
    }
    // The new column goes just right of column, and never among the fixed ones. With 3 fixed
    // columns, column 0 gives at = max(0, 2) + 1 = 3, the first free place; column 4 gives 5.
    const int at = std::max(column, fixed_column_count_ - 1) + 1;
    const int k = at - fixed_column_count_;
    watch_.open();
    beginInsertColumns(QModelIndex(), at, at);
    titles_.insert(k, tr("New column"));
    for (QVariantList& cells : rows_) {
        // Short rows are padded to k first, so the insert lands at k and not at the end of a
        // shorter list.
        while (cells.size() < k) {
            cells.append(QVariant());
        }
        cells.insert(k, QVariant());
    }
    watch_.close();
    endInsertColumns();
    return true;
}

void model::remove_column(int column) {
    // Fixed and out-of-range columns are ignored without asking the watch.
    if (column < fixed_column_count_ || column >= columnCount() || watch_.refuse(QStringLiteral("table"))) {
        return;
    }
    const int k = column - fixed_column_count_;
    watch_.open();
    beginRemoveColumns(QModelIndex(), column, column);
    titles_.removeAt(k);
    for (QVariantList& cells : rows_) {
        // A row whose list is shorter than k holds no cell for this column.
        if (k < cells.size()) {
            cells.removeAt(k);
        }
    }
    watch_.close();
    endRemoveColumns();
}

bool model::insert_record(int row) {
    if (watch_.refuse(QStringLiteral("table"))) {
        return false;
    }
    // One more row is checked against the current free columns.
    if (refuse_growth(qint64(rows_.size()) + 1, titles_.size())) {
        return false;
    }
    // A row out of range means appending.
    if (row < 0 || row > rows_.size()) {
        row = static_cast<int>(rows_.size());
    }
    // Asked after the size check, so a subclass can refuse a position in a table that still has
    // room; the base returns empty.
    if (const QString problem = insert_problem(row); !problem.isEmpty()) {
        fzm::logger::error(QStringLiteral("table"), problem);
        return false;
    }
    watch_.open();
    beginInsertRows(QModelIndex(), row, row);
    // The new row has one invalid cell per title. insert_fixed_fields runs after the row is in
    // place at its index.
    rows_.insert(row, QVariantList(titles_.size()));
    insert_fixed_fields(row);
    watch_.close();
    endInsertRows();
    return true;
}

QString model::insert_problem(int) const {
    return {};
}

void model::remove_record(int row) {
    if (row < 0 || row >= rows_.size() || watch_.refuse(QStringLiteral("table"))) {
        return;
    }
    watch_.open();
    beginRemoveRows(QModelIndex(), row, row);
    // The subclass erases its fields while the row still sits at its index.
    erase_fixed_fields(row);
    rows_.removeAt(row);
    watch_.close();
    endRemoveRows();
}

void model::save(QDomElement& element) {
    QDomDocument document = element.ownerDocument();
    for (const QString& title : titles_) {
        QDomElement column = document.createElement(QStringLiteral("column"));
        column.setAttribute(QStringLiteral("text"), title);
        element.appendChild(column);
    }
    // Written into a file, the rows go straight to the output one by one, so a large table never builds
    // a node for each of its cells.
    if (fzm::xml_file::deferred_parts* parts = fzm::xml_file::deferred_parts::current()) {
        // The column elements stay in the DOM, but the element gets no record children; the
        // records are written later, through the writer.
        parts->append(element, [this](QXmlStreamWriter& writer) { write_records(writer); });
        return;
    }
    for (int row = 0; row < rows_.size(); ++row) {
        QDomElement record = document.createElement(QStringLiteral("record"));
        element.appendChild(record);
        save_record(record, row);
    }
}

void model::write_records(QXmlStreamWriter& writer) {
    // One scratch document serves all rows; each record is built, streamed out, then dropped.
    QDomDocument scratch;
    for (int row = 0; row < rows_.size(); ++row) {
        QDomElement record = scratch.createElement(QStringLiteral("record"));
        save_record(record, row);
        fzm::xml_file::write_element(writer, record);
    }
}

QString model::size_problem(qint64 rows, qint64 free_columns, bool at_least) const {
    const qint64 columns = counted_fixed_columns() + free_columns;
    // The division keeps rows × columns from overflowing. With 5 columns, 100000 / 5 = 20000, so
    // 20000 rows pass and 20001 fail. With 3 columns the limit is 33333 rows (99999 cells). A
    // count of zero rows or columns always passes.
    if (rows <= 0 || columns <= 0 || rows <= max_cells / columns) {
        return {};
    }
    return (at_least ? tr("The table has at least %1 rows and %2 columns, more than the %3 cells a table can "
                          "hold. Current data has been preserved.")
                     : tr("The table has %1 rows and %2 columns, more than the %3 cells a table can hold. "
                          "Current data has been preserved."))
        .arg(rows)
        .arg(columns)
        .arg(max_cells);
}

QString model::text_problem(qsizetype length) {
    return tr("The table holds a text of %1 characters, more than the %2 a title or cell can hold. Current "
              "data has been preserved.")
        .arg(length)
        .arg(max_text);
}

QString model::save_problem() const {
    // Used only in the message.
    const qint64 columns = counted_fixed_columns() + titles_.size();
    // The same test as a load would make on the current counts; only the wording differs.
    if (size_problem(rows_.size(), titles_.size()).isEmpty()) {
        return {};
    }
    return tr("The table has %1 rows and %2 columns, more than the %3 cells a table can hold: a file of it "
              "would not open again, so nothing was saved.")
        .arg(rows_.size())
        .arg(columns)
        .arg(max_cells);
}

QString model::size_problem(const QDomElement& element) const {
    // A reason the reader left when it dropped the body is returned as it is, and nothing is
    // counted.
    if (element.hasAttribute(fzm::xml_file::dropped_attribute)) {
        return element.attribute(fzm::xml_file::dropped_attribute);
    }
    qint64 columns = 0;
    for (QDomElement column = element.firstChildElement(QStringLiteral("column")); !column.isNull();
         column = column.nextSiblingElement(QStringLiteral("column"))) {
        ++columns;
        // The first title or field value that is too long ends the count.
        if (const qsizetype length = column.attribute(QStringLiteral("text")).size(); length > max_text) {
            return text_problem(length);
        }
    }
    qint64 rows = 0;
    for (QDomElement record = element.firstChildElement(QStringLiteral("record")); !record.isNull();
         record = record.nextSiblingElement(QStringLiteral("record"))) {
        ++rows;
        for (QDomElement field = record.firstChildElement(QStringLiteral("field")); !field.isNull();
             field = field.nextSiblingElement(QStringLiteral("field"))) {
            if (const qsizetype length = field.attribute(QStringLiteral("value")).size(); length > max_text) {
                return text_problem(length);
            }
        }
    }
    // Width is the number of column elements; how many fields a record holds does not count.
    return size_problem(rows, columns);
}

QString model::sheet_size_problem(const QString& sheet, qint64 rows, int columns) const {
    // Every column beyond those the table reads as its own is a free column, so this is the smallest
    // table the sheet can make.
    const qint64 width = counted_fixed_columns() + std::max(0, columns - sheet_own_columns());
    if (rows <= 0 || width <= 0 || rows <= max_cells / width) {
        return {};
    }
    return tr("The sheet \"%1\" would make a table of at least %2 rows and %3 columns, more than the %4 "
              "cells a table can hold. Current data has been preserved.")
        .arg(sheet)
        .arg(rows)
        .arg(width)
        .arg(max_cells);
}

void model::save_record(QDomElement record, int row) {
    if (row < 0 || row >= rows_.size()) {
        return;
    }
    // The record's own document makes the fields, so the scratch element from write_records works
    // as well as a DOM one.
    QDomDocument document = record.ownerDocument();
    const QVariantList& cells = rows_.at(row);
    for (int k = 0; k < titles_.size(); ++k) {
        QDomElement field = document.createElement(QStringLiteral("field"));
        // Writes one field per title, in title order. An invalid or missing cell writes empty
        // text, so it comes back from a load as empty text.
        field.setAttribute(QStringLiteral("value"), k < cells.size() ? cells.at(k).toString() : QString());
        record.appendChild(field);
    }
}

void model::load(const QDomElement& element) {
    // Checked before the reset, so a refused body leaves the current table as it was.
    if (const QString problem = size_problem(element); !problem.isEmpty()) {
        emit load_error(problem);
        return;
    }
    watch_.open();
    beginResetModel();
    // The titles come in before the records, because load_record sizes each row by titles_.
    titles_.clear();
    for (QDomElement column = element.firstChildElement(QStringLiteral("column")); !column.isNull();
         column = column.nextSiblingElement(QStringLiteral("column"))) {
        titles_.append(column.attribute(QStringLiteral("text")));
    }
    clear_records();
    for (QDomElement record = element.firstChildElement(QStringLiteral("record")); !record.isNull();
         record = record.nextSiblingElement(QStringLiteral("record"))) {
        load_record(record);
    }
    watch_.close();
    endResetModel();
}

void model::load_record(const QDomElement& record) {
    QVariantList cells;
    cells.reserve(titles_.size());
    QDomElement field = record.firstChildElement(QStringLiteral("field"));
    // Fields are matched by position: those past the last title are ignored, and a record with
    // fewer fields pads with empty text.
    for (int k = 0; k < titles_.size(); ++k) {
        // Missing fields and attributes read as empty text, never as an empty cell.
        cells.append(QVariant(field.isNull() ? QString() : field.attribute(QStringLiteral("value"))));
        if (!field.isNull()) {
            field = field.nextSiblingElement(QStringLiteral("field"));
        }
    }
    rows_.append(cells);
}

bool model::is_blank(const QVariant& value) {
    if (!value.isValid() || value.isNull()) {
        return true;
    }
    // Only text can be blank; a number, zero included, is not.
    if (value.metaType().id() == QMetaType::QString) {
        return value.toString().trimmed().isEmpty();
    }
    return false;
}

bool model::read_number(const QVariant& value, double* out) {
    double number = 0;
    switch (value.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            number = value.toDouble();
            break;
        case QMetaType::QString: {
            QLocale posix = QLocale::c();
            // The C locale reads a dot as the decimal point. Group separators are rejected, so
            // "1,000" fails instead of reading 1000.
            posix.setNumberOptions(QLocale::RejectGroupSeparator);
            bool ok = false;
            number = posix.toDouble(value.toString().trimmed(), &ok);
            if (!ok) {
                return false;
            }
            break;
        }
        default:
            return false;
    }
    // NaN and infinities are rejected, whether they came from a number or from text.
    if (!std::isfinite(number)) {
        return false;
    }
    // out may be null when the caller only wants to know whether the value is a number.
    if (out) {
        *out = number;
    }
    return true;
}

}  // namespace table
