#pragma once
// The settings windows of the feeds to charting programs: the Portal Server (its connections,
// address and switches, and the GlobalServer data-source dialog), the Portal Client (record
// kinds, MetaStock mode, GlobalServer watchdog) and the Portal Redirector. They show the
// service's values and forward Apply; the rules live in the services.
#include "gui/services/fm_Object.h"

class TsrPortalServer;
class TsrPortalClient;
class TsrRedirector;
class QRadioButton;

class TfrmPortalServer : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmPortalServer(QWidget* parent = nullptr);

    QPointer<TsrPortalServer> Sp;
    QWidget* TabPortal = nullptr;
    QListWidget* lbClientBox = nullptr;
    QLineEdit* edHost = nullptr;
    QLineEdit* edPort = nullptr;
    QCheckBox* chNetServer = nullptr;
    QCheckBox* chRestoreDef = nullptr;
    QCheckBox* chLocal = nullptr;
    QPushButton* cmdGlobalServer = nullptr;

    void FormShow() override;

private:
    void refreshClients();
    void netServerToggled();
};

/// "Сервер данных для GlobalServer": where GlobalServer on this computer takes its data from.
class TfrmGS : public TTopDialog {
    Q_OBJECT
public:
    explicit TfrmGS(QWidget* parent = nullptr);
    QRadioButton* rbLocal = nullptr;
    QRadioButton* rbRemote = nullptr;
    QLineEdit* Host = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    void cmdOkClick();
};

/// Opens a new GlobalServer data-source dialog, modal to parent's window; it frees itself when
/// closed. Used by the Portal Server's window and the main window's menu.
TfrmGS* OpenGsDialog(QWidget* parent);

/// Installs the feeds' hook that shows the settings window of a Portal Client a logon has just
/// created, at its data page.
void InstallPortalClientWindow();

class TfrmPortalClient : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmPortalClient(QWidget* parent = nullptr);

    QPointer<TsrPortalClient> Sp;
    QWidget* TabPortal = nullptr;
    QGroupBox* gbRecords = nullptr;
    QCheckBox* chBidRecord = nullptr;
    QCheckBox* chTradeRecord = nullptr;
    QGroupBox* gbMetaStock = nullptr;
    QCheckBox* chMS7x = nullptr;
    QGroupBox* gbGlobal = nullptr;
    QCheckBox* chGlobalOnLine = nullptr;
    QCheckBox* chGlobalStart = nullptr;
    QLineEdit* edGlobalWait = nullptr;
    QCheckBox* chGlobalMini = nullptr;
    QLineEdit* edApp = nullptr;

    void cmdApplyClick() override;
};

class TfrmRedirector : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmRedirector(QWidget* parent = nullptr);

    QPointer<TsrRedirector> Sp;
    QWidget* TabRedirector = nullptr;
    QLineEdit* edHost = nullptr;
    QLineEdit* edPort = nullptr;
    QLineEdit* edHostS = nullptr;
    QLineEdit* edPortS = nullptr;
    QListWidget* lbClientBox = nullptr;
    QLabel* lbClientNameLabel = nullptr;
    QLineEdit* edClientName = nullptr;
    QLabel* lbSubServerNameLabel = nullptr;
    QLineEdit* edSubServerName = nullptr;
    QPushButton* cmdDefault = nullptr;
    QCheckBox* chRDebug = nullptr;

    /// The data tab is shown (the relay's synonym), though the relay takes no quotes.
    void FormShow() override;

private:
    void refreshClients();
};

class TfrmRedirectorMS : public TfrmRedirector {
    Q_OBJECT
public:
    explicit TfrmRedirectorMS(QWidget* parent = nullptr);
    void cmdApplyClick() override;
};
