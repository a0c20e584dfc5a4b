#pragma once
// The program's keys in [Main] of Marrowind.ini with their types, defaults and ranges, and
// readers that apply them: a missing or unreadable value gives the default, a value outside
// the key's range gives its fallback (the default unless the table says otherwise).
#include "model/mn_DateTime.h"

#include <QString>
#include <optional>
#include <span>

class TIniFile;

enum class TMainKeyType {
    Bool,
    Int,
    Str,
    Float,
    /// A date or time stored the TMVIniFile way (number under Key + "f", text under Key).
    DateTime,
};

struct TMainKey {
    const char* Key;
    TMainKeyType Type;
    /// The default as stored text ("1", "Arial", "23:00:00"); nullptr when the default is
    /// decided at run time (the screen's resolution, the skin's scale mode) or there is none.
    const char* Default;
    /// Integers only: values outside Min..Max are replaced by Fallback.
    bool Ranged = false;
    int Min = 0, Max = 0, Fallback = 0;
};

/// Section of the program keys.
inline const QString MainSection = QStringLiteral("Main");

/// Every program key of [Main] (the start-up write test "inicheck" lives in the lower-case
/// section "main" and has no default).
std::span<const TMainKey> MainKeys();
/// The entry of a key (case-insensitive), nullptr when it is not in the table.
const TMainKey* FindMainKey(const QString& key);

/// Readers of [Main] keys with the table's default and range. A key without a default in the
/// table takes runtimeDefault (0, "" or false when that is not given either). A key that is not
/// in the table is a programming error: it is logged and runtimeDefault (or zero) returned.
int ReadMainInt(const TIniFile& ini, const QString& key, std::optional<int> runtimeDefault = std::nullopt);
bool ReadMainBool(const TIniFile& ini, const QString& key);
QString ReadMainString(const TIniFile& ini, const QString& key);
double ReadMainFloat(const TIniFile& ini, const QString& key);
/// Goes through the INI object's date reader, so a TMVIniFile reads the number key first.
TDateTime ReadMainDateTime(const TIniFile& ini, const QString& key);

/// The program's icon file: Marrowind.ico of the work folder, else [Main] Icon as a stored path
/// (relative to the work folder); "" when neither exists.
QString MainIconFile(const TIniFile& ini);
