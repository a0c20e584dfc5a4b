// The quote road: resolution and drops, fan-out copies, queues, relays, day values, and a
// service destroyed while others still refer to it.
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "services/sr_QuoteRoad.h"
#include "services/sr_RND.h"
#include "services/sr_ServerTime.h"
#include "support/ServiceFixture.h"

#include <QCoreApplication>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

const TDateTime Day13 = EncodeDate(2024, 3, 13);

// Dates and times add up because a whole day counts as 1. The quote tests pass the result as GMT,
// so late hours can already belong to the next server day.
TDateTime At(int h, int m, int s, int ms = 0)
{
    return Day13 + EncodeTime(h, m, s, ms);
}

/// A source with the "DUNMEADE" scheme and three receivers: plain names, the "SIGNAL" scheme,
/// and one that is stopped.
struct Road : ServiceFixture {
    // A service reads its section while it is made, so both SynonymID keys are written before the
    // Make calls. Service 3 gets no key and therefore no scheme, which is why it sees the plain
    // symbol names. The fifth service is subscribed like the others but is left out of the Start
    // calls.
    Road()
    {
        Services().Ini().WriteInteger("Service_2", "SynonymID", 1);
        Services().Ini().WriteInteger("Service_4", "SynonymID", 2);
        source = Make<TService>(2);
        source->qServer = true;
        plain = Make<TRecordingService>(3);
        signal = Make<TRecordingService>(4);
        stopped = Make<TRecordingService>(5);
        for (TService* r :
            {static_cast<TService*>(plain), static_cast<TService*>(signal), static_cast<TService*>(stopped)})
            source->AddClient(r);
        source->Start();
        plain->Start();
        signal->Start();
    }
    // QuotePost takes the pointer by reference and leaves it null, so the quote is gone for the
    // caller whether it was delivered or dropped.
    void Post(std::unique_ptr<TQuote> q) { source->QuotePost(q); }
    // Runs each receiver's queue pass by hand, so that a test need not wait for qTimer. The
    // stopped receiver is included to show that nothing was queued for it.
    void Drain()
    {
        for (TService* r :
            {static_cast<TService*>(plain), static_cast<TService*>(signal), static_cast<TService*>(stopped)})
            r->QTimerEvent();
    }
    // These pointers do not own anything. The services belong to the service list, so after
    // Services().Delete the matching pointer must not be dereferenced.
    TService* source;
    TRecordingService* plain;
    TRecordingService* signal;
    TRecordingService* stopped;
};

} // namespace

