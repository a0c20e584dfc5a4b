// Copies of the built program as child processes: /WHO and /EXT beside a copy that holds the
// work folder, and a copy whose exit ends the others once, each of them running its whole close.
//
// Each test runs its own copy of the program file, so the copies it ends are only its own (the
// copies of one executable are found by the file they run), and gives them a runtime folder of
// their own. A whole copy opens the web terminal and checks for updates: it runs in a network
// namespace of its own, with nothing but a loopback that is down, so nothing leaves this machine.
#include "mw_version.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

#ifdef MARROWIND_EXE
namespace {
/// Generous bounds for a copy under the sanitizers on a busy machine; only a hang reaches them.
constexpr int StartBoundMs = 180000;
constexpr int EndBoundMs = 180000;

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ProgramCopies : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString unshare;
    QString exe;
    QString runtime;
    std::vector<std::unique_ptr<QProcess>> processes;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty() || QProcess::execute(unshare, {QStringLiteral("-n"), QStringLiteral("true")}) != 0)
            GTEST_SKIP() << "no network namespace here: a whole copy would reach the maker's hosts";
        exe = tmp.filePath(QStringLiteral("bin/marrowind"));
        ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("bin"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MARROWIND_EXE), exe));
        ASSERT_TRUE(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The dictionary installed beside the program.
        const QString dict = QFileInfo(QStringLiteral(MARROWIND_EXE)).dir().filePath(QStringLiteral("Marrowind.mld"));
        if (QFile::exists(dict))
            QFile::copy(dict, tmp.filePath(QStringLiteral("bin/Marrowind.mld")));
        runtime = tmp.filePath(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    /// A work folder whose settings ask nothing at start (language chosen, copies allowed, no
    /// feeds made, the symbol question answered).
    QString workFolder(const QString& name)
    {
        const QString dir = tmp.filePath(QStringLiteral("work-") + name) + '/';
        EXPECT_TRUE(QDir().mkpath(dir));
        QFile ini(dir + QStringLiteral("Marrowind.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\r\nLang=1\r\nOnlyOne=0\r\nTSCheck=0\r\nRTDCheck=0\r\nSymCheck=2\r\nLogMode=2\r\n"
                  "[Fly]\r\nFlyShow=0\r\n");
        return dir;
    }

    QProcess& start(const QStringList& args)
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // The web engine (a system library, not built with the sanitizers) frees its pages with a
        // size of its own: not this program's fault, and it would abort the copy at its close.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":new_delete_type_mismatch=0"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(unshare, QStringList{QStringLiteral("-n"), exe} + args);
        EXPECT_TRUE(p.waitForStarted(30000));
        return p;
    }

    /// Started and running its window: the first timer pass has loaded the services and written
    /// the control file's log.
    bool running(QProcess& p, const QString& work)
    {
        const QString mark = work + QStringLiteral("Log/SSMC.log");
        for (int waited = 0; waited < StartBoundMs; waited += 100) {
            if (QFile::exists(mark))
                return true;
            if (p.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(100);
        }
        return false;
    }

    static QByteArray mainLog(const QString& work) { return readFile(work + QStringLiteral("Log/Marrowind.log")); }
};
} // namespace

TEST_F(ProgramCopies, WhoAndExtBesideARunningCopyEndItWithoutTheFolderInUseError)
{
    struct Case {
        const char* Switch;
        bool WritesIpub;
    };
    const Case cases[] = {{"/WHO", true}, {"/ext", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Switch);
        const QString work = workFolder(QString::fromLatin1(c.Switch).mid(1));
        QFile(work + QStringLiteral("icorp.txt")).open(QIODevice::WriteOnly);
        QProcess& holder = start({QStringLiteral("/W:") + work});
        ASSERT_TRUE(running(holder, work)) << holder.readAllStandardError().toStdString();
        const qint64 holderPid = holder.processId();

        QProcess& beside = start({QStringLiteral("/W:") + work, QString::fromLatin1(c.Switch)});
        ASSERT_TRUE(beside.waitForFinished(EndBoundMs)) << "held by a question";
        const QByteArray besideErr = beside.readAllStandardError();
        EXPECT_EQ(beside.exitStatus(), QProcess::NormalExit) << besideErr.toStdString();
        EXPECT_EQ(beside.exitCode(), 0) << besideErr.toStdString();
        EXPECT_FALSE(besideErr.contains("is in use")) << besideErr.toStdString();

        // The copy that held the folder was asked to end and ran its whole close.
        ASSERT_TRUE(holder.waitForFinished(EndBoundMs));
        EXPECT_EQ(holder.exitStatus(), QProcess::NormalExit) << holder.readAllStandardError().toStdString();
        const QByteArray log = mainLog(work);
        EXPECT_TRUE(log.contains("Signal 15: the program closes")) << log.toStdString();
        EXPECT_TRUE(log.contains("Сервисы остановлены")) << log.toStdString();
        EXPECT_TRUE(log.contains("Освобождение списков")) << log.toStdString();
        EXPECT_TRUE(log.contains("/EXT: asked copy " + QByteArray::number(holderPid))) << log.toStdString();
        EXPECT_FALSE(log.contains("was killed")) << log.toStdString();

        if (c.WritesIpub) {
            EXPECT_EQ(readFile(work + QStringLiteral("ipub.txt")),
                QByteArray::number(MARROWIND_VERSION_TWEAK + 0) + QByteArray("\r\n"));
            EXPECT_FALSE(QFile::exists(work + QStringLiteral("icorp.txt")));
        } else {
            EXPECT_FALSE(QFile::exists(work + QStringLiteral("ipub.txt")));
            EXPECT_TRUE(QFile::exists(work + QStringLiteral("icorp.txt")));
        }
    }
}

TEST_F(ProgramCopies, ACopyThatExitsEndsTheOthersOnceAndEachRunsItsWholeClose)
{
    const QStringList names{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    QStringList works;
    std::vector<QProcess*> copies;
    for (const QString& n : names) {
        works << workFolder(n);
        copies.push_back(&start({QStringLiteral("/W:") + works.last()}));
    }
    QList<qint64> pids;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(running(*copies[i], works[i])) << copies[i]->readAllStandardError().toStdString();
        pids << copies[i]->processId();
    }

    // The user ends the first copy (Ctrl+C in its terminal, as a close of its window).
    ASSERT_EQ(::kill(pid_t(pids[0]), SIGINT), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(copies[i]->waitForFinished(EndBoundMs)) << names[i].toStdString() << "\n"
                                                            << mainLog(works[i]).toStdString() << "\nfirst:\n"
                                                            << mainLog(works[0]).toStdString();
        EXPECT_EQ(copies[i]->exitStatus(), QProcess::NormalExit)
            << names[i].toStdString() << copies[i]->readAllStandardError().toStdString();
        EXPECT_EQ(copies[i]->exitCode(), 0) << names[i].toStdString();
    }

    const QByteArray first = mainLog(works[0]);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_TRUE(first.contains("/EXT: asked copy " + QByteArray::number(pids[i]))) << first.toStdString();
        const QByteArray log = mainLog(works[i]);
        // Asked once, by the first copy; its whole close ran and nobody was asked again.
        EXPECT_TRUE(log.contains("Signal 15: the program closes")) << log.toStdString();
        EXPECT_TRUE(log.contains("Сервисы остановлены")) << log.toStdString();
        EXPECT_TRUE(log.contains("Освобождение списков")) << log.toStdString();
        EXPECT_FALSE(log.contains("/EXT: asked copy")) << log.toStdString();
    }
    EXPECT_FALSE(first.contains("was killed")) << first.toStdString();
    EXPECT_TRUE(first.contains("Signal 2: the program closes")) << first.toStdString();
    EXPECT_TRUE(first.contains("Освобождение списков")) << first.toStdString();
    // No answer mark is left behind.
    const QStringList marks = QDir(runtime).entryList({QStringLiteral("Marrowind-ending-*")}, QDir::Files);
    EXPECT_TRUE(marks.isEmpty()) << marks.join(' ').toStdString();
}
#endif
