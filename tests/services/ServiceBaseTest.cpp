// The service base: keys and defaults of a section, the settings registry and its binding,
// the life cycle of the service timer, and the service log.
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "services/sr_RND.h"
#include "support/ServiceFixture.h"

#include <QCoreApplication>
#include <QHash>
#include <gtest/gtest.h>

namespace {

// Gives a bare time of day with no date part, the form in which the checks below compare cntTime1
// and cntTime2.
TDateTime LocalTimeOfDay(int h, int m = 0)
{
    return EncodeTime(h, m, 0);
}

// Times are compared as whole milliseconds, so that tiny differences from adding offsets to day
// fractions do not fail a check.
int64_t Ms(TDateTime t)
{
    return DateTimeToMs(t);
}

} // namespace

TEST(ServiceKeys, EmptySectionGivesTheDefaultsAndStoresTheWindowInGmt)
{
    ServiceFixture f;
    // Making the service is what reads the section, fills in the defaults and writes the window
    // back. Nothing is started here.
    TService* s = f.Make<TService>(7);
    EXPECT_EQ(s->Sini, "Service_7");
    EXPECT_EQ(s->Caption, "Service7");
    EXPECT_EQ(s->LogFileName, "Service7.log");
    EXPECT_EQ(s->ServiceTypeName, "");
    EXPECT_TRUE(s->CanDelete);
    EXPECT_FALSE(s->AutoStart);
    EXPECT_TRUE(s->NeedNews);
    EXPECT_EQ(s->NewsHist, 3);
    EXPECT_EQ(s->NewsLive, 3);
    EXPECT_TRUE(s->NewsTop && s->NewsPlay && s->NewsLast && s->NewsStart);
    EXPECT_EQ(s->StreamName, "");
    EXPECT_EQ(s->SynonymID, 0);
    EXPECT_EQ(s->NeedSyn, nullptr);
    EXPECT_TRUE(s->cntConnect && s->cntData && s->cntSound && s->cntAlert && s->cntUp);
    EXPECT_FALSE(s->cntSMS || s->cntWinPopup || s->cntService);
    EXPECT_EQ(s->cntCTime, 15);
    EXPECT_EQ(s->cntCTimeAlt, 15);
    EXPECT_EQ(s->cntDelta1, 30);
    EXPECT_EQ(s->cntDelta1Alt, 120);
    EXPECT_EQ(s->cntDelta2, 60);
    EXPECT_EQ(s->cntDelta2Alt, 180);
    EXPECT_EQ(s->cntServiceID, 0);
    EXPECT_EQ(s->Status, 0);
    EXPECT_FALSE(s->gTimer.isActive());
    EXPECT_EQ(s->gTimer.interval(), 1000);
    EXPECT_EQ(s->qTimer.interval(), 10);
    EXPECT_FALSE(s->FDebug);
    // Local time is GMT+3, server time GMT+1: 06:00 and 19:00 server time are 05:00 and 18:00
    // GMT, held as 08:00 and 21:00 local.
    EXPECT_EQ(Ms(s->cntTime1), Ms(LocalTimeOfDay(8)));
    EXPECT_EQ(Ms(s->cntTime2), Ms(LocalTimeOfDay(21)));
    TIniFile& ini = Services().Ini();
    EXPECT_TRUE(ini.ReadBool("Service_7", "TranslateTimeToGmt", false));
    // MsOfDay drops the date of the stored value. The file holds GMT while the member holds local
    // time, three hours later: 05:00 in the file is 08:00 in memory.
    EXPECT_EQ(MsOfDay(ini.ReadDateTime("Service_7", "cntTime1", 0)), Ms(LocalTimeOfDay(5)));
    EXPECT_EQ(MsOfDay(ini.ReadDateTime("Service_7", "cntTime2", 0)), Ms(LocalTimeOfDay(18)));

    // Every key the settings window can bind, in registration order, lower case.
    QStringList keys;
    for (const RProp& p : s->PropList)
        keys << p.Name;
    // Joining the names checks their order along with their presence. NewsStart, cntTime1 and
    // cntTime2 are not in this registry, so binding by control name does not reach them.
    EXPECT_EQ(keys.join(','),
        "name,servicetype,logfile,autostart,neednews,newshist,newslive,newstop,newsplay,newslast,streamname,"
        "synonymid,cntconnect,cntctime,cntctimealt,cntdata,cntdelta1,cntdelta1alt,cntdelta2,cntdelta2alt,"
        "cntsound,cntalert,cntup,cntsms,cntwinpopup,cntservice,cntserviceid");
}

