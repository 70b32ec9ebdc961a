#include "app/main_win.h"

main_win::main_win(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(tr("FZM-XQ %1.%2.%3 build %4").arg(0).arg(9).arg(0).arg(23));
    resize(1024, 768);
}

main_win::~main_win() = default;
