// Program settings: reading them at start, Apply's writes and the autostart entry.
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Time.h"
#include "platform/mn_Autostart.h"
#include "shell/mn_Config.h"
#include "support/FakeShell.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {
// Puts a file of the temporary folder in place as the context's MainIni. InitConfig and
// ApplyConfig take no ini argument, so this is how a test feeds them settings and reads back
// through Ini() what they wrote.
struct IniWorkDir : TestWorkDir {
    IniWorkDir() { Context().MainIni = std::make_unique<TMVIniFile>(File("Marrowind.ini")); }
    TMVIniFile& Ini() { return *Context().MainIni; }
};

// Keeps the effects as one list of strings, so a single comparison checks which ones ran, in what
// order and with what value. A bool goes through arg() as a number: false gives "tray 0".
struct RecordingEffects : IConfigEffects {
    QStringList Calls;
    void HideChanged(bool hide) override { Calls << QStringLiteral("tray %1").arg(hide); }
    void ApplyHintsAndFont() override { Calls << QStringLiteral("font"); }
    void WeekRecomputed() override { Calls << QStringLiteral("week"); }
};

// Undoes the string escapes, the quoting and the "%%" of an Exec line, as a desktop reads it.
QStringList parseExec(const QString& value)
{
    // The first pass undoes the escapes of the file's string values, where two backslashes stand
    // for one. It must finish before the quotes are read, because the quoting has backslashes of
    // its own: four in the file become two here and one in the second pass.
    QString s;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
            s += '\\';
            ++i;
        } else {
            s += value[i];
        }
    }
    // The second pass splits into arguments. `have` tells an argument that is empty but quoted
    // ("") from no argument at all, which `cur` alone could not show.
    QStringList out;
    QString cur;
    bool inQuotes = false;
    bool have = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (inQuotes) {
            // Inside quotes a backslash takes the next character as it is, so an escaped quote
            // does not end the quoted part.
            if (c == '\\' && i + 1 < s.size()) {
                cur += s[++i];
            } else if (c == '"') {
                // A closing quote does not end the argument; only a blank outside quotes or the
                // end of the text does.
                inQuotes = false;
            } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
                cur += '%';
                ++i;
            } else {
                cur += c;
            }
        } else if (c == ' ') {
            // Several blanks in a row add no empty arguments.
            if (have)
                out << cur;
            cur.clear();
            have = false;
        } else if (c == '"') {
            inQuotes = true;
            have = true;
        } else if (c == '%' && i + 1 < s.size() && s[i + 1] == '%') {
            cur += '%';
            have = true;
            ++i;
        } else {
            cur += c;
            have = true;
        }
    }
    // No blank follows the last argument, so it is added here.
    if (have)
        out << cur;
    return out;
}

// Returns the first Exec value still escaped and quoted, ready for parseExec. With no such line
// the result is a null string, which parseExec turns into an empty list.
QString execValue(const QString& entry)
{
    for (const QString& line : entry.split('\n')) {
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    }
    return QString();
}
} // namespace