TEST(ServiceKeys, StoredValuesAndTheDailyWindow)
{
    ServiceFixture f;
    TIniFile& ini = Services().Ini();
    // A window crossing midnight in local time (20:00-03:00 GMT is 23:00-06:00 local) is kept:
    // swapping it would turn the day limits into the night limits.
    ini.WriteString("Service_3", "Name", "  Feed  ");
    // The flag says that the stored times are GMT already. Without it they would be taken as local
    // and shifted once more.
    ini.WriteBool("Service_3", "TranslateTimeToGmt", true);
    ini.WriteDateTime("Service_3", "cntTime1", EncodeDateTime(2024, 3, 13, 20, 0, 0));
    ini.WriteDateTime("Service_3", "cntTime2", EncodeDateTime(2024, 3, 13, 3, 0, 0));
    ini.WriteInteger("Service_3", "cntCTime", 40);
    ini.WriteInteger("Service_3", "SynonymID", 2);
    // A log file name is reduced to its last path part, with backslashes counting as separators
    // too. A stored value therefore cannot lead out of the log directory.
    ini.WriteString("Service_3", "LogFile", "..\\..\\etc\\passwd");
    // Times stored before the GMT form are local times: converted and rewritten.
    ini.WriteDateTime("Service_4", "cntTime1", EncodeTime(10, 0, 0));
    // A name of blanks only counts as none, so the default made from the ID is used.
    ini.WriteString("Service_4", "LogFile", "  ");

    TService* a = f.Make<TService>(3);
    EXPECT_EQ(a->Caption, "Feed");
    EXPECT_EQ(a->cntCTime, 40);
    // The night value has no key of its own here and follows the day value of 40 instead of the
    // built-in 15.
    EXPECT_EQ(a->cntCTimeAlt, 40);
    EXPECT_EQ(a->NeedSyn, f.Signal);
    EXPECT_EQ(a->LogFileName, "passwd");
    EXPECT_EQ(Ms(a->cntTime1), Ms(LocalTimeOfDay(23)));
    EXPECT_EQ(Ms(a->cntTime2), Ms(LocalTimeOfDay(6)));

    TService* b = f.Make<TService>(4);
    EXPECT_EQ(b->LogFileName, "Service4.log");
    EXPECT_TRUE(ini.ReadBool("Service_4", "TranslateTimeToGmt", false));
    // The section has no flag, so 10:00 is local: it is rewritten as 07:00 GMT, and the flag is
    // set so that the next load does not shift it again. In memory it stays 10:00. cntTime2 has no
    // key and gets its default, 21:00 local.
    EXPECT_EQ(MsOfDay(ini.ReadDateTime("Service_4", "cntTime1", 0)), Ms(LocalTimeOfDay(7)));
    EXPECT_EQ(Ms(b->cntTime1), Ms(LocalTimeOfDay(10)));
    EXPECT_EQ(Ms(b->cntTime2), Ms(LocalTimeOfDay(21)));
}

