#pragma once
// The settings window of the TradeStation service: the common tabs and the tab
// "TradeStation" with its settings, the help text, the launch parameter, the button that
// starts TradeStation and the link to the set-up instructions. Ctrl+X toggles the SDK's debug
// lines.
#include "gui/services/fm_Object.h"

class TsrTS;
class QLabel;
class QPlainTextEdit;
class QToolButton;

class TfrmTS : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmTS(QWidget* parent = nullptr);

    QPointer<TsrTS> Sp;
    QWidget* TabTS = nullptr;
    QCheckBox* chDataSrc = nullptr;
    QCheckBox* chRunTS = nullptr;
    QCheckBox* chRunTSReq = nullptr;
    QCheckBox* chPort = nullptr;
    QPlainTextEdit* mmHelp = nullptr;
    QLabel* lbTSParam = nullptr;
    QLineEdit* edTSParam = nullptr;
    QToolButton* cmdTSParam = nullptr;
    QPushButton* cmdStartTS = nullptr;
    QPushButton* cmdStartForm = nullptr;
    QLabel* lbLink = nullptr;

    void FormShow() override;
    void cmdApplyClick() override;
    void TranslateForm() override;

    /// The help text in the interface language.
    static QString HelpText();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

/// The window of the start question (one at a time: a second request brings it to the front).
class TfrmTS_Start;
/// Shows the start question for the service, reusing an open one.
TfrmTS_Start* ShowTsStartDialog(TsrTS& service);

/// Lets the TradeStation service ask through the start question (the composition root calls it).
void InstallTsStartPrompt();

class QMainWindow;
class TService;
/// When service is the TradeStation feed, its set-up link requests show the link in the main
/// window's status bar (the main window calls it for every service that joins the list).
void WatchTsSetupLink(QMainWindow* main, TService* service);
/// Shows the TradeStation set-up link in the main window's status bar (one label, reused).
QLabel* ShowTsSetupLink(QMainWindow* main);