TEST(QuoteRoad, ResolutionDropsAndCopiesNamedForEachReceiver)
{
    Road r;
    // Symbol 5 is USDCHF. Marking it before the first quote lets the table try a deleted symbol
    // both by name and by ID.
    r.Model().SetSymbolDeleted(*r.Symbol(5), true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int id;
        float bid;
        float ask;
        bool delivered;
        const char* plainName;
        const char* signalName;
    };
    // An ID of 0 means the name decides, and it is looked up in the source's scheme without regard
    // to case. With an empty name the ID decides, so ID 1 arrives as EURUSD. A bid must be above
    // zero, finite and within the limit; an ask may also be 0, but not negative, infinite or 2e20.
    const Case cases[] = {
        {"eurusd", 0, 1.1f, 1.1002f, true, "EURUSD", "EUR/USD"}, {"", 1, 1.2f, 1.2002f, true, "EURUSD", "EUR/USD"},
        {"GBPUSD", 0, 1.3f, 1.3002f, true, "GBPUSD", ""}, // no link in "SIGNAL": empty name
        {"XXXYYY", 0, 1.0f, 1.0f, false, "", ""}, // unknown to the source's scheme
        {"EUR/USD", 0, 1.0f, 1.0f, false, "", ""}, // a name of another scheme
        {"USDCHF", 0, 0.9f, 0.9f, false, "", ""}, // deleted symbol by name
        {"", 5, 0.9f, 0.9f, false, "", ""}, // deleted symbol by ID
        {"", 77, 1.0f, 1.0f, false, "", ""}, // unknown ID
        {"", 0, 1.0f, 1.0f, false, "", ""}, // neither
        {"AUDUSD", 0, 0.0f, 0.7f, false, "", ""}, // bid 0
        {"AUDUSD", 0, nan, 0.7f, false, "", ""}, {"AUDUSD", 0, 0.7f, -1.0f, false, "", ""},
        {"AUDUSD", 0, 0.7f, std::numeric_limits<float>::infinity(), false, "", ""},
        {"AUDUSD", 0, 2e20f, 2e20f, false, "", ""}, // above what a stored bar may hold
        {"AUDUSD", 0, 0.7f, 2e20f, false, "", ""}, {"AUDUSD", 0, 1e20f, 0.7f, true, "AUDUSD", ""},
        {"AUDUSD", 0, 0.7f, 0.0f, true, "AUDUSD", ""}, // an ask of 0 stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.id));
        // One Road serves all rows, so what earlier rows delivered is cleared here. The source's
        // post counter is not cleared and adds up over the table.
        r.plain->Received.clear();
        r.signal->Received.clear();
        const float dayBid = r.Symbol(1)->DayBid;
        auto q = ServiceFixture::Quote(QString::fromUtf8(c.name), c.bid, At(10, 0, 0), 2, c.id);
        q->Value2 = c.ask;
        r.source->QuotePost(q);
        EXPECT_EQ(q, nullptr);
        // A queued quote arms the receiver's queue timer and a dropped one leaves it idle. This
        // has to be looked at before Drain, because the pass empties the queue and disarms the
        // timer.
        EXPECT_EQ(r.plain->qTimer.isActive(), c.delivered);
        r.Drain();
        EXPECT_FALSE(r.plain->qTimer.isActive());
        EXPECT_TRUE(r.stopped->Received.empty()) << "a stopped receiver gets no copies";
        // These are ASSERTs because the lines below read element 0, which does not exist if
        // nothing arrived.
        ASSERT_EQ(r.plain->Received.size(), c.delivered ? 1u : 0u);
        ASSERT_EQ(r.signal->Received.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(r.plain->Received[0].SymbolName, c.plainName);
            EXPECT_EQ(r.signal->Received[0].SymbolName, c.signalName);
            // The copy still names service 2, where the quote came from, and not the receiver.
            EXPECT_EQ(r.plain->Received[0].Service, 2);
            EXPECT_FLOAT_EQ(r.plain->Received[0].Bid, c.bid);
        } else if (c.id == 0 || c.id == 1) {
            EXPECT_EQ(r.Symbol(1)->DayBid, dayBid) << "a dropped quote leaves the day values alone";
        }
    }
    // Five rows are delivered: EURUSD by name and by ID, GBPUSD, and AUDUSD with a bid of 1e20 and
    // with an ask of 0. Dropped quotes do not count.
    EXPECT_EQ(r.source->QuotePostCount, 5);
    EXPECT_TRUE(r.source->FlQuote);
    QCoreApplication::processEvents(); // the status text is made once the burst is handled
    // The last delivered row had a bid of 0.7 and an ask of 0, shown here with four decimals.
    EXPECT_EQ(r.source->FComment, "AUDUSD 0.7000/0.0000");
}

