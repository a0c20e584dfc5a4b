// Moving the rebuilt database files back from the temporary folder: with its progress window and
// cancel button; a cancel on either file ends the check as cancelled by the user with the old
// files whole, and a move that runs to its end puts the rebuilt files in place with backups.
#include "QBaseDbBuilder.h"
#include "qbase/sr_QBaseRecoverer.h"
#include "support/FakeFreeSpace.h"
#include "support/FakeProgress.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString ReplaceCaption = QStringLiteral("Замена поврежденных файлов базы данных восстановленными...");

/// The database folder has no room for the rebuild (so it is written in the temporary folder)
/// but room for backups once the rebuilt files lie there.
class TRoomLater : public FakeFreeSpace {
public:
    int64_t FreeBytes(const QString& folder) override
    {
        if (QDir::cleanPath(folder) == QDir::cleanPath(Tmp))
            return TmpFree;
        return QDir(Tmp).entryList({QStringLiteral("*.tmp")}, QDir::Files).size() >= 2 ? int64_t(1) << 40 : 0;
    }
};

/// The user presses cancel while the move of the given file (1 data, 2 index; 0 never) runs.
class TMoveCancellingHost : public TDirectRecovererHost {
public:
    TMoveCancellingHost(IFreeSpace& fs, int cancelAt)
        : TDirectRecovererHost(fs)
        , cancelAt_(cancelAt)
    {
    }
    void ProgressOpen(const QString& caption, bool cancelAllowed) override
    {
        inMove_ = caption == ReplaceCaption;
        if (inMove_) {
            ++moves;
            cancelOffered = cancelOffered && cancelAllowed;
        }
        TDirectRecovererHost::ProgressOpen(caption, cancelAllowed);
    }
    void ProgressStep(double partDone) override
    {
        if (inMove_)
            lastMoveStep = partDone;
        TDirectRecovererHost::ProgressStep(partDone);
    }
    bool Cancelled() override { return (inMove_ && moves == cancelAt_) || TDirectRecovererHost::Cancelled(); }
    int moves = 0;
    bool cancelOffered = true;
    double lastMoveStep = -1;

private:
    int cancelAt_;
    bool inMove_ = false;
};

class QBaseMoveBack : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir().mkpath(wd.File("Database"));
        fs.Tmp = tmpDir.path() + '/';
        base = wd.File("Database/Database.q1");
    }
    QByteArray bytes(const char* ext) const { return wd.Read(QStringLiteral("Database/Database") + ext); }
    bool exists(const char* ext) const { return QFileInfo::exists(wd.File(QStringLiteral("Database/Database") + ext)); }
    QString log() const { return QString::fromUtf8(wd.Read("Log/DatabaseCheck.log")); }

    TestWorkDir wd;
    FakePrompt& prompt = FakePrompt::Install(wd.Context());
    FakeProgressWindows& progress = FakeProgressWindows::Install(wd.Context());
    QTemporaryDir tmpDir;
    TRoomLater fs;
    QString base;
};

TEST_F(QBaseMoveBack, ACancelledMoveLeavesTheOldFilesWholeAndACompleteOneReplacesThem)
{
    struct Case {
        const char* Name;
        int CancelAt; // the file whose move is cancelled (1 data, 2 index), 0 none
    };
    const Case cases[] = {{"cancel on the data file", 1}, {"cancel on the index", 2}, {"no cancel", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(wd.File("Database")).removeRecursively();
        QDir().mkpath(wd.File("Database"));
        QBaseDbBuilder b = QBaseDbBuilder::Sound(300);
        b.Index[7].Addr += 1; // a full rebuild
        b.Write(base);
        const QByteArray data = bytes(".q1"), index = bytes(".i1");
        TMoveCancellingHost host(fs, c.CancelAt);
        prompt.Answer(mrYes);
        TQBaseRecoverer r(base, host, 0);
        while (r.Run() == TQBaseRecoverer::TState::NeedAnswer)
            r.Answer(prompt.Ask(r.Question()));
        EXPECT_EQ(r.Data().FreeSpaceVariant, fsTmpDrive);
        EXPECT_TRUE(host.cancelOffered);
        EXPECT_EQ(host.moves, c.CancelAt ? c.CancelAt : 2);
        // nothing is left half-way: no landed copies, no rebuilt files in the temporary folder
        EXPECT_FALSE(exists(".q1.move"));
        EXPECT_FALSE(exists(".i1.move"));
        EXPECT_TRUE(QDir(fs.Tmp).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
        if (c.CancelAt) {
            EXPECT_EQ(r.Result(), QBaseCheckCancelled);
            EXPECT_EQ(bytes(".q1"), data);
            EXPECT_EQ(bytes(".i1"), index);
            EXPECT_FALSE(exists(".q1.bak"));
            EXPECT_FALSE(exists(".i1.bak"));
            EXPECT_TRUE(
                log().contains(QStringLiteral("Замена поврежденных файлов восстановленными отменена пользователем")));
        } else {
            EXPECT_EQ(r.Result(), QBaseCheckOk);
            EXPECT_EQ(bytes(".q1.bak"), data);
            EXPECT_EQ(bytes(".i1.bak"), index);
            EXPECT_EQ(bytes(".q1").size(), 300 * QBaseRecordSize);
            EXPECT_EQ(bytes(".i1").size(), 300 * QBaseIndexEntrySize);
            EXPECT_DOUBLE_EQ(host.lastMoveStep, 1.0);
            EXPECT_TRUE(log().contains(QStringLiteral("Замена поврежденных файлов завершена.")));
        }
    }
}

} // namespace
