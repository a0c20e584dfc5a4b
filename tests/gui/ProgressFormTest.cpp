/*
 * Drives two kinds of progress window and checks their text, bar and cancel handling. The plain
 * window is handed out by TProgressWindows, advances with each Lg call and reports a cancel both
 * itself and through the application context. The other belongs to a TProgressData record from
 * ProgressOpen to ProgressClose, and ProgressStep refreshes it and returns true once the user has
 * cancelled. InstallShellDialogs has to run before ProgressOpen in these tests.
 */
#include "gui/shell/mn_ProgressForm.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_AppContext.h"
#include "support/TestWorkDir.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

TEST(ProgressForm, PlainWindowStepsCancelsAndRemembersItsPlace)
{
    TestWorkDir work;
    TProgressWindows windows;
    TfrmProgress& f = windows.Plain();
    EXPECT_EQ(f.windowTitle(), "Подождите");
    EXPECT_EQ(f.Mes->text(), "Инициализация");
    EXPECT_EQ(f.cmdCancel->text(), "Отме&на");
    EXPECT_EQ(f.size(), QSize(300, 104));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);

    f.SetRange(0, 4);
    f.ShowAtUserPos();
    // No place has been remembered yet, so the window starts at its default of 10, 10.
    EXPECT_EQ(f.pos(), QPoint(10, 10));
    EXPECT_TRUE(work.Context().Windows.TopFormList.Contains(&f));
    f.Lg("Сохранение настроек");
    f.Lg("Остановка сервисов");
    EXPECT_EQ(f.Mes->text(), "Остановка сервисов");
    // Each Lg call replaces the message and moves the bar one step, so two calls in a range of 0
    // to 4 give 2.
    EXPECT_EQ(f.Progress->value(), 2);

    f.move(120, 80);
    f.cmdCancel->click();
    EXPECT_TRUE(work.Context().Windows.ProgressCancelled);
    EXPECT_TRUE(f.CancelByUser());
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(work.Context().Windows.TopFormList.Contains(&f));
    // The place is taken over when the window goes away, so the move made before the click is
    // remembered.
    EXPECT_EQ(windows.UserPos(), QPoint(120, 80));

    // A window left off the desktop comes back at its next showing.
    f.move(-5000, -5000);
    f.Close();
    f.ShowAtUserPos();
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    // Only an overlap with the desktop is required, not an exact position.
    EXPECT_TRUE(desktop.intersects(f.frameGeometry())) << f.x() << "," << f.y();
}

TEST(ProgressForm, RecordDrivenWindowThroughProgressOpen)
{
    TestWorkDir work;
    InstallShellDialogs(nullptr);
    TProgressData d;
    ProgressOpen(d, "Проверка базы данных", true);
    auto* frm = dynamic_cast<TProgressFrm*>(d.Frm.get());
    ASSERT_NE(frm, nullptr);
    // ProgressClose destroys the window and leaves frm dangling. The QPointer turns null instead,
    // which the last check relies on.
    QPointer<TProgressFrm> watch(frm);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_EQ(frm->windowTitle(), "Проверка базы данных");
    EXPECT_EQ(frm->Mes->text(), "Прошло / осталось: 0:00:00 / 0:00:00");
    EXPECT_TRUE(frm->cmdCancel->isVisibleTo(frm));

    d.PartDone = 0.5f;
    work.Clock().Advance(60000);
    EXPECT_FALSE(ProgressStep(d));
    // Half the work took 60 seconds, so the other half is estimated at 60 more: 0:01:00 on both
    // sides. The bar counts in percent, hence 50.
    EXPECT_EQ(frm->Mes->text(), "Прошло / осталось: 0:01:00 / 0:01:00");
    EXPECT_EQ(frm->Progress->value(), 50);

    frm->cmdCancel->click();
    EXPECT_FALSE(frm->isVisible());
    EXPECT_FALSE(work.Context().Windows.ProgressCancelled); // the plain window's flag is separate
    // Cancelling only hides the window. The job learns of it from the true result of its next step
    // and still has to call ProgressClose.
    EXPECT_TRUE(ProgressStep(d));
    ProgressClose(d);
    EXPECT_TRUE(watch.isNull());
}

TEST(ProgressForm, CloseBoxCancelsOnlyWhenCancelIsOffered)
{
    TestWorkDir work;
    InstallShellDialogs(nullptr);
    TProgressData d;
    ProgressOpen(d, "x", false);
    auto* frm = dynamic_cast<TProgressFrm*>(d.Frm.get());
    ASSERT_NE(frm, nullptr);
    EXPECT_FALSE(frm->cmdCancel->isVisibleTo(frm));
    frm->close(); // the close box cannot hide a job that offers no cancel
    EXPECT_TRUE(frm->isVisible());
    EXPECT_FALSE(ProgressStep(d));
    ProgressClose(d);

    // With cancel offered, the close box cancels.
    ProgressOpen(d, "x", true);
    // The record is reused, but the new opening has its own window, so the pointer is fetched
    // again.
    auto* second = dynamic_cast<TProgressFrm*>(d.Frm.get());
    ASSERT_NE(second, nullptr);
    second->close();
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(ProgressStep(d));
    ProgressClose(d);
}
