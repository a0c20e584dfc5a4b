// Local-time export files across the autumn clock change of the local zone: every bar is written
// with the offset of its own date, the hour that occurs twice is written twice in the order of
// the bars, and a file brought up to date run by run equals the file written at once, wherever
// the earlier run stopped.
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseAsciiTask.h"

#include <QFile>

namespace {

constexpr int64_t Hour = MSecsPerHour;

/// Server time one hour ahead of GMT; local time two hours ahead until the change (27.10.2024
/// 01:00 GMT), one hour after it. A local time of the repeated hour is read as its first
/// occurrence, as the system's zone reads it.
class FallBackZone : public IServerTime {
public:
    static TDateTime change() { return At(2024, 10, 27, 1, 0); }
    TDateTime GmtToLocal(TDateTime gmt) const override { return shift(gmt, gmt < change() ? 2 : 1); }
    TDateTime LocalToGmt(TDateTime local) const override
    {
        const TDateTime summer = shift(local, -2);
        return summer < change() ? summer : shift(local, -1);
    }
    TDateTime GmtToGmt1(TDateTime gmt) const override { return shift(gmt, 1); }
    TDateTime Gmt1ToGmt(TDateTime gmt1) const override { return shift(gmt1, -1); }

private:
    static TDateTime shift(TDateTime t, int hours) { return MsToDateTime(DateTimeToMs(t) + hours * Hour); }
};

class AsciiClockChange : public HistoryFixture {
protected:
    AsciiClockChange()
    {
        Services().SetTime(std::make_unique<FallBackZone>());
        AppContext().Symbols().SymbolByID(EUR)->SetRound(4);
        hd = startService();
        Services().NewServiceID = 8;
        ex = new TSrQBaseAscii;
        Services().Add(ex);
        ex->HTaskList.clear();
        auto t = std::make_unique<THTask>();
        t->Enable = true;
        t->HistoryType = 1; // TradeStation
        t->Interval = 1;
        t->HistoryLen = 2;
        t->Refresh = 5;
        t->SymbolList = QStringLiteral(",1,");
        t->TextPath = wd.Path() + QStringLiteral("out/");
        t->TimeType = 0; // local
        t->IntervalType = 1;
        t->StartDate = At(2024, 10, 25);
        t->WeekEnd = true;
        ex->HTaskList.push_back(std::move(t));
        // Monday after the change, local winter time
        wd.Clock().SetLocal(At(2024, 10, 28, 10, 0), 60);
    }
    /// Bars every 20 minutes (server ends) from first through last.
    void seed(TDateTime first, TDateTime last)
    {
        for (int64_t t = DateTimeToMs(first); t <= DateTimeToMs(last); t += 20 * MSecsPerMinute) {
            const float c = 1.1000f + float(t / MSecsPerMinute % 50) / 10000.0f;
            hd->QBase()->Put(EUR, MsToDateTime(t), 1.1000f, 1.1100f, 1.0900f, c);
        }
    }
    QByteArray file() const
    {
        QFile f(wd.Path() + QStringLiteral("out/EURUSD-1.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QStringList times() const
    {
        QStringList out;
        for (const QByteArray& l : file().split('\n'))
            if (l.size() > 16 && l[2] == '/')
                out << QString::fromLatin1(l.left(15));
        return out;
    }

    TSrQBase* hd = nullptr;
    TSrQBaseAscii* ex = nullptr;
};

TEST_F(AsciiClockChange, EachBarTakesTheOffsetOfItsOwnDateAndTheRepeatedHourIsWrittenTwice)
{
    // a summer bar: Friday 10:00 server is 11:00 local summer time (today's offset would say 10:00)
    hd->QBase()->Put(EUR, At(2024, 10, 25, 10, 0), 1.1f, 1.2f, 1.0f, 1.15f);
    seed(At(2024, 10, 27, 1, 20), At(2024, 10, 27, 3, 20));
    ex->Export2text(true, 0, 0);
    EXPECT_EQ(times(),
        QStringList({"10/25/2024,1100", "10/27/2024,0220", "10/27/2024,0240", "10/27/2024,0200", "10/27/2024,0220",
            "10/27/2024,0240", "10/27/2024,0300", "10/27/2024,0320"}))
        << file().toStdString();
}

TEST_F(AsciiClockChange, AFileBroughtUpToDateRunByRunEqualsTheFileWrittenAtOnce)
{
    hd->QBase()->Put(EUR, At(2024, 10, 25, 10, 0), 1.1f, 1.2f, 1.0f, 1.15f);
    seed(At(2024, 10, 27, 0, 0), At(2024, 10, 27, 5, 0));
    ex->Export2text(true, 0, 0);
    const QByteArray whole = file();
    ASSERT_EQ(whole.count("10/27/2024,0200"), 2) << whole.toStdString();
    // every place an earlier run may have stopped, the repeated hour included
    for (int64_t cut = DateTimeToMs(At(2024, 10, 27, 0, 40)); cut <= DateTimeToMs(At(2024, 10, 27, 5, 0));
         cut += 20 * MSecsPerMinute) {
        QFile::remove(wd.Path() + QStringLiteral("out/EURUSD-1.txt"));
        for (int64_t t = cut + 20 * MSecsPerMinute; t <= DateTimeToMs(At(2024, 10, 27, 5, 0)); t += 20 * MSecsPerMinute)
            hd->QBase()->Put(EUR, MsToDateTime(t), 0, 0, 0, 0);
        ex->Export2text(true, 0, 0);
        seed(MsToDateTime(cut + 20 * MSecsPerMinute), At(2024, 10, 27, 5, 0));
        ex->Export2text(true, 0, 0);
        EXPECT_EQ(QString::fromLatin1(file()), QString::fromLatin1(whole))
            << "cut at server " << FormatDateTime(QStringLiteral("HH:mm"), MsToDateTime(cut)).toStdString();
        // and a run with nothing new changes nothing
        ex->Export2text(true, 0, 0);
        EXPECT_EQ(file(), whole);
    }
}

} // namespace