// Quotes refused for their prices write one line per symbol per minute, however many come; the
// next line tells how many went untold. Names no symbol has share one line.
TEST(QuoteRoad, BadPricesLogOneLinePerSymbolPerMinute)
{
    Road r;
    AppContext().LogMode = glmNormal;
    auto badLines = [&] {
        QStringList lines;
        // The first 21 characters are the date and time, 19 of them, and two spaces. Cutting them
        // leaves the message alone.
        for (const QString& l : r.LogLines("Service2.log"))
            if (l.contains(QStringLiteral("неверная цена")))
                lines << l.mid(21);
        return lines;
    };
    // One round posts four bad quotes: EURUSD by name, GBPUSD by ID, an unknown name and an
    // unknown ID. The last two change with every round, so a limit kept per name would write a
    // line for each of them.
    auto burst = [&](int n) {
        for (int i = 0; i < n; ++i) {
            r.Post(ServiceFixture::Quote("EURUSD", i % 2 ? -1.0f : 0.0f, At(10, 0, 0), 2));
            r.Post(ServiceFixture::Quote("", 3e20f, At(10, 0, 0), 2, 2)); // GBPUSD by ID
            r.Post(ServiceFixture::Quote(QStringLiteral("ZZZ%1").arg(i), 0.0f, At(10, 0, 0), 2));
            r.Post(ServiceFixture::Quote("", 0.0f, At(10, 0, 0), 2, 1000 + i));
        }
    };
    burst(300);
    // Of 300 rounds three lines remain: one for EURUSD, one for GBPUSD and one shared by all
    // unknown names and IDs. That leaves 299 untold for EURUSD and 599 for the unknown ones, which
    // come twice per round.
    EXPECT_EQ(badLines().size(), 3) << badLines().join('\n').toStdString();
    // At 59999 ms the minute is not over, so ten more rounds only raise the untold counts, to 309
    // and 619. One more millisecond opens the next minute.
    r.Dir().Clock().Advance(59999);
    burst(10);
    EXPECT_EQ(badLines().size(), 3);
    r.Dir().Clock().Advance(1);
    burst(1);
    const QStringList lines = badLines();
    ASSERT_EQ(lines.size(), 6) << lines.join('\n').toStdString();
    // The single round after the minute has i = 0, so the EURUSD bid in the line is 0 and not -1.
    EXPECT_TRUE(lines[3].contains(QStringLiteral("неверная цена EURUSD 0/"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("(и ещё 309 за минуту)"))) << lines[3].toStdString();
    // This quote came without a name, so the line shows its ID, 2.
    EXPECT_TRUE(lines[4].contains(QStringLiteral("неверная цена 2 "))) << lines[4].toStdString();
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral("(и ещё 619 за минуту)"))) << lines[5].toStdString();
    EXPECT_EQ(r.source->QuotePostCount, 0);
}

TEST(QuoteRoad, RelayKeepsTheSourceAndNeverReturnsAQuoteToItsSource)
{
    Road r;
    // plain relays what it gets (base QuoteProcess) to its own receivers, one of which is the
    // source itself: the quote names the source, which never receives its own quote.
    Services().Delete(r.plain);
    // The deleted service must not be reached through the fixture any more.
    r.plain = nullptr;
    TService* relay = r.Make<TService>(6);
    r.source->AddClient(relay);
    relay->AddClient(r.source);
    relay->AddClient(r.stopped);
    relay->Start();
    // The relay is subscribed a second time on purpose. A double entry would give it two copies of
    // the quote, and its post count below would be 2 instead of 1.
    r.source->AddClient(relay);
    r.stopped->Start();
    r.Post(ServiceFixture::Quote("EURUSD", 1.1f, At(10, 0, 0), 2));
    // The relay's pass has to run before the one of the stopped receiver, since only this pass
    // puts the relayed copy into that receiver's queue.
    relay->QTimerEvent();
    EXPECT_TRUE(r.source->QuoteList.empty());
    r.stopped->QTimerEvent();
    ASSERT_EQ(r.stopped->Received.size(), 2u); // once from the source, once through the relay
    // The relayed copy still carries ID 2. This is the mark by which the relay leaves out the
    // source when it passes the quote on.
    EXPECT_EQ(r.stopped->Received[1].Service, 2);
    EXPECT_EQ(relay->QuotePostCount, 1);
    EXPECT_FALSE(relay->FlQuote) << "a relayed quote is not the relay's own data";
}

TEST(QuoteRoad, CountLinesAtTheFirstAndEveryFiveHundredthQuote)
{
    Road r;
    for (int i = 0; i < 1000; ++i)
        r.Post(ServiceFixture::Quote("EURUSD", 1.1f, At(10, 0, 0), 2));
    // Stop writes the total once more, which is why the line for 1000 appears twice in the
    // expected list: once for the thousandth quote and once for the stop.
    r.source->Stop();
    QStringList counted;
    for (const QString& l : r.LogLines("Service2.log"))
        if (l.contains(QStringLiteral("котиров")))
            counted << l.mid(21);
    EXPECT_EQ(counted,
        QStringList({"Поступила первая котировка", "Поступило котировок после запуска сервиса: 500",
            "Поступило котировок после запуска сервиса: 1000", "Поступило котировок после запуска сервиса: 1000"}));
    // No queue pass ran, so every copy is still waiting: the queue neither drops nor merges
    // quotes, even when they are equal.
    EXPECT_EQ(r.plain->QuoteList.size(), 1000u);
}

