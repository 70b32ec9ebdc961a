#pragma once

#include "reference/model.h"

namespace source {

// The reproduction path's coefficient (output RMS per generator peak) against frequency, which the
// configuration uses to turn a wanted quantity into a generator level.
class model : public reference::model {
    Q_OBJECT

public:
    explicit model(QObject* units, QObject* parent = nullptr);
    ~model() override;

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void load_xlsx(QXlsx::Document* doc) override;
    void load(const QDomElement& element) override;
    void erase_fixed_fields(int row) override;
    void insert_fixed_fields(int row) override;
    void clear_records() override;

    // K of the first row within 1e-6 Hz of a finite positive frequency; NaN otherwise.
    double value_at(double frequency) const;

    // Re-expresses K as an edit of the generator or quantity unit does, for a change of that unit that
    // rescaled nothing (a configuration file brought it); K units of the table's own keep K.
    void follow_unit(const QString& field, double factor);

public slots:
    void set_sensitivity(double freq, double value) override;

signals:
    void changed();

private:
    void notify();

    bool batch_ = false;
};

}  // namespace source
