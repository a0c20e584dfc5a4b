/*
 * Keeps a local control file for the quotes database in step with the server's copy and plans
 * history downloads from it. A timer starts a check: a HEAD when a file is loaded and its server
 * time is known, followed by a GET unless that time is unchanged. The archive received is
 * unpacked, read beside the old file and put in its place when accepted. Requests are numbered, so
 * late signals of a dropped one are ignored. A common closing step clears the state and switches
 * hosts. The ini file keeps the server time between runs.
 */
#include "qbase/sr_SSMC.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_HistoryFiles.h"
#include "model/mn_HttpDate.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "qbase/sr_QBase.h"
#include "services/sr_HistoryLinks.h"
#include "services/sr_ServerTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSaveFile>

namespace {

std::unique_ptr<TSSMC> g_ssmc;

// Lower limit for a believable server date. The 0 that headerDate() returns for a missing or bad
// date falls below it, so one comparison covers both cases.
const TDateTime FirstServerDay = 42643; // 2016-09-30
// Dates count days, so a second is 1/86400. Two file times no further apart than this count as the
// same.
const TDateTime ThreeSeconds = 3.0 / 86400.0;

QString fmt(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), dt);
}
QString fmtDay(TDateTime dt)
{
    return FormatDateTime(QStringLiteral("dd.MM.yyyy"), dt);
}

// Puts the values in order into the placeholders, taking whichever of %d and %s comes first each
// time: "%d of %s" with "5" and "x" gives "5 of x". Values left over once no placeholder remains
// are ignored.
QString fill(QString text, const QStringList& values)
{
    for (const QString& v : values) {
        const qsizetype d = text.indexOf(QLatin1String("%d"));
        const qsizetype s = text.indexOf(QLatin1String("%s"));
        const qsizetype at = d < 0 ? s : s < 0 ? d : std::min(d, s);
        if (at < 0)
            break;
        text.replace(at, 2, v);
    }
    return text;
}

TDateTime nowLocal()
{
    return AppContext().Clock().NowLocal();
}

/// A date from a header: the RFC 822 form, else the HTTP forms; 0 when neither.
TDateTime headerDate(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 64)
        return 0;
    QString text = QString::fromLatin1(value).trimmed();
    TDateTime dt = 0;
    if (ParseRFC822Date(text, dt) && IsValidDateTime(dt))
        return dt;
    dt = ParseHTTPDate(QString::fromLatin1(value).trimmed());
    return IsValidDateTime(dt) ? dt : 0;
}

} // namespace

// Null before InitSSMC() and again after SaveSSMC().
TSSMC* SSMC()
{
    return g_ssmc.get();
}

void InitSSMC()
{
    if (g_ssmc)
        return;
    g_ssmc = std::make_unique<TSSMC>();
    g_ssmc->LogProgramStart();
    g_ssmc->Read(TSSMC::ControlFileName());
    g_ssmc->GetZipOnServerDT(TSSMC::ControlFileName());
}

void SaveSSMC()
{
    if (!g_ssmc)
        return;
    // The server time lives in the object, so it must be written before the reset.
    g_ssmc->PutZipOnServerDT(TSSMC::ControlFileName());
    g_ssmc.reset();
}

TSSMC::TSSMC()
    : Hosts{HistoryHost1(), HistoryHost2()}
{
    try {
        init();
        // The first check comes 30 seconds after the start; TimerEvent then lengthens the interval
        // to 15 minutes.
        Timer.setInterval(30000);
        connect(&Timer, &QTimer::timeout, this, &TSSMC::TimerEvent);
        Timer.start();
        http_ = std::make_unique<QNetworkAccessManager>();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.Create: ") + whatText(e));
    }
}

TSSMC::~TSSMC()
{
    Timer.stop();
    abortRequest();
}

QString TSSMC::ControlFileName()
{
    return QDir(AppContext().WorkDir).filePath(QStringLiteral("Database/hstmntbr.bin"));
}

