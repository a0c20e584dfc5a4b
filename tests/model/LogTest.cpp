/*
 * Runs the logging functions in a temporary work folder with a fake clock, an in-memory log panel
 * and a fake sound player, then compares the bytes of the log file and the lines the panel
 * received. A message takes two separate paths, to the file and to the panel, and the tests switch
 * one off or make it fail to show that the other still works. Settings such as LogSave, LogSize
 * and LogMode live in the work folder's context, so a test sets them before the call they should
 * affect. The last test checks the time stamp format by itself.
 */
#include "model/mn_FileOperations.h"
#include "support/FakePlatform.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {
// The time the fake clock shows until a test advances it, plus the space before the text: 24 bytes
// in all, which the size sums below rely on.
const QByteArray Stamp = "13.03.2024 12:00:00.000 ";

class LogTest : public ::testing::Test {
protected:
    LogTest()
    {
        // The raw pointer is taken before the move, because the context owns the fake afterwards
        // and the tests still need to reach it.
        auto sound = std::make_unique<TFakeSound>();
        sound_ = sound.get();
        work_.Context().SetSound(std::move(sound));
        work_.Context().MainLogSink = &sink_;
        work_.Context().BuildText = "Build 7";
    }
    // sink_ is declared after work_ and so is destroyed first; without this reset the context
    // would be left pointing at a dead sink.
    ~LogTest() override { work_.Context().MainLogSink = nullptr; }
    QByteArray mainLog() const { return work_.Read("Log/Marrowind.log"); }

    TestWorkDir work_;
    TMemoryLogSink sink_;
    TFakeSound* sound_ = nullptr;
};
} // namespace

TEST_F(LogTest, NewFileStartsWithHeaderAndEmptyLineThenLinesEndInCrLf)
{
    AddMainLog("first");
    work_.Clock().Advance(1234);
    AddMainLog(QString::fromUtf8("второй"), true, false);
    EXPECT_EQ(mainLog(), "Marrowind main log\r\n\r\n" + Stamp + "first\r\n13.03.2024 12:00:01.234 второй\r\n");
    EXPECT_EQ(sink_.Lines, (QStringList{Stamp + "first", QString::fromUtf8("13.03.2024 12:00:01.234 второй")}));
    EXPECT_EQ(sink_.ShowRequests, 1);
}

TEST_F(LogTest, LogSaveOffTouchesNoFileButThePanelGetsTheLine)
{
    work_.Context().LogSave = false;
    AddMainLog("x");
    AddErrorLog("y");
    EXPECT_FALSE(work_.Exists("Log"));
    EXPECT_EQ(sink_.Lines.size(), 2);
}

TEST_F(LogTest, RolloverAtTheSizeLimit)
{
    work_.Context().LogSize = 51200;
    work_.Write("Log/Marrowind.log", QByteArray(60000, 'a'));
    AddMainLog("after");
    EXPECT_EQ(mainLog(), "Marrowind main log\r\n\r\n" + Stamp + "after\r\n");

    // Within the limit the file is appended to.
    work_.Write("Log/Marrowind.log", QByteArray(51200, 'a'));
    // The size is checked before the write: exactly 51200 is still within the limit, so the file
    // grows to 51200 + 24 + 6 bytes, the 6 being "more" and CR LF.
    AddMainLog("more");
    EXPECT_EQ(mainLog().size(), 51200 + Stamp.size() + 6);

    // A size outside 51200..52428800 counts as 10 MB.
    work_.Context().LogSize = 1000;
    work_.Write("Log/Marrowind.log", QByteArray(60000, 'a'));
    AddMainLog("kept");
    EXPECT_TRUE(mainLog().startsWith(QByteArray(60000, 'a')));
}

TEST_F(LogTest, KeepFlagAppendsOnceMoreAndIsClearedByEveryCall)
{
    work_.Context().LogSize = 51200;
    work_.Write("Log/svc.log", QByteArray(60000, 'a'));
    // keep suspends the size limit for one call: "one" and CR LF make 60005 bytes. The call clears
    // it, so the next write finds the file too big and starts it afresh.
    bool keep = true;
    WriteLogFile("one", "svc.log", "Service log", false, keep);
    EXPECT_FALSE(keep);
    EXPECT_EQ(work_.Read("Log/svc.log").size(), 60000 + 5);
    WriteLogFile("two", "svc.log", "Service log", false, keep);
    EXPECT_EQ(work_.Read("Log/svc.log"), "Service log\r\n\r\ntwo\r\n");

    // The flag is cleared even when saving is off and nothing is written.
    keep = true;
    work_.Context().LogSave = false;
    WriteLogFile("three", "svc.log", "Service log", false, keep);
    EXPECT_FALSE(keep);
}

TEST_F(LogTest, SeparatorBlock)
{
    bool keep = false;
    WriteLogFile("a", "s.log", "H", false, keep);
    // With the separator flag set the text is dropped, and two empty lines, 76 equals signs and
    // two more empty lines are written.
    WriteLogFile("ignored", "s.log", "H", true, keep);
    EXPECT_EQ(work_.Read("Log/s.log"), "H\r\n\r\na\r\n\r\n\r\n" + QByteArray(76, '=') + "\r\n\r\n\r\n");
}

