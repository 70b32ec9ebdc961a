#include <QApplication>
#include <QMainWindow>

// The floor for start-up: an application object and an empty main window of fzm-xq's size, shown.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1024, 768);
    window.show();
    return QApplication::exec();
}
