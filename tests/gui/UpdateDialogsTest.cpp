// Update message boxes left over from an earlier check are closed by their caption.
#include "gui/shell/mn_NewVersion.h"
#include "shell/mn_UpdateCheck.h"
#include "support/TestWorkDir.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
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
