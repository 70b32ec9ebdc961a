/*
 * Turns the result model's records into a table of completed comparison series and shows it.
 * build_rows keeps each long enough record marked "Итог" in its repeat position and pairs it with
 * its series record file, read through read_comparison_measurement and cached by series id across
 * rebuilds. It also works out whether every row shares one sensitivity unit. data and headerData
 * draw fourteen columns through source_value, each from the summary values or from the file's
 * profile and summary objects. comparison_result_view owns the model: set_records rebuilds it,
 * keeps or moves the current row, hides empty optional columns and sizes columns once.
 */
#include "result/comparison_view.h"

#include "sdk/core/json_file.h"
#include "sdk/gui/shown_text.h"

#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSignalBlocker>

#include <cmath>

namespace result {

namespace {

// Positions of the comparison result row read here.
enum value_position {
    // Indices into a record's values array. row_size is the least length build_rows accepts, so
    // reads at these positions, up to record_file at 18, stay inside the array.
    series_id = 0,
    sensor = 1,
    serial = 2,
    axis = 3,
    repeat = 4,
    frequency = 5,
    acceleration = 8,
    sensitivity = 9,
    s_unit = 10,
    sensitivity_per_g = 11,
    stamp = 17,
    record_file = 18,
    row_size = 19,
};

// Numbers use 17 significant digits, so a numeric series id keeps every digit when compared as
// text. Null, arrays, objects and missing values give an empty string.
QString text_of(const QJsonValue& v) {
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

}  // namespace

// Without a slash the whole unit is kept, so "pC" gives "pC/g". In "mV/pC" the slash sits at index
// 2, which leaves "mV" and gives "mV/g".
QString per_g_unit(const QString& unit) {
    if (unit.isEmpty()) {
        return {};
    }
    const qsizetype slash = unit.indexOf(QLatin1Char('/'));
    return (slash < 0 ? unit : unit.left(slash)) + QStringLiteral("/g");
}

// The file is accepted only when it declares the comparison format, is marked complete and carries
// a string series_id equal to key. Anything else yields an empty object, which build_rows treats
// as not yet read.
QJsonObject read_comparison_measurement(const QString& path, const QString& key) {
    const QJsonObject record = fzm::json_file::read_object(path);
    if (record.value(QStringLiteral("format")).toString() != QLatin1String("fzm-xq-comparison/1") ||
        record.value(QStringLiteral("state")).toString() != QLatin1String("complete") ||
        !record.value(QStringLiteral("series_id")).isString() ||
        record.value(QStringLiteral("series_id")).toString() != key) {
        return {};
    }
    return record;
}

comparison_table_model::comparison_table_model(QObject* parent) : QAbstractTableModel(parent) {}

int comparison_table_model::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int comparison_table_model::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column_count;
}

// Acceleration (5) and frequency (7) prefer a number in the summary values and otherwise fall back
// to the file's summary object. Bias voltage (6) and the profile fields (9 to 13) come only from
// the file, so a row without a usable file reads them as undefined, as are columns past 13.
QJsonValue comparison_table_model::source_value(int row, int column) const {
    const QJsonArray& values = rows_.at(row).first;
    const QJsonObject& measurement = rows_.at(row).second;
    const QJsonObject profile = measurement.value(QStringLiteral("profile")).toObject();
    const QJsonObject summary = measurement.value(QStringLiteral("summary")).toObject();
    switch (column) {
        case 0:
            return values.at(sensor);
        case 1:
            return values.at(serial);
        case 2:
            return values.at(axis);
        case 3:
            return values.at(sensitivity);
        case 4:
            return values.at(sensitivity_per_g);
        case 5:
            return values.at(acceleration).isDouble() ? values.at(acceleration)
                                                      : summary.value(QStringLiteral("mean_acceleration"));
        case 6:
            return summary.value(QStringLiteral("bias_voltage"));
        case 7:
            return values.at(frequency).isDouble() ? values.at(frequency)
                                                   : summary.value(QStringLiteral("frequency"));
        case 8:
            return values.at(stamp);
        case 9:
            return profile.value(QStringLiteral("temperature"));
        case 10:
            return profile.value(QStringLiteral("pressure"));
        case 11:
            return profile.value(QStringLiteral("humidity"));
        case 12:
            return profile.value(QStringLiteral("operator"));
        case 13:
            return profile.value(QStringLiteral("comment"));
        default:
            return QJsonValue(QJsonValue::Undefined);
    }
}

QVariant comparison_table_model::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size() || index.column() >= column_count) {
        return {};
    }
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) {
        return column >= 3 && column <= 7 ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    }
    const QJsonValue value = source_value(index.row(), column);
    // UserRole hands out the raw value, and set_records uses it to test whether an optional column
    // holds anything. Undefined becomes an invalid QVariant.
    if (role == Qt::UserRole) {
        return value.isUndefined() ? QVariant() : value.toVariant();
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    // The stamp is parsed as ISO text with milliseconds and shown as day.month.year time. Text
    // that does not parse is shown as is through cell_text.
    if (column == 8) {
        const QString text = value.isString() ? value.toString() : QString();
        const QDateTime stamp_time = QDateTime::fromString(text, Qt::ISODateWithMs);
        return stamp_time.isValid() ? stamp_time.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                    : fzm::gui::cell_text(text);
    }
    if (value.isDouble() && std::isfinite(value.toDouble())) {
        // Acceleration gets two fixed decimals and a comma separator: 9.80665 becomes "9.81", then
        // "9,81".
        if (column == 5) {
            return QString::number(value.toDouble(), 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
        }
        // Other numbers keep five significant digits, so 0.1234567 shows as "0.12346". When the
        // rows disagree on a unit the header carries none, so each S cell appends its row's unit
        // and each S/g cell appends that unit's per-g form.
        QString text = QString::number(value.toDouble(), 'g', 5);
        if (common_s_unit_.isEmpty()) {
            const QString unit = text_of(rows_.at(index.row()).first.at(s_unit));
            if (column == 3) {
                text += QLatin1Char(' ') + unit;
            } else if (column == 4) {
                text += QLatin1Char(' ') + per_g_unit(unit);
            }
        }
        return text;
    }
    if (value.isString()) {
        return fzm::gui::cell_text(value.toString());
    }
    return QStringLiteral("\u2014");
}

QVariant comparison_table_model::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
    switch (section) {
        case 0:
            return QStringLiteral("Датчик");
        case 1:
            return QStringLiteral("Зав. №");
        case 2:
            return QStringLiteral("Ось");
        case 3:
            return common_s_unit_.isEmpty() ? QStringLiteral("S") : QStringLiteral("S, ") + common_s_unit_;
        case 4:
            return common_s_unit_.isEmpty() ? QStringLiteral("S/g")
                                            : QStringLiteral("S, ") + per_g_unit(common_s_unit_);
        case 5:
            return QStringLiteral("a, м/с²");
        case 6:
            return QStringLiteral("Uсм, В");
        case 7:
            return QStringLiteral("f, Гц");
        case 8:
            return QStringLiteral("Дата/время");
        case 9:
            return QStringLiteral("Температура, °C");
        case 10:
            return QStringLiteral("Давление, кПа");
        case 11:
            return QStringLiteral("Влажность, %");
        case 12:
            return QStringLiteral("Поверитель");
        case 13:
            return QStringLiteral("Комментарий");
        default:
            return {};
    }
}

