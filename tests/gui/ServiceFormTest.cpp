// The service settings window: binding of every setting type to real widgets, apply, the
// source list, pages and placement, and a window that outlives or is outlived by its service.
#include "gui/services/fm_Object.h"
#include "gui/services/fm_RND.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "services/sr_RND.h"
#include "support/ServiceFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace {

// Counts matching lines, not matches: a line that contains the part twice adds one.
int CountLines(const QStringList& lines, const QString& part)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(part) ? 1 : 0;
    return n;
}

struct FormFixture : ServiceFixture {
    FormFixture()
    {
        // The factory, the window class name and the stored settings all come before the services
        // and MakeForm(), which depend on them.
        InstallServiceForms();
        Services().NewServiceFormClass = "TfrmRND";
        Services().Ini().WriteBool("Service_5", "AutoStart", true);
        Services().Ini().WriteString("Service_5", "TimerTick", "0.25");
        source = Make<TService>(2);
        source->qServer = true;
        source->Caption = "Dunmeade Internet Server";
        rnd = Make<TSrRND>(5);
        rnd->NeedData = 1;
        // Linked before the window is made, so the source list has a ticked row to show.
        source->AddClient(rnd);
        rnd->MakeForm();
        // The cast gives null if a window of another class was built, which is why the first test
        // checks form before using it.
        form = dynamic_cast<TfrmRND*>(rnd->fm);
    }
    ~FormFixture()
    {
        // Runs before the base fixture is torn down. A test whose window frees itself must set
        // form to null, or it would be deleted twice; deleting null does nothing.
        delete form;
        Services().FormFactory = nullptr;
    }
    TService* source;
    TSrRND* rnd;
    TfrmRND* form;
};

} // namespace

TEST(ServiceForm, BindsEveryTypeAndAppliesBack)
{
    FormFixture f;
    ASSERT_NE(f.form, nullptr);
    EXPECT_EQ(f.form->Sr, f.rnd);
    f.form->show();
    EXPECT_EQ(f.form->windowTitle(), "Service5");
    EXPECT_EQ(f.form->edName->text(), "Service5"); // string
    EXPECT_TRUE(f.form->chAutoStart->isChecked()); // bool
    EXPECT_EQ(f.form->edNewsHist->text(), "3"); // integer
    EXPECT_EQ(f.form->edTimerTick->text(), "0.25"); // float
    EXPECT_EQ(f.form->lbSynonymID->currentText(), "DUNMEADE"); // combo by item ID
    EXPECT_EQ(f.form->edcntCTime->text(), "15");
    EXPECT_EQ(f.form->edLogFile->text(), "Service5.log");
    EXPECT_FALSE(f.form->chCanDelete->isChecked());
    EXPECT_EQ(CountLines(f.MainLog.Lines, QStringLiteral("Не найден элемент")), 0);
    // The source list: the other quote source, ticked.
    ASSERT_EQ(f.form->SBox->count(), 1);
    EXPECT_EQ(f.form->SBox->item(0)->text(), "Dunmeade Internet Server");
    EXPECT_EQ(f.form->SBox->item(0)->checkState(), Qt::Checked);
    EXPECT_FALSE(f.form->Page->isTabVisible(f.form->Page->indexOf(f.form->TabControl)));
    EXPECT_TRUE(f.form->Page->isTabVisible(f.form->Page->indexOf(f.form->TabMainSource)));

    f.form->edName->setText("Random");
    f.form->chAutoStart->setChecked(false);
    // Not a number, so NewsHist must stay 3. The 9 in the next field is still taken: one refused
    // field does not stop the others.
    f.form->edNewsHist->setText("abc");
    f.form->edNewsLive->setText("9");
    // A comma is accepted as the decimal sign: "0,1" becomes 0.1 seconds, and the timer interval
    // 100 ms.
    f.form->edTimerTick->setText("0,1");
    f.form->lbSynonymID->setCurrentIndex(f.form->lbSynonymID->findText("SIGNAL"));
    // This box works in reverse: unticked while CanDelete is true, and ticking it stores false.
    f.form->chCanDelete->setChecked(true);
    // Unticking the source must remove the service from its clients, leaving a stored ClientCount
    // of 0.
    f.form->SBox->item(0)->setCheckState(Qt::Unchecked);
    // Started before the apply, so the new tick has to reach the timer of a started service.
    f.rnd->Start();
    f.form->cmdApply->click();
    TIniFile& ini = Services().Ini();
    EXPECT_EQ(f.rnd->Caption, "Random");
    EXPECT_FALSE(f.rnd->AutoStart);
    EXPECT_EQ(f.rnd->NewsHist, 3);
    EXPECT_EQ(f.rnd->NewsLive, 9);
    EXPECT_FLOAT_EQ(f.rnd->TimerTick, 0.1f);
    EXPECT_EQ(f.rnd->gTimer.interval(), 100);
    EXPECT_EQ(f.rnd->NeedSyn, f.Signal);
    EXPECT_FALSE(f.rnd->CanDelete);
    EXPECT_FALSE(f.source->HasClient(f.rnd));
    EXPECT_EQ(ini.ReadString("Service_5", "Name", ""), "Random");
    EXPECT_FALSE(ini.ReadBool("Service_5", "AutoStart", true));
    EXPECT_EQ(ini.ReadInteger("Service_5", "NewsLive", 0), 9);
    EXPECT_EQ(ini.ReadInteger("Service_5", "SynonymID", 0), 2);
    EXPECT_FALSE(ini.ReadBool("Service_5", "CanDelete", true));
    // The default of -1 tells a stored 0 from a key that was never written.
    EXPECT_EQ(ini.ReadInteger("Service_5", "ClientCount", -1), 0);
    // An exact comparison in double. The float 0.1f widened to double is about 0.1000000015 and
    // would fail, so the file must hold a clean 0.1.
    EXPECT_EQ(ini.ReadFloat("Service_5", "TimerTick", 0), 0.1);
}

