#pragma once
// The settings window of the history download service: the common tabs and the tab "История"
// with the sources, the text history of the database, GlobalServer's XPO history and the two
// interval panels. It shows the service's state and forwards commands to it.
#include "gui/services/fm_Object.h"
#include "history/mn_IntervalLoader.h"

#include <QPointer>

class TsrHistoryServer;
class QDateEdit;
class QTimeEdit;
class QPlainTextEdit;
class QPushButton;
class QGroupBox;

/// One interval panel's controls.
class TIntervalPanelView : public IIntervalView {
public:
    QCheckBox* ch1 = nullptr;
    QCheckBox* ch2 = nullptr;
    QLabel* lbDT1 = nullptr;
    QLabel* lbDT2 = nullptr;
    QDateEdit* dtpDT1 = nullptr;
    QDateEdit* dtpDT2 = nullptr;
    QLabel* lbCurrent = nullptr;
    QPushButton* cmdDownload = nullptr;
    QPlainTextEdit* memLog = nullptr;

    bool Checked1() const override;
    bool Checked2() const override;
    TDateTime EditDT1() const override;
    TDateTime EditDT2() const override;
    void ShowDates(TDateTime dt1, TDateTime dt2) override;
    void ShowCaption(const QString& text, const QString& hint, bool canStart) override;
    void ShowMode(bool running, const QString& buttonText, const QString& buttonHint) override;
    void AppendLog(const QString& line) override;

private:
    /// Download is pressable while a run can be stopped, or while idle without an error shown.
    void enableDownload();
    bool running_ = false;
    bool canStart_ = true;
};

class TfrmHistoryServer : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmHistoryServer(QWidget* parent = nullptr);
    ~TfrmHistoryServer() override;

    QPointer<TsrHistoryServer> sp;
    QTabWidget* PageHis = nullptr;
    QCheckBox* chHistInet = nullptr;
    QCheckBox* chHistFile = nullptr;
    QLineEdit* edHistPath = nullptr;
    QCheckBox* chProxy = nullptr;
    QLineEdit *edProxyHost = nullptr, *edProxyPort = nullptr, *edProxyUser = nullptr, *edProxyPass = nullptr;
    QLineEdit *edNoDataTime = nullptr, *edArhDays = nullptr;
    QCheckBox* chHistText = nullptr;
    QDateEdit* dateHistText = nullptr;
    QTimeEdit* TimeHistText = nullptr;
    QCheckBox *chReloadTxt = nullptr, *chHReplace = nullptr;
    QCheckBox *chShowImportTxt = nullptr, *chDelAfterImport = nullptr, *chReImportTXT = nullptr;
    QCheckBox* chReImportXPO = nullptr;
    QPushButton *cmdTextDownload = nullptr, *cmdReload = nullptr;
    QCheckBox *chHistBid = nullptr, *chHistTrade = nullptr;
    QDateEdit *dateHistBid = nullptr, *dateHistTrade = nullptr;
    QTimeEdit *timeHistBID = nullptr, *timeHistTrade = nullptr;
    QCheckBox *chSend2Global = nullptr, *chGlobalMini = nullptr, *chReloadXPO = nullptr;
    QPushButton *cmdXPO = nullptr, *cmdImport = nullptr;
    TIntervalPanelView TxtPanel, XpoPanel;
    QPushButton* cmdHistPath = nullptr;
    /// The groups a Ctrl-click shows or hides controls of.
    QGroupBox *TxtRequest = nullptr, *TxtParams = nullptr, *XpoParams = nullptr;

    /// A mouse press with Ctrl on where: the GlobalServer parameter group toggles its hidden
    /// controls, the database tab's groups toggle its parameter group, the tab shows it.
    void CtrlClick(QWidget* where);

    void FormShow() override;
    /// Deletes the chosen text date's zips from the cache, the import folders and the shared
    /// folder, restarts a working service and asks for the text history again.
    void cmdReloadClick();
    void cmdApplyClick() override;
    void TranslateForm() override;

    /// The date of a kind from its edits, clamped to the history start..now.
    TDateTime ReadHistDT(QDateEdit* date, QTimeEdit* time) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void browseHistPath();
    QWidget* makeSources();
    QWidget* makeDatabase();
    QWidget* makeGlobalServer();
    QWidget* makePanel(TIntervalPanelView& v, const char* prefix, bool xpo);
    void showDates();
    void intervalClick(bool xpo, bool button);
    void colourFlag(int fileType, bool edited);
    bool pageHisLoaded_ = false;
};
