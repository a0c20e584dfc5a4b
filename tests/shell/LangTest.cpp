// The dictionary file and the look-up of shown texts.
#include "model/mn_AppContext.h"
#include "shell/mn_Lang.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

TEST(Dictionary, ReadsEntriesAndReportsBadLines)
{
    TDictionary d;
    const QByteArray text = "\xEF\xBB\xBF# comment\r\n"
                            "\xD0\x94\xD0\xB0\tYes\r\n" // Да
                            "\n"
                            "   # indented comment\n"
                            "no tab here\n"
                            "\xD0\x94\xD0\xB0\tAgain\n" // repeated: first wins
                            "\tEmpty Russian\n"
                            "A\\nB\tC\\tD\\\\E\n" // escapes on both sides
                            "Bad\\q\tx\n"
                            "Tab\\tinside\tok"; // last line without a line break
    EXPECT_EQ(d.LoadFromText(text, QStringLiteral("test.mld")), 3);
    EXPECT_EQ(d.Lookup(QString::fromUtf8("Да")), QStringLiteral("Yes"));
    EXPECT_EQ(d.Lookup(QStringLiteral("A\nB")), QStringLiteral("C\tD\\E"));
    EXPECT_EQ(d.Lookup(QStringLiteral("Tab\tinside")), QStringLiteral("ok"));
    EXPECT_EQ(d.Lookup(QStringLiteral("unknown")), QStringLiteral("unknown"));
    const QStringList want = {QStringLiteral("test.mld, line 5: no tab between the Russian and the English text"),
        QStringLiteral("test.mld, line 6: repeats an earlier entry; the first one is kept"),
        QStringLiteral("test.mld, line 7: empty text"),
        QStringLiteral("test.mld, line 9: bad escape (only \\n, \\t and \\\\ are known)")};
    EXPECT_EQ(d.Problems(), want);

    // Escape and Unescape are inverse.
    const QString odd = QStringLiteral("a\\b\nc\td\\n");
    QString back;
    // The sample ends in a backslash and the letter n as two characters. They come back as two
    // only because Escape doubles the backslash; otherwise Unescape would turn them into a line
    // break.
    ASSERT_TRUE(TDictionary::Unescape(TDictionary::Escape(odd), back));
    EXPECT_EQ(back, odd);
    EXPECT_FALSE(TDictionary::Unescape(QStringLiteral("trailing\\"), back));
}

TEST(Dictionary, LookUpFollowsTheLanguage)
{
    TestWorkDir w;
    w.Write("Marrowind.mld", QString::fromUtf8("Параметры\tOptions\n").toUtf8());
    LoadDictionary();
    const QString ru = QString::fromUtf8("Параметры");
    EXPECT_EQ(IvTranslateString(ru), ru) << "Russian interface: texts as written";
    SetDictionaryLang(1);
    EXPECT_EQ(IvTranslateString(ru), QStringLiteral("Options"));
    // LangText gets both texts from its caller, so the result is "Settings" although the loaded
    // dictionary has "Options" for the same Russian text.
    EXPECT_EQ(LangText(ru, QStringLiteral("Settings")), QStringLiteral("Settings"));
    // Going back to Russian needs no reload: the entries stay loaded and the look-up just returns
    // its argument.
    SetDictionaryLang(0);
    EXPECT_EQ(IvTranslateString(ru), ru);

    // A dictionary with bad lines is still used; the bad lines are logged with their place.
    w.Write("Marrowind.mld", QString::fromUtf8("broken line\nПараметры\tOptions\n").toUtf8());
    LoadDictionary();
    SetDictionaryLang(1);
    EXPECT_EQ(IvTranslateString(ru), QStringLiteral("Options"));
    EXPECT_TRUE(w.Read("Log/Marrowind.log").contains("Marrowind.mld, line 1: no tab"));
}
