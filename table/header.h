#pragma once

#include <QHeaderView>
#include <QLineEdit>
#include <QList>
#include <QPointer>

namespace table::header {

// Horizontal header of a table view whose free columns' titles are edited in place by a double-click.
class horz : public QHeaderView {
    Q_OBJECT

public:
    explicit horz(QWidget* parent = nullptr);
    ~horz() override;

    // The section whose title is being edited, or -1.
    int editing_section() const { return section_; }
    QLineEdit* editor() const { return editor_; }
    // Opens the in-place editor over a free section; false for a fixed or absent one.
    bool start_editing(int section);
    void setModel(QAbstractItemModel* model) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private slots:
    void finish_editing();

private:
    bool is_free_section(int section) const;
    QRect inner_rect(int section) const;

    QPointer<QLineEdit> editor_;
    int section_ = -1;
    QList<QMetaObject::Connection> model_connections_;
};

}  // namespace table::header
