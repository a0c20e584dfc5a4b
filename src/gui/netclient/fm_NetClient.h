#pragma once
// The settings window of the quote-server client: the common tabs, the tab "Сеть" (server,
// proxy, traffic) and the symbol choice page on the data tab. The window follows the service
// through its signals (sources, traffic, host, news time) and forwards Apply.
#include "gui/services/fm_Object.h"

class TSrNetClient;
class QListWidget;

class TfrmNetClient : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmNetClient(QWidget* parent = nullptr);
    ~TfrmNetClient() override;

    QPointer<TSrNetClient> Sp;
    /// A news setting changed since the window was shown (the service restarts on Apply).
    bool NewsRestart = false;

    QWidget* TabNet = nullptr;
    QTabWidget* PageNC = nullptr;
    QWidget* TabNetServer = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* edHost = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* edPort = nullptr;
    QCheckBox* chHostTime = nullptr;
    QCheckBox* chAutoScan = nullptr;
    QLabel* nc_lb1 = nullptr;
    QComboBox* SList = nullptr;
    QCheckBox* chRealClient = nullptr;
    QCheckBox* chGetSymInfo = nullptr;
    QCheckBox* chStress = nullptr;
    QCheckBox* chCompress = nullptr;
    QWidget* TabNetProxy = nullptr;
    QComboBox* cbProxy = nullptr;
    QLineEdit* edProxyHost = nullptr;
    QLineEdit* edProxyPort = nullptr;
    QLineEdit* edProxyUser = nullptr;
    QLineEdit* edProxyPass = nullptr;
    QWidget* TabNetInfo = nullptr;
    QPlainTextEdit* Info = nullptr;
    QWidget* pmdSym = nullptr;
    QListWidget* rtBox = nullptr;
    QCheckBox* chDebugPR = nullptr;
    QCheckBox* chStreamOverride = nullptr;

    void FormShow() override;
    void cmdApplyClick() override;
    /// The symbol list with the service's choice; SaveRTBox writes the unticked symbols.
    void LoadRTBox();
    void SaveRTBox();
    /// Refills the source combo from the service and selects ServiceW.
    void FillSList();
    /// Lines 1, 2, 4 and 5 of the traffic memo from the service, keeping the selection.
    void RefreshInfo();

private:
    bool firstShow_ = true;
    bool rtChanged_ = false;
};

/// The preset client's window: the host combo lists the service's hosts; the source and the
/// synonym are fixed.
class TfrmNetClientDM : public TfrmNetClient {
    Q_OBJECT
public:
    explicit TfrmNetClientDM(QWidget* parent = nullptr);

    void FormShow() override;
    void cmdApplyClick() override;
};
