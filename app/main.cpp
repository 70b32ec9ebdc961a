#include "app/main_win.h"
#include "app/startup.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv) {
    auto application = std::make_unique<QApplication>(argc, argv);
    app::prepare_application(*application);
    auto window = std::make_unique<main_win>();
    window->show();
    const int code = QApplication::exec();
    window.reset();
    application.reset();
    return code;
}
