// The registry kept in an INI file, and the fake the other tests use.
#include "model/mn_TimeZone.h"
#include "platform/pl_IniRegistry.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// Checks that values written to a registry come back with the same kind and content, and that
// input the store cannot hold is turned away. The checks common to both stores sit in roundTrip,
// which writes through one object and reads through whatever its reopen callback returns: the fake
// is read back in place, the INI store through a second instance on the same file. The other tests
// cover grouped writes and a file written by hand. Where Registry.ini is used, TestWorkDir is made
// first, because that file lands in its folder.
const QString TzKey = TimeZonesKey + ServerZoneName;

// Values that a text file loses easily: empty bytes, an empty string, spaces at either end,
// quotes, percent signs, a line break and non-Latin letters. The number 0xfffffffe lies above the
// signed 32-bit range, so reading it through a signed type would change it.
std::vector<TRegValue> sampleValues()
{
    return {
        TRegValue::Binary(EncodeTZI(BuiltinServerTZI())),
        TRegValue::Binary(QByteArray()),
        TRegValue::DWord(0xfffffffe),
        TRegValue::String("C:\\Program Files\\Marrowind\\Marrowind.exe \"%1\"  "),
        TRegValue::String(" leading, 100% and a\nline break; Кириллица"),
        TRegValue::String(QString()),
    };
}

void roundTrip(IRegistry& reg, const std::function<std::unique_ptr<IRegistry>()>& reopen)
{
    const auto values = sampleValues();
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(reg.WriteValue(TRegRoot::LocalMachine, TzKey, QString("v%1").arg(i), values[i]));
    ASSERT_TRUE(reg.WriteValue(TRegRoot::CurrentUser, "Software/Marrowind/", "", TRegValue::String("default")));
    auto again = reopen();
    // The second store is owned by "again", which therefore has to live as long as this reference.
    // A null result from reopen means the store under test has no file, so the same object is
    // read.
    IRegistry& r = again ? *again : reg;
    for (size_t i = 0; i < values.size(); ++i) {
        TRegValue v;
        // Written as v0 under the key's own spelling and asked for as V0 under the upper-case key:
        // neither key nor name may depend on case.
        ASSERT_TRUE(r.ReadValue(TRegRoot::LocalMachine, TzKey.toUpper(), QString("V%1").arg(i), v)) << i;
        EXPECT_TRUE(v == values[i]) << i;
    }
    TRegValue v;
    // The key was written with forward slashes and a slash at its end; here it has backslashes and
    // one in front. Both spellings must lead to the same key, while the next check shows that the
    // other root stays separate.
    ASSERT_TRUE(r.ReadValue(TRegRoot::CurrentUser, "\\Software\\Marrowind", "", v));
    EXPECT_EQ(v.text, "default");
    EXPECT_FALSE(r.ReadValue(TRegRoot::LocalMachine, "Software\\Marrowind", "", v));
    EXPECT_TRUE(r.KeyExists(TRegRoot::LocalMachine, TzKey));
    EXPECT_FALSE(r.KeyExists(TRegRoot::LocalMachine, TzKey + "\\Dynamic DST"));
    EXPECT_EQ(r.ValueNames(TRegRoot::LocalMachine, TzKey).size(), qsizetype(values.size()));
    EXPECT_TRUE(r.DeleteValue(TRegRoot::LocalMachine, TzKey, "v0"));
    EXPECT_FALSE(r.DeleteValue(TRegRoot::LocalMachine, TzKey, "v0"));
    EXPECT_FALSE(r.ReadValue(TRegRoot::LocalMachine, TzKey, "v0", v));
}
} // namespace

TEST(Registry, FakeKeepsValuesByKeyAndNameWithoutRegardToCase)
{
    TFakeRegistry reg;
    roundTrip(reg, [] { return nullptr; });
}

TEST(Registry, IniFileKeepsValuesAcrossInstances)
{
    TestWorkDir w;
    TIniRegistry reg(TIniRegistry::DefaultFileName());
    roundTrip(reg, [] { return std::make_unique<TIniRegistry>(TIniRegistry::DefaultFileName()); });
    const QString file = QString::fromUtf8(w.Read("Registry.ini"));
    EXPECT_TRUE(file.contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\W. "
                              "Europe Standard Time]"))
        << file.toStdString();
    EXPECT_TRUE(file.contains("v2=dword:fffffffe")) << file.toStdString();
}

