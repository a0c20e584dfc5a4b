/*
 * Drives a table model over the global service list, and the commands that start, stop, auto-start
 * and delete services, and checks the effect on the list, the settings file and the questions
 * shown. A test makes probe services through the fixture first, then builds the model over
 * Services(), then the commands over that model. A question does not block: the command returns
 * with its question open in the fake prompt, and the rest of the work runs inside AnswerShown. The
 * model reads service fields live, but a service added to or removed from the list directly, not
 * by a command, leaves its rows as they were until the model catches up.
 */
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_GridTools.h"
#include "shell/mn_Lang.h"
#include "shell/mn_ServiceCommands.h"
#include "shell/mn_ServiceGrid.h"
#include "support/FakePrompt.h"
#include "support/ServiceFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

/// A service whose timer pass can run a step in its middle and then go on using itself.
class TPassProbe : public TService {
public:
    void Timer() override
    {
        gTimer.stop();
        if (InPass)
            InPass();
        // Still this service's own fields after the step: the pass must be able to end.
        ++Passes;
        // Rewrites a string member after the step, so a service freed inside InPass would be used
        // after its end here. The pass is sound only if deletion waits until it has returned.
        Caption = Caption.trimmed();
        TService::Timer();
    }
    // Empty means an ordinary pass. The tests' lambdas capture locals by reference, so a step must
    // not run after the test body has ended.
    std::function<void()> InPass;
    int Passes = 0;
};

class ServiceGrid : public ::testing::Test {
protected:
    ServiceFixture f;
    // Declared after f on purpose: members are initialised in declaration order, and the prompt is
    // installed into the context that f provides.
    FakePrompt& prompt = FakePrompt::Install(f.Dir().Context());
    TIniFile& Ini() { return Services().Ini(); }

    /// A service under that ID with its section written as the catalogue writes it.
    TPassProbe* Make(int id, const QString& caption = QString())
    {
        TPassProbe* s = f.Make<TPassProbe>(id);
        // Without a caption the ID makes one: Make(2) gives "S2", the name that the stop question
        // is later expected to contain.
        s->Caption = caption.isEmpty() ? QStringLiteral("S%1").arg(id) : caption;
        // Gives the service a real settings section, so that the delete tests can tell an erased
        // section from one that was never there.
        Ini().WriteString(s->Sini, "Class", "TSrRND");
        Ini().WriteString(s->Sini, "Name", s->Caption);
        return s;
    }
    void SetConfirm(bool stop, bool del)
    {
        f.Dir().Context().Config().ConfStopService = stop;
        f.Dir().Context().Config().ConfDelService = del;
    }
    std::vector<int> ListIDs() const
    {
        // Takes the order from the service list itself, not from the grid's rows, so a test can
        // compare the two.
        std::vector<int> ids;
        for (TService* s : Services().ServiceList)
            ids.push_back(s->ID);
        return ids;
    }
};

} // namespace

// At status 1 Reserv decides: off gives Running whatever RStart holds, on gives ReserveActive for
// RStart 1 and ReserveReady for 0 or -1. At status 0 only AutoStart counts, giving Waiting or
// None.
TEST_F(ServiceGrid, LampTable)
{
    struct Case {
        int status;
        bool reserv;
        int rstart;
        bool autoStart;
        TServiceLamp lamp;
    };
    const Case cases[] = {
        {1, false, 0, false, TServiceLamp::Running},
        {1, false, 2, true, TServiceLamp::Running},
        {1, true, 0, false, TServiceLamp::ReserveReady},
        {1, true, -1, false, TServiceLamp::ReserveReady},
        {1, true, 1, false, TServiceLamp::ReserveActive},
        {0, false, 0, true, TServiceLamp::Waiting},
        {0, true, 3, true, TServiceLamp::Waiting},
        {0, false, 0, false, TServiceLamp::None},
        {0, true, 1, false, TServiceLamp::None},
    };
    TPassProbe* s = Make(2);
    TServicesGridModel m(Services());
    for (const Case& c : cases) {
        s->Status = c.status;
        s->Reserv = c.reserv;
        s->RStart = c.rstart;
        s->AutoStart = c.autoStart;
        EXPECT_EQ(ServiceLamp(*s), c.lamp) << c.status << c.reserv << c.rstart << c.autoStart;
        // No Refresh is needed between cases, because the model works out the lamp from the
        // service's fields at each call. The role carries the enum as an int, hence the cast back.
        EXPECT_EQ(TServiceLamp(m.data(m.index(0, sgcStatus), TServicesGridModel::LampRole).toInt()), c.lamp);
    }
    s->Status = 0;
}

