/*
 * Checks that a font record survives a round trip through a settings section and that loading
 * copes with missing or out-of-range values. SaveFontToIni writes keys made of a prefix and a
 * field name, and LoadFontFromIni fills a record passed in by reference, so what the caller put
 * there beforehand is the fallback. The two functions take no path, so each test makes its
 * TestWorkDir first and finds Marrowind.frm there.
 */
#include "model/mn_FontIni.h"
#include "model/mn_IniFiles.h"
#include "support/TestWorkDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(FontIni, SavedFontReadsBackAndTheSizeWinsOverTheHeight)
{
    TestWorkDir w;
    TFontRecord saved;
    saved.Charset = 204;
    saved.Color = 0x00FF8000;
    saved.Name = QString::fromUtf8("Courier New");
    saved.Pitch = 2;
    saved.Size = 10;
    saved.Height = -40; // disagrees with the size
    saved.Bold = true;
    saved.Strikeout = true;
    ASSERT_TRUE(SaveFontToIni("frmMain", "fdlg", saved));

    const QByteArray text = w.Read("Marrowind.frm");
    EXPECT_EQ(text,
        QByteArray("[frmMain]\r\nfdlg_FontCharset=204\r\nfdlg_FontColor=16744448\r\nfdlg_FontHeight=-40\r\n"
                   "fdlg_FontName=Courier New\r\nfdlg_FontPitch=2\r\nfdlg_FontSize=10\r\nfdlg_FontBold=1\r\n"
                   "fdlg_FontItalic=0\r\nfdlg_FontUnderline=0\r\nfdlg_FontStrikeout=1\r\n"));

    TFontRecord loaded;
    loaded.Italic = true; // the style is rebuilt from the stored keys
    LoadFontFromIni("FRMMAIN", "fdlg", loaded);
    EXPECT_EQ(loaded.Size, 10);
    // The stored -40 loses to the size: 10 points at 96 dots per inch are 10 * 96 / 72 = 13.3
    // pixels, rounded to 13 and stored as a negative height.
    EXPECT_EQ(loaded.Height, -13);
    EXPECT_EQ(loaded.Name, "Courier New");
    EXPECT_EQ(loaded.Charset, 204);
    EXPECT_EQ(loaded.Color, 0x00FF8000);
    EXPECT_EQ(loaded.Pitch, 2);
    EXPECT_TRUE(loaded.Bold);
    EXPECT_FALSE(loaded.Italic);
    EXPECT_TRUE(loaded.Strikeout);

    // Another prefix in the same section is another font.
    TFontRecord other;
    LoadFontFromIni("frmMain", "fdlg2", other);
    EXPECT_EQ(other, TFontRecord());
}

TEST(FontIni, MissingFileOrBadValuesKeepTheCurrentFont)
{
    TestWorkDir w;
    TFontRecord font;
    font.Size = 12;
    font.Name = "Arial";
    LoadFontFromIni("frmMain", "fdlg", font);
    EXPECT_EQ(font.Size, 12);
    EXPECT_FALSE(w.Exists("Marrowind.frm"));

    w.Write("Marrowind.frm",
        "[frmMain]\nfdlg_FontSize=100000\nfdlg_FontPitch=7\nfdlg_FontCharset=300\n"
        "fdlg_FontName=\nfdlg_FontBold=1\n");
    LoadFontFromIni("frmMain", "fdlg", font);
    // Bad values are dropped one at a time, not with the whole font: 100000, 7, 300 and the empty
    // name leave their fields as they were, while the Bold=1 beside them is taken.
    EXPECT_EQ(font.Size, 12);
    EXPECT_EQ(font.Pitch, 0);
    EXPECT_EQ(font.Charset, 1);
    EXPECT_EQ(font.Name, "Arial");
    EXPECT_TRUE(font.Bold);
    EXPECT_TRUE(w.Read("Log/Marrowind.log").contains("fdlg_FontSize=100000"));

    // A write that fails (the file's name is taken by a folder) is logged and reported.
    QFile::remove(w.File("Marrowind.frm"));
    ASSERT_TRUE(QDir().mkpath(w.File("Marrowind.frm")));
    EXPECT_FALSE(SaveFontToIni("frmMain", "fdlg", font));
}
