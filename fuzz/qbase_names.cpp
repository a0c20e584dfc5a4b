// Feeds arbitrary bytes to the names-file readers of the quote database: the names file, its
// sound copy and a backup are read, judged and asked for the names of the damaged base IDs.
// Nothing may crash; a name given back is a symbol of the list that no other base ID of the
// file carries and no two base IDs get; a name as the log shows it holds no control character.
//
// Input: byte 0 = bytes of the names file, byte 1 = bytes of the copy (each up to 255; 255 in
// byte 0 takes the whole rest as the names file); then the names file, the copy, and the rest
// (a backup).
#include "model/mn_IniDocument.h"
#include "qbase/sr_QBaseNames.h"

#include <QSet>
#include <cstdint>
#include <cstdlib>

namespace {

QByteArray take(const uint8_t*& p, size_t& left, size_t n)
{
    n = std::min(n, left);
    QByteArray out(reinterpret_cast<const char*>(p), qsizetype(n));
    p += n;
    left -= n;
    return out;
}

bool printable(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t* p = data + 2;
    size_t left = size - 2;
    const QByteArray names = take(p, left, data[0] == 255 ? left : data[0]);
    const QByteArray copy = take(p, left, data[1]);
    const QByteArray backup = take(p, left, left);

    const QSet<QString> list{QStringLiteral("EURUSD"), QStringLiteral("USDJPY"), QStringLiteral("XAUUSD"),
        QStringLiteral("GBPUSD"), QStringLiteral("Ё")};
    const TQBaseNameInList inList = [&list](const QString& n) { return list.contains(n); };

    const TQBaseNamesText text = QBaseReadNames(names);
    (void)QBaseNamesSound(names, &copy, inList);
    (void)QBaseNamesSound(names, nullptr, inList);
    std::map<int, QString> wanted;
    for (auto it = text.Names.cbegin(); it != text.Names.cend(); ++it) {
        if (!printable(QBaseNameForLog(it.value())))
            std::abort();
        if (text.Unreadable.contains(it.key()) || !inList(it.value()))
            wanted.emplace(it.key(), it.value());
    }
    // base IDs a damaged key may have lost
    for (int id = 1; id <= 3; ++id)
        if (!text.Names.contains(id))
            wanted.emplace(id, QString());
    const std::vector<TQBaseNameSource> sources{
        {QStringLiteral("Database.n1"), QBaseNamesOf(TIniDocument::Parse(copy))},
        {QStringLiteral("Database.s1.bak"), QBaseNamesOf(TIniDocument::Parse(backup))}};
    const TQBaseNameChoices choices = QBaseChooseNames(text.Names, wanted, sources, inList);
    QSet<QString> given;
    for (const TQBaseNameChoice& c : choices.Chosen) {
        if (!inList(c.Name) || wanted.count(c.BaseID) == 0 || given.contains(c.Name))
            std::abort();
        given.insert(c.Name);
        for (auto it = text.Names.cbegin(); it != text.Names.cend(); ++it)
            if (it.key() != c.BaseID && it.value() == c.Name)
                std::abort();
    }
    return 0;
}