TEST(Autostart, ExecLineSurvivesBlanksPercentAndQuotes)
{
    QTemporaryDir dir;
    TXdgAutostart autostart(dir.path());
    QString error;
    const QString program = QStringLiteral("/opt/Mar row/marrowind");
    // The blank calls for quotes and the percent sign for doubling, so one argument exercises both
    // rules.
    const QString work = QStringLiteral("/W:/home/u/my work 100%/");
    ASSERT_TRUE(autostart.Enable(program, {work}, error)) << error.toStdString();
    EXPECT_TRUE(autostart.IsEnabled());
    QFile f(autostart.FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_EQ(execValue(entry), QStringLiteral("\"/opt/Mar row/marrowind\" \"/W:/home/u/my work 100%%/\""));
    // The exact text above pins what is written; this checks that it reads back as the same two
    // arguments.
    EXPECT_EQ(parseExec(execValue(entry)), (QStringList{program, work}));

    // Characters that need a backslash inside quotes, and a backslash itself.
    const QStringList tricky = {QStringLiteral("/W:/tmp/a\"b$c`d\\e f"), QStringLiteral("/W:/plain/50%")};
    for (const QString& arg : tricky) {
        const QString exec = TXdgAutostart::ExecLine(QStringLiteral("/usr/bin/marrowind"), {arg});
        EXPECT_EQ(parseExec(exec), (QStringList{QStringLiteral("/usr/bin/marrowind"), arg})) << exec.toStdString();
    }
    // A percent sign is doubled but needs no quotes by itself.
    EXPECT_EQ(TXdgAutostart::ExecArgument(QStringLiteral("/W:/plain/50%")), QStringLiteral("/W:/plain/50%%"));
    // A backslash forces quotes even without a blank. The one in a\b is doubled for the quoting
    // and again for the string value, so four stand in the result, spelled as eight in this
    // literal.
    EXPECT_EQ(TXdgAutostart::ExecArgument(QStringLiteral("a\\b")), QStringLiteral("\"a\\\\\\\\b\""));

    ASSERT_TRUE(autostart.Disable(error));
    EXPECT_FALSE(autostart.IsEnabled());
    EXPECT_TRUE(autostart.Disable(error)) << "nothing to remove is no failure";
}

TEST(Autostart, FailuresAreReportedNotPretended)
{
    QTemporaryDir dir;
    QString error;
    // A line break cannot stand in an Exec line.
    TXdgAutostart autostart(dir.path());
    EXPECT_FALSE(autostart.Enable(QStringLiteral("/usr/bin/marrowind"), {QStringLiteral("/W:/a\nb")}, error));
    EXPECT_FALSE(error.isEmpty());
    // A refused Enable must leave no entry behind.
    EXPECT_FALSE(autostart.IsEnabled());
    // The autostart folder cannot be created: a file stands in its place.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TXdgAutostart blocked(dir.filePath("blocked"));
    // The message of the first failure is still in `error`; without clearing it the check below
    // would pass even if the second Enable reported nothing.
    error.clear();
    EXPECT_FALSE(blocked.Enable(QStringLiteral("/usr/bin/marrowind"), {}, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(Config, InitConfigReadsDefaultsAndCheckedValues)
{
    IniWorkDir w;
    // The ini holds no keys yet, so this call shows the defaults.
    InitConfig();
    const TProgramConfig d;
    EXPECT_EQ(w.Context().Config().ConfHide, d.ConfHide);
    EXPECT_EQ(w.Context().Time().WeekStart, 6);
    EXPECT_EQ(w.Context().Time().WeekEnd, 4);

    w.Ini().WriteBool("Main", "ConfHide", false);
    w.Ini().WriteBool("Main", "ConfStopService", true);
    w.Ini().WriteInteger("Main", "WeekStart", 9);
    w.Ini().WriteInteger("Main", "ScaleMode", 2);
    w.Ini().WriteInteger("Main", "PPI", 144);
    w.Ini().WriteBool("Charts", "WsAutoSave", true);
    // The second call must replace what the first one loaded, since the keys were written in
    // between.
    InitConfig();
    const TProgramConfig& c = w.Context().Config();
    EXPECT_FALSE(c.ConfHide);
    EXPECT_TRUE(c.ConfStopService);
    EXPECT_EQ(w.Context().Time().WeekStart, 6) << "a day outside 0..6 keeps the default";
    EXPECT_EQ(c.ScaleMode, 2);
    EXPECT_EQ(c.PPI, 144);
    EXPECT_TRUE(c.WsAutoSave);
}

TEST(Config, ApplyWritesInOrderAndSwitchesAutostart)
{
    IniWorkDir w;
    InitConfig();
    FakeAutostart autostart;
    RecordingEffects effects;
    TConfigInput in;
    // Starts from the loaded settings, so only the fields changed below differ from the current
    // ones.
    in.Config = w.Context().Config();
    in.Config.ConfHide = false;
    in.Config.ConfAutoStart = true;
    in.Config.ScaleMode = smScale150;
    in.MainFont = QStringLiteral("DejaVu Sans");
    in.MainFontSize = 10;
    in.LogSizeKB = 40;
    in.LogMode = 2;
    const TConfigApplyResult r = ApplyConfig(in, autostart, effects, QStringLiteral("/opt/mw/marrowind"));
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(effects.Calls, (QStringList{QStringLiteral("tray 0"), QStringLiteral("font"), QStringLiteral("week")}));
    EXPECT_TRUE(autostart.Enabled);
    EXPECT_EQ(autostart.Program, QStringLiteral("/opt/mw/marrowind"));
    EXPECT_EQ(autostart.Args, QStringList{QStringLiteral("/W:") + w.Path()});
    // 40 KB lies below the smallest size: the default is stored.
    EXPECT_EQ(w.Context().LogSize, 10485760);
    // The input is in KB but bytes are stored: 10485760 is 10240 * 1024. A size that is too small
    // gives the default, not the nearest allowed size.
    EXPECT_EQ(w.Ini().ReadInteger("Main", "LogSize", 0), 10485760);
    EXPECT_EQ(w.Ini().ReadInteger("Main", "LogMode", 0), 2);
    EXPECT_EQ(w.Ini().ReadString("Main", "MainFont", ""), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(w.Ini().ReadInteger("Main", "ScaleMode", 0), smScale150);
    // The fallback is the opposite of the expected value, so a key that was never written fails
    // the check.
    EXPECT_FALSE(w.Ini().ReadBool("Main", "ConfHide", true));
    EXPECT_TRUE(w.Ini().ReadBool("Main", "ConfAutoStart", false));

    // Switching off removes the entry; 51200 KB is the largest size.
    in.Config.ConfAutoStart = false;
    in.ConfAutoWeek = false;
    in.LogSizeKB = 51200;
    // Drops the calls of the first Apply, so the last check sees only those of the second.
    effects.Calls.clear();
    ASSERT_TRUE(ApplyConfig(in, autostart, effects, QStringLiteral("/opt/mw/marrowind")).Ok);
    EXPECT_FALSE(autostart.Enabled);
    // 51200 * 1024 = 52428800: the largest size is itself accepted.
    EXPECT_EQ(w.Context().LogSize, 52428800);
    EXPECT_EQ(effects.Calls, QStringList{QStringLiteral("font")}) << "ConfHide unchanged, week not recomputed";
}

TEST(Config, AutostartFailureIsLoggedAndNotStoredAsDone)
{
    IniWorkDir w;
    InitConfig();
    FakeAutostart autostart;
    autostart.Fail = true;
    RecordingEffects effects;
    TConfigInput in;
    in.Config = w.Context().Config();
    in.Config.ConfAutoStart = true;
    in.MainFont = QStringLiteral("Arial");
    const TConfigApplyResult r = ApplyConfig(in, autostart, effects, QStringLiteral("/opt/mw/marrowind"));
    // A refused autostart does not fail the whole Apply; it is reported in its own flag, and the
    // setting goes back to off in memory and in the ini.
    EXPECT_TRUE(r.Ok);
    EXPECT_TRUE(r.AutostartFailed);
    EXPECT_FALSE(r.AutostartOn);
    EXPECT_FALSE(w.Context().Config().ConfAutoStart);
    EXPECT_FALSE(w.Ini().ReadBool("Main", "ConfAutoStart", true));
    EXPECT_TRUE(w.Read("Log/Marrowind.log").contains("TfrmConfig.Apply: autostart: refused by the test"));
}

TEST(Config, ScaleOfTheNextStart)
{
    struct Case {
        int Mode;
        int Ppi;
        bool Fixed;
        double Factor;
    };
    // A custom PPI is taken relative to 96: 144 / 96 = 1.5. A PPI of 0 or 5000 and the unknown
    // modes -3 and 99 leave the scale not fixed.
    const Case cases[] = {
        {smScale100, 0, true, 1.0},
        {smScale125, 0, true, 1.25},
        {smScale150, 0, true, 1.5},
        {smScale200, 0, true, 2.0},
        {smAuto, 0, false, 1.0},
        {smOldMode, 0, false, 1.0},
        {smVCL, 0, false, 1.0},
        {smCustomPPI, 144, true, 1.5},
        {smCustomPPI, 0, false, 1.0},
        {smCustomPPI, 5000, false, 1.0},
        {-3, 0, false, 1.0},
        {99, 0, false, 1.0},
    };
    for (const Case& c : cases) {
        const TStartScale s = StartScale(c.Mode, c.Ppi);
        EXPECT_EQ(s.Fixed, c.Fixed) << c.Mode << ' ' << c.Ppi;
        // Factor is compared only for a fixed scale; in the other rows its value is not checked.
        if (c.Fixed) {
            EXPECT_DOUBLE_EQ(s.Factor, c.Factor) << c.Mode << ' ' << c.Ppi;
        }
    }
    // Read from the work folder's file before anything else exists.
    IniWorkDir w;
    EXPECT_FALSE(ReadStartScale(w.Path()).Fixed) << "no setting: the screen decides";
    // Written through the context's ini and read back by folder path, with no separate save
    // between the two.
    w.Ini().WriteInteger("Main", "ScaleMode", smScale125);
    const TStartScale s = ReadStartScale(w.Path());
    EXPECT_TRUE(s.Fixed);
    EXPECT_DOUBLE_EQ(s.Factor, 1.25);
}

TEST(Config, LowerBarHeightByScaleMode)
{
    struct Case {
        int Mode;
        int ScreenWidth;
        int Pixels;
        bool FromButton;
    };
    // The width decides first: up to 2000 the mode gives the height, and from 2001 FromButton is
    // set for the modes tried here. Zero pixels alone does not mean FromButton, as the smOldMode,
    // smVCL and smCustomPPI rows at 1920 show.
    const Case cases[] = {
        {smScale100, 1920, 27, false},
        {smScale125, 1920, 31, false},
        {smScale150, 2000, 40, false},
        {smScale200, 1366, 46, false},
        {smAuto, 1920, 31, false},
        {smOldMode, 1920, 0, false},
        {smVCL, 1920, 0, false},
        {smCustomPPI, 1920, 0, false},
        {smScale100, 2001, 0, true},
        {smScale200, 3840, 0, true},
        {smVCL, 2560, 0, true},
    };
    for (const Case& c : cases) {
        const TLowerBarHeight h = LowerBarHeight(c.Mode, c.ScreenWidth);
        EXPECT_EQ(h.Pixels, c.Pixels) << c.Mode << ' ' << c.ScreenWidth;
        EXPECT_EQ(h.FromButton, c.FromButton) << c.Mode << ' ' << c.ScreenWidth;
    }
}
