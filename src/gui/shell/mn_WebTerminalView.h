#pragma once
// The web terminal's window part: the toolbar, the web view (QtWebEngine) and the status line.
// It forwards the engine's events to TWebTerminal and carries out what the model asks of the
// browser. The engine keeps its profile (cookies, storage, cache) in "cef/" of the work folder.
//
// The engine reports load events of the main frame only: every load end, load error and title
// is taken as the main frame's. Titles and addresses are shown as plain text. Certificate
// errors are rejected (and logged) unless the model accepts them (the test server while
// DebugLinks is on). Downloads go to the folder the user picked (the work folder by default),
// under the base name of the suggested name.
#include "shell/mn_WebTerminal.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QMenu;
class TTerminalToolBar;
class QWebEngineProfile;
class QWebEngineView;
class QWebEngineDownloadRequest;
class TIniFile;

class TTerminalView : public QWidget, public ITerminalHost {
    Q_OBJECT
public:
    /// ini is Marrowind.ini; it must outlive the view.
    TTerminalView(TIniFile& ini, QWidget* parent = nullptr);
    ~TTerminalView() override;

    /// Before the engine's first use: the engine's sandbox cannot run for root.
    static void PrepareEngine();

    TWebTerminal& Model() { return *model_; }
    QWebEngineView* View() const { return view_; }
    TTerminalToolBar* ToolBar() const { return toolbar_; }
    QLabel* Status() const { return status_; }
    QLabel* Notice() const { return notice_; }
    QMenu* LinkMenu() const;
    /// The folder downloads are saved in.
    QString DownloadFolder() const;
    void SetDownloadFolder(const QString& folder);
    /// Shows or hides the toolbar ([Main] ShowToolbar).
    void SetToolbarShown(bool shown);
    void SetButtonsShown(bool shown);

    // ITerminalHost
    void Load(const QUrl& url) override;
    void Reload(bool ignoreCache) override;
    void Stop() override;
    bool CanGoBack() const override;
    bool CanGoForward() const override;
    void Back() override;
    void Forward() override;
    void SetZoomFactor(double factor) override;

private:
    void refreshButtons();
    void download(QWebEngineDownloadRequest* request);
    QWidget* popup();

    TIniFile& ini_;
    std::unique_ptr<TWebTerminal> model_;
    QWebEngineProfile* profile_ = nullptr;
    QWebEngineView* view_ = nullptr;
    TTerminalToolBar* toolbar_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* notice_ = nullptr;
    QPointer<QWebEngineDownloadRequest> download_;
    QList<QPointer<QWidget>> popups_;
    friend class TTerminalPage;
};
