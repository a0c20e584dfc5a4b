#pragma once
// The update check: a GET to the maker's update service, answered by name=value lines
// (Version, FileName, FileSize, Line<EN|RU><n>). A usable reply that announces a newer version
// than the running one becomes an offer for the update window. Every step is written to
// Log/Update.log.
//
// The reply is untrusted: it is read only up to ReplyLimit bytes (a longer transfer is
// aborted), its values are checked for length, form and range, the installer name must be a
// bare file name, and description lines are plain text.
//
// The automatic check is asked for once, on the main timer's first pass; its gates let it run
// only more than an hour after the last request (which starts 55 minutes before the check is
// made) and more than a day after the last usable reply. A failed check makes the next one use
// the other host.
#include "model/mn_DateTime.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <cstdint>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class TIniFile;

// ---- Texts

/// The update texts by number (looked up in the dictionary except text 4); "" for an unknown n.
QString UpdateText(int n);
/// Fills the C format marks of a text (%s, %d, %x, %.2f) with args in order.
QString FormatUpdateText(const QString& format, const QVariantList& args);
/// The reason phrase of an HTTP status (0 gives "OK"); "" for an unknown code.
QString HttpStatusText(int code);
/// The failure text of a transfer: text n + ": " + text 11 for the network codes that mean an
/// unreachable address, else text n + ": " + text 12 (address, code, extra and reason).
QString UpdateErrorText(int n, int code, const QString& address, const QString& reason, const QString& extra);
/// The network code a failed transfer is reported with: the system's socket codes for the
/// failures that mean an unreachable address (refused 10061, host not found 11001, time-out
/// 10060, network down 10050), so that they get text 11; any other failure keeps Qt's own code
/// (QNetworkReply::NetworkError) and gets text 12. timedOut: the transfer was dropped by its
/// time-out (Qt reports that as a cancel).
int UpdateNetworkCode(int qtError, bool timedOut = false);
/// Writes one line to Log/Update.log (and the main log when toMainLog). Never throws.
void UpdateLog(const QString& text, bool toMainLog = false);

// ---- The reply

constexpr int ReplyMinSize = 30;
constexpr int ReplyLimit = 102400;
constexpr qint64 InstallerMinSize = 102400;
constexpr qint64 InstallerMaxSize = 104857600;
constexpr qint64 InstallerOverrun = 10485760;

/// The name=value lines of a reply. Names compare without regard to case; of repeated names
/// the first wins. The bytes are decoded by their byte-order mark, else as UTF-8 when valid,
/// else as Windows-1251. Only the first ReplyLimit bytes are read.
class TUpdateReply {
public:
    static TUpdateReply Parse(const QByteArray& bytes);
    bool Has(const QString& name) const { return values_.contains(name.toUpper()); }
    QString Value(const QString& name) const { return values_.value(name.toUpper()); }
    int Count() const { return int(values_.size()); }

private:
    QHash<QString, QString> values_;
};

/// What a reply says once checked.
struct TUpdateVerdict {
    /// The reply passed every check that makes it usable.
    bool Usable = false;
    QString Version;
    int64_t Version64 = 0;
    QString FileName;
    int64_t FileSize = 0;
    /// Log lines in order (texts 57, 58, 59 and the failures).
    QStringList Log;
};

/// Checks Version (12..16 characters, four numbers 0..65535 split by dots or commas), FileName
/// (5..240 characters, a bare name ending ".exe") and FileSize (5..9 digits; outside the
/// installer's size range it is logged but stays usable).
TUpdateVerdict CheckUpdateReply(const TUpdateReply& reply);
/// The description in the interface language (L "EN" or "RU"): line 0 (the heading) and the
/// lines 1..99 up to the first missing one; empty when line 0 is missing.
QStringList UpdateDescription(const TUpdateReply& reply, bool english);

/// Whether an automatic check is due: the setting is on, more than a day since the last usable
/// reply and more than an hour since the last request (absolute differences, in whole ms).
bool AutoCheckDue(bool enabled, TDateTime now, TDateTime lastTry, TDateTime lastSuccess);

// ---- The check

/// A newer version for the update window.
struct TUpdateOffer {
    QString Version;
    QString FileName;
    int64_t FileSize = 0;
    /// Heading first, then the bullet lines (plain text).
    QStringList Description;
    /// Address of the folder the installer is downloaded from (with a trailing "/").
    QUrl DownloadBase;
};

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    /// ini is Marrowind.ini; it must outlive the check. hosts: the primary and second host of
    /// the update service ("host" or "host:port").
    TUpdateCheck(TIniFile& ini, QStringList hosts, QObject* parent = nullptr);
    ~TUpdateCheck() override;

    /// The maker's update hosts of this build.
    static QStringList MakerHosts();
    /// The primary and second host ("host" or "host:port"); a missing one repeats the other.
    void SetHosts(QStringList hosts);
    /// "http://" + host + "/marrowind/update" of the current host.
    QUrl UpdateAddress() const;
    QUrl DownloadBase() const;

    /// 12 the primary host, 13 the second.
    int HostIndex() const { return hostIndex_; }
    TDateTime LastTry() const { return tryDT_; }
    TDateTime LastSuccess() const { return successDT_; }
    bool Busy() const;

    /// Whether an update window exists (it is then only shown again).
    std::function<bool()> WindowExists;
    /// Closes the update message boxes with this caption (DeleteUpdatesDialog); called with
    /// text 1 and "Check Marrowind updates" before every new request.
    std::function<void(const QString& caption)> DeleteDialogs;

    /// From the menu (manual) or the main timer (automatic, gated).
    void Start(bool manual);
    /// Handles a finished transfer (exposed for tests: status, content length, body).
    void HandleReply(int transferError, const QString& errorText, int status, qint64 contentLength,
        const QString& contentType, const QByteArray& body);

Q_SIGNALS:
    /// A message for the user after a manual check: kind 0 information, 1 warning, 2 error.
    void Message(int kind, const QString& text);
    /// The existing update window is to be shown again.
    void ShowWindow();
    /// A newer version: make and show the update window.
    void Offer(const TUpdateOffer& offer);
    /// A check has ended (whatever its outcome).
    void Finished();

private:
    void otherHost();
    void onFinished();

    TIniFile& ini_;
    QStringList hosts_;
    QNetworkAccessManager* net_;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    bool overflow_ = false;
    bool manual_ = false;
    int hostIndex_ = 12;
    TDateTime tryDT_ = 0;
    TDateTime successDT_ = 0;
};
