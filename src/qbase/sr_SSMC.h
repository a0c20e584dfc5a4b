#pragma once
// TSSMC, the database control object: every 15 minutes it asks the history web server for the
// control file's archive hstmntbr3.zip (a HEAD first when it holds a file whose server time it
// knows), unpacks hstmntbr.bin into a temporary folder, verifies it (ReadSSMC) and only then puts
// it in place of Database/hstmntbr.bin, and asks the history download service to fetch again the
// corrected blocks the local database holds (PlanSpikeDownload). Log/SSMC.log records each step.
//
// One thread: the HTTP request is asynchronous and bounded (MaxControlReplyBytes); the timer
// drives the 3-minute time-out. SSMC() is the one instance between InitSSMC and its end.
#include "model/mn_DateTime.h"
#include "qbase/sr_SSMCFile.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

class TSSMC : public QObject {
    Q_OBJECT
public:
    TSSMC();
    ~TSSMC() override;

    TSSMCHeader SSMCHeader;
    bool fContainData = false;
    QTimer Timer;
    bool Downloading = false;
    bool DownloadPaused = false;
    TDateTime DownloadStart = 0;
    TDateTime DownloadFinish = 0;
    int ZipError = 0;
    TDateTime ServerDT = 0;
    TDateTime ServerLM = 0;
    bool SpikeDownloaded = false;
    TBlockList SpikeList;

    /// The line of the program's start: the date and time alone.
    void LogProgramStart() { log(QString()); }
    /// Reads and verifies a control file; true when accepted.
    bool Read(const QString& fFileName);
    void ResetTimer(bool fFirstTick);
    /// Makes the re-download requests; true when it ran.
    bool SpikeDownloadStart();
    void GetZipOnServerDT(const QString& fFileName);
    void PutZipOnServerDT(const QString& fFileName);
    /// One timer tick.
    void TimerEvent();
    /// Database/hstmntbr.bin of the work folder.
    static QString ControlFileName();
    /// The primary and the second host of the history web server ("name" or "name:port"); the
    /// history download service's host setting (HistHost) replaces both when set.
    QStringList Hosts;
    /// The address of the next request. Every completed request, whatever its outcome (also
    /// one aborted by the 3-minute time-out), moves the next one to the other host.
    QString Address() const;
    /// Requests sent (tests).
    int RequestsSent = 0;
    bool LastWasHead = false;

private:
    void log(const QString& text);
    void send(bool head);
    void onFinished(quint64 id);
    void finish();
    /// The completion step of a request aborted by the time-out.
    void abortedDone(bool head, qsizetype received, const QString& address);
    void abortRequest();
    void init();

    std::unique_ptr<QNetworkAccessManager> http_;
    QPointer<QNetworkReply> reply_;
    quint64 requestId_ = 0;
    QByteArray body_;
    bool oversize_ = false;
    bool secondHost_ = false;
};

/// The control object while it exists.
TSSMC* SSMC();
/// Creates it and reads the file on disk (program start); SaveSSMC saves the server date and
/// ends it (shutdown).
void InitSSMC();
void SaveSSMC();
