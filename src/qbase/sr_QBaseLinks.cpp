#include "qbase/sr_QBaseLinks.h"

#include "model/mn_AppContext.h"
#include "model/mn_HistoryFiles.h"
#include "model/mn_Progress.h"
#include "model/mn_ShownText.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseImport.h"
#include "qbase/sr_QBaseImportRun.h"
#include "qbase/sr_SSMC.h"

#include <QElapsedTimer>
#include <QTimer>
#include <climits>

namespace {

/// Registers the download service's side in the context while it lives.
class TDownloadRegistration {
public:
    explicit TDownloadRegistration(IHistoryDownloadSide& side)
        : side_(side)
    {
        AppContext().HistoryDownload = &side_;
    }
    ~TDownloadRegistration()
    {
        if (AppContext().HistoryDownload == &side_)
            AppContext().HistoryDownload = nullptr;
    }

private:
    IHistoryDownloadSide& side_;
};

/// A downloaded file imported a batch of lines at a time: each deferred step reads lines until
/// about StepBudgetMs have passed, so the window's thread is never held for long; the plain
/// progress window shows the bytes read when asked for. A child of the History Database service:
/// it ends with it, and it never touches a store its service no longer holds.
class TDownloadImport : public QObject {
public:
    TDownloadImport(TSrQBase& q, const QString& fileName, bool clearData, bool progress,
        std::function<void(const THistoryImportResult&)> done)
        : QObject(&q)
        , service_(q)
        , store_(q.QBase())
        , done_(std::move(done))
        , job_(*q.QBase(), ImportFindSymbol, fileName, clearData)
    {
        job_.Open();
        if (progress && job_.state() == TImportJob::Running) {
            view_ = &PlainProgress();
            view_->SetCaption(QStringLiteral("Подождите"));
            view_->SetText(TrShown(QStringLiteral("Импорт")) + QLatin1Char(' ') + fileName);
            view_->SetRange(0, int(std::min<qint64>(job_.FileSize() / 1024, INT_MAX)));
            view_->SetPosition(0);
            view_->SetCancelVisible(false);
            view_->ShowAt(TProgressPlace::User);
        }
        QTimer::singleShot(0, this, [this] { step(); });
    }
    ~TDownloadImport() override
    {
        closeProgress();
        if (done_) {
            // the service went away before the end: nothing was finished
            auto done = std::move(done_);
            done(THistoryImportResult());
        }
    }

private:
    bool storeAlive() const { return SrQBase() == &service_ && service_.Status == 1 && service_.QBase() == store_; }
    void closeProgress()
    {
        if (view_) {
            IProgressView* v = view_;
            view_ = nullptr;
            v->Close();
        }
    }
    void step()
    {
        if (!storeAlive() || AppContext().AppClosing) {
            end(THistoryImportResult());
            return;
        }
        QElapsedTimer t;
        t.start();
        TImportJob::State st = TImportJob::Running;
        do
            st = job_.Step(LinesPerBatch);
        while (st == TImportJob::Running && t.elapsed() < StepBudgetMs);
        if (view_)
            view_->SetPosition(int(std::min<qint64>(job_.BytesRead() / 1024, INT_MAX)));
        if (st == TImportJob::Running) {
            QTimer::singleShot(0, this, [this] { step(); });
            return;
        }
        THistoryImportResult r;
        r.Bars = job_.BarsStored();
        r.LastBarDT = job_.LastBarDT();
        if (st == TImportJob::Failed) {
            r.Error = job_.Error();
            for (const QString& line : ImportFailureLines(job_, true))
                service_.Eo(line);
        }
        job_.Finish();
        r.Ran = true;
        // the downloaded range is exported again at once and the database window shows it
        ImportEndSteps(service_, job_.MinDT(), job_.MaxDT(), job_.MaxDT() != 0);
        Q_EMIT service_.SymListRefresh();
        end(r);
    }
    void end(const THistoryImportResult& r)
    {
        closeProgress();
        auto done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        if (done)
            done(r);
    }

    static constexpr int LinesPerBatch = 200;
    static constexpr qint64 StepBudgetMs = 20;
    TSrQBase& service_;
    TQBase* store_;
    std::function<void(const THistoryImportResult&)> done_;
    TMetaStockImport job_;
    IProgressView* view_ = nullptr;
};

class TQBaseStore : public IHistoryStore {
public:
    bool Working() const override
    {
        TSrQBase* q = SrQBase();
        return q && q->Status == 1 && q->QBase();
    }
    QString Caption() const override
    {
        TSrQBase* q = SrQBase();
        return q ? q->Caption : QString();
    }
    void ImportMetaStock(const QString& fileName, bool clearData, bool progress,
        std::function<void(const THistoryImportResult&)> done) override
    {
        TSrQBase* q = SrQBase();
        if (!q || q->Status != 1 || !q->QBase()) {
            QTimer::singleShot(0, [done = std::move(done)] { done(THistoryImportResult()); });
            return;
        }
        new TDownloadImport(*q, fileName, clearData, progress, std::move(done));
    }
    void CorrectedListUpdate(const QString& fileName) override;
};

} // namespace

static bool QBaseHistoryNameParser(const QString& name, TDHSFileName& out)
{
    return DHSFileNameToDateTime(name, out.Day, out.Kind, out.DT, out.Complete);
}

void TQBaseStore::CorrectedListUpdate(const QString& fileName)
{
    TSrQBase* q = SrQBase();
    if (!q || !q->QBase())
        return;
    TBlockList spikes;
    if (TSSMC* c = SSMC())
        spikes = c->SpikeList;
    q->QBase()->CorrectedListUpdate(fileName, spikes, QBaseHistoryNameParser);
}

void InstallQBaseHistoryLinks()
{
    THistoryLinks& l = HistoryLinks();
    l.AttachDownload = [](IHistoryDownloadSide& side) {
        return std::unique_ptr<void, void (*)(void*)>(
            new TDownloadRegistration(side), [](void* p) { delete static_cast<TDownloadRegistration*>(p); });
    };
    if (!l.Store)
        l.Store = std::make_shared<TQBaseStore>();
    // a start of the download service asks for the corrected blocks again; after its stop the
    // control file's next check comes at the first, short tick
    l.ControlFileRequestAgain = [] {
        if (TSSMC* c = SSMC())
            c->SpikeDownloaded = false;
    };
    l.ControlFileResetTimer = [] {
        if (TSSMC* c = SSMC())
            c->ResetTimer(true);
    };
}
