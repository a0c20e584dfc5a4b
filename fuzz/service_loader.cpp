// Loads the services of arbitrary bytes taken as Marrowind.ini, with fake classes registered
// under the stored class names. No input may crash; every loaded service has its own ID, its
// row number, and is never its own subscriber.
#include "model/mn_AppContext.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

// Carries nothing but these flags, so a run exercises loading and not what a service does. A
// source gets NeedData 0, the others get 1.
class TFake : public TService {
public:
    TFake(bool source, bool only)
    {
        qServer = source;
        NeedData = source ? 0 : 1;
        OnlyOne = only;
    }
};

void registerFakes()
{
    RegServiceClass(QStringLiteral("TsrNetClientDM"), [] { return new TFake(true, true); });
    RegServiceClass(QStringLiteral("TSrQBase"), [] { return new TFake(false, true); });
    RegServiceClass(QStringLiteral("TSrRND"), [] { return new TFake(true, false); });
    RegServiceClass(QStringLiteral("TSrDDEServer"), [] { return new TFake(false, false); });
}

void loadServices(const QByteArray& bytes)
{
    // QCoreApplication keeps references to argc and argv, and a process may have just one, so all
    // of these outlive the call and serve every input.
    static int argc = 1;
    static char name[] = "fuzz_service_loader";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/service_loader-XXXXXX" : QDir::tempPath() + "/service_loader-XXXXXX");
    // The context is built anew for each input, while the folder under it stays; the log and the
    // ini file are therefore cleared or rewritten here.
    TAppContext ctx(dir.path());
    ctx.LogMode = 0;
    QDir(ctx.WorkDir + "Log").removeRecursively();
    QFile f(ctx.WorkDir + "Marrowind.ini");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(bytes);
    // Closing flushes the bytes to disk, which must happen before LoadServices reads them.
    f.close();
    registerFakes();
    LoadServices({QStringLiteral("fuzz")});
    QSet<int> ids;
    const auto& list = Services().ServiceList;
    for (size_t i = 0; i < list.size(); ++i) {
        const TService* s = list[i];
        // Rows count from 1, so the service at index 0 must have SGR 1. The set holds the IDs of
        // the earlier rows and so reveals a duplicate.
        if (ids.contains(s->ID) || s->SGR != int(i) + 1 || s->HasClient(s))
            std::abort();
        ids.insert(s->ID);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    loadServices(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
