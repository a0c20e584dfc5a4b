#include "qbase/sr_QBaseLinks.h"

#include "model/mn_AppContext.h"
#include "model/mn_HistoryFiles.h"
#include "qbase/sr_QBase.h"
#include "qbase/sr_QBaseImport.h"
#include "qbase/sr_SSMC.h"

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

class TQBaseStore : public IHistoryStore {
public:
    bool Working() const override
    {
        TSrQBase* q = SrQBase();
        return q && q->Status == 1 && q->QBase();
    }
    THistoryImportResult ImportMetaStock(const QString& fileName, bool clearData) override
    {
        THistoryImportResult r;
        TSrQBase* q = SrQBase();
        if (!q || q->Status != 1 || !q->QBase())
            return r;
        TMetaStockImport job(*q->QBase(), ImportFindSymbol, fileName, clearData);
        job.Open();
        job.Run();
        job.Finish();
        r.Bars = job.BarsStored();
        r.LastBarDT = job.LastBarDT();
        if (job.state() == TMetaStockImport::Failed) {
            r.Error = job.Error();
            for (const QString& line : ImportFailureLines(job, true))
                q->Eo(line);
        }
        r.Ran = true;
        q->lgd(QStringLiteral("Обновление графиков, реэкспорт истории ASCII Maker: %1 - %2")
                   .arg(FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm"), job.MinDT()),
                       FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm"), job.MaxDT())));
        Q_EMIT q->SymListRefresh();
        return r;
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
