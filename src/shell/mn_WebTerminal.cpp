/*
 * Turns browser events into state and signals, and user commands into calls on ITerminalHost.
 * Commands such as OpenLink or Back go out through host_, and their outcome returns as
 * TitleChange, LoadEnd or LoadError. TitleChange has to come before the LoadEnd of the same page,
 * because LoadEnd stores the last title seen with the address in the history. A name-resolution
 * failure in LoadError turns the automatic refresh on, TimerPass carries it out, and a LoadEnd
 * with status 200 turns it off. The zoom level is kept here, so applyZoom sends it to the browser
 * again around navigation and after load, title and download events.
 */
#include "shell/mn_WebTerminal.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_TopForms.h"
#include "shell/mn_Lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <filesystem>

#ifndef MARROWIND_MAKER_WEB_HOST
// Used only when the build does not define the host itself. It is a bare host name: the scheme and
// the path are joined to it later.
#define MARROWIND_MAKER_WEB_HOST "host.example.net"
#endif

namespace {
const QString Main = QStringLiteral("Main");

// One address path per interface language. Each path starts with a slash because LinkAddress puts
// it straight after the host name, and a row's position in the table is its tag, so rows cannot be
// reordered.
struct TLink {
    const char* Ru;
    const char* En;
};

// Paths of the link tags 0..10 on the maker's site.
const TLink Links[11] = {
    {"/", "/"},
    {"/", "/"},
    {"/Pennywell/Lang/ru/", "/Pennywell/Lang/en/"},
    {"/welcome_dunmeade.html?lang=ru", "/welcome_dunmeade_en.html"},
    {"/forex_trading_dunmeade/trading_conditions.html", "/forex_trading_dunmeade/trading_conditions_en.html"},
    {"/forex_trading_dunmeade/dunmeade_account_opening.html",
        "/forex_trading_dunmeade/dunmeade_account_opening_en.html"},
    {"/about_dunmeade/about_dunmeade.html", "/forex_for_beginners/forex_en.html"},
    {"/forex_news_analysis/todays_forex_news.html", "/forex_news_analysis/todays_forex_news_en.html"},
    {"/forex_news_analysis/economic_calendar.html", "/forex_news_analysis/economic_calendar_en.html"},
    {"/forex_news_analysis/interest_rates.html", "/forex_news_analysis/interest_rates_en.html"},
    {"/free_forex_quotes/free_forex_quotes.html", "/free_forex_quotes/marrowind_description_en.html"},
};

const char* const FramePages[] = {"start_trading_menu.html", "dunmeade_main_menu.html", "dunmeade_clock.html",
    "/forex_quotes.html", "welcome_dunmeade.html"};

// The literals are read as UTF-8, so this source has to stay saved in UTF-8 or the Russian texts
// would no longer match.
QString tx(const char* text)
{
    return IvTranslateString(QString::fromUtf8(text));
}
} // namespace

TWebTerminal::TWebTerminal(ITerminalHost& host, TIniFile& ini, QString site, QString testHost, QObject* parent)
    : QObject(parent)
    , host_(host)
    , ini_(ini)
    , site_(std::move(site))
    , testHost_(std::move(testHost))
{
    QString d = site_.toLower();
    if (d.startsWith(QLatin1String("www.")))
        d = d.mid(4);
    domain_ = d;
    const double stored = ini_.ReadFloat(QStringLiteral("frmMain"), QStringLiteral("CRMZoom"), 0);
    // The stored level may have been edited by hand. NaN would pass through clamp unchanged, so a
    // non-finite value becomes level 0; a finite one is limited, for example 20 becomes 8.
    zoom_ = std::isfinite(stored) ? std::clamp(stored, ZoomMin, ZoomMax) : 0;
}

QString TWebTerminal::MakerSite()
{
    return QString::fromLatin1(MARROWIND_MAKER_WEB_HOST);
}

QString TWebTerminal::MakerTestHost()
{
    return QStringLiteral("test.") + MakerSite();
}

QUrl TWebTerminal::LinkAddress(int tag, bool english) const
{
    // Keeps the index inside the eleven rows. The invalid address returned for another tag makes
    // OpenAddress do nothing.
    if (tag < 0 || tag > 10)
        return QUrl();
    return QUrl(QStringLiteral("https://") + site_ + QString::fromLatin1(english ? Links[tag].En : Links[tag].Ru));
}

