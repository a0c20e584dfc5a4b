/*
 * Downloads an installer, checks it and starts it, reporting each stage as a form mode.
 * StartDownload writes to a .part file, onReadyRead appends chunks and watches the stop
 * conditions, and onFinished renames or deletes the file and calls Processed. That checks size and
 * file header and hands the file to the signature verifier, whose callback leads to finishVerified
 * and the start of the process. Mode 3 means that work is under way: once it changes, the later
 * steps give up. Failures before the start lead to mode 4, and a failed start leads to mode 6.
 */
#include "shell/mn_UpdateInstall.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
#include "platform/mn_ProcessControl.h"
#include "platform/mn_SignatureVerifier.h"
#include "shell/mn_UpdateCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#ifndef MARROWIND_MAKER_SIGNER
// Applies when the build sets no signer. finishVerified compares it with the reported signer
// exactly, including case.
#define MARROWIND_MAKER_SIGNER "Dunmeade"
#endif

namespace {
// Divides byte counts for display, so 5242880 bytes show as 5.00.
constexpr double MB = 1048576.0;
constexpr int64_t ProgressMs = 300;
} // namespace

// Returns 0 or the number of the text that describes the failure, and adds the log lines itself.
// The file must be closed and under its final name by now, because it is opened and measured again
// from disk.
int CheckInstallerFile(const QString& path, qint64 announced, qint64 received, QStringList& log)
{
    if (received != announced) {
        log << FormatUpdateText(UpdateText(212), {received, announced});
        return 212;
    }
    if (received < InstallerMinSize || received > InstallerMaxSize) {
        log << FormatUpdateText(UpdateText(213), {received});
        return 213;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        log << UpdateText(216);
        return 216;
    }
    const qint64 size = f.size();
    const QByteArray head = f.read(2);
    // The first comparison used the bytes counted from the network; this one uses the file, so
    // data that never reached the disk is noticed.
    if (size != received) {
        log << FormatUpdateText(UpdateText(212), {size, announced});
        return 212;
    }
    // A Windows executable begins with MZ. A file that begins with PK instead is logged as 504B;
    // the bytes go through quint8 so that values above 127 do not turn negative.
    if (size > 1 && (head.size() < 2 || head[0] != 'M' || head[1] != 'Z')) {
        log << FormatUpdateText(
            UpdateText(214), {int(quint8(head.size() > 0 ? head[0] : 0)), int(quint8(head.size() > 1 ? head[1] : 0))});
        return 214;
    }
    log << FormatUpdateText(UpdateText(215), {path, size});
    return 0;
}

// Trailing separators are removed from the path, but one character is kept so that a bare root
// does not become empty. Either uninstaller file in the work folder marks an installed copy;
// without both it is treated as portable.
QStringList InstallerArguments(const QString& workDir, bool english)
{
    QString dir = QDir::toNativeSeparators(workDir);
    while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\')))
        dir.chop(1);
    const bool installed = QFileInfo::exists(workDir + QStringLiteral("/Unwise.exe"))
        || QFileInfo::exists(workDir + QStringLiteral("/Unwise32.exe"));
    return {QStringLiteral("/S"), QStringLiteral("/INST:") + (installed ? "INSTALLATION" : "PORTABLE"),
        QStringLiteral("/LANG:") + (english ? "EN" : "RU"), QStringLiteral("/PATH:") + dir};
}

// Later tests overwrite earlier ones, so the size limit outranks closing, session end and a mode
// change. With 20000000 bytes announced, the transfer stops once more than 30485760 have arrived.
// 0 means carry on.
int DownloadStopReason(int mode, bool sessionEnds, bool closing, qint64 received, qint64 announced)
{
    int reason = 0;
    if (mode != 3)
        reason = 204;
    if (sessionEnds)
        reason = 205;
    if (closing)
        reason = 206;
    if (received > InstallerMaxSize || received > announced + InstallerOverrun)
        reason = 207;
    return reason;
}

// The verifier and the process control are held by reference and must outlive this object. alive_
// lets a verification callback that comes late find out that the object is gone.
TInstallerStage::TInstallerStage(
    ISignatureVerifier& verifier, IProcessControl& processes, QString signer, QObject* parent)
    : QObject(parent)
    , verifier_(verifier)
    , processes_(processes)
    , signer_(std::move(signer))
    , net_(new QNetworkAccessManager(this))
    , alive_(std::make_shared<bool>(true))
{
}

