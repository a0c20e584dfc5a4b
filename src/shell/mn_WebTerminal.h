#pragma once
// The embedded web terminal without its browser: the link table, the program's own page
// history (it decides the Back and Forward buttons' state and hints), the cache decision, the
// automatic refresh after a name-resolution failure, the zoom level, the context menu, the
// certificate and download decisions. The window forwards the browser's events here and
// carries out what the model asks of the browser through ITerminalHost.
//
// The browser reports load events of the main frame only; every event is taken as the main
// browser's main frame.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

class TIniFile;

/// What the model asks of the browser (the web view in the window; a fake in tests).
class ITerminalHost {
public:
    virtual ~ITerminalHost() = default;
    virtual void Load(const QUrl& url) = 0;
    virtual void Reload(bool ignoreCache) = 0;
    virtual void Stop() = 0;
    virtual bool CanGoBack() const = 0;
    virtual bool CanGoForward() const = 0;
    virtual void Back() = 0;
    virtual void Forward() = 0;
    virtual void SetZoomFactor(double factor) = 0;
};

/// One entry of the context menu; Command 0 is a separator.
struct TTerminalMenuItem {
    int Command = 0;
    QString Text;
};

class TWebTerminal : public QObject {
    Q_OBJECT
public:
    // Context menu commands.
    enum : int {
        cmBack = 7241221,
        cmForward = 7241222,
        cmStop = 7241223,
        cmRefresh = 7241224,
        cmZoomIn = 7241225,
        cmZoomOut = 7241226,
        cmTerminal = 7241227,
        cmFloating = 7241228,
        cmQuoteGrid = 7241229,
    };
    static constexpr double ZoomStep = 0.5;
    static constexpr double ZoomMin = -7;
    static constexpr double ZoomMax = 8;
    static constexpr int64_t AutoRefreshMs = 30000;
    static constexpr int TestPort = 8443;

    /// ini is Marrowind.ini ([Main] toolbar keys, [frmMain] CRMZoom); it must outlive the model.
    /// site: the maker's web host; testHost: its test server.
    TWebTerminal(ITerminalHost& host, TIniFile& ini, QString site, QString testHost, QObject* parent = nullptr);

    /// The maker's web host and test host of this build.
    static QString MakerSite();
    static QString MakerTestHost();

    // ---- links
    /// The address of link tag 0..10 in the interface language (invalid for another tag).
    QUrl LinkAddress(int tag, bool english) const;
    /// The terminal's test page on the test server.
    QUrl TestPageAddress() const;
    /// The service and notice pages of the test entries (1..3).
    QUrl TestUpAddress(int n) const;
    /// Loads the link of tag (mnuDunmeadeClick).
    void OpenLink(int tag);
    void OpenAddress(const QUrl& url);

    // ---- buttons
    void Back();
    void Forward();
    void Stop();
    void Refresh(bool ignoreCache = false);
    void ZoomIn();
    void ZoomOut();
    double ZoomLevel() const { return zoom_; }
    /// 1.2 to the power of the level.
    double ZoomFactor() const;
    bool BackEnabled() const { return index_ > 0; }
    bool ForwardEnabled() const { return index_ >= 0 && index_ + 1 < addresses_.size(); }
    bool StopEnabled() const { return stopEnabled_; }
    QString BackHint() const;
    QString ForwardHint() const;

    // ---- browser events (main frame)
    /// A load ended; status is the HTTP status (200 for a page that loaded).
    void LoadEnd(const QUrl& url, int status, bool popup = false);
    void LoadError(int code, const QString& text, const QUrl& url);
    void TitleChange(const QString& title);
    /// A download: the path to save it at (folder + the suggested name's base name).
    static QString DownloadPath(const QString& folder, const QString& suggested);
    /// A finished download goes where the save dialog said: the file at downloaded replaces the
    /// one at chosen (the old one stays whole when the move fails). True when the file is at
    /// chosen; a failure is logged with the reason.
    static bool MoveDownload(const QString& downloaded, const QString& chosen);
    void DownloadUpdated(bool inProgress, int percent);
    /// A certificate error: logged; accepted only for the test server while DebugLinks is on.
    bool CertificateError(int code, const QUrl& url);
    /// The context menu of the main browser (canBack/canForward: the browser's own history).
    QList<TTerminalMenuItem> ContextMenu(bool betaMode) const;
    void ContextMenuCommand(int command);
    /// One main-timer pass: the automatic refresh every 30 s after a name-resolution failure.
    void TimerPass();
    /// The answer to the cache question.
    void CacheAnswer(bool restartNow);
    /// A popup window of the browser was made: it is kept above the main window.
    void PopupCreated(QObject* window);
    /// A popup window is closing: it leaves the windows kept above the main window.
    void PopupClosing(QObject* window);
    /// The program closes: the page is set to about:blank.
    void CloseBlank();

    // ---- state
    bool AutoRefresh() const { return autoRefresh_; }
    const QStringList& History() const { return addresses_; }
    const QStringList& Titles() const { return titles_; }
    int HistoryIndex() const { return index_; }
    QString Title() const { return title_; }
    bool CacheDecided() const { return cacheDecided_; }
    bool DebugLinks() const;
    bool ShowToolbar() const;
    bool ShowButtons() const;
    void SetShowToolbar(bool on);
    void SetShowButtons(bool on);
    /// The notice over the browser while the terminal's page cannot be shown, in the interface
    /// language.
    static QString NoticeText();

Q_SIGNALS:
    /// The notice (NoticeText) shows after a failed load of the page and hides when a page loads.
    void NoticeShown(bool shown);
    /// The status panel's text ("" hides it).
    void StatusText(const QString& text);
    /// Buttons' state or hints changed.
    void StateChanged();
    /// The cache decision was taken: ask the question (Yes restarts now).
    void CacheQuestion(const QString& text);
    /// Close the main window (a restart was asked for).
    void CloseMain();
    /// The second load end of the run: show and activate the main window.
    void ShowMain();
    /// The context menu's floating-window and quote-grid commands.
    void FloatingToggle();
    void QuoteGridToggle();

private:
    void applyZoom();
    void writeZoom();
    void recordHistory(const QString& url, const QString& u);

    ITerminalHost& host_;
    TIniFile& ini_;
    QString site_;
    QString testHost_;
    QString domain_;
    double zoom_ = 0;
    QStringList addresses_;
    QStringList titles_;
    int index_ = -1;
    QString title_;
    bool autoRefresh_ = false;
    int64_t autoRefreshSince_ = 0;
    int updatedLoads_ = 0;
    int warningLoads_ = 0;
    bool cacheDecided_ = false;
    int loadEnds_ = 0;
    bool stopEnabled_ = false;
};