QUrl TWebTerminal::TestPageAddress() const
{
    // Uses the same host and port that CertificateError compares with, so the two have to change
    // together.
    return QUrl(QStringLiteral("https://%1:%2/Pennywell/new_design.asp?spacing=normal").arg(testHost_).arg(TestPort));
}

QUrl TWebTerminal::TestUpAddress(int n) const
{
    static const char* const pages[] = {"/pennywell/clients/service/updated.asp", "/pennywell/lang/ru/warningcache.htm",
        "/pennywell/lang/en/warningcache.htm"};
    // Pages are numbered from 1 and the array from 0, hence the n - 1 below.
    if (n < 1 || n > 3)
        return QUrl();
    return QUrl(QStringLiteral("https://") + site_ + QString::fromLatin1(pages[n - 1]));
}

bool TWebTerminal::DebugLinks() const
{
    return ini_.ReadBool(Main, QStringLiteral("DebugLinks"), false);
}

bool TWebTerminal::ShowToolbar() const
{
    return ini_.ReadBool(Main, QStringLiteral("ShowToolbar"), true);
}

bool TWebTerminal::ShowButtons() const
{
    return ini_.ReadBool(Main, QStringLiteral("ShowButtons"), false);
}

void TWebTerminal::SetShowToolbar(bool on)
{
    ini_.WriteBool(Main, QStringLiteral("ShowToolbar"), on);
}

void TWebTerminal::SetShowButtons(bool on)
{
    ini_.WriteBool(Main, QStringLiteral("ShowButtons"), on);
}

double TWebTerminal::ZoomFactor() const
{
    // Level 0 gives 1.0, one step up (0.5) about 1.095, and the limits -7 and 8 about 0.28 and
    // 4.3.
    return std::pow(1.2, zoom_);
}

void TWebTerminal::applyZoom()
{
    host_.SetZoomFactor(ZoomFactor());
}

void TWebTerminal::writeZoom()
{
    ini_.WriteFloat(QStringLiteral("frmMain"), QStringLiteral("CRMZoom"), zoom_);
}

void TWebTerminal::OpenLink(int tag)
{
    try {
        // Language 1 selects the English column; any other value gets the Russian one.
        OpenAddress(LinkAddress(tag, AppContext().ProgramLang == 1));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.mnuDunmeadeClick: ") + whatText(e));
    }
}

void TWebTerminal::OpenAddress(const QUrl& url)
{
    // Without this check a tag outside the table would reach the browser as an empty address.
    if (!url.isValid())
        return;
    applyZoom();
    host_.Load(url);
    applyZoom();
    Q_EMIT StatusText(tx("Загрузка:") + QStringLiteral(" ") + url.toString());
}

void TWebTerminal::Back()
{
    // The browser's own history decides whether the step is made; index_ and the recorded
    // addresses are not changed here.
    if (!host_.CanGoBack())
        return;
    applyZoom();
    host_.Back();
    applyZoom();
}

void TWebTerminal::Forward()
{
    if (!host_.CanGoForward())
        return;
    applyZoom();
    host_.Forward();
    applyZoom();
}

void TWebTerminal::Stop()
{
    host_.Stop();
}

void TWebTerminal::Refresh(bool ignoreCache)
{
    try {
        host_.Reload(ignoreCache);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("BTN_1_REFRESHClick: ") + whatText(e));
    }
}

void TWebTerminal::ZoomIn()
{
    // At the limit the level stays put: 8 + 0.5 is clamped back to 8. The new level is applied and
    // saved at once, so the next start reads it in the constructor.
    zoom_ = std::clamp(zoom_ + ZoomStep, ZoomMin, ZoomMax);
    applyZoom();
    writeZoom();
}

void TWebTerminal::ZoomOut()
{
    zoom_ = std::clamp(zoom_ - ZoomStep, ZoomMin, ZoomMax);
    applyZoom();
    writeZoom();
}

QString TWebTerminal::BackHint() const
{
    const QString word = tx("Назад");
    // BackEnabled guarantees index_ is at least 1, so the title before it exists. With titles A
    // and B and index_ 1, the hint is the translated word followed by ": A".
    return BackEnabled() ? word + QStringLiteral(": ") + titles_[index_ - 1] : word;
}

QString TWebTerminal::ForwardHint() const
{
    const QString word = tx("Вперед");
    return ForwardEnabled() ? word + QStringLiteral(": ") + titles_[index_ + 1] : word;
}

