#pragma once
// Shared routines: fields of "^"-separated records, number texts, periods, versions, ordered
// ID lists, program start and window placement.
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

class TIniFile;

/// Raised by s2f for a text that is no number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Raised by RunProcess when the system cannot start the program.
class EOSError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Records and numbers ----

/// Field n (from 1) of a record separated by sep; "" when absent. Field 1 of a text without a
/// separator is the whole text.
QString Giz(const QString& text, int n, const QString& sep);
/// Giz with the record separator "^".
QString GIP(const QString& text, int n);
/// Position (from 1) of sub at or after position start (from 1); 0 when absent or when start
/// lies beyond the text.
qsizetype PosFrom(qsizetype start, const QString& text, const QString& sub);

/// The number of a text with "." or "," as decimal separator; "" gives 0. Throws
/// EConvertError("s2f: " + text + " " + reason) for a text that is no finite single number.
float s2f(const QString& text);
/// The value with the given number of decimals and "." as separator. Rounds half away from zero
/// on the value's exact binary form (1.005f lies just below 1.005 and gives "1.00").
QString f2s(int decimals, float value);
/// The decimal integer of a text, 0 when empty, not a number or out of range.
int StrToIntSafe(const QString& text);
/// Kilobytes as text: "0" for 0 or less, "1" for 1..1024, else bytes div 1024.
QString KBytesText(int64_t bytes);
/// value when low <= value < high, else low.
int InRangeOr(int value, int low, int high);
/// The integer part of x when low <= x <= high, else def (also for NaN).
int FloatInRangeOr(int low, int high, int def, double x);

/// Period names: -1 "День", -2 "Неделя", -3 "Месяц"; 0 or below -3 "1"; else the number.
QString PeriodText(int period);
/// -1 "Daily", -2 "Weekly", -3 "Monthly"; 0 or below -3 "1"; else the number.
QString PeriodTextEn(int period);
/// The period of a name or number (either language, any case, blanks ignored); 0, below -3 or
/// no number gives 1.
int StrToPeriod(const QString& text);
/// Replaces every occurrence of each character of chars by replacement, or deletes them when
/// replacement is the null character. One pass: a replacement that is itself listed is not
/// replaced again.
QString ws_ReplaceChar(const QString& text, const QString& chars, QChar replacement);

// ---- Ordered ID lists ----

/// The order of a list of IDs kept in [section] Count and keys 0..Count-1 of ini: the indices
/// into ids, first those named by the keys (each key takes the first remaining item with its
/// ID), then the rest in their order. Count is capped at the list size. Failure logs
/// "IDOrder <section> <message>" and gives the list unchanged.
std::vector<size_t> IDOrderIndices(const std::vector<int64_t>& ids, const QString& section, const TIniFile& ini);

/// Reorders list (items reached by idOf) as IDOrderIndices says.
template <class List, class IdOf> void IDOrder(List& list, const QString& section, const TIniFile& ini, IdOf idOf)
{
    if (list.empty())
        return;
    std::vector<int64_t> ids;
    ids.reserve(list.size());
    for (const auto& item : list)
        ids.push_back(int64_t(idOf(item)));
    const std::vector<size_t> order = IDOrderIndices(ids, section, ini);
    List sorted;
    sorted.reserve(list.size());
    for (size_t i : order)
        sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

/// The next ID of counter [Main] key: the stored value plus 1, written back before it is
/// returned. A damaged counter (no number, negative, or INT_MAX and above) is logged once and
/// repaired: counting goes on from the highest ID in use, that of the sections named
/// recordSections + ID (such as "Service_"), or from 0 without them. 0 (and a log line) when the
/// counter cannot be written.
int GetID(const QString& key, TIniFile& ini, const QString& recordSections = QString());
/// The highest number N (below INT_MAX - 1) of a section named prefix + N, 0 when there is none.
int HighestSectionNumber(const TIniFile& ini, const QString& prefix);

// ---- Versions ----

/// major * 65536^3 + minor * 65536^2 + release * 65536 + build.
int64_t VersionToInt64(uint16_t major, uint16_t minor, uint16_t release, uint16_t build);
/// A version text a.b.c.d (parts split at ".", or at "," where no "." is left; an empty part is
/// 0); 0 when a part is no number or above 65535.
int64_t StrToVersion64(const QString& text);

// ---- Programs and windows ----

/// Starts a command line (program and arguments, quoted where they hold blanks) without a
/// shell and without waiting; true when the system started it. Failure logs "RunProgram: ".
bool RunProgram(const QString& commandLine);
/// As RunProgram, but a failure throws EOSError with the system's reason. The show state of a
/// window is a hint that this system does not pass on.
void RunProcess(const QString& commandLine, int showState = 1);

/// Keeps a window's frame on the desktop (the rectangle of all screens): a frame that lies more
/// than margin beyond an edge is moved back to it; with enforceMinimum a smaller frame is
/// enlarged to minWidth x minHeight.
QRect CheckSizeAndPosition(const QRect& frame, const QRect& desktop, int margin, bool enforceMinimum = false,
    int minWidth = 0, int minHeight = 0);
/// The desktop that CheckSizeAndPosition keeps windows on: the smallest rectangle holding every
/// screen's area (empty areas are left out); an empty rectangle when there is no screen.
QRect DesktopRect(const std::vector<QRect>& screens);