void TSSMC::log(const QString& text)
{
    if (!HasAppContext())
        return;
    const TDateTime now = nowLocal();
    const QString header = AppContext().ProgramLang == 1 ? QStringLiteral("Marrowind database control log file.")
                                                         : QStringLiteral("Log файл контроля базы данных.");
    bool keep = false;
    WriteLogFile(FormatDateTime(QStringLiteral("dd.MM.yyyy"), now) + QLatin1Char(' ')
            + FormatDateTime(QStringLiteral("HH:mm:ss"), now) + QStringLiteral("  ") + text,
        QStringLiteral("SSMC.log"), header, false, keep);
}

void TSSMC::init()
{
    SpikeList.clear();
    SSMCHeader = TSSMCHeader();
}

// Loads a control file into memory and tells whether it was accepted. The reader's log lines are
// written for a rejected file too. On rejection or an exception the header and the spike list are
// left empty.
bool TSSMC::Read(const QString& fFileName)
{
    try {
        // Stays false unless the file is accepted, which makes the next check ask for the whole
        // archive instead of sending a HEAD.
        fContainData = false;
        log(SSMCMessage(20));
        TSSMCReadResult r = ReadSSMCFile(fFileName);
        for (const QString& line : r.Log)
            log(line);
        init();
        if (!r.Accepted)
            return false;
        SSMCHeader = r.Header;
        SpikeList = std::move(r.SpikeList);
        const int last = SSMCLastClosedDay(Services().Time().GmtToGmt1(AppContext().Clock().NowUtc()));
        // Being behind the last closed day only changes the message; the file is accepted either
        // way.
        if (SSMCHeader.MaxDate == last)
            log(fill(SSMCMessage(30), {fmtDay(SSMCHeader.MaxDate)}));
        else
            log(fill(SSMCMessage(31), {fmtDay(SSMCHeader.MaxDate), fmtDay(last)}));
        fContainData = true;
        log(SSMCMessage(21) + QStringLiteral("\r\n\r\n"));
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.Read: ") + whatText(e));
        init();
        return false;
    }
}

void TSSMC::ResetTimer(bool)
{
    // Setting the interval restarts a running timer, so the next tick comes in 30 seconds even in
    // the middle of a 15-minute wait.
    Timer.setInterval(30000);
}

// A host override from the download side wins over both hosts, and switching hosts then has no
// effect on the address.
QString TSSMC::Address() const
{
    QString host = Hosts.value(secondHost_ ? 1 : 0);
    if (IHistoryDownloadSide* d = HistoryLinks().Download)
        if (!d->HostOverride().isEmpty())
            host = d->HostOverride();
    return QStringLiteral("http://") + host + QStringLiteral("/free_forex_quotes/today/hstmntbr3.zip");
}

void TSSMC::TimerEvent()
{
    try {
        const TDateTime now = nowLocal();
        if (Downloading) {
            // The limit is three minutes, counted from the tick that began the check, so a HEAD
            // and the GET after it share it. It is looked at only when the timer ticks.
            if (DownloadStart != 0 && now - DownloadStart > 3.0 / 1440) {
                log(SSMCMessage(93));
                const bool head = LastWasHead;
                // The count and the address are taken before the abort, which drops the reply;
                // abortedDone() needs them for its messages.
                const qsizetype received = body_.size();
                const QString address = reply_ ? reply_->url().toString() : Address();
                abortRequest();
                Downloading = false;
                DownloadStart = 0;
                body_.clear();
                // The aborted request completes like any other, on the next pass of the event
                // loop: its completion step moves the next check to the other host.
                const quint64 id = requestId_;
                QTimer::singleShot(0, this, [this, id, head, received, address] {
                    if (id == requestId_)
                        abortedDone(head, received, address);
                });
            }
            return;
        }
        // Tried before the pause is tested, so block planning also gets its chance on ticks that
        // start no request.
        if (!SpikeDownloaded)
            SpikeDownloaded = SpikeDownloadStart();
        // The pause is slightly shorter than the 15-minute interval, which leaves room for the
        // transfer time. A check begun at 12:00 and finished at 12:01 is 14 minutes old at 12:15,
        // so the next one goes out; finished at 12:02 it is 13 minutes old, and that tick is
        // skipped.
        if (DownloadFinish != 0 && now - DownloadFinish < 13.5 / 1440) {
            // The flag limits the message to the first tick of a pause.
            if (!DownloadPaused)
                log(fill(SSMCMessage(94), {fmt(DownloadFinish + 13.5 / 1440)}));
            DownloadPaused = true;
            return;
        }
        DownloadPaused = false;
        IHistoryDownloadSide* d = HistoryLinks().Download;
        if (!d || !d->Working())
            return;
        const THistProxy p = d->HttpProxy();
        if (p.Host.isEmpty())
            http_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        else
            http_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, p.Host, p.Port, p.User, p.Password));
        log(SSMCMessage(90));
        body_.clear();
        DownloadStart = now;
        Downloading = true;
        // A HEAD is useful only when there is a loaded file and a known time to compare with.
        send(fContainData && ServerLM > FirstServerDay);
        if (Timer.interval() == 30000)
            Timer.setInterval(900000);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.TimerEvent: ") + whatText(e));
    }
}