void TWebTerminal::LoadEnd(const QUrl& url, int status, bool popup)
{
    try {
        // Only status 200 ends the automatic refresh. A load that ends with another status leaves
        // it running, so the page is tried again.
        if (autoRefresh_ && status == 200) {
            LogDebug(QStringLiteral("Автоматическое обновление страницы отключено."));
            autoRefresh_ = false;
        }
        stopEnabled_ = false;
        const QString address = url.toString();
        // The fragments searched for below are written in lower case, so the address is lowered
        // once here; the original spelling is kept for the comparison in recordHistory.
        const QString u = address.toLower();
        if (!popup)
            Q_EMIT NoticeShown(false);
        // Popups do not count towards the decision, and once it is taken the question is not asked
        // again by this object.
        if (!popup && !cacheDecided_) {
            bool decide = false;
            // The second load of this page decides; for the warning page below it is the fourth.
            // The counters run over the life of the object and do not need consecutive loads.
            if (u.contains(QLatin1String("updated.asp")))
                decide = ++updatedLoads_ >= 2;
            if (u.contains(QLatin1String("warningcache.htm")))
                decide = decide || ++warningLoads_ >= 4;
            if (decide) {
                cacheDecided_ = true;
                // Written before the question is asked, so the key is set whatever the user
                // answers.
                ini_.WriteBool(Main, QStringLiteral("CacheReset"), true);
                Q_EMIT CacheQuestion(LangText(QStringLiteral("Обнаружено кэширование устаревших модулей Pennywell. Во "
                                                             "время следующего запуска Marrowind кэш браузера будет "
                                                             "очищен.\r\n\r\nВыполнить перезапуск сейчас?"),
                    QStringLiteral("Detected caching of obsolete Pennywell modules. Browser cache will be cleared "
                                   "during application restart.\r\n\r\nDo you want to restart now?")));
            }
        }
        if (!popup)
            recordHistory(address, u);
        Q_EMIT StatusText(QString());
        applyZoom();
        // Popup loads are counted too. Testing for equality makes the signal go out at the second
        // load end and not at later ones.
        if (++loadEnds_ == 2)
            Q_EMIT ShowMain();
        Q_EMIT StateChanged();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.crmLoadEnd: ") + whatText(e));
    }
}

// Decides whether a loaded page becomes a history entry. url keeps its spelling and u is the same
// address in lower case. addresses_ and titles_ run in parallel and must keep the same length,
// since index_ is used for both.
void TWebTerminal::recordHistory(const QString& url, const QString& u)
{
    const QString folder = QStringLiteral("https://") + site_.toLower() + QStringLiteral("/pennywell/");
    if (u.contains(QLatin1String("about:blank")) || u.contains(QLatin1String("chromewebdata"))
        || u.contains(QLatin1String("pennywell/blank.htm")) || u == folder
        || title_.contains(QLatin1String("The page cannot be found")) || u.contains(QLatin1String("charting_library"))
        || u.contains(QLatin1String("features.htm")))
        return;
    // The first page that passes the filter is recorded without comparison. This also protects the
    // lookups below, because index_ is -1 while the lists are empty.
    bool record = addresses_.isEmpty();
    if (!record) {
        const QString cur = addresses_[index_];
        QString c = cur;
        const qsizetype at = c.indexOf(domain_ + u'/');
        if (at >= 0)
            c = c.mid(at + domain_.size() + 1);
        const qsizetype hash = c.indexOf(u'#');
        if (hash >= 0)
            c = c.left(hash);
        const bool inTerminal = u.contains(domain_ + QStringLiteral("/pennywell/"));
        const bool onSite = u.contains(domain_);
        // Every load event is the main browser's main frame.
        const bool mainFrame = true;
        bool framePage = false;
        for (const char* p : FramePages)
            framePage = framePage || u.contains(QString::fromLatin1(p));
        // A site page outside the terminal needs a path not covered by the current entry. A
        // terminal page must also bring a different title, so loads that leave the title unchanged
        // add nothing.
        if (cur != url && !onSite && mainFrame)
            record = true;
        else if (onSite && !inTerminal && !u.contains(c) && (mainFrame || !framePage))
            record = true;
        else if (titles_[index_] != title_ && inTerminal && u != cur && !u.contains(c))
            record = true;
    }
    if (!record)
        return;
    while (addresses_.size() > index_ + 1) {
        addresses_.removeLast();
        titles_.removeLast();
    }
    if (index_ >= 0) {
        const QString cur = addresses_[index_];
        const QString termFolder = domain_ + QStringLiteral("/pennywell/");
        // The first half matches leaving the log-in page for the terminal, the second going from a
        // terminal .asp page to the log-in page. The new page then becomes entry 0, so Back is
        // disabled.
        if ((cur.contains(QLatin1String("login.asp")) && u.contains(termFolder))
            || (cur.contains(QLatin1String(".asp")) && cur.contains(termFolder)
                && u.contains(QLatin1String("login.asp")))) {
            // A log-in or log-out starts the history anew.
            addresses_.clear();
            titles_.clear();
        }
    }
    // The lower-case address is stored because the checks on the current entry are case sensitive.
    // After a clear, index_ points past the lists until it is set again below, so nothing may use
    // it in between.
    addresses_ << u;
    titles_ << title_;
    index_ = int(addresses_.size()) - 1;
}

