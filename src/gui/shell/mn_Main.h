#pragma once
// The main window. For now only its frame: the grids and panels arrive with their modules.
#include <QMainWindow>

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget* parent = nullptr);
};
