// The main window's creation, timer wiring, close, power events, lower panel, tray and keys.
#include "gui/platform/mn_GlobalHotKey.h"
#include "gui/platform/mn_LogindSleep.h"
#include "gui/services/fm_Object.h"
#include "gui/shell/mn_Config.h"
#include "gui/shell/mn_Desktop.h"
#include "gui/shell/mn_LogPanel.h"
#include "gui/shell/mn_Main.h"

#include "gui/charts/fm_Fly.h"
#include "gui/shell/mn_QuoteGridView.h"
#include "gui/shell/mn_ServiceForms.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "gui/shell/mn_Translator.h"
#include "gui/shell/mn_Tray.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "model/mn_Tools.h"
#include "model/mn_TopForms.h"
#include "model/ws_WorkWeek.h"
#include "platform/mn_BootClock.h"
#include "qbase/sr_SSMC.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_Alerts.h"
#include "shell/mn_Config.h"
#include "shell/mn_Lang.h"
#include "shell/mn_MainStart.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_ServiceGrid.h"
#include "shell/mn_WebTerminal.h"
#include "shell/sr_ServiceClasses.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

namespace {
const QString kFrmMain = QStringLiteral("frmMain");

TIniFile& mainIni()
{
    return MainIniFile();
}

TIniFile& symIni()
{
    return SymIniFile();
}

void setBold(QToolButton* b, bool bold)
{
    QFont f = b->font();
    f.setBold(bold);
    b->setFont(f);
}
} // namespace

void TfrmMain::formCreate()
{
    TAppContext& ctx = AppContext();
    TIniFile& ini = mainIni();
    // The one settings object: the services read and write through it too.
    ctx.Services().SetIni(&ini);
    main_ = std::make_unique<TMainControl>(ini, this);
    close_ = std::make_unique<TCloseSequence>(ini, *main_, this);
    main_->BrowserInUse = ctx.NoBrowser == 0;
    ctx.MainLogSink = logPanel_;
    try {
        // Placement: normal state first, then the saved bounds and state.
        // The first start fills the primary screen; later starts come back where the window was,
        // on whichever screen that is.
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect(0, 0, 1024, 768);
        main_->LoadPlacement({screen.x(), screen.y(), screen.width(), screen.height()});
        const TBounds& b = main_->SavedBounds;
        const QRect desk = DesktopArea();
        QRect r(b.Left, b.Top, b.Width, b.Height);
        // A stored size is bounded by the desktop; then the window is kept inside the desktop
        // with a 60-pixel margin.
        r.setWidth(std::clamp(r.width(), 200, std::max(200, desk.width())));
        r.setHeight(std::clamp(r.height(), 150, std::max(150, desk.height())));
        r = CheckSizeAndPosition(r, desk, 60);
        setGeometry(r);
        main_->SavedBounds = {r.x(), r.y(), r.width(), r.height()};

        // The icon: Marrowind.ico of the work folder, else [Main] Icon; a failure keeps the default.
        const QString icon = MainIconFile(ini);
        if (!icon.isEmpty()) {
            const QIcon loaded(icon);
            if (!loaded.isNull()) {
                setWindowIcon(loaded);
                QApplication::setWindowIcon(loaded);
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.Create.Prepare ") + whatText(e));
    }
    // The loading steps of the symbols and the services show in the status panel.
    connect(&ctx.Symbols(), &TSymbolModel::StatusText, this, &TfrmMain::ShowStatus);
    connect(&ServiceCatalog(), &TServiceCatalog::StatusText, this, &TfrmMain::ShowStatus);
    // The portfolio editor opens once the symbols are loaded; loaded day values repaint both
    // quote grids.
    connect(&ctx.Symbols(), &TSymbolModel::SymbolsLoaded, this, [this] { mnuPortfolio_->setEnabled(true); });
    connect(&ctx.Symbols(), &TSymbolModel::DayDataLoaded, this, [] { QuotesOperations(otOnNetClient_Repaint, 0); });
    // Time and week, work folders, first-run erasures.
    PrepareMainStart(ini);
    try {
        // The icon object exists everywhere (its state follows ConfHide); the icon itself only
        // where the desktop has a tray.
        tray_ = new TMainTray(this);
        tray_->SetVisible(ctx.Config().ConfHide);
        connect(tray_, &TMainTray::RestoreRequested, this, [this] {
            if (main_->SavedWindowState == wsMaximized)
                setWindowState(Qt::WindowMaximized);
            RestoreApplication();
        });
        connect(tray_, &TMainTray::FloatingToggleRequested, this, &TfrmMain::cmdFlyClick);
        connect(tray_, &TMainTray::ExitRequested, this, &TfrmMain::close);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Main.Create.S2: ") + whatText(e));
    }
    initInterface();
    placeGrids();
    ChangeMainFont();
    wireControl();
    wireClose();
    wirePower();
    // The floating window's hot key: a grab for the whole desktop where X11 allows it, else a
    // key that works while one of the program's windows has the focus.
    auto* globalKey = new TGlobalHotKey(this);
    if (globalKey->Available()) {
        globalKey->SetEnabled(mainIni().ReadBool(QStringLiteral("Fly"), QStringLiteral("HotKey"), true));
        connect(globalKey, &TGlobalHotKey::Activated, this, &TfrmMain::cmdFlyClick);
    } else {
        delete globalKey;
        auto* flyKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Q), this);
        flyKey->setContext(Qt::ApplicationShortcut);
        flyKey->setEnabled(mainIni().ReadBool(QStringLiteral("Fly"), QStringLiteral("HotKey"), true));
        connect(flyKey, &QShortcut::activated, this, &TfrmMain::cmdFlyClick);
        LogInfo(
            IvTranslateString(QStringLiteral("Ctrl+Alt+Q: на этом рабочем столе нет общесистемных клавиш; сочетание "
                                             "работает, пока Marrowind в фокусе")));
    }
    // The session manager ends the session: close without a question.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SessionEnd(); });
}