namespace {

/// A settings window without widgets: controls are plain objects with their values in hashes.
class TFakeForm : public IServiceForm {
public:
    // The controls are children of root and are freed with it; the list only refers to them. Names
    // may repeat, which lets a test offer two controls for one key.
    explicit TFakeForm(const QStringList& names)
    {
        for (const QString& n : names) {
            auto* o = new QObject(&root);
            o->setObjectName(n);
            controls << o;
        }
    }
    // Returns the first control of that name, so with a repeated name the test sees the one that
    // gets bound. An unknown name gives null.
    QObject* Control(const QString& name)
    {
        for (QObject* o : controls)
            if (o->objectName() == name)
                return o;
        return nullptr;
    }
    QObject* FormObject() override { return &root; }
    QList<QObject*> BindableControls() override { return controls; }
    bool Checked(QObject* c) const override { return checked.value(c); }
    void SetChecked(QObject* c, bool v) override { checked[c] = v; }
    QString Text(QObject* c) const override { return text.value(c); }
    void SetText(QObject* c, const QString& v) override { text[c] = v; }
    int ItemCount(QObject* c) const override { return int(items.value(c).size()); }
    // An index of -1 stands for no selection until one is set.
    int ItemIndex(QObject* c) const override { return index.value(c, -1); }
    void SetItemIndex(QObject* c, int i) override { index[c] = i; }
    // QList::value gives 0 for an index outside the list, so asking for the object of a missing
    // selection returns 0 instead of failing.
    int ItemObject(QObject* c, int i) const override { return items.value(c).value(i); }
    void ServiceGone() override { gone = true; }

    QObject root;
    QList<QObject*> controls;
    QHash<QObject*, bool> checked;
    QHash<QObject*, QString> text;
    QHash<QObject*, QList<int>> items;
    QHash<QObject*, int> index;
    bool gone = false;
};

// Counts lines that contain the text and not occurrences, so a line that holds it twice counts
// once.
int CountLines(const QStringList& lines, const QString& part)
{
    int n = 0;
    for (const QString& l : lines)
        n += l.contains(part) ? 1 : 0;
    return n;
}

} // namespace

