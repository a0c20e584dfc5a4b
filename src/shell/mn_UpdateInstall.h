#pragma once
// The installer stage of the update window: download the announced installer, check its size,
// its format (a Windows program starts with "MZ"), its signature and that the signer is the
// maker, then start it silently and close the program. The installer is never started when a
// check fails, and without a signature verifier every signature check fails.
//
// Modes: 1 offer, 3 downloading, 4 download failed (retry?), 5 installer started, 6 installer
// start failed (open the download page?). Each mode change is logged to Update.log with its
// question text.
//
// The verifier and the process starter must outlive the stage.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>

class ISignatureVerifier;
class IProcessControl;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

/// The checks of a saved installer before its signature. Returns 0 when they pass, else the
/// number of the failing text (212, 213, 214, 216); log receives the texts to write.
int CheckInstallerFile(const QString& path, qint64 announced, qint64 received, QStringList& log);
/// The installer's silent-start arguments: /S, /INST:<INSTALLATION|PORTABLE>, /LANG:<EN|RU>,
/// /PATH:<work folder without its trailing separator>.
QStringList InstallerArguments(const QString& workDir, bool english);
/// Whether a stop reason ends the download now (204 mode changed, 205 session ends, 206
/// program closes, 207 too many bytes); 0 when it may go on.
int DownloadStopReason(int mode, bool sessionEnds, bool closing, qint64 received, qint64 announced);

class TInstallerStage : public QObject {
    Q_OBJECT
public:
    /// signer: the maker's name as its certificate shows it (compared in full).
    TInstallerStage(
        ISignatureVerifier& verifier, IProcessControl& processes, QString signer, QObject* parent = nullptr);
    ~TInstallerStage() override;

    static QString MakerSigner();

    int Mode() const { return mode_; }
    /// Sets the mode and its question, logs the question and announces it.
    void ChangeFormMode(int mode, const QString& text);

    /// Downloads base + fileName into folder (created when missing) as announced.
    void StartDownload(const QUrl& base, const QString& folder, const QString& fileName, qint64 announced);
    /// Ends a running download with a stop reason (204..207).
    void StopDownload(int reason);
    /// Runs the checks of a saved installer and, when they pass, starts it (also used by the
    /// download's end). downloadError: the transfer's failure ("" when none).
    void Processed(const QString& downloadError, int downloadCode);

    /// The session ends / the program closes (the stop reasons 205 and 206).
    std::function<bool()> SessionEnds;
    std::function<bool()> Closing;
    /// The path the installer is saved to.
    QString FilePath() const { return folder_ + fileName_; }

Q_SIGNALS:
    void ModeChanged(int mode, const QString& text);
    /// Download progress (at most every 300 ms): the text and the bar's position 0..100.
    void Progress(const QString& text, int percent);
    /// The installer started: the program closes (UpdateRestart).
    void CloseProgram();

private:
    void finishVerified(bool trusted, const QString& signer, const QString& detail);
    void onReadyRead();
    void onFinished();

    ISignatureVerifier& verifier_;
    IProcessControl& processes_;
    QString signer_;
    QNetworkAccessManager* net_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> file_;
    QUrl address_;
    QString folder_;
    QString fileName_;
    qint64 announced_ = 0;
    qint64 received_ = 0;
    int64_t lastProgressMs_ = 0;
    int mode_ = 0;
    int stopReason_ = 0;
    std::shared_ptr<bool> alive_;
};
