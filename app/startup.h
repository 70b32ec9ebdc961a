#pragma once

class QApplication;

// What main prepares on the application object before the window exists.
namespace app {

void prepare_application(QApplication& application);

}  // namespace app
