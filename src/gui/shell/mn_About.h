#pragma once
// The about box: the program's name, version and purpose, and the platform it runs on.
#include "gui/shell/mn_TopDialog.h"

class QLabel;
class QPushButton;

class TfrmAbout : public TTopDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    QLabel* lbName = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbDescription = nullptr;
    QLabel* lbPlatform = nullptr;
    QPushButton* cmdOK = nullptr;
};

/// The Help menu's "О программе": shows the about box over owner, window-modal, without waiting;
/// it deletes itself when closed. Returns the box (null when it could not be made).
TfrmAbout* mnuAbouteClick(QWidget* owner);
