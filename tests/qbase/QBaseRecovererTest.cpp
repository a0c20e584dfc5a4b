// The database check and repair on real files in a temporary work folder, with scripted
// answers, fake progress windows and a fake free-space provider.
#include "QBaseDbBuilder.h"
#include "QBaseFakes.h"
#include "qbase/sr_QBaseRecoverer.h"
#include "qbase/sr_QBaseRecovererJob.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeProgress.h"
#include "support/FakePrompt.h"
#include "support/TestWait.h"
#include "support/TestWorkDir.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <tuple>

namespace {

using TRecordKey = std::tuple<int, int, float>; // day, base ID, price of slot 600

// Gives a test its own work folder with the database folder in it, fakes for the dialogs, progress
// windows and free space, and helpers that run the check and judge the files it leaves. Googletest
// builds a new fixture object for each test, so a test that needs two runs over the same files
// calls run() twice itself.
class QBaseCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(wd.File("Database"));
        fs.Tmp = tmpDir.path() + '/';
        base = wd.File("Database/Database.q1");
    }

    // Holds what the recoverer ended with. The values are taken out while the recoverer still
    // exists, since it is local to run().
    struct TRun {
        int Code = 0;
        TQBaseRecovererData Data;
        QString Final;
    };
    // Drives the whole check on the calling thread. Run() comes back with NeedAnswer when it meets
    // a question; the scripted prompt answers it and Run() is called again to go on from there.
    // Any other state ends the loop, and the result is read after that.
    TRun run()
    {
        TDirectRecovererHost host(fs);
        TQBaseRecoverer r(base, host, 0);
        while (r.Run() == TQBaseRecoverer::TState::NeedAnswer)
            r.Answer(prompt.Ask(r.Question()));
        return {r.Result(), r.Data(), r.FinalMessage()};
    }
    // Takes the extension with its dot, so ".i1.bak" gives Database/Database.i1.bak.
    QString name(const char* ext) const { return wd.File(QStringLiteral("Database/Database") + ext); }
    QByteArray bytes(const char* ext) const { return wd.Read(QStringLiteral("Database/Database") + ext); }
    bool exists(const char* ext) const { return QFileInfo::exists(name(ext)); }
    QString log() const { return QString::fromUtf8(wd.Read("Log/DatabaseCheck.log")); }
    // Counts a piece of text over the whole log. The log is added to by later runs on the same
    // folder, so a count that stays the same after a second run means that the second run did not
    // write that line.
    int logCount(const QString& text) const { return int(log().count(text)); }

    /// The records that the index names, read from the data file; fails the test when the
    /// database is not sound (an entry off its place, an invalid header, sizes that differ).
    std::multiset<TRecordKey> soundRecords() const
    {
        // Both files are read whole, and each index entry is then checked against the record it
        // points at.
        const QByteArray data = bytes(".q1"), index = bytes(".i1");
        EXPECT_EQ(data.size() % QBaseRecordSize, 0);
        // A sound database has one index entry for each record.
        EXPECT_EQ(index.size() / QBaseIndexEntrySize, data.size() / QBaseRecordSize);
        std::multiset<TRecordKey> out;
        for (int64_t k = 0; k * QBaseIndexEntrySize < index.size(); ++k) {
            const RdbIndexEntry e
                = DecodeIndexEntry(reinterpret_cast<const uint8_t*>(index.constData()) + k * QBaseIndexEntrySize);
            // Entry k belongs to record k, so entry 3 must hold the address 3 * QBaseRecordSize.
            EXPECT_EQ(e.Addr, k * QBaseRecordSize);
            // EXPECT_EQ does not stop the function, so an address whose record would run past the
            // end of the data must be skipped before it is used to read.
            if (e.Addr + QBaseRecordSize > data.size())
                continue;
            const auto* rec = reinterpret_cast<const uint8_t*>(data.constData()) + e.Addr;
            const RdbDay day = DecodeDayHeader(rec);
            // The day header is stored twice, in the index entry and at the head of the record,
            // and the two must agree.
            EXPECT_TRUE(SameDayHeader(day, e.Day));
            // An invalid header adds no failure here. Its record is left out of the result, so the
            // comparison with keys() shows it as missing.
            if (!CheckDayHeader(day))
                continue;
            // A day's bars are large, with 1440 one-minute bars alone, so they are decoded on the
            // heap.
            auto bars = std::make_unique<RdbData>();
            DecodeDayData(rec + QBaseHeaderSize, *bars);
            // The open of slot 600 tells records apart by content, not only by header: a record
            // copied from the wrong place with a matching header would still differ. The multiset
            // keeps equal keys, so a record copied twice is noticed.
            out.insert({day.Day, day.BaseID, bars->m1[600].O});
        }
        return out;
    }
    // Gives the same triples from the builder's own list. When soundRecords() equals this, each
    // record of the builder is in the database exactly once, whatever the order.
    static std::multiset<TRecordKey> keys(const QBaseDbBuilder& b)
    {
        std::multiset<TRecordKey> out;
        for (const auto& r : b.Records)
            out.insert({r.Day.Day, r.Day.BaseID, r.Price});
        return out;
    }

    // Must stay the first member: prompt and progress are initialised from its context, and
    // members are built in the order in which they are declared.
    TestWorkDir wd;
    FakePrompt& prompt = FakePrompt::Install(wd.Context());
    FakeProgressWindows& progress = FakeProgressWindows::Install(wd.Context());
    QTemporaryDir tmpDir;
    FakeFreeSpace fs;
    QString base;
};

