/*
 * Joins a browser view to the terminal model in both directions. Engine signals (load results,
 * titles, certificate errors, downloads) are turned into calls on model_, while shortcuts and menu
 * items go to the model first, which acts on the browser through the host methods at the end.
 * Popups get windows of their own on the same profile, so they share its cookies and storage. The
 * profile must outlive every page made on it, which decides the order of destruction.
 */
#include "gui/shell/mn_WebTerminalView.h"

#include "gui/shell/mn_TerminalToolBar.h"

#ifdef MARROWIND_HAS_WEBENGINE

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "shell/mn_Lang.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <unistd.h>

namespace {
const QString Main = QStringLiteral("Main");

QString tx(const char* text)
{
    return IvTranslateString(QString::fromUtf8(text));
}

} // namespace

/// The page of the terminal and of its popups: popups open in a window of their own.
class TTerminalPage : public QWebEnginePage {
public:
    /// parent: the view that shows the page (the page goes with it, before the profile).
    TTerminalPage(QWebEngineProfile* profile, TTerminalView* owner, QObject* parent, bool popup)
        : QWebEnginePage(profile, parent)
        , owner_(owner)
        , popup_(popup)
    {
    }
    bool IsPopup() const { return popup_; }

protected:
    // The engine calls this when a page wants a new window and loads the target into the page
    // returned here. popup() builds the window, and its page is reached through the one web view
    // inside it. Popups opened from a popup take the same path, since each page keeps the same
    // owner_.
    QWebEnginePage* createWindow(WebWindowType) override
    {
        QWidget* w = owner_->popup();
        return w ? w->findChild<QWebEngineView*>()->page() : nullptr;
    }

private:
    // Not owned: the view's destructor deletes the popups and its own page, so the pointer holds
    // for as long as a page lives.
    TTerminalView* owner_;
    bool popup_;
};

void TTerminalView::PrepareEngine()
{
    // Chromium does not start as root with its sandbox on. The variable is read when the engine
    // starts, so it has to be set before the first profile is made; a value already in the
    // environment is kept.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

TTerminalView::TTerminalView(TIniFile& ini, QWidget* parent)
    : QWidget(parent)
    , ini_(ini)
{
    setObjectName("crmw");
    PrepareEngine();
    TAppContext& ctx = AppContext();
    // The model receives this object as its host while view_ is still null, so host calls that
    // reach the browser work only once the view has been made further down.
    model_ = std::make_unique<TWebTerminal>(*this, ini, TWebTerminal::MakerSite(), TWebTerminal::MakerTestHost());

    // The engine's profile lives in the work folder (the start-up clears its cache on request).
    profile_ = new QWebEngineProfile(QStringLiteral("Marrowind"), this);
    profile_->setPersistentStoragePath(ctx.WorkDir + QStringLiteral("cef/"));
    profile_->setCachePath(ctx.WorkDir + QStringLiteral("cef/cache/"));
    connect(profile_, &QWebEngineProfile::downloadRequested, this, &TTerminalView::download);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new TTerminalToolBar(*model_, ini_, this);
    connect(toolbar_, &TTerminalToolBar::DownloadFolderRequested, this, [this] {
        auto* dialog = new QFileDialog(this, tx("Выберите папку для загрузок"), DownloadFolder());
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& chosen) { SetDownloadFolder(chosen); });
        // open() returns at once, so the choice arrives through fileSelected and the dialog
        // deletes itself on closing; a cancelled dialog changes nothing.
        dialog->open();
    });
    column->addWidget(toolbar_);
    // The notice while the page cannot be shown (black on the window's colour).
    notice_ = new QLabel(TWebTerminal::NoticeText(), this);
    notice_->setObjectName("Notice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setWordWrap(true);
    QPalette noticeColours = notice_->palette();
    noticeColours.setColor(QPalette::WindowText, Qt::black);
    notice_->setPalette(noticeColours);
    notice_->hide();
    column->addWidget(notice_);
    view_ = new QWebEngineView(this);
    view_->setObjectName("crm");
    auto* page = new TTerminalPage(profile_, this, view_, false);
    view_->setPage(page);
    // Without this policy the view would show the engine's own menu and customContextMenuRequested
    // would not be emitted.
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(view_, 1);
    status_ = new QLabel(this);
    status_->setObjectName("Stat");
    status_->setTextFormat(Qt::PlainText);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->hide();
    column->addWidget(status_);

    // Started and stopped loads fall to the default branch and are not reported, so the model
    // hears only of loads that succeeded or failed.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            // The engine gives no status code with a success, so 200 is passed for it.
            model_->LoadEnd(info.url(), 200);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            // In this domain the error code is the server's HTTP status: a 404 page reaches the
            // model as LoadEnd with 404, a load that ended with an answer. Failures in the other
            // domains, where no page came, go to LoadError.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                model_->LoadEnd(info.url(), info.errorCode());
            } else {
                QString text = info.errorString();
                // Adds the error's symbolic name when the engine's text lacks it, so the text
                // handed to the model contains it for this code in either case.
                if (info.errorCode() == -105
                    && !text.contains(QLatin1String("ERR_NAME_NOT_RESOLVED"), Qt::CaseInsensitive))
                    text += QStringLiteral(" (ERR_NAME_NOT_RESOLVED)");
                model_->LoadError(info.errorCode(), text, info.url());
            }
            break;
        default:
            break;
        }
    });
    connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) { model_->TitleChange(title); });
    connect(page, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        // The signal hands over a const reference while accepting and rejecting are not const. The
        // copy shares its state with the original, so the answer given on it reaches the engine.
        QWebEngineCertificateError e = error;
        if (model_->CertificateError(int(e.type()), e.url()))
            e.acceptCertificate();
        else
            e.rejectCertificate();
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The menu is built anew for each click, so a change of BetaMode in the ini shows the next
        // time it opens. An item with command 0 stands for a separator.
        for (const TTerminalMenuItem& i : model_->ContextMenu(ini_.ReadBool(Main, QStringLiteral("BetaMode"), false))) {
            if (i.Command == 0) {
                menu->addSeparator();
                continue;
            }
            // The number is copied because the lambda runs after the loop, when the item i refers
            // to is gone.
            const int command = i.Command;
            connect(menu->addAction(i.Text), &QAction::triggered, this,
                [this, command] { model_->ContextMenuCommand(command); });
        }
        menu->popup(view_->mapToGlobal(at));
    });
    connect(model_.get(), &TWebTerminal::StatusText, this, [this](const QString& text) {
        status_->setText(text);
        // An empty text hides the line, which gives its height back to the page.
        status_->setVisible(!text.isEmpty());
    });
    connect(model_.get(), &TWebTerminal::StateChanged, this, &TTerminalView::refreshButtons);
    connect(model_.get(), &TWebTerminal::NoticeShown, notice_, &QLabel::setVisible);

    auto key = [this](QKeySequence seq, std::function<void()> run) {
        auto* s = new QShortcut(seq, this);
        // The keys work only while the focus is in the terminal or a child of it; the default
        // context would take F5 from the whole window.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(run));
    };
    key(QKeySequence(Qt::Key_F5), [this] { model_->Refresh(false); });
    key(QKeySequence(Qt::CTRL | Qt::Key_F5), [this] { model_->Refresh(true); });
    key(QKeySequence(Qt::ALT | Qt::Key_1), [this] { model_->OpenLink(0); });
    key(QKeySequence(Qt::ALT | Qt::Key_2), [this] { model_->OpenLink(1); });
    key(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G), [this] { model_->OpenAddress(model_->TestPageAddress()); });
    // These calls use view_ and toolbar_, so they come after both have been made.
    SetZoomFactor(model_->ZoomFactor());
    SetToolbarShown(model_->ShowToolbar());
    refreshButtons();
}

