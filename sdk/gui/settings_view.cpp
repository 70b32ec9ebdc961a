/*
 * Shows the rows of a JSON object as a two-column table, labels on the left and one editor per row
 * on the right, and passes the operator's edits on through apply_parameter. update_view either
 * keeps the current editors and only shows new values, or rebuilds every row; a rebuild creates
 * editors at once, or, when editors_when_shown_ is set and the view is hidden, on the first show
 * or the first editor() call. Each editor carries two dynamic properties: its parameter name and
 * the last value shown or reported. show_value sets both with signals blocked, and report uses
 * them to drop editors of replaced rows and repeated reports. update_parameter changes one row's
 * value in rows_ and in its editor without a rebuild.
 */
#include "sdk/gui/settings_view.h"

#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/gui/decimal_spin_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>

#include <limits>

namespace fzm::gui::view {

namespace {

// Holds the parameter name on each editor; update_view clears it on discarded editors, so report
// ignores any late signal from them.
const char* const parameter_property = "parameter";
// The value an editor last reported or was given, so focus changes do not report again.
const char* const last_property = "fzm_last_value";

// Drops a two-digit "NN_" prefix, which only orders the rows by key: "03_gain" gives "gain", while
// "gain" and "03_" (nothing after the prefix) stay as they are.
QString parameter_of(const QString& row_key) {
    if (row_key.size() > 3 && row_key.at(0).isDigit() && row_key.at(1).isDigit() && row_key.at(2) == '_') {
        return row_key.mid(3);
    }
    return row_key;
}

QString tr_view(const char* text) {
    return QCoreApplication::translate("fzm::gui::view::settings", text);
}

// A row without an "editable" key counts as editable.
bool is_editable(const QJsonObject& row) {
    return row.value(QStringLiteral("editable")).toBool(true);
}

}  // namespace

// Without a model, a device row offers only "None".
settings::settings(QWidget* parent) : settings(nullptr, parent) {}

settings::settings(fzm::data_model* model, QWidget* parent)
    : fzm::sealed_signals<QTableWidget>(parent), model_(model) {
    // Column 0 holds labels and column 1 the editors as cell widgets, so the cells themselves are
    // never edited or selected.
    setColumnCount(2);
    horizontalHeader()->setVisible(false);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

settings::~settings() {
    // The editors die with the table, after this object has stopped being a settings view; a focused
    // editor then still finishes its edit (a line edit's editingFinished on focus out), and that must
    // not reach report() on a half-destroyed view.
    for (QObject* child : findChildren<QObject*>()) {
        QObject::disconnect(child, nullptr, this, nullptr);
    }
}

// Scans column 1 for the editor carrying that parameter; returns null for group rows, rows whose
// type made no editor, and unknown names.
QWidget* settings::editor(const QString& parameter) const {
    if (editors_pending_) {
        // Asked for before the view was shown: it is built now, as a shown view would have it.
        const_cast<settings*>(this)->build_editors();
    }
    for (int r = 0; r < rowCount(); ++r) {
        QWidget* w = cellWidget(r, 1);
        if (w && w->property(parameter_property).toString() == parameter) {
            return w;
        }
    }
    return nullptr;
}

// Rows sit in rows_ in key order, so the row index counts keys; out of range gives an empty name.
QString settings::parameter_at(int row) const {
    if (row < 0 || row >= rows_.size()) {
        return QString();
    }
    return parameter_of((rows_.begin() + row).key());
}

// A combobox row that has a "data" key shows that key, every other row its "value".
QVariant settings::shown_value(const QJsonObject& row) {
    const bool by_data = row.value(QStringLiteral("type")).toString() == QLatin1String("combobox") &&
                         row.contains(QStringLiteral("data"));
    return row.value(by_data ? QStringLiteral("data") : QStringLiteral("value")).toVariant();
}

// True only if the combo holds "None" plus every model device in model order with the same name
// and address; any added, removed or renamed device forces a rebuild.
bool settings::lists_devices(const QWidget* editor) const {
    const auto* combo = qobject_cast<const QComboBox*>(editor);
    const QList<fzm::device*> devices = model_ ? model_->devices() : QList<fzm::device*>();
    if (!combo || combo->count() != devices.size() + 1) {
        return false;
    }
    for (int i = 0; i < devices.size(); ++i) {
        if (combo->itemText(i + 1) != devices.at(i)->full_name() ||
            combo->itemData(i + 1).toULongLong() != fzm::data_model::address_of(devices.at(i))) {
            return false;
        }
    }
    return true;
}

// Rows may keep their editors only if keys, order and everything but the shown value match, and
// every non-group row already has an editor; with editors still pending none exist, so this
// returns false.
bool settings::keeps_editors(const QJsonObject& rows) const {
    if (rows.size() != rows_.size() || rowCount() != rows.size()) {
        return false;
    }
    // Replaces "data" by whether it exists and drops "value", so rows differing only in what they
    // show compare equal.
    const auto layout = [](QJsonObject row) {
        // What a row shows may change in place; whether a combo box shows data or value may not.
        row.insert(QStringLiteral("data"), row.contains(QStringLiteral("data")));
        row.remove(QStringLiteral("value"));
        return row;
    };
    int r = 0;
    for (auto now = rows.begin(), before = rows_.begin(); now != rows.end(); ++now, ++before, ++r) {
        const QJsonObject row = now.value().toObject();
        if (now.key() != before.key() || layout(row) != layout(before.value().toObject())) {
            return false;
        }
        const QString type = row.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("group")) {
            continue;
        }
        QWidget* editor = cellWidget(r, 1);
        if (!editor || (type == QLatin1String("device") && !lists_devices(editor))) {
            return false;
        }
    }
    return true;
}

void settings::update_view(const QJsonObject& rows) {
    // Rows laid out as before keep their editors and only show their values again (also undoing an edit
    // that was refused): building editors, combo boxes above all, is what a rebuild costs.
    if (keeps_editors(rows)) {
        rows_ = rows;
        int r = 0;
        for (auto it = rows.begin(); it != rows.end(); ++it, ++r) {
            if (QWidget* editor = cellWidget(r, 1)) {
                const QJsonObject row = it.value().toObject();
                show_value(editor, row, shown_value(row));
            }
        }
        return;
    }
    // The editor whose signal brought us here may still be on the stack: never delete it now.
    for (int r = 0; r < rowCount(); ++r) {
        if (QWidget* w = cellWidget(r, 1)) {
            w->blockSignals(true);
            w->hide();
            w->setProperty(parameter_property, QVariant());
            w->deleteLater();
        }
    }
    clearSpans();
    setRowCount(0);
    rows_ = rows;
    // Building waits for the first show only when requested and the view is hidden; otherwise it
    // happens below.
    editors_pending_ = editors_when_shown_ && !isVisible();
    setRowCount(static_cast<int>(rows.size()));
    int r = 0;
    for (auto it = rows.begin(); it != rows.end(); ++it, ++r) {
        const QJsonObject row = it.value().toObject();
        auto* label = new QTableWidgetItem(row.value(QStringLiteral("label")).toString());
        // Enabled only: a label can be neither selected nor edited.
        label->setFlags(Qt::ItemIsEnabled);
        setItem(r, 0, label);
        // A group row is a bold heading across both columns and gets no editor.
        if (row.value(QStringLiteral("type")).toString() == QLatin1String("group")) {
            QFont f = label->font();
            f.setBold(true);
            label->setFont(f);
            setSpan(r, 0, 1, 2);
        }
    }
    if (!editors_pending_) {
        build_editors();
    }
}

void settings::build_editors() {
    // Cleared first, so a call of editor() while building does not build again.
    editors_pending_ = false;
    int r = 0;
    for (auto it = rows_.begin(); it != rows_.end(); ++it, ++r) {
        const QJsonObject row = it.value().toObject();
        if (row.value(QStringLiteral("type")).toString() != QLatin1String("group")) {
            const QString parameter = parameter_of(it.key());
            set_cell_widget(r, parameter, make_editor(parameter, row));
        }
    }
    // Rows are sized only once the editors exist, since these set their heights.
    resizeRowsToContents();
}

void settings::showEvent(QShowEvent* event) {
    if (editors_pending_) {
        build_editors();
    }
    QTableWidget::showEvent(event);
}

void settings::set_cell_widget(int row, const QString& parameter, QWidget* editor) {
    // A null editor leaves the cell empty, so editor() never finds that parameter.
    if (!editor) {
        return;
    }
    editor->setProperty(parameter_property, parameter);
    setCellWidget(row, 1, editor);
}

QWidget* settings::make_editor(const QString& parameter, const QJsonObject& row) {
    Q_UNUSED(parameter);
    const QString type = row.value(QStringLiteral("type")).toString();
    const bool editable = is_editable(row);
    const QVariant value = shown_value(row);

    // Item 0 "None" carries address 0; the others carry each device's address, which activation
    // reports.
    if (type == QLatin1String("device")) {
        auto* combo = new QComboBox;
        combo->addItem(tr_view("None"), QVariant::fromValue<qulonglong>(0));
        if (model_) {
            for (fzm::device* d : model_->devices()) {
                combo->addItem(d->full_name(),
                               QVariant::fromValue<qulonglong>(fzm::data_model::address_of(d)));
            }
        }
        show_value(combo, row, value);
        combo->setEnabled(editable);
        connect(combo, &QComboBox::activated, this,
                [this, combo](int i) { report(combo, combo->itemData(i).toULongLong()); });
        return combo;
    }
    if (type == QLatin1String("double")) {
        auto* spin = new decimal_spin_box;
        // Decimals come from "prec", two when absent; a value is reported only once editing
        // finishes.
        spin->setDecimals(row.value(QStringLiteral("prec")).toInt(2));
        spin->setRange(-1e12, 1e12);
        spin->setKeyboardTracking(false);
        show_value(spin, row, value);
        spin->setEnabled(editable);
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this, spin] { report(spin, spin->value()); });
        return spin;
    }
    if (type == QLatin1String("combobox")) {
        auto* combo = new QComboBox;
        const QJsonArray items = row.value(QStringLiteral("items")).toArray();
        bool text_items = false;
        for (const QJsonValue& item : items) {
            if (item.isObject()) {
                const QJsonObject o = item.toObject();
                combo->addItem(o.value(QStringLiteral("text")).toString(),
                               o.value(QStringLiteral("data")).toVariant());
            } else {
                text_items = true;
                combo->addItem(item.toString());
            }
        }
        // Free text needs plain string items and an explicit "editable": true, whose default here
        // is false, unlike is_editable.
        const bool free_text = text_items && row.value(QStringLiteral("editable")).toBool(false);
        combo->setEditable(free_text);
        if (free_text) {
            // Typed text is reported, never added to the list.
            combo->setInsertPolicy(QComboBox::NoInsert);
        }
        show_value(combo, row, value);
        if (free_text) {
            connect(combo, &QComboBox::activated, this,
                    [this, combo](int i) { report(combo, combo->itemText(i)); });
            connect(combo->lineEdit(), &QLineEdit::editingFinished, this,
                    [this, combo] { report(combo, combo->currentText().trimmed()); });
        } else if (text_items) {
            // Plain string items report the chosen index, object items their "data".
            connect(combo, &QComboBox::activated, this, [this, combo](int i) { report(combo, i); });
        } else {
            connect(combo, &QComboBox::activated, this,
                    [this, combo](int i) { report(combo, combo->itemData(i)); });
        }
        // A combo of plain strings stays enabled even when not editable.
        if (!editable && !text_items) {
            combo->setEnabled(false);
        }
        return combo;
    }
    if (type == QLatin1String("checkbox")) {
        auto* box = new QCheckBox;
        show_value(box, row, value);
        box->setEnabled(editable);
        connect(box, &QCheckBox::clicked, this, [this, box](bool checked) { report(box, checked); });
        return box;
    }
    auto* line = new QLineEdit;
    show_value(line, row, value);
    if (type == QLatin1String("text")) {
        line->setReadOnly(!editable);
        connect(line, &QLineEdit::editingFinished, this, [this, line] { report(line, line->text()); });
    } else {
        // These rows get no connection, so they never report.
        line->setReadOnly(true);  // "read-only" rows and rows without a type
    }
    return line;
}

