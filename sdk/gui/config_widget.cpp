#include "sdk/gui/config_widget.h"

#include "sdk/core/data_model.h"
#include "sdk/core/device.h"
#include "sdk/core/logger.h"

#include <QAbstractTextDocumentLayout>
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
#include <utility>
#include <vector>

namespace fzm::gui::config {

namespace {

// One run of changed lines: the old lines [old_from, old_from + old_count) give way to the new lines
// [new_from, new_from + new_count); either count may be zero.
struct changed_run {
    qsizetype old_from = 0;
    qsizetype old_count = 0;
    qsizetype new_from = 0;
    qsizetype new_count = 0;
};

// The comparison's work and memory grow with the changed lines; past this many steps the lines between
// the common head and tail count as one changed run, as a status rewritten whole would be anyway.
constexpr qsizetype comparison_budget = qsizetype(1) << 18;

// The runs of changed lines from before to after, top down: the fewest lines removed and added (Myers'
// comparison), so that the lines kept between two changes are found as kept, whatever the changes'
// lengths.
std::vector<changed_run> changed_runs(const QStringList& before, const QStringList& after) {
    const qsizetype shortest = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shortest && before.at(head) == after.at(head)) {
        ++head;
    }
    qsizetype before_end = before.size();
    qsizetype after_end = after.size();
    while (before_end > head && after_end > head && before.at(before_end - 1) == after.at(after_end - 1)) {
        --before_end;
        --after_end;
    }
    const qsizetype n = before_end - head;
    const qsizetype m = after_end - head;
    if (n == 0 && m == 0) {
        return {};
    }

    // furthest[at(k)]: the furthest line of before reached on the diagonal k = x - y. Each round keeps a
    // copy of it for the way back.
    const qsizetype most = n + m;
    const qsizetype width = 2 * most + 3;
    const auto at = [most](qsizetype k) { return k + most + 1; };
    std::vector<qsizetype> furthest(width, 0);
    std::vector<std::vector<qsizetype>> rounds;
    qsizetype cost = 0;
    bool reached = false;
    for (qsizetype d = 0; !reached; ++d) {
        cost += width;
        if (cost > comparison_budget) {
            return {{head, n, head, m}};
        }
        rounds.push_back(furthest);
        for (qsizetype k = -d; k <= d && !reached; k += 2) {
            qsizetype x = (k == -d || (k != d && furthest[at(k - 1)] < furthest[at(k + 1)]))
                              ? furthest[at(k + 1)]
                              : furthest[at(k - 1)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && before.at(head + x) == after.at(head + y)) {
                ++x;
                ++y;
                ++cost;
            }
            furthest[at(k)] = x;
            reached = x >= n && y >= m;
        }
    }

    // Back from the end: the lines kept on the way, bottom up.
    std::vector<std::pair<qsizetype, qsizetype>> kept;
    qsizetype x = n;
    qsizetype y = m;
    for (auto d = static_cast<qsizetype>(rounds.size()) - 1; d >= 0; --d) {
        const std::vector<qsizetype>& v = rounds.at(d);
        const qsizetype k = x - y;
        const qsizetype previous_k = (k == -d || (k != d && v[at(k - 1)] < v[at(k + 1)])) ? k + 1 : k - 1;
        const qsizetype previous_x = v[at(previous_k)];
        const qsizetype previous_y = previous_x - previous_k;
        while (x > previous_x && y > previous_y) {
            --x;
            --y;
            kept.emplace_back(x, y);
        }
        x = previous_x;
        y = previous_y;
    }

    std::vector<changed_run> runs;
    qsizetype from_x = 0;
    qsizetype from_y = 0;
    const auto close = [&](qsizetype to_x, qsizetype to_y) {
        if (to_x > from_x || to_y > from_y) {
            runs.push_back({head + from_x, to_x - from_x, head + from_y, to_y - from_y});
        }
        from_x = to_x + 1;
        from_y = to_y + 1;
    };
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) {
        close(it->first, it->second);
    }
    close(n, m);
    return runs;
}

