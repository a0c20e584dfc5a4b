/*
 * Works the add-service dialog as a user would: find a type in the list, select its row, read the
 * description. The first test then presses OK and follows the choice into a new service and its
 * ini section. The second repeats the selection for several types in both interface languages and
 * compares the whole description. Rows are looked up by name, so the order of the list does not
 * matter.
 */
#include "gui/services/sr_ObjectMaker.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_Lang.h"
#include "support/TestWorkDir.h"

#include <QCoreApplication>
#include <QFile>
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
    // Selecting the row is what fills the description and the warning, so it comes before those
    // checks.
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
    // The list and the caption show "Random", but the ini stores the class name.
    EXPECT_EQ(Services().Ini().ReadString(s->Sini, QStringLiteral("Class"), QString()), QStringLiteral("TSrRND"));
}

TEST(AddServiceDialog, TheFeedsThatNeedWindowsSayTheyCannotRunHere)
{
    struct Case {
        int Lang;
        const char* Name;
        const char* Says; // empty: the description says nothing of this system
    };
    // Random works on this system, so its row expects the plain description with no sentence
    // added.
    const Case cases[] = {
        {0, "TradeStation", "Источник данных для TradeStation 9.x.\n\nСервис TradeStation на этой системе недоступен."},
        {0, "Excel RTD",
            "Сервис позволяет передавать данные в Microsoft Excel по технологии RTD server.\n\nСервис Excel RTD на "
            "этой системе недоступен."},
        {0, "DDE Server",
            "Сервис позволяет передавать тектстовые данные во внешнюю программу, поддерживающую DDE.\n\nСервис DDE на "
            "этой системе недоступен."},
        {0, "Random", "Генератор случайных чисел."},
        {1, "TradeStation",
            "Data source for TradeStation 9.x.\n\nThe TradeStation feed is not available on this system."},
        {1, "Excel RTD",
            "The service passes data to Microsoft Excel as an RTD server.\n\nExcel RTD is not available on this "
            "system."},
        {1, "DDE Server",
            "The service passes text data to an outside program that supports DDE.\n\nDDE is not available on this "
            "system."},
    };
    for (const Case& c : cases) {
        // A new work folder for each case keeps one case's language and services out of the next.
        TestWorkDir work;
        // The dictionary the program ships is used, so a changed translation there fails this
        // test.
        QFile shipped(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        work.Write("Marrowind.mld", shipped.readAll());
        work.Context().ProgramLang = c.Lang;
        // The dictionary is loaded and its language chosen before the dialog exists, because the
        // dialog is built with the texts of that moment.
        LoadDictionary();
        SetDictionaryLang(c.Lang);
        InstallServiceForms();
        QPointer<TfrmService> dlg = new TfrmService;
        dlg->show();
        QStringList names;
        for (int i = 0; i < dlg->slist->count(); ++i)
            names << dlg->slist->item(i)->text();
        const int row = int(names.indexOf(QString::fromUtf8(c.Name)));
        // indexOf gives -1 for a type that is not listed, and selecting that row would test
        // nothing.
        ASSERT_GE(row, 0) << c.Name;
        dlg->slist->setCurrentRow(row);
        EXPECT_EQ(dlg->sn->toPlainText(), QString::fromUtf8(c.Says)) << c.Lang << " " << c.Name;
        EXPECT_TRUE(dlg->cmdOk->isEnabled()) << c.Name << ": the service may still be added";
        // Deleted without pressing OK, so no service is added.
        delete dlg;
        Services().FormFactory = nullptr;
    }
}