// The first run has to make the files, and the second has to accept them as they are. The log
// counts are what tells the two runs apart.
TEST_F(QBaseCheck, NoFilesMakeASoundEmptyDatabaseThatStaysAsItIs)
{
    TRun r = run();
    EXPECT_EQ(r.Code, QBaseCheckOk);
    EXPECT_EQ(bytes(".q1").size(), 0);
    EXPECT_TRUE(exists(".i1"));
    EXPECT_EQ(bytes(".i1").size(), 0);
    // The .c1 file holds the default header, not 0 bytes.
    EXPECT_EQ(bytes(".c1"), QBaseDbBuilder::CorrectedBytes(0, 0));
    EXPECT_TRUE(prompt.Requests.isEmpty()); // no warning: there was no data file
    EXPECT_EQ(logCount(QStringLiteral("по методу 1 ...")), 1);
    EXPECT_EQ(logCount(QStringLiteral("по методу 6 ...")), 1);
    EXPECT_FALSE(exists(".q1.bak"));
    EXPECT_FALSE(exists(".c1.bak"));

    // The empty database (with the .s1 file the check writes) is sound at the next opening:
    // not made new again, nothing backed up.
    r = run();
    EXPECT_EQ(r.Code, QBaseCheckOk);
    EXPECT_EQ(logCount(QStringLiteral("по методу 1 ...")), 1);
    EXPECT_EQ(logCount(QStringLiteral("по методу 6 ...")), 1);
    EXPECT_EQ(logCount(QStringLiteral("Проверка базы данных Marrowind завершена.")), 1);
    // Lists by pattern, so that a backup of the .s1 file, which has no check of its own above,
    // would be found too.
    const QStringList baks = QDir(wd.File("Database")).entryList({"*.bak"});
    EXPECT_TRUE(baks.isEmpty()) << baks.join(' ').toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("BaseFileName             = ")));
    EXPECT_TRUE(log().contains(QStringLiteral("CorrectedFileName           = ")));
}

// The files' bytes are taken before the run and compared after it, so even a rewrite that kept the
// records but changed one byte would fail.
TEST_F(QBaseCheck, SoundDatabasePassesUntouched)
{
    const QBaseDbBuilder b = QBaseDbBuilder::Sound(20);
    b.Write(base);
    const QByteArray data = bytes(".q1"), index = bytes(".i1");
    EXPECT_EQ(run().Code, QBaseCheckOk);
    EXPECT_EQ(bytes(".q1"), data);
    EXPECT_EQ(bytes(".i1"), index);
    EXPECT_TRUE(prompt.Requests.isEmpty());
    EXPECT_TRUE(bytes(".s1").contains("ForceMethod=0")); // written back
    EXPECT_TRUE(log().contains(QStringLiteral("IndexWrongDaysPart       = 0%")));
}

// Ten whole records are followed by 100 bytes that cannot make a record. Method 5 cuts them off,
// and method 3 then rebuilds the index.
TEST_F(QBaseCheck, PartialTailIsCutAndTheIndexRebuilt)
{
    const QBaseDbBuilder b = QBaseDbBuilder::Sound(10);
    b.Write(base, QByteArray(100, 'x'));
    const TRun r = run();
    EXPECT_EQ(r.Code, QBaseCheckOk);
    EXPECT_EQ(bytes(".q1").size(), 10 * QBaseRecordSize);
    EXPECT_EQ(soundRecords(), keys(b));
    // The texts are compared exactly: the starting line has one space before the method number,
    // while the closing line has two before a number of one digit.
    EXPECT_TRUE(log().contains(QStringLiteral("Восстановление базы данных по методу 5 ...")));
    EXPECT_TRUE(log().contains(QStringLiteral("Восстановление базы данных по методу  3 завершено.")));
    EXPECT_EQ(r.Data.FreeSpaceVariant, fsMVDrive);
    // The old index is kept as a backup; the temporary file is gone.
    EXPECT_TRUE(exists(".i1.bak"));
    EXPECT_FALSE(exists(".i1.tmp"));
}

// Covers both answers to the question about a rebuild: No must leave the files as they were, and
// Yes must bring back every record.
TEST_F(QBaseCheck, ManyInvalidIndexHeadersAskForAFullRebuild)
{
    QBaseDbBuilder b = QBaseDbBuilder::Sound(600);
    // 561 of 600 entries is 93.5 percent of the index. Only the index is spoiled; the records in
    // the data file stay sound, which is why the rebuild can keep them all.
    for (int k = 0; k < 561; ++k)
        b.Index[size_t(k)].Day.BaseID = 7777; // invalid, not 0
    b.Write(base);
    const QByteArray data = bytes(".q1"), index = bytes(".i1");

    // The answer is queued before the run, because run() asks the prompt as soon as the check
    // stops at its question.
    prompt.Answer(mrNo);
    TRun r = run();
    EXPECT_EQ(r.Code, QBaseCheckSuspended);
    EXPECT_EQ(r.Data.IndexErrDataCount, 561);
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Type, mtConfirmation);
    EXPECT_EQ(prompt.Requests[0].Buttons, mbYesNo);
    // Refusing the rebuild must leave both files byte for byte as they were, so that the next
    // opening can ask again.
    EXPECT_EQ(bytes(".q1"), data);
    EXPECT_EQ(bytes(".i1"), index);
    EXPECT_TRUE(log().contains(QStringLiteral("Восстановление базы данных отложено пользователем.")));

    // Nothing was repaired, so the second run meets the same damage and needs an answer of its
    // own.
    prompt.Answer(mrYes);
    r = run();
    EXPECT_EQ(r.Code, QBaseCheckOk);
    EXPECT_EQ(r.Data.BaseWrongDaysCount, 0);
    EXPECT_EQ(soundRecords(), keys(b)); // every record is kept: they were all sound
    EXPECT_TRUE(exists(".q1.bak"));
    EXPECT_TRUE(exists(".i1.bak"));
    // Windows of both runs are collected in Made, so this is a lower bound; the last one made
    // belongs to the finished rebuild and must be closed.
    ASSERT_GE(progress.Made.size(), 2u);
    EXPECT_TRUE(progress.Made.back()->Closed);
}

