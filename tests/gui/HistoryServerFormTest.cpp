// The history download window: it binds the service's settings, shows the interval panels'
// state and forwards its buttons; editing only the text time marks the text date as edited so
// that Apply asks for the text history.
#include "gui/history/fm_HistoryServer.h"
#include "gui/shell/mn_ServiceForms.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_HistoryFiles.h"
#include "model/mn_IniFiles.h"
#include "support/ServiceFixture.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {
struct HistoryFormFixture : ServiceFixture {
    HistoryFormFixture()
    {
        InstallServiceForms();
        Services().NewServiceFormClass = "TfrmHistoryServer";
        Services().Ini().WriteString("Service_4", "ArhDays", "12");
        service = Make<TsrHistoryServer>(4);
        service->MakeForm();
        form = dynamic_cast<TfrmHistoryServer*>(service->fm);
    }
    ~HistoryFormFixture()
    {
        delete form;
        Services().FormFactory = nullptr;
    }
    TsrHistoryServer* service;
    TfrmHistoryServer* form;
};
} // namespace

TEST(HistoryServerForm, BindsSettingsAndMarksAnEditedTextTime)
{
    HistoryFormFixture f;
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    EXPECT_EQ(f.form->edArhDays->text(), "12");
    EXPECT_FALSE(f.service->fChangeTextDT);
    f.form->TimeHistText->setTime(QTime(3, 15));
    EXPECT_TRUE(f.service->fChangeTextDT);
    EXPECT_FALSE(f.service->fChangeBidDT);
    f.form->cmdApplyClick();
    EXPECT_FALSE(f.service->fChangeTextDT);
    EXPECT_EQ(DecodeDateTime(f.service->fHistTextDT).hour, 3);
}

TEST(HistoryServerForm, IntervalPanelShowsWhyItCannotStart)
{
    HistoryFormFixture f;
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    EXPECT_TRUE(f.form->TxtPanel.lbCurrent->text().contains("не выбран тип истории"));
    f.form->chHistText->setChecked(true);
    // the service is not working: the text panel says so and its button is disabled
    EXPECT_TRUE(f.form->TxtPanel.lbCurrent->text().contains("не запущен сервис"))
        << f.form->TxtPanel.lbCurrent->text().toStdString();
    EXPECT_FALSE(f.form->TxtPanel.cmdDownload->isEnabled());
    EXPECT_EQ(f.form->TxtPanel.cmdDownload->text(), QStringLiteral("Загрузить"));
}