void TSSMC::send(bool head)
{
    QNetworkRequest req{QUrl(Address())};
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    req.setMaximumRedirectsAllowed(5);
    // The number ties the handlers below to this request; raising it elsewhere silences them.
    const quint64 id = ++requestId_;
    oversize_ = false;
    LastWasHead = head;
    QNetworkReply* r = head ? http_->head(req) : http_->get(req);
    reply_ = r;
    ++RequestsSent;
    connect(r, &QNetworkReply::readyRead, this, [this, id, r] {
        if (id != requestId_)
            return;
        // Reading one byte past the limit is what reveals an oversized reply, while the buffer
        // never grows beyond that. The line after it throws away the rest.
        body_.append(r->read(MaxControlReplyBytes + 1 - body_.size()));
        r->readAll();
        if (body_.size() > MaxControlReplyBytes) {
            oversize_ = true;
            body_.clear();
            // The number is raised before the abort because abort() emits finished at once; the
            // handler then only schedules the reply's deletion, and finish() is called here
            // instead.
            ++requestId_;
            reply_ = nullptr;
            r->abort();
            finish();
        }
    });
    connect(r, &QNetworkReply::finished, this, [this, id, r] {
        r->deleteLater();
        if (id == requestId_)
            onFinished(id);
    });
}

void TSSMC::abortRequest()
{
    if (!reply_)
        return;
    QNetworkReply* r = reply_;
    reply_ = nullptr;
    // Raised before abort() for the same reason: the finished handler must not treat the dropped
    // reply as an answer.
    ++requestId_;
    r->abort();
}