void settings::show_value(QWidget* editor, const QJsonObject& row, const QVariant& value) {
    Q_UNUSED(row);
    // Blocked, so showing a value never reaches report.
    const QSignalBlocker block(editor);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        int index = -1;
        const bool by_number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Int ||
                               value.typeId() == QMetaType::LongLong ||
                               value.typeId() == QMetaType::ULongLong;
        for (int i = 0; i < combo->count() && index < 0; ++i) {
            const QVariant data = combo->itemData(i);
            if (data.isValid()) {
                // A numeric value matches item data by number, any other by text; items without
                // data match only a non-numeric value by their text.
                if (by_number ? data.toDouble() == value.toDouble() : data.toString() == value.toString()) {
                    index = i;
                }
            } else if (!by_number && combo->itemText(i) == value.toString()) {
                index = i;
            }
        }
        // A number that matches no data on a plain string combo is its index: items "a","b","c"
        // with value 2 select "c"; value 5 selects nothing.
        if (index < 0 && by_number && !combo->itemData(0).isValid()) {
            const int i = value.toInt();
            index = (i >= 0 && i < combo->count()) ? i : -1;
        }
        combo->setCurrentIndex(index);
        // An editable combo shows an unmatched value as its text instead.
        if (combo->isEditable() && index < 0) {
            combo->setEditText(value.toString());
        }
        editor->setProperty(last_property,
                            combo->isEditable() ? QVariant(combo->currentText()) : combo->currentData());
    } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
        spin->setValue(value.toDouble());
        // Stores the value after the box has clamped and rounded it, the same value
        // editingFinished would report.
        editor->setProperty(last_property, spin->value());
    } else if (auto* box = qobject_cast<QCheckBox*>(editor)) {
        box->setChecked(value.toBool());
        editor->setProperty(last_property, box->isChecked());
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The rows are shown again just after an edit, often once the operator has already clicked into
        // the next field: a text that stays must keep the cursor where the click put it, or what is
        // typed next lands at the start of the old value.
        if (line->text() != value.toString()) {
            line->setText(value.toString());
            line->setCursorPosition(0);
        }
        editor->setProperty(last_property, line->text());
    }
}