// Two entries are spoiled in different ways among eight sound records, and all eight records must
// survive.
TEST_F(QBaseCheck, MisalignedAddressRebuildsWithoutLosingItsNeighbours)
{
    QBaseDbBuilder b = QBaseDbBuilder::Sound(8);
    // Entry 3 now points 100 bytes into record 3, where no record starts. The rebuild has to fall
    // back to the entry's own place, 3 * QBaseRecordSize.
    b.Index[3].Addr += 100; // inside its place, not at its start
    // Entry 2 has the better claim to this address, so entry 6 has to be served from its own place
    // at 6 * QBaseRecordSize.
    b.Index[6].Addr = 2 * QBaseRecordSize; // a duplicate of entry 2: out of place
    b.Write(base);
    prompt.Answer(mrYes);
    const TRun r = run();
    EXPECT_EQ(r.Code, QBaseCheckOk);
    EXPECT_EQ(r.Data.BaseWrongDaysCount, 0);
    EXPECT_EQ(soundRecords(), keys(b));
    EXPECT_TRUE(log().contains(QStringLiteral("Восстановление базы данных по методу  4 завершено.")));
}

// Cancels in the middle of copying, the moment at which both temporary files exist and the old
// files must still be in place.
TEST_F(QBaseCheck, CancelledRebuildLeavesTheOldFilesAndNoTemporaries)
{
    // The user presses the progress window's cancel button while the records are copied.
    class TCancellingHost : public TDirectRecovererHost {
    public:
        TCancellingHost(IFreeSpace& fs, FakeProgressWindows& windows)
            : TDirectRecovererHost(fs)
            , windows_(windows)
        {
        }
        // The flag is set before the step is passed on, so it is already there when the base class
        // handles that same step.
        void ProgressStep(double partDone) override
        {
            // With fewer than two windows the run is still in its first stage and goes on
            // undisturbed.
            if (windows_.Made.size() >= 2) // the second window: copying
                windows_.Made.back()->Cancelled = true;
            TDirectRecovererHost::ProgressStep(partDone);
        }

    private:
        FakeProgressWindows& windows_;
    };
    QBaseDbBuilder b = QBaseDbBuilder::Sound(300);
    // One byte off its place is enough to make an entry misaligned, so the check asks for the
    // rebuild.
    b.Index[7].Addr += 1;
    b.Write(base);
    const QByteArray data = bytes(".q1"), index = bytes(".i1");
    TCancellingHost host(fs, progress);
    prompt.Answer(mrYes);
    // run() makes a host of its own, so the test calls the function that takes a host and passes
    // the prompt in as a callback.
    const int code = QBaseCheckRecoverWith(base, host, 0, [&](const TPromptRequest& r) { return prompt.Ask(r); });
    EXPECT_EQ(code, QBaseCheckCancelled);
    EXPECT_EQ(bytes(".q1"), data);
    EXPECT_EQ(bytes(".i1"), index);
    EXPECT_FALSE(exists(".q1.tmp"));
    EXPECT_FALSE(exists(".i1.tmp"));
    EXPECT_TRUE(log().contains(QStringLiteral("Восстановление базы данных по методу 4 прервано пользователем.")));
    // Two lines, matching the two temporary names checked above.
    EXPECT_EQ(logCount(QStringLiteral("Удаление временного файла из-за отмены")), 2);
}

