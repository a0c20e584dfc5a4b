#pragma once
// The settings window of the random quote source: the common tabs and the tab "RND" with the
// generation period.
#include "gui/services/fm_Object.h"

class TSrRND;

class TfrmRND : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmRND(QWidget* parent = nullptr);

    QPointer<TSrRND> Sp;
    QWidget* TabRND = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* edTimerTick = nullptr;

    void cmdApplyClick() override;
};
