#include "app/script_chooser.h"

#include <QFileInfo>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace app {

namespace {

QString missing_note() {
    return QString::fromUtf8(" — нет в папке скриптов");
}

}  // namespace

script_chooser::script_chooser(QWidget* parent) : QComboBox(parent) {}

void script_chooser::add_missing(const QString& path) {
    addItem(QFileInfo(path).fileName() + missing_note(), path);
    setItemData(count() - 1, true, missing_role);
}

void script_chooser::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The style would cut the name off at the right, where names of one method's versions differ.
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    if (current_missing()) {
        // The note stays whole: a missing file must look missing, whatever its name.
        const QString note = missing_note();
        const QString name = QFileInfo(currentData().toString()).fileName();
        option.currentText =
            option.fontMetrics.elidedText(name, Qt::ElideMiddle,
                                          field.width() - option.fontMetrics.horizontalAdvance(note)) +
            note;
    } else {
        option.currentText =
            option.fontMetrics.elidedText(option.currentText, Qt::ElideMiddle, field.width());
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace app
