// The floating window offscreen: its list from the settings (missing IDs skipped), live quotes
// reaching grid and chart, the chart painted with a line, the menu's window lengths, templates
// and the settings written back in one go.
#include "charts/mn_ChartTemplate.h"
#include "gui/charts/fm_Fly.h"
#include "gui/charts/fm_FlyChartView.h"
#include "model/mn_IniFiles.h"
#include "shell/mn_Lang.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_QuotesOperations.h"
#include "support/ServiceFixture.h"

#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

class FlyWindowFixture : public ::testing::Test {
protected:
    ServiceFixture fx;

    void SetUp() override
    {
        fx.Dir().Write(
            QStringLiteral("Marrowind.ini"), "[Fly]\nWin=60\n[QGridFly]\nCount=3\n0=2\n1=77\n2=1\nActSym=1\n");
        fx.Dir().Context().MainIni = std::make_unique<TMVIniFile>(fx.Dir().File(QStringLiteral("Marrowind.ini")));
        fx.Dir().Clock().SetLocal(EncodeDateTime(2026, 12, 10, 12, 0, 0));
    }

    void quote(int id, double bid, TDateTime at)
    {
        TSymbol* s = fx.Symbol(id);
        s->DayBid = float(bid);
        s->DayAsk = float(bid + 0.0002);
        s->DayDT = at;
        QuotesOperations(otOnDayQuote_InvalidateRow, id);
    }
};

bool hasColour(const QImage& img, QRgb colour)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

/// The window's chart painted with a blue line and no gradient behind it.
QImage paintedInBlue(TfrmFly& fly)
{
    TChartLook look = fly.Chart()->Look();
    look.LineColor = 0x0000FF;
    look.GradientVisible = false;
    fly.Chart()->SetLook(look);
    QImage img(600, 300, QImage::Format_RGB32);
    {
        QPainter p(&img);
        fly.Chart()->PaintChart(p, img.rect());
    }
    return img;
}

} // namespace

TEST_F(FlyWindowFixture, ListQuotesChartAndSettings)
{
    TfrmFly fly;
    ASSERT_EQ(fly.GridModel().RowIDs(), (std::vector<int>{2, 1})) << "ID 77 does not exist";
    EXPECT_EQ(fly.SelectedRow(), 2) << "ActSym's row";
    EXPECT_EQ(fly.ChartModel().DefWin(), 60);
    EXPECT_TRUE(QFileInfo::exists(FlyChartDefaultFile(fx.Dir().Path())));
    EXPECT_TRUE(QFileInfo::exists(FlyChartCustomFile(fx.Dir().Path())));

    // Quotes of the selected symbol (EURUSD) over ten minutes reach its line and the title.
    for (int i = 0; i < 60; ++i) {
        const TDateTime at = EncodeDateTime(2026, 12, 10, 11, 50, 0) + i * 10 * OneSecond;
        fx.Dir().Clock().SetLocal(at);
        quote(1, 1.1000 + (i % 7) * 0.0003, at);
    }
    quote(3, 110.0, EncodeDateTime(2026, 12, 10, 12, 0, 0)); // not in the window: no line
    const TTickLineSeries* line = fly.ChartModel().Line(1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Points().size(), 60u);
    EXPECT_EQ(fly.ChartModel().Line(3), nullptr);
    fly.SetTitle(); // the window's clock does this after a quote of the selected symbol
    EXPECT_TRUE(fly.Chart()->Title().startsWith(QStringLiteral("EURUSD 1.1")));

    const QImage img = paintedInBlue(fly);
    EXPECT_TRUE(hasColour(img, qRgb(0, 0, 255))) << "the line is drawn";

    // A window length from the menu, then the settings in one write.
    fly.SetChartWindow(2880);
    EXPECT_EQ(fly.ChartModel().TimeAxisStyle().LabelFormat, QStringLiteral("dd.MMM"));
    fly.SaveSettingsNow();
    TIniFile ini(fx.Dir().File(QStringLiteral("Marrowind.ini")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Fly"), QStringLiteral("Win"), 0), 2880);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Fly"), QStringLiteral("FlyChart"), false));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("QGridFly"), QStringLiteral("Count"), 0), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("QGridFly"), QStringLiteral("ActSym"), 0), 1);

    // The off-screen platform composes no windows: the transparency submenu says so.
    QMenu* menu = fly.PopupMenu();
    QMenu* transparency = menu->findChild<QMenu*>(QStringLiteral("mnuTransparent"));
    ASSERT_NE(transparency, nullptr);
    QAction* why = transparency->findChild<QAction*>(QStringLiteral("mnuTranspUnavailable"));
    ASSERT_NE(why, nullptr);
    EXPECT_FALSE(why->isEnabled());

    // A template: a bad file changes nothing, a good one makes the lines anew.
    fx.Dir().Write(QStringLiteral("Chart/bad.mvc"), "not a template of ours");
    EXPECT_FALSE(fly.ApplyTemplateFile(fx.Dir().File(QStringLiteral("Chart/bad.mvc"))));
    EXPECT_NE(fly.ChartModel().Line(1), nullptr);
    EXPECT_TRUE(fly.ApplyTemplateFile(FlyChartDefaultFile(fx.Dir().Path())));
    EXPECT_FALSE(fly.Chart()->Look().GradientVisible) << "the default look";
}

