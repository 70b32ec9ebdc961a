#pragma once

#include <QApplication>
#include <QStandardPaths>

// The one application object of a fuzz target that builds widgets: offscreen, with test-mode paths so
// no input touches the user's files, made at the first input and kept to the end of the process.
inline void start_widget_app(const char* target) {
    static int argc = 1;
    static QByteArray name(target);
    static char* argv[] = {name.data(), nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
        return new QApplication(argc, argv);
    }();
    (void)app;
}