// The rebuild runs inside a model reset, which clears the views' current index. A new cache is
// filled and swapped in at the end, so files of series no longer present leave it.
void comparison_table_model::build_rows(const QJsonArray& records) {
    beginResetModel();
    rows_.clear();
    common_s_unit_.clear();
    QHash<QString, QJsonObject> cache;
    for (const QJsonValue& entry : records) {
        const QJsonArray values = entry.toObject().value(QStringLiteral("values")).toArray();
        if (values.size() < row_size || text_of(values.at(repeat)) != QStringLiteral("Итог")) {
            continue;
        }
        const QString key = text_of(values.at(series_id));
        // Series records are read once; a missing or unusable one is tried again at the next rebuild.
        QJsonObject measurement = measurement_cache_.value(key);
        // An empty cached entry means the file was missing or unusable last time, so it is read
        // again.
        if (measurement.isEmpty()) {
            measurement = read_comparison_measurement(text_of(values.at(record_file)), key);
        }
        cache.insert(key, measurement);
        rows_.append({values, measurement});
    }
    measurement_cache_ = cache;
    // The shared unit is the first row's, cleared at the first row that differs. "pC/g" twice
    // keeps "pC/g", while "pC/g" then "mV/g" leaves it empty; an empty table leaves it empty too.
    if (!rows_.isEmpty()) {
        common_s_unit_ = text_of(rows_.first().first.at(s_unit));
        for (const auto& row : std::as_const(rows_)) {
            if (text_of(row.first.at(s_unit)) != common_s_unit_) {
                common_s_unit_.clear();
                break;
            }
        }
    }
    endResetModel();
}

