// Update message boxes left over from an earlier check are closed by their caption; the main
// window's automatic check against a local update server.
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_NewVersion.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Tools.h"
#include "shell/LocalHttpServer.h"
#include "shell/mn_UpdateCheck.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

TEST(UpdateDialogs, DeleteUpdatesDialogClosesTheBoxesOfItsCaptionOnly)
{
    TestWorkDir work;
    QPointer<QDialog> old = new QDialog;
    old->setWindowTitle(UpdateText(1));
    old->show();
    QPointer<QDialog> freesItself = new QDialog;
    freesItself->setAttribute(Qt::WA_DeleteOnClose);
    freesItself->setWindowTitle(QStringLiteral("Check Marrowind updates"));
    freesItself->show();
    QDialog other;
    other.setWindowTitle(QStringLiteral("Something else"));
    other.show();

    DeleteUpdatesDialog(UpdateText(1));
    DeleteUpdatesDialog(QStringLiteral("Check Marrowind updates"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    EXPECT_TRUE(freesItself.isNull());
    EXPECT_TRUE(other.isVisible());
}

// The main window asks for the automatic check on its first timer pass only: an offer the user
// dismissed stays hidden through the passes of the following days (with the last usable reply
// more than a day old), the update log stays as it was, and only the menu brings it back.
TEST(UpdateDialogs, ADismissedOfferStaysHiddenThroughDaysOfTimerPasses)
{
    TestWorkDir dir;
    FakePrompt::Install(dir.Context());
    dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n[Fly]\nFlyShow=0\n");
    dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
    dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
    dir.Context().NoBrowser = -1;
    dir.Context().Config().ConfClose = false;
    dir.Context().Version64 = StrToVersion64("1.0.0.100");
    dir.Context().FileVersionText = "1.0.0.100";
    dir.Clock().SetLocal(46000.5);
    LocalHttpServer server;
    const QByteArray body = "Version=2.0.100.12345\r\nFileName=Setup.exe\r\nFileSize=2500000\r\nLineRU0=Новое\r\n";
    server.Responses["/marrowind/update"] = LocalHttpServer::Raw(200, body);

    TfrmMain w;
    auto* check = w.findChild<TUpdateCheck*>();
    ASSERT_NE(check, nullptr);
    check->SetHosts({server.Host()});
    int finished = 0;
    QObject::connect(check, &TUpdateCheck::Finished, [&] { ++finished; });
    w.show();
    // The first pass comes more than five minutes after the set-up: the automatic check runs.
    dir.Clock().Advance(6 * MSecsPerMinute);
    w.Control().TimerPass();
    ASSERT_TRUE(WaitBounded([&] { return finished == 1; }));
    QPointer<TfrmNewVersion> offer = TfrmNewVersion::Current();
    ASSERT_FALSE(offer.isNull());
    ASSERT_TRUE(offer->isVisible());
    auto* no = offer->findChild<QPushButton*>("cmdNo");
    ASSERT_NE(no, nullptr);
    QTest::mouseClick(no, Qt::LeftButton);
    ASSERT_FALSE(offer->isVisible());
    const QByteArray logAfterOffer = dir.Read("Log/Update.log");
    ASSERT_TRUE(QString::fromUtf8(logAfterOffer).contains(QString::fromUtf8("Доступна новая версия 2.0.100.12345")));

    // 26 hours of main-timer passes, one every ten minutes.
    for (int pass = 0; pass < 26 * 6; ++pass) {
        dir.Clock().Advance(10 * MSecsPerMinute);
        w.Control().TimerPass();
        ASSERT_FALSE(offer.isNull());
        ASSERT_FALSE(offer->isVisible()) << "shown again at pass " << pass;
    }
    EXPECT_EQ(dir.Read("Log/Update.log"), logAfterOffer);
    EXPECT_EQ(server.Paths.size(), 1);
    EXPECT_EQ(finished, 1);

    // The menu item brings it to the front.
    auto* item = w.findChild<QAction*>("mnuCheckUpdates");
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(offer->isVisible());
    const QString added = QString::fromUtf8(dir.Read("Log/Update.log").mid(logAfterOffer.size()));
    EXPECT_TRUE(added.contains(QString::fromUtf8("Проверка обновлений вручную"))) << added.toStdString();
    EXPECT_TRUE(added.contains(QString::fromUtf8("Окно уже отображается"))) << added.toStdString();
    EXPECT_EQ(server.Paths.size(), 1);
}