TEST(QuoteRoad, DayValuesResetOnALaterServerDayOnly)
{
    Road r;
    TSymbol* s = r.Symbol(1);
    // Server time is GMT+1: 22:30 GMT is 23:30 of the 13th, 23:10 GMT is 00:10 of the 14th.
    r.Post(ServiceFixture::Quote("EURUSD", 1.10f, At(22, 30, 0), 2));
    r.Post(ServiceFixture::Quote("EURUSD", 1.15f, At(22, 40, 0), 2));
    r.Post(ServiceFixture::Quote("EURUSD", 1.05f, At(22, 45, 0), 2));
    EXPECT_FLOAT_EQ(s->DayO, 1.10f);
    EXPECT_FLOAT_EQ(s->DayH, 1.15f);
    EXPECT_FLOAT_EQ(s->DayL, 1.05f);
    // DayDT1 holds the date of the server day that the values belong to. It is what decides
    // whether a quote opens a new day.
    EXPECT_EQ(s->DayDT1, Day13);
    // The first quote of the 14th sets open, high and low to its own bid of 1.20. The last bid of
    // the 13th, 1.05, moves to DayLastBid.
    r.Post(ServiceFixture::Quote("EURUSD", 1.20f, At(23, 10, 0), 2));
    EXPECT_FLOAT_EQ(s->DayO, 1.20f);
    EXPECT_FLOAT_EQ(s->DayH, 1.20f);
    EXPECT_FLOAT_EQ(s->DayL, 1.20f);
    EXPECT_EQ(s->DayDT1, Day13 + 1);
    EXPECT_FLOAT_EQ(s->DayLastBid, 1.05f);
    // The quote's 23:10 GMT is 02:10 on the 14th in local time.
    EXPECT_EQ(DateTimeToMs(s->DayDT), DateTimeToMs(Day13 + 1 + EncodeTime(2, 10, 0))) << "local time, GMT+3";
    EXPECT_EQ(s->DaySource, "Service2");
    EXPECT_EQ(s->Status, 3);
    // A late quote of the 13th leaves the 14th's values alone.
    r.Post(ServiceFixture::Quote("EURUSD", 0.90f, At(22, 50, 0), 2));
    EXPECT_FLOAT_EQ(s->DayO, 1.20f);
    EXPECT_FLOAT_EQ(s->DayL, 1.20f);
    EXPECT_FLOAT_EQ(s->DayBid, 1.20f);
    EXPECT_EQ(s->DayDT1, Day13 + 1);
}