void TfrmMain::initInterface()
{
    TAppContext& ctx = AppContext();
    TIniFile& ini = mainIni();
    LoadMainModel(ini, symIni());
    logPanel_->MainLog->clear();
    try {
        // The quote grid is shown only in beta mode, and then as [QGrid] Show says; without beta
        // mode its View item and button are hidden too.
        const bool beta = ReadMainBool(ini, QStringLiteral("BetaMode"));
        mnuQGrid_->setVisible(beta);
        cmdQGrid_->setVisible(beta);
        showQGrid(beta && ini.ReadBool(QStringLiteral("QGrid"), QStringLiteral("Show"), true));
        applyToolbar(ToolbarShown());
        const bool open = ini.ReadBool(kFrmMain, QStringLiteral("pts"), true);
        ptsHeight_ = LowerPanelHeight(ini);
        auto* split = findChild<QSplitter*>("splitMain");
        split->setSizes({std::max(50, this->height() - ptsHeight_), ptsHeight_});
        pts_->setVisible(open);
        ptsPages_->setCurrentIndex(0);
        pageButtons(open ? 0 : -1);
        logPanel_->SetSound(ini.ReadBool(kFrmMain, QStringLiteral("LogSound"), false));
        logPanel_->SetAutoShow(ini.ReadBool(kFrmMain, QStringLiteral("LogShow"), false));
        xpService_->setEnabled(false);
        QString caption = ProgramTitle() + QLatin1Char(' ') + ctx.VersionText;
        if (!ctx.BuildText.isEmpty())
            caption += QLatin1Char(' ') + ctx.BuildText;
        setWindowTitle(caption.trimmed());
        ctx.Symbols().LoadDayData(symIni(), TimeState().LocalToGmt1Offset);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitInterface: ") + whatText(e));
    }
}

