// Reads an arbitrary value with every reader of the settings files: integer, Boolean, number,
// date-time, date and time (plain and in the number-first form), and the shared number readers.
// No value may crash; a number read is finite, a date-time a usable moment or the default.
#include "FuzzSilence.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Time.h"
#include "model/mn_Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_ini_values";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/ini_values-XXXXXX" : QDir::tempPath() + "/ini_values-XXXXXX");
    static TAppContext ctx(dir.path());
    ctx.LogMode = 0;
    ctx.SetSound(std::make_unique<TSilentSound>());
    const QByteArray value(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = ctx.WorkDir + "v.ini";
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write("[S]\r\nK=" + value + "\r\n");
    }
    const QString s = QStringLiteral("S"), k = QStringLiteral("K");
    constexpr TDateTime def = 12345.5;
    TIniFile plain(path);
    TMVIniFile numberFirst(path);
    for (const TIniFile* ini : {static_cast<const TIniFile*>(&plain), static_cast<const TIniFile*>(&numberFirst)}) {
        ini->ReadString(s, k, QString());
        ini->ReadInteger(s, k, 7);
        ini->ReadInt64(s, k, 7);
        ini->ReadBool(s, k, true);
        if (!std::isfinite(ini->ReadFloat(s, k, 1.5)))
            std::abort();
        for (const TDateTime d : {ini->ReadDateTime(s, k, def), ini->ReadDate(s, k, def), ini->ReadTime(s, k, def)})
            if (!std::isfinite(d) || (d != def && !IsValidDateTime(d) && !(d >= 0 && d < 1)))
                std::abort();
    }
    const QString text = QString::fromUtf8(value);
    if (const auto dt = IniTextToDateTime(text); dt && !std::isfinite(*dt))
        std::abort();
    try {
        if (!std::isfinite(s2f(text)))
            std::abort();
    } catch (const std::exception&) {
    }
    StrToIntSafe(text);
    return 0;
}