void TWebTerminal::LoadError(int code, const QString& text, const QUrl& url)
{
    try {
        // The start time is set only when the refresh is first turned on. Repeated failures
        // therefore do not push the next attempt further away.
        if (!autoRefresh_ && text.toUpper().contains(QLatin1String("ERR_NAME_NOT_RESOLVED"))) {
            autoRefresh_ = true;
            autoRefreshSince_ = AppContext().Clock().MonotonicMs();
        }
        stopEnabled_ = false;
        Q_EMIT StatusText(
            tx("Ошибка загрузки:") + QStringLiteral(" #%1 ").arg(code) + text + QStringLiteral(" ") + url.toString());
        Q_EMIT NoticeShown(true);
        applyZoom();
        Q_EMIT StateChanged();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.crmLoadError: ") + whatText(e));
    }
}

QString TWebTerminal::NoticeText()
{
    return LangText(QStringLiteral("Страница временно недоступна. Попробуйте обновить страницу позже."),
        QStringLiteral("The page is temporarily unavailable. Try refreshing the page later."));
}

void TWebTerminal::TitleChange(const QString& title)
{
    title_ = title;
    applyZoom();
}

QString TWebTerminal::DownloadPath(const QString& folder, const QString& suggested)
{
    // The suggested name comes from the server: only its base name, and never a name that
    // leaves the folder.
    QString name = suggested;
    // Both separators are handled, whatever the platform: "docs/a.pdf" and "docs\a.pdf" both give
    // "a.pdf". With no separator the larger index is -1, so the whole name is kept.
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
    name.remove(QChar(0));
    name = name.trimmed();
    // Checked after the cuts above, since they can produce these names: "x/.." is reduced to ".."
    // and is then saved as "download".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("download");
    QString dir = folder;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir + name;
}

bool TWebTerminal::MoveDownload(const QString& downloaded, const QString& chosen)
{
    try {
        // With no other target there is nothing to move, and the result only tells whether the
        // file exists. Going on with the same path would let source and target be one file.
        if (chosen.isEmpty() || QFileInfo(downloaded).absoluteFilePath() == QFileInfo(chosen).absoluteFilePath())
            return QFileInfo::exists(downloaded);
        std::error_code ec;
        const std::filesystem::path from(QFile::encodeName(downloaded).toStdString());
        const std::filesystem::path to(QFile::encodeName(chosen).toStdString());
        // A rename replaces the old file in one step; across file systems the copy is made
        // beside the target first and renamed over it.
        std::filesystem::rename(from, to, ec);
        if (ec) {
            // The partial copy sits in the target's folder, so the second rename stays within one
            // file system. The old file is untouched until that rename, and a failed copy is
            // removed before the error is reported.
            const std::filesystem::path part(to.string() + ".part");
            std::filesystem::copy_file(from, part, std::filesystem::copy_options::overwrite_existing, ec);
            if (!ec)
                std::filesystem::rename(part, to, ec);
            if (ec) {
                std::error_code ignored;
                std::filesystem::remove(part, ignored);
                throw std::runtime_error(ec.message());
            }
            // The file is already in place here, so a failure to delete the source is not reported
            // and the result is still true.
            std::filesystem::remove(from, ec);
        }
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.crmDownloadUpdated: ") + downloaded + QStringLiteral(" -> ") + chosen
            + QStringLiteral(": ") + whatText(e));
        return false;
    }
}