void TfrmMain::placeGrids()
{
    TAppContext& ctx = AppContext();
    TIniFile& ini = mainIni();
    try {
        InstallServiceForms();
        // Every service window's "Настройки протоколирования" opens the program settings on
        // their log page.
        const auto makeForm = ctx.Services().FormFactory;
        QPointer<TfrmMain> self(this);
        ctx.Services().FormFactory = [self, makeForm](TService& service, const QString& formClass) -> IServiceForm* {
            IServiceForm* form = makeForm ? makeForm(service, formClass) : nullptr;
            if (auto* window = dynamic_cast<TfrmObject*>(form); window && self)
                connect(window, &TfrmObject::LogSettingsRequested, self.data(),
                    [main = self.data()] { main->OpenConfig(TfrmConfig::ConfigPageLog); });
            return form;
        };
        servicesPanel_ = new TServicesPanel(ctx.Services(), xpService_);
        servicesPanel_->SetTranslate([](const QString& text) { return IvTranslateString(text); });
        xpService_->layout()->addWidget(servicesPanel_);
        servicesPanel_->Load(ini);
        servicesPanel_->SetServicesReady(false);
        connect(servicesPanel_, &TServicesPanel::HideRequested, this, &TfrmMain::cmdHideServiceClick);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitSrvControls: ") + whatText(e));
    }
    try {
        qModel_ = new TQuoteGridModel(ctx.Symbols(), &TSymbolBasic::Status, this);
        qGrid_ = new TQuoteGridView(*qModel_, qGridPanel_);
        qGrid_->Translate = [](const QString& text) { return IvTranslateString(text); };
        if (ctx.ProgramLang == 1)
            IvTrans(qGrid_);
        qGridPanel_->layout()->addWidget(qGrid_);
        qGrid_->Load(ini);
        ctx.QuoteGrids().Subscribe(qGrid_, qgkMain, [this](TQuoteOp op, int id) {
            switch (op) {
            case otOnTimer_InvalidateCell:
                qGrid_->Refresh();
                break;
            case otOnDayQuote_InvalidateRow:
                qModel_->DayQuote(id);
                break;
            case otOnNetClient_Repaint:
                qModel_->RepaintAll();
                break;
            case otSymAfterDel_DelSym:
                qModel_->SymbolDeleted(id);
                break;
            }
        });
        connect(&ctx.Services(), &TServiceGlobals::DayQuoteChanged, this,
            [](int id) { QuotesOperations(otOnDayQuote_InvalidateRow, id); });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitInterface: ") + whatText(e));
    }
}

void TfrmMain::wireControl()
{
    TMainHooks& h = main_->Hooks;
    h.Bounds = [this] {
        const QRect g = geometry();
        return TBounds{g.x(), g.y(), g.width(), g.height()};
    };
    h.State = [this] { return isMinimized() ? wsMinimized : isMaximized() ? wsMaximized : wsNormal; };
    h.SetBounds = [this](const TBounds& b) { setGeometry(b.Left, b.Top, b.Width, b.Height); };
    h.ShowMain = [this] {
        if (main_->SavedWindowState == wsMaximized)
            showMaximized();
        else
            show();
    };
    h.ShowFloating = [this] {
        if (!flyShow_)
            cmdFlyClick();
    };
    h.HideFloatingWhenOff = [this] {
        TfrmFly* fly = FlyWindow();
        if (fly && !flyShow_ && fly->isVisible())
            fly->hide();
    };
    h.HideStatusPanel = [this] { ShowStatus(QString()); };
    h.ServiceControls = [this](bool on) {
        xpService_->setEnabled(on);
        if (servicesPanel_)
            servicesPanel_->SetServicesReady(on);
    };
    SetCoreMainHooks(h);
    h.AfterAutoMake = [this](TService* s, bool tradeStation) {
        if (tradeStation)
            showFirstTradeStationWindow(s);
        if (servicesPanel_) {
            servicesPanel_->Refresh();
            servicesPanel_->SelectServiceID(s->ID);
        }
    };
    h.PassRefresh = [this] {
        if (servicesPanel_)
            servicesPanel_->Refresh();
    };
    h.SaveServicesGridLayout = [this] {
        if (servicesPanel_)
            servicesPanel_->Save(mainIni());
    };
    h.TrayActive = [this](bool on) {
        if (tray_)
            tray_->SetActive(on && AppContext().Config().ConfAni);
    };
    h.LogPanelCommand = [this] { mnuLogClick(); };
}

void TfrmMain::wireClose()
{
    TCloseHooks& h = close_->Hooks;
    SetCoreCloseHooks(h);
    h.HideWindow = [this] {
        hide();
        if (tray_)
            tray_->SetVisible(false);
    };
    h.EnableWindow = [this](bool on) { setEnabled(on); };
    h.CloseFloating = [] { CloseFlyWindow(); };
    // Out of the services grid's rows before the framework unlinks and frees the service.
    h.Unlink = [this](TService* s) {
        if (servicesPanel_)
            servicesPanel_->Model().Unlink(s);
    };
    h.WriteWindowKeys = [this](TIniFile& ini) {
        ini.WriteBool(kFrmMain, QStringLiteral("LogSound"), logPanel_->Sound());
        ini.WriteBool(kFrmMain, QStringLiteral("LogShow"), logPanel_->AutoShow());
        if (qGrid_) {
            qGrid_->Save(ini);
            // Without beta mode the panel is not shown: its stored state stays as it was.
            const bool shown = QuoteGridShown();
            const bool beta = ReadMainBool(ini, QStringLiteral("BetaMode"));
            SaveQuoteGridPanel(ini, beta ? shown : ini.ReadBool(QStringLiteral("QGrid"), QStringLiteral("Show"), true),
                shown && wbPanel_->isVisibleTo(this) ? qGridPanel_->width() : QuoteGridPanelWidth(ini));
        }
    };
    h.GridDrawingOff = [this] {
        if (servicesPanel_)
            servicesPanel_->Model().SetDrawing(false);
    };
    h.StopTimers = [this] {
        main_->Timer.stop();
        if (sleepTimer_)
            sleepTimer_->stop();
    };
    h.LogPanelGone = [this] {
        if (AppContext().MainLogSink == logPanel_)
            AppContext().MainLogSink = nullptr;
    };
    h.Finished = [this] { closeFinished(); };
}