// No service, or a running close, clears all four flags. Otherwise the first flag needs status 0,
// the second status 1, the third is set at every status, and the fourth repeats autoStart. Status
// 2 therefore leaves both of the first two off.
TEST_F(ServiceGrid, CommandStateTable)
{
    struct Case {
        bool service;
        int status;
        bool autoStart;
        bool closing;
        TServiceCommandState state;
    };
    const Case cases[] = {
        {false, 0, false, false, {false, false, false, false}},
        {true, 0, false, false, {true, false, true, false}},
        {true, 0, true, false, {true, false, true, true}},
        {true, 1, true, false, {false, true, true, true}},
        {true, 1, false, false, {false, true, true, false}},
        {true, 2, false, false, {false, false, true, false}},
        {true, 1, true, true, {false, false, false, false}},
    };
    TPassProbe* s = Make(2);
    for (const Case& c : cases) {
        s->Status = c.status;
        s->AutoStart = c.autoStart;
        EXPECT_EQ(ServiceCommandState(c.service ? s : nullptr, c.closing), c.state)
            << c.service << c.status << c.autoStart << c.closing;
    }
    // The last case leaves status 1 without any Start behind it, so the status is put back before
    // the fixture is taken down.
    s->Status = 0;
}

TEST_F(ServiceGrid, RowsFollowTheListAndAFreedServiceReadsEmpty)
{
    Make(2, "Alpha");
    TPassProbe* b = Make(3, "Beta");
    TServicesGridModel m(Services());
    EXPECT_EQ(m.rowCount(), 2);
    EXPECT_EQ(m.data(m.index(1, sgcService)).toString(), "Beta");

    int comment = 0;
    // Counts only changes that begin at the comment cell of row 1, so signals for other cells do
    // not disturb the expected count.
    QObject::connect(&m, &QAbstractItemModel::dataChanged, [&](const QModelIndex& a, const QModelIndex&) {
        if (a.column() == sgcComment && a.row() == 1)
            ++comment;
    });
    b->SetComment("connected");
    EXPECT_EQ(comment, 1);
    EXPECT_EQ(m.data(m.index(1, sgcComment)).toString(), "connected");
    // the status follows the interface language
    f.Dir().Write("Marrowind.mld", QString::fromUtf8("Подключаемся к серверу\tConnecting to the server\n").toUtf8());
    // The dictionary file must exist before this call. Each of its lines holds the source text and
    // the translation, separated by a tab.
    LoadDictionary();
    b->SetComment(QString::fromUtf8("Подключаемся к серверу 127.0.0.1"));
    EXPECT_EQ(m.data(m.index(1, sgcComment)).toString(), QString::fromUtf8("Подключаемся к серверу 127.0.0.1"));
    SetDictionaryLang(1);
    // The comment was not set again after the language switch: the model translates while reading.
    // Only the known phrase is replaced, and the address after it stays.
    EXPECT_EQ(m.data(m.index(1, sgcComment)).toString(), "Connecting to the server 127.0.0.1");
    // The language is shared state, so it goes back to 0 for whatever runs next.
    SetDictionaryLang(0);
    b->SetComment("connected");
    b->SetFQuote(true);
    EXPECT_TRUE(m.data(m.index(1, sgcQuote), TServicesGridModel::MarkRole).toBool());

    Services().Delete(b);
    // The row is still there after the delete, so callers of ServiceAt must expect null for a
    // valid row number.
    EXPECT_EQ(m.ServiceAt(1), nullptr) << "freed before the grid's next refresh";
    EXPECT_EQ(m.data(m.index(1, sgcService)).toString(), QString());
    int resets = 0;
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&] { ++resets; });
    m.Refresh();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(m.Count(), 1);
    m.Refresh();
    EXPECT_EQ(resets, 1) << "in step: no reset";

    m.SetDrawing(false);
    EXPECT_EQ(m.data(m.index(0, sgcService)).toString(), QString());
    Services().Clear();
    m.Refresh();
    // rowCount is therefore not the number of services. Count gives that, and it is 0 for an empty
    // list.
    EXPECT_EQ(m.rowCount(), 1) << "no service: one blank row";
}

