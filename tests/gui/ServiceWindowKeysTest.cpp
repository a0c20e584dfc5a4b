// Opening a service's settings window writes no error: every key the service keeps is bound to a
// control of its window (a key the user does not edit there has a hidden one), so a stored value
// stays as it is through Ok/Apply.
#include "feeds/sr_Redirector.h"
#include "gui/history/fm_HistoryServer.h"
#include "gui/services/fm_Object.h"
#include "gui/shell/mn_ServiceForms.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "services/sr_ObjectTools.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

namespace {
struct ServiceWindowKeys : ServiceFixture {
    ServiceWindowKeys() { InstallServiceForms(); }
    ~ServiceWindowKeys() { Services().FormFactory = nullptr; }
    /// Opens the service's window as the grid's "Свойства" does, then applies it.
    TfrmObject* OpenAndApply(TService* s)
    {
        s->MakeForm();
        auto* form = dynamic_cast<TfrmObject*>(s->fm);
        EXPECT_NE(form, nullptr);
        if (!form)
            return nullptr;
        form->show();
        form->cmdApplyClick();
        return form;
    }
    int Errors() const
    {
        return int(MainLog.Lines.filter(QStringLiteral("ERROR")).size()
            + MainLog.Lines.filter(QStringLiteral("Не найден элемент")).size());
    }
};
} // namespace

TEST(ServiceWindowKeysTable, KeysWithoutAnEditableControlAreKeptSilently)
{
    struct Case {
        const char* formClass;
        const char* key;
        const char* stored;
    };
    const Case cases[] = {
        {"TfrmHistoryServer", "HistHost", "127.0.0.1:8081"},
        {"TfrmRedirectorMS", "RDebug", "1"},
        {"TfrmRedirectorMS", "RestoreDef", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.formClass) + " " + c.key);
        ServiceWindowKeys f;
        TIniFile& ini = Services().Ini();
        ini.WriteString("Service_7", c.key, c.stored);
        Services().NewServiceFormClass = c.formClass;
        TService* s = QLatin1String(c.formClass) == QLatin1String("TfrmHistoryServer")
            ? static_cast<TService*>(f.Make<TsrHistoryServer>(7))
            : static_cast<TService*>(f.Make<TSrRedirectorMS>(7));
        Services().NewServiceFormClass.clear();
        TfrmObject* form = f.OpenAndApply(s);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(f.Errors(), 0) << f.MainLog.Lines.join('\n').toStdString();
        EXPECT_EQ(f.Sound->Played.size(), 0u);
        EXPECT_EQ(f.MainLog.ShowRequests, 0) << "the lower panel stays where it is";
        // Shown a second time, still nothing.
        form->hide();
        form->show();
        EXPECT_EQ(f.Errors(), 0);
        EXPECT_EQ(ini.ReadString("Service_7", c.key, ""), c.stored);
        delete form;
    }
}

TEST(ServiceWindowKeysTable, EveryCatalogueServiceOpensItsWindowWithoutAnError)
{
    ServiceWindowKeys f;
    MakeServiceListCorp();
    QStringList classes;
    for (const auto& type : ServiceCatalog().ServiceTypeList)
        classes << type->ClName;
    ASSERT_FALSE(classes.isEmpty());
    for (const auto& type : ServiceCatalog().ServiceTypeList) {
        SCOPED_TRACE(type->SClass.toStdString());
        TService* s = AddNewService(type->SClass, type->ClName);
        if (!s)
            continue; // a type that allows one instance and already has it
        const int before = f.Errors();
        TfrmObject* form = f.OpenAndApply(s);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(f.Errors(), before) << f.MainLog.Lines.join('\n').toStdString();
        form->hide();
    }
}