TEST_F(FlyWindowFixture, APriceThatDoesNotMoveDrawsALevelLineWithItsPriceOnTheAxis)
{
    fx.Symbol(1)->SetRound(2);
    TfrmFly fly; // EURUSD selected
    // Five minutes of quotes at one price, then the window's rescan of the value axis.
    for (int i = 0; i < 30; ++i) {
        const TDateTime at = EncodeDateTime(2026, 12, 10, 11, 55, 0) + i * 10 * OneSecond;
        fx.Dir().Clock().SetLocal(at);
        quote(1, 23.22, at);
    }
    fly.ChartModel().ChartScroll(true);
    ASSERT_TRUE(fly.ChartModel().HasValueRange());
    EXPECT_LT(fly.ChartModel().ValueMin(), 23.22);
    EXPECT_GT(fly.ChartModel().ValueMax(), 23.22);

    const QImage img = paintedInBlue(fly);
    EXPECT_TRUE(hasColour(img, qRgb(0, 0, 255))) << "the level line is drawn";
    EXPECT_TRUE(fly.Chart()->ValueLabels().contains(QStringLiteral("23.22")))
        << fly.Chart()->ValueLabels().join(QLatin1Char(' ')).toStdString();
}

TEST_F(FlyWindowFixture, DayLabelsNameTheMonthInTheInterfaceLanguage)
{
    TfrmFly fly;
    // Three days of hourly quotes of the selected symbol, then the two-day window with day labels.
    for (int i = 0; i <= 72; ++i) {
        const TDateTime at = EncodeDateTime(2026, 12, 7, 12, 0, 0) + i * OneHour;
        fx.Dir().Clock().SetLocal(at);
        quote(1, 1.1000 + (i % 5) * 0.0004, at);
    }
    fly.SetChartWindow(2880);
    struct Row {
        int lang;
        const char* month;
        const char* other;
    };
    for (const Row& r : {Row{0, "дек", "Dec"}, Row{1, "Dec", "дек"}}) {
        fx.Dir().Context().ProgramLang = r.lang;
        QImage img(900, 300, QImage::Format_RGB32);
        {
            QPainter p(&img);
            fly.Chart()->PaintChart(p, img.rect());
        }
        const QStringList labels = fly.Chart()->TimeLabels();
        ASSERT_FALSE(labels.isEmpty()) << r.lang;
        const QRegularExpression day(QStringLiteral("^\\d\\d\\.") + QString::fromUtf8(r.month) + '$');
        for (const QString& l : labels) {
            EXPECT_TRUE(day.match(l).hasMatch()) << "lang " << r.lang << ": " << l.toStdString();
            EXPECT_FALSE(l.contains(QString::fromUtf8(r.other))) << "lang " << r.lang << ": " << l.toStdString();
        }
    }
}

TEST_F(FlyWindowFixture, HistoryLoadLinesFollowTheInterfaceLanguage)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"),
        fx.Dir().File(QStringLiteral("Marrowind.mld"))));
    LoadDictionary();
    fx.Dir().Context().LogMode = 2; // debug lines in the main log
    TfrmFly fly;
    struct Row {
        int lang;
        const char* line;
    };
    for (const Row& r : {Row{1, "Loading history into the floating window charts on History Database start"},
             Row{0, "Загрузка истории в графики плавающего окна при старте сервиса History Database"}}) {
        SetDictionaryLang(r.lang);
        fx.MainLog.Lines.clear();
        fly.LoadDBTicks(2); // the History Database service started
        ASSERT_FALSE(fx.MainLog.Lines.isEmpty()) << r.lang;
        EXPECT_TRUE(fx.MainLog.Lines.last().endsWith(QString::fromUtf8(r.line)))
            << r.lang << ": " << fx.MainLog.Lines.last().toStdString();
    }
}