// Popups are windows without a parent, so nothing else would delete them here; those already
// closed are null in the list, and deleting null does nothing. view_ is deleted by hand because Qt
// deletes children in the order they were added, and the profile was added before the view.
TTerminalView::~TTerminalView()
{
    // Pages go before their profile.
    for (const QPointer<QWidget>& p : popups_)
        delete p.data();
    delete view_;
    view_ = nullptr;
}

void TTerminalView::SetToolbarShown(bool shown)
{
    toolbar_->setVisible(shown);
}

void TTerminalView::SetButtonsShown(bool shown)
{
    toolbar_->SetButtonsShown(shown);
}

QMenu* TTerminalView::LinkMenu() const
{
    return toolbar_->LinkMenu();
}

void TTerminalView::refreshButtons()
{
    toolbar_->Refresh();
}

QString TTerminalView::DownloadFolder() const
{
    const QString stored = ini_.ReadString(Main, QStringLiteral("DownloadFolder"), QString());
    // A stored folder that no longer exists is passed over but stays in the ini, so it counts
    // again once it is back.
    return !stored.isEmpty() && QFileInfo(stored).isDir() ? stored : AppContext().WorkDir;
}

void TTerminalView::SetDownloadFolder(const QString& folder)
{
    // A path that is not an existing folder is ignored and the earlier choice stays.
    if (QFileInfo(folder).isDir())
        ini_.WriteString(Main, QStringLiteral("DownloadFolder"), folder);
}