TInstallerStage::~TInstallerStage()
{
    *alive_ = false;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

QString TInstallerStage::MakerSigner()
{
    return QString::fromUtf8(MARROWIND_MAKER_SIGNER);
}

// The mode is stored before the signal, so slots that query this object already see the new one.
void TInstallerStage::ChangeFormMode(int mode, const QString& text)
{
    mode_ = mode;
    UpdateLog(text);
    Q_EMIT ModeChanged(mode, text);
}

// Does nothing while a download runs. Otherwise it resets the counters and the stop reason, which
// a retry would else inherit from the failed attempt.
void TInstallerStage::StartDownload(const QUrl& base, const QString& folder, const QString& fileName, qint64 announced)
{
    try {
        if (reply_)
            return;
        // The name came from the network: a bare name only.
        if (fileName.isEmpty() || fileName.contains(u'/') || fileName.contains(u'\\') || fileName.contains(u':')
            || fileName.contains(QLatin1String("..")))
            throw std::runtime_error(TrShown(QStringLiteral("имя установщика - не простое имя файла")).toStdString());
        folder_ = folder.endsWith(u'/') ? folder : folder + u'/';
        fileName_ = fileName;
        announced_ = announced;
        received_ = 0;
        stopReason_ = 0;
        // Encoding keeps characters such as # or ? part of the name: a#1.exe becomes a%231.exe,
        // where a plain # would start a fragment and cut the name short.
        address_ = base.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(fileName))));
        QDir().mkpath(folder_);
        QFile::remove(FilePath() + QStringLiteral(".part"));
        // Data is gathered under a temporary name, so an unfinished download does not appear under
        // the installer's own name.
        file_ = std::make_unique<QFile>(FilePath() + QStringLiteral(".part"));
        if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            UpdateLog(UpdateText(216) + QStringLiteral(": ") + file_->fileName());
            file_.reset();
            ChangeFormMode(4, UpdateText(220));
            return;
        }
        // Mode 3 must be set before data arrives, because DownloadStopReason treats any other mode
        // as a reason to stop.
        ChangeFormMode(3, FormatUpdateText(UpdateText(201), {0.0, double(announced) / MB}));
        lastProgressMs_ = AppContext().Clock().MonotonicMs();
        QNetworkRequest request(address_);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(3);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Marrowind"));
        QNetworkReply* reply = net_->get(request);
        reply_ = reply;
        connect(reply, &QNetworkReply::readyRead, this, &TInstallerStage::onReadyRead);
        connect(reply, &QNetworkReply::finished, this, &TInstallerStage::onFinished);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmNewVersion.StartDownload: ") + whatText(e));
        ChangeFormMode(4, UpdateText(220));
    }
}

// The reason is stored before the abort, since abort() can run onFinished before it returns. The
// size argument is used only by text 207; the other texts have no mark for it.
void TInstallerStage::StopDownload(int reason)
{
    if (!reply_)
        return;
    stopReason_ = reason;
    UpdateLog(FormatUpdateText(UpdateText(reason), {double(received_) / MB}));
    reply_->abort();
}

void TInstallerStage::onReadyRead()
{
    QNetworkReply* reply = reply_;
    if (!reply || !file_)
        return;
    const QByteArray chunk = reply->readAll();
    received_ += chunk.size();
    const int reason
        = DownloadStopReason(mode_, SessionEnds && SessionEnds(), Closing && Closing(), received_, announced_);
    // Tested before writing, so the chunk that breaks the limit is not stored. The return is
    // needed because stopping may already have closed and released file_.
    if (reason) {
        StopDownload(reason);
        return;
    }
    if (file_->write(chunk) != chunk.size()) {
        StopDownload(203);
        return;
    }
    const int64_t now = AppContext().Clock().MonotonicMs();
    if (now - lastProgressMs_ >= ProgressMs) {
        lastProgressMs_ = now;
        // Capped at 100 because a transfer may exceed the announced size by up to 10 MB before it
        // is stopped. With nothing announced the bar shows 100 and the division is avoided.
        const int percent = announced_ > 0 ? int(std::min<qint64>(100, received_ * 100 / announced_)) : 100;
        Q_EMIT Progress(FormatUpdateText(UpdateText(201), {double(received_) / MB, double(announced_) / MB}), percent);
    }
}

