/*
 * Keeps column widths and ID lists in numbered keys of an ini section, working on plain vectors
 * whose index is the key. Writers group their changes in a TIniBatch and commit at the end;
 * readers check each stored number before narrowing it to int and skip what does not fit. The
 * column chooser uses two sections: [name] remembers the width of a hidden column, while
 * [name-grid] holds the current widths, 0 for hidden.
 */
#include "shell/mn_GridTools.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"

#include <map>
#include <numeric>

namespace {

QString gridSection(const QString& name)
{
    return name + QStringLiteral("-grid");
}

/// The number of a key written as a plain decimal ("0", "17"; not "007" or "+1"), -1 otherwise.
int keyNumber(const QString& key)
{
    // Nine digits at most keep n within int: 999999999 is below 2147483647, so the loop cannot
    // overflow.
    if (key.isEmpty() || key.size() > 9)
        return -1;
    // Gives each number a single spelling, the one QString::number writes, so two keys cannot
    // claim the same place in a list.
    if (key.size() > 1 && key.front() == u'0')
        return -1;
    int n = 0;
    for (QChar c : key) {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}

} // namespace

void SaveGridColumns(const QString& name, const std::vector<int>& widths, TIniFile& ini)
{
    const QString section = gridSection(name);
    TIniBatch batch(ini);
    for (size_t i = 0; i < widths.size(); ++i)
        ini.WriteInteger(section, QString::number(i), widths[i]);
    batch.Commit();
}

void LoadGridColumns(const QString& name, std::vector<int>& widths, const TIniFile& ini)
{
    const QString section = gridSection(name);
    for (size_t i = 0; i < widths.size(); ++i) {
        const QString key = QString::number(i);
        const int64_t v = ini.ReadInt64(section, key, widths[i]);
        if (v < 0 || v > MaxGridColumnWidth) {
            LogError(TrShown(QStringLiteral("LoadGridColumns: %1 [%2] %3=%4 вне 0..%5"))
                         .arg(ini.FileName(), section, key)
                         .arg(v)
                         .arg(MaxGridColumnWidth));
            continue;
        }
        widths[i] = int(v);
    }
}

bool FitLastColumn(std::vector<int>& widths, int gridWidth)
{
    if (HasAppContext() && AppContext().AppClosing)
        return false;
    if (widths.size() <= 2)
        return false;
    // The size check above guarantees that a last element exists to leave out. The 64-bit start
    // value keeps the sum from overflowing int.
    const int64_t sum = std::accumulate(widths.begin(), widths.end() - 1, int64_t(0));
    if (sum >= gridWidth)
        return false;
    const int64_t rest = gridWidth - sum;
    // With a grid of 500, other columns of 200 and 150 leave 150; with 200 and 299 the rest is 1,
    // and the column still gets 3.
    widths.back() = rest < 3 ? 3 : int(rest);
    return true;
}

std::vector<TColumnChoice> GridColumnChoices(const std::vector<int>& widths, const std::vector<QString>& captions)
{
    std::vector<TColumnChoice> out;
    for (size_t i = 0; i < captions.size() && i < widths.size(); ++i)
        out.push_back({captions[i], widths[i] != 0});
    return out;
}

bool ApplyGridColumnChoices(
    std::vector<int>& widths, const std::vector<TColumnChoice>& choices, const QString& name, TIniFile& ini)
{
    const bool anyChecked
        = std::any_of(choices.begin(), choices.end(), [](const TColumnChoice& c) { return c.Checked; });
    if (!anyChecked)
        return false;
    TIniBatch batch(ini);
    for (size_t i = 0; i < choices.size() && i < widths.size(); ++i) {
        const QString key = QString::number(i);
        if (!choices[i].Checked) {
            // A column that is already hidden must not write its 0 over the remembered width.
            // Unchecking a column of 80 stores 80 in [name], and checking it again brings 80 back.
            if (widths[i] != 0)
                ini.WriteInteger(name, key, widths[i]);
            widths[i] = 0;
        } else if (widths[i] == 0) {
            const int64_t v = ini.ReadInt64(name, key, 60);
            widths[i] = v >= 1 && v <= MaxGridColumnWidth ? int(v) : 60;
        }
    }
    SaveGridColumns(name, widths, ini);
    batch.Commit();
    return true;
}

std::vector<int> ReadIDList(const TIniFile& ini, const QString& section)
{
    std::vector<int> ids;
    const int64_t count = ini.ReadInt64(section, QStringLiteral("Count"), 0);
    if (count < 0) {
        LogError(TrShown(QStringLiteral("ReadIDList: %1 [%2] Count=%3 меньше нуля"))
                     .arg(ini.FileName(), section)
                     .arg(count));
        return ids;
    }
    // The keys the section really holds, in number order: a huge Count costs nothing.
    std::map<int, QString> keys;
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
        const int n = keyNumber(key);
        // Keys from Count upwards are ignored. The map orders by number, so "10" comes after "2"
        // wherever the lines stand in the section.
        if (n >= 0 && n < count)
            keys.emplace(n, key);
    }
    ids.reserve(keys.size());
    for (const auto& [n, key] : keys) {
        // INT64_MIN marks a value that could not be read as a number; it is skipped without a log
        // line, unlike a number that does not fit into int.
        const int64_t id = ini.ReadInt64(section, key, INT64_MIN);
        if (id == INT64_MIN)
            continue;
        if (id < INT_MIN || id > INT_MAX) {
            LogError(TrShown(QStringLiteral("ReadIDList: %1 [%2] %3 вне диапазона")).arg(ini.FileName(), section, key));
            continue;
        }
        ids.push_back(int(id));
    }
    return ids;
}

void WriteIDList(TIniFile& ini, const QString& section, const std::vector<int>& ids)
{
    TIniBatch batch(ini);
    ini.WriteInteger(section, QStringLiteral("Count"), int(ids.size()));
    for (size_t i = 0; i < ids.size(); ++i)
        ini.WriteInteger(section, QString::number(i), ids[i]);
    // After a list shrinks from 5 IDs to 3, this removes "3" and "4". "Count" stays, because
    // keyNumber gives -1 for it.
    for (const auto& [key, value] : ini.ReadSectionValues(section)) {
        const int n = keyNumber(key);
        if (n >= 0 && size_t(n) >= ids.size())
            ini.DeleteKey(section, key);
    }
    batch.Commit();
}
