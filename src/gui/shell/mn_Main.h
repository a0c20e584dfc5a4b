#pragma once
// The main window: its frame, menu and button bars, the lower panel with the services and log
// pages, the tray icon, the interface language, the skin and the settings dialog. Its life (the
// main timer, the start-up, the close) is driven by the core's TMainControl and TCloseSequence;
// the window shows and forwards.
#include "shell/mn_CloseSequence.h"
#include "shell/mn_MainControl.h"
#include "shell/mn_PowerEvents.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class IAutostart;
class QAction;
class QMenu;
class QWidget;
class QStackedWidget;
class QToolButton;
class QShortcut;
class QLabel;
class TfrmConfig;
class TLogPanel;
class TMainTray;
class TLogindSleep;
class TService;
class TServicesPanel;
class TQuoteGridModel;
class TQuoteGridView;
class TWebTerminal;
class QSplitter;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    /// Hint timing: before the first hint, from one hint to the next, and how long one stays.
    static constexpr int HintPauseMs = 1000;
    static constexpr int HintShortPauseMs = 200;
    static constexpr int HintHidePauseMs = 9000;
    /// autostart outlives the window; nullptr gives the desktop's autostart folder.
    explicit TfrmMain(QWidget* parent = nullptr, IAutostart* autostart = nullptr);
    ~TfrmMain() override;

    /// Chooses the language of this run from [Main] Lang and the command line and shows it.
    void InitLang();
    /// Switches the dictionary to lang (0 Russian, 1 English) and translates the open windows.
    /// Safe before any service exists.
    void SetLang(int lang);
    /// Widens the buttons placed directly on panel to their captions in the main font.
    void SetButtonWidth(QWidget* panel);
    /// Applies the skin's colours (a Fusion style with the light palette) unless skins are off.
    void sSkinManagerAfterChange();
    /// Applies the main font to the main window and its bars.
    void ChangeMainFont();
    /// Applies the hint setting to the main window.
    void ApplyHints();

    /// Extra steps of the language switch (service settings windows, the floating window...).
    /// Each runs in the English interface; a failure of one is logged and the next one runs.
    void AddLangStep(const QString& caption, std::function<void()> step);

    QAction* LanguageAction() const { return mnuLanguage_; }
    /// The web terminal of the browser panel: its model takes the site-root item, the test-page
    /// key and the context menu's quote-grid command; showToolbar shows or hides its own toolbar.
    void AttachTerminal(TWebTerminal* model, std::function<void(bool)> showToolbar);
    /// The toolbar (and the terminal's) is shown ([Main] ShowToolbar).
    bool ToolbarShown() const;
    /// The quote grid panel is switched on (the View item's check mark).
    bool QuoteGridShown() const;
    /// The inspector side of the browser panel's splitter is shown (Shift+Ctrl+I).
    bool InspectorShown() const;
    /// The place of the page inspector, beside the browser.
    QWidget* InspectorPane() const { return inspectPane_; }
    /// The settings dialog while it is open.
    TfrmConfig* ConfigDialog() const;

    // ---- Life (the core's controllers) ----
    TMainControl& Control() { return *main_; }
    TCloseSequence& Closing() { return *close_; }
    TPowerEvents& Power() { return power_; }
    /// The session ends (log-off, SIGTERM, SIGHUP, the session manager): close without a question.
    void SessionEnd();
    /// The alert entry point of the service watchdog (o may be null).
    void AlertAdd(TService* o, const QString& s);
    /// Plays sound n while the log's sound button is down.
    void PlayLogSound(int n);

    // ---- Lower panel ----
    TLogPanel* LogPanel() const { return logPanel_; }
    /// The lower panel is open.
    bool PanelOpen() const;
    /// 0 services page, 1 log page.
    int PanelPage() const;
    /// Shows page 0 (services) or 1 (log) in the lower panel.
    void RzTabChanging(int index);
    /// The place of the services grid (a placeholder until the grid is placed).
    QWidget* ServicesPage() const { return xpService_; }
    /// The status panel of the start's loading steps ("" hides it).
    void ShowStatus(const QString& text);
    QLabel* StatusPanel() const { return status_; }
    /// The place of the web terminal.
    QWidget* BrowserPanel() const { return crmPlace_; }
    TMainTray* Tray() const { return tray_; }
    TServicesPanel* ServicesPanel() const { return servicesPanel_; }
    TQuoteGridView* QuoteGrid() const { return qGrid_; }

