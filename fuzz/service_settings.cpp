// Loads the services of arbitrary bytes taken as Marrowind.ini with the program's real service
// classes: the quote-server client, the random source, the History Database and the rest read
// their settings from the sections the bytes make. No input may crash; every loaded service
// has its own ID and row and is never its own subscriber. The services are loaded without their
// automatic start ("/NA"): a client would dial whatever host the bytes name, and the History
// Database would open whatever file they name. The random source, which touches nothing outside,
// is started and runs one pass.
#include "FuzzSilence.h"
#include "model/mn_AppContext.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "services/sr_RND.h"
#include "shell/sr_ServiceClasses.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_service_settings";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/service_settings-XXXXXX" : QDir::tempPath() + "/service_settings-XXXXXX");
    TAppContext ctx(dir.path());
    ctx.LogMode = 0;
    ctx.SetSound(std::make_unique<TSilentSound>());
    QDir(ctx.WorkDir + "Log").removeRecursively();
    QDir(ctx.WorkDir + "Database").removeRecursively();
    QFile f(ctx.WorkDir + "Marrowind.ini");
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    RegisterServiceClasses();
    LoadServices({QStringLiteral("fuzz"), QStringLiteral("/NA")});
    QSet<int> ids;
    const auto& list = Services().ServiceList;
    for (size_t i = 0; i < list.size(); ++i) {
        const TService* s = list[i];
        if (ids.contains(s->ID) || s->SGR != int(i) + 1 || s->HasClient(s))
            std::abort();
        ids.insert(s->ID);
    }
    for (TService* s : list) {
        if (auto* rnd = dynamic_cast<TSrRND*>(s)) {
            rnd->Start();
            rnd->Timer();
            rnd->Stop();
        }
    }
    Services().Clear();
    return 0;
}