TEST(ServiceBinding, ShowFillsControlsReportsMissingOnesOnceAndApplyWritesBack)
{
    ServiceFixture f;
    TIniFile& ini = Services().Ini();
    ini.WriteInteger("Service_5", "SynonymID", 2);
    // The section is marked as created already, so the first-run defaults do not replace the
    // stored synonym 2 with 1.
    ini.WriteBool("Service_5", "ServiceCreate", true);
    ini.WriteString("Service_5", "StreamName", "RND");
    ini.WriteString("Service_5", "TimerTick", "0.25");
    auto* s = f.Make<TSrRND>(5);
    // Every control but the news and watchdog ones; one unrelated control; a second control of
    // an already bound key stays unbound.
    TFakeForm form({"edName", "edServiceType", "edLogFile", "chAutoStart", "edStreamName", "lbSynonymID", "edTimerTick",
        "edNewsHist", "cbUnrelated", "edName"});
    // Each item carries a scheme ID. The service selects by that ID, which here happens to equal
    // the position.
    form.items[form.Control("lbSynonymID")] = {0, 1, 2};
    s->Show(&form);
    EXPECT_EQ(form.Text(form.Control("edName")), "Service5");
    EXPECT_EQ(form.Text(form.Control("edStreamName")), "RND");
    EXPECT_EQ(form.Text(form.Control("edTimerTick")), "0.25");
    EXPECT_EQ(form.Text(form.Control("edNewsHist")), "3");
    EXPECT_FALSE(form.Checked(form.Control("chAutoStart")));
    EXPECT_EQ(form.ItemIndex(form.Control("lbSynonymID")), 2);
    // Unbound keys: neednews, newslive, newstop, newsplay, newslast and the 15 watchdog keys.
    const QString missing = QStringLiteral("Не найден элемент: ");
    // This class adds timertick to the 27 base keys. 28 keys less the 8 bound ones leave 20 lines.
    EXPECT_EQ(CountLines(f.MainLog.Lines, missing), 20);
    EXPECT_EQ(CountLines(f.MainLog.Lines, missing + "newslive"), 1);
    EXPECT_EQ(CountLines(f.MainLog.Lines, "Service5. " + missing + "cntserviceid"), 1);
    s->Show(&form);
    // Binding starts afresh with every Show, so a second one reports the same 20 keys again.
    EXPECT_EQ(CountLines(f.MainLog.Lines, missing), 40);

    form.SetText(form.Control("edName"), "Random feed");
    // A comma is accepted as the decimal separator, so this is read as 0.5.
    form.SetText(form.Control("edTimerTick"), "0,5");
    form.SetText(form.Control("edNewsHist"), "7x");
    form.SetText(form.Control("edLogFile"), "/tmp/../x/rnd.log");
    form.SetChecked(form.Control("chAutoStart"), true);
    form.SetItemIndex(form.Control("lbSynonymID"), 1);
    // Apply takes no form, because the service remembers the one given to Show. Values go from the
    // controls to the members and from there to the file, so a rejected text writes the old value:
    // NewsHist is stored as 3.
    s->Apply();
    EXPECT_TRUE(Services().MainIniReload);
    EXPECT_EQ(s->Caption, "Random feed");
    EXPECT_FLOAT_EQ(s->TimerTick, 0.5f);
    EXPECT_EQ(s->NewsHist, 3) << "a number that does not parse keeps the old value";
    EXPECT_EQ(s->LogFileName, "rnd.log");
    EXPECT_TRUE(s->AutoStart);
    EXPECT_EQ(s->SynonymID, 1);
    // Changing the ID is not enough: the scheme pointer is looked up again, or later quotes would
    // still be named by the old scheme.
    EXPECT_EQ(s->NeedSyn, f.Dunmeade);
    EXPECT_EQ(ini.ReadString("Service_5", "Name", ""), "Random feed");
    EXPECT_EQ(ini.ReadFloat("Service_5", "TimerTick", 0), 0.5);
    EXPECT_EQ(ini.ReadInteger("Service_5", "NewsHist", 0), 3);
    EXPECT_EQ(ini.ReadString("Service_5", "LogFile", ""), "rnd.log");
    EXPECT_TRUE(ini.ReadBool("Service_5", "AutoStart", false));
    EXPECT_EQ(ini.ReadInteger("Service_5", "SynonymID", 0), 1);

    // A stored ID that no item carries leaves the selection as it is.
    s->SynonymID = 9;
    form.SetItemIndex(form.Control("lbSynonymID"), 0);
    s->Show(&form);
    EXPECT_EQ(form.ItemIndex(form.Control("lbSynonymID")), 0);
    // The form was created after the fixture and is destroyed before it. The service outlives it,
    // so it must not keep the pointer.
    s->fm = nullptr;
}

namespace {

/// A source whose passes are counted; a pass can stop the service or ask for a restart.
class TProbe : public TService {
public:
    TProbe() { qServer = true; }
    // The timer is stopped first, and the base's Timer at the end arms it again if the service is
    // still working. A Stop in between therefore has to be remembered by the service, otherwise
    // the base call would bring the timer back.
    void Timer() override
    {
        gTimer.stop();
        ++Passes;
        if (StopInPass)
            Stop();
        if (RestartInPass)
            AfterPass([this] {
                Stop();
                Start();
                ++Restarts;
            });
        TService::Timer();
    }
    int Passes = 0;
    int Restarts = 0;
    bool StopInPass = false;
    bool RestartInPass = false;
};

} // namespace

