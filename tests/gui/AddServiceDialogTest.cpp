#include "gui/services/sr_ObjectMaker.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "support/TestWorkDir.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(AddServiceDialog, ListsTheBuiltTypesAndAddsTheChosenOne)
{
    TestWorkDir work;
    InstallServiceForms();
    QPointer<TfrmService> dlg = new TfrmService;
    dlg->show();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Установка нового сервиса"));
    ASSERT_GE(dlg->slist->count(), 1);
    QStringList names;
    for (int i = 0; i < dlg->slist->count(); ++i)
        names << dlg->slist->item(i)->text();
    EXPECT_TRUE(names.contains(QStringLiteral("Random")));
    const int random = int(names.indexOf(QStringLiteral("Random")));
    dlg->slist->setCurrentRow(random);
    EXPECT_EQ(dlg->sn->toPlainText(), QStringLiteral("Генератор случайных чисел."));
    EXPECT_TRUE(dlg->Warning->text().isEmpty());
    ASSERT_TRUE(dlg->cmdOk->isEnabled());
    dlg->cmdOk->click();
    EXPECT_TRUE(dlg->flExit);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
    ASSERT_EQ(Services().ServiceList.size(), 1u);
    TService* s = Services().ServiceList[0];
    EXPECT_EQ(s->Caption, QStringLiteral("Random"));
    EXPECT_GE(s->ID, 2);
    EXPECT_EQ(Services().Ini().ReadString(s->Sini, QStringLiteral("Class"), QString()), QStringLiteral("TSrRND"));
}
