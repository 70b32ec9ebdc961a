#pragma once

#include "table/model.h"

#include <QList>
#include <QString>

#include <utility>

namespace settings::view {
class units;
}

namespace reference {

// A frequency response: rows of frequency in Hz and coefficient K, with K's units kept in the units
// record under the table's role.
class model : public table::model {
    Q_OBJECT

public:
    explicit model(QObject* units, QObject* parent = nullptr);
    ~model() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QString save_xlsx(QXlsx::Document* doc) override;
    void save(QDomElement& element) override;
    void load_xlsx(QXlsx::Document* doc) override;
    void load(const QDomElement& element) override;
    void load_record(const QDomElement& record) override;
    void save_record(QDomElement record, int row) override;
    void erase_fixed_fields(int row) override;
    void insert_fixed_fields(int row) override;
    void record_to_json(int row, QJsonObject& object) const override;
    void clear_records() override;
    int load_xlsx_frequencies(int column, QXlsx::Document* doc) override;
    bool load_xlsx_column(int column, QXlsx::Document* doc) override;
    QString sheet_fixed_name(const QString& header) const override;

    // K units of the table's role, kept in the units record.
    QString k_units_text() const;
    void set_k_units(const QString& output, const QString& input);
    void set_k_units_label(const QString& label);
    QString k_output_unit() const;
    QString k_input_unit() const;

    QString prefix() const { return prefix_; }
    double frequency(int row) const;
    double k(int row) const;

    // The hidden sheet that carries the K units of each data sheet in the program's own workbooks.
    static const QString units_sheet_name;
    static const QString units_sheet_mark;

public slots:
    // Sets K at a frequency: the first row of exactly that frequency, or a new row at the end.
    virtual void set_sensitivity(double freq, double value);

protected slots:
    void update_k_header();
    void rescale_units(QString field, double factor);

protected:
    model(QObject* units, const QString& prefix, QObject* parent);
    settings::view::units* units_record() const;

private:
    struct role_units;
    // The units record's accessors for the role a prefix names: "cal", "reprod", else the reference's.
    static const role_units& role_for(const QString& prefix);

    QString prefix_;
    const role_units& role_;
    QList<std::pair<double, double>> pairs_;  // frequency, K
    bool own_workbook_ = false;               // the sheet being read has its row in the units sheet
    bool k_column_read_ = false;              // the sheet being read had its K column already
    // What the next row inserted holds: zeros for the operator's new row, set_sensitivity's pair for its
    // own, so the row is whole when its insertion is announced and a handler of that announcement that
    // adds a row of its own leaves this one its values.
    std::pair<double, double> new_pair_{0.0, 0.0};
};

}  // namespace reference
