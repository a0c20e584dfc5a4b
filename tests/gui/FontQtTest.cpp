/*
 * Takes a font record to a QFont and back, then a colour into the record and out again.
 */
#include "gui/shell/mn_FontQt.h"

#include <gtest/gtest.h>

TEST(FontQt, RecordAndQFontConvertBothWays)
{
    TFontRecord r;
    r.Name = "DejaVu Sans Mono";
    r.Size = 10;
    r.Height = -40;
    r.Pitch = 2;
    r.Bold = true;
    r.Underline = true;
    r.Charset = 204;
    const QFont f = FontRecordToQFont(r);
    EXPECT_EQ(f.family(), "DejaVu Sans Mono");
    EXPECT_EQ(f.pointSize(), 10);
    EXPECT_TRUE(f.bold());
    EXPECT_FALSE(f.italic());
    EXPECT_TRUE(f.underline());
    EXPECT_TRUE(f.fixedPitch());

    // QFont has no charset, so r goes along to supply 204.
    const TFontRecord back = QFontToFontRecord(f, r);
    EXPECT_EQ(back.Name, r.Name);
    EXPECT_EQ(back.Size, 10);
    // Not r's -40: 10 points at 96 dpi give 13.3 pixels.
    EXPECT_EQ(back.Height, -13);
    EXPECT_EQ(back.Charset, 204);
    EXPECT_TRUE(back.Bold);
    EXPECT_EQ(back.Pitch, 2);

    SetFontRecordColor(r, QColor(0x12, 0x34, 0x56));
    // Red takes the low byte, blue the high one.
    EXPECT_EQ(r.Color, 0x563412);
    EXPECT_EQ(FontRecordColor(r), QColor(0x12, 0x34, 0x56));
}