TEST_F(ServiceGrid, MoveWritesSlSortAtOnce)
{
    Make(2);
    Make(5);
    Make(7);
    // Leftovers of a longer list. The move has to rewrite the whole section: if it only overwrote
    // keys 1 to 3, the stale key "8" would survive.
    Ini().WriteInteger("SlSort", "Count", 9);
    Ini().WriteInteger("SlSort", "8", 42);
    TServicesGridModel m(Services());
    // Moving a row onto itself counts as no move and returns false.
    ASSERT_FALSE(m.MoveRow(1, 1));
    ASSERT_TRUE(m.MoveRow(2, 0)); // the third service to the top
    EXPECT_EQ(ListIDs(), (std::vector<int>{7, 2, 5}));
    EXPECT_EQ(m.ServiceIDAt(0), 7);
    // SGR is the place in the list counted from 1, so after the move service 7 holds 1, service 2
    // holds 2 and service 5 holds 3.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Services().ServiceList[i]->SGR, int(i) + 1);
    Ini().Reload();
    EXPECT_EQ(ReadIDList(Ini(), "SlSort"), (std::vector<int>{7, 2, 5}));
    EXPECT_FALSE(Ini().ValueExists("SlSort", "8"));
    // The loader reads the same order back.
    EXPECT_EQ(ServiceLoadOrder(), (std::vector<int>{7, 2, 5}));

    // A grid out of step with the list refuses the move and catches up.
    Make(9);
    // The list has four services while the model still has three rows, so row numbers can no
    // longer be relied on. The refused call itself brings the model up to date, without a separate
    // Refresh.
    EXPECT_FALSE(m.MoveRow(0, 1));
    EXPECT_EQ(m.Count(), 4);
}

TEST_F(ServiceGrid, StartStopAndAutoStartWithTheirQuestions)
{
    TPassProbe* s = Make(2);
    TServicesGridModel m(Services());
    TServiceCommands cmd(m);
    SetConfirm(true, false);

    cmd.Stop(2); // stopped: nothing, no question
    EXPECT_EQ(prompt.Requests.size(), 0);
    cmd.Start(2);
    EXPECT_EQ(s->Status, 1);
    // Set by hand to a value other than 0, so that the confirmed stop can be seen to clear it.
    s->RStart = 2;

    cmd.Stop(2);
    ASSERT_EQ(prompt.OpenShown(), 1);
    EXPECT_TRUE(prompt.Requests.last().Text.startsWith("Вы действительно хотите остановить сервис S2"));
    prompt.AnswerShown(mrNo);
    EXPECT_EQ(s->Status, 1);
    cmd.Stop(2);
    prompt.AnswerShown(mrYes);
    EXPECT_EQ(s->Status, 0);
    EXPECT_EQ(s->RStart, 0);

    // Automatic start on: asked, then written and started.
    cmd.AutoStart(2, true);
    prompt.AnswerShown(mrYes);
    EXPECT_TRUE(s->AutoStart);
    EXPECT_EQ(s->Status, 1);
    Ini().Reload();
    EXPECT_TRUE(Ini().ReadBool("Service_2", "AutoStart", false));
    // Off while it runs: a second question whether to stop it.
    cmd.AutoStart(2, false);
    // This Yes only turns automatic start off and opens the second question. The No below then
    // leaves the service running, so the two answers act independently.
    prompt.AnswerShown(mrYes);
    EXPECT_FALSE(s->AutoStart);
    ASSERT_EQ(prompt.OpenShown(), 1);
    EXPECT_EQ(prompt.Requests.last().Text, "Остановить сервис?");
    prompt.AnswerShown(mrNo);
    EXPECT_EQ(s->Status, 1);
    // Refused by the service: nothing changes.
    s->AutoStartEn = false;
    SetConfirm(false, false);
    int refreshes = 0;
    // StateChanged has to come even on a refusal, because a listener has no other sign that its
    // request was not carried out.
    QObject::connect(&cmd, &TServiceCommands::StateChanged, [&] { ++refreshes; });
    cmd.AutoStart(2, true);
    EXPECT_FALSE(s->AutoStart);
    EXPECT_EQ(refreshes, 1) << "the button shows the unchanged state again";
    s->Stop();
}

