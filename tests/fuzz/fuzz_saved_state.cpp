// Saved layouts as a workspace carries them: any bytes checked as a header's, a splitter's or a main
// window's layout, and every layout the check lets through restored into the real widget. A layout that
// passes must restore without a fault, without allocating by its counts and without looping on them; a
// header takes it at its first read.
#include "sdk/gui/saved_state.h"
#include "tests/fuzz/widget_app.h"

#include <QApplication>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolBar>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct bench {
    QStandardItemModel model{2, 0};
    QTableView view;
    QSplitter splitter;
    QMainWindow window;

    bench() {
        view.setModel(&model);
        for (int i = 0; i < 3; ++i) {
            splitter.addWidget(new QLabel(QStringLiteral("pane")));
        }
        window.setCentralWidget(new QLabel(QStringLiteral("centre")));
        for (int i = 0; i < 4; ++i) {
            auto* dock = new QDockWidget(QStringLiteral("dock"), &window);
            dock->setObjectName(QStringLiteral("dock_%1").arg(i));
            window.addDockWidget(i % 2 ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea, dock);
        }
        for (int i = 0; i < 2; ++i) {
            window.addToolBar(QStringLiteral("bar"))->setObjectName(QStringLiteral("bar_%1").arg(i));
        }
    }
};

bench& the_bench() {
    start_widget_app("fuzz_saved_state");
    static bench* b = new bench;
    return *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    bench& b = the_bench();
    const int kind = data[0] % 3;
    const int count = (data[0] / 3) % 6;
    const QByteArray state(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (kind == 0) {
        b.model.setColumnCount(count);
        // A state that passes is one the header's first read takes: one it refused would be read again
        // in another layout.
        if (fzm::gui::saved_state::header_problem(state, b.view.horizontalHeader()->count()).isEmpty()) {
            if (!b.view.horizontalHeader()->restoreState(state)) {
                std::abort();
            }
            (void)b.view.horizontalHeader()->length();
        }
    } else if (kind == 1) {
        if (fzm::gui::saved_state::splitter_problem(state, b.splitter.count()).isEmpty()) {
            b.splitter.restoreState(state);
        }
    } else if (fzm::gui::saved_state::window_problem(state, 0).isEmpty()) {
        b.window.restoreState(state, 0);
    }
    return 0;
}