TEST_F(LogTest, ErrorLogPlaysTheSoundAndEndsWithTheBuildText)
{
    sink_.SoundOn = true;
    LogError("Mod.Run: boom");
    EXPECT_EQ(mainLog(), "Marrowind main log\r\n\r\n" + Stamp + "ERROR: Mod.Run: boom | Build 7\r\n");
    EXPECT_EQ(sound_->Played, std::vector<int>{1});
    EXPECT_EQ(sink_.ShowRequests, 1);

    // A failing sound player must not cost the log line.
    sound_->Fail = true;
    AddErrorLog("still written");
    EXPECT_TRUE(mainLog().endsWith("ERROR: still written | Build 7\r\n"));
}

TEST_F(LogTest, ErrorSoundPlaysOnlyWhileTheSoundButtonIsDown)
{
    struct Case {
        const char* Text;
        bool Panel;
        bool SoundButton;
        bool Played;
    } cases[] = {
        {"button down", true, true, true},
        {"button up", true, false, false},
        {"no panel", false, true, false},
    };
    for (const Case& c : cases) {
        sound_->Played.clear();
        sink_.SoundOn = c.SoundButton;
        work_.Context().MainLogSink = c.Panel ? &sink_ : nullptr;
        AddErrorLog(c.Text);
        EXPECT_EQ(sound_->Played, c.Played ? std::vector<int>{1} : std::vector<int>{}) << c.Text;
        EXPECT_TRUE(mainLog().endsWith(QByteArray("ERROR: ") + c.Text + " | Build 7\r\n")) << c.Text;
    }
    work_.Context().MainLogSink = &sink_;
}

TEST_F(LogTest, ModesDecideWhatReachesTheFile)
{
    work_.Context().LogMode = 1;
    // In mode 1 a debug line reaches neither file nor panel, and an info line reaches the panel
    // alone.
    LogDebug("debug");
    LogInfo("info");
    EXPECT_FALSE(work_.Exists("Log/Marrowind.log"));
    EXPECT_EQ(sink_.Lines, QStringList{Stamp + "info"});
    work_.Context().LogMode = 2;
    LogDebug("debug");
    LogInfo("info");
    EXPECT_EQ(mainLog(), "Marrowind main log\r\n\r\n" + Stamp + "debug\r\n" + Stamp + "info\r\n");
    EXPECT_EQ(sink_.ShowRequests, 0);
}

TEST_F(LogTest, PanelKeepsItsLast200LinesPast400)
{
    for (int i = 0; i < 401; ++i)
        AddMainLog(QString::number(i), false, false);
    // Trimming comes before the new line is added: 401 lines exceed 400, so 201 to 400 stay, and
    // "new" makes 201.
    AddMainLog("new", false, false);
    ASSERT_EQ(sink_.Lines.size(), 201);
    EXPECT_EQ(sink_.Lines.first(), Stamp + "201");
    EXPECT_EQ(sink_.Lines.last(), Stamp + "new");

    QStringList lines{"a", "b", "c"};
    TrimLogLines(lines, 3, 1);
    EXPECT_EQ(lines.size(), 3);
    TrimLogLines(lines, 2, 1);
    EXPECT_EQ(lines, QStringList{"c"});
}

TEST_F(LogTest, AFileWhereTheLogFolderShouldBeIsSwallowed)
{
    work_.Write("Log", "not a folder");
    AddMainLog("x");
    LogError("y");
    EXPECT_EQ(work_.Read("Log"), "not a folder");
    EXPECT_EQ(sink_.Lines.size(), 2);
}

TEST_F(LogTest, ALogNameIsReducedToItsBaseName)
{
    bool keep = false;
    WriteLogFile("a", "../../escape.log", "H", false, keep);
    WriteLogFile("b", "..\\win.log", "H", false, keep);
    // ".." leaves no usable file name, so nothing is written and the folder holds two files.
    WriteLogFile("c", "..", "H", false, keep);
    EXPECT_TRUE(work_.Exists("Log/escape.log"));
    EXPECT_TRUE(work_.Exists("Log/win.log"));
    EXPECT_FALSE(QFileInfo::exists(work_.Path() + "../escape.log"));
    EXPECT_EQ(QDir(work_.File("Log")).entryList(QDir::Files).size(), 2);
}

TEST(LogStamp, Format)
{
    EXPECT_EQ(LogTimeStamp(EncodeDateTime(2024, 1, 2, 3, 4, 5, 6)), "02.01.2024 03:04:05.006");
    // 0.4 ms past .999 is dropped and does not carry into the next day.
    EXPECT_EQ(LogTimeStamp(EncodeDateTime(2024, 1, 2, 23, 59, 59, 999) + 0.0004 / 86400.0), "02.01.2024 23:59:59.999");
}
