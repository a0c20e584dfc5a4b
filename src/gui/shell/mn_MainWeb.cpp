/*
 * Connects the main window to its portfolio editor, update check and browser terminal.
 * InstallTerminalAndUpdates fills the window's control hooks and links the update check's signals
 * to dialogs, then builds the terminal view where the build and the settings allow a browser.
 * ConnectTerminal joins a terminal model to the window through those hooks and the close hooks,
 * adding to some handlers already there. The window must therefore have been through formCreate
 * first, which makes the hook owners and sets the handlers that are wrapped here.
 */
#include "gui/shell/mn_MainWeb.h"

#include "gui/charts/fm_Portfolio.h"
#include "gui/platform/mn_DesktopUrlOpener.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_NewVersion.h"
#include "gui/shell/mn_WebTerminalView.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "platform/mn_SignatureVerifier.h"
#include "shell/mn_CloseSequence.h"
#include "shell/mn_Lang.h"
#include "shell/mn_UpdateCheck.h"
#include "shell/mn_UpdateInstall.h"
#include "shell/mn_WebTerminal.h"

#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#ifdef MARROWIND_HAS_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace {
// Becomes null by itself when the dialog is destroyed, so the next request builds a new one.
QPointer<TfrmPortfolio> g_portfolio;

void openPortfolio(TfrmMain* w)
{
    try {
        if (g_portfolio) {
            g_portfolio->raise();
            g_portfolio->activateWindow();
            return;
        }
        g_portfolio = new TfrmPortfolio(w);
        // Modality has to be set before show(); on a visible window it would take effect only
        // after a hide and a new show.
        g_portfolio->setModal(true);
        g_portfolio->show();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.mnuPortfolioClick: ") + whatText(e));
    }
}

TDesktopUrlOpener& urlOpener()
{
    // Made on first use and kept until the program exits, so the address given to an update window
    // stays valid however long that window lives.
    static TDesktopUrlOpener opener;
    return opener;
}
} // namespace

void InstallTerminalAndUpdates(TfrmMain* w)
{
    TAppContext& ctx = AppContext();
    // Without the main settings nothing is wired, neither the menu items nor the hooks.
    if (!ctx.MainIni)
        return;
    TIniFile& ini = *ctx.MainIni;
    TMainHooks& h = w->Control().Hooks;
    // The portfolio editor (the main menu's item, Ctrl+2).
    QAction* portfolio = w->findChild<QAction*>(QStringLiteral("mnuPortfolio"));
    QObject::connect(portfolio, &QAction::triggered, w, [w] { openPortfolio(w); });
    h.OpenPortfolio = [w] { openPortfolio(w); };

    // The update check: from the menu, and automatically once, on the main timer's first pass.
    auto* check = new TUpdateCheck(ini, TUpdateCheck::MakerHosts(), w);
    check->WindowExists = [] { return TfrmNewVersion::Current() != nullptr; };
    check->DeleteDialogs = [](const QString& caption) { DeleteUpdatesDialog(caption); };
    QAction* checkAction = w->findChild<QAction*>(QStringLiteral("mnuCheckUpdates"));
    // True marks a check asked for from the menu, false the one started through the hook.
    QObject::connect(checkAction, &QAction::triggered, check, [check] { check->Start(true); });
    h.StartUpdateCheck = [check] { check->Start(false); };
    QObject::connect(check, &TUpdateCheck::ShowWindow, w, [] {
        if (TfrmNewVersion* f = TfrmNewVersion::Current()) {
            f->show();
            f->raise();
        }
    });
    QObject::connect(check, &TUpdateCheck::Message, w, [](int kind, const QString& text) {
        MessageDlg2Show(text,
            kind == 0       ? mtInformation
                : kind == 1 ? mtWarning
                            : mtError,
            mbOKOnly, UpdateText(1), [](int) {});
    });
    QObject::connect(check, &TUpdateCheck::Offer, w, [w](const TUpdateOffer& offer) {
        try {
            if (w->isMinimized())
                w->RestoreApplication();
            // At most one offer window exists: the earlier one goes before the new one is made,
            // and deleting null does nothing.
            delete TfrmNewVersion::Current();
            // The verifier comes first because the stage is built on a reference to it. Moving the
            // unique_ptr into the window leaves the object at the same address.
            auto verifier = std::make_unique<TOsslSignVerifier>();
            auto stage = std::make_unique<TInstallerStage>(
                *verifier, AppContext().Processes(), TInstallerStage::MakerSigner());
            auto* f = new TfrmNewVersion(w, offer, std::move(stage), std::move(verifier), &urlOpener());
            // Closing only hides the window, so it can be shown again.
            f->setAttribute(Qt::WA_DeleteOnClose, false);
            QObject::connect(f, &TfrmNewVersion::CloseProgram, w, [w] {
                // Set before close(), since closeEvent starts the close sequence within that call.
                w->Closing().UpdateClose = true;
                w->close();
            });
            f->show();
        } catch (const std::exception& e) {
            LogError(QStringLiteral("TfrmMain.httpCheckUpdatesRequestDone: ") + whatText(e));
        }
    });

#ifdef MARROWIND_HAS_WEBENGINE
    // Only the browser is skipped here; the portfolio and update wiring above stays in force.
    if (ctx.NoBrowser != 0)
        return;
    QWidget* panel = w->BrowserPanel();
    if (!panel->layout()) {
        auto* l = new QVBoxLayout(panel);
        l->setContentsMargins(0, 0, 0, 0);
    }
    auto* terminal = new TTerminalView(ini, panel);
    panel->layout()->addWidget(terminal);
    ConnectTerminal(w, &terminal->Model(), terminal, [terminal](bool on) { terminal->SetToolbarShown(on); });
    // The page inspector beside the browser, made when Shift+Ctrl+I first shows its pane.
    QObject::connect(w, &TfrmMain::InspectorToggled, terminal, [w, terminal](bool shown) {
        QWidget* pane = w->InspectorPane();
        // The view found in the pane shows the inspector was already made, so hiding and showing
        // the pane again reuses it.
        if (!shown || pane->findChild<QWebEngineView*>())
            return;
        auto* tools = new QWebEngineView(pane);
        pane->layout()->addWidget(tools);
        terminal->View()->page()->setDevToolsPage(tools->page());
    });
#endif
}