TEST(ServiceLife, StartStopAndStopFromInsideItsOwnPass)
{
    ServiceFixture f;
    auto* s = f.Make<TProbe>(2);
    s->Stop(); // never ran: returns at once
    EXPECT_EQ(s->Status, 0);
    EXPECT_FALSE(s->gTimer.isActive());

    s->Start();
    EXPECT_EQ(s->Status, 1);
    EXPECT_TRUE(s->ManualStart);
    EXPECT_TRUE(s->gTimer.isActive());
    // The pass is run directly, so the test does not depend on the timer's interval of one second.
    s->TimerEvent();
    EXPECT_EQ(s->Passes, 1);
    EXPECT_TRUE(s->TimerStart);
    EXPECT_TRUE(s->gTimer.isActive()) << "a working service's pass re-arms the timer";

    s->StopInPass = true;
    s->TimerEvent();
    EXPECT_EQ(s->Status, 0);
    EXPECT_TRUE(s->TimerStop);
    EXPECT_FALSE(s->gTimer.isActive()) << "no further pass after a stop inside the pass";
    // Gives anything still queued the chance to run. The count stays at 2, so the stop left no
    // pass behind.
    QCoreApplication::processEvents();
    EXPECT_EQ(s->Passes, 2);

    // A restart asked for inside a pass runs after the pass.
    s->StopInPass = false;
    s->Start();
    s->RestartInPass = true;
    s->TimerEvent();
    // The request alone changes nothing: the pass has returned, but the event loop has not run
    // yet.
    EXPECT_EQ(s->Restarts, 0);
    // The flag is cleared first so that a later pass cannot ask for another restart and spoil the
    // count of 1.
    s->RestartInPass = false;
    QCoreApplication::processEvents();
    EXPECT_EQ(s->Restarts, 1);
    EXPECT_EQ(s->Status, 1);
    EXPECT_TRUE(s->gTimer.isActive());

    // A restart step of a service destroyed before it runs does not run.
    s->RestartInPass = true;
    s->TimerEvent();
    // The step captured the service's pointer. Since the service is destroyed while the step is
    // still waiting, running it would touch freed memory.
    Services().Delete(s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Services().ServiceList.empty());

    // A deferred step that deletes its own service: the service goes after the step.
    auto* t = f.Make<TProbe>(3);
    bool after = false;
    // Both steps are queued before either runs. The first one removes the service, so the second
    // must be dropped even though it uses nothing of the service.
    t->AfterPass([t] { Services().Delete(t); });
    t->AfterPass([&after] { after = true; });
    QCoreApplication::processEvents();
    // Processing events outside an event loop leaves deferred deletes waiting, so this one is sent
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Services().ServiceList.empty());
    EXPECT_FALSE(after) << "steps of a destroyed service do not run";
}

TEST(ServiceLife, StatusLampAndCommentAreSignals)
{
    ServiceFixture f;
    auto* s = f.Make<TProbe>(2);
    int status = 0, lamp = 0, comment = 0;
    QObject::connect(s, &TService::StatusChanged, [&](TService*) { ++status; });
    QObject::connect(s, &TService::QuoteLampChanged, [&](TService*) { ++lamp; });
    QObject::connect(s, &TService::CommentChanged, [&](TService*) { ++comment; });
    s->Start();
    // Setting the same value twice must signal once. Without that check the lamp and comment
    // counts would each be 3 instead of 2.
    s->SetFQuote(true);
    s->SetFQuote(true);
    s->SetComment("x");
    s->SetComment("x");
    s->Stop();
    // One change comes from Start and one from Stop.
    EXPECT_EQ(status, 2);
    EXPECT_EQ(lamp, 2); // on, then off at Stop
    EXPECT_EQ(comment, 2); // "x", then cleared at Stop
    EXPECT_FALSE(s->FlQuote);
    EXPECT_EQ(s->FComment, "");
}

TEST(ServiceLog, HexDumpLayout)
{
    // The second part has an explicit length of 5: two control characters, a blank and two
    // letters. With the 16 before it this makes 21 bytes, one full row and one short row.
    const QByteArray bytes = QByteArray("0123456789ABCDEF") + QByteArray("\x01\x1f xy", 5);
    const QStringList lines
        = TService::HexDumpLines("Frame", bytes.constData(), int(bytes.size()), "13.03.2024 12:00:00");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Frame size 21 13.03.2024 12:00:00");
    EXPECT_EQ(lines[1], "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46   0123456789ABCDEF");
    EXPECT_EQ(lines[2], "01 1F 20 78 79                                    .. xy");
    // Each byte takes three columns, so 16 bytes fill 48. A short row is padded to that width, and
    // after two more blanks the text starts at column 50 in every row. Control characters show as
    // dots, and a blank stays a blank.
    EXPECT_EQ(lines[2].indexOf(QStringLiteral("  .")), 48);
    // A null buffer is accepted with size 0 and gives the heading alone.
    EXPECT_EQ(TService::HexDumpLines("Empty", nullptr, 0, "t"), QStringList{"Empty size 0 t"});
}

