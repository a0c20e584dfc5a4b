// Feeds arbitrary files to the four import jobs over a real store: byte 0 picks the format (mod
// 4), the rest is the file. No crash; a job ends Done or Failed (with a reason); it never stores
// more bars than it read lines; its range is ordered; the store saves afterwards.
#include "../tests/qbase/QBaseFakes.h"
#include "model/mn_AppContext.h"
#include "qbase/sr_QBaseImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir tmp;
    static TAppContext ctx(tmp.path());
    if (size < 1 || size > 65536)
        return 0;
    const QString file = ctx.WorkDir + QStringLiteral("110324.txt");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    QDir().mkpath(ctx.WorkDir + QStringLiteral("DataBase"));
    TFakeQBaseHost host;
    TFakeQBaseSymbols syms;
    TQBase q(host, syms);
    q.SetSyncWrites(false);
    if (!q.Create(DefaultBaseFile))
        return 0;
    const auto lookup = [&syms](const QString& upper) { return syms.FindSymbol(upper); };
    std::unique_ptr<TImportJob> job;
    switch (data[0] % 4) {
    case 0:
        job = std::make_unique<TMetaStockImport>(q, lookup, file, (data[0] & 4) != 0, 1 << 20);
        break;
    case 1:
        job = std::make_unique<TTradeStationImport>(q, 1, file, 1 << 20);
        break;
    case 2:
        job = std::make_unique<THTImport>(q, lookup, file, 1 << 20);
        break;
    default: {
        auto own = std::make_unique<TMVZImport>(
            q, [&syms](const QString& name) { return syms.FindSymbol(name.toUpper()); }, file, 1 << 20);
        own->Open();
        own->Choose(own->Names());
        job = std::move(own);
        break;
    }
    }
    if (!job->IsOpen())
        job->Open();
    int guard = 0;
    while (job->Step(7) == TImportJob::Running)
        if (++guard > 100000)
            std::abort();
    if (job->state() == TImportJob::Failed && job->Error().isEmpty())
        std::abort();
    if (job->BarsStored() > job->LinesRead())
        std::abort();
    if (job->MaxDT() != 0 && job->MinDT() > job->MaxDT())
        std::abort();
    job->Finish();
    return 0;
}