public Q_SLOTS:
    void mnuLanguageClick();
    void mnuConfigClick();
    /// Opens the program settings dialog modally on a page (ConfigPageGeneral, ConfigPageLog),
    /// unless it is already open (then it comes to the front as it is).
    void OpenConfig(int page);
    /// Shows or hides the quote grid (View item, toolbar button, the terminal's context menu).
    void mnuQGridClick();
    /// Shows or hides the toolbar; the site-root item and "Плавающее окно" of the main menu are
    /// shown exactly while it is hidden.
    void mnuToolBarClick();
    /// Opens the manual's contents in the interface language.
    void mnuHelpClick();
    void mnuAbouteClick();
    /// The main menu's site-root item: the terminal opens link 0.
    void mnuMainPennywellClick();
    void cmdXPServiceClick();
    void cmdXPLogClick();
    void cmdHideServiceClick();
    void mnuLogClick();
    void cmdFlyClick();
    void RestoreApplication();

Q_SIGNALS:
    /// The close sequence has ended: the program may end.
    void Closed();
    /// Shift+Ctrl+I showed or hid the inspector pane.
    void InspectorToggled(bool shown);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void buildMenu();
    void buildToolbar(QWidget* central);
    void showQGrid(bool on);
    void placeQGrid();
    void applyToolbar(bool shown);
    void toggleInspector();
    void bringToFront();
    void formCreate();
    void initInterface();
    void placeGrids();
    void wireControl();
    void wireClose();
    void wirePower();
    void pageButtons(int shown);
    void writePanelKeys();
    void formResize();
    void restoreForm();
    /// Gives a window in the normal state its last saved bounds (SavedBounds).
    void giveSavedBounds();
    /// The TradeStation feed made at the first start shows its settings window.
    void showFirstTradeStationWindow(TService* s);
    /// Stretches the services grid's last column over the rest of the grid.
    void fitServicesColumn();
    void closeFinished();
    IAutostart& Autostart();

    IAutostart* autostart_ = nullptr;
    std::unique_ptr<IAutostart> ownAutostart_;
    QAction* mnuMainPennywell_ = nullptr;
    QAction* mnuPortfolio_ = nullptr;
    QMenu* mnuView_ = nullptr;
    QAction* mnuToolBar_ = nullptr;
    QAction* mnuFly_ = nullptr;
    QAction* mnuQGrid_ = nullptr;
    QAction* mnuConfig_ = nullptr;
    QAction* mnuLanguage_ = nullptr;
    QAction* mnuMainFlyWin_ = nullptr;
    QMenu* mnuHelpMenu_ = nullptr;
    QWidget* toolbarPanel_ = nullptr;
    QToolButton* cmdFly_ = nullptr;
    QToolButton* cmdQGrid_ = nullptr;
    QPointer<TWebTerminal> terminal_;
    std::function<void(bool)> terminalToolbar_;
    QSplitter* splitterInspect_ = nullptr;
    QWidget* crmPlace_ = nullptr;
    QWidget* inspectPane_ = nullptr;
    QPointer<TfrmConfig> config_;
    struct LangStep {
        QString Caption;
        std::function<void()> Step;
    };
    std::vector<LangStep> langSteps_;

    std::unique_ptr<TMainControl> main_;
    std::unique_ptr<TCloseSequence> close_;
    TPowerEvents power_;
    TSleepDetector sleepDetector_;
    QTimer* sleepTimer_ = nullptr;
    TLogindSleep* logind_ = nullptr;
    QWidget* wbPanel_ = nullptr;
    QWidget* qGridPanel_ = nullptr;
    QWidget* pts_ = nullptr;
    QStackedWidget* ptsPages_ = nullptr;
    /// The lower panel's height as the user left it (kept while the panel is closed, given back
    /// when it opens, and the height written to the settings).
    int ptsHeight_ = 220;
    void openLowerPanel();
    QWidget* xpService_ = nullptr;
    TLogPanel* logPanel_ = nullptr;
    QWidget* xpdown_ = nullptr;
    QToolButton* cmdXPService_ = nullptr;
    QToolButton* cmdXPLog_ = nullptr;
    TMainTray* tray_ = nullptr;
    TServicesPanel* servicesPanel_ = nullptr;
    QLabel* status_ = nullptr;
    TQuoteGridModel* qModel_ = nullptr;
    TQuoteGridView* qGrid_ = nullptr;
    bool shownOnce_ = false;
    bool closeDone_ = false;
    bool flyShow_ = false;
};