void TfrmMain::wirePower()
{
    WirePowerEvents(power_);
    logind_ = new TLogindSleep(this);
    if (logind_->Connect()) {
        connect(logind_, &TLogindSleep::PrepareForSleep, this,
            [this](bool start) { power_.Handle(start ? pbtSuspend : pbtResumeSuspend); });
        LogInfo(IvTranslateString(QStringLiteral("События питания: от диспетчера входа в систему")));
        return;
    }
    // No login manager: a sleep shows as the boot-time clock running ahead of the monotonic one.
    sleepTimer_ = new QTimer(this);
    sleepTimer_->setInterval(2000);
    connect(sleepTimer_, &QTimer::timeout, this, [this] {
        if (sleepDetector_.Check(MonotonicNoSleepMs(), BootTimeMs()) > 0) {
            power_.Handle(pbtSuspend);
            power_.Handle(pbtResumeSuspend);
        }
    });
    sleepDetector_.Check(MonotonicNoSleepMs(), BootTimeMs());
    sleepTimer_->start();
    LogInfo(IvTranslateString(QStringLiteral("События питания: по системным часам")));
}

void TfrmMain::ShowStatus(const QString& text)
{
    status_->setText(IvTranslateString(text));
    status_->setVisible(!text.isEmpty());
}

void TfrmMain::SessionEnd()
{
    AddMainLog(QStringLiteral("WMQueryEndSession"), true, false);
    close_->SessionEnd();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (closeDone_) {
        event->accept();
        return;
    }
    event->ignore();
    close_->Request();
}

void TfrmMain::closeFinished()
{
    closeDone_ = true;
    Q_EMIT Closed();
    // After the current step: the window's own close event is then accepted.
    QTimer::singleShot(0, this, [this] { close(); });
}

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    if (QuoteGridShown())
        placeQGrid();
    main_->FormShow();
}

void TfrmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (!main_)
        return;
    try {
        if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
            try {
                if (main_->Activations < 2) {
                    ++main_->Activations;
                    // The second activation: the floating window takes the font the start
                    // left it.
                    if (main_->Activations == 2)
                        if (TfrmFly* fly = FlyWindow())
                            fly->ResetFont();
                }
                fitServicesColumn();
            } catch (const std::exception& e) {
                LogError(QStringLiteral("FormActivate: ") + whatText(e));
            }
            return;
        }
        if (event->type() != QEvent::WindowStateChange)
            return;
        TAppContext& ctx = AppContext();
        if (isMinimized()) {
            // The floating window stays up and on top while the main window is minimised.
            if (flyShow_)
                if (TfrmFly* fly = FlyWindow())
                    fly->ShowOnTop();
            // Hidden only to a tray that exists.
            if (tray_ && tray_->HasTray() && ctx.Config().ConfHide) {
                tray_->SetVisible(true);
                if (ctx.Config().ConfHideWinTB && !ctx.AppClosing)
                    QTimer::singleShot(0, this, [this] { hide(); });
            }
            restoreForm();
        } else {
            main_->SavedWindowState = isMaximized() ? wsMaximized : wsNormal;
            if (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) {
                // Restored: back where the user left it, whatever the desktop did meanwhile.
                if (!main_->RestoringWindow)
                    RestoreApplication();
                fitServicesColumn();
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("AppEvMinimize: ") + whatText(e));
    }
}

void TfrmMain::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    formResize();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    formResize();
}