TEST_F(ServiceGrid, DeleteAsksThenUnlinksFreesErasesAndOffersTheOldQuoteFile)
{
    Make(2);
    TPassProbe* victim = Make(7, "Victim");
    TPassProbe* client = Make(9);
    // Linked in both directions, so the delete has to remove the victim from the client's list
    // too, or a pointer to a freed service would stay there.
    victim->AddClient(client);
    client->AddClient(victim);
    Ini().WriteString("Service_7.rt", "State", "1");
    // The ID is padded to three digits, so 7 gives Base007. An ID of four digits is written whole,
    // as the check of 1234 at the end shows.
    f.Dir().Write("Database/Base007.mvb", "old");
    TServicesGridModel m(Services());
    TServiceCommands cmd(m);
    SetConfirm(false, true);
    victim->Start();

    cmd.Delete(7);
    ASSERT_EQ(prompt.OpenShown(), 1);
    EXPECT_EQ(prompt.Requests.last().Text, "Вы действительно хотите удалить сервис?");
    cmd.Delete(7); // the same question is not asked twice
    EXPECT_EQ(prompt.OpenShown(), 1);
    prompt.AnswerShown(mrNo);
    EXPECT_EQ(Services().Find(7), victim);

    cmd.Delete(7);
    prompt.AnswerShown(mrYes);
    EXPECT_EQ(Services().Find(7), nullptr);
    EXPECT_EQ(ListIDs(), (std::vector<int>{2, 9}));
    // Service 9 was third and is now second, so its number has to follow its new place.
    EXPECT_EQ(Services().ServiceList[1]->SGR, 2) << "renumbered";
    EXPECT_TRUE(client->qClientList.empty()) << "unlinked from its sources' lists";
    EXPECT_EQ(m.Count(), 2) << "the grid follows at once";
    Ini().Reload();
    EXPECT_FALSE(Ini().SectionExists("Service_7"));
    EXPECT_FALSE(Ini().SectionExists("Service_7.rt"));

    // The old quote file, found in "Database" though the name says "DataBase".
    ASSERT_EQ(prompt.OpenShown(), 1);
    // This question opens only after the service and its sections are gone, so its answer decides
    // about the file alone.
    EXPECT_TRUE(prompt.Requests.last().Text.startsWith("Удалить файл базы котировок "));
    EXPECT_TRUE(prompt.Requests.last().Text.contains("Database/Base007.mvb"));
    prompt.AnswerShown(mrNo);
    EXPECT_TRUE(f.Dir().Exists("Database/Base007.mvb")) << "No keeps the file";

    // Without the confirmation setting, the delete runs at once; Yes deletes the file.
    f.Dir().Write("Database/Base009.mvb", "old");
    SetConfirm(false, false);
    cmd.Delete(9);
    EXPECT_EQ(Services().Find(9), nullptr);
    // ConfDelService covers only the question about the service. The file question is asked even
    // with that setting off.
    ASSERT_EQ(prompt.OpenShown(), 1);
    prompt.AnswerShown(mrYes);
    EXPECT_FALSE(f.Dir().Exists("Database/Base009.mvb"));

    // No old file: no question.
    cmd.Delete(2);
    EXPECT_EQ(Services().ServiceList.size(), 0u);
    EXPECT_EQ(prompt.OpenShown(), 0);
    EXPECT_TRUE(TServiceCommands::OldQuoteFileName(1234).endsWith("/Database/Base1234.mvb"));
}

