// The sound copy of the names file (Database.n1) and the names the check takes back from it.
// Every database here starts as one from before the copy existed (the four files only), is
// opened once sound as the program opens it (the check with the program's list of symbols,
// then the store), and is then damaged in its names file.
#include "HistoryFixture.h"
#include "QBaseDbBuilder.h"
#include "QBaseFakes.h"
#include "model/mn_IniDocument.h"
#include "qbase/sr_QBaseNames.h"
#include "qbase/sr_QBaseRecoverer.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeProgress.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

constexpr int Days = 100;
constexpr int FirstDay = 45000;

/// Three symbols of Days days each: base IDs 1..3 named EURUSD, USDJPY, XAUUSD.
QBaseDbBuilder database()
{
    QBaseDbBuilder b;
    b.Names = {{1, QStringLiteral("EURUSD")}, {2, QStringLiteral("USDJPY")}, {3, QStringLiteral("XAUUSD")}};
    for (int d = 0; d < Days; ++d)
        for (int id = 1; id <= 3; ++id)
            b.Add(FirstDay + d, id, 1.0f + float(d * 3 + id) * 0.001f);
    b.MakeIndex();
    return b;
}

/// The bytes with the text what replaced by by (of the same length: bytes changed in place).
QByteArray changed(QByteArray bytes, const char* what, const char* by)
{
    const int at = bytes.indexOf(what);
    EXPECT_GE(at, 0) << what;
    if (at >= 0)
        bytes.replace(at, qsizetype(qstrlen(what)), by);
    return bytes;
}

/// The bytes cut just after the text what.
QByteArray cutAfter(const QByteArray& bytes, const char* what)
{
    const int at = bytes.indexOf(what);
    EXPECT_GE(at, 0) << what;
    return bytes.left(at + int(qstrlen(what)));
}

class QBaseNamesCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(wd.File("Database"));
        fs.Tmp = tmpDir.path() + '/';
        base = wd.File("Database/Database.q1");
        syms.Names = {{1, QStringLiteral("EURUSD")}, {2, QStringLiteral("USDJPY")}, {3, QStringLiteral("XAUUSD")}};
    }
    QString name(const char* ext) const { return wd.File(QStringLiteral("Database/Database") + ext); }
    QByteArray bytes(const char* ext) const { return wd.Read(QStringLiteral("Database/Database") + ext); }
    void put(const char* ext, const QByteArray& b) const { QBaseDbBuilder::WriteFile(name(ext), b); }
    QString log() const { return QString::fromUtf8(wd.Read("Log/DatabaseCheck.log")); }
    void clean()
    {
        QDir(wd.File("Database")).removeRecursively();
        QDir().mkpath(wd.File("Database"));
        QFile::remove(wd.File("Log/DatabaseCheck.log"));
    }
    /// The check with the program's list (the names of syms).
    int check()
    {
        QSet<QString> list;
        for (const QString& n : syms.Names)
            list.insert(n.toUpper());
        TDirectRecovererHost host(fs);
        return QBaseCheckRecoverWith(
            base, host, 0, [](const TPromptRequest&) { return int(mrYes); }, &list);
    }
    /// Opens the database as the program does (the check, then the store) and returns the
    /// symbols of syms whose whole history the store serves.
    QList<int> served()
    {
        const int code = check();
        TFakeQBaseHost host;
        TQBase q(host, syms);
        QList<int> out;
        if (!q.Create(base, [code](const QString&) { return code; }))
            return out;
        for (auto it = syms.Names.cbegin(); it != syms.Names.cend(); ++it)
            if (q.QBaseMin(it.key()) == FirstDay && q.QBaseMax(it.key()) == FirstDay + Days - 1)
                out << it.key();
        return out;
    }

    /// A database from before the copy existed, opened once sound.
    void openedSound(const QBaseDbBuilder& b)
    {
        clean();
        b.Write(base);
        ASSERT_EQ(served(), (QList<int>{1, 2, 3}));
    }

    TestWorkDir wd;
    FakePrompt& prompt = FakePrompt::Install(wd.Context());
    FakeProgressWindows& progress = FakeProgressWindows::Install(wd.Context());
    QTemporaryDir tmpDir;
    FakeFreeSpace fs;
    QString base;
    TFakeQBaseSymbols syms;
};

