/*
 * Builds the main window and carries out its menu and toolbar commands. The constructor creates
 * the widgets and their connections first, then runs formCreate() and InstallTerminalAndUpdates(),
 * which can rely on them. SetLang() translates the window and ends in ChangeMainFont(), because
 * new captions need new button widths. The quote grid's menu action and toolbar button show one
 * state, set by showQGrid(). AttachTerminal() applies the toolbar and the grid again, since both
 * depend on terminal_.
 */
#include "gui/shell/mn_Main.h"
#include "gui/qbase/fm_Select.h"
#include "qbase/sr_QBase.h"

#include "gui/charts/fm_Fly.h"
#include "gui/feeds/fm_PortalServer.h"
#include "gui/feeds/fm_TS.h"
#include "gui/shell/mn_About.h"
#include "gui/shell/mn_Config.h"
#include "gui/shell/mn_MainWeb.h"
#include "gui/shell/mn_Translator.h"
#include "gui/shell/mn_WindowLang.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "mw_version.h"
#include "platform/mn_Autostart.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_Lang.h"

#include "gui/platform/mn_LogindSleep.h"
#include "gui/shell/mn_LogPanel.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "gui/shell/mn_Tray.h"
#include "model/mn_MainKeys.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "model/ws_WorkWeek.h"
#include "platform/mn_BootClock.h"
#include "services/sr_Object.h"
#include "shell/mn_Alerts.h"
#include "shell/mn_Config.h"
#include "shell/mn_HelpViewer.h"
#include "shell/mn_HintStep.h"
#include "shell/mn_MainStart.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_WebTerminal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtMath>