// Spoils the .c1 file in four ways on the same database. Each time the check must replace it with
// the default header and go on, without touching the records.
TEST_F(QBaseCheck, DamagedCorrectedFileIsMadeNewAndBackedUp)
{
    const QBaseDbBuilder b = QBaseDbBuilder::Sound(4);
    b.Write(base);
    struct Case {
        const char* Name;
        QByteArray Bytes;
    };
    // A good header for the four records, in which only the first byte is then changed.
    QByteArray wrongVersion = QBaseDbBuilder::CorrectedBytes(4 * QBaseRecordSize, 4 * QBaseIndexEntrySize);
    wrongVersion[0] = 0;
    // These sizes do not match the real files of four records.
    QByteArray wrongSizes = QBaseDbBuilder::CorrectedBytes(1, 2);
    QByteArray oneBadBlock = QBaseDbBuilder::CorrectedBytes(4 * QBaseRecordSize, 4 * QBaseIndexEntrySize);
    oneBadBlock[4] = 1; // SpikeCount 1
    // The header now promises one block, and 11 bytes, the size of one block, do follow. The
    // length therefore fits and the damage lies in the block's content.
    oneBadBlock += QByteArray(11, '\xff');
    for (const Case& c : {Case{"version", wrongVersion}, Case{"sizes", wrongSizes}, Case{"block", oneBadBlock},
             Case{"short", QByteArray(10, 'x')}}) {
        SCOPED_TRACE(c.Name);
        // Removes the backup of the case before, so that it can be neither taken for this case's
        // backup nor mistaken for one that should not exist.
        QFile::remove(name(".c1.bak"));
        QBaseDbBuilder::WriteFile(name(".c1"), c.Bytes);
        EXPECT_EQ(run().Code, QBaseCheckOk);
        EXPECT_EQ(bytes(".c1"), QBaseDbBuilder::CorrectedBytes(0, 0));
        // A file of no block holds nothing worth a backup.
        if (c.Bytes.size() > QBaseCorrectedHeaderSize) {
            EXPECT_EQ(wd.Read("Database/Database.c1.bak"), c.Bytes);
        } else {
            EXPECT_FALSE(exists(".c1.bak"));
        }
    }
    EXPECT_EQ(soundRecords(), keys(b));
}

// The names file is lost while data and index are sound, so the records must be kept and only the
// names made anew.
TEST_F(QBaseCheck, DamagedNamesFileKeepsTheDataWithAWarning)
{
    const QBaseDbBuilder b = QBaseDbBuilder::Sound(4);
    b.Write(base);
    const QByteArray data = bytes(".q1");
    // One byte more than QBaseNameFileMax and nothing but spaces, so no name can be read from it.
    const QByteArray damaged(int(QBaseNameFileMax) + 1, ' ');
    QBaseDbBuilder::WriteFile(name(".s1"), damaged);
    EXPECT_EQ(run().Code, QBaseCheckOk);
    // The data stay in use; the damaged names file is kept as a backup; the records' base IDs
    // are named again (no backup names them here).
    EXPECT_EQ(bytes(".q1"), data);
    EXPECT_FALSE(QFileInfo::exists(name(".q1.bak")));
    EXPECT_EQ(wd.Read("Database/Database.s1.bak"), damaged);
    // The records use the base IDs 1 and 2, and each unknown ID gets a name made from its number,
    // "#1" and "#2".
    EXPECT_TRUE(bytes(".s1").contains("1=#1"));
    EXPECT_TRUE(bytes(".s1").contains("2=#2"));
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Type, mtWarning);
    // The warning is still open although the run has ended, so the check did not wait for it.
    EXPECT_EQ(prompt.OpenShown(), 1); // not modal

    // The repaired files pass untouched.
    EXPECT_EQ(run().Code, QBaseCheckOk);
    EXPECT_EQ(bytes(".q1"), data);
    // Requests are collected over both runs, so a count of one means that the second run raised no
    // warning.
    EXPECT_EQ(prompt.Requests.size(), 1);
}

