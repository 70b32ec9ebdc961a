/*
 * Lets the operator retitle the free columns of a table::model in place. A double-click inside a
 * free section's inner rect opens one shared line edit over it, and finish_editing writes the
 * typed text back through setHeaderData. section_ holds the edited section, or -1 when none is
 * edited, and every closing path checks it first. Finishing, Escape and the model-change handlers
 * can therefore run in any order without writing a title twice. The editor is made on first use,
 * parented to the viewport and reused; paintSection draws a line-edit frame around the edited
 * section while it shows.
 */
#include "table/header.h"

#include "table/model.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace table::header {

horz::horz(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setHighlightSections(true);
}

horz::~horz() = default;

bool horz::is_free_section(int section) const {
    const auto* table_model = qobject_cast<const table::model*>(model());
    // Free sections start at the model's fixed_column_count and end before count(); a model that
    // is not a table::model has none, so nothing in it can be edited.
    return table_model && section >= table_model->fixed_column_count() && section < count();
}

QRect horz::inner_rect(int section) const {
    // Inset by one pixel on each side, in viewport coordinates, so the section's own border stays
    // visible around the editor; start_editing is the only caller that places the editor with it.
    return QRect(sectionViewportPosition(section) + 1, 1, sectionSize(section) - 2, height() - 2);
}

void horz::setModel(QAbstractItemModel* model) {
    // The previous model's connections go first, so its column signals no longer close this
    // header's editor.
    for (const QMetaObject::Connection& connection : std::as_const(model_connections_)) {
        disconnect(connection);
    }
    model_connections_.clear();
    QHeaderView::setModel(model);
    if (!model) {
        return;
    }
    // The title bar's column commands leave the editor open (its buttons take no focus): the title typed
    // goes to its own column before the columns move under the section number.
    const auto finish = [this] { finish_editing(); };
    model_connections_ << connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, finish)
                       << connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, finish)
                       << connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, finish)
                       << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, finish)
                       << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, finish);
}

bool horz::start_editing(int section) {
    if (!is_free_section(section)) {
        return false;
    }
    // An editor open over another section is committed first, so its text reaches its own section
    // before section_ changes.
    if (editor_ && editor_->isVisible()) {
        finish_editing();
    }
    if (!editor_) {
        // Parented to the viewport so inner_rect's coordinates apply as they are; editor_ is a
        // QPointer, so if the editor is destroyed it reads null and the next call makes a new one.
        editor_ = new QLineEdit(viewport());
        editor_->setFrame(false);
        editor_->setAlignment(Qt::AlignCenter);
        // editingFinished comes on Return and on focus loss; after an explicit finish, section_ is
        // -1 and the repeated call does nothing.
        connect(editor_, &QLineEdit::editingFinished, this, &horz::finish_editing);
        // The filter lets eventFilter see Escape before the line edit handles it.
        editor_->installEventFilter(this);
    }
    section_ = section;
    editor_->setGeometry(inner_rect(section));
    editor_->setText(model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString());
    editor_->selectAll();
    editor_->show();
    editor_->setFocus();
    // Repaints so paintSection draws the frame around the newly edited section.
    viewport()->update();
    return true;
}

bool horz::eventFilter(QObject* watched, QEvent* event) {
    // Escape gives the title up, as it gives up a cell's edit; the focus leaving afterwards applies nothing.
    if (watched == editor_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && section_ >= 0) {
        // Cleared before the focus moves, so the editingFinished that the focus loss brings finds
        // -1 and writes nothing.
        section_ = -1;
        if (auto* view = parentWidget(); view && editor_->hasFocus()) {
            view->setFocus();
        }
        editor_->hide();
        viewport()->update();
        return true;
    }
    return QHeaderView::eventFilter(watched, event);
}

void horz::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int section = logicalIndexAt(pos);
    // A double-click on the one-pixel border of a free section, or on a fixed section, goes to the
    // base handler instead.
    if (section >= 0 && is_free_section(section) && inner_rect(section).contains(pos)) {
        start_editing(section);
        event->accept();
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

void horz::mousePressEvent(QMouseEvent* event) {
    // Any press on the header commits the open title before the base class handles it as a click
    // on a section.
    if (editor_ && editor_->isVisible()) {
        finish_editing();
    }
    QHeaderView::mousePressEvent(event);
}

void horz::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    // Drawn after the base paint over the whole section rect, so the frame surrounds the editor
    // that sits one pixel inside it.
    if (editor_ && editor_->isVisible() && logicalIndex == section_) {
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = rect;
        frame.lineWidth = 1;
        frame.midLineWidth = 0;
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, painter, this);
    }
}

void horz::finish_editing() {
    if (!editor_ || section_ < 0) {
        return;
    }
    const int section = section_;
    // Reset before hide(): hiding the focused editor can bring editingFinished back here, and the
    // guard above then returns.
    section_ = -1;
    const QString text = editor_->text();
    editor_->hide();
    // Blanks alone count as no title: a blank header cell ends a workbook's header row, so the column
    // and those right of it would not come back from a saved workbook.
    if (!text.trimmed().isEmpty() && is_free_section(section)) {
        model()->setHeaderData(section, Qt::Horizontal, text, Qt::EditRole);
    }
    viewport()->update();
}

}  // namespace table::header