TEST(ServiceDestroy, LeavesNoReferenceBehind)
{
    Road r;
    // signal is the reserve of stopped, which relays it; plain has quotes queued.
    r.stopped->Start();
    // The links are set by hand in both directions, reserve to user and user to reserve, and
    // between the two news lists. Each one is a raw pointer or an ID that would point at nothing
    // once the service is gone.
    r.signal->RClientList.push_back(r.stopped);
    r.stopped->RStartID = r.signal->ID;
    r.stopped->cntService = true;
    r.stopped->cntServiceID = r.signal->ID;
    r.signal->RStart = 1;
    r.signal->nClientList.push_back(r.plain);
    r.plain->nClientList.push_back(r.signal);
    r.Post(ServiceFixture::Quote("EURUSD", 1.1f, At(10, 0, 0), 2));
    // The service must be destroyed with a quote still waiting, otherwise the test would not cover
    // a filled queue.
    ASSERT_EQ(r.signal->QuoteList.size(), 1u);

    Services().Delete(r.signal);
    EXPECT_FALSE(r.source->HasClient(r.signal));
    EXPECT_EQ(r.stopped->RStartID, 0);
    EXPECT_TRUE(r.plain->nClientList.empty());
    EXPECT_EQ(Services().Find(4), nullptr);
    // Rows count from 1. The deleted service held row 3, so plain keeps row 2 and stopped moves up
    // from 4 to 3.
    EXPECT_EQ(r.plain->SGR, 2);
    EXPECT_EQ(r.stopped->SGR, 3);

    // A service that started a reserve releases it when it goes.
    TService* reserve = r.Make<TService>(8);
    reserve->Start();
    reserve->RStart = 1;
    // Start marks the service as started by hand, so the flag is cleared after it. A reserve that
    // was not started by hand stops when its last user leaves, and that is what the status of 0
    // below shows.
    reserve->ManualStart = false;
    reserve->RClientList.push_back(r.stopped);
    r.stopped->RStartID = 8;
    Services().Delete(r.stopped);
    EXPECT_TRUE(reserve->RClientList.empty());
    EXPECT_EQ(reserve->Status, 0);

    // A service deleted from inside its own queue pass goes after the pass.
    struct SelfDeleting : TRecordingService {
        // The quote is recorded before the delete request, so the override touches no member after
        // it. Two quotes are queued below, so the request comes while the pass still has work
        // left.
        void QuoteProcess(std::unique_ptr<TQuote>& q) override
        {
            TRecordingService::QuoteProcess(q);
            Services().Delete(this);
        }
    };
    auto* self = r.Make<SelfDeleting>(10);
    self->Start();
    r.source->AddClient(self);
    r.Post(ServiceFixture::Quote("EURUSD", 1.1f, At(10, 0, 1), 2));
    r.Post(ServiceFixture::Quote("EURUSD", 1.1f, At(10, 0, 2), 2));
    self->QTimerEvent();
    // The subscription ends at once, although the object itself still exists until the deferred
    // delete is handled.
    EXPECT_FALSE(r.source->HasClient(self));
    // Qt holds a deferred delete back until control returns to an event loop. Here there is none,
    // so the event is sent explicitly and the object is freed before the next quote goes out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    r.Post(ServiceFixture::Quote("EURUSD", 1.1f, At(10, 0, 3), 2));
    r.plain->QTimerEvent();
    // Its queue was not drained before, so it holds the quotes of seconds 0, 1, 2 and 3. Deleting
    // its neighbours cost it none of them.
    EXPECT_EQ(r.plain->Received.size(), 4u);
}

TEST(RandomSource, TimerPeriods)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The tick is in seconds. Zero, negative and NaN values fall back to 1000 ms, results under 10
    // ms are raised to 10, and 1e9 is cut to 86400000 ms, one day.
    const std::pair<float, int> cases[] = {{0.1f, 100}, {1.0f, 1000}, {2.5f, 2500}, {0.0f, 1000}, {-3.0f, 1000},
        {nan, 1000}, {0.001f, 10}, {0.004f, 10}, {1e9f, 86400000}};
    for (auto [tick, ms] : cases)
        EXPECT_EQ(TSrRND::TimerIntervalMs(tick), ms) << tick;
}

TEST(RandomSource, GeneratesAWalkForFivePairsThroughItsScheme)
{
    ServiceFixture f;
    Services().Ini().WriteString("Service_2", "TimerTick", "0.1");
    // AUDUSD has no name in the "DUNMEADE" scheme: its quotes are dropped.
    f.Model().RemoveLink(*f.Dunmeade, f.Dunmeade->FindLink("AUDUSD"));
    auto* rnd = f.Make<TSrRND>(2);
    auto* sink = f.Make<TRecordingService>(3);
    rnd->AddClient(sink);
    sink->Start();
    rnd->Start();
    EXPECT_EQ(rnd->gTimer.interval(), 100);
    EXPECT_TRUE(rnd->gTimer.isActive());
    // Passes are run directly instead of waiting 100 ms for each. A pass leaves the timer armed
    // for the next one.
    rnd->TimerEvent();
    rnd->TimerEvent();
    EXPECT_TRUE(rnd->gTimer.isActive());
    sink->QTimerEvent();
    ASSERT_EQ(sink->Received.size(), 8u);
    const QStringList names = {"GBPUSD", "EURUSD", "USDCHF", "USDJPY"};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(sink->Received[i].SymbolName, names[int(i % 4)]);
    // A step moves the price by at most 0.0005, or 0.005 for USDJPY; the small extra term covers
    // float rounding. Index i + 4 is the same pair one pass later, so 4 is compared with 0 and 7
    // with 3.
    EXPECT_NEAR(sink->Received[0].Bid, 1.0f, 0.0005f + 1e-6f);
    EXPECT_NEAR(sink->Received[4].Bid, sink->Received[0].Bid, 0.0005f + 1e-6f);
    EXPECT_NEAR(sink->Received[3].Bid, 100.0f - 0.05f, 0.005f + 1e-4f);
    EXPECT_NEAR(sink->Received[7].Bid, sink->Received[3].Bid, 0.005f + 1e-4f);
    EXPECT_EQ(f.Symbol(2)->DayStream, "RND");
    rnd->Stop();
    // A late timer event after Stop must not arm the timer again.
    rnd->TimerEvent();
    EXPECT_FALSE(rnd->gTimer.isActive());
}