void TfrmMain::formResize()
{
    if (!main_ || main_->StartingUp || AppContext().AppClosing)
        return;
    main_->FormSaveSettings();
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    try {
        const Qt::KeyboardModifiers m = event->modifiers();
        const bool ctrlAlt = (m & Qt::ControlModifier) && (m & Qt::AltModifier);
        if (ctrlAlt && event->key() == Qt::Key_B) {
            TIniFile& ini = mainIni();
            const bool beta = !ReadMainBool(ini, QStringLiteral("BetaMode"));
            ini.WriteBool(QStringLiteral("Main"), QStringLiteral("BetaMode"), beta);
            LogDebug(beta ? QStringLiteral("BetaMode On") : QStringLiteral("BetaMode Off"));
            event->accept();
            return;
        }
        if (ctrlAlt && event->key() == Qt::Key_G) {
            LogDebug(QStringLiteral("Load testing page..."));
            if (terminal_)
                terminal_->OpenAddress(terminal_->TestPageAddress());
            event->accept();
            return;
        }
        if ((m & Qt::ShiftModifier) && (m & Qt::ControlModifier) && !(m & Qt::AltModifier)
            && event->key() == Qt::Key_I) {
            toggleInspector();
            event->accept();
            return;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FormKeyDown: ") + whatText(e));
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmMain::keyReleaseEvent(QKeyEvent* event)
{
    try {
        // The terminal's own keys work while the focus is elsewhere in the window (inside the
        // terminal its shortcuts have taken them already).
        const QWidget* focus = focusWidget();
        if (terminal_ && !event->isAutoRepeat() && !(focus && crmPlace_->isAncestorOf(focus))) {
            const Qt::KeyboardModifiers m = event->modifiers();
            const bool altOnly = (m & Qt::AltModifier) && !(m & Qt::ControlModifier) && !(m & Qt::ShiftModifier);
            if (altOnly && (event->key() == Qt::Key_1 || event->key() == Qt::Key_2)) {
                terminal_->OpenLink(event->key() == Qt::Key_1 ? 0 : 1);
                event->accept();
                return;
            }
            if (event->key() == Qt::Key_F5) {
                terminal_->Refresh((m & Qt::ControlModifier) != 0);
                event->accept();
                return;
            }
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FormKeyUp: ") + whatText(e));
    }
    QMainWindow::keyReleaseEvent(event);
}

// ---- Lower panel ----

bool TfrmMain::PanelOpen() const
{
    return pts_->isVisible() || (!isVisible() && !pts_->isHidden());
}

int TfrmMain::PanelPage() const
{
    return PanelOpen() ? ptsPages_->currentIndex() : -1;
}

void TfrmMain::pageButtons(int shown)
{
    setBold(cmdXPService_, shown == 0);
    setBold(cmdXPLog_, shown == 1);
}

void TfrmMain::writePanelKeys()
{
    try {
        // The height the user gave the panel: a panel just opened has not been laid out yet.
        SaveLowerPanel(mainIni(), !pts_->isHidden(), ptsHeight_, ptsPages_->currentIndex());
        main_->MainIniReload = true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("frmMain.pts: ") + whatText(e));
    }
}

void TfrmMain::RzTabChanging(int index)
{
    if (index != 0 && index != 1)
        return;
    if (!pts_->isHidden() && ptsPages_->currentIndex() == index)
        return;
    openLowerPanel();
    ptsPages_->setCurrentIndex(index);
    pageButtons(index);
    writePanelKeys();
}

void TfrmMain::openLowerPanel()
{
    if (!pts_->isHidden())
        return;
    pts_->show();
    // The splitter gives a widget that comes back its size from before it hid, which is nothing
    // for one hidden since the start: it gets the height the user left it.
    if (auto* split = qobject_cast<QSplitter*>(pts_->parentWidget())) {
        const int total = std::max(0, split->height() - split->handleWidth());
        split->setSizes({std::max(1, total - ptsHeight_), ptsHeight_});
    }
}

void TfrmMain::cmdXPServiceClick()
{
    if (!pts_->isHidden() && ptsPages_->currentIndex() == 0) {
        pts_->hide();
        pageButtons(-1);
        writePanelKeys();
        return;
    }
    RzTabChanging(0);
}

void TfrmMain::cmdXPLogClick()
{
    if (!pts_->isHidden() && ptsPages_->currentIndex() == 1) {
        pts_->hide();
        pageButtons(-1);
        writePanelKeys();
        return;
    }
    RzTabChanging(1);
}

void TfrmMain::cmdHideServiceClick()
{
    pts_->hide();
    pageButtons(-1);
    writePanelKeys();
}

void TfrmMain::mnuLogClick()
{
    // Re-lays out the window (or waits for the restore while minimized).
    if (centralWidget() && centralWidget()->layout())
        centralWidget()->layout()->activate();
}

// ---- Alerts, sounds, the floating window, restoring ----

void TfrmMain::AlertAdd(TService* o, const QString& s)
{
    try {
        TAlertInput in;
        in.HasService = o != nullptr;
        if (o) {
            in.Caption = o->Caption;
            in.cntAlert = o->cntAlert;
            in.cntUp = o->cntUp;
        }
        in.Text = s;
        in.LogAutoShow = logPanel_->AutoShow();
        in.LogSound = logPanel_->Sound();
        in.Minimized = isMinimized() || isHidden();
        in.Closing = AppContext().AppClosing;
        const TAlertDecision d = DecideAlert(in);
        if (!d.ErrorLine.isEmpty())
            AddErrorLog(d.ErrorLine);
        if (d.Restore)
            RestoreApplication();
        if (d.Sound)
            PlayLogSound(AlertSound);
        if (d.FitColumn)
            fitServicesColumn();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("AlertAdd: ") + whatText(e));
    }
}

void TfrmMain::fitServicesColumn()
{
    if (servicesPanel_ && servicesPanel_->Grid())
        servicesPanel_->Grid()->FitLastColumn();
}

void TfrmMain::PlayLogSound(int n)
{
    // The window's log panel is the context's log sink: its sound button decides.
    ::PlayLogSound(n);
}

void TfrmMain::cmdFlyClick()
{
    try {
        flyShow_ = !flyShow_;
        cmdFly_->setChecked(flyShow_);
        mnuFly_->setChecked(flyShow_);
        mainIni().WriteBool(QStringLiteral("Fly"), QStringLiteral("FlyShow"), flyShow_);
        if (tray_)
            tray_->SetFloatingShown(flyShow_);
        ShowFlyWindow(flyShow_, this);
        // the keyboard goes back to the browser
        if (!isMinimized() && Control().Hooks.FocusBrowser)
            Control().Hooks.FocusBrowser();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ShowFly: ") + whatText(e));
    }
}

void TfrmMain::showFirstTradeStationWindow(TService* s)
{
    // The feed made at the first start shows its settings window on its own page, auto-start
    // ticked; where the feed cannot work the window says so.
    s->MakeForm();
    auto* form = s->fm ? qobject_cast<TfrmObject*>(s->fm->FormObject()) : nullptr;
    if (!form)
        return;
    form->setWindowTitle(QStringLiteral("TradeStation"));
    form->show();
    if (QWidget* page = form->Page->findChild<QWidget*>(QStringLiteral("TabTS")))
        form->Page->setCurrentWidget(page);
    form->chAutoStart->setChecked(true);
    form->raise();
}

void TfrmMain::giveSavedBounds()
{
    // Only a window in the normal state has bounds of its own to take back.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    const TBounds& b = main_->SavedBounds;
    if (b.Width <= 0 || b.Height <= 0)
        return;
    const QRect saved(b.Left, b.Top, b.Width, b.Height);
    if (geometry() != saved)
        setGeometry(saved);
}

void TfrmMain::restoreForm()
{
    if (AppContext().AppClosing)
        return;
    const bool restoring = main_->RestoringWindow;
    main_->RestoringWindow = true;
    try {
        giveSavedBounds();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("RestoreForm: ") + whatText(e));
    }
    QWidget* last = nullptr;
    for (QObject* o : AppContext().Windows.TopFormList.Entries()) {
        try {
            if (auto* w = qobject_cast<QWidget*>(o)) {
                // A window hidden by the program has closed: it leaves the list and stays closed.
                if (w->isHidden()) {
                    TopFormRemove(w);
                    continue;
                }
                w->show();
                w->raise();
                last = w;
            }
        } catch (const std::exception& e) {
            LogError(QStringLiteral("RestoreForm.1: ") + whatText(e));
        }
    }
    // The window brought up last, the one activated last, has the keyboard again: a box the user
    // is answering keeps its keys when the main window comes forward behind it.
    if (last && !isMinimized() && isVisible())
        last->activateWindow();
    main_->RestoringWindow = restoring;
}

void TfrmMain::RestoreApplication()
{
    try {
        main_->RestoringWindow = true;
        if (main_->SavedWindowState == wsMaximized)
            showMaximized();
        else
            showNormal();
        raise();
        giveSavedBounds();
        activateWindow();
        restoreForm();
    } catch (...) {
    }
    main_->RestoringWindow = false;
}
