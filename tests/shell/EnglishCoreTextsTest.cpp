// Texts that core code composes and the user sees (messages of the file routines, size units,
// progress, the add-service descriptions, the TradeStation question's countdown, the database's
// control-file messages, the time-zone warning, the browser's notice) come in the interface
// language once the program has loaded its dictionary.
#include "feeds/sr_TS.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Progress.h"
#include "model/mn_Time.h"
#include "model/mn_TimeZone.h"
#include "qbase/sr_SSMCFile.h"
#include "services/sr_ObjectMaker.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_Lang.h"
#include "shell/mn_WebTerminal.h"
#include "shell/sr_ServiceClasses.h"
#include "support/FakeTerminalHost.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>

namespace {

// One letter in the range U+0400 to U+04FF is enough, so a text that is only partly translated is
// caught too. An empty text gives false, which is why callers check for emptiness separately.
bool hasCyrillic(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

/// A work folder with the program's own dictionary, loaded as the program loads it.
struct DictionaryWorkDir : TestWorkDir {
    explicit DictionaryWorkDir(int lang)
    {
        // EXPECT is used because a fatal ASSERT cannot stand in a constructor; after a failed copy
        // the test goes on and fails on its texts.
        EXPECT_TRUE(
            QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), File("Marrowind.mld")));
        Context().MainIni = std::make_unique<TMVIniFile>(File("Marrowind.ini"));
        LoadDictionary();
        SetDictionaryLang(lang);
    }
};

QString countdownText()
{
    // A fresh countdown stepped once gives the first caption, "Yes (5)" in English.
    TTsStartCountdown c;
    QString text;
    c.Step(text);
    return text;
}

QString progressCaption()
{
    TProgressData d;
    // The caption is composed by the progress routines and read after the close, so it has to
    // outlast ProgressClose.
    ProgressOpen(d, QStringLiteral("Check"), false);
    ProgressClose(d);
    return d.MesCaption;
}

QString zoneWarning()
{
    // The two zones get different values, 180 and 120, to make InitTime report an error. They stay
    // set in the time state after this function returns.
    TimeState().SetZones(std::make_unique<TFixedTimeZone>(180, false), std::make_unique<TFixedTimeZone>(120));
    QString shown;
    TimeState().OnZoneError = [&shown](const QString& t) { shown = t; };
    InitTime(0, true);
    // The handler holds a reference to the local string, so it must be removed before the return.
    // If no error was reported the result is empty, and the caller's check for empty text fails.
    TimeState().OnZoneError = nullptr;
    return shown;
}

struct TCoreText {
    const char* Name;
    // A function rather than a ready text: the table is built once, but the text must be composed
    // anew under the language set at the time of the call.
    std::function<QString()> Make;
    /// The English text, or empty when only "no Cyrillic letter" is asked.
    const char* English;
};

const std::vector<TCoreText>& Cases()
{
    // The sizes sit at the unit borders: 1023 is still bytes, 1536 / 1024 gives 1.50 KB and
    // 1048576 = 1024 * 1024 gives 1.00 MB.
    static const std::vector<TCoreText> cases = {
        {"bytes", [] { return SizeToStr(1023); }, "1023 B"},
        {"kilobytes", [] { return SizeToStr(1536); }, "1.50 KB"},
        {"megabytes", [] { return SizeToStr(1048576); }, "1.00 MB"},
        {"file too small", [] { return CheckFileErrStr(8, 0, 2048); }, nullptr},
        {"file missing", [] { return DeleteFileCheckErrStr(2); }, nullptr},
        {"unknown code", [] { return MoveFileCheckErrStr(1 << 20); }, nullptr},
        {"done", [] { return CheckDirErrStr(0); }, nullptr},
        {"progress", progressCaption, "Elapsed / remaining: "},
        {"start question", countdownText, "Yes (5)"},
        {"control file check sums", [] { return SSMCMessage(29); }, nullptr},
        {"time zone", zoneWarning, nullptr},
        {"browser notice", [] { return TWebTerminal::NoticeText(); },
            "The page is temporarily unavailable. Try refreshing the page later."},
    };
    return cases;
}

} // namespace

TEST(EnglishCoreTexts, ComposedTextsFollowTheInterfaceLanguage)
{
    // English comes first, so a text kept from its first use would show up as English in the
    // Russian pass.
    for (int lang : {1, 0}) {
        DictionaryWorkDir w(lang);
        for (const TCoreText& c : Cases()) {
            const QString text = c.Make();
            ASSERT_FALSE(text.isEmpty()) << c.Name;
            if (lang == 0) {
                // These two are exempt from the Cyrillic check here; the notice's Russian wording
                // is compared in full in the last test.
                if (QString::fromUtf8(c.Name) != "browser notice" && QString::fromUtf8(c.Name) != "bytes")
                    EXPECT_TRUE(hasCyrillic(text)) << c.Name << " stays Russian in the Russian interface";
                continue;
            }
            EXPECT_FALSE(hasCyrillic(text)) << c.Name << ": " << text.toStdString();
            if (c.English)
                EXPECT_EQ(text.toStdString(), c.English) << c.Name;
        }
    }
}

TEST(EnglishCoreTexts, AddServiceDescriptionsAndWarningsAreEnglish)
{
    DictionaryWorkDir w(1);
    RegisterServiceClasses();
    TServiceMaker maker;
    maker.Fill();
    // Without a minimum count an empty list would let the loop below pass with nothing checked.
    ASSERT_GE(maker.Items().size(), 10u);
    for (size_t i = 0; i < maker.Items().size(); ++i) {
        maker.Select(int(i));
        const std::string name = maker.Items()[i].Text.toStdString();
        EXPECT_FALSE(maker.Description().isEmpty()) << name;
        EXPECT_FALSE(hasCyrillic(maker.Description())) << name << ": " << maker.Description().toStdString();
        // A warning may be empty, so unlike the description it is checked for Cyrillic letters
        // only.
        EXPECT_FALSE(hasCyrillic(maker.Warning())) << name << ": " << maker.Warning().toStdString();
    }
    // A two-part description keeps its parts apart.
    maker.Select(0);
    EXPECT_TRUE(maker.Description().contains(QStringLiteral("\r\n\r\n"))) << maker.Description().toStdString();
}

TEST(EnglishCoreTexts, BrowserNoticeShowsAfterAFailedLoadAndHidesWhenAPageLoads)
{
    DictionaryWorkDir w(0);
    FakeTerminalHost host;
    TWebTerminal term(host, *w.Context().MainIni, "www.site.test", "test.site.test");
    std::vector<bool> shown;
    QObject::connect(&term, &TWebTerminal::NoticeShown, [&shown](bool on) { shown.push_back(on); });
    term.LoadError(-105, QStringLiteral("net::ERR_NAME_NOT_RESOLVED"), QUrl("https://www.site.test/"));
    term.LoadEnd(QUrl("https://www.site.test/popup"), 200, true);
    term.LoadEnd(QUrl("https://www.site.test/"), 200);
    // The failed load emits true, the popup's load emits nothing and the load of the page itself
    // emits false, so exactly two signals arrive in this order.
    EXPECT_EQ(shown, (std::vector<bool>{true, false})) << "a popup's load leaves the notice";
    EXPECT_EQ(TWebTerminal::NoticeText(),
        QStringLiteral("Страница временно недоступна. Попробуйте обновить страницу позже."));
}
