// The settings window's watchdog tab shows the rules of the watchdog page: controls enabled by
// the service's role, night pickers that follow the day pickers (and nwTime), and the
// "По умолчанию" button that fills the controls without applying them.
#include "gui/services/fm_Object.h"
#include "support/ServiceFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

struct WatchdogForm : ::testing::Test {
    ServiceFixture f;
    TService* s = nullptr;
    TfrmObject* form = nullptr;

    void make(bool mustConnect, bool mustData)
    {
        s = f.Make<TService>(4);
        s->MustConnect = mustConnect;
        s->MustData = mustData;
        Services().CurrentService = s;
        form = new TfrmObject;
        form->show();
    }
    ~WatchdogForm() override { delete form; }
    QWidget* unitLabel() const
    {
        auto* layout = qobject_cast<QFormLayout*>(form->ControlGroup->layout());
        return layout ? layout->labelForField(form->edcntCTime) : nullptr;
    }
};

TEST_F(WatchdogForm, DataOnlySourceHasItsConnectionControlsDisabled)
{
    make(false, true);
    EXPECT_TRUE(form->Page->isTabVisible(form->Page->indexOf(form->TabControl)));
    EXPECT_FALSE(form->chCNTConnect->isEnabled());
    EXPECT_FALSE(form->edcntCTime->isEnabled());
    ASSERT_NE(unitLabel(), nullptr);
    EXPECT_FALSE(unitLabel()->isEnabled());
    for (QWidget* w : {static_cast<QWidget*>(form->chCNTData), static_cast<QWidget*>(form->edCNTTime1),
             static_cast<QWidget*>(form->edCNTTime2), static_cast<QWidget*>(form->edCNTDelta1),
             static_cast<QWidget*>(form->edCNTDelta2)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    // Hidden controls: their settings live in the section only.
    for (QWidget* w : {static_cast<QWidget*>(form->chCNTUp), static_cast<QWidget*>(form->chcntService),
             static_cast<QWidget*>(form->lbCntServiceID), static_cast<QWidget*>(form->chReserv),
             static_cast<QWidget*>(form->edStreamName)})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
}

TEST_F(WatchdogForm, ConnectionOnlyServiceHasItsDataControlsDisabled)
{
    make(true, false);
    EXPECT_TRUE(form->chCNTConnect->isEnabled());
    EXPECT_TRUE(form->edcntCTime->isEnabled());
    EXPECT_FALSE(form->chCNTData->isEnabled());
    EXPECT_FALSE(form->edCNTTime1->isEnabled());
    EXPECT_FALSE(form->edCNTDelta2->isEnabled());
}

TEST_F(WatchdogForm, NightPickersFollowTheDayPickers)
{
    make(true, true);
    form->edCNTTime1->setTime(QTime(7, 0));
    EXPECT_EQ(form->edCNTTime2n->time(), QTime(7, 0));
    form->edCNTTime2->setTime(QTime(18, 0));
    EXPECT_EQ(form->edCNTTime1n->time(), QTime(18, 0));
    // A start after the end: the end is the start plus an hour, the start the former end.
    form->edCNTTime1->setTime(QTime(20, 0));
    EXPECT_EQ(form->edCNTTime1->time(), QTime(18, 0));
    EXPECT_EQ(form->edCNTTime2->time(), QTime(21, 0));
    EXPECT_EQ(form->edCNTTime1n->time(), QTime(21, 0));
    EXPECT_EQ(form->edCNTTime2n->time(), QTime(18, 0));
    // nwTime's change runs the same handler.
    form->edCNTTime1n->setTime(QTime(1, 0));
    form->nwTime->setTime(QTime(3, 33));
    EXPECT_EQ(form->edCNTTime1n->time(), QTime(21, 0));
}

TEST_F(WatchdogForm, DefaultButtonFillsWithoutApplying)
{
    make(true, true);
    QTest::mouseClick(form->cmdControlDefault, Qt::LeftButton);
    EXPECT_EQ(form->edcntCTime->text(), "20");
    EXPECT_EQ(form->edcntCTimeAlt->text(), "60");
    EXPECT_EQ(form->edCNTDelta1->text(), "30");
    EXPECT_EQ(form->edCNTDelta1alt->text(), "180");
    EXPECT_EQ(form->edCNTDelta2->text(), "60");
    EXPECT_EQ(form->edCNTDelta2alt->text(), "360");
    // 06:00 and 19:00 server time (GMT+1) in local time (GMT+3).
    EXPECT_EQ(form->edCNTTime1->time(), QTime(8, 0));
    EXPECT_EQ(form->edCNTTime2->time(), QTime(21, 0));
    EXPECT_EQ(form->edCNTTime1n->time(), QTime(21, 0));
    EXPECT_EQ(form->edCNTTime2n->time(), QTime(8, 0));
    EXPECT_EQ(s->cntCTime, 15) << "nothing is applied";
    EXPECT_EQ(s->cntDelta2Alt, 180);
    form->cmdApplyClick();
    EXPECT_EQ(s->cntCTime, 20);
    EXPECT_EQ(s->cntDelta2Alt, 360);
}

} // namespace
