// Services that cannot work on Linux say so plainly, in the interface's language: in their
// settings window and in the services grid's comment from the moment they exist, and
// "Start TradeStation" answers with a message and a log line instead of doing nothing.
#include "feeds/sr_DDEServer.h"
#include "feeds/sr_RTDServer.h"
#include "feeds/sr_TS.h"
#include "gui/feeds/fm_TS.h"
#include "gui/services/fm_Object.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "platform/pl_ProcessList.h"
#include "shell/mn_Lang.h"
#include "support/FakePrompt.h"
#include "support/ServiceFixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
// Sets up the services in one interface language: 0 is Russian and needs no dictionary, 1 is
// English. For English the dictionary copy and MainIni are in place before LoadDictionary runs,
// and the language is switched last.
struct NotAvailable : ServiceFixture {
    explicit NotAvailable(int lang)
    {
        if (lang == 1) {
            // The program's own dictionary.
            QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), Dir().File("Marrowind.mld"));
            Dir().Context().MainIni = std::make_unique<TMVIniFile>(Dir().File("Marrowind.ini"));
            LoadDictionary();
        }
        SetDictionaryLang(lang);
        InstallServiceForms();
    }
    ~NotAvailable()
    {
        // The services go while the fixture's folder and context still exist, since the base
        // destructor runs after this body.
        Services().Clear();
        Services().FormFactory = nullptr;
        // The dictionary language is shared state, so it goes back to 0. Otherwise a later test in
        // the same process would start in English.
        SetDictionaryLang(0);
    }
};
} // namespace

TEST(NotAvailableHere, EachServiceSaysSoInItsWindowAndInTheGridInTheInterfaceLanguage)
{
    struct Case {
        const char* formClass;
        QString russian;
        QString english;
    };
    const Case cases[] = {
        {"TfrmTS", QStringLiteral("Сервис TradeStation на этой системе недоступен"),
            QStringLiteral("The TradeStation feed is not available on this system")},
        {"TfrmDDEServer", QStringLiteral("Сервис DDE на этой системе недоступен"),
            QStringLiteral("DDE is not available on this system")},
        {"TfrmRTDServer", QStringLiteral("Сервис Excel RTD на этой системе недоступен"),
            QStringLiteral("Excel RTD is not available on this system")},
    };
    // Two languages by three services give six rounds. Each builds its own fixture, because the
    // language is chosen in the constructor and undone in the destructor.
    for (int lang : {0, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.formClass) + (lang ? " English" : " Russian"));
            NotAvailable f(lang);
            Services().NewServiceFormClass = c.formClass;
            const QString cls = QLatin1String(c.formClass);
            // The three service classes are different pointer types, and the conditional operator
            // needs one common type, hence the cast to TService* in each branch.
            TService* s = cls == QLatin1String("TfrmTS") ? static_cast<TService*>(f.Make<TsrTS>(3))
                : cls == QLatin1String("TfrmDDEServer")  ? static_cast<TService*>(f.Make<TSrDDEServer>(3))
                                                         : static_cast<TService*>(f.Make<TSrRTDServer>(3));
            // Cleared once the service is made. MakeForm further down still builds the right
            // window, so the class name is only needed during Make.
            Services().NewServiceFormClass.clear();
            const QString shown = lang ? c.english : c.russian;
            // The grid's comment, before any start.
            EXPECT_EQ(s->FComment, c.russian);
            // FComment holds the Russian text in both languages and is translated only for
            // display. In round 1 the same comment therefore comes out in English here.
            EXPECT_EQ(IvTranslateStatus(s->FComment), shown);
            // The window, before any start.
            s->MakeForm();
            auto* form = dynamic_cast<TfrmObject*>(s->fm);
            ASSERT_NE(form, nullptr);
            form->show();
            EXPECT_TRUE(form->lbNotAvailable->isVisible());
            EXPECT_EQ(form->lbNotAvailable->text(), shown);
            // After a start the comment still says it.
            s->Start();
            EXPECT_EQ(IvTranslateStatus(s->FComment), shown);
            s->Stop();
            // The window is deleted before the fixture goes out of scope at the end of the round
            // and clears the service it belongs to.
            delete form;
        }
}

TEST(NotAvailableHere, StartTradeStationSaysWhyNothingStarts)
{
    // In language 0 the shown text equals the stored one, so prompt, log and comment can all be
    // compared with NotAvailableText() directly.
    NotAvailable f(0);
    FakePrompt& prompt = FakePrompt::Install(f.Dir().Context());
    Services().NewServiceFormClass = "TfrmTS";
    auto* ts = f.Make<TsrTS>(3);
    Services().NewServiceFormClass.clear();
    // Put in place before the window is made and the button clicked, so the result does not depend
    // on the programs running on the test machine.
    ts->ProcessList = std::make_unique<TFakeProcessList>();
    ts->MakeForm();
    auto* form = dynamic_cast<TfrmTS*>(ts->fm);
    ASSERT_NE(form, nullptr);
    form->show();
    form->cmdStartTS->click();
    // An assertion rather than an expectation, because the next line reads element 0.
    ASSERT_EQ(prompt.Requests.size(), 1u);
    EXPECT_EQ(prompt.Requests[0].Text, TsrTS::NotAvailableText());
    // The log lines are joined first, so the message may stand anywhere in the log and behind any
    // prefix.
    EXPECT_TRUE(f.LogLines(ts->LogFileName).join('\n').contains(TsrTS::NotAvailableText()));
    EXPECT_EQ(ts->FComment, TsrTS::NotAvailableText());
    delete form;
}