TEST(HistoryServerForm, CtrlClickShowsTheHiddenControls)
{
    HistoryFormFixture f;
    ASSERT_NE(f.form, nullptr);
    EXPECT_TRUE(f.form->cmdXPO->isHidden());
    EXPECT_TRUE(f.form->cmdImport->isHidden());
    EXPECT_TRUE(f.form->chReloadXPO->isHidden());
    EXPECT_TRUE(f.form->TxtParams->isHidden());
    // a press without Ctrl changes nothing; with Ctrl it toggles
    QMouseEvent plain(
        QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.form->XpoParams, &plain);
    EXPECT_TRUE(f.form->cmdXPO->isHidden());
    QMouseEvent ctrl(
        QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(f.form->XpoParams, &ctrl);
    EXPECT_FALSE(f.form->cmdXPO->isHidden());
    EXPECT_FALSE(f.form->cmdImport->isHidden());
    EXPECT_FALSE(f.form->chReloadXPO->isHidden());
    QCoreApplication::sendEvent(f.form->XpoParams, &ctrl);
    EXPECT_TRUE(f.form->cmdXPO->isHidden());
    QCoreApplication::sendEvent(f.form->TxtRequest, &ctrl);
    EXPECT_FALSE(f.form->TxtParams->isHidden());
    QCoreApplication::sendEvent(f.form->TxtParams, &ctrl);
    EXPECT_TRUE(f.form->TxtParams->isHidden());
    // on the tab itself it only shows
    QCoreApplication::sendEvent(f.form->TxtParams->parentWidget(), &ctrl);
    EXPECT_FALSE(f.form->TxtParams->isHidden());
    QCoreApplication::sendEvent(f.form->TxtParams->parentWidget(), &ctrl);
    EXPECT_FALSE(f.form->TxtParams->isHidden());
}

TEST(HistoryServerForm, ADateTheServiceMovesIsShownAndApplyNeverTakesItBack)
{
    HistoryFormFixture f;
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    // the History Database moves the text date on while the window is open
    const TDateTime moved = DateOf(AppContext().Clock().NowLocal()) - 1 + EncodeTime(11, 42, 0, 0);
    f.service->SetHistTextDT(moved);
    EXPECT_EQ(f.form->dateHistText->date(), DateTimeToQDate(moved));
    EXPECT_EQ(f.form->TimeHistText->time().hour(), 11);
    EXPECT_EQ(f.form->TimeHistText->time().minute(), 42);
    EXPECT_FALSE(f.service->fChangeTextDT);
    // Apply (say after changing another setting) keeps the date where the service put it
    f.service->SetHistBidDT(moved - 2);
    f.form->cmdApplyClick();
    EXPECT_NEAR(f.service->fHistTextDT, moved, 1e-6);
    EXPECT_NEAR(f.service->fHistBidDT, moved - 2, 1e-6);
    // a date the user is editing is not overwritten by the service
    f.form->TimeHistText->setTime(QTime(4, 0));
    ASSERT_TRUE(f.service->fChangeTextDT);
    f.service->SetHistTextDT(moved + 0.01);
    EXPECT_EQ(f.form->TimeHistText->time(), QTime(4, 0));
    f.form->cmdApplyClick();
    EXPECT_EQ(DecodeDateTime(f.service->fHistTextDT).hour, 4);
}

TEST(HistoryServerForm, ImportOptionsAreBoundAndTheOpenTabIsRemembered)
{
    HistoryFormFixture f;
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    // defaults: no import window, the text file deleted, cached files imported again
    EXPECT_FALSE(f.form->chShowImportTxt->isChecked());
    EXPECT_TRUE(f.form->chDelAfterImport->isChecked());
    EXPECT_TRUE(f.form->chReImportTXT->isChecked());
    EXPECT_TRUE(f.form->chReImportXPO->isChecked());
    f.form->chShowImportTxt->setChecked(true);
    f.form->chDelAfterImport->setChecked(false);
    f.form->chReImportTXT->setChecked(false);
    f.form->chReImportXPO->setChecked(false);
    f.form->cmdApplyClick();
    EXPECT_TRUE(f.service->ShowImportTXT);
    EXPECT_FALSE(f.service->DelAfterImport);
    EXPECT_FALSE(f.service->ReImportTXT);
    EXPECT_FALSE(f.service->ReImportXPO);
    TIniFile& ini = Services().Ini();
    EXPECT_TRUE(ini.ReadBool("Service_4", "ShowImportTxt", false));
    EXPECT_FALSE(ini.ReadBool("Service_4", "ReImportXPO", true));
    // the window made again opens at the tab it was closed on
    f.form->PageHis->setCurrentIndex(2);
    delete f.form;
    f.service->MakeForm();
    f.form = dynamic_cast<TfrmHistoryServer*>(f.service->fm);
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    EXPECT_EQ(f.form->PageHis->currentIndex(), 2);
    EXPECT_TRUE(f.form->chShowImportTxt->isChecked());
}

TEST(HistoryServerForm, ADayPickedInTheCalendarStartsAtMidnight)
{
    HistoryFormFixture f;
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    struct Case {
        QDateEdit* date;
        QTimeEdit* time;
    } cases[] = {{f.form->dateHistText, f.form->TimeHistText}, {f.form->dateHistBid, f.form->timeHistBID},
        {f.form->dateHistTrade, f.form->timeHistTrade}};
    for (const Case& c : cases) {
        c.time->setTime(QTime(9, 30));
        const QDate day = c.date->date().addDays(-1);
        c.date->calendarWidget()->setSelectedDate(day);
        Q_EMIT c.date->calendarWidget()->clicked(day);
        EXPECT_EQ(c.time->time(), QTime(0, 0)) << c.date->objectName().toStdString();
    }
}

TEST(HistoryServerForm, ReloadDeletesTheChosenDaysZipsEverywhere)
{
    HistoryFormFixture f;
    ASSERT_NE(f.form, nullptr);
    f.form->FormShow();
    // the text date at 00:30 local three days back: its day is the one the window shows
    const TDateTime day = DateOf(AppContext().Clock().NowLocal()) - 3;
    f.service->SetHistTextDT(day + EncodeTime(0, 30, 0, 0));
    const QString chosen = DDMMYY(day), before = DDMMYY(day - 1);
    // the shared folder in use: the stored default resolved into the work folder
    const QString shared = f.service->HistFolder();
    EXPECT_EQ(shared, AppContext().WorkDir + QStringLiteral("HistoryLib/"));
    QDir().mkpath(shared);
    QStringList files;
    for (const QString& dir : {TsrHistoryServer::HistoryDir("Download/"), TsrHistoryServer::HistoryDir("Import/"),
             TsrHistoryServer::HistoryDir("Import/Tmp/"), shared}) {
        QDir().mkpath(dir);
        for (const QString& n : {chosen + QStringLiteral(".zip"), chosen + QStringLiteral("-0000-0600.zip"),
                 before + QStringLiteral(".zip")}) {
            QFile out(dir + n);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write("x");
            files << dir + n;
        }
    }
    f.form->cmdReloadClick();
    for (const QString& path : files)
        EXPECT_EQ(QFile::exists(path), path.endsWith(before + QStringLiteral(".zip"))) << path.toStdString();
}
