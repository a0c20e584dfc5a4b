// The interval download panel's button can be pressed exactly when a press does something (a run
// to stop, or an idle panel without an error), and the watchdog page's night fields, which only
// show the complement of the day window, cannot be edited.
#include "gui/history/fm_HistoryServer.h"
#include "gui/services/fm_Object.h"
#include "gui/shell/mn_ServiceForms.h"
#include "history/mn_IntervalLoader.h"
#include "history/sr_HistoryServer.h"
#include "support/ServiceFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

TEST(DownloadPanel, StoppingARunWhileThePanelShowsAnErrorLeavesDownloadDisabled)
{
    ServiceFixture f;
    InstallServiceForms();
    Services().NewServiceFormClass = "TfrmHistoryServer";
    auto* sp = f.Make<TsrHistoryServer>(4);
    Services().NewServiceFormClass.clear();
    sp->MakeForm();
    auto* form = dynamic_cast<TfrmHistoryServer*>(sp->fm);
    ASSERT_NE(form, nullptr);
    form->show();
    for (bool xpo : {true, false}) {
        SCOPED_TRACE(xpo ? "XPO" : "TXT");
        TIntervalPanelView& panel = xpo ? form->XpoPanel : form->TxtPanel;
        TIHLData& d = xpo ? sp->XpoIHLData : sp->TxtIHLData;
        // Idle, with the service stopped: the panel shows why, and Download cannot be pressed.
        sp->RefreshIntervalPanels();
        EXPECT_TRUE(panel.lbCurrent->text().startsWith(IntervalText(21))) << panel.lbCurrent->text().toStdString();
        EXPECT_FALSE(panel.cmdDownload->isEnabled());
        // A run (as the service shows it) can be stopped...
        d.Mode = 2;
        sp->RefreshIntervalPanels();
        EXPECT_EQ(panel.cmdDownload->text(), IntervalText(302));
        EXPECT_TRUE(panel.cmdDownload->isEnabled());
        // ...and once stopped, with the error still there, Download is not offered.
        panel.cmdDownload->click();
        EXPECT_EQ(d.Mode, 1);
        EXPECT_EQ(panel.cmdDownload->text(), IntervalText(300));
        EXPECT_TRUE(panel.lbCurrent->text().startsWith(IntervalText(21)));
        EXPECT_FALSE(panel.cmdDownload->isEnabled()) << "a press would do nothing";
    }
    delete form;
    Services().FormFactory = nullptr;
}

TEST(WatchdogNightFields, ShowTheComplementAndCannotBeEdited)
{
    ServiceFixture f;
    TService* s = f.Make<TService>(4);
    s->MustConnect = true;
    s->MustData = true;
    Services().CurrentService = s;
    auto* form = new TfrmObject;
    form->show();
    form->edCNTTime1->setTime(QTime(7, 0));
    form->edCNTTime2->setTime(QTime(18, 0));
    for (QTimeEdit* night : {form->edCNTTime1n, form->edCNTTime2n}) {
        SCOPED_TRACE(night->objectName().toStdString());
        EXPECT_TRUE(night->isReadOnly());
        const QTime before = night->time();
        night->setFocus();
        QTest::keyClick(night, Qt::Key_Up);
        QTest::keyClicks(night, "0130");
        EXPECT_EQ(night->time(), before) << "typing changes nothing";
    }
    EXPECT_EQ(form->edCNTTime1n->time(), QTime(18, 0));
    EXPECT_EQ(form->edCNTTime2n->time(), QTime(7, 0));
    delete form;
}