void TWebTerminal::DownloadUpdated(bool inProgress, int percent)
{
    stopEnabled_ = inProgress;
    // The percentage is limited before display, so -1 shows as 0%. The empty text at the end hides
    // the status panel.
    Q_EMIT StatusText(
        inProgress ? tx("Загружено:") + QStringLiteral(" %1%").arg(std::clamp(percent, 0, 100)) : QString());
    applyZoom();
    Q_EMIT StateChanged();
}

bool TWebTerminal::CertificateError(int code, const QUrl& url)
{
    AddErrorLog(QStringLiteral("CertificateError: #%1 - %2").arg(code).arg(url.toString()));
    applyZoom();
    // All three conditions must hold. QUrl::port gives -1 when the address names no port, so the
    // test host without an explicit port is refused.
    return DebugLinks() && url.host().compare(testHost_, Qt::CaseInsensitive) == 0 && url.port() == TestPort;
}

QList<TTerminalMenuItem> TWebTerminal::ContextMenu(bool betaMode) const
{
    QList<TTerminalMenuItem> m;
    // Either history is enough to offer the entry, the one recorded here or the browser's own; the
    // same holds for Forward.
    if (BackEnabled() || host_.CanGoBack())
        m.append({cmBack, tx("Назад")});
    if (ForwardEnabled() || host_.CanGoForward())
        m.append({cmForward, tx("Вперед")});
    if (stopEnabled_)
        m.append({cmStop, tx("Стоп")});
    m.append({cmRefresh, tx("Обновить")});
    m.append({0, QString()});
    m.append({cmZoomIn, tx("Увеличить масштаб")});
    m.append({cmZoomOut, LangText(QStringLiteral("Уменьшить масштаб"), QStringLiteral("Zoom out"))});
    m.append({0, QString()});
    m.append({cmTerminal, tx("Вход в Pennywell")});
    m.append({cmFloating, tx("Плавающее окно")});
    if (betaMode)
        m.append({cmQuoteGrid, tx("Таблица котировок")});
    return m;
}

void TWebTerminal::ContextMenuCommand(int command)
{
    try {
        switch (command) {
        case cmBack:
            Back();
            break;
        case cmForward:
            Forward();
            break;
        case cmStop:
            Stop();
            break;
        case cmRefresh:
            Refresh();
            break;
        case cmZoomIn:
            ZoomIn();
            break;
        case cmZoomOut:
            ZoomOut();
            break;
        case cmTerminal:
            // Tag 2 is the terminal's entry page in the link table, in the interface language.
            OpenLink(2);
            break;
        case cmFloating:
            Q_EMIT FloatingToggle();
            break;
        case cmQuoteGrid:
            Q_EMIT QuoteGridToggle();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.crmContextMenuCommand: ") + whatText(e));
    }
}

void TWebTerminal::TimerPass()
{
    if (!autoRefresh_)
        return;
    const int64_t now = AppContext().Clock().MonotonicMs();
    // A monotonic clock is used, so changing the system time does not disturb the interval. After
    // a failure at 10000 ms, a pass at 39999 returns here and one at 40000 refreshes.
    if (now - autoRefreshSince_ < AutoRefreshMs)
        return;
    // Restarted before the reload, so a failing attempt also waits a full interval before the next
    // one.
    autoRefreshSince_ = now;
    Refresh();
}

void TWebTerminal::CacheAnswer(bool restartNow)
{
    if (!restartNow || AppContext().AppClosing)
        return;
    // Set before the signal, because directly connected receivers run inside the emit and may
    // already check it while closing.
    AppContext().RestartRequested = true;
    Q_EMIT CloseMain();
}

void TWebTerminal::PopupCreated(QObject* window)
{
    try {
        TopFormAdd(window);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.crmAfterCreated: ") + whatText(e));
    }
}

void TWebTerminal::PopupClosing(QObject* window)
{
    try {
        TopFormRemove(window);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.crmBeforeClose: ") + whatText(e));
    }
}

void TWebTerminal::CloseBlank()
{
    // A failure here is only logged, so it does not stop the closing of the program.
    try {
        host_.Load(QUrl(QStringLiteral("about:blank")));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FormCloseQuery.CefShutDown: ") + whatText(e));
    }
}
