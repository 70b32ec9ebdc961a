#pragma once

#include <QMainWindow>

// The program's main window: owns every part of the running program.
class main_win final : public QMainWindow {
    Q_OBJECT

public:
    explicit main_win(QWidget* parent = nullptr);
    ~main_win() override;
};