TEST_F(ServiceGrid, IndispensableAndProtectedServicesAreNotDeleted)
{
    MakeServiceListCorp();
    // Set before Make, because the form class is taken up while the service is created, and
    // cleared afterwards so that the next service does not receive it as well.
    Services().NewServiceFormClass = "TfrmQBase";
    TPassProbe* qbase = Make(3, "History Database");
    Services().NewServiceFormClass.clear();
    TPassProbe* kept = Make(4);
    kept->CanDelete = false;
    TServicesGridModel m(Services());
    TServiceCommands cmd(m);
    ASSERT_TRUE(IsIndispensableService(*qbase));
    EXPECT_FALSE(IsIndispensableService(*kept));

    // With confirmation off the refusal is the first thing shown. With it on, the refusal follows
    // the Yes, so an indispensable service is still asked about first.
    for (bool confirm : {false, true}) {
        SetConfirm(false, confirm);
        cmd.Delete(3);
        if (confirm)
            prompt.AnswerShown(mrYes);
        ASSERT_GE(prompt.Requests.size(), 1);
        EXPECT_TRUE(prompt.Requests.last().Text.startsWith("Сервис не может быть удален, т.к. необходим"));
        EXPECT_EQ(prompt.Requests.last().Caption, "Marrowind");
        prompt.AnswerShown(mrOk);
        EXPECT_EQ(Services().Find(3), qbase);
    }
    // The last round of the loop left confirmation on, so this delete needs a Yes before the
    // refusal for CanDelete appears.
    cmd.Delete(4);
    prompt.AnswerShown(mrYes);
    EXPECT_TRUE(prompt.Requests.last().Text.contains("Сервис нельзя удалять"));
    EXPECT_EQ(Services().Find(4), kept);
    EXPECT_TRUE(Ini().SectionExists("Service_4"));
}

TEST_F(ServiceGrid, DeleteAnsweredInsideATimerPassTouchesNoFreedService)
{
    TPassProbe* s = Make(4);
    TPassProbe* other = Make(5);
    TServicesGridModel m(Services());
    TServiceCommands cmd(m);
    SetConfirm(false, true);
    s->Start();
    other->Start();

    // The answer arrives while the service's own pass is on the stack: it leaves the list at once
    // and is freed after the pass.
    cmd.Delete(4);
    ASSERT_EQ(prompt.OpenShown(), 1);
    // QPointer turns null when its object is destroyed, so the end of the service can be checked
    // without touching s.
    QPointer<TService> watch(s);
    s->InPass = [&] { prompt.AnswerShown(mrYes); };
    s->TimerEvent();
    EXPECT_EQ(Services().Find(4), nullptr);
    EXPECT_EQ(m.Count(), 1);
    // No event loop runs in the test, so the deferred deletes have to be delivered by hand. From
    // here on s must not be used.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());

    // A pass frees the service while its question is open; the answer finds nothing to do.
    cmd.Delete(5);
    ASSERT_EQ(prompt.OpenShown(), 1);
    // Added without a refresh, so the model still has only the row of service 5. That is why row 0
    // reads empty further down although service 6 is in the list.
    TPassProbe* third = Make(6);
    third->Start();
    third->InPass = [&] { Services().Delete(other); };
    third->TimerEvent();
    // A second pass with this step would delete the freed service again.
    third->InPass = nullptr;
    EXPECT_TRUE(prompt.AnswerShown(mrYes));
    EXPECT_EQ(ListIDs(), (std::vector<int>{6}));
    EXPECT_EQ(m.ServiceAt(0), nullptr) << "the freed service's row reads empty";
    m.Refresh();
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.ServiceIDAt(0), 6);
    // Services().Delete removes the service but leaves its section. Erasing the section belongs to
    // the command, so a section still present proves that the command stopped early.
    EXPECT_TRUE(Ini().SectionExists("Service_5")) << "nothing of the answer ran";

    // Everything freed while a question is open (the close sequence); the answer does nothing.
    cmd.Delete(6);
    Services().Clear();
    EXPECT_TRUE(prompt.AnswerShown(mrYes));
    m.Refresh();
    EXPECT_EQ(m.Count(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