TEST(ServiceForm, MissingControlIsReportedOncePerShowing)
{
    FormFixture f;
    delete f.form->edNewsLive;
    // The pointer is cleared because the widget is gone and the window would otherwise keep a
    // dangling address.
    f.form->edNewsLive = nullptr;
    f.form->show();
    EXPECT_EQ(CountLines(f.MainLog.Lines, QStringLiteral("Не найден элемент")), 1);
    EXPECT_EQ(CountLines(f.MainLog.Lines, QStringLiteral("Service5. Не найден элемент: newslive")), 1);
    f.form->hide();
    f.form->show();
    // The log is not cleared between showings, so one report from each makes two.
    EXPECT_EQ(CountLines(f.MainLog.Lines, QStringLiteral("Не найден элемент")), 2);
}

TEST(ServiceForm, PlacementPagesAndLog)
{
    // The 550 by 600 window is centred: (1024 - 550) / 2 = 237 and (768 - 600) / 2 = 84.
    EXPECT_EQ(TfrmObject::DefaultPlacement(QSize(1024, 768)), QRect(237, 84, 550, 600));
    FormFixture f;
    TIniFile& ini = Services().Ini();
    EXPECT_TRUE(ini.ReadBool("Service_5", "ResetFormSize", false));
    EXPECT_EQ(ini.ReadInteger("Service_5", "SW_Width", 0), 550);
    // Both pages are stored before show(), which restores them: 17 is out of range and falls back
    // to 0, while 1 is valid and kept.
    ini.WriteInteger("Service_5", "Page", 17);
    ini.WriteInteger("Service_5", "PageMainData", 1);
    f.rnd->NewsClient = true;
    f.form->show();
    EXPECT_EQ(f.form->Page->currentIndex(), 0) << "a saved page beyond the pages opens the first";
    EXPECT_EQ(f.form->PageMainData->currentIndex(), 1);
    f.form->Page->setCurrentIndex(4);
    f.rnd->lg("line one");
    EXPECT_TRUE(f.form->Log->toPlainText().endsWith("line one"));
    // Far more lines than the log keeps, so the 1001 blocks counted after the next lg() show that
    // old lines were dropped.
    for (int i = 0; i < 1600; ++i)
        f.form->Log->appendPlainText("x");
    f.rnd->lg("last");
    EXPECT_EQ(f.form->Log->blockCount(), 1001);
    // Destroying the window clears the service's fm and saves the current page, so 4 replaces the
    // 17 written above.
    delete f.form;
    f.form = nullptr;
    EXPECT_EQ(f.rnd->fm, nullptr);
    EXPECT_EQ(ini.ReadInteger("Service_5", "Page", 0), 4);
}

