// The floating window on a seeded quote database: the History Database starts, the window
// loads each symbol's last 14 days of one-minute bars (one symbol per turn of the event loop)
// and its chart draws them.
#include "charts/mn_ChartTemplate.h"
#include "gui/charts/fm_Fly.h"
#include "gui/charts/fm_FlyChartView.h"
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

class FlySeededStore : public HistoryFixture { };

} // namespace

TEST_F(FlySeededStore, HistoryOfEveryLineIsLoadedAndDrawn)
{
    wd.Write(QStringLiteral("Marrowind.ini"), "[Fly]\nWin=120\n[QGridFly]\nCount=2\n0=1\n1=2\nActSym=1\n");
    wd.Context().MainIni = std::make_unique<TMVIniFile>(wd.File(QStringLiteral("Marrowind.ini")));
    AppContext().Symbols().SymbolByID(EUR)->SetRound(4);
    TSrQBase* hd = startService();
    // An hour of EURUSD bars before the clock's 10:00 (server time 11:00), one GBPUSD bar.
    for (int m = 1; m <= 60; ++m)
        hd->QBase()->Put(EUR, At(2024, 3, 13, 10, 0) + m * OneMinute, 1.1000f + m / 10000.0f, 1.1100f, 1.0900f,
            1.1000f + m / 10000.0f);
    hd->QBase()->Put(GBP, At(2024, 3, 13, 10, 30), 1.27f, 1.28f, 1.26f, 1.275f);

    TfrmFly fly;
    fly.LoadDBTicks(2);
    ASSERT_TRUE(
        WaitUntil([&] { return fly.ChartModel().Line(GBP) && !fly.ChartModel().Line(GBP)->DBTicks().Empty(); }));
    const TTickLineSeries* eur = fly.ChartModel().Line(EUR);
    ASSERT_NE(eur, nullptr);
    // The bar of the minute in progress (ending 11:00 server time) is left to live ticks.
    EXPECT_EQ(eur->DBTicks().Count(), 59u * 4);
    EXPECT_EQ(fly.ChartModel().Line(GBP)->DBTicks().Count(), 4u);

    fly.ChartShow();
    TChartLook look = fly.Chart()->Look();
    look.GradientVisible = false;
    look.LineColor = 0x00FF00;
    fly.Chart()->SetLook(look);
    QImage img(500, 250, QImage::Format_RGB32);
    {
        QPainter p(&img);
        fly.Chart()->PaintChart(p, img.rect());
    }
    int green = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            green += (img.pixel(x, y) & 0xFFFFFF) == 0x00FF00;
    EXPECT_GT(green, 100) << "the hour of bars is drawn";
}