TEST_F(QBaseNamesCopy, SoundNamesFileIsCopiedAndADamagedOneNeverReachesTheCopy)
{
    const QBaseDbBuilder b = database();
    b.Write(base);
    ASSERT_FALSE(QFileInfo::exists(name(".n1")));
    // The first sound opening of a database from before the copy existed makes it.
    EXPECT_EQ(served(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(bytes(".n1"), bytes(".s1"));
    EXPECT_TRUE(bytes(".n1").contains("3=XAUUSD"));

    {
        // The store gives a new symbol its base ID and renews the copy once the file reads back.
        syms.Names[4] = QStringLiteral("GBPUSD");
        TFakeQBaseHost host;
        TQBase q(host, syms);
        ASSERT_TRUE(q.Create(base, [](const QString&) { return QBaseCheckOk; }));
        q.Put(4, EncodeDate(2024, 3, 4) + 10 * OneHour, 1, 1, 1, 1);
        EXPECT_TRUE(bytes(".s1").contains("4=GBPUSD"));
        EXPECT_EQ(bytes(".n1"), bytes(".s1"));
    }

    // A damaged names file opened without a check (or one the check could not mend) is no sound
    // one: the copy keeps the names it had.
    const QByteArray copy = bytes(".n1");
    for (const QByteArray& damaged : {changed(bytes(".s1"), "3=XAUUSD", "3=XAAUSD"),
             changed(bytes(".s1"), "2=USDJPY", "2=US\x1dJPY"), changed(bytes(".s1"), "4=GBPUSD", "4=EURUSD")}) {
        SCOPED_TRACE(damaged.toStdString());
        put(".s1", damaged);
        TFakeQBaseHost host;
        TQBase q(host, syms);
        ASSERT_TRUE(q.Create(base, [](const QString&) { return QBaseCheckOk; }));
        EXPECT_EQ(bytes(".n1"), copy);
    }
}

TEST_F(QBaseNamesCopy, DamagedNamesComeBackFromTheSoundCopy)
{
    struct TCase {
        const char* Name;
        std::function<QByteArray(const QByteArray&)> Damage;
        const char* Told; ///< the line of the check's log
        bool DamagedKept; ///< the damaged file is kept as Database.s1.bak
    };
    const TCase cases[] = {
        {"a flipped byte inside a name", [](const QByteArray& s) { return changed(s, "3=XAUUSD", "3=XAAUSD"); },
            "3: XAAUSD → XAUUSD, из Database.n1", true},
        {"a control character inside a name", [](const QByteArray& s) { return changed(s, "2=USDJPY", "2=US\x1dJPY"); },
            "2: US\\x1dJPY → USDJPY, из Database.n1", true},
        {"a cut inside a name", [](const QByteArray& s) { return cutAfter(s, "3=XAU"); },
            "3: XAU → XAUUSD, из Database.n1", true},
        {"a cut inside the [Main] section before a name",
            [](const QByteArray& s) { return cutAfter(s, "USDJPY\r\n3"); }, "3: — → XAUUSD, из Database.n1", true},
        {"a flipped byte of a key", [](const QByteArray& s) { return changed(s, "\n3=", "\ns="); },
            "3: — → XAUUSD, из Database.n1", true},
        {"the line break between two names",
            [](const QByteArray& s) { return changed(s, "USDJPY\r\n3", "USDJPY\rK3"); },
            "2: USDJPY\\x0dK3=XAUUSD → USDJPY, из Database.n1", true},
        {"the section header", [](const QByteArray& s) { return changed(s, "[Main]", "[Mbin]"); },
            "3: — → XAUUSD, из Database.s1", true},
        {"the names file deleted", [](const QByteArray&) { return QByteArray(); }, "3: — → XAUUSD, из Database.n1",
            false},
    };
    const QBaseDbBuilder b = database();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(openedSound(b));
        const QByteArray sound = bytes(".s1");
        ASSERT_EQ(bytes(".n1"), sound);
        const QByteArray damaged = c.Damage(sound);
        if (damaged.isEmpty())
            QFile::remove(name(".s1"));
        else
            put(".s1", damaged);
        QFile::remove(wd.File("Log/DatabaseCheck.log"));

        EXPECT_EQ(served(), (QList<int>{1, 2, 3})) << log().toStdString();
        EXPECT_TRUE(log().contains(QString::fromUtf8(c.Told))) << log().toStdString();
        // Said once, and every name is the sound one again.
        EXPECT_EQ(log().count(QString::fromUtf8(c.Told)), 1);
        const QMap<int, QString> names = QBaseReadNames(bytes(".s1")).Names;
        EXPECT_EQ(names, (QMap<int, QString>{{1, "EURUSD"}, {2, "USDJPY"}, {3, "XAUUSD"}}))
            << bytes(".s1").toStdString();
        if (c.DamagedKept) {
            EXPECT_TRUE(wd.Read("Database/Database.s1.bak").startsWith(damaged.left(6))) << c.Name;
        }
        EXPECT_EQ(bytes(".q1"), b.DataBytes());
        // The copy holds the repaired file, and the next opening changes nothing.
        EXPECT_EQ(QBaseReadNames(bytes(".n1")).Names, names);
        const QStringList backups = QDir(wd.File("Database")).entryList({"*.bak*"});
        QFile::remove(wd.File("Log/DatabaseCheck.log"));
        EXPECT_EQ(served(), (QList<int>{1, 2, 3}));
        EXPECT_FALSE(log().contains(QStringLiteral("→"))) << log().toStdString();
        EXPECT_EQ(QDir(wd.File("Database")).entryList({"*.bak*"}), backups);
    }
}

TEST_F(QBaseNamesCopy, NamesTheCopiesCannotGiveStayAsTheyAre)
{
    struct TCase {
        const char* Name;
        QByteArray Names; ///< the damaged names file
        QByteArray Copy; ///< the sound copy ("" keeps the one the sound opening made)
        QByteArray Backup; ///< Database.s1.bak ("" none)
        QMap<int, QString> After;
        std::vector<const char*> Told;
    };
    const TCase cases[] = {
        {"another base ID carries the name", "[Main]\r\n1=EURUSD\r\n2=USDJPX\r\n3=XAAUSD\r\n4=USDJPY\r\n", "", "",
            {{1, "EURUSD"}, {2, "USDJPX"}, {3, "XAUUSD"}, {4, "USDJPY"}},
            {"3: XAAUSD → XAUUSD, из Database.n1", "2: USDJPY (Database.n1) — это имя уже у номера 4"}},
        {"two base IDs would get one name", "[Main]\r\n1=EURUSX\r\n2=USDJPX\r\n3=XAAUSD\r\n",
            "[Main]\r\n1=EURUSD\r\n2=USDJPY\r\n", "[Main]\r\n1=EURUSD\r\n3=USDJPY\r\n",
            {{1, "EURUSD"}, {2, "USDJPX"}, {3, "XAAUSD"}},
            {"1: EURUSX → EURUSD, из Database.n1", "2: USDJPY (Database.n1) — то же имя дают и другому номеру",
                "3: USDJPY (Database.s1.bak) — то же имя дают и другому номеру"}},
        {"a copy of another database", "[Main]\r\n1=USDJPY\r\n2=EURUSX\r\n3=XAUUSD\r\n",
            "[Main]\r\n1=EURUSD\r\n2=USDJPY\r\n3=XAUUSD\r\n", "", {{1, "USDJPY"}, {2, "EURUSX"}, {3, "XAUUSD"}},
            {"Копия от другой базы данных, не используется: Database.n1"}},
    };
    const QBaseDbBuilder b = database();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NO_FATAL_FAILURE(openedSound(b));
        put(".s1", c.Names);
        if (!c.Copy.isEmpty())
            put(".n1", c.Copy);
        if (!c.Backup.isEmpty())
            put(".s1.bak", c.Backup);
        QFile::remove(wd.File("Log/DatabaseCheck.log"));
        EXPECT_EQ(check(), QBaseCheckOk);
        EXPECT_EQ(QBaseReadNames(bytes(".s1")).Names, c.After) << bytes(".s1").toStdString();
        for (const char* told : c.Told)
            EXPECT_EQ(log().count(QString::fromUtf8(told)), 1) << told << "\n" << log().toStdString();
        EXPECT_EQ(bytes(".q1"), b.DataBytes());
    }
}