TEST(ServiceForm, ServiceDestroyedWhileItsWindowIsOpen)
{
    FormFixture f;
    f.form->show();
    // A QPointer turns null when its object is destroyed, so it can be tested after the window is
    // gone. The fixture gives up its own pointer to avoid a second delete.
    QPointer<TfrmRND> window = f.form;
    f.form = nullptr;
    Services().Delete(f.rnd);
    // The window lets go of its service at once but is itself freed later, by a deferred delete.
    EXPECT_EQ(window->Sr, nullptr);
    // Qt does not handle deferred deletes in a plain processEvents() call outside an event loop,
    // so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

TEST(ServiceForm, OkAppliesAndEscapeClosesAndFreesTheWindow)
{
    FormFixture f;
    f.form->show();
    f.form->edName->setText("Closed by Ok");
    QPointer<TfrmRND> window = f.form;
    f.form = nullptr;
    window->cmdOk->click();
    EXPECT_EQ(f.rnd->Caption, "Closed by Ok");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(f.rnd->fm, nullptr);

    // With fm back at null the service can build a second window. The fixture does not hold this
    // one, so it has to free itself too.
    f.rnd->MakeForm();
    window = dynamic_cast<TfrmRND*>(f.rnd->fm);
    ASSERT_FALSE(window.isNull());
    window->show();
    // Called by name through the meta-object, which works whatever access the method has in C++.
    QMetaObject::invokeMethod(window.data(), "reject"); // what Escape does
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(f.rnd->fm, nullptr);
}

TEST(ServiceForm, ServiceWithoutItsOwnWindowOpensTheBaseWindowWithoutMissingControlLines)
{
    ServiceFixture f;
    InstallServiceForms();
    // A service whose own window class is not built: the base window stands in.
    Services().NewServiceFormClass = "TfrmNotBuiltHere";
    auto* s = f.Make<TService>(6);
    QString baseFile = "Database/base.q1";
    s->svStr(&baseFile, "BaseFile", "Database/base.q1");
    s->MakeForm();
    ASSERT_NE(s->fm, nullptr);
    EXPECT_TRUE(s->fm->StandIn());
    // fm is not used as a widget directly; FormObject() gives the QObject behind it, and the cast
    // confirms that it is one.
    auto* w = qobject_cast<QWidget*>(s->fm->FormObject());
    ASSERT_NE(w, nullptr);
    w->show();
    w->hide();
    w->show();
    EXPECT_EQ(CountLines(f.MainLog.Lines, QStringLiteral("Не найден элемент")), 0);
    // This test uses the plain ServiceFixture, so it does the cleanup that FormFixture's
    // destructor does elsewhere.
    delete w;
    Services().FormFactory = nullptr;
}

TEST(ServiceForm, RefusedNumberIsShownAtItsFieldUntilAValueIsTaken)
{
    FormFixture f;
    f.form->show();
    f.form->edNewsHist->setText("abc");
    f.form->cmdApply->click();
    EXPECT_EQ(f.rnd->NewsHist, 3) << "the old value is kept";
    // A refused entry leaves two marks on the field, the "refused" property and a tool tip that
    // contains the kept value, 3.
    EXPECT_TRUE(f.form->edNewsHist->property("refused").toBool());
    EXPECT_TRUE(f.form->edNewsHist->toolTip().contains("3")) << f.form->edNewsHist->toolTip().toStdString();
    EXPECT_FALSE(f.form->edNewsHist->toolTip().isEmpty());
    f.form->edNewsHist->setText("5");
    // The second apply takes 5 and must remove both marks, not just store the number.
    f.form->cmdApply->click();
    EXPECT_EQ(f.rnd->NewsHist, 5);
    EXPECT_FALSE(f.form->edNewsHist->property("refused").toBool());
    EXPECT_TRUE(f.form->edNewsHist->toolTip().isEmpty());
}