namespace {
// The application's show-hint: the hint step becomes 1 (the floating window hides the hint at
// its second mouse move after that); tool tips are eaten while hints are switched off.
class THintFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on the application and so meets the events of all its objects; other
        // types leave at once. HasAppContext() keeps AppContext() from being used while there is
        // no context.
        if (event->type() != QEvent::ToolTip || !HasAppContext())
            return QObject::eventFilter(watched, event);
        if (!HintStep().HintShowing(AppContext().Config().ConfHint))
            return true;
        // A widget's own hint stays HintHidePauseMs; views and bars that hint per item show
        // theirs themselves.
        auto* w = qobject_cast<QWidget*>(watched);
        // Windows and widgets without a hint text of their own fall through, and the event reaches
        // them. The empty QRect ties the hint to no particular area of the widget; the last
        // argument is its time on screen.
        if (w && !w->toolTip().isEmpty() && !w->isWindow()) {
            QToolTip::showText(
                static_cast<QHelpEvent*>(event)->globalPos(), w->toolTip(), w, QRect(), TfrmMain::HintHidePauseMs);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

/// The hint timing: HintPauseMs before the first hint, HintShortPauseMs from one hint to the next.
class THintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Only the two delays are answered here; every other hint comes from the wrapped style, so the
    // look does not change.
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return TfrmMain::HintPauseMs;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return TfrmMain::HintShortPauseMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The whole argument must match, in either case: /noskin counts as /NOSKIN, while /NOSKIN=1 does
// not.
bool hasSwitch(const QString& name)
{
    for (const QString& a : AppContext().Arguments) {
        if (a.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

// autostart is borrowed and may be null; Autostart() then makes an object the window owns.
TfrmMain::TfrmMain(QWidget* parent, IAutostart* autostart)
    : QMainWindow(parent)
    , autostart_(autostart)
{
    setObjectName("frmMain");
    setWindowTitle(QStringLiteral("Marrowind %1").arg(MARROWIND_VERSION_TEXT));
    resize(900, 600);

    buildMenu();
    // The TradeStation feed asks for its set-up link here when TradeStation is missing.
    connect(&ServiceCatalog(), &TServiceCatalog::ServiceAdded, this,
        [this](TService* s, bool) { WatchTsSetupLink(this, s); });
    InstallSymbolPicker(this);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar(central);
    column->addWidget(toolbarPanel_);

    // The browser panel (the web terminal's place, empty without a browser) with the quote grid
    // panel on its right, above the sizable lower panel.
    auto* split = new QSplitter(Qt::Vertical, central);
    split->setObjectName("splitMain");
    // A pane cannot be dragged down to nothing. It disappears only by being hidden, so visibility
    // alone tells whether it is shown.
    split->setChildrenCollapsible(false);
    // The quote grid panel is sizable: the splitter's handle is the separator on its left.
    auto* upper = new QSplitter(Qt::Horizontal, split);
    upper->setObjectName("splitQGrid");
    upper->setChildrenCollapsible(false);
    wbPanel_ = new QWidget(upper);
    wbPanel_->setObjectName("WBPanel");
    // The browser, with the page inspector beside it (shown by Shift+Ctrl+I).
    auto* wbColumn = new QVBoxLayout(wbPanel_);
    wbColumn->setContentsMargins(0, 0, 0, 0);
    splitterInspect_ = new QSplitter(Qt::Horizontal, wbPanel_);
    splitterInspect_->setObjectName("SplitterInspect");
    splitterInspect_->setChildrenCollapsible(false);
    crmPlace_ = new QWidget(splitterInspect_);
    crmPlace_->setObjectName("crmPlace");
    inspectPane_ = new QWidget(splitterInspect_);
    inspectPane_->setObjectName("pnlInspect");
    inspectPane_->setLayout(new QVBoxLayout);
    inspectPane_->layout()->setContentsMargins(0, 0, 0, 0);
    inspectPane_->hide();
    splitterInspect_->addWidget(crmPlace_);
    splitterInspect_->addWidget(inspectPane_);
    // The shares of 3 and 2 agree with the two fifths that toggleInspector() gives the inspector
    // when it is opened.
    splitterInspect_->setStretchFactor(0, 3);
    splitterInspect_->setStretchFactor(1, 2);
    wbColumn->addWidget(splitterInspect_);
    qGridPanel_ = new QWidget(upper);
    qGridPanel_->setObjectName("pnlQGrid");
    qGridPanel_->setLayout(new QVBoxLayout);
    qGridPanel_->layout()->setContentsMargins(0, 0, 0, 0);
    qGridPanel_->setMinimumWidth(20);
    upper->addWidget(wbPanel_);
    upper->addWidget(qGridPanel_);
    // Extra width goes to the browser panel when the window grows; the quote grid keeps the width
    // it was given. The vertical splitter below does the same for the height of the lower panel.
    upper->setStretchFactor(0, 1);
    upper->setStretchFactor(1, 0);
    // A splitter's handle stands before the widget of the same index, and handle 0 is never shown,
    // so the separator between the two panels is handle 1.
    upper->handle(1)->setObjectName("QVert1");
    pts_ = new QWidget(split);
    pts_->setObjectName("Pts");
    pts_->setMinimumHeight(20);
    auto* ptsColumn = new QVBoxLayout(pts_);
    ptsColumn->setContentsMargins(0, 0, 0, 0);
    ptsPages_ = new QStackedWidget(pts_);
    xpService_ = new QWidget(ptsPages_);
    xpService_->setObjectName("xpService");
    xpService_->setLayout(new QVBoxLayout);
    xpService_->layout()->setContentsMargins(0, 0, 0, 0);
    logPanel_ = new TLogPanel(ptsPages_);
    // The order of adding sets the page index: 0 for the services, 1 for the log. The handler of
    // ShowRequested below passes that 1 to RzTabChanging().
    ptsPages_->addWidget(xpService_);
    ptsPages_->addWidget(logPanel_);
    ptsColumn->addWidget(ptsPages_);
    split->addWidget(upper);
    split->addWidget(pts_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    column->addWidget(split, 1);
    // The status panel: the loading steps of the start (symbols, services), hidden once the
    // services are loaded.
    status_ = new QLabel(central);
    status_->setObjectName("StatPanel");
    status_->setTextFormat(Qt::PlainText);
    status_->setContentsMargins(4, 2, 4, 2);
    status_->hide();
    column->addWidget(status_);

    xpdown_ = new QWidget(central);
    xpdown_->setObjectName("xpdown");
    auto* down = new QHBoxLayout(xpdown_);
    down->setContentsMargins(2, 1, 2, 1);
    cmdXPService_ = new QToolButton(xpdown_);
    cmdXPService_->setObjectName("cmdXPService");
    cmdXPService_->setText(QStringLiteral("Сервисы"));
    cmdXPService_->setAutoRaise(true);
    cmdXPLog_ = new QToolButton(xpdown_);
    cmdXPLog_->setObjectName("cmdXPLog");
    cmdXPLog_->setText(QStringLiteral("Протокол"));
    cmdXPLog_->setAutoRaise(true);
    down->addWidget(cmdXPService_);
    down->addWidget(cmdXPLog_);
    down->addStretch(1);
    column->addWidget(xpdown_);
    setCentralWidget(central);
    connect(cmdXPService_, &QToolButton::clicked, this, &TfrmMain::cmdXPServiceClick);
    connect(cmdXPLog_, &QToolButton::clicked, this, &TfrmMain::cmdXPLogClick);
    connect(split, &QSplitter::splitterMoved, this, [this] {
        // Only the height of a shown panel is remembered, so ptsHeight_ does not take the value of
        // a hidden one.
        if (!pts_->isHidden() && pts_->height() > 0)
            ptsHeight_ = pts_->height();
        // main_ is tested because this connection is made before formCreate() runs. Moves during
        // the start or the closing are not written to the settings.
        if (main_ && !main_->StartingUp && !AppContext().AppClosing)
            writePanelKeys();
    });
    connect(logPanel_, &TLogPanel::HideRequested, this, &TfrmMain::cmdHideServiceClick);
    connect(logPanel_, &TLogPanel::ShowRequested, this, [this] {
        // Lines can still be logged while the program closes; they must not bring the window back.
        if (AppContext().AppClosing)
            return;
        RzTabChanging(1);
        // A minimized window is restored only with auto-show on. In the other cases bringToFront()
        // decides, and it leaves a minimized or hidden window alone.
        if (logPanel_->AutoShow() && isMinimized())
            RestoreApplication();
        else
            bringToFront();
    });
    connect(logPanel_, &TLogPanel::TogglesChanged, this, [this] {
        try {
            TIniFile& ini = *AppContext().MainIni;
            // Both toggles are written under one batch, which Commit() completes.
            TIniBatch batch(ini);
            ini.WriteBool(QStringLiteral("frmMain"), QStringLiteral("LogShow"), logPanel_->AutoShow());
            ini.WriteBool(QStringLiteral("frmMain"), QStringLiteral("LogSound"), logPanel_->Sound());
            batch.Commit();
        } catch (const std::exception& e) {
            LogError(QStringLiteral("frmMain.cmdLogClick: ") + whatText(e));
        }
    });
    // main_ is read when the signal arrives, not when the connection is made, so it may be set
    // later than this line.
    connect(logPanel_, &TLogPanel::RightRelease, this, [this] { main_->LogPanelClick(); });

    // The window is the filter's parent: the filter goes with it and Qt then drops it from the
    // application.
    qApp->installEventFilter(new THintFilter(this));
    // Comes after the widgets and connections, since the start can already use them.
    // InstallTerminalAndUpdates() follows and needs the actions buildMenu() made, such as
    // mnuPortfolio and mnuCheckUpdates.
    formCreate();
    InstallTerminalAndUpdates(this);
}

TfrmMain::~TfrmMain()
{
    TAppContext& ctx = AppContext();
    // The log panel is a child and is deleted after this body has run, so the context must drop
    // its pointer now. A sink that someone else has put there is left in place.
    if (ctx.MainLogSink == logPanel_)
        ctx.MainLogSink = nullptr;
    FormDestroyActions();
}

IAutostart& TfrmMain::Autostart()
{
    // Made at the first request and kept; ownAutostart_ owns it, while autostart_ points to
    // whichever object is in use. An object passed to the constructor is used as it is and not
    // deleted here.
    if (!autostart_) {
        ownAutostart_ = std::make_unique<TXdgAutostart>();
        autostart_ = ownAutostart_.get();
    }
    return *autostart_;
}

void TfrmMain::InitLang()
{
    try {
        // The language of this run was settled at start ([Main] Lang, then /ENG or /RUS).
        if (AppContext().ProgramLang == 1) {
            // SetLang() translates the whole window, so the two captions are set after it and
            // stand whatever the translation gave. mnuLanguage_ names the language a click would
            // switch to: Russian in the English interface.
            SetLang(1);
            mnuLanguage_->setText(QStringLiteral("Russian"));
            mnuToolBar_->setText(QStringLiteral("Toolbar"));
        } else {
            mnuLanguage_->setText(QStringLiteral("English"));
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitLang: ") + whatText(e));
    }
}

void TfrmMain::AddLangStep(const QString& caption, std::function<void()> step)
{
    // Steps run in the order they were added, inside SetLang(). What a step refers to must still
    // exist then; the caption serves only the log entry of a failed step.
    langSteps_.push_back({caption, std::move(step)});
}

void TfrmMain::SetLang(int lang)
{
    const QString caption = objectName();
    // A pass that reaches the end returns at once. A standard exception is logged and starts the
    // next of at most three passes, so the work inside must bear being repeated.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            SetDictionaryLang(lang);
            // A failed translation of this window gets one more try. If that throws a standard
            // exception too, it is only logged, and the pass goes on with the other windows and
            // the font.
            try {
                IvTrans(this);
            } catch (const std::exception& e) {
                LogError(caption + QStringLiteral(".SetLang1: ") + whatText(e));
                try {
                    IvTrans(this);
                } catch (const std::exception& e2) {
                    LogError(caption + QStringLiteral(".SetLang2: ") + whatText(e2));
                }
            }
            if (AppContext().ProgramLang == 1) {
                // Service settings windows and the floating window; none exist before the
                // services are loaded.
                for (const LangStep& s : langSteps_) {
                    // Each step has its own catch, so one that throws a standard exception does
                    // not keep the later ones from being translated.
                    try {
                        s.Step();
                    } catch (const std::exception& e) {
                        LogError(s.Caption + QStringLiteral(".SetLangSrv: ") + whatText(e));
                    }
                }
                if (TfrmFly* fly = FlyWindow()) {
                    IvTrans(fly);
                    fly->ResetFont();
                }
            }
            // The font comes last because ChangeMainFont() measures the captions, which are final
            // only after the translation.
            ChangeMainFont();
            return;
        } catch (const std::exception& e) {
            LogError(IvTranslateString(QStringLiteral("%1.SetLang: попытка %2 из 3 не удалась: %3"))
                         .arg(caption)
                         .arg(attempt)
                         .arg(whatText(e)));
        } catch (...) {
            // An exception of unknown type ends the attempts; only standard ones are retried.
            LogError(caption + IvTranslateString(QStringLiteral(".SetLangExit: неизвестный сбой")));
            return;
        }
    }
}

void TfrmMain::mnuLanguageClick()
{
    try {
        TAppContext& ctx = AppContext();
        // The question is asked in the language now in use: 0 is Russian, anything else is treated
        // as English.
        const QString question = ctx.ProgramLang == 0
            ? IvTranslateString(QStringLiteral("Вы хотите изменить язык на английский?"))
            : IvTranslateString(QStringLiteral("Do you want to change the language to Russian?"));
        if (MessageDlg2(question, mtInformation, mbYesNo) != mrYes)
            return;
        // Tested before the pointer is used; the exception goes no further than the catch below,
        // which logs it.
        if (!ctx.MainIni)
            throw std::runtime_error(IvTranslateString(QStringLiteral("Marrowind.ini не открыт")).toStdString());
        // Only the stored value changes. ctx.ProgramLang keeps its value, so this run stays in one
        // language even if the user declines the restart.
        ctx.MainIni->WriteInteger(QStringLiteral("Main"), QStringLiteral("Lang"), ctx.ProgramLang == 0 ? 1 : 0);
        // As ProgramLang is unchanged, a second click would ask the same question and store the
        // same value; the entry is therefore switched off for the rest of the run.
        mnuLanguage_->setEnabled(false);
        // One text in both languages.
        const QString restart = QStringLiteral(
            "Язык будет изменен после перезапуска приложения. Выполнить перезапуск сейчас?\n" // both languages
            "The language will be changed after the application is restarted. Do you want "
            "to restart now?");
        if (MessageDlg2(restart, mtInformation, mbYesNo) == mrYes) {
            // The flag must be set before close(), which can already start the shutdown that reads
            // it.
            ctx.RestartRequested = true;
            close();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuLanguageClick: ") + whatText(e));
    }
}

// Widens the buttons lying directly in panel to fit their captions in the main font. A null panel
// is accepted, so callers can pass the result of findChild() untested.
void TfrmMain::SetButtonWidth(QWidget* panel)
{
    try {
        if (!panel)
            return;
        const TAppContext& ctx = AppContext();
        QFont font(ctx.MainFont);
        font.setPointSize(ctx.MainFontSize);
        // The metrics come from the configured main font, not from the button's own, so the result
        // does not depend on the font having reached the button yet.
        const QFontMetrics fm(font);
        const auto buttons = panel->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
        for (QAbstractButton* b : buttons) {
            QString text = b->text();
            // The & marks the shortcut letter and is not drawn, so it must not count towards the
            // width.
            text.remove('&');
            const int captionWidth = fm.horizontalAdvance(text);
            // A caption 100 pixels wide needs 136 without an icon and 156 with one.
            const int need = b->icon().isNull() ? captionWidth + 36 : captionWidth + 56;
            // Buttons only grow: one that is 150 wide and needs 136 keeps its 150, also after a
            // change to a smaller font.
            if (b->width() >= need)
                continue;
            // The maximum is raised first, so that the minimum set next does not exceed it.
            if (b->maximumWidth() < need)
                b->setMaximumWidth(need);
            b->setMinimumWidth(need);
            b->resize(need, b->height());
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SetButtonWidth: ") + whatText(e));
    }
}

void TfrmMain::sSkinManagerAfterChange()
{
    try {
        // With the switch, neither the palette nor the height of the lower bar is touched. A new
        // style of the same name is made because the proxy takes ownership of the style it wraps,
        // and setStyle() deletes the one in use before.
        if (hasSwitch(QStringLiteral("/NOSKIN"))) {
            // The system's look, with the program's hint timing.
            if (QStyle* own = QStyleFactory::create(QApplication::style()->name()))
                QApplication::setStyle(new THintStyle(own));
            return;
        }
        // create() gives null for a style it does not know; the current style then stays and the
        // palette below is still applied.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(new THintStyle(fusion));
        // The light skin: window and buttons in RGB 240, 240, 240, text black. The texts of
        // disabled controls keep the style's grey, so a disabled button looks disabled.
        QPalette p = QApplication::palette();
        const QColor face(240, 240, 240);
        p.setColor(QPalette::Window, face);
        p.setColor(QPalette::Button, face);
        p.setColor(QPalette::Base, Qt::white);
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(g, QPalette::WindowText, Qt::black);
            p.setColor(g, QPalette::ButtonText, Qt::black);
        }
        QApplication::setPalette(p);
        setPalette(p);
        // The lower bar's height by the scale mode, in device pixels.
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
        // Qt reports the screen in logical pixels. A width of 1280 at a ratio of 1.5 is 1920
        // device pixels, the unit LowerBarHeight() gets.
        const int screenWidth = screen ? qRound(screen->geometry().width() * ratio) : 0;
        const TLowerBarHeight bar = LowerBarHeight(AppContext().Config().ScaleMode, screenWidth);
        // The height is either that of a log button plus 4, or the given device pixels turned back
        // into logical ones and rounded up: 31 / 1.5 gives 21. With neither, the bar keeps its
        // height.
        if (bar.FromButton)
            xpdown_->setFixedHeight(logPanel_->cmdLogClear->sizeHint().height() + 4);
        else if (bar.Pixels > 0)
            xpdown_->setFixedHeight(qCeil(bar.Pixels / ratio));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("sSkinManagerAfterChange: ") + whatText(e));
    }
}

// Puts the configured font on the window and everything measured by it. It can run before the
// services panel or the floating window exists, so both are tested for null.
void TfrmMain::ChangeMainFont()
{
    try {
        const TAppContext& ctx = AppContext();
        QFont font(ctx.MainFont);
        font.setPointSize(ctx.MainFontSize);
        setFont(font);
        // The toolbar, the services bar and the log bar: buttons as wide as their captions.
        SetButtonWidth(toolbarPanel_);
        if (servicesPanel_)
            SetButtonWidth(servicesPanel_->findChild<QWidget*>(QStringLiteral("ServiceToolbar")));
        SetButtonWidth(logPanel_->PanelLog);
        // Every other window that took the font (settings windows of services, dialogs, the
        // floating window), then the floating window reloads its grid font.
        ApplyMainFontToWindows();
        if (TfrmFly* fly = FlyWindow())
            fly->ResetFont();
        // Services grid rows: font height + 4; the status panel: text height + 10.
        if (servicesPanel_)
            servicesPanel_->SetGridFont(font);
        status_->setFont(font);
        // The panel's height is fixed and does not follow the font by itself: a text height of 16
        // gives 26 pixels.
        status_->setFixedHeight(QFontMetrics(font).height() + 10);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("ChangeMainFont: ") + whatText(e));
    }
}

void TfrmMain::ApplyHints()
{
    // Tool tips are filtered application-wide while ConfHint is off (see THintFilter).
}

void TfrmMain::mnuConfigClick()
{
    OpenConfig(TfrmConfig::ConfigPageGeneral);
}

void TfrmMain::OpenConfig(int page)
{
    try {
        // There is one settings window at a time. If it is open it comes forward on the page it
        // shows, and the page asked for is ignored.
        if (config_) {
            config_->raise();
            config_->activateWindow();
            return;
        }
        auto* dialog = new TfrmConfig(this, Autostart());
        config_ = dialog;
        // Closing deletes the dialog, so it is made anew at each opening.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->Page->setCurrentIndex(page);
        // "Прятать программу в tray" applied: the icon follows at once.
        connect(dialog, &TfrmConfig::TrayChanged, this, [this](bool hide) {
            if (tray_)
                tray_->SetVisible(hide);
        });
        // open() returns at once; the dialog blocks this window without a nested event loop.
        dialog->open();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuConfig: ") + whatText(e));
    }
}

TfrmConfig* TfrmMain::ConfigDialog() const
{
    return config_.data();
}

// ---- The main menu and the toolbar ----

void TfrmMain::buildMenu()
{
    QMenuBar* bar = menuBar();
    // The window owns every action made here; the menu or menu bar only shows it. The object name
    // lets other code find the action.
    auto item = [this](QWidget* owner, const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        owner->addAction(a);
        return a;
    };
    // The maker's site root, in the main menu only while the toolbar is hidden.
    mnuMainPennywell_ = item(bar, "mnuMainPennywell", QStringLiteral("Pennywell"));
    connect(mnuMainPennywell_, &QAction::triggered, this, &TfrmMain::mnuMainPennywellClick);
    // Opened by InstallTerminalAndUpdates; usable once the symbols are loaded.
    mnuPortfolio_ = item(bar, "mnuPortfolio", QStringLiteral("&Портфель"));
    mnuPortfolio_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    mnuPortfolio_->setEnabled(false);

    mnuView_ = bar->addMenu(QStringLiteral("Вид"));
    mnuView_->setObjectName("mnuView");
    mnuToolBar_ = item(mnuView_, "mnuToolBar", QStringLiteral("Панель инструментов"));
    mnuToolBar_->setCheckable(true);
    connect(mnuToolBar_, &QAction::triggered, this, &TfrmMain::mnuToolBarClick);
    mnuFly_ = item(mnuView_, "mnuFly", QStringLiteral("Плавающее окно"));
    mnuFly_->setCheckable(true);
    connect(mnuFly_, &QAction::triggered, this, &TfrmMain::cmdFlyClick);
    mnuQGrid_ = item(mnuView_, "mnuQGrid", QStringLiteral("Таблица котировок"));
    mnuQGrid_->setCheckable(true);
    mnuQGrid_->setChecked(true);
    // The action has changed its own check mark already.
    connect(mnuQGrid_, &QAction::triggered, this, [this] { showQGrid(mnuQGrid_->isChecked()); });
    mnuView_->addSeparator();
    // The database window (the History Database's settings window with the bar editor).
    QAction* mnuQBase = item(mnuView_, "mnuQBase", QStringLiteral("База данных..."));
    connect(mnuQBase, &QAction::triggered, this, [] {
        // Without the service, or when MakeForm() leaves no form that is a widget, the click does
        // nothing.
        if (TService* s = SrQBase()) {
            s->MakeForm();
            if (QWidget* w = s->fm ? qobject_cast<QWidget*>(s->fm->FormObject()) : nullptr) {
                w->show();
                w->raise();
                w->activateWindow();
            }
        }
    });
    // Where GlobalServer on this computer takes its data from.
    QAction* mnuGS = item(mnuView_, "mnuGS", QStringLiteral("GlobalServer..."));
    connect(mnuGS, &QAction::triggered, this, [this] { OpenGsDialog(this); });

    mnuConfig_ = item(bar, "mnuConfig", QStringLiteral("&Параметры"));
    connect(mnuConfig_, &QAction::triggered, this, &TfrmMain::mnuConfigClick);
    mnuLanguage_ = item(bar, "mnuLanguage", QStringLiteral("English"));
    connect(mnuLanguage_, &QAction::triggered, this, &TfrmMain::mnuLanguageClick);
    // The floating window, in the main menu only while the toolbar is hidden.
    mnuMainFlyWin_ = item(bar, "mnuMainFlyWin", QStringLiteral("Плавающее окно"));
    connect(mnuMainFlyWin_, &QAction::triggered, this, &TfrmMain::cmdFlyClick);

    mnuHelpMenu_ = bar->addMenu(QStringLiteral("Помощь"));
    mnuHelpMenu_->setObjectName("N2");
    connect(
        item(mnuHelpMenu_, "mnuHelp", QStringLiteral("Помощь")), &QAction::triggered, this, &TfrmMain::mnuHelpClick);
    mnuHelpMenu_->addSeparator();
    // Started by the update check (InstallTerminalAndUpdates).
    item(mnuHelpMenu_, "mnuCheckUpdates", QStringLiteral("Проверить наличие новой версии"));
    connect(item(mnuHelpMenu_, "mnuAboute", QStringLiteral("&О программе")), &QAction::triggered, this,
        &TfrmMain::mnuAbouteClick);
}

void TfrmMain::buildToolbar(QWidget* central)
{
    toolbarPanel_ = new QWidget(central);
    toolbarPanel_->setObjectName("pnlToolbar");
    auto* row = new QHBoxLayout(toolbarPanel_);
    row->setContentsMargins(2, 2, 2, 2);
    // Buttons stand in the order they are made here; the stretch added at the end keeps them
    // together on the left.
    auto button = [this, row](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(toolbarPanel_);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        row->addWidget(b);
        return b;
    };
    auto* btnConfig = button("btnConfig", QStringLiteral("Параметры"), QStringLiteral("Параметры программы"));
    connect(btnConfig, &QToolButton::clicked, this, &TfrmMain::mnuConfigClick);
    cmdFly_ = button("cmdFly", QStringLiteral("Плавающее окно"), QStringLiteral("Плавающее окно"));
    cmdFly_->setCheckable(true);
    connect(cmdFly_, &QToolButton::clicked, this, &TfrmMain::cmdFlyClick);
    cmdQGrid_ = button("cmdQGrid", QStringLiteral("Таблица котировок"), QStringLiteral("Таблица котировок"));
    cmdQGrid_->setCheckable(true);
    // Starts checked like mnuQGrid_, since both marks stand for the same state.
    cmdQGrid_->setChecked(true);
    connect(cmdQGrid_, &QToolButton::clicked, this, &TfrmMain::mnuQGridClick);
    row->addStretch(1);
}

void TfrmMain::mnuQGridClick()
{
    try {
        // The state is taken from mnuQGrid_, because cmdQGrid_ has already flipped its own mark
        // when its click arrives, and the terminal's QuoteGridToggle comes here with no button at
        // all. A checked action thus gives false, and showQGrid() brings both marks into line.
        showQGrid(!mnuQGrid_->isChecked());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuQGridClick: ") + whatText(e));
    }
}

// With the grid on and a terminal, both panels show; on without a terminal, the grid stands alone;
// off, the browser panel shows even if empty. Setting the marks emits neither triggered nor
// clicked, so the handlers do not run again.
void TfrmMain::showQGrid(bool on)
{
    mnuQGrid_->setChecked(on);
    cmdQGrid_->setChecked(on);
    qGridPanel_->setVisible(on);
    // Without a terminal its place would stay empty; a shown quote grid then takes it.
    wbPanel_->setVisible(!(on && !terminal_));
    if (on)
        placeQGrid();
}

bool TfrmMain::QuoteGridShown() const
{
    // The menu mark is the state. It holds also while the window is hidden, when isVisible() of
    // the panel would be false.
    return mnuQGrid_->isChecked();
}

bool TfrmMain::ToolbarShown() const
{
    return ReadMainBool(MainIniFile(), QStringLiteral("ShowToolbar"));
}

void TfrmMain::mnuToolBarClick()
{
    try {
        // The new state is the opposite of the stored setting, not of the action's mark, which the
        // click has already flipped. It is stored first and then applied.
        const bool shown = !ToolbarShown();
        MainIniFile().WriteBool(QStringLiteral("Main"), QStringLiteral("ShowToolbar"), shown);
        applyToolbar(shown);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuToolBarClick: ") + whatText(e));
    }
}

void TfrmMain::applyToolbar(bool shown)
{
    mnuToolBar_->setChecked(shown);
    toolbarPanel_->setVisible(shown);
    // Empty until AttachTerminal() hands the function over, while the toolbar can be applied
    // earlier.
    if (terminalToolbar_)
        terminalToolbar_(shown);
    // The toolbar's site entry and floating-window button stand in the main menu while it is hidden.
    mnuMainPennywell_->setVisible(!shown && terminal_);
    mnuMainFlyWin_->setVisible(!shown);
}

void TfrmMain::AttachTerminal(TWebTerminal* model, std::function<void(bool)> showToolbar)
{
    // Both members are set before the two calls below, which read them: the site entry and the
    // place of the quote grid depend on the terminal. model may be null, and then nothing is
    // connected.
    terminal_ = model;
    terminalToolbar_ = std::move(showToolbar);
    if (model)
        connect(model, &TWebTerminal::QuoteGridToggle, this, &TfrmMain::mnuQGridClick);
    applyToolbar(ToolbarShown());
    showQGrid(QuoteGridShown());
}

void TfrmMain::mnuMainPennywellClick()
{
    try {
        // Without a terminal there is nothing to open the link, and the click does nothing.
        if (terminal_)
            terminal_->OpenLink(0);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.mnuDunmeadeClick: ") + whatText(e));
    }
}

void TfrmMain::mnuHelpClick()
{
    try {
        ApplicationHelp(THelpCommand::Contents);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.mnuHelpClick: ") + whatText(e));
    }
}

// The global function of the same name does the work; without the leading :: the name would mean
// this method, which takes no argument.
void TfrmMain::mnuAbouteClick()
{
    ::mnuAbouteClick(this);
}

bool TfrmMain::InspectorShown() const
{
    // isHidden() tells whether the pane itself was hidden, so the answer stays right while the
    // whole window is not visible.
    return !inspectPane_->isHidden();
}

void TfrmMain::toggleInspector()
{
    if (main_->StartingUp || AppContext().AppClosing)
        return;
    const bool shown = !InspectorShown();
    inspectPane_->setVisible(shown);
    if (shown) {
        // A pane hidden since the start has no width of its own: it takes two fifths.
        const int total = std::max(0, splitterInspect_->width() - splitterInspect_->handleWidth());
        // The first share is the remainder, so rounding loses no pixel: a total of 1003 gives 602
        // and 401.
        splitterInspect_->setSizes({total - total * 2 / 5, total * 2 / 5});
    }
    LogDebug(shown ? QStringLiteral("Chromim inspector ON.") : QStringLiteral("Chromim inspector OFF."));
    // Sent after the pane has its new state and size, so a receiver can rely on both.
    Q_EMIT InspectorToggled(shown);
}

void TfrmMain::bringToFront()
{
    // A minimized or hidden window stays so (the alert settings restore it); one that stands
    // behind another window comes forward, with the windows kept above it.
    if (!isVisible() || isMinimized())
        return;
    // raise() changes the stacking order and activateWindow() asks for the keyboard focus; neither
    // does the work of the other.
    raise();
    activateWindow();
    restoreForm();
}

void TfrmMain::placeQGrid()
{
    // The panel takes its stored width ([QGrid] Width, at least 20); the browser the rest.
    auto* upper = qobject_cast<QSplitter*>(qGridPanel_->parentWidget());
    // Without a browser panel beside it the grid has the whole width and there is nothing to
    // divide. isVisibleTo(this) is also true before the window itself is shown, so the width can
    // be set that early.
    if (!upper || !wbPanel_->isVisibleTo(this))
        return;
    const int width = QuoteGridPanelWidth(MainIniFile());
    // With 905 pixels, a handle of 5 and a stored width of 200, the browser gets 700. The lower
    // limit of 1 keeps its share positive when the splitter is narrower than the stored width.
    upper->setSizes({std::max(1, upper->width() - width - upper->handleWidth()), width});
}