/// The History Database service as the program runs it: its check on the worker thread gets the
/// program's list, portfolio symbols included.
class QBaseNamesService : public HistoryFixture { };

TEST_F(QBaseNamesService, UserSymbolsOfThePortfolioAreNamesOfTheList)
{
    addSymbol(30, "MYGOLD");
    addSymbol(31, "MYSILVER");
    QBaseDbBuilder b;
    b.Names = {{1, "EURUSD"}, {2, "MYGOLD"}, {3, "MYSILVER"}};
    for (int d = 0; d < 10; ++d)
        for (int id = 1; id <= 3; ++id)
            b.Add(FirstDay + d, id, 1.0f + float(d));
    b.MakeIndex();
    const QString base = wd.File("Database/Database.q1");
    QDir().mkpath(wd.File("Database"));
    b.Write(base);
    FakePrompt::Install(wd.Context());

    TSrQBase& s = *makeService();
    s.SetStartCheck({});
    auto start = [&] {
        s.Start();
        EXPECT_TRUE(waitFor([&] { return !s.StartWait; }));
        EXPECT_EQ(s.Status, 1);
    };
    start();
    ASSERT_NE(s.QBase(), nullptr);
    EXPECT_EQ(s.QBase()->QBaseMin(30), FirstDay);
    EXPECT_EQ(wd.Read("Database/Database.n1"), wd.Read("Database/Database.s1"));
    s.Stop();

    // One user symbol's name is damaged; the other one's, not in the built-in table, stays.
    wd.Write("Database/Database.s1", changed(wd.Read("Database/Database.s1"), "2=MYGOLD", "2=MYGOLE"));
    start();
    ASSERT_NE(s.QBase(), nullptr);
    EXPECT_EQ(s.QBase()->QBaseMin(30), FirstDay);
    EXPECT_EQ(s.QBase()->QBaseMin(31), FirstDay);
    EXPECT_EQ(QBaseReadNames(wd.Read("Database/Database.s1")).Names,
        (QMap<int, QString>{{1, "EURUSD"}, {2, "MYGOLD"}, {3, "MYSILVER"}}));
    const QString log = QString::fromUtf8(wd.Read("Log/DatabaseCheck.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("2: MYGOLE → MYGOLD, из Database.n1"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("3: MYSILVER")));
    s.Stop();
}

/// Damaged copies of the names file as a disk gives them: one to seven flipped bytes, or a cut,
/// at seeded places. Every bar stays in the data file; the table counts the cases whose every
/// symbol is served under its name again.
TEST_F(QBaseNamesCopy, SeededDamageKeepsEverySymbolsName)
{
    const QBaseDbBuilder b = database();
    std::mt19937 rng(38);
    int kept = 0;
    QStringList lost;
    b.Write(base);
    for (int i = 0; i < 30; ++i) {
        // The data stay as they are (checked below): only the names start sound again.
        for (const QString& f : QDir(wd.File("Database")).entryList({"Database.s1*", "Database.n1*"}))
            QFile::remove(wd.File("Database/") + f);
        put(".s1", b.NamesBytes());
        ASSERT_EQ(served(), (QList<int>{1, 2, 3}));
        QByteArray s1 = bytes(".s1");
        QString what;
        if (i % 5 == 4) {
            const int at = 1 + int(rng() % uint32_t(s1.size() - 1));
            s1.truncate(at);
            what = QStringLiteral("cut at %1").arg(at);
        } else {
            const int flips = 1 + int(rng() % 7);
            what = QStringLiteral("%1 flipped").arg(flips);
            for (int k = 0; k < flips; ++k) {
                const int at = int(rng() % uint32_t(s1.size()));
                s1[at] = char(uint8_t(s1[at]) ^ uint8_t(1 + rng() % 255));
            }
        }
        put(".s1", s1);
        const QList<int> got = served();
        EXPECT_EQ(bytes(".q1"), b.DataBytes()) << i;
        if (got == QList<int>{1, 2, 3})
            ++kept;
        else
            lost << QStringLiteral("%1 (%2): %3")
                        .arg(i)
                        .arg(what, QString::fromLatin1(bytes(".s1").toPercentEncoding()));
    }
    std::printf("names damage: %d of 30 keep every symbol's name\n", kept);
    for (const QString& l : lost)
        std::printf("  not kept: %s\n", qPrintable(l));
    EXPECT_EQ(kept, 30);
}

} // namespace