void TTerminalView::download(QWebEngineDownloadRequest* request)
{
    try {
        model_->DownloadUpdated(true, 0);
        const QString path = TWebTerminal::DownloadPath(DownloadFolder(), request->suggestedFileName());
        // The engine takes a directory and a name only before accept(), so both are set first,
        // from the path the model's rules give.
        request->setDownloadDirectory(QFileInfo(path).absolutePath());
        request->setDownloadFileName(QFileInfo(path).fileName());
        // Stop() cancels through this pointer, so it reaches the latest download only.
        download_ = request;
        connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, request] {
            const qint64 total = request->totalBytes();
            // The total is not positive while the size is unknown, and the progress then stays 0.
            // Multiplying first keeps the fraction: 512 of 2048 bytes gives 25.
            model_->DownloadUpdated(
                !request->isFinished(), total > 0 ? int(request->receivedBytes() * 100 / total) : 0);
        });
        // The download starts at once (the engine wants the answer now) while the save dialog
        // asks where the file goes, starting in the download folder under the suggested name.
        // The file moves there when both are done; Cancel stops the download and drops it.
        auto target = std::make_shared<QString>();
        // The lambdas run after this function has returned, so they share the two values through
        // shared pointers. settle is called from both sides and moves the file on whichever comes
        // last: a download that ends first waits for the name, a name chosen first waits for the
        // download.
        auto finished = std::make_shared<bool>(false);
        auto settle = [path, target, finished] {
            if (*finished && !target->isEmpty())
                TWebTerminal::MoveDownload(path, *target);
        };
        // This comes for every end, cancelled and failed ones included, so the state is tested:
        // only a completed file may be moved.
        connect(request, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, request, finished, settle] {
            model_->DownloadUpdated(false, 100);
            *finished = request->state() == QWebEngineDownloadRequest::DownloadCompleted;
            settle();
        });
        auto* dialog = new QFileDialog(this, tx("Сохранить как"), path);
        dialog->setObjectName(QStringLiteral("dlgDownloadSave"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->selectFile(path);
        connect(dialog, &QFileDialog::fileSelected, this, [this, target, settle](const QString& chosen) {
            *target = chosen;
            SetDownloadFolder(QFileInfo(chosen).absolutePath());
            settle();
        });
        // The request may be gone by the time the user cancels, hence the QPointer. The file is
        // removed also when the download has already finished under the suggested name.
        connect(dialog, &QDialog::rejected, this, [request = QPointer<QWebEngineDownloadRequest>(request), path] {
            if (request && !request->isFinished())
                request->cancel();
            QFile::remove(path);
        });
        // A request not accepted while the signal is handled is dropped by the engine, so this
        // cannot wait for the dialog's answer.
        request->accept();
        dialog->open();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.crmBeforeDownload: ") + whatText(e));
    }
}

// Makes a window without a parent that deletes itself on closing, and keeps it in popups_ for the
// destructor. Its title goes to its own window and its load results are not connected, so a popup
// leaves the model's page state alone; certificate errors get the same decision as in the main
// view.
QWidget* TTerminalView::popup()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowIcon(QApplication::windowIcon());
    window->resize(800, 600);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new QWebEngineView(window);
    view->setPage(new TTerminalPage(profile_, this, view, true));
    column->addWidget(view);
    // The page's title is shown as plain text (a window title is never markup).
    connect(view->page(), &QWebEnginePage::titleChanged, window, &QWidget::setWindowTitle);
    connect(view->page(), &QWebEnginePage::windowCloseRequested, window, [this, window] {
        // The model is told first, while the window still exists, because close() leads to its
        // deletion.
        model_->PopupClosing(window);
        window->close();
    });
    connect(view->page(), &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        QWebEngineCertificateError e = error;
        if (model_->CertificateError(int(e.type()), e.url()))
            e.acceptCertificate();
        else
            e.rejectCertificate();
    });
    // Closed popups have turned null in the list; dropping them here keeps it from growing.
    popups_.removeAll(nullptr);
    popups_ << window;
    // Kept above the main window like the program's own dialogs.
    model_->PopupCreated(window);
    window->show();
    return window;
}

void TTerminalView::Load(const QUrl& url)
{
    view_->load(url);
}

void TTerminalView::Reload(bool ignoreCache)
{
    view_->page()->triggerAction(ignoreCache ? QWebEnginePage::ReloadAndBypassCache : QWebEnginePage::Reload);
}

void TTerminalView::Stop()
{
    // Stopping covers a running download as well as the page load.
    if (download_ && !download_->isFinished())
        download_->cancel();
    view_->stop();
}

bool TTerminalView::CanGoBack() const
{
    return view_->history()->canGoBack();
}

bool TTerminalView::CanGoForward() const
{
    return view_->history()->canGoForward();
}

void TTerminalView::Back()
{
    view_->back();
}

void TTerminalView::Forward()
{
    view_->forward();
}

void TTerminalView::SetZoomFactor(double factor)
{
    // The engine accepts factors from 0.25 to 5.0 only, so a value outside takes the nearest
    // limit: 6 becomes 5.0.
    view_->setZoomFactor(std::clamp(factor, 0.25, 5.0));
}

#endif // MARROWIND_HAS_WEBENGINE
