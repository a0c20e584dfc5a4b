/*
 * Reads settings of the [Main] section through typed readers that need just a file and a key name,
 * because the default and the accepted range belong to the key. A stored value out of range, or
 * one that is no number, gives the default and is not moved to the nearest limit. A default from
 * the caller serves for keys such as PPI and for unknown names. The icon look-up goes by which
 * files exist, the work folder's own icon coming before the stored path.
 */
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

TEST(MainKeys, DefaultsAndRanges)
{
    TestWorkDir w;
    TMVIniFile ini(w.File("Marrowind.ini"));
    EXPECT_EQ(ReadMainInt(ini, "LogSize"), 10485760);
    EXPECT_EQ(ReadMainInt(ini, "LogMode"), 1);
    EXPECT_EQ(ReadMainInt(ini, "Lang"), -1);
    EXPECT_EQ(ReadMainInt(ini, "WeekStart"), 6);
    EXPECT_EQ(ReadMainInt(ini, "WeekEnd"), 4);
    EXPECT_EQ(ReadMainInt(ini, "MainFontSize"), 8);
    EXPECT_EQ(ReadMainInt(ini, "PPI", 120), 120);
    EXPECT_EQ(ReadMainString(ini, "MainFont"), "Arial");
    EXPECT_EQ(ReadMainString(ini, "Skin"), "");
    EXPECT_TRUE(ReadMainBool(ini, "LogSave"));
    EXPECT_FALSE(ReadMainBool(ini, "CacheReset"));
    EXPECT_TRUE(ReadMainBool(ini, "confsound"));
    EXPECT_EQ(ReadMainFloat(ini, "dtCheckUpdatesSuccess"), 0.0);
    // Times are fractions of a day, so 23.0 / 24.0 is 23:00.
    EXPECT_NEAR(ReadMainDateTime(ini, "WeekStartTime"), 23.0 / 24.0, 1e-12);

    struct Case {
        const char* key;
        const char* stored;
        int expected;
    };
    // The limits belong to the range: 51200 and 52428800 are kept, while one less and one more
    // both give 10485760.
    const Case cases[] = {
        {"LogSize", "51200", 51200},
        {"LogSize", "51199", 10485760},
        {"LogSize", "52428800", 52428800},
        {"LogSize", "52428801", 10485760},
        {"LogSize", "junk", 10485760},
        {"LogMode", "0", 0},
        {"LogMode", "2", 2},
        {"LogMode", "3", 1},
        {"LogMode", "-1", 1},
        {"Lang", "1", 1},
        {"Lang", "2", -1},
        {"WeekStart", "0", 0},
        {"WeekStart", "7", 6},
        {"WeekEnd", "-1", 4},
        {"WeekEnd", "6", 6},
    };
    for (const Case& c : cases) {
        ini.WriteString("Main", c.key, c.stored);
        EXPECT_EQ(ReadMainInt(ini, c.key), c.expected) << c.key << "=" << c.stored;
    }

    ini.WriteTime("Main", "WeekEndTime", 22.0 / 24.0);
    EXPECT_NEAR(ReadMainDateTime(ini, "WeekEndTime"), 22.0 / 24.0, 1e-12);
    // Key names are found whatever their case.
    EXPECT_EQ(FindMainKey("logsize"), FindMainKey("LogSize"));
    EXPECT_EQ(FindMainKey("NoSuchKey"), nullptr);
    EXPECT_EQ(ReadMainInt(ini, "NoSuchKey", 5), 5);
}

TEST(MainKeys, IconFileFromTheWorkFolderOrTheStoredPath)
{
    TestWorkDir wd;
    TMVIniFile ini(wd.File("Marrowind.ini"));
    EXPECT_EQ(MainIconFile(ini), QString()); // nothing stored, no file

    ini.WriteString("Main", "Icon", "Icons\\Mine.ico");
    EXPECT_EQ(MainIconFile(ini), QString()); // stored, but missing
    wd.Write("Icons/Mine.ico", "x");
    // The stored path has a backslash and is relative; it is resolved against the work folder.
    EXPECT_EQ(MainIconFile(ini), wd.File("Icons/Mine.ico"));

    ini.WriteString("Main", "Icon", "D:\\Icons\\Mine.ico"); // a drive path has no place here
    EXPECT_EQ(MainIconFile(ini), QString());

    wd.Write("Marrowind.ico", "x"); // the work folder's own icon wins
    EXPECT_EQ(MainIconFile(ini), wd.File("Marrowind.ico"));
}
