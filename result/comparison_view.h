#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTableView>

namespace result {

// "mV/pC" -> "mV/g": the part before the first slash followed by "/g"; empty for an empty unit.
QString per_g_unit(const QString& unit);

// The series record file of a completed comparison series with that id, or an empty object.
QJsonObject read_comparison_measurement(const QString& path, const QString& key);

// One row per completed comparison series: its summary row completed from its series record file.
class comparison_table_model final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int column_count = 14;

    explicit comparison_table_model(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Rebuilds the rows from the result model's records ({"id", "values"} in id order).
    void build_rows(const QJsonArray& records);
    int find_row(const QString& key) const;
    QString row_key(int row) const;
    // The summary row's values, empty outside the rows.
    QJsonArray row_values(int row) const;
    // The series record read for the row, empty when none is usable or outside the rows.
    QJsonObject row_measurement(int row) const;
    QString common_s_unit() const { return common_s_unit_; }

private:
    QJsonValue source_value(int row, int column) const;

    QList<QPair<QJsonArray, QJsonObject>> rows_;
    QHash<QString, QJsonObject> measurement_cache_;
    QString common_s_unit_;
};

// The table of completed comparison series that the comparison result dock shows.
class comparison_result_view final : public QTableView {
    Q_OBJECT
public:
    explicit comparison_result_view(QWidget* parent = nullptr);

    comparison_table_model* table_model() const { return model_; }
    // Rebuilds from the records; true when it moved to a newly appended series.
    bool set_records(const QJsonArray& records, bool follow_new);
    QString current_key() const;
    // The current row's summary values, empty without a current row.
    QJsonArray current_values() const;

private:
    comparison_table_model* model_ = nullptr;
    QString last_row_key_;
    bool columns_sized_ = false;
    bool updating_ = false;
};

}  // namespace result