// Runs one rebuild of the index under different amounts of free space and checks which place is
// chosen for the temporary file, or that the check gives up.
TEST_F(QBaseCheck, FreeSpaceVariants)
{
    struct Case {
        const char* Name;
        int64_t BaseFree, TmpFree;
        bool Same, InMemory;
        int64_t OldBytes; ///< size of an old "x.q1.bak" in the database folder
        int Variant; ///< fsNoOne: the check gives up
    };
    // The new index must fit with a fifth to spare. With entries of 32 bytes, ten of them take 320
    // bytes and need is 384.
    const int64_t need = int64_t(1.2 * double(10 * QBaseIndexEntrySize)); // new index of 10 records
    // The free space must be more than need: need + 1 is enough, and exactly need, as in
    // "nowhere", is not. The database drive is preferred when both have room. A temporary folder
    // held in memory does not count even with a gigabyte free, and -1 counts as no room. In "base
    // after deleting old files", 374 bytes are free and the old backup gives 100 more, 474 in all,
    // which is above 384.
    const Case cases[] = {
        {"tmp has room", 0, need + 1, false, false, 0, fsTmpDrive},
        {"base has room", need + 1, need + 1, false, false, 0, fsMVDrive},
        {"same drive", need + 1, 0, true, false, 0, fsMVDrive},
        {"tmpfs has no room", 0, 1 << 30, false, true, 0, fsNoOne},
        {"base after deleting old files", need - 10, 0, false, false, 100, fsMVDriveNoOld},
        {"nowhere", need, need, false, false, 0, fsNoOne},
        {"unknown", -1, -1, false, false, 0, fsNoOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QBaseDbBuilder b = QBaseDbBuilder::Sound(10);
        // The five extra bytes make the check cut the data file and rebuild the index, and that
        // rebuild is what needs the space.
        b.Write(base, QByteArray(5, 'x'));
        // A finished rebuild leaves this backup. It is removed so that it cannot count as an old
        // file in the next case.
        QFile::remove(name(".i1.bak"));
        if (c.OldBytes) {
            // An older backup beside the newest one of the same file, which always stays.
            QBaseDbBuilder::WriteFile(wd.File("Database/x.q1.bak"), QByteArray(int(c.OldBytes), 'o'));
            // QFile can set a file time only while the file is open. The date of yesterday makes
            // this the older of the two backups.
            QFile old(wd.File("Database/x.q1.bak"));
            ASSERT_TRUE(old.open(QIODevice::ReadWrite));
            old.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
            QBaseDbBuilder::WriteFile(wd.File("Database/x.q1.bak.2"), QByteArray(1, 'n'));
        }
        fs.BaseFree = c.BaseFree;
        fs.TmpFree = c.TmpFree;
        fs.Same = c.Same;
        fs.TmpInMemory = c.InMemory;
        const TRun r = run();
        EXPECT_EQ(r.Data.FreeSpaceVariant, c.Variant);
        // Giving up still leaves the data file cut to whole records; only the rebuild of the index
        // is not done.
        if (c.Variant == fsNoOne) {
            EXPECT_EQ(r.Code, QBaseCheckGaveUp);
            EXPECT_TRUE(r.Final.contains(QStringLiteral("не хватает свободного места")));
            EXPECT_EQ(bytes(".q1").size(), 10 * QBaseRecordSize); // cut before the measurement
        } else {
            EXPECT_EQ(r.Code, QBaseCheckOk);
            EXPECT_EQ(soundRecords(), keys(b));
        }
        // The older backup had to be deleted to make room, and the newest had to stay.
        if (c.OldBytes) {
            EXPECT_FALSE(QFileInfo::exists(wd.File("Database/x.q1.bak")));
            EXPECT_TRUE(QFileInfo::exists(wd.File("Database/x.q1.bak.2")));
        }
    }
}

// The index is rebuilt but cannot be put in place, and neither the old nor the rebuilt file may be
// lost.
TEST_F(QBaseCheck, FailingMoveGivesUpAndKeepsBothFiles)
{
    const QBaseDbBuilder b = QBaseDbBuilder::Sound(6);
    // A tail of seven bytes makes the check rebuild the index into .i1.tmp.
    b.Write(base, QByteArray(7, 'x'));
    const QByteArray index = bytes(".i1");
    // A folder stands where the index's backup goes: the backup fails, so the move must not
    // replace the old index.
    QDir().mkpath(name(".i1.bak") + "/keep");
    // The folder at the backup's name has a subfolder in it, so it is not empty and cannot simply
    // be deleted or replaced by a file.
    const TRun r = run();
    EXPECT_EQ(r.Code, QBaseCheckGaveUp);
    EXPECT_TRUE(r.Final.contains(QStringLiteral("Восстановленные файлы не перемещены")));
    // The final message names both files, because after a failed move it is left to the user to
    // exchange them.
    EXPECT_TRUE(r.Final.contains(name(".i1")));
    EXPECT_TRUE(r.Final.contains(name(".i1.tmp")));
    EXPECT_EQ(bytes(".i1"), index);
    EXPECT_TRUE(exists(".i1.tmp"));
}

// Goes through several ForceMethod values on one database. The .s1 file is written again before
// each run, as a finished automatic check changes the value back to 0.
TEST_F(QBaseCheck, ForceMethodRunsItsStepAndKeepsTheStoreUnloaded)
{
    QBaseDbBuilder b = QBaseDbBuilder::Sound(5);
    b.Write(base);
    // The line is added to the end of the names text and so belongs to the last section of that
    // text.
    QBaseDbBuilder::WriteFile(name(".s1"), b.NamesBytes() + "ForceMethod=10004\r\n");
    prompt.Answer(mrYes);
    TRun r = run();
    EXPECT_EQ(r.Code, QBaseCheckManual);
    EXPECT_TRUE(log().contains(QStringLiteral(" *** Manual mode: call Method № 10004")));
    EXPECT_TRUE(log().contains(QStringLiteral("Восстановление базы данных по методу  4 завершено.")));
    EXPECT_EQ(soundRecords(), keys(b));
    // After a manual step the value is still there, unlike after an automatic check, so the next
    // opening would run the same step again.
    EXPECT_TRUE(bytes(".s1").contains("ForceMethod=10004"));

    // Method 4 alone has no temporary names: manual mode fails and the automatic check runs.
    QBaseDbBuilder::WriteFile(name(".s1"), b.NamesBytes() + "ForceMethod=4\r\n");
    prompt.Answer(mrYes);
    r = run();
    // The failure of the manual step is not the result of the run: the automatic check follows it
    // and finds the database sound.
    EXPECT_EQ(r.Code, QBaseCheckOk);
    EXPECT_TRUE(log().contains(QStringLiteral("ERROR: CheckForceMethod: ")));

    // Replacing without rebuilt files leaves the database where it is.
    QBaseDbBuilder::WriteFile(name(".s1"), b.NamesBytes() + "ForceMethod=1004\r\n");
    // Taken after the runs above, because those may have rebuilt the files.
    const QByteArray data = bytes(".q1"), index = bytes(".i1");
    EXPECT_EQ(run().Code, QBaseCheckOk);
    EXPECT_EQ(bytes(".q1"), data);
    EXPECT_EQ(bytes(".i1"), index);
    EXPECT_TRUE(log().contains(QStringLiteral("нет восстановленного файла")));

    // No check at all.
    QBaseDbBuilder::WriteFile(name(".s1"), b.NamesBytes() + "ForceMethod=2147483646\r\n");
    // Here the manual code is returned although no step was run: the value only turns the check
    // off.
    EXPECT_EQ(run().Code, QBaseCheckManual);
    EXPECT_TRUE(log().contains(QStringLiteral(" *** Manual mode: check/recover disabled.")));
}

// Values that name no step must not stop the opening or start manual mode. They are reported once
// and then replaced by 0.
TEST_F(QBaseCheck, ForceMethodOutsideTheStepsCountsAsZeroAndIsSaidOnce)
{
    const QBaseDbBuilder b = QBaseDbBuilder::Sound(5);
    // Covers numbers just past the ordinary methods, the largest 32-bit value, a negative number
    // and a text that is no number.
    for (const char* value : {"8", "7", "2147483647", "-1", "x0"}) {
        SCOPED_TRACE(value);
        // A new log for each value, so that the counts below start at zero.
        QFile::remove(wd.File("Log/DatabaseCheck.log"));
        b.Write(base);
        QBaseDbBuilder::WriteFile(name(".s1"), b.NamesBytes() + "ForceMethod=" + value + "\r\n");
        // The automatic check runs and the store loads the database.
        EXPECT_EQ(run().Code, QBaseCheckOk);
        // The message repeats the value as it was written in the file, so "x0" appears as "x0" and
        // not as the 0 it counts as.
        EXPECT_EQ(logCount(QStringLiteral("Неизвестный метод восстановления ForceMethod=") + value), 1);
        EXPECT_FALSE(log().contains(QStringLiteral("Manual mode")));
        EXPECT_TRUE(bytes(".s1").contains("ForceMethod=0"));
        // Written back as 0: the next opening says nothing more.
        EXPECT_EQ(run().Code, QBaseCheckOk);
        EXPECT_EQ(logCount(QStringLiteral("Неизвестный метод восстановления")), 1);
    }
    // Every step of the keyword table stays a method.
    for (const int code : {0, 1, 2, 6, 1001, 1005, 1100, 1104, 1108, 1115, 2001, 2002, 10003, 10005,
             int(fmIgnoreScriptFile), int(fmNoCheck)})
        EXPECT_TRUE(QBaseIsForceMethod(code)) << code;
}

// A script file in the database folder replaces the automatic check with the steps it lists.
TEST_F(QBaseCheck, ScriptRunsItsLines)
{
    const QBaseDbBuilder b = QBaseDbBuilder::Sound(5);
    b.Write(base, QByteArray(3, 'x'));
    // The two keywords are written in different case on purpose. They stand for the codes 1001 and
    // 10003, which the log lines below show.
    QBaseDbBuilder::WriteFile(wd.File("Database/DBRScript.dbr"),
        "[Script]\r\nCount=2\r\n1=fmscanbaseidfile\r\n2=FmDoRecover_Method3_Call\r\n");
    const TRun r = run();
    EXPECT_EQ(r.Code, QBaseCheckManual);
    // The script asks for one scan only, so the second comes with the call of method 3.
    EXPECT_EQ(logCount(QStringLiteral("Сканирование файла *.s1 завершено.")), 2);
    EXPECT_TRUE(log().contains(QStringLiteral(" *** Manual mode: call Method № 1001")));
    EXPECT_TRUE(log().contains(QStringLiteral(" *** Manual mode: call Method № 10003")));
    EXPECT_TRUE(log().contains(QStringLiteral("script DBRScript.dbr processing end.")));
    // Only the index was rebuilt; the partial tail stays (method 5 was not asked for).
    EXPECT_EQ(bytes(".i1").size(), 5 * QBaseIndexEntrySize);
    EXPECT_EQ(bytes(".q1").size(), 5 * QBaseRecordSize + 3);

    // ForceMethod 2147483645 ignores the script: the automatic check runs.
    QBaseDbBuilder::WriteFile(name(".s1"), b.NamesBytes() + "ForceMethod=2147483645\r\n");
    // The script file is still in the folder. The check now runs in full and cuts the three bytes
    // that the script had left.
    EXPECT_EQ(run().Code, QBaseCheckOk);
    EXPECT_EQ(bytes(".q1").size(), 5 * QBaseRecordSize);
}

// Count alone decides how many codes come back, and the numbered lines only fill them in.
TEST(QBaseScript, KeywordsAndCount)
{
    EXPECT_EQ(ParseDBRScript("[Script]\nCount=3\n1=fmNoCheck\n3=fmgetbasefilesdata_all\n"),
        (std::vector<int>{fmNoCheck, fmNone, 1115}));
    EXPECT_TRUE(ParseDBRScript("[Script]\nCount=-5\n1=fmnocheck\n").empty());
    EXPECT_TRUE(ParseDBRScript("[Script]\nCount=x\n").empty());
    // The count is limited to QBaseScriptMaxCount, so a huge number in the file cannot ask for a
    // list of that size.
    EXPECT_EQ(ParseDBRScript("[Script]\nCount=2147483647\n").size(), size_t(QBaseScriptMaxCount));
    // Blanks around a keyword and the case of its letters do not matter.
    EXPECT_EQ(QBaseScriptKeywordCode(QStringLiteral(" FMDOREcover_method5_call ")), 10005);
    EXPECT_EQ(QBaseScriptKeywordCode(QStringLiteral("fmNone")), fmNone);
}

// The second argument picks the language, 0 for Russian and 1 for English. The first is a message
// number that already includes the method, so 40 speaks of method 4 and 52 of method 5.
TEST(QBaseMessages, MethodNumbersAndLanguages)
{
    EXPECT_EQ(RecovererMessage(40, 0), QStringLiteral("Восстановление базы данных по методу 4 ..."));
    EXPECT_EQ(RecovererMessage(52, 0),
        QStringLiteral("Восстановление базы данных по методу  5 завершено.") + QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(RecovererMessage(48, 0),
        QStringLiteral("Восстановление базы данных по методу 4 прервано пользователем.\r\n\r\n"));
    EXPECT_EQ(RecovererMessage(31, 1), QStringLiteral("The repair of the database by method 3 failed."));
    EXPECT_FALSE(RecovererMessage(46, 1).isEmpty());
}

// ---- the rebuild plan against a plain reference ----

/// The same rules, written the plain way: every pair compared, every lookup a walk.
std::vector<int64_t> naivePlan(
    const std::vector<int64_t>& entry, int64_t size, const std::function<bool(int64_t)>& validAt)
{
    // The result has one address for each index entry: where to copy that entry's record from, or
    // -1 when there is none to copy.
    const int64_t R = QBaseRecordSize;
    // The whole record must lie within the file, not only its first byte.
    auto inFile = [&](int64_t a) { return a >= 0 && a + R <= size; };
    // The distinct addresses named by the entries at which a valid record starts.
    std::vector<int64_t> valid;
    for (int64_t a : entry)
        if (inFile(a) && validAt(a) && std::find(valid.begin(), valid.end(), a) == valid.end())
            valid.push_back(a);
    // Drops both addresses of an overlapping pair, since nothing tells which of the two is the
    // real record.
    std::vector<int64_t> kept;
    for (int64_t a : valid) {
        bool overlap = false;
        for (int64_t b : valid)
            overlap |= a != b && std::llabs(a - b) < R;
        if (!overlap)
            kept.push_back(a);
    }
    auto isKept = [&](int64_t a) { return std::find(kept.begin(), kept.end(), a) != kept.end(); };
    std::vector<int64_t> taken;
    auto isTaken = [&](int64_t a) { return std::find(taken.begin(), taken.end(), a) != taken.end(); };
    std::vector<int64_t> plan(entry.size(), -1);
    // Entries are served in order, so when two of them name the same address the earlier one gets
    // it.
    for (size_t d = 0; d < entry.size(); ++d) {
        if (inFile(entry[d]) && isKept(entry[d]) && !isTaken(entry[d])) {
            plan[d] = entry[d];
            taken.push_back(entry[d]);
            continue;
        }
        // Second choice: the place where record d belongs by its number.
        const int64_t own = int64_t(d) * R;
        if (!inFile(own) || isTaken(own))
            continue;
        // Another entry names this place as well. It is given to the entry that belongs there, and
        // a later entry that names it will have to fall back to its own place.
        if (isKept(own)) {
            plan[d] = own;
            taken.push_back(own);
            continue;
        }
        // No usable entry names this place, so it must hold a valid record and keep clear of the
        // kept addresses. Two own places never overlap, being different multiples of R, so they
        // need no comparison.
        bool overlap = false;
        for (int64_t k : kept)
            overlap |= std::llabs(k - own) < R;
        if (!overlap && validAt(own)) {
            plan[d] = own;
            taken.push_back(own);
        }
    }
    return plan;
}

// Compares QBaseRebuildPlan with the plain version on 3000 small random indexes, then checks the
// property that matters for the data file on its own.
TEST(QBaseRebuildPlan, MatchesThePlainReference)
{
    // The fixed seed makes a failing round come back at the next run.
    std::mt19937 rng(8);
    const int64_t R = QBaseRecordSize;
    for (int round = 0; round < 3000; ++round) {
        // Zero entries are allowed, so the empty index is covered too.
        const int n = std::uniform_int_distribution<int>(0, 12)(rng);
        // In about a third of the rounds the file is longer or shorter than its entries by up to
        // one record, which gives cut last records and partial tails.
        const int64_t size = int64_t(n) * R + std::uniform_int_distribution<int64_t>(-R, R)(rng) * (rng() % 3 == 0);
        std::vector<int64_t> entry(static_cast<size_t>(n));
        for (int d = 0; d < n; ++d) {
            // Half of the entries, the default branch, keep their right address. The others are
            // spoiled in one of three ways.
            switch (rng() % 6) {
            case 0:
                // With n + 2 possible places, the address can also lie past the last record.
                entry[size_t(d)] = int64_t(rng() % size_t(n + 2)) * R; // another place
                break;
            case 1:
                entry[size_t(d)] = int64_t(d) * R + int64_t(rng() % 3) * 9000; // misaligned
                break;
            case 2:
                // Gives 0 to -4. The 0 is a real address, so this branch also makes duplicates of
                // the first entry.
                entry[size_t(d)] = -int64_t(rng() % 5); // garbage
                break;
            default:
                entry[size_t(d)] = int64_t(d) * R;
            }
        }
        std::set<int64_t> invalid;
        // Up to four places hold no valid record; equal draws fall together in the set.
        for (int k = 0; k < 4; ++k)
            invalid.insert(int64_t(rng() % size_t(n + 1)) * R);
        auto validAt = [&](int64_t a) { return !invalid.count(a) && a % 9000 != 1; };
        const std::vector<int64_t> fast = QBaseRebuildPlan(entry, size, validAt);
        ASSERT_EQ(fast, naivePlan(entry, size, validAt)) << "round " << round;
        // No record is copied twice and no two copied records overlap.
        std::vector<int64_t> used;
        for (int64_t a : fast)
            if (a >= 0)
                used.push_back(a);
        // Once sorted, it is enough to compare neighbours: a record used twice gives a difference
        // of 0, and an overlap one below R.
        std::sort(used.begin(), used.end());
        for (size_t i = 1; i < used.size(); ++i)
            ASSERT_GE(used[i] - used[i - 1], R);
    }
}

// Entry 2 wrongly repeats the address R. Entry 1 comes first and takes it, entry 2 falls back to
// its own place 2 * R, which is valid and a full record away from R and 3 * R, and so all four
// records are kept.
TEST(QBaseRebuildPlan, DuplicatedEntryKeepsBothRecords)
{
    const int64_t R = QBaseRecordSize;
    const std::vector<int64_t> entry{0, R, R, 3 * R};
    const auto plan = QBaseRebuildPlan(entry, 4 * R, [](int64_t) { return true; });
    EXPECT_EQ(plan, (std::vector<int64_t>{0, R, 2 * R, 3 * R}));
}

// ---- the worker thread ----

/// Lets the test's event loop run until cond holds (checked every few milliseconds) or the
/// time is up; the queued signals of the worker arrive meanwhile.
bool waitUntil(const std::function<bool()>& cond, int ms = TestWaitMs)
{
    return WaitUntil(cond, ms);
}

// The same damage as in the test of the full rebuild, but run by the job, whose question has to
// travel to the main thread and the answer back.
TEST_F(QBaseCheck, JobAsksOnTheMainThreadAndGoesOnAfterTheAnswer)
{
    QBaseDbBuilder b = QBaseDbBuilder::Sound(600);
    for (int k = 0; k < 561; ++k)
        b.Index[size_t(k)].Day.BaseID = 0;
    b.Write(base);
    // The job gets a pointer to the fake free space, which is a member of the fixture and so
    // outlives the job.
    TQBaseCheckJob job(base, &fs);
    std::vector<int> finished;
    QObject::connect(&job, &TQBaseCheckJob::Finished, [&](int code) { finished.push_back(code); });
    job.Start();
    EXPECT_TRUE(job.Running());
    // The check pauses at the question: the dialog is shown without waiting.
    ASSERT_TRUE(waitUntil([&] { return prompt.OpenShown() == 1; }));
    // While the question is open the job has to count as running and must not report an end.
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(job.Running());
    EXPECT_TRUE(prompt.AnswerShown(mrYes));
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }));
    // Comparing the whole list also checks that the end was reported exactly once.
    EXPECT_EQ(finished, std::vector<int>{QBaseCheckOk});
    EXPECT_FALSE(job.Running());
    EXPECT_EQ(soundRecords(), keys(b));
    EXPECT_TRUE(log().contains(QStringLiteral("Восстановление базы данных по методу  4 завершено.")));
    ASSERT_FALSE(progress.Made.empty());
    EXPECT_TRUE(progress.Made.back()->Closed);
}

