// The chart font: the axes' labels and the title take one name, size, style and colour, and the
// style survives the template file (older templates without it keep the design defaults).
#include "charts/mn_ChartTemplate.h"

#include <gtest/gtest.h>

TEST(ChartFont, AxesAndTitleTakeTheWholeChoice)
{
    struct Case {
        const char* Family;
        int Size;
        bool Bold, Italic;
        uint32_t Colour;
        const char* ExpectedFamily;
        int ExpectedSize;
    };
    const Case cases[] = {
        {"DejaVu Sans", 11, false, true, 0x800020, "DejaVu Sans", 11},
        {"Tahoma", 9, true, false, 0x004080, "Tahoma", 9},
        {"Tahoma", 200, false, false, 0xFF123456, "Tahoma", 72}, // bounded, colour without alpha
        {"", -1, true, true, 0x000000, "Tahoma", 7}, // no name and no size keep the labels'
    };
    for (const Case& c : cases) {
        TChartLook look;
        SetFlyChartCustom(look);
        ASSERT_TRUE(look.TitleBold);
        SetChartFont(look, QString::fromUtf8(c.Family), c.Size, c.Bold, c.Italic, c.Colour);
        EXPECT_EQ(look.AxisFont, QLatin1String(c.ExpectedFamily)) << c.Family;
        EXPECT_EQ(look.TitleFont, QLatin1String(c.ExpectedFamily)) << c.Family;
        EXPECT_EQ(look.AxisFontSize, c.ExpectedSize) << c.Family;
        EXPECT_EQ(look.TitleFontSize, c.ExpectedSize) << c.Family;
        EXPECT_EQ(look.AxisBold, c.Bold);
        EXPECT_EQ(look.TitleBold, c.Bold);
        EXPECT_EQ(look.AxisItalic, c.Italic);
        EXPECT_EQ(look.TitleItalic, c.Italic);
        EXPECT_EQ(look.AxisFontColor, c.Colour & 0xFFFFFFu);
        EXPECT_EQ(look.TitleColor, c.Colour & 0xFFFFFFu);
        const auto back = ParseChartTemplate(ChartTemplateText(look));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, look);
    }
    // A template written before the style keys: the title stays bold, the labels plain.
    TChartLook plain;
    QByteArray old = ChartTemplateText(plain);
    for (const char* key : {"TitleItalic", "AxisBold", "AxisItalic"}) {
        const int at = old.indexOf(QByteArray(key) + '=');
        ASSERT_GE(at, 0) << key;
        old.remove(at, old.indexOf('\n', at) - at + 1);
    }
    const auto read = ParseChartTemplate(old);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->TitleBold);
    EXPECT_FALSE(read->AxisBold || read->AxisItalic || read->TitleItalic);
}
