// Takes arbitrary bytes as Marrowind.ini and reads every key of the [Main] table with its
// reader, then the whole program configuration (InitConfig, the trading week included). No
// input may crash; integer keys with a range stay in it; numbers read are finite.
#include "FuzzSilence.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "shell/mn_Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_main_config";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/main_config-XXXXXX" : QDir::tempPath() + "/main_config-XXXXXX");
    TAppContext ctx(dir.path());
    ctx.LogMode = 0;
    ctx.SetSound(std::make_unique<TSilentSound>());
    {
        QFile f(ctx.WorkDir + "Marrowind.ini");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    ctx.MainIni = std::make_unique<TMVIniFile>(ctx.WorkDir + "Marrowind.ini");
    const TIniFile& ini = *ctx.MainIni;
    for (const TMainKey& k : MainKeys()) {
        const QString key = QString::fromLatin1(k.Key);
        switch (k.Type) {
        case TMainKeyType::Int: {
            const int v = ReadMainInt(ini, key);
            if (k.Ranged && (v < k.Min || v > k.Max) && v != k.Fallback)
                std::abort();
            break;
        }
        case TMainKeyType::Bool:
            ReadMainBool(ini, key);
            break;
        case TMainKeyType::Float:
            if (!std::isfinite(ReadMainFloat(ini, key)))
                std::abort();
            break;
        case TMainKeyType::DateTime:
            if (!std::isfinite(ReadMainDateTime(ini, key)))
                std::abort();
            break;
        default:
            ReadMainString(ini, key);
            break;
        }
    }
    InitConfig();
    ReadStartSettings(ini);
    return 0;
}