// One misaligned entry of 40 raises the question here, and No must end the job as well.
TEST_F(QBaseCheck, JobAnsweredNoLeavesTheFilesAlone)
{
    QBaseDbBuilder b = QBaseDbBuilder::Sound(40);
    b.Index[3].Addr += 5;
    b.Write(base);
    const QByteArray data = bytes(".q1");
    TQBaseCheckJob job(base, &fs);
    job.Start();
    ASSERT_TRUE(waitUntil([&] { return prompt.OpenShown() == 1; }));
    EXPECT_TRUE(prompt.AnswerShown(mrNo));
    ASSERT_TRUE(waitUntil([&] { return !job.Running(); }));
    // The result can still be read after the job has stopped running.
    EXPECT_EQ(job.Result(), QBaseCheckSuspended);
    EXPECT_EQ(bytes(".q1"), data);
}

} // namespace

namespace {

// Checks the text that the job keeps for its owner after a repair, and that there is none when
// nothing was repaired.
TEST_F(QBaseCheck, JobHandsTheRepairSummaryToItsOwner)
{
    QBaseDbBuilder b = QBaseDbBuilder::Sound(12);
    // The address of the entry stays right, so all 12 records can be kept and only the index has
    // to be rebuilt. No answer is given in this test, unlike in the two before it.
    b.Index[4].Day.Day += 3; // one entry's day field disagrees with its record
    b.Write(base);
    TQBaseCheckJob job(base, &fs);
    job.Start();
    ASSERT_TRUE(waitUntil([&] { return !job.Running(); }));
    EXPECT_EQ(job.Result(), QBaseCheckOk);
    // What was kept, dropped and backed up, for the log panel and the services grid.
    EXPECT_TRUE(job.Summary().contains(QStringLiteral("сохранено дней 12, отброшено дней 0")))
        << job.Summary().toStdString();
    EXPECT_TRUE(job.Summary().contains(QStringLiteral("Database.i1.bak")));
    EXPECT_EQ(soundRecords(), keys(b));

    // A sound database gives no summary.
    TQBaseCheckJob again(base, &fs);
    again.Start();
    ASSERT_TRUE(waitUntil([&] { return !again.Running(); }));
    EXPECT_TRUE(again.Summary().isEmpty()) << again.Summary().toStdString();
}

} // namespace
