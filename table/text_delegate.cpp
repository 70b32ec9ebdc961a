/*
 * Chooses per cell whether to edit it as text. Cells whose edit value is invalid, a number or a
 * string get a frameless QLineEdit marked with a dynamic property; every other cell gets the base
 * delegate's editor. setEditorData and setModelData recognise their own editors only by that
 * property, so a QLineEdit made by the base class stays the base class's to fill and read back. A
 * floating-point value is shown in the C locale at shortest round-trip precision, and the model is
 * written only when the text was edited.
 */
#include "table/text_delegate.h"

#include "table/model.h"

#include <QLineEdit>
#include <QLocale>

namespace table {

namespace {

// The property that tells editors made here from those the base class made; both setEditorData and
// setModelData test it.
const char* const text_editor = "table_text_editor";

bool is_number(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

// Cells of other kinds (a flag, a date) keep Qt's own editors.
bool edited_as_text(const QVariant& value) {
    // An invalid value, as in an empty cell, counts as text and gets a line edit too.
    return !value.isValid() || is_number(value) || value.typeId() == QMetaType::QString;
}

}  // namespace

QWidget* text_delegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    if (!edited_as_text(index.data(Qt::EditRole))) {
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    auto* line = new QLineEdit(parent);
    line->setFrame(false);
    line->setProperty(text_editor, true);
    return line;
}

void text_delegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !line->property(text_editor).toBool()) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    const QVariant value = index.data(Qt::EditRole);
    // FloatingPointShortest prints the fewest digits that read back to the same double, so 0.1
    // shows as 0.1 and not as 0.10000000000000001; the C locale keeps a dot as the separator.
    line->setText(value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float
                      ? QLocale::c().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest)
                      : value.toString());
}

void text_delegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !line->property(text_editor).toBool()) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // isModified is set by typing, not by setText, so a cell the operator only opened and left is
    // never rewritten.
    if (!line->isModified()) {
        return;
    }
    // A number typed over a number stays a number, as Qt's own editor handed it over.
    double number = 0.0;
    // When the cell was not a number, or read_number rejects the trimmed text, the untrimmed text
    // is stored as a string, even over a numeric cell.
    if (is_number(index.data(Qt::EditRole)) && table::model::read_number(line->text().trimmed(), &number)) {
        model->setData(index, number, Qt::EditRole);
    } else {
        model->setData(index, line->text(), Qt::EditRole);
    }
}

}  // namespace table
