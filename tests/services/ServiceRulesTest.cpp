// Rules of the service base that are built and had no test of their own: the connection text
// of SetConnected and the Debug key written back when the service goes.
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "support/ServiceFixture.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(ServiceRules, SetConnectedSaysConnectedOnceAndRestartsTheConnectionClocks)
{
    ServiceFixture f;
    TService* s = f.Make<TService>(3);
    QStringList lines;
    QObject::connect(s, &TService::LogLine, [&lines](const QString& line) { lines << line; });
    f.Dir().Clock().Advance(5000);
    s->SetConnected(true);
    EXPECT_EQ(s->FComment, QStringLiteral("Связь установлена"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Связь установлена"));
    const int64_t now = AppContext().Clock().MonotonicMs();
    EXPECT_EQ(s->cntConnectTime, now);
    EXPECT_EQ(s->cntConnectTimeAlt, now);
    // Already connected: no second line.
    s->SetComment(QStringLiteral("x"));
    s->SetConnected(true);
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(s->FComment, QStringLiteral("x"));
    // Losing the connection says nothing here, and the clocks stay.
    f.Dir().Clock().Advance(5000);
    s->SetConnected(false);
    EXPECT_FALSE(s->cntConnected);
    EXPECT_EQ(s->cntConnectTime, now);
    EXPECT_EQ(lines.size(), 1);
}

TEST(ServiceRules, DebugIsWrittenBackWhenTheServiceGoes)
{
    ServiceFixture f;
    TIniFile& ini = Services().Ini();
    TService* s = f.Make<TService>(3);
    const QString section = s->Sini;
    ini.DeleteKey(section, QStringLiteral("Debug"));
    Services().Delete(s);
    EXPECT_TRUE(ini.ValueExists(section, QStringLiteral("Debug")));
    EXPECT_FALSE(ini.ReadBool(section, QStringLiteral("Debug"), true));

    ini.WriteBool(QStringLiteral("Service_4"), QStringLiteral("Debug"), true);
    TService* t = f.Make<TService>(4);
    EXPECT_TRUE(t->FDebug);
    ini.WriteBool(QStringLiteral("Service_4"), QStringLiteral("Debug"), false); // changed meanwhile
    Services().Delete(t);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Service_4"), QStringLiteral("Debug"), false)) << "the service's own value";
}

} // namespace