TEST(ServiceLog, LinesGoToTheServiceLogFileWithItsHeader)
{
    ServiceFixture f;
    TService* s = f.Make<TService>(9);
    QStringList memo;
    QObject::connect(s, &TService::LogLine, [&](const QString& l) { memo << l; });
    s->lg("one");
    s->lgt("memo only");
    s->lgh("Buf", "AB", 2);
    const QStringList lines = f.LogLines("Service9.log");
    // The file gets its own heading, the first message and three lines from the dump: an empty
    // one, the dump's heading and one row. The text passed to lgt is missing from the file in this
    // log mode.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "Log файл относится к сервису: Service9 ID 9");
    EXPECT_EQ(lines[1], "13.03.2024 12:00:00  one");
    EXPECT_EQ(lines[2], "13.03.2024 12:00:00  ");
    EXPECT_EQ(lines[3], "13.03.2024 12:00:00  Buf size 2 13.03.2024 12:00:00");
    // Two bytes take 6 columns, and 42 blanks fill them up to 48.
    EXPECT_EQ(lines[4], "13.03.2024 12:00:00  41 42 " + QString(42, u' ') + "  AB");
    // Listeners get "one", the lgt text and the three dump lines. The file's heading is not sent
    // to them, and the texts arrive without a time stamp.
    EXPECT_EQ(memo.size(), 5);
    EXPECT_EQ(memo[1], "memo only");

    f.Dir().Context().LogMode = 0;
    s->lgd("debug");
    EXPECT_EQ(f.LogLines("Service9.log").size(), 5) << "debug lines follow the program's log mode";
    f.Dir().Context().LogMode = 2;
    // Mode 2 lets through a debug line of the highest level. In this mode lgt also reaches the
    // file, so the count grows by two, from 5 to 7.
    s->lgd("debug", glmMaximum);
    s->lgt("kept");
    EXPECT_EQ(f.LogLines("Service9.log").size(), 7);
}

TEST(ServiceFree, NilSafeTests)
{
    ServiceFixture f;
    // Without a service the answer is "stopped" and not "working", so callers can ask before they
    // have looked for one.
    EXPECT_TRUE(ServiceStopped(nullptr));
    EXPECT_FALSE(ServiceWorking(nullptr));
    EXPECT_EQ(ServiceCaption(nullptr, "none"), "none");
    TService* s = f.Make<TService>(3);
    s->Caption = "History Database";
    // The last argument chooses the given short name over the caption, even though the service
    // exists.
    EXPECT_EQ(ServiceCaption(s, "Hist", true), "Hist");
    EXPECT_EQ(ServiceCaption(s, "Hist", false), "History Database");
    s->Start();
    EXPECT_TRUE(ServiceWorking(s));
    TService* found = nullptr;
    EXPECT_TRUE(FindService(3, found));
    EXPECT_EQ(found, s);
    EXPECT_FALSE(FindService(4, found));
}

