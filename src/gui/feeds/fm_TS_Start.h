#pragma once
// "Запрос разрешения": asks whether to start TradeStation and answers yes by itself after a
// five-second countdown. Its place is kept in [TsRun] Left and Top.
#include "feeds/sr_TS.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPushButton;

class TfrmTS_Start : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTS_Start(TsrTS& service, QWidget* parent = nullptr);
    ~TfrmTS_Start() override;

    QPointer<TsrTS> Sr;
    QLabel* i1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* cmdYes = nullptr;
    QPushButton* cmdNo = nullptr;
    QCheckBox* chReq = nullptr;
    QTimer Timer;
    TTsStartCountdown Countdown;

    void TimerTimer();
    void cmdYesClick();
    void cmdNoClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void writePlace();
    void eo(const char* where, const std::exception& e);
};

/// The last start question created while it is open.
TfrmTS_Start* frmTS_Start();
