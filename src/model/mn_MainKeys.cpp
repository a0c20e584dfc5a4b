/*
 * Keeps the table of [Main] keys and the typed readers that consult it before asking the INI
 * object for a value. A reader converts the entry's default text to its own type and passes it
 * along as the value to use when nothing is stored; the integer reader then also checks the result
 * against the entry's range. An unknown key is logged, but the read still goes ahead with a
 * fallback default. The icon lookup at the end works apart from the table and checks the disk
 * instead.
 */
#include "model/mn_MainKeys.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"

#include <QFileInfo>
#include <array>

namespace {
using T = TMainKeyType;

// The values after the default text are Ranged, Min, Max and Fallback. In the ranged entries
// Fallback repeats the default as a number, so change both together. Lang's default of -1 lies
// outside its own range 0..1: an unset key fails the range check and still comes out as -1, which
// keeps "not chosen" distinct from both languages.
const std::array kMainKeys = {
    TMainKey{"inicheck", T::Int, nullptr},
    TMainKey{"Lang", T::Int, "-1", true, 0, 1, -1},
    TMainKey{"MainFont", T::Str, "Arial"},
    TMainKey{"MainFontSize", T::Int, "8"},
    TMainKey{"LogSave", T::Bool, "1"},
    TMainKey{"LogSize", T::Int, "10485760", true, 51200, 52428800, 10485760},
    TMainKey{"LogMode", T::Int, "1", true, 0, 2, 1},
    TMainKey{"OnlyOne", T::Bool, "1"},
    TMainKey{"CacheReset", T::Bool, "0"},
    TMainKey{"FirstRun", T::Bool, "0"},
    TMainKey{"WorkWeekGMT", T::Bool, "0"},
    TMainKey{"ConfAutoWeek", T::Bool, "1"},
    TMainKey{"WeekStart", T::Int, "6", true, 0, 6, 6},
    TMainKey{"WeekEnd", T::Int, "4", true, 0, 6, 4},
    TMainKey{"WeekStartTime", T::DateTime, "23:00:00"},
    TMainKey{"WeekEndTime", T::DateTime, "23:00:00"},
    TMainKey{"ScaleMode", T::Int, nullptr},
    TMainKey{"PPI", T::Int, nullptr},
    TMainKey{"Skin", T::Str, nullptr},
    TMainKey{"frm", T::Int, "0"},
    TMainKey{"DebugLinks", T::Bool, "0"},
    TMainKey{"BetaMode", T::Bool, "0"},
    TMainKey{"ShowButtons", T::Bool, "0"},
    TMainKey{"ShowToolbar", T::Bool, "1"},
    TMainKey{"RenderMode", T::Int, "0", true, 0, 2, 0},
    TMainKey{"Icon", T::Str, nullptr},
    TMainKey{"SymCheck", T::Int, "0"},
    TMainKey{"TSCheck", T::Bool, "1"},
    TMainKey{"RTDCheck", T::Bool, "1"},
    TMainKey{"ServiceID", T::Int, "0"},
    TMainKey{"dtCheckUpdatesSuccess", T::Float, "0"},
    TMainKey{"BRType", T::Int, "0"},
    TMainKey{"ConfHide", T::Bool, "1"},
    TMainKey{"ConfHideWinTB", T::Bool, "1"},
    TMainKey{"ConfAni", T::Bool, "1"},
    TMainKey{"ConfAutoStart", T::Bool, "0"},
    TMainKey{"ConfClose", T::Bool, "1"},
    TMainKey{"ConfDelService", T::Bool, "1"},
    TMainKey{"ConfDelSynonym", T::Bool, "1"},
    TMainKey{"ConfDelSymbol", T::Bool, "1"},
    TMainKey{"ConfStopService", T::Bool, "0"},
    TMainKey{"ConfStopStream", T::Bool, "0"},
    TMainKey{"ConfAutoDownloadData", T::Bool, "1"},
    TMainKey{"ConfAutoCheckUpdates", T::Bool, "1"},
    TMainKey{"ConfViewData", T::Bool, "1"},
    TMainKey{"ConfHint", T::Bool, "1"},
    TMainKey{"ConfSound", T::Bool, "1"},
};

// The table's entry, or nullptr after logging a key that is not in it.
const TMainKey* Entry(const QString& key, const char* reader)
{
    const TMainKey* k = FindMainKey(key);
    if (!k)
        LogError(TrShown(QStringLiteral("%1: неизвестный ключ [Main] %2")).arg(QLatin1String(reader), key));
    return k;
}

// The default text of a key: the table's, else the given run-time one.
QString DefaultText(const TMainKey* k, const QString& runtime = QString())
{
    // A default in the table wins over the run-time one, which counts only for an unknown key or
    // an entry whose Default is nullptr.
    return k && k->Default ? QString::fromLatin1(k->Default) : runtime;
}
} // namespace

std::span<const TMainKey> MainKeys()
{
    // The span views a static array, so it and pointers to its entries stay valid while the
    // program runs.
    return kMainKeys;
}

const TMainKey* FindMainKey(const QString& key)
{
    for (const TMainKey& k : kMainKeys) {
        if (key.compare(QLatin1String(k.Key), Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

int ReadMainInt(const TIniFile& ini, const QString& key, std::optional<int> runtimeDefault)
{
    const TMainKey* k = Entry(key, "ReadMainInt");
    // The run-time default makes a round trip through text so that both sources share one
    // conversion.
    const int def = DefaultText(k, QString::number(runtimeDefault.value_or(0))).toInt();
    const int v = ini.ReadInteger(MainSection, key, def);
    // The check also covers the default just applied. A stored LogSize of 1000 is below 51200 and
    // gives 10485760, not the nearest bound.
    if (k && k->Ranged && (v < k->Min || v > k->Max))
        return k->Fallback;
    return v;
}

bool ReadMainBool(const TIniFile& ini, const QString& key)
{
    // Just the exact text "1" makes the default true; a key without a default therefore reads as
    // false.
    return ini.ReadBool(MainSection, key, DefaultText(Entry(key, "ReadMainBool")) == QLatin1String("1"));
}

QString ReadMainString(const TIniFile& ini, const QString& key)
{
    return ini.ReadString(MainSection, key, DefaultText(Entry(key, "ReadMainString")));
}

double ReadMainFloat(const TIniFile& ini, const QString& key)
{
    return ini.ReadFloat(MainSection, key, DefaultText(Entry(key, "ReadMainFloat")).toDouble());
}

TDateTime ReadMainDateTime(const TIniFile& ini, const QString& key)
{
    // Text that yields no date leaves the optional empty, and 0.0 is used instead.
    const std::optional<TDateTime> def = IniTextToDateTime(DefaultText(Entry(key, "ReadMainDateTime")));
    return ini.ReadDateTime(MainSection, key, def.value_or(0.0));
}

QString MainIconFile(const TIniFile& ini)
{
    try {
        const QString own = AppContext().WorkDir + QStringLiteral("Marrowind.ico");
        // isFile() is false for a folder of that name, so the search then moves on to the stored
        // path.
        if (QFileInfo(own).isFile())
            return own;
        const QString stored = ini.ReadString(QStringLiteral("Main"), QStringLiteral("Icon"), QString()).trimmed();
        if (stored.isEmpty())
            return QString();
        const QString path = LocalPath(stored);
        return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
    } catch (const std::exception&) {
        return QString();
    }
}