TEST(ServiceDefaults, FirstRunSubscribesToThePresetClientOnce)
{
    ServiceFixture f;
    TService* dm = f.Make<TService>(1);
    dm->qServer = true;
    // The preset client must be registered before the next service is made, because the first-run
    // subscription happens while that service is created.
    Services().srNetClientDM = dm;
    auto* rnd = f.Make<TSrRND>(2);
    TIniFile& ini = Services().Ini();
    EXPECT_TRUE(ini.ReadBool("Service_2", "ServiceCreate", false));
    EXPECT_EQ(rnd->StreamName, "RND");
    EXPECT_EQ(ini.ReadString("Service_2", "StreamName", ""), "RND");
    EXPECT_EQ(rnd->NeedSyn, f.Dunmeade);
    EXPECT_EQ(ini.ReadInteger("Service_2", "SynonymID", 0), 1);
    // The subscription is stored with the subscriber: Client1 holds the ID of the source and
    // ClientCount the number of sources.
    EXPECT_EQ(ini.ReadInteger("Service_2", "Client1", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Service_2", "ClientCount", 0), 1);
    ASSERT_EQ(dm->qClientList.size(), 1u);
    // The first run has already done this once. Repeating it, like adding the same receiver again,
    // must not create a second entry, or each quote would arrive twice.
    rnd->Default("DUNMEADE", "RND");
    dm->AddClient(rnd);
    dm->AddClient(dm);
    EXPECT_EQ(dm->qClientList.size(), 1u) << "subscriptions are idempotent and never to oneself";

    // The source list of the settings window.
    TService* other = f.Make<TService>(3);
    other->qServer = true;
    // The list offers the services marked as sources, in list order, without the one that asks. A
    // tick means that it is already subscribed.
    auto items = rnd->SourceItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].Checked);
    EXPECT_FALSE(items[1].Checked);
    items[0].Checked = false;
    items[1].Checked = true;
    // Saving works both ways: sources without a tick lose the receiver and ticked ones gain it.
    // The stored keys are rewritten to match, so the count stays 1 while Client1 changes from 1 to
    // 3.
    rnd->SaveSources(items);
    EXPECT_TRUE(dm->qClientList.empty());
    EXPECT_TRUE(other->HasClient(rnd));
    EXPECT_EQ(ini.ReadInteger("Service_2", "ClientCount", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Service_2", "Client1", 0), 3);
}

TEST(ServiceBinding, WindowValuesAreWrittenAndTheSynonymLookedUpAgain)
{
    ServiceFixture f;
    auto* s = f.Make<TSrRND>(5);
    TIniFile& ini = Services().Ini();
    struct Case {
        bool CanDelete;
        int SynonymID;
        bool HasSynonym;
    };
    // 999 is an ID that no scheme has. It is stored as given, but the scheme pointer becomes null
    // instead of keeping the one found before.
    const Case cases[] = {{false, 2, true}, {true, 0, false}, {true, 999, false}};
    for (const auto& c : cases) {
        s->ApplyWindowValues(c.CanDelete, c.SynonymID);
        EXPECT_EQ(s->CanDelete, c.CanDelete);
        // The fallback is the opposite of the expected value, so a key that was not written fails
        // the check.
        EXPECT_EQ(ini.ReadBool("Service_5", "CanDelete", !c.CanDelete), c.CanDelete);
        EXPECT_EQ(ini.ReadInteger("Service_5", "SynonymID", -1), c.SynonymID);
        EXPECT_EQ(s->NeedSyn != nullptr, c.HasSynonym) << c.SynonymID;
    }
    // After two rows without a scheme, a known ID must find one again.
    s->ApplyWindowValues(false, 2);
    EXPECT_EQ(s->NeedSyn, f.Signal);
}

namespace {

/// Tells, from its own destructor, whether anything still names it: the list, a lookup by ID,
/// or its source's subscriber list.
class TSelfCheckingService : public TService {
public:
    struct Seen {
        int ID = 0;
        bool Listed = false;
        bool Found = false;
        bool Subscribed = false;
    };
    // Frees are counted even without a log. The remaining checks run while the base part is still
    // intact, so they see what the list had done before the destructor was entered.
    ~TSelfCheckingService() override
    {
        ++Freed;
        if (!Log)
            return;
        TServiceGlobals& g = Services();
        Log->push_back({ID, g.ServiceList.contains(this), g.Find(ID) != nullptr, Source && Source->HasClient(this)});
    }
    std::vector<Seen>* Log = nullptr;
    // QPointer turns null when the source is freed first, so the destructor does not ask a dead
    // source about its subscribers.
    QPointer<TService> Source;
    static inline int Freed = 0;
};

} // namespace

TEST(ServiceList, OwnsItsServicesAndUnlinksEachBeforeItsDestructorRuns)
{
    // The log is declared outside the block because the last services write to it while the
    // fixture is being destroyed.
    std::vector<TSelfCheckingService::Seen> seen;
    // The counter is static and outlives a test, so it has to start from 0 here.
    TSelfCheckingService::Freed = 0;
    {
        ServiceFixture f;
        TService* source = f.Make<TService>(2);
        source->qServer = true;
        std::vector<TSelfCheckingService*> made;
        for (int id = 3; id <= 7; ++id) {
            auto* s = f.Make<TSelfCheckingService>(id);
            s->Log = &seen;
            s->Source = source;
            source->AddClient(s);
            made.push_back(s);
        }
        ASSERT_EQ(Services().ServiceList.size(), 6u);

        // Delete: out of every list first, then freed; the rows after it move up.
        Services().Delete(made[1]);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].ID, 4);
        EXPECT_FALSE(seen[0].Listed);
        EXPECT_FALSE(seen[0].Found);
        EXPECT_FALSE(seen[0].Subscribed);
        // ID 5 stood on row 4 and moves up to 3.
        EXPECT_EQ(made[2]->SGR, 3);

        // A service freed outside the list (a stray delete) leaves no entry behind and is freed
        // once; only the base's destructor can drop the entry, so its own destructor still saw
        // it listed.
        delete made[2];
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(Services().Find(5), nullptr);
        EXPECT_EQ(Services().ServiceList.size(), 4u);
        // After the second removal ID 6 takes row 3, so a stray delete renumbers the rows too.
        EXPECT_EQ(made[3]->SGR, 3);

        // Take hands the ownership out; the list no longer names it.
        std::unique_ptr<TService> taken = Services().Take(made[3]);
        ASSERT_EQ(taken.get(), made[3]);
        EXPECT_FALSE(Services().ServiceList.contains(made[3]));
        // The pointer is only compared here. The service is still alive in the unique_ptr, but it
        // is no longer in the list, so the result is null.
        EXPECT_EQ(Services().Take(made[3]), nullptr) << "taken once";
        // The holder frees the service. The list has already let go of it, so its destructor finds
        // no entry.
        taken.reset();
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_FALSE(seen[2].Listed);

        // Move keeps every service and renumbers the rows.
        Services().Move(0, 2);
        // The source and IDs 3 and 7 are left. Moving index 0 to 2 puts the source last, and rows
        // follow the index plus 1.
        ASSERT_EQ(Services().ServiceList.size(), 3u);
        EXPECT_EQ(Services().ServiceList[2], source);
        for (size_t i = 0; i < Services().ServiceList.size(); ++i)
            EXPECT_EQ(Services().ServiceList[i]->SGR, int(i) + 1);

        // Adding a listed service again changes nothing.
        EXPECT_EQ(Services().Add(source), nullptr);
        EXPECT_EQ(Services().ServiceList.size(), 3u);
        // Freed so far are IDs 4, 5 and 6. Neither the move nor the repeated Add freed anything.
        EXPECT_EQ(TSelfCheckingService::Freed, 3);
    } // the fixture's end clears the list: every service left is freed, each unlisted first
    // IDs 3 and 7 bring the count to 5. The source is a plain service and is not counted.
    EXPECT_EQ(TSelfCheckingService::Freed, 5);
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& s : seen) {
        if (s.ID == 5)
            continue; // the stray delete above
        EXPECT_FALSE(s.Listed) << s.ID;
        EXPECT_FALSE(s.Found) << s.ID;
    }
}