void settings::report(QWidget* editor, const QVariant& value) {
    const QString parameter = editor->property(parameter_property).toString();
    if (parameter.isEmpty()) {
        return;  // an editor of rows already replaced
    }
    // Focus changes and repeated signals of one edit report once.
    if (!qobject_cast<QCheckBox*>(editor) && editor->property(last_property) == value) {
        return;
    }
    // Stored before applying, so the same value arriving again while apply_parameter runs is
    // dropped.
    editor->setProperty(last_property, value);
    apply_parameter(parameter, value);
}

void settings::update_parameter(const QString& name, const QVariant& value) {
    // Only the first row with that parameter changes; an unknown name changes nothing.
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (parameter_of(it.key()) == name) {
            QJsonObject row = it.value().toObject();
            // The value replaces "data" where the row has it, else "value", so a combo showing
            // data shows the new value.
            row.insert(
                row.contains(QStringLiteral("data")) ? QStringLiteral("data") : QStringLiteral("value"),
                QJsonValue::fromVariant(value));
            rows_.insert(it.key(), row);
            // Editors still to be built show the row as it is now.
            if (QWidget* w = editors_pending_ ? nullptr : editor(name)) {
                show_value(w, row, value);
            }
            return;
        }
    }
}

}  // namespace fzm::gui::view