// Where each line starts in the text the lines make, and past the last one, where the text would
// start its next line.
std::vector<int> line_starts(const QStringList& lines) {
    std::vector<int> starts(lines.size() + 1, 0);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        starts[i + 1] = starts[i] + static_cast<int>(lines.at(i).size()) + 1;
    }
    return starts;
}

}  // namespace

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
    const std::vector<changed_run> runs = changed_runs(old_lines, new_lines);
    if (runs.empty()) {
        return;
    }
    const std::vector<int> old_starts = line_starts(old_lines);
    const std::vector<int> new_starts = line_starts(new_lines);

    // Where a line and column of the old text are in the new one: a kept line where it went, a changed
    // line on its replacement at the same column as far as that reaches, a removed line where the text
    // after it went.
    struct place {
        qsizetype line = 0;
        qsizetype column = 0;
        bool on_the_line = true;  // false when the line was removed
    };
    const auto moved = [&](qsizetype line, qsizetype column) {
        qsizetype shift = 0;
        for (const changed_run& run : runs) {
            if (line < run.old_from) {
                break;
            }
            const qsizetype inside = line - run.old_from;
            if (inside < run.old_count) {
                if (inside < run.new_count) {
                    const qsizetype to = run.new_from + inside;
                    return place{to, std::min(column, new_lines.at(to).size())};
                }
                const qsizetype after = run.new_from + run.new_count;
                if (after < new_lines.size()) {
                    return place{after, 0, false};
                }
                return place{after - 1, new_lines.at(after - 1).size(), false};
            }
            shift = run.new_from + run.new_count - run.old_from - run.old_count;
        }
        return place{line + shift, std::min(column, new_lines.at(line + shift).size())};
    };
    const auto moved_position = [&](int position) {
        const QTextBlock block = document->findBlock(position);
        const place to = moved(block.blockNumber(), position - block.position());
        return new_starts[to.line] + static_cast<int>(to.column);
    };

    // Where the operator is: the selection's ends, and the line at the top of the pane (a wrapped line
    // counts its screen lines).
    QScrollBar* vertical = status_->verticalScrollBar();
    QScrollBar* horizontal = status_->horizontalScrollBar();
    const int vertical_value = vertical->value();
    const int horizontal_value = horizontal->value();
    const QTextBlock top = document->findBlockByLineNumber(vertical_value);
    const int top_offset = vertical_value - top.firstLineNumber();
    const place top_place = moved(top.blockNumber(), 0);
    const QTextCursor shown = status_->textCursor();
    const int anchor = moved_position(shown.anchor());
    const int position = moved_position(shown.position());

    // One edit for the whole refresh; the runs are replaced from the bottom up, so the positions of
    // those above still hold.
    QTextCursor edit(document);
    edit.beginEditBlock();
    const auto replace = [&edit](int from, int to, const QString& replacement) {
        edit.setPosition(from);
        edit.setPosition(to, QTextCursor::KeepAnchor);
        edit.insertText(replacement);
    };
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        const qsizetype old_end = run->old_from + run->old_count;
        const auto lines = [&] {
            return new_lines.mid(run->new_from, run->new_count).join(QLatin1Char('\n'));
        };
        if (run->old_count == run->new_count) {
            for (qsizetype line = old_end - 1; line >= run->old_from; --line) {
                const QString& replacement = new_lines.at(run->new_from + line - run->old_from);
                if (old_lines.at(line) != replacement) {
                    replace(old_starts[line], old_starts[line + 1] - 1, replacement);
                }
            }
        } else if (run->old_count == 0) {
            // Lines added: before the old line there, or after the last one.
            if (run->old_from < old_lines.size()) {
                replace(old_starts[run->old_from], old_starts[run->old_from], lines() + QLatin1Char('\n'));
            } else {
                replace(old_starts[run->old_from] - 1, old_starts[run->old_from] - 1,
                        QLatin1Char('\n') + lines());
            }
        } else if (run->new_count == 0) {
            // Lines removed with their line ends; the last lines take the end of the line before them.
            if (old_end < old_lines.size()) {
                replace(old_starts[run->old_from], old_starts[old_end], QString());
            } else {
                replace(old_starts[run->old_from] - 1, old_starts[old_end] - 1, QString());
            }
        } else {
            replace(old_starts[run->old_from], old_starts[old_end] - 1, lines());
        }
    }
    edit.endEditBlock();

    QTextCursor kept = status_->textCursor();
    if (kept.anchor() != anchor || kept.position() != position) {
        kept.setPosition(anchor);
        kept.setPosition(position, QTextCursor::KeepAnchor);
        status_->setTextCursor(kept);
    }
    // Putting the cursor back scrolls to it, and the operator's place wins: the same line at the top,
    // wherever the lines above it went. The line is laid out first, so that its screen lines count. The
    // place was read just before the edit, so a scroll bar being dragged is not sent back.
    const QTextBlock new_top = document->findBlockByNumber(static_cast<int>(top_place.line));
    document->documentLayout()->blockBoundingRect(new_top);
    const int top_lines = std::max(1, new_top.lineCount());
    vertical->setValue(new_top.firstLineNumber() +
                       (top_place.on_the_line ? std::min(top_offset, top_lines - 1) : 0));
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
