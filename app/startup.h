#pragma once

#include <QString>

class QApplication;
class main_win;

// What main prepares on the application object before the window exists, and how the window is ended.
namespace app {

class termination_signals;

void prepare_application(QApplication& application);

// The program's own folder for the autosave, the logs and the lock of the running copy.
QString configuration_folder();

// Every way the program can be ended from outside the window (a termination signal, the application
// quitting) closes the window as its close button does, so the workspace is written once and while the
// window is still on screen. A request that came while the window was being built closes it as soon as
// the event loop runs. The session manager's request to save the session writes it and ends nothing.
void close_on_end_requests(main_win& window, termination_signals& termination);

}  // namespace app
