#include "sdk/gui/config_widget.h"

#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/core/logger.h"

#include <QDomElement>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace fzm::gui::config {

widget::widget(fzm::data_model* model, const QString& hw_folder, QWidget* parent)
    : QWidget(parent), model_(model), hw_folder_(hw_folder) {
    if (model_ && model_->rowCount() == 0) {
        model_->load_bench_folder(hw_folder_);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    view_ = new QTreeView(splitter);
    view_->setObjectName(QStringLiteral("view"));
    view_->setModel(model_);
    view_->setUniformRowHeights(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->header()->setStretchLastSection(true);
    expand_all();
    status_ = new QPlainTextEdit(splitter);
    status_->setObjectName(QStringLiteral("status"));
    status_->setReadOnly(true);
    // The pane is refreshed by edits five times a second: nothing to undo, and no history to grow.
    status_->setUndoRedoEnabled(false);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    controls_ = new QFrame(this);
    controls_->setObjectName(QStringLiteral("p307Controls"));
    controls_->setFrameShape(QFrame::StyledPanel);
    auto* controls_layout = new QHBoxLayout(controls_);
    controls_layout->setContentsMargins(2, 2, 2, 2);
    stop_button_ = new QPushButton(tr("Stop"), controls_);
    stop_button_->setObjectName(QStringLiteral("p307StopButton"));
    stop_button_->setMinimumHeight(24);
    controls_layout->addWidget(stop_button_);
    layout->addWidget(controls_);

    // The stop asks the selected controller to stop its installation when its status allows it, as the
    // program's own stop does; the panel above the page may do more on the same click.
    connect(stop_button_, &QPushButton::clicked, this, &widget::stop_selected);

    status_timer_ = new QTimer(this);
    status_timer_->setObjectName(QStringLiteral("status_refresh"));
    status_timer_->setInterval(status_refresh_ms);
    connect(status_timer_, &QTimer::timeout, this, &widget::show_status);

    if (model_) {
        connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &widget::show_status);
        connect(model_, &QAbstractItemModel::rowsInserted, this, &widget::expand_all);
        connect(model_, &QAbstractItemModel::modelReset, this, &widget::expand_all);
        connect(model_, &QAbstractItemModel::dataChanged, this, &widget::show_status);
    }
}

void widget::expand_all() {
    // Laying out every row of a tree nobody sees is a good part of the window's start: a hidden tree
    // is expanded when it is shown.
    expand_pending_ = !isVisible();
    if (!expand_pending_) {
        view_->expandAll();
    }
}

void widget::showEvent(QShowEvent* event) {
    if (expand_pending_) {
        expand_pending_ = false;
        view_->expandAll();
    }
    QWidget::showEvent(event);
    show_status();
    status_timer_->start();
}

void widget::hideEvent(QHideEvent* event) {
    status_timer_->stop();
    QWidget::hideEvent(event);
}

void widget::stop_selected() {
    auto* device = qobject_cast<fzm::device*>(model_ ? model_->node(view_->currentIndex()) : nullptr);
    const QJsonObject control =
        device ? device->status().value(QStringLiteral("13_control")).toObject() : QJsonObject();
    if (control.value(QStringLiteral("can_stop_installation")).toBool(false)) {
        device->set(QStringLiteral("stop_installation"), true);
    }
}

void widget::show_status() {
    if (!isVisible()) {
        return;  // read again when shown
    }
    fzm::data_model_node* node = model_ ? model_->node(view_->currentIndex()) : nullptr;
    const QString text =
        node ? QString::fromUtf8(QJsonDocument(node->status()).toJson(QJsonDocument::Indented)) : QString();
    if (node != shown_node_) {
        // Another node: its status is a new text, shown from the top.
        shown_node_ = node;
        status_->setPlainText(text);
    } else if (status_->toPlainText() != text) {
        replace_changed_lines(text);
    }
}

void widget::replace_changed_lines(const QString& text) {
    QTextDocument* document = status_->document();
    const QStringList old_lines = document->toPlainText().split(QLatin1Char('\n'));
    const QStringList new_lines = text.split(QLatin1Char('\n'));
    const auto start_of = [](const QStringList& lines, qsizetype line) {
        qsizetype position = 0;
        for (qsizetype i = 0; i < line; ++i) {
            position += lines.at(i).size() + 1;
        }
        return position;
    };

    // The changed middle: lines [first, old_end) become lines [first, new_end).
    const qsizetype shortest = std::min(old_lines.size(), new_lines.size());
    qsizetype first = 0;
    while (first < shortest && old_lines.at(first) == new_lines.at(first)) {
        ++first;
    }
    qsizetype old_end = old_lines.size();
    qsizetype new_end = new_lines.size();
    while (old_end > first && new_end > first && old_lines.at(old_end - 1) == new_lines.at(new_end - 1)) {
        --old_end;
        --new_end;
    }
    // Lines only added or only removed: one kept line joins the middle, so that both sides hold text.
    if (old_end == first || new_end == first) {
        if (first > 0) {
            --first;
        } else {
            ++old_end;
            ++new_end;
        }
    }

    // Where the operator is: the scroll bars, and the selection's ends as line and column.
    QScrollBar* vertical = status_->verticalScrollBar();
    QScrollBar* horizontal = status_->horizontalScrollBar();
    const int vertical_value = vertical->value();
    const int horizontal_value = horizontal->value();
    const auto moved = [&](int position) {
        const QTextBlock block = document->findBlock(position);
        qsizetype line = block.blockNumber();
        if (line >= old_end) {
            line += new_end - old_end;
        } else if (line >= first) {
            line = std::min(line, new_end - 1);
        }
        const qsizetype column = std::min<qsizetype>(position - block.position(), new_lines.at(line).size());
        return static_cast<int>(start_of(new_lines, line) + column);
    };
    const QTextCursor shown = status_->textCursor();
    const int anchor = moved(shown.anchor());
    const int position = moved(shown.position());

    // One edit for the whole refresh; the lines are replaced from the bottom up, so the positions of
    // those above still hold.
    QTextCursor edit(document);
    edit.beginEditBlock();
    const auto replace = [&](qsizetype from, qsizetype to, const QString& lines) {
        const qsizetype start = start_of(old_lines, from);
        const qsizetype length = start_of(old_lines, to) - start - 1;
        edit.setPosition(static_cast<int>(start));
        edit.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
        edit.insertText(lines);
    };
    if (old_end - first == new_end - first) {
        for (qsizetype line = old_end - 1; line >= first; --line) {
            if (old_lines.at(line) != new_lines.at(line)) {
                replace(line, line + 1, new_lines.at(line));
            }
        }
    } else {
        replace(first, old_end, new_lines.mid(first, new_end - first).join(QLatin1Char('\n')));
    }
    edit.endEditBlock();

    QTextCursor kept = status_->textCursor();
    if (kept.anchor() != anchor || kept.position() != position) {
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        status_->setTextCursor(kept);
    }
    // Putting the cursor back scrolls to it, and the operator's place wins. The values were taken just
    // before the edit, so a scroll bar being dragged stays where the mouse holds it.
    vertical->setValue(vertical_value);
    horizontal->setValue(horizontal_value);
}

void widget::save(QDomElement& element) const {
    if (model_ && !element.isNull()) {
        model_->save_hardware(element);
    }
}

bool widget::load(const QDomElement& element) {
    load_problem_.clear();
    if (!model_ || element.isNull()) {
        return true;
    }
    QString error;
    QStringList skipped;
    if (!model_->load_hardware(element, &error, &skipped)) {
        fzm::logger::error(QStringLiteral("hardware"), error);
        load_problem_ = error;
        return false;
    }
    // Their settings are not applied to anything, and the next save will not hold them.
    if (!skipped.isEmpty()) {
        // A device path has no "/", a channel path has one.
        QStringList devices;
        QStringList channels;
        for (const QString& path : std::as_const(skipped)) {
            (path.contains(QLatin1Char('/')) ? channels : devices).append(path);
        }
        QStringList problems;
        if (!devices.isEmpty()) {
            problems << tr("Saved devices that are not on this bench were left out: %1")
                            .arg(devices.join(QStringLiteral(", ")));
        }
        if (!channels.isEmpty()) {
            problems << tr("Saved channels that are not on this bench were left out: %1")
                            .arg(channels.join(QStringLiteral(", ")));
        }
        load_problem_ = problems.join(QStringLiteral("; "));
        fzm::logger::warning(QStringLiteral("hardware"), load_problem_);
    }
    expand_all();
    return true;
}

}  // namespace fzm::gui::config