// Handles the end of the current request; the caller has already compared the number. A HEAD
// either closes the check or leads to a GET, and a GET goes on to unpacking. Exceptions are logged
// and fall through to finish(), so Downloading does not stay set.
void TSSMC::onFinished(quint64)
{
    QNetworkReply* r = reply_;
    // Cleared first, since send() below may store a new reply here.
    reply_ = nullptr;
    if (!r)
        return;
    const bool head = LastWasHead;
    QString archive;
    try {
        const TDateTime date = headerDate(r->rawHeader("Date"));
        // Without a usable Date header the earlier server time is kept.
        if (date > FirstServerDay)
            ServerDT = date;
        const TDateTime lm = headerDate(r->rawHeader("Last-Modified"));
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (head) {
            // Set whatever the HEAD returned, so the pause counts from here even if the GET that
            // follows fails.
            DownloadFinish = nowLocal();
            // only a good answer that names the archive's time says it is unchanged
            if (status >= 200 && status < 300 && lm > FirstServerDay && std::abs(lm - ServerLM) <= ThreeSeconds) {
                finish();
                return;
            }
            body_.clear();
            // Same check, same host: finish() has not run, so Downloading and DownloadStart stay
            // as the timer set them.
            send(false);
            return;
        }
        body_.append(r->read(MaxControlReplyBytes + 1 - body_.size()));
        log(fill(SSMCMessage(97), {QString::number(body_.size()), r->url().toString()}));
        // Codes from 201 up are Qt's content and server errors, meaning that the server did
        // answer. They count as 0 here and are left to the signature test: a 404 is code 203, and
        // its page fails that test with message 96. Lower codes, such as a refused connection (1),
        // end the check with message 95.
        const int err = r->error() == QNetworkReply::NoError || int(r->error()) >= 201 ? 0 : int(r->error());
        if (err != 0) {
            log(fill(SSMCMessage(95), {QString::number(err & 0xFFFF)}));
            finish();
            return;
        }
        // A ZIP file with at least one member begins with these four bytes, so an error page is
        // turned away before unpacking.
        if (oversize_ || body_.size() < 4 || !body_.startsWith(QByteArray("PK\x03\x04", 4))) {
            log(SSMCMessage(96));
            finish();
            return;
        }
        log(fill(SSMCMessage(98), {fmt(lm)}));
        log(SSMCMessage(91) + QStringLiteral("\r\n\r\n"));
        log(SSMCMessage(100));
        QByteArray bin;
        QString why;
        ZipError = 0;
        // Set from the opening words of the extractor's error text, so a change to that wording
        // would turn this case into an extraction failure.
        bool noMember = false;
        if (!ExtractZipMember(body_, QStringLiteral("hstmntbr.bin"), SSMCMaxSize, bin, why)) {
            // an archive without hstmntbr.bin is no extraction failure (nothing failed to
            // unpack): it is told by message 102 alone, and the file in place, if any, is read
            // again as if it had just arrived
            noMember = why.startsWith(QLatin1String("no member"));
            if (!noMember) {
                ZipError = 1;
                LogError(QStringLiteral("Ошибка распаковки файла: hstmntbr.bin ") + why);
            }
        }
        body_.clear();
        const QString target = ControlFileName();
        QDir().mkpath(QFileInfo(target).absolutePath());
        bool accepted = false;
        if (ZipError != 0 || noMember) {
            const bool exists = QFile::exists(target);
            if (exists && ZipError == 0) {
                log(SSMCMessage(101) + QStringLiteral("\r\n\r\n"));
                accepted = Read(target);
            } else {
                // The values are whether a file is in place and the unpacking error: a failed
                // unpack beside an existing file gives 1 and 1, an archive without the member and
                // no file gives 0 and 0.
                log(fill(SSMCMessage(102), {QString::number(exists ? 1 : 0), QString::number(ZipError)}));
            }
        } else {
            log(SSMCMessage(101) + QStringLiteral("\r\n\r\n"));
            // the new file is read beside the old one and replaces it only when accepted
            const QString tmp = target + QStringLiteral(".new");
            QSaveFile out(tmp);
            // QSaveFile puts the file under its name only on commit(), so a short write leaves no
            // partial .new file to be read.
            if (out.open(QIODevice::WriteOnly) && out.write(bin) == bin.size() && out.commit()) {
                accepted = Read(tmp);
                if (accepted) {
                    QFile::remove(target);
                    accepted = QFile::rename(tmp, target);
                }
                QFile::remove(tmp);
            }
        }
        // Only acceptance moves ServerLM, the time later HEAD answers are compared with. Clearing
        // SpikeDownloaded makes the next idle tick plan the blocks again from the new list.
        if (accepted) {
            DownloadFinish = nowLocal();
            if (lm > FirstServerDay)
                ServerLM = lm;
            SpikeDownloaded = false;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.HttpCliRequestDone: ") + whatText(e));
    }
    Q_UNUSED(archive);
    finish();
}

// Closing step for a request that ran out of time. A GET is logged like any failed one, with the
// bytes received and Qt's cancel code, 5.
void TSSMC::abortedDone(bool head, qsizetype received, const QString& address)
{
    try {
        // a HEAD that was not answered says nothing of the file: no message, no new request
        if (!head) {
            log(fill(SSMCMessage(97), {QString::number(received), address}));
            log(fill(SSMCMessage(95), {QString::number(int(QNetworkReply::OperationCanceledError))}));
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.HttpCliRequestDone: ") + whatText(e));
    }
    finish();
}

void TSSMC::finish()
{
    body_.clear();
    Downloading = false;
    DownloadStart = 0;
    // Switches after successes as well as failures, so checks alternate between the two hosts.
    secondHost_ = !secondHost_;
}

// Plans which history blocks to fetch again and passes them to the download side. False means that
// something was not ready or failed, and the timer tries again; true means the planning is done,
// even when it found nothing to fetch.
bool TSSMC::SpikeDownloadStart()
{
    try {
        TSrQBase* q = SrQBase();
        IHistoryDownloadSide* d = HistoryLinks().Download;
        if (!q || q->Status != 1 || !q->QBase() || !d || !d->Working() || !fContainData)
            return false;
        // Needs a server answer no older than 30 minutes, a span that takes in the next 15-minute
        // tick, and a believable server time.
        if (DownloadFinish == 0 || nowLocal() - DownloadFinish > 30.0 / 1440 || ServerDT < FirstServerDay)
            return false;
        TQBase& store = *q->QBase();
        std::vector<int> builtin;
        for (const auto& s : AppContext().Symbols().SymbolList())
            if (s && BuiltinSymbolIndex(s.get()) > 0)
                builtin.push_back(s->ID);
        TSSMCPlanInput in;
        in.Spikes = &SpikeList;
        in.MaxDate = SSMCHeader.MaxDate;
        in.ServerTime = Services().Time().GmtToGmt1(ServerDT);
        in.Corrected = &store.CorrectedList();
        // A day counts as held locally as soon as one built-in symbol has it. The lambda and the
        // pointers above refer to local and store data, so the input is good only for the call
        // below.
        in.LocalDay = [&](int day) {
            for (int id : builtin) {
                PldDay p = nullptr;
                if (store.FindDay(id, double(day), false, p, false, true) && p)
                    return true;
            }
            return false;
        };
        const TBlockList plan = PlanSpikeDownload(in);
        if (!plan.empty()) {
            THistBlockList blocks;
            blocks.reserve(plan.size());
            for (const TBlockData& b : plan)
                blocks.push_back(THistBlock{int(b.Day), int(b.Kind), b.DT});
            d->MakeBlockList(blocks);
        }
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.BlockDownloadStart: ") + whatText(e));
        return false;
    }
}

// Takes back the saved server time only if the file on disk is still the one it was saved for:
// same size, and a change time within three seconds. Otherwise ServerLM is left alone, and a file
// replaced between runs does not inherit the old time.
void TSSMC::GetZipOnServerDT(const QString& fFileName)
{
    try {
        TIniFile& ini = Services().Ini();
        const double lm = ini.ReadFloat(QStringLiteral("Main"), QStringLiteral("ServerLM"), 0);
        const double dt = ini.ReadFloat(QStringLiteral("Main"), QStringLiteral("SSMCDT"), 0);
        const qint64 size = ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("SSMCSize"), 0);
        const QFileInfo fi(fFileName);
        if (lm < FirstServerDay || dt < FirstServerDay || size < SSMCMinSize || size > SSMCMaxSize || !fi.exists()
            || fi.size() != size)
            return;
        const TDateTime ft = QDateTimeToDateTime(fi.lastModified());
        if (ft >= FirstServerDay && std::abs(ft - dt) <= ThreeSeconds)
            ServerLM = lm;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.GetZipOnServerDT: ") + whatText(e));
    }
}

// Saves the server time together with the file's size and change time, which GetZipOnServerDT()
// compares at the next start. If the file is absent or its size is out of range, the earlier
// entries stay as they are.
void TSSMC::PutZipOnServerDT(const QString& fFileName)
{
    try {
        const QFileInfo fi(fFileName);
        if (!fi.exists() || fi.size() < SSMCMinSize || fi.size() > SSMCMaxSize)
            return;
        TIniFile& ini = Services().Ini();
        ini.WriteFloat(QStringLiteral("Main"), QStringLiteral("ServerLM"), ServerLM);
        ini.WriteFloat(QStringLiteral("Main"), QStringLiteral("SSMCDT"), QDateTimeToDateTime(fi.lastModified()));
        ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("SSMCSize"), int(fi.size()));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TSSMC.PutZipOnServerDT: ") + whatText(e));
    }
}
