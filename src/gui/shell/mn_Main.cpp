#include "gui/shell/mn_Main.h"
#include "gui/qbase/fm_Select.h"
#include "qbase/sr_QBase.h"

#include "gui/feeds/fm_PortalServer.h"
#include "gui/feeds/fm_TS.h"
#include "gui/shell/mn_Config.h"
#include "gui/shell/mn_MainWeb.h"
#include "gui/shell/mn_Translator.h"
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
#include "gui/shell/mn_Tray.h"
#include "model/mn_MainKeys.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "model/ws_WorkWeek.h"
#include "platform/mn_BootClock.h"
#include "services/sr_Object.h"
#include "shell/mn_Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPalette>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Eats tool tips while hints are switched off.
class THintFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip && HasAppContext() && !AppContext().Config().ConfHint)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

bool hasSwitch(const QString& name)
{
    for (const QString& a : AppContext().Arguments) {
        if (a.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

TfrmMain::TfrmMain(QWidget* parent, IAutostart* autostart)
    : QMainWindow(parent)
    , autostart_(autostart)
{
    setObjectName("frmMain");
    setWindowTitle(QStringLiteral("Marrowind %1").arg(MARROWIND_VERSION_TEXT));
    resize(900, 600);

    mnuSettings_ = menuBar()->addMenu(QStringLiteral("Настройки"));
    mnuSettings_->setObjectName("mnuSettings");
    mnuConfig_ = mnuSettings_->addAction(QStringLiteral("Параметры..."));
    mnuConfig_->setObjectName("mnuConfig");
    connect(mnuConfig_, &QAction::triggered, this, &TfrmMain::mnuConfigClick);
    mnuLanguage_ = mnuSettings_->addAction(QStringLiteral("English"));
    mnuLanguage_->setObjectName("mnuLanguage");
    connect(mnuLanguage_, &QAction::triggered, this, &TfrmMain::mnuLanguageClick);
    // The database window (the History Database's settings window with the bar editor).
    QAction* mnuQBase = mnuSettings_->addAction(QStringLiteral("База данных..."));
    mnuQBase->setObjectName("mnuQBase");
    connect(mnuQBase, &QAction::triggered, this, [] {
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
    QAction* mnuGS = mnuSettings_->addAction(QStringLiteral("GlobalServer..."));
    mnuGS->setObjectName("mnuGS");
    connect(mnuGS, &QAction::triggered, this, [this] { OpenGsDialog(this); });
    // The TradeStation feed asks for its set-up link here when TradeStation is missing.
    connect(&ServiceCatalog(), &TServiceCatalog::ServiceAdded, this,
        [this](TService* s, bool) { WatchTsSetupLink(this, s); });
    InstallSymbolPicker(this);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbarPanel_ = new QWidget(central);
    toolbarPanel_->setObjectName("pnlToolbar");
    auto* row = new QHBoxLayout(toolbarPanel_);
    row->setContentsMargins(2, 2, 2, 2);
    auto* btnConfig = new QToolButton(toolbarPanel_);
    btnConfig->setObjectName("btnConfig");
    btnConfig->setText(QStringLiteral("Параметры"));
    btnConfig->setToolTip(QStringLiteral("Параметры программы"));
    connect(btnConfig, &QToolButton::clicked, this, &TfrmMain::mnuConfigClick);
    row->addWidget(btnConfig);
    auto* btnFly = new QToolButton(toolbarPanel_);
    btnFly->setObjectName("btnFly");
    btnFly->setText(QStringLiteral("Плавающее окно"));
    connect(btnFly, &QToolButton::clicked, this, &TfrmMain::cmdFlyClick);
    row->addWidget(btnFly);
    row->addStretch(1);
    column->addWidget(toolbarPanel_);

    // The browser panel (the web terminal's place, empty without a browser) with the quote grid
    // panel on its right, above the sizable lower panel.
    auto* split = new QSplitter(Qt::Vertical, central);
    split->setObjectName("splitMain");
    split->setChildrenCollapsible(false);
    auto* upper = new QWidget(split);
    auto* upperRow = new QHBoxLayout(upper);
    upperRow->setContentsMargins(0, 0, 0, 0);
    wbPanel_ = new QWidget(upper);
    wbPanel_->setObjectName("WBPanel");
    qGridPanel_ = new QWidget(upper);
    qGridPanel_->setObjectName("pnlQGrid");
    qGridPanel_->setLayout(new QVBoxLayout);
    qGridPanel_->layout()->setContentsMargins(0, 0, 0, 0);
    upperRow->addWidget(wbPanel_, 1);
    upperRow->addWidget(qGridPanel_);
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
    ptsPages_->addWidget(xpService_);
    ptsPages_->addWidget(logPanel_);
    ptsColumn->addWidget(ptsPages_);
    split->addWidget(upper);
    split->addWidget(pts_);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    column->addWidget(split, 1);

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
        if (main_ && !main_->StartingUp && !AppContext().AppClosing)
            writePanelKeys();
    });
    connect(logPanel_, &TLogPanel::HideRequested, this, &TfrmMain::cmdHideServiceClick);
    connect(logPanel_, &TLogPanel::ShowRequested, this, [this] {
        if (AppContext().AppClosing)
            return;
        RzTabChanging(1);
        if (logPanel_->AutoShow() && isMinimized())
            RestoreApplication();
    });
    connect(logPanel_, &TLogPanel::TogglesChanged, this, [this] {
        try {
            TIniFile& ini = *AppContext().MainIni;
            TIniBatch batch(ini);
            ini.WriteBool(QStringLiteral("frmMain"), QStringLiteral("LogShow"), logPanel_->AutoShow());
            ini.WriteBool(QStringLiteral("frmMain"), QStringLiteral("LogSound"), logPanel_->Sound());
            batch.Commit();
        } catch (const std::exception& e) {
            LogError(QStringLiteral("frmMain.cmdLogClick: ") + whatText(e));
        }
    });
    connect(logPanel_, &TLogPanel::RightRelease, this, [this] { main_->LogPanelClick(); });

    qApp->installEventFilter(new THintFilter(this));
    formCreate();
    InstallTerminalAndUpdates(this);
}

TfrmMain::~TfrmMain()
{
    TAppContext& ctx = AppContext();
    if (ctx.MainLogSink == logPanel_)
        ctx.MainLogSink = nullptr;
    FormDestroyActions();
}

IAutostart& TfrmMain::Autostart()
{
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
            SetLang(1);
            mnuLanguage_->setText(QStringLiteral("Russian"));
        } else {
            mnuLanguage_->setText(QStringLiteral("English"));
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("InitLang: ") + whatText(e));
    }
}

void TfrmMain::AddLangStep(const QString& caption, std::function<void()> step)
{
    langSteps_.push_back({caption, std::move(step)});
}

void TfrmMain::SetLang(int lang)
{
    const QString caption = objectName();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            SetDictionaryLang(lang);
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
                    try {
                        s.Step();
                    } catch (const std::exception& e) {
                        LogError(s.Caption + QStringLiteral(".SetLangSrv: ") + whatText(e));
                    }
                }
            }
            ChangeMainFont();
            return;
        } catch (const std::exception& e) {
            LogError(
                QStringLiteral("%1.SetLang: attempt %2 of 3 failed: %3").arg(caption).arg(attempt).arg(whatText(e)));
        } catch (...) {
            LogError(caption + QStringLiteral(".SetLangExit: unknown failure"));
            return;
        }
    }
}