TEST(Registry, SeveralValuesOfAKeyAreWrittenTogether)
{
    TestWorkDir w;
    const QString key = QStringLiteral("SOFTWARE\\Dunmeade\\Marrowind\\RTD");
    TIniRegistry reg(TIniRegistry::DefaultFileName());
    ASSERT_TRUE(reg.WriteValue(TRegRoot::CurrentUser, key, "Symbols", TRegValue::String("A,B")));
    ASSERT_TRUE(reg.WriteValues(TRegRoot::CurrentUser, key,
        {{"A", TRegValue::String("1.1 1.2")}, {"B", TRegValue::String("2.1 2.2")},
            {"A", TRegValue::String("1.3 1.4")}}));
    TIniRegistry again(TIniRegistry::DefaultFileName());
    // A was given twice in one call. It is listed once, in its first place, and the check below
    // shows that its last value, 1.3 1.4, is the one kept.
    EXPECT_EQ(again.ValueNames(TRegRoot::CurrentUser, key), (QStringList{"Symbols", "A", "B"}));
    TRegValue v;
    ASSERT_TRUE(again.ReadValue(TRegRoot::CurrentUser, key, "A", v));
    EXPECT_EQ(v.text, "1.3 1.4");
    // A name the file cannot hold is left out and said; the others are written.
    EXPECT_FALSE(again.WriteValues(
        TRegRoot::CurrentUser, key, {{"C=D", TRegValue::String("x")}, {"B", TRegValue::String("2.5 2.6")}}));
    // The older instance reads what the newer one has just written, so an instance may not answer
    // from values it held before.
    ASSERT_TRUE(reg.ReadValue(TRegRoot::CurrentUser, key, "B", v));
    EXPECT_EQ(v.text, "2.5 2.6");
    EXPECT_FALSE(reg.ReadValue(TRegRoot::CurrentUser, key, "C=D", v));
    // Values the next write renews need not wait for the disk; they are written all the same.
    ASSERT_TRUE(reg.WriteValues(TRegRoot::CurrentUser, key, {{"B", TRegValue::String("2.7 2.8")}}, false));
    ASSERT_TRUE(TIniRegistry(TIniRegistry::DefaultFileName()).ReadValue(TRegRoot::CurrentUser, key, "B", v));
    EXPECT_EQ(v.text, "2.7 2.8");
    // The fake writes them one by one.
    TFakeRegistry fake;
    ASSERT_TRUE(fake.WriteValues(TRegRoot::CurrentUser, key, {{"A", TRegValue::String("x")}}));
    ASSERT_TRUE(fake.ReadValue(TRegRoot::CurrentUser, key, "A", v));
    EXPECT_EQ(v.text, "x");
}

TEST(Registry, ZoneRecordWrittenByHandIsReadAndDamagedValuesAreRefused)
{
    TestWorkDir w;
    w.Write("Registry.ini",
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\W. Europe Standard Time]\n"
        "TZI=hex:88,ff,ff,ff,00,00,00,00,c4,ff,ff,ff,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,"
        "00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00\n"
        "Bad1=hex:zz\n"
        "Bad2=dword:123456789\n"
        "Bad3=sz:%4\n"
        "Bad4=text\n");
    TIniRegistry reg(TIniRegistry::DefaultFileName());
    TTimeZoneInformation tzi;
    ASSERT_TRUE(GetTZInformationFromRegistry(reg, ServerZoneName, tzi));
    // The bias is the minutes added to local time to get UTC, so -120 is a zone two hours ahead,
    // the offset expected for July below.
    EXPECT_EQ(tzi.Bias, -120);
    EXPECT_EQ(CreateServerZone(&reg)->OffsetMsAtUtc(DateTimeToMs(EncodeDate(2024, 7, 1))), 2 * MSecsPerHour);
    // Refused in turn: digits that are not hexadecimal, nine digits where a 32-bit number has room
    // for eight, a percent sign without a full code, and text without a kind. The result has to
    // stay None, so a caller never sees a half-read value.
    for (const char* name : {"Bad1", "Bad2", "Bad3", "Bad4", "Missing"}) {
        TRegValue v;
        EXPECT_FALSE(reg.ReadValue(TRegRoot::LocalMachine, TzKey, name, v)) << name;
        EXPECT_EQ(v.kind, TRegValue::Kind::None);
    }
    // Names the file cannot hold are refused, not mangled.
    EXPECT_FALSE(reg.WriteValue(TRegRoot::CurrentUser, "Software\\A]B", "x", TRegValue::DWord(1)));
    EXPECT_FALSE(reg.WriteValue(TRegRoot::CurrentUser, "Software", "a=b", TRegValue::DWord(1)));
}