void ConnectTerminal(TfrmMain* w, TWebTerminal* model, QWidget* browser, std::function<void(bool)> showToolbar)
{
    TMainHooks& h = w->Control().Hooks;
    // The hooks can outlive the model, so they hold a guarded pointer and do nothing once it is
    // gone.
    const QPointer<TWebTerminal> terminal(model);
    h.OpenTerminalPage = [terminal] {
        if (terminal)
            terminal->OpenLink(2);
    };
    h.FocusBrowser = [browser = QPointer<QWidget>(browser)] {
        if (browser)
            browser->setFocus();
    };
    // Copied before the hook is replaced, so the new handler runs the old one first and then the
    // terminal's pass. A second call of ConnectTerminal would add another layer.
    auto previousRefresh = h.TerminalRefresh;
    h.TerminalRefresh = [previousRefresh, terminal] {
        if (previousRefresh)
            previousRefresh();
        if (terminal)
            terminal->TimerPass();
    };
    QObject::connect(model, &TWebTerminal::FloatingToggle, w, &TfrmMain::cmdFlyClick);
    QObject::connect(model, &TWebTerminal::ShowMain, w, [w, browser = QPointer<QWidget>(browser)] {
        w->show();
        w->activateWindow();
        if (browser)
            browser->setFocus();
    });
    QObject::connect(model, &TWebTerminal::CloseMain, w, &QWidget::close);
    // At close, once the window is hidden, the page is set to about:blank.
    auto previousHide = w->Closing().Hooks.HideWindow;
    w->Closing().Hooks.HideWindow = [previousHide, terminal] {
        if (previousHide)
            previousHide();
        if (terminal)
            terminal->CloseBlank();
    };
    QObject::connect(model, &TWebTerminal::CacheQuestion, w, [model](const QString& text) {
        // The answer may arrive after the model is destroyed, hence the guard. Anything but Yes
        // counts as a refusal.
        QPointer<TWebTerminal> m(model);
        MessageDlg2Modal(text, mtInformation, mbYesNo, QString(), [m](int answer) {
            if (m)
                m->CacheAnswer(answer == mrYes);
        });
    });
    w->AttachTerminal(model, std::move(showToolbar));
}