void TInstallerStage::onFinished()
{
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    reply_ = nullptr;
    reply->deleteLater();
    if (stopReason_ == 0 && reply->error() == QNetworkReply::NoError)
        onReadyRead();
    QString error;
    int code = 0;
    // Comes before the network error, because a deliberate abort also shows up as a cancelled
    // reply and would hide the real reason.
    if (stopReason_ != 0) {
        error = UpdateText(stopReason_ == 207 ? 207 : 203);
        code = stopReason_;
    } else if (reply->error() != QNetworkReply::NoError) {
        error = reply->errorString();
        code = int(reply->error());
    } else {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200) {
            error = HttpStatusText(status);
            code = status;
        }
    }
    if (file_) {
        file_->close();
        if (error.isEmpty()) {
            // QFile::rename does not overwrite, so an installer left from an earlier attempt has
            // to go first.
            QFile::remove(FilePath());
            if (!QFile::rename(file_->fileName(), FilePath()))
                error = UpdateText(216);
        } else {
            file_->remove();
        }
        file_.reset();
    }
    Processed(error, code);
}

void TInstallerStage::Processed(const QString& downloadError, int downloadCode)
{
    try {
        // After a mode change, a session end or closing there is nobody to ask about a retry, so
        // it ends quietly. A write failure or an overrun leaves mode 3 and goes on to the retry
        // question.
        if (mode_ != 3 || (SessionEnds && SessionEnds()) || (Closing && Closing()))
            return;
        QStringList log;
        int failed = 0;
        if (!downloadError.isEmpty()) {
            log << FormatUpdateText(UpdateText(211), {address_.toString(), downloadCode, downloadError});
            failed = 211;
        } else {
            failed = CheckInstallerFile(FilePath(), announced_, received_, log);
        }
        for (const QString& line : log)
            UpdateLog(line);
        if (failed) {
            UpdateLog(FormatUpdateText(UpdateText(219), {address_.toString(), received_}));
            ChangeFormMode(4, UpdateText(220));
            return;
        }
        std::weak_ptr<bool> alive = alive_;
        verifier_.Verify(FilePath(), [this, alive](const TSignatureResult& r) {
            // Must come before any use of this: the verifier may answer after the stage was
            // destroyed.
            if (alive.expired())
                return;
            finishVerified(r.Trusted, r.Signer, r.Detail);
        });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmNewVersion.httpDownloadUpdatesProcessed: ") + whatText(e));
    }
}

// The mode is tested again because it may have changed while the signature was being checked. A
// trusted signature is not enough; the signer must also match, and either failure leads to mode 4
// without starting anything.
void TInstallerStage::finishVerified(bool trusted, const QString& signer, const QString& detail)
{
    try {
        if (mode_ != 3)
            return;
        int failed = 0;
        if (!trusted)
            failed = 217;
        else if (signer != signer_)
            failed = 218;
        if (failed) {
            UpdateLog(UpdateText(failed));
            UpdateLog(QStringLiteral("Signature: ") + (detail.isEmpty() ? QStringLiteral("signer ") + signer : detail));
        }
        UpdateLog(FormatUpdateText(UpdateText(219), {address_.toString(), received_}));
        if (failed) {
            ChangeFormMode(4, UpdateText(220));
            return;
        }
        ChangeFormMode(5, UpdateText(300));
        TAppContext& ctx = AppContext();
        const QStringList args = InstallerArguments(ctx.WorkDir, ctx.ProgramLang == 1);
        UpdateLog(FormatUpdateText(UpdateText(302), {FilePath() + QStringLiteral(" ") + args.join(u' ')}));
        QString error;
        qint64 pid = 0;
        // The program is asked to close only after the installer has started. If the start fails
        // it stays open, and mode 6 offers the download page.
        if (!processes_.Start(FilePath(), args, folder_, error, pid)) {
            UpdateLog(FormatUpdateText(UpdateText(303), {error, -1}));
            ChangeFormMode(6, UpdateText(304));
            return;
        }
        UpdateLog(UpdateText(308));
        Q_EMIT CloseProgram();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmNewVersion.httpDownloadUpdatesProcessed: ") + whatText(e));
    }
}