// The two relays form a ring that leaves out the source, so the rule against returning a quote to
// its source cannot end it. The hop count carried along with the quote has to.
TEST(QuoteRoad, RelaysFeedingEachOtherStopAfterABoundedNumberOfHops)
{
    Road r;
    TService* a = r.Make<TService>(6);
    TService* b = r.Make<TService>(7);
    r.source->AddClient(a);
    a->AddClient(b);
    b->AddClient(a);
    a->Start();
    b->Start();
    r.Post(ServiceFixture::Quote("EURUSD", 1.1f, At(10, 0, 0), 2));
    int passes = 0;
    // The limit of 100 passes keeps the test from hanging if the ring did not end; in that case
    // the check after the loop fails.
    while ((!a->QuoteList.empty() || !b->QuoteList.empty()) && passes < 100) {
        a->QTimerEvent();
        b->QTimerEvent();
        ++passes;
    }
    EXPECT_LT(passes, 100);
    EXPECT_LE(a->QuotePostCount + b->QuotePostCount, MaxRelayHops + 1);
}

TEST(ServerTime, SystemZonesAcrossTheSpringChange)
{
    TSystemServerTime tz;
    // The two moments are one minute apart on either side of the change at 01:00 GMT. The offset
    // grows from one hour to two, so 00:59 becomes 01:59 and 01:00 becomes 03:00. They also fall
    // into different quarter hours, so an offset cached for the first must not serve the second.
    const TDateTime before = EncodeDateTime(2024, 3, 31, 0, 59, 0);
    const TDateTime after = EncodeDateTime(2024, 3, 31, 1, 0, 0);
    EXPECT_EQ(DateTimeToMs(tz.GmtToGmt1(before)), DateTimeToMs(EncodeDateTime(2024, 3, 31, 1, 59, 0)));
    EXPECT_EQ(DateTimeToMs(tz.GmtToGmt1(after)), DateTimeToMs(EncodeDateTime(2024, 3, 31, 3, 0, 0)));
    // The way back uses the offset of the date given: two hours in July, one in January.
    EXPECT_EQ(DateTimeToMs(tz.Gmt1ToGmt(EncodeDateTime(2024, 7, 1, 12, 0, 0))),
        DateTimeToMs(EncodeDateTime(2024, 7, 1, 10, 0, 0)));
    EXPECT_EQ(DateTimeToMs(tz.Gmt1ToGmt(EncodeDateTime(2024, 1, 10, 6, 0, 0))),
        DateTimeToMs(EncodeDateTime(2024, 1, 10, 5, 0, 0)));
    // The cached quarter hour gives way at the next one.
    EXPECT_EQ(DateTimeToMs(tz.GmtToGmt1(before)), DateTimeToMs(EncodeDateTime(2024, 3, 31, 1, 59, 0)));
    // Local time depends on the machine's zone, so only the round trip is checked and no fixed
    // value.
    EXPECT_EQ(DateTimeToMs(tz.LocalToGmt(tz.GmtToLocal(after))), DateTimeToMs(after));
}