void TfrmMain::mnuLanguageClick()
{
    try {
        TAppContext& ctx = AppContext();
        const QString question = ctx.ProgramLang == 0
            ? IvTranslateString(QStringLiteral("Вы хотите изменить язык на английский?"))
            : IvTranslateString(QStringLiteral("Do you want to change the language to Russian?"));
        if (MessageDlg2(question, mtInformation, mbYesNo) != mrYes)
            return;
        if (!ctx.MainIni)
            throw std::runtime_error("Marrowind.ini is not open");
        ctx.MainIni->WriteInteger(QStringLiteral("Main"), QStringLiteral("Lang"), ctx.ProgramLang == 0 ? 1 : 0);
        mnuLanguage_->setEnabled(false);
        // One text in both languages.
        const QString restart = QStringLiteral(
            "Язык будет изменен после перезапуска приложения. Выполнить перезапуск сейчас?\n" // both languages
            "The language will be changed after the application is restarted. Do you want "
            "to restart now?");
        if (MessageDlg2(restart, mtInformation, mbYesNo) == mrYes) {
            ctx.RestartRequested = true;
            close();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuLanguageClick: ") + whatText(e));
    }
}

void TfrmMain::SetButtonWidth(QWidget* panel)
{
    try {
        if (!panel)
            return;
        const TAppContext& ctx = AppContext();
        QFont font(ctx.MainFont);
        font.setPointSize(ctx.MainFontSize);
        const QFontMetrics fm(font);
        const auto buttons = panel->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
        for (QAbstractButton* b : buttons) {
            QString text = b->text();
            text.remove('&');
            const int captionWidth = fm.horizontalAdvance(text);
            const int need = b->icon().isNull() ? captionWidth + 36 : captionWidth + 56;
            if (b->width() >= need)
                continue;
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
        if (hasSwitch(QStringLiteral("/NOSKIN")))
            return;
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
        // The light skin: window and buttons in RGB 240, 240, 240, text black.
        QPalette p = QApplication::palette();
        const QColor face(240, 240, 240);
        p.setColor(QPalette::Window, face);
        p.setColor(QPalette::Button, face);
        p.setColor(QPalette::WindowText, Qt::black);
        p.setColor(QPalette::ButtonText, Qt::black);
        p.setColor(QPalette::Base, Qt::white);
        QApplication::setPalette(p);
        setPalette(p);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("sSkinManagerAfterChange: ") + whatText(e));
    }
}

void TfrmMain::ChangeMainFont()
{
    try {
        const TAppContext& ctx = AppContext();
        QFont font(ctx.MainFont);
        font.setPointSize(ctx.MainFontSize);
        setFont(font);
        SetButtonWidth(toolbarPanel_);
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
    try {
        if (config_) {
            config_->raise();
            config_->activateWindow();
            return;
        }
        auto* dialog = new TfrmConfig(this, Autostart());
        config_ = dialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("mnuConfig: ") + whatText(e));
    }
}

TfrmConfig* TfrmMain::ConfigDialog() const
{
    return config_.data();
}
