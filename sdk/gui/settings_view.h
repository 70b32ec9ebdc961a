#pragma once

#include <QJsonObject>
#include <QString>
#include <QTableWidget>
#include <QVariant>

#include "sdk/core/sealed_signals.h"

namespace fzm {
class data_model;
}

namespace fzm::gui::view {

// The keyed-row settings view: rows built from a JSON row description, edits reported by parameter key.
//
// Row description: one member per row, key "NN_parameter" (two-digit order, underscore, parameter key),
// value {"type", "label", "editable", "value", "prec", "data", "items"}. Types: "group" (caption),
// "device" (value: device address, 0 for none), "double" (value, prec), "combobox" ("items" as
// [{"text", "data"}] with the current "data", or as texts with the current "value": the text when
// "editable" is true, else the item's index), "checkbox" (value), "text" (value), and "read-only" or
// no type (a read-only line showing "value"). "editable": false locks a row's editor.
// Column 0 holds the label item, column 1 the editor, which carries the dynamic property "parameter".
// Edits reach apply_parameter(parameter, value): device address (qulonglong), item data or index,
// text, bool or double.
class settings : public fzm::sealed_signals<QTableWidget> {
public:
    explicit settings(QWidget* parent = nullptr);
    settings(fzm::data_model* model, QWidget* parent);
    ~settings() override;

    fzm::data_model* model() const { return model_; }
    // The row description last shown.
    QJsonObject rows() const { return rows_; }
    // The editor of a parameter, or null. Editors waiting for the view's first show are built first.
    QWidget* editor(const QString& parameter) const;
    // The parameter key of a row (its description key without the order prefix), or empty.
    QString parameter_at(int row) const;
    // While the view is hidden, rows are shown without their editors, which are built when the view is
    // shown or an editor is asked for. Meant for views hidden at start, where editors are what the rows
    // cost.
    void set_editors_when_shown(bool on) { editors_when_shown_ = on; }

    // Rebuilds the rows; the subclass builds its description and hands it to update_view(rows).
    virtual void update_view() {}

protected:
    // One value edited by the operator.
    virtual void apply_parameter(const QString& key, const QVariant& value) {
        Q_UNUSED(key);
        Q_UNUSED(value);
    }
    // Places a row's editor in column 1 and marks it with its parameter.
    virtual void set_cell_widget(int row, const QString& parameter, QWidget* editor);

public:
    // Shows value in the row of parameter without reporting an edit.
    virtual void update_parameter(const QString& name, const QVariant& value);

protected:
    // Shows the rows of the description. Rows laid out as before (the same rows with the same types,
    // labels, items and locks, and generator lists naming the model's devices) keep their editors, which
    // show the row's value again; otherwise every row is replaced. Safe from inside an editor's own
    // signal: old editors are disconnected and deleted later.
    void update_view(const QJsonObject& rows);
    void showEvent(QShowEvent* event) override;

private:
    // Builds the editors of rows_ that waited for a show.
    void build_editors();
    // The value a row's editor shows: a combo box's "data" when the row has it, else "value".
    static QVariant shown_value(const QJsonObject& row);
    // Whether the rows can keep the editors built for the rows shown now.
    bool keeps_editors(const QJsonObject& rows) const;
    // Whether a generator list names the model's devices as they are now, in order.
    bool lists_devices(const QWidget* editor) const;
    QWidget* make_editor(const QString& parameter, const QJsonObject& row);
    void report(QWidget* editor, const QVariant& value);
    void show_value(QWidget* editor, const QJsonObject& row, const QVariant& value);

    fzm::data_model* model_ = nullptr;
    QJsonObject rows_;
    bool editors_when_shown_ = false;
    bool editors_pending_ = false;
};

}  // namespace fzm::gui::view