int comparison_table_model::find_row(const QString& key) const {
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (row_key(static_cast<int>(i)) == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Out-of-range rows give an empty key, which set_records relies on when an empty table asks for
// row -1.
QString comparison_table_model::row_key(int row) const {
    if (row < 0 || row >= rows_.size()) {
        return {};
    }
    return text_of(rows_.at(row).first.at(series_id));
}

QJsonArray comparison_table_model::row_values(int row) const {
    return row < 0 || row >= rows_.size() ? QJsonArray() : rows_.at(row).first;
}

QJsonObject comparison_table_model::row_measurement(int row) const {
    return row < 0 || row >= rows_.size() ? QJsonObject() : rows_.at(row).second;
}

comparison_result_view::comparison_result_view(QWidget* parent) : QTableView(parent) {
    model_ = new comparison_table_model(this);
    setModel(model_);
    setObjectName(QStringLiteral("comparison_result_table"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    setAlternatingRowColors(true);
    // Only resizes made outside set_records count as the operator's. Columns are sized to contents
    // just once: at the first fill with rows, or never if the operator resizes first.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!updating_) {
            columns_sized_ = true;
        }
    });
}

QString comparison_result_view::current_key() const {
    return model_->row_key(currentIndex().isValid() ? currentIndex().row() : -1);
}

QJsonArray comparison_result_view::current_values() const {
    return model_->row_values(currentIndex().isValid() ? currentIndex().row() : -1);
}

bool comparison_result_view::set_records(const QJsonArray& records, bool follow_new) {
    const bool was_updating = updating_;
    updating_ = true;
    // The key is taken before the rebuild, because the model reset clears the current index.
    const QString current = current_key();
    QItemSelectionModel* selection = selectionModel();
    // Selection signals are held back while rows are rebuilt and reselected, so listeners see no
    // transient current row. The dock reads the selection itself afterwards.
    const bool blocked = selection->blockSignals(true);

    model_->build_rows(records);
    const int rows = model_->rowCount();
    const QString last_key = model_->row_key(rows - 1);
    bool followed = false;
    int target = -1;
    // A new series is followed only when asked and when the last row's id differs from the last id
    // seen. With "A" last before and "B" appended, target becomes the last row. Otherwise the
    // previously current series is kept, or the last row when that series is gone. An empty table
    // leaves target at -1 and selects nothing.
    if (follow_new && !last_key.isEmpty() && last_key != last_row_key_) {
        followed = true;
        target = rows - 1;
    } else {
        target = model_->find_row(current);
        if (target < 0) {
            target = rows - 1;
        }
    }
    if (target >= 0) {
        selection->setCurrentIndex(model_->index(target, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Profile columns 9 to 13 stay visible only when some row holds a non-blank value in them. The
    // date column 8 is always hidden.
    for (int column = 9; column <= 13; ++column) {
        bool any = false;
        for (int row = 0; row < rows && !any; ++row) {
            const QVariant v = model_->index(row, column).data(Qt::UserRole);
            any = v.isValid() && !v.isNull() && !v.toString().trimmed().isEmpty();
        }
        setColumnHidden(column, !any);
    }
    setColumnHidden(8, true);
    if (!columns_sized_ && rows > 0) {
        resizeColumnsToContents();
        columns_sized_ = true;
    }
    if (followed) {
        scrollToBottom();
    }
    // The last id is updated on every call, followed or not, so the next call compares against
    // this rebuild.
    last_row_key_ = last_key;
    selection->blockSignals(blocked);
    updating_ = was_updating;
    return followed;
}

}  // namespace result
