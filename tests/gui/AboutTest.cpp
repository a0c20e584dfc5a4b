/*
 * Opens the about box through its menu handler, checks its contents and its entry in the list of
 * top forms, then presses OK and expects the entry to vanish at once and the box to be deleted.
 */
#include "gui/shell/mn_About.h"
#include "mw_version.h"
#include "support/TestWorkDir.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(About, ShowsVersionAndClosesItself)
{
    TestWorkDir work;
    QPointer<TfrmAbout> box = mnuAbouteClick(nullptr);
    ASSERT_FALSE(box.isNull());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "О программе Marrowind");
    EXPECT_EQ(box->lbVersion->text(), QStringLiteral("Marrowind ") + MARROWIND_VERSION_TEXT);
    EXPECT_TRUE(box->lbDescription->text().startsWith("Программа предназначена"));
    EXPECT_FALSE(box->lbPlatform->text().isEmpty());
    EXPECT_TRUE(box->cmdOK->isDefault());
    EXPECT_TRUE(work.Context().Windows.TopFormList.Contains(box));
    box->cmdOK->click();
    EXPECT_FALSE(work.Context().Windows.TopFormList.Contains(box));
    // No event loop runs here, so the pending delete is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
}
